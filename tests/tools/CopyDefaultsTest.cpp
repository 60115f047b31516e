// The copy's default choices for a database that keeps receiving rows: room
// to grow for key texts and numbers without precision, current types, and
// the options that give the earlier choices back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "Commands.h"
#include "Copy.h"
#include "CopyTestSupport.h"

namespace {

// One copy run: the source, the extra options, and what the output must and must not contain. The
// texts are compared as plain substrings, so their order does not matter, but spacing does, such
// as the two blanks before DEFAULT.
struct Case {
  const char* name;
  // SQL statements, not a database file: they are written to source.sql and the copy command reads
  // that.
  const char* sqlite;
  std::vector<std::string> options;
  std::vector<std::string> expected;  // texts of the script
  std::vector<std::string> absent;    // texts the script must not hold
  // The default lets a case without expected messages leave this field out.
  std::vector<std::string> said = {};  // texts of the notes and warnings
};

// Makes GoogleTest show a failing case by its name instead of dumping the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The fixture base provides the temporary folder and the two output streams. WithParamInterface
// adds only the parameter, because the base is already a test class and TestWithParam would bring
// in a second one.
class CopyDefaults : public kr::test::CopyToolTest, public ::testing::WithParamInterface<Case> {
 protected:
  // Runs the whole copy command on the case's source and returns the script it wrote. Scripts that
  // are not empty also go into the corpus. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value; after a failed run the caller therefore still makes its
  // comparisons.
  std::string CopyOf(const Case& c) {
    const auto source = dir_.path() / "source.sql";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(source) << c.sqlite;
    const auto target = dir_.path() / "out.sql";
    // The "script:" prefix selects a script file as the target. The case's options are appended
    // last.
    std::vector<std::string> args = {"copy", source.string(), "--to", "script:" + target.string(), "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(krtool::RunCommand(args, out_, err_), 0) << err_.str();
    const std::string script = kr::test::ReadFile(target);
    if (!script.empty()) kr::test::AddToCorpus(script);
    return script;
  }
};

// Notes and warnings are looked for in the error stream, although the run is made with --quiet.
TEST_P(CopyDefaults, TheScriptMakesTheExpectedChoices) {
  const Case& c = GetParam();
  const std::string script = CopyOf(c);
  for (const auto& e : c.expected) EXPECT_NE(script.find(e), std::string::npos) << e << "\n" << script;
  for (const auto& a : c.absent) EXPECT_EQ(script.find(a), std::string::npos) << a << "\n" << script;
  for (const auto& m : c.said) EXPECT_NE(err_.str().find(m), std::string::npos) << m << "\n" << err_.str();
}

// The longest code, 'kitchen', has 7 characters. NVARCHAR(7) is thus the tight fit, which the
// default must avoid and --fit-to-data must produce.
const char* const kCodes =
    "CREATE TABLE category (code TEXT PRIMARY KEY, label TEXT);"
    "INSERT INTO category VALUES ('kitchen', 'Kitchen'), ('tea', 'Tea');";
// 12.25 needs four digits, two of them after the point: DECIMAL(4,2) when fitted, DECIMAL(38,2) by
// default. 0.125 raises the scale of discount to 3. The column fixed declares its precision and
// keeps DECIMAL(10,2).
const char* const kAmounts =
    "CREATE TABLE line (id INTEGER PRIMARY KEY, amount NUMERIC, discount DECIMAL, fixed DECIMAL(10,2));"
    "INSERT INTO line VALUES (1, 12.25, 0.125, 4.95), (2, 3, 0.1, 1);";
// The column at holds whole seconds and gets DATETIME2(3), while fine has six fraction digits and
// needs DATETIME2(6). The same table runs with the default, with --classic and with both older
// targets, so the type choices can be compared case by case.
const char* const kKinds =
    "CREATE TABLE item (id INTEGER PRIMARY KEY, body TEXT, pic BLOB, at DATETIME, day DATE, fine DATETIME);"
    "INSERT INTO item VALUES (1, 'x', X'00FF', '2024-01-02 10:00:00', '2024-01-02', '2024-01-02 10:00:00.123456');";

// Key texts share a budget: one column gets 450 characters, which at two bytes each make 900
// bytes, and two columns get 225 each. A longer value wins over the share, so 300 characters give
// NVARCHAR(300). A text column in a separate index gets 850. Several absent texts are the choice
// of the opposite mode, which catches an option that has no effect. "DATE NULL" does not occur
// inside "DATETIME NULL", so the two can be told apart by substring.
INSTANTIATE_TEST_SUITE_P(
    Copy, CopyDefaults,
    ::testing::Values(
        Case{"OneColumnTextKeyHasRoomToGrow", kCodes, {}, {"[code] NVARCHAR(450) NOT NULL"}, {"NVARCHAR(7)"}},
        Case{"AnEmptyTableKeyIsNotOneCharacter", "CREATE TABLE k (code TEXT PRIMARY KEY);", {},
             {"[code] NVARCHAR(450) NOT NULL"}, {"NVARCHAR(1)"}},
        Case{"TwoTextKeyColumnsShareTheKey",
             "CREATE TABLE k (a TEXT, b TEXT, PRIMARY KEY (a, b)); INSERT INTO k VALUES ('x', 'y');", {},
             {"[a] NVARCHAR(225) NOT NULL", "[b] NVARCHAR(225) NOT NULL"}, {}},
        Case{"AKeyTextNeverShorterThanItsLongestValue",
             "CREATE TABLE k (a TEXT, b TEXT, PRIMARY KEY (a, b));"
             "INSERT INTO k VALUES ('x', printf('%.300c', 'y'));",
             {}, {"[b] NVARCHAR(300) NOT NULL"}, {}},
        Case{"IndexedTextTakesItsShareOfTheIndex",
             "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); CREATE INDEX t_name ON t (name);"
             "INSERT INTO t VALUES (1, 'abc');",
             {}, {"[name] NVARCHAR(850) NULL"}, {"NVARCHAR(3)"}},
        Case{"NumbersWithoutPrecisionHaveRoomToGrow", kAmounts, {},
             {"[amount] DECIMAL(38,2) NULL", "[discount] DECIMAL(38,3) NULL", "[fixed] DECIMAL(10,2) NULL"},
             {"DECIMAL(4,2)", "DECIMAL(3,2)"}},
        Case{"AnEmptyNumericIsNoFloat", "CREATE TABLE n (id INTEGER PRIMARY KEY, amount NUMERIC);", {},
             {"[amount] DECIMAL(38,0) NULL"}, {"FLOAT"}},
        Case{"FitToDataKeepsTheTightFit", kCodes, {"--fit-to-data"}, {"[code] NVARCHAR(7) NOT NULL"}, {"NVARCHAR(450)"}},
        Case{"FitToDataSizesNumbersToTheirValues", kAmounts, {"--fit-to-data"},
             {"[amount] DECIMAL(4,2) NULL", "[discount] DECIMAL(4,3) NULL"}, {"DECIMAL(38"}},
        Case{"CurrentTypesByDefault", kKinds, {},
             {"[body] NVARCHAR(MAX) NULL", "[pic] VARBINARY(MAX) NULL", "[at] DATETIME2(3) NULL", "[day] DATE NULL",
              "[fine] DATETIME2(6) NULL"},
             {"NTEXT", "IMAGE", "DATETIME NULL"}},
        // SQLite's current time is UTC unless asked for 'localtime'.
        Case{"TheCurrentTimeStaysUtc",
             "CREATE TABLE t (id INTEGER PRIMARY KEY, a DATETIME DEFAULT CURRENT_TIMESTAMP,"
             " b DATETIME DEFAULT (datetime('now','localtime')), c DATETIME DEFAULT CURRENT_DATE,"
             " d DATE DEFAULT (date('now')));",
             {},
             {"[a] DATETIME2(3) NULL  DEFAULT SYSUTCDATETIME()", "[b] DATETIME2(3) NULL  DEFAULT SYSDATETIME()",
              "[c] DATETIME2(3) NULL  DEFAULT CAST(SYSUTCDATETIME() AS date)",
              "[d] DATE NULL  DEFAULT CAST(SYSUTCDATETIME() AS date)"},
             {"getdate()"}},
        Case{"TheCurrentTimeOfAClassicDatetime",
             "CREATE TABLE t (id INTEGER PRIMARY KEY, a DATETIME DEFAULT CURRENT_TIMESTAMP, b DATETIME DEFAULT CURRENT_DATE);",
             {"--classic"},
             {"[a] DATETIME NULL  DEFAULT getutcdate()", "[b] DATETIME NULL  DEFAULT DATEADD(day,DATEDIFF(day,0,getutcdate()),0)"},
             {"getdate()"}},
        Case{"ADescendingIndexColumnStaysDescending",
             "CREATE TABLE t (id INTEGER PRIMARY KEY, at INTEGER, n INTEGER); CREATE INDEX t_at ON t (at DESC, n);",
             {}, {"INDEX [t_at] ON [dbo].[t] ([at] DESC,[n])"}, {}},
        Case{"AKeyToAMissingTableIsLeftOut",
             "CREATE TABLE c (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES gone(id)); INSERT INTO c VALUES (1, 7);",
             {}, {"INSERT INTO [dbo].[c]"}, {"FOREIGN KEY"},
             {"warning: c: a foreign key references the table gone, which does not exist: the key is not copied"}},
        Case{"AScriptForThe2000Generation", kKinds, {"--target", "2000"},
             {"[body] NTEXT NULL", "[pic] IMAGE NULL", "[at] DATETIME NULL", "[day] DATETIME NULL",
              "[fine] DATETIME NULL"},
             {"(MAX)", "DATETIME2", "DATE NULL"},
             {"warning: item.fine: DATETIME column: DATETIME, the only date type of SQL Server 2000, rounds fractions"}},
        Case{"SmallDateTimeAndDateTime2AreDates",
             "CREATE TABLE t (id INTEGER PRIMARY KEY, s SMALLDATETIME, d DATETIME2);"
             "INSERT INTO t VALUES (1, '2024-01-02 10:00:00', '2024-01-02 10:00:00.5');",
             {}, {"[s] DATETIME2(3) NULL", "[d] DATETIME2(3) NULL", "'2024-01-02T10:00:00'"}, {"NVARCHAR"}},
        Case{"AScriptForThe2005Generation", kKinds, {"--target", "2005"},
             {"[body] NVARCHAR(MAX) NULL", "[pic] VARBINARY(MAX) NULL", "[at] DATETIME NULL", "[day] DATETIME NULL"},
             {"DATETIME2", "DATE NULL"}},
        Case{"ReplacingIn2000ScriptUsesItsSystemTables", kCodes, {"--target", "2000", "--replace"},
             {"FROM sysobjects k JOIN sysobjects o ON o.id = k.parent_obj", "OBJECT_ID(N'[dbo].[category]')"},
             {"sys.foreign_keys"}},
        Case{"ClassicGivesTheEarlierTypes", kKinds, {"--classic"},
             {"[body] NTEXT NULL", "[pic] IMAGE NULL", "[at] DATETIME NULL", "[day] DATETIME NULL"},
             {"VARBINARY(MAX)", "DATE NULL"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Values the copy would change stop it before anything is written, naming
// the row; an option says what to make of them instead.
struct StopCase {
  // Used as the suffix of the test name: unique within the suite, and only letters, digits and
  // underscores.
  const char* name;
  const char* sqlite;
  std::vector<std::string> options;
  // The exit status expected from the command: 0 when the script is written, 1 when the data stops
  // the copy.
  int status;
  std::vector<std::string> said;      // texts of the messages
  // Has to stay empty when status is not 0, because no script exists then to search in.
  std::vector<std::string> expected;  // texts of the script (when written)
  std::vector<std::string> absent = {};
};

// Shows the case name in failure messages, as for Case above.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CopyStops : public kr::test::CopyToolTest, public ::testing::WithParamInterface<StopCase> {};

// Covers both outcomes with the same steps: a stopped copy must explain itself and leave no file,
// a finished one must name what it changed or left out and write the expected script.
TEST_P(CopyStops, NothingIsChangedWithoutAWord) {
  const StopCase& c = GetParam();
  const auto source = dir_.path() / "source.sql";
  std::ofstream(source) << c.sqlite;
  const auto target = dir_.path() / "out.sql";
  std::vector<std::string> args = {"copy", source.string(), "--to", "script:" + target.string(), "--quiet"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  EXPECT_EQ(krtool::RunCommand(args, out_, err_), c.status) << err_.str();
  for (const auto& m : c.said) EXPECT_NE(err_.str().find(m), std::string::npos) << m << "\n" << err_.str();
  const std::string script = kr::test::ReadFile(target);
  if (c.status != 0) {
    // The file must not exist at all. Checking the script for emptiness would also accept a target
    // that was created and then abandoned.
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  if (!script.empty()) kr::test::AddToCorpus(script);
  for (const auto& e : c.expected) EXPECT_NE(script.find(e), std::string::npos) << e << "\n" << script;
  for (const auto& a : c.absent) EXPECT_EQ(script.find(a), std::string::npos) << a << "\n" << script;
}

// Row 2 ends in the byte E9, which in UTF-8 announces two more bytes that do not follow. The cast
// makes SQLite store the bytes as text without checking them, so the column is TEXT with an
// invalid value. Row 1 is valid, hence the count of 1 in the message.
const char* const kBadText =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
    "INSERT INTO t VALUES (1, 'Tea'), (2, CAST(X'436166E9' AS TEXT));";
// 1e999 is beyond the range of a double, so SQLite stores infinity, which a FLOAT column of SQL
// Server cannot hold. Row 2 is therefore the one the message names.
const char* const kInfinity =
    "CREATE TABLE m (id INTEGER PRIMARY KEY, v REAL); INSERT INTO m VALUES (1, 2.5), (2, 1e999);";

// In the generated columns a = 3 gives b = 6 and c = '3x', hence (1,3,6,N'3x'). Table a handed out
// ids 1 to 5 and keeps 1 to 3: reseeding from the highest remaining row would give 4 out again, so
// 5 is expected. Table b lost no rows and needs no reseed. Infinity is tried with each way out, as
// text and as NULL, and the two cases also cover both spellings of the option, with an equals sign
// and with a separate argument.
INSTANTIATE_TEST_SUITE_P(
    Copy, CopyStops,
    ::testing::Values(
        StopCase{"TextThatIsNotUtf8StopsTheCopy", kBadText, {}, 1,
                 {"error: t.name: TEXT column holds 1 text that is not valid UTF-8 (the first row id = 2: "
                  "X'436166E9')",
                  "--bytes-for-bad-text"},
                 {}},
        StopCase{"TextThatIsNotUtf8KeptAsBytes", kBadText, {"--bytes-for-bad-text"}, 0,
                 {"warning: t.name: TEXT column holds 1 text that is not valid UTF-8"},
                 {"[name] VARBINARY(MAX) NULL", "0x436166E9"}},
        StopCase{"ANumberColumnHoldingInfinityStopsTheCopy", kInfinity, {}, 1,
                 {"error: m.v: REAL column holds values that are not numbers (the first row id = 2: 'Inf')",
                  "--bad-values=text"},
                 {}},
        StopCase{"GeneratedColumnsKeepTheirValues",
                 "CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, b INT GENERATED ALWAYS AS (a * 2) STORED,"
                 " c TEXT AS (a || 'x')); INSERT INTO g (id, a) VALUES (1, 3);",
                 {}, 0,
                 {"warning: g.b: a generated column; its values are copied", "warning: g.c: a generated column"},
                 {"[b] BIGINT NULL", "([id],[a],[b],[c])", "(1,3,6,N'3x')"}},
        StopCase{"AFullTextTableIsCopiedAsOneTable",
                 "CREATE VIRTUAL TABLE doc USING fts5(title, body); INSERT INTO doc VALUES ('Tea', 'green and black');",
                 {}, 0,
                 {"warning: doc: a virtual table (fts5): its content is copied as a plain table; its full-text index "
                  "is not, nor are the tables that keep it (doc_"},
                 {"CREATE TABLE [dbo].[doc]", "N'green and black'"},
                 {"doc_data", "doc_idx", "doc_content", "doc_docsize", "doc_config", "[rank]"}},
        StopCase{"SharedViewsAreMadeOthersAndTriggersAreNamed",
                 "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a');"
                 "CREATE VIEW v AS SELECT id, ifnull(name, '-') || '!' AS shown FROM t WHERE id > 0 LIMIT 5;"
                 "CREATE VIEW w AS SELECT date('now') AS today;"
                 "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;",
                 {}, 0,
                 {"warning: view w is not copied: it uses the function date, which SQL Server does not share",
                  "warning: trigger tr on t is not copied"},
                 {"CREATE VIEW [dbo].[v] AS SELECT TOP (5) [id], ISNULL([name], N'-') + N'!' AS [shown] FROM [t] WHERE [id] > 0"},
                 {"CREATE VIEW [w]"}},
        // Ids 4 and 5 were handed out and deleted: they are not handed out again.
        StopCase{"AnAutoincrementTableKeepsItsHighWaterMark",
                 "CREATE TABLE a (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
                 "INSERT INTO a (v) VALUES ('1'), ('2'), ('3'), ('4'), ('5'); DELETE FROM a WHERE id > 3;"
                 "CREATE TABLE b (id INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO b DEFAULT VALUES;",
                 {}, 0, {"a.id: SQLite has handed out ids up to 5"},
                 {"DBCC CHECKIDENT (N'[dbo].[a]', RESEED, 5)"}, {"N'[dbo].[b]'"}},
        StopCase{"DatesBefore1753HaveNoTypeIn2000",
                 "CREATE TABLE o (id INTEGER PRIMARY KEY, d DATETIME); INSERT INTO o VALUES (1, '1700-01-01');",
                 {"--target", "2000"}, 1,
                 {"error: o.d: DATETIME column holds dates before 1753, which no date type of SQL Server 2000 holds; "
                  "--map DATETIME=NVARCHAR(30) keeps them as text"},
                 {}},
        StopCase{"BadValuesAsText", kInfinity, {"--bad-values=text"}, 0, {}, {"[v] NVARCHAR(MAX) NULL", "(2,N'inf')"}},
        StopCase{"BadValuesAsNull", kInfinity, {"--bad-values", "null"}, 0,
                 {"they are copied as NULL (--bad-values=null)"}, {"[v] FLOAT NULL", "(2,NULL)"}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Tests that each need steps of their own and so do not fit the tables above.
class CopyCommandLine : public kr::test::CopyToolTest {};

TEST_F(CopyCommandLine, ATargetEndingInSqlIsAScript) {
  const auto source = dir_.path() / "source.sql";
  std::ofstream(source) << kCodes;
  // There is no "script:" prefix here, and the ending is in capitals: it has to be recognised
  // without regard to case.
  const auto target = dir_.path() / "out.SQL";
  ASSERT_EQ(krtool::RunCommand({"copy", source.string(), "--to", target.string(), "--quiet"}, out_, err_), 0)
      << err_.str();
  const std::string script = kr::test::ReadFile(target);
  EXPECT_NE(script.find("CREATE TABLE [dbo].[category]"), std::string::npos) << script;
  kr::test::AddToCorpus(script);
}

// Runs the example command twice on one source, so that the options alone explain the difference:
// DECIMAL(38,2) by default, DECIMAL(4,2) when fitted to 12.25 and 3.
TEST_F(CopyCommandLine, TheExampleShowsTheChoicesOfTheCopysOptions) {
  const auto source = dir_.path() / "source.sql";
  // The two texts can simply be joined because each ends its last statement with a semicolon and
  // they create different tables.
  std::ofstream(source) << kCodes << kAmounts;
  ASSERT_EQ(krtool::RunCommand({"example", source.string()}, out_, err_), 0) << err_.str();
  const std::string byDefault = out_.str();
  EXPECT_NE(byDefault.find("DECIMAL(38,2)"), std::string::npos) << byDefault;
  // The stream collects the output of successive runs. Without emptying it, DECIMAL(38,2) from the
  // first run would still be found below.
  out_.str("");
  ASSERT_EQ(krtool::RunCommand({"example", source.string(), "--fit-to-data", "--classic"}, out_, err_), 0)
      << err_.str();
  const std::string fitted = out_.str();
  EXPECT_NE(fitted.find("DECIMAL(4,2)"), std::string::npos) << fitted;
  EXPECT_EQ(fitted.find("DECIMAL(38,2)"), std::string::npos) << fitted;
  out_.str("");
  // An unknown option gives status 2, distinct from the 1 of a copy stopped by its data.
  EXPECT_EQ(krtool::RunCommand({"example", source.string(), "--no-such-option"}, out_, err_), 2);
}

// A source written while it is copied: the copy reads one state of it.
TEST_F(CopyCommandLine, ASourceWrittenDuringTheCopyIsReadAsItWas) {
  // A real database file this time, since a second connection has to write to it while the copy
  // reads.
  const std::string file = (dir_.path() / "live.db").string();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  auto exec = [&](const char* sql) { return sqlite3_exec(writer, sql, nullptr, nullptr, nullptr); };
  // In WAL mode a writer can commit while a reader keeps the state it started from. With a
  // rollback journal the write in the callback could be blocked by the copy's open read.
  ASSERT_EQ(exec("PRAGMA journal_mode=WAL; CREATE TABLE a (id INTEGER PRIMARY KEY);"
                 "CREATE TABLE b (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO a VALUES (1);"
                 "INSERT INTO b VALUES (1, 'old');"),
            SQLITE_OK);
  // RunCopy is called directly because the callback below cannot be given on a command line.
  krtool::CopyOptions o;
  o.source = file;
  o.target = "script:" + (dir_.path() / "out.sql").string();
  o.quiet = true;
  int written = 0;
  // Runs inside RunCopy, on the same thread of control as the test's local variables it captures
  // by reference; they outlive the call.
  o.onTableCreated = [&](const krtool::CatalogTable&) {
    // A row added and one changed once the structure was read.
    if (written++ == 0) {
      // Only the first call writes. A second INSERT of id 2 would break the primary key and fail
      // the check. Each statement commits by itself, so both changes are in the file before the
      // callback returns.
      EXPECT_EQ(exec("INSERT INTO b VALUES (2, 'new'); UPDATE b SET v = 'changed' WHERE id = 1;"), SQLITE_OK);
    }
  };
  const int rc = krtool::RunCopy(o, out_, err_);
  // Closed before the status is asserted, because a failing ASSERT returns from the test at once
  // and would leave the connection open.
  sqlite3_close(writer);
  ASSERT_EQ(rc, 0) << err_.str();
  const std::string script = kr::test::ReadFile(dir_.path() / "out.sql");
  kr::test::AddToCorpus(script);
  // The row must appear with its earlier value. The two checks after it look for different leaks:
  // 'new' would show an added row, 'changed' an updated one.
  EXPECT_NE(script.find("N'old'"), std::string::npos) << script;
  EXPECT_EQ(script.find("N'new'"), std::string::npos) << script;
  EXPECT_EQ(script.find("N'changed'"), std::string::npos) << script;
}

}  // namespace
