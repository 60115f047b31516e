#include "catalog/KRCatalogRows.h"

#include "frame/KRFormat.h"
#include "model/KRVariant.h"
#include "types/KRMSSQLFieldInfo.h"

namespace kr {

namespace {
KRString TextOf(const CKRVariant* value) {
  if (value == nullptr) return {};
  const char16_t* text = value->GetText();
  return text ? KRString(text) : KRString();
}
}  // namespace

KRString RowText(CKRMSSQLRecordsetQuery& cursor, const KRString& column) {
  return TextOf(cursor.GetFieldValue(column));
}

KRString RowText(CKRMSSQLRecordsetQuery& cursor, int column) { return TextOf(cursor.GetFieldValue(column)); }

long RowLong(CKRMSSQLRecordsetQuery& cursor, const KRString& column) {
  return static_cast<long>(LeadingInt(RowText(cursor, column)));
}

KRString IdentifierInLiteral(KRStringView name) { return EscapeLiteral(QuoteIdentifier(name)); }

KRString FullTableName(KRStringView schema, KRStringView table) {
  return QuoteIdentifier(schema) + u"." + QuoteIdentifier(table);
}

KRString DefaultClauseOf(const CKRMSSQLFieldInfo& column) {
  // The column description is the one writer of default clauses; its full
  // type text of a nullable column without identity is
  // "<type> NULL  DEFAULT <value>".
  CKRMSSQLFieldInfo copy(column);
  if (copy.GetDefault()->IsNull()) return {};
  copy.SetAutoIncrement(0);
  copy.SetNULLable(1);
  const KRString text = copy.GetSQLTypeString();
  static constexpr KRStringView kMarker = u" DEFAULT ";
  const size_t at = text.find(kMarker);
  if (at == KRString::npos) return {};
  return Trim(KRStringView(text).substr(at + kMarker.size()));
}

KRString DefaultClauseOf(const CKRMSSQLFieldInfo& column, CKRVariant* value) {
  if (value == nullptr || value->IsNull()) return {};
  CKRMSSQLFieldInfo copy(column);
  copy.SetDefault(value, KRString());
  return DefaultClauseOf(copy);
}

KRString DefaultConstraintName(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                               KRStringView column) {
  CKRMSSQLRecordsetQuery lookup;
  lookup.Create(connection,
                KRFormat(u"SELECT d.name, d.definition FROM sys.default_constraints AS d INNER JOIN sys.columns AS c "
                         u"ON d.parent_object_id = c.object_id AND d.parent_column_id = c.column_id WHERE "
                         u"d.parent_object_id = OBJECT_ID(N'%s', N'U') AND c.name = N'%s';",
                         EscapeLiteral(FullTableName(schema, table)), EscapeLiteral(column)),
                cadoOpenQuery);
  if (lookup.GetEOF() != 0) return {};
  return RowText(lookup, KRString(u"name"));
}

}  // namespace kr
