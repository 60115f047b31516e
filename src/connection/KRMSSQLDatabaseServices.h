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

// A filter's own statement rewritten to count its rows: the select list
// before the first FROM becomes "SELECT COUNT(*)", the rest stays as written.
// A statement that counts already in its select list, or has no FROM, is
// returned unchanged.
KRMSSQL_API KRString CountingStatement(const KRString& statement);

}  // namespace kr
