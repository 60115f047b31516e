#pragma once

#include "data/KRFilterInfo.h"

// The SQL Server record filter: joins its conditions into a WHERE clause.
class KRMSSQL_API CKRMSSQLFilterInfo final : public CKRFilterInfo {
 public:
  CKRMSSQLFilterInfo() = default;
  CKRMSSQLFilterInfo(const CKRMSSQLFilterInfo& other) = default;

  DBTypes GetDBType() override;
  KRString BuildQuery() override;
  CKRFilterInfo* Clone() override;
};

// Factory and release function; the release destroys a CKRMSSQLFilterInfo.
KRMSSQL_C int32_t GetDBFilterInfo(CKRFilterInfo** out);
KRMSSQL_C int32_t FreeDBFilterInfo(CKRFilterInfo** p);
