// The statement a stopped copy keeps is the one the server refused, with its
// values in place, or none when the last command ran.
#include <gtest/gtest.h>

#include <memory>

#include "CopyTarget.h"
#include "support/FakeServer.h"

namespace {

using kr::ado::Command;
using kr::ado::Parameter;
using kr::ado::ParameterPtr;

Command Insert(const KRString& name) {
  Command command;
  command.SetCommandText(u"INSERT INTO [dbo].[t] ([name]) VALUES (?)");
  auto p = std::make_shared<Parameter>();
  p->SetType(kr::ado::adVarWChar);
  p->SetSize(40);
  p->SetValue(kr::ado::Variant::Bstr(name));
  command.AppendParameter(ParameterPtr(p));
  return command;
}

TEST(RememberedStatement, IsTheRefusedCommandWithItsValuesOrNone) {
  krtest::FakeServer server;
  server.FailMatch([](const KRString& q) { return kr::Contains(q, u"INSERT"); }, kr::ado::E_FAIL, u"refused");
  krtool::LoggedConnection connection(server.CreateConnection());
  connection.Open(u"", u"", u"", 0);

  krtool::t_lastStatement = u"an earlier statement";
  connection.ExecuteCommand(Command(), 0);  // no text: the fake runs it
  EXPECT_TRUE(krtool::t_lastStatement.empty()) << kr::ToUtf8(krtool::t_lastStatement);

  EXPECT_THROW(connection.ExecuteCommand(Insert(u"O'Brien"), 0), kr::ado::ComError);
  EXPECT_EQ(krtool::t_lastStatement, u"INSERT INTO [dbo].[t] ([name]) VALUES (N'O''Brien')");

  // A statement sent while that failure is handled does not hide it.
  try {
    throw std::runtime_error("a failure being handled");
  } catch (const std::exception&) {
    connection.ExecuteCommand(Command(), 0);
  }
  EXPECT_EQ(krtool::t_lastStatement, u"INSERT INTO [dbo].[t] ([name]) VALUES (N'O''Brien')");
}

}  // namespace
