/*
 * Describes one SQL Server index inside a table description, checks whether it can be created and
 * writes the SQL that creates it. Column names and types are looked up in the table given to
 * SetTable, through each entry's field identifier; without that table GetCorrect reports no error.
 * GetCorrect runs the checks in a fixed order and returns the first error. The CreateCommandIndex
 * overloads settle schema and table name, then meet in CreateCommandIndexWithPrefix, which hands
 * spatial columns to CreateSpatialIndex. BuildIndexInfo writes the constraint form instead, and
 * ParseIndexInfo goes the other way, from a column list to entries.
 */
#include "catalog/KRMSSQLIndexInfo.h"

#include <algorithm>

#include "catalog/KRIdentifierNames.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "frame/KRFactory.h"
#include "model/KRFieldInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRTableInfo.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLKeyLimits.h"
#include "types/KRMSSQLTableInfo.h"

namespace {

bool IsSpatialType(const KRString& type) {
  return kr::EqualsNoCase(type, u"GEOMETRY") || kr::EqualsNoCase(type, u"GEOGRAPHY");
}

// The server refuses these as index key columns.
bool IsUnindexableType(CKRFieldInfo* column) {
  const KRString type = column->GetSQLType();
  if (type == u"TEXT" || type == u"NTEXT" || type == u"IMAGE") return true;
  // A length of -1 stands for (MAX): NVARCHAR with length 50 passes here, with -1 it is refused.
  if (column->GetSQLLength() == -1 && (type == u"NVARCHAR" || type == u"VARCHAR")) return true;
  // VARBINARY(MAX) and XML are refused as key columns just as the (MAX) texts are.
  if (column->GetSQLLength() == -1 && kr::EqualsNoCase(type, u"VARBINARY")) return true;
  return kr::EqualsNoCase(type, u"XML");
}

// Empty for a null table as well as for one that is not a SQL Server table, since the cast yields
// null in both cases.
KRString SchemaOf(CKRTableInfo* table) {
  auto* sqlTable = dynamic_cast<CKRMSSQLTableInfo*>(table);
  return sqlTable != nullptr ? sqlTable->GetTableSchema() : KRString();
}

}  // namespace

// These zeros have a meaning in the statements: clustered 0 writes NONCLUSTERED, and fill factor 0
// writes no FILLFACTOR clause.
CKRMSSQLIndexInfo::CKRMSSQLIndexInfo()
    : m_nPrimaryKey(0), m_nUnique(0), m_nCheck(0), m_nClustered(0), m_nFillFactor(0) {}

// Each field is copied by name, so a new field must be added here too; otherwise Clone and the
// description CKRMSSQLIndex::Replace keeps after a change would lose it.
CKRMSSQLIndexInfo::CKRMSSQLIndexInfo(const CKRMSSQLIndexInfo& other)
    : CKRIndexInfo(other),
      m_nPrimaryKey(other.m_nPrimaryKey),
      m_nUnique(other.m_nUnique),
      m_nCheck(other.m_nCheck),
      m_nClustered(other.m_nClustered),
      m_nFillFactor(other.m_nFillFactor),
      m_strFilter(other.m_strFilter),
      m_arrIncluded(other.m_arrIncluded),
      m_nDisabled(other.m_nDisabled),
      m_nUniqueConstraint(other.m_nUniqueConstraint),
      m_bNameAsGiven(other.m_bNameAsGiven) {}

CKRMSSQLIndexInfo::~CKRMSSQLIndexInfo() = default;

// Returns the stored name, prefixed with the table's name unless the prefix already occurs
// anywhere in it. In table Orders, IX_Date becomes Orders_IX_Date, while PK_Orders_1 stays as it
// is because it contains "Orders_". Without a table, or with the name marked as given, the stored
// name is returned untouched; CKRMSSQLIndex::Replace relies on this to keep the server's name.
KRString CKRMSSQLIndexInfo::GetName() {
  KRString name = CKRObjectInfo::GetName();
  if (m_pTableInfo == nullptr || m_bNameAsGiven) return name;
  // Index names are unique per schema on the server, so they carry the table's name.
  const KRString prefix = m_pTableInfo->GetName() + u"_";
  // The server takes no longer name than 128 characters.
  if (name.find(prefix) == KRString::npos) return kr::FitIdentifier(prefix + name);
  return name;
}

