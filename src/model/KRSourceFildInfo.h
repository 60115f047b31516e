#pragma once

#include "model/KRObjectInfo.h"

// Base of the column-like descriptions: table columns and view aliases.
class KRMSSQL_API CKRSourceFildInfo : public CKRObjectInfo {
 public:
  CKRSourceFildInfo() = default;
  CKRSourceFildInfo(const CKRSourceFildInfo& other) = default;
};
