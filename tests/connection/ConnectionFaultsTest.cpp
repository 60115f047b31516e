// Faults of the connection that the fake server alone cannot show: a login
// refused with the server's own error number, and rows that fail while they
// are walked. A thin link in front of the fake server's connections adds them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "MSSQLConnectionFixture.h"
#include "connection/KRMSSQLCommand.h"

namespace krtest {
namespace {

using kr::ado::ComError;
using kr::ado::ConnectionPtr;
using kr::ado::Rows;
using kr::ado::Variant;

// Rows of unknown count (a server cursor) whose walk fails after the first row.
class FailingWalk : public kr::ado::BufferedRows {
 public:
  // Two rows are needed: with the first one current there is still one to move to, so a caller
  // that walks the rows must call MoveNext and meet the failure.
  FailingWalk()
      : BufferedRows({kr::ado::FieldInfo{u"a", kr::ado::adInteger}}, {{Variant::I4(1)}, {Variant::I4(2)}}) {}
  // With -1 the caller cannot take the count from the rows and has to walk them to learn it.
  int64_t RecordCount() override { return -1; }
  kr::ado::HRESULT MoveNext() override {
    throw ComError(static_cast<kr::ado::HRESULT>(0x80004005u), u"The connection was reset while reading.");
  }
};

// The test and the connections it causes to be made share one object of these rules, so a rule set
// after a connection was opened still takes effect on its next call.
struct LinkRules {
  // Open fails with this error when the connection string holds the text.
  std::optional<std::pair<KRString, ComError>> refuseOpen;
  // ExecuteRows of this statement gives FailingWalk rows.
  KRString failingWalk;
  // Refused attempts are listed too, which lets a test count logins and see their order.
  std::vector<KRString> opened;  // every connection string given to Open
};

// Passes calls on to a connection of the fake server and steps in at two points: Open may be
// refused, and ExecuteRows may return rows that fail. State comes from the inner connection, so
// after a refused Open the link still reports what the inner one was before.
class Link : public kr::ado::Connection {
 public:
  Link(ConnectionPtr inner, std::shared_ptr<LinkRules> rules) : inner_(std::move(inner)), rules_(std::move(rules)) {}

  // This class overrides no getter for the four settings, so each setter gives the value both to
  // the base, which a getter would read, and to the inner connection, which does the work.
  void SetMode(int mode) override {
    Connection::SetMode(mode);
    inner_->SetMode(mode);
  }
  void SetConnectionTimeout(int s) override {
    Connection::SetConnectionTimeout(s);
    inner_->SetConnectionTimeout(s);
  }
  void SetCommandTimeout(int s) override {
    Connection::SetCommandTimeout(s);
    inner_->SetCommandTimeout(s);
  }
  void SetCursorLocation(int l) override {
    Connection::SetCursorLocation(l);
    inner_->SetCursorLocation(l);
  }

  void Open(const KRString& text, const KRString& user, const KRString& password, int options) override {
    // The text is recorded before the refusal is checked; the other way round, a refused login
    // would be missing from the list.
    rules_->opened.push_back(text);
    // The rule matches a part of the connection string. "Initial Catalog = newdb" refuses just the
    // login that names this database, while "User ID" refuses a login with or without one.
    if (rules_->refuseOpen && kr::Contains(text, rules_->refuseOpen->first)) throw rules_->refuseOpen->second;
    inner_->Open(text, user, password, options);
  }
  void Close() override { inner_->Close(); }
  int GetState() override { return inner_->GetState(); }
  KRString GetDefaultDatabase() override { return inner_->GetDefaultDatabase(); }
  void SetDefaultDatabase(const KRString& name) override { inner_->SetDefaultDatabase(name); }
  std::unique_ptr<Rows> ExecuteRows(const KRString& text, int options) override {
    // An empty rule means that no statement fails; otherwise the whole text must be equal, so
    // other statements still reach the fake server.
    if (!rules_->failingWalk.empty() && text == rules_->failingWalk) return std::make_unique<FailingWalk>();
    return inner_->ExecuteRows(text, options);
  }
  std::unique_ptr<Rows> OpenRows(const KRString& source, int cursorType, int lockType, int options,
                                 int location) override {
    return inner_->OpenRows(source, cursorType, lockType, options, location);
  }
  std::unique_ptr<Rows> ExecuteCommand(const kr::ado::Command& command, int options) override {
    return inner_->ExecuteCommand(command, options);
  }

