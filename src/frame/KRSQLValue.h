#pragma once

#include "frame/KRExport.h"
#include "frame/KRString.h"
#include "model/KRVariant.h"

// The value as a T-SQL literal for a column of the given SQL Server type
// (compared in upper case, as a whole): a binary constant, a checked number,
// a quoted string (N'...' for the Unicode types), a quoted date or one of the
// current-time expressions. Never the keyword NULL: callers that must write
// NULL test the value first. Reading the value may refresh its converted copy.
// A number or boolean whose text is not a number raises CKRMSSQLException.
KRMSSQL_API KRString MakeSQLValue(CKRVariant& value, KRString typeName);

namespace kr {
// Whether a text is a plain decimal number once trimmed: a sign, digits with at
// most one decimal separator ("." or ","), and an optional exponent.
KRMSSQL_API bool IsNumberText(KRStringView text);
}  // namespace kr
