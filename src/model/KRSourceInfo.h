#pragma once

#include "model/KRObjectInfo.h"

class CKRFieldInfo;

// Base of the descriptions that own columns: tables and views.
class KRMSSQL_API CKRSourceInfo : public CKRObjectInfo {
 public:
  CKRSourceInfo() = default;
  CKRSourceInfo(const CKRSourceInfo& other) = default;

  virtual CKRFieldInfo* GetFieldByID(KRString id) = 0;            // 52
  virtual CKRFieldInfo* GetFieldByName(KRString name) = 0;        // 53
  virtual CKRFieldInfo* GetFieldBySrcName(KRString name) = 0;     // 54
  // The verdict of the object and its columns, indexes and foreign keys.
  virtual KRTypeErrors GetCorrectAll(int onlySelectedColumns) = 0;  // 55
};
