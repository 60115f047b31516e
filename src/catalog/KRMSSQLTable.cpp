/*
 * Opens one SQL Server table through the system catalog, keeps its columns, indexes and foreign
 * keys as live objects, and turns changes into DDL run on the shared connection. Create must come
 * first: it binds the catalog, connection, name and schema that the statements are built from.
 * Loading and dropping an index branch on the server generation, where version 0 is the 2000
 * generation. Structural changes run their SQL and then, if asked, reload, which destroys and
 * rebuilds every live object. The description handed to the host is a separate copy that a reload
 * leaves alone.
 */
#include "catalog/KRMSSQLTable.h"

#include "catalog/KRCatalogRows.h"
#include "catalog/KRCatalogViews.h"
#include "catalog/KRColumnClauses.h"
#include "catalog/KRComputedColumns.h"
#include "catalog/KRConstraintLookups.h"
#include "catalog/KRIdentifierNames.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTableSet.h"
#include "catalog/KRTransactions.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "model/KRForeignKeyInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace {

// A usable position is not negative, lies below the size and has a non-null entry. With three
// entries, 2 passes, while 3 and -1 fail, so the getters built on this can return null instead of
// reading past the list.
template <typename T>
bool InRange(const std::vector<std::unique_ptr<T>>& list, int position) {
  return position >= 0 && static_cast<size_t>(position) < list.size() && list[static_cast<size_t>(position)];
}

}  // namespace

// Constructor and destructor are defaulted here rather than in the header, where CKRMSSQLTableInfo
// is only declared: the unique_ptr member needs the complete type to delete it.
CKRMSSQLTable::CKRMSSQLTable() = default;

CKRMSSQLTable::~CKRMSSQLTable() = default;

// Frees the live objects, so pointers obtained earlier from GetField, GetIndex or GetForeignKey
// dangle afterwards. The counts are stored apart from the vectors and must be reset with them. The
// description in m_pTableInfo is left alone.
void CKRMSSQLTable::ClearLists() {
  m_arrFields.clear();
  m_arrIndexes.clear();
  m_arrForeignKeys.clear();
  m_nFieldCount = 0;
  m_nIndexCount = 0;
  m_nForeignKeyCount = 0;
}

// A null catalog fails the cast just as one of another database type does, and both throw before
// any member has changed. With skipLoad set the table is only bound: its lists are empty, and a
// missing connection is accepted.
void CKRMSSQLTable::Create(CKRTableSet* tableSet, KRString tableName, KRString schema, int skipLoad) {
  auto* catalog = dynamic_cast<CKRMSSQLTableSet*>(tableSet);
  if (catalog == nullptr) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  m_pConnection = catalog->GetDatabaseConnection();
  m_pTableSet = catalog;
  m_strTableName = std::move(tableName);
  // A table always lies in a schema; none named is the default one.
  m_strSchema = kr::SchemaOrDbo(schema);
  // Made only when there is none yet, so a reload keeps the object the host may hold from
  // GetTableInfo. Until GetTableInfo is called it carries just the schema, with no columns or
  // keys.
  if (!m_pTableInfo) {
    m_pTableInfo = std::make_unique<CKRMSSQLTableInfo>();
    m_pTableInfo->SetTableSchema(m_strSchema);
  }
  // Comes before the skipLoad test, so binding without loading also drops what an earlier load
  // left behind.
  ClearLists();
  if (skipLoad != 0) return;
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  // Columns come first: indexes and keys are given this table when they are created, and by then
  // its columns are in place.
  LoadFields();
  LoadIndexes();
  LoadForeignKeys();
}

// The name and schema are passed by value, so Create works on copies while it overwrites the
// members they came from. Every live column, index and key is replaced; look them up again after a
// reload.
void CKRMSSQLTable::Reload() { Create(m_pTableSet, m_strTableName, m_strSchema, 0); }

