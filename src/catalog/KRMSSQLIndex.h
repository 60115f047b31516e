#pragma once

#include <memory>

#include "catalog/KRIndex.h"
#include "connection/KRMSSQLRecordsetQuery.h"

class CKRMSSQLDatabaseConnection;
class CKRMSSQLIndexInfo;
class CKRMSSQLTable;

// One index of a live SQL Server table, read from the server into an owned
// description. Only the table makes them.
class KRMSSQL_API CKRMSSQLIndex : public CKRIndex {
 public:
  CKRMSSQLIndex();
  ~CKRMSSQLIndex() override;
  CKRMSSQLIndex(const CKRMSSQLIndex&) = delete;
  CKRMSSQLIndex& operator=(const CKRMSSQLIndex&) = delete;

  KRString GetIndexName() override;
  int GetPrimaryKey() override;
  int GetUnique() override;
  int GetFieldCount() override;
  CKRIndexFieldInfo* GetIndexFieldInfo(int position) override;
  CKRIndexInfo* GetIndexInfo() override;
  // The three changes drop the index and create it again as changed.
  int SetIndexName(KRString name, int reload) override;
  int SetPrimaryKey(int primaryKey, int reload) override;
  int SetUnique(int unique, int reload) override;
  CKRDatabaseConnection* GetDatabaseConnection() override;
  CKRTableSet* GetTableSet() override;
  CKRTable* GetTable() override;

  // Reads the index of that name; "Invalid index name" (13) when the table
  // has no index rows at all.
  void Create(CKRMSSQLTable* table, KRString name);
  // Takes over a description the table has read with the others.
  void Create(CKRMSSQLTable* table, std::unique_ptr<CKRMSSQLIndexInfo> description);

 private:
  // Drops the index, creates it again from a changed copy of its description
  // and, when asked, reads it again.
  template <typename Change>
  int Replace(Change change, int reload);
  // The 2000 generation's reading through its system procedure.
  void Read2000(const KRString& name);

  CKRMSSQLDatabaseConnection* m_pConnection = nullptr;
  CKRMSSQLTable* m_pTable = nullptr;
  CKRMSSQLRecordsetQuery m_Recordset;
  std::unique_ptr<CKRMSSQLIndexInfo> m_pIndexInfo;
};
