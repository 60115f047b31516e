#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalog/KRMSSQLField.h"
#include "catalog/KRMSSQLForeignKey.h"
#include "catalog/KRMSSQLIndex.h"
#include "catalog/KRTable.h"

class CKRMSSQLDatabaseConnection;
class CKRMSSQLTableSet;
class CKRMSSQLTableInfo;
class CKRMSSQLIndexInfo;
class CKRMSSQLForeignKeyInfo;

// One table of a SQL Server schema, opened against a table catalog. It owns
// its live columns, indexes and foreign keys, hands out a complete description
// of itself and adds, renames and removes columns, indexes and foreign keys.
class KRMSSQL_API CKRMSSQLTable : public CKRTable {
 public:
  CKRMSSQLTable();
  ~CKRMSSQLTable() override;
  CKRMSSQLTable(const CKRMSSQLTable&) = delete;
  CKRMSSQLTable& operator=(const CKRMSSQLTable&) = delete;

  // Binds the table to a SQL Server catalog, a name and a schema and, unless
  // skipLoad is set, loads its columns, indexes and foreign keys.
  void Create(CKRTableSet* tableSet, KRString tableName, KRString schema, int skipLoad) override;
  int GetFieldIndexByName(KRString name) override;
  int GetIndexIndexByName(KRString name) override;
  int GetFieldCount() override;
  int GetIndexCount() override;
  int GetForeignKeyCount() override;
  CKRField* GetField(int position) override;
  CKRIndex* GetIndex(int position) override;
  CKRForeignKey* GetForeignKey(int position) override;
  KRString GetFieldName(int position) override;
  KRString GetIndexName(int position) override;
  KRString GetForeignKeyName(int position) override;
  KRString GetTableName() override;
  int SetTableName(KRString name) override;
  int AddFieldEx(CKRFieldInfo* field, int reload) override;
  int AddIndexEx(CKRIndexInfo* index, int reload) override;
  int AddForeignKeyEx(CKRForeignKeyInfo* foreignKey, int reload) override;
  int RemoveField(int position, int reload) override;
  int RemoveField(KRString name, int reload) override;
  int RemoveIndex(int position, int reload) override;
  int RemoveIndex(KRString name, int reload) override;
  int RemoveForeignKey(int position, int reload) override;
  int RemoveForeignKey(KRString name, int reload) override;
  int RenameField(int position, KRString newName, int reload) override;
  int RenameField(KRString oldName, KRString newName, int reload) override;
  int ClearAll() override;
  CKRTableInfo* GetTableInfo() override;
  CKRDatabaseConnection* GetDatabaseConnection() override;
  CKRTableSet* GetTableSet() override;
  int IsExistTrigger(KRString& name) override;
  void CreateInsertTrigger(KRString& name, int alter) override;
  void CreateUpdateTrigger(KRString& name, int alter) override;
  void CreateDeleteTrigger(KRString& name, int alter) override;
  void DropTrigger(KRString& name) override;

  int GetForeignKeyIndex(KRString name);
  // Always 0.
  int GetFieldIdByName(KRString name);
  int GetForeignIdByName(KRString name);
  int GetIndexIdByName(KRString name);
  KRString GetSchema() { return m_strSchema; }
  // "[schema].[table]".
  KRString GetFullTableName();
  // The table's object identifier in its schema; 0 when not found.
  long GetTableId();
  // The name of the object with that identifier; empty when none.
  KRString GetObjectNameById(long id);

  // The statements of the index and key changes, for the live indexes and
  // keys that replace themselves in one transaction.
  // Dropping the index of that name (as a constraint for a key's index).
  KRString DropIndexStatement(const KRString& name);
  // Creating the index on this table.
  KRString AddIndexStatement(CKRMSSQLIndexInfo& index);
  KRString DropForeignKeyStatement(const KRString& name);
  // Adding the key, its referenced table in the given schema; WITH NOCHECK
  // when asked. Empty when the key's clause cannot be built.
  KRString AddForeignKeyStatement(CKRMSSQLForeignKeyInfo& key, const KRString& referencedSchema, bool noCheck);

  // A fresh description of the table, owned by the caller: for the table's
  // own work, which must not take away the description the host holds.
  std::unique_ptr<CKRMSSQLTableInfo> BuildTableInfo();

  CKRMSSQLDatabaseConnection* GetMSSQLConnection() { return m_pConnection; }
  CKRMSSQLTableSet* GetMSSQLTableSet() { return m_pTableSet; }
  CKRMSSQLField* GetMSSQLField(int position);
  CKRMSSQLIndex* GetMSSQLIndex(int position);
  CKRMSSQLForeignKey* GetMSSQLForeignKey(int position);

 protected:
  // Change tracking: the key text over "inserted" or "deleted", the pairing
  // of old and new rows, the time-mark expression, "[schema].[history_store]".
  KRString GetPKData(KRString alias);
  KRString GetPKFieldsWhere();
  KRString GetDiffDateTime();
  KRString GetFullHistoryTableName();

 private:
  void Reload();
  void LoadFields();
  void LoadIndexes();
  void LoadForeignKeys();
  void ClearLists();
  // A server of the 2000 generation, which has no catalog views.
  bool OlderServer() const;

  CKRMSSQLDatabaseConnection* m_pConnection = nullptr;
  CKRMSSQLTableSet* m_pTableSet = nullptr;
  std::vector<std::unique_ptr<CKRMSSQLField>> m_arrFields;
  std::vector<std::unique_ptr<CKRMSSQLIndex>> m_arrIndexes;
  std::vector<std::unique_ptr<CKRMSSQLForeignKey>> m_arrForeignKeys;
  std::unique_ptr<CKRMSSQLTableInfo> m_pTableInfo;
  int32_t m_nFieldCount = 0;
  int32_t m_nIndexCount = 0;
  int32_t m_nForeignKeyCount = 0;
  KRString m_strTableName;
  KRString m_strSchema;
};

KRMSSQL_C int32_t GetDBTable(CKRTable** out);
KRMSSQL_C int32_t FreeDBTable(CKRTable** p);
