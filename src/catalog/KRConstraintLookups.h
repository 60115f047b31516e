#pragma once

// Looking up a live table's constraints on the server.

#include "frame/KRString.h"

class CKRMSSQLDatabaseConnection;

namespace kr {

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
