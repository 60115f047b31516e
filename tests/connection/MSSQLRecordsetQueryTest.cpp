/*
 * Exercises the query cursor: how each open mode is turned into a request, how the cursor moves
 * and counts, and how it converts values and reports errors. Most tests open a connection on a
 * fake server that knows a three-row result, create a cursor on it and check both the cursor's
 * answers and the logged statements. Position is a counter that starts at 1 after MoveFirst and
 * reaches the row count plus one past the end. The last part swaps in a provider that never knows
 * its row count, to force the cursor to count by walking.
 */
#include <gtest/gtest.h>

#include <string>

#include "MSSQLConnectionFixture.h"
#include "connection/KRMSSQLRecordsetQuery.h"

namespace krtest {
namespace {

using kr::ado::Variant;
using Texts = std::vector<KRString>;

// Keeps three cases apart in failure output: no value object at all, a value that is NULL, and a
// text.
std::string Text(CKRVariant* value) {
  if (value == nullptr) return "<no value>";
  const char16_t* t = value->GetText();
  return t ? kr::ToUtf8(t) : "<NULL>";
}

class RecordsetQueryTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    connection = Open();
    // One result serves the whole fixture: the server gives it for any statement whose text equals
    // kPeople.
    server.On(kPeople, ResultSet::Columns({u"id", u"name"})
                           .Row({Variant::I4(1), Variant::Bstr(u"Ann")})
                           .Row({Variant::I4(2), Variant::Bstr(u"O'Brien")})
                           .Row({Variant::I4(3), Variant::Bstr(u"Zoe")}));
  }

  const KRString kPeople = u"SELECT [id], [name] FROM [people]";
  std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
};

TEST_F(RecordsetQueryTest, PlainModesSwitchToTheSettingsDatabaseFirst) {
  for (cadoOpenEnum mode : {cadoOpenStatement, cadoOpenQuery}) {
    server.ClearLog();
    CKRMSSQLRecordsetQuery query;
    query.Create(connection.get(), kPeople, mode);
    // The plain modes send a USE of the database named in the settings ahead of the query, so an
    // earlier switch of the connection does not affect which tables are read.
    ASSERT_EQ(server.Texts(), (Texts{u"USE [shop];", kPeople}));
    const Statement& use = server.Statements()[0];
    EXPECT_EQ(use.kind, Statement::Execute);
    EXPECT_EQ(use.options, kr::ado::adExecuteNoRecords);
    const Statement& open = server.Statements()[1];
    EXPECT_EQ(open.kind, Statement::Open);
    EXPECT_EQ(open.cursorType, kr::ado::adOpenStatic);
    EXPECT_EQ(open.lockType, kr::ado::adLockOptimistic);
    EXPECT_EQ(open.options, kr::ado::adCmdUnknown);
    // The link's default is server-side; the client location is what lets the cursor know its
    // count of 3 directly.
    EXPECT_EQ(open.cursorLocation, kr::ado::adUseClient);
    EXPECT_EQ(query.GetRecordCount(), 3);
    EXPECT_EQ(query.GetDatabaseConnection(), connection.get());
  }
}

TEST_F(RecordsetQueryTest, PlainModeQuotesTheDatabaseName) {
  connection = Open(MakeSettings(u"a]b"));
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), u"SELECT 1", cadoOpenStatement);
  // The closing bracket in the name is doubled, so a]b becomes [a]]b].
  EXPECT_EQ(server.Texts(), (Texts{u"USE [a]]b];", u"SELECT 1"}));
}

TEST_F(RecordsetQueryTest, PlainModeWithoutDatabaseNameSendsNoUse) {
  // With no name in the settings there is nothing to switch to, and the query goes out alone in
  // whatever database is current.
  connection = Open(MakeSettings(u""));
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, cadoOpenStatement);
  EXPECT_EQ(server.Texts(), (Texts{kPeople}));
  EXPECT_EQ(query.GetRecordCount(), 3);
}

