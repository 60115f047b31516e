/*
 * Checks what the cursor sends when a row is updated, inserted or deleted, by comparing the fake
 * server's log with exact statement texts. A test typically opens a table on prepared rows, clears
 * the log so that the opening is not in it, begins a change with Edit, AddNew or AddBulk, stores
 * the values and sends them with Update(1); DeleteRecord acts at once. Updates and deletes name
 * the row by its key, or by its old values under TOP (1) when there is none. Prepared inserts also
 * need their columns selected after AddNew. The normalisation cases look instead at the variant
 * handed to SetFieldValue.
 */
#include <gtest/gtest.h>

#include "data/KRMSSQLRecordsetValues.h"
#include "data/RecordsetFixture.h"
#include "model/KRFieldInfo.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

CKRVariant Text(const char16_t* text, DataTypes type = DT_STRING) {
  CKRVariant v;
  v.SetText(text, type);
  return v;
}

// A NULL value has no text at all; the marker keeps it apart from an empty string in a comparison.
KRString TextOf(const CKRVariant& v) { return v.GetText() ? KRString(v.GetText()) : KRString(u"<NULL>"); }

// Id is the identity column. Name and Note differ in type so that literals show both forms: N'...'
// for NVARCHAR and '...' for VARCHAR.
std::vector<Col> Person() {
  return {{u"Id", u"int", false, 0, true}, {u"Name", u"nvarchar", true, 50}, {u"Note", u"varchar", true, 10}};
}
std::vector<Idx> PrimaryKey() { return {{u"PK_P", {u"Id"}, true, true}}; }

}  // namespace

class RecordsetWriteTest : public RecordsetTest {
 protected:
  // Leaves the cursor on the one row (1, Ann, NULL). The database decides between three-part and
  // two-part names in updates.
  void OpenPerson(const KRString& database = u"shop") {
    OpenTable(u"P", Person(), PrimaryKey(), database);
    ResultSet r = Rows();
    r.Row({Variant::I4(1), Variant::Bstr(u"Ann"), Variant::Null()});
    server.On(u"[sales].[P]", r);
    cursor.Create(&table, 0);
    server.ClearLog();
  }
  // Selects the columns the application writes.
  void Select(std::initializer_list<int> columns) {
    for (int i : columns) table.GetField(i)->GetFieldInfo()->SetSelected(1);
  }
};

TEST_F(RecordsetWriteTest, UpdateWithKeyNamesTheRowByItsKeyAndSetsTheChangedColumnsOnly) {
  OpenPerson();
  ASSERT_EQ(cursor.Edit(), 1);
  // A second Edit is refused while the first is still pending.
  EXPECT_EQ(cursor.Edit(), 0);
  CKRVariant name = Text(u"O'Brien");
  EXPECT_EQ(cursor.SetFieldValue(u"Name", &name), 1);
  EXPECT_EQ(cursor.Update(1), 1);
  // The quote inside the value is doubled, and Note is left out of SET because it was not touched.
  EXPECT_EQ(server.Texts(),
            (Texts{u"UPDATE [shop].[sales].[P] SET [Name]=N'O''Brien' WHERE [Id] = 1;"}));
  EXPECT_EQ(cursor.Update(1), 0);  // nothing pending any more
}

TEST_F(RecordsetWriteTest, UpdateWithoutDatabaseUsesTheTwoPartName) {
  OpenPerson(u"");
  cursor.Edit();
  CKRVariant note = Text(u"n");
  cursor.SetFieldValue(2, &note);
  cursor.Update(1);
  ASSERT_EQ(server.Texts().size(), 1u);
  EXPECT_EQ(server.Texts()[0], u"UPDATE [sales].[P] SET [Note]='n' WHERE [Id] = 1;");
}

