/*
 * Holds one table's columns, indexes, foreign keys and record filter, and keeps its selection and
 * its copy, overwrite, modify and sync switches in step. Changes run in two directions: the
 * setters push a switch down to the children, while UpdateSelection derives the switches from the
 * children and passes the news up to the database. m_nSuspend keeps the two from running into each
 * other. Configure and UnSerialize write the switches directly instead, because they take over a
 * state that was settled earlier. Children are owned here, the database is only pointed to, and
 * the filter is a private copy checked against the columns, so the columns must be in place before
 * SetFilter is called.
 */
#include "model/KRTableInfo.h"

#include <memory>

#include "data/KRFilterInfo.h"
#include "data/KRFilterItemInfo.h"
#include "frame/KRFormat.h"
#include "model/KRClassFactory.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRFieldInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRListSections.h"
#include "model/KRIndexInfo.h"
#include "model/KRSectionGuard.h"
#include "model/KRSerializer.h"

namespace {

// Raises the suspension count for a scope, so that children's selection
// changes do not recompute the table while a setter is still running.
class Suspension {
 public:
  // A count rather than a flag, because setters nest: SetSelected calls SetCopyStructure, which
  // may call SetCopyData. The count then goes 1, 2, 3 and back, and UpdateSelection works again
  // only when the outermost scope has ended.
  explicit Suspension(int32_t& count) : count_(count) { ++count_; }
  ~Suspension() { --count_; }
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;

 private:
  // A reference to the table's own counter, so the table must outlive the guard.
  int32_t& count_;
};

// Clones through the base interface and hands the result to the caller, who owns it. A clone of
// another type is destroyed and null returned, which the copy constructor takes as "skip this
// child".
template <typename T>
T* CloneAs(T* source) {
  CKRObjectInfo* copy = source->Clone(0);
  T* typed = dynamic_cast<T*>(copy);
  if (typed == nullptr) delete copy;
  return typed;
}

// Linear search that ignores case; the first match wins, and null means no match. Configure relies
// on it to pair children of two descriptions.
template <typename T>
T* FindBySrcName(std::vector<T*>& list, const KRString& name) {
  for (T* item : list) {
    if (kr::EqualsNoCase(item->GetSrcName(), name)) return item;
  }
  return nullptr;
}

}  // namespace

// A new table has structure, indexes, foreign keys and data switched on, and overwrite, truncate
// and modify off. m_bSearchUnique starts at 1 because no search for a unique index has been made
// yet. UnSerialize repeats these defaults for absent keys, so change both together.
CKRTableInfo::CKRTableInfo()
    : m_nSuspend(0),
      m_pUniqueIndex(nullptr),
      m_bSearchUnique(1),
      m_pDatabaseInfo(nullptr),
      m_pFilter(nullptr),
      m_bCopyStructure(1),
      m_bCopyIndexes(1),
      m_bCopyForeignKeys(1),
      m_bCopyData(1),
      m_bOverwriteTable(0),
      m_bTruncateTable(0),
      m_bModifyFields(0),
      m_bModifyIndexes(0),
      m_bModifyForeignKeys(0),
      m_bSyncInsert(1),
      m_bSyncUpdate(1),
      m_bSyncDrop(1),
      m_nChunkSize(500000) {}

