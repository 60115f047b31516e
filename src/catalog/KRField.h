#pragma once

#include "frame/KRString.h"

class CKRVariant;
class CKRFieldInfo;
class CKRDatabaseConnection;
class CKRTableSet;
class CKRTable;

// Abstract base of a live column: one column of one table on the server. The
// host drives columns only through these virtual operations; their order is
// part of the interface.
class KRMSSQL_API CKRField {
 public:
  virtual ~CKRField();
  virtual void Create(CKRTable* table, KRString name) = 0;
  virtual KRString GetFieldName() = 0;
  virtual KRString GetSQLType() = 0;
  virtual long GetSQLLength() = 0;
  virtual long GetSQLScale() = 0;
  virtual CKRVariant& GetDefault() = 0;
  virtual int GetNullable() = 0;
  virtual int GetAutoIncrement() = 0;
  virtual int GetUnsigned() = 0;
  // No meaning in this library: an empty text.
  virtual KRString GetAttributeText();
  // The column's description, owned by the live column.
  virtual CKRFieldInfo* GetFieldInfo() = 0;
  virtual int SetFieldName(KRString name, int reload) = 0;
  virtual int SetDefault(CKRVariant& value, int reload) = 0;
  virtual int SetSQLType(KRString type, long length, long scale, int reload) = 0;
  virtual int SetSQLLength(long length, long scale, int reload) = 0;
  virtual int SetNullable(int nullable, int reload) = 0;
  // No meaning in this library: always 1.
  virtual int SetAttributeText(KRString text);
  virtual int SetFieldInfo(CKRFieldInfo* info, int reload) = 0;
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CKRTableSet* GetTableSet() = 0;
  virtual CKRTable* GetTable() = 0;
};
