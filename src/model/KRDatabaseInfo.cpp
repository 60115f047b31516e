/*
 * Keeps the model of one database: its option values and two lists of raw pointers, tables and
 * queries, which this object deletes itself. A model is filled by cloning another one, by AddTable
 * and AddQuery, or by UnSerialize, and Configure can then lay the choices of an earlier model over
 * it. The selected state goes down to the tables through SetSelected and comes back up through
 * UpdateSelection, with m_bSuspend keeping the two apart. Serialize and UnSerialize depend on
 * using the same section and entry names.
 */
#include "model/KRDatabaseInfo.h"

#include <memory>

#include "frame/KRFormat.h"
#include "model/KRClassFactory.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRListSections.h"
#include "model/KRSectionGuard.h"
#include "model/KRSerializer.h"
#include "model/KRTableInfo.h"
#include "query/KRQueryInfo.h"

namespace {

// Clone() hands back a plain CKRObjectInfo pointer, so the real type is checked at run time. A
// clone of another type is deleted here and null is returned, which the copy constructor takes as
// nothing to add.
template <typename T>
T* CloneAs(T* source, int selectedOnly) {
  CKRObjectInfo* copy = source->Clone(selectedOnly);
  T* typed = dynamic_cast<T*>(copy);
  if (typed == nullptr) delete copy;
  return typed;
}

// Linear search that compares what get() returns for each item, ignoring case. The first match in
// list order wins, so of two items named "Orders" and "ORDERS" only the earlier one can be found.
// The result still belongs to the list.
template <typename T, typename Get>
T* FindNoCase(const std::vector<T*>& list, KRStringView text, Get get) {
  for (T* item : list) {
    if (kr::EqualsNoCase(get(item), text)) return item;
  }
  return nullptr;
}

}  // namespace

// These values hold for a description built in memory. UnSerialize has its own fallbacks, and some
// differ: m_nMaxQuant starts at 100000 here but is read with 1 as the fallback, and
// m_nThreadsCount starts at -1 here against 1 there.
CKRDatabaseInfo::CKRDatabaseInfo()
    : m_bSuspend(0),
      m_nOverwriteDatabase(0),
      m_nOverwriteTables(0),
      m_nAutoStructureUpdate(0),
      m_nHandleSelectedObjects(0),
      m_nCreateLogsEnabled(0),
      m_nCreateDiff(0),
      m_nCreateUndiff(0),
      m_nBulkInsert(1),
      m_nQuant(0),
      m_nQuantExtra(0),
      m_nChunkTable(1),
      m_nCloseExistingConnections(0),
      m_nCaseState(0),
      m_nMaxThreads(1),
      m_nMaxQuant(100000),
      m_nThreadsCount(-1),
      m_nChunkSizeMax(500000),
      m_nWithTriggers(0),
      m_nWithBidirectional(0),
      m_nUseHistoryCopyData(1),
      m_nUseTriggersOnlyMaster(1),
      m_nBidirectionalSync(0),
      m_nCleanHistoryAfterUse(1),
      m_nModifiedTriggers(0),
      m_nLogSavedEachCommit(0),
      m_nLogExtra(0) {}

