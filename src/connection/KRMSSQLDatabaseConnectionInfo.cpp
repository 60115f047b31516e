/*
 * Holds the settings of one SQL Server or Azure SQL database and turns them into the connection
 * string that opens it. GetConnectionString quotes the variable values first, then picks a
 * template by Azure flag, authentication type, TLS flag and database name, and finally appends the
 * network library. Copying, assignment and the Serialize/UnSerialize pair each list the fields by
 * hand, so a new setting has to be added to all of them. CheckTables uses the same settings to ask
 * the server whether the schema holds tables.
 */
#include "connection/KRMSSQLDatabaseConnectionInfo.h"

#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRResources.h"
#include "model/KRSerializer.h"
#include "types/KRMSSQLProductCompatibiliti.h"

namespace kr {

// Plain values pass through unchanged, and so does an empty one. For example p;w becomes "p;w" in
// double quotes, while a"b becomes 'a"b' in single quotes.
KRString QuoteConnectionValue(KRStringView value) {
  // A double quote inside the value decides two things: that quoting is needed and which quote
  // character encloses it.
  const bool hasDouble = value.find(u'"') != KRStringView::npos;
  // The connection-string reader drops white space around a bare value (tabs
  // and line breaks as well as blanks), so a value that begins or ends with
  // any of it goes in quotes.
  const bool needsQuotes = hasDouble || value.find(u';') != KRStringView::npos ||
                           value.find(u'\'') != KRStringView::npos ||
                           (!value.empty() && (IsSpace(value.front()) || IsSpace(value.back())));
  if (!needsQuotes) return KRString(value);
  // Taking the quote character the value does not hold avoids doubling where possible. Only a
  // value with both kinds needs it: a"b'c is enclosed in single quotes and becomes 'a"b''c'.
  const char16_t quote = hasDouble ? u'\'' : u'"';
  KRString out;
  out.reserve(value.size() + 2);
  out += quote;
  for (char16_t c : value) {
    out += c;
    // An enclosing quote that also occurs inside is written twice, otherwise the reader would take
    // it as the end of the value and parse the rest as further keywords.
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

}  // namespace kr

// Each newly built object gets its own compatibility table.
CKRMSSQLDatabaseConnectionInfo::CKRMSSQLDatabaseConnectionInfo() {
  m_pCompatibility = std::make_shared<CKRMSSQLProductCompatibiliti>();
}

// Virtual setters called from a constructor resolve to this class's versions, even when a derived
// object is being built. The time-out is not among them, so the copy keeps the initial 0.
CKRMSSQLDatabaseConnectionInfo::CKRMSSQLDatabaseConnectionInfo(const CKRMSSQLDatabaseConnectionInfo& other)
    : CKRDatabaseConnectionInfo(other) {
  SetDatabaseName(other.GetDatabaseName());
  SetCharSet(other.GetCharSet());
  SetHostName(other.GetHostName());
  SetHostPort(other.GetHostPort());
  SetUserName(other.GetUserName());
  SetUserPass(other.GetUserPass());
  SetAuthType(other.GetAuthType());
  SetConnectionType(other.GetConnectionType());
  SetCursorLocation(other.GetCursorLocation());
  SetSchema(other.GetSchema());
  ConnRole(other.ConnRole());
  SetIsAzure(other.GetIsAzure());
  SetEncryptFlag(other.GetEncryptFlag());
  SetTLS_1_2_Protocol(other.GetTLS_1_2_Protocol());
  SetTrustServerCertificate(other.GetTrustServerCertificate());
}

// Unlike the copy constructor, this does not call the base class, so what the base holds beyond
// the name, user and password fields listed here stays as it was in the target.
CKRMSSQLDatabaseConnectionInfo& CKRMSSQLDatabaseConnectionInfo::operator=(const CKRMSSQLDatabaseConnectionInfo& other) {
  if (this == &other) return *this;
  m_sHostName = other.m_sHostName;
  m_nHostPort = other.m_nHostPort;
  m_sCharSet = other.m_sCharSet;
  m_sUserName = other.m_sUserName;
  m_sUserPass = other.m_sUserPass;
  m_nConnectionType = other.m_nConnectionType;
  m_nCursorLocation = other.m_nCursorLocation;
  m_nAuthType = other.m_nAuthType;
  m_sSchema = other.m_sSchema;
  m_sDatabaseName = other.m_sDatabaseName;
  m_bIsAzure = other.m_bIsAzure;
  m_bEncrypt = other.m_bEncrypt;
  m_bTLS_1_2 = other.m_bTLS_1_2;
  m_bTrustServerCertificate = other.m_bTrustServerCertificate;
  m_nRole = other.m_nRole;
  return *this;
}

// The caller owns the returned object. It comes from the copy constructor, so its time-out is 0
// whatever the source had.
CKRDatabaseConnectionInfo* CKRMSSQLDatabaseConnectionInfo::Clone() const {
  return new CKRMSSQLDatabaseConnectionInfo(*this);
}

KRString CKRMSSQLDatabaseConnectionInfo::GetConnectionString() const {
  using kr::QuoteConnectionValue;
  // The port joins the host before quoting, because both form one Data Source value: host db1 with
  // port 1433 gives db1,1433. Other connection types send the host name alone.
  const KRString host = QuoteConnectionValue(
      m_nConnectionType == CT_TCPIP ? m_sHostName + u"," + kr::ToText(m_nHostPort) : m_sHostName);
  const KRString db = QuoteConnectionValue(m_sDatabaseName);
  const KRString user = QuoteConnectionValue(m_sUserName);
  const KRString pass = QuoteConnectionValue(m_sUserPass);
  const bool hasDb = !m_sDatabaseName.empty();

  KRString main;
  // Azure is tested first, so the authentication type plays no part here: the login always goes by
  // user name and password. The TLS flag wins over the encrypt flag, and without a database name
  // the connection goes to master.
  if (m_bIsAzure) {
    if (m_bTLS_1_2) {
      main = hasDb ? KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; Initial Catalog = %s; User ID= %s; Password= %s; Encrypt=yes; Trusted_Connection=No",
                              host, db, user, pass)
                   : KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; Database=master; User ID= %s; Password= %s ; Encrypt=yes; Trusted_Connection=No",
                              host, user, pass);
    } else if (m_bEncrypt) {
      main = hasDb ? KRFormat(u"Provider=sqloledb; Data Source= %s; Initial Catalog = %s; User ID= %s; Password= %s ;Trusted_Connection=No; Encrypt=yes",
                              host, db, user, pass)
                   : KRFormat(u"Provider=sqloledb; Data Source= %s; Database=master; User ID= %s; Password= %s ;Trusted_Connection=No; Encrypt=yes",
                              host, user, pass);
    } else {
      main = hasDb ? KRFormat(u"Provider=sqloledb; Data Source= %s; Initial Catalog = %s; User ID= %s; Password= %s ;Trusted_Connection=No",
                              host, db, user, pass)
                   : KRFormat(u"Provider=sqloledb; Data Source= %s; Database=master; User ID= %s; Password= %s ;Trusted_Connection=No",
                              host, user, pass);
    }
  } else if (m_nAuthType == AT_SQLSERVER) {
    // With no database named, the server places the session in the login's default database.
    if (!hasDb) {
      // The certificate flag counts only together with the TLS flag. The encrypt flag is not read
      // outside the Azure branch.
      if (m_bTLS_1_2 && m_bTrustServerCertificate)
        main = KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; User ID= %s; Password= %s ; Encrypt=yes; TrustServerCertificate=Yes",
                        host, user, pass);
      else if (m_bTLS_1_2)
        main = KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; User ID= %s; Password= %s ; Encrypt=yes; Trusted_Connection=No",
                        host, user, pass);
      else
        main = KRFormat(u"Provider=sqloledb; Data Source= %s; User ID= %s; Password= %s ;Trusted_Connection=No", host,
                        user, pass);
    } else {
      if (m_bTLS_1_2 && m_bTrustServerCertificate)
        main = KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; Initial Catalog = %s; User ID= %s; Password= %s; Encrypt=yes; TrustServerCertificate=Yes",
                        host, db, user, pass);
      else if (m_bTLS_1_2)
        main = KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; Initial Catalog = %s; User ID= %s; Password= %s; Encrypt=yes; Trusted_Connection=No",
                        host, db, user, pass);
      else
        main = KRFormat(u"Provider=sqloledb; Data Source= %s; Initial Catalog = %s; User ID= %s; Password= %s ;Trusted_Connection=No",
                        host, db, user, pass);
    }
  } else if (m_nAuthType == AT_WINDOWS) {
    // Windows authentication logs in with the account of the running process, so user name and
    // password stay out of the string.
    if (m_bTLS_1_2)
      main = hasDb ? KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; Initial Catalog = %s; Encrypt=yes; Trusted_Connection=Yes",
                              host, db)
                   : KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; Encrypt=yes; Trusted_Connection=Yes", host);
    else
      main = hasDb ? KRFormat(u"Provider=sqloledb; Data Source= %s; Initial Catalog = %s; Trusted_Connection=Yes", host, db)
                   : KRFormat(u"Provider=sqloledb; Data Source= %s; Trusted_Connection=Yes", host);
  }
  // Any other auth type outside Azure leaves the main text empty; the
  // provider then refuses the string and the connection reports it.

  switch (m_nConnectionType) {
    case CT_DEFAULT: break;
    case CT_SPXIPX: main += u";Network Library=dbmsspxn;"; break;
    case CT_NAMEDPIPES: main += u";Network Library=dbnmpntw;"; break;
    // Any other value also gets the TCP/IP library, but the port was added to the host only for
    // CT_TCPIP itself.
    case CT_TCPIP:
    default: main += u";Network Library=dbmssocn;"; break;
  }
  return main;
}

