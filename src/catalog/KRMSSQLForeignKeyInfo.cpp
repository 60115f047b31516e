/*
 * Describes a SQL Server foreign key inside a database description: it writes the key's CONSTRAINT
 * clause and judges beforehand whether the key can be created. The column pairs hold identifiers,
 * which are resolved through the owning table, its database and the referenced table found there,
 * so a key must be attached to a table in a database before it can be written or fully checked.
 * BuildClause answers an unresolved part with an empty text, which callers must test for.
 * GetCorrect runs the checks in a fixed order and returns the first problem; its last steps walk
 * the keys of the whole database for circles and for competing cascade paths.
 */
#include "catalog/KRMSSQLForeignKeyInfo.h"

#include <algorithm>
#include <utility>

#include "catalog/KRCascadeForest.h"
#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "model/KRFieldInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"
#include "model/KRVariant.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace {

// Positions count from 1, so position 1 is element 0 of the field list. Position 0, which callers
// pass for text that is no number, gives null just as a position past the end does.
CKRFieldInfo* ColumnAt(CKRTableInfo* table, int64_t position) {
  if (table == nullptr || position < 1 || position > table->GetFieldCount()) return nullptr;
  return table->GetFields()[static_cast<size_t>(position - 1)];
}

CKRTableInfo* ReferencedTable(CKRDatabaseInfo* database, CKRForeignKeyInfo* key) {
  return database != nullptr ? database->GetTableByID(key->GetRefTableID()) : nullptr;
}

// Whether the walk from key comes back to the first table of the path.
bool WalkFindsCycle(CKRDatabaseInfo* database, CKRForeignKeyInfo* key, std::vector<CKRTableInfo*>& path) {
  CKRTableInfo* table = key->GetTableInfo();
  CKRTableInfo* referenced = ReferencedTable(database, key);
  // A key on its own table is no circle here; GetCorrect reports it separately.
  if (referenced == table) return false;
  if (!path.empty() && referenced == path.front()) return true;
  if (referenced == nullptr || referenced->GetSelected() == 0) return false;
  // Meeting a table further along the path means a circle the starting key only leads into. With A
  // to B, B to C and C to B, the walk from A's key stops here and returns false; without this test
  // it would never end.
  if (std::find(path.begin(), path.end(), referenced) != path.end()) return false;
  path.push_back(table);
  for (CKRForeignKeyInfo* next : referenced->GetForeignKeys()) {
    if (next != nullptr && next->GetSelected() != 0 && WalkFindsCycle(database, next, path)) return true;
  }
  // Taken off again so that another branch may pass through the same table. After a hit the path
  // is left as it is, since the caller throws it away.
  path.pop_back();
  return false;
}

// The types whose length is part of the type; a key and its referenced
// column must agree on it.
bool HasLength(const KRString& type) {
  for (const char16_t* name : {u"CHAR", u"VARCHAR", u"NCHAR", u"NVARCHAR", u"BINARY", u"VARBINARY"})
    if (kr::EqualsNoCase(type, name)) return true;
  return false;
}

// Precision and scale where the type has them: the digits of DECIMAL and
// NUMERIC, the fractional seconds of the newer date and time types.
bool SamePrecisionAndScale(CKRFieldInfo* ownColumn, CKRFieldInfo* otherColumn) {
  auto* column = dynamic_cast<CKRMSSQLFieldInfo*>(ownColumn);
  auto* refColumn = dynamic_cast<CKRMSSQLFieldInfo*>(otherColumn);
  // Columns that are not SQL Server descriptions have no precision to compare here and raise no
  // objection.
  if (column == nullptr || refColumn == nullptr) return true;
  const KRString type = column->GetSQLType();
  if (kr::EqualsNoCase(type, u"DECIMAL") || kr::EqualsNoCase(type, u"NUMERIC"))
    return column->GetSQLPrec() == refColumn->GetSQLPrec() && column->GetSQLScale() == refColumn->GetSQLScale();
  for (const char16_t* name : {u"DATETIME2", u"TIME", u"DATETIMEOFFSET"})
    if (kr::EqualsNoCase(type, name)) return column->GetSQLPrec() == refColumn->GetSQLPrec();
  return true;
}

