/*
 * Keeps a cursor over the base tables of one SQL Server schema and turns requests on whole tables
 * into T-SQL text for the bound connection. Create must come first: it stores the connection,
 * reads the schema from the settings and opens the list that the cursor methods walk. The changing
 * methods compose a statement from m_strSchema and a table name and send it through Run, which
 * gives 0 without a connection; where a refresh argument is nonzero, the list is then loaded
 * again. AddTableEx is the longest path, collecting columns, keys and indexes into one batch
 * before anything is sent.
 */
#include "catalog/KRMSSQLTableSet.h"

#include "catalog/KRComputedColumns.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRTransactions.h"
#include "connection/KRDatabaseConnectionInfo.h"
#include "data/KRFilterInfo.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "model/KRFieldInfo.h"
#include "model/KRTableInfo.h"

namespace {

bool IsSpatialType(const KRString& type) {
  return kr::EqualsNoCase(type, u"GEOMETRY") || kr::EqualsNoCase(type, u"GEOGRAPHY");
}

// Being noreturn lets callers use a cast pointer right after the check without a further test.
[[noreturn]] void ThrowWrongKind() { throw CKRMSSQLException(u"Error Data Base Type", 1); }

}  // namespace

CKRMSSQLTableSet::CKRMSSQLTableSet() : m_pConnection(nullptr), m_strSchema(kr::SchemaOrDbo({})) {}

CKRMSSQLTableSet::CKRMSSQLTableSet(const CKRMSSQLTableSet& other)
    : CKRTableSet(other),
      m_pConnection(other.m_pConnection),
      m_rsTables(other.m_rsTables),
      m_strSchema(other.m_strSchema) {}

// The base class holds no data, so copying these three members is the whole assignment.
CKRMSSQLTableSet& CKRMSSQLTableSet::operator=(const CKRMSSQLTableSet& other) {
  if (this != &other) {
    m_pConnection = other.m_pConnection;
    m_rsTables = other.m_rsTables;
    m_strSchema = other.m_strSchema;
  }
  return *this;
}

CKRMSSQLTableSet::~CKRMSSQLTableSet() = default;

// The cast gives null for a null pointer as well as for another kind of connection, so both are
// refused alike.
void CKRMSSQLTableSet::Create(CKRDatabaseConnection* connection) {
  auto* sqlConnection = dynamic_cast<CKRMSSQLDatabaseConnection*>(connection);
  if (sqlConnection == nullptr) ThrowWrongKind();
  Create(sqlConnection);
}

void CKRMSSQLTableSet::Create(CKRMSSQLDatabaseConnection* connection) {
  if (connection == nullptr) ThrowWrongKind();
  // The schema must be read before the query is built, because the query filters on it.
  RefreshSchema(connection);
  // Column 0 has to stay the table name: GetTableName and MoveTo read it by position. The two
  // excluded names are tables that SQL Server tools create for database diagrams.
  const KRString query = KRFormat(
      u"SELECT [TABLE_NAME], [TABLE_SCHEMA] FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE='BASE TABLE' AND "
      u"([TABLE_NAME] != 'sysdiagrams' AND [TABLE_NAME]!= 'dtproperties' AND [TABLE_SCHEMA] = N'%s') ORDER By "
      u"[TABLE_NAME]",
      kr::EscapeLiteral(m_strSchema));
  m_pConnection = connection;
  m_rsTables.Create(connection, query, cadoOpenQuery);
}

// Without a connection or settings the schema read last stays in force.
void CKRMSSQLTableSet::RefreshSchema(CKRMSSQLDatabaseConnection* connection) {
  if (connection == nullptr) return;
  CKRDatabaseConnectionInfo* settings = connection->GetDatabaseConnectionInfo();
  if (settings == nullptr) return;
  // An empty schema is the default one: "[]" is a name the server refuses.
  const KRString schema = settings->GetSchema();
  m_strSchema = kr::SchemaOrDbo(schema);
}

// Going through Create also picks up a schema changed in the settings since the last load.
void CKRMSSQLTableSet::Reload() {
  if (m_pConnection != nullptr) Create(m_pConnection);
}

int CKRMSSQLTableSet::Run(const KRString& statement) {
  return m_pConnection != nullptr ? m_pConnection->RunSQL(statement) : 0;
}

KRString CKRMSSQLTableSet::GetTableName() { return kr::VariantText(m_rsTables.GetFieldValue(0)); }