 private:
  ConnectionPtr inner_;
  std::shared_ptr<LinkRules> rules_;
};

class LinkProvider : public kr::ado::Provider {
 public:
  LinkProvider(std::shared_ptr<kr::ado::Provider> inner, std::shared_ptr<LinkRules> rules)
      : inner_(std::move(inner)), rules_(std::move(rules)) {}
  ConnectionPtr CreateConnection() override {
    ConnectionPtr c = inner_->CreateConnection();
    // A null connection is handed on as it is. Wrapped in a Link it would look like a valid one
    // and fail later, at the first forwarded call.
    if (!c) return c;
    return ConnectionPtr(std::make_shared<Link>(c, rules_));
  }
  kr::ado::RecordsetPtr CreateRecordset() override { return inner_->CreateRecordset(); }
  kr::ado::CommandPtr CreateCommand() override { return inner_->CreateCommand(); }
  kr::ado::ParameterPtr CreateParameter() override { return inner_->CreateParameter(); }

 private:
  std::shared_ptr<kr::ado::Provider> inner_;
  std::shared_ptr<LinkRules> rules_;
};

// Puts LinkProvider in front of the provider that was current at set-up. A connection has to be
// constructed after SetUp to get a Link, which holds for those made in the test bodies.
class FaultTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    // The current provider is kept first, because it serves both as the inner provider of the link
    // and as the one to put back afterwards.
    fake = kr::ado::GetProvider();
    kr::ado::SetProvider(std::make_shared<LinkProvider>(fake, rules));
  }
  // The link provider is taken out again so that the next test does not start with this test's
  // rules.
  void TearDown() override { kr::ado::SetProvider(fake); }

  std::shared_ptr<LinkRules> rules = std::make_shared<LinkRules>();
  std::shared_ptr<kr::ado::Provider> fake;
};

// ---------------------------------------------------------------- a database that does not exist yet

struct LoginCase {
  const char* name;
  // A refusal may carry several errors. Finding 4060 among them is enough to reconnect, as in
  // {4060, 18456}; 18456 alone is not.
  std::vector<int32_t> native;  // the refused login's server errors
  bool reconnects;
  friend void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }
};

class LoginRefused : public FaultTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginRefused, OnlyAMissingDatabaseLeadsToTheDefaultDatabase) {
  const LoginCase& c = GetParam();
  // The rule names the database, so the second login, whose connection string has no such entry,
  // gets through to the fake server.
  rules->refuseOpen.emplace(u"Initial Catalog = newdb",
                            ComError(kr::ado::E_FAIL, u"Login refused by the server.", c.native));
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings(u"newdb");
  CKRMSSQLDatabaseConnection connection;
  if (!c.reconnects) {
    CKRMSSQLException e = CatchMSSQL([&] { connection.Create(&settings); });
    EXPECT_EQ(e.GetErrString(), u"Login refused by the server.");
    // One attempt means that there was no second login without the database, which would hide the
    // real reason for the refusal.
    EXPECT_EQ(rules->opened.size(), 1u);
    EXPECT_EQ(connection.IsOpen(), 0);
    return;
  }
  connection.Create(&settings);
  EXPECT_EQ(connection.IsOpen(), 1);
  CKRMSSQLDatabaseConnectionInfo withoutDatabase = MakeSettings(u"");
  ASSERT_EQ(rules->opened, (std::vector<KRString>{settings.GetConnectionString(),
                                                  withoutDatabase.GetConnectionString()}));
  // The connection stays in the server's default database and keeps the
  // name, so the database can be created next.
  EXPECT_EQ(connection.GetDatabaseConnectionInfo()->GetDatabaseName(), u"newdb");
  // The statements of opening appear once: the refused login never got as far as sending them.
  EXPECT_EQ(server.Texts(), (std::vector<KRString>{u"SET DATEFORMAT ymd", kServerPropertiesQuery, u" select * from sys.columns"}));
  server.ClearLog();
  server.AddDatabase(u"newdb");  // what CREATE DATABASE makes
  connection.NewDB(u"newdb");
  ASSERT_FALSE(server.Texts().empty());
  EXPECT_EQ(server.Texts()[0], u"CREATE DATABASE [newdb]");
}

