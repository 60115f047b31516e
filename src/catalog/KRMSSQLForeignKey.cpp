#include "catalog/KRMSSQLForeignKey.h"

#include "catalog/KRCatalogRows.h"
#include "catalog/KRCatalogViews.h"
#include "catalog/KRIdentifierNames.h"
#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRTransactions.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace {

CKRMSSQLException InvalidForeignKeyName() { return CKRMSSQLException(u"Invalid foreign key name", 13); }

// A rule the server does not state is no action: a missing code must never
// turn into a cascading delete or update.
ForeignActions ActionOf(const KRString& rule) {
  const KRString code = kr::Trim(rule);
  if (code.empty()) return FA_DEFAULT;
  return CKRMSSQLForeignKeyInfo::GetAction(static_cast<int>(kr::LeadingInt(code)));
}

}  // namespace

CKRMSSQLForeignKey::CKRMSSQLForeignKey() = default;

CKRMSSQLForeignKey::~CKRMSSQLForeignKey() = default;

void CKRMSSQLForeignKey::Create(CKRMSSQLTable* table, KRString name) {
  if (table == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  m_pTable = table;
  m_pConnection = table->GetMSSQLConnection();
  if (m_pConnection == nullptr) throw CKRMSSQLException();
  if (m_pConnection->GetMSSQLVersion() == 0) {
    Read2000(name);
    return;
  }
  for (auto& read : kr::ReadLiveForeignKeys(m_pConnection, table->GetSchema(), table->GetTableName())) {
    if (kr::EqualsNoCase(read.info->GetName(), name)) {
      m_pForeignKeyInfo = std::move(read.info);
      m_strRefSchema = read.referencedSchema;
      return;
    }
  }
  throw InvalidForeignKeyName();
}

void CKRMSSQLForeignKey::Create(CKRMSSQLTable* table, std::unique_ptr<CKRMSSQLForeignKeyInfo> description,
                                KRString referencedSchema) {
  if (table == nullptr || !description) throw CKRMSSQLException(KRERR_MEMORY);
  m_pTable = table;
  m_pConnection = table->GetMSSQLConnection();
  m_pForeignKeyInfo = std::move(description);
  m_strRefSchema = std::move(referencedSchema);
}

void CKRMSSQLForeignKey::Read2000(const KRString& name) {
  CKRMSSQLTable* table = m_pTable;
  m_Recordset.Create(m_pConnection,
                     KRFormat(u"EXEC sp_fkeys @fktable_name=N'%s',@fktable_owner=N'%s'",
                              kr::EscapeLiteral(table->GetTableName()), kr::EscapeLiteral(table->GetSchema())),
                     cadoOpenProcedure);
  if (m_Recordset.GetRecordCount() == 0) throw InvalidForeignKeyName();
  m_Recordset.SetFilter(KRString(u"FK_NAME"), name);
  if (m_Recordset.GetRecordCount() == 0) throw InvalidForeignKeyName();
  m_Recordset.MoveFirst();
  if (m_Recordset.GetEOF() != 0) throw InvalidForeignKeyName();

  auto info = std::make_unique<CKRMSSQLForeignKeyInfo>();
  info->SetSrcName(name);
  info->SetName(name);
  info->SetActionDelete(ActionOf(kr::RowText(m_Recordset, KRString(u"DELETE_RULE"))));
  info->SetActionUpdate(ActionOf(kr::RowText(m_Recordset, KRString(u"UPDATE_RULE"))));
  info->SetRefTableName(kr::RowText(m_Recordset, KRString(u"PKTABLE_NAME")));
  // The referenced table may lie in another schema than the key's table.
  m_strRefSchema = kr::RowText(m_Recordset, KRString(u"PKTABLE_OWNER"));
  info->RemoveAllForeignKeyFields();
  while (m_Recordset.GetEOF() == 0) {
    auto* pair = new CKRMSSQLForeignKeyFieldInfo();
    pair->SetFieldName(kr::RowText(m_Recordset, KRString(u"FKCOLUMN_NAME")));
    pair->SetRefFieldName(kr::RowText(m_Recordset, KRString(u"PKCOLUMN_NAME")));
    info->AddForeignKeyField(pair);
    if (m_Recordset.MoveNext() == 0) break;
  }

  CKRMSSQLRecordsetQuery constraints;
  constraints.Create(m_pConnection,
                     u"EXEC sp_helpconstraint N'" + kr::IdentifierInLiteral(table->GetSchema()) + u"." +
                         kr::IdentifierInLiteral(table->GetTableName()) + u"', 'nomsg'",
                     cadoOpenProcedure);
  constraints.SetFilter(KRString(u"constraint_name"), name);
  constraints.MoveFirst();
  info->SetEnforceIntegrity(
      constraints.GetEOF() == 0 && kr::RowText(constraints, KRString(u"status_enabled")) == u"Enabled" ? 1 : 0);
  m_pForeignKeyInfo = std::move(info);
}

void CKRMSSQLForeignKey::Create(CKRMSSQLTable* table, int position) {
  if (table == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  Create(table, table->GetForeignKeyName(position));
}

void CKRMSSQLForeignKey::Create(CKRMSSQLTable* /*table*/, CKRMSSQLRecordsetQuery* /*cursor*/) {}

KRString CKRMSSQLForeignKey::GetForeignKeyName() {
  return m_pForeignKeyInfo ? m_pForeignKeyInfo->GetName() : KRString();
}
ForeignActions CKRMSSQLForeignKey::GetActionUpdate() {
  return m_pForeignKeyInfo ? m_pForeignKeyInfo->GetActionUpdate() : FA_DEFAULT;
}
ForeignActions CKRMSSQLForeignKey::GetActionDelete() {
  return m_pForeignKeyInfo ? m_pForeignKeyInfo->GetActionDelete() : FA_DEFAULT;
}
int CKRMSSQLForeignKey::GetFieldCount() { return m_pForeignKeyInfo ? m_pForeignKeyInfo->GetForeignKeyFieldCount() : 0; }
CKRForeignKeyFieldInfo* CKRMSSQLForeignKey::GetForeignKeyFieldInfo(int position) {
  return m_pForeignKeyInfo ? m_pForeignKeyInfo->GetForeignKeyField(position) : nullptr;
}
CKRForeignKeyInfo* CKRMSSQLForeignKey::GetForeignKeyInfo() { return m_pForeignKeyInfo.get(); }
CKRDatabaseConnection* CKRMSSQLForeignKey::GetDatabaseConnection() { return m_pConnection; }
CKRTableSet* CKRMSSQLForeignKey::GetTableSet() { return m_pTable ? m_pTable->GetTableSet() : nullptr; }
CKRTable* CKRMSSQLForeignKey::GetTable() { return m_pTable; }

template <typename Change>
void CKRMSSQLForeignKey::Replace(Change change, int reload) {
  if (m_pTable == nullptr || !m_pForeignKeyInfo) throw CKRMSSQLException(KRERR_MEMORY);
  CKRMSSQLTable* table = m_pTable;
  int position = -1;
  for (int i = 0; i < table->GetForeignKeyCount(); ++i)
    if (table->GetMSSQLForeignKey(i) == this) position = i;

  // The clause needs the key inside a database description that holds its
  // table and the referenced table. The database is the operation's own, so
  // that neither the table's reloads nor its next description take it away;
  // the table itself is not reloaded here, so this live key stays valid.
  CKRMSSQLDatabaseInfo database;
  CKRMSSQLTableInfo* owner = table->BuildTableInfo().release();
  database.AddTable(owner);
  if (position < 0 || position >= owner->GetForeignKeyCount()) throw InvalidForeignKeyName();
  auto* key = static_cast<CKRMSSQLForeignKeyInfo*>(owner->GetForeignKeys()[static_cast<size_t>(position)]);
  const KRString refName = key->GetRefTableName();
  const KRString refSchema = m_strRefSchema.empty() ? table->GetSchema() : m_strRefSchema;
  CKRTableInfo* referenced = owner;
  if (!kr::EqualsNoCase(refName, owner->GetName()) || !kr::EqualsNoCase(refSchema, table->GetSchema())) {
    // The referenced table as far as the clause needs it: its name in its
    // own schema and the referenced columns.
    auto* ref = new CKRMSSQLTableInfo();
    ref->SetName(refName);
    ref->SetSrcName(refName);
    ref->SetTableSchema(refSchema);
    database.AddTable(ref);
    referenced = ref;
  }
  for (CKRForeignKeyFieldInfo* pair : key->GetForeignKeyFields()) {
    if (referenced->GetFieldByName(pair->GetRefFieldName()) != nullptr) continue;
    auto* column = new CKRMSSQLFieldInfo();
    column->SetName(pair->GetRefFieldName());
    column->SetSrcName(pair->GetRefFieldName());
    referenced->AddField(column);
  }
  key->UpdateFieldIDs();

  const KRString name = GetForeignKeyName();
  const KRString drop = table->DropForeignKeyStatement(name);
  change(*key);
  // A disabled key is added again without checking the rows and stays
  // disabled: checking them could refuse it for rows it never held to. An
  // enabled key the server never checked is added again unchecked too.
  const bool disabled = key->GetEnforceIntegrity() == 0;
  const bool unchecked = disabled || key->GetNotTrusted() != 0;
  const KRString add = table->AddForeignKeyStatement(*key, refSchema, unchecked);
  // Without a clause the key would be dropped and not added again.
  if (add.empty()) throw CKRMSSQLException(u"The foreign key " + kr::QuoteIdentifier(name) + u" cannot be written", 0);
  std::vector<KRString> statements{drop, add};
  if (disabled)
    statements.push_back(u"ALTER TABLE " + table->GetFullTableName() + u" NOCHECK CONSTRAINT " +
                         kr::QuoteIdentifier(key->GetName()));
  // In one transaction: when the server refuses the new key, the old one stays.
  m_pConnection->RunSQL(kr::InOneTransaction(statements));

  // Until it is read again, the description shows what was added.
  auto changed = std::make_unique<CKRMSSQLForeignKeyInfo>(*key);
  const KRString created = key->GetName();
  m_pForeignKeyInfo = std::move(changed);
  if (reload != 0) Create(table, created);
}

void CKRMSSQLForeignKey::SetForeignKeyName(KRString name, int reload) {
  Replace([&](CKRMSSQLForeignKeyInfo& key) { key.CKRObjectInfo::SetName(name); }, reload);
}

void CKRMSSQLForeignKey::SetActionUpdate(ForeignActions action, int reload) {
  Replace([&](CKRMSSQLForeignKeyInfo& key) { key.SetActionUpdate(action); }, reload);
}

void CKRMSSQLForeignKey::SetActionDelete(ForeignActions action, int reload) {
  Replace([&](CKRMSSQLForeignKeyInfo& key) { key.SetActionDelete(action); }, reload);
}
