/*
 * Works out which SQL Server type a SQLite column becomes, from its declared type and from what
 * its values show. ProfileTable comes first: it reads the rows, in parallel parts for a large
 * table, and folds the values into one ColumnStats per wanted column. ChooseType then turns a
 * column's statistics into a TypeChoice: a target type, or a fault that says why there is none. An
 * empty target leaves the type to sourceType. AlignForeignKeys runs last, over finished choices,
 * and edits them in place until both sides of a key agree where the values allow it.
 */
#include "TypeChoice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <thread>
#include <stdexcept>

#include "frame/KRString.h"

namespace krtool {

namespace {

// A case-sensitive search for a part of the name, so a type must arrive in upper case to match. It
// is as loose as SQLite's own affinity rules: INTEGER, INT8 and UNSIGNED BIG INT all count as INT.
bool Has(const std::string& t, const char* part) { return t.find(part) != std::string::npos; }

// Counts UTF-16 code units, the unit NVARCHAR(n) is measured in, from the lead bytes alone. The
// two bytes of an accented letter add 1, the four bytes of an emoji add 2. Malformed text is not
// rejected here, it just gives an approximate count.
size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += c >= 0xF0 ? 2 : 1;            // four-byte forms need a surrogate pair
  }
  return n;
}

}  // namespace

bool IsDecimalType(const std::string& t) { return t == "DECIMAL" || t == "NUMERIC"; }
bool IsBooleanType(const std::string& t) { return t == "BOOLEAN" || t == "BOOL"; }
bool IsDateType(const std::string& t) {
  return t == "DATETIME" || t == "DATE" || t == "TIMESTAMP" || t == "TIME" || t == "SMALLDATETIME" || t == "DATETIME2";
}
// A column declared without a type counts as a blob column, as it does in SQLite's affinity rules.
// Code that must tell the two apart has to test for the empty name itself, as BlobOrUntyped does.
bool IsBlobType(const std::string& t) { return t.empty() || Has(t, "BLOB"); }
// Text is what remains once the other families are ruled out, so an unknown type name counts as
// text too. A CHAR type is long only without a length: VARCHAR(20) gives false, plain VARCHAR and
// TEXT give true.
bool IsLongTextType(const SourceColumn& c) {
  const std::string& t = c.baseType;
  if (Has(t, "INT") || IsDecimalType(t) || IsBooleanType(t) || IsDateType(t) || IsBlobType(t)) return false;
  if (Has(t, "REAL") || Has(t, "FLOA") || Has(t, "DOUB")) return false;
  return !(Has(t, "CHAR") && c.length > 0);
}

// Writes the shortest digits that read back as the same double, without an exponent. Infinity and
// NaN have no 'e' in their text and come back as "inf" or "nan", so a caller that needs a number
// must rule them out first.
std::string PlainDecimal(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  size_t e = s.find_first_of("eE");
  if (e == std::string::npos) return s;
  // Spell out the exponent: 1.5e-3 -> 0.0015.
  int exponent = std::stoi(s.substr(e + 1));
  std::string mantissa = s.substr(0, e);
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  size_t dot = mantissa.find('.');
  std::string digits = mantissa;
  // Where the decimal point stands among the digits once the point is taken out; the exponent then
  // moves it. For -1.25e-07 the digits are 125, the point stands at 1 and moves to -6.
  int pointAt = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
  if (dot != std::string::npos) digits.erase(dot, 1);
  pointAt += exponent;
  std::string out;
  // A point at or before the first digit needs zeros in front: -6 with digits 125 gives
  // 0.000000125. A point at or past the last digit needs zeros behind: 1e+22 has one digit and the
  // point at 23, so 22 zeros follow. Otherwise the point falls between two digits.
  if (pointAt <= 0) {
    out = "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
  } else if (pointAt >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(pointAt)) + "." + digits.substr(static_cast<size_t>(pointAt));
  }
  return negative ? "-" + out : out;
}

// The text that a value has when it is copied as a number. Text is passed through unchecked, so
// whether it is a number must have been settled from the statistics before.
std::string PlainNumber(const SourceValue& v) {
  if (v.kind == SourceValue::Integer) return std::to_string(v.integer);
  if (v.kind == SourceValue::Float) return PlainDecimal(v.real);
  return std::string(v.text);
}

// Counts the digits a DECIMAL needs for a number written as text: "-007.50" gives 1 integer and 1
// fraction digit, "0.00" gives none of either. Spaces around the number are ignored. Exponents,
// inner spaces and a lone "." give false, and the two counts are then left as the caller set them.
bool DecimalDigits(std::string_view text, int& intDigits, int& fracDigits) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  if (i < end && (text[i] == '-' || text[i] == '+')) ++i;
  int before = 0, after = 0;
  bool dot = false, any = false, leading = true;
  for (; i < end; ++i) {
    char c = text[i];
    // A second point does not enter here and fails the digit test below, so "1.2.3" is no number.
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    // Kept apart from the two counts because "0" is a number although it adds nothing to either of
    // them.
    any = true;
    if (dot) {
      ++after;
    } else {
      if (leading && c == '0') continue;  // leading zeros take no digit
      leading = false;
      ++before;
    }
  }
  if (!any) return false;
  // Trailing zeros of a fraction carry no value.
  if (dot) {
    size_t j = end;
    // The test of after comes first and keeps the walk inside the fraction: it ends at the point
    // and leaves the zeros of "100.0" before the point alone.
    while (after > 0 && text[j - 1] == '0') {
      --after;
      --j;
    }
  }
  intDigits = before;
  fracDigits = after;
  return true;
}

namespace {

// Expects lower case. The forms 0, 1, true and false are left out because the caller has accepted
// those before it asks.
bool IsBooleanWord(std::string_view lower) {
  static const char* const words[] = {"yes", "no", "y", "n", "t", "f", "on", "off"};
  for (const char* w : words)
    if (lower == w) return true;
  return false;
}

}  // namespace