// The suspend flag starts at 0 instead of being copied, because it describes a running operation
// on the other object and not a setting. A new option must be added to this list by hand, as well
// as to Configure and the two serialize methods where it should take part.
CKRDatabaseInfo::CKRDatabaseInfo(CKRDatabaseInfo& other, int selectedOnly)
    : CKRObjectInfo(other),
      m_strSchemaName(other.m_strSchemaName),
      m_bSuspend(0),
      m_nOverwriteDatabase(other.m_nOverwriteDatabase),
      m_nOverwriteTables(other.m_nOverwriteTables),
      m_nAutoStructureUpdate(other.m_nAutoStructureUpdate),
      m_nHandleSelectedObjects(other.m_nHandleSelectedObjects),
      m_nCreateLogsEnabled(other.m_nCreateLogsEnabled),
      m_nCreateDiff(other.m_nCreateDiff),
      m_nCreateUndiff(other.m_nCreateUndiff),
      m_nBulkInsert(other.m_nBulkInsert),
      m_nQuant(other.m_nQuant),
      m_nQuantExtra(other.m_nQuantExtra),
      m_nChunkTable(other.m_nChunkTable),
      m_nCloseExistingConnections(other.m_nCloseExistingConnections),
      m_nCaseState(other.m_nCaseState),
      m_strGarbageSymbols(other.m_strGarbageSymbols),
      m_strGarbageReplace(other.m_strGarbageReplace),
      m_strExtraText(other.m_strExtraText),
      m_strVersion(other.m_strVersion),
      m_nMaxThreads(other.m_nMaxThreads),
      m_nMaxQuant(other.m_nMaxQuant),
      m_nThreadsCount(other.m_nThreadsCount),
      m_nChunkSizeMax(other.m_nChunkSizeMax),
      m_nWithTriggers(other.m_nWithTriggers),
      m_nWithBidirectional(other.m_nWithBidirectional),
      m_nUseHistoryCopyData(other.m_nUseHistoryCopyData),
      m_nUseTriggersOnlyMaster(other.m_nUseTriggersOnlyMaster),
      m_nBidirectionalSync(other.m_nBidirectionalSync),
      m_nCleanHistoryAfterUse(other.m_nCleanHistoryAfterUse),
      m_nModifiedTriggers(other.m_nModifiedTriggers),
      m_nLogSavedEachCommit(other.m_nLogSavedEachCommit),
      m_nLogExtra(other.m_nLogExtra),
      m_mapProperties(other.m_mapProperties),
      m_arrTexts(other.m_arrTexts) {
  // When a constructor throws, the destructor of this class does not run, and the vectors would
  // free only their pointers. The handler therefore deletes the clones made so far before passing
  // the exception on.
  try {
    for (CKRTableInfo* table : other.m_arrTables) {
      // The filter works on whole tables here, and the same flag goes on to Clone() for the parts
      // inside a table.
      if (selectedOnly != 0 && table->GetSelected() == 0) continue;
      // Going through AddTable makes the clone point to this database and not to the one it was
      // copied from.
      if (CKRTableInfo* copy = CloneAs(table, selectedOnly)) AddTable(copy);
    }
    for (CKRQueryInfo* query : other.m_arrQueries) {
      if (selectedOnly != 0 && query->GetSelected() == 0) continue;
      if (CKRQueryInfo* copy = CloneAs(query, selectedOnly)) AddQuery(copy);
    }
  } catch (...) {
    RemoveAllTables();
    RemoveAllQueries();
    throw;
  }
}

CKRDatabaseInfo::~CKRDatabaseInfo() {
  RemoveAllTables();
  RemoveAllQueries();
}

// From here on the table is deleted by this object, so the same pointer must not be added twice or
// to a second database. Null is ignored.
void CKRDatabaseInfo::AddTable(CKRTableInfo* table) {
  if (table == nullptr) return;
  m_arrTables.push_back(table);
  table->SetDatabaseInfo(this);
}

// Unlike a table, a query gets no reference back to the database.
void CKRDatabaseInfo::AddQuery(CKRQueryInfo* query) {
  if (query != nullptr) m_arrQueries.push_back(query);
}

// The list is emptied after the deletions so that no dangling pointers stay behind, which also
// makes a second call harmless. Pointers that callers got from the lookups or from GetTables() are
// invalid afterwards.
void CKRDatabaseInfo::RemoveAllTables() {
  for (CKRTableInfo* table : m_arrTables) delete table;
  m_arrTables.clear();
}

void CKRDatabaseInfo::RemoveAllQueries() {
  for (CKRQueryInfo* query : m_arrQueries) delete query;
  m_arrQueries.clear();
}

