#pragma once

// Shared set-up of the change-tracking tests: SQL Server table descriptions
// with a key, a fake server with a connection on it, and a fixed host clock.

#include <gtest/gtest.h>

#include <memory>

#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "frame/KRMSSQLException.h"
#include "support/FakeServer.h"
#include "support/ModelDoubles.h"
#include "tracking/KRTrackingTriggers.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace trackingtest {

struct Column {
  KRString name;
  KRString type;
  int32_t length = 0;  // characters or bytes; 0 when the type has none
};

// Adds a SQL Server column and returns it (owned by the table).
inline CKRMSSQLFieldInfo* AddColumn(CKRTableInfo& table, const Column& c) {
  auto* field = new CKRMSSQLFieldInfo(c.name, c.type, u"", u"", 1);
  field->SetSQLType(c.type);
  if (c.length > 0) field->SetSQLLength(c.length);
  table.AddField(field);
  return field;
}

// Adds an index over the named columns; primaryKey 1 makes it the primary
// key, else a unique index.
inline void AddKey(CKRTableInfo& table, std::initializer_list<KRString> columns, int primaryKey) {
  auto* index = new krtest::TestIndexInfo(primaryKey ? u"PK" : u"UQ");
  index->SetPrimaryKey(primaryKey);
  index->SetUnique(1);
  for (const KRString& name : columns) {
    auto* part = new krtest::TestIndexFieldInfo(name);
    part->SetFieldID(table.GetFieldByName(name)->GetID());
    index->AddIndexField(part);
  }
  table.AddIndex(index);
}

// A table "Orders" keyed by Id (INT) and Code (NVARCHAR(10)).
inline std::unique_ptr<CKRMSSQLTableInfo> OrdersTable() {
  auto table = std::make_unique<CKRMSSQLTableInfo>();
  table->SetName(u"Orders");
  AddColumn(*table, {u"Id", u"int"});
  AddColumn(*table, {u"Code", u"nvarchar", 10});
  AddColumn(*table, {u"Note", u"nvarchar", 50});
  AddKey(*table, {u"Id", u"Code"}, 1);
  return table;
}

// The host clock of the tests: 2026-03-01 12:00:00.
inline kr::ado::DateParts FixedNow() {
  kr::ado::DateParts p;
  p.year = 2026;
  p.month = 3;
  p.day = 1;
  p.hour = 12;
  return p;
}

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

// A fake server with an open connection to database "shop"; the host clock
// is fixed and the server's clock runs 90 seconds behind it.
class TrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::SetLocalClock(&FixedNow);
    server.AddDatabase(u"master");
    server.AddDatabase(u"shop");
    server.On(u"select getdate()", krtest::ResultSet::Columns({u""}).TextRow({u"2026-03-01 11:58:30"}));
    CKRMSSQLDatabaseConnectionInfo settings;
    settings.SetHostName(u"127.0.0.1");
    settings.SetUserName(u"sa");
    settings.SetUserPass(u"pw");
    settings.SetDatabaseName(u"shop");
    settings.SetSchema(u"sales");
    connection = std::make_unique<CKRMSSQLDatabaseConnection>();
    connection->Create(&settings);
    server.ClearLog();
  }
  void TearDown() override { kr::SetLocalClock(nullptr); }

  // The statements sent, without the query of the server's time and the
  // database switches of the query cursors.
  std::vector<KRString> Sent() const {
    std::vector<KRString> out;
    for (const KRString& text : server.Texts())
      if (text != u"select getdate()" && !kr::StartsWith(text, u"USE ")) out.push_back(text);
    return out;
  }
  // The same without the history store's preparation that goes before
  // every trigger.
  std::vector<KRString> SentTriggers() const {
    std::vector<KRString> out;
    for (const KRString& text : Sent())
      if (!kr::StartsWith(text, u"IF OBJECT_ID(")) out.push_back(text);
    return out;
  }

  krtest::FakeServer server;
  std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
};

}  // namespace trackingtest
