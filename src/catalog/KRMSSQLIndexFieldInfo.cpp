/*
 * Builds and compares the column entries of a SQL Server index description, each carrying order,
 * nullable and sub-part values. An entry starts either from a column name or, through the exported
 * factory, from a column identifier with an empty name.
 */
#include "catalog/KRMSSQLIndexFieldInfo.h"

#include "frame/KRFactory.h"

CKRMSSQLIndexFieldInfo::CKRMSSQLIndexFieldInfo(KRString name, int order, int nullable, int32_t subPart)
    : m_nOrder(order), m_nNullable(nullable), m_nSubPart(subPart) {
  m_strFieldName = std::move(name);
}

CKRIndexFieldInfo* CKRMSSQLIndexFieldInfo::Clone() { return new CKRMSSQLIndexFieldInfo(*this); }

DBTypes CKRMSSQLIndexFieldInfo::GetDBType() { return MSSQL; }

bool CKRMSSQLIndexFieldInfo::operator==(CKRIndexFieldInfo& otherEntry) {
  // An entry of another class fails this cast and compares as unequal instead of throwing.
  auto* other = dynamic_cast<CKRMSSQLIndexFieldInfo*>(&otherEntry);
  if (other == nullptr) return false;
  return m_nOrder == other->m_nOrder && m_nNullable == other->m_nNullable && m_nSubPart == other->m_nSubPart;
}

bool CKRMSSQLIndexFieldInfo::operator!=(CKRIndexFieldInfo& other) { return !(*this == other); }

extern "C" __attribute__((visibility("default"))) int32_t GetDBIndexFieldInfo(KRString fieldID, int order,
                                                                               int nullable, int32_t subPart,
                                                                               CKRIndexFieldInfo** out) {
  // The caller's pointer must already hold null, so an entry it still holds cannot be overwritten
  // and lost.
  if (out == nullptr || *out != nullptr) return KR_E_FAIL;
  try {
    auto* entry = new CKRMSSQLIndexFieldInfo(KRString(), order, nullable, subPart);
    entry->SetFieldID(std::move(fieldID));
    *out = entry;
    return KR_S_OK;
  } catch (...) {
    // No exception may leave through the C interface, so it becomes a failure code.
    return KR_E_FAIL;
  }
}