// The search state for the unique index is not copied: the other table's pointer would refer to an
// index this table does not own.
CKRTableInfo::CKRTableInfo(CKRTableInfo& other, int selectedOnly)
    : CKRSourceInfo(other),
      m_nSuspend(0),
      m_pUniqueIndex(nullptr),
      m_bSearchUnique(1),
      m_pDatabaseInfo(nullptr),
      m_pFilter(nullptr),
      m_bCopyStructure(other.m_bCopyStructure),
      m_bCopyIndexes(other.m_bCopyIndexes),
      m_bCopyForeignKeys(other.m_bCopyForeignKeys),
      m_bCopyData(other.m_bCopyData),
      m_bOverwriteTable(other.m_bOverwriteTable),
      m_bTruncateTable(other.m_bTruncateTable),
      m_bModifyFields(other.m_bModifyFields),
      m_bModifyIndexes(other.m_bModifyIndexes),
      m_bModifyForeignKeys(other.m_bModifyForeignKeys),
      m_bSyncInsert(other.m_bSyncInsert),
      m_bSyncUpdate(other.m_bSyncUpdate),
      m_bSyncDrop(other.m_bSyncDrop),
      m_nChunkSize(other.m_nChunkSize),
      m_mapProperties(other.m_mapProperties) {
  // The destructor does not run for an object whose constructor throws, so the children and filter
  // gathered so far are freed by hand before the exception goes on.
  try {
    for (CKRFieldInfo* field : other.m_arrFields) {
      if (selectedOnly != 0 && field->GetSelected() == 0) continue;
      if (CKRFieldInfo* copy = CloneAs(field)) AddField(copy);
    }
    for (CKRIndexInfo* index : other.m_arrIndexes) {
      if (selectedOnly != 0 && index->GetSelected() == 0) continue;
      if (CKRIndexInfo* copy = CloneAs(index)) AddIndex(copy);
    }
    for (CKRForeignKeyInfo* key : other.m_arrForeignKeys) {
      if (selectedOnly != 0 && key->GetSelected() == 0) continue;
      if (CKRForeignKeyInfo* copy = CloneAs(key)) AddForeignKey(copy);
    }
    // Must follow the columns, since SetFilter drops conditions on columns it cannot find. With
    // selectedOnly set, conditions on columns left out of the copy disappear here too.
    SetFilter(other.m_pFilter);
  } catch (...) {
    RemoveAll();
    delete m_pFilter;
    throw;
  }
}

CKRTableInfo::~CKRTableInfo() {
  RemoveAll();
  delete m_pFilter;
}

// Leaves the filter and the switches as they are. The remembered unique index is reset along with
// the list, as it would otherwise point to a destroyed object.
void CKRTableInfo::RemoveAll() {
  for (CKRFieldInfo* field : m_arrFields) delete field;
  m_arrFields.clear();
  for (CKRIndexInfo* index : m_arrIndexes) delete index;
  m_arrIndexes.clear();
  for (CKRForeignKeyInfo* key : m_arrForeignKeys) delete key;
  m_arrForeignKeys.clear();
  m_pUniqueIndex = nullptr;
  m_bSearchUnique = 1;
}

void CKRTableInfo::AddField(CKRFieldInfo* field) {
  if (field == nullptr) return;
  m_arrFields.push_back(field);
  field->SetTableInfo(this);
}

void CKRTableInfo::AddIndex(CKRIndexInfo* index) {
  if (index == nullptr) return;
  m_arrIndexes.push_back(index);
  index->SetTable(this);
  // The new index may be the first unique one, so an earlier answer, including "none", must be
  // searched for again.
  m_bSearchUnique = 1;
}

void CKRTableInfo::AddForeignKey(CKRForeignKeyInfo* foreignKey) {
  if (foreignKey == nullptr) return;
  m_arrForeignKeys.push_back(foreignKey);
  foreignKey->SetTableInfo(this);
}

// Tables never compare equal, not even a table with itself, so these operators cannot be used to
// find one or to detect changes.
bool CKRTableInfo::operator==(CKRObjectInfo& /*other*/) { return false; }
bool CKRTableInfo::operator!=(CKRObjectInfo& /*other*/) { return true; }

CKRFieldInfo* CKRTableInfo::GetFieldByID(KRString id) {
  for (CKRFieldInfo* field : m_arrFields) {
    if (kr::EqualsNoCase(field->GetID(), id)) return field;
  }
  return nullptr;
}

CKRFieldInfo* CKRTableInfo::GetFieldByName(KRString name) {
  for (CKRFieldInfo* field : m_arrFields) {
    if (kr::EqualsNoCase(field->GetName(), name)) return field;
  }
  return nullptr;
}

CKRFieldInfo* CKRTableInfo::GetFieldBySrcName(KRString name) { return FindBySrcName(m_arrFields, name); }

