#pragma once

#include <vector>

#include "model/KRDatabaseInfo.h"

class CKRIndexInfo;
class CKRForeignKeyInfo;

// The SQL Server database description: what SQL Server supports, cross-table
// lists of primary keys and foreign keys for name checks, and the conversion
// of another system's description.
class KRMSSQL_API CKRMSSQLDatabaseInfo : public CKRDatabaseInfo {
 public:
  CKRMSSQLDatabaseInfo();
  // The base copy, the supported character sets, and every index and foreign
  // key of the copied tables in the reference lists.
  CKRMSSQLDatabaseInfo(CKRMSSQLDatabaseInfo& other, int selectedOnly);
  ~CKRMSSQLDatabaseInfo() override;

  DBTypes GetDBType() override;
  KRTypeErrors GetCorrect() override;
  CKRObjectInfo* Clone(int selectedOnly) override;
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;
  bool GetIsEngineThreadSafe() override;
  int GetHaveBidirectional() override;
  int GetHaveTriggers() override;
  KRStringList* GetSupportedTableTypes() override;
  KRStringList* GetSupportedCharSets() override;
  // A new SQL Server description of another system's database, owned by the caller.
  CKRDatabaseInfo* ConvertCustomStructure(CKRDatabaseInfo* source) override;

  // Refills the reference lists: each table's primary key and foreign keys.
  void CollectObjects();
  // References into the tables, not owned.
  std::vector<CKRIndexInfo*>& GetPrimaryKeys() { return m_arrPrimaryKeys; }
  std::vector<CKRForeignKeyInfo*>& GetForeignKeys() { return m_arrForeignKeys; }

 protected:
  // A new empty SQL Server table description, owned by the caller.
  CKRTableInfo* NewTableInfo();

 private:
  void FillReferenceListsFromTables();

  KRStringList m_arrSupportedTableTypes;
  KRStringList m_arrSupportedCharSets;
  std::vector<CKRIndexInfo*> m_arrPrimaryKeys;
  std::vector<CKRForeignKeyInfo*> m_arrForeignKeys;
};

// Exported factory and release function of the SQL Server database description.
KRMSSQL_C int32_t GetDBDatabaseInfo(CKRDatabaseInfo** out);
KRMSSQL_C int32_t FreeDBDatabaseInfo(CKRDatabaseInfo** p);