namespace {

// Takes the text one character at a time; n is the number of continuation bytes the lead byte
// announces, with 4 standing for a byte that cannot lead.
bool ValidUtf8(std::string_view t) {
  size_t i = 0;
  while (i < t.size()) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    const size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    // The length test comes before the inner loop, which would otherwise read past the end when
    // the text stops in the middle of a character.
    if (n == 4 || (n > 0 && i + n >= t.size())) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F for n = 1, 0x0F for 2, 0x07 for 3.
    // For the bytes C3 A9 that leaves 3, and the continuation byte then makes it 0xE9.
    uint32_t cp = n == 0 ? c : c & (0x7Fu >> (n + 1));
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(t[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Shows text that cannot be printed as it is, in the form of an SQLite blob literal. The bytes FF
// 41 become X'FF41'; beyond 20 bytes the rest is cut and marked with dots, which keeps messages
// short.
std::string HexBytes(std::string_view t) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out = "X'";
  for (size_t i = 0; i < t.size() && i < 20; ++i) {
    out += digits[static_cast<unsigned char>(t[i]) >> 4];
    out += digits[static_cast<unsigned char>(t[i]) & 15];
  }
  return out + (t.size() > 20 ? "...'" : "'");
}

}  // namespace

bool IsValidUtf8(std::string_view text) { return ValidUtf8(text); }

namespace {

// The integer and fraction digits of a real as PlainDecimal spells it out
// (DecimalDigits of that text), read from its shortest digits and exponent.
bool RealDigits(double x, int& intDigits, int& fracDigits) {
  // Infinity and NaN have no digits to count. The false makes ObserveValue mark the column as
  // holding something that is no number.
  if (!std::isfinite(x)) return false;
  if (x == 0) {
    intDigits = fracDigits = 0;
    return true;
  }
  char buf[40];
  // The scientific form puts one digit before the point, so the exponent alone tells how many
  // integer digits there are, without writing out a long number such as 1e300.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') ++p;
  int digits = 0, lastNonZero = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    ++digits;
    if (*p != '0') lastNonZero = digits;
  }
  if (p == r.ptr) return false;
  ++p;
  const bool negative = *p == '-';
  // std::from_chars takes a minus but no plus, and the exponent is written with a sign, as in
  // e+03, so the sign is read by hand.
  if (*p == '-' || *p == '+') ++p;
  int e = 0;
  std::from_chars(p, r.ptr, e);
  if (negative) e = -e;
  digits = lastNonZero;  // trailing zeros carry no value
  // 1234.5 is 1.2345e+03: five digits and e = 3 give 4 integer digits and 5 - 1 - 3 = 1 fraction
  // digit. 0.0015 is 1.5e-03: two digits and e = -3 give 0 and 4. The lower bound of 0 covers
  // 1e+22, whose fraction count would come out as -22.
  intDigits = std::max(0, e + 1);
  fracDigits = std::max(0, digits - 1 - e);
  return true;
}

// The year a text that starts as a date gives, read even where the rest is no date.
void TextYear(ColumnStats& s, std::string_view text) {
  // The size test must come first, as text[4] is read. A text such as '1066-10-14' lowers minYear
  // to 1066, and a year before 1753 later rules out DATETIME.
  if (text.size() >= 5 && std::isdigit(static_cast<unsigned char>(text[0])) && text[4] == '-') {
    int year = 0;
    std::from_chars(text.data(), text.data() + 4, year);
    s.minYear = std::min(s.minYear, year);
  }
}

void ObserveDates(ColumnStats& s, const SourceValue& v) {
  s.dates.Add(v);
  // A minimum and not a copy like the lines below, because TextYear lowers minYear on its own,
  // also for texts that are no dates.
  s.minYear = std::min(s.minYear, s.dates.minYear);
  s.timeOfDay = s.dates.textTimeOfDay;
  s.dateFraction = s.dates.textFractionDigits;
  s.datetimeRounds = s.dates.textsRound;
}

// What every profile reads of a blob, and of a text.
void ObserveBlob(ColumnStats& s, const SourceValue& v) {
  ++s.blobs;
  // A column with a blob can be neither a number nor a boolean column, whatever its other values
  // are. The byte count goes into maxChars as well, so the blob also counts in the length a mapped
  // text type is checked against.
  s.notNumber = true;
  s.notBoolean = true;
  s.maxChars = std::max(s.maxChars, v.bytes.size());
  s.maxBytes = std::max(s.maxBytes, v.bytes.size());
}

void ObserveTextKind(ColumnStats& s, const SourceValue& v) {
  ++s.texts;
  // The counter is raised only for invalid text, as the test before it short-circuits. The old
  // value 0 marks the first such text, whose bytes are kept for the message.
  if (!ValidUtf8(v.text) && s.badTexts++ == 0) s.firstBadText = HexBytes(v.text);
  s.maxChars = std::max(s.maxChars, Utf16Length(v.text));
}

// Every statistic, or (dates false) all but those of values read as dates.
void ObserveValue(ColumnStats& s, const SourceValue& v, bool dates) {
  if (dates) ObserveDates(s, v);
  // Nulls are not counted, so values == 0 means the column has shown nothing to judge a type by.
  // The steps of CurrentTypeChoice test for this.
  if (v.kind == SourceValue::Null) return;
  ++s.values;
  if (v.kind == SourceValue::Blob) {
    ObserveBlob(s, v);
    return;
  }
  if (v.kind == SourceValue::Text) {
    ObserveTextKind(s, v);
    // The longest accepted word, "false", has five letters. Longer texts are settled by their size
    // alone, which also keeps the five-byte buffer below from overflowing.
    if (v.text.size() > 5) {
      s.notBoolean = true;
    } else {
      char folded[5];
      for (size_t i = 0; i < v.text.size(); ++i)
        folded[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(v.text[i])));
      const std::string_view lower(folded, v.text.size());
      if (lower != "0" && lower != "1" && lower != "true" && lower != "false") {
        s.notBoolean = true;
        // Words such as 'yes' still rule out BIT. They are counted only so that the note can say
        // that the column holds words.
        if (IsBooleanWord(lower)) ++s.wordBooleans;
      }
    }
    if (dates) TextYear(s, v.text);
  } else {
    ++s.numbers;
    const double number = v.kind == SourceValue::Integer ? static_cast<double>(v.integer) : v.real;
    // Compares by size but keeps the sign, so -500 replaces 300. MappedRangeFault quotes this
    // value and tests it against the range of REAL.
    if (std::fabs(number) > std::fabs(s.largestNumber)) s.largestNumber = number;
    // A real rules out BIT even when it is 1.0; of the stored numbers just the integers 0 and 1
    // pass.
    if (v.kind != SourceValue::Integer || (v.integer != 0 && v.integer != 1)) s.notBoolean = true;
    // Numbers count towards the text length too, since a column may end up as text, for example to
    // match the key it references.
    s.maxChars = std::max(s.maxChars, v.text.size());
    if (v.kind == SourceValue::Integer) {
      // The first integer sets both bounds and later ones widen them. Starting from a default of 0
      // would claim a 0 that a column of 5 to 9 does not hold. While anyInteger is false the
      // bounds mean nothing.
      s.minInteger = s.anyInteger ? std::min(s.minInteger, v.integer) : v.integer;
      s.maxInteger = s.anyInteger ? std::max(s.maxInteger, v.integer) : v.integer;
      s.anyInteger = true;
    } else if (std::isfinite(v.real) && std::trunc(v.real) == v.real &&
               (v.real >= 9223372036854775808.0 || v.real < -9223372036854775808.0)) {
      // SQLite keeps integers beyond 64 bits as reals.
      s.beyondBigint = true;
    }
  }
  if (v.kind == SourceValue::Integer) {
    // Digits counted directly: this runs for every value of every column.
    uint64_t magnitude = v.integer < 0 ? 0 - static_cast<uint64_t>(v.integer) : static_cast<uint64_t>(v.integer);
    // The magnitude was negated as unsigned, so the smallest 64-bit integer does not overflow and
    // counts 19 digits. Zero counts no digit, as in DecimalDigits; code that sizes a DECIMAL
    // raises the count to at least 1.
    int digits = 0;
    for (; magnitude > 0; magnitude /= 10) ++digits;
    s.intDigits = std::max(s.intDigits, digits);
    return;
  }
  int a = 0, b = 0;
  // Texts are read where they are, reals from their digits, without a copy.
  if (v.kind == SourceValue::Text ? DecimalDigits(v.text, a, b) : RealDigits(v.real, a, b)) {
    s.intDigits = std::max(s.intDigits, a);
    s.fracDigits = std::max(s.fracDigits, b);
  } else {
    // The flag is still down only at the first such value, so the sample must be taken before the
    // flag goes up on the next line.
    if (!s.notNumber) s.firstNotNumber = std::string(v.text.substr(0, 40));
    s.notNumber = true;
  }
}

}  // namespace

void Observe(ColumnStats& s, const SourceValue& v) { ObserveValue(s, v, true); }

// The light profile: it skips digits, integer bounds and booleans, so those fields keep their
// defaults or what a blob set. Code that reads them, such as AlignPair, needs a column profiled
// with Values or Full.
void ObserveText(ColumnStats& s, const SourceValue& v) {
  if (v.kind == SourceValue::Null) return;
  ++s.values;
  if (v.kind == SourceValue::Blob) {
    ObserveBlob(s, v);
    return;
  }
  if (v.kind == SourceValue::Text) {
    ObserveTextKind(s, v);
    return;
  }
  ++s.numbers;
  s.maxChars = std::max(s.maxChars, v.text.size());
}

// The date fields plus the light text profile. TextYear runs last and also catches the year of a
// text that does not count as a date.
void ObserveDateText(ColumnStats& s, const SourceValue& v) {
  ObserveDates(s, v);
  ObserveText(s, v);
  if (v.kind == SourceValue::Text) TextYear(s, v.text);
}

// Picks the cheapest profile that still fills the statistics the later steps read. Full takes in
// everything, Values leaves out the dates, Dates and Text leave out digits and booleans. A step of
// CurrentTypeChoice that starts to read another field needs a matching change here, or it will see
// that field's default.
ValueProfile ProfileOf(const SourceTable& t, const SourceColumn& c, bool keyColumn, const ChoiceOptions& o) {
  // A mapped type is judged by every statistic; only a date column's choice
  // reads the values as dates.
  if (o.maps.count(Upper(c.type)) || o.maps.count(c.baseType)) return ValueProfile::Full;
  const bool date = IsDateType(c.baseType);
  // Key and index columns need the number statistics even when they are text: AlignPair asks
  // whether their values are numbers and how many digits they have.
  const ValueProfile keyed = date ? ValueProfile::Full : ValueProfile::Values;
  if (keyColumn || c.primaryKey) return keyed;
  // Compared in upper case because SQLite takes column names without regard to case, so an index
  // may spell a name differently from the table.
  const std::string name = Upper(c.name);
  for (const auto& index : t.indexes)
    for (const auto& column : index.columns)
      if (Upper(column) == name) return keyed;
  for (const auto& k : t.foreignKeys)
    for (const auto& column : k.columns)
      if (Upper(column) == name) return keyed;
  // Outside keys and indexes a date column's choice reads its values as
  // dates, their kinds, lengths and UTF-8, never them as numbers or booleans.
  if (date) return ValueProfile::Dates;
  // Outside keys and indexes a text column's choice reads only whether its
  // values are bytes or UTF-8 text and, for a sized one, the longest.
  SourceColumn unsized = c;
  // Without the length, VARCHAR(20) passes IsLongTextType just as TEXT does, so sized text columns
  // get the light profile too.
  unsized.length = -1;
  return IsLongTextType(unsized) ? ValueProfile::Text : ValueProfile::Values;
}

