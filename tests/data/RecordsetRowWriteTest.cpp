// Writes that touch the current row only, and values that arrive as they
// were given: the faults of the write side, one table of cases per fault.

#include <gtest/gtest.h>

#include <vector>

#include "data/RecordsetFixture.h"
#include "frame/KRFormat.h"
#include "model/KRFieldInfo.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

CKRVariant Text(const char16_t* text, DataTypes type = DT_STRING) {
  CKRVariant v;
  v.SetText(text, type);
  return v;
}

// The statements sent, without the version query of the bulk form choice.
Texts Sent(const FakeServer& server) {
  Texts texts;
  for (const KRString& t : server.Texts())
    if (t != u"SELECT @@Version") texts.push_back(t);
  return texts;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace

class RecordsetRowWriteTest : public RecordsetTest {
 protected:
  // Opens the table and stands the cursor on its one row.
  void OpenRow(const KRString& name, const std::vector<Col>& cols, const std::vector<Idx>& indexes,
               std::initializer_list<Variant> row) {
    OpenTable(name, cols, indexes);
    ResultSet r = Rows();
    r.Row(row);
    server.On(u"[sales].[" + name + u"]", r);
    cursor.Create(&table, 0);
    server.ClearLog();
  }
  void SelectAll() {
    for (int i = 0; i < table.GetFieldCount(); ++i) table.GetField(i)->GetFieldInfo()->SetSelected(1);
  }
  // Inserts one row of one value into column 0 through the parameterised insert.
  void InsertOne(const char16_t* text) {
    cursor.AddNew();
    SelectAll();
    CKRVariant v = Text(text);
    cursor.SetFieldValue(0, &v);
    cursor.Update(1);
  }
  // Hands rows (one value per column, nullptr for NULL) in as one bulk batch.
  void Bulk(const std::vector<std::vector<const char16_t*>>& values) {
    const int count = table.GetFieldCount();
    rows.assign(values.size(), std::vector<CKRVariant>(count));
    CKRBulkRowList list;
    for (size_t r = 0; r < values.size(); ++r) {
      cursor.AddBulk(rows[r].data());
      for (int c = 0; c < count; ++c)
        if (values[r][c] != nullptr) rows[r][c].SetText(values[r][c], DT_STRING);
      list.push_back(rows[r].data());
    }
    SelectAll();
    cursor.SetBulkRows(list);
    cursor.Update(1);
  }
  std::vector<std::vector<CKRVariant>> rows;
};

// ---------------------------------------------------------------- SET lists

struct UntouchedCase {
  const char* name;
  const char16_t* type;
  Variant read;  // the column's value as the cursor read it
};

void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

class RecordsetUntouchedColumnTest : public RecordsetRowWriteTest,
                                     public ::testing::WithParamInterface<UntouchedCase> {};

// A column nobody edited keeps what the server holds: written back from its
// read form, a sql_variant 5 read as text turned into varbinary, XML lost its
// encoding and spatial values their SRID and Z and M ordinates.
TEST_P(RecordsetUntouchedColumnTest, UpdateLeavesColumnsNobodyEditedOutOfTheSetList) {
  const UntouchedCase& c = GetParam();
  OpenRow(u"U", {{u"Id", u"int"}, {u"Qty", u"int", true}, {u"V", c.type, true}}, {{u"PK_U", {u"Id"}, true, true}},
          {Variant::I4(1), Variant::I4(2), c.read});
  ASSERT_EQ(cursor.Edit(), 1);
  CKRVariant qty = Text(u"3", DT_NUMBER);
  cursor.SetFieldValue(1, &qty);
  ASSERT_EQ(cursor.Update(1), 1);
  EXPECT_EQ(server.Texts(), (Texts{u"UPDATE [shop].[sales].[U] SET [Qty]=3 WHERE [Id] = 1;"}));
}

INSTANTIATE_TEST_SUITE_P(
    Types, RecordsetUntouchedColumnTest,
    ::testing::Values(UntouchedCase{"SqlVariant", u"sql_variant", Variant::Bstr(u"5")},
                      UntouchedCase{"Xml", u"xml", Variant::Bstr(u"<a>é</a>")},
                      UntouchedCase{"Geometry", u"geometry", Variant::Bstr(u"POINT (1 2 3 4)")},
                      UntouchedCase{"Geography", u"geography", Variant::Bstr(u"POINT (1 2)")}),
    CaseName<UntouchedCase>);

TEST_F(RecordsetRowWriteTest, AnEditedColumnIsSetAlsoWhenItsValueStaysTheSame) {
  OpenRow(u"U", {{u"Id", u"int"}, {u"Qty", u"int", true}, {u"Note", u"nvarchar", true, 20}},
          {{u"PK_U", {u"Id"}, true, true}}, {Variant::I4(1), Variant::I4(2), Variant::Bstr(u"n")});
  cursor.Edit();
  CKRVariant note = Text(u"n");
  cursor.SetFieldValue(u"Note", &note);
  cursor.Update(1);
  EXPECT_EQ(server.Texts(), (Texts{u"UPDATE [shop].[sales].[U] SET [Note]=N'n' WHERE [Id] = 1;"}));
}

// ---------------------------------------------------------------- the text NULL

// The text "NULL" is a value like any other: written as '', it changed the
// row keyed '' instead of the row keyed 'NULL'.
TEST_F(RecordsetRowWriteTest, TheTextNullIsWrittenAsItsLiteral) {
  OpenRow(u"C", {{u"Code", u"nvarchar", false, 10}, {u"Note", u"varchar", true, 10}},
          {{u"PK_C", {u"Code"}, true, true}}, {Variant::Bstr(u"NULL"), Variant::Bstr(u"x")});
  cursor.Edit();
  CKRVariant note = Text(u"NULL");
  cursor.SetFieldValue(1, &note);
  cursor.Update(1);
  cursor.DeleteRecord();
  EXPECT_EQ(server.Texts(), (Texts{u"UPDATE [shop].[sales].[C] SET [Note]='NULL' WHERE [Code] = N'NULL';",
                                   u"DELETE FROM [shop].[sales].[C] WHERE [Code] = N'NULL'"}));
}

// ---------------------------------------------------------------- row conditions

// A long value is compared whole: cut to 8000 characters it matched no row
// on the server, and the lost update was reported as success.
TEST_F(RecordsetRowWriteTest, LongValuesOfATableWithoutKeyAreComparedWhole) {
  const KRString longText(9000, u'x');
  OpenRow(u"L", {{u"Doc", u"nvarchar", true, -1}, {u"Old", u"ntext", true}, {u"N", u"int", true}}, {},
          {Variant::Bstr(longText), Variant::Bstr(longText), Variant::I4(1)});
  cursor.Edit();
  CKRVariant n = Text(u"2", DT_NUMBER);
  cursor.SetFieldValue(2, &n);
  cursor.Update(1);
  cursor.DeleteRecord();
  const KRString literal = u"N'" + longText + u"'";
  EXPECT_EQ(server.Texts(),
            (Texts{u"UPDATE TOP (1) [shop].[sales].[L] SET [N]=2 WHERE [Doc] = " + literal +
                       u" AND CAST([Old] AS NVARCHAR(MAX)) = " + literal + u" AND [N] = 1;",
                   u"DELETE TOP (1) FROM [shop].[sales].[L] WHERE [Doc] = " + literal +
                       u" AND CAST([Old] AS NVARCHAR(MAX)) = " + literal + u" AND [N] = 1"}));
}

struct ChangedRowsCase {
  const char* name;
  bool remove;      // DeleteRecord, else Edit and Update
  int64_t changed;  // what the server reports
  bool raises;
};

void PrintTo(const ChangedRowsCase& c, std::ostream* os) { *os << c.name; }

class RecordsetChangedRowsTest : public RecordsetRowWriteTest,
                                 public ::testing::WithParamInterface<ChangedRowsCase> {};

// An UPDATE or DELETE that changed no row did not do what was asked (the row
// changed or went since it was read): that is an error, never success.
TEST_P(RecordsetChangedRowsTest, AChangeThatTouchesNoRowRaises) {
  const ChangedRowsCase& c = GetParam();
  OpenRow(u"P", {{u"Id", u"int"}, {u"Name", u"nvarchar", true, 20}}, {{u"PK_P", {u"Id"}, true, true}},
          {Variant::I4(1), Variant::Bstr(u"a")});
  server.AffectMatch([](const KRString&) { return true; }, c.changed);
  auto act = [&] {
    if (c.remove) {
      cursor.DeleteRecord();
      return;
    }
    cursor.Edit();
    CKRVariant name = Text(u"b");
    cursor.SetFieldValue(1, &name);
    EXPECT_EQ(cursor.Update(1), 1);
  };
  if (c.raises) {
    CKRMSSQLException e = CatchMSSQL(act);
    EXPECT_TRUE(Has(e.GetErrString(), u"changed no row of [sales].[P]")) << kr::ToUtf8(e.GetErrString());
  } else {
    act();
  }
  EXPECT_EQ(cursor.IsEditMode(), 0);
  ASSERT_EQ(server.Texts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RecordsetChangedRowsTest,
    ::testing::Values(ChangedRowsCase{"UpdateOfNoRowRaises", false, 0, true},
                      ChangedRowsCase{"UpdateOfOneRowSucceeds", false, 1, false},
                      ChangedRowsCase{"UpdateWithoutACountSucceeds", false, -1, false},
                      ChangedRowsCase{"DeleteOfNoRowRaises", true, 0, true},
                      ChangedRowsCase{"DeleteOfOneRowSucceeds", true, 1, false}),
    CaseName<ChangedRowsCase>);

// ---------------------------------------------------------------- parameter values

struct ParameterValueCase {
  const char* name;
  const char16_t* type;
  const char16_t* text;
  const char16_t* sent;  // the parameter's text, "true"/"false" for BIT; nullptr: refused
};

void PrintTo(const ParameterValueCase& c, std::ostream* os) { *os << c.name; }

class RecordsetParameterValueTest : public RecordsetRowWriteTest,
                                    public ::testing::WithParamInterface<ParameterValueCase> {
 protected:
  static KRString SentText(const kr::ado::Parameter& p) {
    const Variant& v = p.GetValue();
    if (v.vt() == kr::ado::VT_BOOL) return v.BoolValue() ? u"true" : u"false";
    return v.Text();
  }
};

// A text that is no value of its column's type is refused naming the column
// before anything is sent, on the row and the bulk path alike: converted on
// the way, "T" became 0 in a BIT column and "1,234" became 1 in an INT one.
TEST_P(RecordsetParameterValueTest, ATextIsSentOnlyAsAValueOfItsColumn) {
  const ParameterValueCase& c = GetParam();
  OpenTable(u"V", {{u"C", c.type, true, 0, false, 18, 4}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();
  for (bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "bulk" : "row");
    server.ClearLog();
    auto write = [&] {
      if (bulk) Bulk({{c.text}});
      else InsertOne(c.text);
    };
    if (c.sent == nullptr) {
      CKRMSSQLException e = CatchMSSQL(write);
      EXPECT_TRUE(Has(e.GetErrString(), u"column [C]")) << kr::ToUtf8(e.GetErrString());
      EXPECT_TRUE(server.Texts().empty());
    } else {
      write();
      ASSERT_EQ(server.Statements().size(), 1u);
      ASSERT_EQ(server.Statements()[0].parameters.size(), 1u);
      EXPECT_EQ(SentText(server.Statements()[0].parameters[0]), c.sent);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecordsetParameterValueTest,
    ::testing::Values(ParameterValueCase{"BitT", u"bit", u"T", nullptr},
                      ParameterValueCase{"BitY", u"bit", u"Y", nullptr},
                      ParameterValueCase{"BitOn", u"bit", u"on", nullptr},
                      ParameterValueCase{"BitYes", u"bit", u"yes", nullptr},
                      ParameterValueCase{"BitHalf", u"bit", u"0.5", nullptr},
                      ParameterValueCase{"BitTrue", u"bit", u"TRUE", u"true"},
                      ParameterValueCase{"BitFalse", u"bit", u"false", u"false"},
                      ParameterValueCase{"BitOne", u"bit", u"1", u"true"},
                      ParameterValueCase{"BitZero", u"bit", u"0", u"false"},
                      ParameterValueCase{"IntWithThousandsComma", u"int", u"1,234", nullptr},
                      ParameterValueCase{"IntWithFraction", u"int", u"1.5", nullptr},
                      ParameterValueCase{"IntWord", u"int", u"twelve", nullptr},
                      ParameterValueCase{"IntPastItsRange", u"int", u"2147483648", nullptr},
                      ParameterValueCase{"IntAtItsLowEnd", u"int", u"-2147483648", u"-2147483648"},
                      ParameterValueCase{"IntWithZeroFraction", u"int", u"+12.00", u"12"},
                      ParameterValueCase{"TinyIntNegative", u"tinyint", u"-1", nullptr},
                      ParameterValueCase{"BigIntPastItsRange", u"bigint", u"9223372036854775808", nullptr},
                      ParameterValueCase{"BigIntAtItsEnd", u"bigint", u"9223372036854775807", u"9223372036854775807"},
                      ParameterValueCase{"DecimalWithDecimalComma", u"decimal", u"1,5", u"1.5"},
                      ParameterValueCase{"DecimalWord", u"decimal", u"abc", nullptr},
                      ParameterValueCase{"FloatExponent", u"float", u"1e-10", u"1e-10"}),
    CaseName<ParameterValueCase>);

// The literal insert of a table with a GEOMETRY column checks values the same way.
TEST_F(RecordsetRowWriteTest, LiteralInsertChecksValuesAsParametersDo) {
  OpenTable(u"G", {{u"B", u"bit", true}, {u"Shape", u"geometry", true}});
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.AddNew();
  CKRVariant bit = Text(u"T");
  cursor.SetFieldValue(0, &bit);
  CKRMSSQLException e = CatchMSSQL([&] { cursor.Update(1); });
  EXPECT_TRUE(Has(e.GetErrString(), u"column [B]")) << kr::ToUtf8(e.GetErrString());
  cursor.AddNew();
  CKRVariant truth = Text(u"true");
  cursor.SetFieldValue(0, &truth);
  cursor.Update(1);
  EXPECT_EQ(server.Texts(), (Texts{u" INSERT INTO [sales].[G] ([B],[Shape]) VALUES (1,NULL)"}));
}

// ---------------------------------------------------------------- dates and times

struct RefusedTimeCase {
  const char* name;
  const char16_t* type;
  bool nullable;
  const char16_t* text;
};

void PrintTo(const RefusedTimeCase& c, std::ostream* os) { *os << c.name; }

class RecordsetRefusedTimeTest : public RecordsetRowWriteTest,
                                 public ::testing::WithParamInterface<RefusedTimeCase> {};

// 24:00 is midnight of the next day; a later time has no day, and an empty
// text would become 1900-01-01 or midnight in a column that must hold a value.
TEST_P(RecordsetRefusedTimeTest, SetFieldValueRefusesTextsThatAreNoTime) {
  const RefusedTimeCase& c = GetParam();
  OpenTable(u"T", {{u"At", c.type, c.nullable}});
  cursor.Create(&table, 0);
  cursor.AddNew();
  CKRVariant value = Text(c.text, DT_DATETIME);
  CKRMSSQLException e = CatchMSSQL([&] { cursor.SetFieldValue(0, &value); });
  EXPECT_TRUE(Has(e.GetErrString(), u"column [At]")) << kr::ToUtf8(e.GetErrString());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecordsetRefusedTimeTest,
    ::testing::Values(RefusedTimeCase{"DateTimePast24", u"datetime", true, u"2020-01-02 24:01"},
                      RefusedTimeCase{"DateTime2OneMillisecondPast24", u"datetime2", true, u"2020-01-02 24:00:00.001"},
                      RefusedTimeCase{"TimePast24", u"time", true, u"24:00:01"},
                      RefusedTimeCase{"EmptyNotNullDateTime", u"datetime", false, u""},
                      RefusedTimeCase{"EmptyNotNullDate", u"date", false, u""},
                      RefusedTimeCase{"EmptyNotNullDateTime2", u"datetime2", false, u""},
                      RefusedTimeCase{"EmptyNotNullTime", u"time", false, u""}),
    CaseName<RefusedTimeCase>);

struct EmptyBulkDateCase {
  const char* name;
  const char16_t* type;
  bool nullable;
  const char16_t* sent = u"20200102";  // how the other row's 2020-01-02 is sent
};

void PrintTo(const EmptyBulkDateCase& c, std::ostream* os) { *os << c.name; }

class RecordsetEmptyBulkDateTest : public RecordsetRowWriteTest,
                                   public ::testing::WithParamInterface<EmptyBulkDateCase> {};

// An empty text in a bulk row became 1900-01-01 or 00:00:00: NULL for a
// nullable column, refused for one that must hold a value.
TEST_P(RecordsetEmptyBulkDateTest, AnEmptyDateTextInABulkRowIsNullOrRefused) {
  const EmptyBulkDateCase& c = GetParam();
  OpenTable(u"D", {{u"At", c.type, c.nullable}, {u"N", u"int", true}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();
  if (c.nullable) {
    Bulk({{u"", u"1"}, {u"2020-01-02", u"2"}});
    ASSERT_EQ(server.Statements().size(), 1u);
    ASSERT_EQ(server.Statements()[0].parameters.size(), 4u);
    EXPECT_TRUE(server.Statements()[0].parameters[0].GetValue().IsNull());
    EXPECT_EQ(server.Statements()[0].parameters[2].GetValue().Text(), c.sent);
  } else {
    CKRMSSQLException e = CatchMSSQL([&] { Bulk({{u"2020-01-02", u"1"}, {u"", u"2"}}); });
    EXPECT_TRUE(Has(e.GetErrString(), u"column [At]")) << kr::ToUtf8(e.GetErrString());
    EXPECT_TRUE(server.Texts().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, RecordsetEmptyBulkDateTest,
    ::testing::Values(EmptyBulkDateCase{"NullableDateTime", u"datetime", true},
                      EmptyBulkDateCase{"NullableDate", u"date", true},
                      EmptyBulkDateCase{"NullableDateTime2", u"datetime2", true},
                      EmptyBulkDateCase{"NullableTime", u"time", true, u"2020-01-02"},
                      EmptyBulkDateCase{"NotNullDateTime", u"datetime", false},
                      EmptyBulkDateCase{"NotNullDate", u"date", false},
                      EmptyBulkDateCase{"NotNullDateTime2", u"datetime2", false},
                      EmptyBulkDateCase{"NotNullTime", u"time", false}),
    CaseName<EmptyBulkDateCase>);

// ---------------------------------------------------------------- literal inserts

// The literal insert keeps the whole text, characters outside the Basic
// Multilingual Plane whole too: cut to the column's length it lost data
// without a word and could split a surrogate pair.
TEST_F(RecordsetRowWriteTest, LiteralInsertKeepsTheWholeText) {
  OpenTable(u"G", {{u"Shape", u"geometry", true}, {u"Name", u"nvarchar", true, 5}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();
  const KRString text = u"abcd\U0001D11E\U0001D11Eef";
  cursor.AddNew();
  CKRVariant name = Text(text.c_str());
  cursor.SetFieldValue(1, &name);
  cursor.Update(1);
  Bulk({{nullptr, text.c_str()}});
  const KRString insert = u" INSERT INTO [sales].[G] ([Shape],[Name]) VALUES (NULL,N'" + text + u"')";
  EXPECT_EQ(Sent(server), (Texts{insert, insert}));
}

struct LiteralBulkCase {
  const char* name;
  const char16_t* version;
  const char16_t* expected;
};

void PrintTo(const LiteralBulkCase& c, std::ostream* os) { *os << c.name; }

class RecordsetLiteralBulkTest : public RecordsetRowWriteTest,
                                 public ::testing::WithParamInterface<LiteralBulkCase> {};

// The literal batch takes the statement shapes of the parameterised one; a
// column of NULLs alone is typed, since an untyped NULL column is INT, which
// a spatial column refuses.
TEST_P(RecordsetLiteralBulkTest, LiteralBatchesHaveTheShapesOfParameterisedOnes) {
  OpenTable(u"G", {{u"Id", u"int"}, {u"Shape", u"geometry", true}, {u"Name", u"nvarchar", true, 10}});
  ServeVersion(GetParam().version);
  cursor.Create(&table, 0);
  server.ClearLog();
  Bulk({{u"1", nullptr, u"a"}, {u"2", nullptr, nullptr}});
  EXPECT_EQ(server.Texts(), (Texts{GetParam().expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RecordsetLiteralBulkTest,
    ::testing::Values(LiteralBulkCase{"RowConstructors", u"Microsoft SQL Server 2008 (RTM) - 10.0.1600.22",
                                      u" INSERT INTO [sales].[G] ([Id],[Shape],[Name]) VALUES (1,CAST(NULL AS "
                                      u"GEOMETRY),N'a'), (2,CAST(NULL AS GEOMETRY),NULL)"},
                      LiteralBulkCase{"UnionAllBefore2008", u"Microsoft SQL Server 2005 - 9.00.5000.00",
                                      u" INSERT INTO [sales].[G] ([Id],[Shape],[Name]) SELECT 1,CAST(NULL AS "
                                      u"GEOMETRY),N'a' UNION ALL SELECT 2,CAST(NULL AS GEOMETRY),NULL"}),
    CaseName<LiteralBulkCase>);

// A large number in one row must not round the fraction of another: the rows
// of one statement share a type per column, and FLOAT values go as FLOAT.
TEST_F(RecordsetRowWriteTest, FloatValuesOfALiteralBatchGoAsFloats) {
  OpenTable(u"G", {{u"Shape", u"geometry", true}, {u"F", u"float", true}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();
  Bulk({{u"POINT (1 2)", u"1000000000000000000000000000000"}, {u"POINT (1 2)", u"0.1234567890123"},
        {u"POINT (1 2)", u"1e-5"}});
  EXPECT_EQ(server.Texts(), (Texts{u" INSERT INTO [sales].[G] ([Shape],[F]) VALUES ('POINT (1 2)',"
                                   u"1000000000000000000000000000000E0), ('POINT (1 2)',0.1234567890123E0), "
                                   u"('POINT (1 2)',1e-5)"}));
}

// A value refused on this side after the first statement of a split batch
// went out rolls that statement back too: the batch leaves none of its rows.
TEST_F(RecordsetRowWriteTest, AValueRefusedInALaterStatementRollsTheBatchBack) {
  OpenTable(u"N", {{u"N", u"int", true}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();
  std::vector<std::vector<const char16_t*>> values(1500, {u"1"});
  values[1200] = {u"1,5"};
  CKRMSSQLException e = CatchMSSQL([&] { Bulk(values); });
  EXPECT_TRUE(Has(e.GetErrString(), u"column [N]")) << kr::ToUtf8(e.GetErrString());
  const Texts sent = server.Texts();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], u"SET XACT_ABORT ON; BEGIN TRAN;");
  EXPECT_TRUE(kr::StartsWith(sent[1], u" INSERT INTO [sales].[N] ([N]) VALUES (?), (?)"));
  EXPECT_EQ(sent[2], u"IF @@TRANCOUNT > 0 ROLLBACK TRAN; SET XACT_ABORT OFF;");
}
