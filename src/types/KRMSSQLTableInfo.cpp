/*
 * Describes a SQL Server table and rebuilds tables of other systems as one. ConvertCustomStructure
 * copies the identity and names, converts the columns, then takes over indexes and foreign keys,
 * creating the SQL Server children through the New... methods. GetCorrect validates the name and,
 * for Azure, the indexes. Both the conversion and that check ask kr::IsClusteredIndex, which
 * depends on one reader shared by all tables, so the reader has to be registered before either
 * runs on indexes of another system.
 */
#include "types/KRMSSQLTableInfo.h"

#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "data/KRMSSQLFilterInfo.h"
#include "frame/KRFactory.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRSerializer.h"
#include "types/KRMSSQLFieldInfo.h"

namespace kr {
namespace {
// Null until a reader is registered; passing null to the setter removes it again.
ClusteredIndexReader g_clusteredReader = nullptr;
}  // namespace

void SetClusteredIndexReader(ClusteredIndexReader reader) { g_clusteredReader = reader; }

int IsClusteredIndex(CKRIndexInfo* index) {
  // The cast gives null for a null index as well as for another system's index, so the next line
  // still has to test the pointer.
  if (auto* sqlIndex = dynamic_cast<CKRMSSQLIndexInfo*>(index)) return sqlIndex->GetClustered();
  return index != nullptr && g_clusteredReader != nullptr ? g_clusteredReader(index) : 0;
}
}  // namespace kr

CKRMSSQLTableInfo::CKRMSSQLTableInfo() = default;

CKRMSSQLTableInfo::CKRMSSQLTableInfo(CKRMSSQLTableInfo& other, int selectedOnly)
    : CKRTableInfo(other, selectedOnly), m_strTableSchema(other.m_strTableSchema) {}

CKRMSSQLTableInfo::~CKRMSSQLTableInfo() = default;

DBTypes CKRMSSQLTableInfo::GetDBType() { return MSSQL; }

KRTypeErrors CKRMSSQLTableInfo::GetCorrect() {
  CKRDatabaseInfo* database = GetDatabaseInfo();
  // Both the forbidden symbols and the version come from the database, so a table without one
  // passes unchecked.
  if (database == nullptr) return TE_OK;
  const KRString garbage = database->GetGarbageSymbols();
  // The symbols form a set, not a substring: with "$%" the name "a%b" is refused because a single
  // match is enough.
  if (!garbage.empty() && GetName().find_first_of(garbage) != KRString::npos) return TE_INVALID_NAME;
  if (kr::Contains(kr::ToLower(database->GetVersion()), u"azure")) {
    // Azure SQL Database refuses rows in a table without a clustered index.
    for (CKRIndexInfo* index : GetIndexes())
      if (index->GetPrimaryKey() != 0 || kr::IsClusteredIndex(index) != 0) return TE_OK;
    // Reached also when the table has no indexes at all, since the loop then finds nothing to
    // accept.
    return TE_NO_CLUSTERED_INDEX;
  }
  return TE_OK;
}

CKRObjectInfo* CKRMSSQLTableInfo::Clone(int selectedOnly) { return new CKRMSSQLTableInfo(*this, selectedOnly); }

bool CKRMSSQLTableInfo::operator==(CKRObjectInfo& /*other*/) { return false; }

bool CKRMSSQLTableInfo::operator!=(CKRObjectInfo& /*other*/) { return true; }

void CKRMSSQLTableInfo::Serialize(CKRSerializer* serializer) {
  CKRTableInfo::Serialize(serializer);
  // The section holds no values, but UnSerialize opens the same one at the same point, after the
  // base data. Anything written here needs a matching read there, in the same order.
  serializer->OpenSection(u"MSSQL", 1);
  serializer->CloseSection();
}

void CKRMSSQLTableInfo::UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) {
  CKRTableInfo::UnSerialize(serializer, factory);
  serializer->OpenSection(u"MSSQL", 0);
  serializer->CloseSection();
}

void CKRMSSQLTableInfo::Configure(CKRTableInfo* table, DBTypes system) { CKRTableInfo::Configure(table, system); }

