#pragma once

#include "types/KRFieldTypeMapping.h"

// The SQL Server type map and its rules.
class KRMSSQL_API CKRMSSQLFieldTypeMapping : public CKRFieldTypeMapping {
 public:
  // The version is stored first, then the map is built.
  explicit CKRMSSQLFieldTypeMapping(KRString version);
  ~CKRMSSQLFieldTypeMapping() override;

  void CreateMap() override;
  CKRFieldInfo* CreateType(KRString sourceType, KRString targetType) override;
  void UpdateScale(KRString text) override;
  // Does nothing: the copies and entries are released with the mapping.
  void Clear() override;
  int HaveConvert(KRString sourceType, KRString targetType) override;
};

// Exported factory and release function of the SQL Server type mapping.
KRMSSQL_C int32_t GetFieldTypeMapping(KRString version, CKRFieldTypeMapping** out);
KRMSSQL_C int32_t FreeFieldTypeMapping(CKRFieldTypeMapping** mapping);