TEST_F(RecordsetWriteTest, UpdateWithoutKeyComparesEveryComparableColumn) {
  // Without an index the row can only be found by its old values, so the columns cover types that
  // need a comparison of their own.
  OpenTable(u"K", {{u"N", u"nvarchar", true, 20}, {u"X", u"ntext", true}, {u"I", u"image", true},
                   {u"T", u"timestamp"}, {u"V", u"int", true}, {u"Tx", u"text", true}});
  ResultSet r = Rows();
  r.Row({Variant::Bstr(u"a"), Variant::Bstr(u"long"), Variant::Bytes({1}), Variant::Bytes({0, 1}), Variant::Null(),
         Variant::Bstr(u"t")});
  server.On(u"SELECT * FROM [sales].[K]", r);
  cursor.GetNextRecordset(&table, nullptr, 0);
  server.ClearLog();
  cursor.Edit();
  CKRVariant v = Text(u"5", DT_NUMBER);
  // V was NULL when the row was read, and the WHERE clause names that old value as IS NULL,
  // because an equals comparison with NULL finds no row. The new 5 appears in SET only.
  cursor.SetFieldValue(4, &v);
  cursor.Update(1);
  ASSERT_EQ(server.Texts().size(), 1u);
  // NTEXT and TEXT are compared whole as their (MAX) kin, IMAGE cannot be
  // compared and the row version is the server's; only the edited column is set.
  EXPECT_EQ(server.Texts()[0],
            u"UPDATE TOP (1) [shop].[sales].[K] SET [V]=5 WHERE [N] = N'a' AND CAST([X] AS NVARCHAR(MAX)) = N'long' AND "
            u"[V] IS NULL AND CAST([Tx] AS VARCHAR(MAX)) = 't';");
}

struct RowUpdateCase {
  const char* name;
  std::vector<Idx> indexes;
  const char16_t* expected;
};

void PrintTo(const RowUpdateCase& c, std::ostream* os) { *os << c.name; }

class RecordsetRowUpdateTest : public RecordsetWriteTest, public ::testing::WithParamInterface<RowUpdateCase> {};

// An edit changes the one row it was made on, also when the table holds
// several equal rows because nothing makes them unique.
TEST_P(RecordsetRowUpdateTest, UpdateChangesTheEditedRowOnly) {
  OpenTable(u"R", {{u"Id", u"int"}, {u"Code", u"varchar", false, 10}, {u"A", u"nvarchar", true, 20}},
            GetParam().indexes);
  ResultSet r = Rows();
  r.Row({Variant::I4(1), Variant::Bstr(u"c1"), Variant::Bstr(u"a")});
  r.Row({Variant::I4(1), Variant::Bstr(u"c1"), Variant::Bstr(u"a")});
  // The same two rows come back whichever index the case declares, so the index alone decides the
  // statement.
  server.On(u"[sales].[R]", r);
  cursor.Create(&table, 0);
  server.ClearLog();
  ASSERT_EQ(cursor.Edit(), 1);
  CKRVariant v = Text(u"b");
  cursor.SetFieldValue(2, &v);
  cursor.Update(1);
  // A VARCHAR row column has its collation asked for first.
  Texts changes;
  for (const KRString& t : server.Texts())
    if (!Has(t, u"INFORMATION_SCHEMA.COLUMNS")) changes.push_back(t);
  EXPECT_EQ(changes, (Texts{GetParam().expected}));
}

// A primary key or a unique index names the row by its own column and needs no TOP. Without an
// index, or with one that is not unique, the old values of the three columns are compared and TOP
// (1) limits the change to one of the equal rows; A is compared with its old N'a' while SET
// carries N'b'.
INSTANTIATE_TEST_SUITE_P(
    Keys, RecordsetRowUpdateTest,
    ::testing::Values(RowUpdateCase{"PrimaryKeyNamesTheRow", {{u"PK_R", {u"Id"}, true, true}},
                                    u"UPDATE [shop].[sales].[R] SET [A]=N'b' WHERE [Id] = 1;"},
                      RowUpdateCase{"UniqueIndexNamesTheRow", {{u"UX_R", {u"Code"}, false, true}},
                                    u"UPDATE [shop].[sales].[R] SET [A]=N'b' WHERE [Code] = 'c1';"},
                      RowUpdateCase{"WithoutKeyOneOfTheEqualRowsChanges", {},
                                    u"UPDATE TOP (1) [shop].[sales].[R] SET [A]=N'b' WHERE [Id] = 1 "
                                    u"AND [Code] = 'c1' AND [A] = N'a';"},
                      RowUpdateCase{"NonUniqueIndexIsNoKey", {{u"IX_R", {u"Id"}, false, false}},
                                    u"UPDATE TOP (1) [shop].[sales].[R] SET [A]=N'b' WHERE [Id] = 1 "
                                    u"AND [Code] = 'c1' AND [A] = N'a';"}),
    [](const ::testing::TestParamInfo<RowUpdateCase>& info) { return info.param.name; });