TEST_F(RecordsetQueryTest, TableAndProcedureModes) {
  CKRMSSQLRecordsetQuery table;
  server.On(u"people", ResultSet::Columns({u"id"}).Row({Variant::I4(7)}));
  table.Create(connection.get(), u"people", cadoOpenTable);
  // No USE is sent in table or procedure mode: the bare name is the only statement.
  ASSERT_EQ(server.Texts(), (Texts{u"people"}));
  EXPECT_EQ(server.Statements()[0].cursorType, kr::ado::adOpenKeyset);
  EXPECT_EQ(server.Statements()[0].lockType, kr::ado::adLockOptimistic);
  EXPECT_EQ(server.Statements()[0].options, kr::ado::adCmdTable);
  EXPECT_EQ(table.GetRecordCount(), 1);

  server.ClearLog();
  server.On(u"sp_who", ResultSet::Columns({u"spid"}).Row({Variant::I2(51)}).Row({Variant::I2(52)}));
  CKRMSSQLRecordsetQuery proc;
  proc.Create(connection.get(), u"sp_who", cadoOpenProcedure);
  ASSERT_EQ(server.Texts(), (Texts{u"sp_who"}));
  EXPECT_EQ(server.Statements()[0].kind, Statement::Command);
  EXPECT_EQ(server.Statements()[0].commandType, kr::ado::adCmdStoredProc);
  EXPECT_EQ(server.Statements()[0].options, 1);
  // Procedure mode changes the cursor location on the connection itself, and it stays changed
  // after the call, so later statements on the same link are affected too.
  EXPECT_EQ(connection->GetMSSQL()->GetCursorLocation(), kr::ado::adUseClient);
  EXPECT_EQ(proc.GetRecordCount(), 2);
}

TEST_F(RecordsetQueryTest, UnknownModeOpensNothing) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, static_cast<cadoOpenEnum>(9));
  // An unknown mode raises nothing. The cursor just looks unopened, with no rows and EOF set.
  EXPECT_TRUE(server.Texts().empty());
  EXPECT_EQ(query.GetEOF(), 1);
  EXPECT_EQ(query.GetRecordCount(), 0);
}

TEST_F(RecordsetQueryTest, NumberFormChoosesByTheStatement) {
  // The number form picks the request from the words of the statement, ignoring case. A SELECT
  // wins even when EXEC comes first, as in "EXEC x; SeLeCt 1", which opens as text with a keyset
  // cursor. EXEC or EXECUTE without SELECT goes out as a stored procedure command, and a statement
  // with neither, such as DBCC, opens as an unknown type with a static cursor.
  struct Case {
    KRString statement;
    Statement::Kind kind;
    int commandType;
    int cursorType;
  } cases[] = {
      {u"select * from t", Statement::Open, kr::ado::adCmdText, kr::ado::adOpenKeyset},
      {u"exec sp_databases", Statement::Command, kr::ado::adCmdStoredProc, kr::ado::adOpenForwardOnly},
      {u"EXECUTE sp_who", Statement::Command, kr::ado::adCmdStoredProc, kr::ado::adOpenForwardOnly},
      {u"EXEC x; SeLeCt 1", Statement::Open, kr::ado::adCmdText, kr::ado::adOpenKeyset},
      {u"DBCC CHECKIDENT ('t')", Statement::Open, kr::ado::adCmdUnknown, kr::ado::adOpenStatic},
  };
  for (const Case& c : cases) {
    server.ClearLog();
    CKRMSSQLRecordsetQuery query;
    query.Create(connection.get(), c.statement, 0);
    ASSERT_EQ(server.Texts(), (Texts{c.statement}));  // and no USE
    const Statement& s = server.Statements()[0];
    EXPECT_EQ(s.kind, c.kind) << kr::ToUtf8(c.statement);
    EXPECT_EQ(s.commandType, c.commandType) << kr::ToUtf8(c.statement);
    // The cursor fields are compared for Open requests alone; the forward-only entries of the
    // procedure cases are never read.
    if (c.kind == Statement::Open) {
      EXPECT_EQ(s.cursorType, c.cursorType) << kr::ToUtf8(c.statement);
      EXPECT_EQ(s.lockType, kr::ado::adLockOptimistic);
      EXPECT_EQ(s.cursorLocation, kr::ado::adUseClient);
    }
  }
}

