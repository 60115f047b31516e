// The one key of a table that chunked reading, UPDATE and DELETE use: the
// primary key, else a unique index of NOT NULL columns without filter, else
// none; a row with a NULL in the key is found by all its values.

#include <gtest/gtest.h>

#include "data/RecordsetFixture.h"
#include "frame/KRFormat.h"
#include "model/KRFieldInfo.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

// One table description with the key expected for it. The cases below fill the members by
// position, so a member added anywhere but at the end shifts the values of every case.
struct KeyCase {
  const char* name;
  std::vector<Col> columns;
  std::vector<Idx> indexes;
  std::vector<int> unselected;  // columns the application does not write
  // One value for each column, in column order, because Rows() takes its fields from the table.
  std::vector<Variant> row;     // the current row
  Texts key;                    // the key columns chosen for the row; empty: none
  // Kept apart from key because it decides whether the read starts with "select top 1 " and
  // whether a second chunk is asked for at all.
  bool chunkedByKey;            // chunks continue on the table key
};

// GoogleTest finds this by the namespace of KeyCase and shows the name in messages instead of the
// bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// The text after the statement's WHERE.
KRString Condition(const KRString& statement) {
  // The searched text is 7 characters long with its two blanks, so at + 7 is the first character
  // of the condition. From "DELETE FROM t WHERE [a] = 1" that leaves "[a] = 1".
  const size_t at = statement.find(u" WHERE ");
  // Without a WHERE the condition is empty and names no column, so a statement that would touch
  // the whole table fails the comparison with the expected columns.
  return at == KRString::npos ? KRString() : statement.substr(at + 7);
}

}  // namespace

class RecordsetKeyTest : public RecordsetTest,
                         public ::testing::WithParamInterface<std::tuple<KeyCase, CursorLocation>> {
 protected:
  // The location is set first because OpenTable copies it into the connection settings. The field
  // selection can only follow OpenTable, which creates the fields it changes.
  void SetUp() override {
    location = std::get<1>(GetParam());
    const KeyCase& c = Case();
    OpenTable(u"T", c.columns, c.indexes);
    for (int column : c.unselected) table.GetField(column)->GetFieldInfo()->SetSelected(0);
    ResultSet rows = Rows();
    rows.rows.push_back(c.row);
    // The match accepts any text, so each read gets the same single row, however often it is
    // asked. It is registered after OpenTable, which needs its own catalog answers.
    server.OnMatch([](const KRString&) { return true; }, rows);
  }

  const KeyCase& Case() const { return std::get<0>(GetParam()); }

  // The columns of the table named in a statement's condition.
  Texts NamedColumns(const KRString& statement) {
    // The result is in table order, whatever order the statement uses, so the key of a case has to
    // be listed in table order too. Looking only behind WHERE keeps the SET list of an UPDATE out,
    // while an ORDER BY after the condition still counts.
    Texts named;
    const KRString condition = Condition(statement);
    // The brackets make the match exact: a column a is not found in [ab].
    for (int i = 0; i < table.GetFieldCount(); ++i)
      if (Has(condition, u"[" + table.GetFieldName(i) + u"]")) named.push_back(table.GetFieldName(i));
    return named;
  }

  // Every column the no-key form compares: all of this fixture's columns.
  Texts AllColumns() {
    Texts all;
    // Columns that are not selected are included: in PartlySelectedPrimaryKeyIsNoKey column b is
    // not written, yet the condition is still expected to compare it.
    for (int i = 0; i < table.GetFieldCount(); ++i) all.push_back(table.GetFieldName(i));
    return all;
  }
};

// Without a key several rows may hold the same values, so the statement has to carry TOP (1) to
// remove just one of them. With a key the limit must be absent, which is why the prefix is
// compared with c.key.empty() in both directions.
TEST_P(RecordsetKeyTest, DeleteNamesTheRowByTheKeyOrByAllItsValues) {
  const KeyCase& c = Case();
  cursor.Create(&table, 0);
  // Drops what opening the cursor sent, so that the first text in the log is the DELETE.
  server.ClearLog();
  ASSERT_EQ(cursor.DeleteRecord(), 1);
  ASSERT_EQ(server.Texts().size(), 1u);
  const KRString statement = server.Texts()[0];
  EXPECT_EQ(kr::StartsWith(statement, u"DELETE TOP (1) "), c.key.empty()) << kr::ToUtf8(statement);
  EXPECT_EQ(NamedColumns(statement), c.key.empty() ? AllColumns() : c.key) << kr::ToUtf8(statement);
}