TEST_F(RecordsetWriteTest, DroppedChangeSendsNothing) {
  OpenPerson();
  cursor.AddNew();
  // Update(0) drops the new row, so the Update(1) after it has nothing to send and SetFieldValue
  // is refused.
  EXPECT_EQ(cursor.Update(0), 0);
  EXPECT_EQ(cursor.Update(1), 0);
  EXPECT_TRUE(server.Texts().empty());
  CKRVariant v = Text(u"x");
  EXPECT_EQ(cursor.SetFieldValue(1, &v), 0);  // not editing
}

TEST_F(RecordsetWriteTest, InsertIsPreparedOnceWithIdentityInsertAroundIt) {
  OpenPerson();
  // Two inserts on one cursor: the second must bind its own values to the same statement text, and
  // switch identity insert on again after the first switched it off.
  for (int id : {7, 8}) {
    cursor.AddNew();
    // Note is selected but gets no value, so it stays in the column list and travels as NULL.
    Select({0, 1, 2});
    CKRVariant idValue = Text(id == 7 ? u"7" : u"8", DT_NUMBER);
    CKRVariant name = Text(u"Жук");
    cursor.SetFieldValue(0, &idValue);
    cursor.SetFieldValue(1, &name);
    ASSERT_EQ(cursor.Update(1), 1);
  }
  const KRString insert = u"INSERT INTO [sales].[P] ([Id],[Name],[Note]) VALUES (?,?,?)";
  EXPECT_EQ(server.Texts(), (Texts{u"SET IDENTITY_INSERT [sales].[P] ON ", insert, u"SET IDENTITY_INSERT [sales].[P] OFF",
                                   u"SET IDENTITY_INSERT [sales].[P] ON ", insert,
                                   u"SET IDENTITY_INSERT [sales].[P] OFF"}));
  // Index 4 is the second insert: ON, insert, OFF and ON come before it. The 8 in it shows that
  // the 7 of the first was replaced.
  const Statement& command = server.Statements()[4];
  EXPECT_EQ(command.kind, Statement::Command);
  ASSERT_EQ(command.parameters.size(), 3u);
  EXPECT_EQ(command.parameters[0].GetType(), kr::ado::adInteger);
  EXPECT_EQ(command.parameters[0].GetValue().Text(), u"8");
  EXPECT_EQ(command.parameters[1].GetType(), kr::ado::adVarWChar);
  EXPECT_EQ(command.parameters[1].GetValue().Text(), u"Жук");
  EXPECT_TRUE(command.parameters[2].GetValue().IsNull());
}

TEST_F(RecordsetWriteTest, IdentityInsertIsSwitchedOffWhenTheInsertFails) {
  OpenPerson();
  // Only the INSERT fails; the SET statements are not matched, so the log shows whether OFF still
  // goes out when the insert raises.
  server.FailMatch([](const KRString& t) { return Has(t, u"INSERT INTO"); }, kr::ado::DB_E_ERRORSINCOMMAND,
                   u"Violation of PRIMARY KEY constraint 'PK_P'.");
  cursor.AddNew();
  Select({0, 1});
  CKRVariant idValue = Text(u"1", DT_NUMBER);
  cursor.SetFieldValue(0, &idValue);
  CKRMSSQLException e = CatchMSSQL([&] { cursor.Update(1); });
  EXPECT_EQ(e.GetErrString(), u"Violation of PRIMARY KEY constraint 'PK_P'.");
  // SQL Server lets one table at a time in a session have identity insert on, so leaving it on
  // after the error would block the next table that needs it.
  EXPECT_EQ(server.Texts(), (Texts{u"SET IDENTITY_INSERT [sales].[P] ON ", u"INSERT INTO [sales].[P] ([Id],[Name]) VALUES (?,?)",
                                   u"SET IDENTITY_INSERT [sales].[P] OFF"}));
  // The next insert decides again and switches it on again.
  server.ClearLog();
  cursor.AddNew();
  Select({0, 1});
  cursor.SetFieldValue(0, &idValue);
  CatchMSSQL([&] { cursor.Update(1); });
  EXPECT_EQ(server.Texts().front(), u"SET IDENTITY_INSERT [sales].[P] ON ");
}