// Fills m_arrFields in column order. A name that yields no rows leaves the list empty and throws
// nothing here. On newer servers the sys.objects filter on type 'u' limits the result to user
// tables, so a view of that name gives no columns.
void CKRMSSQLTable::LoadFields() {
  // Both names end up between quotes in the query, so they are escaped as literals, not bracketed
  // as identifiers.
  const KRString schema = kr::EscapeLiteral(m_strSchema);
  const KRString table = kr::EscapeLiteral(m_strTableName);
  const bool newer = m_pConnection->GetMSSQLVersion() != 0;
  // The identity selection is joined into the format text itself, before the two names are filled
  // in, so a percent sign in it would be taken as a placeholder. The older query selects no
  // identity columns.
  KRString query;
  if (newer)
    query = KRFormat(
        u"SELECT infoColumn.DATA_TYPE, infoColumn.COLUMN_NAME, infoColumn.IS_NULLABLE, "
        u"infoColumn.CHARACTER_MAXIMUM_LENGTH, infoColumn.COLUMN_DEFAULT, infoColumn.NUMERIC_PRECISION, "
        u"infoColumn.NUMERIC_SCALE, infoColumn.DATETIME_PRECISION, " +
            kr::IdentityColumnsSelection() +
            u", COLUMNPROPERTY(OBJECT_ID(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + "
            u"QUOTENAME(infoColumn.TABLE_NAME)), infoColumn.COLUMN_NAME, 'IsComputed') AS is_computed "
            u"FROM INFORMATION_SCHEMA.COLUMNS AS infoColumn WHERE infoColumn.TABLE_NAME = N'%s' AND "
            u"infoColumn.TABLE_SCHEMA = N'%s' AND infoColumn.TABLE_NAME IN (SELECT [name] FROM sys.objects WHERE "
            u"[type] = 'u') ORDER By infoColumn.ORDINAL_POSITION;",
        table, schema);
  else
    query = KRFormat(
        u"SELECT *, COLUMNPROPERTY(OBJECT_ID(QUOTENAME(TABLE_SCHEMA) + '.' + QUOTENAME(TABLE_NAME)), COLUMN_NAME, "
        u"'IsComputed') AS is_computed FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'%s'  AND TABLE_SCHEMA = "
        u"N'%s' ORDER By "
        u"ORDINAL_POSITION",
        table, schema);
  CKRMSSQLRecordsetQuery cursor;
  cursor.Create(m_pConnection, query, 0);
  if (cursor.MoveFirst() == 0 || cursor.GetEOF() != 0) return;
  // Read to the end: the count of a streamed result is not known.
  for (int32_t i = 0; cursor.GetEOF() == 0; ++i) {
    // The column joins the list before it is filled, and the count follows at once, so list and
    // count agree even if Create throws.
    m_arrFields.push_back(std::make_unique<CKRMSSQLField>());
    m_nFieldCount = static_cast<int32_t>(m_arrFields.size());
    CKRMSSQLField& field = *m_arrFields.back();
    // The three identity values are read only where the query selected them; on the 2000
    // generation they are 0, so a column there is created as a plain one.
    const int identity = newer ? static_cast<int>(kr::RowLong(cursor, KRString(u"is_identity"))) : 0;
    const long seed = newer ? kr::RowLong(cursor, KRString(u"seed_value")) : 0;
    const long increment = newer ? kr::RowLong(cursor, KRString(u"increment_value")) : 0;
    // Positions are counted from 0 in row order, so they match the index into m_arrFields that
    // GetField takes.
    field.SetPosition(i);
    field.Create(this, kr::RowText(cursor, KRString(u"COLUMN_NAME")), kr::RowText(cursor, KRString(u"DATA_TYPE")),
                 kr::RowText(cursor, KRString(u"IS_NULLABLE")),
                 kr::RowLong(cursor, KRString(u"CHARACTER_MAXIMUM_LENGTH")),
                 kr::RowText(cursor, KRString(u"COLUMN_DEFAULT")), kr::RowLong(cursor, KRString(u"NUMERIC_PRECISION")),
                 kr::RowLong(cursor, KRString(u"NUMERIC_SCALE")), kr::RowLong(cursor, KRString(u"DATETIME_PRECISION")),
                 identity, seed, increment);
    // The server computes such a column: it is never written.
    field.SetComputed(kr::RowFlag(cursor, KRString(u"is_computed")));
    // A failed step ends the loop even when the end flag is not set, which would otherwise repeat
    // the same row forever.
    if (cursor.MoveNext() == 0) break;
  }
}

