#include "types/KRMSSQLTypeRules.h"

#include <algorithm>
#include <array>
#include <vector>

#include "frame/KRFormat.h"
#include "frame/KRSQLValue.h"

namespace kr {

namespace {

struct KindRow {
  const char16_t* name;
  DataTypes kind;
  DataTypesCategories category;
};

constexpr KindRow kKinds[] = {
    {u"COUNTER", DT_NUMBER, DTC_COUNTER},        {u"DECIMAL", DT_NUMBER, DTC_DECIMAL},
    {u"NUMERIC", DT_NUMBER, DTC_DECIMAL},        {u"FLOAT", DT_NUMBER, DTC_DECIMAL},
    {u"REAL", DT_NUMBER, DTC_DECIMAL},           {u"MONEY", DT_NUMBER, DTC_DECIMAL},
    {u"SMALLMONEY", DT_NUMBER, DTC_DECIMAL},     {u"BIGINT", DT_NUMBER, DTC_INTEGER},
    {u"INT", DT_NUMBER, DTC_INTEGER},            {u"SMALLINT", DT_NUMBER, DTC_INTEGER},
    {u"TINYINT", DT_NUMBER, DTC_INTEGER},        {u"CHAR", DT_STRING, DTC_STRING},
    {u"NCHAR", DT_STRING, DTC_STRING},           {u"VARCHAR", DT_STRING, DTC_STRING},
    {u"NVARCHAR", DT_STRING, DTC_STRING},        {u"TEXT", DT_STRING, DTC_STRING},
    {u"NTEXT", DT_STRING, DTC_STRING},           {u"XML", DT_BINARY, DTC_BINARY},
    {u"BINARY", DT_BINARY, DTC_BINARY},          {u"VARBINARY", DT_BINARY, DTC_BINARY},
    {u"VARBINARY(MAX)", DT_BINARY, DTC_BINARY},  {u"IMAGE", DT_BINARY, DTC_BINARY},
    {u"SQL_VARIANT", DT_BINARY, DTC_BINARY},     {u"DATETIME2", DT_DATETIME, DTC_DATETIME},
    {u"DATETIME", DT_DATETIME, DTC_DATETIME},    {u"SMALLDATETIME", DT_DATETIME, DTC_DATETIME},
    {u"DATETIMEOFFSET", DT_DATETIME, DTC_STRING}, {u"TIME", DT_DATETIME, DTC_TIME},
    {u"TIMESTAMP", DT_DATETIME, DTC_COUNTER},    {u"DATE", DT_DATETIME, DTC_DATE},
    {u"BIT", DT_BOOLEAN, DTC_BIT},
};

const KindRow* FindKind(KRStringView name) {
  for (const auto& row : kKinds)
    if (EqualsNoCase(name, row.name)) return &row;
  return nullptr;
}

bool Is(KRStringView a, KRStringView b) { return EqualsNoCase(a, b); }

// Index just past the quoted run that starts at i (text[i] is the opening
// quote); a doubled closing quote stands for itself. npos when unterminated.
size_t SkipQuoted(KRStringView text, size_t i, char16_t close) {
  for (size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] != close) continue;
    if (j + 1 < text.size() && text[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return KRString::npos;
}

// Scans text from the "(" at open; returns the index of its matching ")".
// Literals ('...'), bracketed ([...]) and double-quoted names are skipped.
// When safeOnly is set, a ";" or a comment opener outside them fails the scan.
size_t MatchingParen(KRStringView text, size_t open, bool safeOnly) {
  int depth = 0;
  for (size_t i = open; i < text.size();) {
    char16_t c = text[i];
    if (c == u'\'' || c == u'[' || c == u'"') {
      i = SkipQuoted(text, i, c == u'[' ? u']' : c);
      if (i == KRString::npos) return KRString::npos;
      continue;
    }
    if (safeOnly) {
      if (c == u';') return KRString::npos;
      if (i + 1 < text.size() && ((c == u'-' && text[i + 1] == u'-') || (c == u'/' && text[i + 1] == u'*')))
        return KRString::npos;
    }
    if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (--depth == 0) return i;
    }
    ++i;
  }
  return KRString::npos;
}

bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'@' || c == u'#';
}
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'$'; }

// Length of a (possibly dotted, possibly bracketed) object name at the start
// of text; 0 when there is none.
size_t QualifiedNameLength(KRStringView text) {
  size_t i = 0;
  for (;;) {
    if (i < text.size() && text[i] == u'[') {
      size_t end = SkipQuoted(text, i, u']');
      if (end == KRString::npos || end == i + 2) return 0;
      i = end;
    } else if (i < text.size() && IsNameStart(text[i])) {
      while (i < text.size() && IsNameChar(text[i])) ++i;
    } else {
      return 0;
    }
    if (i < text.size() && text[i] == u'.') {
      ++i;
      continue;
    }
    return i;
  }
}

