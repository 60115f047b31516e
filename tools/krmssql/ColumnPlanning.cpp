/*
 * Turns SQLite columns into SQL Server column descriptions and reports what the conversion costs.
 * The shared state is the TablePlan: ReadStatistics fills in its row count and column statistics,
 * UnifyKeyLengths adjusts the type choices already made, and MakeColumn builds the library's field
 * from each choice. JudgeColumn then asks that field for its verdict and files the result under
 * faults, warnings or notes. The order matters: lengths are unified before MakeColumn copies them
 * into the field, and the table's indexes exist before JudgeColumn runs.
 */
#include "ColumnPlanning.h"

#include "ColumnDefaults.h"
#include "RowWriter.h"

namespace krtool {

// ---------------------------------------------------------------------------
// Source columns as the library's conversion reads another system's columns.

class SourceColumnInfo : public CKRMSSQLFieldInfo {
 public:
  explicit SourceColumnInfo(DataTypes kind) { m_nDataType = kind; }
  DBTypes GetDBType() override { return kSourceSystem; }
  // The library passes other systems' numbers through without reading them.
  static constexpr DBTypes kSourceSystem = static_cast<DBTypes>(21);
};

// The comparison is exact and case-sensitive, and any word not listed here counts as a number. A
// new non-numeric source type therefore needs its own line.
DataTypes SourceKind(const std::string& sourceType) {
  if (sourceType == "LONGBLOB") return DT_BINARY;
  if (sourceType == "DATETIME") return DT_DATETIME;
  if (sourceType == "CHAR" || sourceType == "TEXT") return DT_STRING;
  return DT_NUMBER;
}

// The most bytes a key of the index can take; SQL Server refuses a
// nonclustered key over 1700 bytes.
long IndexKeyBytes(CKRIndexInfo* index, CKRTableInfo* table) {
  // Fields the table no longer finds are skipped, and a (MAX) length of -1 adds 0 instead of
  // lowering the sum. An index on NVARCHAR(50) and INT gives 2 * 50 + 8 = 108, since N types take
  // two bytes a character and types without a character or byte length count a flat 8.
  long bytes = 0;
  for (CKRIndexFieldInfo* entry : index->GetIndexFields()) {
    CKRFieldInfo* f = table->GetFieldByID(entry->GetFieldID());
    if (f == nullptr) continue;
    const KRString type = kr::ToUpper(f->GetSQLType());
    const long length = static_cast<long>(f->GetSQLLength());
    if (type == u"NVARCHAR" || type == u"NCHAR") bytes += 2 * std::max(0L, length);
    else if (type == u"VARCHAR" || type == u"CHAR" || type == u"VARBINARY" || type == u"BINARY") bytes += std::max(0L, length);
    else bytes += 8;
  }
  return bytes;
}

const char* VerdictText(KRTypeErrors e) {
  switch (e) {
    case TE_MAP_NARROWER: return "narrower than the source: values may be cut or rounded";
    case TE_MAP_NO_IDENTITY: return "loses the auto-increment";
    case TE_MAP_OTHER_KIND: return "another kind of type: values are converted";
    case TE_MAP_OTHER_KIND_NO_IDENTITY: return "another kind of type, loses the auto-increment";
    case TE_MAP_OTHER_KIND_NARROWER: return "another kind of type, and narrower";
    case TE_INVALID_NAME: return "a name SQL Server cannot take";
    case TE_INDEX_COLUMNS: return "an index whose columns cannot be used";
    case TE_INDEX_COLUMN_TYPE: return "an index on a column type SQL Server cannot index";
    case TE_FK_COLUMN_NOT_SELECTED: return "a foreign key on a column that is not copied";
    case TE_FK_CIRCULAR: return "a foreign key on a cycle of tables";
    case TE_DUPLICATE_NAME: return "a name used twice";
    case TE_FK_TYPE_MISMATCH: return "a foreign key whose columns differ in type";
    case TE_FK_LENGTH_MISMATCH: return "a foreign key whose columns differ in length";
    case TE_FK_NO_KEY: return "a foreign key that references no primary key or unique index";
    case TE_FK_SELF_REFERENCE: return "a foreign key on its own table";
    case TE_AUTOINCREMENT_NOT_INDEXED: return "an identity column without an index";
    case TE_NO_CLUSTERED_INDEX: return "a table without a clustered index (Azure needs one)";
    case TE_FK_CASCADE_PATHS: return "a foreign key whose cascading actions give a second cascade path or a cycle";
    default: return "a choice the library refuses";
  }
}

// These verdicts describe a column that still works but may lose something, so JudgeColumn makes
// them warnings at most. Any other verdict except TE_OK becomes a fault there.
bool IsLossy(KRTypeErrors e) {
  return e == TE_MAP_NARROWER || e == TE_MAP_NO_IDENTITY || e == TE_MAP_OTHER_KIND ||
         e == TE_MAP_OTHER_KIND_NO_IDENTITY || e == TE_MAP_OTHER_KIND_NARROWER;
}

// Types the tool may choose besides the entries of the type map.
bool IsExtraTargetType(const std::string& name) {
  // The match is exact, so the name must come in capitals and without "(MAX)", which MakeColumn
  // has cut off by the time it asks.
  static const std::set<std::string> extra = {"BIT", "UNIQUEIDENTIFIER", "XML"};
  return extra.count(name) != 0;
}

// Words other than these three fall back to no action. That covers SQLite's RESTRICT, which SQL
// Server does not have.
ForeignActions ActionOf(const std::string& word) {
  std::string w = Upper(word);
  if (w == "CASCADE") return FA_CASCADE;
  if (w == "SET NULL") return FA_SET_NULL;
  if (w == "SET DEFAULT") return FA_SET_DEFAULT;
  return FA_NO_ACTION;
}

// A text as an SQLite string literal.
std::string SqliteLiteral(std::string_view text) {
  // A quote inside the text is doubled so that it does not end the literal: it's becomes 'it''s'.
  // Empty text gives two quotes, an empty string and not NULL.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

const char* ActionWord(ForeignActions a) {
  switch (a) {
    case FA_CASCADE: return "CASCADE";
    case FA_SET_NULL: return "SET NULL";
    case FA_SET_DEFAULT: return "SET DEFAULT";
    default: return "NO ACTION";
  }
}


// The library's own words for a verdict where it has them.
std::string VerdictMessage(KRTypeErrors e, int textId) {
  // Three sources are tried in turn: the loaded resources, the library's built-in table, then this
  // tool's own wording. The result is thus never empty for lack of a resource.
  KRString text = kr::LoadResString(textId);
  if (text.empty()) {
    const auto& table = kr::BuiltInResourceTable();
    auto it = table.find(textId);
    if (it != table.end()) text = it->second;
  }
  return text.empty() ? std::string(VerdictText(e)) : U8(text);
}

// One pass over the rows for the columns whose type depends on their values;
// a table without such columns is only counted.
void ReadStatistics(SqliteDatabase& db, const SourceTable& t, TablePlan& plan, const std::vector<bool>& needed,
                    const ChoiceOptions& choices) {
  // A null entry tells ProfileTable that the column needs no statistics. The other entries point
  // into plan.columns, so the results land there directly; the vector must hold an entry for each
  // source column and must not be resized during the pass. Columns beyond the end of needed count
  // as not needed.
  std::vector<ColumnStats*> stats(t.columns.size(), nullptr);
  std::vector<bool> keys(t.columns.size(), false);
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i < needed.size() && needed[i]) stats[i] = &plan.columns[i].stats;
    keys[i] = plan.columns[i].key;
  }
  plan.rows = ProfileTable(db, t, keys, choices, stats,
                           [&](const SqliteRows& rows, int64_t n) { return RowName(rows, t, n); });
}

