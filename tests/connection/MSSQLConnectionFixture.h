#pragma once

// Shared set-up of the connection and query cursor tests: a fake server with
// a few databases and SQL Server settings that reach it.

#include <gtest/gtest.h>

#include <memory>

#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "frame/KRMSSQLException.h"
#include "support/FakeServer.h"

namespace krtest {

// What a connection asks the server for its version number and engine.
inline const KRString kServerPropertiesQuery =
    u"SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)) AS [product_version], "
    u"CAST(SERVERPROPERTY('EngineEdition') AS int) AS [engine_edition]";

inline CKRMSSQLDatabaseConnectionInfo MakeSettings(KRString database = u"shop") {
  CKRMSSQLDatabaseConnectionInfo settings;
  settings.SetHostName(u"127.0.0.1");
  settings.SetUserName(u"sa");
  settings.SetUserPass(u"s3cret;pw");
  settings.SetDatabaseName(std::move(database));
  settings.SetSchema(u"sales");
  return settings;
}

// Runs f and returns the CKRMSSQLException it raises; fails the test when it
// raises nothing.
template <typename F>
CKRMSSQLException CatchMSSQL(F&& f) {
  try {
    f();
  } catch (const CKRMSSQLException& e) {
    return e;
  }
  ADD_FAILURE() << "no CKRMSSQLException raised";
  return CKRMSSQLException(u"<none>", 0xFFFFu);
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.AddDatabase(u"master");
    server.AddDatabase(u"shop");
    server.AddDatabase(u"a]b");
  }

  // A connection opened on settings; the statements of opening are forgotten.
  std::unique_ptr<CKRMSSQLDatabaseConnection> Open(CKRMSSQLDatabaseConnectionInfo settings = MakeSettings()) {
    auto connection = std::make_unique<CKRMSSQLDatabaseConnection>();
    connection->Create(&settings);
    server.ClearLog();
    return connection;
  }

  FakeServer server;
};

}  // namespace krtest