bool ReadsAsZero(KRStringView text) { return LeadingDouble(text) == 0.0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Reads exactly n digits at text[i...]; advances i.
bool Digits(KRStringView text, size_t& i, size_t n, int& out) {
  if (i + n > text.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    char16_t c = text[i + k];
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  i += n;
  out = v;
  return true;
}

// hh:mm[:ss[.fraction]] from i to the end of text.
bool ReadTime(KRStringView text, size_t i, KRDateTime& dt) {
  if (!Digits(text, i, 2, dt.hour)) {
    // a one-digit hour
    if (!Digits(text, i, 1, dt.hour)) return false;
  }
  if (i >= text.size() || text[i] != u':') return false;
  ++i;
  if (!Digits(text, i, 2, dt.minute)) return false;
  dt.second = 0;
  if (i < text.size() && text[i] == u':') {
    ++i;
    if (!Digits(text, i, 2, dt.second)) return false;
    if (i < text.size() && text[i] == u'.') {
      ++i;
      size_t start = i;
      while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
      if (i == start) return false;
    }
  }
  if (i != text.size()) return false;
  return dt.hour < 24 && dt.minute < 60 && dt.second < 60;
}

std::optional<KRDateTime> ParseIsoDateTime(KRStringView text);

bool IsDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetterChar(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// 1 to maxDigits digits at t[i...]; advances i.
bool Number(KRStringView t, size_t& i, size_t maxDigits, int& out, size_t* count = nullptr) {
  size_t start = i;
  int v = 0;
  while (i < t.size() && i - start < maxDigits && IsDigitChar(t[i])) v = v * 10 + (t[i++] - u'0');
  if (i == start || (i < t.size() && IsDigitChar(t[i]))) {
    i = start;
    return false;
  }
  out = v;
  if (count) *count = i - start;
  return true;
}

// An English month name or its abbreviation of at least three letters.
bool MonthName(KRStringView t, size_t& i, int& month) {
  static constexpr KRStringView kMonths[] = {u"JANUARY", u"FEBRUARY", u"MARCH",     u"APRIL",   u"MAY",      u"JUNE",
                                             u"JULY",    u"AUGUST",   u"SEPTEMBER", u"OCTOBER", u"NOVEMBER", u"DECEMBER"};
  size_t end = i;
  while (end < t.size() && IsLetterChar(t[end])) ++end;
  const KRString word = ToUpper(t.substr(i, end - i));
  if (word.size() < 3) return false;
  for (int m = 0; m < 12; ++m) {
    if (word.size() <= kMonths[m].size() && kMonths[m].substr(0, word.size()) == word) {
      month = m + 1;
      i = end;
      if (i < t.size() && t[i] == u'.') ++i;  // "Jan."
      return true;
    }
  }
  return false;
}

void SkipBlanks(KRStringView t, size_t& i) {
  while (i < t.size() && t[i] == u' ') ++i;
}

// A four-digit year closing a date whose month and day were read first.
bool ReadYearOfDate(KRStringView t, size_t& i, int month, int day, KRDateTime& dt) {
  int year = 0;
  size_t digits = 0;
  if (!Number(t, i, 4, year, &digits) || digits != 4) return false;
  dt.year = year;
  dt.month = month;
  dt.day = day;
  return true;
}

// The date part; true when one of the forms matched.
bool ReadDatePart(KRStringView t, size_t& i, KRDateTime& dt) {
  const size_t start = i;
  int a = 0;
  int b = 0;
  int c = 0;
  size_t digits = 0;
  if (Number(t, i, 8, a, &digits)) {
    if (digits == 8) {  // yyyymmdd
      dt.year = a / 10000;
      dt.month = a / 100 % 100;
      dt.day = a % 100;
      return true;
    }
    if (i < t.size() && (t[i] == u'-' || t[i] == u'/' || t[i] == u'.' || t[i] == u' ')) {
      const char16_t sep = t[i++];
      if (digits == 4 && sep != u' ') {  // yyyy-mm-dd, yyyy/mm/dd, yyyy.mm.dd, yyyy-Mon-dd
        if ((Number(t, i, 2, b) || MonthName(t, i, b)) && i < t.size() && t[i] == sep) {
          ++i;
          if (Number(t, i, 2, c)) {
            dt.year = a;
            dt.month = b;
            dt.day = c;
            return true;
          }
        }
      } else if (digits <= 2) {
        if (sep != u' ' && Number(t, i, 2, b) && i < t.size() && t[i] == sep) {  // m/d/yyyy
          ++i;
          if (ReadYearOfDate(t, i, a, b, dt)) return true;
        } else {
          i = start + digits + 1;
          if (sep == u' ') SkipBlanks(t, i);
          if (MonthName(t, i, b)) {  // 1 Jan 2020, 01-JAN-2020
            if (i < t.size() && (t[i] == sep || (sep == u' ' && t[i] == u','))) ++i;
            SkipBlanks(t, i);
            if (ReadYearOfDate(t, i, b, a, dt)) return true;
          }
        }
      }
    }
    i = start;
    return false;
  }
  if (MonthName(t, i, b)) {  // Jan 1 2020, January 1, 2020
    SkipBlanks(t, i);
    if (Number(t, i, 2, a)) {
      if (i < t.size() && t[i] == u',') ++i;
      SkipBlanks(t, i);
      if (ReadYearOfDate(t, i, b, a, dt)) return true;
    }
  }
  i = start;
  return false;
}

// hh:mm[:ss[.fraction]] [AM|PM]; true when a time was read.
bool ReadTimePart(KRStringView t, size_t& i, DefaultDateTime& out) {
  const size_t start = i;
  KRDateTime& dt = out.value;
  if (!Number(t, i, 2, dt.hour) || i >= t.size() || t[i] != u':') {
    i = start;
    return false;
  }
  ++i;
  size_t n = 0;
  if (!Number(t, i, 2, dt.minute, &n) || n != 2) return false;
  dt.second = 0;
  if (i < t.size() && t[i] == u':') {
    ++i;
    if (!Number(t, i, 2, dt.second, &n) || n != 2) return false;
    if (i < t.size() && t[i] == u'.') {
      ++i;
      const size_t from = i;
      while (i < t.size() && IsDigitChar(t[i])) ++i;
      if (i == from) return false;
      out.fraction = KRString(t.substr(from, i - from));
    }
  }
  size_t k = i;
  SkipBlanks(t, k);
  if (k + 1 < t.size() && (t[k] == u'A' || t[k] == u'a' || t[k] == u'P' || t[k] == u'p') &&
      (t[k + 1] == u'M' || t[k + 1] == u'm') && (k + 2 == t.size() || !IsLetterChar(t[k + 2]))) {
    if (dt.hour < 1 || dt.hour > 12) return false;
    const bool pm = t[k] == u'P' || t[k] == u'p';
    dt.hour = dt.hour % 12 + (pm ? 12 : 0);
    i = k + 2;
  }
  return dt.hour < 24 && dt.minute < 60 && dt.second < 60;
}

// Z, +hh:mm, -hh:mm, +hhmm, +hh.
bool ReadOffset(KRStringView t, size_t& i, DefaultDateTime& out) {
  if (i < t.size() && (t[i] == u'Z' || t[i] == u'z')) {
    ++i;
    out.hasOffset = true;
    out.offsetMinutes = 0;
    return true;
  }
  if (i >= t.size() || (t[i] != u'+' && t[i] != u'-')) return false;
  const int sign = t[i] == u'-' ? -1 : 1;
  size_t k = i + 1;
  int hours = 0;
  int minutes = 0;
  size_t n = 0;
  if (!Number(t, k, 4, hours, &n)) return false;
  if (n == 4) {
    minutes = hours % 100;
    hours /= 100;
  } else if (n == 2 && k < t.size() && t[k] == u':') {
    ++k;
    size_t m = 0;
    if (!Number(t, k, 2, minutes, &m) || m != 2) return false;
  } else if (n != 2 && n != 1) {
    return false;
  }
  if (hours > 14 || minutes > 59) return false;
  out.hasOffset = true;
  out.offsetMinutes = sign * (hours * 60 + minutes);
  i = k;
  return true;
}

KRString TwoDigits(int v) { return KRFormat(u"%02d", v); }

// DATETIME takes at most three fraction digits; the newer types seven.
size_t MaxFractionDigits(KRStringView sqlType) {
  return Is(sqlType, u"DATETIME2") || Is(sqlType, u"DATETIMEOFFSET") || Is(sqlType, u"TIME") ? 7 : 3;
}

}  // namespace

std::optional<DefaultDateTime> ReadDefaultDateTime(KRStringView text) {
  const KRString trimmed = Trim(text);
  const KRStringView t = trimmed;
  DefaultDateTime out;
  size_t i = 0;
  const bool date = ReadDatePart(t, i, out.value);
  if (date) {
    KRDateTime& d = out.value;
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > DaysInMonth(d.year, d.month))
      return std::nullopt;
    d.hour = d.minute = d.second = 0;
    if (i < t.size() && (t[i] == u'T' || t[i] == u't')) {
      ++i;
      if (!ReadTimePart(t, i, out)) return std::nullopt;
    } else {
      size_t k = i;
      if (k < t.size() && t[k] == u',') ++k;
      SkipBlanks(t, k);
      if (k > i && ReadTimePart(t, k, out)) i = k;
    }
  } else {
    if (!ReadTimePart(t, i, out)) return std::nullopt;
    out.timeOnly = true;
  }
  size_t k = i;
  SkipBlanks(t, k);
  if (ReadOffset(t, k, out)) i = k;
  if (i != t.size()) return std::nullopt;
  return out;
}

KRString FormatDefaultDateTime(const DefaultDateTime& read, KRStringView sqlType) {
  const KRDateTime& d = read.value;
  KRString text;
  if (!read.timeOnly) text = KRFormat(u"%04d-", d.year) + TwoDigits(d.month) + u"-" + TwoDigits(d.day) + u" ";
  text += TwoDigits(d.hour) + u":" + TwoDigits(d.minute) + u":" + TwoDigits(d.second);
  KRString fraction = read.fraction;
  fraction.resize(std::min(fraction.size(), MaxFractionDigits(sqlType)));
  if (!fraction.empty()) text += u"." + fraction;
  if (read.hasOffset && Is(sqlType, u"DATETIMEOFFSET")) {
    const int minutes = read.offsetMinutes < 0 ? -read.offsetMinutes : read.offsetMinutes;
    text += (read.offsetMinutes < 0 ? u" -" : u" +") + TwoDigits(minutes / 60) + u":" + TwoDigits(minutes % 60);
  }
  return text;
}

bool IsForeignCurrentTime(KRStringView text) {
  KRString t = ToUpper(Replaced(text, u" ", u""));
  // A precision argument ("CURRENT_TIMESTAMP(3)", "now(6)") changes nothing here.
  if (EndsWith(t, u")")) {
    const size_t open = t.rfind(u'(');
    if (open != KRString::npos) {
      const KRStringView inside = KRStringView(t).substr(open + 1, t.size() - open - 2);
      bool digits = true;
      for (char16_t c : inside) digits = digits && IsDigitChar(c);
      if (digits) t = t.substr(0, open);
    }
  }
  static constexpr KRStringView kNames[] = {
      u"CURRENT_TIMESTAMP", u"CURRENT_DATE",      u"CURRENT_TIME",       u"LOCALTIMESTAMP",
      u"LOCALTIME",         u"SYSDATE",           u"SYSTIMESTAMP",       u"NOW",
      u"CURDATE",           u"CURTIME",           u"CURRENT_DATETIME",   u"DATETIME('NOW')",
      u"DATE('NOW')",       u"TIME('NOW')",       u"DATETIME('NOW','LOCALTIME')",
      u"DATE('NOW','LOCALTIME')", u"TIME('NOW','LOCALTIME')"};
  for (KRStringView name : kNames)
    if (t == name) return true;
  return false;
}

DataTypes MSSQLDataTypeOf(KRStringView typeName) {
  const KindRow* row = FindKind(typeName);
  return row ? row->kind : DT_STRING;
}

DataTypesCategories MSSQLCategoryOf(KRStringView typeName) {
  const KindRow* row = FindKind(typeName);
  return row ? row->category : DTC_STRING;
}

int MSSQLHaveLength(KRStringView sqlType, KRStringView srcTypeString, int32_t& length) {
  if (Is(sqlType, u"CHAR") || Is(sqlType, u"NCHAR")) {
    if (length < 1) length = 4000;
    return 1;
  }
  if (Is(sqlType, u"VARCHAR")) {
    if (srcTypeString == u"MACADDR" && length < 1) length = 255;
    if (srcTypeString == u"NAME" && length < 1) length = 64;
    return 1;
  }
  if (Is(sqlType, u"NVARCHAR") || Is(sqlType, u"VARBINARY")) return 1;
  if (Is(sqlType, u"BINARY")) {
    if (length < 1 || length > 8000) length = 8000;
    return 1;
  }
  if (Is(sqlType, u"TEXT") || Is(sqlType, u"NTEXT")) {
    if (length < 1 || length > 4000) length = 4000;
    return 0;
  }
  if (Is(sqlType, u"NUMERIC") || Is(sqlType, u"DECIMAL") || Is(sqlType, u"DATETIME2") ||
      Is(sqlType, u"DATETIMEOFFSET") || Is(sqlType, u"TIME"))
    return 1;
  return 0;
}

int MSSQLHaveScale(KRStringView sqlType, int32_t scale) {
  return (scale != 0 || Is(sqlType, u"NUMERIC") || Is(sqlType, u"DECIMAL")) ? 1 : 0;
}

MSSQLDecimalDigits MSSQLWrittenDecimal(int32_t precision, int32_t scale) {
  // A scale above the precision (values below 1) or below 0 (whole numbers
  // with trailing zeros) is refused by the server. The same values fit in
  // DECIMAL(scale,scale), or in the precision plus the trailing zeros with
  // scale 0.
  int64_t digits = precision;
  int64_t fraction = scale;
  if (fraction < 0) {
    digits -= fraction;
    fraction = 0;
  } else if (fraction > digits) {
    digits = fraction;
  }
  MSSQLDecimalDigits written{static_cast<int32_t>(std::min<int64_t>(digits, kMSSQLMaxDecimalDigits)),
                             static_cast<int32_t>(std::min<int64_t>(fraction, kMSSQLMaxDecimalDigits)), true};
  written.holdsAll = digits <= kMSSQLMaxDecimalDigits;
  return written;
}

KRString BuildMSSQLTypeText(KRStringView sqlType, int haveLength, int32_t& length, int32_t precision, int32_t scale,
                            int longText, const KRString* version, bool* narrower) {
  if (narrower != nullptr) *narrower = false;
  const KRString type(sqlType);
  const bool decimal = Is(type, u"DECIMAL") || Is(type, u"NUMERIC");
  // Beyond 38 digits no DECIMAL holds the values: the scale is kept, so a
  // value too large fails loudly instead of being rounded, and the caller
  // learns that the column is narrower than asked.
  auto decimalText = [&](int32_t digits, int32_t fraction) {
    const MSSQLDecimalDigits written = MSSQLWrittenDecimal(digits, fraction);
    if (!written.holdsAll && narrower != nullptr) *narrower = true;
    return type + KRFormat(u"(%d,%d)", written.precision, written.scale);
  };
  const bool fixedChar = Is(type, u"CHAR");
  const bool fixedNChar = Is(type, u"NCHAR");
  const bool fixedBinary = Is(type, u"BINARY");
  // A column without a table is written as for a current server version: a
  // bare NVARCHAR or BINARY would be read as one character or byte wide, and
  // a bare TIME or DATETIME2 holds seven fraction digits, not the column's
  // (a count of 0 there says nothing, and the bare type keeps every digit).
  static const KRString kCurrentVersion;
  const bool timeDigits =
      precision > 0 && (Is(type, u"DATETIME2") || Is(type, u"DATETIMEOFFSET") || Is(type, u"TIME"));
  if (haveLength != 0 && version == nullptr &&
      (Is(type, u"VARCHAR") || Is(type, u"NVARCHAR") || Is(type, u"VARBINARY") || fixedChar || fixedNChar ||
       fixedBinary || timeDigits))
    version = &kCurrentVersion;
  if (haveLength != 0 && version != nullptr) {
    const bool varchar = Is(type, u"VARCHAR");
    const bool nvarchar = Is(type, u"NVARCHAR");
    const bool varbinary = Is(type, u"VARBINARY");
    // SQL Server 2000 has no (MAX) forms.
    const bool hasMax = !Contains(*version, u"2000");
    // The fixed types get the lengths a column's HaveLength gives them, also
    // when the length comes from elsewhere: CHAR(0) and BINARY(9000) are refused.
    if (fixedChar || fixedNChar || fixedBinary) MSSQLHaveLength(type, u"", length);
    // CHAR holds 8000 bytes and NCHAR 4000 characters; a longer one keeps its
    // values only in the long form of the variable type.
    if (fixedChar && length > 8000) return hasMax ? u"VARCHAR(MAX)" : u"TEXT";
    if (fixedNChar && length > 4000) return hasMax ? u"NVARCHAR(MAX)" : u"NTEXT";
    if (hasMax && (varchar || nvarchar || varbinary)) {
      if (length == 4000 && longText != 0 && varchar) {
        length = -1;
        return u"VARCHAR(MAX)";
      }
      if (length == -1 && varbinary) return u"VARBINARY(MAX)";
      // A VARBINARY without a usable length, longer than the server allows, or
      // marked as long data is written as (MAX) like its character siblings;
      // VARBINARY(0) and VARBINARY(9000) are refused by the server.
      if (varbinary && (length < 1 || length > 8000 || (length == 4000 && longText != 0))) {
        length = -1;
        return u"VARBINARY(MAX)";
      }
      if (length < 1 && nvarchar) return u"NVARCHAR(MAX)";
      if (length < 1 && varchar) return u"VARCHAR(MAX)";
      if (length > 4000 && nvarchar) {
        length = -1;
        return u"NVARCHAR(MAX)";
      }
      if (length == 4000 && longText != 0 && nvarchar) {
        length = -1;
        return u"NVARCHAR(MAX)";
      }
      if (length >= 8000 && varchar) {
        length = -1;
        return u"VARCHAR(MAX)";
      }
    }
    // Without (MAX), a length beyond the type's limit (or none, or the -1 of
    // a (MAX) column) is held only by the long types.
    if (!hasMax) {
      if (varchar && (length < 1 || length > 8000)) return u"TEXT";
      if (nvarchar && (length < 1 || length > 4000)) return u"NTEXT";
      if (varbinary && (length < 1 || length > 8000)) return u"IMAGE";
    }
    // DECIMAL(0) and DECIMAL(-1,0) (a length of -1 set by the type mapping)
    // are refused by the server: with neither a precision nor a length above 0
    // the server's default precision applies, as for a column without table.
    if (decimal && precision > 0) return decimalText(precision, scale);
    if (decimal && length < 1) return type;
    if (decimal && length > kMSSQLMaxDecimalDigits) {
      if (narrower != nullptr) *narrower = true;
      return type + KRFormat(u"(%d)", kMSSQLMaxDecimalDigits);
    }
    // Fraction digits of the time types are 0 to 7; without a usable count
    // (a -1 left by the type mapping, a character length) the bare type has
    // the most, 7.
    if (Is(type, u"DATETIME2") || Is(type, u"DATETIMEOFFSET") || Is(type, u"TIME")) {
      const int32_t digits = precision != 0 ? precision : length;
      if (digits < 0 || digits > 7) return type;
      return type + KRFormat(u"(%d)", digits);
    }
    return type + KRFormat(u"(%d)", length);
  }
  if (decimal && precision > 0) return decimalText(precision, scale);
  return type;
}

KRString StripDefaultParentheses(KRStringView text) {
  // One pass pairs every parenthesis outside literals and bracketed names;
  // then enclosing pairs are peeled from both ends (linear in the length,
  // however deep the nesting).
  std::vector<size_t> closeOf(text.size(), KRString::npos);
  std::vector<size_t> open;
  for (size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (c == u'\'' || c == u'[' || c == u'"') {
      i = SkipQuoted(text, i, c == u'[' ? u']' : c);
      if (i == KRString::npos) break;
      continue;
    }
    if (c == u'(') {
      open.push_back(i);
    } else if (c == u')' && !open.empty()) {
      closeOf[open.back()] = i;
      open.pop_back();
    }
    ++i;
  }
  size_t first = 0;
  size_t last = text.size();  // one past the end
  while (last - first >= 2 && text[first] == u'(' && closeOf[first] == last - 1) {
    ++first;
    --last;
  }
  return KRString(text.substr(first, last - first));
}

std::optional<KRString> UnquoteSQLLiteral(KRStringView text) {
  size_t i = 0;
  if (!text.empty() && (text[0] == u'N' || text[0] == u'n')) i = 1;
  if (i >= text.size() || text[i] != u'\'') return std::nullopt;
  if (SkipQuoted(text, i, u'\'') != text.size()) return std::nullopt;
  KRString inner(text.substr(i + 1, text.size() - i - 2));
  ReplaceAll(inner, u"''", u"'");
  return inner;
}

bool IsSQLDefaultExpression(KRStringView text) {
  static constexpr const char16_t* kNiladic[] = {u"CURRENT_USER", u"CURRENT_TIMESTAMP", u"SESSION_USER",
                                                 u"SYSTEM_USER"};
  for (const char16_t* word : kNiladic)
    if (Is(text, word)) return true;
  constexpr KRStringView kSequence = u"NEXT VALUE FOR ";
  if (text.size() > kSequence.size() && Is(text.substr(0, kSequence.size()), kSequence)) {
    KRStringView name = text.substr(kSequence.size());
    return QualifiedNameLength(name) == name.size();
  }
  size_t nameLength = QualifiedNameLength(text);
  if (nameLength == 0) return false;
  size_t open = nameLength;
  while (open < text.size() && text[open] == u' ') ++open;
  if (open >= text.size() || text[open] != u'(') return false;
  return MatchingParen(text, open, true) == text.size() - 1;
}

bool IsSQLCompoundExpression(KRStringView text) {
  const KRString t = Trim(text);
  // Two signs in a row ("1--1") open a comment: refuse any separator or
  // comment opener outside literals before reading the terms.
  for (size_t k = 0; k < t.size();) {
    const char16_t c = t[k];
    if (c == u'\'' || c == u'[' || c == u'"') {
      k = SkipQuoted(t, k, c == u'[' ? u']' : c);
      if (k == KRString::npos) return false;
      continue;
    }
    if (c == u';') return false;
    if (k + 1 < t.size() && ((c == u'-' && t[k + 1] == u'-') || (c == u'/' && t[k + 1] == u'*'))) return false;
    ++k;
  }
  size_t i = 0;
  int terms = 0;
  auto skipBlanks = [&] {
    while (i < t.size() && IsSpace(t[i])) ++i;
  };
  for (;;) {
    skipBlanks();
    while (i < t.size() && (t[i] == u'-' || t[i] == u'+' || t[i] == u'~')) {
      ++i;
      skipBlanks();
    }
    if (i >= t.size()) return false;
    const char16_t c = t[i];
    if (c == u'(') {
      const size_t close = MatchingParen(t, i, true);
      if (close == KRString::npos) return false;
      const KRStringView inner = KRStringView(t).substr(i + 1, close - i - 1);
      if (!IsNumberText(inner) && !UnquoteSQLLiteral(inner) && !IsSQLDefaultExpression(inner) &&
          !IsSQLCompoundExpression(inner))
        return false;
      i = close + 1;
    } else if (c == u'\'' || ((c == u'N' || c == u'n') && i + 1 < t.size() && t[i + 1] == u'\'')) {
      const size_t end = SkipQuoted(t, c == u'\'' ? i : i + 1, u'\'');
      if (end == KRString::npos) return false;
      i = end;
    } else if ((c >= u'0' && c <= u'9') || c == u'.') {
      const size_t start = i;
      while (i < t.size() && ((t[i] >= u'0' && t[i] <= u'9') || t[i] == u'.' || t[i] == u'e' || t[i] == u'E' ||
                              ((t[i] == u'+' || t[i] == u'-') && (t[i - 1] == u'e' || t[i - 1] == u'E'))))
        ++i;
      if (!IsNumberText(KRStringView(t).substr(start, i - start))) return false;
    } else {
      const size_t name = QualifiedNameLength(KRStringView(t).substr(i));
      if (name == 0) return false;
      size_t end = i + name;
      size_t open = end;
      while (open < t.size() && t[open] == u' ') ++open;
      if (open < t.size() && t[open] == u'(') {
        const size_t close = MatchingParen(t, open, true);
        if (close == KRString::npos) return false;
        end = close + 1;
      }
      if (!IsSQLDefaultExpression(KRStringView(t).substr(i, end - i))) return false;
      i = end;
    }
    ++terms;
    skipBlanks();
    if (i >= t.size()) return terms >= 2;
    static constexpr KRStringView kOperators = u"+-*/%&|^";
    if (kOperators.find(t[i]) == KRStringView::npos) return false;
    ++i;
  }
}

bool IsBuiltinDefaultExpression(KRStringView text) {
  static constexpr const char16_t* kNiladic[] = {u"CURRENT_USER", u"CURRENT_TIMESTAMP", u"SESSION_USER",
                                                 u"SYSTEM_USER"};
  for (const char16_t* word : kNiladic)
    if (Is(text, word)) return true;
  static constexpr const char16_t* kCalls[] = {
      u"newid",          u"newsequentialid", u"getdate",  u"getutcdate", u"sysdatetime", u"sysutcdatetime",
      u"sysdatetimeoffset", u"suser_sname", u"suser_name", u"user_name", u"host_name",   u"app_name"};
  KRString t = Replaced(text, u" ", u"");
  if (!EndsWith(t, u"()")) return false;
  t.resize(t.size() - 2);
  for (const char16_t* name : kCalls)
    if (Is(t, name)) return true;
  return false;
}

bool IsSQLNumberText(KRStringView text) { return IsNumberText(text); }

NormalisedDefault NormaliseMSSQLDefault(KRStringView text, DataTypes dataType, int32_t sqlLength,
                                        KRStringView sqlType) {
  NormalisedDefault out;
  KRString t = StripDefaultParentheses(text);
  bool expression = false;
  if (auto literal = UnquoteSQLLiteral(t)) {
    t = *literal;
    out.fromLiteral = true;
  } else if (Is(t, u"NULL")) {
    // DEFAULT NULL: the column has no default value.
    return out;
  } else {
    // SQL Server reports every default in parentheses; such a text is an
    // expression of the server's own. Another system's text (no parentheses)
    // counts as an expression only when it is one of SQL Server's own
    // functions, so that a foreign function the server lacks keeps the
    // treatment of a plain value.
    const bool serverForm = t.size() < text.size();
    expression = (IsSQLDefaultExpression(t) && (serverForm || IsBuiltinDefaultExpression(t))) ||
                 (serverForm && IsSQLCompoundExpression(t));
  }
  const bool plain = !out.fromLiteral && !expression;

  switch (dataType) {
    case DT_BINARY:
      return out;
    case DT_STRING:
      if (expression) break;
      if (plain) {
        size_t gps = Find(t, u"GPS");
        size_t as = Find(t, u"AS");
        if (gps != KRString::npos && as != KRString::npos) {
          size_t from = as + 4;  // the fourth character on from the first AS
          t = from < t.size() ? t.substr(from) : KRString();
          size_t quote = t.rfind(u'\'');
          if (quote != KRString::npos) t.erase(quote);
        }
      }
      // A (MAX) or TEXT column reports no positive length: nothing to cut to.
      if (sqlLength > 0 && t.size() > static_cast<size_t>(sqlLength)) {
        if (plain && Contains(t, u"CONVERT([")) return out;
        t.erase(static_cast<size_t>(sqlLength));
      }
      break;
    case DT_NUMBER:
    case DT_BOOLEAN:
      if (expression) break;
      if (t.empty()) return out;
      // Another system's booleans; any other text that is not a number (a
      // function SQL Server lacks, a word) is no value for the column: it is
      // dropped, never turned into 0.
      if (Is(t, u"TRUE")) {
        t = u"1";
      } else if (Is(t, u"FALSE")) {
        t = u"0";
      } else if (!IsNumberText(t)) {
        return out;
      } else if (ReadsAsZero(t)) {
        t = u"0";
      }
      break;
    case DT_DATETIME:
      if (t.empty()) return out;
      if (t == u"0000-00-00 00:00:00" || t == u"0000-00-00" || t == u"00:00:00") {
        t = u"1753-01-01 00:00:00";
        break;
      }
      if (!out.fromLiteral && (Is(t, u"CURRENT_TIMESTAMP") || IsForeignCurrentTime(t))) {
        t = u"getdate()";
        expression = true;
        break;
      }
      if (expression) break;
      {
        // ISO texts as the server reports them stay as they are; other
        // readable forms are written in the ISO form (month names and
        // numeric dates depend on the server's language). A text that is no
        // date at all is no default: an invented date would be stored in
        // every new row.
        std::optional<KRDateTime> dt = ParseIsoDateTime(t);
        const std::optional<DefaultDateTime> read = ReadDefaultDateTime(t);
        if (!dt && !read) return out;
        // More fraction digits than the type holds are refused by the server.
        if (!dt || (read && read->fraction.size() > MaxFractionDigits(sqlType))) {
          dt = read->value;
          t = FormatDefaultDateTime(*read, sqlType);
        }
        if (dt->year < 1753) {
          out.kind = NormalisedDefault::DateTimeFloor;
          out.text = u"1753-01-01 00:00:00";
          return out;
        }
      }
      break;
    default:
      break;
  }
  out.kind = expression ? NormalisedDefault::Expression : NormalisedDefault::Value;
  out.text = std::move(t);
  return out;
}

namespace {
// The ISO forms as the server writes them: yyyy-mm-dd, yyyymmdd or
// yyyy/mm/dd, optionally followed (after a blank or T) by
// hh:mm[:ss[.fraction]], or a time alone.
std::optional<KRDateTime> ParseIsoDateTime(KRStringView text) {
  KRString t = Trim(text);
  KRDateTime dt;
  size_t i = 0;
  // a time alone
  if (t.size() >= 4 && (t[1] == u':' || t[2] == u':')) {
    if (!ReadTime(t, 0, dt)) return std::nullopt;
    return dt;
  }
  if (!Digits(t, i, 4, dt.year)) return std::nullopt;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'/')) {
    char16_t sep = t[i++];
    if (!Digits(t, i, 2, dt.month)) return std::nullopt;
    if (i >= t.size() || t[i] != sep) return std::nullopt;
    ++i;
    if (!Digits(t, i, 2, dt.day)) return std::nullopt;
  } else {
    if (!Digits(t, i, 2, dt.month) || !Digits(t, i, 2, dt.day)) return std::nullopt;
  }
  if (dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > DaysInMonth(dt.year, dt.month)) return std::nullopt;
  dt.hour = dt.minute = dt.second = 0;
  if (i == t.size()) return dt;
  if (t[i] != u' ' && t[i] != u'T') return std::nullopt;
  ++i;
  if (!ReadTime(t, i, dt)) return std::nullopt;
  return dt;
}
}  // namespace