TEST_F(RecordsetQueryTest, FailedCreateIsTranslatedAndLeavesNoRows) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, 0);
  ASSERT_EQ(query.GetRecordCount(), 3);
  server.Fail(u"SELECT nope", static_cast<kr::ado::HRESULT>(0x80040E37u), u"Invalid object name 'nope'.");
  CKRMSSQLException e = CatchMSSQL([&] { query.Create(connection.get(), u"SELECT nope", 0); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  // 0xE37 less 0x200 is 0xC37: 3639 - 512 = 3127.
  EXPECT_EQ(e.GetErrCode(), 0xE37 - 0x200);
  EXPECT_EQ(e.GetErrString(), u"Invalid object name 'nope'.");
  // The earlier rows were closed before the statement was sent.
  EXPECT_EQ(query.GetRecordCount(), 0);
  EXPECT_EQ(query.GetEOF(), 1);
  // The failed cursor behaves like one never opened, so a caller that catches the exception can
  // still query it without reaching the old rows.
  EXPECT_EQ(query.MoveFirst(), 0);
}

TEST_F(RecordsetQueryTest, UseFailureOfPlainModesPassesZeroCoded) {
  server.Fail(u"USE [shop];", static_cast<kr::ado::HRESULT>(0x80040E14u), u"offline");
  CKRMSSQLRecordsetQuery query;
  CKRMSSQLException e = CatchMSSQL([&] { query.Create(connection.get(), kPeople, cadoOpenStatement); });
  // The USE runs on a path that reports code 0, while the same HRESULT from the query itself would
  // give 0xC14. The query is not sent after the failure, so it cannot run in the wrong database.
  EXPECT_EQ(e.GetErrCode(), 0);
  EXPECT_EQ(e.GetErrString(), u"offline");
  EXPECT_EQ(server.Texts(), (Texts{u"USE [shop];"}));
}

TEST_F(RecordsetQueryTest, NullConnectionIsRefused) {
  CKRMSSQLRecordsetQuery query;
  EXPECT_EQ(CatchMSSQL([&] { query.Create(nullptr, kPeople, 0); }).GetErrNumber(), KRERR_UNKNOWN);
}

TEST_F(RecordsetQueryTest, NewCursorIsNotOpened) {
  CKRMSSQLRecordsetQuery query;
  EXPECT_EQ(query.GetRecordCount(), 0);
  EXPECT_EQ(query.GetFieldCount(), 0);
  // EOF and BOF are both 1 before Create, so a loop guarded by either one does not start.
  EXPECT_EQ(query.GetEOF(), 1);
  EXPECT_EQ(query.GetBOF(), 1);
  EXPECT_EQ(query.MoveFirst(), 0);
  EXPECT_EQ(query.MoveNext(), 0);
  EXPECT_EQ(query.MovePrev(), 0);
  EXPECT_EQ(query.GetFieldValue(0), nullptr);
  EXPECT_EQ(query.GetAbsolutePos(), 0);
  EXPECT_EQ(query.GetDatabaseConnection(), nullptr);
}

TEST_F(RecordsetQueryTest, WalksForwardAndBackKeepingThePosition) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, 0);
  EXPECT_EQ(query.GetFieldCount(), 2);
  EXPECT_EQ(query.MoveFirst(), 1);
  EXPECT_EQ(query.GetAbsolutePos(), 1);
  EXPECT_EQ(Text(query.GetFieldValue(1)), "Ann");
  EXPECT_EQ(query.MoveNext(), 1);
  // Column names match regardless of case: NAME finds the column name.
  EXPECT_EQ(Text(query.GetFieldValue(u"NAME")), "O'Brien");
  EXPECT_EQ(query.MoveNext(), 1);
  // The step from row 3 to past the end still returns 1. The result says that a move was made, not
  // that a row is there, so GetEOF has to be checked before reading.
  EXPECT_EQ(query.MoveNext(), 1);
  EXPECT_EQ(query.GetEOF(), 1);
  // Three rows plus one: the position just past the end is 4.
  EXPECT_EQ(query.GetAbsolutePos(), 4);
  EXPECT_EQ(query.GetFieldValue(0), nullptr);
  // From the end a further step is refused and the counter stays at 4, so repeated calls do not
  // make it drift.
  EXPECT_EQ(query.MoveNext(), 0);
  EXPECT_EQ(query.GetAbsolutePos(), 4);
  // Moving back from the end lands on the last row again.
  EXPECT_EQ(query.MovePrev(), 1);
  EXPECT_EQ(Text(query.GetFieldValue(0)), "3");
  EXPECT_EQ(query.GetAbsolutePos(), 3);
  // Back before the first row, then to the first row again.
  EXPECT_EQ(query.MovePrev(), 1);
  // Three steps back from row 3 reach row 2, row 1 and the place before the first row. A fourth is
  // refused.
  EXPECT_EQ(query.MovePrev(), 1);
  EXPECT_EQ(query.MovePrev(), 1);
  EXPECT_NE(query.GetBOF(), 0);
  EXPECT_EQ(query.MovePrev(), 0);
  EXPECT_EQ(query.MoveFirst(), 1);
  EXPECT_EQ(query.GetAbsolutePos(), 1);
  EXPECT_EQ(Text(query.GetFieldValue(1)), "Ann");
}

