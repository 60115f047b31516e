/*
 * Reads single values of the cursor's current row by way of their text, without moving the cursor,
 * and builds the SELECT columns that describe identities.
 */
#include "catalog/KRCatalogRows.h"

#include "frame/KRMSSQLException.h"
#include "model/KRVariant.h"

namespace kr {

KRString RowText(CKRMSSQLRecordsetQuery& cursor, const KRString& column) {
  return VariantText(cursor.GetFieldValue(column));
}

KRString RowText(CKRMSSQLRecordsetQuery& cursor, int column) { return VariantText(cursor.GetFieldValue(column)); }

long RowLong(CKRMSSQLRecordsetQuery& cursor, const KRString& column) {
  return static_cast<long>(LeadingInt(RowText(cursor, column)));
}

int RowFlag(CKRMSSQLRecordsetQuery& cursor, const KRString& column) {
  try {
    return LeadingInt(RowText(cursor, column)) != 0 ? 1 : 0;
  } catch (const CKRMSSQLException&) {
    // The row is there, so the only failure is a column the result lacks.
    return 0;
  }
}

// Seed and increment belong to the table, so each row of a table with an identity column carries
// them, and only is_identity tells which column they describe.
KRString IdentityColumnsSelection() {
  const KRString table = u"QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + QUOTENAME(infoColumn.TABLE_NAME)";
  return u"COLUMNPROPERTY(OBJECT_ID(" + table + u"), infoColumn.COLUMN_NAME, 'IsIdentity') AS is_identity, IDENT_SEED(" +
         table + u") AS seed_value, IDENT_INCR(" + table + u") AS increment_value";
}

}  // namespace kr
