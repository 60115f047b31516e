// Copies of SQLite files as users have them: rows whose keys point nowhere,
// cascades SQL Server refuses, NULLs and case in keys, long names, defaults.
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

using kr::test::ReadFile;
using kr::test::AddToCorpus;

// Copies small SQLite databases into SQL Server scripts and checks that data SQL Server would
// refuse is adapted, left out with a warning, or stops the copy. Each test hands its source to
// Copy, which runs the command and stores the exit code's companions: messages, script and
// batches. The helpers then locate batches, and comparing their positions shows whether a key or
// index comes before or after the rows. The parameterized groups share one test body each and use
// an empty string in a case for "nothing expected here". The last test calls the command itself
// because its target folder must not exist.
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
  // Searching backwards from position 0 can match only at the very start, so a batch that merely
  // mentions the table is not taken. No match gives an empty text, in which every later search
  // fails.
  for (const auto& b : batches)
    // A table created with indexes or keys after it comes in one transaction.
    if (b.rfind("CREATE TABLE [dbo].[" + table + "]", 0) == 0 ||
        b.rfind("SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [dbo].[" + table + "]", 0) == 0)
      return b;
  return {};
}

// Gives the position of the first batch containing the text, or the batch count if there is none.
// Positions can be compared, which is how the tests check order.
size_t IndexOf(const std::vector<std::string>& batches, const std::string& start) {
  for (size_t i = 0; i < batches.size(); ++i)
    if (batches[i].find(start) != std::string::npos) return i;
  return batches.size();
}

class TrialCopy : public kr::test::CopyToolTest {
 protected:
  // Copies the SQLite script into a SQL Server script; the script's batches
  // go through the grammar check.
  int Copy(const std::string& sqlite, std::vector<std::string> more = {}) {
    const std::string source = (dir_.path() / "source.sql").string();
    // Closed at the end of the statement, so the command reads a complete file.
    std::ofstream(source, std::ios::trunc) << sqlite;
    const std::filesystem::path target = dir_.path() / "target.sql";
    // Some tests copy twice or expect no script at all; a leftover file would be mistaken for
    // output.
    std::filesystem::remove(target);
    std::vector<std::string> args = {"copy", source, "--to", "script:" + target.string(), "--quiet",
                                     "--classic", "--fit-to-data"};
    // Appended last, so --modern in a test comes after the fixed --classic.
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out, err;
    const int rc = krtool::RunCommand(args, out, err);
    out_ = out.str();
    err_ = err.str();
    script_ = std::filesystem::exists(target) ? ReadFile(target) : std::string();
    batches_ = Batches(script_);
    // A copy that was refused may leave no script, and then there is nothing to add.
    if (!script_.empty()) AddToCorpus(script_);
    return rc;
  }
  // Joins both streams, so a test need not know whether a message went to the error or the normal
  // output.
  std::string Messages() const { return err_ + out_; }

  std::string out_, err_, script_;
  std::vector<std::string> batches_;
};

// ---------------------------------------------------------------------------
// Rows whose foreign key points nowhere.

