#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "frame/KRMSSQLException.h"

// The server side of CheckTables: a temporary connection opened with these
// settings and a query cursor over the statement, whose record count is the
// answer. It is completed together with the connection and query cursor
// classes; until then it reports that no server can be asked rather than
// inventing an answer.
int32_t CKRMSSQLDatabaseConnectionInfo::CountSchemaTables(const KRString&) {
  throw CKRMSSQLException(u"The server connection is not available in this build.", static_cast<uint32_t>(-1));
}
