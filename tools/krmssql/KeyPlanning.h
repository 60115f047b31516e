#pragma once

// Planning keys and indexes: the order tables are created in, the keys added
// after the rows, the texts a key or index can take, keys the server would
// take as one, and the indexes created after the rows.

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

}  // namespace krtool
