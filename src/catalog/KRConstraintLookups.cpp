/*
 * Asks the server about one table's constraints, with a new query for each call and no state kept
 * between calls. The default lookup picks its statement by server generation, and the name-only
 * form goes through it. The key check reads sysobjects on either generation.
 */
#include "catalog/KRConstraintLookups.h"

#include "catalog/KRCatalogRows.h"
#include "catalog/KRIdentifierNames.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "frame/KRFormat.h"

namespace kr {

KRString DefaultConstraintName(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                               KRStringView column) {
  return FindDefaultConstraint(connection, schema, table, column).name;
}

DefaultConstraint FindDefaultConstraint(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                                        KRStringView column) {
  // Brackets first, apostrophes second: schema dbo and table a'b give [dbo].[a''b], which
  // OBJECT_ID reads inside the N'...' literal as [dbo].[a'b].
  const KRString fullName = EscapeLiteral(FullTableName(schema, table));
  CKRMSSQLRecordsetQuery lookup;
  // A null connection counts as the newer generation.
  const bool older = connection != nullptr && connection->GetMSSQLVersion() == 0;
  if (older) {
    // Servers of the 2000 generation have no catalog views.
    lookup.Create(connection,
                  KRFormat(u"SELECT d.name FROM sysobjects AS d INNER JOIN syscolumns AS c ON c.cdefault = d.id WHERE "
                           u"d.xtype = 'D' AND c.id = OBJECT_ID(N'%s') AND c.name = N'%s';",
                           fullName, EscapeLiteral(column)),
                  cadoOpenQuery);
  } else {
    lookup.Create(connection,
                  KRFormat(u"SELECT d.name, d.definition FROM sys.default_constraints AS d INNER JOIN sys.columns AS c "
                           u"ON d.parent_object_id = c.object_id AND d.parent_column_id = c.column_id WHERE "
                           u"d.parent_object_id = OBJECT_ID(N'%s', N'U') AND c.name = N'%s';",
                           fullName, EscapeLiteral(column)),
                  cadoOpenQuery);
  }
  // No row also covers a table or column the server does not find, so an empty name does not prove
  // that the column exists.
  if (lookup.GetEOF() != 0) return {};
  DefaultConstraint found;
  found.name = RowText(lookup, KRString(u"name"));
  if (!older) found.definition = RowText(lookup, KRString(u"definition"));
  return found;
}

bool IsKeyConstraint(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                     KRStringView name) {
  CKRMSSQLRecordsetQuery lookup;
  // A unique index made without a constraint has no PK or UQ row and gives false. The parent_obj
  // test keeps out a constraint of the same name on another table.
  lookup.Create(connection,
                KRFormat(u"SELECT [name] FROM sysobjects WHERE xtype IN ('PK', 'UQ') AND [name] = N'%s' AND "
                         u"parent_obj = OBJECT_ID(N'%s')",
                         EscapeLiteral(name), EscapeLiteral(FullTableName(schema, table))),
                cadoOpenQuery);
  return lookup.GetEOF() == 0;
}

}  // namespace kr
