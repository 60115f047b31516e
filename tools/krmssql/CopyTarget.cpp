/*
 * Gets the target's tables ready for the rows and holds helpers that the finishing stages share.
 * PrepareTarget finds which planned tables exist already and records where to resume, refuses the
 * copy or drops them; CreateTables then makes the tables not marked as existing, adds filtered
 * indexes and passes on a catalog description of each. The two communicate through the plan, whose
 * exists, complete, present and after fields carry the resume decision. The last statement is
 * remembered per thread, so that a failure can be reported with its SQL.
 */
#include "CopyTarget.h"
#include "CopyFinish.h"
#include "Copy.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "CopyScheduler.h"
#include "KeyFolding.h"
#include "Settings.h"
#include "SqliteSource.h"
#include "catalog/KRField.h"
#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "catalog/KRTable.h"
#include "catalog/KRTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "data/KRMSSQLRecordset.h"
#include "data/KRRecordset.h"
#include "frame/KRException.h"
#include "frame/KRResources.h"
#include "frame/KRSQLValue.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"
#include "types/KRFieldTypeMapping.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLFieldTypeMapping.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtool {

// The last statement each thread sent, for the failed-statement file.
thread_local KRString t_lastStatement;

// A statement sent while a failure is being handled (the cursor's clean-up,
// such as SET IDENTITY_INSERT .. OFF) must not hide the statement that failed.
bool HandlingFailure() { return std::uncaught_exceptions() > 0 || std::current_exception() != nullptr; }

// While an exception unwinds the stack or a catch block runs, the older text is kept. The text
// belongs to the calling thread, so it must be read on the thread that sent the statement.
void Remember(KRString text) {
  if (HandlingFailure()) return;
  t_lastStatement = std::move(text);
}

// Builds the entry from the library's description of the table and asks no server, so it serves
// script targets as well as live ones.
CatalogTable CatalogOf(CKRTableInfo* info, const KRString& schema) {
  CatalogTable t;
  t.schema = schema;
  t.name = info->GetName();
  for (CKRFieldInfo* f : info->GetFields()) {
    CatalogColumn c;
    c.name = f->GetName();
    KRString type = kr::ToLower(f->GetSQLType());
    c.dataType = type;
    c.nullable = f->GetNULLable() != 0;
    c.identity = f->GetAutoIncrement() != 0;
    const DataTypes kind = f->GetDataType();
    if (kind == DT_STRING || type == u"varbinary" || type == u"binary") {
      int32_t len = f->GetSQLLength();
      // A negative length becomes -1, and a length of 50 stays 50. The types text and ntext pass
      // through -1 here and get their fixed limits in the next lines, ntext half as many because
      // it takes two bytes a character.
      c.maxLength = len < 0 || type == u"ntext" || type == u"text" ? -1 : len;
      if (type == u"ntext") c.maxLength = 1073741823;
      if (type == u"text") c.maxLength = 2147483647;
    } else if (type == u"image") {
      c.maxLength = 2147483647;
    }
    if (kind == DT_NUMBER) {
      // The integer types have fixed precisions in decimal digits, float and real in bits. Other
      // numbers take their declared length, so DECIMAL(12, 2) gives 12, and never less than 1.
      c.precision = type == u"bigint" ? 19 : type == u"int" ? 10 : type == u"smallint" ? 5 : type == u"tinyint" ? 3
                    : type == u"float" ? 53 : type == u"real" ? 24 : std::max(1, f->GetSQLLength());
      c.scale = f->GetSQLScale();
    }
    if (kind == DT_DATETIME) c.datetimePrecision = type == u"datetime" ? 3 : 7;
    CKRVariant* d = f->GetDefault();
    if (d != nullptr && !d->IsNull()) {
      // A default that the library cannot write as SQL is left out of the entry; the column itself
      // is still added.
      try {
        c.defaultText = u"(" + MakeSQLValue(*d, f->GetSQLType()) + u")";
      } catch (const CKRException&) {
      }
    }
    t.columns.push_back(std::move(c));
  }
  return t;
}