TEST_P(RecordsetKeyTest, UpdateNamesTheRowByTheKeyOrByAllItsValues) {
  const KeyCase& c = Case();
  cursor.Create(&table, 0);
  server.ClearLog();
  ASSERT_EQ(cursor.Edit(), 1);
  CKRVariant value;
  value.SetText("7", DT_NUMBER);
  // The last column is selected in every case, as the only column ever deselected is the middle
  // one of three. In PartlySelectedPrimaryKeyGivesWayToAUniqueIndex it is x, the key itself, so
  // there the UPDATE sets and searches the same column.
  cursor.SetFieldValue(table.GetFieldCount() - 1, &value);
  cursor.Update(1);
  ASSERT_EQ(server.Texts().size(), 1u);
  const KRString statement = server.Texts()[0];
  EXPECT_EQ(kr::StartsWith(statement, u"UPDATE TOP (1) "), c.key.empty()) << kr::ToUtf8(statement);
  // With the first case SET names c and the condition names a and b; only the latter two are
  // collected.
  EXPECT_EQ(NamedColumns(statement), c.key.empty() ? AllColumns() : c.key) << kr::ToUtf8(statement);
}

TEST_P(RecordsetKeyTest, ChunksContinueOnTheTableKeyOrReadTheTableWhole) {
  const KeyCase& c = Case();
  // With chunks of one row the single served row fills the chunk, which is what makes a
  // continuation necessary.
  cursor.SetQuantizationParameters(1);
  const int result = cursor.GetNextRecordset(&table, nullptr, 1);
  ASSERT_FALSE(server.Texts().empty());
  // The last text is taken because the read itself comes after anything the cursor may ask
  // beforehand.
  const KRString first = server.Texts().back();
  EXPECT_EQ(kr::StartsWith(first, u"select top 1 "), c.chunkedByKey) << kr::ToUtf8(first);
  if (!c.chunkedByKey) {
    EXPECT_EQ(result, 0);  // the whole table is the one and last chunk
    return;
  }
  // A full chunk reports 1, as further rows may follow it.
  EXPECT_EQ(result, 1);
  cursor.MoveNext();
  // The result is not checked: the server hands out the same row again, so this walk would not
  // end, and only the text of the continuation matters.
  cursor.GetNextRecordset(&table, nullptr, 1);
  EXPECT_EQ(NamedColumns(server.Texts().back()), c.key) << kr::ToUtf8(server.Texts().back());
}

// Nine cases under two locations make 18 runs of each test. The second case lists the unique index
// before the primary key, so taking the first index found would fail. The two nullable cases
// differ only in the row, NULL or 3, which shows that the column's nullability decides and not the
// current value.
INSTANTIATE_TEST_SUITE_P(
    Choices, RecordsetKeyTest,
    ::testing::Combine(::testing::Values(
        KeyCase{"PrimaryKeyBeforeAOneColumnUniqueIndex",
                {{u"a", u"int"}, {u"b", u"int"}, {u"c", u"int", true}},
                {{u"PK_T", {u"a", u"b"}, true, true}, {u"UQ_c", {u"c"}, false, true}},
                {},
                {Variant::I4(1), Variant::I4(2), Variant::I4(3)},
                {u"a", u"b"},
                true},
        KeyCase{"FilteredUniqueIndexIsNoKeyBesideAPrimaryKey",
                {{u"a", u"int"}, {u"b", u"int"}, {u"c", u"int", true}},
                {{u"UQ_c", {u"c"}, false, true, u"([c] IS NOT NULL)"}, {u"PK_T", {u"a", u"b"}, true, true}},
                {},
                {Variant::I4(1), Variant::I4(2), Variant::Null()},
                {u"a", u"b"},
                true},
        KeyCase{"NotNullUniqueIndexWithoutPrimaryKey",
                {{u"c", u"int"}, {u"x", u"int", true}},
                {{u"UQ_c", {u"c"}, false, true}},
                {},
                {Variant::I4(3), Variant::I4(4)},
                {u"c"},
                true},
        KeyCase{"NullableUniqueIndexIsNoKey",
                {{u"c", u"int", true}, {u"x", u"int", true}},
                {{u"UQ_c", {u"c"}, false, true}},
                {},
                {Variant::Null(), Variant::I4(4)},
                {},
                false},
        KeyCase{"NullableUniqueIndexIsNoKeyAlsoForARowWithAValue",
                {{u"c", u"int", true}, {u"x", u"int", true}},
                {{u"UQ_c", {u"c"}, false, true}},
                {},
                {Variant::I4(3), Variant::I4(4)},
                {},
                false},
        KeyCase{"FilteredUniqueIndexOfNotNullColumnsIsNoKey",
                {{u"c", u"int"}, {u"x", u"int", true}},
                {{u"UQ_c", {u"c"}, false, true, u"([x]>(0))"}},
                {},
                {Variant::I4(3), Variant::I4(4)},
                {},
                false},
        KeyCase{"PartlySelectedPrimaryKeyIsNoKey",
                {{u"a", u"int"}, {u"b", u"int"}, {u"x", u"int", true}},
                {{u"PK_T", {u"a", u"b"}, true, true}},
                {1},
                {Variant::I4(1), Variant::I4(2), Variant::I4(4)},
                {},
                false},
        KeyCase{"PartlySelectedPrimaryKeyGivesWayToAUniqueIndex",
                {{u"a", u"int"}, {u"b", u"int"}, {u"x", u"int"}},
                {{u"PK_T", {u"a", u"b"}, true, true}, {u"UQ_x", {u"x"}, false, true}},
                {1},
                {Variant::I4(1), Variant::I4(2), Variant::I4(4)},
                {u"x"},
                true},
        KeyCase{"NonUniqueIndexIsNoKey",
                {{u"a", u"int"}, {u"x", u"int", true}},
                {{u"IX_a", {u"a"}, false, false}},
                {},
                {Variant::I4(1), Variant::I4(4)},
                {},
                false}),
                       ::testing::Values(CL_CLIENT, CL_SERVER)),
    [](const ::testing::TestParamInfo<std::tuple<KeyCase, CursorLocation>>& info) {
      // Each case occurs once per location, so the suffix keeps the test names unique, as in
      // NonUniqueIndexIsNoKey_server. GoogleTest accepts only letters, digits and underscores
      // here.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == CL_SERVER ? "_server" : "_client");
    });