DBTypes CKRMSSQLIndexInfo::GetDBType() { return MSSQL; }

// The missing table is handled first because the later steps, CheckKeyLimits included, use the
// table pointer without testing it.
KRTypeErrors CKRMSSQLIndexInfo::GetCorrect() {
  if (m_pTableInfo == nullptr) return CheckForUniqueName();
  // Only an index that is itself selected needs its columns selected; an unselected one goes on to
  // the remaining checks.
  if (GetSelected() != 0) {
    for (CKRIndexFieldInfo* entry : m_arrFields) {
      CKRFieldInfo* column = m_pTableInfo->GetFieldByID(entry->GetFieldID());
      if (column != nullptr && column->GetSelected() == 0) return TE_INDEX_COLUMNS;
    }
  }
  if (m_arrFields.empty()) return TE_INDEX_COLUMNS;
  if (CKRDatabaseInfo* database = m_pTableInfo->GetDatabaseInfo()) {
    const KRString garbage = database->GetGarbageSymbols();
    if (!garbage.empty() && GetName().find_first_of(garbage) != KRString::npos) return TE_INVALID_NAME;
  }
  for (CKRIndexFieldInfo* entry : m_arrFields) {
    CKRFieldInfo* column = m_pTableInfo->GetFieldByID(entry->GetFieldID());
    // An entry that matches no column has no type or nullability to test, so it is passed over,
    // not refused.
    if (column == nullptr) continue;
    if (IsUnindexableType(column)) return TE_INDEX_COLUMN_TYPE;
    // The server does not accept a primary key over a column that allows NULL.
    if (column->GetNULLable() != 0 && GetPrimaryKey() != 0) return TE_INDEX_COLUMNS;
  }
  const KRTypeErrors limits = CheckKeyLimits();
  if (limits != TE_OK) return limits;
  return CheckForUniqueName();
}

// Gathers the spatial flag and the fixed key size in one pass, then judges by either the spatial
// rules or the ordinary limits, never both.
KRTypeErrors CKRMSSQLIndexInfo::CheckKeyLimits() {
  bool spatial = false;
  int32_t fixedBytes = 0;
  for (CKRIndexFieldInfo* entry : m_arrFields) {
    auto* column = dynamic_cast<CKRMSSQLFieldInfo*>(m_pTableInfo->GetFieldByID(entry->GetFieldID()));
    // An entry without a column adds no bytes, yet it still counts towards the column limit below,
    // which uses the size of the entry list.
    if (column == nullptr) continue;
    if (IsSpatialType(column->GetSQLType())) spatial = true;
    fixedBytes += kr::FixedKeyBytes(column->GetSQLType(), column->GetSQLLength(), column->GetSQLPrec());
  }
  if (spatial) {
    // A spatial column is keyed by its own kind of index only.
    if (GetPrimaryKey() != 0 || GetUnique() != 0) return TE_SPATIAL_KEY;
    if (m_arrFields.size() > 1) return TE_SPATIAL_INDEX;
    // Table creation clusters the primary key of a table with a spatial column.
    for (CKRIndexInfo* index : m_pTableInfo->GetIndexes())
      if (index != nullptr && index->GetSelected() != 0 && index->GetPrimaryKey() != 0) return TE_OK;
    // Reached when the table has no selected primary key; the server needs a clustered one before
    // it accepts a spatial index.
    return TE_SPATIAL_INDEX;
  }
  const KRString version =
      m_pTableInfo->GetDatabaseInfo() != nullptr ? m_pTableInfo->GetDatabaseInfo()->GetVersion() : KRString();
  // The limits depend on the target server's version and on clustering, so the same columns may
  // pass as a nonclustered index and fail as a clustered one.
  const bool wide = kr::HasWideNonclusteredKeys(version);
  const bool clustered = m_nClustered != 0;
  if (static_cast<int32_t>(m_arrFields.size()) > kr::MaxKeyColumns(clustered, wide)) return TE_INDEX_TOO_MANY_COLUMNS;
  // Only sizes every row takes: variable-length columns may stay short, and
  // the server takes such a key with a warning.
  if (fixedBytes > kr::MaxKeyBytes(clustered, wide)) return TE_INDEX_KEY_TOO_LONG;
  if (clustered && !TableHasSpatialColumn()) {
    // One clustered index per table: the second one in the table's list is refused.
    for (CKRIndexInfo* index : m_pTableInfo->GetIndexes()) {
      // With selected clustered indexes A, B and C in list order, A stops at itself and passes,
      // while B and C both find A and are refused.
      if (index == this) break;
      auto* other = dynamic_cast<CKRMSSQLIndexInfo*>(index);
      if (other != nullptr && other->GetSelected() != 0 && other->GetClustered() != 0) return TE_INDEX_SECOND_CLUSTERED;
    }
  }
  return TE_OK;
}

