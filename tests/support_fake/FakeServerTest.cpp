/*
 * Checks that the scripted server which other tests run against answers and logs as they expect.
 * Constructing a FakeServer makes it the current ADO provider, so it has to exist before any
 * connection, recordset, command or parameter is created. A test scripts answers by exact text or
 * by predicate, runs statements through the kr::ado objects, and then compares the results and the
 * server's log of what arrived. Refusals arrive as ComError, which ErrorOf turns into a code to
 * compare. The parameterized suite at the end runs the same steps on streamed and on buffered
 * cursors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

using namespace kr::ado;
using krtest::FakeServer;
using krtest::ResultSet;
using krtest::Statement;

// The connection string names no initial catalog, so the session starts in master. The first test
// compares this string, user and password literally.
ConnectionPtr OpenConnection() {
  ConnectionPtr c = CreateConnection();
  c->Open(u"Provider=sqloledb;Data Source=127.0.0.1", u"sa", u"pw", 0);
  return c;
}

// Runs f and returns the code of the ComError it throws, or S_OK when it returns normally. Other
// exception types pass through and fail the test. The description is written only on an error, so
// after a success it still holds its earlier text.
HRESULT ErrorOf(const std::function<void()>& f, KRString* description = nullptr) {
  try {
    f();
  } catch (const ComError& e) {
    if (description) *description = e.Description();
    return e.Error();
  }
  return S_OK;
}

TEST(FakeServer, AnswersScriptedRowsAndRecordsEveryStatement) {
  FakeServer server;
  server.On(u"SELECT name FROM sys.databases", ResultSet::Columns({u"name"}).TextRow({u"a"}).TextRow({u"b"}));
  auto c = OpenConnection();
  EXPECT_TRUE(server.IsOpen());
  EXPECT_EQ(server.ConnectionString(), u"Provider=sqloledb;Data Source=127.0.0.1");
  EXPECT_EQ(server.User(), u"sa");
  EXPECT_EQ(server.Password(), u"pw");

  // The client location has to be set before Execute: the row count of 2 below is known only for a
  // client-side result.
  c->SetCursorLocation(adUseClient);
  auto rs = c->Execute(u"SELECT name FROM sys.databases", 0);
  ASSERT_EQ(rs->GetState(), adStateOpen);
  EXPECT_EQ(rs->GetRecordCount(), 2);
  // Column names are matched without regard to case: NAME finds the column scripted as name.
  EXPECT_EQ(rs->GetValue(u"NAME").Text(), u"a");
  rs->MoveNext();
  EXPECT_EQ(rs->GetValue(0).Text(), u"b");

  // Unscripted: succeeds with no rows.
  EXPECT_EQ(c->Execute(u"DELETE FROM [t]", 0)->GetState(), adStateClosed);
  // With adExecuteNoRecords the result is an empty pointer, not the closed recordset that options
  // 0 give.
  EXPECT_FALSE(c->Execute(u"DELETE FROM [u]", adExecuteNoRecords));

  auto open = CreateRecordset();
  // A recordset carries its own cursor location; the log below shows adUseServer for it although
  // the connection was set to adUseClient.
  open->SetCursorLocation(adUseServer);
  open->Open(u"SELECT 1", c, adOpenKeyset, adLockOptimistic, adCmdText);
  EXPECT_EQ(open->GetState(), adStateClosed);

  auto cmd = CreateCommand();
  cmd->SetActiveConnection(c);
  cmd->SetCommandText(u"sp_rename");
  cmd->SetCommandType(adCmdStoredProc);
  auto p = CreateParameter();
  p->SetType(adVarWChar);
  p->SetValue(Variant::Bstr(u"x"));
  cmd->AppendParameter(p);
  cmd->Execute(0);

  // Execute, Open and Command all feed one log in order of arrival, so the indexes used on s below
  // are the positions in this list.
  EXPECT_EQ(server.Texts(), (std::vector<KRString>{u"SELECT name FROM sys.databases", u"DELETE FROM [t]",
                                                   u"DELETE FROM [u]", u"SELECT 1", u"sp_rename"}));
  const auto& s = server.Statements();
  EXPECT_EQ(s[0].kind, Statement::Execute);
  EXPECT_EQ(s[0].cursorLocation, adUseClient);
  EXPECT_EQ(s[0].database, u"master");
  EXPECT_EQ(s[2].options, adExecuteNoRecords);
  EXPECT_EQ(s[3].kind, Statement::Open);
  EXPECT_EQ(s[3].cursorType, adOpenKeyset);
  EXPECT_EQ(s[3].lockType, adLockOptimistic);
  EXPECT_EQ(s[3].cursorLocation, adUseServer);
  EXPECT_EQ(s[3].commandType, adCmdText);
  EXPECT_EQ(s[4].kind, Statement::Command);
  EXPECT_EQ(s[4].commandType, adCmdStoredProc);
  ASSERT_EQ(s[4].parameters.size(), 1u);
  EXPECT_EQ(s[4].parameters[0].GetValue().Text(), u"x");

  server.ClearLog();
  EXPECT_TRUE(server.Statements().empty());
}

// "SELECT 1" also satisfies both predicates, yet the exact rule answers, and of two exact rules
// the later one. "SELECT 2" satisfies both predicates and gets the one registered first; the
// DELETE satisfies only the catch-all.
TEST(FakeServer, LaterExactRuleWinsThenPredicatesInOrder) {
  FakeServer server;
  server.On(u"SELECT 1", ResultSet::Columns({u"v"}).TextRow({u"first"}));
  server.On(u"SELECT 1", ResultSet::Columns({u"v"}).TextRow({u"second"}));
  server.OnMatch([](const KRString& t) { return kr::StartsWith(t, u"SELECT"); },
                 ResultSet::Columns({u"v"}).TextRow({u"pred1"}));
  server.OnMatch([](const KRString&) { return true; }, ResultSet::Columns({u"v"}).TextRow({u"pred2"}));
  auto c = OpenConnection();
  EXPECT_EQ(c->Execute(u"SELECT 1", 0)->GetValue(0).Text(), u"second");
  EXPECT_EQ(c->Execute(u"SELECT 2", 0)->GetValue(0).Text(), u"pred1");
  EXPECT_EQ(c->Execute(u"DELETE FROM [t]", 0)->GetValue(0).Text(), u"pred2");
  // A forward-only server-side cursor does not know its count; a client one does.
  EXPECT_EQ(c->Execute(u"SELECT 1", 0)->GetRecordCount(), -1);
  // The location applies to results opened from here on, so the same rule now yields a known count
  // of 1.
  c->SetCursorLocation(adUseClient);
  EXPECT_EQ(c->Execute(u"SELECT 1", 0)->GetRecordCount(), 1);
}

TEST(FakeServer, UseSwitchesKnownDatabasesAndRefusesOthers) {
  FakeServer server;
  server.AddDatabase(u"master");
  server.AddDatabase(u"Sales]Db");
  server.AddDatabase(u"plain");
  auto c = OpenConnection();
  // Inside brackets a doubled ] stands for one, so [Sales]]Db] names the database Sales]Db. The
  // trailing semicolon is accepted.
  c->Execute(u"USE [Sales]]Db];", adExecuteNoRecords);
  EXPECT_EQ(server.CurrentDatabase(), u"Sales]Db");
  // The keyword may be lower case and the name may come without brackets.
  c->Execute(u"use plain", adExecuteNoRecords);
  EXPECT_EQ(c->GetDefaultDatabase(), u"plain");
  EXPECT_EQ(server.Statements()[1].database, u"Sales]Db");  // the database it arrived in

  KRString message;
  // A refused USE raises the error and leaves the session in the database it was in.
  EXPECT_EQ(ErrorOf([&] { c->Execute(u"USE [nope]", 0); }, &message), DB_E_ERRORSINCOMMAND);
  EXPECT_EQ(message, u"Database 'nope' does not exist. Make sure that the name is entered correctly.");
  EXPECT_EQ(server.CurrentDatabase(), u"plain");

  EXPECT_EQ(ErrorOf([&] { c->SetDefaultDatabase(u"missing"); }), DB_E_ERRORSINCOMMAND);
  // Names match without regard to case, and the current database is then reported as it was
  // registered: master, not MASTER.
  c->SetDefaultDatabase(u"MASTER");
  EXPECT_EQ(server.CurrentDatabase(), u"master");
  c->SetDefaultDatabase(u"[Sales]]Db]");  // the bracketed form too
  EXPECT_EQ(server.CurrentDatabase(), u"Sales]Db");
  // An opening bracket without its closing one is refused, even though a database called plain
  // exists.
  EXPECT_EQ(ErrorOf([&] { c->SetDefaultDatabase(u"[plain"); }), DB_E_ERRORSINCOMMAND);
  c->SetDefaultDatabase(u"master");
  // Not a USE statement: the database stays.
  c->Execute(u"SELECT 'USE x'", 0);
  EXPECT_EQ(server.CurrentDatabase(), u"master");

  // The connection string's initial catalog is where a new session starts.
  auto other = CreateConnection();
  other->Open(u"Provider=sqloledb;Initial Catalog=PLAIN", u"", u"", 0);
  EXPECT_EQ(server.CurrentDatabase(), u"plain");
  // An unknown catalog fails the Open itself with E_FAIL, where a refused USE gives
  // DB_E_ERRORSINCOMMAND.
  EXPECT_EQ(ErrorOf([] { CreateConnection()->Open(u"Initial Catalog=gone", u"", u"", 0); }), E_FAIL);
}

TEST(FakeServer, InjectedErrorsAndClosedConnection) {
  FakeServer server;
  server.Fail(u"DROP TABLE [t]", DB_E_ERRORSINCOMMAND, u"Cannot drop the table 't'.");
  server.FailMatch([](const KRString& t) { return kr::Contains(t, u"[locked]"); }, E_FAIL, u"locked");
  auto c = OpenConnection();
  KRString message;
  EXPECT_EQ(ErrorOf([&] { c->Execute(u"DROP TABLE [t]", 0); }, &message), DB_E_ERRORSINCOMMAND);
  EXPECT_EQ(message, u"Cannot drop the table 't'.");
  EXPECT_EQ(ErrorOf([&] { c->Execute(u"DELETE FROM [locked]", 0); }), E_FAIL);
  EXPECT_EQ(server.Texts().size(), 2u);  // failures are recorded too

  c->Close();
  EXPECT_FALSE(server.IsOpen());
  EXPECT_EQ(ErrorOf([&] { c->Execute(u"SELECT 1", 0); }), adErrObjectClosed);
  EXPECT_EQ(ErrorOf([&] { c->Close(); }), adErrObjectClosed);
  EXPECT_EQ(ErrorOf([&] { c->GetDefaultDatabase(); }), adErrObjectClosed);
  // Still the two statements from before Close: a statement on a closed connection is refused
  // before it reaches the log.
  EXPECT_EQ(server.Texts().size(), 2u);

  server.FailOpen(E_FAIL, u"Login failed for user 'sa'.");
  EXPECT_EQ(ErrorOf([&] { OpenConnection(); }, &message), E_FAIL);
  EXPECT_EQ(message, u"Login failed for user 'sa'.");
  EXPECT_FALSE(server.IsOpen());
}

TEST(FakeServer, TableOpenAnswersByNameAndRecordsDeletes) {
  FakeServer server;
  auto rows = ResultSet::Columns({u"id", u"v"}).Row({Variant::I4(1), Variant::Bstr(u"a")})
                  .Row({Variant::I4(2), Variant::Null()});
  // Opening a table sends the bare table name as its text, so it needs a rule of its own beside
  // the one for the SELECT.
  server.On(u"[dbo].[t]", rows);
  server.On(u"SELECT [id], [v] FROM [dbo].[t]", rows);
  auto c = OpenConnection();
  auto rs = CreateRecordset();
  rs->SetCursorLocation(adUseClient);
  rs->Open(u"[dbo].[t]", c, adOpenStatic, adLockOptimistic, adCmdTable);
  EXPECT_EQ(server.Statements()[0].commandType, adCmdTable);
  rs->MoveNext();
  // MoveNext has made the second row current, so the deletion is logged with id 2, and one of the
  // two rows remains.
  rs->Delete(adAffectCurrent);
  ASSERT_EQ(server.Deletions().size(), 1u);
  EXPECT_EQ(server.Deletions()[0].source, u"[dbo].[t]");
  EXPECT_EQ(server.Deletions()[0].row[0], Variant::I4(2));
  rs->MoveFirst();
  EXPECT_EQ(rs->GetRecordCount(), 1);

  // Read-only results refuse deletes.
  auto ro = c->Execute(u"SELECT [id], [v] FROM [dbo].[t]", 0);
  EXPECT_EQ(ErrorOf([&] { ro->Delete(adAffectCurrent); }), adErrFeatureNotAvailable);
}

// A failed creation does not throw by itself. The Create call returns an object without anything
// behind it, and its first use raises E_POINTER.
TEST(FakeServer, FailedCreationsRaisePointerErrorsOnUse) {
  FakeServer server;
  server.FailCreate(true, true, true, true);
  EXPECT_EQ(ErrorOf([] { CreateConnection()->SetMode(adModeReadWrite); }), E_POINTER);
  EXPECT_EQ(ErrorOf([] { CreateRecordset()->SetCursorLocation(adUseClient); }), E_POINTER);
  EXPECT_EQ(ErrorOf([] { CreateCommand()->SetCommandText(u"x"); }), E_POINTER);
  EXPECT_EQ(ErrorOf([] { CreateParameter()->SetSize(1); }), E_POINTER);
  server.FailCreate(false, false, false, false);
  EXPECT_TRUE(CreateConnection());
}

// Servers nest like scopes: each one puts back the provider it found, so they have to be destroyed
// in reverse order of construction.
TEST(FakeServer, RestoresThePreviousProvider) {
  auto before = GetProvider();
  {
    FakeServer outer;
    {
      FakeServer inner;
      EXPECT_EQ(GetProvider().get(), &inner);
    }
    EXPECT_EQ(GetProvider().get(), &outer);
  }
  EXPECT_EQ(GetProvider(), before);
}

}  // namespace

namespace {

// Binary mode keeps line ends as written for the exact comparison. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FakeServerCorpus, WritesEachDistinctStatementOnceWithMarks) {
  krtest::TempDir dir;
  auto path = dir.path() / "corpus.sql";
  // Set before the server is constructed and removed after it is gone, so later tests do not write
  // into the deleted folder.
  setenv("KRTEST_TSQL_CORPUS", path.c_str(), 1);
  {
    FakeServer server;
    server.ExpectInvalid(u"SELECT [a],, [b] FROM [corpus_test]");
    auto c = OpenConnection();
    c->Execute(u"SELECT 1 AS [corpus_test]", 0);
    // The repeat adds nothing to the file: six statements run here, and five entries are expected.
    c->Execute(u"SELECT 1 AS [corpus_test]", 0);
    c->Execute(u"SELECT [a],, [b] FROM [corpus_test]", 0);
    // A line holding only GO would end the batch early for a reader of the file, so it is written
    // as "-- GO" under a mark of its own.
    c->Execute(u"SELECT 2 AS [corpus_test]\nGO\nSELECT 3", 0);
    auto rs = CreateRecordset();
    // A bare table name is no statement, so the file gets SELECT * FROM in front of it.
    rs->Open(u"[corpus_test]", c, adOpenStatic, adLockOptimistic, adCmdTable);
    auto call = CreateCommand();
    call->SetActiveConnection(c);
    call->SetCommandType(adCmdStoredProc);
    call->SetCommandText(u"exec sp_corpus_test");
    call->Execute(1);
  }
  unsetenv("KRTEST_TSQL_CORPUS");
  EXPECT_EQ(ReadFile(path),
            "SELECT 1 AS [corpus_test]\nGO\n"
            "-- krtest:expect-invalid\nSELECT [a],, [b] FROM [corpus_test]\nGO\n"
            "-- krtest:separator-inside\nSELECT 2 AS [corpus_test]\n-- GO\nSELECT 3\nGO\n"
            "SELECT * FROM [corpus_test]\nGO\n"
            "exec sp_corpus_test\nGO\n");
}

}  // namespace

namespace {

// The fake answers the row count a test scripts, and -1 (unknown) otherwise,
// never a count the statement did not earn.
TEST(FakeServer, CountedStatementsAnswerTheScriptedRowCount) {
  FakeServer server;
  // A scripted 0 has to stay distinct from -1: the first says no row was hit, the second that the
  // count is unknown.
  server.Affect(u"DELETE FROM [t] WHERE [k] = 1", 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  server.AffectMatch([](const KRString& t) { return t.rfind(u"UPDATE", 0) == 0; }, 3);
  auto c = OpenConnection();
  EXPECT_EQ(c->ExecuteCounted(u"DELETE FROM [t] WHERE [k] = 1"), 0);
  EXPECT_EQ(c->ExecuteCounted(u"UPDATE [t] SET [v] = 1"), 3);
  EXPECT_EQ(c->ExecuteCounted(u"DELETE FROM [t] WHERE [k] = 2"), -1);
  ASSERT_EQ(server.Texts().size(), 3u);
  EXPECT_EQ(server.Texts()[0], u"DELETE FROM [t] WHERE [k] = 1");
  EXPECT_EQ(server.Statements()[0].options, adExecuteNoRecords);
  server.Fail(u"DELETE FROM [t] WHERE [k] = 5", DB_E_ERRORSINCOMMAND, u"refused");
  EXPECT_EQ(ErrorOf([&] { c->ExecuteCounted(u"DELETE FROM [t] WHERE [k] = 5"); }), DB_E_ERRORSINCOMMAND);
}

}  // namespace

// Server-side results answer as the ODBC layer's streamed rows do, whatever
// cursor type was asked: no count, forward only once moved, no filter, no
// delete. Client-side results are buffered and allow all of it.
struct CursorCase {
  // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int location;
  int cursorType;
  // The expected behaviour: true for the client-side cases, whatever their cursor type.
  bool buffered;
};

// GoogleTest picks this up by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class FakeServerCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(FakeServerCursor, ServerSideResultsStreamForwardOnly) {
  const CursorCase& p = GetParam();
  FakeServer server;
  server.On(u"SELECT [id] FROM [dbo].[t]",
            ResultSet::Columns({u"id"}).Row({Variant::I4(1)}).Row({Variant::I4(2)}).Row({Variant::I4(3)}));
  auto c = OpenConnection();
  auto rs = CreateRecordset();
  rs->SetCursorLocation(p.location);
  rs->Open(u"SELECT [id] FROM [dbo].[t]", c, p.cursorType, adLockOptimistic, adCmdText);
  EXPECT_EQ(rs->GetRecordCount(), p.buffered ? 3 : -1);
  EXPECT_FALSE(rs->IsBOF());
  EXPECT_EQ(rs->MoveFirst(), S_OK);  // not moved yet: allowed either way
  rs->MoveNext();
  EXPECT_EQ(rs->GetValue(0), Variant::I4(2));
  const HRESULT refused = p.buffered ? S_OK : adErrFeatureNotAvailable;
  // The order matters for buffered results. From row 2 the cursor goes to row 1, then before the
  // first row, then back to row 1; the filter then leaves row 3, which Delete removes. A streamed
  // cursor refuses each step.
  EXPECT_EQ(ErrorOf([&] { rs->MovePrevious(); }), refused);
  EXPECT_EQ(ErrorOf([&] { rs->Move(-1); }), refused);
  EXPECT_EQ(ErrorOf([&] { rs->MoveFirst(); }), refused);
  EXPECT_EQ(ErrorOf([&] { rs->SetFilter(u"id = 3"); }), refused);
  EXPECT_EQ(ErrorOf([&] { rs->Delete(adAffectCurrent); }), p.buffered ? S_OK : adErrFeatureNotAvailable);
  EXPECT_EQ(server.Deletions().size(), p.buffered ? 1u : 0u);
}

TEST_P(FakeServerCursor, StreamedRowsEndAfterTheLastRow) {
  const CursorCase& p = GetParam();
  FakeServer server;
  server.On(u"SELECT [id] FROM [dbo].[t]", ResultSet::Columns({u"id"}).Row({Variant::I4(1)}));
  server.On(u"SELECT [id] FROM [dbo].[e]", ResultSet::Columns({u"id"}));
  auto c = OpenConnection();
  auto rs = CreateRecordset();
  rs->SetCursorLocation(p.location);
  rs->Open(u"SELECT [id] FROM [dbo].[t]", c, p.cursorType, adLockOptimistic, adCmdText);
  // Stepping off the last row succeeds and sets EOF; only reading or moving on from there is an
  // error.
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_EQ(ErrorOf([&] { rs->GetValue(0); }), adErrNoCurrentRecord);
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), adErrNoCurrentRecord);
  rs->Close();
  // The same object is reopened after Close. An empty result shows as BOF and EOF both true.
  rs->Open(u"SELECT [id] FROM [dbo].[e]", c, p.cursorType, adLockOptimistic, adCmdText);
  EXPECT_TRUE(rs->IsBOF());
  EXPECT_TRUE(rs->IsEOF());
}

// Keyset and static cursors on the server side are expected to stream as well: the location
// decides, not the cursor type asked for.
INSTANTIATE_TEST_SUITE_P(Cursors, FakeServerCursor,
                         ::testing::Values(CursorCase{"ServerKeyset", adUseServer, adOpenKeyset, false},
                                           CursorCase{"ServerStatic", adUseServer, adOpenStatic, false},
                                           CursorCase{"ServerForwardOnly", adUseServer, adOpenForwardOnly, false},
                                           CursorCase{"ClientKeyset", adUseClient, adOpenKeyset, true},
                                           CursorCase{"ClientForwardOnly", adUseClient, adOpenForwardOnly, true}),
                         [](const ::testing::TestParamInfo<CursorCase>& info) { return info.param.name; });
