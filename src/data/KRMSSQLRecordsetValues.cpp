/*
 * Turns date, time and uniqueidentifier texts into the spelling the table cursor stores. ReadDate
 * and ReadTime share one position by reference, each moving it past what it has read, and
 * ParseDateTimeText accepts a text only when that position ends up at its end. The date and time
 * normalisers parse first and then rebuild the text from the numbers, so an unreadable text gives
 * nullopt; the uniqueidentifier rule works on length and dashes alone. Nothing is kept between
 * calls.
 */
#include "data/KRMSSQLRecordsetValues.h"

#include "frame/KRFormat.h"

namespace kr {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads 1 to maxDigits digits at pos into value.
bool ReadNumber(KRStringView text, size_t& pos, size_t maxDigits, int& value) {
  // Reading stops at maxDigits even when more digits follow, and the caller then stumbles over the
  // surplus digit: in "12:345" the minute is 34 and the remaining "5" gets the text refused.
  size_t start = pos;
  value = 0;
  while (pos < text.size() && IsDigit(text[pos]) && pos - start < maxDigits) value = value * 10 + (text[pos++] - u'0');
  return pos > start;
}

bool ReadTime(KRStringView text, size_t& pos, DateTimeText& out) {
  if (!ReadNumber(text, pos, 2, out.hour)) return false;
  if (pos >= text.size() || text[pos] != u':') return false;
  ++pos;
  if (!ReadNumber(text, pos, 2, out.minute)) return false;
  if (pos < text.size() && text[pos] == u':') {
    ++pos;
    if (!ReadNumber(text, pos, 2, out.second)) return false;
    if (pos < text.size() && (text[pos] == u'.' || text[pos] == u',')) {
      ++pos;
      size_t start = pos;
      while (pos < text.size() && IsDigit(text[pos])) ++pos;
      // A full stop or comma must be followed by one to nine digits, otherwise the whole text is
      // refused, not just its fraction.
      if (pos == start || pos - start > 9) return false;
      out.fraction = KRString(text.substr(start, pos - start));
    }
  }
  out.hasTime = true;
  return out.hour <= 24 && out.minute <= 59 && out.second <= 59;
}

bool ReadDate(KRStringView text, size_t& pos, DateTimeText& out) {
  size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  size_t digits = pos - start;
  // Eight digits are the compact form: "20240131" splits into 2024, 1 and 31. Followed by "-" they
  // go to the other branch, which refuses a year of more than four digits.
  if (digits == 8 && (pos >= text.size() || text[pos] != u'-')) {
    KRStringView d = text.substr(start, 8);
    auto num = [&](size_t from, size_t n) {
      int v = 0;
      for (size_t i = from; i < from + n; ++i) v = v * 10 + (d[i] - u'0');
      return v;
    };
    out.year = num(0, 4);
    out.month = num(4, 2);
    out.day = num(6, 2);
  } else {
    if (digits < 1 || digits > 4 || pos >= text.size()) return false;
    char16_t separator = text[pos];
    if (separator != u'-' && separator != u'/') return false;
    // The digits were only counted so far; the position goes back to read the year as a number and
    // then stands on the separator.
    pos = start;
    ReadNumber(text, pos, 4, out.year);
    ++pos;
    if (!ReadNumber(text, pos, 2, out.month)) return false;
    // Both separators must be the same, so "2024-01/31" is refused.
    if (pos >= text.size() || text[pos] != separator) return false;
    ++pos;
    if (!ReadNumber(text, pos, 2, out.day)) return false;
  }
  out.hasDate = true;
  // A month or day of zero passes here; NormalizeDateTimeText decides by column type what becomes
  // of it.
  return out.month >= 0 && out.month <= 12 && out.day >= 0 && out.day <= 31;
}

KRString TimeText(const DateTimeText& t, size_t fractionDigits) {
  KRString text = KRFormat(u"%02d:%02d:%02d", t.hour == 24 ? 0 : t.hour, t.minute, t.second);
  // The fraction is cut, not rounded: "1239" with three digits gives ".123". With zero digits the
  // full stop is left out too.
  KRString fraction = t.fraction.substr(0, fractionDigits);
  if (!fraction.empty()) text += u"." + fraction;
  return text;
}

KRString DateText(int year, int month, int day) { return KRFormat(u"%04d-%02d-%02d", year, month, day); }

}  // namespace

std::optional<DateTimeText> ParseDateTimeText(KRStringView text) {
  KRString trimmed = Trim(text);
  KRStringView t(trimmed);
  DateTimeText out;
  size_t pos = 0;
  // A time of day alone: digits, then ":" within the first three characters.
  size_t colon = t.find(u':');
  // "9:30" has its colon at index 1 and is a time alone; in "2024-01-31 10:00" it stands at 13, so
  // the date is read first.
  if (colon != KRStringView::npos && colon <= 2) {
    if (!ReadTime(t, pos, out) || pos != t.size()) return std::nullopt;
    return out;
  }
  if (!ReadDate(t, pos, out)) return std::nullopt;
  if (pos == t.size()) return out;
  if (t[pos] != u' ' && t[pos] != u'T') return std::nullopt;
  while (pos < t.size() && (t[pos] == u' ' || t[pos] == u'T')) ++pos;
  if (!ReadTime(t, pos, out) || pos != t.size()) return std::nullopt;
  return out;
}

std::optional<KRString> NormalizeDateTimeText(KRStringView text, KRStringView sqlType) {
  std::optional<DateTimeText> parsed = ParseDateTimeText(text);
  if (!parsed || !parsed->hasDate) return std::nullopt;
  const DateTimeText& t = *parsed;
  const bool dateValid = t.month >= 1 && t.day >= 1;
  if (EqualsNoCase(sqlType, u"datetime") || EqualsNoCase(sqlType, u"smalldatetime")) {
    // Both start later than the dates other systems hold; an earlier date
    // takes the type's first day (the server refuses it otherwise).
    const bool small = EqualsNoCase(sqlType, u"smalldatetime");
    const int firstYear = small ? 1900 : 1753;
    // Only the date is replaced, the time of day stays: "1750-06-01 10:20" for DATETIME becomes
    // "1753-01-01 10:20:00". A zero month or day is replaced the same way.
    KRString date = t.year >= firstYear && dateValid ? DateText(t.year, t.month, t.day)
                                                     : DateText(firstYear, 1, 1);
    return date + u" " + TimeText(t, small ? 0 : 3);
  }
  if (EqualsNoCase(sqlType, u"datetime2")) {
    if (t.year < 1 || !dateValid) return std::nullopt;
    return DateText(t.year, t.month, t.day) + u" " + TimeText(t, 7);
  }
  if (EqualsNoCase(sqlType, u"date")) {
    if (t.year < 1 || !dateValid) return std::nullopt;
    return DateText(t.year, t.month, t.day);
  }
  return std::nullopt;
}

std::optional<KRString> NormalizeTimeText(KRStringView text) {
  std::optional<DateTimeText> parsed = ParseDateTimeText(text);
  // A text with both date and time is accepted as well; its date is dropped.
  if (!parsed || !parsed->hasTime) return std::nullopt;
  return TimeText(*parsed, 7);
}

KRString NormalizeGuidText(KRStringView text) {
  if (text.size() != 32 || text.find(u'-') != KRStringView::npos) return KRString(text);
  return KRFormat(u"%s-%s-%s-%s-%s", text.substr(0, 8), text.substr(8, 4), text.substr(12, 4), text.substr(16, 4),
                  text.substr(20, 12));
}

}  // namespace kr
