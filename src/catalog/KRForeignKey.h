#pragma once

#include "frame/KRString.h"
#include "model/KRForeignActions.h"

class CKRForeignKeyFieldInfo;
class CKRForeignKeyInfo;
class CKRDatabaseConnection;
class CKRTableSet;
class CKRTable;

// Abstract base of a live foreign key: one foreign key of a live table as the
// server has it. The order of the virtual operations is part of the interface.
class KRMSSQL_API CKRForeignKey {
 public:
  virtual ~CKRForeignKey();
  virtual KRString GetForeignKeyName() = 0;
  virtual void SetForeignKeyName(KRString name, int reload) = 0;
  virtual ForeignActions GetActionUpdate() = 0;
  virtual ForeignActions GetActionDelete() = 0;
  virtual void SetActionUpdate(ForeignActions action, int reload) = 0;
  virtual void SetActionDelete(ForeignActions action, int reload) = 0;
  virtual int GetFieldCount() = 0;
  // The column pair at a 0-based position, or null beyond the list.
  virtual CKRForeignKeyFieldInfo* GetForeignKeyFieldInfo(int position) = 0;
  // The description, owned by the live foreign key.
  virtual CKRForeignKeyInfo* GetForeignKeyInfo() = 0;
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CKRTableSet* GetTableSet() = 0;
  virtual CKRTable* GetTable() = 0;
};