// The values appear as entered, without connection-string quoting, and the port is passed even
// when the connection type does not use it.
KRString CKRMSSQLDatabaseConnectionInfo::GetDatabaseConnectionInfo() const {
  // The password is shown only as "Yes" / "No".
  const KRString passwordShown = kr::LoadResString(m_sUserPass.empty() ? 201 : 200);
  return kr::FormatResString(104, m_sHostName, m_nHostPort, m_sUserName, passwordShown, m_sDatabaseName, GetCharSet());
}

// The base section is written before this one, and UnSerialize reads in the same order. Key names
// and the last argument of the string calls (1 for user name and password, 0 for the rest) must
// match between the two methods. Time-out and role are not written in this section.
void CKRMSSQLDatabaseConnectionInfo::Serialize(CKRSerializer* serializer) {
  CKRDatabaseConnectionInfo::Serialize(serializer);
  serializer->OpenSection(u"MSSQL", 1);
  serializer->WriteString(u"HostName", m_sHostName, 0);
  serializer->WriteInt(u"HostPort", m_nHostPort);
  serializer->WriteString(u"CharSet", m_sCharSet, 0);
  serializer->WriteString(u"UserName", m_sUserName, 1);
  serializer->WriteString(u"UserPasswd", m_sUserPass, 1);
  serializer->WriteInt(u"ConnectionType", m_nConnectionType);
  serializer->WriteInt(u"CursorLocation", m_nCursorLocation);
  serializer->WriteInt(u"AuthMode", m_nAuthType);
  serializer->WriteString(u"Schema", m_sSchema, 0);
  serializer->WriteInt(u"IsAzure", m_bIsAzure ? 1 : 0);
  serializer->WriteInt(u"AzureEncrypt", m_bEncrypt ? 1 : 0);
  serializer->WriteInt(u"TLS_1_2_Protocol", m_bTLS_1_2 ? 1 : 0);
  serializer->WriteInt(u"TrustServerCertificate", m_bTrustServerCertificate ? 1 : 0);
  serializer->CloseSection();
}