bool NeedsStatistics(const SourceColumn& c, bool key, const ChoiceOptions& choices) {
  return TypeDependsOnValues(c, key, choices);
}

// Key text columns on both sides of a foreign key take one length, or the
// server refuses the key.
void UnifyKeyLengths(std::vector<TablePlan>& plans, const std::vector<SourceTable>& tables) {
  // One pass is not enough when keys form a chain. With A(20) -> B(50) -> C(100), the first pass
  // sets A to 50 and then B to 100, the second raises A to 100, and the third changes nothing and
  // ends the loop. It ends because a length is only ever raised to one already present.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t ti = 0; ti < tables.size(); ++ti) {
      for (const auto& k : tables[ti].foreignKeys) {
        size_t pi = tables.size();
        for (size_t j = 0; j < tables.size(); ++j)
          if (Upper(tables[j].name) == Upper(k.refTable)) pi = j;
        // The index one past the end means that the referenced table is not among those planned,
        // so there is no other side to match.
        if (pi == tables.size()) continue;
        for (size_t c = 0; c < k.columns.size(); ++c) {
          auto find = [&](size_t table, const std::string& name) -> ColumnPlan* {
            for (size_t i = 0; i < tables[table].columns.size(); ++i)
              if (Upper(tables[table].columns[i].name) == Upper(name)) return &plans[table].columns[i];
            return nullptr;
          };
          ColumnPlan* own = find(ti, k.columns[c]);
          // Key columns are paired by position, so refColumns must hold at least as many names as
          // columns.
          ColumnPlan* ref = find(pi, k.refColumns[c]);
          if (!own || !ref || own->choice.target != "NVARCHAR" || ref->choice.target != "NVARCHAR") continue;
          int len = std::max(own->choice.length, ref->choice.length);
          for (ColumnPlan* p : {own, ref}) {
            if (p->choice.length != len) {
              p->choice.length = len;
              // Keeps the note in step with the new length: "NVARCHAR(20)" becomes "NVARCHAR(50),
              // as the other side of its foreign key". The tail is taken from the closing
              // parenthesis on, so whatever followed the length stays.
              size_t at = p->choice.note.find("NVARCHAR(");
              if (at != std::string::npos) {
                size_t close = p->choice.note.find(')', at);
                p->choice.note = p->choice.note.substr(0, at) + "NVARCHAR(" + std::to_string(len) +
                                 p->choice.note.substr(close) + ", as the other side of its foreign key";
              }
              changed = true;
            }
          }
        }
      }
    }
  }
}

