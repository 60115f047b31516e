#pragma once

#include "types/KRProductCompatibility.h"

// The compatibility lists of the SQL Server back end, filled on construction.
class KRMSSQL_API CKRMSSQLProductCompatibiliti : public CKRProductCompatibility {
 public:
  CKRMSSQLProductCompatibiliti();
  ~CKRMSSQLProductCompatibiliti() override = default;

  void InitListOne() override;
  void InitListTwo() override;
};
