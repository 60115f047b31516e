/*
 * Runs the SQL Server connection class against a fake server and pins what it sends, in which
 * order and with which options, and how failures come back. A test scripts answers or failures by
 * statement text, opens a connection, calls one operation and then reads the server's log. Open
 * clears that log, so index 0 is usually the first statement of the operation under test; tests
 * that look at opening itself call Create directly. The last part covers how the server generation
 * is derived from the version number and the engine edition while the connection opens. Answers
 * for that step must therefore be scripted before the connection is opened.
 */
#include <gtest/gtest.h>

#include "MSSQLConnectionFixture.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRServerGeneration.h"
#include "frame/KRFormat.h"
#include "model/KRDBTypes.h"

namespace krtest {
namespace {

using kr::ado::Variant;
using Texts = std::vector<KRString>;

// Settings that claim another database system.
class OtherSystemSettings : public CKRMSSQLDatabaseConnectionInfo {
 public:
  // Create compares this value with its own system, so overriding it is enough to be refused
  // although the class is still a SQL Server settings class.
  DBTypes GetDBType() const override { return static_cast<DBTypes>(7); }
};

// Opening has a fixed order: log in, set the date format, ask for the server properties and, when
// these do not give a generation, probe the catalog views. The character set changes from
// CS_LATIN1 to CS_UTF8 on the way.
TEST_F(ConnectionTest, CreateOpensSetsDateFormatAndProbesVersion) {
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  CKRMSSQLDatabaseConnection connection;
  EXPECT_EQ(connection.GetCharSet(), CS_LATIN1);
  EXPECT_EQ(connection.GetDatabaseConnectionInfo(), nullptr);

  connection.Create(&settings);

  EXPECT_EQ(connection.IsOpen(), 1);
  EXPECT_EQ(server.ConnectionString(), settings.GetConnectionString());
  EXPECT_EQ(server.User(), u"sa");
  EXPECT_EQ(server.Password(), u"s3cret;pw");
  EXPECT_EQ(server.CurrentDatabase(), u"shop");
  EXPECT_EQ(server.Texts(), (Texts{u"SET DATEFORMAT ymd", kServerPropertiesQuery, u" select * from sys.columns"}));
  // Setting the date format returns no rows and says so in its options; the probe in statement 2
  // is a SELECT and runs with plain options.
  EXPECT_EQ(server.Statements()[0].options, kr::ado::adExecuteNoRecords);
  EXPECT_EQ(server.Statements()[2].options, 0);
  EXPECT_EQ(connection.GetCharSet(), CS_UTF8);
  EXPECT_EQ(connection.GetMSSQLVersion(), 1);
  // The connection keeps a copy of its own.
  ASSERT_NE(connection.GetDatabaseConnectionInfo(), nullptr);
  // A copy means that the caller may change or destroy its settings after Create without affecting
  // the connection.
  EXPECT_NE(connection.GetDatabaseConnectionInfo(), &settings);
  EXPECT_EQ(connection.GetDatabaseConnectionInfo()->GetDatabaseName(), u"shop");
  EXPECT_EQ(connection.GetConnectionString(), u"");
}

TEST_F(ConnectionTest, VersionProbeFailureMeansTheOlderGeneration) {
  // The failing probe is an answer, not an error: without sys.columns the version is 0, and the
  // connection stays open and usable.
  server.Fail(u" select * from sys.columns", kr::ado::DB_E_ERRORSINCOMMAND, u"Invalid object name 'sys.columns'.");
  auto connection = Open();
  EXPECT_EQ(connection->GetMSSQLVersion(), 0);
  EXPECT_EQ(connection->IsOpen(), 1);
}

// The settings are checked before anything is opened. Null settings are refused with the same
// error number as settings of another system, so Create may be called with null without a crash.
TEST_F(ConnectionTest, CreateRefusesSettingsOfAnotherSystem) {
  OtherSystemSettings settings;
  CKRMSSQLDatabaseConnection connection;
  CKRMSSQLException e = CatchMSSQL([&] { connection.Create(&settings); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_UNKNOWN);
  EXPECT_EQ(e.GetErrCode(), -1);
  EXPECT_FALSE(server.IsOpen());
  EXPECT_EQ(connection.IsOpen(), 0);
  EXPECT_EQ(CatchMSSQL([&] { connection.Create(nullptr); }).GetErrNumber(), KRERR_UNKNOWN);
}

TEST_F(ConnectionTest, OpenFailureUsesTheDescription) {
  server.FailOpen(static_cast<kr::ado::HRESULT>(0x80040E4Du), u"Login failed for user 'sa'.");
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  CKRMSSQLDatabaseConnection connection;
  CKRMSSQLException e = CatchMSSQL([&] { connection.Create(&settings); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  // 0xE4D - 0x200 = 0xC4D. The number KRERR_SERVER tells that the server side failed, and the code
  // tells how.
  EXPECT_EQ(e.GetErrCode(), 0xE4D - 0x200);
  EXPECT_EQ(e.GetErrString(), u"Login failed for user 'sa'.");
  EXPECT_TRUE(server.Texts().empty());
  // The copy of the settings is not kept when the login fails, so code that runs after a failed
  // Create must expect null here.
  EXPECT_EQ(connection.GetDatabaseConnectionInfo(), nullptr);
}

// A second Create logs in with the new settings but leaves the stored copy alone. Afterwards the
// server is in master while the copy still names shop, so the copy does not tell the current
// database. SetConnectionInfo is the call that replaces it.
TEST_F(ConnectionTest, LaterCreateKeepsTheFirstSettingsCopy) {
  auto connection = Open(MakeSettings(u"shop"));
  connection->Close();
  EXPECT_EQ(connection->IsOpen(), 0);
  CKRMSSQLDatabaseConnectionInfo other = MakeSettings(u"master");
  connection->Create(&other);
  EXPECT_EQ(connection->IsOpen(), 1);
  EXPECT_EQ(connection->GetDatabaseConnectionInfo()->GetDatabaseName(), u"shop");
  EXPECT_EQ(server.CurrentDatabase(), u"master");
}

TEST_F(ConnectionTest, CreateConnectionForSchemasOnlyOpensAndSelects) {
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  CKRMSSQLDatabaseConnection connection;
  connection.CreateConnectionForSchemas(&settings);
  EXPECT_EQ(connection.IsOpen(), 1);
  EXPECT_TRUE(server.Texts().empty());
  // Here 0 means that nobody asked, since this way of opening sends no statement; it does not say
  // that the server is an old one.
  EXPECT_EQ(connection.GetMSSQLVersion(), 0);
  EXPECT_EQ(connection.GetCharSet(), CS_UTF8);
  ASSERT_NE(connection.GetDatabaseConnectionInfo(), nullptr);
  EXPECT_EQ(server.CurrentDatabase(), u"shop");
}

// A closed connection is reported by the return value 0 and not by an exception, so a caller that
// ignores the result does not notice that the statement was dropped.
TEST_F(ConnectionTest, RunSQLOnAClosedConnectionSendsNothing) {
  CKRMSSQLDatabaseConnection connection;
  EXPECT_EQ(connection.RunSQL(u"DELETE FROM t"), 0);
  EXPECT_TRUE(server.Statements().empty());
}

TEST_F(ConnectionTest, RunSQLRunsWithoutRecordsAndUsesTheZeroCode) {
  auto connection = Open();
  EXPECT_EQ(connection->RunSQL(u"UPDATE [t] SET [a] = 1"), 1);
  ASSERT_EQ(server.Statements().size(), 1u);
  EXPECT_EQ(server.Statements()[0].kind, Statement::Execute);
  EXPECT_EQ(server.Statements()[0].options, kr::ado::adExecuteNoRecords);

  // The HRESULT ends in 0xE14, which NewDB and DeleteDB turn into 0xC14. RunSQL reports code 0
  // instead and keeps just the description, so its callers cannot tell failures apart by code.
  const KRString bad = u"UPDATE SET WHERE";
  server.ExpectInvalid(bad);
  server.Fail(bad, static_cast<kr::ado::HRESULT>(0x80040E14u), u"Incorrect syntax near 'bad'.");
  CKRMSSQLException e = CatchMSSQL([&] { connection->RunSQL(bad); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  EXPECT_EQ(e.GetErrCode(), 0);
  EXPECT_EQ(e.GetErrString(), u"Incorrect syntax near 'bad'.");
}

TEST_F(ConnectionTest, RunSQLStateFailureLeavesAsTheLibrarysException) {
  // The failure has to be scripted before the connection is constructed, because construction
  // already sets up the link. IsOpen then answers 0 quietly, while RunSQL raises an exception,
  // unlike on a connection that exists but is closed.
  server.FailCreate(true, false, false, false);
  CKRMSSQLDatabaseConnection connection;
  EXPECT_EQ(connection.IsOpen(), 0);
  CKRMSSQLException e = CatchMSSQL([&] { connection.RunSQL(u"SELECT 1"); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  EXPECT_EQ(e.GetErrCode(), 0);
}

// The check is done by switching: a database exists when it can be made the current one. After a 1
// the connection therefore stays in the database asked for, and after a 0 it is where it was
// before.
TEST_F(ConnectionTest, ExistDBSwitchesToAnExistingDatabaseOnly) {
  auto connection = Open(MakeSettings(u"master"));
  EXPECT_EQ(connection->ExistDB(u"a]b"), 1);
  EXPECT_EQ(server.CurrentDatabase(), u"a]b");
  EXPECT_EQ(connection->ExistDB(u"missing"), 0);
  EXPECT_EQ(server.CurrentDatabase(), u"a]b");
  // No statement is sent, so the name a]b is passed as it stands, without the doubled bracket that
  // an SQL text needs.
  EXPECT_TRUE(server.Texts().empty());
}

// A connection that was never opened is not the same as a missing database: it raises an exception
// instead of returning 0.
TEST_F(ConnectionTest, ExistDBReadingTheCurrentDatabaseFailsTranslated) {
  CKRMSSQLDatabaseConnection connection;  // never opened
  CKRMSSQLException e = CatchMSSQL([&] { connection.ExistDB(u"shop"); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  EXPECT_EQ(e.GetErrString(), u"Operation is not allowed when the object is closed.");
}

// With the Azure setting the catalog is queried instead of switching the database. The name goes
// into an N literal with its quote doubled: O'Neil becomes N'O''Neil'.
TEST_F(ConnectionTest, ExistDBOnAzureAsksTheCatalog) {
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings(u"");
  settings.SetIsAzure(true);
  auto connection = Open(settings);
  const KRString query = u"select * from sys.databases where name = N'O''Neil'";
  server.On(query, ResultSet::Columns({u"name"}).TextRow({u"O'Neil"}));
  EXPECT_EQ(connection->ExistDB(u"O'Neil"), 1);
  ASSERT_EQ(server.Texts(), (Texts{query}));
  // The query is opened as a recordset with its text marked as plain SQL.
  EXPECT_EQ(server.Statements()[0].kind, Statement::Open);
  EXPECT_EQ(server.Statements()[0].commandType, kr::ado::adCmdText);

  server.On(query, ResultSet::Columns({u"name"}));
  EXPECT_EQ(connection->ExistDB(u"O'Neil"), 0);
  // A failed query gives 0 just as an empty result does, so on Azure a 0 does not prove that the
  // database is missing.
  server.Fail(query, kr::ado::E_FAIL, u"gone");
  EXPECT_EQ(connection->ExistDB(u"O'Neil"), 0);
}

// SelectDB raises nothing for an unknown name and leaves the current database unchanged. A caller
// that needs to know whether the switch worked has to ask ExistDB.
TEST_F(ConnectionTest, SelectDBIgnoresAnUnknownDatabase) {
  auto connection = Open(MakeSettings(u"master"));
  connection->SelectDB(u"shop");
  EXPECT_EQ(server.CurrentDatabase(), u"shop");
  connection->SelectDB(u"missing");
  EXPECT_EQ(server.CurrentDatabase(), u"shop");
}

// The name stands in a string literal here, so its bracket stays single. In CREATE DATABASE and
// USE it is an identifier in brackets, and new]db has to be written [new]]db].
const KRString kSchemaQuery =
    u"SELECT DISTINCT [SCHEMA_NAME] FROM INFORMATION_SCHEMA.SCHEMATA WHERE [CATALOG_NAME] = N'new]db' AND "
    u"[SCHEMA_NAME] = N'sales'";

TEST_F(ConnectionTest, NewDBCreatesTheDatabaseAndItsSchema) {
  // The database is registered with the fake server beforehand, so that USE finds something to
  // switch to.
  server.AddDatabase(u"new]db");
  auto connection = Open();
  connection->NewDB(u"new]db");
  // The order matters: CREATE SCHEMA works in the current database, so USE has to come before it,
  // and the lookup between them avoids creating a schema that is already there.
  EXPECT_EQ(server.Texts(), (Texts{u"CREATE DATABASE [new]]db]", u"USE [new]]db]", kSchemaQuery,
                                   u"CREATE SCHEMA [sales]"}));
  EXPECT_EQ(server.Statements()[0].options, kr::ado::adExecuteNoRecords);
  // The schema lookup must already run in the new database; run in shop it would be asked in the
  // wrong place.
  EXPECT_EQ(server.Statements()[2].database, u"new]db");
  EXPECT_EQ(server.Statements()[3].options, kr::ado::adExecuteNoRecords);
}

TEST_F(ConnectionTest, NewDBKeepsAnExistingSchema) {
  server.AddDatabase(u"new]db");
  // One row from the lookup is enough to leave out CREATE SCHEMA, which would fail on a server
  // that already has the schema.
  server.On(kSchemaQuery, ResultSet::Columns({u"SCHEMA_NAME"}).TextRow({u"sales"}));
  auto connection = Open();
  connection->NewDB(u"new]db");
  EXPECT_EQ(server.Texts(), (Texts{u"CREATE DATABASE [new]]db]", u"USE [new]]db]", kSchemaQuery}));
}

TEST_F(ConnectionTest, NewDBWithoutSchemaSettingCreatesNoSchema) {
  server.AddDatabase(u"new]db");
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  // Without a schema name there is nothing to look up, so both the lookup and CREATE SCHEMA are
  // left out, but the switch to the new database still happens.
  settings.SetSchema(u"");
  auto connection = Open(settings);
  connection->NewDB(u"new]db");
  EXPECT_EQ(server.Texts(), (Texts{u"CREATE DATABASE [new]]db]", u"USE [new]]db]"}));
}

// Executive contains Exec and Selection contains Select, while x contains neither and serves as
// the plain case. The schema is scripted as present, which leaves three statements: create, use
// and lookup.
TEST_F(ConnectionTest, NewDBSwitchesByAPlainStatementWhateverTheName) {
  // Names holding EXEC or SELECT must not turn the USE into a procedure call.
  for (const KRString name : {u"Executive", u"Selection", u"x"}) {
    server.AddDatabase(name);
    server.On(KRFormat(u"SELECT DISTINCT [SCHEMA_NAME] FROM INFORMATION_SCHEMA.SCHEMATA WHERE [CATALOG_NAME] = N'%s' "
                       u"AND [SCHEMA_NAME] = N'sales'",
                       name),
              ResultSet::Columns({u"SCHEMA_NAME"}).TextRow({u"sales"}));
    auto connection = Open();
    connection->NewDB(name);
    ASSERT_EQ(server.Texts().size(), 3u) << kr::ToUtf8(name);
    const Statement& use = server.Statements()[1];
    EXPECT_EQ(use.text, u"USE [" + name + u"]");
    // Sent as a stored procedure call, USE would be taken for a procedure name and the switch
    // would not happen.
    EXPECT_NE(use.commandType, kr::ado::adCmdStoredProc) << kr::ToUtf8(name);
    EXPECT_EQ(server.Statements()[2].database, name);
  }
}

// Azure SQL Database does not let USE change the database of a connection, so NewDB stops after
// creating it. The settings still name the schema sales, but it is not created; after this call
// the connection is not in the new database.
TEST_F(ConnectionTest, NewDBOnAzureOnlyCreatesTheDatabase) {
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  settings.SetIsAzure(true);
  auto connection = Open(settings);
  connection->NewDB(u"x");
  EXPECT_EQ(server.Texts(), (Texts{u"CREATE DATABASE [x]"}));
}

TEST_F(ConnectionTest, NewDBFailureUsesTheDescription) {
  auto connection = Open();
  server.Fail(u"CREATE DATABASE [x]", static_cast<kr::ado::HRESULT>(0x80040E14u), u"Database 'x' already exists.");
  CKRMSSQLException e = CatchMSSQL([&] { connection->NewDB(u"x"); });
  // 0xE14 - 0x200 = 0xC14.
  EXPECT_EQ(e.GetErrCode(), 0xC14);
  EXPECT_EQ(e.GetErrString(), u"Database 'x' already exists.");
  // One logged statement shows that NewDB stops at the failure; a USE after it would leave the
  // connection in a database that this call did not create.
  EXPECT_EQ(server.Texts().size(), 1u);
}

// With the flag, the connection first moves to master, because a database in use by the session
// itself cannot be dropped. SINGLE_USER WITH ROLLBACK IMMEDIATE then ends the other sessions and
// rolls back their work. Without the flag, or on Azure whatever the flag, DROP is sent alone.
TEST_F(ConnectionTest, DeleteDBStatementsBySingleUserFlagAndAzure) {
  struct Case {
    bool azure;
    int flag;
    Texts texts;
  } cases[] = {
      {false, 1,
       {u"USE [master]", u"ALTER DATABASE [a]]b] SET  SINGLE_USER WITH ROLLBACK IMMEDIATE", u"DROP DATABASE [a]]b]"}},
      {false, 0, {u"DROP DATABASE [a]]b]"}},
      {true, 1, {u"DROP DATABASE [a]]b]"}},
  };
  for (const Case& c : cases) {
    CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
    settings.SetIsAzure(c.azure);
    // Opening anew for each case also clears the log, so the statements of one case do not show up
    // in the next.
    auto connection = Open(settings);
    connection->DeleteDB(u"a]b", c.flag);
    EXPECT_EQ(server.Texts(), c.texts) << "azure " << c.azure << " flag " << c.flag;
    for (const Statement& s : server.Statements()) EXPECT_EQ(s.options, 0);
  }
}

// The flag is 0, so DROP is the first statement and its failure is the one reported, with the
// server's own text.
TEST_F(ConnectionTest, DeleteDBFailureUsesTheDescription) {
  auto connection = Open();
  server.Fail(u"DROP DATABASE [x]", static_cast<kr::ado::HRESULT>(0x80040E14u), u"Cannot drop database \"x\".");
  CKRMSSQLException e = CatchMSSQL([&] { connection->DeleteDB(u"x", 0); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  EXPECT_EQ(e.GetErrCode(), 0xC14);
  EXPECT_EQ(e.GetErrString(), u"Cannot drop database \"x\".");
}

// The procedure returns three columns, of which the list takes the names and leaves out size and
// remarks. The order of the rows is kept.
TEST_F(ConnectionTest, ListDatabasesRunsTheStoredProcedure) {
  server.On(u"exec sp_databases", ResultSet::Columns({u"DATABASE_NAME", u"DATABASE_SIZE", u"REMARKS"})
                                      .Row({Variant::Bstr(u"master"), Variant::I4(6400), Variant::Null()})
                                      .Row({Variant::Bstr(u"shop"), Variant::I4(8192), Variant::Null()}));
  auto connection = Open();
  std::unique_ptr<KRStringList> list = connection->GetListDatabaseInfo();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(*list, (KRStringList{u"master", u"shop"}));
  ASSERT_EQ(server.Statements().size(), 1u);
  EXPECT_EQ(server.Statements()[0].kind, Statement::Command);
  EXPECT_EQ(server.Statements()[0].commandType, kr::ado::adCmdStoredProc);
  EXPECT_EQ(server.Statements()[0].options, 1);
  EXPECT_EQ(server.Statements()[0].cursorLocation, kr::ado::adUseClient);
}

// An empty list means that the server answered with no rows; null means that the call failed. The
// failure raises no exception, so a caller must test for null before using the list.
TEST_F(ConnectionTest, ListDatabasesIsEmptyForNoRowsAndNullOnFailure) {
  auto connection = Open();
  server.On(u"exec sp_databases", ResultSet::Columns({u"DATABASE_NAME"}));
  std::unique_ptr<KRStringList> list = connection->GetListDatabaseInfo();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty());

  server.Fail(u"exec sp_databases", kr::ado::E_FAIL, u"denied");
  EXPECT_EQ(connection->GetListDatabaseInfo(), nullptr);
}

// The first call reads the text and later calls answer from what was kept: the log still holds one
// statement after the second call.
TEST_F(ConnectionTest, VersionTextIsTheYearAndIsReadOnce) {
  server.On(u"SELECT @@Version",
            ResultSet::Columns({u""}).TextRow({u"Microsoft SQL Server 2019 (RTM-CU8) (KB4577194) - 15.0.4073.23"}));
  auto connection = Open();
  EXPECT_EQ(connection->GetDBMSVersion(), u"2019");
  ASSERT_EQ(server.Statements().size(), 1u);
  EXPECT_EQ(server.Statements()[0].commandType, kr::ado::adCmdText);
  EXPECT_EQ(connection->GetDBMSVersion(), u"2019");
  EXPECT_EQ(server.Statements().size(), 1u);
}

// Unlike the probes made during opening, whose failures are swallowed, a failure of this query
// reaches the caller. Opening succeeds first, since it does not send this query.
TEST_F(ConnectionTest, VersionQueryFailurePassesTranslated) {
  server.Fail(u"SELECT @@Version", static_cast<kr::ado::HRESULT>(0x80040E14u), u"no");
  auto connection = Open();
  CKRMSSQLException e = CatchMSSQL([&] { connection->GetDBMSVersion(); });
  EXPECT_EQ(e.GetErrCode(), 0xC14);
  EXPECT_EQ(e.GetErrString(), u"no");
}

// The argument is copied, so it stays the caller's. Null removes the stored settings, after which
// GetDatabaseConnectionInfo gives null. The server connection itself is not asked to change
// database.
TEST_F(ConnectionTest, SetConnectionInfoReplacesTheCopy) {
  auto connection = Open();
  CKRMSSQLDatabaseConnectionInfo other = MakeSettings(u"other");
  connection->SetConnectionInfo(&other);
  ASSERT_NE(connection->GetDatabaseConnectionInfo(), nullptr);
  EXPECT_NE(connection->GetDatabaseConnectionInfo(), &other);
  EXPECT_EQ(connection->GetDatabaseConnectionInfo()->GetDatabaseName(), u"other");
  connection->SetConnectionInfo(nullptr);
  EXPECT_EQ(connection->GetDatabaseConnectionInfo(), nullptr);
}

TEST(Connection, FixedAnswers) {
  CKRMSSQLDatabaseConnection connection;
  EXPECT_EQ(connection.GetSpecialSymbols(), u"|'\"\\:/*<>");
  EXPECT_EQ(connection.GetLowerCaseTableNames(), 0);
  EXPECT_EQ(CKRMSSQLDatabaseConnection::IntToStr(-42), u"-42");
  // 5000000000 is larger than 32 bits can hold, so a conversion through a 32-bit number would show
  // up here.
  EXPECT_EQ(CKRMSSQLDatabaseConnection::LongToStr(5000000000L), u"5000000000");
  // Operations that other database systems serve keep the results of the base.
  CKRDatabaseConnection& base = connection;
  // The class name in front of the method turns off virtual dispatch, so the base version runs
  // even where the derived class overrides it.
  EXPECT_EQ(base.CKRDatabaseConnection::GetRecordsCountTable(nullptr, static_cast<DBRoles>(0), nullptr), 0);
  EXPECT_EQ(base.CKRDatabaseConnection::TableHaveRecords(nullptr, static_cast<DBRoles>(1)), 1);
  EXPECT_EQ(base.ReservedTextCheck(u"x"), 1);
  EXPECT_EQ(base.CKRDatabaseConnection::CreateHistoryStoreTableInfo(), nullptr);
  EXPECT_EQ(base.CKRDatabaseConnection::CreateIndexFieldInfo(), nullptr);
}

// GetDBConnect fills only a pointer that is null. On one already in use it returns 0x80004005,
// which is E_FAIL, and leaves it alone, so the first object is not lost. FreeDBConnect sets the
// pointer to null, which makes a second call fail instead of freeing twice.
TEST(Connection, FactoryPairFollowsTheRules) {
  FakeServer server;
  CKRDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDBConnect(&connection), 0);
  ASSERT_NE(connection, nullptr);
  EXPECT_NE(dynamic_cast<CKRMSSQLDatabaseConnection*>(connection), nullptr);
  CKRDatabaseConnection* held = connection;
  EXPECT_EQ(GetDBConnect(&connection), static_cast<int32_t>(0x80004005u));
  EXPECT_EQ(connection, held);
  EXPECT_EQ(FreeDBConnect(&connection), 0);
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(FreeDBConnect(&connection), static_cast<int32_t>(0x80004005u));
}

// The mode and both timeouts are set in construction, before any settings are known. A command
// timeout of 0 means waiting without limit in ADO, so long statements are not cut off; logging in
// is limited to 30 seconds.
TEST(Connection, ConstructionSetsTheLinkUp) {
  FakeServer server;
  CKRMSSQLDatabaseConnection connection;
  kr::ado::ConnectionPtr link = connection.GetMSSQL();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->GetMode(), kr::ado::adModeReadWrite);
  EXPECT_EQ(link->GetConnectionTimeout(), 30);
  EXPECT_EQ(link->GetCommandTimeout(), 0);
}

// ---------------------------------------------------------------- Server generation

struct GenerationCase {
  const char* name;
  const char16_t* productVersion;
  int engineEdition;
  const char16_t* versionText;  // @@VERSION
  // The year of the generation, or 0 when the version number is too old or cannot be read.
  int32_t generation;
  // The expected GetMSSQLVersion: 0 for generation 2000, 1 from 2005 on. For an unknown generation
  // it depends on the probe of sys.columns, which the fake server lets succeed here.
  int32_t catalogViews;
  bool azure;
  const char16_t* version;  // what GetDBMSVersion gives
  friend void PrintTo(const GenerationCase& c, std::ostream* os) { *os << c.name; }
};

class ServerGeneration : public ConnectionTest, public ::testing::WithParamInterface<GenerationCase> {};

// The generation comes from the version number, never from the year in the
// version text; the text hosts read starts with it.
TEST_P(ServerGeneration, ComesFromTheVersionNumberAndEngineEdition) {
  const GenerationCase& c = GetParam();
  // Both answers are scripted before Create, because the properties are read while the connection
  // opens.
  server.On(kServerPropertiesQuery, ResultSet::Columns({u"product_version", u"engine_edition"})
                                        .Row({Variant::Bstr(c.productVersion), Variant::I4(c.engineEdition)}));
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({c.versionText}));
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  CKRMSSQLDatabaseConnection connection;
  connection.Create(&settings);
  Texts opening{u"SET DATEFORMAT ymd", kServerPropertiesQuery};
  // Only a server whose number is unknown is asked for its catalog views.
  if (c.generation == 0) opening.push_back(u" select * from sys.columns");
  EXPECT_EQ(server.Texts(), opening);
  EXPECT_EQ(connection.GetServerGeneration(), c.generation);
  EXPECT_EQ(connection.GetMSSQLVersion(), c.catalogViews);
  EXPECT_EQ(connection.GetIsAzureEngine(), c.azure);
  // The year stands alone when the text is of the usual form. Otherwise the start of the text
  // follows it, as in "2014 T-SQL engine 12.0.2000.8 o", where 26 characters of the text are kept.
  EXPECT_EQ(connection.GetDBMSVersion(), c.version);
  // The full text stays available here, without the year in front and without the cut.
  EXPECT_EQ(connection.GetServerVersionText(), c.versionText);
  // The free function must give the same answer from the two values alone, without a connection.
  EXPECT_EQ(kr::ServerGeneration(c.productVersion, c.engineEdition), c.generation);
}

// The part before the first point decides: 8 gives 2000, 9 gives 2005, 10 gives 2008, and so on up
// to 16 for 2022. A higher number such as 17 is treated as 2022, the newest generation known.
// Editions 5 and 8 are Azure and give 2022 although their number is 12, which otherwise means
// 2014. For 7 and for n/a the generation is 0, and the version shown is then taken from the text:
// 7.00 and 2019.
INSTANTIATE_TEST_SUITE_P(
    Servers, ServerGeneration,
    ::testing::Values(
        GenerationCase{"sql_server_2000", u"8.00.2039", 3, u"Microsoft SQL Server  2000 - 8.00.2039 (Intel X86)", 2000,
                       0, false, u"2000"},
        GenerationCase{"sql_server_2005", u"9.00.5000.00", 2, u"Microsoft SQL Server 2005 - 9.00.5000.00 (X64)", 2005,
                       1, false, u"2005"},
        GenerationCase{"sql_server_2008_r2", u"10.50.6000.34", 3, u"Microsoft SQL Server 2008 R2 (SP3) - 10.50.6000.34",
                       2008, 1, false, u"2008"},
        GenerationCase{"sql_server_2012", u"11.0.7001.0", 3, u"Microsoft SQL Server 2012 (SP4) - 11.0.7001.0", 2012, 1,
                       false, u"2012"},
        // A text without a year: the number still names the generation.
        GenerationCase{"no_year_in_the_text", u"12.0.2000.8", 3, u"T-SQL engine 12.0.2000.8 on Linux", 2014, 1, false,
                       u"2014 T-SQL engine 12.0.2000.8 o"},
        GenerationCase{"sql_server_2016", u"13.0.6300.2", 2, u"Microsoft SQL Server 2016 (SP3) - 13.0.6300.2", 2016, 1,
                       false, u"2016"},
        GenerationCase{"sql_server_2017", u"14.0.3456.2", 3, u"Microsoft SQL Server 2017 (RTM-CU31) - 14.0.3456.2", 2017,
                       1, false, u"2017"},
        GenerationCase{"sql_server_2019", u"15.0.4073.23", 3, u"Microsoft SQL Server 2019 (RTM-CU8) (KB4577194)", 2019, 1,
                       false, u"2019"},
        GenerationCase{"sql_server_2022", u"16.0.1000.6", 4, u"Microsoft SQL Server 2022 (RTM) - 16.0.1000.6", 2022, 1,
                       false, u"2022"},
        // A text naming another year than the number: the number decides.
        GenerationCase{"wrong_year_in_the_text", u"15.0.2000.5", 3, u"Microsoft SQL Server 2017 (RTM) - 15.0.2000.5",
                       2019, 1, false, u"2019"},
        GenerationCase{"newer_than_known", u"17.0.900.7", 3, u"Microsoft SQL Server 2025 (RTM) - 17.0.900.7", 2022, 1,
                       false, u"2022"},
        // Azure reports 12 as its number and runs the current engine.
        GenerationCase{"azure_sql_database", u"12.0.2000.8", 5, u"Microsoft SQL Azure (RTM) - 12.0.2000.8 \n\tJul  3 2023",
                       2022, 1, true, u"2022 Microsoft SQL Azure (RTM)"},
        GenerationCase{"azure_managed_instance", u"12.0.2000.8", 8, u"Microsoft SQL Azure (RTM) - 12.0.2000.8", 2022, 1,
                       true, u"2022 Microsoft SQL Azure (RTM)"},
        GenerationCase{"older_than_known", u"7.00.1063", 3, u"Microsoft SQL Server  7.00 - 7.00.1063 (Intel X86)", 0, 1,
                       false, u"7.00"},
        GenerationCase{"unreadable_number", u"n/a", 3, u"Microsoft SQL Server 2019", 0, 1, false, u"2019"}),
    [](const ::testing::TestParamInfo<GenerationCase>& info) { return std::string(info.param.name); });

// A server that rejects the properties query can still be opened: the generation is 0 and the
// engine does not count as Azure. The getters answer from what opening found out, so the log,
// cleared by Open, stays empty after three calls.
TEST_F(ConnectionTest, GenerationIsAskedOnceAndUnknownWhenTheServerCannotSay) {
  server.Fail(kServerPropertiesQuery, kr::ado::DB_E_ERRORSINCOMMAND, u"'SERVERPROPERTY' is not a recognized function.");
  auto connection = Open();
  EXPECT_EQ(connection->GetServerGeneration(), 0);
  EXPECT_FALSE(connection->GetIsAzureEngine());
  EXPECT_EQ(connection->GetMSSQLVersion(), 1);  // judged by the catalog views instead
  EXPECT_TRUE(server.Texts().empty());
}

}  // namespace
}  // namespace krtest
