#pragma once

#include "frame/KRExport.h"
#include "frame/KRString.h"

class CKRDatabaseConnection;

// A user function the views of a schema call; the SQL Server form writes a
// placeholder of it to the server.
class KRMSSQL_API CKRFunction {
 public:
  CKRFunction() = default;
  virtual ~CKRFunction() = default;                                 // 1
  virtual void Write() = 0;                                         // 2
  virtual void SetDBConnection(CKRDatabaseConnection* connection) = 0;  // 3

  // The function's name; the host sets it directly.
  KRString m_strName;
};
