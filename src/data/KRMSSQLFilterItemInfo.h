#pragma once

#include "data/KRFilterItemInfo.h"

// The SQL Server condition: writes itself as one parenthesised T-SQL test.
class KRMSSQL_API CKRMSSQLFilterItemInfo final : public CKRFilterItemInfo {
 public:
  CKRMSSQLFilterItemInfo() = default;
  CKRMSSQLFilterItemInfo(const CKRMSSQLFilterItemInfo& other) = default;

  KRString BuildQuery() override;
  CKRFilterItemInfo* Clone() override;
};

KRMSSQL_C int32_t GetDBFilterItemInfo(CKRFilterItemInfo** out);
KRMSSQL_C int32_t FreeDBFilterItemInfo(CKRFilterItemInfo** p);
