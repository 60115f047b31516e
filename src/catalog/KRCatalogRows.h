#pragma once

// Reading the values of catalog rows, shared by the live columns, tables,
// indexes and foreign keys.

#include <vector>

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
// A name quoted as an identifier for use inside an N'...' literal:
// "[name]" with "]" doubled, then every apostrophe doubled.
KRString IdentifierInLiteral(KRStringView name);

// The longest name the server takes for an object.
inline constexpr size_t kMaxIdentifierLength = 128;
// A generated object name fitted to that length: a longer one is cut and
// ends in "_" and eight hexadecimal digits of a hash of the whole name, so
// that two long names with the same beginning stay apart; the same name
// always gives the same result. Shorter names stay as they are. Exported:
// programs that generate names of their own fit them the same way.
KRMSSQL_API KRString FitIdentifier(KRString name);

// The statements as one batch in one transaction that a refused statement
// rolls back whole ("SET XACT_ABORT ON; BEGIN TRAN; a; b; COMMIT TRAN;"):
// dropping an object and creating it again must not lose the old one when
// the server refuses the new one.
KRString InOneTransaction(const std::vector<KRString>& statements);

// "[schema].[table]" with "]" doubled in both.
KRString FullTableName(KRStringView schema, KRStringView table);

}  // namespace kr

class CKRFieldInfo;
class CKRMSSQLFieldInfo;
class CKRVariant;
class CKRMSSQLDatabaseConnection;

namespace kr {

// The text after DEFAULT for a column description, as table creation writes
// it: a value as a literal of the column's type, an expression as it stands.
// Empty when the description holds no default value.
KRString DefaultClauseOf(const CKRMSSQLFieldInfo& column);
// The same for a value given by a caller for that column: a quoted text the
// server would report stays a value, an expression stays an expression.
KRString DefaultClauseOf(const CKRMSSQLFieldInfo& column, CKRVariant* value);
// Refuses (CKRMSSQLException) to create a column the server computes: its
// description does not carry the expression, and a plain column in its place
// would silently change the table. table is the table's name as written.
void RefuseComputedColumn(const CKRFieldInfo* column, KRStringView table);
// The column's type with its size as statements write it ("NVARCHAR(40)"),
// for a server of the newer generations or of the 2000 one. A description
// outside a database is measured as if it stood in one of that server.
KRString ColumnTypeText(const CKRMSSQLFieldInfo& column, bool newerServer);
// The column's default constraint on the server: its name (empty when the
// column has none) and, on servers with catalog views, its definition as the
// server keeps it ("(N'none')"; empty on the 2000 generation).
struct DefaultConstraint {
  KRString name;
  KRString definition;
};
DefaultConstraint FindDefaultConstraint(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                                        KRStringView column);
// The name of the column's default constraint on the server; empty when it
// has none.
KRString DefaultConstraintName(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                               KRStringView column);
// Whether the index of that name is the table's primary key or a unique
// constraint: the server drops those only as constraints.
bool IsKeyConstraint(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                     KRStringView name);

}  // namespace kr
