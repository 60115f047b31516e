#pragma once

#include <memory>

#include "catalog/KRForeignKey.h"
#include "connection/KRMSSQLRecordsetQuery.h"

class CKRMSSQLDatabaseConnection;
class CKRMSSQLForeignKeyInfo;
class CKRMSSQLTable;

// One foreign key of a live SQL Server table, read from the server into an
// owned description. Only the table makes them.
class KRMSSQL_API CKRMSSQLForeignKey : public CKRForeignKey {
 public:
  CKRMSSQLForeignKey();
  ~CKRMSSQLForeignKey() override;
  CKRMSSQLForeignKey(const CKRMSSQLForeignKey&) = delete;
  CKRMSSQLForeignKey& operator=(const CKRMSSQLForeignKey&) = delete;

  KRString GetForeignKeyName() override;
  // The three changes drop the key and add it again as changed.
  void SetForeignKeyName(KRString name, int reload) override;
  ForeignActions GetActionUpdate() override;
  ForeignActions GetActionDelete() override;
  void SetActionUpdate(ForeignActions action, int reload) override;
  void SetActionDelete(ForeignActions action, int reload) override;
  int GetFieldCount() override;
  CKRForeignKeyFieldInfo* GetForeignKeyFieldInfo(int position) override;
  CKRForeignKeyInfo* GetForeignKeyInfo() override;
  CKRDatabaseConnection* GetDatabaseConnection() override;
  CKRTableSet* GetTableSet() override;
  CKRTable* GetTable() override;

  // Reads the key of that name; "Invalid foreign key name" (13) when the
  // table has no such key.
  void Create(CKRMSSQLTable* table, KRString name);
  void Create(CKRMSSQLTable* table, int position);
  // Does nothing.
  void Create(CKRMSSQLTable* table, CKRMSSQLRecordsetQuery* cursor);
  // Takes over a description the table has read with the others, and the
  // schema of the referenced table.
  void Create(CKRMSSQLTable* table, std::unique_ptr<CKRMSSQLForeignKeyInfo> description, KRString referencedSchema);

 private:
  template <typename Change>
  void Replace(Change change, int reload);
  // The 2000 generation's reading through its system procedures.
  void Read2000(const KRString& name);

  std::unique_ptr<CKRMSSQLForeignKeyInfo> m_pForeignKeyInfo;
  CKRMSSQLDatabaseConnection* m_pConnection = nullptr;
  CKRMSSQLTable* m_pTable = nullptr;
  CKRMSSQLRecordsetQuery m_Recordset;
  // The schema of the referenced table as the server reports it.
  KRString m_strRefSchema;
};
