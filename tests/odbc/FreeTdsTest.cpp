/*
 * Drives the SQL Server connection through FreeTDS's ODBC driver with no database server present.
 * One test dials a port where nothing listens and inspects the error, one runs its own loopback
 * listener to see whether the driver arrives, and one asks for a network library that is refused
 * early. The first two select the driver by path before opening and set the choice again at the
 * end, because it is made by a free function and not held by the connection object.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>


#include "OdbcTestSupport.h"
#include "connection/odbc/OdbcConnectionString.h"
#include "frame/KRFormat.h"

namespace {

using namespace kr::ado;

// A loopback port nobody listens on: bound once, then closed.
int ClosedLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then reports the chosen one in network
  // byte order, hence ntohs.
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

TEST(FreeTds, RefusedConnectionNamesHostAndPortButNotThePassword) {
  std::string driver = krtest::FindDriver("libtdsodbc.so");
  ASSERT_FALSE(driver.empty()) << "FreeTDS's ODBC driver (tdsodbc) is not installed";
  kr::odbc::SetSqlServerDriver(kr::FromUtf8(driver));
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  kr::odbc::OdbcConnection conn;
  conn.SetConnectionTimeout(3);
  KRString cs = KRFormat(u"Provider=sqloledb; Data Source= %s; User ID= %s; Password= %s ;Trusted_Connection=No",
                         KRFormat(u"127.0.0.1,%d", port), KRString(u"sa"), KRString(u"S3cret;pw")) +
                u";Network Library=dbmssocn;";
  // The settings quote a password holding ';'.
  kr::ReplaceAll(cs, u"S3cret;pw", u"\"S3cret;pw\"");
  try {
    conn.Open(cs, u"", u"", 0);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const ComError& e) {
    std::string d = kr::ToUtf8(e.Description());
    EXPECT_EQ(e.Error(), E_FAIL);
    EXPECT_NE(d.find("127.0.0.1," + std::to_string(port)), std::string::npos) << d;
    // The message may quote the server but must not leak even the part of the password before the
    // ';'.
    EXPECT_EQ(d.find("S3cret"), std::string::npos) << d;
    EXPECT_NE(d.find("SQLSTATE"), std::string::npos) << d;
  }
  EXPECT_EQ(conn.GetState(), adStateClosed);
  kr::odbc::SetSqlServerDriver(u"");
}

// The driver reads server and port from the translated string: a loopback
// listener sees it knock (and hangs up, so the login fails).
TEST(FreeTds, ReachesTheServerAndPortItWasGiven) {
  std::string driver = krtest::FindDriver("libtdsodbc.so");
  ASSERT_FALSE(driver.empty()) << "FreeTDS's ODBC driver (tdsodbc) is not installed";
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  std::atomic<bool> knocked{false};
  std::thread server([&] {
    pollfd p{listener, POLLIN, 0};
    // The 15 second limit lets this thread end, and join return, even when the driver never
    // connects.
    if (poll(&p, 1, 15000) == 1) {
      int c = accept(listener, nullptr, nullptr);
      if (c >= 0) {
        knocked = true;
        close(c);
      }
    }
  });
  kr::odbc::SetSqlServerDriver(kr::FromUtf8(driver));
  kr::odbc::OdbcConnection conn;
  conn.SetConnectionTimeout(5);
  // The password holds both ';', which separates settings, and '}', which ends a braced ODBC
  // value, so it strains the quoting on both sides.
  EXPECT_THROW(conn.Open(KRFormat(u"Provider=sqloledb; Data Source= 127.0.0.1,%d; User ID= u; Password= \"p;}w\" "
                                  u";Trusted_Connection=No;Network Library=dbmssocn;",
                                  port),
                         u"", u"", 0),
               ComError);
  // The listener may be closed only after the join, since the thread still polls it until then.
  server.join();
  close(listener);
  kr::odbc::SetSqlServerDriver(u"");
  EXPECT_TRUE(knocked);
}

TEST(FreeTds, NamedPipesFailBeforeAnyDriverIsAsked) {
  kr::odbc::OdbcConnection conn;
  try {
    conn.Open(u"Provider=sqloledb; Data Source= h; User ID= u; Password= p ;Trusted_Connection=No"
              u";Network Library=dbnmpntw;",
              u"", u"", 0);
    ADD_FAILURE();
  } catch (const ComError& e) {
    EXPECT_NE(kr::ToUtf8(e.Description()).find("Named pipes"), std::string::npos);
  }
}

}  // namespace
