// Second trial of copies: names that become one on the server, numbers wider
// than DECIMAL holds, and dates read from numbers with milliseconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "CopyTestSupport.h"
#include "TypeChoice.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

using krtool::SourceValue;

// Checks how the copy command treats clashing names, over-wide numbers and numeric dates on the
// way from SQLite to SQL Server. The fixture's Copy writes a source script, runs the command and
// leaves its output in messages_ and script_, which the tests search afterwards. The type cases
// use no files: they parse a declared type, feed values into the statistics and then ask for a
// type choice, in that order. The last test sends the same kinds of values through the whole
// command.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

class Trial2Copy : public kr::test::CopyToolTest {
 protected:
  // Returns the command's exit code and replaces both result strings, so a later call sees nothing
  // of an earlier one.
  int Copy(const std::string& sqlite) {
    const std::string source = (dir_.path() / "source.sql").string();
    // The temporary stream dies at the end of this statement, which flushes and closes the file
    // before the command opens it.
    std::ofstream(source, std::ios::trunc) << sqlite;
    const std::filesystem::path target = dir_.path() / "target.sql";
    // A script left by an earlier call would otherwise be read as the result of a run that wrote
    // none.
    std::filesystem::remove(target);
    std::ostringstream out, err;
    const int rc = krtool::RunCommand({"copy", source, "--to", "script:" + target.string(), "--quiet", "--classic", "--fit-to-data"}, out, err);
    messages_ = err.str() + out.str();
    script_.clear();
    if (std::filesystem::exists(target)) script_ = kr::test::ReadFile(target);
    if (!script_.empty()) kr::test::AddToCorpus(script_);
    return rc;
  }

  std::string messages_, script_;
};

// ---------------------------------------------------------------------------
// Names the server would take as one.

struct NameCase {
  // Becomes part of the test's name, so it must be unique in the list and hold only letters,
  // digits or underscores.
  const char* name;
  const char* sqlite;
  const char* error;  // "" : the copy goes on
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class Trial2Names : public Trial2Copy, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Trial2Names, NamesThatBecomeOneStopTheCopyBeforeAnythingIsSent) {
  const NameCase& c = GetParam();
  const int rc = Copy(c.sqlite);
  if (*c.error == '\0') {
    EXPECT_EQ(rc, 0) << messages_;
    EXPECT_EQ(messages_.find("error:"), std::string::npos) << messages_;
    EXPECT_HAS(script_, "INSERT INTO");
    return;
  }
  EXPECT_EQ(rc, 1) << messages_;
  EXPECT_HAS(messages_, std::string("error: ") + c.error);
  EXPECT_HAS(messages_, "krmssql: nothing was copied");
  // A run that wrote no script passes here too, because script_ is then empty.
  EXPECT_EQ(script_.find("CREATE TABLE"), std::string::npos) << script_;
}

