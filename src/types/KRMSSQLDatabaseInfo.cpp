/*
 * Describes a whole SQL Server database, either as a copy of another such description or converted
 * table by table from another system's. The two key lists point into the tables, so they are
 * filled once the tables are in place and must be refilled when tables, indexes or keys change.
 */
#include "types/KRMSSQLDatabaseInfo.h"

#include "frame/KRFactory.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "types/KRMSSQLTableInfo.h"

CKRMSSQLDatabaseInfo::CKRMSSQLDatabaseInfo() = default;

CKRMSSQLDatabaseInfo::CKRMSSQLDatabaseInfo(CKRMSSQLDatabaseInfo& other, int selectedOnly)
    : CKRDatabaseInfo(other, selectedOnly), m_arrSupportedCharSets(other.m_arrSupportedCharSets) {
  SetSchemaName(other.GetSchemaName());
  // Rebuilt from this object's own tables: pointers taken over from the other description would
  // refer to its indexes and keys.
  FillReferenceListsFromTables();
}

CKRMSSQLDatabaseInfo::~CKRMSSQLDatabaseInfo() = default;

void CKRMSSQLDatabaseInfo::FillReferenceListsFromTables() {
  m_arrPrimaryKeys.clear();
  m_arrForeignKeys.clear();
  for (CKRTableInfo* table : GetTables()) {
    // Takes every index, where CollectObjects takes the primary key alone.
    for (CKRIndexInfo* index : table->GetIndexes()) m_arrPrimaryKeys.push_back(index);
    for (CKRForeignKeyInfo* key : table->GetForeignKeys()) m_arrForeignKeys.push_back(key);
  }
}

DBTypes CKRMSSQLDatabaseInfo::GetDBType() { return MSSQL; }

KRTypeErrors CKRMSSQLDatabaseInfo::GetCorrect() { return TE_OK; }

CKRObjectInfo* CKRMSSQLDatabaseInfo::Clone(int selectedOnly) { return new CKRMSSQLDatabaseInfo(*this, selectedOnly); }

bool CKRMSSQLDatabaseInfo::operator==(CKRObjectInfo& /*other*/) { return true; }

bool CKRMSSQLDatabaseInfo::operator!=(CKRObjectInfo& /*other*/) { return false; }

bool CKRMSSQLDatabaseInfo::GetIsEngineThreadSafe() { return false; }

int CKRMSSQLDatabaseInfo::GetHaveBidirectional() { return 1; }

int CKRMSSQLDatabaseInfo::GetHaveTriggers() { return 1; }

KRStringList* CKRMSSQLDatabaseInfo::GetSupportedTableTypes() {
  m_arrSupportedTableTypes.clear();
  return &m_arrSupportedTableTypes;
}

KRStringList* CKRMSSQLDatabaseInfo::GetSupportedCharSets() { return &m_arrSupportedCharSets; }

void CKRMSSQLDatabaseInfo::CollectObjects() {
  m_arrPrimaryKeys.clear();
  m_arrForeignKeys.clear();
  for (CKRTableInfo* table : GetTables()) {
    // A table without a primary key adds nothing, so the list can be shorter than the table list.
    if (CKRIndexInfo* primaryKey = table->GetPrimaryKeyIndex()) m_arrPrimaryKeys.push_back(primaryKey);
    for (CKRForeignKeyInfo* key : table->GetForeignKeys()) m_arrForeignKeys.push_back(key);
  }
}

CKRDatabaseInfo* CKRMSSQLDatabaseInfo::ConvertCustomStructure(CKRDatabaseInfo* source) {
  auto* database = new CKRMSSQLDatabaseInfo();
  // No source gives an empty description, not null.
  if (source == nullptr) return database;
  try {
    for (CKRTableInfo* sourceTable : source->GetTables()) {
      auto* table = new CKRMSSQLTableInfo();
      try {
        // Until AddTable the new table is held by this function alone, so a failed conversion has
        // to release it here; the outer handler then deletes the database.
        table->ConvertCustomStructure(sourceTable);
      } catch (...) {
        delete table;
        throw;
      }
      database->AddTable(table);
    }
    database->CollectObjects();
  } catch (...) {
    delete database;
    throw;
  }
  return database;
}

CKRTableInfo* CKRMSSQLDatabaseInfo::NewTableInfo() { return new CKRMSSQLTableInfo(); }

KR_FACTORY_PAIR(GetDBDatabaseInfo, FreeDBDatabaseInfo, CKRDatabaseInfo, CKRMSSQLDatabaseInfo)
