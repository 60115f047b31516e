/*
 * Throws when a column's description is marked as computed, naming the quoted column and the
 * table; otherwise it returns with no effect.
 */
#include "catalog/KRComputedColumns.h"

#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "types/KRMSSQLFieldInfo.h"

namespace kr {

void RefuseComputedColumn(const CKRFieldInfo* column, KRStringView table) {
  // A null column or another kind of description casts to null and passes, like a computed flag of
  // 0.
  const auto* sqlColumn = dynamic_cast<const CKRMSSQLFieldInfo*>(column);
  if (sqlColumn == nullptr || sqlColumn->GetComputed() == 0) return;
  auto& named = const_cast<CKRMSSQLFieldInfo&>(*sqlColumn);
  throw CKRMSSQLException(KRFormat(u"The column %s of %s is computed from an expression that its description does "
                                   u"not hold; it is not created as a plain column. Leave it unselected to create "
                                   u"the table without it.",
                                   QuoteIdentifier(named.GetName()), table),
                          0);
}

}  // namespace kr
