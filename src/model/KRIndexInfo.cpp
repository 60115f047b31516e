/*
 * Keeps the ordered columns of an index and compares two indexes across tables. Entries are owned
 * and deleted here, while the table pointer is only borrowed. Entries hold column identifiers,
 * which the table turns into columns and names, so lookup by name and comparison depend on the
 * table set by SetTable and on filled-in identifiers.
 */
#include "model/KRIndexInfo.h"

#include "model/KRFieldInfo.h"
#include "model/KRTableInfo.h"

CKRIndexInfo::CKRIndexInfo() : m_pTableInfo(nullptr) {}

CKRIndexInfo::CKRIndexInfo(const CKRIndexInfo& other) : CKRObjectInfo(other), m_pTableInfo(nullptr) {
  // Reserving first keeps push_back from throwing with a fresh clone that nobody owns yet.
  m_arrFields.reserve(other.m_arrFields.size());
  try {
    for (CKRIndexFieldInfo* field : other.m_arrFields) m_arrFields.push_back(field->Clone());
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    RemoveAllIndexFields();
    throw;
  }
}

CKRIndexInfo::~CKRIndexInfo() { RemoveAllIndexFields(); }

void CKRIndexInfo::SetSelected(int selected) {
  m_nSelected = selected;
  if (m_pTableInfo != nullptr) m_pTableInfo->UpdateSelection();
}

// Identifiers may differ between the two tables, so each entry is matched through its column's
// name: own identifier, own column, name, other column, other identifier, other entry. The
// entries' own comparison then decides on the matched pair.
bool CKRIndexInfo::operator==(CKRObjectInfo& otherObject) {
  if (m_pTableInfo == nullptr) return true;
  auto* other = dynamic_cast<CKRIndexInfo*>(&otherObject);
  if (other == nullptr) return false;
  CKRTableInfo* otherTable = other->m_pTableInfo;

  for (CKRIndexFieldInfo* entry : m_arrFields) {
    CKRFieldInfo* column = m_pTableInfo->GetFieldByID(entry->GetFieldID());
    if (column == nullptr) continue;
    if (otherTable == nullptr) return false;
    CKRFieldInfo* otherColumn = otherTable->GetFieldByName(column->GetName());
    if (otherColumn == nullptr) return false;
    CKRIndexFieldInfo* otherEntry = other->GetIndexFieldByID(otherColumn->GetID());
    if (otherEntry == nullptr || *entry != *otherEntry) return false;
  }
  // The first pass cannot notice extra entries in the other index. With (A, B) here and (A, B, C)
  // there, it succeeds; this pass finds that C, if a column of both tables, has no entry here and
  // returns false.
  for (CKRIndexFieldInfo* otherEntry : other->m_arrFields) {
    if (otherTable == nullptr) return false;
    CKRFieldInfo* otherColumn = otherTable->GetFieldByID(otherEntry->GetFieldID());
    if (otherColumn == nullptr) return false;
    CKRFieldInfo* column = m_pTableInfo->GetFieldByName(otherColumn->GetName());
    if (column == nullptr) continue;
    CKRIndexFieldInfo* entry = GetIndexFieldByID(column->GetID());
    if (entry == nullptr || *entry != *otherEntry) return false;
  }
  return true;
}

bool CKRIndexInfo::operator!=(CKRObjectInfo& other) { return !(*this == other); }

CKRTableInfo* CKRIndexInfo::GetTableInfo() { return m_pTableInfo; }
void CKRIndexInfo::SetTable(CKRTableInfo* table) { m_pTableInfo = table; }

// Needs the table and the entries' names. It ends at the first unknown name, leaving that entry
// and the later ones with their former identifiers.
void CKRIndexInfo::UpdateFieldIDs() {
  if (m_pTableInfo == nullptr) return;
  for (CKRIndexFieldInfo* entry : m_arrFields) {
    CKRFieldInfo* column = m_pTableInfo->GetFieldByName(entry->GetFieldName());
    if (column == nullptr) return;
    entry->SetFieldID(column->GetID());
  }
}

CKRIndexFieldInfo* CKRIndexInfo::GetIndexField(int position) {
  if (position < 0 || static_cast<size_t>(position) >= m_arrFields.size()) return nullptr;
  return m_arrFields[static_cast<size_t>(position)];
}

CKRIndexFieldInfo* CKRIndexInfo::GetIndexFieldByName(KRString name) {
  if (m_pTableInfo == nullptr) return nullptr;
  CKRFieldInfo* column = m_pTableInfo->GetFieldByName(name);
  if (column == nullptr) return nullptr;
  return GetIndexFieldByID(column->GetID());
}

CKRIndexFieldInfo* CKRIndexInfo::GetIndexFieldByID(KRString id) {
  // Entries without an identifier yet must not match an empty id.
  if (id.empty()) return nullptr;
  for (CKRIndexFieldInfo* entry : m_arrFields) {
    if (entry->GetFieldID() == id) return entry;
  }
  return nullptr;
}

void CKRIndexInfo::AddIndexField(CKRIndexFieldInfo* field) {
  if (field != nullptr) m_arrFields.push_back(field);
}

// Clearing after the deletes leaves an empty list, so a repeated call does nothing.
void CKRIndexInfo::RemoveAllIndexFields() {
  for (CKRIndexFieldInfo* field : m_arrFields) delete field;
  m_arrFields.clear();
}