// Returns the first verdict that is not TE_OK, in the order table, columns, indexes, foreign keys.
// Columns are checked even when unselected, whereas unselected indexes and foreign keys are passed
// over.
KRTypeErrors CKRTableInfo::GetCorrectAll(int onlySelectedColumns) {
  KRTypeErrors verdict = GetCorrect();
  if (verdict != TE_OK) return verdict;
  for (CKRFieldInfo* field : m_arrFields) {
    verdict = field->GetCorrect();
    if (verdict != TE_OK) return verdict;
    // Tested after the column's own verdict, so a faulty column reports its fault first. With
    // columns A selected, B unselected and C faulty, a non-zero argument ends at B with
    // TE_COLUMN_NOT_SELECTED and C is not reached; with 0 the result is C's verdict.
    if (onlySelectedColumns != 0 && field->GetSelected() == 0) return TE_COLUMN_NOT_SELECTED;
  }
  for (CKRIndexInfo* index : m_arrIndexes) {
    if (index->GetSelected() == 0) continue;
    verdict = index->GetCorrect();
    if (verdict != TE_OK) return verdict;
  }
  for (CKRForeignKeyInfo* key : m_arrForeignKeys) {
    if (key->GetSelected() == 0) continue;
    verdict = key->GetCorrect();
    if (verdict != TE_OK) return verdict;
  }
  return TE_OK;
}

// Derives the switches from what is selected among the children. It assigns the members directly,
// since the setters would push the values back down and overwrite the very selection being read.
void CKRTableInfo::UpdateSelection() {
  if (m_nSuspend != 0) return;
  bool columns = false, indexes = false, keys = false;
  for (CKRFieldInfo* field : m_arrFields) columns = columns || field->GetSelected() != 0;
  for (CKRIndexInfo* index : m_arrIndexes) indexes = indexes || index->GetSelected() != 0;
  for (CKRForeignKeyInfo* key : m_arrForeignKeys) keys = keys || key->GetSelected() != 0;

  m_nSelected = (columns || indexes || keys) ? 1 : 0;
  if (m_nSelected == 0) {
    m_bCopyStructure = 0;
    // Selecting a child of a table that was wholly off turns both main switches on; if either was
    // on already, the host's choice stays.
    m_bCopyData = 0;
  } else if (m_bCopyStructure == 0 && m_bCopyData == 0) {
    m_bCopyStructure = 1;
    m_bCopyData = 1;
  }
  // Has to come after the step above. If an index is the only selected child and both switches
  // were 0, they first become 1 and 1, and data then falls back to 0 because there is no column to
  // copy.
  if (!columns) m_bCopyData = 0;
  m_bCopyIndexes = indexes ? 1 : 0;
  m_bCopyForeignKeys = keys ? 1 : 0;
  if (!columns) m_bModifyFields = 0;
  if (!indexes) m_bModifyIndexes = 0;
  if (!keys) m_bModifyForeignKeys = 0;
  if (m_pDatabaseInfo != nullptr) m_pDatabaseInfo->UpdateSelection();
}

CKRIndexInfo* CKRTableInfo::GetPrimaryKeyIndex() {
  for (CKRIndexInfo* index : m_arrIndexes) {
    if (index->GetPrimaryKey() != 0) return index;
  }
  return nullptr;
}

CKRIndexInfo* CKRTableInfo::GetUniqueIndex() {
  // A search that found nothing is remembered as well. Changing an index's unique property does
  // not restart the search; only AddIndex and RemoveAll do.
  if (m_bSearchUnique != 0) {
    m_pUniqueIndex = nullptr;
    for (CKRIndexInfo* index : m_arrIndexes) {
      if (index->GetUnique() != 0) {
        m_pUniqueIndex = index;
        break;
      }
    }
    m_bSearchUnique = 0;
  }
  return m_pUniqueIndex;
}

