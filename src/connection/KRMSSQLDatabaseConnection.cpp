#include "connection/KRMSSQLDatabaseConnection.h"

#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "connection/KRServerGeneration.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"

using kr::ado::ComError;

namespace {

// The server's error for a login whose database cannot be opened.
constexpr int32_t kCannotOpenDatabase = 4060;

// The release year a version text starts with ("2019 (RTM-CU8)"), or 0.
int64_t YearOfVersionText(KRStringView text) {
  const int64_t year = kr::LeadingInt(text);
  return year >= 1990 && year < 3000 ? year : 0;
}

}  // namespace

CLogTrace CKRMSSQLDatabaseConnection::m_uLog(KRString(), KRString(), 0, 1);

CKRMSSQLDatabaseConnection::CKRMSSQLDatabaseConnection() {
  // An object that cannot be created stays empty and reports E_POINTER at its
  // first use, so nothing here may throw.
  try {
    m_pConnection = kr::ado::CreateConnection();
    m_pRecordset = kr::ado::CreateRecordset();
  } catch (...) {
  }
  try {
    m_pConnection->SetMode(kr::ado::adModeReadWrite);
    m_pConnection->SetConnectionTimeout(m_nConnectionTimeOut);
    m_pConnection->SetCommandTimeout(0);
  } catch (...) {
  }
}

CKRMSSQLDatabaseConnection::~CKRMSSQLDatabaseConnection() {
  try {
    if (m_pConnection && m_pConnection->GetState() != kr::ado::adStateClosed) m_pConnection->Close();
  } catch (...) {
  }
}

KRString CKRMSSQLDatabaseConnection::GetSpecialSymbols() { return u"|'\"\\:/*<>"; }

void CKRMSSQLDatabaseConnection::SelectDB(KRString name) {
  try {
    m_pConnection->SetDefaultDatabase(name);
  } catch (const ComError&) {
    // The connection stays where it was.
  }
}

bool CKRMSSQLDatabaseConnection::StoredSettingsAreAzure() const {
  return m_pConnectionInfo && m_pConnectionInfo->GetIsAzure();
}

