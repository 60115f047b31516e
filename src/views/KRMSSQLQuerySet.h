#pragma once

#include "connection/KRMSSQLRecordsetQuery.h"
#include "views/KRQuerySet.h"

class CKRMSSQLDatabaseConnection;

// The views of the connection settings' schema on a SQL Server, one cursor
// row per view (column 0 the name, column 1 the definition).
class KRMSSQL_API CKRMSSQLQuerySet : public CKRQuerySet {
 public:
  CKRMSSQLQuerySet() = default;
  ~CKRMSSQLQuerySet() override = default;
  CKRMSSQLQuerySet(const CKRMSSQLQuerySet&) = delete;
  CKRMSSQLQuerySet& operator=(const CKRMSSQLQuerySet&) = delete;

  KRString GetQueryName() override;
  // Accepts SQL Server descriptions only; the view is written by CKRMSSQLQuery.
  int AddQueryEx(CKRQueryInfo* description, int reload) override;
  int RemoveQuery(int reload) override;
  int RemoveQuery(KRString name, int reload) override;
  int RenameQuery(KRString newName, int reload) override;
  int RenameQuery(KRString oldName, KRString newName, int reload) override;
  int GetEOF() override;
  int MoveFirst() override;
  int MoveNext() override;
  // The list is walked forwards only: always 0.
  int MovePrev() override;
  // 1 with the cursor on the view of that name (letter case counts), else 0.
  int MoveTo(KRString name) override;
  CKRMSSQLDatabaseConnection* GetDatabaseConnection() override { return m_pConnection; }

  // Always an empty text.
  virtual KRString CorrectName(KRString text);
  virtual KRString GetSpecialSymbols();

  // Lists the views of the connection settings' schema.
  void Create(CKRMSSQLDatabaseConnection* connection);
  // The same for a SQL Server connection; any other is refused.
  void Create(CKRDatabaseConnection* connection);
  // The current view's SELECT text, cleaned of its header and comments.
  KRString GetQueryDefinition();
  // The column names of the current view's CREATE VIEW header, which replace
  // those of its query; empty when it has none.
  KRStringList GetQueryColumns();
  // The definition of the view of that name in any schema; empty when there
  // is none.
  KRString GetQueryDefinitionByQueryName(KRString name);

 private:
  // The current view's definition as the server stores it, whole.
  KRString StoredDefinition();
  // The schema the statements name: the stored one, "dbo" when it is empty.
  KRString StatementSchema() const;
  KRString SettingsSchema() const;
  void Reload(int reload);

  CKRMSSQLDatabaseConnection* m_pConnection = nullptr;
  CKRMSSQLRecordsetQuery m_Query;
  KRString m_sSchema;
};
