#include "KeyPlanning.h"

#include <algorithm>
#include <map>

#include "ColumnPlanning.h"
#include "KeyFolding.h"
#include "catalog/KRCascadeForest.h"
#include "catalog/KRIdentifierNames.h"

namespace krtool {

// Parents before children; a key that closes a cycle (or refers to its own
// table) is added after all rows are in.
std::vector<size_t> CreationOrder(const std::vector<SourceTable>& tables, std::vector<std::set<size_t>>& deferred) {
  const size_t n = tables.size();
  auto indexOf = [&](const std::string& name) {
    for (size_t i = 0; i < n; ++i)
      if (Upper(tables[i].name) == Upper(name)) return i;
    return n;
  };
  deferred.assign(n, {});
  std::vector<size_t> order;
  std::vector<bool> placed(n, false);
  while (order.size() < n) {
    bool progress = false;
    for (size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      bool ready = true;
      for (size_t k = 0; k < tables[i].foreignKeys.size(); ++k) {
        size_t p = indexOf(tables[i].foreignKeys[k].refTable);
        if (p == n || p == i || deferred[i].count(k)) continue;
        if (!placed[p]) ready = false;
      }
      if (ready) {
        placed[i] = true;
        order.push_back(i);
        progress = true;
      }
    }
    if (progress) continue;
    // A cycle: the first table left waits for no one; its open keys come later.
    for (size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      for (size_t k = 0; k < tables[i].foreignKeys.size(); ++k) {
        size_t p = indexOf(tables[i].foreignKeys[k].refTable);
        if (p != n && !placed[p]) deferred[i].insert(k);
      }
      break;
    }
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < tables[i].foreignKeys.size(); ++k)
      if (indexOf(tables[i].foreignKeys[k].refTable) == i) deferred[i].insert(k);
  return order;
}

// How many CHECK constraints a CREATE TABLE text holds (the word outside
// quoted texts and names).
int CheckConstraints(const std::string& sql) {
  int n = 0;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t end = sql.find(close, i + 1);
      i = end == std::string::npos ? sql.size() : end + 1;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
      if (Upper(sql.substr(i, end - i)) == "CHECK") ++n;
      i = end;
      continue;
    }
    ++i;
  }
  return n;
}

// Whether the key's referenced columns are those of a primary key or of a
// unique index the table is created with (SQL Server needs one; the library
// does not judge a key on its own table that far).
bool ReferencesAKey(CKRTableInfo* parent, CKRForeignKeyInfo* key) {
  std::set<std::string> wanted;
  for (CKRForeignKeyFieldInfo* pair : key->GetForeignKeyFields()) wanted.insert(Upper(U8(pair->GetRefFieldName())));
  for (CKRIndexInfo* index : parent->GetIndexes()) {
    if (index == nullptr || index->GetSelected() == 0 || (index->GetPrimaryKey() == 0 && index->GetUnique() == 0))
      continue;
    std::set<std::string> columns;
    for (CKRIndexFieldInfo* entry : index->GetIndexFields()) columns.insert(Upper(U8(entry->GetFieldName())));
    if (columns == wanted) return true;
  }
  return false;
}

// SQL Server allows one cascade path to a table and no cascading cycle: a
// key that would give another keeps its rows but not its actions.
void KeepNoAction(CKRForeignKeyInfo* key, TablePlan& tp) {
  const ForeignActions onDelete = key->GetActionDelete(), onUpdate = key->GetActionUpdate();
  std::string was;
  if (Cascades(onDelete)) was = std::string("ON DELETE ") + ActionWord(onDelete);
  if (Cascades(onUpdate)) was += (was.empty() ? "" : " ") + std::string("ON UPDATE ") + ActionWord(onUpdate);
  key->SetActionDelete(FA_NO_ACTION);
  key->SetActionUpdate(FA_NO_ACTION);
  tp.warnings.push_back(tp.source->name + ": " + U8(key->GetName()) + ": " + VerdictMessage(TE_FK_CASCADE_PATHS, 141) +
                        " It is written with NO ACTION instead of " + was + ": changes to " +
                        U8(key->GetRefTableName()) + " no longer reach " + tp.source->name +
                        " by themselves (a trigger can do it)");
}

// Whether a column may take text in a key (what is not a number or a date).
bool TextLike(const SourceColumn& c) {
  const std::string& t = c.baseType;
  auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
  return !(has("INT") || has("REAL") || has("FLOA") || has("DOUB") || IsDecimalType(t) || IsBooleanType(t) ||
           IsDateType(t));
}

