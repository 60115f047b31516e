/*
 * Holds the conditions of a record filter as owned raw pointers, next to a query text and a
 * switch, and saves and loads them as numbered sections. Derived classes supply the WHERE text and
 * the clone; GetDBType, which they may override, tells the factory what kind of condition to make
 * on loading. The destructor, a failed copy and a reload free the conditions through
 * RemoveAllItems.
 */
#include "data/KRFilterInfo.h"

#include <memory>

#include "data/KRFilterItemInfo.h"
#include "frame/KRFormat.h"
#include "model/KRClassFactory.h"
#include "model/KRSectionGuard.h"
#include "model/KRSerializer.h"

CKRFilterInfo::CKRFilterInfo() : m_bUseSQLQuery(0) {}

CKRFilterInfo::CKRFilterInfo(const CKRFilterInfo& other)
    : m_strSQLQuery(other.m_strSQLQuery), m_bUseSQLQuery(other.m_bUseSQLQuery) {
  // Reserving first means push_back cannot throw between Clone and the list, so no fresh clone is
  // lost.
  m_arrItems.reserve(other.m_arrItems.size());
  try {
    for (CKRFilterItemInfo* item : other.m_arrItems) m_arrItems.push_back(item->Clone());
  } catch (...) {
    // The destructor does not run for a half-built object, so the clones made so far are freed
    // here.
    RemoveAllItems();
    throw;
  }
}

CKRFilterInfo::~CKRFilterInfo() { RemoveAllItems(); }

DBTypes CKRFilterInfo::GetDBType() { return DB_NONE; }

void CKRFilterInfo::AddItem(CKRFilterItemInfo* item) {
  if (item != nullptr) m_arrItems.push_back(item);
}

void CKRFilterInfo::RemoveItem(size_t position) {
  if (position >= m_arrItems.size()) return;
  delete m_arrItems[position];
  m_arrItems.erase(m_arrItems.begin() + static_cast<std::ptrdiff_t>(position));
}

void CKRFilterInfo::RemoveAllItems() {
  for (CKRFilterItemInfo* item : m_arrItems) delete item;
  m_arrItems.clear();
}

void CKRFilterInfo::Serialize(CKRSerializer* serializer) {
  serializer->WriteString(u"SQLQuery", m_strSQLQuery, 0);
  serializer->WriteInt(u"UseSQLQuery", m_bUseSQLQuery);
  // The conditions are written afresh: reading takes every sub-section, so
  // one left from an older, longer save would come back.
  const KRStringList* names = serializer->GetSectionNames();
  // Copied so that the loop does not walk the serializer's own list while sections are deleted.
  const KRStringList stale = names != nullptr ? *names : KRStringList();
  for (const KRString& name : stale) serializer->DeleteSection(name);
  int number = 1;
  for (CKRFilterItemInfo* item : m_arrItems) {
    serializer->OpenSection(KRFormat(u"Condition%d", number++), 1);
    item->Serialize(serializer);
    serializer->CloseSection();
  }
}

void CKRFilterInfo::UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) {
  RemoveAllItems();
  m_strSQLQuery = serializer->ReadString(u"SQLQuery", KRString(), 0);
  m_bUseSQLQuery = serializer->ReadInt(u"UseSQLQuery", 0);
  const KRStringList* names = serializer->GetSectionNames();
  KRStringList copy = names != nullptr ? *names : KRStringList();
  DBTypes system = GetDBType();
  // The names serve only to open the sections; the order of the list becomes the order of the
  // conditions.
  for (const KRString& name : copy) {
    // Owned here until it is in the list, so a failed read loses nothing.
    std::unique_ptr<CKRFilterItemInfo> item(factory->MakeFilterItemInfo(system));
    if (item == nullptr) continue;  // the host's factory knows no such class
    {
      kr::OpenedSection section(serializer, name, 0);
      item->UnSerialize(serializer);
    }
    m_arrItems.push_back(item.release());
  }
}
