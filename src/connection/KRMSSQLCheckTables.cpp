#include <limits>

#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"

// The server side of CheckTables: a temporary connection opened with these
// settings and a query cursor over the statement, whose record count is the
// answer. Failures of opening or of the query pass as CKRMSSQLException.
int32_t CKRMSSQLDatabaseConnectionInfo::CountSchemaTables(const KRString& statement) {
  CKRMSSQLDatabaseConnection connection;
  connection.Create(this);
  CKRMSSQLRecordsetQuery query;
  query.Create(&connection, statement, 0);
  long count = query.GetRecordCount();
  return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(count);
}
