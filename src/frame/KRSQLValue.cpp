#include "frame/KRSQLValue.h"

#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

KRString TextOf(CKRVariant& value) {
  const char16_t* text = value.GetText();
  return text ? KRString(text) : KRString();
}

KRString BinaryLiteral(const CKRVariant& value) {
  static const char16_t kHex[] = u"0123456789abcdef";
  uint32_t n = 0;
  const unsigned char* data = value.GetData(&n);
  if (!data) n = 0;
  KRString out(2 + 2 * static_cast<size_t>(n), u'0');
  out[1] = u'x';
  for (uint32_t i = 0; i < n; ++i) {
    out[2 + 2 * i] = kHex[data[i] >> 4];
    out[3 + 2 * i] = kHex[data[i] & 0x0F];
  }
  return out;
}

// A well-known-text point with a measure ("POINT M (x y m)") becomes the
// four-ordinate point with an empty Z ("POINT (x y NULL m)"). The last
// ordinate's exponent is kept as it stands: shortening it would change the
// number.
void RewriteMeasure(KRString& text) {
  kr::ReplaceAll(text, u"POINT M", u"POINT");
  size_t blank = text.rfind(u' ');
  if (blank != KRString::npos) text.insert(blank, u" NULL");
}

KRString StringLiteral(CKRVariant& value, const KRString& type) {
  KRString text = TextOf(value);
  if (text == u"NULL") text.clear();
  text = kr::EscapeLiteral(text);
  if (type == u"NVARCHAR" || type == u"NCHAR" || type == u"NTEXT") return u"N'" + text + u"'";
  if (type == u"GEOMETRY") {
    text = kr::Trim(kr::ToUpper(text));
    if (kr::Contains(text, u"POINT M")) RewriteMeasure(text);
  }
  return u"'" + text + u"'";
}

KRString NumberLiteral(CKRVariant& value) {
  if (value.IsNull()) return KRString();
  KRString text = kr::Trim(TextOf(value));
  if (!kr::IsNumberText(text)) {
    // Statement text takes numbers only once they are known to be numbers.
    KRString shown = text.size() > 64 ? text.substr(0, 64) + u"..." : text;
    throw CKRMSSQLException(KRFormat(u"The value '%s' is not a number and cannot be written as one.", shown), 0);
  }
  kr::ReplaceAll(text, u",", u".");
  return text;
}

KRString DateLiteral(CKRVariant& value) {
  KRString text = TextOf(value);
  if (kr::EqualsNoCase(text, u"CURRENT_TIMESTAMP") || kr::EqualsNoCase(text, u"getdate()")) return text;
  if (text == u"NULL") text.clear();
  return kr::QuoteLiteral(text);
}

}  // namespace

namespace kr {

bool IsNumberText(KRStringView raw) {
  KRString text = Trim(raw);
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && (text[i] == u'.' || text[i] == u',')) {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    size_t exponent = 0;
    while (i < n && IsDigit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == n;
}

}  // namespace kr

KRString MakeSQLValue(CKRVariant& value, KRString typeName) {
  const KRString type = kr::ToUpper(typeName);
  switch (value.GetType()) {
    case DT_BINARY: return BinaryLiteral(value);
    case DT_STRING: return StringLiteral(value, type);
    case DT_NUMBER:
    case DT_BOOLEAN: return NumberLiteral(value);
    default: return DateLiteral(value);
  }
}
