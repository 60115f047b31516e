#include <gtest/gtest.h>

#include <vector>

#include "data/RecordsetFixture.h"
#include "frame/KRFormat.h"
#include "model/KRFieldInfo.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

// The rows of a bulk statement for n rows of k columns: row constructors,
// or for servers before the 2008 generation selections joined by UNION ALL.
KRString Selections(size_t rows, size_t columns, bool constructors = true) {
  KRString row;
  for (size_t c = 0; c < columns; ++c) row += c == 0 ? u"?" : u",?";
  KRString all;
  for (size_t r = 0; r < rows; ++r) {
    if (constructors) all += (r == 0 ? u"VALUES (" : u", (") + row + u")";
    else all += (r == 0 ? u"SELECT " : u" UNION ALL SELECT ") + row;
  }
  return all;
}

const KRString kBegin = u"SET XACT_ABORT ON; BEGIN TRAN;";
const KRString kCommit = u"COMMIT TRAN; SET XACT_ABORT OFF;";
const KRString kRollback = u"IF @@TRANCOUNT > 0 ROLLBACK TRAN; SET XACT_ABORT OFF;";

// The parameter counts of the parameterised statements sent.
std::vector<size_t> ParameterCounts(const std::vector<Statement>& statements) {
  std::vector<size_t> counts;
  for (const Statement& s : statements)
    if (s.kind == Statement::Command) counts.push_back(s.parameters.size());
  return counts;
}

}  // namespace