std::optional<KRDateTime> ParseDefaultDateTime(KRStringView text) {
  if (auto iso = ParseIsoDateTime(text)) return iso;
  if (auto read = ReadDefaultDateTime(text)) return read->value;
  return std::nullopt;
}

bool IsMSSQLTypeName(KRStringView name) {
  static constexpr KRStringView kNames[] = {
      u"BIGINT",         u"INT",           u"SMALLINT",    u"TINYINT",       u"BIT",        u"DECIMAL",
      u"NUMERIC",        u"MONEY",         u"SMALLMONEY",  u"FLOAT",         u"REAL",       u"DATE",
      u"TIME",           u"DATETIME",      u"DATETIME2",   u"DATETIMEOFFSET", u"SMALLDATETIME",
      u"CHAR",           u"VARCHAR",       u"TEXT",        u"NCHAR",         u"NVARCHAR",   u"NTEXT",
      u"BINARY",         u"VARBINARY",     u"IMAGE",       u"UNIQUEIDENTIFIER", u"XML",   u"SQL_VARIANT",
      u"GEOMETRY",       u"GEOGRAPHY",     u"HIERARCHYID", u"SYSNAME",       u"VARCHAR(MAX)",
      u"NVARCHAR(MAX)",  u"VARBINARY(MAX)"};
  for (KRStringView n : kNames)
    if (Is(name, n)) return true;
  return false;
}