// SET NULL and SET DEFAULT count too: like CASCADE, they make the server write to the referencing
// table, and it applies its cascade path limits to them as well.
bool Cascades(ForeignActions action) {
  return action == FA_CASCADE || action == FA_SET_NULL || action == FA_SET_DEFAULT;
}

// The two tables of a selected cascading key that the server would create,
// or nulls.
std::pair<CKRTableInfo*, CKRTableInfo*> CascadeEdge(CKRDatabaseInfo* database, CKRForeignKeyInfo* key) {
  if (key == nullptr || key->GetSelected() == 0) return {};
  if (!Cascades(key->GetActionDelete()) && !Cascades(key->GetActionUpdate())) return {};
  CKRTableInfo* owner = key->GetTableInfo();
  CKRTableInfo* referenced = ReferencedTable(database, key);
  if (owner == nullptr || referenced == nullptr || owner->GetSelected() == 0 || referenced->GetSelected() == 0)
    return {};
  // The referenced table comes first: a change travels from it to the table that owns the key.
  return {referenced, owner};
}

}  // namespace

// A new key does nothing on update or delete and counts as not enforced until a reader sets the
// flag. CKRMSSQLForeignKey::Replace takes 0 as disabled and adds such a key with NOCHECK.
CKRMSSQLForeignKeyInfo::CKRMSSQLForeignKeyInfo()
    : m_nActionUpdate(FA_DEFAULT), m_nActionDelete(FA_DEFAULT), m_nEnforceIntegrity(0) {}

// Clone and CKRMSSQLForeignKey::Replace rely on this copy. A new member must be added to the list
// by hand, or copies silently lose its value.
CKRMSSQLForeignKeyInfo::CKRMSSQLForeignKeyInfo(const CKRMSSQLForeignKeyInfo& other)
    : CKRForeignKeyInfo(other),
      m_nActionUpdate(other.m_nActionUpdate),
      m_nActionDelete(other.m_nActionDelete),
      m_strConstraintFields(other.m_strConstraintFields),
      m_strReferencedFields(other.m_strReferencedFields),
      m_nEnforceIntegrity(other.m_nEnforceIntegrity),
      m_nNotTrusted(other.m_nNotTrusted) {}

CKRMSSQLForeignKeyInfo::~CKRMSSQLForeignKeyInfo() = default;

DBTypes CKRMSSQLForeignKeyInfo::GetDBType() { return MSSQL; }

CKRObjectInfo* CKRMSSQLForeignKeyInfo::Clone(int /*selectedOnly*/) { return new CKRMSSQLForeignKeyInfo(*this); }

bool CKRMSSQLForeignKeyInfo::operator==(CKRObjectInfo& /*other*/) { return false; }
bool CKRMSSQLForeignKeyInfo::operator!=(CKRObjectInfo& /*other*/) { return true; }

ForeignActions CKRMSSQLForeignKeyInfo::GetActionUpdate() { return m_nActionUpdate; }
ForeignActions CKRMSSQLForeignKeyInfo::GetActionDelete() { return m_nActionDelete; }
void CKRMSSQLForeignKeyInfo::SetActionUpdate(ForeignActions action) { m_nActionUpdate = action; }
void CKRMSSQLForeignKeyInfo::SetActionDelete(ForeignActions action) { m_nActionDelete = action; }

// Changes nothing in the key: it only turns an action into the words of the ON UPDATE and ON
// DELETE parts. FA_DEFAULT and unlisted values become NO ACTION, so an unknown action can't
// cascade.
KRString CKRMSSQLForeignKeyInfo::SetAction(ForeignActions action) {
  switch (action) {
    case FA_CASCADE:
      return u"CASCADE";
    case FA_SET_NULL:
      return u"SET NULL";
    case FA_SET_DEFAULT:
      return u"SET DEFAULT";
    default:
      return u"NO ACTION";
  }
}