// With the flag raised, UpdateSelection returns at once, so the database state is not recomputed
// while the tables are only partly switched. The previous flag value is put back instead of 0, so
// a caller that had already suspended updates stays suspended. Queries keep their own switches.
void CKRDatabaseInfo::SetSelected(int selected) {
  int32_t saved = m_bSuspend;
  m_bSuspend = 1;
  try {
    for (CKRTableInfo* table : m_arrTables) table->SetSelected(selected);
  } catch (...) {
    // Without this, a failing table would leave the flag raised and UpdateSelection would stay
    // blocked from then on. The database's own switch keeps its old value in this case.
    m_bSuspend = saved;
    throw;
  }
  m_bSuspend = saved;
  // Set directly from the argument, so a database without tables can also be switched on, until
  // the next UpdateSelection sets it back to 0.
  m_nSelected = selected;
}

// The argument is not looked at: any object counts as equal, so the result says nothing about the
// tables or options. The two operators must stay opposites of each other.
bool CKRDatabaseInfo::operator==(CKRObjectInfo& /*other*/) { return true; }
bool CKRDatabaseInfo::operator!=(CKRObjectInfo& /*other*/) { return false; }

// The database counts as selected as soon as one table is. With table switches 0, 1, 0 the loop
// stops at the second and stores 1; with no tables the result is 0. Queries have no influence.
void CKRDatabaseInfo::UpdateSelection() {
  if (m_bSuspend != 0) return;
  int selected = 0;
  for (CKRTableInfo* table : m_arrTables) {
    if (table->GetSelected() != 0) {
      selected = 1;
      break;
    }
  }
  m_nSelected = selected;
}

// Cautious base answers: not thread safe, no bidirectional mode, no triggers. A derived class
// overrides those that differ for its system.
bool CKRDatabaseInfo::GetIsEngineThreadSafe() { return false; }
int CKRDatabaseInfo::GetHaveBidirectional() { return 0; }
int CKRDatabaseInfo::GetHaveTriggers() { return 0; }

// Passes the call on to the indexes and foreign keys of every table, selected or not, so these
// must already be in place.
void CKRDatabaseInfo::UpdateFieldIDs() {
  for (CKRTableInfo* table : m_arrTables) {
    for (CKRIndexInfo* index : table->GetIndexes()) index->UpdateFieldIDs();
    for (CKRForeignKeyInfo* key : table->GetForeignKeys()) key->UpdateFieldIDs();
  }
}

