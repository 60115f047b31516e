/*
 * Checks how connection settings are stored, loaded and used, from the serializer up to whole
 * commands. Each test has its own key file, named through the environment, and settings files in
 * the same temporary folder; saving and loading must use the same key for the sealed values to
 * come back. The tests cover file permissions, messages for incomplete or malformed settings, and
 * password input. The last ones make connections fail, once through a fake server and once through
 * the real driver, and check that the message names the server but not the password.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Commands.h"
#include "JsonSerializer.h"
#include "SecretBox.h"
#include "Settings.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KRMSSQL_KEY_FILE", Key().c_str(), 1);
    KRMSSQLInit(u"");
  }
  void TearDown() override {
    KRMSSQLDestroy();
    unsetenv("KRMSSQL_KEY_FILE");
  }
  // Clears the text of the previous command, so the loops below can check each message by itself.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return krtool::RunCommand(args, out_, err_);
  }
  std::string Key() const { return (dir_.path() / "secret.key").string(); }
  std::string File(const char* name = "s.json") const { return (dir_.path() / name).string(); }
  void Write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

  krtest::TempDir dir_;
  std::ostringstream out_, err_;
};

TEST_F(Settings, ARoundTripKeepsNeitherPasswordNorUserNameInTheFile) {
  CKRMSSQLDatabaseConnectionInfo settings;
  settings.SetHostName(u"db.example.com");
  settings.SetUserName(u"shop_owner");
  // The password holds ; } and =, which have a meaning in ODBC connection strings, so the round
  // trip shows that they come back unchanged.
  settings.SetUserPass(u"S3cret;}=pw");
  settings.SetDatabaseName(u"shop");
  krtool::SecretBox box(Key());
  krtool::JsonSerializer store(&box);
  settings.Serialize(&store);
  store.Save(File());

  const std::string bytes = ReadFile(File());
  EXPECT_EQ(bytes.find("shop_owner"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("S3cret"), std::string::npos) << bytes;
  // The host name is no credential and stays readable in the file, which also proves that the two
  // searches above looked at real content.
  EXPECT_NE(bytes.find("db.example.com"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // Only the owner may read or write the settings file, and the same goes for the key file checked
  // next.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Key().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CKRMSSQLDatabaseConnectionInfo back = krtool::LoadSettings(File(), box, true);
  EXPECT_EQ(back.GetUserName(), u"shop_owner");
  EXPECT_EQ(back.GetUserPass(), u"S3cret;}=pw");
  EXPECT_EQ(back.GetHostName(), u"db.example.com");
  EXPECT_EQ(back.GetDatabaseName(), u"shop");
}

TEST_F(Settings, AKeyFileOthersCanReadIsRefusedWithTheMend) {
  ASSERT_EQ(Run({"settings", File(), "host=h", "user=u"}), 0) << err_.str();
  // Opening the key to group and others is enough to make the next command fail. Setting it back
  // to 0600 makes the same settings file usable again, so the refusal changes nothing on disk that
  // matters.
  ASSERT_EQ(::chmod(Key().c_str(), 0644), 0);
  EXPECT_EQ(Run({"connstr", File()}), 1);
  EXPECT_NE(err_.str().find("chmod 600"), std::string::npos) << err_.str();
  ASSERT_EQ(::chmod(Key().c_str(), 0600), 0);
  EXPECT_EQ(Run({"connstr", File()}), 0) << err_.str();
}

TEST_F(Settings, SettingsThatCannotReachAServerSayWhatIsMissing) {
  Write(File("empty.json"), "{}");
  // Each file lacks one thing: this one has a host but no user. The next has a user but connection
  // type 4, which the commands that need a server answer with a hint to use transport=tcp.
  Write(File("nouser.json"), "{\"MSSQL\": {\"HostName\": \"db\", \"HostPort\": 1433, \"ConnectionType\": 1}}");
  Write(File("pipes.json"),
        "{\"MSSQL\": {\"HostName\": \"db\", \"HostPort\": 1433, \"ConnectionType\": 4, \"UserName\": \"u\"}}");
  Write(File("broken.json"), "{\"MSSQL\": ");
  Write(File("array.json"), "[1, 2]");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"connstr", File("empty.json")}, "the setting host is missing"},
      {{"databases", File("empty.json")}, "host=NAME"},
      {{"ping", File("nouser.json")}, "the setting user is missing"},
      {{"databases", File("pipes.json")}, "transport=tcp"},
      {{"copy", KRTEST_SOURCE_DIR "/examples/shop.sql", "--to", File("pipes.json")}, "transport=tcp"},
      {{"connstr", File("broken.json")}, "is not valid JSON"},
      {{"connstr", File("array.json")}, "must hold a JSON object"},
  };
  for (const auto& c : cases) {
    // Bad settings count as a failed command, exit code 1, not as a usage error, even where the
    // file is not JSON at all.
    EXPECT_EQ(Run(c.args), 1) << c.args[0] << " " << c.args[1];
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
  }
}

TEST_F(Settings, AnEmptyPasswordIsStoredOnlyOnPurpose) {
  CKRMSSQLDatabaseConnectionInfo s;
  // The value - makes ApplySetting read the password from the given stream. A bare line end is an
  // empty password, refused unless allowEmpty is set.
  std::istringstream empty("\n");
  krtool::PasswordInput input;
  input.in = &empty;
  EXPECT_THROW(krtool::ApplySetting(s, "password", "-", input), krtool::Usage);
  std::istringstream again("\n");
  // A new stream is needed for each call, as the one before has already been read.
  input.in = &again;
  input.allowEmpty = true;
  krtool::ApplySetting(s, "password", "-", input);
  EXPECT_EQ(s.GetUserPass(), u"");
  std::istringstream typed("pa ss\r\n");
  input.in = &typed;
  krtool::ApplySetting(s, "password", "-", input);
  // Only the line end, here \r\n, is cut off; the space inside the password stays.
  EXPECT_EQ(s.GetUserPass(), u"pa ss");
}

TEST_F(Settings, AnUnreachableServerIsNamedWithoutThePassword) {
  ASSERT_EQ(Run({"settings", File(), "host=10.9.8.7", "port=1533", "user=sa"}), 0) << err_.str();
  CKRMSSQLDatabaseConnectionInfo s = [&] {
    krtool::SecretBox box(Key());
    return krtool::LoadSettings(File(), box, true);
  }();
  s.SetUserPass(u"Hunter2!");
  krtool::SecretBox box(Key());
  krtool::JsonSerializer store(&box);
  s.Serialize(&store);
  store.Save(File());

  krtest::FakeServer server;
  // The server's own error text repeats the password, so the test fails if that text is passed on
  // unfiltered.
  server.FailOpen(kr::ado::E_FAIL, u"Login timeout expired (PWD=Hunter2!)");
  EXPECT_EQ(Run({"ping", File()}), 1);
  EXPECT_NE(err_.str().find("cannot connect to 10.9.8.7,1533"), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("Hunter2"), std::string::npos) << err_.str();
}

// A loopback port nobody listens on: bound once, then closed.
int ClosedLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
  // reads back the number it chose, in network byte order.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Through the real ODBC layer and driver: a server that is not there.
TEST_F(Settings, ARefusedConnectionThroughTheDriverNamesTheServer) {
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  CKRMSSQLDatabaseConnectionInfo s;
  s.SetHostName(u"127.0.0.1");
  s.SetHostPort(port);
  s.SetUserName(u"sa");
  s.SetUserPass(u"S3cret;pw");
  s.SetConnectionType(CT_TCPIP);
  krtool::SecretBox box(Key());
  krtool::JsonSerializer store(&box);
  s.Serialize(&store);
  store.Save(File());
  for (const char* cmd : {"ping", "databases"}) {
    EXPECT_EQ(Run({cmd, File()}), 1) << cmd;
    EXPECT_NE(err_.str().find("cannot connect to 127.0.0.1," + std::to_string(port)), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("S3cret"), std::string::npos) << err_.str();
  }
  // The copy has its own path to the server, so its message is checked as well for the address and
  // the absent password.
  EXPECT_EQ(Run({"copy", KRTEST_SOURCE_DIR "/examples/shop.sql", "--to", File(), "--quiet"}), 1);
  EXPECT_NE(err_.str().find("cannot connect to 127.0.0.1," + std::to_string(port)), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("S3cret"), std::string::npos) << err_.str();
}

}  // namespace
