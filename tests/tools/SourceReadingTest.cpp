/*
 * Checks how a SQLite source is read and profiled before its rows are copied, mostly by getting
 * one answer in two ways and comparing them. Texts of reals are held against SQLite's own
 * conversion, digit counts against the plain decimal text, the reduced date and text profiles
 * against the full one, and a table profiled in parts against a single pass. ColumnStats links
 * these groups: the observing functions fill it value by value, ProfileTable fills one for each
 * column, and ChooseType turns it into a target type. The last group overwrites bytes of a
 * database file and expects the damage to be reported before a script is written.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "SqliteSource.h"
#include "support/TempDir.h"

namespace {

// SQLite's own text of a real, as its conversion to text writes it.
std::string SqliteText(double x) {
  // The "!" flag makes SQLite keep a digit after the decimal point, so 1 becomes "1.0". The result
  // is SQLite's memory, null when that runs out, and must go back through sqlite3_free.
  char* t = sqlite3_mprintf("%!.15g", x);
  std::string s = t ? t : "";
  sqlite3_free(t);
  return s;
}

// The text the program writes for a real; SQLite's where it writes none.
std::string ProgramText(double x) {
  char buf[32];
  // RealText returns the length it wrote, and the string is built from that length instead of
  // relying on a terminating NUL. Zero means it declined the value and the caller must convert it
  // another way.
  const size_t n = krtool::RealText(x, buf);
  return n == 0 ? SqliteText(x) : std::string(buf, n);
}

struct RealCase {
  const char* name;
  double value;
  // Checked in both directions: a value that silently falls back to SQLite fails the test just as
  // one that should have been declined does.
  bool fast;  // the program writes the text itself
};

// gtest finds this overload beside the type and names the case in its messages; the other case
// types below do the same.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class RealTexts : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealTexts, AreSqlitesOwn) {
  const RealCase& c = GetParam();
  char buf[32];
  const size_t n = krtool::RealText(c.value, buf);
  EXPECT_EQ(n != 0, c.fast);
  if (n != 0) {
    EXPECT_EQ(std::string(buf, n), SqliteText(c.value));
  }
}

// With 15 significant digits, fixed notation runs from 1e-4 up to below 1e15, so the values stand
// on both sides of each switch: 1e14 and 1e15, 1e-4 and 9.5e-5. Declined are values that need more
// than 15 digits, such as 0.1 + 0.2, which is 0.30000000000000004, and also the subnormal and the
// infinities.
INSTANTIATE_TEST_SUITE_P(
    EdgeValues, RealTexts,
    ::testing::Values(RealCase{"Zero", 0.0, true}, RealCase{"NegativeZero", -0.0, true}, RealCase{"One", 1.0, true},
                      RealCase{"Tenth", 0.1, true}, RealCase{"Price", 123.45, true},
                      RealCase{"Negative", -2.5, true}, RealCase{"LastFixedPower", 1e14, true},
                      RealCase{"FirstExponentPower", 1e15, true}, RealCase{"FifteenDigits", 123456789012345.0, true},
                      RealCase{"FifteenDigitsFraction", 1.23456789012345, true},
                      RealCase{"SmallestFixed", 1e-4, true}, RealCase{"LargestExponentBelow", 9.5e-5, true},
                      RealCase{"SmallFixed", 0.000123456789012345, true}, RealCase{"NegativeExponent", -1.5e-7, true},
                      RealCase{"ThreeDigitExponent", 1e100, true}, RealCase{"TinyNormal", 1e-300, true},
                      RealCase{"Largest", std::numeric_limits<double>::max(), false},
                      RealCase{"Avogadro", 6.02214076e23, true}, RealCase{"NinesBelowTen", 9.99999999999999, true},
                      RealCase{"SeventeenDigits", 0.1 + 0.2, false}, RealCase{"SixteenDigits", 1234567890123456.0, false},
                      RealCase{"TwoToFiftyThree", 9007199254740992.0, false},
                      RealCase{"Subnormal", 4.9406564584124654e-324, false},
                      RealCase{"Infinity", std::numeric_limits<double>::infinity(), false},
                      RealCase{"MinusInfinity", -std::numeric_limits<double>::infinity(), false}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

// Numbers of every length of digits and every size, as data holds them.
TEST(RealTexts, AgreeWithSqliteOnNumbersOfEveryShape) {
  // A fixed seed gives the same numbers on each run of a build, so a failure can be repeated.
  std::mt19937_64 random(20270104);
  std::uniform_int_distribution<int> digits(1, 17), exponent(-320, 308);
  int fast = 0;
  for (int i = 0; i < 20000; ++i) {
    const int d = digits(random);
    // Each fourth number uses the full range of exponents, down to subnormals and zero. The others
    // are divided by 20, which leaves -16 to 15, the sizes around the switch between fixed and
    // exponent notation.
    const int e = i % 4 == 0 ? exponent(random) : exponent(random) / 20;
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", d - 1,
                  std::uniform_real_distribution<double>(1.0, 10.0)(random) * (i % 2 ? -1 : 1));
    // The mantissa is rounded to d digits as text, its own exponent is cut off and e is put in its
    // place. With d = 3 and e = -7, 4.56789 prints as "4.57e+00" and is read back as 4.57e-7, so x
    // has a short decimal form.
    const double x = std::strtod((std::string(text).substr(0, std::string(text).find('e')) + "e" +
                                  std::to_string(e)).c_str(), nullptr);
    char buf[32];
    if (krtool::RealText(x, buf) != 0) ++fast;
    ASSERT_EQ(ProgramText(x), SqliteText(x)) << text << " e" << e;
  }
  // ProgramText falls back to SqliteText, so a RealText that declined everything would pass the
  // loop above. This demands that it wrote more than half of the texts itself.
  EXPECT_GT(fast, 10000);
}

// The text of a real read from a table is the text SQLite's conversion gives.
TEST(SourceRows, GiveRealsInSqlitesText) {
  krtest::TempDir dir;
  const auto file = dir.path() / "reals.sql";
  // The stream is a temporary, closed at the end of this statement, so the script is complete on
  // disk before the database below reads it. 9e999 is beyond a double and is stored as infinity.
  std::ofstream(file) << "CREATE TABLE t (x REAL);"
                         "INSERT INTO t VALUES (0.0), (-0.0), (0.1), (0.1 + 0.2), (1e15), (1e14), (123.45), (-1.5e-7), "
                         "(9e999), (-9e999), (4.9406564584124654e-324), (1e100), (42), (NULL);";
  krtool::SqliteDatabase db(file.string());
  // The second column is SQLite's conversion of the same stored value, so both texts come from one
  // row and no expected strings need keeping here.
  auto rows = db.Query("SELECT x, CAST(x AS TEXT) FROM t ORDER BY rowid", 2);
  int n = 0;
  while (rows.Next()) {
    ++n;
    const krtool::SourceValue v = rows.Value(0);
    const krtool::SourceValue sqlite = rows.Value(1);
    // A NULL has no text to compare, but it has been counted already, so n still covers it.
    if (v.kind == krtool::SourceValue::Null) continue;
    EXPECT_EQ(v.kind, krtool::SourceValue::Float) << "row " << n;
    EXPECT_EQ(v.text, sqlite.text) << "row " << n;
    EXPECT_EQ(v.bytes, sqlite.text) << "row " << n;
  }
  // Thirteen reals and one NULL were inserted; a read that stops early would otherwise pass with
  // fewer comparisons.
  EXPECT_EQ(n, 14);
}

}  // namespace

#include "CopyTestSupport.h"
#include "TypeChoice.h"

namespace {

// The digits a real's statistics count are those of its plain decimal text.
TEST(RealDigits, AreThoseOfThePlainDecimalText) {
  // Fixed edge values come first: both zeros, whole numbers too large for a double to hold each
  // one, the smallest and largest doubles, and the infinities. 9007199254740993 itself rounds to
  // 9007199254740992 when it is compiled.
  std::vector<double> values = {0.0,   -0.0,  1.0,    -1.0,   0.5,    32.38,  1.5e-3, -2.5e-7, 1e21, 1e22,
                                0.1 + 0.2, 1152921504606846976.0, 9007199254740993.0, 123456.0, 100.0, 1e-300,
                                4.9406564584124654e-324, std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  std::mt19937_64 random(7);
  for (int i = 0; i < 5000; ++i) {
    const int e = std::uniform_int_distribution<int>(-30, 30)(random);
    const int d = std::uniform_int_distribution<int>(1, 17)(random);
    const double m = std::uniform_real_distribution<double>(1.0, 10.0)(random);
    char text[64];
    // The "e" after the number is literal text: d = 3, m = 4.56789 and e = -5 give "4.57e-5",
    // which strtod then reads as one number.
    std::snprintf(text, sizeof text, "%.*fe%d", d - 1, m, e);
    values.push_back(std::strtod(text, nullptr) * (i % 3 == 0 ? -1 : 1));
  }
  for (double x : values) {
    int wantInt = -1, wantFrac = -1;
    // The expected counts take the slow way, through the text. Observe gets the double itself and
    // must reach the same counts, however it finds them.
    const bool number = krtool::DecimalDigits(krtool::PlainDecimal(x), wantInt, wantFrac);
    krtool::ColumnStats stats;
    krtool::Observe(stats, kr::test::Real(x));
    ASSERT_EQ(!stats.notNumber, number) << krtool::PlainDecimal(x);
    // A value whose text is not a number has no digit counts, so agreement on that point is all
    // that can be asked.
    if (!number) continue;
    ASSERT_EQ(stats.intDigits, wantInt) << krtool::PlainDecimal(x);
    ASSERT_EQ(stats.fracDigits, wantFrac) << krtool::PlainDecimal(x);
  }
}

struct DateColumnCase {
  const char* name;
  // Goes through ParseDeclaredType as a column's declaration would, so the case covers the step
  // from the declared words to the date type too.
  const char* declared;
  std::vector<krtool::SourceValue> values;
};

void PrintTo(const DateColumnCase& c, std::ostream* os) { *os << c.name; }

class DateColumnProfile : public ::testing::TestWithParam<DateColumnCase> {};

// A date column outside keys is profiled for less, and chosen the same.
TEST_P(DateColumnProfile, ChoosesAsTheFullProfile) {
  using kr::test::Int;
  const DateColumnCase& c = GetParam();
  krtool::SourceColumn column;
  column.name = "d";
  krtool::ParseDeclaredType(c.declared, column);
  krtool::SourceTable table;
  table.name = "t";
  table.columns = {column};
  for (int generation : {0, 2000, 2005}) {
    for (bool modern : {true, false}) {
      krtool::ChoiceOptions o;
      o.generation = generation;
      o.modern = modern;
      // The comparison below is worth something only if the program would really take the reduced
      // profile for this column; a change in ProfileOf shows up here first.
      ASSERT_EQ(krtool::ProfileOf(table, column, false, o), krtool::ValueProfile::Dates);
      krtool::ColumnStats full, dates;
      for (const auto& v : c.values) {
        // Both statistics see the same values in the same order. Notes and warnings may quote a
        // value, so the order could matter to the texts compared below.
        krtool::Observe(full, v);
        krtool::ObserveDateText(dates, v);
      }
      const krtool::TypeChoice a = krtool::ChooseType(column, false, full, o);
      const krtool::TypeChoice b = krtool::ChooseType(column, false, dates, o);
      // The two values are printed without a space, so a failure that reads "20051" means
      // generation 2005 with modern true.
      EXPECT_EQ(b.target, a.target) << generation << modern;
      EXPECT_EQ(b.length, a.length) << generation << modern;
      EXPECT_EQ(b.scale, a.scale) << generation << modern;
      EXPECT_EQ(b.note, a.note) << generation << modern;
      EXPECT_EQ(b.warning, a.warning) << generation << modern;
      EXPECT_EQ(b.fault, a.fault) << generation << modern;
      EXPECT_EQ(b.sourceType, a.sourceType) << generation << modern;
    }
  }
}

using kr::test::Bytes;
using kr::test::Int;
using kr::test::Real;
using kr::test::Text;

// The dates sit at the limits of SQL Server's datetime, which begins in 1753 and keeps steps of
// 1/300 second: the year 1700 does not fit, and .1234 and .001 cannot be kept exactly. Other cases
// mix in numbers, bytes, invalid UTF-8, zones and no values at all, where the reduced profile
// could most easily part from the full one.
INSTANTIATE_TEST_SUITE_P(
    Values, DateColumnProfile,
    ::testing::Values(
        DateColumnCase{"Texts", "DATETIME", {Text("2023-11-14 22:13:57"), Text("2024-01-01 00:00:00"), {}}},
        DateColumnCase{"DaysOnly", "DATE", {Text("2023-11-14"), Text("1999-12-31")}},
        DateColumnCase{"DaysWithTimes", "DATE", {Text("2023-11-14"), Text("2023-11-14 10:00")}},
        DateColumnCase{"OldDates", "DATETIME", {Text("1700-01-01 00:00:00"), Text("2020-01-01")}},
        DateColumnCase{"FractionsThatRound", "DATETIME", {Text("2020-01-01 10:00:00.1234"), Text("2020-01-01 10:00:00.001")}},
        DateColumnCase{"NotADate", "DATETIME", {Text("2020-01-01"), Text("soon"), Text("1500-13-45")}},
        DateColumnCase{"BadYearInText", "DATETIME", {Text("1500-13-45 10:00"), Text("2020-02-02")}},
        DateColumnCase{"Numbers", "DATETIME", {Int(20240101), Int(1700000000), Real(2460000.5), Int(1700000000123)}},
        DateColumnCase{"BytesAndBadText", "DATETIME", {Bytes("\x01\x02"), Text("\xC3\x28")}},
        DateColumnCase{"ZonedTimes", "TIMESTAMP", {Text("2020-01-01T10:00:00+02:00"), Text("2020-01-01 10:00Z")}},
        DateColumnCase{"TimesOfDay", "TIME", {Text("10:00:00"), Text("23:59:59.999")}},
        DateColumnCase{"NoValues", "DATETIME", {}}),
    [](const ::testing::TestParamInfo<DateColumnCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct TextCase {
  const char* name;
  std::string text;
  size_t utf16;  // its length in UTF-16 units
  bool valid;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextProfile : public ::testing::TestWithParam<TextCase> {};

// Lengths and UTF-8 validity are the same whether the ASCII start of a text is
// long or short, and wherever a character beyond ASCII stands.
TEST_P(TextProfile, CountsLengthAndValidity) {
  const TextCase& c = GetParam();
  // These lengths put the case's own bytes before, on and after a multiple of eight, where a scan
  // that takes ASCII eight bytes at a time changes its path.
  for (size_t lead : {0, 1, 7, 8, 9, 16, 23}) {
    const std::string text = std::string(lead, 'a') + c.text;
    krtool::ColumnStats text1, full;
    krtool::ObserveText(text1, kr::test::Text(text));
    krtool::Observe(full, kr::test::Text(text));
    for (const krtool::ColumnStats* s : {&text1, &full}) {
      // The prefix is ASCII, so it adds exactly lead units, and it cannot change whether the text
      // is valid.
      EXPECT_EQ(s->maxChars, lead + c.utf16) << lead;
      EXPECT_EQ(s->badTexts == 0, c.valid) << lead;
      // An invalid text still counts as a text; badTexts is kept beside this count and does not
      // replace it.
      EXPECT_EQ(s->texts, 1) << lead;
    }
    EXPECT_EQ(krtool::IsValidUtf8(text), c.valid) << lead;
  }
}

// Invalid texts have a length too. In these cases a byte that is not a continuation byte counts
// one, and the lead byte of a four-byte character counts two: ten letters, \xC3 and "(" make 12,
// while "abc" with a lone \x80 stays 3. "\x9F" stands apart from "e" because the escape would
// otherwise take the e as a hex digit, and the NUL case passes its length because a plain literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextProfile,
    ::testing::Values(TextCase{"Empty", "", 0, true}, TextCase{"Ascii", "hello, world", 12, true},
                      TextCase{"AsciiOfEight", "abcdefgh", 8, true}, TextCase{"TwoByte", "Gr\xC3\xBC\xC3\x9F" "e", 5, true},
                      TextCase{"ThreeByte", "\xE6\x9D\xB1\xE4\xBA\xAC", 2, true},
                      TextCase{"FourByteIsAPair", "\xF0\x9F\x8E\x89", 2, true},
                      TextCase{"HighByteAfterAsciiWord", "abcdefgh\xC3\xA9", 9, true},
                      TextCase{"LoneContinuation", "abc\x80", 3, false},
                      TextCase{"InvalidAfterAsciiWord", "abcdefghij\xC3\x28", 12, false},
                      TextCase{"Overlong", "\xC0\xAF", 1, false}, TextCase{"Surrogate", "\xED\xA0\x80", 1, false},
                      TextCase{"Truncated", "xyz\xE6\x9D", 4, false}, TextCase{"Latin1", "caf\xE9", 4, false},
                      TextCase{"NulInside", std::string("a\0b", 3), 3, true}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Compares field by field, and EXPECT lets one run report all the differences. A field added to
// ColumnStats or DateStats needs a line here, or a mistake in joining the parts' values of it goes
// unnoticed.
void ExpectSameStats(const krtool::ColumnStats& a, const krtool::ColumnStats& b, const std::string& column) {
  SCOPED_TRACE(column);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.intDigits, b.intDigits);
  EXPECT_EQ(a.fracDigits, b.fracDigits);
  EXPECT_EQ(a.notNumber, b.notNumber);
  EXPECT_EQ(a.maxChars, b.maxChars);
  EXPECT_EQ(a.notBoolean, b.notBoolean);
  EXPECT_EQ(a.minYear, b.minYear);
  EXPECT_EQ(a.texts, b.texts);
  EXPECT_EQ(a.blobs, b.blobs);
  EXPECT_EQ(a.numbers, b.numbers);
  EXPECT_EQ(a.maxBytes, b.maxBytes);
  EXPECT_EQ(a.minInteger, b.minInteger);
  EXPECT_EQ(a.maxInteger, b.maxInteger);
  EXPECT_EQ(a.anyInteger, b.anyInteger);
  EXPECT_EQ(a.beyondBigint, b.beyondBigint);
  EXPECT_EQ(a.wordBooleans, b.wordBooleans);
  EXPECT_EQ(a.dateFraction, b.dateFraction);
  EXPECT_EQ(a.datetimeRounds, b.datetimeRounds);
  EXPECT_EQ(a.timeOfDay, b.timeOfDay);
  EXPECT_EQ(a.largestNumber, b.largestNumber);
  EXPECT_EQ(a.badTexts, b.badTexts);
  EXPECT_EQ(a.firstBadText, b.firstBadText);
  EXPECT_EQ(a.firstNotNumber, b.firstNotNumber);
  EXPECT_EQ(a.badTextRow, b.badTextRow);
  EXPECT_EQ(a.notNumberRow, b.notNumberRow);
  const krtool::DateStats &x = a.dates, &y = b.dates;
  EXPECT_EQ(x.dates, y.dates);
  EXPECT_EQ(x.notDates, y.notDates);
  EXPECT_EQ(x.firstNotDate, y.firstNotDate);
  EXPECT_EQ(x.minYear, y.minYear);
  EXPECT_EQ(x.fractionDigits, y.fractionDigits);
  EXPECT_EQ(x.timeOfDay, y.timeOfDay);
  EXPECT_EQ(x.zoned, y.zoned);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(x.numbers[r], y.numbers[r]) << r;
  EXPECT_EQ(x.numbersRound, y.numbersRound);
  EXPECT_EQ(x.textFractionDigits, y.textFractionDigits);
  EXPECT_EQ(x.textsRound, y.textsRound);
  EXPECT_EQ(x.textTimeOfDay, y.textTimeOfDay);
}

// ASSERT_EQ works only in a function returning void, and its failure leaves just this helper: the
// caller carries on with its next statement.
void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

class ProfileInParts : public ::testing::Test {
 protected:
  // A table whose first values of every kind stand in different parts, and
  // whose row ids have gaps (a row's number is not its id).
  std::string MakeSource(const std::string& journal = "DELETE") {
    const std::string file = (dir_.path() / ("source-" + journal + ".db")).string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // WAL mode is recorded in the database file, so connections opened later find it as well.
    Exec(db, "PRAGMA journal_mode = " + journal);
    // The odd values are placed by i, and keyed's ids are i * 3, so i = 900 has id 2700. Deleting
    // the ids divisible by 11 leaves 1819 of 2000 rows, and loose keeps 889 of 1000. The rows with
    // odd values that the tests name survive this; moving one means working out the expected ids
    // again.
    Exec(db,
         "CREATE TABLE keyed (id INTEGER PRIMARY KEY, n NUMERIC, t TEXT, d DATETIME, k VARCHAR(10), r REAL, b BOOLEAN);"
         "CREATE INDEX keyed_k ON keyed (k);"
         "CREATE TABLE loose (a TEXT, n DECIMAL(10,2), d DATE);"
         "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 2000) "
         "INSERT INTO keyed SELECT i * 3, "
         "CASE WHEN i = 1300 THEN 'n/a' WHEN i = 1700 THEN 'later' WHEN i = 900 THEN x'00ff' WHEN i % 7 = 0 THEN NULL "
         "  ELSE (i % 977) / 8.0 END, "
         "CASE WHEN i = 1101 THEN CAST(x'c328' AS TEXT) WHEN i = 1900 THEN CAST(x'ff' AS TEXT) WHEN i = 1500 THEN 'caf' || x'e9' "
         "  ELSE 'text ' || i || CASE WHEN i % 5 = 0 THEN ' Grüße' ELSE '' END END, "
         "CASE WHEN i = 1600 THEN 'soon' WHEN i = 1800 THEN 'never' WHEN i = 400 THEN 20240131 "
         "  WHEN i = 1200 THEN '1700-05-06 10:00:00.1234' ELSE datetime(1700000000 + i * 37, 'unixepoch') END, "
         "CASE WHEN i = 1000 THEN 'yes' ELSE 'k' || (i % 13) END, "
         "CASE WHEN i = 100 THEN -5e30 WHEN i = 1950 THEN 5e30 WHEN i = 1400 THEN 9.3e18 ELSE i * 1.25 END, "
         "CASE WHEN i = 1234 THEN 'off' ELSE i % 2 END FROM s;"
         "DELETE FROM keyed WHERE id % 11 = 0;"
         "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000) "
         "INSERT INTO loose SELECT CASE WHEN i = 800 THEN CAST(x'80' AS TEXT) ELSE 'a' || i END, "
         "CASE WHEN i = 600 THEN 'none' WHEN i = 300 THEN x'01' ELSE i / 4.0 END, "
         "CASE WHEN i = 700 THEN '2020-01-01 10:00' ELSE date(1700000000 + i * 86400, 'unixepoch') END FROM s;"
         "DELETE FROM loose WHERE rowid % 9 = 0;");
    sqlite3_close(db);
    return file;
  }

  void ExpectSameProfiles(const std::string& file) {
    krtool::SqliteDatabase db(file);
    db.HoldSnapshot();
    const auto tables = db.ReadStructure();
    for (const auto& t : tables) {
      SCOPED_TRACE(t.name);
      const size_t n = t.columns.size();
      // The name carries the running row number as well as the first column's value.
      // ExpectSameStats compares these names, so a part that counted its rows from its own start
      // instead of the table's would fail.
      auto name = [](const krtool::SqliteRows& r, int64_t row) {
        return "row " + std::to_string(row) + " first " + std::string(r.Value(0).text);
      };
      std::vector<bool> keys(n, false);
      keys[0] = t.columns[0].primaryKey;
      // What is gathered for a column depends on the options too, so the parts are compared under
      // two sets of them.
      for (const krtool::ChoiceOptions& o : {krtool::ChoiceOptions(), kr::test::FittedClassic()}) {
        // Sized once and not resized afterwards, because the pointers collected below point into
        // these vectors.
        std::vector<krtool::ColumnStats> one(n), many(n);
        std::vector<krtool::ColumnStats*> pOne, pMany;
        for (size_t i = 0; i < n; ++i) {
          pOne.push_back(&one[i]);
          pMany.push_back(&many[i]);
        }
        const int64_t rowsOne = krtool::ProfileTable(db, t, keys, o, pOne, name, 1);
        // The same call as the line above, but asking for four parts. When the table cannot be
        // split, the results must still be the same.
        const int64_t rowsMany = krtool::ProfileTable(db, t, keys, o, pMany, name, 4, 50);
        EXPECT_EQ(rowsMany, rowsOne);
        for (size_t i = 0; i < n; ++i) ExpectSameStats(many[i], one[i], t.columns[i].name);
      }
    }
  }

  krtest::TempDir dir_;
};

TEST_F(ProfileInParts, GivesTheStatisticsOfOnePass) {
  const std::string file = MakeSource();
  {
    krtool::SqliteDatabase db(file);
    const auto tables = db.ReadStructure();
    for (const auto& t : tables) {
      // Shows first that both tables really are split into four; otherwise the comparison below
      // could set one pass against another and prove nothing.
      auto parts = db.ReadRowsInParts(t, 4, 50);
      ASSERT_TRUE(parts) << t.name;
      EXPECT_EQ(parts->Count(), 4u) << t.name;
    }
  }
  ExpectSameProfiles(file);
}

TEST_F(ProfileInParts, FirstValuesAreNamedByTheirRows) {
  krtool::SqliteDatabase db(MakeSource());
  db.HoldSnapshot();
  const auto tables = db.ReadStructure();
  // The indexes used below follow keyed's columns: 1 is n, 2 is t, 3 is d and 5 is r.
  const auto& t = tables[0];
  std::vector<krtool::ColumnStats> stats(t.columns.size());
  std::vector<krtool::ColumnStats*> p;
  for (auto& s : stats) p.push_back(&s);
  std::vector<bool> keys(t.columns.size(), false);
  keys[0] = true;
  krtool::ProfileTable(db, t, keys, krtool::ChoiceOptions(), p,
                       [](const krtool::SqliteRows& r, int64_t) { return "id " + std::string(r.Value(0).text); }, 4,
                       50);
  // Row 900 holds a blob and comes before the text 'n/a' of row 1300. The first row that is no
  // number is therefore 900 * 3 = 2700, while firstNotNumber stays empty.
  EXPECT_EQ(stats[1].notNumberRow, "id 2700");  // the bytes of row 900 come first
  EXPECT_EQ(stats[1].firstNotNumber, "");
  // The invalid texts stand at i = 1101, 1500 and 1900. The earliest gives 1101 * 3 = 3303, and
  // the count must add up across the parts.
  EXPECT_EQ(stats[2].badTextRow, "id 3303");
  EXPECT_EQ(stats[2].badTexts, 3);
  // 'soon' at i = 1600 comes before 'never' at i = 1800, so joining the parts must keep the
  // earlier one, whichever part finishes first.
  EXPECT_EQ(stats[3].dates.firstNotDate, "'soon'");
  // -5e30 at i = 100 and 5e30 at i = 1950 are equally large without their signs; the earlier one
  // must stay.
  EXPECT_EQ(stats[5].largestNumber, -5e30);
}

// Readers of WAL mode could see later commits, and a database in memory has no file to share.
TEST_F(ProfileInParts, WalAndScriptDatabasesAreReadByOneReader) {
  const std::string wal = MakeSource("WAL");
  {
    krtool::SqliteDatabase db(wal);
    // An empty result tells the caller to read with one reader. The tables and arguments are those
    // that give four parts in the other journal mode, so the mode alone makes the difference.
    for (const auto& t : db.ReadStructure()) EXPECT_FALSE(db.ReadRowsInParts(t, 4, 50)) << t.name;
  }
  ExpectSameProfiles(wal);
  const auto script = dir_.path() / "small.sql";
  std::ofstream(script) << "CREATE TABLE t (a INTEGER); WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
                           "WHERE i < 1000) INSERT INTO t SELECT i FROM s;";
  krtool::SqliteDatabase db(script.string());
  for (const auto& t : db.ReadStructure()) EXPECT_FALSE(db.ReadRowsInParts(t, 4, 50));
}

}  // namespace

#include "Commands.h"

namespace {

struct DamageCase {
  const char* name;
  // Counted in bytes from the start of the file; the write replaces bytes.size() bytes from there.
  size_t offset;          // where the file is overwritten
  std::string bytes;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedSource : public ::testing::TestWithParam<DamageCase> {
 protected:
  // A database whose schema reads, with damage only a check of its pages finds
  // (or a pass over its rows meets as well).
  std::string Damaged() {
    const std::string file = (dir_.path() / "damaged.db").string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The page size must be set before the first table is created. The texts alone take 48893
    // bytes, more than ten pages of 4096, so an offset of 4096 * 9 falls inside the file and the
    // write does not extend it.
    Exec(db, "PRAGMA page_size = 4096; CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT);"
             "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 5000) "
             "INSERT INTO t SELECT i, 'value ' || i FROM s;");
    sqlite3_close(db);
    // Opened for reading and writing because writing alone would empty the file. SQLite has closed
    // it by now, so it cannot write over the damage.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(GetParam().offset));
    f.write(GetParam().bytes.data(), static_cast<std::streamsize>(GetParam().bytes.size()));
    return file;
  }
  krtest::TempDir dir_;
};

TEST_P(DamagedSource, IsNamedDamagedBeforeAnythingIsCopied) {
  const std::string file = Damaged();
  const std::string script = (dir_.path() / "out.sql").string();
  std::ostringstream out, err;
  EXPECT_EQ(krtool::RunCommand({"copy", file, "--to", "script:" + script, "--quiet"}, out, err), 1);
  EXPECT_NE(err.str().find("damaged.db is damaged: "), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("note:"), std::string::npos) << err.str();
  // The target must not even be created: damage has to be found before the script is opened, or a
  // failed copy would leave part of one behind.
  EXPECT_FALSE(std::filesystem::exists(script));
  std::ostringstream out2, err2;
  EXPECT_EQ(krtool::RunCommand({"example", file}, out2, err2), 1);
  EXPECT_NE(err2.str().find("damaged.db is damaged: "), std::string::npos) << err2.str();
  EXPECT_EQ(out2.str().find("table t"), std::string::npos) << out2.str();
}

TEST_P(DamagedSource, ItsFirstReadOrItsPassOverTheRowsSaysSo) {
  const std::string file = Damaged();
  {
    krtool::SqliteDatabase db(file);
    try {
      // Without HoldSnapshot, reading the structure is itself expected to find the damage. After
      // HoldSnapshot, as in the loop below, the structure reads and the pass over the rows has to
      // report it.
      db.ReadStructure();
      ADD_FAILURE() << "the structure of a damaged file was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("is damaged: "), std::string::npos) << e.what();
    }
  }
  // With four parts the error must still reach the caller as the same kind of exception as with
  // one reader.
  for (size_t parts : {1, 4}) {
    krtool::SqliteDatabase db(file);
    db.HoldSnapshot();
    const auto tables = db.ReadStructure();
    ASSERT_EQ(tables.size(), 1u);
    std::vector<krtool::ColumnStats> stats(2);
    std::vector<krtool::ColumnStats*> p = {&stats[0], &stats[1]};
    try {
      krtool::ProfileTable(db, tables[0], {true, false}, krtool::ChoiceOptions(), p,
                           [](const krtool::SqliteRows&, int64_t n) { return std::to_string(n); }, parts, 50);
      // Reached only when nothing was thrown, so a profile that quietly succeeds on a damaged file
      // fails the test.
      ADD_FAILURE() << "the rows of a damaged file were profiled";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("is damaged: "), std::string::npos) << e.what();
    }
  }
}

// The first case fills the tenth page with \xff. The second sets the header's count of free pages,
// four big-endian bytes at offset 36, to 7 although nothing was ever deleted; the rows themselves
// stay readable. Its length is passed because the bytes begin with NULs.
INSTANTIATE_TEST_SUITE_P(Files, DamagedSource,
                         ::testing::Values(DamageCase{"PageOfGarbage", 4096 * 9, std::string(4096, '\xff')},
                                           DamageCase{"FreelistMiscounted", 36, std::string("\0\0\0\7", 4)}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