KRString MSSQLTypeForSourceType(KRStringView sourceType, int isUnsigned, int32_t& length) {
  const bool u = isUnsigned != 0;
  KRString target;
  if (Is(sourceType, u"CUSTOM_TEXT")) target = u"VARCHAR";
  else if (Is(sourceType, u"CUSTOM_INTEGER")) target = u"INT";
  else if (Is(sourceType, u"DECIMAL")) target = u"DECIMAL";
  else if (Is(sourceType, u"SMALLINT")) target = u ? u"INT" : u"SMALLINT";
  else if (Is(sourceType, u"BIGINT")) target = u"BIGINT";
  else if (Is(sourceType, u"MEDIUMINT")) target = u ? u"BIGINT" : u"INT";
  else if (Is(sourceType, u"INT")) target = u ? u"BIGINT" : u"INT";
  else if (Is(sourceType, u"FLOAT")) target = u ? u"FLOAT" : u"REAL";
  else if (Is(sourceType, u"DOUBLE")) target = u"FLOAT";
  else if (Is(sourceType, u"DATETIME") || Is(sourceType, u"DATE") || Is(sourceType, u"TIME") ||
           Is(sourceType, u"TIMESTAMP"))
    target = u"DATETIME";
  else if (Is(sourceType, u"YEAR")) target = u"INT";
  else if (Is(sourceType, u"CHAR") || Is(sourceType, u"TINYTEXT")) target = u"NVARCHAR";
  else if (Is(sourceType, u"VARCHAR")) target = u"VARCHAR";
  else if (Is(sourceType, u"MEDIUMTEXT") || Is(sourceType, u"TEXT") || Is(sourceType, u"LONGTEXT")) target = u"NTEXT";
  else if (Is(sourceType, u"GEOMETRY")) target = u"GEOMETRY";
  else if (Is(sourceType, u"ENUM") || Is(sourceType, u"SET")) {
    target = u"NVARCHAR";
    length = 255;
  } else if (Is(sourceType, u"TINYBLOB")) target = u"VARBINARY";
  else if (Is(sourceType, u"BLOB") || Is(sourceType, u"MEDIUMBLOB") || Is(sourceType, u"LONGBLOB")) target = u"IMAGE";
  else if (Is(sourceType, u"BINARY")) target = u"BINARY";
  else if (Is(sourceType, u"VARBINARY")) target = u"VARBINARY";
  else if (Is(sourceType, u"BIT")) target = u"BIGINT";
  // Types the table above leaves without a counterpart.
  else if (Is(sourceType, u"TINYINT")) target = u ? u"TINYINT" : u"SMALLINT";
  else if (Is(sourceType, u"NUMERIC")) target = u"DECIMAL";
  else if (Is(sourceType, u"BOOLEAN") || Is(sourceType, u"BOOL")) target = u"BIT";
  else if (Is(sourceType, u"JSON")) {
    target = u"NVARCHAR(MAX)";
    length = -1;
  } else if (Is(sourceType, u"UUID")) target = u"UNIQUEIDENTIFIER";
  else if (IsMSSQLTypeName(sourceType)) target = ToUpper(sourceType);  // a SQL Server type keeps itself
  if (target == u"NVARCHAR" && length > 4000) target = u"NTEXT";
  return target;
}