// Checks the description and builds the whole text before Run is called, so a description refused
// with an exception leaves the server untouched. The description itself is not left alone: the
// clustered flags of its indexes may change.
int CKRMSSQLTableSet::AddTableEx(CKRTableInfo* table, int refresh) {
  RefreshSchema(m_pConnection);
  if (table == nullptr || table->GetFieldCount() == 0) throw CKRMSSQLException(u"No fields in table", 2);
  if (table->GetDBType() != MSSQL) ThrowWrongKind();
  const KRString tableName = table->GetName();

  KRString columns;
  bool spatial = false;
  for (CKRFieldInfo* field : table->GetFields()) {
    // Unselected fields are skipped before the type check, while the index loops below check even
    // unselected indexes.
    if (field == nullptr || field->GetSelected() == 0) continue;
    if (field->GetDBType() != MSSQL) ThrowWrongKind();
    kr::RefuseComputedColumn(field, kr::QualifiedName(m_strSchema, tableName));
    if (IsSpatialType(field->GetSQLType())) spatial = true;
    const KRString definition = KRFormat(u"%s %s ", kr::QuoteIdentifier(field->GetName()), field->GetSQLTypeString());
    if (!columns.empty()) columns += u",";
    columns += definition;
  }

  // A spatial index needs a clustered primary key on its table, and a table
  // has one clustered index only: with a spatial column the primary key is
  // marked clustered and, where there is one, every other index non-clustered.
  bool primaryKey = false;
  // This needs its own pass: an index listed ahead of the primary key must already know that there
  // is one.
  for (CKRIndexInfo* index : table->GetIndexes())
    if (index != nullptr && index->GetSelected() != 0 && index->GetPrimaryKey() != 0) primaryKey = true;
  for (CKRIndexInfo* index : table->GetIndexes()) {
    if (index == nullptr) continue;
    auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(index);
    if (sqlIndex == nullptr || index->GetDBType() != MSSQL) ThrowWrongKind();
    // The flags are settled before the index texts are built below. With a spatial column and no
    // selected primary key, the other indexes keep the setting they came with.
    if (spatial && index->GetPrimaryKey() != 0) sqlIndex->SetClustered(1);
    if (spatial && index->GetPrimaryKey() == 0 && primaryKey) sqlIndex->SetClustered(0);
    // The primary key becomes part of CREATE TABLE itself; the other selected indexes follow as
    // statements of their own.
    if (index->GetSelected() != 0 && index->GetPrimaryKey() != 0) columns += u" " + sqlIndex->BuildIndexInfo();
  }

  // The indexes go on the table as it is created, in the catalog's schema.
  std::vector<KRString> after;
  // Version 0 takes the overload that is given the table name, preferably from the index's own
  // table description. Without a connection the other overload is used.
  const bool older = m_pConnection != nullptr && m_pConnection->GetMSSQLVersion() == 0;
  for (CKRIndexInfo* index : table->GetIndexes()) {
    if (index == nullptr) continue;
    auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(index);
    if (sqlIndex == nullptr || index->GetDBType() != MSSQL) ThrowWrongKind();
    if (index->GetSelected() != 0 && index->GetPrimaryKey() == 0)
      after.push_back(older ? sqlIndex->CreateCommandIndex(m_strSchema, sqlIndex->GetTableInfo() != nullptr
                                                                            ? sqlIndex->GetTableInfo()->GetName()
                                                                            : tableName,
                                                           true)
                            : sqlIndex->CreateCommandIndex(m_strSchema));
  }

  for (CKRForeignKeyInfo* key : table->GetForeignKeys()) {
    if (key == nullptr || key->GetSelected() == 0) continue;
    auto* sqlKey = dynamic_cast<CKRMSSQLForeignKeyInfo*>(key);
    if (sqlKey == nullptr || key->GetDBType() != MSSQL) ThrowWrongKind();
    // The referenced tables are created in the same schema as this one.
    const KRString clause = sqlKey->MSSQLBuildQuery(m_strSchema);
    // A key that cannot be resolved adds nothing: no empty entry in the
    // column list, and no check switch for a constraint that is not made.
    if (clause.empty()) continue;
    if (!columns.empty()) columns += u",";
    columns += clause;
    // CREATE TABLE cannot make a constraint that is switched off, so the enforcement setting
    // follows as an ALTER TABLE once the table exists.
    KRString check = u" ALTER TABLE " + kr::QuoteIdentifier(m_strSchema) + u"." + kr::QuoteIdentifier(tableName);
    check += sqlKey->GetEnforceIntegrity() != 0 ? u" CHECK CONSTRAINT " : u" NOCHECK CONSTRAINT ";
    check += kr::QuoteIdentifier(key->GetName()) + u";";
    after.push_back(check);
  }

  const KRString create = KRFormat(u"CREATE TABLE %s (%s);", kr::QualifiedName(m_strSchema, tableName), columns);
  // With statements after it, all in one transaction: a refused index must
  // not leave the table behind without it (a retry would find the table).
  KRString batch;
  if (after.empty()) {
    batch = create + u" ";
  } else {
    // The CREATE TABLE goes first, since the statements after it work on the new table.
    std::vector<KRString> statements{create};
    statements.insert(statements.end(), after.begin(), after.end());
    batch = kr::InOneTransaction(statements);
  }
  // Run also gives 0 without a connection, so a catalog that was never bound ends up here too.
  if (Run(batch) == 0) throw CKRMSSQLException(u"Error in creating MS SQL Table", 1);
  if (refresh != 0) Reload();
  return 1;
}

