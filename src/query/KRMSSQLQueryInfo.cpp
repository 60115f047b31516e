/*
 * Keeps a view's definition text and works out its SELECT, check option and column names from that
 * text on each call, so a newly set definition takes effect at once and no parsed result can go
 * stale. Saving and loading mirror each other: the base keys first, then the "MSSQL" section with
 * the same two keys.
 */
#include "query/KRMSSQLQueryInfo.h"

#include "frame/KRFactory.h"
#include "model/KRSerializer.h"
#include "views/KRViewDefinition.h"

DBTypes CKRMSSQLQueryInfo::GetDBType() { return MSSQL; }

CKRObjectInfo* CKRMSSQLQueryInfo::Clone(int /*selectedOnly*/) { return new CKRMSSQLQueryInfo(*this); }

namespace {

kr::ViewQuery QueryOf(const KRString& definition) {
  // Trimmed first, so that leading blanks cannot push CREATE out of the six characters tested
  // below.
  KRString text = kr::Trim(definition);
  // A definition taken as the server stores it would otherwise nest a
  // CREATE VIEW inside the one that writes the view.
  if (kr::StartsWith(kr::ToUpper(text.substr(0, 6)), u"CREATE")) text = kr::CleanViewDefinition(text);
  return kr::SplitViewQuery(text);
}

}  // namespace

KRString CKRMSSQLQueryInfo::BuildQuerySQL() { return QueryOf(m_strDefinition).select; }

bool CKRMSSQLQueryInfo::GetCheckOption() const { return QueryOf(m_strDefinition).checkOption; }

KRStringList CKRMSSQLQueryInfo::GetColumnNames() const {
  // An empty list counts as no names set, so setting one brings back the names in the definition's
  // header.
  return m_ColumnNames.empty() ? kr::ViewColumnList(m_strDefinition) : m_ColumnNames;
}

void CKRMSSQLQueryInfo::Serialize(CKRSerializer* serializer) {
  CKRQueryInfo::Serialize(serializer);
  serializer->OpenSection(u"MSSQL", 1);
  serializer->WriteString(u"Definition", m_strDefinition, 0);
  serializer->WriteString(u"Columns", kr::ViewColumnListText(m_ColumnNames), 0);
  serializer->CloseSection();
}

void CKRMSSQLQueryInfo::UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) {
  CKRQueryInfo::UnSerialize(serializer, factory);
  serializer->OpenSection(u"MSSQL", 0);
  m_strDefinition = serializer->ReadString(u"Definition", KRString(), 0);
  m_ColumnNames = kr::ParseViewColumnListText(serializer->ReadString(u"Columns", KRString(), 0));
  serializer->CloseSection();
}

KR_FACTORY_PAIR(GetDBQueryInfo, FreeDBQueryInfo, CKRQueryInfo, CKRMSSQLQueryInfo)
