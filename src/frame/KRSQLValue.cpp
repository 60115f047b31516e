#include "frame/KRSQLValue.h"

#include <algorithm>
#include <vector>

#include "frame/KRDateLiteral.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

KRString TextOf(CKRVariant& value) { return kr::VariantText(&value); }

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

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }

bool IsGeometryTag(KRStringView word) {
  static constexpr KRStringView kTags[] = {u"POINT",        u"MULTIPOINT",      u"LINESTRING",
                                           u"MULTILINESTRING", u"POLYGON",      u"MULTIPOLYGON",
                                           u"GEOMETRYCOLLECTION", u"CIRCULARSTRING", u"COMPOUNDCURVE",
                                           u"CURVEPOLYGON"};
  for (KRStringView tag : kTags)
    if (word == tag) return true;
  return false;
}

// Index of the ")" that closes the "(" at open, or the end of the text.
size_t ClosingParen(const KRString& text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == u'(') ++depth;
    else if (text[i] == u')' && --depth == 0) return i;
  }
  return text.size();
}

// Geometry text with measures ("POINT M (x y m)", "MULTIPOINT M ((1 2 3),(4
// 5 6))") becomes the four-ordinate form with an empty Z in every point
// ("POINT (x y NULL m)"); "POINT M EMPTY" becomes "POINT EMPTY". The text is
// upper case here. Exponents are kept as they stand: shortening one would
// change the number.
void RewriteMeasure(KRString& text) {
  KRString out;
  out.reserve(text.size() + 16);
  std::vector<bool> measured;  // per character of out: inside an M body
  size_t measuredUntil = 0;    // in text: the end of the current M body
  for (size_t i = 0; i < text.size();) {
    if (IsLetter(text[i]) && (i == 0 || !IsLetter(text[i - 1]))) {
      size_t end = i;
      while (end < text.size() && IsLetter(text[end])) ++end;
      const KRStringView word = KRStringView(text).substr(i, end - i);
      size_t m = end;
      while (m < text.size() && text[m] == u' ') ++m;
      const bool tagged = IsGeometryTag(word) && m < text.size() && text[m] == u'M' &&
                          (m + 1 == text.size() || !IsLetter(text[m + 1]));
      for (size_t k = i; k < end; ++k) {
        out += text[k];
        measured.push_back(i < measuredUntil);
      }
      i = tagged ? m + 1 : end;
      if (tagged) {
        size_t open = i;
        while (open < text.size() && text[open] == u' ') ++open;
        if (open < text.size() && text[open] == u'(') measuredUntil = std::max(measuredUntil, ClosingParen(text, open));
      }
      continue;
    }
    out += text[i];
    measured.push_back(i < measuredUntil);
    ++i;
  }
  // Every coordinate run of three ordinates inside an M body gets NULL before
  // its last one.
  KRString result;
  result.reserve(out.size() + 16);
  size_t start = 0;
  auto flush = [&](size_t end) {
    KRStringView run = KRStringView(out).substr(start, end - start);
    bool inside = start < end && measured[start];
    size_t tokens = 0;
    size_t lastToken = KRString::npos;
    for (size_t k = 0; k < run.size(); ++k) {
      if (run[k] != u' ' && (k == 0 || run[k - 1] == u' ')) {
        ++tokens;
        lastToken = k;
      }
    }
    if (inside && tokens == 3) {
      result.append(run.substr(0, lastToken));
      result += u"NULL ";
      result.append(run.substr(lastToken));
    } else {
      result.append(run);
    }
  };
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k] == u'(' || out[k] == u')' || out[k] == u',') {
      flush(k);
      result += out[k];
      start = k + 1;
    }
  }
  flush(out.size());
  text = std::move(result);
}

// A text is always its own literal: the text "NULL" is N'NULL', never the
// empty text, which is another value (and another row's key).
KRString StringLiteral(CKRVariant& value, const KRString& type) {
  KRString text = TextOf(value);
  text = kr::EscapeLiteral(text);
  if (type == u"NVARCHAR" || type == u"NCHAR" || type == u"NTEXT") return u"N'" + text + u"'";
  if (type == u"GEOMETRY") {
    text = kr::Trim(kr::ToUpper(text));
    if (kr::Contains(text, u" M")) RewriteMeasure(text);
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
  // The server reads "yyyy-mm-dd hh:mi:ss" into DATETIME by the session's
  // DATEFORMAT; the neutral form never depends on it.
  return kr::QuoteLiteral(kr::NeutralDateText(text));
}

}  // namespace

namespace kr {

bool IsNumberText(KRStringView raw) {
  // Trimmed as a view: the text is only read.
  size_t b = 0, e = raw.size();
  while (b < e && IsSpace(raw[b])) ++b;
  while (e > b && IsSpace(raw[e - 1])) --e;
  const KRStringView text = raw.substr(b, e - b);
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
