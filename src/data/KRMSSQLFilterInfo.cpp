#include "data/KRMSSQLFilterInfo.h"

#include "data/KRFilterItemInfo.h"
#include "frame/KRFactory.h"

DBTypes CKRMSSQLFilterInfo::GetDBType() { return MSSQL; }

KRString CKRMSSQLFilterInfo::BuildQuery() {
  // AND and OR are written as given and not grouped: the join of a condition
  // decides the word before it, the first condition's join is never used.
  KRString text;
  bool first = true;
  for (CKRFilterItemInfo* item : m_arrItems) {
    if (!first) text += item->GetConditionAdd() != 0 ? u" OR " : u" AND ";
    text += item->BuildQuery();
    first = false;
  }
  return text;
}

CKRFilterInfo* CKRMSSQLFilterInfo::Clone() { return new CKRMSSQLFilterInfo(*this); }

extern "C" __attribute__((visibility("default"))) int32_t GetDBFilterInfo(CKRFilterInfo** out) {
  return kr::CreateObject<CKRMSSQLFilterInfo>(out);
}

// Destroyed as the class the factory made.
extern "C" __attribute__((visibility("default"))) int32_t FreeDBFilterInfo(CKRFilterInfo** p) {
  // Through the base, whose destructor is virtual: the object may be of any
  // class derived from it.
  return kr::ReleaseObject(p);
}
