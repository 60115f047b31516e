// Second trial of the copy: indexes over long values, --map targets that
// cannot hold the values, booleans mapped to numbers, keys that became text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "CopyTestSupport.h"
#include "frame/KRModule.h"
#include "frame/KRResources.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

// Checks what the copy does with indexes, mapped types and foreign keys when the SQLite data does
// not suit SQL Server. Copy runs the command on a source script and keeps the messages, the
// written script and its batches. The helpers split the script at its GO lines and find a batch by
// its opening or by text inside it, so the tests can say what was created, what was inserted and
// what was left out. Where a copy must be refused, the tests look for an exit code other than 0
// and for a script without any INSERT.
std::vector<std::string> Batches(const std::string& script) {
  std::vector<std::string> out;
  std::string current;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    if (line == "GO") {
      out.push_back(current);
      current.clear();
    } else {
      current += (current.empty() ? "" : "\n") + line;
    }
  }
  return out;
}

// The batch that creates the table, or empty.
std::string CreateBatch(const std::vector<std::string>& batches, const std::string& table) {
  // The closing bracket is part of the prefix, so a search for table c does not stop at a table
  // whose name merely begins with c.
  for (const auto& b : batches)
    // A table created with indexes or keys after it comes in one transaction.
    if (b.rfind("CREATE TABLE [dbo].[" + table + "]", 0) == 0 ||
        b.rfind("SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [dbo].[" + table + "]", 0) == 0)
      return b;
  return {};
}

// Finds the first batch that holds the text anywhere, not just at its start. The batch count
// stands for "not found": tests expect an index below it for text that must be there and equal to
// it for text that must not.
size_t IndexOf(const std::vector<std::string>& batches, const std::string& start) {
  for (size_t i = 0; i < batches.size(); ++i)
    if (batches[i].find(start) != std::string::npos) return i;
  return batches.size();
}

class Trial2Plan : public kr::test::CopyToolTest {
 protected:
  // Copies the SQLite script into a SQL Server script; the script's batches
  // go through the grammar check.
  int Copy(const std::string& sqlite, std::vector<std::string> more = {}) {
    const std::string source = (dir_.path() / "source.sql").string();
    std::ofstream(source, std::ios::trunc) << sqlite;
    const std::filesystem::path target = dir_.path() / "target.sql";
    // Without this, a refused copy could leave the script of an earlier call to be read below.
    std::filesystem::remove(target);
    std::vector<std::string> args = {"copy", source, "--to", "script:" + target.string(), "--quiet",
                                     "--classic", "--fit-to-data"};
    // The extra options follow the fixed ones on the command line.
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out, err;
    const int rc = krtool::RunCommand(args, out, err);
    outText_ = out.str();
    errText_ = err.str();
    script_ = std::filesystem::exists(target) ? kr::test::ReadFile(target) : std::string();
    // Rebuilt on each call, so the batches match script_ even when no script was written.
    batches_ = Batches(script_);
    if (!script_.empty()) kr::test::AddToCorpus(script_);
    return rc;
  }
  std::string Messages() const { return errText_ + outText_; }

  std::string outText_, errText_, script_;
  std::vector<std::string> batches_;
};


// ---------------------------------------------------------------------------
// Indexes over values too long for a SQL Server index key.

TEST_F(Trial2Plan, AnOrdinaryIndexOverLongValuesIsLeftOutWithAWarningAndTheRowsAreCopied) {
  // SQLite's printf repeats the character as often as the precision says. As NVARCHAR the 2000
  // characters take 4000 bytes, and c and d take 1000 bytes each, 2000 for their shared key. SQL
  // Server allows at most 1700 bytes in a nonclustered key, 900 in older versions.
  ASSERT_EQ(Copy("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, b BLOB, c TEXT, d TEXT, k TEXT);\n"
                 "CREATE INDEX ix_n ON t(name); CREATE INDEX ix_b ON t(b); CREATE INDEX ix_cd ON t(c,d);\n"
                 "CREATE INDEX ix_k ON t(k);\n"
                 "INSERT INTO t VALUES (1, printf('%.2000c','a'), zeroblob(3000), printf('%.500c','c'), "
                 "printf('%.500c','d'), 'short');\n"),
            0)
      << Messages();
  // Index names get the table's name in front, so ix_n is reported as t_ix_n.
  for (const char* index : {"t_ix_n", "t_ix_b", "t_ix_cd"}) {
    EXPECT_NE(Messages().find(std::string("warning: t: index ") + index + " is not copied: its values are too long"),
              std::string::npos)
        << index << "\n" << Messages();
    EXPECT_EQ(script_.find(std::string("[") + index + "]"), std::string::npos) << index << "\n" << script_;
  }
  // The index whose values fit is still made, and the row is copied.
  EXPECT_NE(script_.find("[t_ix_k]"), std::string::npos) << script_;
  EXPECT_LT(IndexOf(batches_, " INSERT INTO [dbo].[t]"), batches_.size()) << script_;
}