bool CKRMSSQLIndexInfo::TableHasSpatialColumn() {
  // Table creation decides the clustering of such a table itself.
  for (CKRFieldInfo* column : m_pTableInfo->GetFields())
    if (column != nullptr && column->GetSelected() != 0 && IsSpatialType(column->GetSQLType())) return true;
  return false;
}

CKRObjectInfo* CKRMSSQLIndexInfo::Clone(int /*selectedOnly*/) { return new CKRMSSQLIndexInfo(*this); }

// Filter, included columns, fill factor and disabled state take no part in this comparison.
bool CKRMSSQLIndexInfo::operator==(CKRObjectInfo& otherObject) {
  if (!CKRIndexInfo::operator==(otherObject)) return false;
  auto* other = dynamic_cast<CKRMSSQLIndexInfo*>(&otherObject);
  if (other == nullptr) return false;
  return m_nPrimaryKey == other->m_nPrimaryKey && m_nUnique == other->m_nUnique && m_nCheck == other->m_nCheck &&
         m_nClustered == other->m_nClustered;
}

bool CKRMSSQLIndexInfo::operator!=(CKRObjectInfo& other) { return !(*this == other); }

// CKRMSSQLIndex::Replace passes nullptr to detach its copy from a temporary table description that
// is destroyed when it returns.
void CKRMSSQLIndexInfo::SetTable(CKRTableInfo* table) { m_pTableInfo = table; }

int CKRMSSQLIndexInfo::GetPrimaryKey() { return m_nPrimaryKey; }
int CKRMSSQLIndexInfo::GetUnique() { return m_nUnique; }
void CKRMSSQLIndexInfo::SetPrimaryKey(int primaryKey) { m_nPrimaryKey = primaryKey; }
void CKRMSSQLIndexInfo::SetUnique(int unique) { m_nUnique = unique; }

// Entries Id (order 1) and Day (order 0) give Id,Day DESC with each name quoted. Ascending is the
// server's default, so it is not written out, and an entry of another class counts as ascending.
KRString CKRMSSQLIndexInfo::CreateListFields() {
  KRString list;
  for (size_t i = 0; i < m_arrFields.size(); ++i) {
    CKRIndexFieldInfo* entry = m_arrFields[i];
    CKRFieldInfo* column = m_pTableInfo != nullptr ? m_pTableInfo->GetFieldByID(entry->GetFieldID()) : nullptr;
    // An entry not linked to a column of the table keeps its own column name:
    // leaving it out would quietly widen a unique index to fewer columns.
    list += kr::QuoteIdentifier(column != nullptr ? column->GetName() : entry->GetFieldName());
    auto* sqlEntry = dynamic_cast<CKRMSSQLIndexFieldInfo*>(entry);
    if (sqlEntry != nullptr && sqlEntry->GetOrder() == 0) list += u" DESC";
    if (i + 1 < m_arrFields.size()) list += u",";
  }
  return list;
}