TEST_F(RecordsetWriteTest, InsertWithoutIdentityValueLeavesTheColumnOutAndIdentityInsertOff) {
  OpenPerson();
  cursor.AddNew();
  // Id is selected but gets no value. Unlike an ordinary column, which would travel as NULL, an
  // identity column is then left out and the server numbers the row.
  Select({0, 1});
  CKRVariant name = Text(u"Bo");
  cursor.SetFieldValue(1, &name);
  cursor.Update(1);
  EXPECT_EQ(server.Texts(), (Texts{u"INSERT INTO [sales].[P] ([Name]) VALUES (?)"}));
}

// AddNew clears the selection; an insert that writes no column would add a
// row of defaults the application never meant.
TEST_F(RecordsetWriteTest, InsertWithoutSelectedColumnIsRefused) {
  OpenPerson();
  cursor.AddNew();
  CKRVariant name = Text(u"Bo");
  cursor.SetFieldValue(1, &name);
  // The refusal comes from Update, before a statement is sent, and not from SetFieldValue.
  CKRMSSQLException e = CatchMSSQL([&] { cursor.Update(1); });
  EXPECT_EQ(e.GetErrString(), u"No column of the row for [sales].[P] is selected for writing: nothing was inserted.");
  EXPECT_TRUE(server.Texts().empty());
}

TEST_F(RecordsetWriteTest, ExactNumbersArriveExact) {
  OpenTable(u"M", {{u"M", u"money"}, {u"S", u"smallmoney"}, {u"D", u"decimal", false, 0, false, 38, 10},
                   {u"F", u"float"}});
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.AddNew();
  for (int i = 0; i < 4; ++i) table.GetField(i)->GetFieldInfo()->SetSelected(1);
  // The largest MONEY value has 19 digits; a double keeps about 15 to 17.
  CKRVariant money = Text(u"922337203685477.5807", DT_NUMBER);
  // A decimal comma is accepted and reaches the parameter as a point; the number is the smallest
  // SMALLMONEY.
  CKRVariant small = Text(u"-214748,3648", DT_NUMBER);
  // 28 digits before the point and 10 after it fill DECIMAL(38, 10) completely.
  CKRVariant dec = Text(u"1234567890123456789012345678.0123456789", DT_NUMBER);
  CKRVariant f = Text(u"1e-10", DT_NUMBER);
  cursor.SetFieldValue(0, &money);
  cursor.SetFieldValue(1, &small);
  cursor.SetFieldValue(2, &dec);
  cursor.SetFieldValue(3, &f);
  cursor.Update(1);
  ASSERT_EQ(server.Statements().size(), 1u);
  const auto& p = server.Statements()[0].parameters;
  ASSERT_EQ(p.size(), 4u);
  // Money as currency with its decimal text: a double loses digits above 10^11.
  EXPECT_EQ(p[0].GetType(), kr::ado::adCurrency);
  EXPECT_EQ(p[0].GetValue().vt(), kr::ado::VT_DECIMAL);
  EXPECT_EQ(p[0].GetValue().Text(), u"922337203685477.5807");
  EXPECT_EQ(p[1].GetType(), kr::ado::adCurrency);
  EXPECT_EQ(p[1].GetValue().Text(), u"-214748.3648");
  EXPECT_EQ(p[2].GetType(), kr::ado::adDecimal);
  EXPECT_EQ(p[2].GetPrecision(), 38);
  EXPECT_EQ(p[2].GetNumericScale(), 10);
  EXPECT_EQ(p[2].GetValue().Text(), u"1234567890123456789012345678.0123456789");
  EXPECT_EQ(p[3].GetType(), kr::ado::adDouble);
  EXPECT_EQ(p[3].GetValue().Text(), u"1e-10");
}

