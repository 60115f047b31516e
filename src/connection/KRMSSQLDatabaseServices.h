#pragma once

#include <memory>

#include "catalog/KRMSSQLTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "views/KRMSSQLQuerySet.h"

// What a connection keeps for loading a whole database: the description of
// the last load (owned) and the two catalogs it walked.
struct CKRMSSQLDatabaseConnection::DatabaseServices {
  std::unique_ptr<CKRMSSQLDatabaseInfo> databaseInfo;
  CKRMSSQLTableSet tables;
  CKRMSSQLQuerySet views;
};

namespace kr {

// A filter's own statement rewritten to count its rows with COUNT_BIG: the
// select list before the first FROM becomes the count where it makes no
// difference; TOP and grouping are counted over "SELECT 1 AS [kr_one] ...",
// DISTINCT, set operators and WITH TIES over the whole statement. A
// statement that counts already in its select list, or has no FROM, is
// returned unchanged.
KRMSSQL_API KRString CountingStatement(const KRString& statement);

}  // namespace kr
