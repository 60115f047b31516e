#pragma once

// Planning keys and indexes: the order tables are created in, the keys added
// after the rows, the texts a key or index can take, keys the server would
// take as one, and the indexes created after the rows.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CopyInternals.h"

namespace krtool {

// Parents before children; a key that closes a cycle (or refers to its own
// table) is added after all rows are in.
std::vector<size_t> CreationOrder(const std::vector<SourceTable>& tables, std::vector<std::set<size_t>>& deferred);

// How many CHECK constraints a CREATE TABLE text holds (the word outside
// quoted texts and names).
int CheckConstraints(const std::string& sql);

// Whether the key's referenced columns are those of a primary key or of a
// unique index the table is created with (SQL Server needs one; the library
// does not judge a key on its own table that far).
bool ReferencesAKey(CKRTableInfo* parent, CKRForeignKeyInfo* key);

// SQL Server allows one cascade path to a table and no cascading cycle: a
// key that would give another keeps its rows but not its actions.
void KeepNoAction(CKRForeignKeyInfo* key, TablePlan& tp);

// Whether a column may take text in a key (what is not a number or a date).
bool TextLike(const SourceColumn& c);

// The text a column can take in the indexes it belongs to (0: none), and in
// the keys (0: the whole key's): text columns share an index's bytes
// equally, 900 for the clustered primary key and 1700 for another index.
std::pair<int, int> TextShares(const SourceTable& t, const SourceColumn& column, const ChoiceOptions& choices);

// Up to three groups of rows whose keys SQL Server takes as one ("'a' and
// 'A'; ..."), empty when there are none: texts are compared folded, other
// values as they are.
std::string EqualKeys(SqliteDatabase& db, const SourceTable& t, const std::vector<std::string>& cols);

// Indexes besides the primary key are created once the rows are in, except
// unique ones a foreign key references (the server needs them for the key).
void DeferIndexes(const std::vector<SourceTable>& tables, TablePlan& tp);

// Foreign keys whose rows reference nothing ("2 rows of t reference no row of
// p (rowid 4, 9)") by table and key; such keys join the deferred ones, and are
// added after the rows WITH NOCHECK.
std::vector<std::map<size_t, std::string>> FindOrphanKeys(SqliteDatabase& db, const std::vector<SourceTable>& tables,
                                                          std::vector<std::set<size_t>>& deferred);

// The source's primary key, and its rows with a NULL in it (SQLite keeps
// them in an ordinary table; SQL Server's primary key refuses them).
struct PrimaryKey {
  std::vector<const SourceColumn*> columns;  // in key order
  std::vector<std::string> names;
  int64_t nullRows = 0;
};

PrimaryKey ReadPrimaryKey(SqliteDatabase& db, const SourceTable& t);

// The primary key (clustered, or a filtered unique index when it holds NULL)
// and the table's other indexes, with the checks of their keys.
void PlanTableIndexes(SqliteDatabase& db, const SourceTable& t, TablePlan& tp, const PrimaryKey& key);

// What the foreign keys of all tables are made from.
struct KeyContext {
  const std::vector<SourceTable>& tables;
  const std::vector<std::map<size_t, std::string>>& orphans;
  const std::vector<std::set<size_t>>& deferred;
  Plan& plan;
  std::set<std::string>& keyNames;  // constraint names are unique in a schema
};

// Foreign keys, once every table has its columns.
void PlanForeignKeys(const KeyContext& k, const std::vector<size_t>& order, std::vector<TablePlan>& byIndex);

// The library's verdicts on a table's indexes and keys: what only speeds up
// searches or cannot be made is left out with a warning, the rest are faults.
void JudgeIndexes(TablePlan& tp);
void JudgeKeys(TablePlan& tp, Plan& plan);

// Keys added after the rows: the same rule of one cascade path, over the
// cascading keys created with the tables and the ones added before.
void PlanDeferredKeys(const std::vector<size_t>& order, std::vector<TablePlan>& byIndex, Plan& plan);

}  // namespace krtool