// The whole value goes, as a parameter carries it: a text longer than its
// column is the server's to refuse, never cut on the way.
TEST_F(RecordsetWriteTest, GeometryTablesInsertWithLiteralsOfTheWholeValue) {
  OpenTable(u"G", {{u"Id", u"int", false, 0, true}, {u"Shape", u"geometry", true}, {u"Code", u"varchar", true, 10}});
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.AddNew();
  EXPECT_EQ(cursor.GetHaveGeometry(), 1);
  CKRVariant shape = Text(u"point (1 2)");
  // Twelve characters for a column of ten: they go whole, with only the quote doubled for the
  // literal.
  CKRVariant code = Text(u"ABCDEFGH'JKL");
  // No column is selected here: the literal insert lists the two columns that got a value and
  // leaves the identity Id out.
  cursor.SetFieldValue(1, &shape);
  cursor.SetFieldValue(2, &code);
  cursor.Update(1);
  EXPECT_EQ(server.Texts(), (Texts{u" INSERT INTO [sales].[G] ([Shape],[Code]) VALUES ('POINT (1 2)','ABCDEFGH''JKL')"}));
}

TEST_F(RecordsetWriteTest, GeometryBulkBatchInsertsEveryRowWithLiterals) {
  OpenTable(u"G", {{u"Id", u"int"}, {u"Shape", u"geometry", true}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();
  // The list holds pointers into these variants, so both rows are allocated up front and must stay
  // in place until Update has sent them.
  std::vector<std::vector<CKRVariant>> rows(2, std::vector<CKRVariant>(2));
  CKRBulkRowList list;
  for (size_t r = 0; r < rows.size(); ++r) {
    // AddBulk takes the row's array first; the values are then written straight into the variants,
    // without SetFieldValue.
    cursor.AddBulk(rows[r].data());
    rows[r][0].SetText(r == 0 ? u"1" : u"2", DT_NUMBER);
    rows[r][1].SetText(u"POINT (1 2)", DT_STRING);
    list.push_back(rows[r].data());
  }
  cursor.SetBulkRows(list);
  EXPECT_EQ(cursor.Update(1), 1);
  EXPECT_EQ(server.Texts(), (Texts{u" INSERT INTO [sales].[G] ([Id],[Shape]) VALUES (1,'POINT (1 2)'), (2,'POINT (1 2)')"}));
}

TEST_F(RecordsetWriteTest, EditWithoutACurrentRowIsRefused) {
  OpenTable(u"K", {{u"A", u"nvarchar", true, 20}});
  cursor.Create(&table, 0);  // no rows
  // With no row to stand on, Edit returns 0 and must not leave the cursor in edit mode.
  EXPECT_EQ(cursor.Edit(), 0);
  EXPECT_EQ(cursor.IsEditMode(), 0);
}

TEST_F(RecordsetWriteTest, DeleteRemovesTheRowByItsKey) {
  OpenPerson();
  // The delete needs no Edit before it and no Update after it.
  EXPECT_EQ(cursor.DeleteRecord(), 1);
  EXPECT_EQ(cursor.IsEditMode(), 0);
  EXPECT_EQ(server.Texts(), (Texts{u"DELETE FROM [shop].[sales].[P] WHERE [Id] = 1"}));
  EXPECT_TRUE(server.Deletions().empty());
}

TEST_F(RecordsetWriteTest, DeleteWithoutKeyRemovesOneOfEqualRows) {
  OpenTable(u"K", {{u"A", u"nvarchar", true, 20}, {u"At", u"datetime", true}, {u"I", u"image", true}});
  ResultSet r = Rows();
  // The date arrives as text here and still becomes a CONVERT comparison; the IMAGE column is left
  // out of the WHERE clause, since SQL Server cannot compare it.
  r.Row({Variant::Bstr(u"x"), Variant::Bstr(u"2020-01-02 03:04:05.123"), Variant::Null()});
  server.On(u"[sales].[K]", r);
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.DeleteRecord();
  EXPECT_EQ(server.Texts(),
            (Texts{u"DELETE TOP (1) FROM [shop].[sales].[K] WHERE [A] = N'x' AND [At] = CONVERT(datetime, '2020-01-02 "
                   u"03:04:05.123', 121)"}));
}

TEST_F(RecordsetWriteTest, DeleteAtTheEndRaises) {
  OpenTable(u"P", Person(), PrimaryKey());
  cursor.Create(&table, 0);  // no rows
  // At the end there is no row to name, so the call raises, and edit mode must be off afterwards.
  CatchMSSQL([&] { cursor.DeleteRecord(); });
  EXPECT_EQ(cursor.IsEditMode(), 0);
}

// ---------------------------------------------------------------- value normalisation

struct NormalCase {
  const char* name;
  const char16_t* type;
  bool nullable;
  const char16_t* input;  // nullptr: NULL
  DataTypes inputType;
  const char16_t* stored;  // "<NULL>" for NULL
};

void PrintTo(const NormalCase& c, std::ostream* os) { *os << c.name; }

class RecordsetSetValueTest : public RecordsetTest, public ::testing::WithParamInterface<NormalCase> {};

TEST_P(RecordsetSetValueTest, ValueIsStoredNormalised) {
  const NormalCase& c = GetParam();
  OpenTable(u"V", {{u"C", c.type, c.nullable, 0, false, 18, 2}});
  cursor.Create(&table, 0);
  cursor.AddNew();
  CKRVariant value = Text(c.input, c.inputType);
  ASSERT_EQ(cursor.SetFieldValue(0, &value), 1);
  // SetFieldValue rewrites the caller's variant, so the normalised form is read from value itself.
  EXPECT_EQ(TextOf(value), c.stored);
}

// An hour of 24 means midnight at the end of the day and carries into the date: 2020-12-31 24:00
// becomes 2021-01-01 00:00:00, while a TIME, having no date, becomes 00:00:00. Surplus fraction
// digits are cut, not rounded: .123456789 keeps .1234567 and .1239 keeps .123. A year before the
// type's range loses its whole date but not its time, so 1500-06-07 08:09:10 becomes 1753-01-01
// 08:09:10 for DATETIME, while DATETIME2 and DATE keep the year 1500. An empty number is NULL even
// in a column that is not nullable.
INSTANTIATE_TEST_SUITE_P(
    Types, RecordsetSetValueTest,
    ::testing::Values(
        NormalCase{"GuidGetsItsDashes", u"uniqueidentifier", true, u"0123456789abcdef0123456789ABCDEF", DT_STRING,
                   u"01234567-89ab-cdef-0123-456789ABCDEF"},
        NormalCase{"GuidWithDashesIsKept", u"uniqueidentifier", true, u"01234567-89ab-cdef-0123-456789abcdef",
                   DT_STRING, u"01234567-89ab-cdef-0123-456789abcdef"},
        NormalCase{"EmptyTimeNullableIsNull", u"time", true, u"", DT_DATETIME, u"<NULL>"},
        NormalCase{"EmptyDateNullableIsNull", u"date", true, u"", DT_DATETIME, u"<NULL>"},
        NormalCase{"TimeKeepsSevenDigits", u"time", true, u"23:05:06.123456789", DT_DATETIME, u"23:05:06.1234567"},
        NormalCase{"TimeAt24IsMidnight", u"time", true, u"24:00:00", DT_DATETIME, u"00:00:00"},
        NormalCase{"DateTimeAt24IsMidnightOfTheNextDay", u"datetime", true, u"2020-01-02 24:00", DT_DATETIME,
                   u"2020-01-03 00:00:00"},
        NormalCase{"DateTime2At24EndsTheYear", u"datetime2", true, u"2020-12-31 24:00:00.000", DT_DATETIME,
                   u"2021-01-01 00:00:00"},
        NormalCase{"DateTimeAt24OfALeapFebruary", u"datetime", true, u"2020-02-28 24:00:00", DT_DATETIME,
                   u"2020-02-29 00:00:00"},
        NormalCase{"DateAt24IsTheNextDay", u"date", true, u"2021-02-28 24:00", DT_DATETIME, u"2021-03-01"},
        NormalCase{"DateTimeKeepsThreeDigits", u"datetime", true, u"2020-01-02 03:04:05.1239", DT_DATETIME,
                   u"2020-01-02 03:04:05.123"},
        NormalCase{"DateTimeAtMidnightKeepsItsFraction", u"datetime", true, u"2020-01-02 00:00:00.5", DT_DATETIME,
                   u"2020-01-02 00:00:00.5"},
        NormalCase{"DateTimeBefore1753TakesTheReplacementDate", u"datetime", true, u"1500-06-07 08:09:10",
                   DT_DATETIME, u"1753-01-01 08:09:10"},
        NormalCase{"SmallDateTimeBefore1900TakesItsFirstDay", u"smalldatetime", true, u"1800-01-01 10:00:30",
                   DT_DATETIME, u"1900-01-01 10:00:30"},
        NormalCase{"DateTime2KeepsTheYear1500", u"datetime2", true, u"1500-06-07 08:09:10.1234567", DT_DATETIME,
                   u"1500-06-07 08:09:10.1234567"},
        NormalCase{"DateTime2KeepsTheYearOne", u"datetime2", true, u"0001-01-01", DT_DATETIME,
                   u"0001-01-01 00:00:00"},
        NormalCase{"DateKeepsTheYear1500", u"date", true, u"1500-06-07", DT_DATETIME, u"1500-06-07"},
        NormalCase{"DateDropsTheTime", u"date", true, u"2020/01/02 10:11:12", DT_DATETIME, u"2020-01-02"},
        NormalCase{"InfinityIsNotRewritten", u"datetime2", true, u"Infinity", DT_DATETIME, u"Infinity"},
        NormalCase{"EmptyDecimalIsNull", u"decimal", false, u"", DT_NUMBER, u"<NULL>"}),
    [](const ::testing::TestParamInfo<NormalCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- prepared statements

TEST_F(RecordsetWriteTest, InsertIsPreparedAgainWhenTheWrittenColumnsChange) {
  OpenPerson();
  cursor.AddNew();
  Select({1});
  CKRVariant name = Text(u"a");
  cursor.SetFieldValue(1, &name);
  cursor.Update(1);
  cursor.AddNew();
  // One more column changes the statement text, so the command prepared with a single marker
  // cannot serve this row.
  Select({1, 2});
  CKRVariant note = Text(u"n");
  cursor.SetFieldValue(1, &name);
  cursor.SetFieldValue(2, &note);
  cursor.Update(1);
  EXPECT_EQ(server.Texts(), (Texts{u"INSERT INTO [sales].[P] ([Name]) VALUES (?)",
                                   u"INSERT INTO [sales].[P] ([Name],[Note]) VALUES (?,?)"}));
  EXPECT_EQ(server.Statements()[1].parameters[1].GetValue().Text(), u"n");
}

// The one-row insert and the bulk insert keep commands of their own.
TEST_F(RecordsetWriteTest, BulkInsertDoesNotReplaceThePreparedRowInsert) {
  OpenPerson();
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  // Called before and after the bulk insert, so that a row insert sent with the bulk text would
  // show in the third entry of the log.
  auto insertOne = [&] {
    cursor.AddNew();
    Select({1});
    CKRVariant name = Text(u"a");
    cursor.SetFieldValue(1, &name);
    cursor.Update(1);
  };
  insertOne();
  // One variant for each of the three columns; only Name is filled and selected.
  std::vector<CKRVariant> row(3);
  cursor.AddBulk(row.data());
  row[1].SetText(u"b", DT_STRING);
  Select({1});
  cursor.SetBulkRows({row.data()});
  cursor.Update(1);
  insertOne();
  EXPECT_EQ(server.Texts(), (Texts{u"INSERT INTO [sales].[P] ([Name]) VALUES (?)",
                                   u" INSERT INTO [sales].[P] ([Name]) VALUES (?)",
                                   u"INSERT INTO [sales].[P] ([Name]) VALUES (?)"}));
}

// A long value of a reused parameter replaces the one before, it is not
// appended to it.
TEST_F(RecordsetWriteTest, LongValuesOfLaterRowsStandAlone) {
  OpenTable(u"L", {{u"Doc", u"ntext", true}});
  cursor.Create(&table, 0);
  server.ClearLog();
  // If the values were joined, the second parameter would read firstsecond.
  for (const char16_t* text : {u"first", u"second"}) {
    cursor.AddNew();
    table.GetField(0)->GetFieldInfo()->SetSelected(1);
    CKRVariant doc = Text(text);
    cursor.SetFieldValue(0, &doc);
    cursor.Update(1);
  }
  ASSERT_EQ(server.Statements().size(), 2u);
  EXPECT_EQ(server.Statements()[1].parameters[0].GetType(), kr::ado::adLongVarWChar);
  EXPECT_EQ(server.Statements()[1].parameters[0].GetValue().Text(), u"second");
}

TEST_F(RecordsetWriteTest, UpdateWithNothingToSetSendsNothing) {
  OpenTable(u"I", {{u"Id", u"int", false, 0, true}}, {{u"PK_I", {u"Id"}, true, true}});
  server.On(u"[sales].[I]", [&] {
    ResultSet r = Rows();
    r.Row({Variant::I4(1)});
    return r;
  }());
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.Edit();
  // Edit was called but no value stored, so SET would have no column and the statement is not
  // sent.
  cursor.Update(1);
  EXPECT_TRUE(server.Texts().empty());
}

TEST_F(RecordsetWriteTest, TableWithoutSchemaIsReadFromDbo) {
  OpenTable(u"P", Person(), PrimaryKey(), u"shop", u"");
  cursor.Create(&table, 0);
  // The opening statement is the bare table name, with dbo put in for the empty schema.
  EXPECT_EQ(server.Texts().back(), u"[dbo].[P]");
}

TEST_F(RecordsetWriteTest, KeyTextsAreBuiltAfreshByEachPreparation) {
  OpenTable(u"P", Person(), {{u"PK_P", {u"Id", u"Name"}, true, true}});
  cursor.Create(&table, nullptr, 0);
  // The second preparation is the point: texts kept from the first would name the columns twice.
  cursor.Create(&table, nullptr, 0);
  EXPECT_EQ(cursor.GetPrimaryKeyList(), u"[Id] & [Name]");
  EXPECT_EQ(cursor.GetKeyOrderDesc(), u"[Id] desc, [Name] desc");
}

// The first insert of a cursor without an identity value must not keep a
// later one with a value from switching identity insert on.
TEST_F(RecordsetWriteTest, IdentityInsertIsDecidedForEveryInsert) {
  OpenPerson();
  cursor.AddNew();
  Select({0, 1});
  CKRVariant name = Text(u"a");
  cursor.SetFieldValue(1, &name);
  cursor.Update(1);
  cursor.AddNew();
  // Id is selected both times; only its value makes the difference between the two inserts.
  Select({0, 1});
  CKRVariant id = Text(u"9", DT_NUMBER);
  cursor.SetFieldValue(0, &id);
  cursor.Update(1);
  EXPECT_EQ(server.Texts(),
            (Texts{u"INSERT INTO [sales].[P] ([Name]) VALUES (?)", u"SET IDENTITY_INSERT [sales].[P] ON ",
                   u"INSERT INTO [sales].[P] ([Id],[Name]) VALUES (?,?)", u"SET IDENTITY_INSERT [sales].[P] OFF"}));
}

TEST_F(RecordsetWriteTest, DeleteWithoutKeyComparesTheRowVersionAndBytes) {
  OpenTable(u"K", {{u"B", u"varbinary", true, 10}, {u"Ts", u"timestamp"}});
  ResultSet r = Rows();
  // Bytes that read like a hexadecimal text stay bytes.
  r.Row({Variant::Bytes({'0', 'x', '1', '2'}), Variant::Bytes({0, 0, 0, 0, 0, 0, 0x1a, 0xff})});
  server.On(u"[sales].[K]", r);
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.DeleteRecord();
  // The characters 0, x, 1 and 2 have the codes 30, 78, 31 and 32 in hexadecimal, hence 0x30783132
  // and not 0x12. The row version is written with its full eight bytes, leading zeros included.
  EXPECT_EQ(server.Texts(),
            (Texts{u"DELETE TOP (1) FROM [shop].[sales].[K] WHERE [B] = 0x30783132 AND [Ts] = 0x0000000000001aff"}));
}
