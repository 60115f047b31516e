#pragma once

#include "model/KRForeignKeyFieldInfo.h"

// One column pair of a SQL Server foreign key.
class KRMSSQL_API CKRMSSQLForeignKeyFieldInfo : public CKRForeignKeyFieldInfo {
 public:
  CKRMSSQLForeignKeyFieldInfo() = default;
  CKRMSSQLForeignKeyFieldInfo(KRString fieldID, KRString refFieldID)
      : CKRForeignKeyFieldInfo(std::move(fieldID), std::move(refFieldID)) {}
  CKRMSSQLForeignKeyFieldInfo(const CKRMSSQLForeignKeyFieldInfo& other) = default;
  ~CKRMSSQLForeignKeyFieldInfo() override = default;

  CKRForeignKeyFieldInfo* Clone() override;
  DBTypes GetDBType() override;
  bool operator==(CKRForeignKeyFieldInfo& other) override;
  bool operator!=(CKRForeignKeyFieldInfo& other) override;
};

// Exported factory (own and referenced column identifiers) and release function.
KRMSSQL_C int32_t GetDBForeignKeyFieldInfo(KRString fieldID, KRString refFieldID, CKRForeignKeyFieldInfo** out);
KRMSSQL_C int32_t FreeDBForeignKeyFieldInfo(CKRForeignKeyFieldInfo** p);