namespace {

void ObserveAs(ValueProfile profile, ColumnStats& s, const SourceValue& v) {
  switch (profile) {
    case ValueProfile::Text: ObserveText(s, v); break;
    case ValueProfile::Dates: ObserveDateText(s, v); break;
    // Full and Values share one path and differ only in whether values are also read as dates.
    default: ObserveValue(s, v, profile == ValueProfile::Full);
  }
}

// Adds the statistics of values that come after those of `a`: the first
// values stay the first.
void MergeLater(ColumnStats& a, const ColumnStats& b) {
  // These two lines must stay ahead of the merges of notNumber and badTexts: they ask whether the
  // earlier rows alone had such a value. Once the flags are joined, the sample of the earlier part
  // could not be told from that of the later one.
  if (!a.notNumber) a.firstNotNumber = b.firstNotNumber;
  if (a.badTexts == 0) a.firstBadText = b.firstBadText;
  a.values += b.values;
  a.dates.Merge(b.dates);
  a.intDigits = std::max(a.intDigits, b.intDigits);
  a.fracDigits = std::max(a.fracDigits, b.fracDigits);
  a.notNumber = a.notNumber || b.notNumber;
  a.maxChars = std::max(a.maxChars, b.maxChars);
  a.notBoolean = a.notBoolean || b.notBoolean;
  a.minYear = std::min(a.minYear, b.minYear);
  a.texts += b.texts;
  a.blobs += b.blobs;
  a.numbers += b.numbers;
  a.maxBytes = std::max(a.maxBytes, b.maxBytes);
  // Bounds count only where integers were seen. A part without any must not bring its default
  // bounds into the minimum and maximum.
  if (b.anyInteger) {
    a.minInteger = a.anyInteger ? std::min(a.minInteger, b.minInteger) : b.minInteger;
    a.maxInteger = a.anyInteger ? std::max(a.maxInteger, b.maxInteger) : b.maxInteger;
    a.anyInteger = true;
  }
  a.beyondBigint = a.beyondBigint || b.beyondBigint;
  a.wordBooleans += b.wordBooleans;
  a.dateFraction = std::max(a.dateFraction, b.dateFraction);
  a.datetimeRounds = a.datetimeRounds || b.datetimeRounds;
  a.timeOfDay = a.timeOfDay || b.timeOfDay;
  if (std::fabs(b.largestNumber) > std::fabs(a.largestNumber)) a.largestNumber = b.largestNumber;
  a.badTexts += b.badTexts;
}

// What one part of the rows showed; where a first value stands is kept as
// its place in the part and its row id, named once the parts are joined.
struct PartProfile {
  // One entry per column of the table, also for columns that are not wanted, so the column index
  // fits all these vectors.
  std::vector<ColumnStats> stats;
  std::vector<int64_t> badTextAt, notNumberAt;  // 1-based row in the part, 0 none
  std::vector<int64_t> badTextId, notNumberId;
  int64_t rows = 0;
  // An exception that left a thread's function would end the program, so it is kept here and
  // thrown again after the threads have joined.
  std::exception_ptr failure;
};

// Runs at the same time as the other parts. It writes to its own PartProfile and reads from wanted
// only whether a pointer is null; the shared ColumnStats behind the pointers are filled later by
// one thread.
void ProfilePart(SqliteRowParts& parts, size_t part, const std::vector<ValueProfile>& profile,
                 const std::vector<ColumnStats*>& wanted, PartProfile& out) {
  try {
    SqliteRows& reader = parts.Part(part);
    const size_t n = wanted.size();
    while (reader.Next()) {
      ++out.rows;
      for (size_t i = 0; i < n; ++i) {
        if (!wanted[i]) continue;
        ColumnStats& s = out.stats[i];
        ObserveAs(profile[i], s, reader.Value(static_cast<int>(i)));
        // Checked right after the value was added, so the row at which the count first leaves 0 is
        // the row of the first bad text. A place of 0 means none yet, which is why rows count from
        // 1.
        if (s.badTexts > 0 && out.badTextAt[i] == 0) {
          out.badTextAt[i] = out.rows;
          out.badTextId[i] = parts.RowId(part);
        }
        if (s.notNumber && out.notNumberAt[i] == 0) {
          out.notNumberAt[i] = out.rows;
          out.notNumberId[i] = parts.RowId(part);
        }
      }
    }
  } catch (...) {
    out.failure = std::current_exception();
  }
}

// The pass over the rows in parts on threads of their own; -1 when the
// table is read by one reader only.
int64_t ProfileInParts(SqliteDatabase& db, const SourceTable& t, const std::vector<ValueProfile>& profile,
                       const std::vector<ColumnStats*>& stats,
                       const std::function<std::string(const SqliteRows&, int64_t)>& rowName, size_t parts,
                       int64_t minPartRows) {
  std::unique_ptr<SqliteRowParts> reader = db.ReadRowsInParts(t, parts, minPartRows);
  // -1 and not 0, because 0 is a valid answer for a table without rows.
  if (!reader) return -1;
  const size_t n = t.columns.size();
  std::vector<PartProfile> results(reader->Count());
  for (auto& r : results) {
    r.stats.resize(n);
    r.badTextAt.assign(n, 0);
    r.notNumberAt.assign(n, 0);
    r.badTextId.assign(n, 0);
    r.notNumberId.assign(n, 0);
  }
  {
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread reads part 0 itself; four parts need three more
    // threads.
    for (size_t p = 1; p < results.size(); ++p)
      threads.emplace_back([&, p] { ProfilePart(*reader, p, profile, stats, results[p]); });
    ProfilePart(*reader, 0, profile, stats, results[0]);
    // The results may not be read before this point. The threads also use reader and results by
    // reference, so both have to live until the join.
    for (auto& thread : threads) thread.join();
  }
  // The first failure in row order is the one a single pass meets.
  for (const auto& r : results)
    if (r.failure) std::rethrow_exception(r.failure);
  int64_t rows = 0;
  std::vector<int64_t> badTextRow(n, 0), notNumberRow(n, 0), badTextId(n, 0), notNumberId(n, 0);
  for (const auto& r : results) {
    for (size_t i = 0; i < n; ++i) {
      if (!stats[i]) continue;
      if (badTextRow[i] == 0 && r.badTextAt[i] != 0) {
        // rows holds the rows of the parts before this one. With 1000 rows in part 0 and the first
        // bad text at place 5 of part 1, the row of the table is 1005. The first part that has one
        // wins, as the parts are taken in row order.
        badTextRow[i] = rows + r.badTextAt[i];
        badTextId[i] = r.badTextId[i];
      }
      if (notNumberRow[i] == 0 && r.notNumberAt[i] != 0) {
        notNumberRow[i] = rows + r.notNumberAt[i];
        notNumberId[i] = r.notNumberId[i];
      }
      // Going through the parts in order matters: MergeLater keeps the first samples only if the
      // later rows are its second argument.
      MergeLater(*stats[i], r.stats[i]);
    }
    // Raised after the columns are done, as the places above are counted from the rows before this
    // part.
    rows += r.rows;
  }
  auto nameOf = [&](int64_t rowId, int64_t row) {
    // The part's own reader has moved on by now, so the row is read once more by its id to let
    // rowName look at it. This happens at most twice per column.
    SqliteRows one = reader->ReadRow(rowId);
    if (!one.Next()) throw std::runtime_error(t.name + ": a row read a moment ago is no longer there");
    return rowName(one, row);
  };
  for (size_t i = 0; i < n; ++i) {
    if (!stats[i]) continue;
    if (badTextRow[i] != 0 && stats[i]->badTextRow.empty()) stats[i]->badTextRow = nameOf(badTextId[i], badTextRow[i]);
    if (notNumberRow[i] != 0 && stats[i]->notNumberRow.empty())
      stats[i]->notNumberRow = nameOf(notNumberId[i], notNumberRow[i]);
  }
  return rows;
}

}  // namespace

namespace {

int64_t ProfileRows(SqliteDatabase& db, const SourceTable& t, const std::vector<bool>& keyColumns,
                    const ChoiceOptions& o, const std::vector<ColumnStats*>& stats,
                    const std::function<std::string(const SqliteRows&, int64_t)>& rowName, size_t parts,
                    int64_t minPartRows) {
  const size_t n = t.columns.size();
  std::vector<ValueProfile> profile(n, ValueProfile::Full);
  for (size_t i = 0; i < n; ++i)
    if (stats[i]) profile[i] = ProfileOf(t, t.columns[i], i < keyColumns.size() && keyColumns[i], o);
  // With no column to profile the values need not be read at all; the caller still gets its number
  // of rows.
  if (std::find_if(stats.begin(), stats.end(), [](const ColumnStats* p) { return p != nullptr; }) == stats.end())
    return db.CountRows(t);
  // 0 asks for a number that suits the machine, between 1 and 4. hardware_concurrency may return 0
  // when it does not know, which the clamp turns into 1.
  if (parts == 0) parts = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  // A large table is read in parts at once.
  if (const int64_t rows = ProfileInParts(db, t, profile, stats, rowName, parts, minPartRows); rows >= 0) return rows;
  // One reader takes the table when it was not split. Both ways must give the same statistics and
  // row names, so a change to this loop belongs in ProfilePart and the joining code too.
  SqliteRows reader = db.ReadRows(t);
  int64_t rows = 0;
  while (reader.Next()) {
    ++rows;
    for (size_t i = 0; i < n; ++i) {
      if (!stats[i]) continue;
      ColumnStats& s = *stats[i];
      ObserveAs(profile[i], s, reader.Value(static_cast<int>(i)));
      // The first value a choice may stop at is named by its row.
      if (s.badTexts > 0 && s.badTextRow.empty()) s.badTextRow = rowName(reader, rows);
      if (s.notNumber && s.notNumberRow.empty()) s.notNumberRow = rowName(reader, rows);
    }
  }
  return rows;
}

}  // namespace

int64_t ProfileTable(SqliteDatabase& db, const SourceTable& t, const std::vector<bool>& keyColumns,
                     const ChoiceOptions& o, const std::vector<ColumnStats*>& stats,
                     const std::function<std::string(const SqliteRows&, int64_t)>& rowName, size_t parts,
                     int64_t minPartRows) {
  // The check of the file went on beside this pass: a damaged file is named
  // as such, before any choice is said.
  int64_t rows = 0;
  try {
    rows = ProfileRows(db, t, keyColumns, o, stats, rowName, parts, minPartRows);
  } catch (...) {
    // If this call throws, its exception takes the place of the one caught, so damage to the file
    // is reported ahead of a read error it caused. Otherwise the first error goes on unchanged.
    db.Verified();
    throw;
  }
  // Also after a pass that went well: a damaged file can still give readable rows, and no type
  // should be chosen from those.
  db.Verified();
  return rows;
}