CKRFieldInfo* MakeColumn(const SourceColumn& c, ColumnPlan& cp, CKRTableInfo* table, CKRFieldTypeMapping* mapping,
                         TablePlan& plan, const SourceTable& st, bool keyHoldsNull, bool identity) {
  const TypeChoice& choice = cp.choice;
  SourceColumnInfo source(SourceKind(choice.sourceType));
  source.SetName(W(c.name));
  source.SetSrcName(W(c.name));
  source.SetType(W(choice.sourceType));
  source.SetSQLType(W(choice.sourceType));
  source.SetLength(c.length);
  source.SetScale(c.scale);
  source.SetSQLLength(c.length);
  source.SetSQLScale(c.scale);
  source.SetSrcTypeString(W(c.type));
  // A primary key that holds NULL becomes a unique index on nullable columns.
  source.SetNULLable(c.notNull || (c.primaryKey && !keyHoldsNull) ? 0 : 1);
  // With identity false the target is an ordinary column, although the source counts up by itself.
  source.SetAutoIncrement(c.autoIncrement && identity ? 1 : 0);

  CKRFieldInfo* target = nullptr;
  Check(GetDBFieldInfo(&target), "a column description");
  table->AddField(target);
  target->CopyFrom(&source);
  target->ConvertCustomStructure(&source);

  const std::string label = ColumnLabel(st, c);
  std::string name;
  // A length of -1 means that no size was chosen, which is why the size is applied further down
  // only when it is 0 or more.
  int length = -1, scale = 0;
  if (!choice.target.empty()) {
    name = choice.target;
    length = choice.length;
    scale = choice.scale;
  } else {
    name = U8(target->GetSQLType());
  }
  if (name.empty()) {
    // The fault is recorded and the unfinished column returned instead of throwing, so the caller
    // can go on and collect the faults of the other columns too.
    plan.faults.push_back(label + ": no SQL Server type for " + (c.type.empty() ? "(no type)" : c.type) +
                          " (choose one with --map " + (c.baseType.empty() ? "TYPE" : c.baseType) + "=TYPE)");
    return target;
  }
  // The (MAX) forms are the type with the length -1.
  bool max = false;
  if (name.size() > 5 && name.compare(name.size() - 5, 5, "(MAX)") == 0) {
    max = true;
    name = name.substr(0, name.size() - 5);
  }
  // The mapping works on one field at a time: BeginField names it, CreateType looks up the pair of
  // types, and CheckMapping runs only if that pair was found.
  mapping->BeginField(target);
  // The map is asked for NVARCHAR(MAX) under its full name but for VARBINARY(MAX) as plain
  // VARBINARY. In both cases the field itself gets the short name and the length -1.
  const std::string mapName = max && name != "VARBINARY" ? name + "(MAX)" : name;
  CKRFieldInfo* mapped = mapping->CreateType(W(choice.sourceType), W(mapName));
  if (mapped == nullptr && !IsExtraTargetType(name) && !choice.target.empty())
    plan.faults.push_back(label + ": " + choice.target + " is not a SQL Server type of the type map");
  target->SetSQLType(W(name));
  if (max) {
    target->SetSQLLength(-1);
  } else if (!choice.target.empty() && length >= 0) {
    target->SetSQLLength(length);
    target->SetSQLScale(scale);
  } else if (!choice.target.empty() && target->GetSQLLength() <= 0) {
    // A number or time type chosen without a size takes the map's default
    // (DATETIME2 its 7 digits), never the source's "no length".
    CKRFieldTypeEntry* entry = mapping->FindType(W(name));
    const DataTypes kind = target->GetDataType();
    if (entry != nullptr && entry->GetDefaultLength() > 0 && (kind == DT_NUMBER || kind == DT_DATETIME)) {
      target->SetSQLLength(entry->GetDefaultLength());
      if (target->HaveScale() != 0 && target->GetSQLScale() < 0) target->SetSQLScale(0);
    }
  }
  if (mapped != nullptr) mapping->CheckMapping();
  // The default comes last because PlanDefault reads the target's final type and length, for
  // example to drop a text that is longer than the column.
  PlanDefault(c, target, plan, label);
  return target;
}

