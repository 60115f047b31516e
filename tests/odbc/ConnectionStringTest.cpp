/*
 * Checks the translation of OLE DB connection strings into ODBC ones for Microsoft's driver and
 * for FreeTDS, the errors for input that cannot be translated, and the choice of the driver.
 * Tables of literal strings drive the first two parts through TranslateConnectionString. The
 * remaining tests look at the parser, at the server target taken from a string, and at
 * CurrentDriver, which depends on a process-wide setting and an environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "connection/KRAdo.h"
#include "connection/odbc/OdbcConnectionString.h"

namespace {

using kr::odbc::DriverChoice;
using kr::odbc::TranslateConnectionString;

// The name decides both the driver kind, and with it the dialect, and the text written into the
// Driver attribute.
const DriverChoice kMs = DriverChoice::FromName(u"ODBC Driver 18 for SQL Server");
const DriverChoice kTds = DriverChoice::FromName(u"FreeTDS");

// One input with its exact output per driver. The whole string is compared, so the order of the
// attributes is fixed as well as their values.
struct Case {
  const char* what;
  const char16_t* oledb;
  // The server and port stay together, and the dbmssocn network library adds the tcp: prefix;
  // without that library h,1433 is passed on as it is. Values stand in braces with a closing brace
  // doubled, so {odd}db becomes {{odd}}db}.
  const char16_t* microsoft;
  // The port moves into its own attribute, so h,1500 becomes Server={h};Port=1500. Encrypt=yes
  // turns into Encryption=require, and a missing Encrypt into Encryption=request, where the other
  // driver gets Encrypt=no.
  const char16_t* freetds;
};

// Inputs as the settings write them: their templates with the odd blanks
// around ';' and '=', values quoted by the OLE DB rule, the network suffix.
const Case kCases[] = {
    {"sql login over tcp",
     u"Provider=sqloledb; Data Source= db.example.com,1433; User ID= sa; Password= secret ;Trusted_Connection=No"
     u";Network Library=dbmssocn;",
     u"Driver={ODBC Driver 18 for SQL Server};Server={tcp:db.example.com,1433};UID={sa};PWD={secret};Encrypt=no",
     u"Driver={FreeTDS};Server={db.example.com};Port=1433;UID={sa};PWD={secret};TDS_Version=7.4;ClientCharset=UTF-8;"
     u"Encryption=request"},
    {"tls with database and trust",
     u"Provider=SQL Server Native Client 11.0; Data Source= h,1500; Initial Catalog = Sales; User ID= u; Password= p; "
     u"Encrypt=yes; TrustServerCertificate=Yes;Network Library=dbmssocn;",
     u"Driver={ODBC Driver 18 for SQL Server};Server={tcp:h,1500};Database={Sales};UID={u};PWD={p};Encrypt=yes;"
     u"TrustServerCertificate=yes",
     u"Driver={FreeTDS};Server={h};Port=1500;Database={Sales};UID={u};PWD={p};TDS_Version=7.4;ClientCharset=UTF-8;"
     u"Encryption=require"},
    {"azure without database uses master and checks the certificate",
     u"Provider=SQL Server Native Client 11.0; Data Source= x.database.windows.net,1433; Database=master; User ID= u; "
     u"Password= p ; Encrypt=yes; Trusted_Connection=No;Network Library=dbmssocn;",
     u"Driver={ODBC Driver 18 for SQL Server};Server={tcp:x.database.windows.net,1433};Database={master};UID={u};"
     u"PWD={p};Encrypt=yes;TrustServerCertificate=no",
     u"Driver={FreeTDS};Server={x.database.windows.net};Port=1433;Database={master};UID={u};PWD={p};TDS_Version=7.4;"
     u"ClientCharset=UTF-8;Encryption=require"},
    {"azure over sqloledb with encrypt",
     u"Provider=sqloledb; Data Source= a.database.windows.net,1433; Initial Catalog = d; User ID= u; Password= p "
     u";Trusted_Connection=No; Encrypt=yes;Network Library=dbmssocn;",
     u"Driver={ODBC Driver 18 for SQL Server};Server={tcp:a.database.windows.net,1433};Database={d};UID={u};PWD={p};"
     u"Encrypt=yes;TrustServerCertificate=no",
     u"Driver={FreeTDS};Server={a.database.windows.net};Port=1433;Database={d};UID={u};PWD={p};TDS_Version=7.4;"
     u"ClientCharset=UTF-8;Encryption=require"},
    {"windows authentication becomes kerberos, provider's default transport",
     u"Provider=sqloledb; Data Source= srv; Initial Catalog = db; Trusted_Connection=Yes",
     u"Driver={ODBC Driver 18 for SQL Server};Server={srv};Database={db};Trusted_Connection=yes;Encrypt=no",
     u"Driver={FreeTDS};Server={srv};Database={db};Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8;"
     u"Encryption=request"},
    {"password with ; } = and blanks arrives whole",
     u"Provider=sqloledb; Data Source= h,1433; User ID= u; Password= \" p;w}=d \" ;Trusted_Connection=No"
     u";Network Library=dbmssocn;",
     u"Driver={ODBC Driver 18 for SQL Server};Server={tcp:h,1433};UID={u};PWD={ p;w}}=d };Encrypt=no",
     u"Driver={FreeTDS};Server={h};Port=1433;UID={u};PWD={ p;w}}=d };TDS_Version=7.4;ClientCharset=UTF-8;"
     u"Encryption=request"},
    {"values in single quotes with the quote doubled",
     u"Provider=sqloledb; Data Source= h,1433; User ID= 'O''Brien \"x\"'; Password= 'a''b\";c' ;Trusted_Connection=No",
     u"Driver={ODBC Driver 18 for SQL Server};Server={h,1433};UID={O'Brien \"x\"};PWD={a'b\";c};Encrypt=no",
     u"Driver={FreeTDS};Server={h};Port=1433;UID={O'Brien \"x\"};PWD={a'b\";c};TDS_Version=7.4;ClientCharset=UTF-8;"
     u"Encryption=request"},
    {"named instance and a database name with a brace",
     u"Provider=sqloledb; Data Source= host\\SQLEXPRESS; Initial Catalog = {odd}db; Trusted_Connection=Yes",
     u"Driver={ODBC Driver 18 for SQL Server};Server={host\\SQLEXPRESS};Database={{odd}}db};Trusted_Connection=yes;"
     u"Encrypt=no",
     u"Driver={FreeTDS};Server={host\\SQLEXPRESS};Database={{odd}}db};Trusted_Connection=Yes;TDS_Version=7.4;"
     u"ClientCharset=UTF-8;Encryption=request"},
};

TEST(ConnectionString, TranslatesEveryTemplateForBothDrivers) {
  for (const auto& c : kCases) {
    // Both sides are converted to UTF-8 so that a mismatch is printed as ordinary text.
    EXPECT_EQ(kr::ToUtf8(TranslateConnectionString(c.oledb, kMs)), kr::ToUtf8(c.microsoft)) << c.what;
    EXPECT_EQ(kr::ToUtf8(TranslateConnectionString(c.oledb, kTds)), kr::ToUtf8(c.freetds)) << c.what;
  }
}

struct BadCase {
  const char16_t* oledb;
  // Only a fragment is matched, which leaves the rest of the wording free to change.
  const char* message;  // part of the description
};

// The rows cover transports other than TCP, a missing server, ports out of range or not numeric,
// an unknown provider, key or yes/no value, and broken quoting or a missing equals sign. Port
// 99999 and port 14x3 must give the same message.
const BadCase kBad[] = {
    {u"Provider=sqloledb; Data Source= h; User ID= u; Password= p ;Trusted_Connection=No;Network Library=dbnmpntw;",
     "Named pipes"},
    {u"Provider=sqloledb; Data Source= h; User ID= u; Password= p ;Trusted_Connection=No;Network Library=dbmsspxn;",
     "SPX"},
    // An auth type the settings do not know leaves only the suffix.
    {u";Network Library=dbmssocn;", "names no server"},
    {u"Provider=sqloledb; Data Source= h,99999; User ID= u", "not a number from 1 to 65535"},
    {u"Provider=sqloledb; Data Source= h,14x3; User ID= u", "not a number from 1 to 65535"},
    {u"Provider=MSDASQL; Data Source= h", "does not serve SQL Server"},
    {u"Provider=sqloledb; Data Source= h; Password= \"open", "unterminated"},
    {u"Provider=sqloledb; Data Source= h; Password= \"a\"b", "text after the quoted value"},
    {u"Provider=sqloledb; Data Source= h; Colour=blue", "not supported"},
    {u"Provider=sqloledb; Data Source= h; Encrypt=perhaps", "neither yes nor no"},
    {u"Provider=sqloledb; Data Source= h; Initial Catalog", "'=' is missing"},
};

// Uses Microsoft's driver for each row. An exception of another type than ComError is not caught
// here and would end the test at that row.
TEST(ConnectionString, RefusesWhatItCannotServeWithAClearError) {
  for (const auto& c : kBad) {
    try {
      TranslateConnectionString(c.oledb, kMs);
      // Reached when the call returns normally. The failure is recorded without leaving the loop,
      // so the remaining rows still run.
      ADD_FAILURE() << "accepted: " << kr::ToUtf8(c.oledb);
    } catch (const kr::ado::ComError& e) {
      EXPECT_EQ(e.Error(), kr::ado::E_FAIL);
      EXPECT_NE(kr::ToUtf8(e.Description()).find(c.message), std::string::npos)
          << kr::ToUtf8(c.oledb) << " gave " << kr::ToUtf8(e.Description());
    }
  }
}

// Covers the quoting rules in one input: blanks around keys and values go while inner ones stay,
// the empty part between two semicolons is skipped, a doubled equals sign in a key stands for one,
// and a doubled quote inside a quoted value stands for one.
TEST(ConnectionString, ParsesOleDbSyntax) {
  auto props = kr::odbc::ParseOleDbConnectionString(u" Initial Catalog = a b ;;Pass==word= \"x\"\"y\" ; k='' ");
  // Fatal on purpose, because the lines below index the result up to 2. The count also shows that
  // a key with an empty quoted value is kept.
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0].key, u"Initial Catalog");
  EXPECT_EQ(props[0].value, u"a b");
  EXPECT_EQ(props[1].key, u"Pass=word");
  EXPECT_EQ(props[1].value, u"x\"y");
  EXPECT_EQ(props[2].value, u"");
}

// The target keeps the password for connecting, while Describe returns just server and port and so
// can go into messages.
TEST(ConnectionString, DescribesTheTargetWithoutThePassword) {
  auto t = kr::odbc::ParseServerTarget(u"Provider=sqloledb; Data Source= h,1444; User ID= u; Password= hunter2");
  EXPECT_EQ(t.Describe(), u"h,1444");
  EXPECT_EQ(t.password, u"hunter2");
}

// The steps depend on their order, since setting and variable outlive each call: first the
// variable alone, then the setting over it, then the setting cleared, then neither.
TEST(ConnectionString, DriverComesFromSettingThenEnvironment) {
  // A driver may also be given as the path of its library; the kind is recognised from the file
  // name.
  EXPECT_EQ(DriverChoice::FromName(u"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so").kind,
            DriverChoice::Kind::FreeTds);
  EXPECT_EQ(DriverChoice::FromName(u"ODBC Driver 17 for SQL Server").kind, DriverChoice::Kind::Microsoft);
  setenv("KRMSSQL_ODBC_DRIVER", "FreeTDS", 1);
  // Holds only while no driver has been set in this process, as a setting would win over the
  // variable.
  EXPECT_EQ(kr::odbc::CurrentDriver().name, u"FreeTDS");
  kr::odbc::SetSqlServerDriver(u"ODBC Driver 18 for SQL Server");
  EXPECT_EQ(kr::odbc::CurrentDriver().kind, DriverChoice::Kind::Microsoft);
  // An empty name removes the setting, so the variable counts again. It also leaves no setting
  // behind for tests that run later in the same process.
  kr::odbc::SetSqlServerDriver(u"");
  EXPECT_EQ(kr::odbc::CurrentDriver().name, u"FreeTDS");
  unsetenv("KRMSSQL_ODBC_DRIVER");
  // Without either: Microsoft's driver only when unixODBC has it registered.
  EXPECT_FALSE(kr::odbc::CurrentDriver().name.empty());
}

}  // namespace
