/*
 * Checks that a column flagged as computed is read with its row but is not named as a target in
 * the UPDATE and INSERT statements the cursor sends. A test scripts the column load and opens a
 * table, gives the cursor values that include one for the computed column, calls Update and
 * compares the logged statement text. The log is cleared after the cursor is created, so the
 * comparison covers just what the test itself causes.
 */
#include <gtest/gtest.h>

#include <set>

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

}  // namespace

// Tables with a column the server computes (e.g. "Total AS Qty*Price"): the
// server refuses any value for it (Msg 271), so no statement may name it as
// a target; it is still read like any other column.
class ComputedColumnWriteTest : public RecordsetTest {
 protected:
  // Scripts the column load with the computed flag, then opens the table.
  void OpenComputed(const KRString& name, const std::vector<Col>& cols, const std::set<KRString>& computed,
                    const std::vector<Idx>& indexes = {}) {
    // The scripted rows must follow this column order, with is_computed last, since values are
    // matched to names by position.
    ResultSet columns = ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                                            u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE",
                                            u"DATETIME_PRECISION", u"is_identity", u"seed_value", u"increment_value",
                                            u"is_computed"});
    // A length or precision of 0 is served as NULL, while the scale is served as given. The
    // computed flag is an exact name lookup, so a name in the set that matches no column flags
    // nothing.
    for (const Col& c : cols)
      columns.Row({Variant::Bstr(c.type), Variant::Bstr(c.name), Variant::Bstr(c.nullable ? u"YES" : u"NO"),
                   c.length ? Variant::I4(c.length) : Variant::Null(), Variant::Null(),
                   c.precision ? Variant::I4(c.precision) : Variant::Null(), Variant::I4(c.scale), Variant::Null(),
                   Variant::I4(c.identity ? 1 : 0), Variant::I4(1), Variant::I4(1),
                   Variant::I4(computed.count(c.name) ? 1 : 0)});
    // Added first, so it answers the column load before the fixture's rule.
    server.OnMatch([](const KRString& t) { return Has(t, u"'IsComputed') AS is_computed"); }, columns);
    OpenTable(name, cols, indexes);
  }

  // sales.P (Id identity primary key, Qty, Price, Total computed) on the
  // row (1, 2, 3.5, 7).
  void OpenPrices() {
    OpenComputed(u"P",
                 {{u"Id", u"int", false, 0, true},
                  {u"Qty", u"int", true},
                  {u"Price", u"money", true, 0, false, 19, 4},
                  {u"Total", u"money", true, 0, false, 19, 4}},
                 {u"Total"}, {{u"PK_P", {u"Id"}, true, true}});
    // The computed Total is scripted like any stored value, 2 * 3.5 = 7, because the fake server
    // does no arithmetic.
    ResultSet r = Rows();
    r.Row({Variant::I4(1), Variant::I4(2), Variant::Bstr(u"3.5000"), Variant::Bstr(u"7.0000")});
    server.On(u"[sales].[P]", r);
    cursor.Create(&table, 0);
    server.ClearLog();
  }

  // Selects the identity and computed columns too, so a column missing from an INSERT can't be
  // explained by its being unselected.
  void SelectAll() {
    for (int i = 0; i < table.GetFieldCount(); ++i) table.GetField(i)->GetFieldInfo()->SetSelected(1);
  }
};

// The new Total, 3 * 3.5 = 10.5, is handed to the cursor like the other two values, yet the SET
// list holds Qty and Price alone. The key column supplies the WHERE clause from the row read.
TEST_F(ComputedColumnWriteTest, EditSetsEveryColumnButTheComputedOneAndStillReadsIt) {
  OpenPrices();
  ASSERT_EQ(cursor.MoveFirst(), 1);
  ASSERT_NE(cursor.GetFieldValue(3), nullptr);
  EXPECT_EQ(KRString(cursor.GetFieldValue(3)->GetText()), u"7.0000");
  ASSERT_EQ(cursor.Edit(), 1);
  CKRVariant qty = Text(u"3", DT_NUMBER);
  CKRVariant price = Text(u"3.5", DT_NUMBER);
  CKRVariant total = Text(u"10.5", DT_NUMBER);
  cursor.SetFieldValue(1, &qty);
  cursor.SetFieldValue(2, &price);
  cursor.SetFieldValue(3, &total);
  EXPECT_EQ(cursor.Update(1), 1);
  EXPECT_EQ(server.Texts(), (Texts{u"UPDATE [shop].[sales].[P] SET [Qty]=3,[Price]=3.5 WHERE [Id] = 1;"}));
}

