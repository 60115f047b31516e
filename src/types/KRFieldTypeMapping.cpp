/*
 * Keeps a list of column types and judges if the type chosen for a column can hold what the column
 * held before. BeginField makes a column current and saves a copy the first time its ID is seen;
 * CheckMapping then compares the live column with that copy and writes the verdict into the live
 * column. GetCompatibleTypes and GetTypesForField begin the field themselves. The saved copies and
 * type entries belong to this object, while the current field is only borrowed and must stay alive
 * as long as it is current.
 */
#include "types/KRFieldTypeMapping.h"

#include <algorithm>
#include <limits>

#include "model/KRFieldInfo.h"
#include "types/KRMSSQLTypeRules.h"

CKRFieldTypeMapping::CKRFieldTypeMapping(KRString version)
    : m_strVersion(std::move(version)), m_pCurrentSaved(nullptr), m_pCurrentField(nullptr) {}

CKRFieldTypeMapping::~CKRFieldTypeMapping() { ReleaseAll(); }

void CKRFieldTypeMapping::ReleaseAll() {
  for (CKRFieldInfo* field : m_arrSavedFields) delete field;
  m_arrSavedFields.clear();
  // It points at one of the copies just deleted. With it null, CheckMapping does nothing until the
  // next BeginField.
  m_pCurrentSaved = nullptr;
  // Type lists handed out earlier hold these same pointers and must not be used afterwards.
  for (CKRFieldTypeEntry* entry : m_arrTypes) delete entry;
  m_arrTypes.clear();
}

void CKRFieldTypeMapping::Clear() { ReleaseAll(); }

CKRFieldTypeEntry* CKRFieldTypeMapping::FindType(KRString name) {
  for (CKRFieldTypeEntry* entry : m_arrTypes)
    if (kr::EqualsNoCase(entry->GetName(), name)) return entry;
  return nullptr;
}

CKRFieldTypeEntryList CKRFieldTypeMapping::GetAlternativeTypes(KRString typeName) {
  CKRFieldTypeEntryList result;
  CKRFieldTypeEntry* own = FindType(typeName);
  if (own == nullptr) return result;
  for (CKRFieldTypeEntry* entry : m_arrTypes) {
    if (entry->GetKind() != own->GetKind() || entry->IsSeparator()) continue;
    // The type itself is left out here, while GetSameKindTypes keeps it if HaveConvert accepts it.
    if (kr::EqualsNoCase(entry->GetName(), typeName)) continue;
    if (HaveConvert(typeName, entry->GetName()) != 0) result.push_back(entry);
  }
  return result;
}

CKRFieldTypeEntryList CKRFieldTypeMapping::GetCompatibleTypes(CKRFieldInfo* field) {
  CKRFieldTypeEntryList result;
  if (field == nullptr) return result;
  BeginField(field);
  const KRString sourceType = field->GetType();
  // The qualified call takes CKRObjectInfo's version even if a derived class overrides it.
  const DataTypes kind = field->CKRObjectInfo::GetDataType();
  for (CKRFieldTypeEntry* entry : m_arrTypes) {
    const DataTypes entryKind = entry->GetKind();
    // Binary columns stay binary, and dates and numbers never mix; other pairs are left to
    // HaveConvert alone.
    if (kind == DT_BINARY && entryKind != DT_BINARY) continue;
    if (kind == DT_DATETIME && entryKind == DT_NUMBER) continue;
    if (kind == DT_NUMBER && entryKind == DT_DATETIME) continue;
    if (HaveConvert(sourceType, entry->GetName()) != 0) result.push_back(entry);
  }
  return result;
}

CKRFieldTypeEntryList CKRFieldTypeMapping::GetSameKindTypes(KRString typeName) {
  CKRFieldTypeEntryList result;
  CKRFieldTypeEntry* own = FindType(typeName);
  if (own == nullptr) return result;
  for (CKRFieldTypeEntry* entry : m_arrTypes) {
    if (entry->GetKind() != own->GetKind() || entry->IsSeparator()) continue;
    if (HaveConvert(typeName, entry->GetName()) != 0) result.push_back(entry);
  }
  return result;
}

