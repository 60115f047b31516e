/*
 * Drives bulk inserts through a recordset against a scripted server and checks the statements it
 * receives. A test opens a table with an identity column and text columns, fills row buffers,
 * marks columns as selected, hands the rows over and calls Update. The server's log then shows how
 * the rows were split into statements, which columns were named, how many parameters were bound
 * and when IDENTITY_INSERT was switched. The log is cleared after opening, so the texts compared
 * are those of the batches alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "data/RecordsetFixture.h"
#include "frame/KRFormat.h"
#include "model/KRFieldInfo.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

// The row selections of a bulk statement for n rows of k columns.
KRString Selections(size_t rows, size_t columns) {
  // Selections(2, 1) gives "( select ? ) union all ( select ? )". The spaces count, since tests
  // compare whole statements.
  KRString row = u"( select ";
  for (size_t c = 0; c < columns; ++c) row += c == 0 ? u"?" : u",?";
  row += u" )";
  KRString all;
  for (size_t r = 0; r < rows; ++r) all += (r == 0 ? u"" : u" union all ") + row;
  return all;
}

}  // namespace

class RecordsetBulkTest : public RecordsetTest {
 protected:
  // A table of `columns` columns: Id (identity), then text columns c1, c2...
  void OpenWide(size_t columns, bool withTimestamp = false) {
    std::vector<Col> cols{{u"Id", u"int", false, 0, true}};
    // Starts at 1 because Id is part of the count: OpenWide(31) has 30 text columns. A timestamp
    // column comes on top of that number.
    for (size_t i = 1; i < columns; ++i) cols.push_back({KRFormat(u"c%d", static_cast<int64_t>(i)), u"nvarchar", true, 20});
    if (withTimestamp) cols.push_back({u"Ts", u"timestamp"});
    OpenTable(u"B", cols);
    cursor.Create(&table, 0);
    server.ClearLog();
  }

  // Fills n rows through AddBulk, selects every column, hands them in and
  // commits; the id of row r is firstId + r (or NULL when firstId is 0).
  void Batch(size_t n, int firstId, std::vector<int> unselected = {}) {
    const int count = table.GetFieldCount();
    // The list holds pointers into these buffers, so rows must not be resized between filling the
    // list and the end of Update.
    rows.assign(n, std::vector<CKRVariant>(count));
    CKRBulkRowList list;
    for (size_t r = 0; r < n; ++r) {
      cursor.AddBulk(rows[r].data());
      // With firstId 0 the id stays as AddBulk left it, and the identity column is then left out
      // of the insert.
      if (firstId) rows[r][0].SetText(KRFormat(u"%d", firstId + static_cast<int>(r)).c_str(), DT_NUMBER);
      for (int c = 1; c < count; ++c) rows[r][c].SetText(KRFormat(u"v%d", static_cast<int>(r)).c_str(), DT_STRING);
      list.push_back(rows[r].data());
    }
    for (int c = 0; c < count; ++c) table.GetField(c)->GetFieldInfo()->SetSelected(1);
    // Comes after selecting everything, since the loop above would otherwise undo it.
    for (int c : unselected) table.GetField(c)->GetFieldInfo()->SetSelected(0);
    EXPECT_EQ(cursor.SetBulkRows(list), 0);
    EXPECT_EQ(cursor.Update(1), 1);
    cursor.ClearBulkRows();
  }

  // A member, so the buffers outlive the local list that points into them.
  std::vector<std::vector<CKRVariant>> rows;
};

TEST_F(RecordsetBulkTest, BatchesOfOneHundredOneHundredAndFiftyRows) {
  OpenWide(3);
  Batch(100, 0);
  Batch(100, 0);
  Batch(50, 0);
  const KRString head = u" INSERT INTO [sales].[B] ([c1],[c2]) ";
  EXPECT_EQ(server.Texts(), (Texts{head + Selections(100, 2), head + Selections(100, 2), head + Selections(50, 2)}));
  // 100 rows of two columns bind 200 parameters, row by row: index 199 is c2 of the last row,
  // hence v99.
  ASSERT_EQ(server.Statements()[1].parameters.size(), 200u);
  EXPECT_EQ(server.Statements()[1].parameters[199].GetValue().Text(), u"v99");
  EXPECT_EQ(server.Statements()[1].parameters[0].GetType(), kr::ado::adVarWChar);
  ASSERT_EQ(server.Statements()[2].parameters.size(), 100u);
  EXPECT_EQ(server.Statements()[2].parameters[99].GetValue().Text(), u"v49");
}

// A longer batch than the statement prepared before is sent whole: the rows
// past the prepared size are not dropped.
TEST_F(RecordsetBulkTest, LongerBatchIsSentWhole) {
  OpenWide(2);
  Batch(10, 0);
  Batch(30, 0);
  const KRString head = u" INSERT INTO [sales].[B] ([c1]) ";
  EXPECT_EQ(server.Texts(), (Texts{head + Selections(10, 1), head + Selections(30, 1)}));
  EXPECT_EQ(server.Statements()[1].parameters.size(), 30u);
}

// One statement takes at most 2097 parameter markers (the server's 2100 less
// the three of the driver's RPC) and 100 rows.
TEST_F(RecordsetBulkTest, BatchesAreSplitWithinTheServerLimits) {
  OpenWide(31);  // 30 written columns: at most 69 rows per statement
  Batch(100, 0);
  // 69 rows of 30 columns make 2070 parameters, and 70 would make 2100. The remaining 31 rows make
  // 930, ending with the last row of the batch.
  ASSERT_EQ(server.Statements().size(), 2u);
  EXPECT_EQ(server.Statements()[0].parameters.size(), 2070u);
  EXPECT_EQ(server.Statements()[1].parameters.size(), 930u);
  EXPECT_EQ(server.Statements()[1].parameters.back().GetValue().Text(), u"v99");
}

struct ParameterLimitCase {
  const char* name;
  size_t written;                 // columns written per row
  size_t rows;                    // rows of the batch
  std::vector<size_t> perStatement;  // parameters of each statement sent
};

void PrintTo(const ParameterLimitCase& c, std::ostream* os) { *os << c.name; }

// Adds a parameter to the bulk fixture, so these cases reuse OpenWide and Batch.
class RecordsetBulkLimitTest : public RecordsetBulkTest, public ::testing::WithParamInterface<ParameterLimitCase> {};

// Column counts whose full statements would carry 2098 to 2100 markers, which
// the server refuses as one request.
TEST_P(RecordsetBulkLimitTest, NoStatementCarriesMoreMarkersThanARequestTakes) {
  const ParameterLimitCase& c = GetParam();
  // One more than the written columns, for the Id that is not written because its values are NULL.
  OpenWide(c.written + 1);
  Batch(c.rows, 0);
  std::vector<size_t> sent;
  for (const Statement& s : server.Statements()) sent.push_back(s.parameters.size());
  EXPECT_EQ(sent, c.perStatement);
}

// Rows per statement are 2097 divided by the columns, rounded down, but at most 100. For 21
// columns that is 99 rows with 2079 parameters, leaving one row with 21. For 20 columns 104 rows
// would fit, so the row limit applies and 100 rows go out as one statement of 2000.
INSTANTIATE_TEST_SUITE_P(
    ColumnCounts, RecordsetBulkLimitTest,
    ::testing::Values(ParameterLimitCase{"TwentyOneColumnsTakeNinetyNineRows", 21, 100, {2079, 21}},
                      ParameterLimitCase{"ThirtyFiveColumnsTakeFiftyNineRows", 35, 60, {2065, 35}},
                      ParameterLimitCase{"FiftyColumnsTakeFortyOneRows", 50, 42, {2050, 50}},
                      ParameterLimitCase{"TwentyColumnsStayOneStatement", 20, 100, {2000}},
                      ParameterLimitCase{"ThreeColumnsMakeHundredRowStatements", 3, 101, {300, 3}}),
    [](const ::testing::TestParamInfo<ParameterLimitCase>& info) { return info.param.name; });

TEST_F(RecordsetBulkTest, BatchesAreSplitIntoStatementsOfAtMostOneHundredRows) {
  OpenWide(2);
  Batch(250, 0);
  // 250 rows go out as 100, 100 and 50. With one written column the marker limit is far away, so
  // the row limit alone causes the split.
  ASSERT_EQ(server.Statements().size(), 3u);
  EXPECT_EQ(server.Statements()[0].parameters.size(), 100u);
  EXPECT_EQ(server.Statements()[2].parameters.size(), 50u);
  for (const Statement& s : server.Statements()) EXPECT_LE(s.parameters.size(), 2097u);
}

TEST_F(RecordsetBulkTest, TimestampAndUnselectedColumnsAreLeftOut) {
  OpenWide(3, true);
  // Index 2 is c2. The timestamp column at index 3 stays selected and must be left out all the
  // same.
  Batch(2, 0, {2});
  EXPECT_EQ(server.Texts(), (Texts{u" INSERT INTO [sales].[B] ([c1]) " + Selections(2, 1)}));
}

TEST_F(RecordsetBulkTest, IdentityInsertIsSwitchedOffAfterAFailedBatch) {
  OpenWide(2);
  // Matches the insert but neither SET IDENTITY_INSERT statement, because those do not contain
  // "INSERT INTO". The switch itself therefore succeeds.
  server.FailMatch([](const KRString& t) { return Has(t, u"INSERT INTO"); }, kr::ado::DB_E_ERRORSINCOMMAND,
                   u"Cannot insert duplicate key row.");
  CKRMSSQLException e = CatchMSSQL([&] {
    const int count = table.GetFieldCount();
    rows.assign(3, std::vector<CKRVariant>(count));
    CKRBulkRowList list;
    for (size_t r = 0; r < 3; ++r) {
      cursor.AddBulk(rows[r].data());
      // Ids 1 to 3 are given, which is what makes Update switch IDENTITY_INSERT on and name [Id].
      rows[r][0].SetText(KRFormat(u"%d", static_cast<int>(r + 1)).c_str(), DT_NUMBER);
      list.push_back(rows[r].data());
    }
    for (int c = 0; c < count; ++c) table.GetField(c)->GetFieldInfo()->SetSelected(1);
    cursor.SetBulkRows(list);
    cursor.Update(1);
  });
  // The error that arrives is that of the insert, even though the OFF statement was sent after it.
  // Without that statement the setting would stay on for the session.
  EXPECT_EQ(e.GetErrString(), u"Cannot insert duplicate key row.");
  EXPECT_EQ(server.Texts(), (Texts{u"SET IDENTITY_INSERT [sales].[B] ON ",
                                   u" INSERT INTO [sales].[B] ([Id],[c1]) " + Selections(3, 2),
                                   u"SET IDENTITY_INSERT [sales].[B] OFF"}));
}

TEST_F(RecordsetBulkTest, IdentityInsertSpansOnlyBatchesThatGiveIdentityValues) {
  OpenWide(2);
  // Gives ids 5 and 6, so the insert is enclosed by ON and OFF.
  Batch(2, 5);
  EXPECT_EQ(server.Texts().front(), u"SET IDENTITY_INSERT [sales].[B] ON ");
  EXPECT_EQ(server.Texts().back(), u"SET IDENTITY_INSERT [sales].[B] OFF");
  cursor.RefreshRecordset();
  server.ClearLog();
  // The same recordset now sends NULL ids: the statement must drop [Id] again and send no SET, so
  // nothing may carry over from the first batch.
  Batch(2, 0);
  EXPECT_EQ(server.Texts(), (Texts{u" INSERT INTO [sales].[B] ([c1]) " + Selections(2, 1)}));
}