// Takes the numeric rule codes that sp_fkeys reports. Code 1 and unlisted codes give FA_DEFAULT,
// which SetAction writes as NO ACTION.
ForeignActions CKRMSSQLForeignKeyInfo::GetAction(int ruleCode) {
  switch (ruleCode) {
    case 0:
      return FA_CASCADE;
    case 2:
      return FA_SET_NULL;
    case 3:
      return FA_SET_DEFAULT;
    default:
      return FA_DEFAULT;
  }
}

CKRTableInfo* CKRMSSQLForeignKeyInfo::FindReferencedTable() {
  if (m_pTableInfo == nullptr) return nullptr;
  return ReferencedTable(m_pTableInfo->GetDatabaseInfo(), this);
}

// Names the referenced table in the schema of the key's own table. A key into another schema needs
// the overload that takes the schema.
KRString CKRMSSQLForeignKeyInfo::MSSQLBuildQuery() {
  auto* table = dynamic_cast<CKRMSSQLTableInfo*>(m_pTableInfo);
  return BuildClause(table != nullptr ? table->GetTableSchema() : KRString());
}

KRString CKRMSSQLForeignKeyInfo::MSSQLBuildQuery(const KRString& schema) { return BuildClause(schema); }

// The schema is that of the referenced table. One pair that can't be resolved empties the whole
// clause, because leaving it out would create a different key. Both lists are built in the same
// pass, since the server matches columns by place: pairs a-x and b-y give (a,b) and ( x,y ).
KRString CKRMSSQLForeignKeyInfo::BuildClause(const KRString& schema) {
  CKRTableInfo* referenced = FindReferencedTable();
  // Without column pairs there is nothing to constrain: "FOREIGN KEY ()" is
  // no statement the server takes.
  if (referenced == nullptr || m_arrFields.empty()) return {};
  KRString ownList;
  KRString refList;
  for (size_t i = 0; i < m_arrFields.size(); ++i) {
    CKRForeignKeyFieldInfo* pair = m_arrFields[i];
    if (pair == nullptr) return {};
    CKRFieldInfo* column = m_pTableInfo->GetFieldByID(pair->GetFieldID());
    CKRFieldInfo* refColumn = referenced->GetFieldByID(pair->GetRefFieldID());
    if (column == nullptr || refColumn == nullptr || refColumn->GetSelected() == 0) return {};
    if (i > 0) {
      ownList += u",";
      refList += u",";
    }
    ownList += kr::QuoteIdentifier(column->GetName());
    refList += kr::QuoteIdentifier(refColumn->GetName());
  }
  // An empty schema would be the empty name "", which the server refuses.
  const KRString clause =
      KRFormat(u"FOREIGN KEY (%s) REFERENCES %s.%s ( %s ) ON UPDATE %s ON DELETE %s", ownList,
               kr::QuoteIdentifier(kr::SchemaOrDbo(schema)), kr::QuoteIdentifier(referenced->GetName()), refList,
               SetAction(m_nActionUpdate), SetAction(m_nActionDelete));
  return u"CONSTRAINT " + kr::QuoteIdentifier(GetName()) + u" " + clause;
}

void CKRMSSQLForeignKeyInfo::MSSQLParseQuery(KRString /*text*/) {}

// Turns two lists of column positions, separated by ^, into pairs of source names. "1^3" with
// "2^5" pairs column 1 with referenced column 2, and column 3 with column 5. Pairs already present
// are not cleared first.
void CKRMSSQLForeignKeyInfo::SetFieldsForConstraint(CKRDatabaseInfo* database) {
  if (database == nullptr) return;
  CKRTableInfo* referenced = database->GetTableBySrcName(m_strRefTableName);
  const KRStringList own = kr::Split(m_strConstraintFields, u'^');
  const KRStringList ref = kr::Split(m_strReferencedFields, u'^');
  // Stepping to the longer list keeps a position that has no partner: "1^3" with "2" gives a
  // second pair whose referenced name is empty.
  const size_t steps = std::max(own.size(), ref.size());
  for (size_t i = 0; i < steps; ++i) {
    const KRString ownPiece = i < own.size() ? own[i] : KRString();
    const KRString refPiece = i < ref.size() ? ref[i] : KRString();
    if (ownPiece.empty() && refPiece.empty()) continue;
    CKRFieldInfo* column = ColumnAt(m_pTableInfo, kr::ParseInt(ownPiece).value_or(0));
    CKRFieldInfo* refColumn = ColumnAt(referenced, kr::ParseInt(refPiece).value_or(0));
    auto* pair = new CKRMSSQLForeignKeyFieldInfo();
    pair->SetFieldName(column != nullptr ? column->GetSrcName() : KRString());
    pair->SetRefFieldName(refColumn != nullptr ? refColumn->GetSrcName() : KRString());
    AddForeignKeyField(pair);
  }
}