namespace {

// The values a --map target cannot hold, judged from the statistics: the
// server would refuse the batch or change the value without a word.
std::string MappedRangeFault(const TypeChoice& choice, const ColumnStats& s, const std::string& mapped) {
  // Returns an empty string when nothing speaks against the mapped type. The target must already
  // be split by ParseTargetType, since names are compared whole and a length of -1 stands for no
  // limit.
  const std::string& t = choice.target;
  char largest[32];
  // 17 significant digits tell any two doubles apart, so the message shows the value that was
  // really found.
  std::snprintf(largest, sizeof largest, "%.17g", s.largestNumber);
  const std::string head = "--map gives " + mapped + ", which cannot hold ";
  const std::string tail = "; choose a wider type";
  struct Range {
    const char* name;
    int64_t low, high;
  };
  static const Range ranges[] = {{"TINYINT", 0, 255},
                                 {"SMALLINT", -32768, 32767},
                                 {"INT", -2147483648LL, 2147483647LL},
                                 {"BIGINT", INT64_MIN, INT64_MAX}};
  for (const Range& r : ranges) {
    if (t != r.name) continue;
    // Such a value is beyond every integer type in the table, BIGINT included. It was stored as a
    // real and is not in maxInteger, so the message takes it from largestNumber.
    if (s.beyondBigint)
      return head + "the largest value " + std::string(largest) + tail;
    // With TINYINT and values from -5 to 300 the message names 300; from -5 to 200 it names -5, as
    // only the lower bound is broken.
    if (s.anyInteger && (s.minInteger < r.low || s.maxInteger > r.high))
      return head + "the value " + std::to_string(s.maxInteger > r.high ? s.maxInteger : s.minInteger) + tail;
  }
  // The bound is the largest finite single-precision number, which is what REAL stores.
  if (t == "REAL" && std::fabs(s.largestNumber) > 3.40282346638528859812e+38)
    return head + "the largest value " + std::string(largest) + " (REAL reaches 3.4E+38)" + tail;
  if ((t == "NVARCHAR" || t == "VARCHAR" || t == "NCHAR" || t == "CHAR") && choice.length > 0 &&
      s.maxChars > static_cast<size_t>(choice.length))
    return head + "the longest value, of " + std::to_string(s.maxChars) + " characters" + tail;
  if ((t == "VARBINARY" || t == "BINARY") && choice.length > 0 && s.maxBytes > static_cast<size_t>(choice.length))
    return head + "the longest value, of " + std::to_string(s.maxBytes) + " bytes" + tail;
  // s.timeOfDay comes from the texts alone, so the flag kept in s.dates has to be asked as well.
  if (t == "DATE" && (s.timeOfDay || s.dates.timeOfDay))
    return head + "the times of day the column holds (a DATE keeps the day alone); map it to DATETIME2";
  return std::string();
}

}  // namespace

// Gives the type a column has before its values are looked at. The exact names must come before
// the search for INT, which would turn SMALLINT into BIGINT. INTEGER becomes BIGINT because SQLite
// integers take up to 64 bits.
std::string SourceTypeName(const SourceColumn& c) {
  const std::string& t = c.baseType;
  if (t == "SMALLINT" || t == "BIGINT" || t == "MEDIUMINT") return t;
  // A boolean starts as SMALLINT; the step Boolean turns it into BIT when the values are no more
  // than 0, 1, true or false.
  if (t == "TINYINT" || IsBooleanType(t)) return "SMALLINT";
  if (Has(t, "INT")) return "BIGINT";
  if (IsDecimalType(t)) return "DECIMAL";
  if (Has(t, "REAL") || Has(t, "FLOA") || Has(t, "DOUB")) return "DOUBLE";
  if (IsDateType(t)) return "DATETIME";
  if (IsBlobType(t)) return "LONGBLOB";
  if (Has(t, "CHAR") && c.length > 0) return "CHAR";  // becomes NVARCHAR(n)
  // Any other declared type keeps its values as (Unicode) text.
  return "TEXT";
}

// Splits a type as the user wrote it: "decimal(10, 2)" gives DECIMAL, 10 and 2, and "float" gives
// FLOAT, -1 and 0. "nvarchar(max)" keeps its suffix in the name and a length of -1, the form the
// other choices use for unlimited types.
void ParseTargetType(const std::string& text, std::string& name, int& length, int& scale) {
  std::string t = Upper(text);
  t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
  length = -1;
  scale = 0;
  size_t open = t.find('(');
  if (open == std::string::npos || t.substr(open) == "(MAX)") {
    name = t;
    return;
  }
  name = t.substr(0, open);
  std::string args = t.substr(open + 1, t.size() - open - 2);
  size_t comma = args.find(',');
  // The whole part must be a number, so "10x" gives -1. For the length this reads as no length
  // given; for the scale it is raised to 0.
  auto number = [](const std::string& s) {
    int v = -1;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : -1;
  };
  length = number(args.substr(0, comma));
  if (comma != std::string::npos) scale = std::max(0, number(args.substr(comma + 1)));
}

namespace {

constexpr int kKeyChars = 450;    // 900 bytes: the key limit the tool keeps to
constexpr int kKeyBytes = 900;
constexpr int kTextChars = 4000;  // above, NVARCHAR(MAX)
// The largest n that VARBINARY(n) takes; longer values need VARBINARY(MAX).
constexpr int kBinaryBytes = 8000;

std::string Sized(const std::string& name, int length) { return name + "(" + std::to_string(length) + ")"; }

bool IsFloatType(const std::string& t) { return Has(t, "REAL") || Has(t, "FLOA") || Has(t, "DOUB"); }

// The values as text: sized for a key or an index, NVARCHAR(MAX) otherwise.
void TextChoice(TypeChoice& choice, const ColumnStats& s, bool key, int indexChars, const std::string& why,
                int keyChars, bool fit) {
  // At least 1, because a column of empty texts would otherwise ask for NVARCHAR(0), which the
  // server does not accept.
  const size_t longest = std::max<size_t>(s.maxChars, 1);
  choice.sourceType = "TEXT";
  choice.keepsData = true;
  // A key cannot fall back to NVARCHAR(MAX), so a value that is too long leaves no type at all. An
  // indexed column can: it just loses its index.
  if (key && longest > static_cast<size_t>(kKeyChars)) {
    choice.fault = why + ", and a key column with a value of " + std::to_string(longest) +
                   " characters; SQL Server keys hold at most " + std::to_string(kKeyChars);
    return;
  }
  if (key || (indexChars > 0 && longest <= static_cast<size_t>(indexChars))) {
    choice.target = "NVARCHAR";
    // A column gets room to grow unless fit asks for the tightest size. A key whose longest value
    // has 12 characters and whose share is 450 becomes NVARCHAR(450), or NVARCHAR(12) with fit.
    const size_t share = fit ? 0 : static_cast<size_t>(key ? keyChars : indexChars);
    choice.length = static_cast<int>(std::max(longest, share));
    choice.note = why + ": kept as text, NVARCHAR(" + std::to_string(choice.length) + ")" +
                  (share > longest ? ", the " + std::string(key ? "key's" : "index's") + " room for text"
                                   : ", the length of its longest value");
    return;
  }
  choice.target = "NVARCHAR(MAX)";
  choice.note = why + ": kept as text, NVARCHAR(MAX)";
}

// DECIMAL sized to the values, FLOAT beyond 38 digits.
void NumberChoice(TypeChoice& choice, const ColumnStats& s, const std::string& why) {
  // The two counts are separate maxima and may come from different values: 12345.5 and 0.125 need
  // 5 and 3 digits, so DECIMAL(8,3). The minimum of 1 gives a column that holds just 0.25 the type
  // DECIMAL(3,2).
  const int integer = std::max(s.intDigits, 1);
  choice.keepsData = true;
  if (integer + s.fracDigits > 38) {
    choice.sourceType = "DOUBLE";
    choice.target = "FLOAT";
    choice.note = why + ": FLOAT, as the values need " + std::to_string(integer + s.fracDigits) + " digits";
    return;
  }
  choice.sourceType = "DECIMAL";
  choice.target = "DECIMAL";
  choice.length = integer + s.fracDigits;
  choice.scale = s.fracDigits;
  choice.note = why + ": DECIMAL(" + std::to_string(choice.length) + "," + std::to_string(choice.scale) +
                "), the smallest that holds them";
}

// For 3 numbers and 1 text the sentence begins "3 numbers and 1 text". Both callers make sure that
// there is at least one of them; otherwise it would begin with nothing.
std::string KindsAsBytes(const ColumnStats& s) {
  std::string out;
  if (s.numbers > 0) out = std::to_string(s.numbers) + (s.numbers == 1 ? " number" : " numbers");
  if (s.texts > 0) {
    if (!out.empty()) out += " and ";
    out += std::to_string(s.texts) + (s.texts == 1 ? " text" : " texts");
  }
  return out + " of the column are stored as the bytes of their text";
}

// A column holding bytes keeps them as bytes, whatever its declared type.
void BytesChoice(TypeChoice& choice, const SourceColumn& c, const ColumnStats& s, bool key, int indexChars,
                 const ChoiceOptions& o, const std::string& label) {
  const std::string& t = c.baseType;
  const size_t longest = std::max<size_t>(s.maxBytes, 1);
  choice.sourceType = "LONGBLOB";
  choice.keepsData = true;
  if (s.numbers + s.texts > 0) choice.warning = KindsAsBytes(s);
  const bool declaredBlob = IsBlobType(t);
  const std::string holds = declaredBlob ? label + " column" : label + " column holds bytes";
  // Sizes are tried from the strictest limit to the loosest: a key must fit 900 bytes or the
  // choice fails, an index is given up when the values are too long for it, and other columns may
  // end at an unlimited type.
  if (key) {
    if (longest > static_cast<size_t>(kKeyBytes)) {
      choice.fault = "a key column holding " + std::to_string(longest) + " bytes; SQL Server keys hold at most " +
                     std::to_string(kKeyBytes);
      return;
    }
    choice.target = "VARBINARY";
    choice.length = static_cast<int>(longest);
    choice.note = label + " key column holding bytes becomes VARBINARY(" + std::to_string(longest) +
                  "), the length of its longest value";
    return;
  }
  // indexChars counts characters of two bytes, so the limit in bytes is twice that: 850 characters
  // allow 1700 bytes.
  if (indexChars > 0 && longest <= static_cast<size_t>(indexChars) * 2) {
    choice.target = "VARBINARY";
    choice.length = static_cast<int>(longest);
    choice.note = label + " indexed column holding bytes becomes VARBINARY(" + std::to_string(longest) +
                  "), the length of its longest value";
    return;
  }
  // VARBINARY(n) / BINARY(n) stay sized (BINARY would pad shorter values with zeros).
  if ((t == "VARBINARY" || t == "BINARY") && c.length > 0) {
    // The declared length is a minimum, as SQLite does not enforce it: BINARY(16) with a blob of
    // 20 bytes becomes VARBINARY(20). Above 8000 bytes the code goes on to the unlimited type
    // below.
    const size_t n = std::max<size_t>(static_cast<size_t>(c.length), longest);
    if (n <= static_cast<size_t>(kBinaryBytes)) {
      choice.target = "VARBINARY";
      choice.length = static_cast<int>(n);
      if (t != "VARBINARY" || n != static_cast<size_t>(c.length))
        choice.note = holds + ": VARBINARY(" + std::to_string(n) + "), which keeps every byte";
      return;
    }
  }
  // Without modern types the target stays empty and LONGBLOB decides, which the note reports as
  // IMAGE.
  if (o.modern) choice.target = "VARBINARY(MAX)";
  if (!declaredBlob)
    choice.note = holds + ": " + (o.modern ? "VARBINARY(MAX)" : "IMAGE") + ", which keeps every byte";
}

}  // namespace

