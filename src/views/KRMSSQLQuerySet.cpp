/*
 * Reads the views of one schema from INFORMATION_SCHEMA.VIEWS into a recordset and renames or
 * drops them by SQL statements. Create keeps the connection and the schema and then opens the
 * recordset, so it has to come before the cursor moves and the reads. Name, definition and column
 * list come from the row the cursor stands on, and the rename and remove overloads without an old
 * name act on that row. Either change can end by running Create again, which replaces the list.
 */
#include "views/KRMSSQLQuerySet.h"

#include "connection/KRDatabaseConnectionInfo.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "query/KRQueryInfo.h"
#include "views/KRViewDefinition.h"

namespace {

// The length of INFORMATION_SCHEMA.VIEWS.VIEW_DEFINITION.
constexpr size_t kCatalogDefinitionLength = 4000;

}  // namespace

KRString CKRMSSQLQuerySet::SettingsSchema() const {
  CKRDatabaseConnectionInfo* settings = m_pConnection ? m_pConnection->GetDatabaseConnectionInfo() : nullptr;
  return settings != nullptr ? settings->GetSchema() : KRString();
}

KRString CKRMSSQLQuerySet::StatementSchema() const { return kr::SchemaOrDbo(m_sSchema); }

void CKRMSSQLQuerySet::Create(CKRMSSQLDatabaseConnection* connection) {
  if (connection == nullptr) throw CKRMSSQLException();
  m_pConnection = connection;
  // Set before the statement is built, because StatementSchema reads it: a settings schema "sales"
  // filters on sales, an empty one on dbo.
  m_sSchema = SettingsSchema();
  // The column order is fixed by the readers: GetQueryName takes field 0, StoredDefinition field
  // 1. Views with a NULL definition, as the server reports encrypted ones, stay out of the list.
  m_Query.Create(connection,
                 KRFormat(u"SELECT TABLE_NAME, VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS where not ([TABLE_NAME]= "
                          u"'syssegments' or [TABLE_NAME]='sysconstraints') AND [TABLE_SCHEMA] = N'%s' AND "
                          u"[VIEW_DEFINITION] IS NOT NULL",
                          kr::EscapeLiteral(StatementSchema())),
                 cadoOpenQuery);
}

void CKRMSSQLQuerySet::Create(CKRDatabaseConnection* connection) {
  auto* mssql = dynamic_cast<CKRMSSQLDatabaseConnection*>(connection);
  // The cast gives null for a null argument and for another server's connection alike; the
  // original pointer decides the error code.
  if (mssql == nullptr) throw CKRMSSQLException(connection == nullptr ? KRERR_UNKNOWN : KRERR_WRONG_DB_TYPE);
  Create(mssql);
}

KRString CKRMSSQLQuerySet::GetQueryName() { return kr::VariantText(m_Query.GetFieldValue(0)); }

int CKRMSSQLQuerySet::GetEOF() { return m_Query.GetEOF(); }
int CKRMSSQLQuerySet::MoveFirst() { return m_Query.MoveFirst(); }
int CKRMSSQLQuerySet::MoveNext() { return m_Query.MoveNext(); }
int CKRMSSQLQuerySet::MovePrev() { return 0; }

// Searches from the first row. When no row matches, the cursor is not put back where it was.
int CKRMSSQLQuerySet::MoveTo(KRString name) {
  if (m_Query.GetRecordCount() == 0 || m_Query.MoveFirst() == 0 || m_Query.GetEOF() != 0) return 0;
  while (m_Query.GetEOF() == 0) {
    if (GetQueryName() == name) return 1;
    if (m_Query.MoveNext() == 0) break;
  }
  return 0;
}

KRString CKRMSSQLQuerySet::GetQueryDefinition() { return kr::CleanViewDefinition(StoredDefinition()); }

KRStringList CKRMSSQLQuerySet::GetQueryColumns() { return kr::ViewColumnList(StoredDefinition()); }