// Only selected keys that stand earlier in the database's list count. Of two keys with the same
// name the first passes and the second is reported, so renaming one settles it.
KRTypeErrors CKRMSSQLForeignKeyInfo::CheckForUniqueName() {
  if (m_pTableInfo == nullptr) return TE_OK;
  auto* database = dynamic_cast<CKRMSSQLDatabaseInfo*>(m_pTableInfo->GetDatabaseInfo());
  if (database == nullptr) return TE_OK;
  std::vector<CKRForeignKeyInfo*>& keys = database->GetForeignKeys();
  auto self = std::find(keys.begin(), keys.end(), this);
  if (self == keys.end()) return TE_OK;
  const KRString name = GetName();
  for (auto it = keys.begin(); it != self; ++it) {
    if (*it != nullptr && (*it)->GetSelected() != 0 && kr::EqualsNoCase((*it)->GetName(), name))
      return TE_DUPLICATE_NAME;
  }
  return TE_OK;
}

// Needs a key that is attached to a table; GetCorrect tests this first. The same holds for
// GivesSecondCascadePath.
bool CKRMSSQLForeignKeyInfo::LiesOnCycle() {
  std::vector<CKRTableInfo*> path;
  return WalkFindsCycle(m_pTableInfo->GetDatabaseInfo(), this, path);
}

// Replays the creation of the cascading keys up to this one. If T2 and T3 cascade from T1, and T4
// from both T2 and T3, the later of T4's two keys gives a second path from T1 to T4 and is the one
// reported.
bool CKRMSSQLForeignKeyInfo::GivesSecondCascadePath() {
  CKRDatabaseInfo* database = m_pTableInfo->GetDatabaseInfo();
  const auto self = CascadeEdge(database, this);
  if (self.first == nullptr) return false;
  // The keys are taken in the order of the database's tables and their keys
  // (the order tables are created in): a key that would conflict with the
  // keys accepted before it is the one the server refuses, so only that one
  // is reported and the others can all be created.
  kr::CascadeForest accepted;
  for (CKRTableInfo* table : database->GetTables()) {
    if (table == nullptr) continue;
    for (CKRForeignKeyInfo* key : table->GetForeignKeys()) {
      if (key == this) return accepted.Conflicts(self.first, self.second);
      const auto edge = CascadeEdge(database, key);
      // A key on its own table is reported as such and never created.
      if (edge.first == nullptr || edge.first == edge.second) continue;
      if (!accepted.Conflicts(edge.first, edge.second)) accepted.Add(edge.first, edge.second);
    }
  }
  // Reached when no table of the database lists this key; it is then judged as if it were created
  // last.
  return accepted.Conflicts(self.first, self.second);
}

