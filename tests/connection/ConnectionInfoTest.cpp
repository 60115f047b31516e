/*
 * Checks the SQL Server connection settings object by filling it through setters and comparing
 * what comes out with literal text or numbers. The first group pins the generated connection
 * string, which is a main text chosen from login type, Azure, TLS and database, followed by a
 * network library suffix chosen from the transport. The middle group covers the description text,
 * initial values, copying, assignment and storage, where an in-memory store records keys, secure
 * flags and section depth. The last group feeds the generated string to the ODBC parser, so
 * quoting and parsing are tested against each other. The tests need no running server.
 */
#include <gtest/gtest.h>

#include <memory>

#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/odbc/OdbcConnectionString.h"
#include "frame/KRFactory.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRModule.h"
#include "support/MemorySerializer.h"
#include "support/Messages.h"
#include "types/KRMSSQLProductCompatibiliti.h"

namespace {

// One combination of switches and the main text it must give. The flags are not independent:
// several are ignored in some branches, and rows set an ignored flag to true to prove that it
// leaves the text alone.
struct ConnCase {
  const char* what;
  // Azure is decided before the login type: a row with auth 7 still gets the user and password
  // text. Without a database name the Azure text falls back to "Database=master", while the other
  // branches leave the database part out.
  bool azure;
  // The rows also cast 0 and 7 to this type to reach values other than the two named logins.
  // Outside Azure, 0 gives an empty main text.
  AuthType auth;
  // Picks the provider: true gives "SQL Server Native Client 11.0" with "Encrypt=yes", false gives
  // "sqloledb".
  bool tls;
  // Changes the text only for Azure without TLS, where it adds "; Encrypt=yes". With TLS the
  // encryption part is there even when this is false, as the last row shows, and outside Azure
  // without TLS it stays absent even when this is true.
  bool encrypt;
  // Counts only for a SQL Server login outside Azure with TLS, where "TrustServerCertificate=Yes"
  // takes the place of "Trusted_Connection=No". Windows login and Azure ignore it.
  bool trust;
  // Also shifts a blank in the TLS texts with a password: "pw ; Encrypt" without a database, "pw;
  // Encrypt" with one. The comparison is exact, so such blanks count.
  bool db;
  const char16_t* expected;  // without the network library suffix
};

// Host "srv", port 1433 over TCP/IP, database "Sales", user "sa", password "pw".
const ConnCase kRows[] = {
    {"azure tls no db", true, AT_SQLSERVER, true, true, false, false,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; Database=master; User ID= sa; Password= pw ; Encrypt=yes; Trusted_Connection=No"},
    {"azure tls db", true, AT_SQLSERVER, true, true, false, true,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; Initial Catalog = Sales; User ID= sa; Password= pw; Encrypt=yes; Trusted_Connection=No"},
    {"azure encrypt no db", true, AT_SQLSERVER, false, true, false, false,
     u"Provider=sqloledb; Data Source= srv,1433; Database=master; User ID= sa; Password= pw ;Trusted_Connection=No; Encrypt=yes"},
    {"azure encrypt db", true, AT_SQLSERVER, false, true, false, true,
     u"Provider=sqloledb; Data Source= srv,1433; Initial Catalog = Sales; User ID= sa; Password= pw ;Trusted_Connection=No; Encrypt=yes"},
    {"azure plain no db", true, AT_SQLSERVER, false, false, false, false,
     u"Provider=sqloledb; Data Source= srv,1433; Database=master; User ID= sa; Password= pw ;Trusted_Connection=No"},
    {"azure plain db", true, AT_SQLSERVER, false, false, false, true,
     u"Provider=sqloledb; Data Source= srv,1433; Initial Catalog = Sales; User ID= sa; Password= pw ;Trusted_Connection=No"},
    {"sql tls trust no db", false, AT_SQLSERVER, true, true, true, false,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; User ID= sa; Password= pw ; Encrypt=yes; TrustServerCertificate=Yes"},
    {"sql tls no trust no db", false, AT_SQLSERVER, true, true, false, false,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; User ID= sa; Password= pw ; Encrypt=yes; Trusted_Connection=No"},
    {"sql no tls no db", false, AT_SQLSERVER, false, true, true, false,
     u"Provider=sqloledb; Data Source= srv,1433; User ID= sa; Password= pw ;Trusted_Connection=No"},
    {"sql tls trust db", false, AT_SQLSERVER, true, true, true, true,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; Initial Catalog = Sales; User ID= sa; Password= pw; Encrypt=yes; TrustServerCertificate=Yes"},
    {"sql tls no trust db", false, AT_SQLSERVER, true, true, false, true,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; Initial Catalog = Sales; User ID= sa; Password= pw; Encrypt=yes; Trusted_Connection=No"},
    {"sql no tls db", false, AT_SQLSERVER, false, false, true, true,
     u"Provider=sqloledb; Data Source= srv,1433; Initial Catalog = Sales; User ID= sa; Password= pw ;Trusted_Connection=No"},
    {"windows tls no db", false, AT_WINDOWS, true, true, true, false,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; Encrypt=yes; Trusted_Connection=Yes"},
    {"windows tls db", false, AT_WINDOWS, true, true, false, true,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; Initial Catalog = Sales; Encrypt=yes; Trusted_Connection=Yes"},
    {"windows no tls no db", false, AT_WINDOWS, false, true, false, false,
     u"Provider=sqloledb; Data Source= srv,1433; Trusted_Connection=Yes"},
    {"windows no tls db", false, AT_WINDOWS, false, false, false, true,
     u"Provider=sqloledb; Data Source= srv,1433; Initial Catalog = Sales; Trusted_Connection=Yes"},
    {"other auth type", false, static_cast<AuthType>(0), true, true, true, true, u""},
    {"azure ignores auth type and trust", true, static_cast<AuthType>(7), true, false, true, false,
     u"Provider=SQL Server Native Client 11.0; Data Source= srv,1433; Database=master; User ID= sa; Password= pw ; Encrypt=yes; Trusted_Connection=No"},
};

// Turns a row into a settings object. Port and transport are not set here, so the initial 1433 and
// TCP/IP apply; that is where "srv,1433" and the shared suffix in the expected texts come from.
CKRMSSQLDatabaseConnectionInfo Settings(const ConnCase& c) {
  CKRMSSQLDatabaseConnectionInfo s;
  s.SetHostName(u"srv");
  s.SetUserName(u"sa");
  s.SetUserPass(u"pw");
  // Without this call the name keeps its initial empty value, which is what selects the "no db"
  // templates.
  if (c.db) s.SetDatabaseName(u"Sales");
  s.SetIsAzure(c.azure);
  s.SetAuthType(c.auth);
  s.SetTLS_1_2_Protocol(c.tls);
  s.SetEncryptFlag(c.encrypt);
  s.SetTrustServerCertificate(c.trust);
  return s;
}

// A failed expectation does not end the loop, so one run reports each broken row, and the trace
// names it.
TEST(ConnectionString, EveryTemplateRow) {
  for (const ConnCase& c : kRows) {
    SCOPED_TRACE(c.what);
    // The suffix is appended even when the main text is empty, so the row with auth type 0 expects
    // just ";Network Library=dbmssocn;".
    EXPECT_EQ(Settings(c).GetConnectionString(), KRString(c.expected) + u";Network Library=dbmssocn;");
  }
}

// Unset user and password still leave their keys in the string. "Password=  ;" holds two blanks
// because the template puts one before the value and one after it, and the value between them is
// empty.
TEST(ConnectionString, DefaultsWithOnlyAHost) {
  CKRMSSQLDatabaseConnectionInfo s;
  // The value set through this setter ends up in "Data Source" just like one set with SetHostName.
  s.SetDataHost(u"db.local");
  EXPECT_EQ(s.GetConnectionString(),
            u"Provider=sqloledb; Data Source= db.local,1433; User ID= ; Password=  ;Trusted_Connection=No"
            u";Network Library=dbmssocn;");
}

// The transport decides two things separately: whether the port follows the host, and which
// library is named. Type 1 alone writes "h,1500"; type 2 writes no suffix; 3 and 4 name their own
// libraries. The unlisted values 0 and 9 get the same library as type 1 but no port, so they are
// not full synonyms for it.
TEST(ConnectionString, NetworkLibrarySuffixAndHostByTransport) {
  struct {
    // Kept as a plain integer so that the table can hold numbers that are not known transports;
    // the cast below passes them on unchanged.
    int32_t type;
    const char16_t* expected;
  } cases[] = {
      {1, u"Provider=sqloledb; Data Source= h,1500; Initial Catalog = d; Trusted_Connection=Yes;Network Library=dbmssocn;"},
      {2, u"Provider=sqloledb; Data Source= h; Initial Catalog = d; Trusted_Connection=Yes"},
      {3, u"Provider=sqloledb; Data Source= h; Initial Catalog = d; Trusted_Connection=Yes;Network Library=dbmsspxn;"},
      {4, u"Provider=sqloledb; Data Source= h; Initial Catalog = d; Trusted_Connection=Yes;Network Library=dbnmpntw;"},
      {0, u"Provider=sqloledb; Data Source= h; Initial Catalog = d; Trusted_Connection=Yes;Network Library=dbmssocn;"},
      {9, u"Provider=sqloledb; Data Source= h; Initial Catalog = d; Trusted_Connection=Yes;Network Library=dbmssocn;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    CKRMSSQLDatabaseConnectionInfo s;
    s.SetHostName(u"h");
    // Set for each case, so a missing port in the expected text shows that the transport dropped
    // it, not that it was never given.
    s.SetHostPort(1500);
    s.SetDatabaseName(u"d");
    s.SetAuthType(AT_WINDOWS);
    s.SetConnectionType(static_cast<ConnectionType>(c.type));
    EXPECT_EQ(s.GetConnectionString(), c.expected);
  }
}

// A value is quoted when it holds a semicolon or either kind of quote, or begins or ends with a
// blank. Double quotes are the first choice; a value that itself has a double quote is wrapped in
// single quotes, and then its own single quotes are doubled. So both ' and " becomes 'both '' and
// "'. Inner blanks, an equals sign and an empty value need no quoting.
TEST(ConnectionString, ValuesAreQuotedAsTheSyntaxRequires) {
  struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"with space inside", u"with space inside"},
      {u"a;b", u"\"a;b\""},
      {u" lead", u"\" lead\""},
      {u"trail ", u"\"trail \""},
      {u"it's", u"\"it's\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"both ' and \"", u"'both '' and \"'"},
      {u"x=y", u"x=y"},
  };
  for (const auto& c : cases) EXPECT_EQ(kr::QuoteConnectionValue(c.in), c.out) << kr::ToUtf8(c.in);
}

// Unquoted, the semicolon would end the password and the rest would be read as a second Provider
// key. The quotes keep it one value.
TEST(ConnectionString, PasswordWithSemicolonReachesTheProviderWhole) {
  CKRMSSQLDatabaseConnectionInfo s;
  s.SetHostName(u"h");
  // This transport adds neither port nor library suffix, which is why the expected text ends at
  // "Trusted_Connection=No".
  s.SetConnectionType(CT_DEFAULT);
  s.SetUserName(u"u");
  s.SetUserPass(u"p;Provider=evil");
  EXPECT_EQ(s.GetConnectionString(),
            u"Provider=sqloledb; Data Source= h; User ID= u; Password= \"p;Provider=evil\" ;Trusted_Connection=No");
}

// GoogleTest builds a new fixture for each test, so the member below lives exactly as long as the
// test body that asks for a description.
class Described : public ::testing::Test {
 protected:
  krtest::Messages messages;
};

// The description reports the password as Yes or No. The first comparison fixes the full layout,
// including the CRLF line ends and the initial character set; the second part looks just at what a
// password changes.
TEST_F(Described, DescriptionShowsOnlyWhetherAPasswordIsSet) {
  CKRMSSQLDatabaseConnectionInfo s;
  s.SetHostName(u"srv");
  s.SetHostPort(1444);
  s.SetUserName(u"sa");
  s.SetDatabaseName(u"Sales");
  EXPECT_EQ(s.GetDatabaseConnectionInfo(),
            u"-- MSSQL database --\r\nHost: srv\r\nPort: 1444\r\nUser: sa\r\nPassword: No\r\nDatabase: Sales\r\nCharSet: UTF8");
  s.SetUserPass(u"Secret#1");
  const KRString text = s.GetDatabaseConnectionInfo();
  EXPECT_NE(text.find(u"Password: Yes\r\n"), KRString::npos);
  // The Yes above is not enough: the password text itself must not turn up anywhere in the
  // description, since such text may be displayed or logged.
  EXPECT_EQ(text.find(u"Secret#1"), KRString::npos);
}

TEST(Description, EmptyWithoutResourceModule) {
  // Called first so that the result does not depend on what an earlier test left loaded. With the
  // module torn down the description is an empty string, not an error.
  KRMSSQLDestroy();
  CKRMSSQLDatabaseConnectionInfo s;
  s.SetHostName(u"srv");
  EXPECT_EQ(s.GetDatabaseConnectionInfo(), u"");
}

// Pins the state of a newly made object. The string tests lean on it: port 1433 and CT_TCPIP give
// the ",1433" host form. Encryption starts as true, yet the default string has no Encrypt part
// because Azure starts as false.
TEST(Settings, InitialValuesAndFixedAnswers) {
  CKRMSSQLDatabaseConnectionInfo s;
  EXPECT_EQ(s.GetTag(), 0);
  EXPECT_TRUE(s.GetOptions().empty());
  EXPECT_EQ(s.GetCharSet(), u"UTF8");
  EXPECT_EQ(s.GetHostPort(), 1433);
  EXPECT_EQ(s.GetConnectionTimeOut(), 0);
  EXPECT_EQ(s.GetConnectionType(), CT_TCPIP);
  EXPECT_EQ(s.GetCursorLocation(), CL_CLIENT);
  EXPECT_EQ(s.GetAuthType(), AT_SQLSERVER);
  EXPECT_FALSE(s.GetIsAzure());
  EXPECT_TRUE(s.GetEncryptFlag());
  EXPECT_FALSE(s.GetTLS_1_2_Protocol());
  EXPECT_FALSE(s.GetTrustServerCertificate());
  EXPECT_EQ(s.ConnRole(), CR_NONE);
  EXPECT_EQ(s.GetDBType(), MSSQL);
  EXPECT_EQ(s.GetTriggersVersion(), 4);
  EXPECT_EQ(s.IsFileWriter(), 0);
  EXPECT_EQ(s.GetHaveBidirectional(), 1);
  EXPECT_EQ(s.GetHaveTriggers(), 1);
  EXPECT_EQ(s.IsDBHaveTriggers(), 1);
  EXPECT_EQ(s.IsDBHaveDualSync(), 1);
  s.SetDatabaseName(u"Db");
  // The short name is the database name itself, with nothing cut off or added.
  EXPECT_EQ(s.GetDatabaseNameShort(), u"Db");
  s.SetConnectionTimeOut(30);
  EXPECT_EQ(s.GetConnectionTimeOut(), 30);
}

TEST(Settings, CompatibilityTableIsBuiltAndShared) {
  CKRMSSQLDatabaseConnectionInfo s;
  ASSERT_TRUE(s.GetCompatibility());
  // Vectors compare element by element, so the order of the entries is fixed here as well as their
  // presence. Adding or moving an entry in the product table means changing this list too.
  const std::vector<DBTypes> one = {static_cast<DBTypes>(1), static_cast<DBTypes>(2), MSSQL,
                                    static_cast<DBTypes>(20), static_cast<DBTypes>(10), static_cast<DBTypes>(5),
                                    static_cast<DBTypes>(18), static_cast<DBTypes>(13), static_cast<DBTypes>(14),
                                    static_cast<DBTypes>(21), static_cast<DBTypes>(16), static_cast<DBTypes>(12),
                                    static_cast<DBTypes>(3), static_cast<DBTypes>(19), static_cast<DBTypes>(15),
                                    static_cast<DBTypes>(11), static_cast<DBTypes>(9), static_cast<DBTypes>(17),
                                    static_cast<DBTypes>(6)};
  const std::vector<DBTypes> two = {static_cast<DBTypes>(1), static_cast<DBTypes>(3), static_cast<DBTypes>(4),
                                    static_cast<DBTypes>(16), static_cast<DBTypes>(17), MSSQL,
                                    static_cast<DBTypes>(20), static_cast<DBTypes>(9), static_cast<DBTypes>(2)};
  EXPECT_EQ(s.GetCompatibility()->GetListOne(), one);
  EXPECT_EQ(s.GetCompatibility()->GetListTwo(), two);

  // Copying and cloning share the table instead of rebuilding it, so the raw addresses are
  // compared, not the contents.
  CKRMSSQLDatabaseConnectionInfo copy(s);
  std::unique_ptr<CKRDatabaseConnectionInfo> clone(s.Clone());
  EXPECT_EQ(copy.GetCompatibility().get(), s.GetCompatibility().get());
  EXPECT_EQ(clone->GetCompatibility().get(), s.GetCompatibility().get());
  // The table outlives the object that made it.
  std::weak_ptr<CKRProductCompatibility> table = s.GetCompatibility();
  {
    // Allocated by hand so that the first owner can be destroyed while its copy lives on.
    auto* made = new CKRMSSQLDatabaseConnectionInfo;
    CKRMSSQLDatabaseConnectionInfo keeper(*made);
    // A weak pointer adds no owner, so it can watch the table without keeping it alive.
    table = made->GetCompatibility();
    delete made;
    // The copy named keeper is now what holds the table.
    EXPECT_FALSE(table.expired());
  }
  // With keeper gone the last owner is gone. That the table dies while s still lives also shows
  // that a default-constructed object makes a table of its own instead of using a global one.
  EXPECT_TRUE(table.expired());
}

// Source object for the copy and storage tests. Its values differ from the initial ones, for
// example port 1500 against 1433 and encryption off against on, so a setting that a copy forgets
// shows up as a mismatch. When a setting is added, give it a non-default value here and a line in
// the comparison below.
CKRMSSQLDatabaseConnectionInfo Filled() {
  CKRMSSQLDatabaseConnectionInfo s;
  s.SetTag(7);
  s.GetOptions()[u"T1"] = u"";
  s.SetDatabaseName(u"Sales");
  s.SetCharSet(u"LATIN1");
  s.SetHostName(u"srv");
  s.SetHostPort(1500);
  s.SetUserName(u"sa");
  s.SetUserPass(u"pw");
  s.SetAuthType(AT_WINDOWS);
  s.SetConnectionType(CT_NAMEDPIPES);
  s.SetCursorLocation(CL_SERVER);
  s.SetSchema(u"dbo");
  // ConnRole is both accessor and setter: with an argument it stores the role, without one it
  // returns it.
  s.ConnRole(static_cast<ConnectionRole>(2));
  s.SetIsAzure(true);
  s.SetEncryptFlag(false);
  s.SetTLS_1_2_Protocol(true);
  s.SetTrustServerCertificate(true);
  s.SetConnectionTimeOut(30);
  return s;
}

// Compares the settings that copy, clone and assignment all carry over. Tag, options, time-out and
// compatibility table are left out because those operations treat them differently; the callers
// check them where it matters.
void ExpectSameServerSettings(const CKRMSSQLDatabaseConnectionInfo& a, const CKRMSSQLDatabaseConnectionInfo& b) {
  EXPECT_EQ(a.GetDatabaseName(), b.GetDatabaseName());
  EXPECT_EQ(a.GetCharSet(), b.GetCharSet());
  EXPECT_EQ(a.GetHostName(), b.GetHostName());
  EXPECT_EQ(a.GetHostPort(), b.GetHostPort());
  EXPECT_EQ(a.GetUserName(), b.GetUserName());
  EXPECT_EQ(a.GetUserPass(), b.GetUserPass());
  EXPECT_EQ(a.GetAuthType(), b.GetAuthType());
  EXPECT_EQ(a.GetConnectionType(), b.GetConnectionType());
  EXPECT_EQ(a.GetCursorLocation(), b.GetCursorLocation());
  EXPECT_EQ(a.GetSchema(), b.GetSchema());
  EXPECT_EQ(a.ConnRole(), b.ConnRole());
  EXPECT_EQ(a.GetIsAzure(), b.GetIsAzure());
  EXPECT_EQ(a.GetEncryptFlag(), b.GetEncryptFlag());
  EXPECT_EQ(a.GetTLS_1_2_Protocol(), b.GetTLS_1_2_Protocol());
  EXPECT_EQ(a.GetTrustServerCertificate(), b.GetTrustServerCertificate());
}

TEST(Settings, CopyAndCloneTakeEverySettingButTheTimeOut) {
  const CKRMSSQLDatabaseConnectionInfo src = Filled();
  CKRMSSQLDatabaseConnectionInfo copy(src);
  ExpectSameServerSettings(copy, src);
  EXPECT_EQ(copy.GetTag(), 7);
  EXPECT_EQ(copy.GetOptions(), src.GetOptions());
  // The source holds 30, but a copy starts again at the initial 0.
  EXPECT_EQ(copy.GetConnectionTimeOut(), 0);

  // Clone returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
  std::unique_ptr<CKRDatabaseConnectionInfo> clone(src.Clone());
  // The clone arrives as a base pointer. The cast proves that the full derived object was made,
  // and the assertion after it stops the test before a null pointer is dereferenced.
  auto* typed = dynamic_cast<CKRMSSQLDatabaseConnectionInfo*>(clone.get());
  ASSERT_NE(typed, nullptr);
  ExpectSameServerSettings(*typed, src);
  EXPECT_EQ(typed->GetConnectionString(), src.GetConnectionString());
}

// Assignment differs from copy construction: the target keeps its own tag, options, table and
// time-out, where a copy takes the first three from the source and resets the last. The target
// gets distinct values (3, "Mine", 5) so that kept and copied can be told apart.
TEST(Settings, AssignmentCopiesServerSettingsAndKeepsTagOptionsTableAndTimeOut) {
  const CKRMSSQLDatabaseConnectionInfo src = Filled();
  CKRMSSQLDatabaseConnectionInfo dst;
  dst.SetTag(3);
  dst.GetOptions()[u"Mine"] = u"";
  dst.SetConnectionTimeOut(5);
  // Holds its own reference to the table, so the later comparison is against a live object even if
  // the assignment had replaced it.
  const auto ownTable = dst.GetCompatibility();
  dst = src;
  ExpectSameServerSettings(dst, src);
  EXPECT_EQ(dst.GetTag(), 3);
  EXPECT_EQ(dst.GetOptions().count(u"Mine"), 1u);
  EXPECT_EQ(dst.GetOptions().count(u"T1"), 0u);
  EXPECT_EQ(dst.GetConnectionTimeOut(), 5);
  EXPECT_EQ(dst.GetCompatibility(), ownTable);

  dst = dst;  // self-assignment changes nothing
  // Compared with src, not with dst itself, so strings lost during self-assignment would be
  // noticed.
  ExpectSameServerSettings(dst, src);
}

// Assigning through the base class follows other rules than the full assignment above: tag, table
// and options do come across here, while host and port stay as they were in the target.
TEST(Settings, BaseAssignmentCopiesSharedFieldsOnly) {
  const CKRMSSQLDatabaseConnectionInfo src = Filled();
  CKRMSSQLDatabaseConnectionInfo dst;
  dst.GetOptions()[u"Mine"] = u"";
  // The static type of both sides selects the base operator; assigning dst directly would run the
  // derived one.
  CKRDatabaseConnectionInfo& base = dst;
  base = static_cast<const CKRDatabaseConnectionInfo&>(src);
  EXPECT_EQ(dst.GetDatabaseName(), u"Sales");
  EXPECT_EQ(dst.GetUserName(), u"sa");
  EXPECT_EQ(dst.GetUserPass(), u"pw");
  EXPECT_EQ(dst.GetTag(), 7);
  EXPECT_EQ(dst.GetCompatibility(), src.GetCompatibility());
  EXPECT_EQ(dst.GetOptions(), src.GetOptions());  // replaced: the source has options
  EXPECT_EQ(dst.GetHostName(), u"");              // not a shared field
  EXPECT_EQ(dst.GetHostPort(), 1433);

  // Options and plain strings treat an empty source differently: the option map stays as it was,
  // but the database name is overwritten with the empty one.
  CKRMSSQLDatabaseConnectionInfo noOptions;
  base = static_cast<const CKRDatabaseConnectionInfo&>(noOptions);
  EXPECT_EQ(dst.GetOptions(), src.GetOptions());  // an empty source map leaves them
  EXPECT_EQ(dst.GetDatabaseName(), u"");
}

// Fixes the stored format: section order, key order, numbers and secure flags. The user name is
// written twice, plain under "Common" and secure under "MSSQL"; the password is secure in both,
// under two different key names.
TEST(Settings, SerializeWritesEveryKeyWithItsSecureFlag) {
  CKRMSSQLDatabaseConnectionInfo s = Filled();
  krtest::MemorySerializer store;
  s.Serialize(&store);
  // Depth zero means that each section opened was closed again.
  EXPECT_EQ(store.Depth(), 0);
  EXPECT_EQ(store.OpenLog(), (std::vector<std::string>{"Common:1", "MSSQL:1"}));
  EXPECT_EQ(store.KeysAt("Common"), (std::vector<std::string>{"DBType", "DatabaseName", "UserName", "UserPass"}));
  // Enumerators are checked as plain numbers, here and below, because the numbers are what the
  // store holds. Renumbering an enumerator would pass a symbolic comparison but change the meaning
  // of settings already saved.
  EXPECT_EQ(store.IntAt("Common/DBType"), 8);
  EXPECT_EQ(store.StringAt("Common/DatabaseName"), u"Sales");
  EXPECT_EQ(store.StringAt("Common/UserPass"), u"pw");
  EXPECT_FALSE(store.SecureAt("Common/DatabaseName"));
  EXPECT_FALSE(store.SecureAt("Common/UserName"));
  EXPECT_TRUE(store.SecureAt("Common/UserPass"));
  EXPECT_EQ(store.KeysAt("MSSQL"),
            (std::vector<std::string>{"HostName", "HostPort", "CharSet", "UserName", "UserPasswd", "ConnectionType",
                                      "CursorLocation", "AuthMode", "Schema", "IsAzure", "AzureEncrypt",
                                      "TLS_1_2_Protocol", "TrustServerCertificate"}));
  EXPECT_FALSE(store.SecureAt("MSSQL/HostName"));
  EXPECT_FALSE(store.SecureAt("MSSQL/CharSet"));
  EXPECT_FALSE(store.SecureAt("MSSQL/Schema"));
  EXPECT_TRUE(store.SecureAt("MSSQL/UserName"));
  EXPECT_TRUE(store.SecureAt("MSSQL/UserPasswd"));
  EXPECT_EQ(store.IntAt("MSSQL/HostPort"), 1500);
  EXPECT_EQ(store.IntAt("MSSQL/ConnectionType"), 4);
  EXPECT_EQ(store.IntAt("MSSQL/CursorLocation"), 2);
  EXPECT_EQ(store.IntAt("MSSQL/AuthMode"), 2);
  EXPECT_EQ(store.IntAt("MSSQL/IsAzure"), 1);
  // This key holds the general encryption flag, which Filled switched off; flags are stored as 0
  // or 1.
  EXPECT_EQ(store.IntAt("MSSQL/AzureEncrypt"), 0);
  EXPECT_EQ(store.IntAt("MSSQL/TLS_1_2_Protocol"), 1);
  EXPECT_EQ(store.IntAt("MSSQL/TrustServerCertificate"), 1);
}

// Writes and reads with the same class, so the two sides must agree on keys and types. The last
// checks look at the secure flag passed when reading, which has to match the one used when
// writing.
TEST(Settings, RoundTripThroughTheStore) {
  const CKRMSSQLDatabaseConnectionInfo src = Filled();
  krtest::MemorySerializer store;
  CKRMSSQLDatabaseConnectionInfo(src).Serialize(&store);
  CKRMSSQLDatabaseConnectionInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(store.Depth(), 0);
  EXPECT_EQ(back.ConnRole(), CR_NONE);  // the role is the host's and not stored
  // Set by hand because it was not stored; otherwise the comparison below would fail on the role
  // alone.
  back.ConnRole(src.ConnRole());
  ExpectSameServerSettings(back, src);
  EXPECT_TRUE(store.ReadSecureAt("Common/UserPass"));
  EXPECT_FALSE(store.ReadSecureAt("Common/UserName"));
  EXPECT_TRUE(store.ReadSecureAt("MSSQL/UserName"));
  EXPECT_TRUE(store.ReadSecureAt("MSSQL/UserPasswd"));
  EXPECT_FALSE(store.ReadSecureAt("MSSQL/HostName"));
}

// "Common" is read first and the server section second, into the same user and password fields, so
// the later read wins. Swapping the two reads would let "common" replace "server".
TEST(Settings, UserOfTheServerSectionOverridesCommon) {
  krtest::MemorySerializer store;
  store.SetString("Common/UserName", u"common");
  store.SetString("Common/UserPass", u"c", true);
  store.SetString("MSSQL/UserName", u"server", true);
  CKRMSSQLDatabaseConnectionInfo s;
  s.UnSerialize(&store);
  EXPECT_EQ(s.GetUserName(), u"server");
  EXPECT_EQ(s.GetUserPass(), u"");  // "UserPasswd" missing: its default overwrites too
}

// Defaults for missing keys are not the initial values of a new object: the port becomes 0 instead
// of 1433, the character set empty instead of UTF8, and encryption false instead of true. Reading
// therefore replaces settings and never just fills gaps for the fields checked here.
TEST(Settings, MissingServerSectionReadsTheStatedDefaults) {
  krtest::MemorySerializer store;
  store.SetString("Common/DatabaseName", u"Db");
  CKRMSSQLDatabaseConnectionInfo s;
  // An earlier value, so the empty host checked below can only come from the read.
  s.SetHostName(u"old");
  s.UnSerialize(&store);
  // The depth must balance even when the server section does not exist.
  EXPECT_EQ(store.Depth(), 0);
  EXPECT_EQ(s.GetDatabaseName(), u"Db");
  EXPECT_EQ(s.GetHostName(), u"");
  EXPECT_EQ(s.GetHostPort(), 0);
  EXPECT_EQ(s.GetCharSet(), u"");
  EXPECT_EQ(s.GetConnectionType(), 0);
  EXPECT_EQ(s.GetCursorLocation(), CL_CLIENT);
  EXPECT_EQ(s.GetAuthType(), 0);
  EXPECT_FALSE(s.GetIsAzure());
  EXPECT_FALSE(s.GetEncryptFlag());
  EXPECT_FALSE(s.GetTLS_1_2_Protocol());
  EXPECT_FALSE(s.GetTrustServerCertificate());
  // Auth type 0 leaves the main text empty; type 0 takes the TCP/IP library.
  EXPECT_EQ(s.GetConnectionString(), u";Network Library=dbmssocn;");
}

// The object is new, with no host or schema given, and the call must still return 0.
TEST(Settings, CheckTablesWithAnEmptySchemaAsksNoServer) {
  CKRMSSQLDatabaseConnectionInfo s;
  EXPECT_EQ(s.CheckTables(), 0);
}

TEST(Factory, ConnectInfoPair) {
  // The factory wants a null pointer on entry, so this initial value is part of the call.
  CKRDatabaseConnectionInfo* info = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&info), KR_S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetDBType(), MSSQL);
  CKRDatabaseConnectionInfo* held = info;
  // A pointer that is already set is refused and left alone, so the first object is neither leaked
  // nor replaced. Freeing works the other way round: it clears the pointer, which makes a second
  // free fail instead of deleting twice.
  EXPECT_EQ(GetDBConnectInfo(&info), KR_E_FAIL);
  EXPECT_EQ(info, held);
  EXPECT_EQ(FreeDBConnectInfo(&info), KR_S_OK);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(FreeDBConnectInfo(&info), KR_E_FAIL);
}

}  // namespace

// Every user name, password and database name reaches the driver as it was
// set: the connection string is read back the way the ODBC layer reads it.
struct ValueCase {
  // Becomes the last part of the test name, so it must be unique within the list and use just
  // letters, digits and underscores.
  const char* name;
  const char16_t* value;
  // GoogleTest finds this through the argument type and prints the case name, which keeps tabs and
  // line feeds out of the test output.
  friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectionValueRoundTrip : public ::testing::TestWithParam<ValueCase> {};

// Puts one awkward text into three fields and parses the finished string back. The user name
// carries it bare, so both of its ends are tested; password and database add a suffix, which also
// makes a mix-up between fields visible. A user " sa" has to be written in quotes, because the
// template already has a blank after the equals sign and the parser could not tell the two apart.
TEST_P(ConnectionValueRoundTrip, ReachesTheDriverUnchanged) {
  const KRString value = GetParam().value;
  // Both passes are needed because the database name selects a different template.
  for (bool withDatabase : {false, true}) {
    CKRMSSQLDatabaseConnectionInfo s;
    s.SetHostName(u"db.example.org");
    s.SetUserName(value);
    s.SetUserPass(value + u"#pw");
    s.SetDatabaseName(withDatabase ? value + u"db" : KRString());
    const kr::odbc::ServerTarget target = kr::odbc::ParseServerTarget(s.GetConnectionString());
    EXPECT_EQ(target.user, value);
    EXPECT_EQ(target.password, value + u"#pw");
    if (withDatabase) {
      EXPECT_EQ(target.database, value + u"db");
    }
  }
}

// The values pair each kind of white space with the characters that steer the choice of quote. The
// last one holds both quote types, so it also needs its inner single quote doubled and undone
// again by the parser.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpaceAndQuotes, ConnectionValueRoundTrip,
    ::testing::Values(ValueCase{"plain", u"sa"}, ValueCase{"leading_blank", u" sa"},
                      ValueCase{"leading_tab", u"\tsa"}, ValueCase{"tab_inside", u"s\ta"},
                      ValueCase{"leading_line_feed", u"\nsa"}, ValueCase{"leading_carriage_return", u"\rsa"},
                      ValueCase{"leading_vertical_tab", u"\vsa"}, ValueCase{"leading_form_feed", u"\fsa"},
                      ValueCase{"tab_and_semicolon", u"\tsa;x"}, ValueCase{"tab_and_apostrophe", u"\tO'Neil"},
                      ValueCase{"tab_and_double_quote", u"\tsay \"hi\""},
                      ValueCase{"tab_and_both_quotes", u"\t' and \""}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// A value that ends in white space is quoted too (the password's suffix above
// keeps the end of the user name inside; here the value stands alone).
TEST(ConnectionString, TrailingWhiteSpaceOfAnyKindIsQuoted) {
  // The password template writes a blank of its own before the next semicolon, so an unquoted "pw
  // " would run into it and lose its end.
  for (const char16_t* value : {u"pw\t", u"pw\n", u"pw\r", u"pw\v", u"pw\f", u"pw "}) {
    CKRMSSQLDatabaseConnectionInfo s;
    s.SetHostName(u"h");
    s.SetUserName(u"u");
    s.SetUserPass(value);
    EXPECT_EQ(kr::odbc::ParseServerTarget(s.GetConnectionString()).password, value) << kr::ToUtf8(value);
  }
}
