/*
 * Keeps the ordered column pairs of a foreign key and ties them to real columns. The pairs are
 * owned and deleted here, while the table pointer is only borrowed. Lookup by name goes from the
 * name to the table's column, then to its identifier, then to the pair, so it needs SetTableInfo
 * first and pairs whose identifiers are filled in, for instance by UpdateFieldIDs.
 */
#include "model/KRForeignKeyInfo.h"

#include "model/KRDatabaseInfo.h"
#include "model/KRFieldInfo.h"
#include "model/KRTableInfo.h"

CKRForeignKeyInfo::CKRForeignKeyInfo() : m_pTableInfo(nullptr) {}

CKRForeignKeyInfo::CKRForeignKeyInfo(const CKRForeignKeyInfo& other)
    : CKRObjectInfo(other),
      m_pTableInfo(nullptr),
      m_strRefTableName(other.m_strRefTableName),
      m_strRefTableID(other.m_strRefTableID) {
  // With the room reserved, push_back cannot reallocate and throw, which would leave the clone
  // just made without an owner.
  m_arrFields.reserve(other.m_arrFields.size());
  try {
    for (CKRForeignKeyFieldInfo* field : other.m_arrFields) m_arrFields.push_back(field->Clone());
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    RemoveAllForeignKeyFields();
    throw;
  }
}

CKRForeignKeyInfo::~CKRForeignKeyInfo() { RemoveAllForeignKeyFields(); }

// The value is stored before the table is told, so its update already sees the new state.
void CKRForeignKeyInfo::SetSelected(int selected) {
  m_nSelected = selected;
  if (m_pTableInfo != nullptr) m_pTableInfo->UpdateSelection();
}

bool CKRForeignKeyInfo::operator==(CKRObjectInfo& /*other*/) { return false; }
bool CKRForeignKeyInfo::operator!=(CKRObjectInfo& /*other*/) { return true; }

CKRTableInfo* CKRForeignKeyInfo::GetTableInfo() { return m_pTableInfo; }
void CKRForeignKeyInfo::SetTableInfo(CKRTableInfo* table) { m_pTableInfo = table; }

// Resolves names to identifiers and stops at the first pair with an unknown column. If the second
// of three pairs fails, the first is updated and the other two keep their former identifiers.
void CKRForeignKeyInfo::UpdateFieldIDs() {
  if (m_pTableInfo == nullptr) return;
  CKRDatabaseInfo* database = m_pTableInfo->GetDatabaseInfo();
  if (database == nullptr) return;
  CKRTableInfo* refTable = database->GetTableByName(m_strRefTableName);
  if (refTable == nullptr) return;
  m_strRefTableID = refTable->GetID();
  for (CKRForeignKeyFieldInfo* pair : m_arrFields) {
    CKRFieldInfo* column = m_pTableInfo->GetFieldByName(pair->GetFieldName());
    CKRFieldInfo* refColumn = refTable->GetFieldByName(pair->GetRefFieldName());
    if (column == nullptr || refColumn == nullptr) return;
    pair->SetFieldID(column->GetID());
    pair->SetRefFieldID(refColumn->GetID());
  }
}

KRString CKRForeignKeyInfo::GetRefTableID() { return m_strRefTableID; }
void CKRForeignKeyInfo::SetRefTableName(KRString name) { m_strRefTableName = std::move(name); }
void CKRForeignKeyInfo::SetRefTableID(KRString id) { m_strRefTableID = std::move(id); }

// Positions count from zero; one outside the list gives null.
CKRForeignKeyFieldInfo* CKRForeignKeyInfo::GetForeignKeyField(int position) {
  if (position < 0 || static_cast<size_t>(position) >= m_arrFields.size()) return nullptr;
  return m_arrFields[static_cast<size_t>(position)];
}

CKRForeignKeyFieldInfo* CKRForeignKeyInfo::GetForeignKeyFieldByName(KRString name) {
  if (m_pTableInfo == nullptr) return nullptr;
  CKRFieldInfo* column = m_pTableInfo->GetFieldByName(name);
  if (column == nullptr) return nullptr;
  return GetForeignKeyFieldByID(column->GetID());
}

CKRForeignKeyFieldInfo* CKRForeignKeyInfo::GetForeignKeyFieldByID(KRString id) {
  // A pair not yet resolved holds an empty identifier, so an empty id would otherwise match the
  // first such pair.
  if (id.empty()) return nullptr;
  for (CKRForeignKeyFieldInfo* pair : m_arrFields) {
    if (pair->GetFieldID() == id) return pair;
  }
  return nullptr;
}

void CKRForeignKeyInfo::AddForeignKeyField(CKRForeignKeyFieldInfo* field) {
  if (field != nullptr) m_arrFields.push_back(field);
}

// Pointers handed out earlier by the getters dangle after this call.
void CKRForeignKeyInfo::RemoveAllForeignKeyFields() {
  for (CKRForeignKeyFieldInfo* field : m_arrFields) delete field;
  m_arrFields.clear();
}