KRTypeErrors CKRMSSQLForeignKeyInfo::GetCorrect() {
  // Without a table or database there is nothing to resolve against, and the name check then
  // answers TE_OK.
  if (m_pTableInfo == nullptr || m_pTableInfo->GetDatabaseInfo() == nullptr) return CheckForUniqueName();
  CKRDatabaseInfo* database = m_pTableInfo->GetDatabaseInfo();
  CKRTableInfo* referenced = FindReferencedTable();
  // A key whose table is not in the description has no key to reference:
  // its clause would come out empty and the key be lost on creation.
  if (referenced == nullptr) return TE_FK_NO_KEY;
  if (kr::EqualsNoCase(referenced->GetName(), m_pTableInfo->GetName())) return TE_FK_SELF_REFERENCE;
  for (CKRForeignKeyFieldInfo* pair : m_arrFields) {
    if (pair == nullptr) continue;
    CKRFieldInfo* column = m_pTableInfo->GetFieldByID(pair->GetFieldID());
    CKRFieldInfo* refColumn = referenced->GetFieldByID(pair->GetRefFieldID());
    if (column == nullptr || refColumn == nullptr) continue;
    // The key's own column matters only when the key itself is selected; a deselected referenced
    // column is reported either way.
    if ((GetSelected() != 0 && column->GetSelected() == 0) || refColumn->GetSelected() == 0)
      return TE_FK_COLUMN_NOT_SELECTED;
    if (!kr::EqualsNoCase(column->GetSQLType(), refColumn->GetSQLType())) return TE_FK_TYPE_MISMATCH;
    if (HasLength(refColumn->GetSQLType()) && column->GetSQLLength() != refColumn->GetSQLLength())
      return TE_FK_LENGTH_MISMATCH;
    if (!SamePrecisionAndScale(column, refColumn)) return TE_FK_PRECISION_MISMATCH;
  }
  // The actions must be able to write the key's own columns.
  for (CKRForeignKeyFieldInfo* pair : m_arrFields) {
    CKRFieldInfo* column = pair != nullptr ? m_pTableInfo->GetFieldByID(pair->GetFieldID()) : nullptr;
    // Nullable columns pass: SET NULL can write them, and SET DEFAULT falls back to NULL where no
    // default is defined.
    if (column == nullptr || column->GetNULLable() != 0) continue;
    if (m_nActionDelete == FA_SET_NULL || m_nActionUpdate == FA_SET_NULL) return TE_FK_SET_NULL_NOT_NULL;
    const bool hasDefault = column->HaveDefault() != 0 && column->GetDefault() != nullptr && !column->GetDefault()->IsNull();
    if ((m_nActionDelete == FA_SET_DEFAULT || m_nActionUpdate == FA_SET_DEFAULT) && !hasDefault)
      return TE_FK_SET_DEFAULT_NO_DEFAULT;
  }
  // The referenced columns must be exactly those of one selected primary key or unique index, in
  // any order. A key to (b,a) is covered by a unique index on (a,b), but not by one on (a,b,c),
  // whose column count differs.
  bool covered = false;
  for (CKRIndexInfo* index : referenced->GetIndexes()) {
    if (index == nullptr || index->GetSelected() == 0) continue;
    if (index->GetPrimaryKey() == 0 && index->GetUnique() == 0) continue;
    if (index->GetIndexFieldCount() != GetForeignKeyFieldCount()) continue;
    bool all = true;
    for (CKRForeignKeyFieldInfo* pair : m_arrFields) {
      bool found = false;
      for (CKRIndexFieldInfo* entry : index->GetIndexFields()) {
        CKRFieldInfo* column = referenced->GetFieldByID(entry->GetFieldID());
        if (column != nullptr && pair != nullptr && kr::EqualsNoCase(column->GetID(), pair->GetRefFieldID())) {
          found = true;
          break;
        }
      }
      if (!found) {
        all = false;
        break;
      }
    }
    if (all) {
      covered = true;
      break;
    }
  }
  if (!covered) return TE_FK_NO_KEY;
  const KRString garbage = database->GetGarbageSymbols();
  // A name fails if it holds even one of the characters in the database's list; an empty list
  // turns the check off.
  if (!garbage.empty() && GetName().find_first_of(garbage) != KRString::npos) return TE_INVALID_NAME;
  if (LiesOnCycle()) return TE_FK_CIRCULAR;
  if (GivesSecondCascadePath()) return TE_FK_CASCADE_PATHS;
  return CheckForUniqueName();
}

KR_FACTORY_PAIR(GetDBForeignKeyInfo, FreeDBForeignKeyInfo, CKRForeignKeyInfo, CKRMSSQLForeignKeyInfo)
