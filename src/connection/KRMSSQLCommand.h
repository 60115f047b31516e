#pragma once

#include "connection/KRAdo.h"
#include "connection/KRCommand.h"
#include "connection/KRMSSQLDatabaseConnection.h"

class CKRRecordsetQuery;

// Runs one statement on a SQL Server connection and counts the rows it returned.
class KRMSSQL_API CKRMSSQLCommand : public CKRCommand {
 public:
  CKRMSSQLCommand() = default;
  ~CKRMSSQLCommand() override = default;

  void Create(CKRMSSQLDatabaseConnection* connection);
  // The number of rows the statement returned; 0 when it could not run.
  unsigned long ExecuteSQL(KRString statement) override;
  // Kept for hosts of other database systems; no effect.
  void ExecuteSQL(KRString statement, CKRRecordsetQuery* cursor, int flags);
  CKRMSSQLDatabaseConnection* GetDatabaseConnection() override { return m_pDBConnection; }

 private:
  kr::ado::ConnectionPtr m_pConnection;
  kr::ado::RecordsetPtr m_pRS;
  CKRMSSQLDatabaseConnection* m_pDBConnection = nullptr;
};