// The column's verdict, once its table has its indexes (an identity column
// needs one).
void JudgeColumn(const SourceColumn& c, ColumnPlan& cp, CKRFieldInfo* target, TablePlan& plan,
                 const SourceTable& st) {
  const TypeChoice& choice = cp.choice;
  const std::string label = ColumnLabel(st, c);
  const KRTypeErrors verdict = target->GetCorrect();
  const std::string chosen = U8(kr::Trim(target->GetSQLTypeString()));
  // A fault from the type choice outranks the library's verdict, so a column gets one error and
  // not two. The note and the warning of the choice are added at the end whichever branch was
  // taken.
  if (!choice.fault.empty()) {
    plan.faults.push_back(label + ": " + choice.fault);
    cp.verdict = "error: " + choice.fault;
  } else if (verdict != TE_OK && IsLossy(verdict)) {
    // NVARCHAR(MAX) and VARBINARY(MAX) hold whatever a text or blob holds.
    const std::string upper = Upper(chosen);
    const bool holdsAll = verdict == TE_MAP_NARROWER &&
                          (upper.rfind("NVARCHAR(MAX)", 0) == 0 || upper.rfind("VARBINARY(MAX)", 0) == 0);
    // A lossy verdict stays silent when the choice already knows that the data survives, or when
    // the type is a (MAX) form that was only judged narrower. cp.verdict is then left as it was.
    if (!choice.keepsData && !holdsAll) {
      plan.warnings.push_back(label + " " + (c.type.empty() ? "(no type)" : c.type) + " -> " + chosen + ": " +
                              VerdictText(verdict));
      cp.verdict = VerdictText(verdict);
    }
  } else if (verdict != TE_OK) {
    plan.faults.push_back(label + ": " + VerdictText(verdict));
    cp.verdict = std::string("error: ") + VerdictText(verdict);
  }
  if (!choice.note.empty()) plan.notes.push_back(label + ": " + choice.note);
  if (!choice.warning.empty()) plan.warnings.push_back(label + ": " + choice.warning);
}

}  // namespace krtool
