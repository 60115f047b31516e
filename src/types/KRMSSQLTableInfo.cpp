#include "types/KRMSSQLTableInfo.h"

#include "data/KRMSSQLFilterInfo.h"
#include "frame/KRFactory.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRSerializer.h"
#include "types/KRMSSQLFieldInfo.h"

namespace kr {
namespace {
ClusteredIndexReader g_clusteredReader = nullptr;
}  // namespace

void SetClusteredIndexReader(ClusteredIndexReader reader) { g_clusteredReader = reader; }

int IsClusteredIndex(CKRIndexInfo* index) {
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
  if (database == nullptr) return TE_OK;
  const KRString garbage = database->GetGarbageSymbols();
  if (!garbage.empty() && GetName().find_first_of(garbage) != KRString::npos) return TE_INVALID_NAME;
  if (kr::Contains(kr::ToLower(database->GetVersion()), u"azure")) {
    // Azure SQL Database refuses rows in a table without a clustered index.
    for (CKRIndexInfo* index : GetIndexes())
      if (index->GetPrimaryKey() != 0 || kr::IsClusteredIndex(index) != 0) return TE_OK;
    return TE_NO_CLUSTERED_INDEX;
  }
  return TE_OK;
}

CKRObjectInfo* CKRMSSQLTableInfo::Clone(int selectedOnly) { return new CKRMSSQLTableInfo(*this, selectedOnly); }

bool CKRMSSQLTableInfo::operator==(CKRObjectInfo& /*other*/) { return false; }

bool CKRMSSQLTableInfo::operator!=(CKRObjectInfo& /*other*/) { return true; }

void CKRMSSQLTableInfo::Serialize(CKRSerializer* serializer) {
  CKRTableInfo::Serialize(serializer);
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
  // Indexes and foreign keys are carried over as copies: the converted
  // columns keep the source columns' identifiers, so the copies' column
  // references stay valid. A copy that is not of the expected kind is dropped.
  for (CKRIndexInfo* sourceIndex : source->GetIndexes()) {
    CKRObjectInfo* copy = sourceIndex->Clone(0);
    if (auto* index = dynamic_cast<CKRIndexInfo*>(copy))
      AddIndex(index);
    else
      delete copy;
  }
  for (CKRForeignKeyInfo* sourceKey : source->GetForeignKeys()) {
    CKRObjectInfo* copy = sourceKey->Clone(0);
    if (auto* key = dynamic_cast<CKRForeignKeyInfo*>(copy))
      AddForeignKey(key);
    else
      delete copy;
  }
}

CKRFieldInfo* CKRMSSQLTableInfo::GetFieldByPosition(int position) {
  if (position < 1 || position > GetFieldCount()) return nullptr;
  return GetFields()[static_cast<size_t>(position - 1)];
}

CKRFieldInfo* CKRMSSQLTableInfo::NewFieldInfo() { return new CKRMSSQLFieldInfo(); }

CKRFilterInfo* CKRMSSQLTableInfo::NewFilterInfo() { return new CKRMSSQLFilterInfo(); }

KR_FACTORY_PAIR(GetDBTableInfo, FreeDBTableInfo, CKRTableInfo, CKRMSSQLTableInfo)
