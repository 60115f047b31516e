#pragma once

#include "model/KRDBTypes.h"

class CKRTableInfo;
class CKRQueryInfo;
class CKRFieldInfo;
class CKRIndexInfo;
class CKRForeignKeyInfo;
class CKRFilterInfo;
class CKRFilterItemInfo;

// The host's factory for descriptions of a given database system; every
// object it returns is owned by the caller.
class CKRClassFactory {
 public:
  virtual ~CKRClassFactory() = default;              // not called by the library
  virtual void* MakeObject(DBTypes type, int32_t kind) = 0;  // not called
  virtual CKRTableInfo* MakeTableInfo(DBTypes type) = 0;
  virtual CKRQueryInfo* MakeQueryInfo(DBTypes type) = 0;
  virtual CKRFieldInfo* MakeFieldInfo(DBTypes type) = 0;
  virtual CKRIndexInfo* MakeIndexInfo(DBTypes type) = 0;
  virtual CKRForeignKeyInfo* MakeForeignKeyInfo(DBTypes type) = 0;
  virtual CKRFilterInfo* MakeFilterInfo(DBTypes type) = 0;
  virtual CKRFilterItemInfo* MakeFilterItemInfo(DBTypes type) = 0;
};