TEST_F(TrialCopy, RowsWhoseKeyPointsNowhereAreKeptAndTheKeyIsAddedWithoutCheck) {
  // Rows 2 and 5 of c point to 99 and 98, which p lacks. Row 4 holds NULL, which references
  // nothing and so is no orphan. Table d has the same key without orphans, for comparison.
  ASSERT_EQ(Copy("CREATE TABLE p (id INTEGER PRIMARY KEY);\n"
                 "CREATE TABLE c (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES p(id));\n"
                 "CREATE TABLE d (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES p(id));\n"
                 "INSERT INTO p VALUES (1);\n"
                 "INSERT INTO c VALUES (1,1),(2,99),(3,1),(4,NULL),(5,98);\n"
                 "INSERT INTO d VALUES (1,1),(2,NULL);\n"),
            0)
      << Messages();
  // The good rows and the orphans go in one batch the server accepts: no key yet.
  const std::string c = CreateBatch(batches_, "c");
  EXPECT_EQ(c.find("FOREIGN KEY"), std::string::npos) << c;
  const size_t rows = IndexOf(batches_, " INSERT INTO [dbo].[c]");
  ASSERT_LT(rows, batches_.size()) << script_;
  // The parentheses stay open so that the check does not depend on what follows the value.
  for (const char* row : {"(1,1", "(2,99", "(3,1", "(4,NULL", "(5,98"})
    EXPECT_NE(batches_[rows].find(row), std::string::npos) << row << " in " << batches_[rows];
  const size_t key = IndexOf(batches_, "ALTER TABLE [dbo].[c] WITH NOCHECK ADD CONSTRAINT [FK_c_p] FOREIGN KEY ([pid])");
  ASSERT_LT(key, batches_.size()) << script_;
  // The key must come after the rows: WITH NOCHECK spares only rows already in the table, and
  // later inserts are checked.
  EXPECT_GT(key, rows);
  // The warning counts only real orphans and names them by rowid; the NULL in row 4 is not among
  // them.
  EXPECT_NE(Messages().find("warning: c: FK_c_p: 2 rows of c reference no row of p (rowid 2, 5)"), std::string::npos)
      << Messages();
  EXPECT_NE(Messages().find("WITH NOCHECK"), std::string::npos);
  // A key every row keeps to stays with its table, checked.
  const std::string d = CreateBatch(batches_, "d");
  EXPECT_NE(d.find("CONSTRAINT [FK_d_p] FOREIGN KEY ([pid])"), std::string::npos) << d;
  EXPECT_NE(d.find("CHECK CONSTRAINT [FK_d_p]"), std::string::npos) << d;
  // With the colon the search hits only a message about this key, not other uses of its name.
  EXPECT_EQ(Messages().find("FK_d_p:"), std::string::npos) << Messages();
}

TEST_F(TrialCopy, ASelfReferenceWithOrphansIsAddedWithoutCheckAndOneToNoKeyIsLeftOut) {
  // Row 3 has a boss 7 that does not exist, and 'zz' is no one's name. Of two keys to the same
  // table the one declared last takes the plain name, so FK_emp_emp belongs to mentor and
  // FK_emp_emp_2 to boss.
  ASSERT_EQ(Copy("CREATE TABLE emp (id INTEGER PRIMARY KEY, boss INTEGER REFERENCES emp(id), name TEXT, "
                 "mentor TEXT REFERENCES emp(name));\n"
                 "INSERT INTO emp VALUES (1, NULL, 'a', 'zz'), (2, 1, 'b', 'a'), (3, 7, 'c', NULL);\n"),
            0)
      << Messages();
  EXPECT_LT(IndexOf(batches_, "ALTER TABLE [dbo].[emp] WITH NOCHECK ADD CONSTRAINT [FK_emp_emp_2] FOREIGN KEY ([boss])"),
            batches_.size())
      << script_ << Messages();
  EXPECT_NE(Messages().find("FK_emp_emp_2: 1 row of emp references no row of emp"), std::string::npos) << Messages();
  // The key to a column without unique index is left out, and only that is said of it.
  EXPECT_NE(Messages().find("warning: emp: FK_emp_emp is not copied"), std::string::npos) << Messages();
  // The 'zz' must not be counted as an orphan, since its key is not copied anyway. The colon keeps
  // FK_emp_emp_2 from matching.
  EXPECT_EQ(Messages().find("FK_emp_emp: "), std::string::npos) << Messages();
  EXPECT_EQ(script_.find("FOREIGN KEY ([mentor])"), std::string::npos) << script_;
}

TEST_F(TrialCopy, OrphansAreFoundBesideAKeySQLiteCannotCheck) {
  // SQLite's own check refuses a table with a key to a column without unique
  // index; the other keys of the table are still checked.
  ASSERT_EQ(Copy("CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT);\n"
                 "CREATE TABLE c (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES p(id), pname TEXT REFERENCES p(name));\n"
                 "INSERT INTO p VALUES (1, 'a');\n"
                 "INSERT INTO c VALUES (1, 1, 'a'), (2, 7, 'a');\n"),
            0)
      << Messages();
  // The name ends in _2 because pname, declared later, takes the plain FK_c_p.
  EXPECT_LT(IndexOf(batches_, "ALTER TABLE [dbo].[c] WITH NOCHECK ADD CONSTRAINT [FK_c_p_2] FOREIGN KEY ([pid])"),
            batches_.size())
      << script_ << Messages();
  // The key to a column without unique index is left out, and said so.
  EXPECT_NE(Messages().find("warning: c: FK_c_p is not copied"), std::string::npos) << Messages();
  EXPECT_EQ(script_.find("FOREIGN KEY ([pname])"), std::string::npos) << script_;
  // The orphan itself is still copied with its value 7.
  EXPECT_NE(script_.find("(2,7,N'a'"), std::string::npos) << script_;
}

