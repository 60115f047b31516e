#pragma once

#include "connection/KRDatabaseConnectionInfo.h"
#include "frame/KRExport.h"

// Settings of one SQL Server / Azure SQL database: they build the OLE DB
// connection string the connection opens, describe themselves for the user
// and save themselves in the sections "Common" and "MSSQL".
class KRMSSQL_API CKRMSSQLDatabaseConnectionInfo : public CKRDatabaseConnectionInfo {
 public:
  CKRMSSQLDatabaseConnectionInfo();
  // Base fields (the compatibility table shared), then every SQL Server
  // setting of the source; the connection time-out starts at 0.
  CKRMSSQLDatabaseConnectionInfo(const CKRMSSQLDatabaseConnectionInfo& other);
  ~CKRMSSQLDatabaseConnectionInfo() override = default;

  int32_t GetTriggersVersion() const override { return 4; }
  DBTypes GetDBType() const override { return MSSQL; }
  KRString GetDatabaseConnectionInfo() const override;
  CKRDatabaseConnectionInfo* Clone() const override;
  void Serialize(CKRSerializer* serializer) override;
  void UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory = nullptr) override;
  using CKRDatabaseConnectionInfo::operator=;
  KRString GetCharSet() const override { return m_sCharSet; }
  KRString GetHostName() const override { return m_sHostName; }
  int32_t GetHostPort() const override { return m_nHostPort; }
  void SetCharSet(KRString charSet) override { m_sCharSet = std::move(charSet); }
  void SetHostName(KRString host) override { m_sHostName = std::move(host); }
  void SetHostPort(int32_t port) override { m_nHostPort = port; }
  ConnectionType GetConnectionType() const override { return m_nConnectionType; }
  void SetConnectionType(ConnectionType type) override { m_nConnectionType = type; }
  CursorLocation GetCursorLocation() const override { return m_nCursorLocation; }
  void SetCursorLocation(CursorLocation location) override { m_nCursorLocation = location; }
  void SetAuthType(AuthType type) override { m_nAuthType = type; }
  AuthType GetAuthType() const override { return m_nAuthType; }
  KRString GetSchema() const override { return m_sSchema; }
  void SetSchema(KRString schema) override { m_sSchema = std::move(schema); }
  // 1 when the schema holds at least one table; 0 for an empty schema
  // without asking the server. Errors of the server pass as CKRMSSQLException.
  int32_t CheckTables() override;
  bool GetTLS_1_2_Protocol() const override { return m_bTLS_1_2; }
  void SetTLS_1_2_Protocol(bool on) override { m_bTLS_1_2 = on; }
  bool GetTrustServerCertificate() const override { return m_bTrustServerCertificate; }
  void SetTrustServerCertificate(bool on) override { m_bTrustServerCertificate = on; }
  bool GetIsAzure() const override { return m_bIsAzure; }
  void SetIsAzure(bool on) override { m_bIsAzure = on; }
  int32_t GetHaveBidirectional() const override { return 1; }
  int32_t GetHaveTriggers() const override { return 1; }
  void SetEncryptFlag(bool on) override { m_bEncrypt = on; }
  bool GetEncryptFlag() const override { return m_bEncrypt; }
  int32_t IsDBHaveTriggers() const override { return 1; }
  int32_t IsDBHaveDualSync() const override { return 1; }

  void SetUserName(KRString user) { m_sUserName = std::move(user); }
  void SetUserPass(KRString password) { m_sUserPass = std::move(password); }
  void SetDataHost(KRString host) { SetHostName(std::move(host)); }
  void SetConnectionTimeOut(int32_t seconds) { m_nConnectionTimeOut = seconds; }
  int32_t GetConnectionTimeOut() const { return m_nConnectionTimeOut; }
  // The OLE DB connection string of the current settings, built afresh on
  // every call. It is the only text that ever carries the password.
  KRString GetConnectionString() const;
  ConnectionRole ConnRole() const { return m_nRole; }
  void ConnRole(ConnectionRole role) { m_nRole = role; }
  // Copies every SQL Server setting and the database name, user and
  // password; tag, options, compatibility table and time-out stay.
  CKRMSSQLDatabaseConnectionInfo& operator=(const CKRMSSQLDatabaseConnectionInfo& other);

 protected:
  // Counts the tables of the schema on the server by running the query
  // statement over a temporary connection and query cursor opened with
  // these settings. Lives beside the connection (KRMSSQLCheckTables.cpp).
  int32_t CountSchemaTables(const KRString& statement);

 private:
  KRString m_sCharSet = u"UTF8";
  KRString m_sHostName;
  int32_t m_nHostPort = 1433;
  int32_t m_nConnectionTimeOut = 0;
  ConnectionType m_nConnectionType = CT_TCPIP;
  CursorLocation m_nCursorLocation = CL_CLIENT;
  AuthType m_nAuthType = AT_SQLSERVER;
  KRString m_sSchema;
  bool m_bIsAzure = false;
  bool m_bEncrypt = true;
  bool m_bTLS_1_2 = false;
  bool m_bTrustServerCertificate = false;
  ConnectionRole m_nRole = CR_NONE;
};

KRMSSQL_C int32_t GetDBConnectInfo(CKRDatabaseConnectionInfo** out);
KRMSSQL_C int32_t FreeDBConnectInfo(CKRDatabaseConnectionInfo** p);

namespace kr {

// Writes one value into an OLE DB connection string: enclosed in double
// quotes (single quotes when it holds a double quote, the enclosing quote
// doubled) when it holds ';' or a quote or begins or ends with a blank.
KRMSSQL_API KRString QuoteConnectionValue(KRStringView value);

}  // namespace kr