// Newer servers deliver finished index descriptions from one read, and each live index takes over
// its own. The 2000 generation gives only names here, and each index is then created from its
// name.
void CKRMSSQLTable::LoadIndexes() {
  if (m_pConnection->GetMSSQLVersion() != 0) {
    // One statement for all of them, each column its own row.
    for (auto& read : kr::ReadLiveIndexes(m_pConnection, m_strSchema, m_strTableName)) {
      auto index = std::make_unique<CKRMSSQLIndex>();
      index->Create(this, std::move(read));
      m_arrIndexes.push_back(std::move(index));
    }
    m_nIndexCount = static_cast<int32_t>(m_arrIndexes.size());
    return;
  }
  CKRMSSQLRecordsetQuery cursor;
  // Schema and table form a single literal, because sp_helpindex takes the qualified table name as
  // one argument. It returns one row per index with the name in the first column, hence the read
  // by position 0.
  cursor.Create(m_pConnection,
                u" EXEC sp_helpindex N'" + kr::IdentifierInLiteral(m_strSchema) + u"." +
                    kr::IdentifierInLiteral(m_strTableName) + u"';",
                cadoOpenProcedure);
  KRStringList names;
  // Read to the end: the count of a streamed result is not known.
  if (cursor.GetEOF() == 0 && cursor.MoveFirst() != 0) {
    while (cursor.GetEOF() == 0) {
      names.push_back(kr::RowText(cursor, 0));
      if (cursor.MoveNext() == 0) break;
    }
  }
  // The list gets its full length and count before any index is created. While index i is being
  // created, the later entries exist but are not yet filled.
  for (size_t i = 0; i < names.size(); ++i) m_arrIndexes.push_back(std::make_unique<CKRMSSQLIndex>());
  m_nIndexCount = static_cast<int32_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) m_arrIndexes[i]->Create(this, names[i]);
}

// Follows the same two paths as LoadIndexes. On newer servers the schema of the referenced table
// is passed along with the key, since it can differ from this table's own; the older path passes
// only the constraint name.
void CKRMSSQLTable::LoadForeignKeys() {
  if (m_pConnection->GetMSSQLVersion() != 0) {
    for (auto& read : kr::ReadLiveForeignKeys(m_pConnection, m_strSchema, m_strTableName)) {
      auto key = std::make_unique<CKRMSSQLForeignKey>();
      key->Create(this, std::move(read.info), read.referencedSchema);
      m_arrForeignKeys.push_back(std::move(key));
    }
    m_nForeignKeyCount = static_cast<int32_t>(m_arrForeignKeys.size());
    return;
  }
  CKRMSSQLRecordsetQuery cursor;
  cursor.Create(m_pConnection,
                KRFormat(u"SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE CONSTRAINT_TYPE "
                         u"='FOREIGN KEY' AND TABLE_NAME =N'%s' AND TABLE_SCHEMA = N'%s'",
                         kr::EscapeLiteral(m_strTableName), kr::EscapeLiteral(m_strSchema)),
                cadoOpenQuery);
  KRStringList names;
  if (cursor.GetEOF() == 0 && cursor.MoveFirst() != 0) {
    while (cursor.GetEOF() == 0) {
      names.push_back(kr::RowText(cursor, KRString(u"CONSTRAINT_NAME")));
      if (cursor.MoveNext() == 0) break;
    }
  }
  // As with the indexes, list and count are complete before the first key is created from its
  // name.
  for (size_t i = 0; i < names.size(); ++i) m_arrForeignKeys.push_back(std::make_unique<CKRMSSQLForeignKey>());
  m_nForeignKeyCount = static_cast<int32_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) m_arrForeignKeys[i]->Create(this, names[i]);
}