// A row whose key reads NULL (a description that allows what the server
// does not, or a key column read as NULL) is found by all its values: "="
// with NULL matches nothing and IS NULL every NULL row.
TEST_F(RecordsetTest, RowWithANullInTheKeyIsFoundByAllItsValues) {
  // Column a is described as NOT NULL, so PK_T qualifies as the table key; only the NULL in the
  // row makes it unusable.
  OpenTable(u"T", {{u"a", u"int"}, {u"x", u"int", true}}, {{u"PK_T", {u"a"}, true, true}});
  ResultSet rows = Rows();
  rows.Row({Variant::Null(), Variant::I4(4)});
  server.On(u"[sales].[T]", rows);
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.DeleteRecord();
  ASSERT_EQ(server.Texts().size(), 1u);
  EXPECT_TRUE(kr::StartsWith(server.Texts()[0], u"DELETE TOP (1) ")) << kr::ToUtf8(server.Texts()[0]);
  cursor.Edit();
  CKRVariant value;
  value.SetText("7", DT_NUMBER);
  cursor.SetFieldValue(1, &value);
  cursor.Update(1);
  // The log is not cleared after the DELETE, so the UPDATE is the second text.
  ASSERT_EQ(server.Texts().size(), 2u);
  EXPECT_TRUE(kr::StartsWith(server.Texts()[1], u"UPDATE TOP (1) ")) << kr::ToUtf8(server.Texts()[1]);
}

// 250 rows whose filtered unique column is NULL, chunk size 100: the chunks
// continue on the primary key and every row is read once.
TEST_F(RecordsetTest, NullRowsOfAFilteredUniqueIndexAreAllReadInChunks) {
  OpenTable(u"T", {{u"a", u"int"}, {u"b", u"int"}, {u"c", u"nvarchar", true, 20}},
            {{u"UQ_c", {u"c"}, false, true, u"([c] IS NOT NULL)"}, {u"PK_T", {u"a", u"b"}, true, true}});
  // Column a is 1 in every row, so progress depends on b alone: a continuation by "[a] > 1" only
  // would lose all rows after the first chunk.
  auto chunk = [&](int first, int last) {
    ResultSet r = Rows();
    for (int b = first; b <= last; ++b) r.Row({Variant::I4(1), Variant::I4(b), Variant::Null()});
    return r;
  };
  // The chunk size is not set, so the cursor's default of 100 applies. The blanks belong to the
  // expected statement text.
  const KRString head = u"select top 100 * from [sales].[T]   ";
  server.On(head + u"ORDER BY [a], [b] ", chunk(1, 100));
  // The last row read is (1, 100). The condition lets (1, 101) through by its second half and
  // keeps (1, 100) itself out.
  server.On(head + u"WHERE ([a] > 1 OR ([a] = 1 AND [b] > 100))  ORDER BY [a], [b] ", chunk(101, 200));
  // These 50 rows do not fill a chunk of 100, so the walk ends here without a fourth statement.
  server.On(head + u"WHERE ([a] > 1 OR ([a] = 1 AND [b] > 200))  ORDER BY [a], [b] ", chunk(201, 250));
  int read = 0;
  // The limit of 10 calls turns a walk that never reports its end into a failed count instead of a
  // hanging test.
  for (int calls = 0, more = 1; more == 1 && calls < 10; ++calls) {
    more = cursor.GetNextRecordset(&table, nullptr, 1);
    for (; !cursor.GetEOF(); cursor.MoveNext()) ++read;
  }
  EXPECT_EQ(read, 250);
  EXPECT_EQ(server.Texts().size(), 3u);
}

