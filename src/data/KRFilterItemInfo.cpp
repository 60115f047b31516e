/*
 * Keeps one filter condition's data and moves it to and from a serializer. Serialize and
 * UnSerialize use the same key names, so a key renamed in one has to be renamed in the other.
 */
#include "data/KRFilterItemInfo.h"

#include "model/KRSectionGuard.h"
#include "model/KRSerializer.h"

CKRFilterItemInfo::CKRFilterItemInfo() : m_nCondition(0), m_nConditionAdd(0), m_pFieldInfo(nullptr) {}

// The copy points to the same field description as the original; the destructor does not delete
// it.
CKRFilterItemInfo::CKRFilterItemInfo(const CKRFilterItemInfo& other)
    : m_strFieldID(other.m_strFieldID),
      m_nCondition(other.m_nCondition),
      m_nConditionAdd(other.m_nConditionAdd),
      m_Value(other.m_Value),
      m_pFieldInfo(other.m_pFieldInfo) {}

CKRFilterItemInfo::~CKRFilterItemInfo() = default;

void CKRFilterItemInfo::Serialize(CKRSerializer* serializer) {
  serializer->WriteString(u"FieldID", m_strFieldID, 0);
  serializer->WriteInt(u"Condition", m_nCondition);
  serializer->WriteInt(u"ConditionAdd", m_nConditionAdd);
  serializer->OpenSection(u"Value", 1);
  m_Value.Serialize(serializer);
  serializer->CloseSection();
}

void CKRFilterItemInfo::UnSerialize(CKRSerializer* serializer) {
  m_strFieldID = serializer->ReadString(u"FieldID", KRString(), 0);
  m_nCondition = serializer->ReadInt(u"Condition", 0);
  m_nConditionAdd = serializer->ReadInt(u"ConditionAdd", 0);
  {
    // Held in its own block so that the section ends before the pointer is reset.
    kr::OpenedSection section(serializer, u"Value", 0);
    m_Value.UnSerialize(serializer);
  }
  // The column description is not stored; the host sets it again.
  m_pFieldInfo = nullptr;
}
