#pragma once

// Reading a live table's indexes and foreign keys from the catalog views of
// the 2005 generation on: one statement per table for each, with every
// column as its own row (a column named "a, b" stays one column), its order
// and direction, included columns and filters.

#include <memory>
#include <vector>

#include "frame/KRString.h"

class CKRMSSQLDatabaseConnection;
class CKRMSSQLForeignKeyInfo;
class CKRMSSQLIndexInfo;

namespace kr {

// The statement reading every index of the table, one row per key or
// included column, in index order; without filters (servers before the
// 2008 generation) the filter reads NULL.
KRString LiveIndexesStatement(KRStringView schema, KRStringView table, bool filters = true);
// The table's indexes as the server has them: key columns in order with
// their direction, included columns, primary key, unique, clustered, fill
// factor, filter and the disabled flag. Heaps and the kinds of index this
// library cannot create again (XML, columnstore) are left out.
std::vector<std::unique_ptr<CKRMSSQLIndexInfo>> ReadLiveIndexes(CKRMSSQLDatabaseConnection* connection,
                                                                KRStringView schema, KRStringView table);

// The statement reading every foreign key of the table, one row per column
// pair, in key order.
KRString LiveForeignKeysStatement(KRStringView schema, KRStringView table);
struct LiveForeignKey {
  std::unique_ptr<CKRMSSQLForeignKeyInfo> info;
  // The referenced table's schema, which may differ from the key's table's.
  KRString referencedSchema;
};
// The table's foreign keys: column pairs in order, the referenced table,
// the actions, enabled and trusted.
std::vector<LiveForeignKey> ReadLiveForeignKeys(CKRMSSQLDatabaseConnection* connection, KRStringView schema,
                                                KRStringView table);

}  // namespace kr