CKRFieldTypeEntryList CKRFieldTypeMapping::GetTypesForField(CKRFieldInfo* field) {
  CKRFieldTypeEntryList result;
  if (field == nullptr) return result;
  BeginField(field);
  const KRString sourceType = field->GetType();
  const DataTypes kind = field->CKRObjectInfo::GetDataType();
  for (CKRFieldTypeEntry* entry : m_arrTypes)
    if (entry->GetKind() == kind && HaveConvert(sourceType, entry->GetName()) != 0) result.push_back(entry);
  return result;
}

CKRFieldInfo* CKRFieldTypeMapping::FindSavedField(const KRString& id) {
  for (CKRFieldInfo* saved : m_arrSavedFields)
    if (kr::EqualsNoCase(saved->GetID(), id)) return saved;
  return nullptr;
}

void CKRFieldTypeMapping::SaveField(CKRFieldInfo* field) {
  if (field == nullptr) return;
  const KRString id = field->GetID();
  // The first copy wins: if a column saved with length 50 is cut to 30 and begun again, the copy
  // still says 50. RemoveField or Clear is needed to start afresh.
  if (FindSavedField(id) != nullptr) return;
  // A clone of another class is deleted, not kept; BeginField then finds no copy and no verdict is
  // written.
  CKRObjectInfo* copy = field->Clone(0);
  if (auto* saved = dynamic_cast<CKRFieldInfo*>(copy))
    m_arrSavedFields.push_back(saved);
  else
    delete copy;
}

void CKRFieldTypeMapping::BeginField(CKRFieldInfo* field) {
  m_pCurrentField = field;
  if (field == nullptr) {
    m_pCurrentSaved = nullptr;
    return;
  }
  m_strCurrentID = field->GetID();
  SaveField(field);
  // The verdicts compare with this column's own saved copy, also when no
  // type is applied before a length or scale changes.
  m_pCurrentSaved = FindSavedField(m_strCurrentID);
}

KRStringList CKRFieldTypeMapping::GetTypeNames() {
  KRStringList names;
  for (CKRFieldTypeEntry* entry : m_arrTypes)
    if (!entry->IsSeparator()) names.push_back(entry->GetName());
  return names;
}

void CKRFieldTypeMapping::RemoveField(KRString id) {
  for (auto it = m_arrSavedFields.begin(); it != m_arrSavedFields.end(); ++it) {
    if (!kr::EqualsNoCase((*it)->GetID(), id)) continue;
    // Must be cleared before the delete, or CheckMapping would read a freed copy.
    if (*it == m_pCurrentSaved) m_pCurrentSaved = nullptr;
    delete *it;
    m_arrSavedFields.erase(it);
    return;
  }
}

void CKRFieldTypeMapping::UpdateLength(KRString text) {
  if (m_pCurrentField == nullptr) return;
  CKRFieldTypeEntry* entry = FindType(m_pCurrentField->GetSQLType());
  // A type with default length -1 takes no length, so the text is ignored, but the verdict is
  // still renewed below.
  if (entry != nullptr && entry->GetDefaultLength() != -1) {
    int64_t value = kr::LeadingInt(text);
    // Clamped before the cast, so 3000000000 becomes 2147483647 and does not wrap to a negative
    // length.
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
    m_pCurrentField->SetSQLLength(static_cast<int32_t>(value));
  }
  CheckMapping();
}

void CKRFieldTypeMapping::SetVersion(KRString version) { m_strVersion = std::move(version); }

void CKRFieldTypeMapping::SetCorrect(KRTypeErrors verdict) {
  // Holds only until the next CheckMapping that has both a column and its copy, which overwrites
  // it.
  if (m_pCurrentField != nullptr) m_pCurrentField->SetCorrect(verdict);
}

namespace {
bool IsExactDecimal(const KRString& type) {
  return kr::EqualsNoCase(type, u"DECIMAL") || kr::EqualsNoCase(type, u"NUMERIC");
}
}  // namespace

