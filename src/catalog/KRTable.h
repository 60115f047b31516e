#pragma once

#include "frame/KRString.h"

class CKRTableSet;
class CKRField;
class CKRIndex;
class CKRForeignKey;
class CKRFieldInfo;
class CKRIndexInfo;
class CKRForeignKeyInfo;
class CKRTableInfo;
class CKRDatabaseConnection;

// Abstract base of a live table: one table of the server with its live
// columns, indexes and foreign keys. The host drives tables only through these
// virtual operations; their order is part of the interface. Positions count
// from 0 and must lie below the matching count. The change operations take a
// trailing reload flag: when set, the table reads its columns, indexes and keys
// again, which replaces every live object handed out before.
class KRMSSQL_API CKRTable {
 public:
  virtual ~CKRTable();
  virtual void Create(CKRTableSet* tableSet, KRString tableName, KRString schema, int skipLoad) = 0;
  virtual int GetFieldIndexByName(KRString name) = 0;
  virtual int GetIndexIndexByName(KRString name) = 0;
  virtual int GetFieldCount() = 0;
  virtual int GetIndexCount() = 0;
  virtual int GetForeignKeyCount() = 0;
  virtual CKRField* GetField(int position) = 0;
  virtual CKRIndex* GetIndex(int position) = 0;
  virtual CKRForeignKey* GetForeignKey(int position) = 0;
  virtual KRString GetFieldName(int position) = 0;
  virtual KRString GetIndexName(int position) = 0;
  virtual KRString GetForeignKeyName(int position) = 0;
  virtual KRString GetTableName() = 0;
  virtual int SetTableName(KRString name) = 0;
  virtual int AddFieldEx(CKRFieldInfo* field, int reload) = 0;
  virtual int AddIndexEx(CKRIndexInfo* index, int reload) = 0;
  virtual int AddForeignKeyEx(CKRForeignKeyInfo* foreignKey, int reload) = 0;
  virtual int RemoveField(int position, int reload) = 0;
  virtual int RemoveField(KRString name, int reload) = 0;
  virtual int RemoveIndex(int position, int reload) = 0;
  virtual int RemoveIndex(KRString name, int reload) = 0;
  virtual int RemoveForeignKey(int position, int reload) = 0;
  virtual int RemoveForeignKey(KRString name, int reload) = 0;
  virtual int RenameField(int position, KRString newName, int reload) = 0;
  virtual int RenameField(KRString oldName, KRString newName, int reload) = 0;
  virtual int ClearAll() = 0;
  // A complete description of the table, owned by the table until the next call.
  virtual CKRTableInfo* GetTableInfo() = 0;
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CKRTableSet* GetTableSet() = 0;
  // Change-tracking triggers; a table of a system without them has none.
  virtual int IsExistTrigger(KRString& name);
  virtual void CreateInsertTrigger(KRString& name, int alter);
  virtual void CreateUpdateTrigger(KRString& name, int alter);
  virtual void CreateDeleteTrigger(KRString& name, int alter);
  virtual void DropTrigger(KRString& name);
  // No meaning in this library: hands its argument back.
  virtual int PassThrough(int value);
};