TEST_F(RecordsetQueryTest, FieldValuesAreConvertedAndOwnedByTheCursor) {
  server.On(u"SELECT v", ResultSet::Columns({u"big", u"bit", u"nothing"})
                             .Row({Variant::I8(5000000000LL), Variant::Bool(true), Variant::Null()}));
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), u"SELECT v", 0);
  // The cursor owns the value behind the pointer, so the test does not delete it. The number lies
  // beyond 32 bits, which shows that BIGINT is not cut.
  CKRVariant* big = query.GetFieldValue(0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->GetType(), DT_NUMBER);
  EXPECT_EQ(Text(big), "5000000000");
  CKRVariant* bit = query.GetFieldValue(u"bit");
  ASSERT_NE(bit, nullptr);
  // A bit comes out as a string, "1" for true, and not as a number.
  EXPECT_EQ(bit->GetType(), DT_STRING);
  EXPECT_EQ(Text(bit), "1");
  // A NULL column gives a real object whose IsNull is true. A null pointer instead means that
  // there is no current row, so callers need both checks.
  CKRVariant* nothing = query.GetFieldValue(2);
  ASSERT_NE(nothing, nullptr);
  EXPECT_TRUE(nothing->IsNull());
  EXPECT_EQ(nothing->GetType(), DT_BINARY);
}

TEST_F(RecordsetQueryTest, UnknownFieldIsTranslated) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, 0);
  // A wrong column name raises instead of returning a null pointer, and so does an index past the
  // last column, here 5 with two columns.
  CKRMSSQLException byName = CatchMSSQL([&] { query.GetFieldValue(u"age"); });
  EXPECT_EQ(byName.GetErrNumber(), KRERR_SERVER);
  EXPECT_EQ(byName.GetErrCode(), 0);
  EXPECT_EQ(byName.GetErrString(),
            u"Item cannot be found in the collection corresponding to the requested name or ordinal.");
  EXPECT_EQ(CatchMSSQL([&] { query.GetFieldValue(5); }).GetErrNumber(), KRERR_SERVER);
}

TEST_F(RecordsetQueryTest, EmptyResult) {
  server.On(u"SELECT none", ResultSet::Columns({u"a"}));
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), u"SELECT none", 0);
  EXPECT_EQ(query.GetRecordCount(), 0);
  EXPECT_EQ(query.GetFieldValue(0), nullptr);
  // On an open result without rows MoveFirst still returns 1 and sets the position to 1, so its
  // result does not prove that a row exists. The next MoveNext returns 0.
  EXPECT_EQ(query.MoveFirst(), 1);
  EXPECT_EQ(query.GetAbsolutePos(), 1);
  EXPECT_EQ(query.MoveNext(), 0);
  // The columns of an empty result are still known, unlike after a statement that returns no rows
  // at all.
  EXPECT_EQ(query.GetFieldCount(), 1);
}