void CKRFieldTypeMapping::CheckMapping() {
  CKRFieldInfo* source = m_pCurrentSaved;
  CKRFieldInfo* target = m_pCurrentField;
  // Without both sides the column keeps the verdict it had.
  if (source == nullptr || target == nullptr) return;

  const DataTypes sourceKind = source->CKRObjectInfo::GetDataType();
  const DataTypes targetKind = target->GetDataType();
  const KRString sourceType = source->GetType();
  const KRString targetType = target->GetSQLType();
  CKRFieldTypeEntry* entry = FindType(targetType);

  // True when the target is below the source's length, such as 30 against 50. An entry with
  // maximum -1 also counts as shorter below its own default: default 100 and target 60 give true
  // even for a source of 50.
  auto shorter = [&]() {
    if (source->HaveLength() == 0 || target->HaveLength() == 0) return false;
    const int32_t targetLength = target->GetSQLLength();
    if (targetLength < source->GetLength()) return true;
    return entry != nullptr && entry->GetMaxLength() == -1 && entry->GetDefaultLength() > targetLength;
  };
  // A target type that is not in the list does not count as losing identity.
  const bool identityLost = source->GetAutoIncrement() != 0 && entry != nullptr && entry->GetIdentity() == 0;

  KRTypeErrors verdict = TE_OK;
  if (IsExactDecimal(sourceType) && IsExactDecimal(targetType)) {
    // DECIMAL and NUMERIC are one type: a target holds every source value
    // when it has at least as many integer digits (precision minus scale)
    // and at least as many fraction digits. Without a precision the server's
    // default of 18 digits applies.
    auto digits = [](int32_t precision) { return precision > 0 ? precision : 18; };
    const int32_t sourceScale = std::max(source->GetScale(), 0);
    // The target counts with the digits it is written with (at most 38, a
    // scale above the precision or below 0 widened).
    const kr::MSSQLDecimalDigits written =
        kr::MSSQLWrittenDecimal(digits(target->GetSQLLength()), target->GetSQLScale());
    const int32_t targetScale = written.scale;
    const int32_t sourceInteger = digits(source->GetLength()) - sourceScale;
    const int32_t targetInteger = written.precision - targetScale;
    // DECIMAL(10,2) has 8 integer digits and DECIMAL(10,4) only 6, so that change is narrower
    // despite the equal precision. Narrowing is tested first and hides a lost identity.
    if (targetInteger < sourceInteger || targetScale < sourceScale)
      verdict = TE_MAP_NARROWER;
    else if (identityLost)
      verdict = TE_MAP_NO_IDENTITY;
  } else if (sourceKind == targetKind || targetKind == DT_STRING || targetKind == DT_BINARY) {
    // Both ranks are looked up among entries of the source's kind. Unless both are found and above
    // 0, the verdict stays TE_OK.
    int32_t sourceRank = -1;
    int32_t targetRank = -1;
    for (CKRFieldTypeEntry* e : m_arrTypes) {
      if (e->GetKind() == sourceKind && kr::EqualsNoCase(e->GetName(), sourceType)) {
        sourceRank = e->GetSizeRank();
        break;
      }
    }
    if (sourceRank != -1) {
      for (CKRFieldTypeEntry* e : m_arrTypes) {
        if (e->GetKind() == sourceKind && kr::EqualsNoCase(e->GetName(), targetType)) {
          targetRank = e->GetSizeRank();
          break;
        }
      }
    }
    if (sourceRank > 0 && targetRank > 0) {
      // Length matters only between equal ranks: going from rank 2 to 3 passes whatever the
      // lengths, and 3 to 2 is narrower.
      if (targetRank < sourceRank || (targetRank == sourceRank && shorter()))
        verdict = TE_MAP_NARROWER;
      else if (identityLost)
        verdict = TE_MAP_NO_IDENTITY;
    }
  } else if (shorter()) {
    // Here the kinds differ and the target is neither string nor binary, such as text turned into
    // a number, so TE_OK is no longer possible.
    verdict = TE_MAP_OTHER_KIND_NARROWER;
  } else if (identityLost) {
    verdict = TE_MAP_OTHER_KIND_NO_IDENTITY;
  } else {
    verdict = TE_MAP_OTHER_KIND;
  }
  target->SetCorrect(verdict);
}
