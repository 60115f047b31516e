#include "Copy.h"

#include "ColumnDefaults.h"
#include "catalog/KRIdentifierNames.h"
#include "ColumnPlanning.h"
#include "KeyPlanning.h"
#include "ViewTranslation.h"
#include "CopyInternals.h"
#include "CopyFinish.h"
#include "CopyReport.h"
#include "CopyTarget.h"
#include "RowWriter.h"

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

namespace {

void BuildPlan(SqliteDatabase& db, const std::vector<SourceTable>& tables, const ChoiceOptions& choices, Plan& plan) {
  Check(GetDBDatabaseInfo(&plan.database.p), "a database description");
  // The generation the script is for: the types and statements it may use.
  const KRString version = choices.generation != 0
                               ? u"Microsoft SQL Server " + kr::FromUtf8(std::to_string(choices.generation))
                               : KRString(u"Microsoft SQL Server 2019");
  plan.database->SetVersion(version);
  TypeMapping mapping;
  Check(GetFieldTypeMapping(version, &mapping.p), "the type mapping");

  std::vector<std::set<size_t>> deferred;
  std::vector<size_t> order = CreationOrder(tables, deferred);

  // Rows whose key points nowhere are common in SQLite, which checks keys
  // only when asked. Such a key is added after the rows WITH NOCHECK: every
  // row is kept, and the server checks the key for new rows from then on.
  std::vector<std::map<size_t, std::string>> orphans(tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    for (size_t k = 0; k < tables[i].foreignKeys.size(); ++k) {
      const std::string from = " FROM pragma_foreign_key_check(" + SqliteLiteral(tables[i].name) +
                               ") WHERE fkid = " + std::to_string(k);
      const SourceForeignKey& fk = tables[i].foreignKeys[k];
      std::string count, rowids;
      try {
        count = db.QueryText("SELECT count(*)" + from);
        rowids = db.QueryText("SELECT group_concat(rowid, ', ') FROM (SELECT rowid" + from +
                              " AND rowid IS NOT NULL ORDER BY rowid LIMIT 5)");
      } catch (const std::runtime_error&) {
        // SQLite checks no key of a table when one of its keys lacks a unique
        // key on the other side; that key is judged below, the others here.
        const SourceTable* parent = nullptr;
        for (const auto& other : tables)
          if (Upper(other.name) == Upper(fk.refTable)) parent = &other;
        if (parent == nullptr || fk.refColumns.empty() || fk.refColumns[0].empty()) continue;
        std::string some, match;
        for (size_t c = 0; c < fk.columns.size(); ++c) {
          some += (some.empty() ? "" : " AND ") + ("c." + SqliteName(fk.columns[c]) + " IS NOT NULL");
          match += (match.empty() ? "" : " AND ") + ("p." + SqliteName(fk.refColumns[c]) + " = c." +
                                                    SqliteName(fk.columns[c]));
        }
        const std::string where = " FROM " + SqliteName(tables[i].name) + " AS c WHERE " + some +
                                  " AND NOT EXISTS (SELECT 1 FROM " + SqliteName(parent->name) + " AS p WHERE " +
                                  match + ")";
        try {
          count = db.QueryText("SELECT count(*)" + where);
          rowids.clear();
        } catch (const std::runtime_error&) {
          continue;
        }
      }
      if (count.empty() || count == "0") continue;
      std::string text = count + (count == "1" ? " row" : " rows") + " of " + tables[i].name +
                         (count == "1" ? " references" : " reference") + " no row of " + fk.refTable;
      if (!rowids.empty()) text += " (rowid " + rowids + (std::stoll(count) > 5 ? ", ..." : "") + ")";
      orphans[i][k] = text;
      deferred[i].insert(k);
    }
  }

  // Views that SQL Server reads as SQLite does are made after the tables;
  // the others, and what else the copy leaves out, are said.
  for (const auto& [name, sql] : db.ReadViews()) {
    std::string select, why;
    if (TranslateView(sql, select, why)) plan.views.emplace_back(name, select);
    else plan.messages.push_back("view " + name + " is not copied: it uses " + why + ", which SQL Server does not share");
  }
  for (const auto& u : db.ReadUncopied())
    plan.messages.push_back(u + (u.rfind("view ", 0) == 0      ? " is not copied (its SELECT is SQLite's)"
                                 : u.rfind("trigger ", 0) == 0 ? " is not copied (its body is SQLite's)"
                                                                : " is not copied"));

  // Choices first, for all tables: keys of one table decide lengths in another.
  std::vector<TablePlan> byIndex(tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const SourceTable& t = tables[i];
    TablePlan& tp = byIndex[i];
    tp.source = &t;
    tp.columns.resize(t.columns.size());
    std::vector<bool> needed(t.columns.size());
    for (size_t c = 0; c < t.columns.size(); ++c) {
      ColumnPlan& cp = tp.columns[c];
      cp.key = t.IsKeyColumn(t.columns[c].name);
      // The other side of a foreign key is a key column too.
      for (const auto& other : tables)
        for (const auto& k : other.foreignKeys)
          if (Upper(k.refTable) == Upper(t.name))
            for (const auto& rc : k.refColumns)
              if (Upper(rc) == Upper(t.columns[c].name)) cp.key = true;
      needed[c] = NeedsStatistics(t.columns[c], cp.key, choices);
    }
    ReadStatistics(db, t, tp, needed, choices);
    for (size_t c = 0; c < t.columns.size(); ++c) {
      const auto [indexChars, keyChars] = TextShares(t, t.columns[c], choices);
      tp.columns[c].choice =
          ChooseType(t.columns[c], tp.columns[c].key, tp.columns[c].stats, choices, indexChars, keyChars);
    }
  }
  AlignForeignKeys(tables, [&](size_t table, size_t column) {
    ColumnPlan& cp = byIndex[table].columns[column];
    return ChoiceOf{&cp.choice, &cp.stats, &tables[table].columns[column]};
  });
  UnifyKeyLengths(byIndex, tables);

  std::map<KRString, const std::string*> tableNames;  // all tables go to one schema
  for (size_t i : order) {
    const SourceTable& t = tables[i];
    TablePlan& tp = byIndex[i];
    CKRTableInfo* info = nullptr;
    Check(GetDBTableInfo(&info), "a table description");
    info->SetName(W(t.name));
    info->SetSrcName(W(t.name));
    plan.database->AddTable(info);
    tp.info = info;
    // The server takes no longer names; a generated name is fitted, a source name is the user's to change.
    if (W(t.name).size() > kMaxName)
      tp.faults.push_back(t.name + ": the table name has " + std::to_string(W(t.name).size()) +
                          " characters; SQL Server takes at most 128 (rename the table in the source)");
    for (const auto& c : t.columns)
      if (W(c.name).size() > kMaxName)
        tp.faults.push_back(ColumnLabel(t, c) + ": the column name has " + std::to_string(W(c.name).size()) +
                            " characters; SQL Server takes at most 128 (rename the column in the source)");

    for (const auto& c : t.columns)
      if (NameOf(c.name) != W(c.name))
        tp.warnings.push_back(ColumnLabel(t, c) + ": the name loses its leading and trailing blanks: [" +
                              U8(NameOf(c.name)) + "]");
    if (NameOf(t.name) != W(t.name))
      tp.warnings.push_back(t.name + ": the name loses its leading and trailing blanks: [" + U8(NameOf(t.name)) + "]");
    // Trimmed, two source names may become one, which the server refuses
    // (and rows would be written by name into the wrong column); it compares
    // names without case.
    const char* const sameName = " on SQL Server, which drops leading and trailing blanks and ignores case; "
                                 "rename one in the source";
    std::map<KRString, const std::string*> columnNames;
    for (const auto& c : t.columns) {
      auto [at, added] = columnNames.emplace(kr::ToUpper(NameOf(c.name)), &c.name);
      if (!added)
        tp.faults.push_back(t.name + ": the columns \"" + *at->second + "\" and \"" + c.name + "\" are both [" +
                            U8(NameOf(c.name)) + "]" + sameName);
    }
    auto [tableAt, tableAdded] = tableNames.emplace(kr::ToUpper(NameOf(t.name)), &t.name);
    if (!tableAdded)
      tp.faults.push_back(t.name + ": the tables \"" + *tableAt->second + "\" and \"" + t.name + "\" are both [" +
                          U8(NameOf(t.name)) + "]" + sameName);

    std::vector<const SourceColumn*> pk;
    for (const auto& c : t.columns)
      if (c.primaryKey) pk.push_back(&c);
    std::sort(pk.begin(), pk.end(), [](auto* a, auto* b) { return a->primaryKeyOrder < b->primaryKeyOrder; });
    // SQLite keeps NULL in a primary key of an ordinary table; SQL Server's
    // primary key refuses it.
    std::vector<std::string> pkCols;
    for (auto* c : pk) pkCols.push_back(c->name);
    std::string anyNull;
    for (auto* c : pk)
      if (!c->notNull && !c->autoIncrement) anyNull += (anyNull.empty() ? "" : " OR ") + SqliteName(c->name) + " IS NULL";
    int64_t pkNullRows = 0;
    if (!anyNull.empty())
      pkNullRows = std::stoll("0" + db.QueryText("SELECT count(*) FROM " + SqliteName(t.name) + " WHERE " + anyNull));

    // An INTEGER PRIMARY KEY counts up by itself only as the row id of a
    // rowid table; one that is also a foreign key always takes its value
    // from the other table. Neither is an IDENTITY, whose explicit values
    // later inserts could not give.
    bool identity = true;
    for (const auto& c : t.columns) {
      if (!c.autoIncrement) continue;
      std::string why;
      for (const auto& k : t.foreignKeys)
        for (const auto& col : k.columns)
          if (Upper(col) == Upper(c.name)) why = "it is also a foreign key to " + k.refTable;
      try {
        if (db.QueryText("SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = " + SqliteLiteral(t.name)) ==
            "1")
          why = "the table is WITHOUT ROWID";
      } catch (const std::runtime_error&) {
        // An SQLite without the table list: such tables keep the identity.
      }
      if (why.empty()) continue;
      identity = false;
      tp.notes.push_back(ColumnLabel(t, c) + ": INTEGER PRIMARY KEY without IDENTITY: " + why +
                         ", so its values are always given");
    }
    for (size_t c = 0; c < t.columns.size(); ++c)
      MakeColumn(t.columns[c], tp.columns[c], info, mapping.get(), tp, t, pkNullRows > 0, identity);
    if (!pkCols.empty() && pkNullRows == 0) {
      bool integers = true;
      for (const auto& col : pkCols) {
        CKRFieldInfo* f = info->GetFieldByName(NameOf(col));
        const std::string type = f ? Upper(U8(kr::Trim(f->GetSQLType()))) : std::string();
        integers = integers && (type == "BIGINT" || type == "INT" || type == "SMALLINT" || type == "TINYINT");
      }
      if (integers) tp.orderKey = pkCols;
    }
    for (const auto& c : t.columns) {
      if (!c.autoIncrement || !identity || t.sequence < 0) continue;
      const std::string highest = db.QueryText("SELECT max(" + SqliteName(c.name) + ") FROM " + SqliteName(t.name));
      if (t.sequence > std::stoll("0" + highest)) {
        tp.reseed = t.sequence;
        tp.notes.push_back(ColumnLabel(t, c) + ": SQLite has handed out ids up to " + std::to_string(t.sequence) +
                           " (AUTOINCREMENT): the identity continues after it");
      }
    }

    auto fieldByName = [&](const std::string& name) { return info->GetFieldByName(NameOf(name)); };
    auto addIndex = [&](const std::string& name, bool primary, bool unique, const std::vector<std::string>& cols,
                        const std::vector<bool>& descending = {}) -> CKRIndexInfo* {
      CKRIndexInfo* index = nullptr;
      Check(GetDBIndexInfo(&index), "an index description");
      index->SetName(W(name));
      index->SetPrimaryKey(primary ? 1 : 0);
      index->SetUnique(unique ? 1 : 0);
      for (size_t n = 0; n < cols.size(); ++n) {
        const std::string& col = cols[n];
        CKRFieldInfo* f = fieldByName(col);
        CKRIndexFieldInfo* entry = nullptr;
        const int ascending = n < descending.size() && descending[n] ? 0 : 1;
        Check(GetDBIndexFieldInfo(f ? f->GetID() : KRString(), ascending, f ? f->GetNULLable() : 0, 0, &entry),
              "an index column");
        entry->SetFieldName(NameOf(col));
        index->AddIndexField(entry);
      }
      info->AddIndex(index);
      return index;
    };
    // A unique index made filtered: rows with a NULL in a key column never
    // collide, as in SQLite.
    auto filter = [&](CKRIndexInfo* index, const std::vector<std::string>& cols) {
      KRString where;
      for (const auto& col : cols) {
        CKRFieldInfo* f = fieldByName(col);
        if (f == nullptr || f->GetNULLable() == 0) continue;
        where += (where.empty() ? u" WHERE " : u" AND ") + kr::QuoteIdentifier(f->GetName()) + u" IS NOT NULL";
      }
      index->SetSelected(0);  // not in the table's own batch
      tp.filteredIndexes.emplace_back(index, where);
    };
    auto columnList = [](const std::vector<std::string>& cols) {
      std::string list;
      for (const auto& c : cols) list += (list.empty() ? "" : ", ") + c;
      return list;
    };
    // Texts that differ only in case or in trailing blanks are one key under
    // SQL Server's usual case-insensitive collation (and trailing blanks
    // count in no collation): the server would refuse the second row.
    auto checkFolding = [&](const std::string& what, const std::vector<std::string>& cols) {
      if (cols.size() == 1 && t.Column(cols[0]) && t.Column(cols[0])->autoIncrement) return;
      const std::string examples = EqualKeys(db, t, cols);
      if (examples.empty()) return;
      tp.faults.push_back(t.name + ": " + what + " (" + columnList(cols) + ") holds keys that SQL Server takes as one: " +
                          examples + " (texts that differ only in case or trailing blanks are equal under its "
                          "usual collation); make them differ in the source");
    };
    if (!pk.empty()) {
      if (pkNullRows > 0) {
        CKRIndexInfo* index = addIndex("pk", false, true, pkCols);
        filter(index, pkCols);
        tp.warnings.push_back(t.name + ": the primary key (" + columnList(pkCols) + ") holds NULL in " +
                              std::to_string(pkNullRows) + (pkNullRows == 1 ? " row" : " rows") +
                              ", which a SQL Server primary key refuses: the columns take NULL and the key is a "
                              "unique index over the rows without NULL");
      } else {
        // The primary key is the clustered index: no copied table is a heap.
        auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(addIndex("pk", true, true, pkCols));
        if (sqlIndex != nullptr) sqlIndex->SetClustered(1);
      }
      checkFolding("the primary key", pkCols);
    }
    int unnamed = 0;
    for (const auto& index : t.indexes) {
      std::string name = index.name;
      // SQLite's own names for constraint indexes mean nothing to a reader.
      if (name.rfind("sqlite_autoindex_", 0) == 0) name = (index.unique ? "uq" : "ix") + std::to_string(++unnamed);
      CKRIndexInfo* made = addIndex(name, false, index.unique, index.columns, index.descending);
      if (!index.unique) continue;
      checkFolding("the unique index " + U8(made->GetName()), index.columns);
      // SQLite lets any number of rows share NULL in a unique index; SQL
      // Server's takes NULLs as equal.
      std::string nulls, list;
      for (const auto& col : index.columns) {
        const SourceColumn* sc = t.Column(col);
        if (sc != nullptr && (sc->notNull || (sc->primaryKey && pkNullRows == 0))) continue;
        nulls += (nulls.empty() ? "" : " OR ") + SqliteName(col) + " IS NULL";
      }
      if (nulls.empty()) continue;
      for (const auto& col : index.columns) list += (list.empty() ? "" : ", ") + SqliteName(col);
      const std::string clashes = db.QueryText("SELECT count(*) FROM (SELECT 1 FROM " + SqliteName(t.name) + " WHERE " +
                                               nulls + " GROUP BY " + list + " HAVING count(*) > 1)");
      if (clashes.empty() || clashes == "0") continue;
      const std::string rows = db.QueryText("SELECT count(*) FROM " + SqliteName(t.name) + " WHERE " + nulls);
      filter(made, index.columns);
      tp.warnings.push_back(t.name + ": the unique index " + U8(made->GetName()) + " (" + columnList(index.columns) +
                            ") holds NULL in " + rows + " rows, which SQL Server's unique index takes as equal: it is "
                            "created as a filtered index over the rows without NULL (as SQLite compares them)");
    }
    try {
      const int checks = CheckConstraints(
          db.QueryText("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = " + SqliteLiteral(t.name)));
      if (checks > 0)
        tp.warnings.push_back(t.name + ": " + std::to_string(checks) + " CHECK constraint" + (checks > 1 ? "s are" : " is") +
                              " not copied (SQLite's expressions are not SQL Server's)");
    } catch (const std::runtime_error&) {
    }
    for (const auto& skipped : t.skippedIndexes)
      tp.warnings.push_back(t.name + ": index " + skipped + " is partial or on expressions and is not copied");
    for (const auto& c : t.columns)
      if (c.generated)
        tp.warnings.push_back(ColumnLabel(t, c) + ": a generated column; its values are copied into a plain column "
                              "(SQL Server does not compute SQLite's expression)");
    if (!t.module.empty()) {
      std::string shadows;
      for (const auto& s : t.shadowTables) shadows += (shadows.empty() ? "" : ", ") + s;
      tp.warnings.push_back(t.name + ": a virtual table (" + t.module + "): its content is copied as a plain table; " +
                            (t.module.rfind("fts", 0) == 0 ? "its full-text index" : "its module") + " is not" +
                            (shadows.empty() ? std::string() : ", nor are the tables that keep it (" + shadows + ")"));
    }
  }

  // Foreign keys, once every table has its columns.
  std::set<std::string> keyNames;
  for (size_t i : order) {
    const SourceTable& t = tables[i];
    TablePlan& tp = byIndex[i];
    for (size_t k = 0; k < t.foreignKeys.size(); ++k) {
      const SourceForeignKey& fk = t.foreignKeys[k];
      CKRTableInfo* parent = plan.database->GetTableByName(NameOf(fk.refTable));
      if (parent == nullptr) {
        // SQLite allows it; the rows are worth more than a key that cannot be made.
        tp.warnings.push_back(t.name + ": a foreign key references the table " + fk.refTable +
                              ", which does not exist: the key is not copied");
        continue;
      }
      CKRForeignKeyInfo* key = nullptr;
      Check(GetDBForeignKeyInfo(&key), "a foreign-key description");
      // Constraint names are unique in a schema, and at most 128 characters.
      auto fitted = [](const std::string& n) { return U8(kr::FitIdentifier(W(n))); };
      std::string name = fitted("FK_" + t.name + "_" + fk.refTable);
      for (int n = 2; keyNames.count(Upper(name)); ++n)
        name = fitted("FK_" + t.name + "_" + fk.refTable + "_" + std::to_string(n));
      keyNames.insert(Upper(name));
      key->SetName(W(name));
      key->SetRefTableName(parent->GetName());
      key->SetRefTableID(parent->GetID());
      key->SetActionUpdate(ActionOf(fk.onUpdate));
      key->SetActionDelete(ActionOf(fk.onDelete));
      if (auto* sqlKey = dynamic_cast<CKRMSSQLForeignKeyInfo*>(key)) sqlKey->SetEnforceIntegrity(1);
      for (size_t c = 0; c < fk.columns.size(); ++c) {
        CKRFieldInfo* own = tp.info->GetFieldByName(NameOf(fk.columns[c]));
        CKRFieldInfo* ref = parent->GetFieldByName(NameOf(fk.refColumns[c]));
        CKRForeignKeyFieldInfo* pair = nullptr;
        Check(GetDBForeignKeyFieldInfo(own ? own->GetID() : KRString(), ref ? ref->GetID() : KRString(), &pair),
              "a foreign-key column pair");
        pair->SetFieldName(NameOf(fk.columns[c]));
        pair->SetRefFieldName(NameOf(fk.refColumns[c]));
        key->AddForeignKeyField(pair);
      }
      if (deferred[i].count(k)) {
        key->SetTableInfo(tp.info);
        tp.deferredKeys.push_back(key);
        auto orphan = orphans[i].find(k);
        if (orphan != orphans[i].end()) {
          tp.uncheckedKeys.insert(key);
          tp.warnings.push_back(t.name + ": " + name + ": " + orphan->second +
                                ": the key is added after the rows WITH NOCHECK, so every row is kept; the server "
                                "checks it for new rows only and does not trust it for the old ones");
        }
      } else {
        tp.info->AddForeignKey(key);
        for (size_t p = 0; p < tables.size(); ++p)
          if (Upper(tables[p].name) == Upper(fk.refTable)) tp.parents.insert(p);
      }
    }
  }

  // The library's checks of tables, indexes and keys, before anything is sent.
  for (size_t i : order) {
    TablePlan& tp = byIndex[i];
    for (size_t c = 0; c < tp.source->columns.size(); ++c)
      JudgeColumn(tp.source->columns[c], tp.columns[c], tp.info->GetFields()[c], tp, *tp.source);
    KRTypeErrors v = tp.info->GetCorrect();
    if (v != TE_OK) tp.faults.push_back(tp.source->name + ": " + VerdictText(v));
    for (CKRIndexInfo* index : tp.info->GetIndexes()) {
      v = index->GetCorrect();
      auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(index);
      const bool helper = sqlIndex != nullptr && sqlIndex->GetPrimaryKey() == 0 && sqlIndex->GetUnique() == 0;
      if (helper && (v == TE_INDEX_COLUMN_TYPE || (v == TE_OK && IndexKeyBytes(index, tp.info) > 1700))) {
        // An index only speeds up searches: it is never worth the copy. A
        // unique one is a rule on the rows and stays a fault.
        index->SetSelected(0);
        tp.warnings.push_back(tp.source->name + ": index " + U8(index->GetName()) +
                              " is not copied: its values are too long for a SQL Server index (" +
                              (v == TE_INDEX_COLUMN_TYPE ? "a column of a type SQL Server cannot index"
                                                         : "more than 1700 bytes together") + ")");
        continue;
      }
      if (v != TE_OK) tp.faults.push_back(tp.source->name + ": index " + U8(index->GetName()) + ": " + VerdictText(v));
    }
    for (CKRForeignKeyInfo* key : tp.info->GetForeignKeys()) {
      v = key->GetCorrect();
      if (v == TE_FK_CASCADE_PATHS) {
        KeepNoAction(key, tp);
        v = key->GetCorrect();
      }
      if (v == TE_FK_NO_KEY && plan.database->GetTableByName(key->GetRefTableName()) != nullptr) {
        // A key is never worth the rows: it is left out, and said so.
        key->SetSelected(0);
        tp.warnings.push_back(tp.source->name + ": " + U8(key->GetName()) + " is not copied: the columns it references in " +
                              U8(key->GetRefTableName()) +
                              " have no primary key or unique index without filter, which SQL Server needs");
        continue;
      }
      if (v != TE_OK) tp.faults.push_back(tp.source->name + ": " + U8(key->GetName()) + ": " + VerdictText(v));
    }
    // What the table check as a whole says, lossy column choices aside.
    v = tp.info->GetCorrectAll(0);
    if (v != TE_OK && !IsLossy(v) && tp.faults.empty()) tp.faults.push_back(tp.source->name + ": " + VerdictText(v));
  }
  for (size_t i : order) DeferIndexes(tables, byIndex[i]);

  // Keys added after the rows: the same rule of one cascade path, over the
  // cascading keys created with the tables and the ones added before.
  std::vector<std::pair<CKRTableInfo*, CKRTableInfo*>> edges;  // referenced -> referencing
  auto cascading = [](CKRForeignKeyInfo* key) {
    return key->GetSelected() != 0 && (Cascades(key->GetActionDelete()) || Cascades(key->GetActionUpdate()));
  };
  for (size_t i : order)
    for (CKRForeignKeyInfo* key : byIndex[i].info->GetForeignKeys())
      if (cascading(key))
        if (CKRTableInfo* parent = plan.database->GetTableByName(key->GetRefTableName()))
          edges.emplace_back(parent, byIndex[i].info);
  auto reachable = [&](CKRTableInfo* from, bool forward) {
    std::set<CKRTableInfo*> seen{from};
    std::vector<CKRTableInfo*> todo{from};
    while (!todo.empty()) {
      CKRTableInfo* at = todo.back();
      todo.pop_back();
      for (const auto& e : edges) {
        CKRTableInfo* next = forward ? (e.first == at ? e.second : nullptr) : (e.second == at ? e.first : nullptr);
        if (next != nullptr && seen.insert(next).second) todo.push_back(next);
      }
    }
    return seen;
  };
  for (size_t i : order) {
    TablePlan& tp = byIndex[i];
    // The library's checks of a key added later; its cycle and cascade
    // verdicts do not apply (the key is added after the rows, and the
    // cascade rule follows here).
    for (auto it = tp.deferredKeys.begin(); it != tp.deferredKeys.end();) {
      CKRForeignKeyInfo* key = *it;
      const KRTypeErrors v = key->GetCorrect();
      CKRTableInfo* parent = plan.database->GetTableByName(key->GetRefTableName());
      // A key whose column became text for values that are no numbers, to an
      // identity column (which stays a number): it cannot be made, the rows can.
      const bool textToNumber = v == TE_FK_TYPE_MISMATCH && tp.uncheckedKeys.count(key) != 0;
      if (parent != nullptr && (v == TE_FK_NO_KEY || textToNumber || !ReferencesAKey(parent, key))) {
        if (textToNumber)
          tp.warnings.push_back(tp.source->name + ": " + U8(key->GetName()) +
                                " is not copied: its columns hold values that are not numbers and became text, "
                                "while the columns it references in " + U8(key->GetRefTableName()) +
                                " stay numbers");
        else
          tp.warnings.push_back(tp.source->name + ": " + U8(key->GetName()) +
                                " is not copied: the columns it references in " + U8(key->GetRefTableName()) +
                                " have no primary key or unique index without filter, which SQL Server needs");
        // Nor is it added WITH NOCHECK, as its orphans' warning said.
        const std::string said = tp.source->name + ": " + U8(key->GetName()) + ": ";
        if (tp.uncheckedKeys.erase(key) != 0)
          tp.warnings.erase(std::remove_if(tp.warnings.begin(), tp.warnings.end(),
                                           [&](const std::string& w) { return w.rfind(said, 0) == 0; }),
                            tp.warnings.end());
        FreeDBForeignKeyInfo(&key);
        it = tp.deferredKeys.erase(it);
        continue;
      }
      if (v == TE_FK_TYPE_MISMATCH || v == TE_FK_LENGTH_MISMATCH || v == TE_FK_COLUMN_NOT_SELECTED)
        tp.faults.push_back(tp.source->name + ": " + U8(key->GetName()) + ": " + VerdictText(v));
      ++it;
    }
    for (CKRForeignKeyInfo* key : tp.deferredKeys) {
      if (!cascading(key)) continue;
      CKRTableInfo* parent = plan.database->GetTableByName(key->GetRefTableName());
      if (parent == nullptr) continue;
      // A second path: some table that reaches the referenced one already
      // reaches the referencing one or a table below it.
      bool conflict = parent == tp.info;
      const std::set<CKRTableInfo*> below = reachable(tp.info, true);
      for (CKRTableInfo* above : reachable(parent, false)) {
        if (conflict) break;
        const std::set<CKRTableInfo*> reach = reachable(above, true);
        for (CKRTableInfo* t : below)
          if (reach.count(t)) conflict = true;
      }
      if (conflict) KeepNoAction(key, tp);
      else edges.emplace_back(parent, tp.info);
    }
  }

  // Plans in creation order; parents renumbered.
  std::map<size_t, size_t> position;
  for (size_t k = 0; k < order.size(); ++k) position[order[k]] = k;
  for (size_t i : order) {
    TablePlan tp = std::move(byIndex[i]);
    std::set<size_t> parents;
    for (size_t p : tp.parents)
      if (p != i) parents.insert(position[p]);
    tp.parents = parents;
    plan.tables.push_back(std::move(tp));
    byIndex[i].deferredKeys.clear();
  }
}

}  // namespace