// Compares without regard to case, whatever the collation of the database. If a case-sensitive
// database holds both "Id" and "ID", the one earlier in column order is returned for either
// spelling. -1 means not found.
int CKRMSSQLTable::GetFieldIndexByName(KRString name) {
  for (size_t i = 0; i < m_arrFields.size(); ++i)
    if (m_arrFields[i] && kr::EqualsNoCase(m_arrFields[i]->GetFieldName(), name)) return static_cast<int>(i);
  return -1;
}

int CKRMSSQLTable::GetIndexIndexByName(KRString name) {
  for (size_t i = 0; i < m_arrIndexes.size(); ++i)
    if (m_arrIndexes[i] && kr::EqualsNoCase(m_arrIndexes[i]->GetIndexName(), name)) return static_cast<int>(i);
  return -1;
}

int CKRMSSQLTable::GetForeignKeyIndex(KRString name) {
  for (size_t i = 0; i < m_arrForeignKeys.size(); ++i)
    if (m_arrForeignKeys[i] && kr::EqualsNoCase(m_arrForeignKeys[i]->GetForeignKeyName(), name))
      return static_cast<int>(i);
  return -1;
}

int CKRMSSQLTable::GetFieldIdByName(KRString /*name*/) { return 0; }
int CKRMSSQLTable::GetForeignIdByName(KRString /*name*/) { return 0; }
int CKRMSSQLTable::GetIndexIdByName(KRString /*name*/) { return 0; }

int CKRMSSQLTable::GetFieldCount() { return m_nFieldCount; }
int CKRMSSQLTable::GetIndexCount() { return m_nIndexCount; }
int CKRMSSQLTable::GetForeignKeyCount() { return m_nForeignKeyCount; }

// The table keeps ownership. The pointer is null for a bad position and otherwise lasts until the
// next Create, reload or the table's destruction.
CKRMSSQLField* CKRMSSQLTable::GetMSSQLField(int position) {
  return InRange(m_arrFields, position) ? m_arrFields[static_cast<size_t>(position)].get() : nullptr;
}
CKRMSSQLIndex* CKRMSSQLTable::GetMSSQLIndex(int position) {
  return InRange(m_arrIndexes, position) ? m_arrIndexes[static_cast<size_t>(position)].get() : nullptr;
}
CKRMSSQLForeignKey* CKRMSSQLTable::GetMSSQLForeignKey(int position) {
  return InRange(m_arrForeignKeys, position) ? m_arrForeignKeys[static_cast<size_t>(position)].get() : nullptr;
}

CKRField* CKRMSSQLTable::GetField(int position) { return GetMSSQLField(position); }
CKRIndex* CKRMSSQLTable::GetIndex(int position) { return GetMSSQLIndex(position); }
CKRForeignKey* CKRMSSQLTable::GetForeignKey(int position) { return GetMSSQLForeignKey(position); }

// A bad position gives an empty name rather than an exception; the index and foreign key versions
// below do the same.
KRString CKRMSSQLTable::GetFieldName(int position) {
  CKRMSSQLField* field = GetMSSQLField(position);
  return field ? field->GetFieldName() : KRString();
}
KRString CKRMSSQLTable::GetIndexName(int position) {
  CKRMSSQLIndex* index = GetMSSQLIndex(position);
  return index ? index->GetIndexName() : KRString();
}
KRString CKRMSSQLTable::GetForeignKeyName(int position) {
  CKRMSSQLForeignKey* key = GetMSSQLForeignKey(position);
  return key ? key->GetForeignKeyName() : KRString();
}

