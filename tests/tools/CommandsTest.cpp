/*
 * Runs the tool's commands in-process through krtool::RunCommand and checks the exit code, the
 * normal text and the error text they give. Every test starts with a fresh temporary directory and
 * an initialised module. A settings file in that directory carries state between commands:
 * `settings` writes it, and later `connstr`, `query` or `databases` calls in the same test read
 * it. The last test puts a FakeServer with prepared answers behind the connection, so no real SQL
 * Server is needed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Commands.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

class Commands : public ::testing::Test {
 protected:
  // The key path is set before KRMSSQLInit and removed after KRMSSQLDestroy, so the module lives
  // entirely with a key file inside the test's own directory.
  void SetUp() override {
    setenv("KRMSSQL_KEY_FILE", (dir_.path() / "key").c_str(), 1);
    KRMSSQLInit(u"");
  }
  void TearDown() override {
    KRMSSQLDestroy();
    unsetenv("KRMSSQL_KEY_FILE");
  }
  // Both streams are emptied first, so out_ and err_ describe the latest call alone. Copy the text
  // before the next Run if it is still needed.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return krtool::RunCommand(args, out_, err_);
  }
  std::string File() const { return (dir_.path() / "s.json").string(); }

  krtest::TempDir dir_;
  std::ostringstream out_, err_;
};

// Host and port are joined by a comma, so db.local and 1500 become `db.local,1500`, and tcp
// becomes the library name dbmssocn. No password was given, so its field stays blank.
TEST_F(Commands, SettingsAreSavedDescribedAndTurnedIntoAConnectionString) {
  ASSERT_EQ(Run({"settings", File(), "host=db.local", "port=1500", "user=sa", "database=shop", "transport=tcp"}), 0)
      << err_.str();
  EXPECT_NE(out_.str().find("Host: db.local"), std::string::npos);
  EXPECT_NE(out_.str().find("Password: No"), std::string::npos);
  ASSERT_EQ(Run({"connstr", File()}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "Provider=sqloledb; Data Source= db.local,1500; Initial Catalog = shop; User ID= sa; Password=  "
            ";Trusted_Connection=No;Network Library=dbmssocn;\n");
}

TEST_F(Commands, BadInputIsRefusedWithAClearMessage) {
  // Code 2 means the command line itself is wrong; code 1 means it was understood but the work
  // failed, as with the missing settings file.
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* message;
  } cases[] = {
      {{}, 2, "usage"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"settings", File(), "port=0"}, 2, "port takes a number"},
      {{"settings", File(), "password=secret"}, 2, "password=-"},
      {{"settings", File(), "colour=blue"}, 2, "unknown setting colour"},
      {{"connstr", (dir_.path() / "missing.json").string()}, 1, "no settings file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.rc);
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
  }
}

}  // namespace

namespace {

TEST_F(Commands, ExampleConvertsEveryColumnOfTheBundledDatabase) {
  ASSERT_EQ(Run({"example", KRTEST_SOURCE_DIR "/examples/shop.sql"}), 0) << err_.str();
  const std::string report = out_.str();
  // Text keeps its length and becomes Unicode; SQLite's 64-bit integer key
  // stays an identity; a quoted default is written once quoted.
  for (const char* line : {"  name  VARCHAR(80)  ->  NVARCHAR(80) NOT NULL  [ok]\n",
                           "  id  INTEGER  ->  BIGINT IDENTITY(1,1)  [ok]\n",
                           "  status  VARCHAR(20)  ->  NVARCHAR(20) NULL  DEFAULT N'new'  [ok]\n",
                           "6 tables, "}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nin:\n" << report;
  }
  EXPECT_EQ(Run({"example", (dir_.path() / "none.sql").string()}), 1);
}

}  // namespace

namespace {

TEST_F(Commands, QueryAndDatabasesGoThroughTheConnection) {
  ASSERT_EQ(Run({"settings", File(), "host=db.local", "user=sa", "database=shop"}), 0) << err_.str();
  // Run gets no reference to this server, so the commands reach it through shared state and it
  // must be alive before the first query.
  krtest::FakeServer server;
  server.AddDatabase(u"master");
  server.AddDatabase(u"shop");
  // The second row has a null name, which must print as the word NULL and still count as a row.
  server.On(u"SELECT id, name FROM customer",
            krtest::ResultSet::Columns({u"id", u"name"})
                .Row({kr::ado::Variant::I4(1), kr::ado::Variant::Bstr(u"Ann")})
                .Row({kr::ado::Variant::I4(2), kr::ado::Variant::Null()}));
  server.On(u"exec sp_databases", krtest::ResultSet::Columns({u"DATABASE_NAME"}).TextRow({u"master"}).TextRow({u"shop"}));

  ASSERT_EQ(Run({"query", File(), "SELECT id, name FROM customer"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "1\tAnn\n2\tNULL\n2 rows\n");
  EXPECT_EQ(server.CurrentDatabase(), u"shop");

  ASSERT_EQ(Run({"databases", File()}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "master\nshop\n");

  // The server's own message has to reach the user, with code 1 because the command line was well
  // formed.
  server.Fail(u"SELEC id FROM customer", kr::ado::DB_E_ERRORSINCOMMAND, u"Incorrect syntax near 'id'.");
  server.ExpectInvalid(u"SELEC id FROM customer");
  EXPECT_EQ(Run({"query", File(), "SELEC id FROM customer"}), 1);
  EXPECT_NE(err_.str().find("Incorrect syntax near 'id'."), std::string::npos) << err_.str();
}

}  // namespace
