/*
 * Checks how a command turns the outcome of a statement into a row count. SetUp opens a connection
 * on the fake server, which also empties its log, and binds the command to it. The tests then
 * script answers by statement text and compare the count and the log.
 */
#include <gtest/gtest.h>

#include "MSSQLConnectionFixture.h"
#include "connection/KRMSSQLCommand.h"
#include "connection/KRMSSQLRecordsetQuery.h"

namespace krtest {
namespace {

using kr::ado::Variant;
using Texts = std::vector<KRString>;

class CommandTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    connection = Open();
    command.Create(connection.get());
  }
  // Members are destroyed in reverse order, so the command goes before the connection whose raw
  // pointer it was given, and the inherited server goes last.
  std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
  CKRMSSQLCommand command;
};

TEST_F(CommandTest, CountsTheReturnedRows) {
  // The link's own cursors are server-side and forward-only: the count is
  // unknown and found by walking.
  server.On(u"SELECT * FROM [t]", ResultSet::Columns({u"a"}).Row({Variant::I4(1)}).Row({Variant::I4(2)})
                                      .Row({Variant::I4(3)}));
  EXPECT_EQ(command.ExecuteSQL(u"SELECT * FROM [t]"), 3u);
  ASSERT_EQ(server.Texts(), (Texts{u"SELECT * FROM [t]"}));
  EXPECT_EQ(server.Statements()[0].kind, Statement::Execute);
  EXPECT_EQ(server.Statements()[0].options, 0);
  EXPECT_EQ(command.GetDatabaseConnection(), connection.get());
}

TEST_F(CommandTest, KnownCountAndEmptyResults) {
  connection->GetMSSQL()->SetCursorLocation(kr::ado::adUseClient);
  server.On(u"SELECT 2", ResultSet::Columns({u"a"}).Row({Variant::I4(1)}).Row({Variant::I4(2)}));
  EXPECT_EQ(command.ExecuteSQL(u"SELECT 2"), 2u);
  server.On(u"SELECT none", ResultSet::Columns({u"a"}));
  EXPECT_EQ(command.ExecuteSQL(u"SELECT none"), 0u);
  // A statement that returns no rows at all.
  EXPECT_EQ(command.ExecuteSQL(u"UPDATE [t] SET [a] = 0"), 0u);
}

TEST_F(CommandTest, FailureGivesZero) {
  server.Fail(u"SELECT bad", static_cast<kr::ado::HRESULT>(0x80040E14u), u"Incorrect syntax.");
  // A server error does not reach the caller as an exception; its 0 looks the same as an empty
  // result.
  EXPECT_EQ(command.ExecuteSQL(u"SELECT bad"), 0u);
  CKRMSSQLCommand unbound;
  EXPECT_EQ(unbound.ExecuteSQL(u"SELECT 1"), 0u);
  EXPECT_EQ(unbound.GetDatabaseConnection(), nullptr);
}

TEST_F(CommandTest, CursorFormHasNoEffect) {
  CKRMSSQLRecordsetQuery query;
  // The form that takes a cursor sends nothing.
  command.ExecuteSQL(u"SELECT 1", &query, 0);
  EXPECT_TRUE(server.Texts().empty());
}

}  // namespace
}  // namespace krtest
