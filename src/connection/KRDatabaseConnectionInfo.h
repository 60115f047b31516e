#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "frame/KRString.h"
#include "model/KRDBTypes.h"

class CKRSerializer;
class CKRClassFactory;
class CKRProductCompatibility;

// Transport to the server.
enum ConnectionType : int32_t {
  CT_TCPIP = 1,
  CT_DEFAULT = 2,  // the provider's default transport
  CT_SPXIPX = 3,
  CT_NAMEDPIPES = 4,
};

// Where the table data cursor keeps its rows.
enum CursorLocation : int32_t {
  CL_CLIENT = 1,
  CL_SERVER = 2,
};

enum AuthType : int32_t {
  AT_SQLSERVER = 1,  // user name and password
  AT_WINDOWS = 2,
};

// A role tag the host sets and reads; the library only copies it, so any
// value of the host passes through.
enum ConnectionRole : int32_t {
  CR_NONE = 0,
};

// The connection settings every database system shares. The virtual
// operations are the host's interface, in this order; those with a fixed
// result here serve other database systems.
class KRMSSQL_API CKRDatabaseConnectionInfo {
 public:
  using OptionsMap = std::map<KRString, KRString>;

  CKRDatabaseConnectionInfo() = default;
  // Copies tag, options, texts and the shared compatibility table.
  CKRDatabaseConnectionInfo(const CKRDatabaseConnectionInfo& other) = default;

  virtual ~CKRDatabaseConnectionInfo() = default;
  virtual void Initialize() {}
  virtual void SetTag(int32_t tag) { m_nTag = tag; }
  virtual int32_t GetTag() const { return m_nTag; }
  virtual int32_t GetTriggersVersion() const { return 0; }
  virtual DBTypes GetDBType() const = 0;
  virtual int32_t IsFileWriter() const { return 0; }
  virtual KRString GetDatabaseNameShort() const { return m_sDatabaseName; }
  // A multi-line description for the user; never holds the password.
  virtual KRString GetDatabaseConnectionInfo() const = 0;
  virtual CKRDatabaseConnectionInfo* Clone() const = 0;
  // Writes / reads the shared keys in section "Common".
  virtual void Serialize(CKRSerializer* serializer);
  virtual void UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory = nullptr);
  // Copies database name, user name, password, tag and the compatibility
  // table; the options only when the source has any.
  virtual CKRDatabaseConnectionInfo& operator=(const CKRDatabaseConnectionInfo& other);
  virtual int32_t GetOpenMode() const { return 0; }
  virtual void SetOpenMode(int32_t) {}
  virtual KRString GetCharSet() const { return {}; }
  virtual KRString GetHostName() const { return {}; }
  virtual int32_t GetHostPort() const { return 0; }
  virtual void SetCharSet(KRString) {}
  virtual void SetHostName(KRString) {}
  virtual void SetHostPort(int32_t) {}
  virtual int32_t GetCompression() const { return 0; }
  virtual void SetCompression(int32_t) {}
  virtual int32_t GetUseSSL() const { return 0; }
  virtual void SetUseSSL(int32_t) {}
  virtual int32_t GetProtocolVersion() const { return 0; }
  virtual void SetProtocolVersion(int32_t) {}
  virtual int32_t GetReadTimeOut() const { return 0; }
  virtual void SetReadTimeOut(int32_t) {}
  virtual int32_t GetLocalInfile() const { return 0; }
  virtual ConnectionType GetConnectionType() const { return static_cast<ConnectionType>(0); }
  virtual void SetConnectionType(ConnectionType) {}
  virtual CursorLocation GetCursorLocation() const { return CL_CLIENT; }
  virtual void SetCursorLocation(CursorLocation) {}
  virtual void SetAuthType(AuthType) {}
  virtual AuthType GetAuthType() const { return static_cast<AuthType>(0); }
  virtual KRString GetSchema() const { return {}; }
  virtual void SetSchema(KRString) {}
  // 1 if the schema holds at least one table.
  virtual int32_t CheckTables() { return 1; }
  virtual bool GetTLS_1_2_Protocol() const { return false; }
  virtual void SetTLS_1_2_Protocol(bool) {}
  virtual bool GetTrustServerCertificate() const { return false; }
  virtual void SetTrustServerCertificate(bool) {}
  virtual int32_t GetUseSSH() const { return 0; }
  virtual void SetUseSSH(int32_t) {}
  virtual KRString GetSSHHost() const { return {}; }
  virtual void SetSSHHost(KRString) {}
  virtual int32_t GetSSHPort() const { return 0; }
  virtual void SetSSHPort(int32_t) {}
  virtual KRString GetSSHUser() const { return {}; }
  virtual void SetSSHUser(KRString) {}
  virtual KRString GetSSHPassword() const { return {}; }
  virtual void SetSSHPassword(KRString) {}
  virtual bool GetIsAzure() const { return false; }
  virtual void SetIsAzure(bool) {}
  virtual int32_t GetHaveBidirectional() const { return 0; }
  virtual int32_t GetHaveTriggers() const { return 0; }
  virtual void SetEncryptFlag(bool) {}
  virtual bool GetEncryptFlag() const { return false; }
  virtual KRString GetSSLKey() const { return {}; }
  virtual void SetSSLKey(KRString) {}
  virtual KRString GetSSLCert() const { return {}; }
  virtual void SetSSLCert(KRString) {}
  virtual KRString GetSSLCA() const { return {}; }
  virtual void SetSSLCA(KRString) {}
  virtual KRString GetSSLCAPath() const { return {}; }
  virtual void SetSSLCAPath(KRString) {}
  virtual KRString GetSSLCipher() const { return {}; }
  virtual void SetSSLCipher(KRString) {}
  // Appends a failed statement to "<documents>/PlovexErrQuery/<name>.txt"
  // (UTF-16LE). Throws the KRString "Error create PlovexErrQuery folder."
  // when the folder cannot be made.
  virtual void SaveErrQuery(KRString name, KRString statement);
  virtual int32_t GetIsLocalServer() const { return 0; }
  virtual int32_t GetUseTransactions() const { return 1; }
  virtual void SetUseTransactions(int32_t) {}
  virtual int32_t GetAutoCommit() const { return 1; }
  virtual void SetAutoCommit(int32_t) {}
  virtual int32_t IsDBHaveTriggers() const { return 0; }
  virtual int32_t IsDBHaveDualSync() const { return 0; }

  KRString GetDatabaseName() const { return m_sDatabaseName; }
  void SetDatabaseName(KRString name) { m_sDatabaseName = std::move(name); }
  KRString GetUserName() const { return m_sUserName; }
  KRString GetUserPass() const { return m_sUserPass; }

  // Table selection: when not empty, only the tables named by its keys are loaded.
  OptionsMap& GetOptions() { return m_mapOptions; }
  const OptionsMap& GetOptions() const { return m_mapOptions; }
  // The compatibility table, shared by every copy of these settings.
  const std::shared_ptr<CKRProductCompatibility>& GetCompatibility() const { return m_pCompatibility; }

 protected:
  int32_t m_nTag = 0;
  OptionsMap m_mapOptions;
  KRString m_sDatabaseName;
  KRString m_sUserName;
  KRString m_sUserPass;
  std::shared_ptr<CKRProductCompatibility> m_pCompatibility;
};