// One batch that drops every foreign key referencing the given tables, from
// whatever table it is on: a key of an earlier copy (a cycle of them above
// all) would refuse the drop of the table it references.
KRString DropReferencingKeys(const std::vector<KRString>& tables, const KRString& schema, int generation) {
  // OBJECT_ID gives NULL for a table that does not exist, and NULL matches no key, so absent
  // tables may be listed without a check.
  KRString ids;
  for (const auto& t : tables) {
    const KRString qualified = kr::QuoteIdentifier(schema) + u"." + kr::QuoteIdentifier(t);
    ids += (ids.empty() ? u"" : u", ") + (u"OBJECT_ID(N'" + kr::EscapeLiteral(qualified) + u"')");
  }
  // SQL Server 2000 has neither sys.foreign_keys nor NVARCHAR(MAX), so the old system tables serve
  // there. In both forms the SELECT appends one ALTER TABLE for each key found to @drop; without
  // keys the string stays empty and nothing is dropped.
  if (generation == 2000)
    return u"DECLARE @drop NVARCHAR(4000); SET @drop = N''; "
           u"SELECT @drop = @drop + N'ALTER TABLE ' + QUOTENAME(USER_NAME(o.uid)) + N'.' + QUOTENAME(o.name) + "
           u"N' DROP CONSTRAINT ' + QUOTENAME(k.name) + N'; ' "
           u"FROM sysobjects k JOIN sysobjects o ON o.id = k.parent_obj "
           u"WHERE k.xtype = 'F' AND k.id IN (SELECT constid FROM sysforeignkeys WHERE rkeyid IN (" +
           ids + u")); EXEC sp_executesql @drop";
  return u"DECLARE @drop NVARCHAR(MAX); SET @drop = N''; "
         u"SELECT @drop = @drop + N'ALTER TABLE ' + QUOTENAME(OBJECT_SCHEMA_NAME(parent_object_id)) + N'.' + "
         u"QUOTENAME(OBJECT_NAME(parent_object_id)) + N' DROP CONSTRAINT ' + QUOTENAME(name) + N'; ' "
         u"FROM sys.foreign_keys WHERE referenced_object_id IN (" +
         ids + u"); EXEC sp_executesql @drop";
}

// The first row of a query on the target as texts ("" for NULL); empty when
// there is no row.
std::vector<std::string> QueryRow(CKRDatabaseConnection* connection, const KRString& statement) {
  auto* mssql = dynamic_cast<CKRMSSQLDatabaseConnection*>(connection);
  if (mssql == nullptr) throw std::runtime_error("the library gave a connection of another system");
  CKRRecordsetQuery* query = nullptr;
  Check(GetDBRecordQuery(&query), "a query cursor");
  // The cursor goes back through its release function on every way out, including the throw below
  // and errors of the query.
  struct Release {
    CKRRecordsetQuery*& q;
    ~Release() { FreeDBRecordQuery(&q); }
  } release{query};
  auto* mssqlQuery = dynamic_cast<CKRMSSQLRecordsetQuery*>(query);
  if (mssqlQuery == nullptr) throw std::runtime_error("the library gave a query cursor of another system");
  mssqlQuery->Create(mssql, statement, 0);
  std::vector<std::string> row;
  // No row gives an empty vector, whereas a NULL gives an empty string in its place, so callers
  // tell the two apart by the size.
  if (query->MoveFirst() == 0 || query->GetEOF() != 0) return row;
  for (int i = 0; i < query->GetFieldCount(); ++i) {
    CKRVariant* v = query->GetFieldValue(i);
    row.push_back(v == nullptr || v->IsNull() ? std::string() : U8(v->GetText()));
  }
  return row;
}

