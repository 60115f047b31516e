#pragma once

#include <cstdint>
#include <memory>

#include "connection/KRAdo.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRRecordsetQuery.h"
#include "frame/CLogTrace.h"
#include "model/KRVariant.h"

// How Create opens a statement.
enum cadoOpenEnum : int32_t {
  cadoOpenStatement = 0,  // a plain statement in the connection's database
  cadoOpenQuery = 1,      // the same
  cadoOpenTable = 2,      // a table opened by name
  cadoOpenProcedure = 3,  // a stored-procedure call
};

// A query cursor on a SQL Server connection. Its rows are client-side, so
// counts, backward moves and filters work. Copies share the rows.
class KRMSSQL_API CKRMSSQLRecordsetQuery : public CKRRecordsetQuery {
 public:
  CKRMSSQLRecordsetQuery();
  CKRMSSQLRecordsetQuery(const CKRMSSQLRecordsetQuery& other);
  CKRMSSQLRecordsetQuery& operator=(const CKRMSSQLRecordsetQuery& other);
  ~CKRMSSQLRecordsetQuery() override;

  long GetRecordCount() override;
  int GetFieldCount() override;
  CKRVariant* GetFieldValue(int index) override;
  int MoveOffset(long count) override;
  int MoveNext() override;
  int MovePrev() override;
  int MoveFirst() override;
  int GetEOF() override;
  CKRMSSQLDatabaseConnection* GetDatabaseConnection() override { return m_pConnection; }

  // Runs the statement as the mode says; modes 0 and 1 first switch the
  // connection to the database of its settings.
  void Create(CKRMSSQLDatabaseConnection* connection, KRString statement, cadoOpenEnum mode);
  // Runs the statement by what it holds: a query containing SELECT as text,
  // one containing EXEC as a stored-procedure call, anything else as it is.
  // The number is not used.
  void Create(CKRMSSQLDatabaseConnection* connection, KRString statement, int unused);

  CKRVariant* GetFieldValue(const KRString& name);
  int GetBOF();
  int SetFilter(KRString filter);
  int SetFilter(KRString column, KRString value);
  // Runs the statement again: no filter, on the first row.
  int ClearFilter();
  long GetAbsolutePos() const { return m_nPos; }
  KRString GetSQLType(const kr::ado::Variant& value);
  CKRVariant Value2CKR(kr::ado::Variant value);

 protected:
  // Kept for hosts that expect it; the library never writes to it.
  static CLogTrace m_uLog;

 private:
  void Bind(CKRMSSQLDatabaseConnection* connection, KRString statement);
  void CloseRows();
  void RunProcedure();
  bool RowsClosed();
  CKRVariant* TakeValue(const kr::ado::Variant& value);

  CKRMSSQLDatabaseConnection* m_pConnection = nullptr;
  kr::ado::RecordsetPtr m_pRS;
  kr::ado::CommandPtr m_pCmd;
  int32_t m_nFieldCount = 0;
  int32_t m_bOpened = 0;
  std::unique_ptr<CKRVariant> m_pValue;
  KRString m_sSQL;
  int32_t m_nPos = 0;
};

KRMSSQL_C int32_t GetDBRecordQuery(CKRRecordsetQuery** out);
KRMSSQL_C int32_t FreeDBRecordQuery(CKRRecordsetQuery** p);
