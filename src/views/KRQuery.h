#pragma once

#include "frame/KRExport.h"

class CKRDatabaseConnection;
class CKRQueryInfo;

// One view: its description, written to the server on request.
class KRMSSQL_API CKRQuery {
 public:
  CKRQuery() = default;
  virtual ~CKRQuery() = default;                                        // 1
  virtual CKRQueryInfo* GetQueryInfo() = 0;                             // 2
  virtual void Write() = 0;                                             // 3
  virtual void SetDBConnection(CKRDatabaseConnection* connection) = 0;  // 4
};
