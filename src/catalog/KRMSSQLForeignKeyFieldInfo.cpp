/*
 * Gives a SQL Server foreign-key column pair its copying, type tag and comparison, and exports
 * C-linkage functions that create and release such pairs for callers that hold only the base type.
 */
#include "catalog/KRMSSQLForeignKeyFieldInfo.h"

#include "frame/KRFactory.h"

// Nothing here keeps the new copy, so the caller must take ownership of it.
CKRForeignKeyFieldInfo* CKRMSSQLForeignKeyFieldInfo::Clone() { return new CKRMSSQLForeignKeyFieldInfo(*this); }

DBTypes CKRMSSQLForeignKeyFieldInfo::GetDBType() { return MSSQL; }

bool CKRMSSQLForeignKeyFieldInfo::operator==(CKRForeignKeyFieldInfo& other) {
  // The qualified call skips virtual dispatch; a plain *this == other would re-enter this override
  // without end.
  return CKRForeignKeyFieldInfo::operator==(other);
}

bool CKRMSSQLForeignKeyFieldInfo::operator!=(CKRForeignKeyFieldInfo& other) { return !(*this == other); }

extern "C" __attribute__((visibility("default"))) int32_t GetDBForeignKeyFieldInfo(KRString fieldID,
                                                                                    KRString refFieldID,
                                                                                    CKRForeignKeyFieldInfo** out) {
  return kr::CreateObject<CKRMSSQLForeignKeyFieldInfo>(out, std::move(fieldID), std::move(refFieldID));
}

extern "C" __attribute__((visibility("default"))) int32_t FreeDBForeignKeyFieldInfo(CKRForeignKeyFieldInfo** p) {
  return kr::ReleaseObject(p);
}
