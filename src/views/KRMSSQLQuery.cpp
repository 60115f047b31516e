#include "views/KRMSSQLQuery.h"

#include "connection/KRDatabaseConnection.h"
#include "connection/KRDatabaseConnectionInfo.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRPlatformErrors.h"
#include "query/KRMSSQLQueryInfo.h"
#include "views/KRViewDefinition.h"

CKRMSSQLQuery::CKRMSSQLQuery(CKRQueryInfo* description) {
  if (description == nullptr) return;
  CKRObjectInfo* copy = description->Clone(0);
  auto* view = dynamic_cast<CKRQueryInfo*>(copy);
  // Nothing owns the clone yet, so it must be deleted before the throw.
  if (view == nullptr) {
    delete copy;
    throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  }
  m_pQueryInfo.reset(view);
}

CKRMSSQLQuery::~CKRMSSQLQuery() = default;

void CKRMSSQLQuery::Create(CKRDatabaseConnection* /*connection*/, KRString name, KRString definition) {
  try {
    auto view = std::make_unique<CKRMSSQLQueryInfo>();
    view->SetName(name);
    view->SetSrcName(name);
    kr::ReplaceAll(definition, u"\r\n", u" ");
    view->SetDefinition(kr::TrimRight(definition));
    // Replaced only once the new description is complete, so a failed allocation leaves the
    // earlier one in place.
    m_pQueryInfo = std::move(view);
  } catch (const std::bad_alloc&) {
    throw CKRMSSQLException(kr::MemoryException());
  }
}

void CKRMSSQLQuery::Write() {
  if (m_pConnection == nullptr) throw CKRMSSQLException(u"The view has no connection", 0);
  if (m_pQueryInfo == nullptr || kr::Trim(m_pQueryInfo->GetName()).empty())
    throw CKRMSSQLException(u"The view has no name", 0);
  // An empty query would only reach the server as a syntax error. The query
  // is not wrapped in parentheses: the server refuses a WITH clause, TOP with
  // ORDER BY and FOR XML inside them. WITH CHECK OPTION follows the query,
  // where CREATE VIEW takes it.
  kr::ViewQuery query = kr::SplitViewQuery(m_pQueryInfo->BuildQuerySQL());
  auto* own = dynamic_cast<CKRMSSQLQueryInfo*>(m_pQueryInfo.get());
  const bool checkOption = query.checkOption || (own != nullptr && own->GetCheckOption());
  if (kr::Trim(query.select).empty()) throw CKRMSSQLException(u"The view has no query", 0);
  CKRDatabaseConnectionInfo* settings = m_pConnection->GetDatabaseConnectionInfo();
  const KRString schema = settings != nullptr ? settings->GetSchema() : KRString();
  // The view's own column names replace those of its query; without them a
  // query of expressions would be refused.
  const KRStringList columns = own != nullptr ? own->GetColumnNames() : KRStringList();
  const KRString columnList = columns.empty() ? KRString() : u" (" + kr::ViewColumnListText(columns) + u")";
  m_pConnection->RunSQL(KRFormat(u"CREATE VIEW %s%s AS %s%s", kr::QualifiedName(schema, m_pQueryInfo->GetName()),
                                 columnList, query.select, checkOption ? u" WITH CHECK OPTION" : u""));
}

// Passing the held pointer again changes nothing; a different one, null included, destroys the
// connection held before.
void CKRMSSQLQuery::SetDBConnection(CKRDatabaseConnection* connection) {
  // The view object takes over the connection it is given.
  if (m_pConnection != nullptr && m_pConnection != connection) delete m_pConnection;
  m_pConnection = connection;
}

// Refuses a null description, which the constructor would accept, leaving an object that Write
// rejects until Create is called.
extern "C" __attribute__((visibility("default"))) int32_t GetDBQuery(CKRQueryInfo* description, CKRQuery** out) {
  if (description == nullptr) return KR_E_FAIL;
  return kr::CreateObject<CKRMSSQLQuery>(out, description);
}

extern "C" __attribute__((visibility("default"))) int32_t FreeDBQuery(CKRQuery** p) { return kr::ReleaseObject(p); }
