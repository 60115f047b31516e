/*
 * Opens an SQLite file read-only, or runs a .sql script into an in-memory database, and hands out
 * its tables, views and rows. For a file, a quick_check runs on a second connection in a thread
 * beside the first reads; Verified joins that thread and throws what it found, so a read that
 * fails reports damage to the file in place of the error it met. ReadStructure gathers the tables,
 * then ReadRows or ReadRowsInParts walks their rows through SqliteRows, whose values are views
 * into memory that lasts only while the row does. ReadSourceDate tries to read such a value as a
 * date, and DateStats sums up a whole column of them. Row readers hold statements of the
 * database's connection, so they must be gone before it is closed.
 */
#include "SqliteSource.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace krtool {

namespace {

// Ends a statement on every way out, exceptions included. sqlite3_close refuses a connection that
// still has a statement, so one left behind would keep the connection open.
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The byte count is asked for after the text, so it counts the UTF-8 form, and zero bytes inside
// the text are kept. NULL gives an empty string, so a caller that must tell the two apart asks for
// the column type first, as ReadColumns does for defaults.
std::string Text(sqlite3_stmt* s, int col) {
  const unsigned char* t = sqlite3_column_text(s, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, col))) : "";
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix. Case counts here.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// SQLite reads TRUE and FALSE as the numbers 1 and 0; so does the copy, so a
// boolean default keeps its meaning on every target.
std::string DefaultAsValue(const std::string& text) {
  // Only a default that is the bare word, in any case, is changed; a quoted 'true' or a longer
  // expression stays as it is written.
  std::string u = Upper(text);
  if (u == "TRUE") return "1";
  if (u == "FALSE") return "0";
  return text;
}

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts a leap day last in its
  // year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 is 719468, so the result is 0.
  y -= m <= 2;
  // Division rounds toward zero in C++; the shift by 399 makes it round down for negative years,
  // so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same years that begin in March. Day 0 gives era 4, doe
// 135080, yoe 369, doy 306 and mp 10, which is January 1; the last line then moves the year from
// 1969 to 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be known to be 1 to 12, since it indexes the table; both callers test
  // it before they call.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

// Reads `count` digits at `at` as a number no larger than `max`.
bool Digits(std::string_view t, size_t& at, size_t count, int max, int& out) {
  // The position and the result change only on success. With the two to four digits asked for here
  // the sum cannot overflow.
  if (at + count > t.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  if (v > max) return false;
  at += count;
  out = v;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A time "HH:MM[:SS[.F...]]" and its zone, up to the end of the text.
bool ReadTime(std::string_view t, size_t at, SourceDate& d, int& offsetMinutes) {
  // Hour 24 is let through at first and judged near the end, once minutes, seconds and fraction
  // are known. A zone of "Z" leaves offsetMinutes as it was, while "-05:30" sets it to -330. On
  // false, d may be partly filled.
  if (!Digits(t, at, 2, 24, d.hour) || at >= t.size() || t[at] != ':') return false;
  ++at;
  if (!Digits(t, at, 2, 59, d.minute)) return false;
  if (at < t.size() && t[at] == ':') {
    ++at;
    if (!Digits(t, at, 2, 59, d.second)) return false;
    // A point counts only with a digit after it; in "12:00:00." it is left unread and the last
    // test refuses the text. The fraction is kept as digits, not as a number, so DateStats can
    // count its places.
    if (at + 1 < t.size() && t[at] == '.' && t[at + 1] >= '0' && t[at + 1] <= '9') {
      ++at;
      while (at < t.size() && t[at] >= '0' && t[at] <= '9') d.fraction += t[at++];
    }
  }
  while (at < t.size() && IsBlank(t[at])) ++at;
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    d.zoned = true;
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const int sign = t[at] == '-' ? -1 : 1;
    ++at;
    int h = 0, m = 0;
    if (!Digits(t, at, 2, 14, h) || at >= t.size() || t[at] != ':') return false;
    ++at;
    if (!Digits(t, at, 2, 59, m)) return false;
    offsetMinutes = sign * (h * 60 + m);
    d.zoned = true;
  }
  while (at < t.size() && IsBlank(t[at])) ++at;
  // SQLite's 24:xx is the next day's 0:xx; a second past 24:00 is no time.
  if (d.hour == 24 && (d.minute != 0 || d.second != 0 || d.fraction.find_first_not_of('0') != std::string::npos))
    return false;
  // Anything left over after the zone makes the whole text no time.
  return at == t.size();
}

// Ten characters or more with a dash in fifth place are taken for a date with an optional time;
// everything else must be a time alone. With a zone the result is moved to UTC, and without one it
// stays as written.
bool ReadDateText(std::string_view t, SourceDate& d) {
  size_t at = 0;
  int offsetMinutes = 0;
  if (t.size() >= 10 && t[4] == '-') {
    if (!Digits(t, at, 4, 9999, d.year) || t[at++] != '-' || !Digits(t, at, 2, 12, d.month) || t[at++] != '-' ||
        !Digits(t, at, 2, 31, d.day))
      return false;
    // The tests run from left to right, so DaysInMonth is reached only with a valid month.
    // 2023-02-29 is refused here.
    if (d.year < 1 || d.month < 1 || d.day < 1 || d.day > DaysInMonth(d.year, d.month)) return false;
    d.hasDate = true;
    while (at < t.size() && (IsBlank(t[at]) || t[at] == 'T')) ++at;
    // A date alone, with or without blanks after it, ends here with hasTime still false.
    if (at == t.size()) return true;
    if (!ReadTime(t, at, d, offsetMinutes)) return false;
  } else if (!ReadTime(t, 0, d, offsetMinutes)) {
    return false;
  }
  d.hasTime = true;
  // Hour 24 has to be carried into the next day even when there is no offset.
  if (d.hour == 24 || offsetMinutes != 0) {
    // Local time minus the offset is UTC; the day may change with it.
    int64_t minutes = d.hour * 60 + d.minute - offsetMinutes;
    // A time without a date has no day to move, so the carry is dropped and only the clock time
    // wraps around.
    int64_t days = d.hasDate ? DaysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) : 0;
    // Both steps divide rounding down, also for negative minutes. For 2024-01-01 01:30+02:00,
    // minutes is 90 - 120 = -30, the day goes back by one and minutes becomes 1410, which gives
    // 2023-12-31 23:30.
    days += minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    minutes -= (minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440)) * 1440;
    d.hour = static_cast<int>(minutes / 60);
    d.minute = static_cast<int>(minutes % 60);
    if (d.hasDate) {
      CivilFromDays(days, d.year, d.month, d.day);
      // The move can leave the four-digit years: 9999-12-31 24:00 would fall in the year 10000 and
      // is refused.
      if (d.year < 1 || d.year > 9999) return false;
    }
  }
  return true;
}