// ---------------------------------------------------------------------------
// Cascading actions SQL Server refuses.

struct CascadeCase {
  const char* name;
  const char* source;
  // Has the form "table: key", as in the messages; the test cuts the key's name out after the
  // colon and blank.
  const char* refusedKey;  // written with NO ACTION
  const char* keptText;    // a cascade that stays, or empty
};

void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.name; }

class Cascades : public TrialCopy, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(Cascades, TheRefusedKeyIsWrittenWithNoActionAndTheCopyGoesOn) {
  const CascadeCase& c = GetParam();
  ASSERT_EQ(Copy(c.source), 0) << Messages();
  // The expected wording is read from the library's own resource table, so a changed text there
  // does not break this test.
  const std::string message = kr::ToUtf8(kr::BuiltInResourceTable().at(141));
  EXPECT_NE(Messages().find(std::string(c.refusedKey) + ": " + message), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("written with NO ACTION"), std::string::npos) << Messages();
  // The refused key's clause carries no cascade.
  const std::string name = std::string(c.refusedKey).substr(std::string(c.refusedKey).find(": ") + 2);
  const size_t at = script_.find("[" + name + "] FOREIGN KEY");
  // Must end the test on failure, because cutting the script from a position that was not found
  // would throw.
  ASSERT_NE(at, std::string::npos) << script_;
  // The clause ends at the first comma, semicolon or line end. This works for keys of one column;
  // a list of several columns holds a comma and would cut the clause before its actions.
  const std::string clause = script_.substr(at, script_.find_first_of(",;\n", at) - at);
  EXPECT_NE(clause.find("ON UPDATE NO ACTION ON DELETE NO ACTION"), std::string::npos) << clause;
  // Only cases that keep another cascade have something to look for; the self-reference has none.
  if (*c.keptText) {
    EXPECT_NE(script_.find(c.keptText), std::string::npos) << script_;
  }
  EXPECT_EQ(Messages().find("error:"), std::string::npos) << Messages();
}

