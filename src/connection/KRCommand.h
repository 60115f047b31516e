#pragma once

#include "frame/KRString.h"

class CKRDatabaseConnection;

// Abstract base of a statement object: runs one statement and reports how
// many rows it returned.
class KRMSSQL_API CKRCommand {
 public:
  virtual ~CKRCommand() = default;
  virtual unsigned long ExecuteSQL(KRString statement) = 0;
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;
};
