/*
 * Locates installed driver libraries and gives each SQLite test its own open connection. SetUp
 * opens conn_ on a database file in the fixture's temporary directory and wraps it as ref_, which
 * Query hands to its recordsets while Exec goes through conn_ directly.
 */
#include "OdbcTestSupport.h"

namespace krtest {

// Directories are tried in the order listed and the first match wins.
std::string FindDriver(const char* file) {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/",
                          "/usr/local/lib/odbc/", "/usr/lib64/"}) {
    std::string path = std::string(dir) + file;
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

KRString SqliteFixture::ConnectionString() const {
  std::string driver = FindDriver("libsqlite3odbc.so");
  return kr::FromUtf8("Driver={" + driver + "};Database=" + (dir_.path() / "test.db").string());
}

void SqliteFixture::SetUp() {
  ASSERT_FALSE(FindDriver("libsqlite3odbc.so").empty()) << "the SQLite ODBC driver (libsqliteodbc) is not installed";
  conn_ = std::make_shared<kr::odbc::OdbcConnection>();
  ref_ = kr::ado::ConnectionPtr(conn_);
  conn_->SetCursorLocation(kr::ado::adUseClient);
  conn_->Open(ConnectionString(), u"", u"", 0);
}

void SqliteFixture::TearDown() {
  // A test may have closed or dropped the connection itself, and TearDown also runs after a failed
  // SetUp, when conn_ is still null.
  if (conn_ && conn_->GetState() == kr::ado::adStateOpen) conn_->Close();
}

void SqliteFixture::Exec(const KRString& sql) { conn_->Execute(sql, kr::ado::adExecuteNoRecords); }

kr::ado::RecordsetPtr SqliteFixture::Query(const KRString& sql, int options, int location) {
  auto rs = kr::ado::RecordsetPtr(std::make_shared<kr::ado::Recordset>());
  rs->SetCursorLocation(location);
  rs->Open(sql, ref_, kr::ado::adOpenStatic, kr::ado::adLockOptimistic, options);
  return rs;
}

}  // namespace krtest