int CKRTableInfo::GetCopyStructure() { return m_bCopyStructure; }
// Reports 0 for a table without indexes even while the member is 1, as it is in a new table.
// GetCopyForeignKeys does the same for foreign keys.
int CKRTableInfo::GetCopyIndexes() { return !m_arrIndexes.empty() && m_bCopyIndexes != 0 ? 1 : 0; }
int CKRTableInfo::GetCopyForeignKeys() { return !m_arrForeignKeys.empty() && m_bCopyForeignKeys != 0 ? 1 : 0; }
int CKRTableInfo::GetCopyData() { return m_bCopyData; }
int CKRTableInfo::GetSyncInsert() { return m_bSyncInsert; }
int CKRTableInfo::GetSyncUpdate() { return m_bSyncUpdate; }
int CKRTableInfo::GetSyncDrop() { return m_bSyncDrop; }
int CKRTableInfo::GetOverwriteTable() { return m_bOverwriteTable; }
int CKRTableInfo::GetTruncateTable() { return m_bTruncateTable; }
int CKRTableInfo::GetModifyFields() { return m_bModifyFields; }
int CKRTableInfo::GetModifyIndexes() { return m_bModifyIndexes; }
int CKRTableInfo::GetModifyForeignKeys() { return m_bModifyForeignKeys; }
CKRDatabaseInfo* CKRTableInfo::GetDatabaseInfo() { return m_pDatabaseInfo; }

int CKRTableInfo::DatabaseOverwrite() {
  return m_pDatabaseInfo != nullptr && m_pDatabaseInfo->GetOverwriteDatabase() != 0 ? 1 : 0;
}

void CKRTableInfo::UpdateDatabaseSelection() {
  if (m_pDatabaseInfo != nullptr) m_pDatabaseInfo->UpdateSelection();
}

// Works through the two main switches, which carry the choice to the children. Going from 1/1 to
// 0, SetCopyStructure(0) sets m_nSelected back to 1 while data is still on, and SetCopyData(0)
// then brings it to 0 and deselects the columns.
void CKRTableInfo::SetSelected(int selected) {
  if (selected != m_nSelected) {
    Suspension suspend(m_nSuspend);
    m_nSelected = selected;
    SetCopyStructure(selected);
    SetCopyData(selected);
  }
  // Done even when nothing changed, and outside the block, so the suspension has ended by then.
  UpdateDatabaseSelection();
}

void CKRTableInfo::SetCopyStructure(int value) {
  if (value != m_bCopyStructure) {
    Suspension suspend(m_nSuspend);
    m_bCopyStructure = value;
    m_nSelected = (value != 0 || m_bCopyData != 0) ? 1 : 0;
    // Columns serve both structure and data. While data is still copied they keep their individual
    // selection; only when this is the sole switch do they follow it.
    if (m_bCopyData == 0) {
      for (CKRFieldInfo* field : m_arrFields) field->SetSelected(value);
    }
    // m_bCopyStructure must already hold the new value, because these two setters refuse to switch
    // on while structure is off.
    SetCopyIndexes(value);
    SetCopyForeignKeys(value);
    if (value != 0) {
      if (DatabaseOverwrite() != 0) SetOverwriteTable(1);
    } else {
      // A database that is overwritten cannot take data without structure. The nested call finds
      // structure already 0, so it deselects the columns and does not come back here.
      if (m_bCopyData != 0 && DatabaseOverwrite() != 0) SetCopyData(0);
      // Assigned directly because SetOverwriteTable(0) is refused while the database is
      // overwritten.
      m_bOverwriteTable = 0;
      m_bTruncateTable = 0;
      m_bModifyFields = 0;
    }
  }
  UpdateDatabaseSelection();
}

void CKRTableInfo::SetCopyData(int value) {
  if (value != m_bCopyData) {
    Suspension suspend(m_nSuspend);
    m_bCopyData = value;
    m_nSelected = (value != 0 || m_bCopyStructure != 0) ? 1 : 0;
    if (m_bCopyStructure == 0) {
      for (CKRFieldInfo* field : m_arrFields) field->SetSelected(value);
    }
    // Sync has no meaning without data. Switching data on again does not bring the sync switches
    // back; the host has to set them.
    if (value == 0) {
      m_bSyncInsert = 0;
      m_bSyncUpdate = 0;
      m_bSyncDrop = 0;
    } else if (m_bCopyStructure == 0 && DatabaseOverwrite() != 0) {
      // The columns were selected just above, and with m_bCopyData already set SetCopyStructure
      // leaves them alone, so the mutual calls end after one round.
      SetCopyStructure(1);
    }
  }
  UpdateDatabaseSelection();
}