// ---------------------------------------------------------------- code pages of text keys

struct CollationCase {
  const char* name;
  const char16_t* type;
  const char16_t* columnCollation;  // nullptr: the server reports none
  // Only the literal; the test puts the rest of the statement around it.
  const char16_t* expected;         // the continuation after the key Жук
};

void PrintTo(const CollationCase& c, std::ostream* os) { *os << c.name; }

class RecordsetKeyCollationTest : public RecordsetTest, public ::testing::WithParamInterface<CollationCase> {};

// A plain literal is read in the database's code page: a key of another
// code page would continue from "???" and rows would be skipped or repeated.
TEST_P(RecordsetKeyCollationTest, ContinuationLiteralFollowsTheColumnCollation) {
  const CollationCase& c = GetParam();
  // The length 50 returns in the expected VARCHAR(50) and CHAR(50).
  OpenTable(u"T", {{u"Name", c.type, false, 50}}, {{u"PK_T", {u"Name"}, true, true}});
  ResultSet collations = ResultSet::Columns({u"COLUMN_NAME", u"COLLATION_NAME", u"database_collation"});
  // The database collation is the same in every case, so the column's collation alone decides the
  // form of the literal. With nullptr the result stays empty.
  if (c.columnCollation != nullptr) collations.TextRow({u"Name", c.columnCollation, u"Latin1_General_CI_AS"});
  server.OnMatch([](const KRString& t) { return Has(t, u"[COLLATION_NAME] IS NOT NULL"); }, collations);
  cursor.SetQuantizationParameters(1);
  ResultSet rows = Rows();
  rows.Row({Variant::Bstr(u"Жук")});
  server.OnMatch([](const KRString& t) { return Has(t, u"select top 1 "); }, rows);
  cursor.GetNextRecordset(&table, nullptr, 1);
  cursor.MoveNext();
  // The first chunk has no condition, so the key literal only appears in this second read.
  cursor.GetNextRecordset(&table, nullptr, 1);
  EXPECT_EQ(server.Texts().back(),
            KRString(u"select top 1 * from [sales].[T]   WHERE [Name] > ") + c.expected + u"  ORDER BY [Name] ");
  // OpenTable cleared the log, so the first text shows that the collations are asked for before
  // the first chunk is read.
  EXPECT_EQ(server.Texts().front(),
            u"SELECT [COLUMN_NAME], [COLLATION_NAME], CONVERT(nvarchar(128), DATABASEPROPERTYEX(DB_NAME(), "
            u"'Collation')) AS [database_collation] FROM INFORMATION_SCHEMA.COLUMNS WHERE [TABLE_SCHEMA] = N'sales' "
            u"AND [TABLE_NAME] = N'T' AND [COLLATION_NAME] IS NOT NULL");
}

// Cyrillic and Greek differ from the Latin1 database and need the cast; a difference in letter
// case alone does not. A collation name stands unquoted in the statement, so a reported text that
// is not a plain name is left out and the literal stays plain.
INSTANTIATE_TEST_SUITE_P(
    Collations, RecordsetKeyCollationTest,
    ::testing::Values(
        CollationCase{"OtherCodePageVarchar", u"varchar", u"Cyrillic_General_CI_AS",
                      u"CAST(N'Жук' COLLATE Cyrillic_General_CI_AS AS VARCHAR(50))"},
        CollationCase{"OtherCodePageChar", u"char", u"Greek_CS_AS", u"CAST(N'Жук' COLLATE Greek_CS_AS AS CHAR(50))"},
        CollationCase{"DatabaseCollationStaysPlain", u"varchar", u"Latin1_General_CI_AS", u"'Жук'"},
        CollationCase{"DatabaseCollationInOtherCaseStaysPlain", u"varchar", u"latin1_general_ci_as", u"'Жук'"},
        CollationCase{"UnknownCollationStaysPlain", u"varchar", nullptr, u"'Жук'"},
        CollationCase{"NameThatIsNoCollationIsNotWritten", u"varchar", u"x AS INT)) OR (1=1", u"'Жук'"}),
    [](const ::testing::TestParamInfo<CollationCase>& info) { return info.param.name; });

// Unicode keys need no collation: nothing is asked.
TEST_F(RecordsetTest, UnicodeKeyAsksForNoCollation) {
  OpenTable(u"T", {{u"Name", u"nvarchar", false, 50}}, {{u"PK_T", {u"Name"}, true, true}});
  cursor.GetNextRecordset(&table, nullptr, 1);
  // The chunk itself is the only statement; a collation question would make it two.
  ASSERT_EQ(server.Texts().size(), 1u);
  EXPECT_TRUE(kr::StartsWith(server.Texts()[0], u"select top 100 ")) << kr::ToUtf8(server.Texts()[0]);
}
