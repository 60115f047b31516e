/*
 * Checks what CheckTables of the connection settings reports about a schema, with a fake server in
 * place of a real one. A test scripts a result or a failure for the full text of the table query,
 * calls CheckTables and compares the return value, the logged statements or the exception raised.
 * The settings open and close a connection of their own for the call, so the tests never create
 * one.
 */
#include <gtest/gtest.h>

#include "MSSQLConnectionFixture.h"

namespace krtest {
namespace {

using Texts = std::vector<KRString>;

// The schema is O'Hare. Inside the N'...' literal its quote is doubled, otherwise the literal
// would end after the O.
const KRString kTablesQuery = u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE [TABLE_SCHEMA] = N'O''Hare'";

class CheckTablesTest : public ConnectionTest {
 protected:
  CKRMSSQLDatabaseConnectionInfo Settings() {
    CKRMSSQLDatabaseConnectionInfo s = MakeSettings();
    s.SetSchema(u"O'Hare");
    return s;
  }
};

TEST_F(CheckTablesTest, AsksTheServerThroughATemporaryConnection) {
  server.On(kTablesQuery, ResultSet::Columns({u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"TABLE_TYPE"})
                              .TextRow({u"shop", u"O'Hare", u"orders", u"BASE TABLE"}));
  CKRMSSQLDatabaseConnectionInfo settings = Settings();
  EXPECT_EQ(settings.CheckTables(), 1);
  // The first three statements belong to opening the temporary connection, so the table query has
  // index 3 in the log.
  EXPECT_EQ(server.Texts(), (Texts{u"SET DATEFORMAT ymd", kServerPropertiesQuery, u" select * from sys.columns", kTablesQuery}));
  EXPECT_EQ(server.Statements()[3].commandType, kr::ado::adCmdText);
  EXPECT_EQ(server.ConnectionString(), settings.GetConnectionString());
  EXPECT_FALSE(server.IsOpen());  // the temporary connection is gone
}

// Names in the library's own catalog statements are N literals: a schema
// outside the database's code page would otherwise become "?" and match nothing.
TEST_F(CheckTablesTest, NamesOutsideTheCodePageAreNLiterals) {
  const KRString schema = u"\u0421\u043a\u043b\u0430\u0434";  // Cyrillic
  server.On(u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE [TABLE_SCHEMA] = N'" + schema + u"'",
            ResultSet::Columns({u"TABLE_NAME"}).TextRow({u"orders"}));
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  settings.SetSchema(schema);
  EXPECT_EQ(settings.CheckTables(), 1);
}

TEST_F(CheckTablesTest, NoTablesGivesZero) {
  server.On(kTablesQuery, ResultSet::Columns({u"TABLE_NAME"}));
  CKRMSSQLDatabaseConnectionInfo settings = Settings();
  EXPECT_EQ(settings.CheckTables(), 0);
}

TEST_F(CheckTablesTest, FailuresPassAsLibraryExceptions) {
  CKRMSSQLDatabaseConnectionInfo settings = Settings();
  server.Fail(kTablesQuery, static_cast<kr::ado::HRESULT>(0x80040E09u), u"The SELECT permission was denied.");
  CKRMSSQLException query = CatchMSSQL([&] { settings.CheckTables(); });
  // The code is the low part of the HRESULT less 0x200: 0xE09 - 0x200 = 0xC09.
  EXPECT_EQ(query.GetErrCode(), 0xE09 - 0x200);
  EXPECT_EQ(query.GetErrString(), u"The SELECT permission was denied.");

  // A refused login ends the call before the table query is sent, so the failure scripted above
  // cannot be the one reported here.
  server.FailOpen(kr::ado::E_FAIL, u"Login failed.");
  CKRMSSQLException open = CatchMSSQL([&] { settings.CheckTables(); });
  EXPECT_EQ(open.GetErrNumber(), KRERR_SERVER);
  EXPECT_EQ(open.GetErrString(), u"Login failed.");
}

}  // namespace
}  // namespace krtest
