#pragma once

#include "frame/KRString.h"

class CKRFieldInfo;

namespace kr {

// Refuses (CKRMSSQLException) to create a column the server computes: its
// description does not carry the expression, and a plain column in its place
// would silently change the table. table is the table's name as written.
void RefuseComputedColumn(const CKRFieldInfo* column, KRStringView table);

}  // namespace kr
