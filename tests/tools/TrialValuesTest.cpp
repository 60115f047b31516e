// Values of a copy as SQLite keeps them: date texts and numbers in date
// columns, texts with NUL characters, names with blanks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "Commands.h"
#include "CopyTestSupport.h"
#include "SqliteSource.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

using kr::test::ReadFile;
using kr::test::AddToCorpus;
using kr::test::Int;
using kr::test::Real;
using kr::test::Text;

using krtool::ReadSourceDate;
using krtool::SourceDate;
using krtool::SourceValue;

// The parts of a read date as one text, "-" for a missing day or time.
std::string Parts(const SourceDate& d) {
  char buf[64];
  std::string out = "-";
  if (d.hasDate) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    out = buf;
  }
  if (d.hasTime) {
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", d.hour, d.minute, d.second);
    out += buf;
    // The fraction is a text appended digit for digit, so its length counts in the comparison:
    // Unix seconds 1700000000 must end in ".000", while a text without a fraction must end at its
    // seconds.
    if (!d.fraction.empty()) out += "." + d.fraction;
  } else {
    out += " -";
  }
  return out;
}

// One value and what ReadSourceDate must make of it. Where expected is nullptr, the reading named
// in the row is not compared.
struct DateCase {
  const char* name;
  SourceValue value;
  const char* expected;  // nullptr: not a date
  SourceDate::Reading reading;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class DateReading : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateReading, MeansTheSameMomentAsTheSource) {
  const DateCase& c = GetParam();
  SourceDate d;
  const bool read = ReadSourceDate(c.value, d);
  if (c.expected == nullptr) {
    EXPECT_FALSE(read) << Parts(d);
    return;
  }
  ASSERT_TRUE(read);
  EXPECT_EQ(Parts(d), c.expected);
  EXPECT_EQ(d.reading, c.reading);
}