// No declared type settles a column by itself: even a plain TEXT column may hold blobs or invalid
// UTF-8, and either changes the choice.
bool TypeDependsOnValues(const SourceColumn&, bool, const ChoiceOptions&) { return true; }

namespace {

// Text columns share a key's bytes equally, after the other columns' bytes,
// counted at 17 (a DECIMAL(38,s), the widest of them).
int SharedText(long bytes, size_t textColumns, size_t otherColumns) {
  // KeyTextLimit(2, 1) works out as 900 - 17 = 883 bytes, 441 characters, 220 for each text
  // column. The result is at least 1, also when the other columns use up the bytes, and a count of
  // 0 text columns is divided as 1.
  bytes -= 17 * static_cast<long>(otherColumns);
  return static_cast<int>(std::max(1L, bytes / 2 / static_cast<long>(std::max<size_t>(textColumns, 1))));
}

}  // namespace

// 1700 bytes is what the key of a nonclustered index may hold; a single text column then has 850
// characters.
int IndexTextLimit(size_t indexColumns, size_t otherColumns) { return SharedText(1700, indexColumns, otherColumns); }

int KeyTextLimit(size_t textColumns, size_t otherColumns) { return SharedText(kKeyBytes, textColumns, otherColumns); }

namespace {

TypeChoice ChooseCurrentType(const SourceColumn& c, bool keyColumn, const ColumnStats& s, const ChoiceOptions& o,
                             int indexChars, int keyChars);

// A choice made with the types of an older generation: before 2005 no
// (MAX) types, before 2008 no DATE, TIME or DATETIME2.
void ForGeneration(TypeChoice& choice, const SourceColumn& c, const ColumnStats& s, int generation) {
  // A generation of 0 asks for today's types, so nothing is changed. A choice that already has a
  // fault keeps it, as that message is the one to show.
  if (!choice.fault.empty() || generation == 0) return;
  const std::string label = (c.type.empty() ? std::string("(no type)") : c.type) + " column";
  const std::string server = "SQL Server " + std::to_string(generation);
  // Works on the finished target, so a type given with --map is translated in the same way as one
  // chosen from the values.
  if (generation < 2005 && choice.target == "NVARCHAR(MAX)") choice.target = "NTEXT";
  if (generation < 2005 && choice.target == "VARBINARY(MAX)") choice.target = "IMAGE";
  if (generation >= 2008) return;
  const bool dateTarget = choice.target == "DATETIME2" || choice.target == "DATE";
  if (choice.target == "TIME") {
    choice.fault = label + ": " + server + " has no type for a time of day alone; --map " + c.baseType +
                   "=NVARCHAR(16) keeps the values as text";
    return;
  }
  if (!dateTarget) return;
  // DATETIME begins with the year 1753. No later date type exists in this generation to fall back
  // on, so the choice fails and the message offers text.
  if (s.minYear < 1753) {
    choice.fault = label + " holds dates before 1753, which no date type of " + server + " holds; --map " +
                   c.baseType + "=NVARCHAR(30) keeps them as text";
    return;
  }
  choice.target = "DATETIME";
  // DATETIME takes no precision, so the fraction digits set for a DATETIME2 must not stay behind.
  choice.length = -1;
  choice.scale = 0;
  if (s.datetimeRounds || s.dates.numbersRound)
    choice.warning = label + ": DATETIME, the only date type of " + server +
                     ", rounds fractions of a second to 1/300 s";
}

}  // namespace

// Chooses as if the newest types were there and translates afterwards, so the rules exist once for
// all generations. An indexChars of 0 means no index limit applies; a keyChars of 0 or less, or
// above 450, is taken as 450.
TypeChoice ChooseType(const SourceColumn& c, bool keyColumn, const ColumnStats& s, const ChoiceOptions& o,
                      int indexChars, int keyChars) {
  TypeChoice choice = ChooseCurrentType(c, keyColumn, s, o, indexChars, keyChars);
  ForGeneration(choice, c, s, o.generation);
  return choice;
}

namespace {

// A choice with today's types, step by step: the first step that decides
// the column gives the choice.
struct CurrentTypeChoice {
  // The object holds references to its arguments and must not outlive them. ChooseCurrentType
  // makes it and uses it within one expression.
  const SourceColumn& c;
  const bool keyColumn;
  const ColumnStats& s;
  const ChoiceOptions& o;
  const int indexChars;  // 0 for a key column: the key's own limit holds
  const int keyChars;
  const bool fit;
  const std::string& t;
  const std::string label;
  TypeChoice choice;

  CurrentTypeChoice(const SourceColumn& column, bool key, const ColumnStats& stats, const ChoiceOptions& options,
                    int indexLimit, int keyLimit)
      : c(column),
        keyColumn(key),
        s(stats),
        o(options),
        indexChars(key ? 0 : indexLimit),
        keyChars(keyLimit <= 0 || keyLimit > kKeyChars ? kKeyChars : keyLimit),
        fit(options.fitToData),
        t(column.baseType),
        label(column.type.empty() ? std::string("(no type)") : column.type) {
    // The default when no step sets a target. Steps that change only sourceType rely on the target
    // being empty.
    choice.sourceType = SourceTypeName(column);
  }

  // The steps share one contract: true means the column is settled and choice holds the result or
  // a fault; false means choice was left as it was, so the next step judges from the same start.
  bool BadText();
  bool Bytes();
  bool KeyText();
  bool Mapped();
  bool LongerText();
  bool Decimal();
  bool Integer();
  bool BadNumbers();
  bool Boolean();
  bool Date();
  bool BlobOrUntyped();