int ConversionReport(const std::string& source, const ChoiceOptions& choices, std::ostream& out) {
  SqliteDatabase db(source);
  std::vector<SourceTable> tables = db.ReadStructure();
  Plan plan;
  BuildPlan(db, tables, choices, plan);
  int review = 0, faults = 0;
  for (auto& tp : plan.tables) {
    out << "table " << tp.source->name << "\n";
    for (size_t c = 0; c < tp.source->columns.size(); ++c) {
      const SourceColumn& col = tp.source->columns[c];
      const ColumnPlan& cp = tp.columns[c];
      CKRFieldInfo* target = tp.info->GetFields()[c];
      out << "  " << col.name << "  " << (col.type.empty() ? "(no type)" : col.type) << "  ->  "
          << U8(kr::Trim(target->GetSQLTypeString())) << "  [" << cp.verdict << "]\n";
      if (!cp.choice.note.empty()) out << "      note: " << cp.choice.note << "\n";
      if (cp.verdict != "ok") ++review;
    }
    for (const auto& w : tp.warnings)
      if (w.find(" -> ") == std::string::npos) out << "  warning: " << w << "\n";
    for (const auto& f : tp.faults)
      if (f.rfind(tp.source->name + ".", 0) != 0) out << "  error: " << f << "\n";
    faults += static_cast<int>(tp.faults.size());
  }
  for (const auto& m : plan.messages) out << "warning: " << m << "\n";
  out << plan.tables.size() << " tables, " << review << " column choices to review";
  if (faults) out << ", " << faults << " that SQL Server cannot take";
  out << "\n";
  return faults ? 1 : 0;
}