// The text a column can take in the indexes it belongs to (0: none), and in
// the keys (0: the whole key's): text columns share an index's bytes
// equally, 900 for the clustered primary key and 1700 for another index.
std::pair<int, int> TextShares(const SourceTable& t, const SourceColumn& column, const ChoiceOptions& choices) {
  auto share = [&](const std::vector<std::string>& cols, bool primary) {
    size_t text = 0, other = 0;
    for (const auto& col : cols) {
      const SourceColumn* sc = t.Column(col);
      (sc == nullptr || TextLike(*sc) ? text : other) += 1;
    }
    // Sized to the data, the columns share as they always did.
    if (choices.fitToData) return IndexTextLimit(cols.size());
    return primary ? KeyTextLimit(text, other) : IndexTextLimit(text, other);
  };
  auto in = [&](const std::vector<std::string>& cols) {
    return std::any_of(cols.begin(), cols.end(), [&](const std::string& col) { return Upper(col) == Upper(column.name); });
  };
  int indexChars = 0, keyChars = 0;
  auto lower = [](int& at, int limit) { at = at == 0 ? limit : std::min(at, limit); };
  for (const auto& index : t.indexes)
    if (in(index.columns)) lower(indexChars, share(index.columns, false));
  std::vector<std::string> pk;
  for (const auto& c : t.columns)
    if (c.primaryKey) pk.push_back(c.name);
  if (column.primaryKey) lower(keyChars, share(pk, true));
  if (indexChars > 0) lower(keyChars, indexChars);
  return {indexChars, keyChars};
}

// Up to three groups of rows whose keys SQL Server takes as one ("'a' and
// 'A'; ..."), empty when there are none: texts are compared folded, other
// values as they are.
std::string EqualKeys(SqliteDatabase& db, const SourceTable& t, const std::vector<std::string>& cols) {
  std::string notNull, list, shown;
  for (const auto& col : cols) {
    const std::string n = SqliteName(col);
    notNull += (notNull.empty() ? "" : " AND ") + n + " IS NOT NULL";
    list += ", " + n;
    shown += (shown.empty() ? "" : " || ', ' || ") + ("quote(" + n + ")");
  }
  SqliteRows rows = db.Query("SELECT " + shown + list + " FROM " + SqliteName(t.name) + " WHERE " + notNull,
                             static_cast<int>(cols.size()) + 1);
  std::map<std::string, std::string> first;  // folded key -> the first row's key as shown
  std::vector<std::string> groups;
  std::set<std::string> reported;
  while (rows.Next() && groups.size() < 3) {
    std::string key;
    for (int c = 1; c < rows.ColumnCount(); ++c) {
      const SourceValue v = rows.Value(c);
      key += v.kind == SourceValue::Text ? "t" + FoldedKeyText(v.text) : "v" + std::string(v.text) + std::string(v.bytes);
      key += '\x1F';
    }
    const std::string shownKey(rows.Value(0).text);
    auto [at, added] = first.emplace(key, shownKey);
    if (!added && reported.insert(key).second) groups.push_back(at->second + " and " + shownKey);
  }
  std::string out;
  for (const auto& g : groups) out += (out.empty() ? "" : "; ") + g;
  return out;
}

// Indexes besides the primary key are created once the rows are in, except
// unique ones a foreign key references (the server needs them for the key).
void DeferIndexes(const std::vector<SourceTable>& tables, TablePlan& tp) {
  auto referenced = [&](CKRIndexInfo* index) {
    std::set<KRString> cols;
    for (CKRIndexFieldInfo* f : index->GetIndexFields()) cols.insert(kr::ToUpper(f->GetFieldName()));
    for (const auto& other : tables)
      for (const auto& k : other.foreignKeys) {
        if (Upper(k.refTable) != Upper(tp.source->name)) continue;
        std::set<KRString> refs;
        for (const auto& rc : k.refColumns) refs.insert(kr::ToUpper(NameOf(rc)));
        if (refs == cols) return true;
      }
    return false;
  };
  for (CKRIndexInfo* index : tp.info->GetIndexes()) {
    if (index->GetSelected() == 0 || index->GetPrimaryKey() != 0) continue;
    if (index->GetUnique() != 0 && referenced(index)) continue;
    index->SetSelected(0);
    tp.lateIndexes.push_back(index);
  }
}

namespace {

std::string ColumnList(const std::vector<std::string>& cols) {
  std::string list;
  for (const auto& c : cols) list += (list.empty() ? "" : ", ") + c;
  return list;
}

// The index descriptions of one table.
struct IndexMaker {
  SqliteDatabase& db;
  const SourceTable& t;
  TablePlan& tp;

  CKRFieldInfo* Field(const std::string& name) const { return tp.info->GetFieldByName(NameOf(name)); }

