#pragma once

// The texts of a column description that statements on live tables write:
// its type with its size and its default clause.

#include "frame/KRString.h"

class CKRMSSQLFieldInfo;
class CKRVariant;

namespace kr {

// The text after DEFAULT for a column description, as table creation writes
// it: a value as a literal of the column's type, an expression as it stands.
// Empty when the description holds no default value.
KRString DefaultClauseOf(const CKRMSSQLFieldInfo& column);
// The same for a value given by a caller for that column: a quoted text the
// server would report stays a value, an expression stays an expression.
KRString DefaultClauseOf(const CKRMSSQLFieldInfo& column, CKRVariant* value);
// The column's type with its size as statements write it ("NVARCHAR(40)"),
// for a server of the newer generations or of the 2000 one. A description
// outside a database is measured as if it stood in one of that server.
KRString ColumnTypeText(const CKRMSSQLFieldInfo& column, bool newerServer);

}  // namespace kr