void CKRMSSQLTableInfo::ConvertCustomStructure(CKRTableInfo* source) {
  if (source == nullptr) return;
  SetID(source->GetID());
  SetName(source->GetName());
  SetSrcName(source->GetSrcName());
  for (CKRFieldInfo* sourceField : source->GetFields()) {
    auto* field = new CKRMSSQLFieldInfo();
    field->ConvertCustomStructure(sourceField);
    AddField(field);
  }
  // Indexes and foreign keys become SQL Server descriptions: only those can
  // be created on the server. The converted columns keep the source columns'
  // identifiers, so the column references stay valid.
  for (CKRIndexInfo* sourceIndex : source->GetIndexes()) {
    if (sourceIndex == nullptr) continue;
    // An index that is already a SQL Server one is copied whole by its copy constructor, so its
    // specific settings survive; only other systems' indexes are rebuilt property by property
    // below.
    if (auto* sqlSource = dynamic_cast<CKRMSSQLIndexInfo*>(sourceIndex)) {
      AddIndex(new CKRMSSQLIndexInfo(*sqlSource));
      continue;
    }
    // The unchecked cast relies on NewIndexInfo returning a CKRMSSQLIndexInfo; changing what that
    // method creates would make it undefined behaviour.
    auto* index = static_cast<CKRMSSQLIndexInfo*>(NewIndexInfo());
    index->CopyFrom(sourceIndex);
    index->SetID(sourceIndex->GetID());
    index->SetSrcName(sourceIndex->GetSrcName());
    index->SetPrimaryKey(sourceIndex->GetPrimaryKey());
    index->SetUnique(sourceIndex->GetUnique());
    // The source is not a SQL Server index here, so the registered reader decides, and without one
    // the new index is marked as not clustered.
    index->SetClustered(kr::IsClusteredIndex(sourceIndex));
    for (CKRIndexFieldInfo* sourceEntry : sourceIndex->GetIndexFields()) {
      auto* entry = new CKRMSSQLIndexFieldInfo(sourceEntry->GetFieldName(), 1, 0, 0);
      entry->SetFieldID(sourceEntry->GetFieldID());
      index->AddIndexField(entry);
    }
    AddIndex(index);
  }
  for (CKRForeignKeyInfo* sourceKey : source->GetForeignKeys()) {
    if (sourceKey == nullptr) continue;
    if (auto* sqlSource = dynamic_cast<CKRMSSQLForeignKeyInfo*>(sourceKey)) {
      AddForeignKey(new CKRMSSQLForeignKeyInfo(*sqlSource));
      continue;
    }
    // As with the indexes, this cast holds only while NewForeignKeyInfo creates a
    // CKRMSSQLForeignKeyInfo.
    auto* key = static_cast<CKRMSSQLForeignKeyInfo*>(NewForeignKeyInfo());
    key->CopyFrom(sourceKey);
    key->SetID(sourceKey->GetID());
    key->SetSrcName(sourceKey->GetSrcName());
    key->SetRefTableName(sourceKey->GetRefTableName());
    key->SetRefTableID(sourceKey->GetRefTableID());
    key->SetActionUpdate(sourceKey->GetActionUpdate());
    key->SetActionDelete(sourceKey->GetActionDelete());
    // A key of another system is an enforced constraint there.
    key->SetEnforceIntegrity(1);
    for (CKRForeignKeyFieldInfo* sourcePair : sourceKey->GetForeignKeyFields()) {
      if (sourcePair == nullptr) continue;
      // The constructor takes only the two column identifiers, so the names of both columns are
      // carried over separately.
      auto* pair = new CKRMSSQLForeignKeyFieldInfo(sourcePair->GetFieldID(), sourcePair->GetRefFieldID());
      pair->SetFieldName(sourcePair->GetFieldName());
      pair->SetRefFieldName(sourcePair->GetRefFieldName());
      key->AddForeignKeyField(pair);
    }
    AddForeignKey(key);
  }
}

CKRFieldInfo* CKRMSSQLTableInfo::GetFieldByPosition(int position) {
  // With three columns, positions 1 to 3 give elements 0 to 2, while 0 and 4 give null. The check
  // comes before the cast, which would turn a negative index into a huge one.
  if (position < 1 || position > GetFieldCount()) return nullptr;
  return GetFields()[static_cast<size_t>(position - 1)];
}

CKRFieldInfo* CKRMSSQLTableInfo::NewFieldInfo() { return new CKRMSSQLFieldInfo(); }

CKRIndexInfo* CKRMSSQLTableInfo::NewIndexInfo() { return new CKRMSSQLIndexInfo(); }

CKRForeignKeyInfo* CKRMSSQLTableInfo::NewForeignKeyInfo() { return new CKRMSSQLForeignKeyInfo(); }

CKRFilterInfo* CKRMSSQLTableInfo::NewFilterInfo() { return new CKRMSSQLFilterInfo(); }

KR_FACTORY_PAIR(GetDBTableInfo, FreeDBTableInfo, CKRTableInfo, CKRMSSQLTableInfo)
