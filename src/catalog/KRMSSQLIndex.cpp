#include "catalog/KRMSSQLIndex.h"

#include "catalog/KRCatalogRows.h"
#include "catalog/KRCatalogViews.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRTransactions.h"
#include "connection/KRDatabaseConnectionInfo.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "types/KRMSSQLTableInfo.h"

CKRMSSQLIndex::CKRMSSQLIndex() : m_pIndexInfo(std::make_unique<CKRMSSQLIndexInfo>()) {}

CKRMSSQLIndex::~CKRMSSQLIndex() = default;

void CKRMSSQLIndex::Create(CKRMSSQLTable* table, std::unique_ptr<CKRMSSQLIndexInfo> description) {
  if (table == nullptr || !description) throw CKRMSSQLException(KRERR_MEMORY);
  m_pTable = table;
  m_pConnection = table->GetMSSQLConnection();
  m_pIndexInfo = std::move(description);
}

void CKRMSSQLIndex::Create(CKRMSSQLTable* table, KRString name) {
  if (table == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  m_pIndexInfo = std::make_unique<CKRMSSQLIndexInfo>();
  m_pTable = table;
  m_pConnection = table->GetMSSQLConnection();
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  if (m_pConnection->GetMSSQLVersion() == 0) {
    Read2000(name);
    return;
  }
  std::vector<std::unique_ptr<CKRMSSQLIndexInfo>> indexes =
      kr::ReadLiveIndexes(m_pConnection, table->GetSchema(), table->GetTableName());
  if (indexes.empty()) throw CKRMSSQLException(u"Invalid index name", 13);
  for (auto& index : indexes) {
    if (kr::EqualsNoCase(index->CKRObjectInfo::GetName(), name)) {
      m_pIndexInfo = std::move(index);
      return;
    }
  }
  // No columns and no flags; the index still answers to its name.
  m_pIndexInfo->CKRObjectInfo::SetName(name);
  m_pIndexInfo->SetSrcName(name);
}

void CKRMSSQLIndex::Read2000(const KRString& name) {
  CKRMSSQLTable* table = m_pTable;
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
  // reloads nor the description the host holds are touched. The table
  // itself is not reloaded here, so this live index stays valid.
  std::unique_ptr<CKRMSSQLTableInfo> owner = table->BuildTableInfo();
  if (position < 0 || position >= owner->GetIndexCount()) throw CKRMSSQLException(u"Invalid index name", 13);
  auto* index = static_cast<CKRMSSQLIndexInfo*>(owner->GetIndexes()[static_cast<size_t>(position)]);
  // The index keeps the name it has on the server, or takes exactly the one given.
  index->SetNameAsGiven(true);
  const KRString nameBefore = index->GetName();
  const int primaryKeyBefore = index->GetPrimaryKey();
  const int uniqueBefore = index->GetUnique();

  change(*index);
  // Nothing changes: nothing is sent (a drop and create would rebuild it for nothing).
  if (index->GetName() == nameBefore && index->GetPrimaryKey() == primaryKeyBefore &&
      index->GetUnique() == uniqueBefore)
    return 1;
  if (kr::Trim(index->GetName()).empty()) throw CKRMSSQLException(u"An index needs a name", 0);

  // Dropped and created again in one transaction: when the server refuses
  // the new index (duplicates under a new unique flag), the old one stays.
  std::vector<KRString> statements{table->DropIndexStatement(nameBefore), table->AddIndexStatement(*index)};
  // A disabled index is created again disabled, as it was.
  if (index->GetDisabled() != 0)
    statements.push_back(KRFormat(u"ALTER INDEX %s ON %s DISABLE", kr::QuoteIdentifier(index->GetName()),
                                  table->GetFullTableName()));
  m_pConnection->RunSQL(kr::InOneTransaction(statements));

  // Until it is read again, the description shows what was created.
  const KRString created = index->GetName();
  auto changed = std::make_unique<CKRMSSQLIndexInfo>(*index);
  changed->SetTable(nullptr);
  changed->SetNameAsGiven(false);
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
  return Replace([&](CKRMSSQLIndexInfo& index) { index.SetPrimaryKey(primaryKey != 0 ? 1 : 0); }, reload);
}

int CKRMSSQLIndex::SetUnique(int unique, int reload) {
  return Replace([&](CKRMSSQLIndexInfo& index) { index.SetUnique(unique != 0 ? 1 : 0); }, reload);
}
