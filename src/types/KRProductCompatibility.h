#pragma once

#include <vector>

#include "frame/KRExport.h"
#include "model/KRDBTypes.h"

// The database systems a back end declares itself compatible with, as two
// lists of DBTypes values that the host reads. Each system's class fills them.
class KRMSSQL_API CKRProductCompatibility {
 public:
  using DBTypesList = std::vector<DBTypes>;

  CKRProductCompatibility() = default;
  CKRProductCompatibility(const CKRProductCompatibility&) = default;
  CKRProductCompatibility& operator=(const CKRProductCompatibility&) = default;

  virtual void InitListOne() = 0;
  virtual void InitListTwo() = 0;
  virtual ~CKRProductCompatibility() = default;

  const DBTypesList& GetListOne() const { return m_lstOne; }
  const DBTypesList& GetListTwo() const { return m_lstTwo; }

 protected:
  DBTypesList m_lstOne;
  DBTypesList m_lstTwo;
};