// SQL Server refuses a cascade that can reach a table by two paths or return to where it began,
// and SET NULL counts as a cascade. Giving up one key is enough, so the other keeps its action.
// The last two cases have nearly the same tables but opposite results: without rows the key to
// albums gives way, but the orphan artist 9 delays the key to artists until after the rows, and
// then that late key is the one refused.
INSTANTIATE_TEST_SUITE_P(
    Trial, Cascades,
    ::testing::Values(
        CascadeCase{"TwoSetNullKeysToOneTable",
                    "CREATE TABLE person (id INTEGER PRIMARY KEY, name TEXT);\n"
                    "CREATE TABLE msg (id INTEGER PRIMARY KEY, sender INTEGER REFERENCES person(id) ON DELETE SET NULL,"
                    " receiver INTEGER REFERENCES person(id) ON DELETE SET NULL);\n"
                    "INSERT INTO person VALUES (1, 'a'); INSERT INTO msg VALUES (1, 1, 1);\n",
                    "msg: FK_msg_person_2",
                    "[FK_msg_person] FOREIGN KEY ([receiver]) REFERENCES [dbo].[person] ( [id] ) ON UPDATE NO "
                    "ACTION ON DELETE SET NULL"},
        CascadeCase{"SelfReferenceWithSetNull",
                    "CREATE TABLE \"customer list\" (id INTEGER PRIMARY KEY, referred_by INTEGER REFERENCES "
                    "\"customer list\"(id) ON DELETE SET NULL);\n"
                    "INSERT INTO \"customer list\" VALUES (1, NULL), (2, 1);\n",
                    "customer list: FK_customer list_customer list", ""},
        CascadeCase{"CycleOfTwoCascadingTables",
                    "CREATE TABLE a (id INTEGER PRIMARY KEY, b_id INTEGER REFERENCES b(id) ON DELETE CASCADE);\n"
                    "CREATE TABLE b (id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a(id) ON DELETE CASCADE);\n",
                    "a: FK_a_b",
                    "[FK_b_a] FOREIGN KEY ([a_id]) REFERENCES [dbo].[a] ( [id] ) ON UPDATE NO ACTION ON DELETE "
                    "CASCADE"},
        CascadeCase{"TwoPathsThroughAnotherTable",
                    "CREATE TABLE artists (id INTEGER PRIMARY KEY);\n"
                    "CREATE TABLE albums (id INTEGER PRIMARY KEY, artist INTEGER REFERENCES artists(id) ON DELETE "
                    "CASCADE);\n"
                    "CREATE TABLE tracks (id INTEGER PRIMARY KEY, album INTEGER REFERENCES albums(id) ON DELETE CASCADE,"
                    " artist INTEGER REFERENCES artists(id) ON DELETE CASCADE ON UPDATE CASCADE);\n",
                    "tracks: FK_tracks_albums",
                    "[FK_tracks_artists] FOREIGN KEY ([artist]) REFERENCES [dbo].[artists] ( [id] ) ON UPDATE "
                    "CASCADE ON DELETE CASCADE"},
        // The key with an orphan is added after the rows; its path is judged
        // against the keys the tables were created with.
        CascadeCase{"LateKeyGivingASecondPath",
                    "CREATE TABLE artists (id INTEGER PRIMARY KEY);\n"
                    "CREATE TABLE albums (id INTEGER PRIMARY KEY, artist INTEGER REFERENCES artists(id) ON DELETE "
                    "CASCADE);\n"
                    "CREATE TABLE tracks (id INTEGER PRIMARY KEY, album INTEGER REFERENCES albums(id) ON DELETE CASCADE,"
                    " artist INTEGER REFERENCES artists(id) ON DELETE CASCADE);\n"
                    "INSERT INTO artists VALUES (1); INSERT INTO albums VALUES (1, 1);\n"
                    "INSERT INTO tracks VALUES (1, 1, 9);\n",
                    "tracks: FK_tracks_artists",
                    "[FK_tracks_albums] FOREIGN KEY ([album]) REFERENCES [dbo].[albums] ( [id] ) ON UPDATE NO ACTION "
                    "ON DELETE CASCADE"}),
    [](const ::testing::TestParamInfo<CascadeCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// NULLs and case in keys.

TEST_F(TrialCopy, AUniqueIndexWithSeveralNullsBecomesAFilteredIndex) {
  // SQLite lets any number of NULLs into a unique index, while SQL Server takes NULLs as equal and
  // accepts one. The e-mails have two NULLs and the nicks one. In product, rows 'a' and 'b' both
  // hold ('s', NULL), which SQL Server would take as duplicates.
  ASSERT_EQ(Copy("CREATE TABLE cust (id INTEGER PRIMARY KEY, email TEXT UNIQUE, nick TEXT UNIQUE);\n"
                 "CREATE TABLE product (code VARCHAR(20) PRIMARY KEY, sku TEXT, lot INTEGER);\n"
                 "CREATE UNIQUE INDEX ux_sku ON product(sku, lot);\n"
                 "INSERT INTO cust VALUES (1,'a@x','n1'),(2,NULL,NULL),(3,NULL,'n3'),(4,'d@x','n4');\n"
                 "INSERT INTO product VALUES ('a','s',NULL),('b','s',NULL),('c',NULL,1),('d','t',2);\n"),
            0)
      << Messages();
  // Two NULL e-mails: filtered, created after the table, before the rows.
  const size_t email = IndexOf(batches_, "CREATE  UNIQUE  NONCLUSTERED  INDEX [cust_uq1] ON [dbo].[cust] ([email]) "
                                         "WHERE [email] IS NOT NULL");
  ASSERT_LT(email, batches_.size()) << script_;
  // With the index in place first, the rows are checked against it as they arrive.
  EXPECT_LT(email, IndexOf(batches_, " INSERT INTO [dbo].[cust]"));
  // The index needs its filter, so it may not also appear as a constraint inside the table's own
  // batch.
  EXPECT_EQ(CreateBatch(batches_, "cust").find("[cust_uq1]"), std::string::npos);
  EXPECT_NE(Messages().find("warning: cust: the unique index cust_uq1 (email) holds NULL in 2 rows"), std::string::npos)
      << Messages();
  // One NULL nick: the server takes it, the index stays as it was (created after the rows).
  EXPECT_LT(IndexOf(batches_, "INDEX [cust_uq2] ON [dbo].[cust] ([nick])"), batches_.size()) << script_;
  // The added WHERE would appear only if this index had been filtered as well.
  EXPECT_EQ(IndexOf(batches_, "INDEX [cust_uq2] ON [dbo].[cust] ([nick]) WHERE"), batches_.size()) << script_;
  // Two columns: rows equal apart from a NULL do not collide in SQLite.
  EXPECT_LT(IndexOf(batches_, "INDEX [product_ux_sku] ON [dbo].[product] ([sku],[lot]) WHERE [sku] IS NOT NULL AND "
                              "[lot] IS NOT NULL"),
            batches_.size())
      << script_;
}

TEST_F(TrialCopy, APrimaryKeyHoldingNullBecomesAUniqueIndexOnNullableColumns) {
  // SQLite allows NULL in a primary key that is not INTEGER, as long as the table has rowids. SQL
  // Server never does, so the key has to take another form to keep all three rows.
  ASSERT_EQ(Copy("CREATE TABLE k (code TEXT PRIMARY KEY, v INTEGER);\n"
                 "INSERT INTO k VALUES ('a',1),(NULL,2),(NULL,3);\n"),
            0)
      << Messages();
  const std::string k = CreateBatch(batches_, "k");
  // One character is enough for 'a', and the column must accept NULL.
  EXPECT_NE(k.find("[code] NVARCHAR(1) NULL"), std::string::npos) << k;
  EXPECT_EQ(k.find("PRIMARY KEY"), std::string::npos) << k;
  // The filter leaves the NULL rows out of the index, so 'a' stays unique while both NULLs are
  // accepted.
  EXPECT_LT(IndexOf(batches_, "INDEX [k_pk] ON [dbo].[k] ([code]) WHERE [code] IS NOT NULL"), batches_.size()) << script_;
  EXPECT_NE(script_.find("VALUES (N'a',1), (NULL,2), (NULL,3)"), std::string::npos);
  EXPECT_NE(Messages().find("warning: k: the primary key (code) holds NULL in 2 rows"), std::string::npos) << Messages();
}

struct FoldCase {
  const char* name;
  const char* source;
  // Part of the expected message; it may stop before the two clashing keys are named.
  const char* fault;  // empty: copied
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class KeyFolding : public TrialCopy, public ::testing::WithParamInterface<FoldCase> {};

// Each source loads in SQLite, which compares these keys byte by byte. The question is whether
// they still differ under SQL Server's comparison.
TEST_P(KeyFolding, KeysThatSQLServerTakesAsOneStopTheCopyBeforeAnythingIsWritten) {
  const FoldCase& c = GetParam();
  const int rc = Copy(c.source);
  // The first character alone tells whether a fault is expected.
  if (*c.fault == '\0') {
    EXPECT_EQ(rc, 0) << Messages();
    EXPECT_EQ(Messages().find("error:"), std::string::npos) << Messages();
    return;
  }
  EXPECT_EQ(rc, 1);
  EXPECT_NE(Messages().find(c.fault), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("nothing was copied"), std::string::npos) << Messages();
  // Stricter than looking for missing INSERTs: not even a CREATE TABLE may have been written.
  EXPECT_TRUE(script_.empty()) << script_;
}

// Case and trailing blanks do not separate keys, but leading blanks do: 'ann' equals 'ann ', while
// 'a' and ' a' stay apart. A key of several columns clashes only as a whole, so ('x',1) and
// ('X',2) are fine. Sharp s folds to "ss", and an accented letter equals its base letter plus
// combining accent, yet 'cafe' without an accent remains different. The literal with the sharp s
// is split in two because an "e" right after \x9F would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Trial, KeyFolding,
    ::testing::Values(
        FoldCase{"PrimaryKeyDifferingInCase",
                 "CREATE TABLE tag (name TEXT PRIMARY KEY) WITHOUT ROWID; INSERT INTO tag VALUES ('c++'),('C++'),('sql');",
                 "error: tag: the primary key (name) holds keys that SQL Server takes as one: 'C++' and 'c++'"},
        FoldCase{"UniqueIndexDifferingInTrailingBlanks",
                 "CREATE TABLE u (id INTEGER PRIMARY KEY, login TEXT UNIQUE); INSERT INTO u VALUES (1,'ann'),(2,'ann ');",
                 "error: u: the unique index u_uq1 (login) holds keys that SQL Server takes as one"},
        FoldCase{"TwoColumnsOnlyOneFolds",
                 "CREATE TABLE v (a TEXT, b INTEGER, PRIMARY KEY (a, b)); INSERT INTO v VALUES ('x',1),('X',2),('y',1);",
                 ""},
        FoldCase{"DistinctTexts",
                 "CREATE TABLE w (name TEXT PRIMARY KEY); INSERT INTO w VALUES ('a'),('b'),(' a');", ""},
        // Beyond ASCII: full Unicode case folding, and one form of each character.
        FoldCase{"UmlautsDifferingInCase",
                 "CREATE TABLE f (name TEXT PRIMARY KEY); INSERT INTO f VALUES ('\xC3\x84pfel'),('\xC3\xA4pfel');",
                 "error: f: the primary key (name) holds keys that SQL Server takes as one: '\xC3\x84pfel' and "
                 "'\xC3\xA4pfel'"},
        FoldCase{"SharpSAndDoubleS",
                 "CREATE TABLE s (id INTEGER PRIMARY KEY, street TEXT UNIQUE);"
                 "INSERT INTO s VALUES (1,'stra\xC3\x9F" "e'),(2,'STRASSE');",
                 "error: s: the unique index s_uq1 (street) holds keys that SQL Server takes as one"},
        FoldCase{"ComposedAndDecomposedAccents",
                 "CREATE TABLE d (name TEXT PRIMARY KEY); INSERT INTO d VALUES ('caf\xC3\xA9'),('cafe\xCC\x81');",
                 "error: d: the primary key (name) holds keys that SQL Server takes as one"},
        FoldCase{"AccentsStillCount",
                 "CREATE TABLE e (name TEXT PRIMARY KEY); INSERT INTO e VALUES ('cafe'),('caf\xC3\xA9'),('\xC3\x84');",
                 ""}),
    [](const ::testing::TestParamInfo<FoldCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Names.

TEST_F(TrialCopy, GeneratedKeyNamesAreFittedTo128CharactersAndStayApart) {
  // The parent's name has 120 + 13 = 133 characters and is too long; the child's has 126 and would
  // pass.
  const std::string a(120, 'x'), b(120, 'y');
  const std::string parent = a + "_parent_table", child = b + "_child";
  ASSERT_EQ(Copy("CREATE TABLE \"" + parent + "\" (id INTEGER PRIMARY KEY);\n"
                 "CREATE TABLE \"" + child + "\" (id INTEGER PRIMARY KEY, p1 INTEGER REFERENCES \"" + parent +
                 "\"(id), p2 INTEGER REFERENCES \"" + parent + "\"(id));\n"),
            1)
      << Messages();
  // Table names over 128 characters are the user's to change: nothing is written.
  EXPECT_NE(Messages().find("the table name has 133 characters; SQL Server takes at most 128"), std::string::npos)
      << Messages();
  // The command stops before it writes even the table whose name fits.
  EXPECT_TRUE(script_.empty());

  // Now the table names fit but the key name does not: "FK_", 70 characters, an underscore and 70
  // more make 144. Both keys link the same two tables, so simply cutting at 128 would make their
  // names equal.
  const std::string p(70, 'p'), c(70, 'c');
  ASSERT_EQ(Copy("CREATE TABLE " + p + " (id INTEGER PRIMARY KEY);\n"
                 "CREATE TABLE " + c + " (id INTEGER PRIMARY KEY, p1 INTEGER REFERENCES " + p +
                 "(id), p2 INTEGER REFERENCES " + p + "(id));\n"),
            0)
      << Messages();
  std::vector<std::string> names;
  // Walks over every foreign key in the script. From each "] FOREIGN KEY" it goes back to the
  // nearest opening bracket, and the text between the two is the constraint's name.
  for (size_t at = script_.find("] FOREIGN KEY"); at != std::string::npos; at = script_.find("] FOREIGN KEY", at + 1)) {
    const size_t open = script_.rfind('[', at);
    names.push_back(script_.substr(open + 1, at - open - 1));
  }
  // Both names are compared by index below, so the test ends here if one is missing.
  ASSERT_EQ(names.size(), 2u) << script_;
  for (const auto& n : names) {
    EXPECT_EQ(n.size(), 128u) << n;
    // The first 84 characters must survive the shortening: "FK_", the 70 of the child, an
    // underscore and 10 of the parent. What follows is left open.
    EXPECT_EQ(n.rfind("FK_" + c + "_" + p.substr(0, 10), 0), 0u) << n;
  }
  // SQL Server requires constraint names to be unique within a schema.
  EXPECT_NE(names[0], names[1]);
}

// ---------------------------------------------------------------------------
// Defaults.

struct DefaultCase {
  const char* name;
  // Placed between id and z, so a comma always follows it in the script.
  const char* column;    // the SQLite column definition
  // For a dropped default this text ends in the comma after the column, which shows that nothing
  // stands between the type and the next column.
  const char* expected;  // in the column's definition on SQL Server
  // Begins with the column's name, since the test puts "warning: t." in front.
  const char* warning;   // empty: none for the column
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

class Defaults : public TrialCopy, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(Defaults, LiteralsStayTheCurrentTimeBecomesTheServersAndOtherExpressionsAreDroppedWithAWarning) {
  const DefaultCase& c = GetParam();
  // No rows are inserted, so the column types come from the declarations alone.
  ASSERT_EQ(Copy(std::string("CREATE TABLE t (id INTEGER PRIMARY KEY, ") + c.column + ", z INTEGER);\n"), 0)
      << Messages();
  const std::string t = CreateBatch(batches_, "t");
  EXPECT_NE(t.find(c.expected), std::string::npos) << t;
  if (*c.warning) {
    EXPECT_NE(Messages().find(std::string("warning: t.") + c.warning), std::string::npos) << Messages();
    // The column has no default at all: never the expression as a text.
    EXPECT_EQ(t.find("DEFAULT"), std::string::npos) << t;
  } else {
    // Looks only for warnings about columns of t; others do not fail the case.
    EXPECT_EQ(Messages().find("warning: t."), std::string::npos) << Messages();
  }
}

// SQLite's datetime('now') and CURRENT_TIMESTAMP are in UTC, so they become getutcdate(); only
// 'localtime' gives getdate(). In a text column the time is converted to SQLite's own layout:
// style 120 in 19 characters for date and time, style 23 in 10 for the date. Length is counted on
// the value, not on the literal: 'it''s' is four characters and fits five, 'toolongdefault' has 14
// and does not. Even 1+2 is dropped, because it is an expression and not a literal, while
// parentheses around 2.5 do no harm.
INSTANTIATE_TEST_SUITE_P(
    Trial, Defaults,
    ::testing::Values(
        DefaultCase{"DatetimeNowInATextColumn", "created TEXT DEFAULT (datetime('now'))",
                    "[created] NTEXT NULL  DEFAULT CONVERT(NVARCHAR(19),getutcdate(),120)", ""},
        DefaultCase{"DateNowInATextColumn", "day TEXT DEFAULT (date('now'))",
                    "[day] NTEXT NULL  DEFAULT CONVERT(NVARCHAR(10),getutcdate(),23)", ""},
        DefaultCase{"DatetimeNowInADatetimeColumn", "at DATETIME DEFAULT (datetime('now','localtime'))",
                    "[at] DATETIME NULL  DEFAULT getdate()", ""},
        DefaultCase{"CurrentTimestamp", "at DATETIME DEFAULT CURRENT_TIMESTAMP", "[at] DATETIME NULL  DEFAULT getutcdate()",
                    ""},
        DefaultCase{"AFunctionOfSQLite", "code TEXT DEFAULT (lower('X'))", "[code] NTEXT NULL  ,",
                    "code: the default lower('X') is not copied"},
        DefaultCase{"AnExpression", "score INTEGER DEFAULT (1+2)", "[score] BIGINT NULL  ,",
                    "score: the default 1+2 is not copied"},
        DefaultCase{"ATextLongerThanTheColumn", "w VARCHAR(5) DEFAULT 'toolongdefault'", "[w] NVARCHAR(5) NULL  ,",
                    "w: the default 'toolongdefault' is not copied: it is longer than the column's 5 characters"},
        DefaultCase{"ATextThatFits", "w VARCHAR(5) DEFAULT 'it''s'", "[w] NVARCHAR(5) NULL  DEFAULT N'it''s'", ""},
        DefaultCase{"ANegativeNumber", "n INTEGER DEFAULT -3", "[n] BIGINT NULL  DEFAULT -3", ""},
        DefaultCase{"ANumberInParentheses", "n REAL DEFAULT (2.5)", "[n] FLOAT NULL  DEFAULT 2.5", ""},
        DefaultCase{"NoValueForANumber", "n INTEGER DEFAULT 'abc'", "[n] BIGINT NULL  ,",
                    "n: the default 'abc' is not copied: it is no value of the column's type"}),
    [](const ::testing::TestParamInfo<DefaultCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Smaller points.

TEST_F(TrialCopy, ModernTextColumnsGiveNoFalseWarning) {
  // The option --modern comes after the fixture's --classic and must win: NVARCHAR(MAX) appears
  // where the classic choice for an unfitted TEXT is NTEXT.
  ASSERT_EQ(Copy("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, data BLOB);\n"
                 "INSERT INTO t VALUES (1, 'a', X'00');\n",
                 {"--modern"}),
            0)
      << Messages();
  EXPECT_NE(CreateBatch(batches_, "t").find("[name] NVARCHAR(MAX) NOT NULL"), std::string::npos) << script_;
  // No warning of any kind is allowed here, about this table or otherwise.
  EXPECT_EQ(Messages().find("warning:"), std::string::npos) << Messages();
}

TEST_F(TrialCopy, AnIntegerKeyThatIsNoRowIdIsNoIdentity) {
  // In SQLite an INTEGER PRIMARY KEY numbers its rows itself, which is what IDENTITY stands for.
  // Two of these tables differ: the values of profile come from users, and w has no rowid to
  // generate them from.
  ASSERT_EQ(Copy("CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT);\n"
                 "CREATE TABLE profile (user_id INTEGER PRIMARY KEY REFERENCES users(id), bio TEXT);\n"
                 "CREATE TABLE w (id INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID;\n"
                 "INSERT INTO users VALUES (1, 'a'); INSERT INTO profile VALUES (1, 'b'); INSERT INTO w VALUES (5, 'c');\n"),
            0)
      << Messages();
  EXPECT_NE(CreateBatch(batches_, "users").find("[id] BIGINT IDENTITY(1,1)"), std::string::npos) << script_;
  EXPECT_NE(CreateBatch(batches_, "profile").find("[user_id] BIGINT NOT NULL"), std::string::npos) << script_;
  EXPECT_NE(CreateBatch(batches_, "w").find("[id] BIGINT NOT NULL"), std::string::npos) << script_;
  // The message gives the reason, so a user can tell why this key lost its numbering.
  EXPECT_NE(Messages().find("profile.user_id: INTEGER PRIMARY KEY without IDENTITY: it is also a foreign key to users"),
            std::string::npos)
      << Messages();
  EXPECT_NE(Messages().find("w.id: INTEGER PRIMARY KEY without IDENTITY: the table is WITHOUT ROWID"), std::string::npos);
  // The key value is inserted as given, like that of any other column.
  EXPECT_NE(script_.find("VALUES (5,N'c')"), std::string::npos) << script_;
}

TEST_F(TrialCopy, CheckConstraintsThatAreNotCopiedAreSaid) {
  // The word occurs five times in two tables, but only two are constraints: one on the column
  // total and one named pos on the table. A quoted column name and the default texts 'check' and
  // 'CHECK' must not be counted.
  ASSERT_EQ(Copy("CREATE TABLE o (id INTEGER PRIMARY KEY, total DECIMAL(12,2) CHECK (total >= 0), "
                 "\"check\" TEXT DEFAULT 'check', CONSTRAINT pos CHECK (id > 0));\n"
                 "CREATE TABLE plain (id INTEGER PRIMARY KEY, note TEXT DEFAULT 'CHECK');\n"),
            0)
      << Messages();
  EXPECT_NE(Messages().find("warning: o: 2 CHECK constraints are not copied"), std::string::npos) << Messages();
  // Here the word stands only inside a default, so the table must bring no warning.
  EXPECT_EQ(Messages().find("warning: plain:"), std::string::npos) << Messages();
}

TEST_F(TrialCopy, AScriptThatCannotBeWrittenIsSaidOnceBeforeTheSourceIsRead) {
  const std::string source = (dir_.path() / "source.sql").string();
  std::ofstream(source) << "CREATE TABLE t (id INTEGER PRIMARY KEY);\n";
  std::ostringstream out, err;
  // The folder is never created, so the script cannot be opened there. The fixture's Copy always
  // writes into the existing folder and could not produce this.
  const std::string missing = (dir_.path() / "nofolder" / "x.sql").string();
  EXPECT_EQ(krtool::RunCommand({"copy", source, "--to", "script:" + missing, "--quiet"}, out, err), 1);
  // The message names the full path and goes on to speak of the folder, which is what the user has
  // to change.
  EXPECT_NE(err.str().find("cannot write the script " + missing + ": the folder"), std::string::npos) << err.str();
  // Neither word may appear, so the failed write is not reported a second time as a broken-off
  // copy or a general error.
  EXPECT_EQ(err.str().find("incomplete"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("error:"), std::string::npos) << err.str();
}

}  // namespace
