#pragma once

// Change tracking against a live server, for the live tests and the capture
// benchmark: configured as the other live tests are,
//   KRMSSQL_TEST_SERVER=host[,port] KRMSSQL_TEST_USER=... KRMSSQL_TEST_PASSWORD=...
//   (KRMSSQL_TEST_TRUST=1 encrypts and trusts the server's certificate),
// and skipped when KRMSSQL_TEST_SERVER is unset. Needs no test framework.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "frame/KRMSSQLException.h"
#include "model/KRVariant.h"
#include "tracking/KRTrackingTriggers.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace trackinglive {

inline KRString Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? kr::FromUtf8(v) : KRString();
}

inline bool Configured() { return !Env("KRMSSQL_TEST_SERVER").empty(); }

inline const char* kNotConfigured =
    "no SQL Server configured: set KRMSSQL_TEST_SERVER, KRMSSQL_TEST_USER and KRMSSQL_TEST_PASSWORD to run the live "
    "change-tracking steps";

// An open connection to that database of the configured server.
inline std::unique_ptr<CKRMSSQLDatabaseConnection> Connect(const KRString& database) {
  CKRMSSQLDatabaseConnectionInfo settings;
  // "host,port" as the other live tests take it; the settings keep the port apart.
  const KRString server = Env("KRMSSQL_TEST_SERVER");
  const size_t comma = server.find(u',');
  settings.SetHostName(kr::Trim(KRStringView(server).substr(0, comma)));
  if (comma != KRString::npos) settings.SetHostPort(static_cast<int32_t>(kr::ParseInt(kr::Trim(KRStringView(server).substr(comma + 1))).value_or(1433)));
  settings.SetUserName(Env("KRMSSQL_TEST_USER"));
  settings.SetUserPass(Env("KRMSSQL_TEST_PASSWORD"));
  settings.SetDatabaseName(database);
  settings.SetSchema(u"dbo");
  const bool trust = Env("KRMSSQL_TEST_TRUST") == u"1";
  settings.SetEncryptFlag(trust);
  settings.SetTrustServerCertificate(trust);
  auto connection = std::make_unique<CKRMSSQLDatabaseConnection>();
  connection->Create(&settings);
  return connection;
}

// A database of that name, dropped first if it is there.
inline void FreshDatabase(const KRString& name) {
  auto master = Connect(u"master");
  const KRString quoted = kr::QuoteIdentifier(name);
  master->RunSQL(u"IF DB_ID(N'" + kr::EscapeLiteral(name) + u"') IS NOT NULL DROP DATABASE " + quoted);
  // Databases made side by side by parallel tests can collide inside the
  // server's own catalog; such a collision is retried.
  for (int attempt = 1;; ++attempt) {
    try {
      master->RunSQL(u"IF DB_ID(N'" + kr::EscapeLiteral(name) + u"') IS NULL CREATE DATABASE " + quoted);
      return;
    } catch (CKRMSSQLException&) {
      if (attempt == 5) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(300 * attempt));
    }
  }
}

inline void DropDatabase(const KRString& name) {
  auto master = Connect(u"master");
  // A session closed just now may still be ending, and the test engine refuses
  // a drop beside another test process's ("tuple concurrently updated"): tried again.
  for (int attempt = 1;; ++attempt) {
    try {
      master->RunSQL(u"IF DB_ID(N'" + kr::EscapeLiteral(name) + u"') IS NOT NULL DROP DATABASE " +
                     kr::QuoteIdentifier(name));
      return;
    } catch (CKRMSSQLException&) {
      if (attempt == 20) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
}

// Every row of a query, each value as text ("NULL" for NULL).
inline std::vector<std::vector<KRString>> Rows(CKRMSSQLDatabaseConnection& connection, const KRString& sql) {
  CKRMSSQLRecordsetQuery query;
  query.Create(&connection, sql, cadoOpenQuery);
  std::vector<std::vector<KRString>> rows;
  for (; !query.GetEOF(); query.MoveNext()) {
    std::vector<KRString> row;
    for (int i = 0; i < query.GetFieldCount(); ++i) {
      CKRVariant* v = query.GetFieldValue(i);
      row.push_back(v == nullptr || v->IsNull() || v->GetText() == nullptr ? KRString(u"NULL") : v->GetText());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The history store of the schema as a host builds it from the
// connection's descriptions; binary: with the key-text columns already in
// the binary collation that the triggers' preparation would give them.
inline KRString HistoryStore(KRStringView schema, bool binary) {
  const KRString collate = binary ? KRString(u" COLLATE ") + KRString(kr::kKeyCollation) : KRString();
  return u"CREATE TABLE " + kr::HistoryTableName(schema) +
         u" ([timemark] DATETIME NOT NULL, [table_name] NVARCHAR(50) NOT NULL, [pk_date_src] NVARCHAR(400)" + collate +
         u" NOT NULL, [pk_date_dest] NVARCHAR(400)" + collate +
         u" NOT NULL, [record_state] SMALLINT NOT NULL, CONSTRAINT [history_store_primary] PRIMARY KEY ([table_name], "
         u"[pk_date_src]))";
}

struct KeyColumn {
  KRString name;
  KRString type;  // bare SQL type
  int32_t length = 0;
};

// The description of a table keyed by the columns (its primary key), as the
// triggers need it.
inline std::unique_ptr<CKRMSSQLTableInfo> KeyedTable(const KRString& name, const std::vector<KeyColumn>& key) {
  auto table = std::make_unique<CKRMSSQLTableInfo>();
  table->SetName(name);
  auto* index = new CKRMSSQLIndexInfo();
  index->SetName(u"pk");
  index->SetPrimaryKey(1);
  index->SetUnique(1);
  for (const KeyColumn& c : key) {
    auto* field = new CKRMSSQLFieldInfo(c.name, c.type, u"", u"", 0);
    field->SetSQLType(c.type);
    if (c.length > 0) field->SetSQLLength(c.length);
    table->AddField(field);
    auto* part = new CKRMSSQLIndexFieldInfo(c.name, 1, 0, 0);
    part->SetFieldID(field->GetID());
    index->AddIndexField(part);
  }
  table->AddIndex(index);
  return table;
}

// The three triggers on [dbo].[table].
inline void Track(CKRMSSQLDatabaseConnection& connection, CKRTableInfo& table, const KRString& tableName) {
  kr::SendTrackingTrigger(kr::TriggerKind::Insert, &connection, table, u"dbo", tableName, tableName + u"_ins", 0);
  kr::SendTrackingTrigger(kr::TriggerKind::Update, &connection, table, u"dbo", tableName, tableName + u"_upd", 0);
  kr::SendTrackingTrigger(kr::TriggerKind::Delete, &connection, table, u"dbo", tableName, tableName + u"_del", 0);
}

}  // namespace trackinglive
