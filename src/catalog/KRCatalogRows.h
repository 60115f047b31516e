#pragma once

// Reading the values of catalog rows, shared by the live columns, tables,
// indexes and foreign keys.

#include "connection/KRMSSQLRecordsetQuery.h"
#include "frame/KRString.h"

namespace kr {

// The text of a column of the cursor's current row; empty for NULL.
KRString RowText(CKRMSSQLRecordsetQuery& cursor, const KRString& column);
KRString RowText(CKRMSSQLRecordsetQuery& cursor, int column);
// A whole number of the current row, read as the C library's atoi reads it;
// NULL and empty values count as 0.
long RowLong(CKRMSSQLRecordsetQuery& cursor, const KRString& column);
// A yes/no value of the current row as 1 or 0; NULL, empty and a result
// without such a column count as 0.
int RowFlag(CKRMSSQLRecordsetQuery& cursor, const KRString& column);

// The identity settings of each row of INFORMATION_SCHEMA.COLUMNS AS
// infoColumn, as is_identity, seed_value and increment_value: read from the
// column and its table, so a column is never listed twice, whatever a
// catalog view holds for it.
KRString IdentityColumnsSelection();

}  // namespace kr