// The bracketed name in the message is the second name of the pair once trimmed: "Name " and "
// name" give [name]. In the table case the message opens with the second table's own name, "t ",
// so the blank before the colon belongs to the expected text. The last case has blanks but no pair
// that meets after trimming, so it must be copied.
INSTANTIATE_TEST_SUITE_P(
    Trial2, Trial2Names,
    ::testing::Values(
        NameCase{"ColumnsEqualOnceTrimmed",
                 "CREATE TABLE u (id INTEGER PRIMARY KEY, a TEXT, \" a\" TEXT); INSERT INTO u VALUES (1,'A','B');",
                 "u: the columns \"a\" and \" a\" are both [a] on SQL Server"},
        NameCase{"ColumnsEqualOnceTrimmedAndCaseIgnored",
                 "CREATE TABLE u (id INTEGER PRIMARY KEY, \"Name \" TEXT, \" name\" TEXT); INSERT INTO u VALUES (1,'A','B');",
                 "u: the columns \"Name \" and \" name\" are both [name] on SQL Server"},
        NameCase{"TablesEqualOnceTrimmed",
                 "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); CREATE TABLE \"t \" (id INTEGER PRIMARY KEY, w TEXT);"
                 "INSERT INTO t VALUES (1,'a'); INSERT INTO \"t \" VALUES (1,'b');",
                 "t : the tables \"t\" and \"t \" are both [t] on SQL Server"},
        NameCase{"TrimmedNamesThatStayApartAreCopied",
                 "CREATE TABLE \" t\" (id INTEGER PRIMARY KEY, \" a\" TEXT, b TEXT); INSERT INTO \" t\" VALUES (1,'A','B');",
                 ""}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Type choices.

using kr::test::Int;
using kr::test::Real;
using kr::test::Text;

struct TypeCase {
  const char* name;
  const char* declared;
  std::vector<SourceValue> values;
  const char* target;  // "" keeps the library's conversion of the source type
  int length;          // -1 not checked
  // Compared only when length is checked. For DATETIME2 the length holds the fraction digits and
  // the scale is 0.
  int scale;
  std::vector<const char*> notes;  // parts the note holds
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class Trial2Types : public ::testing::TestWithParam<TypeCase> {};

TEST_P(Trial2Types, EveryValueKeepsItsValueAndTheNotesStay) {
  const TypeCase& c = GetParam();
  krtool::SourceColumn column;
  column.name = "c";
  krtool::ParseDeclaredType(c.declared, column);
  krtool::ColumnStats stats;
  // Every value has to be observed before the choice, which sees the values only through these
  // statistics.
  for (const auto& v : c.values) krtool::Observe(stats, v);
  const krtool::TypeChoice choice = krtool::ChooseType(column, false, stats, kr::test::FittedClassic(), 0);
  EXPECT_EQ(choice.target, c.target) << choice.note;
  if (c.length >= 0) {
    EXPECT_EQ(choice.length, c.length);
    EXPECT_EQ(choice.scale, c.scale);
  }
  EXPECT_TRUE(choice.fault.empty()) << choice.fault;
  for (const char* part : c.notes) EXPECT_HAS(choice.note, std::string(part));
}

// 1e40 has 41 integer digits and 12.5 adds one decimal, so 42 digits are needed and DECIMAL's 38
// do not suffice; 1e30 has 31 digits and gives DECIMAL(31,0). DATETIME would turn .999 into the
// next full second and .001 into .000, hence DATETIME2(3), while .003 is one of its own steps and
// needs no change. The number -62135596800 is the first day of year 1 in Unix seconds, before
// DATETIME's range begins in 1753.
INSTANTIATE_TEST_SUITE_P(
    Trial2, Trial2Types,
    ::testing::Values(
        // Above 38 digits the column is written as DECIMAL(38,s).
        TypeCase{"Numeric50HoldingMoreThan36IntegerDigits", "NUMERIC(50,2)", {Real(1e40), Real(12.5), Int(3)}, "FLOAT", -1, 0,
                 {"needs 42 digits", "FLOAT"}},
        TypeCase{"Numeric50WhoseValuesFitDecimal38", "NUMERIC(50,2)", {Real(12.5), Int(3)}, "", -1, 0, {}},
        TypeCase{"Numeric50WhoseValuesFitASmallerDecimal", "DECIMAL(50,10)", {Real(1e30), Int(3)}, "DECIMAL", 31, 0, {}},
        TypeCase{"Numeric40OfIntegers", "NUMERIC(40)", {Int(INT64_MAX)}, "", -1, 0, {}},
        // DATETIME keeps 1/300 s, for numbers read as dates as for texts.
        TypeCase{"UnixSecondsWithMilliseconds", "DATETIME", {Real(1700000000.999)}, "DATETIME2", 3, 0,
                 {"fractions of a second that DATETIME rounds: DATETIME2(3)", "1 number read as Unix seconds"}},
        TypeCase{"UnixMilliseconds", "DATETIME", {Int(1700000000001), Text("2024-01-01 10:00:00")}, "DATETIME2", 3, 0,
                 {"DATETIME2(3)", "1 number read as Unix milliseconds"}},
        TypeCase{"JulianDayWithMilliseconds", "DATETIME", {Real(2460370.99999999)}, "DATETIME2", 3, 0,
                 {"DATETIME2(3)", "read as a Julian day number"}},
        TypeCase{"UnixMillisecondsDatetimeKeeps", "DATETIME", {Int(1700000000003), Int(1700000000000)}, "", -1, 0,
                 {"2 numbers read as Unix milliseconds"}},
        TypeCase{"UnixSecondsWhole", "DATETIME", {Int(1700000000)}, "", -1, 0, {"1 number read as Unix seconds"}},
        // The note on how numbers were read stays beside the others.
        TypeCase{"NumbersBefore1753", "TIMESTAMP", {Int(-62135596800), Int(1700000000000), Text("2024-01-01")}, "DATETIME2",
                 -1, 0, {"dates before 1753", "1 number read as Unix seconds, 1 read as Unix milliseconds"}}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST_F(Trial2Copy, WideNumbersAndMillisecondsArriveAsTheyAre) {
  ASSERT_EQ(Copy("CREATE TABLE t (id INTEGER PRIMARY KEY, big NUMERIC(50,2));"
                 "INSERT INTO t VALUES (1,1e40),(2,12.5),(3,3);"
                 "CREATE TABLE e (id INTEGER PRIMARY KEY, at DATETIME);"
                 "INSERT INTO e VALUES (1,1700000000.999),(2,1700000000001),(3,'2024-01-01 10:00:00');"),
            0)
      << messages_;
  // The values need 42 digits together, as in the type case above.
  EXPECT_HAS(script_, "[big] FLOAT NULL");
  EXPECT_EQ(script_.find("DECIMAL(38"), std::string::npos) << script_;
  EXPECT_HAS(script_, "(1,1E+40)");
  EXPECT_HAS(script_, "[at] DATETIME2(3) NULL");
  // 1700000000 seconds is 22:13:20 on that day; the second row reaches the same second from
  // milliseconds.
  EXPECT_HAS(script_, "'2023-11-14T22:13:20.999'");
  EXPECT_HAS(script_, "'2023-11-14T22:13:20.001'");
  EXPECT_HAS(messages_, "1 number read as Unix seconds, 1 read as Unix milliseconds");
}

}  // namespace