// Works in a fixed order: options first, then queries, tables and properties. The options have to
// come first because the table loop reads m_nAutoStructureUpdate and m_nOverwriteTables from this
// object. The schema name, the garbage strings, the extra text and the text list are not taken
// over. Null or the object itself changes nothing.
void CKRDatabaseInfo::Configure(CKRDatabaseInfo* other, int mode) {
  if (other == nullptr || other == this) return;
  m_nOverwriteDatabase = other->m_nOverwriteDatabase;
  m_nCloseExistingConnections = other->m_nCloseExistingConnections;
  m_nOverwriteTables = other->m_nOverwriteTables;
  m_nAutoStructureUpdate = other->m_nAutoStructureUpdate;
  m_nCreateLogsEnabled = other->m_nCreateLogsEnabled;
  m_nCreateDiff = other->m_nCreateDiff;
  m_nCreateUndiff = other->m_nCreateUndiff;
  m_nBulkInsert = other->m_nBulkInsert;
  m_strVersion = other->m_strVersion;
  m_nQuant = other->m_nQuant;
  m_nCaseState = other->m_nCaseState;
  m_nMaxThreads = other->m_nMaxThreads;
  m_nMaxQuant = other->m_nMaxQuant;
  m_nUseHistoryCopyData = other->m_nUseHistoryCopyData;
  m_nUseTriggersOnlyMaster = other->m_nUseTriggersOnlyMaster;
  m_nCleanHistoryAfterUse = other->m_nCleanHistoryAfterUse;
  m_nBidirectionalSync = other->m_nBidirectionalSync;
  m_nWithTriggers = other->m_nWithTriggers;
  m_nWithBidirectional = other->m_nWithBidirectional;
  m_nModifiedTriggers = other->m_nModifiedTriggers;
  m_nHandleSelectedObjects = other->m_nHandleSelectedObjects;
  m_nQuantExtra = other->m_nQuantExtra;
  m_nThreadsCount = other->m_nThreadsCount;
  m_nChunkTable = other->m_nChunkTable;
  m_nChunkSizeMax = other->m_nChunkSizeMax;
  m_nLogSavedEachCommit = other->m_nLogSavedEachCommit;
  m_nLogExtra = other->m_nLogExtra;

  for (CKRQueryInfo* query : m_arrQueries) {
    if (CKRQueryInfo* match = other->GetQueryBySrcName(query->GetName())) {
      query->Configure(match);
    } else {
      // A query without a counterpart is switched off, whatever m_nAutoStructureUpdate says; only
      // tables follow that option.
      query->SetSelected(0);
    }
  }

  // Gathers what the earlier run did with its selected tables, as a pattern for tables it did not
  // have. If selected table A copies data only and unselected table B copies structure, the
  // pattern is data 1, structure 0.
  int anyCopyData = 0;
  int anyCopyStructure = 0;
  for (CKRTableInfo* table : other->m_arrTables) {
    if (table->GetSelected() == 0) continue;
    if (table->GetCopyData() != 0) anyCopyData = 1;
    if (table->GetCopyStructure() != 0) anyCopyStructure = 1;
  }
  for (CKRTableInfo* table : m_arrTables) {
    if (CKRTableInfo* match = other->GetTableBySrcName(table->GetSrcName())) {
      // The mode number is passed to the table as a DBTypes value.
      table->Configure(match, static_cast<DBTypes>(mode));
      continue;
    }
    // A table without a counterpart is selected only when automatic structure update is on. When
    // it is off, the table is switched off and its copy switches stay as they were.
    table->SetSelected(m_nAutoStructureUpdate);
    if (m_nAutoStructureUpdate != 0) {
      table->SetCopyData(anyCopyData);
      table->SetCopyStructure(anyCopyStructure);
      // The switch is only ever raised here; a table that already has a non-zero value keeps it.
      if (m_nOverwriteTables != 0 && table->GetOverwriteTable() == 0) table->SetOverwriteTable(1);
    }
  }

  // Merges instead of replacing: {a=1, b=2} with {b=3} from the other side gives {a=1, b=3}.
  for (const auto& [key, value] : other->m_mapProperties) m_mapProperties[key] = value;
}

// Null means that the base offers no list, so callers have to test the pointer before using it.
KRStringList* CKRDatabaseInfo::GetSupportedTableTypes() { return nullptr; }
KRStringList* CKRDatabaseInfo::GetSupportedCharSets() { return nullptr; }
KRStringList CKRDatabaseInfo::GetSupportedCollations(KRString /*charSet*/) { return KRStringList(); }
// The custom structure steps do nothing in the base, and the conversion answers null to say that
// no description was made.
void CKRDatabaseInfo::PrepareCustomStructure() {}
CKRDatabaseInfo* CKRDatabaseInfo::ConvertCustomStructure(CKRDatabaseInfo* /*source*/) { return nullptr; }
void CKRDatabaseInfo::FinishCustomStructure() {}

// An argument of another case still matches; null is returned when no table fits.
CKRTableInfo* CKRDatabaseInfo::GetTableBySrcName(KRStringView name) {
  return FindNoCase(m_arrTables, name, [](CKRTableInfo* t) { return t->GetSrcName(); });
}
CKRTableInfo* CKRDatabaseInfo::GetTableByName(KRStringView name) {
  return FindNoCase(m_arrTables, name, [](CKRTableInfo* t) { return t->GetName(); });
}
CKRTableInfo* CKRDatabaseInfo::GetTableByID(KRStringView id) {
  return FindNoCase(m_arrTables, id, [](CKRTableInfo* t) { return t->GetID(); });
}
CKRQueryInfo* CKRDatabaseInfo::GetQueryBySrcName(KRStringView name) {
  return FindNoCase(m_arrQueries, name, [](CKRQueryInfo* q) { return q->GetSrcName(); });
}
CKRQueryInfo* CKRDatabaseInfo::GetQueryByID(KRStringView id) {
  return FindNoCase(m_arrQueries, id, [](CKRQueryInfo* q) { return q->GetID(); });
}