KRString CKRMSSQLTable::GetTableName() { return m_strTableName; }

KRString CKRMSSQLTable::GetFullTableName() {
  return kr::FullTableName(m_strSchema, m_strTableName);
}

CKRDatabaseConnection* CKRMSSQLTable::GetDatabaseConnection() { return m_pConnection; }
CKRTableSet* CKRMSSQLTable::GetTableSet() { return m_pTableSet; }

// Renames on the server, refreshes the catalog and then loads this table again under the new name.
// The old name goes in qualified and bracketed, but the new one goes in bare: sp_rename takes it
// literally, so brackets or a schema prefix would become part of the name.
int CKRMSSQLTable::SetTableName(KRString name) {
  if (m_pTableSet == nullptr || m_pConnection == nullptr) throw CKRMSSQLException();
  // In the table's own schema, which need not be the catalog's.
  m_pConnection->RunSQL(KRFormat(u"exec sp_rename N'%s' , N'%s'", kr::EscapeLiteral(GetFullTableName()),
                                 kr::EscapeLiteral(name)));
  // The catalog's list of tables names the table anew.
  m_pTableSet->Create(m_pConnection);
  // Has to follow the rename, because loading looks the table up by the name given here. The
  // schema stays, as sp_rename does not move a table.
  Create(m_pTableSet, name, m_strSchema, 0);
  return 1;
}

