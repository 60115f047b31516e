#include "KeyPlanning.h"

#include <algorithm>
#include <map>

#include "ColumnPlanning.h"
#include "KeyFolding.h"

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

}  // namespace krtool
