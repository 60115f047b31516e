#include "catalog/KRMSSQLIndex.h"

#include "catalog/KRCatalogRows.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "connection/KRDatabaseConnectionInfo.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "types/KRMSSQLTableInfo.h"

CKRMSSQLIndex::CKRMSSQLIndex() : m_pIndexInfo(std::make_unique<CKRMSSQLIndexInfo>()) {}

CKRMSSQLIndex::~CKRMSSQLIndex() = default;

void CKRMSSQLIndex::Create(CKRMSSQLTable* table, KRString name) {
  if (table == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  m_pIndexInfo = std::make_unique<CKRMSSQLIndexInfo>();
  m_pTable = table;
  m_pConnection = table->GetMSSQLConnection();
  if (m_pConnection == nullptr) throw CKRMSSQLException();

  CKRDatabaseConnectionInfo* settings = m_pConnection->GetDatabaseConnectionInfo();
  const bool azure = settings != nullptr && settings->GetIsAzure();
  const KRString tableName = kr::EscapeLiteral(table->GetTableName());
  const KRString schema = kr::EscapeLiteral(table->GetSchema());
  m_Recordset.Create(
      m_pConnection,
      azure ? KRFormat(u"EXEC sp_indexes_100_rowset @TABLE_NAME = N'%s', @TABLE_SCHEMA = N'%s'", tableName, schema)
            : KRFormat(u"EXEC sp_indexes_rowset @table_name = N'%s', @table_schema = N'%s'", tableName, schema),
      cadoOpenProcedure);
  if (m_Recordset.GetRecordCount() == 0) throw CKRMSSQLException(u"Invalid index name", 13);
  m_Recordset.SetFilter(KRString(u"INDEX_NAME"), name);
  m_Recordset.MoveFirst();

  auto info = std::make_unique<CKRMSSQLIndexInfo>();
  if (m_Recordset.GetEOF() != 0) {
    // No columns and no flags; the index still answers to its name.
    info->CKRObjectInfo::SetName(name);
    info->SetSrcName(name);
    m_pIndexInfo = std::move(info);
    return;
  }
  const KRString readName = kr::RowText(m_Recordset, KRString(u"INDEX_NAME"));
  info->CKRObjectInfo::SetName(readName);
  info->SetSrcName(readName);
  // The sort direction is not read: every column counts as ascending.
  while (m_Recordset.GetEOF() == 0) {
    const KRString column = kr::RowText(m_Recordset, KRString(u"COLUMN_NAME"));
    auto* entry = new CKRMSSQLIndexFieldInfo(column, 1, 0, 0);
    entry->SetFieldName(column);
    info->AddIndexField(entry);
    if (m_Recordset.MoveNext() == 0) break;
  }
  m_Recordset.MoveFirst();
  info->SetUnique(kr::RowLong(m_Recordset, KRString(u"UNIQUE")) != 0 ? 1 : 0);
  info->SetPrimaryKey(kr::RowLong(m_Recordset, KRString(u"PRIMARY_KEY")) != 0 ? 1 : 0);
  info->SetClustered(kr::RowLong(m_Recordset, KRString(u"CLUSTERED")) != 0 ? 1 : 0);
  const long fillFactor = kr::RowLong(m_Recordset, KRString(u"FILL_FACTOR"));
  if (fillFactor > 0) info->SetFillFactor(static_cast<int>(fillFactor));
  m_pIndexInfo = std::move(info);
}

KRString CKRMSSQLIndex::GetIndexName() { return m_pIndexInfo->GetName(); }
int CKRMSSQLIndex::GetPrimaryKey() { return m_pIndexInfo->GetPrimaryKey(); }
int CKRMSSQLIndex::GetUnique() { return m_pIndexInfo->GetUnique(); }
int CKRMSSQLIndex::GetFieldCount() { return m_pIndexInfo->GetIndexFieldCount(); }
CKRIndexFieldInfo* CKRMSSQLIndex::GetIndexFieldInfo(int position) { return m_pIndexInfo->GetIndexField(position); }
CKRIndexInfo* CKRMSSQLIndex::GetIndexInfo() { return m_pIndexInfo.get(); }
CKRDatabaseConnection* CKRMSSQLIndex::GetDatabaseConnection() { return m_pConnection; }
CKRTableSet* CKRMSSQLIndex::GetTableSet() { return m_pTable ? m_pTable->GetTableSet() : nullptr; }
CKRTable* CKRMSSQLIndex::GetTable() { return m_pTable; }

template <typename Change>
int CKRMSSQLIndex::Replace(Change change, int reload) {
  if (m_pTable == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  CKRMSSQLTable* table = m_pTable;
  int position = -1;
  for (int i = 0; i < table->GetIndexCount(); ++i)
    if (table->GetMSSQLIndex(i) == this) position = i;
  // The statement needs the index with its table (schema, name and columns):
  // a description of the table of its own, so that neither the table's
  // reloads nor its next description can take it away. The table itself is
  // not reloaded here, so this live index stays valid.
  std::unique_ptr<CKRMSSQLTableInfo> owner(
      new CKRMSSQLTableInfo(*static_cast<CKRMSSQLTableInfo*>(table->GetTableInfo()), 0));
  if (position < 0 || position >= owner->GetIndexCount()) throw CKRMSSQLException(u"Invalid index name", 13);
  auto* index = static_cast<CKRMSSQLIndexInfo*>(owner->GetIndexes()[static_cast<size_t>(position)]);

  // Dropped and created again in one transaction: when the server refuses
  // the new index (duplicates under a new unique flag), the old one stays.
  const KRString drop = table->DropIndexStatement(GetIndexName());
  change(*index);
  m_pConnection->RunSQL(kr::InOneTransaction({drop, table->AddIndexStatement(*index)}));

  // Until it is read again, the description shows what was created.
  const KRString created = index->GetName();
  auto changed = std::make_unique<CKRMSSQLIndexInfo>(*index);
  changed->CKRObjectInfo::SetName(created);
  changed->SetSrcName(created);
  m_pIndexInfo = std::move(changed);
  if (reload != 0) Create(table, created);
  return 1;
}

int CKRMSSQLIndex::SetIndexName(KRString name, int reload) {
  return Replace([&](CKRMSSQLIndexInfo& index) { index.CKRObjectInfo::SetName(name); }, reload);
}

int CKRMSSQLIndex::SetPrimaryKey(int primaryKey, int reload) {
  return Replace([&](CKRMSSQLIndexInfo& index) { index.SetPrimaryKey(primaryKey); }, reload);
}

int CKRMSSQLIndex::SetUnique(int unique, int reload) {
  return Replace([&](CKRMSSQLIndexInfo& index) { index.SetUnique(unique); }, reload);
}