TEST_F(RecordsetQueryTest, StatementWithoutRowsStandsAtBothEnds) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), u"SET NOCOUNT ON", 0);  // no rows: the recordset stays closed
  EXPECT_EQ(query.GetRecordCount(), 0);
  EXPECT_EQ(query.GetFieldCount(), 0);
  EXPECT_EQ(query.GetEOF(), 1);
  EXPECT_EQ(query.GetBOF(), 1);
  EXPECT_EQ(query.GetFieldValue(0), nullptr);
  // Contrast with the empty result above, where the recordset is open and MoveFirst returns 1.
  EXPECT_EQ(query.MoveFirst(), 0);
}

TEST_F(RecordsetQueryTest, MoveOffsetChecksTheCount) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, 0);
  query.MoveFirst();
  // An offset above the record count, 4 against 3 rows, is refused before anything moves.
  EXPECT_EQ(query.MoveOffset(4), 0);
  EXPECT_EQ(query.GetAbsolutePos(), 1);
  EXPECT_EQ(Text(query.GetFieldValue(1)), "Ann");
  // From row 1 two steps lead to row 3.
  EXPECT_EQ(query.MoveOffset(2), 1);
  EXPECT_EQ(query.GetAbsolutePos(), 3);
  EXPECT_EQ(Text(query.GetFieldValue(1)), "Zoe");
  // More moves than rows remain: stops at the end.
  EXPECT_EQ(query.MoveOffset(3), 1);
  EXPECT_EQ(query.GetEOF(), 1);
  EXPECT_EQ(query.GetAbsolutePos(), 4);
  // At the end MoveOffset still returns 1, where MoveNext returns 0; use GetEOF to see whether a
  // row was reached.
  EXPECT_EQ(query.MoveOffset(1), 1);
  EXPECT_EQ(query.GetAbsolutePos(), 4);

  query.MoveFirst();
  // From row 1 three steps go over rows 2 and 3 to the end.
  EXPECT_EQ(query.MoveOffset(3), 1);
  EXPECT_EQ(query.GetEOF(), 1);
}

TEST_F(RecordsetQueryTest, FiltersHideRowsAndClearFilterRunsTheStatementAgain) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, cadoOpenStatement);
  EXPECT_EQ(query.SetFilter(u"id > 1"), 1);
  EXPECT_EQ(query.GetRecordCount(), 2);
  // The cursor stands on the first visible row after filtering, without a call to MoveFirst.
  EXPECT_EQ(Text(query.GetFieldValue(1)), "O'Brien");

  // The two-part form takes a column and a plain value; the caller does not double the quote in
  // O'Brien.
  EXPECT_EQ(query.SetFilter(u"name", u"O'Brien"), 1);
  EXPECT_EQ(query.GetRecordCount(), 1);
  EXPECT_EQ(Text(query.GetFieldValue(0)), "2");

  server.ClearLog();
  EXPECT_EQ(query.ClearFilter(), 1);
  // Clearing costs a round trip, as the statement is sent again. It goes as plain text and without
  // the USE that the first opening sent, so it reads from the connection's current database.
  ASSERT_EQ(server.Texts(), (Texts{kPeople}));
  EXPECT_EQ(server.Statements()[0].commandType, kr::ado::adCmdText);
  EXPECT_EQ(query.GetRecordCount(), 3);
  EXPECT_EQ(Text(query.GetFieldValue(1)), "Ann");
}

TEST_F(RecordsetQueryTest, UnreadableFilterIsTranslated) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, 0);
  EXPECT_EQ(CatchMSSQL([&] { query.SetFilter(u"no_such_column = 1"); }).GetErrNumber(), KRERR_SERVER);
}