// What a continued copy finds of a table already on the target: complete,
// partial with a key to continue after, or partial without one (emptied).
void FindResumePoint(CKRDatabaseConnection* connection, TablePlan& tp, const KRString& schema) {
  const KRString table = kr::QuoteIdentifier(schema) + u"." + kr::QuoteIdentifier(tp.info->GetName());
  // COUNT_BIG is needed because COUNT fails above 2147483647 rows. An answer that is not a number
  // from 0 up stops the copy, since the choice between keeping, continuing and emptying rests on
  // it.
  const std::vector<std::string> count = QueryRow(connection, u"SELECT COUNT_BIG(*) FROM " + table);
  const auto present = count.empty() ? std::nullopt : kr::ParseInt(W(count[0]));
  if (!present || *present < 0) throw std::runtime_error("the target did not count the rows of " + tp.source->name);
  tp.present = *present;
  // Equal counts are taken as a finished table; the rows themselves are not compared.
  if (tp.present == tp.rows) {
    tp.complete = true;
    return;
  }
  // With no rows there is no key to continue after: the condition stays empty and excludes
  // nothing.
  if (tp.present == 0) return;
  if (tp.orderKey.empty()) {
    // Rows without a key cannot be told apart: the table is copied again whole.
    connection->RunSQL(u"DELETE FROM " + table);
    tp.present = 0;
    return;
  }
  KRString list, order;
  // Every column is sorted descending, so the top row holds the highest key in the same column by
  // column order that SQLite uses to compare row values.
  for (const auto& k : tp.orderKey) {
    list += (list.empty() ? u"" : u", ") + kr::QuoteIdentifier(NameOf(k));
    order += (order.empty() ? u"" : u", ") + kr::QuoteIdentifier(NameOf(k)) + u" DESC";
  }
  const std::vector<std::string> last = QueryRow(connection, u"SELECT TOP (1) " + list + u" FROM " + table +
                                                                  u" ORDER BY " + order);
  if (last.size() != tp.orderKey.size()) throw std::runtime_error("the target gave no highest key of " + tp.source->name);
  std::string names, values;
  for (size_t k = 0; k < last.size(); ++k) {
    // Integers only: the value goes into an SQLite statement.
    const auto value = kr::ParseInt(W(last[k]));
    if (!value) throw std::runtime_error("the highest key of " + tp.source->name + " on the target is no integer");
    names += (names.empty() ? "" : ", ") + SqliteName(tp.orderKey[k]);
    values += (values.empty() ? "" : ", ") + std::to_string(*value);
  }
  // With one key column whose highest value is 400 the condition reads id > 400. With two it reads
  // (a, b) > (3, 7), which takes (3, 8) and (4, 1) but not (3, 7). This finds the remaining rows
  // only because rows are copied in key order.
  tp.after = last.size() == 1 ? names + " > " + values : "(" + names + ") > (" + values + ")";
}

// An index statement that a continued copy sends only where the index is missing.
KRString UnlessIndexExists(const KRString& statement, CKRIndexInfo* index, const KRString& schema,
                           const KRString& table) {
  // The IF governs just the one statement after it. The index is found by table and name alone, so
  // one with the same name and another definition counts as present.
  const KRString qualified = kr::QuoteIdentifier(schema) + u"." + kr::QuoteIdentifier(table);
  return u"IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE object_id = OBJECT_ID(N'" + kr::EscapeLiteral(qualified) +
         u"') AND name = N'" + kr::EscapeLiteral(index->GetName()) + u"') " + statement;
}