INSTANTIATE_TEST_SUITE_P(
    ByServerError, LoginRefused,
    ::testing::Values(LoginCase{"database_missing", {4060}, true},
                      LoginCase{"database_missing_then_login_failed", {4060, 18456}, true},
                      LoginCase{"login_failed", {18456}, false}, LoginCase{"no_server_error", {}, false},
                      LoginCase{"another_server_error", {2}, false}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(FaultTest, AFailedSecondLoginIsRaised) {
  // Both connection strings contain "User ID", so the login without a database is refused as well.
  // It fails with 4060 again, and that must not start a third attempt: two entries in opened are
  // the limit.
  rules->refuseOpen.emplace(u"User ID", ComError(kr::ado::E_FAIL, u"Cannot open database \"newdb\".", {4060}));
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings(u"newdb");
  CKRMSSQLDatabaseConnection connection;
  CKRMSSQLException e = CatchMSSQL([&] { connection.Create(&settings); });
  EXPECT_EQ(e.GetErrString(), u"Cannot open database \"newdb\".");
  EXPECT_EQ(rules->opened.size(), 2u);
  EXPECT_EQ(connection.IsOpen(), 0);
}

// ---------------------------------------------------------------- failures leave as the library's exception

TEST_F(FaultTest, CountingFailureOfExecuteSQLIsTheLibrarysException) {
  auto connection = Open();
  // The rule is set after the connection is open and works through the shared rules. ExecuteSQL
  // gets rows with a count of -1, walks them to count, and the ComError from MoveNext has to come
  // out as CKRMSSQLException.
  rules->failingWalk = u"SELECT [a] FROM [t]";
  CKRMSSQLCommand command;
  command.Create(connection.get());
  CKRMSSQLException e = CatchMSSQL([&] { command.ExecuteSQL(u"SELECT [a] FROM [t]"); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  EXPECT_EQ(e.GetErrString(), u"The connection was reset while reading.");
}

// ---------------------------------------------------------------- Azure's version text

struct VersionCase {
  const char* name;
  const char16_t* server;
  const char16_t* version;
  friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class VersionText : public ConnectionTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionText, NamesTheGeneration) {
  // The answer is scripted before opening, and the server properties are left without one, so
  // these cases give the version text alone as a source for the result.
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({GetParam().server}));
  auto connection = Open();
  const KRString version = connection->GetDBMSVersion();
  EXPECT_EQ(version, GetParam().version);
}

// A text with a year gives just the year. An Azure text gives 2022, a blank and the beginning of
// the text, of which at most 26 characters are kept: "Microsoft Azure SQL Data Warehouse" ends
// after the W, which makes 31 characters in all.
INSTANTIATE_TEST_SUITE_P(
    Servers, VersionText,
    ::testing::Values(
        VersionCase{"sql_server_2019", u"Microsoft SQL Server 2019 (RTM-CU8) (KB4577194) - 15.0.4073.23", u"2019"},
        VersionCase{"sql_server_2008", u"Microsoft SQL Server 2008 R2 (SP3) - 10.50.6000.34 (X64)", u"2008"},
        // Azure runs the current engine: the newest generation, still named Azure.
        VersionCase{"azure_sql_database", u"Microsoft SQL Azure (RTM) - 12.0.2000.8 \n\tJul  3 2023",
                    u"2022 Microsoft SQL Azure (RTM)"},
        VersionCase{"azure_synapse", u"Microsoft Azure SQL Data Warehouse - 10.0.15661.0 Jan 31 2021",
                    u"2022 Microsoft Azure SQL Data W"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krtest