  CKRIndexInfo* Add(const std::string& name, bool primary, bool unique, const std::vector<std::string>& cols,
                    const std::vector<bool>& descending = {}) {
    CKRIndexInfo* index = nullptr;
    Check(GetDBIndexInfo(&index), "an index description");
    index->SetName(W(name));
    index->SetPrimaryKey(primary ? 1 : 0);
    index->SetUnique(unique ? 1 : 0);
    for (size_t n = 0; n < cols.size(); ++n) {
      const std::string& col = cols[n];
      CKRFieldInfo* f = Field(col);
      CKRIndexFieldInfo* entry = nullptr;
      const int ascending = n < descending.size() && descending[n] ? 0 : 1;
      Check(GetDBIndexFieldInfo(f ? f->GetID() : KRString(), ascending, f ? f->GetNULLable() : 0, 0, &entry),
            "an index column");
      entry->SetFieldName(NameOf(col));
      index->AddIndexField(entry);
    }
    tp.info->AddIndex(index);
    return index;
  }

    // A unique index made filtered: rows with a NULL in a key column never
    // collide, as in SQLite.
  void Filter(CKRIndexInfo* index, const std::vector<std::string>& cols) {
    KRString where;
    for (const auto& col : cols) {
      CKRFieldInfo* f = Field(col);
      if (f == nullptr || f->GetNULLable() == 0) continue;
      where += (where.empty() ? u" WHERE " : u" AND ") + kr::QuoteIdentifier(f->GetName()) + u" IS NOT NULL";
    }
    index->SetSelected(0);  // not in the table's own batch
    tp.filteredIndexes.emplace_back(index, where);
  }

