#pragma once

#include "frame/KRExport.h"

// A select-list expression of a view's query model. The model itself is
// built elsewhere; descriptions only own, copy and destroy expressions.
class KRMSSQL_API SelectItem {
 public:
  SelectItem() = default;
  SelectItem(const SelectItem&) = default;
  SelectItem& operator=(const SelectItem&) = delete;
  virtual ~SelectItem() = default;
  // A deep copy owned by the caller.
  virtual SelectItem* Clone() const = 0;
};
