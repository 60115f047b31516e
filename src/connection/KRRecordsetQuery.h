#pragma once

#include "frame/KRExport.h"

class CKRVariant;
class CKRDatabaseConnection;

// Abstract base of a query cursor: walks the rows of one statement and hands
// out column values. The order of the operations is part of the interface.
class KRMSSQL_API CKRRecordsetQuery {
 public:
  virtual ~CKRRecordsetQuery() = default;
  virtual long GetRecordCount() = 0;
  virtual int GetFieldCount() = 0;
  // Owned by the cursor until its next GetFieldValue; null at the end.
  virtual CKRVariant* GetFieldValue(int index) = 0;
  virtual int MoveOffset(long count) = 0;
  virtual int MoveNext() = 0;
  virtual int MovePrev() = 0;
  virtual int MoveFirst() = 0;
  virtual int GetEOF() = 0;
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;
};