int RunCopy(const CopyOptions& o, std::ostream& out, std::ostream& err, CopyReport* reportOut) {
  CopyReport report;
  const auto start = Clock::now();

  // A script that cannot be written is said before the source is read.
  const bool script = o.settings == nullptr;
  if (o.resume && script)
    throw std::runtime_error("--resume continues a copy into a server; a script is written whole every time");
  if (o.resume && o.replace) throw std::runtime_error("--resume keeps what the target has; --replace drops it");
  if (o.choices.generation != 0 && !script)
    throw std::runtime_error("--target is for scripts; the copy into a server takes the server's own generation");
  std::string scriptFile;
  if (script) {
    scriptFile = o.target.rfind("script:", 0) == 0 ? o.target.substr(7) : o.target;
    if (scriptFile.empty()) scriptFile = DefaultScriptName(o.source);
    std::filesystem::path folder = std::filesystem::path(scriptFile).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0)
      throw std::runtime_error("cannot write the script " + scriptFile + ": the folder " + folder.string() +
                               (std::filesystem::exists(folder, ec) ? " is not writable" : " does not exist"));
  }

  SqliteDatabase db(o.source);
  // Statistics, keys and rows all come from one state of the source.
  db.HoldSnapshot();
  std::vector<SourceTable> tables = db.ReadStructure();
  if (tables.empty()) throw std::runtime_error(o.source + " holds no tables to copy");

  Plan plan;
  BuildPlan(db, tables, o.choices, plan);
  for (const auto& m : plan.messages) err << "warning: " << m << "\n";
  report.warnings += static_cast<int>(plan.messages.size());
  int faults = 0;
  for (auto& tp : plan.tables) {
    for (const auto& n : tp.notes) err << "note: " << n << "\n";
    for (const auto& w : tp.warnings) err << "warning: " << w << "\n";
    for (const auto& f : tp.faults) err << "error: " << f << "\n";
    faults += static_cast<int>(tp.faults.size());
    report.warnings += static_cast<int>(tp.notes.size() + tp.warnings.size());
  }
  if (faults > 0) {
    err << "krmssql: nothing was copied: " << faults << " column or key choice" << (faults > 1 ? "s" : "")
        << " cannot be created on SQL Server\n";
    if (reportOut) *reportOut = report;
    return 1;
  }

  // The target.
  std::string partialFile;
  std::ofstream scriptStream;
  struct PartialNote {
    std::string& file;
    std::ostream& err;
    bool done = false;
    ~PartialNote() {
      if (!done && !file.empty()) err << "krmssql: the script is incomplete; what was written is kept in " << file << "\n";
    }
  } partialNote{partialFile, err};
  std::shared_ptr<ScriptWriter> writer;
  std::shared_ptr<ScriptCatalog> catalog;
  std::shared_ptr<kr::ado::Provider> provider;
  CKRMSSQLDatabaseConnectionInfo settings;
  if (script) {
    std::error_code ec;
    if (std::filesystem::equivalent(scriptFile, o.source, ec))
      throw std::runtime_error("the script " + scriptFile + " would overwrite the source");
    // The script is written under another name and takes its own only when
    // the whole copy is in it: a half script is never mistaken for a whole one.
    partialFile = scriptFile + ".part";
    scriptStream.open(partialFile, std::ios::binary | std::ios::trunc);
    if (!scriptStream) {
      const std::string file = partialFile;
      partialFile.clear();  // nothing was written: one message
      throw std::runtime_error("cannot write the script " + file);
    }
    writer = std::make_shared<ScriptWriter>(scriptStream);
    catalog = std::make_shared<ScriptCatalog>(
        o.choices.generation == 2000   ? u"Microsoft SQL Server 2000 - 8.00.2039 (Intel X86) script"
        : o.choices.generation == 2005 ? u"Microsoft SQL Server 2005 - 9.00.5000.00 (X64) script"
                                       : u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) script");
    provider = std::make_shared<LoggingProvider>(std::make_shared<ScriptProvider>(writer, catalog));
    settings.SetHostName(u"script");
    report.target = scriptFile;
  } else {
    settings = *o.settings;
    provider = std::make_shared<LoggingProvider>(kr::ado::GetProvider());
    report.target = ServerName(settings);
  }
  ProviderScope scope(provider);
  // Several tables at once share no line: their progress is given in plain lines.
  Progress progress(out, o.quiet, o.terminal && o.jobs <= 1);

  Connection connection;
  Check(GetDBConnect(&connection.p), "a connection");
  const KRString database = W(o.database);
  // Without a database in the settings the connection opens the login's own;
  // the chosen one is made when it is missing.
  if (!database.empty()) settings.SetDatabaseName(KRString());
  try {
    connection->Create(&settings);
  } catch (CKRException& e) {
    if (script) throw;
    throw std::runtime_error("cannot connect to " + ServerName(settings) + ": " +
                             WithoutPassword(U8(e.GetErrMessage()), settings));
  }
  auto* info = dynamic_cast<CKRMSSQLDatabaseConnectionInfo*>(connection->GetDatabaseConnectionInfo());
  if (!database.empty()) {
    if (connection->ExistDB(database) == 0) {
      connection->NewDB(database);
      if (!o.quiet) out << "created the database " << o.database << "\n";
    }
    connection->SelectDB(database);
    if (info) info->SetDatabaseName(database);
    settings.SetDatabaseName(database);
  }
  KRString version = connection->GetDBMSVersion();
  if (!version.empty()) plan.database->SetVersion(u"Microsoft SQL Server " + version);

  TableSet tableSet;
  Check(GetDBTableSet(&tableSet.p), "a table catalog");
  tableSet->Create(connection.get());
  const KRString schema = tableSet->GetTableSchema().empty() ? KRString(u"dbo") : tableSet->GetTableSchema();

  // Tables already there are refused, continued (--resume) or dropped (--replace).
  PrepareTarget(o, script, connection.get(), tableSet.get(), plan, schema);

  for (auto& tp : plan.tables) {
    TableReport r;
    r.name = tp.source->name;
    r.expected = tp.rows;
    r.warnings = static_cast<int>(tp.notes.size() + tp.warnings.size());
    report.tables.push_back(r);
  }

  auto fail = [&](size_t index, const std::string& what, const KRString& statement) {
    TableReport& r = report.tables[index];
    err << "\nkrmssql: the copy stopped in table " << r.name << " after " << r.rows << " of " << r.expected
        << " rows: " << what << "\n";
    if (!statement.empty()) {
      try {
        CKRDatabaseConnectionInfo* ci = connection->GetDatabaseConnectionInfo();
        if (ci) {
          ci->SaveErrQuery(W(r.name), statement);
          err << "krmssql: the refused statement is kept in the PlovexErrQuery folder of your documents folder ("
              << r.name << ".txt)\n";
        }
      } catch (...) {
        err << "krmssql: the refused statement could not be saved\n";
      }
    }
    if (!script) SayHowToContinue(report, err);
  };

  // Structure: every table, parents first.
  if (auto stop = CreateTables(connection.get(), tableSet.get(), plan, schema, catalog.get(), o.onTableCreated)) {
    fail(static_cast<size_t>(stop->table), stop->what + WithoutPassword(stop->message, settings), stop->statement);
    report.seconds = Since(start);
    PrintSummary(report, out);
    if (reportOut) *reportOut = report;
    return 1;
  }

  // Rows: a table starts once the tables its keys reference are full.
  const int jobs = std::max(1, o.jobs);
  const RowsContext rows{db, settings, database, schema, jobs, script && jobs > 1 ? writer.get() : nullptr};
  const RowsOutcome failed = CopyAllRows(rows, tableSet.get(), plan, report, progress);
  const std::string failure = failed.problem;
  const size_t failedTable = static_cast<size_t>(failed.table);
  const KRString failedStatement = failed.statement;

  if (!failure.empty()) {
    fail(failedTable, failure, failedStatement);
    report.seconds = Since(start);
    PrintSummary(report, out);
    if (reportOut) *reportOut = report;
    return 1;
  }

  // What comes once every row is in: the other indexes, identities that
  // continue after SQLite's ids, keys that close a cycle, views.
  const FinishContext finish{connection.get(), tableSet.get(), schema, o.resume};
  for (auto stage : {AddLateIndexes, ReseedIdentities, AddDeferredKeys, MakeViews}) {
    const std::optional<StageStop> stop = stage(finish, plan);
    if (!stop) continue;
    if (stop->table >= 0) {
      report.tables[static_cast<size_t>(stop->table)].done = false;
      fail(static_cast<size_t>(stop->table), stop->what + WithoutPassword(stop->message, settings), stop->statement);
    } else {
      err << "\nkrmssql: the copy stopped " << stop->what << WithoutPassword(stop->message, settings) << "\n";
      if (!script) SayHowToContinue(report, err);
    }
    report.seconds = Since(start);
    PrintSummary(report, out);
    if (reportOut) *reportOut = report;
    return 1;
  }

  report.seconds = Since(start);
  if (writer) {
    scriptStream.flush();
    if (!scriptStream) throw std::runtime_error("writing the script " + scriptFile + " failed");
    report.batches = writer->Batches();
    report.scriptSeconds = writer->Seconds();
    scriptStream.close();
    std::error_code ec;
    std::filesystem::rename(partialFile, scriptFile, ec);
    if (ec) throw std::runtime_error("cannot name the script " + scriptFile + ": " + ec.message());
    partialNote.done = true;
  }
  bool all = std::all_of(report.tables.begin(), report.tables.end(), [](const TableReport& t) { return t.done; });
  PrintSummary(report, out);
  if (script) out << "script: " << scriptFile << " (" << report.batches << " batches)\n";
  else out << "server: " << report.target << "\n";
  if (reportOut) *reportOut = report;
  return all ? 0 : 1;
}

}  // namespace krtool