TEST_F(RecordsetQueryTest, CopiesShareTheRowsButNotTheValue) {
  CKRMSSQLRecordsetQuery query;
  query.Create(connection.get(), kPeople, 0);
  query.MoveFirst();
  CKRVariant* mine = query.GetFieldValue(1);
  CKRMSSQLRecordsetQuery copy(query);
  // The copy takes over the position counter, but from then on each cursor keeps its own.
  EXPECT_EQ(copy.GetAbsolutePos(), 1);
  EXPECT_EQ(copy.GetDatabaseConnection(), connection.get());
  EXPECT_EQ(copy.MoveNext(), 1);
  EXPECT_EQ(Text(copy.GetFieldValue(1)), "O'Brien");
  EXPECT_EQ(Text(mine), "Ann");  // still the original's own value
  // Moving the copy moved the shared row, so the original now reads row 2 while its own counter
  // still says 1. After copying, the counter is reliable only while no other cursor on the same
  // rows moves.
  EXPECT_EQ(Text(query.GetFieldValue(1)), "O'Brien");
  EXPECT_EQ(query.GetAbsolutePos(), 1);

  CKRMSSQLRecordsetQuery assigned;
  assigned = query;
  EXPECT_EQ(assigned.GetRecordCount(), 3);
  // Assignment shares the rows in the same way: the assigned cursor reads id 2, the row the copy
  // moved to.
  EXPECT_EQ(Text(assigned.GetFieldValue(0)), "2");
}

TEST(RecordsetQuery, SqlTypeNames) {
  using namespace kr::ado;
  // Signed 16-, 32- and 64-bit integers have names of their own; the other integer types fall back
  // to INT, even the 64-bit UI8. An empty Variant gives BINARY, whereas Null, like Bool, bytes and
  // errors, gives an empty name, so callers must be ready for one.
  struct Case {
    Variant value;
    KRString type;
  } cases[] = {
      {Variant(), u"BINARY"},           {Variant::I2(1), u"SMALLINT"},     {Variant::I4(1), u"INT"},
      {Variant::R4(1), u"FLOAT"},       {Variant::R8(1), u"DOUBLE"},       {Variant::Cy(1), u"MONEY"},
      {Variant::Date(1), u"DATE"},      {Variant::Bstr(u"x"), u"NVARCHAR"}, {Variant::Decimal(u"1"), u"DECIMAL"},
      {Variant::I8(1), u"BIGINT"},      {Variant::I1(1), u"INT"},          {Variant::UI1(1), u"INT"},
      {Variant::UI2(1), u"INT"},        {Variant::UI4(1), u"INT"},         {Variant::UI8(1), u"INT"},
      {Variant::Bool(true), u""},       {Variant::Null(), u""},            {Variant::Bytes({1}), u""},
      {Variant::Error(0), u""},
  };
  FakeServer server;
  CKRMSSQLRecordsetQuery query;
  for (const Case& c : cases) EXPECT_EQ(query.GetSQLType(c.value), c.type) << "vt " << c.value.vt();
}

TEST(RecordsetQuery, ValuesConvertAsServerValues) {
  FakeServer server;
  CKRMSSQLRecordsetQuery query;
  // Conversion needs neither an open cursor nor a connection.
  CKRVariant v = query.Value2CKR(kr::ado::Variant::I8(-1));
  EXPECT_EQ(Text(&v), "-1");
  EXPECT_EQ(v.GetType(), DT_NUMBER);
}

TEST(RecordsetQuery, FactoryPairFollowsTheRules) {
  FakeServer server;
  CKRRecordsetQuery* query = nullptr;
  ASSERT_EQ(GetDBRecordQuery(&query), 0);
  ASSERT_NE(dynamic_cast<CKRMSSQLRecordsetQuery*>(query), nullptr);
  CKRRecordsetQuery* held = query;
  // The pair follows the same contract as the connection factory: a pointer already set is refused
  // and kept, and freeing resets it to null so that a second free fails.
  EXPECT_EQ(GetDBRecordQuery(&query), static_cast<int32_t>(0x80004005u));
  EXPECT_EQ(query, held);
  EXPECT_EQ(query->GetEOF(), 1);
  EXPECT_EQ(FreeDBRecordQuery(&query), 0);
  EXPECT_EQ(query, nullptr);
  EXPECT_EQ(FreeDBRecordQuery(&query), static_cast<int32_t>(0x80004005u));
}

