#pragma once

#include <cstdint>
#include <memory>

#include "views/KRQuery.h"
#include "frame/KRString.h"

class CKRQueryInfo;

// A view of a SQL Server schema: holds its description and writes it as
// CREATE VIEW.
class KRMSSQL_API CKRMSSQLQuery : public CKRQuery {
 public:
  CKRMSSQLQuery() = default;
  // Holds a copy of the description (Clone(0)).
  explicit CKRMSSQLQuery(CKRQueryInfo* description);
  // Leaves the connection alone.
  ~CKRMSSQLQuery() override;
  CKRMSSQLQuery(const CKRMSSQLQuery&) = delete;
  CKRMSSQLQuery& operator=(const CKRMSSQLQuery&) = delete;

  // The held description, owned by the view object.
  CKRQueryInfo* GetQueryInfo() override { return m_pQueryInfo.get(); }
  void Write() override;
  // Destroys a different connection held before, then keeps this one.
  void SetDBConnection(CKRDatabaseConnection* connection) override;

  // A new SQL Server description of the view; the connection is not kept.
  void Create(CKRDatabaseConnection* connection, KRString name, KRString definition);
  int16_t GetCountParams() const { return m_nCountParams; }

 private:
  CKRDatabaseConnection* m_pConnection = nullptr;
  std::unique_ptr<CKRQueryInfo> m_pQueryInfo;
  int16_t m_nCountParams = 0;
};

KRMSSQL_C int32_t GetDBQuery(CKRQueryInfo* description, CKRQuery** out);
KRMSSQL_C int32_t FreeDBQuery(CKRQuery** p);