// A moment in milliseconds since 1970-01-01 00:00 UTC.
bool FromUnixMilliseconds(int64_t ms, SourceDate& d) {
  // The limits are the first millisecond of year 1 and the last of year 9999. Testing them first
  // also keeps the negation and the additions below from overflowing.
  static const int64_t first = DaysFromCivil(1, 1, 1) * 86400000LL;
  static const int64_t last = DaysFromCivil(10000, 1, 1) * 86400000LL - 1;
  if (ms < first || ms > last) return false;
  // Rounds down, so that rest lies within one day for moments before 1970 too: -1 gives day -1 and
  // rest 86399999, which is 1969-12-31 23:59:59.999.
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t rest = ms - days * 86400000;
  CivilFromDays(days, d.year, d.month, d.day);
  d.hour = static_cast<int>(rest / 3600000);
  d.minute = static_cast<int>(rest / 60000 % 60);
  d.second = static_cast<int>(rest / 1000 % 60);
  const int milli = static_cast<int>(rest % 1000);
  // Always three digits, "000" for a whole second; DateStats ignores trailing zeros.
  d.fraction = {static_cast<char>('0' + milli / 100), static_cast<char>('0' + milli / 10 % 10),
                static_cast<char>('0' + milli % 10)};
  d.hasDate = d.hasTime = true;
  return true;
}

}  // namespace

namespace {

// SQLite's text of a real ("%!.15g": 15 significant digits, trailing zeros
// dropped but one kept after the point, an exponent below 1e-4 and from 1e15).
// A normal number whose shortest round-trip text has at most 15 digits
// rounds to exactly those digits, so they are SQLite's digits too; other
// numbers are left to SQLite (0 returned).
size_t FastRealText(double x, char* out) {
  // Returns the number of characters written, at most 22 (sign, 15 digits, point, "e-308"), with
  // no zero byte at the end. On 0 the buffer may already hold a sign and means nothing.
  if (!std::isfinite(x)) return 0;
  char* o = out;
  if (x == 0) {  // SQLite writes no sign for -0.0
    std::memcpy(o, "0.0", 3);
    return 3;
  }
  if (std::fabs(x) < std::numeric_limits<double>::min()) return 0;  // subnormal: fewer digits than 15
  char sci[40];
  // Without a precision, to_chars gives the shortest digits that read back as the same double, in
  // the form d.ddde+XX. At most 17 digits come out, so they fit the digits array.
  const auto r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  const char* p = sci;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[24];
  int k = 0;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[k++] = *p;
  // With 16 or 17 digits, rounding to 15 would be needed; that is left to SQLite.
  if (k > 15 || p == r.ptr) return 0;
  ++p;
  const bool negativeExponent = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int e = 0;
  std::from_chars(p, r.ptr, e);
  if (negativeExponent) e = -e;
  while (k > 1 && digits[k - 1] == '0') --k;
  // e is the decimal place of the first digit. From -4 to 14 the number is written plainly,
  // otherwise with an exponent: 1e14 becomes "100000000000000.0" and 1e15 becomes "1.0e+15".
  if (e < -4 || e > 14) {
    *o++ = digits[0];
    *o++ = '.';
    if (k == 1) *o++ = '0';
    for (int j = 1; j < k; ++j) *o++ = digits[j];
    *o++ = 'e';
    *o++ = e < 0 ? '-' : '+';
    int a = e < 0 ? -e : e;
    // The exponent has at least two digits and gets a third only when needed: 1.5e-7 ends in
    // "e-07", 1e300 in "e+300".
    if (a >= 100) {
      *o++ = static_cast<char>('0' + a / 100);
      a %= 100;
    }
    *o++ = static_cast<char>('0' + a / 10);
    *o++ = static_cast<char>('0' + a % 10);
  } else if (e >= 0) {
    // Digits up to the point, filled up with zeros when there are too few. For 123.45 the digits
    // are 12345 and e is 2, so "123" is written here and "45" after the point.
    for (int j = 0; j <= e; ++j) *o++ = j < k ? digits[j] : '0';
    *o++ = '.';
    // No digit is left for the fraction, and SQLite still shows one zero: 5 becomes "5.0".
    if (k <= e + 1) *o++ = '0';
    for (int j = e + 1; j < k; ++j) *o++ = digits[j];
  } else {
    *o++ = '0';
    *o++ = '.';
    // For 0.000123, e is -4, so three zeros follow the point before the digits 123.
    for (int j = 0; j < -e - 1; ++j) *o++ = '0';
    for (int j = 0; j < k; ++j) *o++ = digits[j];
  }
  return static_cast<size_t>(o - out);
}

// Whether this SQLite prints reals as the fast path does: checked once on
// values of every form, so another SQLite's printing is never imitated wrongly.
bool FastRealTextAgrees() {
  // The static is set up once, even when several threads arrive together, and its value holds for
  // the whole run. One probe that differs, that the fast path declines or that SQLite cannot
  // allocate turns the fast path off.
  static const bool agrees = [] {
    static const double probes[] = {0.0,     -0.0,   1.0,     -1.5,  0.1,    123.45,   1e15,    1e14,   123456789012345.0,
                                    1e-4,    1e-5,   1.5e-7,  1e20,  -2.5e100, 1e300,  0.000123, 99.99,  1e-300,
                                    6.02214076e23, 3.14159265358979};
    for (double x : probes) {
      char mine[32];
      const size_t n = FastRealText(x, mine);
      char* theirs = sqlite3_mprintf("%!.15g", x);
      // The fast path writes no zero byte at the end, so its text is compared by length.
      const bool same = theirs && n > 0 && std::string_view(mine, n) == theirs;
      sqlite3_free(theirs);
      if (!same) return false;
    }
    return true;
  }();
  return agrees;
}

}  // namespace

// A result of 0 means that no text was written and the caller must have SQLite print the number,
// as Value and SqliteFloatText do.
size_t RealText(double value, char* out) { return FastRealTextAgrees() ? FastRealText(value, out) : 0; }