void CKRTableInfo::SetCopyIndexes(int value) {
  if (value == m_bCopyIndexes) return;
  // Indexes can only be switched on together with structure; the request is dropped silently, so
  // callers should read the value back.
  if (value != 0 && m_bCopyStructure == 0) return;
  Suspension suspend(m_nSuspend);
  m_bCopyIndexes = value;
  for (CKRIndexInfo* index : m_arrIndexes) index->SetSelected(value);
  if (value == 0) m_bModifyIndexes = 0;
}

void CKRTableInfo::SetCopyForeignKeys(int value) {
  if (value == m_bCopyForeignKeys) return;
  if (value != 0 && m_bCopyStructure == 0) return;
  Suspension suspend(m_nSuspend);
  m_bCopyForeignKeys = value;
  for (CKRForeignKeyInfo* key : m_arrForeignKeys) key->SetSelected(value);
  if (value == 0) m_bModifyForeignKeys = 0;
}

void CKRTableInfo::SetSyncInsert(int value) { m_bSyncInsert = value; }
void CKRTableInfo::SetSyncUpdate(int value) { m_bSyncUpdate = value; }
void CKRTableInfo::SetSyncDrop(int value) { m_bSyncDrop = value; }

void CKRTableInfo::SetOverwriteTable(int value) {
  if (value != m_bOverwriteTable) {
    // Overwriting needs structure to be copied, and cannot be switched off for a single table
    // while the whole database is overwritten. A refusal leaves every switch unchanged.
    bool refused = (value != 0 && m_bCopyStructure == 0) || (value == 0 && DatabaseOverwrite() != 0);
    if (!refused) {
      m_bOverwriteTable = value;
      if (value != 0) {
        // A table that is replaced leaves nothing to truncate, modify or sync. The SetModify
        // methods hold to the same rule by refusing while overwrite is on.
        m_bTruncateTable = 0;
        m_bModifyFields = 0;
        m_bModifyIndexes = 0;
        m_bModifyForeignKeys = 0;
        m_bSyncInsert = 0;
        m_bSyncUpdate = 0;
        m_bSyncDrop = 0;
      }
    }
  }
  UpdateDatabaseSelection();
}

void CKRTableInfo::SetTruncateTable(int value) { m_bTruncateTable = value; }

void CKRTableInfo::SetModifyFields(int value) {
  // Switching off is accepted in any state; only switching on has conditions.
  if (value != 0 && (m_bCopyStructure == 0 || m_bOverwriteTable != 0)) return;
  m_bModifyFields = value;
  UpdateDatabaseSelection();
}

void CKRTableInfo::SetModifyIndexes(int value) {
  if (value != 0 && (m_bCopyIndexes == 0 || m_bOverwriteTable != 0)) return;
  m_bModifyIndexes = value;
  UpdateDatabaseSelection();
}

void CKRTableInfo::SetModifyForeignKeys(int value) {
  if (value != 0 && (m_bCopyForeignKeys == 0 || m_bOverwriteTable != 0)) return;
  m_bModifyForeignKeys = value;
  UpdateDatabaseSelection();
}

// The database is not owned and is not told of the link; null detaches the table.
void CKRTableInfo::SetDatabaseInfo(CKRDatabaseInfo* database) { m_pDatabaseInfo = database; }

