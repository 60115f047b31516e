/*
 * Supplies the shared part of a column: its link to the owning table, the report of selection
 * changes to that table, and neutral answers for collation and category.
 */
#include "model/KRFieldInfo.h"

#include "model/KRTableInfo.h"

CKRFieldInfo::CKRFieldInfo() : m_pTableInfo(nullptr) {}
CKRFieldInfo::CKRFieldInfo(const CKRFieldInfo& other) : CKRSourceFildInfo(other), m_pTableInfo(nullptr) {}

void CKRFieldInfo::SetSelected(int selected) {
  m_nSelected = selected;
  // The switch is stored before the call so that the table's recount sees the new value. A column
  // without a table just keeps its switch.
  if (m_pTableInfo != nullptr) m_pTableInfo->UpdateSelection();
}

CKRTableInfo* CKRFieldInfo::GetTableInfo() { return m_pTableInfo; }
void CKRFieldInfo::SetTableInfo(CKRTableInfo* table) { m_pTableInfo = table; }
// No category is known to the base.
DataTypesCategories CKRFieldInfo::GetDataTypeCategories() { return static_cast<DataTypesCategories>(-1); }
KRString CKRFieldInfo::GetCollation() { return KRString(); }
void CKRFieldInfo::SetCollation(KRString /*collation*/) {}
void CKRFieldInfo::ConvertCustomStructure(CKRFieldInfo* /*source*/) {}
