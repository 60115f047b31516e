#pragma once

#include "frame/KRString.h"

class CKRIndexFieldInfo;
class CKRIndexInfo;
class CKRDatabaseConnection;
class CKRTableSet;
class CKRTable;

// Abstract base of a live index: one index of a live table as the server has
// it. The order of the virtual operations is part of the interface.
class KRMSSQL_API CKRIndex {
 public:
  virtual ~CKRIndex();
  virtual KRString GetIndexName() = 0;
  virtual int GetPrimaryKey() = 0;
  virtual int GetUnique() = 0;
  virtual int GetFieldCount() = 0;
  // The index column at a 0-based position, or null beyond the list.
  virtual CKRIndexFieldInfo* GetIndexFieldInfo(int position) = 0;
  // The description, owned by the live index.
  virtual CKRIndexInfo* GetIndexInfo() = 0;
  virtual int SetIndexName(KRString name, int reload) = 0;
  virtual int SetPrimaryKey(int primaryKey, int reload) = 0;
  virtual int SetUnique(int unique, int reload) = 0;
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CKRTableSet* GetTableSet() = 0;
  virtual CKRTable* GetTable() = 0;
};