  // The order carries rules. Bad text and bytes come before Mapped, so a map cannot force them
  // into a text type; KeyText comes before it because a long type cannot be indexed. Integer comes
  // before Boolean, so that words and large numbers in a BOOLEAN column are settled before
  // SMALLINT is considered.
  TypeChoice Choose() {
    if (BadText() || Bytes() || KeyText() || Mapped() || LongerText() || Decimal() || Integer() || BadNumbers() ||
        Boolean() || Date() || BlobOrUntyped())
      return choice;
    // Reached when no step objected, for example by a TEXT column outside keys or a REAL column
    // holding numbers. Only the text needs a target here; the others go by sourceType.
    if (IsLongTextType(c) && o.modern) choice.target = "NVARCHAR(MAX)";
    return choice;
  }
};

bool CurrentTypeChoice::BadText() {
  // Text that is not UTF-8 is never changed: the copy stops, or keeps the bytes.
  if (s.badTexts > 0) {
    const std::string what = label + " column holds " + std::to_string(s.badTexts) + " text" +
                             (s.badTexts > 1 ? "s that are" : " that is") + " not valid UTF-8 (the first " +
                             (s.badTextRow.empty() ? std::string() : s.badTextRow + ": ") + s.firstBadText + ")";
    if (!o.bytesForBadText) {
      choice.fault = what + "; correct them in the source, or give --bytes-for-bad-text to copy the column as bytes";
      return true;
    }
    BytesChoice(choice, c, s, keyColumn, indexChars, o, label);
    // Takes the place of the warning BytesChoice may have set, as this one also names the first
    // bad text. After a fault there is no copy to warn about.
    if (choice.fault.empty()) choice.warning = what + ": the column keeps their bytes (--bytes-for-bad-text)";
    return true;
  }
  return false;
}

// A blob column outside keys and indexes passes through to Mapped and BlobOrUntyped, as bytes are
// what it is expected to hold.
bool CurrentTypeChoice::Bytes() {
  // Bytes are never decoded as text or read as numbers.
  if (s.blobs > 0 && (keyColumn || indexChars > 0 || !IsBlobType(t))) {
    BytesChoice(choice, c, s, keyColumn, indexChars, o, label);
    return true;
  }
  return false;
}

// Takes long text, and blob or untyped columns that hold no bytes, as Bytes has dealt with the
// others. A CHAR type with a length is already sized and is left to LongerText.
bool CurrentTypeChoice::KeyText() {
  // A key or index column must have a type the server can index.
  if ((keyColumn || indexChars > 0) && (IsLongTextType(c) || IsBlobType(t)) && !(Has(t, "CHAR") && c.length > 0)) {
    size_t longest = std::max<size_t>(s.maxChars, 1);
    if (keyColumn && longest > static_cast<size_t>(kKeyChars)) {
      choice.fault = "a key column with a value of " + std::to_string(longest) +
                     " characters; SQL Server keys hold at most " + std::to_string(kKeyChars);
      return true;
    }
    if (keyColumn || longest <= static_cast<size_t>(indexChars)) {
      // Room for longer values than today's: the column's share of the key's
      // (or index's) bytes, never less than its longest value.
      const size_t share = fit ? 0 : static_cast<size_t>(keyColumn ? keyChars : indexChars);
      // In a key of two text columns each has a share of 900 / 2 / 2 = 225 characters. A longest
      // value of 36 gives NVARCHAR(225), one of 300 gives NVARCHAR(300).
      choice.target = "NVARCHAR";
      choice.length = static_cast<int>(std::max(longest, share));
      choice.keepsData = true;
      const std::string cannot = std::string(o.modern ? "NVARCHAR(MAX)" : "NTEXT") + " cannot be " +
                                 (keyColumn ? "a key" : "indexed");
      choice.note = label + (keyColumn ? " key" : " indexed") + " column becomes NVARCHAR(" +
                    std::to_string(choice.length) + "), " +
                    (share > longest ? "its share of the " + std::string(keyColumn ? "key's" : "index's") +
                                           " room for text (the longest value has " + std::to_string(longest) +
                                           " characters; " + cannot + ")"
                                     : "the length of its longest value (" + cannot + ")");
      return true;
    }
    // Too long for an index: the column keeps its type (the index cannot be made).
  }
  return false;
}

bool CurrentTypeChoice::Mapped() {
  // The full declared type is looked up before the base type, so a map for VARCHAR(20) wins over
  // one for VARCHAR.
  auto mapped = o.maps.find(Upper(c.type));
  if (mapped == o.maps.end()) mapped = o.maps.find(t);
  if (mapped != o.maps.end()) {
    ParseTargetType(mapped->second, choice.target, choice.length, choice.scale);
    // A map to a number type cannot take texts such as 'abc' (a BOOLEAN column's
    // true/false are read as 1/0); say so before anything is sent.
    static const char* const numberTypes[] = {"TINYINT", "SMALLINT", "INT",  "BIGINT",     "DECIMAL", "NUMERIC",
                                              "FLOAT",   "REAL",     "MONEY", "SMALLMONEY", "BIT"};
    const bool numberTarget =
        std::find_if(std::begin(numberTypes), std::end(numberTypes),
                     [&](const char* n) { return choice.target == n; }) != std::end(numberTypes);
    // The texts 'true' and 'false' set notNumber although a BOOLEAN column may hold them. Without
    // this exception, mapping such a column to INT would be refused.
    const bool booleanWords = IsBooleanType(t) && !s.notBoolean;
    if (numberTarget && s.values > 0 && (choice.target == "BIT" ? s.notBoolean : s.notNumber && !booleanWords)) {
      choice.fault = "--map gives " + mapped->second + ", but the column holds values that are not " +
                     (choice.target == "BIT" ? "0, 1, true or false" : "numbers") + "; choose a text type";
      return true;
    }
    static const std::set<std::string> dateTargets = {"DATETIME", "DATETIME2", "SMALLDATETIME",
                                                      "DATE", "TIME", "DATETIMEOFFSET"};
    // This fault does not return at once, but it keeps the range check below from replacing it. A
    // mapped column has the Full profile, so its values were read as dates.
    if (dateTargets.count(choice.target) && s.dates.notDates > 0)
      choice.fault = "holds values that are not dates (the first " + s.dates.firstNotDate + "); map it to NVARCHAR(MAX)";
    if (choice.fault.empty() && s.values > 0) choice.fault = MappedRangeFault(choice, s, mapped->second);
    // DECIMAL without sizes is sized from the values, never DECIMAL(18,0),
    // which would round them.
    if ((choice.target == "DECIMAL" || choice.target == "NUMERIC") && choice.length < 0 && !fit && !s.notNumber &&
        std::max(s.intDigits, 1) + s.fracDigits <= 38) {
      choice.length = 38;
      choice.scale = s.fracDigits;
      choice.note = label + " column becomes " + choice.target + "(38," + std::to_string(choice.scale) +
                    "), the most digits, with the largest scale of its values";
      return true;
    }
    // With fitToData the length is just what the values use: 5 integer and 2 fraction digits give
    // DECIMAL(7,2), where the branch above gives DECIMAL(38,2).
    if ((choice.target == "DECIMAL" || choice.target == "NUMERIC") && choice.length < 0 && s.values > 0 && !s.notNumber) {
      const int integer = std::max(s.intDigits, 1);
      if (integer + s.fracDigits <= 38) {
        choice.length = integer + s.fracDigits;
        choice.scale = s.fracDigits;
        choice.note = label + " column becomes " + choice.target + "(" + std::to_string(choice.length) + "," +
                      std::to_string(choice.scale) + "), the smallest that holds its values";
      }
    }
    return true;
  }
  return false;
}

// A VARCHAR(10) column holding 25 characters becomes NVARCHAR(25). When the values keep to the
// declared length nothing is set, and sourceType CHAR goes on with that length.
bool CurrentTypeChoice::LongerText() {
  // SQLite never holds a text to its declared length.
  if (Has(t, "CHAR") && c.length > 0 && s.maxChars > static_cast<size_t>(c.length)) {
    const size_t longest = s.maxChars;
    const std::string why = label + " column holds values of " + std::to_string(longest) + " characters";
    choice.keepsData = true;
    if (keyColumn && longest > static_cast<size_t>(kKeyChars)) {
      choice.fault = why + "; SQL Server keys hold at most " + std::to_string(kKeyChars);
      return true;
    }
    // Beyond the limit of its index a column becomes NVARCHAR(MAX) and gives up the index; outside
    // indexes that happens above 4000 characters.
    const size_t limit = indexChars > 0 ? static_cast<size_t>(indexChars) : static_cast<size_t>(kTextChars);
    if (keyColumn || longest <= limit) {
      choice.target = "NVARCHAR";
      choice.length = static_cast<int>(longest);
      choice.note = why + ": NVARCHAR(" + std::to_string(longest) + ")";
    } else {
      choice.target = "NVARCHAR(MAX)";
      choice.note = why + ": NVARCHAR(MAX)";
    }
    return true;
  }
  return false;
}

bool CurrentTypeChoice::Decimal() {
  if (IsDecimalType(t)) {
    // Sizing by digits makes sense only if every value is a number, so this test must come before
    // the ones that follow.
    if (s.values > 0 && s.notNumber) {
      if (keyColumn || indexChars > 0) {
        TextChoice(choice, s, keyColumn, indexChars, label + " column holds values that are not numbers", keyChars, fit);
        return true;
      }
      choice.target = "NVARCHAR(MAX)";
      choice.keepsData = true;
      choice.note = label + " column holds values that are not numbers: kept as text, NVARCHAR(MAX)";
      return true;
    }
    // Above 38 digits the column is written as DECIMAL(38,s); values that do
    // not fit that are sized from the values alone.
    const bool beyond = c.length > 38;
    const int declaredScale = c.length > 0 && !beyond ? c.scale : 0;
    const int declaredInt = c.length > 0 && !beyond ? c.length - c.scale : 0;
    // The declared size holds the values, so the target stays empty. DECIMAL(10,2) leaves 8
    // integer digits: 12345678.91 passes, 1.234 does not because of its third fraction digit.
    if (c.length > 0 && !beyond && s.intDigits <= declaredInt && s.fracDigits <= declaredScale) return true;
    const int writtenScale = std::min(c.scale, 38);
    if (beyond && s.intDigits <= 38 - writtenScale && s.fracDigits <= writtenScale) return true;
    // Widens but does not narrow: DECIMAL(10,2) with the value 1.234 keeps its 8 integer digits,
    // takes scale 3 and becomes DECIMAL(11,3).
    const int scale = std::max(s.fracDigits, declaredScale);
    const int integer = std::max({s.intDigits, declaredInt, 1});
    if (c.length <= 0 && !fit && std::max(s.intDigits, 1) + s.fracDigits <= 38) {
      // No precision declared: room for any number of integer digits the
      // scale leaves, not only today's.
      choice.target = "DECIMAL";
      choice.length = 38;
      choice.scale = s.fracDigits;
      choice.keepsData = true;
      choice.note = label + " column without precision becomes DECIMAL(38," + std::to_string(s.fracDigits) +
                    "), the most digits, with " +
                    (s.values == 0 ? std::string("no values to give a scale")
                                   : "the largest scale of its values (" + std::to_string(s.fracDigits) + ")");
      return true;
    }
    if (s.values == 0 && c.length <= 0) {
      choice.target = "FLOAT";
      choice.note = label + " column without precision and without values to size it: FLOAT";
      return true;
    }
    // Integer digits and scale may come from different values, so their sum can pass 38 although
    // no single value does. FLOAT can lose digits, so keepsData is not set here.
    if (integer + scale > 38) {
      choice.target = "FLOAT";
      choice.note = label + " column needs " + std::to_string(integer + scale) +
                    " digits, more than DECIMAL holds: FLOAT, which keeps about 15 of them";
      return true;
    }
    choice.target = "DECIMAL";
    choice.length = integer + scale;
    choice.scale = scale;
    choice.keepsData = true;
    choice.note = label + " column becomes DECIMAL(" + std::to_string(integer + scale) + "," + std::to_string(scale) +
                  "), the smallest that holds its values (" + std::to_string(s.intDigits) + " integer and " +
                  std::to_string(s.fracDigits) + " fraction digits)";
    return true;
  }
  return false;
}

bool CurrentTypeChoice::Integer() {
  // A BOOLEAN column with other values is treated as an integer column from here on. One with just
  // 0, 1, true or false must stay out, as its 'true' would count as no number.
  const bool integerType = Has(t, "INT") || (IsBooleanType(t) && s.notBoolean);
  if (integerType && s.values > 0) {
    if (s.notNumber) {
      // Words such as 'yes' are kept as they are written, never read as numbers.
      std::string why = label + " column holds values that are not numbers";
      if (IsBooleanType(t) && s.wordBooleans > 0) why = label + " column holds words such as 'yes' or 'no'";
      TextChoice(choice, s, keyColumn, indexChars, why, keyChars, fit);
      return true;
    }
    // Stored integers cannot have more than 19 digits; the last test finds longer ones that were
    // written as text.
    if (s.fracDigits > 0 || s.beyondBigint || s.intDigits > 19) {
      NumberChoice(choice, s,
                   label + (s.fracDigits > 0 ? " column holds numbers with a fraction"
                                             : " column holds integers beyond BIGINT"));
      return true;
    }
    // sourceType still holds what SourceTypeName gave, so small covers TINYINT and BOOLEAN as well
    // as SMALLINT.
    const bool small = choice.sourceType == "SMALLINT";
    const bool medium = choice.sourceType == "MEDIUMINT";
    if ((small && (s.minInteger < -32768 || s.maxInteger > 32767)) ||
        (medium && (s.minInteger < INT32_MIN || s.maxInteger > INT32_MAX))) {
      choice.sourceType = "BIGINT";
      choice.keepsData = true;
      choice.note = label + " column holds integers from " + std::to_string(s.minInteger) + " to " +
                    std::to_string(s.maxInteger) + ": BIGINT";
      return true;
    }
  }
  return false;
}

// Number columns of the REAL, FLOAT and DOUBLE kind have no wider number type to turn to, so the
// user's option decides: stop, copy such values as NULL, or keep the column as text. Texts that
// spell a plain number do not count as bad.
bool CurrentTypeChoice::BadNumbers() {
  if (IsFloatType(t) && s.values > 0 && s.notNumber) {
    const std::string what = label + " column holds values that are not numbers (the first " +
                             (s.notNumberRow.empty() ? std::string() : s.notNumberRow + ": ") + "'" +
                             s.firstNotNumber + "')";
    if (o.badValues == ChoiceOptions::StopOnBadValues) {
      choice.fault = what + "; give --bad-values=text to keep the column as text, or --bad-values=null to copy "
                            "them as NULL";
      return true;
    }
    if (o.badValues == ChoiceOptions::BadValuesAsNull) {
      choice.notNumbersAsNull = true;
      choice.warning = what + ": they are copied as NULL (--bad-values=null)";
      return true;
    }
    TextChoice(choice, s, keyColumn, indexChars, what, keyChars, fit);
    return true;
  }
  return false;
}

bool CurrentTypeChoice::Boolean() {
  if (IsBooleanType(t)) {
    // Integer has already settled the columns with words or fractions. The target is left empty,
    // so the SMALLINT from SourceTypeName stands. A column without values is not marked notBoolean
    // and becomes BIT.
    if (s.notBoolean) {
      choice.note = label + " column holds values other than 0 and 1: SMALLINT instead of BIT";
      return true;
    }
    choice.target = "BIT";
    choice.keepsData = true;
    return true;
  }
  return false;
}

bool CurrentTypeChoice::Date() {
  if (IsDateType(t)) {
    // A value the server would not read as a date keeps the column as text.
    if (s.dates.notDates > 0) {
      const bool key = keyColumn && s.maxChars <= 450;
      choice.target = key ? "NVARCHAR" : "NVARCHAR(MAX)";
      choice.length = key ? static_cast<int>(std::max<size_t>(s.maxChars, 1)) : -1;
      choice.keepsData = true;
      choice.note = label + " column holds values that are not dates (" + std::to_string(s.dates.notDates) +
                    ", the first " + s.dates.firstNotDate + "): kept as text, " +
                    (key ? "NVARCHAR(" + std::to_string(choice.length) + ")" : choice.target);
      return true;
    }
    std::string read = s.dates.NumbersNote();
    if (s.dates.zoned > 0)
      read += (read.empty() ? "" : "; ") + std::to_string(s.dates.zoned) + " times with a zone offset stored as UTC";
    // Set first as the note of the branches that add none of their own; those that call setNote
    // replace it and append the same text.
    if (!read.empty()) choice.note = label + " column: " + read;
    // How the values were read stays beside what the column becomes.
    auto setNote = [&](const std::string& note) { choice.note = note + (read.empty() ? "" : "; " + read); };
    // A DATE column of SQLite often holds full date-times: DATE would drop the time.
    const bool dateOnly = t == "DATE" && !s.timeOfDay && !s.dates.timeOfDay;
    // DATETIME2 with the fraction digits the values need, at least DATETIME's 3.
    const int fraction = s.dateFraction > 3 ? std::min(s.dateFraction, 7) : 3;
    // DATETIME starts at 1753, so older dates need DATE or DATETIME2 even when modern types were
    // not asked for.
    if (s.minYear < 1753) {
      choice.target = dateOnly && o.modern ? "DATE" : "DATETIME2";
      // Without a length DATETIME2 has the server's default of seven fraction digits, which is
      // enough for the values as well.
      if (choice.target == "DATETIME2" && o.modern) choice.length = fraction;
      choice.keepsData = true;
      setNote(label + " column holds dates before 1753, which DATETIME cannot: " + choice.target);
      return true;
    }
    if (o.modern) {
      // '2024-05-01 13:30' in a DATE column would lose its time, so the column becomes DATETIME2.
      // A DATE column with days alone stays DATE in the next branch.
      if (t == "DATE" && !dateOnly) {
        choice.target = "DATETIME2";
        choice.length = fraction;
        choice.keepsData = true;
        setNote(label + " column holds times of day as well, which DATE drops: DATETIME2");
      } else if (t == "DATE") {
        choice.target = "DATE";
      } else if (t == "TIME") {
        choice.target = "TIME";
      } else {
        choice.target = "DATETIME2";
        choice.length = fraction;
      }
      return true;
    }
    if (s.datetimeRounds || s.dates.numbersRound) {
      // DATETIME rounds to 1/300 s: 23:59:59.999 would become the next day.
      const int digits = s.dateFraction > 3 ? 7 : 3;  // numbers carry milliseconds at most
      choice.target = "DATETIME2";
      choice.length = digits;
      choice.keepsData = true;
      setNote(label + " column holds fractions of a second that DATETIME rounds: DATETIME2(" +
              std::to_string(digits) + ")");
    }
    // With no target set, sourceType DATETIME stands: the dates start at 1753 or later and no
    // fraction would be rounded.
    return true;
  }
  return false;
}

bool CurrentTypeChoice::BlobOrUntyped() {
  if (IsBlobType(t)) {
    // The test for an empty name is needed because IsBlobType is true for both cases. A column
    // declared BLOB stays binary whatever it holds, and so does an untyped column without values.
    if (s.values > 0 && s.blobs == 0 && t.empty()) {
      choice.target = "NVARCHAR(MAX)";
      choice.keepsData = true;
      choice.note = "column without a declared type holds text or numbers, no bytes: NVARCHAR(MAX)";
      return true;
    }
    if (s.blobs > 0 && s.numbers + s.texts > 0) choice.warning = KindsAsBytes(s);
    if (o.modern) choice.target = "VARBINARY(MAX)";
    return true;
  }
  return false;
}

TypeChoice ChooseCurrentType(const SourceColumn& c, bool keyColumn, const ColumnStats& s, const ChoiceOptions& o,
                             int indexChars, int keyChars) {
  return CurrentTypeChoice(c, keyColumn, s, o, indexChars, keyChars).Choose();
}

}  // namespace