    // Texts that differ only in case or in trailing blanks are one key under
    // SQL Server's usual case-insensitive collation (and trailing blanks
    // count in no collation): the server would refuse the second row.
  void CheckFolding(const std::string& what, const std::vector<std::string>& cols) {
    if (cols.size() == 1 && t.Column(cols[0]) && t.Column(cols[0])->autoIncrement) return;
    const std::string examples = EqualKeys(db, t, cols);
    if (examples.empty()) return;
    tp.faults.push_back(t.name + ": " + what + " (" + ColumnList(cols) + ") holds keys that SQL Server takes as one: " +
                        examples + " (texts that differ only in case or trailing blanks are equal under its "
                        "usual collation); make them differ in the source");
  }
};

void PlanPrimaryKey(IndexMaker& m, const PrimaryKey& key) {
  const SourceTable& t = m.t;
  TablePlan& tp = m.tp;
  const std::vector<std::string>& pkCols = key.names;
  const int64_t pkNullRows = key.nullRows;
  if (pkNullRows > 0) {
    CKRIndexInfo* index = m.Add("pk", false, true, pkCols);
    m.Filter(index, pkCols);
    tp.warnings.push_back(t.name + ": the primary key (" + ColumnList(pkCols) + ") holds NULL in " +
                          std::to_string(pkNullRows) + (pkNullRows == 1 ? " row" : " rows") +
                          ", which a SQL Server primary key refuses: the columns take NULL and the key is a "
                          "unique index over the rows without NULL");
  } else {
    // The primary key is the clustered index: no copied table is a heap.
    auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(m.Add("pk", true, true, pkCols));
    if (sqlIndex != nullptr) sqlIndex->SetClustered(1);
  }
  m.CheckFolding("the primary key", pkCols);
}

void PlanIndexes(IndexMaker& m, int64_t pkNullRows) {
  SqliteDatabase& db = m.db;
  const SourceTable& t = m.t;
  TablePlan& tp = m.tp;
  int unnamed = 0;
  for (const auto& index : t.indexes) {
    std::string name = index.name;
    // SQLite's own names for constraint indexes mean nothing to a reader.
    if (name.rfind("sqlite_autoindex_", 0) == 0) name = (index.unique ? "uq" : "ix") + std::to_string(++unnamed);
    CKRIndexInfo* made = m.Add(name, false, index.unique, index.columns, index.descending);
    if (!index.unique) continue;
    m.CheckFolding("the unique index " + U8(made->GetName()), index.columns);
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
    m.Filter(made, index.columns);
    tp.warnings.push_back(t.name + ": the unique index " + U8(made->GetName()) + " (" + ColumnList(index.columns) +
                          ") holds NULL in " + rows + " rows, which SQL Server's unique index takes as equal: it is "
                          "created as a filtered index over the rows without NULL (as SQLite compares them)");
  }
}

void MakeForeignKey(const KeyContext& k, size_t i, const SourceTable& t, TablePlan& tp, size_t keyIndex) {
  const std::vector<SourceTable>& tables = k.tables;
  std::set<std::string>& keyNames = k.keyNames;
  Plan& plan = k.plan;
  const SourceForeignKey& fk = t.foreignKeys[keyIndex];
  CKRTableInfo* parent = plan.database->GetTableByName(NameOf(fk.refTable));
  if (parent == nullptr) {
    // SQLite allows it; the rows are worth more than a key that cannot be made.
    tp.warnings.push_back(t.name + ": a foreign key references the table " + fk.refTable +
                          ", which does not exist: the key is not copied");
    return;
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
  if (k.deferred[i].count(keyIndex)) {
    key->SetTableInfo(tp.info);
    tp.deferredKeys.push_back(key);
    auto orphan = k.orphans[i].find(keyIndex);
    if (orphan != k.orphans[i].end()) {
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

bool Cascading(CKRForeignKeyInfo* key) {
  return key->GetSelected() != 0 && (Cascades(key->GetActionDelete()) || Cascades(key->GetActionUpdate()));
}

  // The library's checks of a key added later; its cycle and cascade
  // verdicts do not apply (the key is added after the rows, and the
  // cascade rule follows here).
void JudgeDeferredKeys(TablePlan& tp, Plan& plan) {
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
}

// A deferred cascading key that would open a second cascade path is written
// NO ACTION; the library's forest of cascade paths judges it.
void CascadeDeferredKeys(TablePlan& tp, kr::CascadeForest& accepted, Plan& plan) {
  for (CKRForeignKeyInfo* key : tp.deferredKeys) {
    if (!Cascading(key)) continue;
    CKRTableInfo* parent = plan.database->GetTableByName(key->GetRefTableName());
    if (parent == nullptr) continue;
    if (accepted.Conflicts(parent, tp.info)) KeepNoAction(key, tp);
    else accepted.Add(parent, tp.info);
  }
}

}  // namespace

// Rows whose key points nowhere are common in SQLite, which checks keys
// only when asked. Such a key is added after the rows WITH NOCHECK: every
// row is kept, and the server checks the key for new rows from then on.
// The orphans' description by table and key; such keys join the deferred ones.
std::vector<std::map<size_t, std::string>> FindOrphanKeys(SqliteDatabase& db, const std::vector<SourceTable>& tables,
                                                          std::vector<std::set<size_t>>& deferred) {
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
  return orphans;
}

PrimaryKey ReadPrimaryKey(SqliteDatabase& db, const SourceTable& t) {
  PrimaryKey key;
  std::vector<const SourceColumn*>& pk = key.columns;
  for (const auto& c : t.columns)
    if (c.primaryKey) pk.push_back(&c);
  std::sort(pk.begin(), pk.end(), [](auto* a, auto* b) { return a->primaryKeyOrder < b->primaryKeyOrder; });
  // SQLite keeps NULL in a primary key of an ordinary table; SQL Server's
  // primary key refuses it.
  for (auto* c : pk) key.names.push_back(c->name);
  std::string anyNull;
  for (auto* c : pk)
    if (!c->notNull && !c->autoIncrement) anyNull += (anyNull.empty() ? "" : " OR ") + SqliteName(c->name) + " IS NULL";
  if (!anyNull.empty())
    key.nullRows = std::stoll("0" + db.QueryText("SELECT count(*) FROM " + SqliteName(t.name) + " WHERE " + anyNull));
  return key;
}

  void PlanTableIndexes(SqliteDatabase& db, const SourceTable& t, TablePlan& tp, const PrimaryKey& key) {
  IndexMaker indexes{db, t, tp};
  if (!key.columns.empty()) PlanPrimaryKey(indexes, key);
  PlanIndexes(indexes, key.nullRows);
}

// Foreign keys, once every table has its columns.
void PlanForeignKeys(const KeyContext& k, const std::vector<size_t>& order, std::vector<TablePlan>& byIndex) {
  for (size_t i : order)
    for (size_t n = 0; n < k.tables[i].foreignKeys.size(); ++n) MakeForeignKey(k, i, k.tables[i], byIndex[i], n);
}

void JudgeIndexes(TablePlan& tp) {
  KRTypeErrors v = TE_OK;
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
}

void JudgeKeys(TablePlan& tp, Plan& plan) {
  KRTypeErrors v = TE_OK;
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
}

// Keys added after the rows: the same rule of one cascade path, over the
// cascading keys created with the tables and the ones added before.
void PlanDeferredKeys(const std::vector<size_t>& order, std::vector<TablePlan>& byIndex, Plan& plan) {
  kr::CascadeForest accepted;
  for (size_t i : order)
    for (CKRForeignKeyInfo* key : byIndex[i].info->GetForeignKeys())
      if (Cascading(key))
        if (CKRTableInfo* parent = plan.database->GetTableByName(key->GetRefTableName()))
          accepted.Add(parent, byIndex[i].info);
  for (size_t i : order) {
    JudgeDeferredKeys(byIndex[i], plan);
    CascadeDeferredKeys(byIndex[i], accepted, plan);
  }
}

}  // namespace krtool