// Numbers are tried from the narrowest meaning to the widest: a yyyymmdd day, then Unix seconds,
// then Unix milliseconds. NULL and bytes are never dates. On false, d may be partly filled and
// must not be used.
bool ReadSourceDate(const SourceValue& v, SourceDate& d) {
  d = SourceDate();
  switch (v.kind) {
    case SourceValue::Text:
      return ReadDateText(v.text, d);
    case SourceValue::Integer: {
      const int64_t n = v.integer;
      // 20240131 is read as 2024-01-31. 20241301 has no month 13, so it falls through to Unix
      // seconds and becomes a moment on 1970-08-23.
      if (n >= 10000101 && n <= 99991231) {
        const int y = static_cast<int>(n / 10000), m = static_cast<int>(n / 100 % 100), day = static_cast<int>(n % 100);
        if (m >= 1 && m <= 12 && day >= 1 && day <= DaysInMonth(y, m)) {
          d.reading = SourceDate::YearMonthDay;
          d.year = y;
          d.month = m;
          d.day = day;
          d.hasDate = true;
          return true;
        }
      }
      // Size alone separates the units: 1700000000 is seconds and 1700000000000 milliseconds, both
      // in November 2023. The bound also keeps n * 1000 within 64 bits.
      if (n > -100000000000LL && n < 100000000000LL) {
        d.reading = SourceDate::UnixSeconds;
        return FromUnixMilliseconds(n * 1000, d);
      }
      d.reading = SourceDate::UnixMilliseconds;
      return FromUnixMilliseconds(n, d);
    }
    case SourceValue::Float: {
      const double x = v.real;
      if (!std::isfinite(x)) return false;
      // These bounds are the Julian days of 0001-01-01 and 10000-01-01, so a real number in this
      // range is never taken for Unix seconds. 2440587.5 is 1970-01-01; 2460310.5 lies 19723 days
      // after it, which is 2024-01-01.
      if (x >= 1721425.5 && x < 5373484.5) {
        d.reading = SourceDate::JulianDay;
        return FromUnixMilliseconds(std::llround((x - 2440587.5) * 86400000.0), d);
      }
      if (std::fabs(x) < 1e11) {
        d.reading = SourceDate::UnixSeconds;
        return FromUnixMilliseconds(std::llround(x * 1000.0), d);
      }
      // Keeps llround away from values that do not fit its result; anything this large would be
      // past the year 9999 anyway.
      if (std::fabs(x) > 1e15) return false;
      d.reading = SourceDate::UnixMilliseconds;
      return FromUnixMilliseconds(std::llround(x), d);
    }
    default:
      return false;
  }
}

// The argument must cover rows that come after the ones counted here, so that firstNotDate stays
// the first in row order. It is taken over only while this side has no failure yet, which is why
// the test comes before notDates is added up.
void DateStats::Merge(const DateStats& later) {
  if (notDates == 0) firstNotDate = later.firstNotDate;
  dates += later.dates;
  notDates += later.notDates;
  minYear = std::min(minYear, later.minYear);
  fractionDigits = std::max(fractionDigits, later.fractionDigits);
  timeOfDay = timeOfDay || later.timeOfDay;
  zoned += later.zoned;
  for (size_t i = 0; i < std::size(numbers); ++i) numbers[i] += later.numbers[i];
  numbersRound = numbersRound || later.numbersRound;
  textFractionDigits = std::max(textFractionDigits, later.textFractionDigits);
  textsRound = textsRound || later.textsRound;
  textTimeOfDay = textTimeOfDay || later.textTimeOfDay;
}

// NULL counts neither as a date nor as a failure, so an all-NULL column leaves the counts at zero.
void DateStats::Add(const SourceValue& v) {
  if (v.kind == SourceValue::Null) return;
  SourceDate d;
  if (!ReadSourceDate(v, d)) {
    // Only the first failing value is kept as an example, cut after 40 bytes.
    if (notDates++ == 0) {
      if (v.kind == SourceValue::Blob) firstNotDate = "(bytes)";
      else firstNotDate = "'" + std::string(v.text.substr(0, 40)) + (v.text.size() > 40 ? "...'" : "'");
    }
    return;
  }
  ++dates;
  // The array is indexed by the reading, so its slots follow the order of that enumeration;
  // NumbersNote relies on the same order.
  if (d.reading != SourceDate::Text) ++numbers[d.reading];
  if (d.zoned) ++zoned;
  // A time without a date has no year and must not pull the minimum down.
  if (d.hasDate) minYear = std::min(minYear, d.year);
  // The index of the last digit that is not zero: "120" gives 1, so two places count, and "000"
  // gives npos, so none do. For the DATETIME test below, "123" and "127" keep their value, while
  // "125" and anything with a fourth place round.
  const size_t digits = d.fraction.find_last_not_of('0');
  fractionDigits = std::max(fractionDigits, digits == std::string::npos ? 0 : static_cast<int>(digits + 1));
  // DATETIME keeps 1/300 s: .xx0, .xx3 and .xx7 read back as written, others round.
  const bool rounds =
      digits != std::string::npos && (digits > 2 || (digits == 2 && d.fraction[2] != '3' && d.fraction[2] != '7'));
  if (d.reading != SourceDate::Text) {
    numbersRound = numbersRound || rounds;
  } else {
    textFractionDigits = std::max(textFractionDigits, digits == std::string::npos ? 0 : static_cast<int>(digits + 1));
    textsRound = textsRound || rounds;
    // Midnight does not count as a time of day, so a column whose times are all 00:00:00 leaves
    // the flag unset. Unlike timeOfDay below, this flag is also set by times without a date.
    if (d.hasTime && (d.hour || d.minute || d.second || digits != std::string::npos)) textTimeOfDay = true;
  }
  if (d.hasDate && d.hasTime && (d.hour || d.minute || d.second || digits != std::string::npos)) timeOfDay = true;
}

// Only the first entry carries the word "number" or "numbers". With three days and one value in
// seconds the text is "3 numbers read as a yyyymmdd day, 1 read as Unix seconds". It is empty when
// no number was read as a date.
std::string DateStats::NumbersNote() const {
  static const char* const names[] = {"", "a yyyymmdd day", "Unix seconds", "Unix milliseconds", "a Julian day number"};
  std::string out;
  int64_t total = 0;
  for (int r = 1; r < 5; ++r) {
    if (numbers[r] == 0) continue;
    out += out.empty() ? "" : ", ";
    out += std::to_string(numbers[r]) + (total == 0 ? (numbers[r] == 1 ? " number" : " numbers") : std::string()) +
           " read as " + names[r];
    total += numbers[r];
  }
  return out;
}

// Doubling a quote inside the name keeps it from ending the identifier: a"b becomes "a""b".
std::string SqliteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Names match in any case, as SQLite's do. The pointer goes into columns and is good only until
// that vector changes; null means there is no such column.
const SourceColumn* SourceTable::Column(const std::string& n) const {
  for (const auto& c : columns)
    if (Upper(c.name) == Upper(n)) return &c;
  return nullptr;
}

