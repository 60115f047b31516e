#pragma once

// What the stages of the copy share: the library's objects with their release
// functions, text conversions, and the plan (SQL Server descriptions of the
// source's tables, with the choices and what is said about them).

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

#include "SqliteSource.h"
#include "ToolCommon.h"
#include "TypeChoice.h"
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

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A table or column name as the library keeps it: without leading and trailing blanks.
inline KRString NameOf(const std::string& s) { return kr::Trim(kr::FromUtf8(s)); }

// Objects of the library, returned through their release functions.
using Connection = Owned<CKRDatabaseConnection, FreeDBConnect>;
using TableSet = Owned<CKRTableSet, FreeDBTableSet>;
using Table = Owned<CKRTable, FreeDBTable>;
using Recordset = Owned<CKRRecordset, FreeDBRecordSet>;
using DatabaseInfo = Owned<CKRDatabaseInfo, FreeDBDatabaseInfo>;
using TypeMapping = Owned<CKRFieldTypeMapping, FreeFieldTypeMapping>;

// ---------------------------------------------------------------------------
// The plan: SQL Server descriptions of the source's tables.

struct ColumnPlan {
  TypeChoice choice;
  ColumnStats stats;
  bool key = false;
  std::string verdict = "ok";  // for the conversion report
};

struct TablePlan {
  const SourceTable* source = nullptr;
  CKRTableInfo* info = nullptr;  // owned by the database description
  std::vector<ColumnPlan> columns;
  std::vector<std::string> notes;     // choices made from the data
  std::vector<std::string> warnings;  // lossy verdicts
  std::vector<std::string> faults;
  std::vector<CKRForeignKeyInfo*> deferredKeys;  // added after the data (cycles)
  // Deferred keys some rows do not keep to: added WITH NOCHECK, so the rows stay.
  std::set<CKRForeignKeyInfo*> uncheckedKeys;
  // Unique indexes created after the table as filtered indexes (the WHERE
  // clause beside them): SQL Server takes NULLs as equal in a unique index.
  std::vector<std::pair<CKRIndexInfo*, KRString>> filteredIndexes;
  // The other indexes, created after the rows (a faster load).
  std::vector<CKRIndexInfo*> lateIndexes;
  // The identity's next value follows SQLite's high-water mark: the last id
  // it handed out, when above the highest copied one (-1: nothing to do).
  int64_t reseed = -1;
  // The primary key's columns when all are integers: rows are copied in its
  // order, so a stopped copy can continue after the highest copied key.
  std::vector<std::string> orderKey;
  // --resume: the table is on the target already; complete; its rows there;
  // the condition (SQLite's) of the rows still to copy.
  bool exists = false;
  bool complete = false;
  int64_t present = 0;
  std::string after;
  std::set<size_t> parents;                      // plan indexes this table's keys reference
  int64_t rows = 0;
};

struct Plan {
  DatabaseInfo database;
  std::vector<TablePlan> tables;  // in creation order
  std::vector<std::string> messages;
  // Views created after the tables: name and SELECT as SQL Server reads it.
  std::vector<std::pair<std::string, std::string>> views;
  ~Plan() {
    for (auto& t : tables)
      for (CKRForeignKeyInfo* k : t.deferredKeys) FreeDBForeignKeyInfo(&k);
  }
};

inline std::string ColumnLabel(const SourceTable& t, const SourceColumn& c) { return t.name + "." + c.name; }

}  // namespace krtool