// Offsets are subtracted to reach UTC: 23:30 at -01:30 becomes 01:00 of the next day. Numbers have
// several readings: 20240301 is a day, 1700000000 seconds, 1700000000123 milliseconds, and
// 2460370.75 a Julian day, which begins at noon, so .5 is midnight and .75 is 06:00. The borders
// are covered too: 24:00 after a day is allowed but 24:00:01 is not, and 253402300800000 is the
// first millisecond of year 10000.
INSTANTIATE_TEST_SUITE_P(
    Values, DateReading,
    ::testing::Values(
        DateCase{"DayAlone", Text("2024-03-01"), "2024-03-01 -", SourceDate::Text},
        DateCase{"SevenFractionDigitsAfterT", Text("2024-03-01T10:00:00.1234567"), "2024-03-01 10:00:00.1234567",
                 SourceDate::Text},
        DateCase{"MinutesWithoutSeconds", Text("2024-03-01 10:05"), "2024-03-01 10:05:00", SourceDate::Text},
        DateCase{"OffsetTakenToUtc", Text("2024-03-01T10:00:00+02:00"), "2024-03-01 08:00:00", SourceDate::Text},
        DateCase{"NegativeOffsetCrossesMidnight", Text("2024-03-01T23:30:00-01:30"), "2024-03-02 01:00:00",
                 SourceDate::Text},
        DateCase{"OffsetCrossesTheYear", Text("2024-01-01 00:30+01:00"), "2023-12-31 23:30:00", SourceDate::Text},
        DateCase{"ZuluSuffix", Text("2024-03-01 10:00Z"), "2024-03-01 10:00:00", SourceDate::Text},
        DateCase{"Hour24IsTheNextDay", Text("2024-02-29 24:00"), "2024-03-01 00:00:00", SourceDate::Text},
        DateCase{"TimeOfDayAlone", Text("23:59:59.5"), "- 23:59:59.5", SourceDate::Text},
        DateCase{"Now", Text("now"), nullptr, SourceDate::Text},
        DateCase{"MonthThirteen", Text("2024-13-45"), nullptr, SourceDate::Text},
        DateCase{"NoSuchDay", Text("2023-02-29"), nullptr, SourceDate::Text},
        DateCase{"YearZero", Text("0000-01-01"), nullptr, SourceDate::Text},
        DateCase{"Slashes", Text("2024/03/01"), nullptr, SourceDate::Text},
        DateCase{"DayFirstWithDots", Text("01.03.2024"), nullptr, SourceDate::Text},
        DateCase{"TwelveHourClock", Text("2024-01-01 12:00:00 PM"), nullptr, SourceDate::Text},
        DateCase{"EmptyText", Text(""), nullptr, SourceDate::Text},
        DateCase{"SecondsPast24", Text("24:00:01"), nullptr, SourceDate::Text},
        DateCase{"YearMonthDayInteger", Int(20240301), "2024-03-01 -", SourceDate::YearMonthDay},
        DateCase{"UnixSeconds", Int(1700000000), "2023-11-14 22:13:20.000", SourceDate::UnixSeconds},
        DateCase{"UnixSecondsWithFraction", Real(1700000000.5), "2023-11-14 22:13:20.500", SourceDate::UnixSeconds},
        DateCase{"UnixMilliseconds", Int(1700000000123), "2023-11-14 22:13:20.123", SourceDate::UnixMilliseconds},
        DateCase{"FirstDayOfYearOne", Int(-62135596800), "0001-01-01 00:00:00.000", SourceDate::UnixSeconds},
        DateCase{"JulianDayNumber", Real(2460370.75), "2024-03-01 06:00:00.000", SourceDate::JulianDay},
        DateCase{"BeyondYear9999", Int(253402300800000), nullptr, SourceDate::UnixMilliseconds},
        DateCase{"Infinity", Real(std::numeric_limits<double>::infinity()), nullptr, SourceDate::Text}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Whole copies into a script.

class TrialValues : public kr::test::CopyToolTest {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before the path is handed out. A second call in one test replaces the SQL of the first.
  std::string Source(const std::string& sql) {
    const std::string path = (dir_.path() / "source.sql").string();
    std::ofstream(path, std::ios::binary) << sql;
    return path;
  }
  std::string Script() const { return (dir_.path() / "out.sql").string(); }
  // Runs the copy command in this process and returns its exit code. Extra arguments go after the
  // defaults, and tests passing --modern count on it taking effect although --classic stands
  // earlier. Both streams are emptied first, so err_ holds the messages of the latest run alone.
  int Copy(const std::string& sql, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"copy", Source(sql), "--to", "script:" + Script(), "--quiet", "--classic", "--fit-to-data"};
    args.insert(args.end(), more.begin(), more.end());
    out_.str("");
    err_.str("");
    return krtool::RunCommand(args, out_, err_);
  }

  std::ostringstream out_, err_;
};

// Two tests share these rows. In table d the columns at, day and t mix dates with values that are
// none, while ts holds dates throughout; every value in the date columns of ev can be read as a
// date. Changing a row shifts the counts and the first values quoted in the expected notes.
const char* kDates =
    "CREATE TABLE d (id INTEGER PRIMARY KEY, at DATETIME, day DATE, t TIME, ts TIMESTAMP);\n"
    "INSERT INTO d VALUES (1,'2024-03-01T10:00:00+02:00','2024/03/01','23:59:59.5','2024-03-01 10:00:00.1234567'),"
    "(2,'2024-01-01 12:00:00 PM','01.03.2024','10:00','1999-12-31'),(3,0,1.5,'x',-62135596800),"
    "(4,'now','2024-13-45',NULL,1700000000);\n"
    "CREATE TABLE ev (id INTEGER PRIMARY KEY, at DATETIME, day DATE, z DATETIME);\n"
    "INSERT INTO ev VALUES (1, 1700000000000, 20240301, '2024-03-01T23:30:00-01:30'),"
    "(2, 1700000000.5, '2024-03-01', '2024-03-01 10:00Z'), (3, 2460370.75, 19991231, '2024-03-01 10:00:00');\n";

TEST_F(TrialValues, DateColumnsHoldOnlyValuesTheServerReadsAsTheSameMoment) {
  ASSERT_EQ(Copy(kDates), 0) << err_.str();
  const std::string script = ReadFile(Script());
  AddToCorpus(script);
  const std::string notes = err_.str();
  // A column holding values that are not dates keeps them all as text.
  for (const char* text : {"[at] NVARCHAR(MAX) NULL", "[day] NVARCHAR(MAX) NULL", "[t] NVARCHAR(MAX) NULL",
                           "N'2024-03-01T10:00:00+02:00'", "N'now'", "N'2024-13-45'", "N'0',N'1.5',N'x'"})
    EXPECT_NE(script.find(text), std::string::npos) << text;
  // Of the four values in d.at, the 12-hour text and 'now' make up the 2; the number 0 is not
  // counted among them. The first in row order is quoted.
  EXPECT_NE(notes.find("d.at: DATETIME column holds values that are not dates (2, the first '2024-01-01 12:00:00 PM'): "
                       "kept as text, NVARCHAR(MAX)"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("d.t: TIME column holds values that are not dates (1, the first 'x')"), std::string::npos) << notes;
  // Year 1 from a number counts for the type as well; seconds, milliseconds,
  // Julian days, yyyymmdd days and offsets are written as the moment they mean.
  for (const char* text : {"[ts] DATETIME2", "'2024-03-01T10:00:00.1234567'", "'0001-01-01T00:00:00.000'",
                           "'2023-11-14T22:13:20.000','20240301','2024-03-02T01:00:00'",
                           "'2023-11-14T22:13:20.500','20240301','2024-03-01T10:00:00'",
                           "'2024-03-01T06:00:00.000','19991231','2024-03-01T10:00:00'"})
    EXPECT_NE(script.find(text), std::string::npos) << text;
  // Each number is read by itself, so one column may mix units: row 1 holds 1700000000000
  // (milliseconds), row 2 1700000000.5 (seconds) and row 3 2460370.75 (a Julian day).
  EXPECT_NE(notes.find("ev.at: DATETIME column: 1 number read as Unix seconds, 1 read as Unix milliseconds, 1 read as "
                       "a Julian day number"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("ev.day: DATE column: 2 numbers read as a yyyymmdd day"), std::string::npos) << notes;
  // The Z in row 2 counts as an offset like the -01:30 in row 1, although it shifts nothing; the
  // plain time in row 3 does not count.
  EXPECT_NE(notes.find("ev.z: DATETIME column: 2 times with a zone offset stored as UTC"), std::string::npos) << notes;
}

TEST_F(TrialValues, EachDateTypeGetsTheTextItReads) {
  // The nine digits of .123456789 must be cut, not rounded: rounding to seven would give .1234568.
  // In the second row 10:00 at +01:00 becomes 09:00. Days are written as yyyymmdd, a form SQL
  // Server reads the same under any DATEFORMAT setting.
  ASSERT_EQ(Copy("CREATE TABLE dm (id INTEGER PRIMARY KEY, day DATE, t TIME, at DATETIME);"
                 "INSERT INTO dm VALUES (1, '2024-03-01', '10:00', '2024-03-01T10:00:00.123456789'),"
                 "(2, 20240302, '23:59:59.1234567', '2024-03-01 10:00:00+01:00');",
                 {"--modern"}),
            0)
      << err_.str();
  const std::string script = ReadFile(Script());
  AddToCorpus(script);
  // DATE takes the day, TIME the time, DATETIME2 at most seven fraction digits.
  for (const char* text : {"[day] DATE NULL", "[t] TIME", "[at] DATETIME2",
                           "(1,'20240301','10:00:00','2024-03-01T10:00:00.1234567')",
                           "(2,'20240302','23:59:59.1234567','2024-03-01T09:00:00')"})
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
}

struct DateColumnCase {
  const char* name;
  // Pasted into the INSERT as it stands, so a text has to bring its own quotes and a number comes
  // without.
  const char* value;    // as SQLite writes it
  const char* type;     // the column in the script
  const char* written;  // the row in the script, as far as it is checked
};

void PrintTo(const DateColumnCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in ::testing::Test a
// second time, beside the one already under TrialValues.
class DateColumnTimes : public TrialValues, public ::testing::WithParamInterface<DateColumnCase> {};

// DATE keeps the day alone, so a DATE column takes it only when no value has
// a time of day: local midnight with an offset and numbers read as moments
// may have one.
TEST_P(DateColumnTimes, NoTimeOfDayIsDropped) {
  const DateColumnCase& c = GetParam();
  // The second row is a plain day in each case, so the first value alone decides: a single time of
  // day must move the whole column to DATETIME2.
  ASSERT_EQ(Copy(std::string("CREATE TABLE dz (id INTEGER PRIMARY KEY, day DATE);"
                             "INSERT INTO dz VALUES (1, ") +
                     c.value + "), (2, '2024-03-01');",
                 {"--modern"}),
            0)
      << err_.str();
  const std::string script = ReadFile(Script());
  AddToCorpus(script);
  for (const char* text : {c.type, c.written})
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
}

// 2024-01-01 00:00+01:00 looks like a bare day but is 23:00 of 2023-12-31 in UTC, so a DATE would
// lose its hour. The number 20240302 means a whole day and carries no time, hence that column
// stays DATE and both rows are written as yyyymmdd.
INSTANTIATE_TEST_SUITE_P(
    Values, DateColumnTimes,
    ::testing::Values(
        DateColumnCase{"OffsetAtLocalMidnight", "'2024-01-01 00:00+01:00'", "[day] DATETIME2", "(1,'2023-12-31T23:00:00"},
        DateColumnCase{"UnixSeconds", "1700000000", "[day] DATETIME2", "(1,'2023-11-14T22:13:20"},
        DateColumnCase{"JulianDayNumber", "2460370.75", "[day] DATETIME2", "(1,'2024-03-01T06:00:00"},
        DateColumnCase{"YearMonthDayIsADay", "20240302", "[day] DATE NULL", "(1,'20240302'), (2,'20240301')"}),
    [](const ::testing::TestParamInfo<DateColumnCase>& info) { return std::string(info.param.name); });

TEST_F(TrialValues, AChosenDateTypeThatCannotTakeTheValuesStopsTheCopy) {
  // Before anything is sent, when the statistics show it.
  EXPECT_EQ(Copy(kDates, {"--map", "DATETIME=DATETIME2"}), 1);
  EXPECT_NE(err_.str().find("d.at: holds values that are not dates (the first '2024-01-01 12:00:00 PM'); map it to "
                            "NVARCHAR(MAX)"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("nothing was copied"), std::string::npos) << err_.str();
  // This has to be checked before the next Copy, which is given the same output path.
  EXPECT_FALSE(std::filesystem::exists(Script()));

  // Otherwise at the value, naming table, column and row.
  EXPECT_EQ(Copy("CREATE TABLE s (code TEXT PRIMARY KEY, at DATETIME);"
                 "INSERT INTO s VALUES ('a', '2024-03-01 10:00:00'), ('b', '2100-01-01');",
                 {"--map", "DATETIME=SMALLDATETIME"}),
            1);
  // Both values are dates, but 2100-01-01 lies past the last day of SMALLDATETIME. Row 'a' would
  // fit and still is not counted, so the message says 0 of 2. The row is named by its primary key,
  // here the text in code.
  EXPECT_NE(err_.str().find("the copy stopped in table s after 0 of 2 rows: s.at, row code = 'b': a day outside "
                            "1900-01-01 to 2079-06-06, which SMALLDATETIME cannot hold (smalldatetime column)"),
            std::string::npos)
      << err_.str();
}

TEST_F(TrialValues, TextsKeepTheirNulCharacters) {
  // In SQLite char(0) yields a one-character text holding NUL. The literal is split at each NUL
  // and joined with NCHAR(0). Empty pieces are left out, so a lone NUL becomes NCHAR(0) without
  // N'' around it.
  ASSERT_EQ(Copy("CREATE TABLE g (id INTEGER PRIMARY KEY, name TEXT, code VARCHAR(10));"
                 "INSERT INTO g VALUES (1, 'x'||char(0)||'y', char(0)), (2, 'plain', 'a'||char(0));"),
            0)
      << err_.str();
  const std::string script = ReadFile(Script());
  AddToCorpus(script);
  // Searching for the character matters: as a string literal, "\0" would count as empty and be
  // found at position 0.
  EXPECT_EQ(script.find('\0'), std::string::npos) << "a NUL byte in the script";
  for (const char* text : {"(1,N'x'+NCHAR(0)+N'y',NCHAR(0))", "(2,N'plain',N'a'+NCHAR(0))"})
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
}

TEST_F(TrialValues, NamesWithLeadingOrTrailingBlanksAreCopiedUnderTheirTrimmedNames) {
  // Blanks inside double quotes belong to the name in SQLite. The foreign key and the index use
  // these names again and must be trimmed the same way, or they would refer to a table and columns
  // the script does not create.
  ASSERT_EQ(Copy("CREATE TABLE \" p \" (\" id \" INTEGER PRIMARY KEY, \" u \" TEXT UNIQUE);"
                 "CREATE TABLE c (id INTEGER PRIMARY KEY, \" pid \" INTEGER REFERENCES \" p \"(\" id \"), \" pad \" TEXT);"
                 "CREATE INDEX ix ON c(\" pid \");"
                 "INSERT INTO \" p \" VALUES (1, 'a'); INSERT INTO c VALUES (7, 1, 'y');"),
            0)
      << err_.str();
  const std::string script = ReadFile(Script());
  AddToCorpus(script);
  for (const char* text : {"CREATE TABLE [dbo].[p] ([id] BIGINT IDENTITY(1,1)", "REFERENCES [dbo].[p] ( [id] )",
                           "INDEX [c_ix] ON [dbo].[c] ([pid])", " INSERT INTO [dbo].[c] ([id],[pid],[pad]) VALUES (7,1,N'y')"})
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
  for (const char* text : {"warning: c. pad : the name loses its leading and trailing blanks: [pad]",
                           "warning:  p : the name loses its leading and trailing blanks: [p]"})
    EXPECT_NE(err_.str().find(text), std::string::npos) << text << "\n" << err_.str();
}

}  // namespace
