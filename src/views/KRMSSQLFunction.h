#pragma once

#include <cstdint>

#include "model/KRFunction.h"

// Writes a placeholder of a user function (no parameters, returns NULL) so
// that views calling a function of that name can be created.
class KRMSSQL_API CKRMSSQLFunction : public CKRFunction {
 public:
  CKRMSSQLFunction() = default;
  // Leaves the connection alone.
  ~CKRMSSQLFunction() override = default;
  CKRMSSQLFunction(const CKRMSSQLFunction&) = delete;
  CKRMSSQLFunction& operator=(const CKRMSSQLFunction&) = delete;

  void Write() override;
  // Destroys a different connection held before, then keeps this one.
  void SetDBConnection(CKRDatabaseConnection* connection) override;

  CKRDatabaseConnection* GetDBConnection() const { return m_pConnection; }

 private:
  CKRDatabaseConnection* m_pConnection = nullptr;
};

KRMSSQL_C int32_t GetDBFunction(CKRFunction** out);
KRMSSQL_C int32_t FreeDBFunction(CKRFunction** p);