KRString CKRMSSQLQuerySet::StoredDefinition() {
  KRString definition = kr::VariantText(m_Query.GetFieldValue(1));
  // The catalog view cuts definitions at 4000 characters; the whole text
  // comes from the object itself.
  if (definition.size() >= kCatalogDefinitionLength && m_pConnection != nullptr) {
    // Brackets keep a full stop inside a name from splitting it in OBJECT_ID; the escaping then
    // lets the bracketed text stand within N'...'.
    const KRString object = kr::QuoteIdentifier(StatementSchema()) + u"." + kr::QuoteIdentifier(GetQueryName());
    CKRMSSQLRecordsetQuery query;
    query.Create(m_pConnection, KRFormat(u"SELECT OBJECT_DEFINITION(OBJECT_ID(N'%s'))", kr::EscapeLiteral(object)),
                 cadoOpenQuery);
    KRString whole = kr::VariantText(query.GetFieldValue(0));
    // A definition of exactly 4000 characters is fetched too, but an equally long, shorter or
    // empty answer leaves the catalog's text in place.
    if (whole.size() > definition.size()) definition = std::move(whole);
  }
  return definition;
}

KRString CKRMSSQLQuerySet::GetQueryDefinitionByQueryName(KRString name) {
  if (m_pConnection == nullptr) return KRString();
  // A separate recordset, so the cursor of m_Query does not move.
  CKRMSSQLRecordsetQuery query;
  query.Create(m_pConnection, u"SELECT TABLE_NAME,VIEW_DEFINITION\tFROM INFORMATION_SCHEMA.VIEWS ", cadoOpenQuery);
  long count = query.GetRecordCount();
  if (count <= 0 || query.MoveFirst() == 0) return KRString();
  for (long row = 0; row < count && query.GetEOF() == 0; ++row) {
    // The statement has no schema filter, so when two schemas hold this name the first row
    // returned wins.
    if (kr::VariantText(query.GetFieldValue(0)) == name)
      return kr::ViewBodyOfNamedDefinition(kr::VariantText(query.GetFieldValue(1)), name);
    if (query.MoveNext() == 0) break;
  }
  return KRString();
}

int CKRMSSQLQuerySet::AddQueryEx(CKRQueryInfo* description, int /*reload*/) {
  // Runs before the type check, so the schema is taken from the settings again even when the call
  // throws.
  m_sSchema = SettingsSchema();
  if (description != nullptr && description->GetDBType() == MSSQL) return 1;
  throw CKRMSSQLException(u"Error Data Base Type", 1);
}

void CKRMSSQLQuerySet::Reload(int reload) {
  // Create throws on a null connection, so callers check for one first. The cursor's place is
  // lost.
  if (reload != 0) Create(m_pConnection);
}

int CKRMSSQLQuerySet::RenameQuery(KRString oldName, KRString newName, int reload) {
  if (m_pConnection == nullptr || oldName.empty() || newName.empty()) return 0;
  // The old name is qualified by the schema: unqualified, the server looks
  // for it in the user's default schema only.
  KRString object = kr::QuoteIdentifier(StatementSchema()) + u"." + kr::QuoteIdentifier(oldName);
  // The new name goes in without brackets: sp_rename takes it literally and would make them part
  // of the name.
  int result = m_pConnection->RunSQL(
      KRFormat(u"exec sp_rename N'%s' , N'%s'", kr::EscapeLiteral(object), kr::EscapeLiteral(newName)));
  Reload(reload);
  return result;
}

int CKRMSSQLQuerySet::RenameQuery(KRString newName, int reload) {
  return RenameQuery(GetQueryName(), std::move(newName), reload);
}

int CKRMSSQLQuerySet::RemoveQuery(KRString name, int reload) {
  if (m_pConnection == nullptr || name.empty()) return 0;
  int result = m_pConnection->RunSQL(u"DROP VIEW " + kr::QuoteIdentifier(StatementSchema()) + u"." +
                                     kr::QuoteIdentifier(name));
  Reload(reload);
  return result;
}

int CKRMSSQLQuerySet::RemoveQuery(int reload) { return RemoveQuery(GetQueryName(), reload); }

KRString CKRMSSQLQuerySet::CorrectName(KRString /*text*/) { return KRString(); }

KRString CKRMSSQLQuerySet::GetSpecialSymbols() {
  return m_pConnection != nullptr ? m_pConnection->GetSpecialSymbols() : KRString();
}