// A constraint is either PRIMARY KEY or UNIQUE, so an index that is not a primary key is written
// as UNIQUE whatever its unique flag says. A plain index has to go through CreateCommandIndex.
KRString CKRMSSQLIndexInfo::BuildIndexInfo() {
  KRString clause = u"CONSTRAINT ";
  clause += u" ";
  clause += kr::QuoteIdentifier(GetName());
  clause += u" ";
  clause += GetPrimaryKey() != 0 ? u" PRIMARY KEY " : u" UNIQUE ";
  clause += m_nClustered != 0 ? u" CLUSTERED " : u" NONCLUSTERED ";
  clause += u" (";
  clause += CreateListFields();
  clause += u")";
  return clause;
}

// An empty schema leaves the table name unqualified here, so the server resolves it by the user's
// default schema; the overloads that take a schema fall back to dbo instead.
KRString CKRMSSQLIndexInfo::CreateCommandIndex() {
  const KRString schema = SchemaOf(m_pTableInfo);
  return CreateCommandIndexWithPrefix(schema.empty() ? KRString() : kr::QuoteIdentifier(schema) + u".",
                                      OwningTableName());
}

KRString CKRMSSQLIndexInfo::CreateCommandIndex(const KRString& schema) {
  return CreateCommandIndex(schema, OwningTableName());
}

KRString CKRMSSQLIndexInfo::CreateCommandIndex(const KRString& schema, const KRString& table) {
  return CreateCommandIndexWithPrefix(kr::QuoteIdentifier(kr::SchemaOrDbo(schema)) + u".", table);
}

KRString CKRMSSQLIndexInfo::CreateCommandIndex(const KRString& schema, const KRString& table, bool olderServer) {
  return CreateCommandIndexWithPrefix(kr::QuoteIdentifier(kr::SchemaOrDbo(schema)) + u".", table, olderServer);
}

KRString CKRMSSQLIndexInfo::OwningTableName() { return m_pTableInfo != nullptr ? m_pTableInfo->GetName() : KRString(); }

KRString CKRMSSQLIndexInfo::CreateCommandIndexWithPrefix(const KRString& prefix, const KRString& table,
                                                         bool olderServer) {
  if (m_pTableInfo != nullptr) {
    // One spatial column turns the whole statement into a spatial one. Column types are known only
    // through the table, so without it the ordinary form is written.
    for (CKRIndexFieldInfo* entry : m_arrFields) {
      CKRFieldInfo* column = m_pTableInfo->GetFieldByID(entry->GetFieldID());
      if (column != nullptr && IsSpatialType(column->GetSQLType()))
        return CreateSpatialIndex(prefix, table, kr::EqualsNoCase(column->GetSQLType(), u"GEOGRAPHY"));
    }
  }
  KRString statement = u" CREATE ";
  if (GetUnique() != 0) statement += u" UNIQUE ";
  statement += m_nClustered != 0 ? u" CLUSTERED " : u" NONCLUSTERED ";
  statement += u" INDEX ";
  statement += kr::QuoteIdentifier(GetName());
  statement += u" ON ";
  statement += prefix;
  statement += kr::QuoteIdentifier(table);
  statement += u" (" + CreateListFields() + (m_nFillFactor >= 1 ? u" )" : u")");
  // The older form leaves out included columns and filter. In the newer one the order INCLUDE,
  // WHERE, WITH is fixed by the server's grammar.
  if (!olderServer) {
    if (!m_arrIncluded.empty()) {
      KRString included;
      for (const KRString& name : m_arrIncluded) {
        if (!included.empty()) included += u",";
        included += kr::QuoteIdentifier(name);
      }
      statement += u" INCLUDE (" + included + u")";
    }
    // The predicate as the catalog keeps it, already in brackets and parentheses.
    if (!kr::Trim(m_strFilter).empty()) statement += u" WHERE " + kr::Trim(m_strFilter);
  }
  // A fill factor of 80 gives WITH FILLFACTOR = 80 for an older server and WITH ( FILLFACTOR = 80)
  // otherwise.
  if (m_nFillFactor >= 1)
    statement += olderServer ? u" WITH FILLFACTOR = " + kr::ToText(m_nFillFactor)
                             : u" WITH ( FILLFACTOR = " + kr::ToText(m_nFillFactor) + u")";
  return statement + u";";
}