// The entry names are the stored format: renaming one here without changing UnSerialize makes old
// and new saves lose that value. m_nQuantExtra, m_nLogExtra, the extra text, the properties and
// the text list are not written, so they do not survive a save and load.
void CKRDatabaseInfo::Serialize(CKRSerializer* serializer) {
  CKRObjectInfo::Serialize(serializer);

  serializer->OpenSection(u"Options", 0);
  serializer->WriteInt(u"OverwriteDatabase", m_nOverwriteDatabase);
  serializer->WriteInt(u"CloseExistingConnections", m_nCloseExistingConnections);
  serializer->WriteInt(u"OverwriteTables", m_nOverwriteTables);
  serializer->WriteInt(u"AutoStructureUpdate", m_nAutoStructureUpdate);
  serializer->WriteInt(u"CreateLogsEnabled", m_nCreateLogsEnabled);
  serializer->WriteInt(u"CreateDiff", m_nCreateDiff);
  serializer->WriteInt(u"CreateUndiff", m_nCreateUndiff);
  serializer->WriteInt(u"BulkInsert", m_nBulkInsert);
  serializer->WriteInt(u"Quant", m_nQuant);
  // The narrow fields are widened to the 32-bit type of WriteInt; UnSerialize narrows them again.
  serializer->WriteInt(u"CaseState", static_cast<int32_t>(m_nCaseState));
  serializer->WriteInt(u"MaxThreads", static_cast<int32_t>(m_nMaxThreads));
  serializer->WriteInt(u"MaxQuant", m_nMaxQuant);
  serializer->WriteInt(u"UseHistoryCopyData", m_nUseHistoryCopyData);
  serializer->WriteInt(u"UseTriggersOnlyMaster", m_nUseTriggersOnlyMaster);
  serializer->WriteInt(u"BidirectionalSync", m_nBidirectionalSync);
  serializer->WriteInt(u"CleanHistoryAfterUse", m_nCleanHistoryAfterUse);
  serializer->WriteInt(u"ModifiedTriggers", m_nModifiedTriggers);
  serializer->WriteInt(u"WithTriggers", m_nWithTriggers);
  serializer->WriteInt(u"WithBidirectional", m_nWithBidirectional);
  serializer->WriteInt(u"HandleSelectedObjects", m_nHandleSelectedObjects);
  serializer->WriteInt(u"ThreadsCount", m_nThreadsCount);
  serializer->WriteInt(u"ChunkTable", m_nChunkTable);
  serializer->WriteInt(u"ChunkSizeMax", m_nChunkSizeMax);
  serializer->WriteInt(u"LogSavedEachCommit", m_nLogSavedEachCommit);
  // Options is closed before Common is opened, matching UnSerialize, which reads the two one after
  // the other.
  serializer->CloseSection();

  serializer->OpenSection(u"Common", 0);
  serializer->WriteString(u"GarbageSymbols", m_strGarbageSymbols, 0);
  serializer->WriteString(u"GarbageReplace", m_strGarbageReplace, 0);
  serializer->WriteString(u"Version", m_strVersion, 0);
  serializer->WriteString(u"SchemaName", m_strSchemaName, 0);
  serializer->CloseSection();

  // Lists are written afresh so that elements of an older save do not return.
  kr::WriteListSection(serializer, u"Queries", u"Query%d", m_arrQueries);
  kr::WriteListSection(serializer, u"Tables", u"Table%d", m_arrTables);
}