// True for a column of the primary key, of a unique index or of one of this table's own foreign
// keys. A plain index does not count, nor does being referenced by another table.
bool SourceTable::IsKeyColumn(const std::string& column) const {
  const std::string u = Upper(column);
  for (const auto& c : columns)
    if (c.primaryKey && Upper(c.name) == u) return true;
  for (const auto& i : indexes)
    if (i.unique)
      for (const auto& c : i.columns)
        if (Upper(c) == u) return true;
  for (const auto& k : foreignKeys)
    for (const auto& c : k.columns)
      if (Upper(c) == u) return true;
  return false;
}

// "decimal(10, 2)" gives baseType DECIMAL, length 10 and scale 2. Without parentheses the whole
// trimmed text is the base type, length is -1 and scale 0. Whatever follows the closing
// parenthesis is ignored.
void ParseDeclaredType(const std::string& declared, SourceColumn& c) {
  c.type = declared;
  size_t open = declared.find('(');
  std::string base = declared.substr(0, open);
  while (!base.empty() && std::isspace(static_cast<unsigned char>(base.back()))) base.pop_back();
  size_t b = 0;
  while (b < base.size() && std::isspace(static_cast<unsigned char>(base[b]))) ++b;
  c.baseType = Upper(base.substr(b));
  c.length = -1;
  c.scale = 0;
  if (open != std::string::npos) {
    size_t close = declared.find(')', open);
    std::string args = declared.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    std::stringstream ss(args);
    std::string part;
    int i = 0;
    while (std::getline(ss, part, ',')) {
      try {
        int v = std::stoi(part);
        if (i == 0) c.length = v; else if (i == 1) c.scale = v;
      } catch (...) {
        // A non-numeric argument such as MAX keeps the defaults.
      }
      // The position moves on even after an argument that is no number, so a second argument still
      // lands in scale.
      ++i;
    }
  }
}

// Takes over the statement but not the connection. Each column has its own number buffer, so the
// texts of several numbers in one row do not overwrite each other.
SqliteRows::SqliteRows(sqlite3* db, sqlite3_stmt* stmt, int columns)
    : db_(db), stmt_(stmt), columns_(columns), numberText_(static_cast<size_t>(std::max(columns, 0))) {}

SqliteRows::SqliteRows(SqliteRows&& o) noexcept
    : owner_(o.owner_), own_(std::move(o.own_)), db_(o.db_), stmt_(o.stmt_), columns_(o.columns_), numberText_(std::move(o.numberText_)) {
  // Leaves the moved-from object without a statement, so that its destructor does not finalize one
  // that now belongs to the new object.
  o.stmt_ = nullptr;
}

SqliteRows::~SqliteRows() {
  // Runs before the members are destroyed, so for a part the statement ends before own_ can close
  // the connection it belongs to.
  if (stmt_) sqlite3_finalize(stmt_);
}

bool SqliteRows::Next() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is put together before Verified runs. If the page check found damage, Verified
  // throws that instead; otherwise the error of the row is thrown.
  const std::string message = std::string("reading the SQLite rows failed: ") + sqlite3_errmsg(db_);
  if (owner_) owner_->Verified();  // a damaged file is named as such
  throw std::runtime_error(message);
}

// The type is asked for before any conversion, since converting a column may change what SQLite
// reports. The views point into SQLite's row or into numberText_, so they must be copied or used
// before the next call of Next. Bytes set only the bytes field and leave text empty.
SourceValue SqliteRows::Value(int i) const {
  SourceValue v;
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_NULL:
      v.kind = SourceValue::Null;
      return v;
    case SQLITE_INTEGER: {
      v.kind = SourceValue::Integer;
      v.integer = sqlite3_column_int64(stmt_, i);
      // Leaving the switch goes on to SQLite's own conversion at the end, so a column past the
      // count still gets its text.
      if (i < 0 || static_cast<size_t>(i) >= numberText_.size()) break;  // beyond the columns asked for
      // The same decimal text SQLite gives, without its conversion.
      auto& buffer = numberText_[static_cast<size_t>(i)];
      const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v.integer);
      v.text = std::string_view(buffer.data(), static_cast<size_t>(r.ptr - buffer.data()));
      v.bytes = v.text;
      return v;
    }
    case SQLITE_FLOAT: {
      v.kind = SourceValue::Float;
      v.real = sqlite3_column_double(stmt_, i);
      if (i < 0 || static_cast<size_t>(i) >= numberText_.size()) break;
      // SQLite's own printing of a real is slow; its text is written here
      // where that gives the same characters.
      auto& buffer = numberText_[static_cast<size_t>(i)];
      const size_t n = RealText(v.real, buffer.data());
      // The fast path declined this number, so SQLite prints it at the end of the method.
      if (n == 0) break;
      v.text = std::string_view(buffer.data(), n);
      v.bytes = v.text;
      return v;
    }
    case SQLITE_TEXT:
      v.kind = SourceValue::Text;
      break;
    default: {
      v.kind = SourceValue::Blob;
      const void* p = sqlite3_column_blob(stmt_, i);
      v.bytes = std::string_view(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
      return v;
    }
  }
  // Reached for text and for numbers that have no buffer or no fast text. The text is fetched
  // before its length, because the conversion decides how long it is.
  const unsigned char* t = sqlite3_column_text(stmt_, i);
  v.text = std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
  v.bytes = v.text;
  return v;
}

// Saves the cost of printing for callers that need only the number. A float comes back with empty
// text and bytes; SqliteFloatText gives the same text later if it is needed.
SourceValue SqliteRows::ValueWithoutFloatText(int i) const {
  if (sqlite3_column_type(stmt_, i) != SQLITE_FLOAT) return Value(i);
  SourceValue v;
  v.kind = SourceValue::Float;
  v.real = sqlite3_column_double(stmt_, i);
  return v;
}

// Reads the value as stored and never converts: integers and floats carry no text, and the number
// buffers stay untouched.
SourceValue SqliteRows::StoredValue(int i) const {
  SourceValue v;
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER:
      v.kind = SourceValue::Integer;
      v.integer = sqlite3_column_int64(stmt_, i);
      break;
    case SQLITE_FLOAT:
      v.kind = SourceValue::Float;
      v.real = sqlite3_column_double(stmt_, i);
      break;
    case SQLITE_TEXT: {
      v.kind = SourceValue::Text;
      const unsigned char* t = sqlite3_column_text(stmt_, i);
      v.text = std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
      v.bytes = v.text;
      break;
    }
    default: {
      v.kind = SourceValue::Blob;
      const void* p = sqlite3_column_blob(stmt_, i);
      v.bytes = std::string_view(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
      break;
    }
  }
  return v;
}