TEST_F(ComputedColumnWriteTest, InsertLeavesTheComputedColumnOutEvenWhenSelected) {
  OpenPrices();
  cursor.AddNew();
  SelectAll();
  CKRVariant qty = Text(u"2", DT_NUMBER);
  CKRVariant price = Text(u"3.5", DT_NUMBER);
  CKRVariant total = Text(u"7", DT_NUMBER);
  cursor.SetFieldValue(1, &qty);
  cursor.SetFieldValue(2, &price);
  cursor.SetFieldValue(3, &total);
  ASSERT_EQ(cursor.Update(1), 1);
  EXPECT_EQ(server.Texts(), (Texts{u"INSERT INTO [sales].[P] ([Qty],[Price]) VALUES (?,?)"}));
  ASSERT_EQ(server.Statements().size(), 1u);
  // Two markers need exactly two parameters: a leftover one for Total would shift or break the
  // binding even with the right text.
  ASSERT_EQ(server.Statements()[0].parameters.size(), 2u);
  EXPECT_EQ(server.Statements()[0].parameters[1].GetValue().Text(), u"3.5");
}

TEST_F(ComputedColumnWriteTest, BulkInsertLeavesTheComputedColumnOut) {
  OpenPrices();
  // The version decides the form of the bulk statement; this one gets row constructors rather than
  // selections joined by UNION ALL.
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  // The list receives pointers into these rows, so they are sized up front and must not be
  // reallocated before Update.
  std::vector<std::vector<CKRVariant>> rows(2, std::vector<CKRVariant>(4));
  CKRBulkRowList list;
  for (size_t r = 0; r < rows.size(); ++r) {
    cursor.AddBulk(rows[r].data());
    rows[r][1].SetText(r == 0 ? u"1" : u"2", DT_NUMBER);
    rows[r][2].SetText(u"2.5", DT_NUMBER);
    rows[r][3].SetText(u"99", DT_NUMBER);
    list.push_back(rows[r].data());
  }
  SelectAll();
  cursor.SetBulkRows(list);
  EXPECT_EQ(cursor.Update(1), 1);
  EXPECT_EQ(server.Texts(),
            (Texts{u" INSERT INTO [sales].[P] ([Qty],[Price]) VALUES (?,?), (?,?)"}));
  ASSERT_EQ(server.Statements().size(), 1u);
  // Two rows of two written columns make 4 parameters; counting Total would make 6.
  EXPECT_EQ(server.Statements()[0].parameters.size(), 4u);
}

// Tables with a geometry column insert with literals.
TEST_F(ComputedColumnWriteTest, LiteralInsertLeavesTheComputedColumnOut) {
  OpenComputed(u"G", {{u"Id", u"int", false, 0, true}, {u"Shape", u"geometry", true}, {u"Area", u"float", true}},
               {u"Area"});
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.AddNew();
  // Confirms that the table takes the literal path, without which the expected text would hold
  // markers.
  ASSERT_EQ(cursor.GetHaveGeometry(), 1);
  CKRVariant shape = Text(u"point (1 2)");
  CKRVariant area = Text(u"0", DT_NUMBER);
  cursor.SetFieldValue(1, &shape);
  cursor.SetFieldValue(2, &area);
  cursor.Update(1);
  // The shape text arrives in lower case and is sent in upper case, and the value given for Area
  // appears nowhere.
  EXPECT_EQ(server.Texts(), (Texts{u" INSERT INTO [sales].[G] ([Shape]) VALUES ('POINT (1 2)')"}));
}

// Nothing but an identity and a computed column: the row takes what the
// server gives it, as a table of identity and row-version columns does.
TEST_F(ComputedColumnWriteTest, TableOfOnlyServerFilledColumnsInsertsDefaultValues) {
  OpenComputed(u"S", {{u"Id", u"int", false, 0, true}, {u"Made", u"datetime", true}}, {u"Made"});
  cursor.Create(&table, 0);
  server.ClearLog();
  cursor.AddNew();
  // Even with both columns selected there is no column left to name, so the statement needs
  // DEFAULT VALUES instead of an empty column list, which is not valid SQL.
  SelectAll();
  EXPECT_EQ(cursor.Update(1), 1);
  EXPECT_EQ(server.Texts(), (Texts{u"INSERT INTO [sales].[S] DEFAULT VALUES"}));
}