// Replaces the options and both lists, while fields that Serialize leaves out keep the values they
// had before the call.
void CKRDatabaseInfo::UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) {
  CKRObjectInfo::UnSerialize(serializer, factory);

  {
    // The guard lives until the closing brace, so this section is finished before Common is
    // opened, also when a read throws.
    kr::OpenedSection section(serializer, u"Options", 0);
    m_nOverwriteDatabase = serializer->ReadInt(u"OverwriteDatabase", 1);
    m_nCloseExistingConnections = serializer->ReadInt(u"CloseExistingConnections", 0);
    m_nOverwriteTables = serializer->ReadInt(u"OverwriteTables", 0);
    m_nAutoStructureUpdate = serializer->ReadInt(u"AutoStructureUpdate", 1);
    m_nCreateLogsEnabled = serializer->ReadInt(u"CreateLogsEnabled", 0);
    m_nCreateDiff = serializer->ReadInt(u"CreateDiff", 0);
    m_nCreateUndiff = serializer->ReadInt(u"CreateUndiff", 0);
    m_nBulkInsert = serializer->ReadInt(u"BulkInsert", 0);
    m_nQuant = serializer->ReadInt(u"Quant", 0);
    m_nCaseState = static_cast<int16_t>(serializer->ReadInt(u"CaseState", 0));
    // Only the low eight bits are kept, so a stored 300 would load as 44. Serialize writes no more
    // than 255, the limit of the field.
    m_nMaxThreads = static_cast<uint8_t>(serializer->ReadInt(u"MaxThreads", 1));
    m_nMaxQuant = serializer->ReadInt(u"MaxQuant", 1);
    m_nUseHistoryCopyData = serializer->ReadInt(u"UseHistoryCopyData", 0);
    m_nUseTriggersOnlyMaster = serializer->ReadInt(u"UseTriggersOnlyMaster", 0);
    m_nBidirectionalSync = serializer->ReadInt(u"BidirectionalSync", 0);
    m_nCleanHistoryAfterUse = serializer->ReadInt(u"CleanHistoryAfterUse", 0);
    m_nModifiedTriggers = serializer->ReadInt(u"ModifiedTriggers", 0);
    m_nWithTriggers = serializer->ReadInt(u"WithTriggers", 0);
    m_nWithBidirectional = serializer->ReadInt(u"WithBidirectional", 0);
    m_nHandleSelectedObjects = serializer->ReadInt(u"HandleSelectedObjects", 0);
    m_nThreadsCount = serializer->ReadInt(u"ThreadsCount", 1);
    m_nChunkTable = serializer->ReadInt(u"ChunkTable", 1);
    m_nChunkSizeMax = serializer->ReadInt(u"ChunkSizeMax", 500000);
    m_nLogSavedEachCommit = serializer->ReadInt(u"LogSavedEachCommit", 0);
  }

  {
    kr::OpenedSection section(serializer, u"Common", 0);
    m_strGarbageSymbols = serializer->ReadString(u"GarbageSymbols", KRString(), 0);
    m_strGarbageReplace = serializer->ReadString(u"GarbageReplace", KRString(), 0);
    m_strVersion = serializer->ReadString(u"Version", KRString(), 0);
    m_strSchemaName = serializer->ReadString(u"SchemaName", KRString(), 0);
  }

  // The system is handed to the factory so that the new queries and tables are of the kind that
  // fits this description.
  DBTypes system = GetDBType();
  // The old queries are owned here and must be deleted before the list is filled anew.
  RemoveAllQueries();
  kr::ReadListSection(serializer, factory, u"Queries", m_arrQueries, [&] { return factory->MakeQueryInfo(system); });

  // Loaded tables get no database reference: the host links them.
  RemoveAllTables();
  // The list is filled directly and not through AddTable, the method that would set the reference.
  kr::ReadListSection(serializer, factory, u"Tables", m_arrTables, [&] { return factory->MakeTableInfo(system); });
}
