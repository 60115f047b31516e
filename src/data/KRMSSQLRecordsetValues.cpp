#include "data/KRMSSQLRecordsetValues.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "frame/KRFormat.h"
#include "frame/KRSQLValue.h"

namespace kr {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// kr::IsSpace, in line: the trims below run for every value sent.
bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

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

bool AllZero(KRStringView digits) {
  for (char16_t c : digits)
    if (c != u'0') return false;
  return true;
}

// Hour 24 is allowed only as the end of the day, 24:00:00 with no fraction.
bool PastHour24(const DateTimeText& t) {
  return t.hasTime && t.hour == 24 && (t.minute != 0 || t.second != 0 || !AllZero(t.fraction));
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 24:00 of a day is 00:00 of the next; false when that leaves the year 9999.
bool RollHour24(DateTimeText& t) {
  if (!t.hasTime || t.hour != 24) return true;
  t.hour = 0;
  t.fraction.clear();
  if (!t.hasDate || t.month < 1 || t.day < 1) return true;
  if (++t.day > DaysInMonth(t.year, t.month)) {
    t.day = 1;
    if (++t.month > 12) {
      t.month = 1;
      ++t.year;
    }
  }
  return t.year <= 9999;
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

// Appends value as printf's "%0<width>d" writes it; the texts below are
// written per value sent, where formatting through printf costs most.
void AppendPadded(KRString& out, int value, size_t width) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const size_t n = static_cast<size_t>(end - digits);
  const size_t sign = value < 0 ? 1 : 0;
  const size_t pad = width > n ? width - n : 0;
  const size_t at = out.size();
  out.resize(at + pad + n);
  char16_t* to = out.data() + at;
  if (sign) *to++ = u'-';
  for (size_t k = 0; k < pad; ++k) *to++ = u'0';
  for (size_t i = sign; i < n; ++i) *to++ = static_cast<char16_t>(digits[i]);
}

void AppendTime(KRString& out, const DateTimeText& t, size_t fractionDigits) {
  AppendPadded(out, t.hour, 2);
  out += u':';
  AppendPadded(out, t.minute, 2);
  out += u':';
  AppendPadded(out, t.second, 2);
  const KRStringView fraction = KRStringView(t.fraction).substr(0, fractionDigits);
  if (!fraction.empty()) {
    out += u'.';
    out += fraction;
  }
}

void AppendDate(KRString& out, int year, int month, int day, const char16_t* separator) {
  AppendPadded(out, year, 4);
  out += separator;
  AppendPadded(out, month, 2);
  out += separator;
  AppendPadded(out, day, 2);
}

KRString TimeText(const DateTimeText& t, size_t fractionDigits) {
  KRString text;
  text.reserve(9 + fractionDigits);
  AppendTime(text, t, fractionDigits);
  return text;
}

KRString DateText(int year, int month, int day) {
  KRString text;
  text.reserve(10);
  AppendDate(text, year, month, day, u"-");
  return text;
}

KRStringView Trimmed(KRStringView t) {
  size_t b = 0, e = t.size();
  while (b < e && IsBlank(t[b])) ++b;
  while (e > b && IsBlank(t[e - 1])) --e;
  return t.substr(b, e - b);
}

}  // namespace

std::optional<DateTimeText> ParseDateTimeText(KRStringView text) {
  const KRStringView t = Trimmed(text);
  DateTimeText out;
  size_t pos = 0;
  // A time of day alone: digits, then ":" within the first three characters.
  size_t colon = t.find(u':');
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
  if (!parsed || !parsed->hasDate || PastHour24(*parsed) || !RollHour24(*parsed)) return std::nullopt;
  const DateTimeText& t = *parsed;
  const bool dateValid = t.month >= 1 && t.day >= 1;
  if (EqualsNoCase(sqlType, u"datetime") || EqualsNoCase(sqlType, u"smalldatetime")) {
    // Both start later than the dates other systems hold; an earlier date
    // takes the type's first day (the server refuses it otherwise).
    const bool small = EqualsNoCase(sqlType, u"smalldatetime");
    const int firstYear = small ? 1900 : 1753;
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

namespace {

// The length of a zone offset ending the text: "Z", or "+hh:mm" / "-hh:mm"
// after a digit or a blank; 0 when there is none. The date's own dashes are
// never taken for one: an offset follows a time.
size_t OffsetLength(KRStringView t) {
  if (t.size() > 10 && (t.back() == u'Z' || t.back() == u'z')) return 1;
  if (t.size() < 17) return 0;
  const size_t at = t.size() - 6;
  if (t[at] != u'+' && t[at] != u'-') return 0;
  if (!IsDigit(t[at + 1]) || !IsDigit(t[at + 2]) || t[at + 3] != u':' || !IsDigit(t[at + 4]) || !IsDigit(t[at + 5]))
    return 0;
  const char16_t before = t[at - 1];
  return IsDigit(before) || before == u' ' ? 6 : 0;
}

}  // namespace

std::optional<KRString> SentDateTimeText(KRStringView raw, KRStringView sqlType) {
  KRString sent;
  if (!SentDateTimeTextInto(raw, sqlType, sent)) return std::nullopt;
  return sent;
}

namespace {

bool DigitsAt(KRStringView t, size_t from, size_t n, int& value) {
  value = 0;
  for (size_t i = from; i < from + n; ++i) {
    if (!IsDigit(t[i])) return false;
    value = value * 10 + (t[i] - u'0');
  }
  return true;
}

// The forms most dates arrive in, "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss"
// (or with a T) with or without a fraction of 1 to 9 digits after a full
// stop, with every field in its range: their sent text is the day's eight
// digits, or the text itself with its T, which the general path below writes
// too. False for anything else, which the general path then reads.
bool QuickSentDateTime(KRStringView t, KRString& sent) {
  if (t.size() != 10 && (t.size() < 19 || t.size() == 20 || t.size() > 29)) return false;
  int year = 0, month = 0, day = 0;
  if (!DigitsAt(t, 0, 4, year) || t[4] != u'-' || !DigitsAt(t, 5, 2, month) || t[7] != u'-' ||
      !DigitsAt(t, 8, 2, day))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (t.size() == 10) {
    sent.resize(8);
    char16_t* to = sent.data();
    for (size_t i = 0; i < 4; ++i) to[i] = t[i];
    to[4] = t[5];
    to[5] = t[6];
    to[6] = t[8];
    to[7] = t[9];
    return true;
  }
  int hour = 0, minute = 0, second = 0;
  if ((t[10] != u' ' && t[10] != u'T') || !DigitsAt(t, 11, 2, hour) || t[13] != u':' ||
      !DigitsAt(t, 14, 2, minute) || t[16] != u':' || !DigitsAt(t, 17, 2, second))
    return false;
  // 24:00 and its refusals are the general path's.
  if (hour > 23 || minute > 59 || second > 59) return false;
  if (t.size() > 19) {
    if (t[19] != u'.') return false;
    for (size_t i = 20; i < t.size(); ++i)
      if (!IsDigit(t[i])) return false;
  }
  sent.assign(t);
  sent[10] = u'T';
  return true;
}

}  // namespace

bool SentDateTimeTextInto(KRStringView raw, KRStringView sqlType, KRString& sent) {
  const KRStringView text = Trimmed(raw);
  if (!EqualsNoCase(sqlType, u"time") && QuickSentDateTime(text, sent)) return true;
  return GeneralSentDateTimeText(text, sqlType, sent);
}

bool GeneralSentDateTimeText(KRStringView raw, KRStringView sqlType, KRString& sent) {
  const KRStringView text = Trimmed(raw);
  if (EqualsNoCase(sqlType, u"time")) {
    std::optional<DateTimeText> parsed = ParseDateTimeText(text);
    if (!parsed || !parsed->hasTime) {
      sent.assign(text);
      return true;
    }
    if (PastHour24(*parsed)) return false;
    RollHour24(*parsed);
    sent.clear();
    AppendTime(sent, *parsed, 9);
    return true;
  }
  const size_t offsetLength = OffsetLength(text);
  const KRStringView offset = text.substr(text.size() - offsetLength);
  std::optional<DateTimeText> parsed = ParseDateTimeText(text.substr(0, text.size() - offsetLength));
  // A time alone, or what is no date, is the server's to read or refuse.
  if (!parsed || !parsed->hasDate) {
    sent.assign(text);
    return true;
  }
  if (PastHour24(*parsed) || !RollHour24(*parsed)) return false;
  const DateTimeText& t = *parsed;
  if (t.month < 1 || t.day < 1) {
    sent.assign(text);
    return true;
  }
  sent.clear();
  if (!t.hasTime && offset.empty()) {
    AppendDate(sent, t.year, t.month, t.day, u"");
    return true;
  }
  AppendDate(sent, t.year, t.month, t.day, u"-");
  sent += u'T';
  AppendTime(sent, t, 9);
  if (offset == u"z") sent += u'Z';
  else sent += offset;
  return true;
}

std::optional<KRString> NormalizeTimeText(KRStringView text) {
  std::optional<DateTimeText> parsed = ParseDateTimeText(text);
  if (!parsed || !parsed->hasTime || PastHour24(*parsed)) return std::nullopt;
  RollHour24(*parsed);
  return TimeText(*parsed, 7);
}

bool IsPastHour24(KRStringView text) {
  std::optional<DateTimeText> parsed = ParseDateTimeText(text);
  return parsed && PastHour24(*parsed);
}

NumberKind NumberKindOf(KRStringView sqlType) {
  if (EqualsNoCase(sqlType, u"bit")) return NumberKind::Bit;
  if (EqualsNoCase(sqlType, u"tinyint")) return NumberKind::TinyInt;
  if (EqualsNoCase(sqlType, u"smallint")) return NumberKind::SmallInt;
  if (EqualsNoCase(sqlType, u"int")) return NumberKind::Int;
  if (EqualsNoCase(sqlType, u"bigint")) return NumberKind::BigInt;
  return NumberKind::Other;
}

std::optional<KRString> CheckedNumberText(KRStringView raw, KRStringView sqlType) {
  return CheckedNumberText(raw, NumberKindOf(sqlType));
}

std::optional<KRString> CheckedNumberText(KRStringView raw, NumberKind kind) {
  KRString out;
  if (!CheckNumberTextInto(raw, kind, out)) return std::nullopt;
  return out;
}

bool CheckNumberTextInto(KRStringView raw, NumberKind kind, KRString& out) {
  // Trimmed in place: the text is only read here, and the result is built once.
  size_t b = 0, e = raw.size();
  while (b < e && IsBlank(raw[b])) ++b;
  while (e > b && IsBlank(raw[e - 1])) --e;
  const KRStringView text = raw.substr(b, e - b);
  // The digits of an integer within [low, high] without sign and leading
  // zeros, and whether it is negative; false when the text is no such integer.
  auto integer = [&](int64_t low, int64_t high, KRStringView& digits, bool& negative) -> bool {
    size_t i = 0;
    negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    const size_t end = i;
    if (end == start) return false;
    if (i < text.size() && text[i] == u'.') {
      ++i;
      while (i < text.size() && text[i] == u'0') ++i;
    }
    if (i != text.size()) return false;
    digits = text.substr(start, end - start);
    while (digits.size() > 1 && digits.front() == u'0') digits.remove_prefix(1);
    if (digits.size() > 19) return false;
    // Compared as unsigned: the magnitude of INT64_MIN has no int64_t. At
    // most 19 digits stay below 2^64, so the sum cannot overflow.
    uint64_t magnitude = 0;
    for (char16_t c : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(c - u'0');
    const uint64_t limit = negative ? static_cast<uint64_t>(-(low + 1)) + 1 : static_cast<uint64_t>(high);
    if (magnitude > limit) return false;
    if (magnitude == 0) negative = false;  // "-0" is 0
    return true;
  };
  auto writeInteger = [&](int64_t low, int64_t high) -> bool {
    KRStringView digits;
    bool negative = false;
    if (!integer(low, high, digits, negative)) return false;
    out.clear();
    if (negative) out += u'-';
    out += digits;
    return true;
  };
  switch (kind) {
    case NumberKind::Bit: {
      if (EqualsNoCase(text, u"true")) {
        out.assign(u"1");
        return true;
      }
      if (EqualsNoCase(text, u"false")) {
        out.assign(u"0");
        return true;
      }
      KRStringView digits;
      bool negative = false;
      if (!integer(INT64_MIN, INT64_MAX, digits, negative)) return false;
      out.assign(digits == u"0" ? u"0" : u"1");
      return true;
    }
    case NumberKind::TinyInt: return writeInteger(0, 255);
    case NumberKind::SmallInt: return writeInteger(INT16_MIN, INT16_MAX);
    case NumberKind::Int: return writeInteger(INT32_MIN, INT32_MAX);
    case NumberKind::BigInt: return writeInteger(INT64_MIN, INT64_MAX);
    case NumberKind::Other: break;
  }
  if (!IsNumberText(text)) return false;
  out.assign(text);
  std::replace(out.begin(), out.end(), u',', u'.');
  return true;
}

KRString NormalizeGuidText(KRStringView text) {
  if (text.size() != 32 || text.find(u'-') != KRStringView::npos) return KRString(text);
  return KRFormat(u"%s-%s-%s-%s-%s", text.substr(0, 8), text.substr(8, 4), text.substr(12, 4), text.substr(16, 4),
                  text.substr(20, 12));
}

}  // namespace kr