// The fallbacks passed here differ from the values of a new object: for the port 0 instead of
// 1433, for the character set an empty text instead of UTF8, for the encrypt flag off instead of
// on.
void CKRMSSQLDatabaseConnectionInfo::UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) {
  CKRDatabaseConnectionInfo::UnSerialize(serializer, factory);
  serializer->OpenSection(u"MSSQL", 0);
  m_sHostName = serializer->ReadString(u"HostName", {}, 0);
  m_nHostPort = serializer->ReadInt(u"HostPort", 0);
  m_sCharSet = serializer->ReadString(u"CharSet", {}, 0);
  m_sUserName = serializer->ReadString(u"UserName", {}, 1);
  m_sUserPass = serializer->ReadString(u"UserPasswd", {}, 1);
  // The stored number is cast without a range check. GetConnectionString copes with an unknown
  // connection type through its default case.
  m_nConnectionType = static_cast<ConnectionType>(serializer->ReadInt(u"ConnectionType", 0));
  m_nCursorLocation = static_cast<CursorLocation>(serializer->ReadInt(u"CursorLocation", CL_CLIENT));
  m_nAuthType = static_cast<AuthType>(serializer->ReadInt(u"AuthMode", 0));
  m_sSchema = serializer->ReadString(u"Schema", {}, 0);
  m_bIsAzure = serializer->ReadInt(u"IsAzure", 0) != 0;
  m_bEncrypt = serializer->ReadInt(u"AzureEncrypt", 0) != 0;
  m_bTLS_1_2 = serializer->ReadInt(u"TLS_1_2_Protocol", 0) != 0;
  m_bTrustServerCertificate = serializer->ReadInt(u"TrustServerCertificate", 0) != 0;
  serializer->CloseSection();
}

int32_t CKRMSSQLDatabaseConnectionInfo::CheckTables() {
  if (m_sSchema.empty()) return 0;
  // An N literal: a name outside the database's code page would become "?".
  const KRString statement =
      KRFormat(u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE [TABLE_SCHEMA] = N'%s'", kr::EscapeLiteral(m_sSchema));
  // The count is reduced to a yes or no answer. A server error leaves as an exception, so it
  // cannot be mistaken for a schema without tables.
  return CountSchemaTables(statement) > 0 ? 1 : 0;
}

// Supplies the exported pair declared in the header, which hands this class to a host through a
// base-class pointer and takes it back.
KR_FACTORY_PAIR(GetDBConnectInfo, FreeDBConnectInfo, CKRDatabaseConnectionInfo, CKRMSSQLDatabaseConnectionInfo)
