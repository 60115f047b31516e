/*
 * Compares column pairs by their two identifiers alone, so names do not count, and reports DB_NONE
 * by default.
 */
#include "model/KRForeignKeyFieldInfo.h"

DBTypes CKRForeignKeyFieldInfo::GetDBType() { return DB_NONE; }

bool CKRForeignKeyFieldInfo::operator==(CKRForeignKeyFieldInfo& other) {
  return m_strFieldID == other.m_strFieldID && m_strRefFieldID == other.m_strRefFieldID;
}

bool CKRForeignKeyFieldInfo::operator!=(CKRForeignKeyFieldInfo& other) { return !(*this == other); }