// Works in plan order and ends at the first error of the server, naming the table; tables made
// before it stay. A table that exists already is not created again but still gets its missing
// filtered indexes, and is registered like a new one.
std::optional<StageStop> CreateTables(CKRDatabaseConnection* connection, CKRTableSet* tableSet, Plan& plan,
                                     const KRString& schema, ScriptCatalog* catalog,
                                     const std::function<void(const CatalogTable&)>& onCreated) {
  for (size_t i = 0; i < plan.tables.size(); ++i) {
    TablePlan& tp = plan.tables[i];
    t_lastStatement.clear();
    try {
      if (!tp.exists) tableSet->AddTableEx(tp.info, 0);
      for (const auto& [index, where] : tp.filteredIndexes) {
        auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(index);
        if (sqlIndex == nullptr) throw std::runtime_error("the library gave an index of another system");
        // The WHERE clause has to become part of this statement, so closing semicolons are cut off
        // first; one left before the clause would end the CREATE INDEX too early.
        KRString statement = kr::Trim(sqlIndex->CreateCommandIndex(schema));
        while (!statement.empty() && statement.back() == u';') statement.pop_back();
        statement += where;
        if (tp.exists) statement = UnlessIndexExists(statement, index, schema, tp.info->GetName());
        t_lastStatement.clear();
        connection->RunSQL(statement);
      }
    } catch (CKRException& e) {
      return StageStop{static_cast<long>(i), "creating the table failed: ", U8(e.GetErrMessage()), t_lastStatement};
    }
    CatalogTable created = CatalogOf(tp.info, schema);
    if (catalog) catalog->AddTable(created);
    if (onCreated) onCreated(created);
  }

  return std::nullopt;
}

void PrepareTarget(const CopyOptions& o, bool script, CKRDatabaseConnection* connection, CKRTableSet* tableSet,
                   Plan& plan, const KRString& schema) {
  std::vector<std::string> existing;
  for (auto& tp : plan.tables)
    if (tableSet->MoveTo(tp.info->GetName()) != 0) existing.push_back(tp.source->name);
  // In this branch replace is not looked at and no table is dropped. Planned tables that are
  // absent keep exists at false, and CreateTables makes them.
  if (!existing.empty() && o.resume) {
    for (auto& tp : plan.tables)
      if (std::find(existing.begin(), existing.end(), tp.source->name) != existing.end()) {
        tp.exists = true;
        FindResumePoint(connection, tp, schema);
      }
  } else if (!existing.empty()) {
    // The clashing tables are gathered first, so that the message names them together, and the
    // throw comes before anything is dropped.
    if (!o.replace) {
      std::string list;
      for (const auto& e : existing) list += (list.empty() ? "" : ", ") + e;
      throw std::runtime_error("the target already has the table" + std::string(existing.size() > 1 ? "s " : " ") +
                               list + "; nothing was copied (give --replace to drop and create them again)");
    }
    std::vector<KRString> dropped;
    for (auto& tp : plan.tables)
      if (std::find(existing.begin(), existing.end(), tp.source->name) != existing.end())
        dropped.push_back(tp.info->GetName());
    // Keys go before tables, because SQL Server refuses to drop a table that a foreign key
    // references, even from a table outside the plan. The 0 selects the form that reads
    // sys.foreign_keys.
    connection->RunSQL(DropReferencingKeys(dropped, schema, 0));
    // Reverse creation order takes children before the parents they reference.
    for (auto it = plan.tables.rbegin(); it != plan.tables.rend(); ++it)
      if (std::find(existing.begin(), existing.end(), it->source->name) != existing.end())
        tableSet->RemoveTable(it->info->GetName(), 0);
  }

  // A script knows nothing of the server it will run on: with --replace it
  // drops the tables it creates where they exist, children first.
  if (script && o.replace) {
    std::vector<KRString> all;
    for (auto& tp : plan.tables) all.push_back(tp.info->GetName());
    // Here the generation comes from the options, as the script must suit the server version
    // chosen for it and not one that is connected.
    connection->RunSQL(DropReferencingKeys(all, schema, o.choices.generation));
    for (auto it = plan.tables.rbegin(); it != plan.tables.rend(); ++it) {
      const KRString qualified = kr::QuoteIdentifier(schema) + u"." + kr::QuoteIdentifier(it->info->GetName());
      // The type N'U' limits the test to user tables: an absent table is passed over, and a view
      // of the same name is not mistaken for one.
      connection->RunSQL(u"IF OBJECT_ID(N'" + kr::EscapeLiteral(qualified) + u"', N'U') IS NOT NULL DROP TABLE " +
                         qualified);
    }
  }

}

}  // namespace krtool