int CKRMSSQLDatabaseConnection::ExistDB(KRString name) {
  if (StoredSettingsAreAzure()) {
    try {
      CKRMSSQLRecordsetQuery query;
      // Names go in N literals: one outside the server's code page would become "?".
      query.Create(this, KRFormat(u"select * from sys.databases where name = N'%s'", kr::EscapeLiteral(name)), 0);
      return query.GetRecordCount() > 0 ? 1 : 0;
    } catch (...) {
      return 0;
    }
  }
  KRString current;
  try {
    current = m_pConnection->GetDefaultDatabase();
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  try {
    // Bracketed, so that no name is mistaken for a quoted one.
    m_pConnection->SetDefaultDatabase(kr::QuoteIdentifier(name));
    return 1;
  } catch (const ComError&) {
    try {
      m_pConnection->SetDefaultDatabase(current);
    } catch (const ComError&) {
    }
    return 0;
  }
}

void CKRMSSQLDatabaseConnection::NewDB(KRString name) {
  try {
    m_pConnection->Execute(u"CREATE DATABASE " + kr::QuoteIdentifier(name), kr::ado::adExecuteNoRecords);
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  if (StoredSettingsAreAzure() || !m_pConnectionInfo) return;
  KRString schema = m_pConnectionInfo->GetSchema();
  // The switch is sent as a plain statement: through a query cursor, a name
  // holding EXEC ("Executive") would make it a procedure call, which fails.
  try {
    m_pConnection->Execute(KRFormat(u"USE [%s]", kr::EscapeIdentifier(name)), kr::ado::adExecuteNoRecords);
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  CKRMSSQLRecordsetQuery query;
  // Without a schema setting the new database keeps its default schema;
  // "CREATE SCHEMA []" would only fail after the database was made.
  if (schema.empty()) return;
  query.Create(this,
               KRFormat(u"SELECT DISTINCT [SCHEMA_NAME] FROM INFORMATION_SCHEMA.SCHEMATA WHERE [CATALOG_NAME] = N'%s' "
                        u"AND [SCHEMA_NAME] = N'%s'",
                        kr::EscapeLiteral(name), kr::EscapeLiteral(schema)),
               0);
  if (query.GetRecordCount() == 0) RunSQL(u"CREATE SCHEMA " + kr::QuoteIdentifier(schema));
}

void CKRMSSQLDatabaseConnection::DeleteDB(KRString name, int singleUser) {
  try {
    if (!StoredSettingsAreAzure() && singleUser != 0) {
      m_pConnection->Execute(u"USE [master]", 0);
      m_pConnection->Execute(KRFormat(u"ALTER DATABASE [%s] SET  SINGLE_USER WITH ROLLBACK IMMEDIATE",
                                      kr::EscapeIdentifier(name)),
                             0);
    }
    m_pConnection->Execute(u"DROP DATABASE " + kr::QuoteIdentifier(name), 0);
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

CKRDatabaseConnectionInfo* CKRMSSQLDatabaseConnection::GetDatabaseConnectionInfo() { return m_pConnectionInfo.get(); }

KRString CKRMSSQLDatabaseConnection::GetConnectionString() { return m_sConnectionString; }

KRString CKRMSSQLDatabaseConnection::GetServerVersionText() {
  if (!m_bVersionTextRead) {
    CKRMSSQLRecordsetQuery query;
    query.Create(this, u"SELECT @@Version", 0);
    CKRVariant* value = query.GetEOF() != 0 ? nullptr : query.GetFieldValue(0);
    const char16_t* text = value ? value->GetText() : nullptr;
    m_sVersionText = text != nullptr ? KRString(text) : KRString();
    m_bVersionTextRead = true;
  }
  return m_sVersionText;
}

int32_t CKRMSSQLDatabaseConnection::GetServerGeneration() {
  if (!m_bGenerationRead) ReadServerProperties();
  return m_nGeneration;
}

bool CKRMSSQLDatabaseConnection::GetIsAzureEngine() {
  if (!m_bGenerationRead) ReadServerProperties();
  return m_bAzureEngine;
}

void CKRMSSQLDatabaseConnection::ReadServerProperties() {
  m_bGenerationRead = true;
  m_nGeneration = 0;
  m_bAzureEngine = false;
  try {
    CKRMSSQLRecordsetQuery query;
    query.Create(this,
                 u"SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)) AS [product_version], "
                 u"CAST(SERVERPROPERTY('EngineEdition') AS int) AS [engine_edition]",
                 0);
    if (query.GetEOF() != 0) return;
    const KRString product = kr::VariantText(query.GetFieldValue(0));
    const int64_t edition = kr::LeadingInt(kr::VariantText(query.GetFieldValue(1)));
    m_nGeneration = kr::ServerGeneration(product, edition);
    m_bAzureEngine = kr::IsAzureEngineEdition(edition);
  } catch (const CKRMSSQLException&) {
    // A server that cannot say leaves the generation unknown; the callers
    // then judge by what the server offers.
  }
}

KRString CKRMSSQLDatabaseConnection::GetDBMSVersion() {
  if (m_sVersion.empty()) {
    const KRString whole = GetServerVersionText();
    // The short form hosts read: the version text's first words without the
    // product name, which start with the release year ("2019").
    KRString version = whole.substr(0, 26);
    kr::ReplaceAll(version, u"Microsoft SQL Server", u"");
    version = kr::Trim(version);
    int64_t generation = GetServerGeneration();
    // Without the server's properties, Azure is still known by its text.
    if (generation == 0 && kr::FindNoCase(whole, u"azure") != KRString::npos) generation = kr::kNewestServerGeneration;
    if (generation != 0 && YearOfVersionText(version) != generation) {
      // The year is the generation the server's version number gives, whatever its text says: Azure's
      // ("Microsoft SQL Azure (RTM) - 12.0...") and other engines' texts name none, or a wrong one.
      // The rest of the words stay, so "Azure" is still read in it.
      size_t digits = 0;
      if (YearOfVersionText(version) != 0)
        while (digits < version.size() && version[digits] >= u'0' && version[digits] <= u'9') ++digits;
      const KRString rest = kr::Trim(KRStringView(version).substr(digits));
      version = kr::ToText(generation) + (rest.empty() ? KRString() : u" " + rest);
    }
    m_sVersion = version;
  }
  return m_sVersion;
}

int CKRMSSQLDatabaseConnection::RunSQL(KRString statement) {
  try {
    // Reading the state fails too (a link that could not be created); that
    // failure leaves as the library's exception like any other.
    if (m_pConnection->GetState() == kr::ado::adStateClosed) return 0;
    kr::ado::RecordsetPtr rows = m_pConnection->Execute(statement, kr::ado::adExecuteNoRecords);
    return rows ? 0 : 1;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromZeroCode(e);
  }
}

void CKRMSSQLDatabaseConnection::Open(CKRDatabaseConnectionInfo& settings, const KRString& connectionString) {
  m_nCharSet = CS_UTF8;
  try {
    m_pConnection->Open(connectionString, settings.GetUserName(), settings.GetUserPass(), 0);
  } catch (const ComError& e) {
    auto* mssql = dynamic_cast<CKRMSSQLDatabaseConnectionInfo*>(&settings);
    if (!e.HasNativeError(kCannotOpenDatabase) || mssql == nullptr || settings.GetDatabaseName().empty())
      throw CKRMSSQLException::FromDescription(e);
    // The login names a database that does not exist yet (the host may be
    // about to create it): the server refuses such a login, so connect to
    // the login's default database instead. The settings keep the name.
    CKRMSSQLDatabaseConnectionInfo withoutDatabase(*mssql);
    withoutDatabase.SetDatabaseName(KRString());
    try {
      m_pConnection->Open(withoutDatabase.GetConnectionString(), settings.GetUserName(), settings.GetUserPass(), 0);
    } catch (const ComError& again) {
      throw CKRMSSQLException::FromDescription(again);
    }
  }
  if (!m_pConnectionInfo) m_pConnectionInfo.reset(settings.Clone());
  KRString database = settings.GetDatabaseName();
  if (!database.empty() && ExistDB(database) == 1) SelectDB(database);
}

void CKRMSSQLDatabaseConnection::Create(CKRDatabaseConnectionInfo* settings) {
  auto* mssql = settings != nullptr && settings->GetDBType() == MSSQL
                    ? dynamic_cast<CKRMSSQLDatabaseConnectionInfo*>(settings)
                    : nullptr;
  if (mssql == nullptr) throw CKRMSSQLException();
  Open(*mssql, mssql->GetConnectionString());
  RunSQL(u"SET DATEFORMAT ymd");
  CreateGetVersion();
}

void CKRMSSQLDatabaseConnection::CreateConnectionForSchemas(CKRMSSQLDatabaseConnectionInfo* settings) {
  if (settings == nullptr) throw CKRMSSQLException();
  Open(*settings, settings->GetConnectionString());
}

void CKRMSSQLDatabaseConnection::CreateGetVersion() {
  ReadServerProperties();
  if (m_nGeneration != 0) {
    // The catalog views came with the 2005 generation.
    m_nVersion = m_nGeneration >= 2005 ? 1 : 0;
    return;
  }
  // A server that does not give its version number is asked whether it has
  // the catalog views.
  m_nVersion = 1;
  try {
    m_pConnection->Execute(u" select * from sys.columns", 0);
  } catch (const ComError&) {
    // Servers of the 2000 generation have no catalog views.
    m_nVersion = 0;
  }
}

int CKRMSSQLDatabaseConnection::IsOpen() {
  return m_pConnection && m_pConnection->GetState() != kr::ado::adStateClosed ? 1 : 0;
}

void CKRMSSQLDatabaseConnection::Close() {
  try {
    if (m_pConnection && m_pConnection->GetState() != kr::ado::adStateClosed) m_pConnection->Close();
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

void CKRMSSQLDatabaseConnection::SetConnectionInfo(CKRMSSQLDatabaseConnectionInfo* settings) {
  m_pConnectionInfo.reset(settings ? new CKRMSSQLDatabaseConnectionInfo(*settings) : nullptr);
}

std::unique_ptr<KRStringList> CKRMSSQLDatabaseConnection::GetListDatabaseInfo() {
  try {
    auto list = std::make_unique<KRStringList>();
    CKRMSSQLRecordsetQuery query;
    query.Create(this, u"exec sp_databases", 0);
    if (query.GetRecordCount() > 0) {
      query.MoveFirst();
      while (query.GetEOF() == 0) {
        CKRVariant* value = query.GetFieldValue(0);
        const char16_t* text = value ? value->GetText() : nullptr;
        list->push_back(text ? KRString(text) : KRString());
        if (query.MoveNext() == 0) break;
      }
    }
    return list;
  } catch (const CKRException&) {
    return nullptr;
  }
}

KRString CKRMSSQLDatabaseConnection::IntToStr(int value) { return kr::ToText(value); }
KRString CKRMSSQLDatabaseConnection::LongToStr(long value) { return kr::ToText(value); }

KR_FACTORY_PAIR(GetDBConnect, FreeDBConnect, CKRDatabaseConnection, CKRMSSQLDatabaseConnection)