// Gives the text that Value would give for the same number, without needing a row.
std::string SqliteFloatText(double value) {
  // The conversion SQLite itself makes of a float it is asked for as text.
  char buffer[32];
  if (const size_t n = RealText(value, buffer); n > 0) return std::string(buffer, n);
  sqlite3_snprintf(sizeof buffer, buffer, "%!.15g", value);
  return buffer;
}

SqliteDatabase::SqliteDatabase(const std::string& path, Threads threads) : path_(path) {
  // The overloads with an error code do not throw, so a path that cannot be examined is reported
  // like one that does not exist.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw std::runtime_error("no SQLite database " + path);
  if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(path + " is a folder, not an SQLite database");
  const bool script = script_ = EndsWith(path, ".sql");
  // With one thread at a time the connection needs no lock of its own; otherwise SQLite serializes
  // the calls.
  const int mutex = threads == OneAtATime ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
  // The in-memory database must be writable, because the script creates its tables there. A
  // database file is opened read-only, so nothing done through this connection can change its
  // contents.
  int rc = script ? sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | mutex, nullptr)
                  : sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | mutex, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite hands back a connection even when opening fails, and it has to be closed. The message
    // belongs to that connection, so it is copied first.
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open " + path + ": " + msg);
  }
  // A constructor that throws gets no destructor call, so the handler at the end closes both
  // connections itself.
  try {
    if (script) {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + path);
      std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      char* err = nullptr;
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(path + ": " + msg);
      }
    }
    // A damaged or foreign file is found before anything is copied. A file
    // whose schema cannot be read is refused here; its pages are checked on a
    // connection of its own beside the first reads.
    sqlite3* checkDb = db_;
    // A second connection lets the check run while db_ is already reading. An in-memory database
    // is visible only to its own connection, so a script is checked on db_ itself.
    if (!script) {
      if (sqlite3_open_v2(path.c_str(), &checkDb_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string msg = checkDb_ ? sqlite3_errmsg(checkDb_) : "out of memory";
        throw std::runtime_error("cannot open " + path + ": " + msg);
      }
      // A check reads each page once: a small cache does.
      sqlite3_exec(checkDb_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
      checkDb = checkDb_;
    }
    sqlite3_stmt* s = nullptr;
    // The limit of 1 stops the check at the first problem, which is enough to refuse the file.
    if (sqlite3_prepare_v2(checkDb, "PRAGMA quick_check(1)", -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(path + " is not a usable SQLite database: " + sqlite3_errmsg(checkDb));
    // The verdict is stored, not thrown, because an exception leaving a thread's function would
    // end the program. For a file, checkFailure_ may be read only after the thread is joined.
    auto check = [this, checkDb, s] {
      // Finalizes the statement when the check returns, before Verified closes checkDb_.
      Stmt owned(s);
      const int step = sqlite3_step(s);
      if (step != SQLITE_ROW) {
        checkFailure_ = path_ + " is not a usable SQLite database: " + sqlite3_errmsg(checkDb);
        return;
      }
      const std::string verdict = Text(s, 0);
      if (verdict != "ok") checkFailure_ = path_ + " is damaged: " + verdict;
    };
    if (script) {
      check();
      if (!checkFailure_.empty()) throw std::runtime_error(checkFailure_);
    } else {
      // The thread works with this object's members, so the object must stay alive and in place
      // until Verified has joined it.
      check_ = std::thread(check);
    }
  } catch (...) {
    sqlite3_close(checkDb_);
    checkDb_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

// Waits for the page check and throws if it failed. The lock makes threads that arrive together
// take turns: the first joins and closes, and later ones find that done but still throw the stored
// failure. Calling it again is therefore harmless, and no caller misses the damage.
void SqliteDatabase::Verified() {
  std::lock_guard<std::mutex> lock(checkLock_);
  if (check_.joinable()) check_.join();
  if (checkDb_) {
    sqlite3_close(checkDb_);
    checkDb_ = nullptr;
  }
  if (!checkFailure_.empty()) throw std::runtime_error(checkFailure_);
}

SqliteDatabase::~SqliteDatabase() {
  // Destroying a thread that was not joined would end the program, so the wait happens here at the
  // latest. A destructor must not throw, so the verdict is dropped.
  try {
    Verified();
  } catch (const std::exception&) {
    // Said by the read that waited for it; none did when nothing was read.
  }
  sqlite3_close(db_);
}

namespace {

// Compiles one statement. The failure is a runtime_error, which is what the public readers catch
// before they ask Verified.
Stmt Prepare(sqlite3* db, const std::string& sql, const std::string& path) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(path + ": " + sqlite3_errmsg(db));
  return Stmt(s);
}

// Sets the first parameter. SQLITE_TRANSIENT makes SQLite copy the text, so the string need not
// outlive the call.
void Bind(sqlite3_stmt* s, const std::string& text) { sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT); }

}  // namespace

namespace {

// The module of a CREATE VIRTUAL TABLE text, lower case; empty for another text.
std::string VirtualModule(const std::string& sql) {
  // Upper keeps the length, so a position found in the upper-case text also fits the original.
  // "CREATE VIRTUAL TABLE docs USING fts5(body)" gives "fts5". A virtual table whose module is not
  // found gives "?", because callers take an empty result to mean an ordinary table.
  std::string upper = Upper(sql);
  if (upper.rfind("CREATE VIRTUAL TABLE", 0) != 0) return std::string();
  size_t at = upper.find(" USING ");
  if (at == std::string::npos) return "?";
  at += 7;
  while (at < sql.size() && sql[at] == ' ') ++at;
  size_t end = at;
  while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
  std::string module = sql.substr(at, end - at);
  for (auto& ch : module) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return module;
}

}  // namespace

// Shadow tables are where a virtual table's module keeps its own data. ReadStructure leaves them
// out as tables and lists them under the virtual table they belong to.
std::vector<std::string> SqliteDatabase::ShadowTables() {
  std::vector<std::string> shadows;
  try {
    auto s = Prepare(db_, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'shadow'", path_);
    while (sqlite3_step(s.get()) == SQLITE_ROW) shadows.push_back(Text(s.get(), 0));
  } catch (const std::runtime_error&) {
    // An SQLite without the table list names no shadow tables.
  }
  return shadows;
}

// Names the triggers, then the virtual tables that ReadStructure could not read. That second list
// is filled only by ReadStructure, so it has to run first for the answer to be complete.
std::vector<std::string> SqliteDatabase::ReadUncopied() {
  BeforeRead();
  try {
    std::vector<std::string> out;
    auto s = Prepare(db_,
                     "SELECT type, name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY rowid",
                     path_);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      const std::string type = Text(s.get(), 0);
      out.push_back(type + " " + Text(s.get(), 1) + (type == "trigger" ? " on " + Text(s.get(), 2) : std::string()));
    }
    for (const auto& u : unreadable_) out.push_back(u);
    return out;
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

std::vector<std::pair<std::string, std::string>> SqliteDatabase::ReadViews() {
  BeforeRead();
  try {
    std::vector<std::pair<std::string, std::string>> views;
    auto s = Prepare(db_, "SELECT name, sql FROM sqlite_master WHERE type = 'view' ORDER BY rowid", path_);
    while (sqlite3_step(s.get()) == SQLITE_ROW) views.emplace_back(Text(s.get(), 0), Text(s.get(), 1));
    return views;
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

namespace {

// The table's columns; false when the table cannot be read (the reason is
// the connection's last error).
bool ReadColumns(sqlite3* db, const std::string& path, SourceTable& t) {
  // The extended list holds generated columns too (hidden 2 and 3); hidden
  // columns of a virtual table (1) hold no data of its own.
  sqlite3_stmt* raw = nullptr;
  // Two failures are kept apart: a query that does not compile throws, while an error during the
  // steps returns false, so that ReadStructure can pass over a virtual table whose module is
  // absent.
  if (sqlite3_prepare_v2(db,
                         "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1) "
                         "WHERE hidden <> 1",
                         -1, &raw, nullptr) != SQLITE_OK)
    throw std::runtime_error(path + ": " + sqlite3_errmsg(db));
  Stmt info(raw);
  Bind(info.get(), t.name);
  int pkCount = 0;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
    SourceColumn c;
    c.name = Text(info.get(), 0);
    ParseDeclaredType(Text(info.get(), 1), c);
    c.notNull = sqlite3_column_int(info.get(), 2) != 0;
    // Kept as a flag of its own because Text turns NULL into an empty string.
    c.hasDefault = sqlite3_column_type(info.get(), 3) != SQLITE_NULL;
    c.defaultValue = DefaultAsValue(Text(info.get(), 3));
    // The place of the column within the primary key, counted from 1, or 0 outside it. It can
    // differ from the order of the columns in the table.
    c.primaryKeyOrder = sqlite3_column_int(info.get(), 4);
    c.primaryKey = c.primaryKeyOrder != 0;
    c.generated = sqlite3_column_int(info.get(), 5) >= 2;
    // The count matters for the row id rule below: an INTEGER column that is one of several key
    // columns does not number itself.
    if (c.primaryKey) ++pkCount;
    t.columns.push_back(std::move(c));
  }
  if (rc != SQLITE_DONE) return false;
  // An INTEGER PRIMARY KEY alone is SQLite's row id: it counts up by itself.
  for (auto& c : t.columns)
    if (c.primaryKey && pkCount == 1 && c.baseType == "INTEGER") c.autoIncrement = true;
  return true;
}

// The table's indexes besides the primary key; those on expressions or
// partial ones are only named.
void ReadIndexes(sqlite3* db, const std::string& path, SourceTable& t) {
  auto indexes = Prepare(db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY seq DESC",
                         path);
  Bind(indexes.get(), t.name);
  while (sqlite3_step(indexes.get()) == SQLITE_ROW) {
    SourceIndex index;
    index.name = Text(indexes.get(), 0);
    index.unique = sqlite3_column_int(indexes.get(), 1) != 0;
    // Indexes behind UNIQUE constraints are not skipped; they are kept as unique indexes.
    if (Text(indexes.get(), 2) == "pk") continue;  // the primary key comes from the columns
    bool usable = sqlite3_column_int(indexes.get(), 3) == 0;
    // The extended list gives each key column's sort order.
    auto cols = Prepare(db, "SELECT cid, name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno",
                        path);
    Bind(cols.get(), index.name);
    // The key = 1 filter leaves out the columns SQLite appends to an index to find the table's
    // row. The columns and descending lists grow together, so the same position in both means the
    // same column.
    while (sqlite3_step(cols.get()) == SQLITE_ROW) {
      if (sqlite3_column_int(cols.get(), 0) < 0) usable = false;  // an expression
      index.columns.push_back(Text(cols.get(), 1));
      index.descending.push_back(sqlite3_column_int(cols.get(), 2) != 0);
    }
    // A partial index rebuilt without its condition would be another index; a unique one could
    // then refuse rows the source holds.
    if (!usable || index.columns.empty()) {
      t.skippedIndexes.push_back(index.name);
      continue;
    }
    t.indexes.push_back(std::move(index));
  }
}

void ReadForeignKeys(sqlite3* db, const std::string& path, SourceTable& t) {
  auto keys = Prepare(db,
                      "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1) "
                      "ORDER BY id, seq",
                      path);
  Bind(keys.get(), t.name);
  // The query gives one row per column, sorted by key, and a new id starts a new key. A key on (a,
  // b) arrives as two rows with one id and becomes one entry with two columns. Ids start at 0, so
  // -1 matches none.
  int current = -1;
  while (sqlite3_step(keys.get()) == SQLITE_ROW) {
    int id = sqlite3_column_int(keys.get(), 0);
    if (id != current) {
      current = id;
      SourceForeignKey k;
      k.refTable = Text(keys.get(), 1);
      k.onUpdate = Text(keys.get(), 4);
      k.onDelete = Text(keys.get(), 5);
      t.foreignKeys.push_back(std::move(k));
    }
    auto& k = t.foreignKeys.back();
    k.columns.push_back(Text(keys.get(), 2));
    // NULL means that the reference names no column. The empty string stands for it until
    // ResolveImplicitReferences fills it in.
    k.refColumns.push_back(sqlite3_column_type(keys.get(), 3) == SQLITE_NULL ? "" : Text(keys.get(), 3));
  }
}

// A reference without column names means the referenced table's primary key.
void ResolveImplicitReferences(std::vector<SourceTable>& tables) {
  // Needs the full list of tables, since the referenced one may come later or be the table itself.
  // If it is not in the list, the names stay empty.
  for (auto& t : tables) {
    for (auto& k : t.foreignKeys) {
      bool implicit = std::all_of(k.refColumns.begin(), k.refColumns.end(), [](const std::string& c) { return c.empty(); });
      if (!implicit) continue;
      for (const auto& parent : tables) {
        if (Upper(parent.name) != Upper(k.refTable)) continue;
        std::vector<const SourceColumn*> pk;
        for (const auto& c : parent.columns)
          if (c.primaryKey) pk.push_back(&c);
        // The reference follows the order of the key, not of the table: with PRIMARY KEY (b, a)
        // the first column refers to b.
        std::sort(pk.begin(), pk.end(), [](auto* a, auto* b) { return a->primaryKeyOrder < b->primaryKeyOrder; });
        for (size_t i = 0; i < k.refColumns.size() && i < pk.size(); ++i) k.refColumns[i] = pk[i]->name;
      }
    }
  }
}

}  // namespace

std::vector<SourceTable> SqliteDatabase::ReadStructure() {
  BeforeRead();
  try {
    std::vector<SourceTable> tables;
    // Cleared so that a second call does not list the same tables twice.
    unreadable_.clear();
    const std::vector<std::string> shadows = ShadowTables();
    // The underscore is escaped because LIKE takes a bare one for any character, and a user's
    // table named sqliteinfo would be left out as well.
    auto list = Prepare(db_,
                        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                        "ESCAPE '\\' ORDER BY rowid",
                        path_);
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
      SourceTable t;
      t.name = Text(list.get(), 0);
      if (std::find(shadows.begin(), shadows.end(), t.name) != shadows.end()) continue;
      t.module = VirtualModule(Text(list.get(), 1));
      // A shadow table is named after its virtual table with an underscore and a suffix: docs_data
      // belongs to docs. The size test asks for at least one character after the underscore.
      for (const auto& shadow : shadows)
        if (!t.module.empty() && shadow.size() > t.name.size() + 1 && shadow.compare(0, t.name.size() + 1, t.name + "_") == 0)
          t.shadowTables.push_back(shadow);
      if (!ReadColumns(db_, path_, t)) {
        // A virtual table of a module this SQLite lacks cannot be read at all.
        if (t.module.empty()) throw std::runtime_error(path_ + ": " + sqlite3_errmsg(db_));
        unreadable_.push_back("virtual table " + t.name + " (module " + t.module + "), which cannot be read here: " +
                              sqlite3_errmsg(db_));
        continue;
      }
      ReadIndexes(db_, path_, t);
      ReadForeignKeys(db_, path_, t);
      tables.push_back(std::move(t));
    }
    // The high-water marks of AUTOINCREMENT tables: ids SQLite handed out once
    // are never handed out again.
    if (!QueryText("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'").empty()) {
      // sqlite_sequence exists only once a table with AUTOINCREMENT has been created, hence the
      // test above. If ids up to 120 were given out and those past 100 deleted, seq still says
      // 120.
      auto seq = Prepare(db_, "SELECT name, seq FROM sqlite_sequence", path_);
      while (sqlite3_step(seq.get()) == SQLITE_ROW)
        for (auto& t : tables)
          if (t.name == Text(seq.get(), 0)) t.sequence = sqlite3_column_int64(seq.get(), 1);
    }
    // Runs after the loop, when every parent table that could be read is in the list.
    ResolveImplicitReferences(tables);
    // No pass over rows follows to wait for the check.
    if (tables.empty()) Verified();
    return tables;
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

int64_t SqliteDatabase::CountRows(const SourceTable& table) {
  BeforeRead();
  try {
    auto s = Prepare(db_, "SELECT count(*) FROM " + SqliteName(table.name), path_);
    // A count always yields exactly one row, so any other result is an error.
    if (sqlite3_step(s.get()) != SQLITE_ROW) throw std::runtime_error(path_ + ": " + sqlite3_errmsg(db_));
    return sqlite3_column_int64(s.get(), 0);
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

namespace {

// The order is that of table.columns, so value i of a row belongs to column i. RowId relies on
// this too, as the row id follows right after the list.
std::string ColumnList(const SourceTable& table) {
  std::string list;
  for (const auto& c : table.columns) {
    if (!list.empty()) list += ", ";
    list += SqliteName(c.name);
  }
  return list;
}

// A shared_ptr calls its deleter even for a null pointer, which sqlite3_close accepts.
struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

}  // namespace

SqliteRowParts::~SqliteRowParts() {
  parts_.clear();  // their statements end before the transaction
  // Until this point the transaction kept other writers from committing. A transaction that was
  // already open before the parts were made is left to whoever began it.
  if (ownTransaction_) sqlite3_exec(db_->db_, "COMMIT", nullptr, nullptr, nullptr);
}

// The row id is selected after the table's columns, so its index is their count. It can be read
// only while the part stands on a row.
int64_t SqliteRowParts::RowId(size_t part) const {
  const SqliteRows& rows = parts_[part];
  return sqlite3_column_int64(rows.stmt_, rows.columns_);
}

// Fetches one row again through the database's own connection, so the database and the table
// description must outlive the parts.
SqliteRows SqliteRowParts::ReadRow(int64_t rowId) { return db_->ReadRows(*table_, rowId_ + " = " + std::to_string(rowId)); }

// Splits a table into ranges of row ids, each read by a connection of its own; the parts one after
// the other give the rows in the order of ReadRows. Null means that no split was possible or
// worthwhile, and the caller then reads with ReadRows. The result keeps a pointer to the table,
// which must outlive it.
std::unique_ptr<SqliteRowParts> SqliteDatabase::ReadRowsInParts(const SourceTable& table, size_t parts,
                                                                int64_t minRows) {
  BeforeRead();
  // A script's database lives in memory and cannot be opened a second time.
  if (script_ || parts < 2 || !table.module.empty() || table.columns.empty()) return nullptr;
  // The name the row id goes by where no column takes it.
  std::string rowId;
  // A column that bears one of these names hides the row id under it, so the first free name is
  // used. A table without row ids fails at the range query below and ends in the handler, which
  // returns null.
  for (const char* alias : {"rowid", "_rowid_", "oid"}) {
    if (std::none_of(table.columns.begin(), table.columns.end(),
                     [&](const SourceColumn& c) { return Upper(c.name) == Upper(alias); })) {
      rowId = alias;
      break;
    }
  }
  if (rowId.empty()) return nullptr;
  const std::string from = " FROM " + SqliteName(table.name);
  const std::string list = ColumnList(table);
  try {
    // Readers of WAL mode may see later commits; in the other modes, no
    // writer commits while this connection holds its read transaction.
    if (Upper(QueryText("PRAGMA journal_mode")) == "WAL") return nullptr;
    // ReadRows goes through the table itself, in row id order, not an index.
    {
      // A covering index would give the rows in index order, and the joined parts would not match
      // that. The word is looked for in the whole plan text, so a table with INDEX in its name is
      // not split either, which costs only speed.
      auto plan = Prepare(db_, "EXPLAIN QUERY PLAN SELECT " + list + from, path_);
      while (sqlite3_step(plan.get()) == SQLITE_ROW)
        if (Upper(Text(plan.get(), 3)).find("INDEX") != std::string::npos) return nullptr;
    }
    std::unique_ptr<SqliteRowParts> out(new SqliteRowParts());
    out->db_ = this;
    out->table_ = &table;
    out->rowId_ = rowId;
    // A connection that is not in autocommit mode already has a transaction open, such as the one
    // from HoldSnapshot, and a second BEGIN would fail.
    if (sqlite3_get_autocommit(db_)) {
      if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
      // From here on the destructor of out ends the transaction, on the early returns below as
      // well.
      out->ownTransaction_ = true;
    }
    // Taking the range also takes the read transaction's state.
    auto range = Prepare(db_, "SELECT min(" + rowId + "), max(" + rowId + ")" + from, path_);
    // The minimum is NULL for an empty table.
    if (sqlite3_step(range.get()) != SQLITE_ROW || sqlite3_column_type(range.get(), 0) == SQLITE_NULL) return nullptr;
    const int64_t low = sqlite3_column_int64(range.get(), 0);
    const int64_t high = sqlite3_column_int64(range.get(), 1);
    // The statement is no longer needed; the open transaction keeps the read lock without it.
    range.reset();
    // Parts of equal ranges of row ids, each at least minRows ids wide.
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    // For ids 1 to 1000000, four parts and minRows 100000, span is 999999 and would allow 9, so n
    // is 4. Each range is 249999 wide, and the parts start at 1, 250000, 499999 and 749998.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(parts, span / static_cast<uint64_t>(std::max<int64_t>(minRows, 1))));
    if (n < 2) return nullptr;
    for (size_t i = 0; i < n; ++i) {
      // Row ids [start, end) of the part; the last one up to the highest.
      const auto at = [&](size_t k) { return static_cast<int64_t>(static_cast<uint64_t>(low) + span / n * k); };
      sqlite3* raw = nullptr;
      // Each part's connection serves one thread only.
      const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
      // Takes the connection before the result is looked at, so that it is closed even when
      // opening failed.
      std::shared_ptr<sqlite3> own(raw, ConnectionCloser());
      if (rc != SQLITE_OK) return nullptr;
      // A pass in row order reads each page once: a small cache does.
      sqlite3_exec(raw, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
      // Its read transaction begins now, while this connection's holds writers off.
      if (sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
          sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        return nullptr;
      std::string sql = "SELECT " + list + ", " + rowId + from + " WHERE " + rowId + " >= " + std::to_string(at(i));
      // The last part has no upper bound and so takes the ids left over by the division.
      if (i + 1 < n) sql += " AND " + rowId + " < " + std::to_string(at(i + 1));
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
      SqliteRows rows(raw, stmt, static_cast<int>(table.columns.size()));
      // The rows keep their connection open for as long as they live.
      rows.own_ = std::move(own);
      out->parts_.push_back(std::move(rows));
    }
    return out;
  } catch (const std::runtime_error&) {
    return nullptr;  // one reader then, which says what fails
  }
}

// The condition and the order are put into the statement as SQL text, so callers must quote names
// and values themselves. The result must be destroyed before this database.
SqliteRows SqliteDatabase::ReadRows(const SourceTable& table, const std::string& where, const std::string& orderBy) {
  BeforeRead();
  try {
    const std::string list = ColumnList(table);
    std::string sql = "SELECT " + list + " FROM " + SqliteName(table.name);
    if (!where.empty()) sql += " WHERE " + where;
    if (!orderBy.empty()) sql += " ORDER BY " + orderBy;
    auto s = Prepare(db_, sql, path_);
    // The release hands the statement to the rows, which finalize it from then on.
    SqliteRows rows(db_, s.release(), static_cast<int>(table.columns.size()));
    // Lets Next call Verified when a step fails in the middle of a pass.
    rows.owner_ = this;
    return rows;
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

// Makes the later reads of this connection see one state of the file. BEGIN DEFERRED alone takes
// no lock, so a first query follows at once. Nothing in this method ends the transaction;
// ReadRowsInParts notices it and begins none of its own.
void SqliteDatabase::HoldSnapshot() {
  // The check goes on beside the first reads (see Verified).
  deferCheck_ = true;
  try {
    char* err = nullptr;
    if (sqlite3_exec(db_, "BEGIN DEFERRED", nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown error";
      sqlite3_free(err);
      throw std::runtime_error(path_ + ": cannot begin a read transaction: " + msg);
    }
    // The first read takes the snapshot.
    QueryText("SELECT count(*) FROM sqlite_master");
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

// The count sets how many columns get a number buffer; a result column past it can still be read,
// but its numbers are converted by SQLite.
SqliteRows SqliteDatabase::Query(const std::string& sql, int columns) {
  BeforeRead();
  try {
    auto s = Prepare(db_, sql, path_);
    SqliteRows rows(db_, s.release(), columns);
    rows.owner_ = this;
    return rows;
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

// The first column of the first row. No row, NULL and an empty text all give "", so a query must
// be chosen where these mean the same, like the test for sqlite_sequence in ReadStructure.
std::string SqliteDatabase::QueryText(const std::string& sql) {
  BeforeRead();
  try {
    auto s = Prepare(db_, sql, path_);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return Text(s.get(), 0);
    if (rc == SQLITE_DONE) return "";
    throw std::runtime_error(path_ + ": " + sqlite3_errmsg(db_));
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

void SqliteDatabase::SaveTo(const std::string& file) {
  BeforeRead();
  try {
    // VACUUM INTO refuses a target that already holds data, so the old file goes first and is lost
    // even if the writing then fails.
    std::filesystem::remove(file);
    // VACUUM cannot run inside a transaction, so this does not work after HoldSnapshot on the same
    // database.
    auto s = Prepare(db_, "VACUUM INTO ?1", path_);
    Bind(s.get(), file);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw std::runtime_error("cannot write " + file + ": " + sqlite3_errmsg(db_));
  } catch (const std::runtime_error&) {
    Verified();  // a damaged file is named as such
    throw;
  }
}

// Works byte by byte and keeps the length, which VirtualModule relies on. The characters pass as
// unsigned because toupper is undefined for negative values.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return s;
}

// The database lives only for this call; its destructor waits for the page check before closing,
// so the call can last as long as that check.
std::vector<SourceTable> ReadSqliteStructure(const std::string& path) {
  SqliteDatabase db(path);
  return db.ReadStructure();
}

}  // namespace krtool