// Builds one ALTER TABLE ... ADD from the description, in the order type, nullability, default,
// extra text. The description is only read and stays with the caller. The one returned earlier by
// GetTableInfo does not gain the column.
int CKRMSSQLTable::AddFieldEx(CKRFieldInfo* field, int reload) {
  if (field == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  auto* column = dynamic_cast<CKRMSSQLFieldInfo*>(field);
  if (column == nullptr || field->GetDBType() != MSSQL) throw CKRMSSQLException();
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  kr::RefuseComputedColumn(column, GetFullTableName());
  // An identity is never NULL: the server refuses a nullable one.
  const bool identity = column->GetAutoIncrement() != 0;
  const KRString nullText = column->GetNULLable() != 0 && !identity ? u"NULL" : u"NOT NULL";
  KRString defaultText;
  // A default of NULL is written only for a nullable column. On a NOT NULL column it would
  // contradict the column, so no DEFAULT clause appears at all.
  if (column->HaveDefault() != 0) {
    if (!column->GetDefault()->IsNull())
      defaultText = u"DEFAULT " + kr::DefaultClauseOf(*column);
    else if (kr::EqualsNoCase(nullText, u"NULL"))
      defaultText = u"DEFAULT NULL";
  }
  // An identity column keeps its identity whichever way the description
  // came by it, with its own start and step (the extra text of a
  // description made an identity holds only the default IDENTITY(1,1)).
  KRString extra = column->GetSQLTypeExtra();
  if (identity) {
    // The search runs on an upper-case copy, and the position found is applied to the original
    // text. In "X IDENTITY(1,1)" the word starts at 2 and the bracket closes at 14, so 13
    // characters go and "X" remains, to be followed by the column's own identity clause. Without a
    // closing bracket everything from the word onwards is removed.
    const size_t at = kr::ToUpper(extra).find(u"IDENTITY");
    if (at != KRString::npos) {
      const size_t close = extra.find(u')', at);
      extra.erase(at, close == KRString::npos ? KRString::npos : close - at + 1);
      extra = kr::Trim(extra);
    }
    extra = extra.empty() ? column->IdentityClause() : extra + u" " + column->IdentityClause();
  }
  m_pConnection->RunSQL(KRFormat(u"ALTER TABLE %s ADD %s %s %s %s %s", GetFullTableName(),
                                 kr::QuoteIdentifier(column->GetName()),
                                 kr::ColumnTypeText(*column, m_pConnection->GetMSSQLVersion() != 0), nullText,
                                 defaultText, extra));
  if (reload != 0) Reload();
  return 1;
}

// A null index and an index of another database type raise different error codes. The description
// is only read to build the statement and stays with the caller.
int CKRMSSQLTable::AddIndexEx(CKRIndexInfo* index, int reload) {
  if (index == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(index);
  if (sqlIndex == nullptr || index->GetDBType() != MSSQL) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  m_pConnection->RunSQL(AddIndexStatement(*sqlIndex));
  if (reload != 0) Reload();
  return 1;
}

// Keys and unique constraints become "ALTER TABLE [dbo].[T] ADD CONSTRAINT ...", everything else a
// CREATE INDEX. An index marked as a unique constraint whose unique flag has been cleared takes
// the second way, since a constraint cannot express it.
KRString CKRMSSQLTable::AddIndexStatement(CKRMSSQLIndexInfo& index) {
  // A primary key is a constraint of the table: CREATE INDEX would make a
  // plain unique index of it, and the table would lose its key.
  // A unique constraint stays a constraint as long as it stays unique.
  if (index.GetPrimaryKey() != 0 || (index.GetUniqueConstraint() != 0 && index.GetUnique() != 0))
    return u"ALTER TABLE " + GetFullTableName() + u" ADD " + index.BuildIndexInfo();
  // On this table, whatever table and schema the description comes from (a
  // description of its own has no table at all).
  return index.CreateCommandIndex(m_strSchema, m_strTableName, OlderServer());
}

// Returns 0 without contacting the server when the key yields no clause, otherwise the result of
// RunSQL. The key passed in stays with the caller.
int CKRMSSQLTable::AddForeignKeyEx(CKRForeignKeyInfo* foreignKey, int reload) {
  if (foreignKey == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  auto* key = dynamic_cast<CKRMSSQLForeignKeyInfo*>(foreignKey);
  if (key == nullptr || foreignKey->GetDBType() != MSSQL) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  // The referenced table is taken to lie in this table's schema.
  const KRString statement = AddForeignKeyStatement(*key, m_strSchema, false);
  // A key that cannot be resolved has no clause; "ADD" alone would be refused.
  if (statement.empty()) return 0;
  const int result = m_pConnection->RunSQL(statement);
  // The description is missing before the first Create, or if building it in GetTableInfo failed
  // after the old one was released; then there is nothing to update.
  if (result != 0 && m_pTableInfo) {
    // The description handed out gains the key; it is not rebuilt, which
    // would free the one the host holds (and maybe the key given).
    auto copy = std::make_unique<CKRMSSQLForeignKeyInfo>(*key);
    // The description takes ownership of the copy, so the caller's key and the stored one are
    // freed independently.
    m_pTableInfo->AddForeignKey(copy.release());
  }
  if (reload != 0) Reload();
  return result;
}

// WITH NOCHECK adds the key without testing rows already in the table; later inserts and updates
// are still checked. The empty result lets callers tell an unbuildable key from a statement.
KRString CKRMSSQLTable::AddForeignKeyStatement(CKRMSSQLForeignKeyInfo& key, const KRString& referencedSchema,
                                               bool noCheck) {
  const KRString clause = key.MSSQLBuildQuery(referencedSchema);
  if (clause.empty()) return {};
  return KRFormat(noCheck ? u"ALTER TABLE %s WITH NOCHECK ADD %s " : u"ALTER TABLE %s ADD %s ", GetFullTableName(),
                  clause);
}

// Turns the position into a name first, because the DROP statements address columns by name.
// Positions refer to the last load.
int CKRMSSQLTable::RemoveField(int position, int reload) { return RemoveField(GetFieldName(position), reload); }

// For a column c with default constraint DF_c, the constraint is dropped first and then the
// column, as one transaction. Without a default only the DROP COLUMN runs.
int CKRMSSQLTable::RemoveField(KRString name, int reload) {
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  // The server refuses to drop a column that still has a default constraint.
  const KRString constraint = kr::DefaultConstraintName(m_pConnection, m_strSchema, m_strTableName, name);
  const KRString dropColumn = u"ALTER TABLE " + GetFullTableName() + u" DROP COLUMN " + kr::QuoteIdentifier(name);
  // Both or neither: a refused DROP COLUMN (an indexed column) must not
  // leave the column without its default.
  m_pConnection->RunSQL(
      constraint.empty()
          ? dropColumn
          : kr::InOneTransaction({u"ALTER TABLE " + GetFullTableName() + u" DROP CONSTRAINT " +
                                      kr::QuoteIdentifier(constraint),
                                  dropColumn}));
  if (reload != 0) Reload();
  return 1;
}

int CKRMSSQLTable::RemoveIndex(int position, int reload) { return RemoveIndex(GetIndexName(position), reload); }

int CKRMSSQLTable::RemoveIndex(KRString name, int reload) {
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  m_pConnection->RunSQL(DropIndexStatement(name));
  if (reload != 0) Reload();
  return 1;
}

// The key test comes before the version test because a key's index must be dropped as a constraint
// on either generation. For a plain index IX on dbo.T the result is "DROP INDEX [IX] ON
// [dbo].[T]", or "DROP INDEX [T].[IX]" on the 2000 generation.
KRString CKRMSSQLTable::DropIndexStatement(const KRString& name) {
  // The server refuses DROP INDEX on the index of a primary key or unique constraint.
  if (kr::IsKeyConstraint(m_pConnection, m_strSchema, m_strTableName, name))
    return KRFormat(u"ALTER TABLE %s DROP CONSTRAINT %s", GetFullTableName(), kr::QuoteIdentifier(name));
  // The 2000 generation knows only the table-qualified form.
  if (OlderServer()) return KRFormat(u"DROP INDEX %s.%s", kr::QuoteIdentifier(m_strTableName), kr::QuoteIdentifier(name));
  return KRFormat(u"DROP INDEX %s ON %s", kr::QuoteIdentifier(name), GetFullTableName());
}

int CKRMSSQLTable::RemoveForeignKey(int position, int reload) {
  return RemoveForeignKey(GetForeignKeyName(position), reload);
}

int CKRMSSQLTable::RemoveForeignKey(KRString name, int reload) {
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  // Unlike RemoveField and RemoveIndex, which return 1 once the statement has run, this passes on
  // the result of RunSQL.
  const int result = m_pConnection->RunSQL(DropForeignKeyStatement(name));
  if (reload != 0) Reload();
  return result;
}

KRString CKRMSSQLTable::DropForeignKeyStatement(const KRString& name) {
  return KRFormat(u"ALTER TABLE %s DROP CONSTRAINT %s", GetFullTableName(), kr::QuoteIdentifier(name));
}

// The live column performs the rename and handles the reload. 0 means there is no column at that
// position, and nothing was sent to the server.
int CKRMSSQLTable::RenameField(int position, KRString newName, int reload) {
  CKRMSSQLField* field = GetMSSQLField(position);
  if (field == nullptr) return 0;
  return field->SetFieldName(std::move(newName), reload);
}

// Finds the column without regard to case; an unknown name returns 0 and sends nothing.
int CKRMSSQLTable::RenameField(KRString oldName, KRString newName, int reload) {
  const int position = GetFieldIndexByName(oldName);
  if (position < 0) return 0;
  return RenameField(position, std::move(newName), reload);
}

// TRUNCATE TABLE also sets an identity column back to its seed, and the server refuses it while a
// foreign key of another table references this one. The structure does not change, so no reload is
// needed.
int CKRMSSQLTable::ClearAll() {
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  return m_pConnection->RunSQL(u"TRUNCATE TABLE " + GetFullTableName());
}

// Without a connection the answer is false, so statements take the newer form.
bool CKRMSSQLTable::OlderServer() const { return m_pConnection != nullptr && m_pConnection->GetMSSQLVersion() == 0; }

// The table owns the returned description. Each call frees the previous one, so a host must not
// keep an older pointer across calls; a reload alone does not invalidate it.
CKRTableInfo* CKRMSSQLTable::GetTableInfo() {
  m_pTableInfo.reset();
  m_pTableInfo = BuildTableInfo();
  return m_pTableInfo.get();
}

// Copies the descriptions held by the live objects, so the result shares none of them and outlives
// a reload. It reflects the last load, not the server's present state.
std::unique_ptr<CKRMSSQLTableInfo> CKRMSSQLTable::BuildTableInfo() {
  auto built = std::make_unique<CKRMSSQLTableInfo>();
  CKRMSSQLTableInfo& description = *built;
  description.SetName(m_strTableName);
  description.SetSrcName(m_strTableName);
  description.SetTableSchema(m_strSchema);
  for (auto& field : m_arrFields) {
    if (!field) continue;
    // The copy is handed over to the description, as are the index and key copies below. The cast
    // is unchecked and relies on live SQL Server columns holding SQL Server descriptions.
    description.AddField(new CKRMSSQLFieldInfo(*static_cast<CKRMSSQLFieldInfo*>(field->GetFieldInfo())));
  }
  for (auto& index : m_arrIndexes) {
    if (!index) continue;
    description.AddIndex(new CKRMSSQLIndexInfo(*static_cast<CKRMSSQLIndexInfo*>(index->GetIndexInfo())));
  }
  for (auto& key : m_arrForeignKeys) {
    if (!key) continue;
    description.AddForeignKey(
        new CKRMSSQLForeignKeyInfo(*static_cast<CKRMSSQLForeignKeyInfo*>(key->GetForeignKeyInfo())));
  }
  // Runs only after all columns, indexes and keys have been added, so the identifiers are updated
  // against the complete description rather than a partly filled one.
  for (CKRIndexInfo* index : description.GetIndexes()) index->UpdateFieldIDs();
  for (CKRForeignKeyInfo* key : description.GetForeignKeys()) key->UpdateFieldIDs();
  return built;
}

// Reads sysobjects, which both server generations offer, so no version branch is needed. xtype 'U'
// keeps views and other objects out. Without a connection it returns 0 instead of throwing.
long CKRMSSQLTable::GetTableId() {
  if (m_pConnection == nullptr) return 0;
  CKRMSSQLRecordsetQuery cursor;
  cursor.Create(m_pConnection,
                KRFormat(u"SELECT [name] , id FROM sysobjects where xtype = 'U' AND [name] = N'%s'",
                         kr::EscapeLiteral(m_strTableName)),
                cadoOpenQuery);
  if (cursor.GetEOF() != 0 || cursor.GetRecordCount() != 1) return 0;
  return kr::RowLong(cursor, KRString(u"id"));
}

// There is no type filter, so the identifier of a view, key or procedure gives its name as well.
// No connection and no match both give an empty name.
KRString CKRMSSQLTable::GetObjectNameById(long id) {
  if (m_pConnection == nullptr) return {};
  CKRMSSQLRecordsetQuery cursor;
  cursor.Create(m_pConnection, KRFormat(u"SELECT [name] , id from sysobjects  WHERE ( id = %d )", id), cadoOpenQuery);
  if (cursor.GetEOF() != 0 || cursor.GetRecordCount() < 1) return {};
  return kr::RowText(cursor, KRString(u"name"));
}

// Defines the exported GetDBTable and FreeDBTable that the header declares, with CKRMSSQLTable as
// the concrete type behind the CKRTable interface.
KR_FACTORY_PAIR(GetDBTable, FreeDBTable, CKRTable, CKRMSSQLTable)
