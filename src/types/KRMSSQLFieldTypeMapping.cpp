/*
 * Turns the rows of the kr type table into heap-allocated entries and applies a chosen target type
 * to the column being mapped. The constructor builds the map through CreateMap, and CreateType and
 * UpdateScale then work on m_pCurrentField, inherited state that has to be set beforehand.
 * CreateType also looks up the saved column by m_strCurrentID and takes the identity and null
 * settings from it.
 */
#include "types/KRMSSQLFieldTypeMapping.h"

#include <limits>

#include "frame/KRFactory.h"
#include "model/KRFieldInfo.h"
#include "types/KRMSSQLTypeRules.h"

CKRMSSQLFieldTypeMapping::CKRMSSQLFieldTypeMapping(KRString version) : CKRFieldTypeMapping(std::move(version)) {
  CreateMap();
}

CKRMSSQLFieldTypeMapping::~CKRMSSQLFieldTypeMapping() = default;

void CKRMSSQLFieldTypeMapping::CreateMap() {
  // A second build replaces the map instead of doubling it.
  for (CKRFieldTypeEntry* entry : m_arrTypes) delete entry;
  m_arrTypes.clear();
  size_t count = 0;
  const kr::MSSQLTypeMapRow* rows = kr::MSSQLTypeMapRows(&count);
  m_arrTypes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const kr::MSSQLTypeMapRow& r = rows[i];
    m_arrTypes.push_back(new CKRFieldTypeEntry(r.name, r.kind, r.sizeRank, r.defaultLength, r.minLength, r.maxLength,
                                               r.identity, r.switch1, r.switch2));
  }
}

CKRFieldInfo* CKRMSSQLFieldTypeMapping::CreateType(KRString sourceType, KRString targetType) {
  if (sourceType.empty() || targetType.empty()) return nullptr;
  m_pCurrentSaved = FindSavedField(m_strCurrentID);
  if (m_pCurrentSaved == nullptr || m_pCurrentField == nullptr) return nullptr;
  CKRFieldInfo* target = m_pCurrentField;
  target->SetSQLType(targetType);
  CKRFieldTypeEntry* entry = FindType(targetType);
  if (entry == nullptr) return nullptr;
  // A default length of -1 resets the column: INT gets length -1 and loses its scale, whereas
  // VARCHAR (800) and DECIMAL (18) keep what was set.
  if (entry->GetDefaultLength() == -1) {
    target->SetSQLLength(-1);
    if (target->HaveScale() != 0) target->SetSQLScale(0);
  }
  // Identity needs both the saved column's flag and a type that allows it, so FLOAT drops it;
  // reading the saved column lets a later change to BIGINT bring it back.
  target->SetAutoIncrement(m_pCurrentSaved->GetAutoIncrement() != 0 && entry->GetIdentity() != 0 ? 1 : 0);
  target->SetNULLable(m_pCurrentSaved->GetNULLable());
  return target;
}

void CKRMSSQLFieldTypeMapping::UpdateScale(KRString text) {
  if (m_pCurrentField == nullptr) return;
  if (m_pCurrentField->HaveScale() != 0) {
    int64_t value = kr::LeadingInt(text);
    // Clamped while still 64 bits wide, so 3000000000 becomes 2147483647 instead of wrapping in
    // the cast.
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
    m_pCurrentField->SetSQLScale(static_cast<int32_t>(value));
  }
  CheckMapping();
}

void CKRMSSQLFieldTypeMapping::Clear() {}

int CKRMSSQLFieldTypeMapping::HaveConvert(KRString sourceType, KRString targetType) {
  return kr::MSSQLHaveConvert(sourceType, targetType) ? 1 : 0;
}

int32_t GetFieldTypeMapping(KRString version, CKRFieldTypeMapping** out) {
  return kr::CreateObject<CKRMSSQLFieldTypeMapping>(out, std::move(version));
}

int32_t FreeFieldTypeMapping(CKRFieldTypeMapping** mapping) { return kr::ReleaseObject(mapping); }