void CKRTableInfo::Configure(CKRTableInfo* other, DBTypes system) {
  if (other == nullptr || other == this) return;
  CopyFrom(other);
  // Read through the getters, so a copy switch of 1 on a table without indexes arrives as 0. The
  // setters are avoided, as they would refuse or cascade depending on the order of assignment.
  m_bCopyStructure = other->GetCopyStructure();
  m_bCopyIndexes = other->GetCopyIndexes();
  m_bCopyForeignKeys = other->GetCopyForeignKeys();
  m_bCopyData = other->GetCopyData();
  m_bSyncInsert = other->GetSyncInsert();
  m_bSyncUpdate = other->GetSyncUpdate();
  m_bSyncDrop = other->GetSyncDrop();
  m_bOverwriteTable = other->GetOverwriteTable();
  m_bTruncateTable = other->GetTruncateTable();
  m_bModifyFields = other->GetModifyFields();
  m_bModifyIndexes = other->GetModifyIndexes();
  m_bModifyForeignKeys = other->GetModifyForeignKeys();
  m_nChunkSize = other->m_nChunkSize;

  // Parts that the earlier run did not know take the database's choice for new structure.
  int fresh = m_pDatabaseInfo != nullptr ? m_pDatabaseInfo->GetAutoStructureUpdate() : 0;
  // Children are paired by source name, ignoring case, and a match is copied into the existing
  // object, so pointers to this table's columns stay valid. Children known only to the earlier
  // description are not added.
  for (CKRFieldInfo* field : m_arrFields) {
    if (CKRFieldInfo* match = other->GetFieldBySrcName(field->GetSrcName())) {
      field->CopyFrom(match);
    } else {
      field->SetSelected(fresh);
    }
  }
  for (CKRIndexInfo* index : m_arrIndexes) {
    if (CKRIndexInfo* match = FindBySrcName(other->m_arrIndexes, index->GetSrcName())) {
      index->CopyFrom(match);
    } else {
      index->SetSelected(fresh);
    }
  }
  for (CKRForeignKeyInfo* key : m_arrForeignKeys) {
    if (CKRForeignKeyInfo* match = FindBySrcName(other->m_arrForeignKeys, key->GetSrcName())) {
      key->CopyFrom(match);
    } else {
      key->SetSelected(fresh);
    }
  }

  // A filter is taken over only if it was made for the given system; otherwise this table's own
  // filter is dropped as well. SetFilter then discards conditions on columns that no longer exist
  // here.
  if (other->m_pFilter != nullptr && other->m_pFilter->GetDBType() == system) {
    SetFilter(other->m_pFilter);
  } else {
    delete m_pFilter;
    m_pFilter = nullptr;
  }
}

// Empty defaults: values passed in are discarded and the getters return an empty text. Being
// virtual, they can be overridden by tables that have such properties.
KRString CKRTableInfo::GetTableType() { return KRString(); }
KRString CKRTableInfo::GetTableCharSet() { return KRString(); }
KRString CKRTableInfo::GetTableCollation() { return KRString(); }
void CKRTableInfo::SetTableType(KRString /*value*/) {}
void CKRTableInfo::SetTableCharSet(KRString /*value*/) {}
void CKRTableInfo::SetTableCollation(KRString /*value*/) {}
void CKRTableInfo::SetTableComment(KRString /*value*/) {}
KRString CKRTableInfo::GetTableComment() { return KRString(); }
void CKRTableInfo::ConvertCustomStructure(CKRTableInfo* /*source*/) {}

void CKRTableInfo::SetFilter(CKRFilterInfo* filter) {
  // Copy first: the given filter may be this table's own.
  CKRFilterInfo* copy = filter != nullptr ? filter->Clone() : nullptr;
  delete m_pFilter;
  m_pFilter = nullptr;
  if (copy == nullptr) return;
  CKRFilterItemInfoList& items = copy->GetItems();
  // Runs backwards so that a removal does not shift items still to be visited. For three items i
  // takes 2, 1, 0; for an empty list the test fails at once, before the unsigned index is used.
  for (size_t i = items.size(); i-- > 0;) {
    if (GetFieldBySrcName(items[i]->GetFieldID()) == nullptr) copy->RemoveItem(i);
  }
  // A filter with a statement of its own is kept even when all its conditions were removed.
  if (copy->GetItemCount() > 0 || !copy->GetSQLQuery().empty()) {
    m_pFilter = copy;
  } else {
    delete copy;
  }
}

