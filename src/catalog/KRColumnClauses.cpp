#include "catalog/KRColumnClauses.h"

#include "model/KRVariant.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace kr {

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

KRString ColumnTypeText(const CKRMSSQLFieldInfo& column, bool newerServer) {
  auto& own = const_cast<CKRMSSQLFieldInfo&>(column);
  CKRTableInfo* table = own.GetTableInfo();
  if (table != nullptr && table->GetDatabaseInfo() != nullptr) return own.BuildTypeString();
  // The type text writes sizes only for a column of a database, whose
  // server version decides about the (MAX) forms.
  CKRMSSQLDatabaseInfo database;
  database.SetVersion(newerServer ? KRString() : KRString(u"2000"));
  auto* scratchTable = new CKRMSSQLTableInfo();
  database.AddTable(scratchTable);
  auto* copy = new CKRMSSQLFieldInfo(column);
  scratchTable->AddField(copy);
  return copy->BuildTypeString();
}

}  // namespace kr
