// Type choices for SQLite columns whose values do not keep to their declared
// type: every value must fit its column, and no index or key may stop the copy
// where a sized type holds the data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Commands.h"
#include "CopyTestSupport.h"
#include "TypeChoice.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

using kr::test::AddToCorpus;
using kr::test::Int;
using kr::test::Real;
using kr::test::Text;
using kr::test::Bytes;

using krtool::ChooseType;
using krtool::ColumnStats;
using krtool::SourceColumn;
using krtool::SourceValue;

// The handle has 23 characters, the length expected wherever it outgrows VARCHAR(10).
const std::string kLong23 = "averyveryverylonghandle";
// NVARCHAR(n) ends at 4000 characters, so a text of 5000 has to go to NVARCHAR(MAX).
const std::string kText5000(5000, 'x');
const std::string kText500(500, 'x');
const std::string kText900(900, 'x');
// The length is given because the last byte is zero: built from the bare literal, the string would
// end before it and hold 8 bytes instead of 9.
const std::string kPng("\x89PNG\r\n\x1a\n\0", 9);
// The zero byte stands in the middle here, so without the length just the first byte would be
// left.
const std::string kBytes3("\xFF\x00\xDE", 3);

struct Case {
  const char* name;
  const char* declared;
  // Passed to ChooseType as its key flag. A key needs a sized type: the same BLOB declaration
  // gives VARBINARY(9) for nine bytes in a key, while an over-long text is reported as a fault.
  bool key;
  // Otherwise the longest text, in characters, that the index can take. With 850 a text of 500
  // gets NVARCHAR(500); with 425 the column keeps its long type.
  int indexChars;  // 0: no ordinary index
  std::vector<SourceValue> values;
  bool modern;
  const char* target;      // "" keeps the library's conversion of sourceType
  const char* sourceType;  // "" not checked
  int length;              // -1 not checked
  // Compared together with the length, so it goes unchecked where the length is -1.
  int scale;
  // Whether the choice must carry a fault text. The text itself is not compared, and neither is
  // that of the warning.
  bool fault;
  bool warning;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TrialChoice : public ::testing::TestWithParam<Case> {};

// Each case goes the way of a column in a copy: the declared type is parsed, the values are
// observed one by one into the statistics, and the type is then chosen from both. ChooseType never
// sees the values themselves, so whatever decides a case must have been recorded by Observe.
TEST_P(TrialChoice, EveryValueFitsItsColumn) {
  const Case& c = GetParam();
  SourceColumn column;
  column.name = "c";
  krtool::ParseDeclaredType(c.declared, column);
  ColumnStats stats;
  // A case without values would leave the statistics empty and test the declared type alone.
  for (const auto& v : c.values) krtool::Observe(stats, v);
  krtool::ChoiceOptions options;
  options.modern = c.modern;
  options.fitToData = true;
  options.badValues = krtool::ChoiceOptions::BadValuesAsText;
  const krtool::TypeChoice choice = ChooseType(column, c.key, stats, options, c.indexChars);
  // The target is compared in all cases. An empty one in the table is a real expectation, namely
  // that no type of its own was chosen, and not a skipped check.
  EXPECT_EQ(choice.target, c.target) << choice.note;
  // Looks at the first character, so an empty text skips the check.
  if (*c.sourceType) {
    EXPECT_EQ(choice.sourceType, c.sourceType);
  }
  if (c.length >= 0) {
    EXPECT_EQ(choice.length, c.length);
    EXPECT_EQ(choice.scale, c.scale);
  }
  EXPECT_EQ(!choice.fault.empty(), c.fault) << choice.fault;
  EXPECT_EQ(!choice.warning.empty(), c.warning) << choice.warning;
}

// Sizes follow the data. Int 3 and Real 2.5 need one digit before and one after the point:
// DECIMAL(2,1). 9223372036854775808 is one more than BIGINT holds and has 19 digits:
// DECIMAL(19,0). 255 in a TINYINT column fits SMALLINT, but 100000 exceeds 32767 and takes BIGINT.
// A declared size is kept while the values fit, so three bytes in VARBINARY(20) stay at 20, and
// nine bytes in VARBINARY(2) raise it to 9. Mixing bytes with texts or numbers keeps the bytes and
// adds a warning.
INSTANTIATE_TEST_SUITE_P(
    Trial, TrialChoice,
    ::testing::Values(
        // Bytes in columns of other declared types stay bytes.
        Case{"BytesInVarbinaryKeepTheirSize", "VARBINARY(20)", false, 0, {Bytes(kBytes3)}, false, "VARBINARY", "LONGBLOB", 20, 0, false, false},
        Case{"BytesInImageColumn", "IMAGE", false, 0, {Bytes(kPng)}, false, "", "LONGBLOB", -1, 0, false, false},
        Case{"BytesInPictureColumnModern", "PICTURE", false, 0, {Bytes(kPng)}, true, "VARBINARY(MAX)", "LONGBLOB", -1, 0, false, false},
        // BINARY would pad a shorter value with zeros.
        Case{"BytesInBinaryBecomeVarbinary", "BINARY(4)", false, 0, {Bytes(kBytes3)}, false, "VARBINARY", "LONGBLOB", 4, 0, false, false},
        Case{"BytesLongerThanDeclared", "VARBINARY(2)", false, 0, {Bytes(kPng)}, false, "VARBINARY", "LONGBLOB", 9, 0, false, false},
        Case{"BytesInTextColumnWithTexts", "TEXT", false, 0, {Bytes(kBytes3), Text("a")}, false, "", "LONGBLOB", -1, 0, false, true},
        Case{"BytesInKeyColumn", "BLOB", true, 0, {Bytes(kPng)}, false, "VARBINARY", "LONGBLOB", 9, 0, false, false},
        Case{"BytesInIndexedColumn", "BLOB", false, 850, {Bytes(kBytes3)}, false, "VARBINARY", "LONGBLOB", 3, 0, false, false},
        Case{"UntypedMixOfBytesNumbersAndTexts", "", false, 0, {Int(42), Text("text"), Bytes(kBytes3), Real(3.5)}, false, "", "LONGBLOB", -1, 0, false, true},
        Case{"UntypedBytesOnly", "", false, 0, {Bytes(kBytes3)}, false, "", "LONGBLOB", -1, 0, false, false},
        // SQLite keeps texts longer than VARCHAR(n).
        Case{"VarcharHoldingLongerTexts", "VARCHAR(10)", false, 0, {Text(kLong23), Text("b")}, false, "NVARCHAR", "", 23, 0, false, false},
        Case{"CharHoldingLongerTexts", "CHAR(2)", false, 0, {Text("USA")}, false, "NVARCHAR", "", 3, 0, false, false},
        Case{"VarcharHoldingVeryLongTexts", "VARCHAR(10)", false, 0, {Text(kText5000)}, false, "NVARCHAR(MAX)", "", -1, 0, false, false},
        Case{"VarcharThatHoldsItsTexts", "VARCHAR(10)", false, 0, {Text("short")}, false, "", "CHAR", -1, 0, false, false},
        Case{"VarcharKeyTooLongForAKey", "VARCHAR(10)", true, 0, {Text(kText500)}, false, "", "", -1, 0, true, false},
        Case{"VarcharIndexedTooLongForTheIndex", "VARCHAR(10)", false, 850, {Text(kText900)}, false, "NVARCHAR(MAX)", "", -1, 0, false, false},
        // Ordinary indexes on long-text columns.
        Case{"IndexedTextTakesItsLongestValue", "TEXT", false, 850, {Text(kText500)}, false, "NVARCHAR", "", 500, 0, false, false},
        Case{"IndexedTextTooLongKeepsItsType", "TEXT", false, 425, {Text(kText500)}, false, "", "TEXT", -1, 0, false, false},
        // INTEGER columns holding other numbers or texts.
        Case{"IntegerHoldingFractions", "INTEGER", false, 0, {Int(3), Real(2.5)}, false, "DECIMAL", "DECIMAL", 2, 1, false, false},
        Case{"IntegerBeyondBigint", "INTEGER", false, 0, {Real(9223372036854775808.0)}, false, "DECIMAL", "DECIMAL", 19, 0, false, false},
        Case{"UnsignedBeyondBigint", "UNSIGNED BIG INT", false, 0, {Real(18446744073709551615.0)}, false, "DECIMAL", "DECIMAL", 20, 0, false, false},
        Case{"IntegerHoldingText", "INTEGER", false, 0, {Int(1), Text("abc")}, false, "NVARCHAR(MAX)", "TEXT", -1, 0, false, false},
        Case{"IntegerKeyHoldingText", "INTEGER", true, 0, {Int(1), Text("abcde")}, false, "NVARCHAR", "TEXT", 5, 0, false, false},
        Case{"IntegerOfIntegers", "INTEGER", false, 0, {Int(-5), Int(INT64_MAX)}, false, "", "BIGINT", -1, 0, false, false},
        Case{"TinyintBeyondSmallint", "TINYINT", false, 0, {Int(100000)}, false, "", "BIGINT", -1, 0, false, false},
        Case{"TinyintWithinSmallint", "TINYINT", false, 0, {Int(255)}, false, "", "SMALLINT", -1, 0, false, false},
        Case{"RealHoldingText", "REAL", false, 0, {Real(1.5), Text("n/a")}, false, "NVARCHAR(MAX)", "TEXT", -1, 0, false, false},
        // BOOLEAN columns with words.
        Case{"BooleanWords", "BOOLEAN", false, 0, {Text("yes"), Text("no"), Int(2)}, false, "NVARCHAR(MAX)", "TEXT", -1, 0, false, false},
        Case{"BooleanTrueAndOtherNumbers", "BOOLEAN", false, 0, {Text("true"), Int(2)}, false, "NVARCHAR(MAX)", "TEXT", -1, 0, false, false},
        Case{"BooleanOfZeroOneTrue", "BOOLEAN", false, 0, {Int(0), Int(1), Text("TRUE")}, false, "BIT", "", -1, 0, false, false},
        Case{"BooleanOfSmallNumbers", "BOOLEAN", false, 0, {Int(0), Int(7)}, false, "", "SMALLINT", -1, 0, false, false},
        // DATETIME keeps 1/300 s: .999 would become the next day.
        Case{"DatetimeMilliseconds", "DATETIME", false, 0, {Text("2024-02-29 23:59:59.999")}, false, "DATETIME2", "", 3, 0, false, false},
        Case{"DatetimeLongFraction", "TIMESTAMP", false, 0, {Text("2024-03-01T10:00:00.1234567")}, false, "DATETIME2", "", 7, 0, false, false},
        Case{"TimeLongFraction", "TIME", false, 0, {Text("10:00:00.1234567")}, false, "DATETIME2", "", 7, 0, false, false},
        Case{"DatetimeFractionItKeeps", "DATETIME", false, 0, {Text("2024-01-01 00:00:00.003"), Text("2024-01-01 00:00:00.5")}, false, "", "DATETIME", -1, 0, false, false},
        Case{"ModernDateHoldingTimes", "DATE", false, 0, {Text("2024-03-01 10:30:00"), Text("2024-03-02")}, true, "DATETIME2", "", -1, 0, false, false},
        Case{"ModernDateAtMidnight", "DATE", false, 0, {Text("2024-03-01 00:00:00"), Text("2024-03-02")}, true, "DATE", "", -1, 0, false, false},
        Case{"ModernOldDateHoldingTimes", "DATE", false, 0, {Text("1700-03-01 10:30")}, true, "DATETIME2", "", -1, 0, false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(TrialChoiceOfTheUser, AMapToANumberTypeRefusesTextsBeforeAnythingIsSent) {
  krtool::ChoiceOptions options = kr::test::FittedClassic();
  // The maps go from the declared type to the type the user wants. A mapped type is not widened to
  // fit the data as a chosen one would be, so a value it cannot hold has to show up as a fault.
  options.maps["INTEGER"] = "INT";
  options.maps["BOOLEAN"] = "TINYINT";
  options.maps["FLAG"] = "BIT";
  SourceColumn integer, boolean, flag;
  krtool::ParseDeclaredType("INTEGER", integer);
  krtool::ParseDeclaredType("BOOLEAN", boolean);
  krtool::ParseDeclaredType("FLAG", flag);
  // The statistics do not belong to a column: the same three sets are tried against differently
  // mapped columns, so just the map and the values differ between the checks.
  ColumnStats words, trueFalse, numbers;
  krtool::Observe(words, Text("yes"));
  krtool::Observe(trueFalse, Text("true"));
  // The text and the number stand in one set, so the checks below cover a column that mixes both
  // spellings.
  krtool::Observe(trueFalse, Int(0));
  krtool::Observe(numbers, Int(5));
  EXPECT_FALSE(ChooseType(integer, false, words, options).fault.empty());
  // The same column and map as in the line above, now with the number 5. The fault thus comes from
  // the text and not from the map.
  EXPECT_TRUE(ChooseType(integer, false, numbers, options).fault.empty());
  // true/false of a BOOLEAN column are numbers to the copy.
  EXPECT_TRUE(ChooseType(boolean, false, trueFalse, options).fault.empty());
  EXPECT_FALSE(ChooseType(boolean, false, words, options).fault.empty());
  // 'yes' would be read as 1 and 'no' too.
  EXPECT_FALSE(ChooseType(flag, false, words, options).fault.empty());
  EXPECT_TRUE(ChooseType(flag, false, trueFalse, options).fault.empty());
}

// Foreign keys whose sides were declared with different types.
struct KeyFixture {
  // The three lists run in parallel: the first index is the table, the second the column in the
  // order of the Add calls. A test must resize all three to the same number of tables before it
  // calls Add or Choose.
  std::vector<krtool::SourceTable> tables;
  std::vector<std::vector<krtool::TypeChoice>> choices;
  std::vector<std::vector<ColumnStats>> stats;

  // Each column gets its own empty statistics, which keeps both lists in step. The returned
  // reference points into the vector and may dangle after the next Add to the same table, so it
  // should be used at once, as in Add(...).primaryKey = true.
  krtool::SourceColumn& Add(size_t table, const char* name, const char* type) {
    SourceColumn c;
    c.name = name;
    krtool::ParseDeclaredType(type, c);
    tables[table].columns.push_back(c);
    stats[table].emplace_back();
    return tables[table].columns.back();
  }
  void Choose() {
    // In this first pass each column is judged on its own. Table 0 is the referenced table in
    // these tests, and its columns count as keys even where they are not primary keys, so that its
    // texts get sized types.
    for (size_t t = 0; t < tables.size(); ++t) {
      choices[t].clear();
      for (size_t c = 0; c < tables[t].columns.size(); ++c)
        choices[t].push_back(ChooseType(tables[t].columns[c], tables[t].IsKeyColumn(tables[t].columns[c].name) || t == 0,
                                        stats[t][c], kr::test::FittedClassic()));
    }
    // The second pass changes the choices in place through the pointers handed out here. It has to
    // come after the loop: a push_back while pointers are in use could move the elements. Tests
    // read the aligned result from choices afterwards.
    krtool::AlignForeignKeys(tables, [&](size_t t, size_t c) {
      return krtool::ChoiceOf{&choices[t][c], &stats[t][c], &tables[t].columns[c]};
    });
  }
};

TEST(TrialForeignKeys, ReferencingColumnsTakeTheReferencedTypeWhereTheirValuesFit) {
  KeyFixture f;
  f.tables.resize(2);
  f.stats.resize(2);
  f.choices.resize(2);
  f.tables[0].name = "p";
  f.tables[1].name = "c1";
  // The flag is set before Choose runs, since IsKeyColumn is asked there.
  f.Add(0, "id", "INTEGER").primaryKey = true;
  f.tables[0].columns[0].autoIncrement = true;  // as the source reads an INTEGER PRIMARY KEY
  f.Add(0, "code", "TEXT");
  f.Add(0, "sku", "VARCHAR(30)");
  f.Add(1, "pid", "NUMERIC");
  f.Add(1, "pcode", "VARCHAR(50)");
  f.Add(1, "psku", "TEXT");
  f.Add(1, "pid2", "TEXT");
  f.Add(1, "bad", "TEXT");
  // The indexes are table and column, so these lines depend on the order of the Add calls above. A
  // column inserted in between would shift the values to its neighbours.
  for (const auto& v : {Int(1), Int(2)}) krtool::Observe(f.stats[0][0], v);
  krtool::Observe(f.stats[0][1], Text("abc"));
  krtool::Observe(f.stats[0][2], Text("s1"));
  krtool::Observe(f.stats[1][0], Int(2));
  krtool::Observe(f.stats[1][1], Text("abc"));
  krtool::Observe(f.stats[1][2], Text("s1"));
  krtool::Observe(f.stats[1][3], Text("1"));
  krtool::Observe(f.stats[1][4], Text("x1"));
  // Three of the five keys point at the same id: a numeric column, a text column holding integers,
  // and a text column holding a word. One referenced type thus meets values that fit and values
  // that do not.
  for (auto [col, ref] : {std::pair{"pid", "id"}, {"pcode", "code"}, {"psku", "sku"}, {"pid2", "id"}, {"bad", "id"}}) {
    krtool::SourceForeignKey k;
    k.refTable = "p";
    k.columns = {col};
    k.refColumns = {ref};
    f.tables[1].foreignKeys.push_back(k);
  }
  f.Choose();
  const auto& p = f.choices[0];
  const auto& c = f.choices[1];
  // NUMERIC holding integers takes BIGINT, as does a TEXT column of integer texts.
  EXPECT_EQ(c[0].sourceType, "BIGINT");
  EXPECT_EQ(c[0].target, "");
  EXPECT_EQ(c[3].sourceType, "BIGINT");
  EXPECT_EQ(c[3].target, "");
  // Texts: both sides the larger length.
  EXPECT_EQ(p[1].target, "NVARCHAR");
  EXPECT_EQ(p[1].length, 50);
  EXPECT_EQ(c[1].target, "");  // VARCHAR(50) is NVARCHAR(50) already
  EXPECT_EQ(c[1].sourceType, "CHAR");
  EXPECT_FALSE(p[1].note.empty());
  EXPECT_EQ(p[2].target, "");  // VARCHAR(30) stays NVARCHAR(30)
  // The opposite direction: psku is an unsized TEXT and takes the 30 of the sku it refers to.
  EXPECT_EQ(c[2].target, "NVARCHAR");
  EXPECT_EQ(c[2].length, 30);
  // A text that is no number cannot take BIGINT, and the identity stays a number: the key
  // stays as it was (the planning leaves it out).
  EXPECT_EQ(c[4].target, "NVARCHAR");
  EXPECT_EQ(c[4].length, 2);
  // Column 1 is left out because it keeps its declared type, so there is no change to explain. The
  // other three were given a type that differs from their declaration.
  for (size_t i : {0, 2, 3}) EXPECT_FALSE(c[i].note.empty()) << i;
}

TEST(TrialForeignKeys, AReferencingColumnTakesASmallTypeOnlyWhenItsIntegersFit) {
  KeyFixture f;
  f.tables.resize(2);
  f.stats.resize(2);
  f.choices.resize(2);
  f.tables[0].name = "p";
  f.tables[1].name = "c";
  f.Add(0, "id", "SMALLINT").primaryKey = true;
  f.Add(1, "text", "TEXT");
  f.Add(1, "big", "NUMERIC");
  f.Add(1, "small", "NUMERIC");
  // SMALLINT runs from -32768 to 32767. Both 99999 and 40000 lie above it, and -7 lies within. The
  // referenced value 7 plays no part in that: the values of the referencing column decide.
  krtool::Observe(f.stats[0][0], Int(7));
  krtool::Observe(f.stats[1][0], Text("99999"));
  krtool::Observe(f.stats[1][1], Int(40000));
  krtool::Observe(f.stats[1][2], Int(-7));
  for (const char* col : {"text", "big", "small"}) {
    krtool::SourceForeignKey k;
    k.refTable = "p";
    k.columns = {col};
    k.refColumns = {"id"};
    f.tables[1].foreignKeys.push_back(k);
  }
  f.Choose();
  // Where the integers do not fit, the column keeps the type chosen from its own data: text for
  // the TEXT column and DECIMAL for the NUMERIC one.
  EXPECT_EQ(f.choices[1][0].target, "NVARCHAR");
  EXPECT_EQ(f.choices[1][1].target, "DECIMAL");
  // An empty target with SMALLINT as source type means that the library's ordinary conversion
  // gives the matching type.
  EXPECT_EQ(f.choices[1][2].target, "");
  EXPECT_EQ(f.choices[1][2].sourceType, "SMALLINT");
}

// A copy into a script of the columns the user trial found.
class TrialTypesCopy : public kr::test::CopyToolTest {
 protected:
  // Copies the database the statements build into a script and returns it.
  std::string CopyOf(const std::string& sql, std::vector<std::string> extra = {}) {
    const auto source = dir_.path() / "trial.sql";
    // The temporary stream closes with this statement, so the copy finds the complete source.
    std::ofstream(source) << sql;
    const std::string target = (dir_.path() / "trial-mssql.sql").string();
    std::vector<std::string> args = {"copy", source.string(), "--to", "script:" + target, "--quiet",
                                     "--classic", "--fit-to-data"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Both streams are members and would otherwise keep the messages of an earlier copy, which a
    // later search could then find by mistake.
    out_.str("");
    err_.str("");
    // The result is stored and not checked here, so that a test can stop with its own ASSERT and
    // show the messages before it looks at the script.
    rc_ = krtool::RunCommand(args, out_, err_);
    std::ifstream in(target, std::ios::binary);
    // The extra brackets around the first iterator are needed: without them the line would declare
    // a function instead of a string.
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AddToCorpus(script);
    return script;
  }
  std::ostringstream out_, err_;
  // Starts at a value other than 0, so a test that never ran a copy does not look like a success.
  int rc_ = -1;
};

// On failure the whole text is printed along with the missing part. The test then goes on, so one
// run shows all missing parts. Both arguments may be evaluated a second time for the message, so
// they should have no side effects.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)

TEST_F(TrialTypesCopy, BytesStayBytesAndLongTextsFit) {
  const std::string script = CopyOf(
      "CREATE TABLE vb (id INTEGER PRIMARY KEY, u VARBINARY(20), img IMAGE, pic PICTURE);"
      "INSERT INTO vb VALUES (1, X'FF00DE', X'89504E470D0A1A0A00', X'FFD8FFE0');"
      "CREATE TABLE author (id INTEGER PRIMARY KEY, handle VARCHAR(10) NOT NULL, country CHAR(2), bio VARCHAR(50));"
      "INSERT INTO author VALUES (1,'averyveryverylonghandle','USA','short'),(2,'b','DE',NULL);"
      "CREATE TABLE anyc (id INTEGER PRIMARY KEY, stuff);"
      "INSERT INTO anyc VALUES (1, 42),(2,'text'),(3,X'00FF'),(4,3.5);");
  ASSERT_EQ(rc_, 0) << err_.str();
  // The declared size stays at 20 although the value has three bytes, because a fitting size is
  // not cut down to the data.
  EXPECT_HAS(script, "[u] VARBINARY(20) NULL");
  EXPECT_HAS(script, "[img] IMAGE NULL");
  EXPECT_HAS(script, "[pic] IMAGE NULL");
  // The second value ends in 00, which shows that the zero byte at the end is carried over and
  // does not end the value.
  EXPECT_HAS(script, "(1,0xFF00DE,0x89504E470D0A1A0A00,0xFFD8FFE0)");
  // Sizes that are too small are raised to the longest value, 23 for the handle and 3 for 'USA',
  // and NOT NULL is kept. The bio column fits its 50 and stays as declared.
  EXPECT_HAS(script, "[handle] NVARCHAR(23) NOT NULL");
  EXPECT_HAS(script, "[country] NVARCHAR(3) NULL");
  EXPECT_HAS(script, "[bio] NVARCHAR(50) NULL");
  EXPECT_HAS(err_.str(), "author.handle: VARCHAR(10) column holds values of 23 characters: NVARCHAR(23)");
  // The mix is kept as bytes, and the user is told.
  EXPECT_HAS(err_.str(), "warning: anyc.stuff: 2 numbers and 1 text of the column are stored as the bytes of their text");
}

TEST_F(TrialTypesCopy, IndexesAndLooseKeysNoLongerStopTheCopy) {
  // Two problems are put into one source: indexes on TEXT and BLOB columns, whose long types SQL
  // Server does not accept as index keys, and foreign keys between columns of different declared
  // types.
  const std::string script = CopyOf(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB, note TEXT);"
      "CREATE INDEX ix_name ON t(name); CREATE INDEX ix_data ON t(data); CREATE INDEX ix_note ON t(note DESC, id);"
      "INSERT INTO t VALUES (1, 'abc', X'01', 'n');"
      "CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT UNIQUE, sku VARCHAR(30) UNIQUE);"
      "CREATE TABLE c1 (id INTEGER PRIMARY KEY, pid NUMERIC REFERENCES p(id), pcode VARCHAR(50) REFERENCES p(code),"
      " psku TEXT REFERENCES p(sku), pid2 TEXT REFERENCES p(id));"
      "INSERT INTO p VALUES (1,'abc','s1'),(2,'de','s22');"
      "INSERT INTO c1 VALUES (1,1,'abc','s1','1'),(2,2,'de','s22','2');");
  ASSERT_EQ(rc_, 0) << err_.str();
  // The index calls for a sized type, and the longest value 'abc' gives the size. The data column
  // gets one byte from X'01' in the same way.
  EXPECT_HAS(script, "[name] NVARCHAR(3) NULL");
  EXPECT_HAS(script, "[data] VARBINARY(1) NULL");
  // The index name is prefixed with its table, so ix_name on t becomes t_ix_name.
  EXPECT_HAS(script, "INDEX [t_ix_name] ON [dbo].[t] ([name])");
  EXPECT_HAS(script, "INDEX [t_ix_data] ON [dbo].[t] ([data])");
  // The length comes from pcode VARCHAR(50), which refers to this column; its own longest value
  // has three characters.
  EXPECT_HAS(script, "[code] NVARCHAR(50) NULL");
  EXPECT_HAS(script, "[pid] BIGINT NULL");
  EXPECT_HAS(script, "[pcode] NVARCHAR(50) NULL");
  EXPECT_HAS(script, "[psku] NVARCHAR(30) NULL");
  EXPECT_HAS(script, "[pid2] BIGINT NULL");
  // The last cell was the text '1' in the source. Since pid2 became BIGINT it is written as a bare
  // 1 without N'', so the values have to follow the changed type as well.
  EXPECT_HAS(script, "(1,1,N'abc',N's1',1)");
}

TEST_F(TrialTypesCopy, NumbersWordsAndDatesKeepTheirValues) {
  // SQLite stores a whole number beyond its 64-bit range as a floating-point value.
  // 9223372036854775808 is 2^63, which a double holds exactly, so its digits can come back
  // unchanged.
  const std::string script = CopyOf(
      "CREATE TABLE m (id INTEGER PRIMARY KEY, q INTEGER, big INTEGER, w INTEGER);"
      "INSERT INTO m VALUES (2, 2.5, 9223372036854775808, 'abc');"
      "CREATE TABLE e (id INTEGER PRIMARY KEY, flag BOOLEAN); INSERT INTO e VALUES (1,'yes'),(2,'no'),(3,2);"
      "CREATE TABLE o (id INTEGER PRIMARY KEY, ordered DATETIME NOT NULL, at DATETIME);"
      "INSERT INTO o VALUES (1,'2024-02-29 23:59:59.999','2024-01-01 10:00:00.5');");
  ASSERT_EQ(rc_, 0) << err_.str();
  EXPECT_HAS(script, "[q] DECIMAL(2,1) NULL");
  EXPECT_HAS(script, "[big] DECIMAL(19,0) NULL");
  EXPECT_HAS(script, "[w] NVARCHAR(MAX) NULL");
  // Each column is judged separately, so one row shows a fraction, a number beyond BIGINT and a
  // word, all unrounded.
  EXPECT_HAS(script, "(2,2.5,9223372036854775808,N'abc')");
  EXPECT_HAS(script, "[flag] NVARCHAR(MAX) NULL");
  // The words turn the BOOLEAN column into text, and the number 2 in it is therefore written as
  // N'2'.
  EXPECT_HAS(script, "VALUES (1,N'yes'), (2,N'no'), (3,N'2')");
  // DATETIME counts in steps of 1/300 second. The fraction .999 is not such a step and would round
  // up to the next day, so the column gets three decimal places. The .5 in the other column is
  // exactly 150 steps, so DATETIME is kept.
  EXPECT_HAS(script, "[ordered] DATETIME2(3) NOT NULL");
  EXPECT_HAS(script, "[at] DATETIME NULL");
  EXPECT_HAS(err_.str(), "o.ordered: DATETIME column holds fractions of a second that DATETIME rounds: DATETIME2(3)");
}

TEST_F(TrialTypesCopy, ModernDateHoldingTimesBecomesDatetime2) {
  const std::string script = CopyOf(
      "CREATE TABLE dm (id INTEGER PRIMARY KEY, day DATE, d2 DATE);"
      "INSERT INTO dm VALUES (1, '2024-03-01 10:30:00', '2024-03-01');",
      {"--modern"});
  ASSERT_EQ(rc_, 0) << err_.str();
  // The time 10:30 would be lost in a DATE, so this column is widened. The next one holds a plain
  // date and stays DATE, which shows that the choice is made per column and not per table.
  EXPECT_HAS(script, "[day] DATETIME2(3) NULL");
  EXPECT_HAS(script, "[d2] DATE NULL");
}

}  // namespace