void CKRTableInfo::Serialize(CKRSerializer* serializer) {
  CKRSourceInfo::Serialize(serializer);

  serializer->OpenSection(u"Options", 0);
  // Stores the members, not the getters' answers, so the index switch of a table without indexes
  // is kept as set.
  serializer->WriteInt(u"CopyStructure", m_bCopyStructure);
  serializer->WriteInt(u"CopyIndexes", m_bCopyIndexes);
  serializer->WriteInt(u"CopyForeignKeys", m_bCopyForeignKeys);
  serializer->WriteInt(u"CopyData", m_bCopyData);
  serializer->WriteInt(u"OverwriteTable", m_bOverwriteTable);
  serializer->WriteInt(u"TruncateTable", m_bTruncateTable);
  serializer->WriteInt(u"ModifyFields", m_bModifyFields);
  serializer->WriteInt(u"ModifyIndexes", m_bModifyIndexes);
  serializer->WriteInt(u"ModifyForeignKeys", m_bModifyForeignKeys);
  serializer->WriteInt(u"SyncInsert", m_bSyncInsert);
  serializer->WriteInt(u"SyncUpdate", m_bSyncUpdate);
  serializer->WriteInt(u"SyncDrop", m_bSyncDrop);
  serializer->WriteInt(u"ChunkSize", m_nChunkSize);
  serializer->CloseSection();

  kr::WriteListSection(serializer, u"Fields", u"Field%d", m_arrFields);
  kr::WriteListSection(serializer, u"Indexes", u"Index%d", m_arrIndexes);
  kr::WriteListSection(serializer, u"ForeignKeys", u"ForeignKey%d", m_arrForeignKeys);

  // A filter of an older save must not survive: its conditions would mix
  // with the new ones, or come back when the table has none.
  if (serializer->SectionExists(u"Filter") != 0) serializer->DeleteSection(u"Filter");
  if (m_pFilter != nullptr) {
    serializer->OpenSection(u"Filter", 1);
    // Written ahead of the filter's own values because UnSerialize needs it to choose which filter
    // object to create.
    serializer->WriteInt(u"DBType", m_pFilter->GetDBType());
    m_pFilter->Serialize(serializer);
    serializer->CloseSection();
  }
}

void CKRTableInfo::UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) {
  CKRSourceInfo::UnSerialize(serializer, factory);

  {
    // The braces matter: the section has to be closed before the lists are read, or they would be
    // looked up inside "Options".
    kr::OpenedSection section(serializer, u"Options", 0);
    m_bCopyStructure = serializer->ReadInt(u"CopyStructure", 1);
    m_bCopyIndexes = serializer->ReadInt(u"CopyIndexes", 1);
    m_bCopyForeignKeys = serializer->ReadInt(u"CopyForeignKeys", 1);
    m_bCopyData = serializer->ReadInt(u"CopyData", 1);
    m_bOverwriteTable = serializer->ReadInt(u"OverwriteTable", 0);
    m_bTruncateTable = serializer->ReadInt(u"TruncateTable", 0);
    m_bModifyFields = serializer->ReadInt(u"ModifyFields", 0);
    m_bModifyIndexes = serializer->ReadInt(u"ModifyIndexes", 0);
    m_bModifyForeignKeys = serializer->ReadInt(u"ModifyForeignKeys", 0);
    m_bSyncInsert = serializer->ReadInt(u"SyncInsert", 1);
    m_bSyncUpdate = serializer->ReadInt(u"SyncUpdate", 1);
    m_bSyncDrop = serializer->ReadInt(u"SyncDrop", 1);
    m_nChunkSize = serializer->ReadInt(u"ChunkSize", 500000);
  }

  // The store replaces what the table held; children are left unlinked for
  // the host to link and rebuild identifiers.
  RemoveAll();
  DBTypes system = GetDBType();
  kr::ReadListSection(serializer, factory, u"Fields", m_arrFields, [&] { return factory->MakeFieldInfo(system); });
  kr::ReadListSection(serializer, factory, u"Indexes", m_arrIndexes, [&] { return factory->MakeIndexInfo(system); });
  kr::ReadListSection(serializer, factory, u"ForeignKeys", m_arrForeignKeys,
           [&] { return factory->MakeForeignKeyInfo(system); });

  // A store without a "Filter" section keeps the table's filter; one with it
  // replaces the filter only once the stored one has been read whole.
  if (serializer->SectionExists(u"Filter") != 0) {
    kr::OpenedSection section(serializer, u"Filter", 0);
    DBTypes filterSystem = static_cast<DBTypes>(serializer->ReadInt(u"DBType", 0));
    // Held by a smart pointer until reading is complete, so an exception frees the half-read
    // filter and leaves the table's present one in place. If the factory returns null, the table
    // ends up without a filter.
    std::unique_ptr<CKRFilterInfo> filter(factory->MakeFilterInfo(filterSystem));
    if (filter != nullptr) filter->UnSerialize(serializer, factory);
    delete m_pFilter;
    m_pFilter = filter.release();
  }
}