int CKRMSSQLTableSet::RenameTable(KRString newName, int refresh) {
  return RenameTable(GetTableName(), std::move(newName), refresh);
}

int CKRMSSQLTableSet::RenameTable(KRString oldName, KRString newName, int refresh) {
  if (oldName.empty()) return 0;
  // The old name carries the catalog's schema, else the server looks for the
  // table in the user's default schema. Unicode literals keep any name intact.
  const KRString oldFullName = kr::EscapeLiteral(kr::QualifiedName(m_strSchema, oldName));
  // The new name is escaped as a literal but not quoted or given a schema: sp_rename takes it as
  // it stands, and brackets would become part of the name.
  const int result = Run(KRFormat(u"exec sp_rename N'%s' , N'%s'", oldFullName, kr::EscapeLiteral(newName)));
  // The list is loaded again even when the rename failed; the result still tells the caller which
  // it was.
  if (refresh != 0) Reload();
  return result;
}

int CKRMSSQLTableSet::RemoveTable(int refresh) { return RemoveTable(GetTableName(), refresh); }

// The schema is used as last read, without asking the settings again. An empty name, such as one
// from an empty cursor field, sends nothing.
int CKRMSSQLTableSet::RemoveTable(KRString tableName, int refresh) {
  if (tableName.empty()) return 0;
  const int result = Run(u"DROP TABLE " + kr::QualifiedName(m_strSchema, tableName));
  if (refresh != 0) Reload();
  return result;
}

// The server refuses TRUNCATE on a table that a foreign key of another table references;
// DeleteRecords uses DELETE, which has no such rule.
int CKRMSSQLTableSet::TruncateTable(KRString tableName) {
  if (tableName.empty()) return 0;
  return Run(u"TRUNCATE TABLE " + kr::QualifiedName(m_strSchema, tableName));
}

void CKRMSSQLTableSet::DeleteRecords(KRString tableName, CKRFilterInfo* filter) {
  if (tableName.empty()) return;
  KRString statement = u"DELETE FROM " + kr::QualifiedName(m_strSchema, tableName);
  // Without a filter, or with one that has no items, no WHERE is added and the statement covers
  // every row.
  if (filter != nullptr && filter->GetItemCount() > 0) statement += KRFormat(u" WHERE %s", filter->BuildQuery());
  Run(statement);
}

int CKRMSSQLTableSet::GetEOF() { return m_rsTables.GetEOF(); }
int CKRMSSQLTableSet::MoveFirst() { return m_rsTables.MoveFirst(); }
int CKRMSSQLTableSet::MoveNext() { return m_rsTables.MoveNext(); }
int CKRMSSQLTableSet::MovePrev() { return 0; }

// Searches from the first row and moves the catalog's own cursor: after a miss it stands at the
// end, not where it was before.
int CKRMSSQLTableSet::MoveTo(KRString tableName) {
  if (m_rsTables.GetRecordCount() == 0) return 0;
  if (m_rsTables.MoveFirst() == 0) return 0;
  while (m_rsTables.GetEOF() == 0) {
    if (kr::EqualsNoCase(kr::VariantText(m_rsTables.GetFieldValue(0)), tableName)) return 1;
    m_rsTables.MoveNext();
  }
  return 0;
}

CKRMSSQLDatabaseConnection* CKRMSSQLTableSet::GetDatabaseConnection() { return m_pConnection; }

// Reads the settings again but does not reload, so the list may still show the tables of the
// former schema.
KRString CKRMSSQLTableSet::GetTableSchema() {
  RefreshSchema(m_pConnection);
  return m_strSchema;
}

KRString CKRMSSQLTableSet::CorrectName(KRString /*name*/) { return {}; }

KRString CKRMSSQLTableSet::GetSpecialSymbols() {
  return m_pConnection != nullptr ? m_pConnection->GetSpecialSymbols() : KRString();
}

KRString CKRMSSQLTableSet::GetTableSchemaByTableName(KRString tableName) {
  if (m_pConnection == nullptr) return {};
  // A recordset of its own keeps m_rsTables in place. The query has no schema condition, and the
  // first row with the name wins if several schemas have such a table.
  CKRMSSQLRecordsetQuery query;
  query.Create(m_pConnection,
               u"SELECT TABLE_NAME, TABLE_SCHEMA FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE='BASE TABLE' AND "
               u"([TABLE_NAME] != 'sysdiagrams' AND [TABLE_NAME]!= 'dtproperties') ORDER By [TABLE_NAME]",
               cadoOpenQuery);
  const long count = query.GetRecordCount();
  if (count < 1) return {};
  query.MoveFirst();
  for (long i = 0; i < count && query.GetEOF() == 0; ++i) {
    if (kr::VariantText(query.GetFieldValue(0)) == tableName) return kr::VariantText(query.GetFieldValue(1));
    query.MoveNext();
  }
  return {};
}

KR_FACTORY_PAIR(GetDBTableSet, FreeDBTableSet, CKRTableSet, CKRMSSQLTableSet)
