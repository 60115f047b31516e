#pragma once

// Translation of the OLE DB connection strings the settings build into ODBC
// connection strings for the SQL Server drivers unixODBC can load.

#include <optional>
#include <vector>

#include "frame/KRString.h"

namespace kr::odbc {

// Which ODBC driver serves SQL Server connections.
struct DriverChoice {
  enum class Kind { Microsoft, FreeTds };
  Kind kind = Kind::Microsoft;
  // Written as Driver={name}: a name registered in odbcinst.ini or a driver's .so path.
  KRString name;
  // Microsoft's driver unless the name speaks of FreeTDS (libtdsodbc.so, "FreeTDS").
  static DriverChoice FromName(KRString name);
};

inline constexpr char16_t kMicrosoftDriverName[] = u"ODBC Driver 18 for SQL Server";
inline constexpr char16_t kFreeTdsDriverName[] = u"FreeTDS";

// The driver in use: the one set with SetSqlServerDriver, else the environment
// variable KRMSSQL_ODBC_DRIVER, else Microsoft's driver when unixODBC has it
// registered, else FreeTDS.
DriverChoice CurrentDriver();
// Sets the driver by name or .so path; an empty name returns to the default.
KRMSSQL_API void SetSqlServerDriver(KRString name);

struct OleDbProperty {
  KRString key;  // as written, trimmed
  KRString value;
};

// Splits an OLE DB connection string: "key = value" pairs separated by ';',
// blanks around keys and values ignored, "==" in a key standing for '=',
// values optionally enclosed in "..." or '...' with the enclosing quote
// doubled inside. Raises ComError(E_FAIL) for text it cannot read.
std::vector<OleDbProperty> ParseOleDbConnectionString(KRStringView text);

// What a connection string asks for, independent of the driver.
struct ServerTarget {
  KRString host;
  std::optional<int> port;  // none: the driver's default
  bool tcp = false;         // the TCP network library was named
  KRString instance;        // host\instance
  KRString database;
  KRString user;
  KRString password;
  bool encrypt = false;
  bool trustServerCertificate = false;
  bool integrated = false;
  // "host,port" (or "host") for messages; never the password.
  KRString Describe() const;
};

// Reads the OLE DB string. Raises ComError(E_FAIL) for an unknown provider or
// keyword, a missing server, a bad port, and the transports Linux lacks
// (named pipes, SPX).
ServerTarget ParseServerTarget(KRStringView oledb);

// The ODBC connection string for the target on the driver; every value in
// braces with '}' doubled, so ; } = and blanks reach the driver whole.
KRString BuildOdbcConnectionString(const ServerTarget& target, const DriverChoice& driver);

// ParseServerTarget + BuildOdbcConnectionString.
KRMSSQL_API KRString TranslateConnectionString(const KRString& oledb, const DriverChoice& driver);

// A value in ODBC's brace quoting: {value} with every '}' doubled.
KRString QuoteOdbcValue(KRStringView value);

}  // namespace kr::odbc