TEST(RecordsetQuery, RowsThatFailedToBeCreatedReportAPointerError) {
  FakeServer server;
  server.AddDatabase(u"master");
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings(u"");
  CKRMSSQLDatabaseConnection connection;
  connection.Create(&settings);
  // Set after the connection is up, so the failure hits the cursor's own objects and not the
  // opening. It surfaces as a CKRMSSQLException with code 0.
  server.FailCreate(false, true, true, false);
  CKRMSSQLRecordsetQuery query;
  CKRMSSQLException e = CatchMSSQL([&] { query.Create(&connection, u"SELECT 1", 0); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  EXPECT_EQ(e.GetErrCode(), 0);
}

}  // namespace
}  // namespace krtest

namespace krtest {
namespace {

// A provider whose rows never know their count, as server-side cursors of
// some drivers do, so the cursor has to count by walking.
class CountlessRows : public kr::ado::BufferedRows {
 public:
  using BufferedRows::BufferedRows;
  // ADO uses -1 for a record count that it cannot determine.
  int64_t RecordCount() override { return -1; }
};

// The least a connection needs for this test: a flag for its state and a source of rows. The other
// two ways of running a statement return null, meaning no rows, which is enough for the date
// format statement sent while opening.
class CountlessConnection : public kr::ado::Connection {
 public:
  void Open(const KRString&, const KRString&, const KRString&, int) override { open_ = true; }
  void Close() override { open_ = false; }
  int GetState() override { return open_ ? kr::ado::adStateOpen : kr::ado::adStateClosed; }
  KRString GetDefaultDatabase() override { return u"master"; }
  void SetDefaultDatabase(const KRString&) override {}
  std::unique_ptr<kr::ado::Rows> ExecuteRows(const KRString&, int) override { return nullptr; }
  std::unique_ptr<kr::ado::Rows> OpenRows(const KRString& source, int, int, int, int) override {
    kr::ado::FieldInfo field;
    field.name = u"n";
    std::vector<kr::ado::BufferedRows::Row> rows;
    // Any other source, the version probe included, yields a result with the column n but no rows.
    if (source == u"SELECT three")
      for (int i = 1; i <= 3; ++i) rows.push_back({kr::ado::Variant::I4(i)});
    return std::make_unique<CountlessRows>(std::vector<kr::ado::FieldInfo>{field}, std::move(rows));
  }
  std::unique_ptr<kr::ado::Rows> ExecuteCommand(const kr::ado::Command&, int) override { return nullptr; }

 private:
  bool open_ = false;
};

class CountlessProvider : public kr::ado::Provider {
 public:
  kr::ado::ConnectionPtr CreateConnection() override {
    return kr::ado::ConnectionPtr(std::make_shared<CountlessConnection>());
  }
};

TEST(RecordsetQuery, UnknownCountIsFoundByWalkingToTheEnd) {
  // The provider is shared by the whole process, so the earlier one is kept here and put back at
  // the end; otherwise later tests would run on these rows.
  std::shared_ptr<kr::ado::Provider> previous = kr::ado::GetProvider();
  kr::ado::SetProvider(std::make_shared<CountlessProvider>());
  {
    // The inner block destroys the cursor and the connection before the provider is restored. It
    // uses EXPECT and not ASSERT, since a failing ASSERT would return from the test and skip the
    // restoring.
    CKRMSSQLDatabaseConnectionInfo settings = MakeSettings(u"");
    CKRMSSQLDatabaseConnection connection;
    connection.Create(&settings);
    CKRMSSQLRecordsetQuery query;
    query.Create(&connection, u"SELECT three", 0);
    EXPECT_EQ(query.GetRecordCount(), 3);
    EXPECT_EQ(query.GetEOF(), 1);  // counting leaves the rows at the end
    // Reuses the cursor that was left at its end, so the count of 0 also shows that Create starts
    // afresh.
    query.Create(&connection, u"SELECT none", 0);
    EXPECT_EQ(query.GetRecordCount(), 0);
  }
  kr::ado::SetProvider(previous);
}

}  // namespace
}  // namespace krtest