namespace {

// What a choice makes of a column, as far as a foreign key compares them.
struct Shape {
  // Other stands for types that are not aligned, such as dates, FLOAT and the (MAX) types, and
  // also for a choice with a fault.
  enum Kind { Other, Integer, Decimal, Text, Binary } kind = Other;
  std::string type;  // the integer type
  int length = 0;
  int scale = 0;
};

// Reads the target first and falls back to sourceType only when the target is empty. A VARCHAR(20)
// column without a target is Text of 20, INTEGER is Integer with BIGINT, and a BIT column is
// Other.
Shape ShapeOf(const TypeChoice& c, const SourceColumn& column) {
  Shape s;
  if (!c.fault.empty()) return s;
  if (c.target == "NVARCHAR" && c.length > 0) return {Shape::Text, "", c.length, 0};
  if (c.target == "VARBINARY" && c.length > 0) return {Shape::Binary, "", c.length, 0};
  if (c.target == "DECIMAL" && c.length > 0) return {Shape::Decimal, "", c.length, c.scale};
  if (!c.target.empty()) return s;
  if (c.sourceType == "CHAR" && column.length > 0) return {Shape::Text, "", column.length, 0};
  if (c.sourceType == "BIGINT" || c.sourceType == "SMALLINT" || c.sourceType == "MEDIUMINT")
    return {Shape::Integer, c.sourceType, 0, 0};
  // Above 38 digits the written type differs from the declared one, so such a column is left as
  // Other.
  if (c.sourceType == "DECIMAL" && column.length > 0 && column.length <= 38)
    return {Shape::Decimal, "", column.length, column.scale};
  return s;
}

bool SameShape(const Shape& a, const Shape& b) {
  return a.kind == b.kind && a.type == b.type && a.length == b.length && a.scale == b.scale;
}

// Whether every value of the column is an integer the type holds.
bool IntegersFit(const ColumnStats& s, const std::string& type) {
  // An empty column passes all the tests and fits any integer type, so it can take the type of the
  // key it references.
  if (s.notNumber || s.fracDigits > 0 || s.beyondBigint) return false;
  // Integers written as text are judged by their digits, stored ones by their range.
  const int safeDigits = type == "SMALLINT" ? 4 : type == "MEDIUMINT" ? 9 : 18;
  if (s.texts > 0 && s.intDigits > safeDigits) return false;
  if (!s.anyInteger) return true;
  if (type == "SMALLINT") return s.minInteger >= -32768 && s.maxInteger <= 32767;
  if (type == "MEDIUMINT") return s.minInteger >= INT32_MIN && s.maxInteger <= INT32_MAX;
  return true;
}

// Writes a shape back into a choice so that ShapeOf reads the same shape from it again. That lets
// AlignForeignKeys see a pair as settled in its next round.
void TakeShape(TypeChoice& c, const Shape& shape, const std::string& why) {
  switch (shape.kind) {
    case Shape::Integer:
      c.sourceType = shape.type;
      // The target must be emptied, as an integer shape is read from sourceType and an old target
      // would win over it.
      c.target.clear();
      c.length = -1;
      c.scale = 0;
      break;
    case Shape::Decimal:
      c.sourceType = "DECIMAL";
      c.target = "DECIMAL";
      c.length = shape.length;
      c.scale = shape.scale;
      break;
    case Shape::Text:
      c.target = "NVARCHAR";
      c.length = shape.length;
      c.scale = 0;
      break;
    case Shape::Binary:
      c.sourceType = "LONGBLOB";
      c.target = "VARBINARY";
      c.length = shape.length;
      c.scale = 0;
      break;
    // Leaves the choice untouched, its note and keepsData included.
    case Shape::Other: return;
  }
  c.keepsData = true;
  c.note = why;
}

std::string ShapeText(const Shape& s) {
  switch (s.kind) {
    // MEDIUMINT is shown as INT, the name the column has on the server.
    case Shape::Integer: return s.type == "SMALLINT" ? "SMALLINT" : s.type == "MEDIUMINT" ? "INT" : "BIGINT";
    case Shape::Decimal: return "DECIMAL(" + std::to_string(s.length) + "," + std::to_string(s.scale) + ")";
    case Shape::Text: return Sized("NVARCHAR", s.length);
    case Shape::Binary: return Sized("VARBINARY", s.length);
    default: return "";
  }
}

// Makes one column pair of a foreign key agree; true when a choice changed.
bool AlignPair(ChoiceOf own, ChoiceOf ref, const std::string& refLabel) {
  // The shapes are taken from the choices as they stand now, so a change made for another key of
  // the same column counts here.
  const Shape a = ShapeOf(*own.choice, *own.column);
  const Shape b = ShapeOf(*ref.choice, *ref.column);
  if (b.kind == Shape::Other || SameShape(a, b)) return false;
  const std::string ownLabel = own.column->type.empty() ? std::string("(no type)") : own.column->type;
  const int ownText = static_cast<int>(std::max<size_t>(own.stats->maxChars, 1));
  // Texts and bytes: both sides take the larger length, which keeps every value.
  if ((b.kind == Shape::Text || b.kind == Shape::Binary) && a.kind == b.kind) {
    // NVARCHAR(20) referencing NVARCHAR(50) makes the referencing column NVARCHAR(50). With the
    // lengths the other way round it is the referenced column that grows. Growing cannot cut a
    // value.
    const int n = std::max(a.length, b.length);
    bool changed = false;
    for (ChoiceOf side : {own, ref}) {
      Shape s = ShapeOf(*side.choice, *side.column);
      if (s.length == n) continue;
      s.length = n;
      const std::string label = side.column->type.empty() ? std::string("(no type)") : side.column->type;
      TakeShape(*side.choice, s,
                label + " key column becomes " + ShapeText(s) + ", the length of the other side of its foreign key");
      changed = true;
    }
    return changed;
  }
  // Numbers in a column that references text: kept as the text of the number.
  if (b.kind == Shape::Text && a.kind != Shape::Binary && !own.stats->notNumber && own.stats->blobs == 0) {
    Shape s = b;
    // Numbers may be longer as text than the key they point to: with 12 characters against
    // NVARCHAR(10) both sides become NVARCHAR(12). The referenced side is changed only if it has
    // to grow.
    s.length = std::max(b.length, ownText);
    if (s.length != b.length)
      TakeShape(*ref.choice, s, "key column becomes " + ShapeText(s) + ", the length of the other side of its foreign key");
    TakeShape(*own.choice, s,
              ownLabel + " column becomes " + ShapeText(s) + ", the type of " + refLabel + ", which it references");
    return true;
  }
  // A number column referenced by one that holds a text that is no number
  // (a row whose key points nowhere): both sides take text, so the key can be
  // made and every row kept. An identity column stays a number.
  if (a.kind == Shape::Text && (b.kind == Shape::Integer || b.kind == Shape::Decimal) && own.stats->notNumber &&
      own.stats->blobs == 0 && !ref.column->autoIncrement && ref.stats->blobs == 0) {
    Shape s = a;
    // Both sides must hold the longer of the two: texts of up to 8 characters against numbers of
    // up to 10 give NVARCHAR(10) for both. If the referencing side is already long enough, it is
    // not touched.
    s.length = std::max(a.length, static_cast<int>(std::max<size_t>(ref.stats->maxChars, 1)));
    const std::string refType = ref.column->type.empty() ? std::string("(no type)") : ref.column->type;
    TakeShape(*ref.choice, s,
              refType + " key column becomes " + ShapeText(s) +
                  ", the type of the column that references it, which holds values that are not numbers");
    if (s.length != a.length)
      TakeShape(*own.choice, s, ownLabel + " column becomes " + ShapeText(s) + ", the length of " + refLabel +
                                    ", which it references");
    return true;
  }
  // What remains are keys that are numbers. The referencing column takes the key's type only if
  // its own values fit: for DECIMAL(10,2) that is up to 8 integer and 2 fraction digits. Otherwise
  // the pair is left different, since keeping the values comes first.
  bool fits = false;
  if (b.kind == Shape::Integer) {
    fits = IntegersFit(*own.stats, b.type);
  } else if (b.kind == Shape::Decimal) {
    const ColumnStats& s = *own.stats;
    fits = !s.notNumber && !s.beyondBigint && s.intDigits <= b.length - b.scale && s.fracDigits <= b.scale;
  }
  if (!fits) return false;
  TakeShape(*own.choice, b,
            ownLabel + " column becomes " + ShapeText(b) + ", the type of " + refLabel + ", which it references and " +
                "which holds its values");
  return true;
}

}  // namespace

