/*
 * Gives the non-pure operations of the base fixed answers, so a derived connection overrides just
 * those its server supports. The bodies ignore their arguments and contact no server, so their
 * results say nothing about real data.
 */
#include "connection/KRDatabaseConnection.h"

// Results of the base for operations a database system does not provide.

long CKRDatabaseConnection::GetRecordsCountTable(CKRTableInfo*, DBRoles, CKRFilterInfo*) { return 0; }
// Claims rows exist although GetRecordsCountTable above answers 0; neither default can be derived
// from the other.
int CKRDatabaseConnection::TableHaveRecords(CKRTableInfo*, DBRoles) { return 1; }
void CKRDatabaseConnection::ReservedTextOperation1(KRString) {}
void CKRDatabaseConnection::ReservedTextOperation2(KRString) {}
int CKRDatabaseConnection::ReservedTextCheck(KRString) { return 1; }
KRString CKRDatabaseConnection::GetDBMSVersion() { return {}; }
// Returns 1 without running the statement, so 1 from this default is no proof of execution.
int CKRDatabaseConnection::RunSQL(KRString) { return 1; }
// Null from this and the factories below means no description was made, so test before use.
CKRTableInfo* CKRDatabaseConnection::CreateHistoryStoreTableInfo() { return nullptr; }
CKRFieldInfo* CKRDatabaseConnection::CreateRecordStateFieldInfo() { return nullptr; }
CKRFieldInfo* CKRDatabaseConnection::CreateTimeMarkFieldInfo() { return nullptr; }
CKRFieldInfo* CKRDatabaseConnection::CreateTableNameFieldInfo() { return nullptr; }
CKRFieldInfo* CKRDatabaseConnection::CreatePrimaryKeySrcDataFieldInfo() { return nullptr; }
CKRFieldInfo* CKRDatabaseConnection::CreatePrimaryKeyDestDataFieldInfo() { return nullptr; }
CKRIndexInfo* CKRDatabaseConnection::CreatePrimaryKeyIndexInfo() { return nullptr; }
CKRIndexInfo* CKRDatabaseConnection::CreateIndexInfo() { return nullptr; }
CKRIndexFieldInfo* CKRDatabaseConnection::CreateIndexFieldInfo() { return nullptr; }