TEST_F(Trial2Plan, AUniqueIndexOverLongValuesStillStopsTheCopyBeforeAnythingIsSent) {
  // A plain index only affects speed, but a unique one is a rule on the data, so it may not be
  // dropped with a mere warning.
  EXPECT_NE(Copy("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);\n"
                 "CREATE UNIQUE INDEX ux_n ON t(name);\n"
                 "INSERT INTO t VALUES (1, printf('%.2000c','a'));\n"),
            0);
  EXPECT_NE(Messages().find("index t_ux_n"), std::string::npos) << Messages();
  EXPECT_EQ(IndexOf(batches_, "INSERT INTO"), batches_.size()) << script_;
}

// ---------------------------------------------------------------------------
// --map BOOLEAN to a number type over true/false texts.

TEST_F(Trial2Plan, ABooleanMappedToANumberTypeWritesTrueAndFalseAsOneAndZero) {
  // The column holds texts in both cases of letters, numbers and a NULL, and all of them must end
  // up in the one number type.
  ASSERT_EQ(Copy("CREATE TABLE c (id INTEGER PRIMARY KEY, vip BOOLEAN);\n"
                 "INSERT INTO c VALUES (1,'true'),(2,'FALSE'),(3,1),(4,0),(5,NULL);\n",
                 {"--map", "BOOLEAN=TINYINT"}),
            0)
      << Messages();
  EXPECT_NE(CreateBatch(batches_, "c").find("[vip] TINYINT"), std::string::npos) << script_;
  const size_t rows = IndexOf(batches_, " INSERT INTO [dbo].[c]");
  // An assertion that ends the test, because the index is used on batches_ next and the count
  // itself would be out of range.
  ASSERT_LT(rows, batches_.size()) << script_;
  // The last entry stops after the comma, so it shows that row 5 is there without fixing how its
  // NULL is written.
  for (const char* row : {"(1,1)", "(2,0)", "(3,1)", "(4,0)", "(5,"})
    EXPECT_NE(batches_[rows].find(row), std::string::npos) << row << " in " << batches_[rows];
}

// ---------------------------------------------------------------------------
// A foreign-key column that became text because of a value that is no number.

TEST_F(Trial2Plan, AKeyColumnThatBecameTextGivesTheReferencedColumnTheSameTextType) {
  // SQLite stores 'abc' in an INTEGER column as text and does not enforce foreign keys by default,
  // so this source loads.
  ASSERT_EQ(Copy("CREATE TABLE p (id INTEGER PRIMARY KEY, code INTEGER UNIQUE);\n"
                 "CREATE TABLE c (id INTEGER PRIMARY KEY, pcode INTEGER REFERENCES p(code));\n"
                 "INSERT INTO p VALUES (1, 10), (2, 20);\n"
                 "INSERT INTO c VALUES (1, 10), (2, 'abc');\n"),
            0)
      << Messages();
  // The codes of p need only two characters, but 'abc' in the other table needs three. Both sides
  // get the wider type because SQL Server wants matching types in a foreign key.
  EXPECT_NE(CreateBatch(batches_, "p").find("[code] NVARCHAR(3)"), std::string::npos) << script_;
  EXPECT_NE(CreateBatch(batches_, "c").find("[pcode] NVARCHAR(3)"), std::string::npos) << script_;
  EXPECT_NE(Messages().find("note: p.code: INTEGER key column becomes NVARCHAR(3)"), std::string::npos) << Messages();
  EXPECT_LT(IndexOf(batches_, "ADD CONSTRAINT [FK_c_p] FOREIGN KEY"), batches_.size()) << script_;
  const size_t rows = IndexOf(batches_, " INSERT INTO [dbo].[c]");
  ASSERT_LT(rows, batches_.size()) << script_;
  EXPECT_NE(batches_[rows].find("N'abc'"), std::string::npos) << batches_[rows];
}

