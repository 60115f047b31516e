#pragma once

#include <cstdint>

#include "frame/KRString.h"

class CKRDatabaseConnectionInfo;
class CKRDatabaseInfo;
class CKRTableInfo;
class CKRFieldInfo;
class CKRIndexInfo;
class CKRIndexFieldInfo;
class CKRFilterInfo;

// Which of a table description's names a row operation uses; only 1 (the
// source name) is told apart. The members are defined with the descriptions.
enum DBRoles : int32_t;

// Abstract base of a server connection. The host drives connections only
// through these virtual operations; their order is part of the interface.
class KRMSSQL_API CKRDatabaseConnection {
 public:
  virtual ~CKRDatabaseConnection() = default;

  virtual long GetRecordsCountTable(CKRTableInfo* table, DBRoles role, CKRFilterInfo* filter);
  virtual int TableHaveRecords(CKRTableInfo* table, DBRoles role);
  virtual KRString GetSpecialSymbols() = 0;
  virtual void SelectDB(KRString name) = 0;
  virtual void NewDB(KRString name) = 0;
  // Serves other database systems; no effect here.
  virtual void ReservedTextOperation1(KRString text);
  virtual void DeleteDB(KRString name, int singleUser) = 0;
  // Serves other database systems; no effect here.
  virtual void ReservedTextOperation2(KRString text);
  virtual int ExistDB(KRString name) = 0;
  // Serves other database systems; always 1 here.
  virtual int ReservedTextCheck(KRString text);
  virtual CKRDatabaseInfo* GetDatabaseInfo(int includeViews, int skipLoad) = 0;
  virtual CKRDatabaseConnectionInfo* GetDatabaseConnectionInfo() = 0;
  virtual KRString GetConnectionString() = 0;
  virtual KRString GetDBMSVersion();
  virtual int RunSQL(KRString statement);
  virtual CKRTableInfo* CreateHistoryStoreTableInfo();
  virtual CKRFieldInfo* CreateRecordStateFieldInfo();
  virtual CKRFieldInfo* CreateTimeMarkFieldInfo();
  virtual CKRFieldInfo* CreateTableNameFieldInfo();
  virtual CKRFieldInfo* CreatePrimaryKeySrcDataFieldInfo();
  virtual CKRFieldInfo* CreatePrimaryKeyDestDataFieldInfo();
  virtual CKRIndexInfo* CreatePrimaryKeyIndexInfo();
  virtual CKRIndexInfo* CreateIndexInfo();
  virtual CKRIndexFieldInfo* CreateIndexFieldInfo();
  virtual void Create(CKRDatabaseConnectionInfo* settings) = 0;
};