namespace {
constexpr MSSQLTypeMapRow kTypeMap[] = {
    {u"CHAR", DT_STRING, 1, 800, 1, 8000, 0, 0, 1},
    {u"NCHAR", DT_STRING, 1, 800, 1, 4000, 0, 0, 1},
    {u"VARCHAR", DT_STRING, 1, 800, 1, 8000, 0, 0, 1},
    {u"VARCHAR(MAX)", DT_STRING, 2, -1, -1, -1, 0, 0, 0},
    {u"NVARCHAR", DT_STRING, 1, 800, 1, 4000, 0, 0, 1},
    {u"NVARCHAR(MAX)", DT_STRING, 2, -1, -1, -1, 0, 0, 0},
    {u"NTEXT", DT_STRING, 2, -1, -1, -1, 0, 0, 0},
    {u"TEXT", DT_STRING, 2, -1, -1, -1, 0, 0, 1},
    {u"SEPARATOR", DT_STRING, 2, -1, -1, -1, 0, 0, 0},
    {u"TINYINT", DT_NUMBER, 1, -1, -1, -1, 1, 1, 1},
    {u"SMALLINT", DT_NUMBER, 2, -1, -1, -1, 1, 1, 1},
    {u"INT", DT_NUMBER, 4, -1, -1, -1, 1, 0, 1},
    {u"BIGINT", DT_NUMBER, 8, -1, -1, -1, 1, 0, 1},
    {u"FLOAT", DT_NUMBER, 8, -1, -1, -1, 0, 1, 1},
    {u"REAL", DT_NUMBER, 4, -1, -1, -1, 0, 1, 1},
    {u"DECIMAL", DT_NUMBER, 9, 18, -1, -1, 1, 0, 1},
    {u"NUMERIC", DT_NUMBER, 17, 18, -1, -1, 1, 1, 1},
    {u"SEPARATOR", DT_NUMBER, 8, -1, -1, -1, 0, 1, 1},
    {u"SMALLMONEY", DT_NUMBER, 4, -1, -1, -1, 0, 0, 1},
    {u"MONEY", DT_NUMBER, 8, -1, -1, -1, 0, 0, 1},
    {u"SEPARATOR", DT_NUMBER, 8, -1, -1, -1, 0, 1, 1},
    {u"SMALLDATETIME", DT_DATETIME, 4, -1, -1, -1, 0, 0, 1},
    {u"TIMESTAMP", DT_DATETIME, 8, -1, -1, -1, 0, 0, 1},
    {u"DATETIME", DT_DATETIME, 8, -1, -1, -1, 0, 0, 1},
    {u"DATETIME2", DT_DATETIME, 8, 7, 0, 7, 0, 0, 1},
    {u"DATETIMEOFFSET", DT_DATETIME, 8, 7, 0, 7, 0, 0, 1},
    {u"DATE", DT_DATETIME, 8, -1, -1, -1, 0, 0, 1},
    {u"TIME", DT_DATETIME, 8, 7, 0, 7, 0, 0, 1},
    {u"SEPARATOR", DT_DATETIME, 2, -1, -1, -1, 0, 0, 0},
    {u"BINARY", DT_BINARY, 9, -1, -1, -1, 0, 0, 1},
    {u"VARBINARY", DT_BINARY, 9, -1, -1, -1, 0, 0, 1},
    {u"SQL_VARIANT", DT_BINARY, 10, -1, -1, -1, 0, 0, 1},
    {u"IMAGE", DT_BINARY, 11, -1, -1, -1, 0, 0, 0},
};
}  // namespace

const MSSQLTypeMapRow* MSSQLTypeMapRows(size_t* count) {
  if (count) *count = sizeof kTypeMap / sizeof kTypeMap[0];
  return kTypeMap;
}

bool MSSQLHaveConvert(KRStringView sourceType, KRStringView targetType) {
  if (Is(sourceType, u"IMAGE") || Is(sourceType, u"GEOMETRY")) return false;
  if (Is(sourceType, u"SQL_VARIANT") && Is(targetType, u"IMAGE")) return false;
  if (Is(sourceType, u"DATETIME") && (Is(targetType, u"TIMESTAMP") || Is(targetType, u"SMALLDATETIME"))) return false;
  return true;
}

}  // namespace kr