// Needs all choices to be made already, and changes them through the pointers that at returns. The
// key columns must have been profiled with their number statistics, as AlignPair decides by those.
void AlignForeignKeys(const std::vector<SourceTable>& tables, const std::function<ChoiceOf(size_t, size_t)>& at) {
  auto tableIndex = [&](const std::string& name) {
    for (size_t i = 0; i < tables.size(); ++i)
      if (Upper(tables[i].name) == Upper(name)) return i;
    // One past the last index stands for a name that was not found; the callers compare with the
    // same size.
    return tables.size();
  };
  auto columnIndex = [&](size_t table, const std::string& name) {
    const auto& cols = tables[table].columns;
    for (size_t i = 0; i < cols.size(); ++i)
      if (Upper(cols[i].name) == Upper(name)) return i;
    return cols.size();
  };
  // Chains of keys settle after a few rounds; the bound guards against a loop.
  for (size_t round = 0; round < tables.size() + 2; ++round) {
    bool changed = false;
    for (size_t ti = 0; ti < tables.size(); ++ti) {
      for (const auto& k : tables[ti].foreignKeys) {
        const size_t pi = tableIndex(k.refTable);
        // A key may name a table that is not in the list; there is no choice to align it with, so
        // it is passed over.
        if (pi == tables.size()) continue;
        // Bounded by both lists, so a key that does not name its referenced columns has no pairs
        // and changes nothing.
        for (size_t c = 0; c < k.columns.size() && c < k.refColumns.size(); ++c) {
          const size_t oc = columnIndex(ti, k.columns[c]);
          const size_t rc = columnIndex(pi, k.refColumns[c]);
          if (oc == tables[ti].columns.size() || rc == tables[pi].columns.size()) continue;
          if (AlignPair(at(ti, oc), at(pi, rc), tables[pi].name + "." + tables[pi].columns[rc].name)) changed = true;
        }
      }
    }
    // If A references B and B references C, and A comes first in the list, a longer C reaches B in
    // one round and A in the next. A round without a change ends the loop.
    if (!changed) break;
  }
}

}  // namespace krtool
