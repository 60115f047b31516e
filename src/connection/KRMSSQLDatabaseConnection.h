#pragma once

#include <cstdint>
#include <memory>

#include "connection/KRAdo.h"
#include "connection/KRDatabaseConnection.h"
#include "frame/CLogTrace.h"
#include "model/KRDataTypes.h"

class CKRMSSQLDatabaseConnectionInfo;
class CKRMSSQLDatabaseInfo;

// One connection to a SQL Server. Every object bound to it (query cursors,
// catalogs, tables, table cursors) sends its statements through its one
// access-layer connection, so they are used by one thread at a time.
class KRMSSQL_API CKRMSSQLDatabaseConnection : public CKRDatabaseConnection {
 public:
  CKRMSSQLDatabaseConnection();
  ~CKRMSSQLDatabaseConnection() override;
  CKRMSSQLDatabaseConnection(const CKRMSSQLDatabaseConnection&) = delete;
  CKRMSSQLDatabaseConnection& operator=(const CKRMSSQLDatabaseConnection&) = delete;

  // Row counts, the whole database description and the description objects
  // of the history store (defined in KRMSSQLDatabaseServices.cpp).
  long GetRecordsCountTable(CKRTableInfo* table, DBRoles role, CKRFilterInfo* filter) override;
  int TableHaveRecords(CKRTableInfo* table, DBRoles role) override;
  CKRTableInfo* CreateHistoryStoreTableInfo() override;
  CKRFieldInfo* CreateRecordStateFieldInfo() override;
  CKRFieldInfo* CreateTimeMarkFieldInfo() override;
  CKRFieldInfo* CreateTableNameFieldInfo() override;
  CKRFieldInfo* CreatePrimaryKeySrcDataFieldInfo() override;
  CKRFieldInfo* CreatePrimaryKeyDestDataFieldInfo() override;
  CKRIndexInfo* CreatePrimaryKeyIndexInfo() override;
  CKRIndexInfo* CreateIndexInfo() override;
  CKRIndexFieldInfo* CreateIndexFieldInfo() override;

  // Nine characters that cannot stand in names of the host's targets.
  KRString GetSpecialSymbols() override;
  // Switches the connection to the database; a refusal is ignored.
  void SelectDB(KRString name) override;
  void NewDB(KRString name) override;
  void DeleteDB(KRString name, int singleUser) override;
  // 1 when the database exists. Outside Azure the connection stays in it.
  int ExistDB(KRString name) override;
  CKRDatabaseInfo* GetDatabaseInfo(int includeViews, int skipLoad) override;
  // The connection's own copy of the settings (owned by the connection),
  // null before the first Create.
  CKRDatabaseConnectionInfo* GetDatabaseConnectionInfo() override;
  KRString GetConnectionString() override;
  // The server's version, read once: the release year of its generation
  // ("2019"), followed by the words of its version text when they do not
  // start with that year ("2022 Microsoft SQL Azure (RTM)").
  KRString GetDBMSVersion() override;
  // 1 when the statement ran, 0 on a closed connection (nothing sent).
  int RunSQL(KRString statement) override;
  // Opens the connection with SQL Server settings.
  void Create(CKRDatabaseConnectionInfo* settings) override;

  int IsOpen();
  void Close();
  // A new reference to the access-layer connection.
  kr::ado::ConnectionPtr GetMSSQL() const { return m_pConnection; }
  // 1 for servers with the catalog views of SQL Server 2005 and later.
  int32_t GetMSSQLVersion() const { return m_nVersion; }
  // The release year of the server's generation, from its version number
  // (SERVERPROPERTY('ProductVersion'); Azure SQL is the newest known), read
  // once; 0 when the server does not give it.
  int32_t GetServerGeneration();
  // Whether the engine is Azure SQL (Database or Managed Instance).
  bool GetIsAzureEngine();
  // The whole @@VERSION text, read once.
  KRString GetServerVersionText();
  CharSets GetCharSet() const { return m_nCharSet; }
  // Opens like Create, without the type check, date format and version probe.
  void CreateConnectionForSchemas(CKRMSSQLDatabaseConnectionInfo* settings);
  void CreateGetVersion();
  // Replaces the stored settings by a copy of these (null clears them).
  void SetConnectionInfo(CKRMSSQLDatabaseConnectionInfo* settings);
  // The names of the server's databases; null when they cannot be read.
  std::unique_ptr<KRStringList> GetListDatabaseInfo();
  void CreateGetLowerCaseTableNames() {}
  int GetLowerCaseTableNames() const { return 0; }

  static KRString IntToStr(int value);
  static KRString LongToStr(long value);

  // Kept for hosts that expect it; the library never writes to it.
  static CLogTrace m_uLog;

 private:
  void Open(CKRDatabaseConnectionInfo& settings, const KRString& connectionString);
  bool StoredSettingsAreAzure() const;
  void ReadServerProperties();

  KRString m_sConnectionString;
  kr::ado::ConnectionPtr m_pConnection;
  kr::ado::RecordsetPtr m_pRecordset;
  int32_t m_nConnectionTimeOut = 30;
  std::unique_ptr<CKRDatabaseConnectionInfo> m_pConnectionInfo;
  // The last database description and the table and view catalogs walked
  // for it; made by the first GetDatabaseInfo.
  struct DatabaseServices;
  struct DatabaseServicesDeleter {
    void operator()(DatabaseServices* services) const;
  };
  std::unique_ptr<DatabaseServices, DatabaseServicesDeleter> m_pServices;
  CharSets m_nCharSet = CS_LATIN1;
  int32_t m_nVersion = 0;
  KRString m_sVersion;
  KRString m_sVersionText;
  bool m_bVersionTextRead = false;
  int32_t m_nGeneration = 0;
  bool m_bAzureEngine = false;
  bool m_bGenerationRead = false;
};

KRMSSQL_C int32_t GetDBConnect(CKRDatabaseConnection** out);
KRMSSQL_C int32_t FreeDBConnect(CKRDatabaseConnection** p);