class RecordsetBulkTest : public RecordsetTest {
 protected:
  // A table of `columns` columns: Id (identity), then text columns c1, c2...
  void OpenWide(size_t columns, bool withTimestamp = false,
                const KRString& version = u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5") {
    std::vector<Col> cols{{u"Id", u"int", false, 0, true}};
    for (size_t i = 1; i < columns; ++i) cols.push_back({KRFormat(u"c%d", static_cast<int64_t>(i)), u"nvarchar", true, 20});
    if (withTimestamp) cols.push_back({u"Ts", u"timestamp"});
    OpenTable(u"B", cols);
    ServeVersion(version);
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
// the three of the driver's RPC) and 1000 rows; a batch split into several
// statements goes in one transaction.
TEST_F(RecordsetBulkTest, BatchesAreSplitWithinTheServerLimits) {
  OpenWide(31);  // 30 written columns: at most 69 rows per statement
  Batch(100, 0);
  ASSERT_EQ(server.Statements().size(), 4u);
  EXPECT_EQ(server.Texts()[0], kBegin);
  EXPECT_EQ(server.Statements()[1].parameters.size(), 2070u);
  EXPECT_EQ(server.Statements()[2].parameters.size(), 930u);
  EXPECT_EQ(server.Statements()[2].parameters.back().GetValue().Text(), u"v99");
  EXPECT_EQ(server.Texts()[3], kCommit);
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
  OpenWide(c.written + 1);
  Batch(c.rows, 0);
  EXPECT_EQ(ParameterCounts(server.Statements()), c.perStatement);
}

INSTANTIATE_TEST_SUITE_P(
    ColumnCounts, RecordsetBulkLimitTest,
    ::testing::Values(ParameterLimitCase{"TwentyOneColumnsTakeNinetyNineRows", 21, 100, {2079, 21}},
                      ParameterLimitCase{"ThirtyFiveColumnsTakeFiftyNineRows", 35, 60, {2065, 35}},
                      ParameterLimitCase{"FiftyColumnsTakeFortyOneRows", 50, 42, {2050, 50}},
                      ParameterLimitCase{"TwentyColumnsStayOneStatement", 20, 100, {2000}},
                      ParameterLimitCase{"TwoColumnsMakeThousandRowStatements", 2, 1001, {2000, 2}}),
    [](const ::testing::TestParamInfo<ParameterLimitCase>& info) { return info.param.name; });

TEST_F(RecordsetBulkTest, BatchesAreSplitIntoStatementsOfAtMostOneThousandRows) {
  OpenWide(2);
  Batch(2500, 0);
  EXPECT_EQ(ParameterCounts(server.Statements()), (std::vector<size_t>{1000, 1000, 500}));
  EXPECT_EQ(server.Texts().front(), kBegin);
  EXPECT_EQ(server.Texts().back(), kCommit);
}

// Servers before the 2008 generation know no row constructors and refuse
// parenthesised selects: their rows are plain selections, 100 a statement.
TEST_F(RecordsetBulkTest, OlderServersGetSelectionsJoinedByUnionAll) {
  OpenWide(3, false, u"Microsoft SQL Server 2005 - 9.00.5000.00");
  Batch(150, 0);
  const KRString head = u" INSERT INTO [sales].[B] ([c1],[c2]) ";
  EXPECT_EQ(server.Texts(),
            (Texts{kBegin, head + Selections(100, 2, false), head + Selections(50, 2, false), kCommit}));
}

// A batch that fails part-way leaves none of its rows: the statements before
// the failing one are rolled back with it, and the failure is raised.
TEST_F(RecordsetBulkTest, AFailingStatementOfASplitBatchRollsTheWholeBatchBack) {
  OpenWide(2);
  const KRString head = u" INSERT INTO [sales].[B] ([c1]) ";
  server.Fail(head + Selections(500, 1), kr::ado::DB_E_ERRORSINCOMMAND, u"Cannot insert duplicate key row.");
  CKRMSSQLException e = CatchMSSQL([&] {
    rows.assign(1500, std::vector<CKRVariant>(2));
    CKRBulkRowList list;
    for (auto& row : rows) {
      cursor.AddBulk(row.data());
      row[1].SetText(u"v", DT_STRING);
      list.push_back(row.data());
    }
    table.GetField(1)->GetFieldInfo()->SetSelected(1);
    cursor.SetBulkRows(list);
    cursor.Update(1);
  });
  EXPECT_EQ(e.GetErrString(), u"Cannot insert duplicate key row.");
  EXPECT_EQ(server.Texts(), (Texts{kBegin, head + Selections(1000, 1), head + Selections(500, 1), kRollback}));
}

struct IdentityMixCase {
  const char* name;
  std::vector<const char16_t*> ids;  // nullptr: NULL
};

void PrintTo(const IdentityMixCase& c, std::ostream* os) { *os << c.name; }

class RecordsetBulkIdentityTest : public RecordsetBulkTest, public ::testing::WithParamInterface<IdentityMixCase> {};

// Whether identity values are given is decided over the whole batch: a batch
// giving some rows their value and not others is refused before anything is
// sent (an insert for all of them would drop the given values, or fail).
TEST_P(RecordsetBulkIdentityTest, BatchMixingGivenAndMissingIdentityValuesIsRefused) {
  OpenWide(2);
  const auto& ids = GetParam().ids;
  rows.assign(ids.size(), std::vector<CKRVariant>(2));
  CKRBulkRowList list;
  for (size_t r = 0; r < ids.size(); ++r) {
    cursor.AddBulk(rows[r].data());
    if (ids[r]) rows[r][0].SetText(ids[r], DT_NUMBER);
    rows[r][1].SetText(u"v", DT_STRING);
    list.push_back(rows[r].data());
  }
  table.GetField(0)->GetFieldInfo()->SetSelected(1);
  table.GetField(1)->GetFieldInfo()->SetSelected(1);
  cursor.SetBulkRows(list);
  CKRMSSQLException e = CatchMSSQL([&] { cursor.Update(1); });
  EXPECT_TRUE(Has(e.GetErrString(), u"identity column [Id]")) << kr::ToUtf8(e.GetErrString());
  EXPECT_TRUE(server.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Batches, RecordsetBulkIdentityTest,
    ::testing::Values(IdentityMixCase{"FirstRowWithoutLaterRowWith", {nullptr, u"42"}},
                      IdentityMixCase{"FirstRowWithLaterRowWithout", {u"7", nullptr, u"9"}}),
    [](const ::testing::TestParamInfo<IdentityMixCase>& info) { return info.param.name; });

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