// Unique, clustered, filter, included columns and fill factor are not written in this form.
KRString CKRMSSQLIndexInfo::CreateSpatialIndex(const KRString& prefix, const KRString& table, bool geography) {
  KRString statement = u" CREATE SPATIAL INDEX ";
  statement += kr::QuoteIdentifier(GetName());
  statement += u" ON ";
  statement += prefix;
  statement += kr::QuoteIdentifier(table);
  // A bounding box belongs to the planar grid only: the server refuses one
  // on a GEOGRAPHY column, whose grid covers the whole globe.
  if (geography)
    statement += u" (" + CreateListFields() + u");";
  else
    statement += u" (" + CreateListFields() + u") WITH ( BOUNDING_BOX = ( 0, 0, 500, 200 ) );";
  return statement;
}

// Compares the prefixed names, ignoring case. Among primary keys only selected ones earlier in the
// database's list count, so of two equal names just the later is reported. Foreign keys count
// wherever they stand. An index missing from the primary key list is compared with the foreign
// keys alone.
KRTypeErrors CKRMSSQLIndexInfo::CheckForUniqueName() {
  if (m_pTableInfo == nullptr) return TE_OK;
  auto* database = dynamic_cast<CKRMSSQLDatabaseInfo*>(m_pTableInfo->GetDatabaseInfo());
  if (database == nullptr) return TE_OK;
  const KRString name = GetName();
  std::vector<CKRIndexInfo*>& primaryKeys = database->GetPrimaryKeys();
  auto self = std::find(primaryKeys.begin(), primaryKeys.end(), this);
  if (self != primaryKeys.end()) {
    for (auto it = primaryKeys.begin(); it != self; ++it) {
      if (*it != nullptr && (*it)->GetSelected() != 0 && kr::EqualsNoCase((*it)->GetName(), name))
        return TE_DUPLICATE_NAME;
    }
  }
  for (CKRForeignKeyInfo* key : database->GetForeignKeys()) {
    if (key != nullptr && key->GetSelected() != 0 && kr::EqualsNoCase(key->GetName(), name)) return TE_DUPLICATE_NAME;
  }
  return TE_OK;
}

// Reads the last parenthesised list of the text. For CONSTRAINT x PRIMARY KEY (a, b) it starts at
// the closing parenthesis, adds b at the comma, adds a at the opening parenthesis and stops, so
// the words before the list are never read as columns.
void CKRMSSQLIndexInfo::ParseIndexInfo(KRString& definition) {
  const size_t close = definition.rfind(u')');
  // A closing parenthesis at position 0 must be turned away too: close - 1 is unsigned and would
  // wrap to a huge index.
  if (close == KRString::npos || close == 0) return;
  // A token is the text between two delimiters, read from the end backwards.
  size_t tokenEnd = close;
  bool inQuotes = false;
  auto finish = [&](size_t delimiter) {
    KRString token = definition.substr(delimiter + 1, tokenEnd - delimiter - 1);
    tokenEnd = delimiter;
    kr::ReplaceAll(token, u"\"", u"");
    KRString name = kr::Trim(token);
    // An empty piece names no column; an entry for it would stop the linking
    // of the columns after it.
    if (!name.empty()) AddIndexField(new CKRMSSQLIndexFieldInfo(std::move(name), 1, 0, 0));
  };
  // The first character is the list's own "(", so the scan ends at the second.
  for (size_t i = close - 1; i >= 1; --i) {
    const char16_t c = definition[i];
    if (c == u'"') {
      // Quotes come in pairs, so toggling works backwards as well; the comma inside "a,b" does not
      // split the name.
      inQuotes = !inQuotes;
    } else if (c == u',' && !inQuotes) {
      finish(i);
    } else if (c == u'(' && !inQuotes) {
      finish(i);
      return;
    }
  }
  // No opening parenthesis was met after the first character, so the leftmost piece, from position
  // 1 on, is still to be added.
  finish(0);
}

KR_FACTORY_PAIR(GetDBIndexInfo, FreeDBIndexInfo, CKRIndexInfo, CKRMSSQLIndexInfo)
