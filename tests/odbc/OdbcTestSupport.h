#pragma once

// Helpers for the tests of the ODBC layer against real drivers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "connection/KRAdo.h"
#include "connection/odbc/OdbcConnection.h"
#include "support/TempDir.h"

namespace krtest {

// The path of an installed ODBC driver library, or empty.
std::string FindDriver(const char* file);

// A connection to a fresh SQLite database file through unixODBC and the
// SQLite ODBC driver, DSN-less.
class SqliteFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs a batch without rows.
  void Exec(const KRString& sql);
  // A client-side recordset on sql.
  kr::ado::RecordsetPtr Query(const KRString& sql, int options = kr::ado::adCmdText,
                              int location = kr::ado::adUseClient);
  KRString ConnectionString() const;

  TempDir dir_;
  std::shared_ptr<kr::odbc::OdbcConnection> conn_;
  kr::ado::ConnectionPtr ref_;
};

}  // namespace krtest
