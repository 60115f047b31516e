/*
 * Manages the lifetime of the SelectItem an alias owns through a raw pointer: copying clones it,
 * while the destructor and SetSelectItem delete it.
 */
#include "model/KRAliasInfo.h"

#include "query/SelectItem.h"

CKRAliasInfo::CKRAliasInfo() : m_pSelectItem(nullptr) {}

CKRAliasInfo::CKRAliasInfo(const CKRAliasInfo& other)
    : CKRSourceFildInfo(other),
      m_strExpressionText(other.m_strExpressionText),
      m_strSourceText(other.m_strSourceText),
      m_pSelectItem(other.m_pSelectItem != nullptr ? other.m_pSelectItem->Clone() : nullptr) {}

CKRAliasInfo::~CKRAliasInfo() { delete m_pSelectItem; }

CKRObjectInfo* CKRAliasInfo::Clone(int /*selectedOnly*/) { return new CKRAliasInfo(*this); }
bool CKRAliasInfo::operator==(CKRObjectInfo& /*other*/) { return true; }
bool CKRAliasInfo::operator!=(CKRObjectInfo& other) { return !(*this == other); }
int CKRAliasInfo::ParseAlias(KRString /*text*/) { return 0; }

void CKRAliasInfo::SetSelectItem(SelectItem* item) {
  // Setting the item already held must change nothing, or the delete below would leave the pointer
  // dangling.
  if (item == m_pSelectItem) return;
  delete m_pSelectItem;
  m_pSelectItem = item;
}
