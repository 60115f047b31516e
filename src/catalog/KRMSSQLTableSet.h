#pragma once

#include "catalog/KRTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLRecordsetQuery.h"

// The tables of one schema of a SQL Server database (the schema of the
// connection settings, "dbo" when they name none), and table creation,
// renaming, removal, truncation and row deletion. The cursor walks the base
// tables in name order; the connection is not owned.
class KRMSSQL_API CKRMSSQLTableSet : public CKRTableSet {
 public:
  CKRMSSQLTableSet();
  // A copy refers to the same connection and holds a copy of the cursor.
  CKRMSSQLTableSet(const CKRMSSQLTableSet& other);
  CKRMSSQLTableSet& operator=(const CKRMSSQLTableSet& other);
  ~CKRMSSQLTableSet() override;

  // Binds the catalog to a SQL Server connection and loads the table list;
  // another kind of connection is refused.
  void Create(CKRDatabaseConnection* connection) override;
  KRString GetTableName() override;
  // Creates the table in one batch; throws CKRMSSQLException on every failure.
  int AddTableEx(CKRTableInfo* table, int refresh) override;
  void DeleteRecords(KRString tableName, CKRFilterInfo* filter) override;
  int RemoveTable(int refresh) override;
  int RemoveTable(KRString tableName, int refresh) override;
  int TruncateTable(KRString tableName) override;
  int RenameTable(KRString newName, int refresh) override;
  int RenameTable(KRString oldName, KRString newName, int refresh) override;
  int GetEOF() override;
  int MoveFirst() override;
  int MoveNext() override;
  // Always 0: the catalog cannot move backwards.
  int MovePrev() override;
  // 1 with the cursor on the table of that name (letter case ignored), else 0.
  int MoveTo(KRString tableName) override;
  CKRMSSQLDatabaseConnection* GetDatabaseConnection() override;
  KRString GetTableSchema() override;
  // Always an empty text.
  virtual KRString CorrectName(KRString name);
  virtual KRString GetSpecialSymbols();

  void Create(CKRMSSQLDatabaseConnection* connection);
  // The schema of a base table of that exact name in any schema, or an empty
  // text; the catalog's cursor stays where it is.
  KRString GetTableSchemaByTableName(KRString tableName);

 private:
  // The schema of the connection settings ("dbo" when they name none).
  void RefreshSchema(CKRMSSQLDatabaseConnection* connection);
  // Loads the table list again on the bound connection.
  void Reload();
  // RunSQL on the bound connection; 0 without one, as for a closed connection.
  int Run(const KRString& statement);

  CKRMSSQLDatabaseConnection* m_pConnection;
  CKRMSSQLRecordsetQuery m_rsTables;
  KRString m_strSchema;
};

// Exported factory and release function of the table catalog.
KRMSSQL_C int32_t GetDBTableSet(CKRTableSet** out);
KRMSSQL_C int32_t FreeDBTableSet(CKRTableSet** p);