TEST_F(Trial2Plan, AKeyColumnThatBecameTextToAnIdentityIsLeftOutWithAWarning) {
  // Here the referenced column is an identity, which must stay a number, so it cannot follow pid
  // into text. The key is given up instead, and the rows are kept.
  ASSERT_EQ(Copy("CREATE TABLE p (id INTEGER PRIMARY KEY);\n"
                 "CREATE TABLE c (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES p(id));\n"
                 "INSERT INTO p VALUES (1);\n"
                 "INSERT INTO c VALUES (1, 1), (2, 'abc');\n"),
            0)
      << Messages();
  EXPECT_NE(Messages().find("warning: c: FK_c_p is not copied: its columns hold values that are not numbers"),
            std::string::npos)
      << Messages();
  EXPECT_EQ(script_.find("FK_c_p"), std::string::npos) << script_;
  EXPECT_NE(CreateBatch(batches_, "p").find("[id] BIGINT IDENTITY"), std::string::npos) << script_;
  const size_t rows = IndexOf(batches_, " INSERT INTO [dbo].[c]");
  ASSERT_LT(rows, batches_.size()) << script_;
  EXPECT_NE(batches_[rows].find("N'abc'"), std::string::npos) << batches_[rows];
}

// ---------------------------------------------------------------------------
// --map to a type that cannot hold the column's values.

struct MapCase {
  std::string name;
  std::string sqlite;
  std::string map;
  // Each entry must occur somewhere in the messages; the refusal cases give the column and the
  // value, length or reason.
  std::vector<std::string> said;  // in the messages; empty: the copy goes on
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class Trial2MapRangeTest : public Trial2Plan, public ::testing::WithParamInterface<MapCase> {};

TEST_P(Trial2MapRangeTest, StopsBeforeAnythingIsSentNamingColumnAndValue) {
  const MapCase& c = GetParam();
  // The mapping comes as one option with its value, source type before the equals sign and target
  // type after it.
  const int rc = Copy(c.sqlite, {"--map", c.map});
  if (c.said.empty()) {
    EXPECT_EQ(rc, 0) << Messages();
    EXPECT_LT(IndexOf(batches_, " INSERT INTO [dbo].[t]"), batches_.size()) << script_;
    return;
  }
  // Any code but 0 will do here, and no rows may have been written.
  EXPECT_NE(rc, 0) << script_;
  EXPECT_EQ(IndexOf(batches_, "INSERT INTO"), batches_.size()) << script_;
  for (const auto& s : c.said) EXPECT_NE(Messages().find(s), std::string::npos) << s << "\n" << Messages();
}

// The pairs mark the limits. TINYINT takes 0 to 255, so 255 passes and -1 does not; INT ends at
// 2147483647 and REAL near 3.4e38. A text of exactly 100 characters fits NVARCHAR(100), while 30
// bytes do not fit VARBINARY(20). A DATETIME may become DATE only when its time is midnight, since
// any other time of day would be lost.
INSTANTIATE_TEST_SUITE_P(
    Trial2Plan, Trial2MapRangeTest,
    ::testing::Values(
        MapCase{"IntegerBeyondInt",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, m INTEGER); INSERT INTO t VALUES (1, 9223372036854775807);",
                "INTEGER=INT", {"t.m", "9223372036854775807"}},
        MapCase{"NegativeIntoTinyint",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, m SMALLINT); INSERT INTO t VALUES (1, 7), (2, -1);",
                "SMALLINT=TINYINT", {"t.m", "-1"}},
        MapCase{"IntegersThatFitGoOn",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, m SMALLINT); INSERT INTO t VALUES (1, 7), (2, 255);",
                "SMALLINT=TINYINT", {}},
        MapCase{"RealBeyondReal",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, r REAL); INSERT INTO t VALUES (1, 1.5), (2, 1e308);",
                "REAL=REAL", {"t.r", "1e+308"}},
        MapCase{"TextLongerThanTheTarget",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, x TEXT); INSERT INTO t VALUES (1, printf('%.9000c','a'));",
                "TEXT=NVARCHAR(100)", {"t.x", "9000 characters"}},
        MapCase{"TextsThatFitGoOn",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, x TEXT); INSERT INTO t VALUES (1, printf('%.100c','a'));",
                "TEXT=NVARCHAR(100)", {}},
        MapCase{"BytesLongerThanTheTarget",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB); INSERT INTO t VALUES (1, zeroblob(30));",
                "BLOB=VARBINARY(20)", {"t.b", "30 bytes"}},
        MapCase{"DatetimeWithTimesIntoDate",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, d DATETIME); INSERT INTO t VALUES (1, '2020-01-02 03:04:05');",
                "DATETIME=DATE", {"t.d", "times of day"}},
        MapCase{"DaysAloneIntoDateGoOn",
                "CREATE TABLE t (id INTEGER PRIMARY KEY, d DATETIME); INSERT INTO t VALUES (1, '2020-01-02 00:00:00');",
                "DATETIME=DATE", {}}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; });

}  // namespace
