/*
 * Turns an OLE DB connection string into an ODBC one in two stages with a driver-neutral
 * ServerTarget between them. ParseOleDbConnectionString splits the text into pairs,
 * ParseServerTarget gives the pairs meaning, and BuildOdbcConnectionString writes the target in
 * the dialect of the chosen driver. The driver is picked separately by CurrentDriver, which reads
 * the process-wide setting that SetSqlServerDriver stores under a lock. Text that cannot be
 * honoured raises ComError through Bad instead of being dropped quietly.
 */
#include "connection/odbc/OdbcConnectionString.h"

#include <cstdlib>
#include <string>

#include <unistd.h>
#include <mutex>

#include "connection/KRAdo.h"
#include "connection/odbc/OdbcHandle.h"
#include "frame/KRFormat.h"

namespace kr::odbc {

using kr::ado::ComError;
using kr::ado::E_FAIL;

namespace {

[[noreturn]] void Bad(const KRString& text) { throw ComError(E_FAIL, text); }

std::mutex g_driverLock;
// Guarded by g_driverLock; empty means that no driver was set and CurrentDriver goes on to its
// other sources.
KRString g_driverSetting;

// Comparison ignores case. An empty value counts as no, and a word in neither list raises, so a
// misspelt Encrypt or Integrated Security cannot silently pick a default. Both "mandatory" and
// "strict" end up as plain true.
bool IsYes(KRStringView key, const KRString& value) {
  static const char16_t* yes[] = {u"yes", u"true", u"1", u"sspi", u"mandatory", u"strict"};
  static const char16_t* no[] = {u"no", u"false", u"0", u"optional", u""};
  for (auto y : yes)
    if (EqualsNoCase(value, y)) return true;
  for (auto n : no)
    if (EqualsNoCase(value, n)) return false;
  Bad(KRFormat(u"The connection string gives %s the value \"%s\", which is neither yes nor no.", key, value));
}

bool KeyIs(const KRString& key, std::initializer_list<const char16_t*> names) {
  for (auto n : names)
    if (EqualsNoCase(key, n)) return true;
  return false;
}

// Keys the settings may write that change nothing on an ODBC link.
bool Ignorable(const KRString& key) {
  // A keyword listed here is accepted and dropped by ParseServerTarget; one that is neither
  // handled there nor listed here raises.
  return KeyIs(key, {u"Persist Security Info", u"Auto Translate", u"Packet Size", u"Application Name",
                     u"Workstation ID", u"Connect Timeout", u"Connection Timeout", u"Use Procedure for Prepare",
                     u"DataTypeCompatibility", u"MARS Connection"});
}

}  // namespace

DriverChoice DriverChoice::FromName(KRString name) {
  DriverChoice d;
  // A substring search, so a path ending in libtdsodbc.so is recognised as well as a registered
  // name. It has to run before name is moved from below.
  d.kind = (FindNoCase(name, u"freetds") != KRString::npos || FindNoCase(name, u"tdsodbc") != KRString::npos)
               ? Kind::FreeTds
               : Kind::Microsoft;
  d.name = std::move(name);
  return d;
}

void SetSqlServerDriver(KRString name) {
  std::lock_guard<std::mutex> guard(g_driverLock);
  // Trimming makes a setting of blanks equal to an empty one, which returns to the default choice.
  g_driverSetting = Trim(name);
}

namespace {

bool DriverRegistered(KRStringView wanted) {
  // The walk through the driver list keeps its place in the shared
  // environment: two walks at once would skip each other's entries.
  static std::mutex walking;
  std::lock_guard<std::mutex> guard(walking);
  try {
    auto env = EnvHandle::Shared();
    SQLWCHAR desc[512];
    SQLWCHAR attrs[2048];
    SQLSMALLINT descLen = 0, attrLen = 0;
    SQLUSMALLINT dir = SQL_FETCH_FIRST;
    for (int i = 0; i < 1000; ++i) {
      // Check hands SQL_NO_DATA back as the normal end of the list and throws on real failures.
      // The catch below turns those into "not registered", so the choice of a driver goes on.
      SQLRETURN rc = Check(SQLDriversW(env->get(), dir, desc, 512, &descLen, attrs, 2048, &attrLen), SQL_HANDLE_ENV,
                           env->get(), kr::ado::E_FAIL, u"SQLDrivers");
      if (rc == SQL_NO_DATA) break;
      // The first call has to rewind the list; later calls step forward from the place the
      // environment remembers.
      dir = SQL_FETCH_NEXT;
      if (EqualsNoCase(KRStringView(FromSqlW(desc)), wanted)) return true;
    }
  } catch (const ComError&) {
  }
  return false;
}

}  // namespace

// The choice is worked out anew on each call. The lock covers just the read of the setting and is
// released before the environment variable and the driver list are looked at.
DriverChoice CurrentDriver() {
  {
    std::lock_guard<std::mutex> guard(g_driverLock);
    if (!g_driverSetting.empty()) return DriverChoice::FromName(g_driverSetting);
  }
  if (const char* env = std::getenv("KRMSSQL_ODBC_DRIVER"); env && *env) {
    KRString name = Trim(FromUtf8(env));
    if (!name.empty()) return DriverChoice::FromName(name);
  }
  if (DriverRegistered(kMicrosoftDriverName)) return DriverChoice::FromName(kMicrosoftDriverName);
  if (!DriverRegistered(kFreeTdsDriverName)) {
    // Installed but not registered in odbcinst.ini: load it by its path.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/",
                            "/usr/local/lib/", "/usr/lib64/"}) {
      std::string path = std::string(dir) + "libtdsodbc.so";
      // The path contains "tdsodbc", so FromName marks it as FreeTDS. The first readable file
      // wins.
      if (access(path.c_str(), R_OK) == 0) return DriverChoice::FromName(FromUtf8(path));
    }
  }
  // Also reached when no library file was found: this function does not report a missing driver.
  return DriverChoice::FromName(kFreeTdsDriverName);
}

// One pass with p as the cursor; each round of the outer loop consumes one pair. Pairs come out in
// the order written and duplicates are kept, so the caller decides which one counts.
std::vector<OleDbProperty> ParseOleDbConnectionString(KRStringView t) {
  std::vector<OleDbProperty> out;
  size_t p = 0, n = t.size();
  while (p < n) {
    while (p < n && (IsSpace(t[p]) || t[p] == u';')) ++p;
    if (p >= n) break;
    KRString key;
    bool haveEquals = false;
    while (p < n) {
      if (t[p] == u'=') {
        // A doubled '=' belongs to the key and a single one ends it: "a==b=1" gives the key "a=b"
        // and the value "1".
        if (p + 1 < n && t[p + 1] == u'=') {
          key.push_back(u'=');
          p += 2;
          continue;
        }
        haveEquals = true;
        ++p;
        break;
      }
      // A ';' before any '=' leaves haveEquals false, which raises below. Empty segments such as
      // ";;" never get here, because the outer loop skips them first.
      if (t[p] == u';') break;
      key.push_back(t[p++]);
    }
    key = Trim(key);
    if (!haveEquals) Bad(KRFormat(u"The connection string has \"%s\" without a value (a '=' is missing).", key));
    if (key.empty()) Bad(u"The connection string has a value without a keyword.");
    while (p < n && IsSpace(t[p])) ++p;
    KRString value;
    // Inside quotes, ';' and outer blanks are part of the value, and a doubled quote stands for
    // one: 'a'';b' yields a';b. The other kind of quote is an ordinary character.
    if (p < n && (t[p] == u'"' || t[p] == u'\'')) {
      char16_t q = t[p++];
      bool closed = false;
      while (p < n) {
        if (t[p] == q) {
          if (p + 1 < n && t[p + 1] == q) {
            value.push_back(q);
            p += 2;
            continue;
          }
          ++p;
          closed = true;
          break;
        }
        value.push_back(t[p++]);
      }
      if (!closed) Bad(KRFormat(u"The connection string has an unterminated quoted value for \"%s\".", key));
      while (p < n && IsSpace(t[p])) ++p;
      // Only blanks may stand between the closing quote and the next ';' or the end of the text.
      if (p < n && t[p] != u';')
        Bad(KRFormat(u"The connection string has text after the quoted value of \"%s\".", key));
    } else {
      while (p < n && t[p] != u';') value.push_back(t[p++]);
      // An unquoted value ends at the next ';' and loses its trailing blanks; a value that needs
      // either must be quoted.
      value = TrimRight(value);
    }
    out.push_back({std::move(key), std::move(value)});
  }
  return out;
}

// Instance and port appear only when set: host db1, instance X and port 1500 give "db1\X,1500".
KRString ServerTarget::Describe() const {
  KRString s = host;
  if (!instance.empty()) s += u"\\" + instance;
  if (port) s += u"," + ToText(*port);
  return s;
}

// Properties are applied in order, so a later duplicate or synonym overwrites an earlier one.
// Server text and network library are just collected in the loop and interpreted after it, when
// their final values are known.
ServerTarget ParseServerTarget(KRStringView oledb) {
  ServerTarget t;
  KRString dataSource, networkLibrary;
  bool haveDataSource = false;
  for (auto& prop : ParseOleDbConnectionString(oledb)) {
    const KRString& k = prop.key;
    KRString& v = prop.value;
    if (KeyIs(k, {u"Provider"})) {
      static const char16_t* known[] = {u"sqloledb", u"sqloledb.1", u"SQL Server Native Client 11.0", u"SQLNCLI11",
                                        u"SQLNCLI", u"SQLNCLI10", u"MSOLEDBSQL", u"MSOLEDBSQL19"};
      // An empty Provider is accepted like a known one.
      bool ok = v.empty();
      for (auto name : known) ok = ok || EqualsNoCase(v, name);
      if (!ok) Bad(KRFormat(u"The connection string names the provider \"%s\", which does not serve SQL Server.", v));
    } else if (KeyIs(k, {u"Data Source", u"Server", u"Address", u"Addr", u"Network Address"})) {
      dataSource = Trim(v);
      haveDataSource = true;
    } else if (KeyIs(k, {u"Initial Catalog", u"Database"})) {
      t.database = v;
    } else if (KeyIs(k, {u"User ID", u"UID", u"User"})) {
      t.user = v;
    } else if (KeyIs(k, {u"Password", u"PWD"})) {
      t.password = v;
    } else if (KeyIs(k, {u"Encrypt", u"Use Encryption for Data"})) {
      t.encrypt = IsYes(k, v);
    } else if (KeyIs(k, {u"TrustServerCertificate", u"Trust Server Certificate"})) {
      t.trustServerCertificate = IsYes(k, v);
    } else if (KeyIs(k, {u"Trusted_Connection", u"Integrated Security"})) {
      t.integrated = IsYes(k, v);
    } else if (KeyIs(k, {u"Network Library", u"Network"})) {
      networkLibrary = Trim(v);
    } else if (!Ignorable(k)) {
      Bad(KRFormat(u"The connection string has the keyword \"%s\", which is not supported.", k));
    }
  }

  if (!networkLibrary.empty()) {
    if (EqualsNoCase(networkLibrary, u"dbmssocn")) {
      t.tcp = true;
    } else if (EqualsNoCase(networkLibrary, u"dbnmpntw")) {
      Bad(u"Named pipes (Network Library=dbnmpntw) are not available on Linux; use TCP/IP (connection type 1).");
    } else if (EqualsNoCase(networkLibrary, u"dbmsspxn")) {
      Bad(u"SPX/IPX (Network Library=dbmsspxn) is not available on Linux; use TCP/IP (connection type 1).");
    } else {
      Bad(KRFormat(u"The network library \"%s\" is not available on Linux; use TCP/IP (dbmssocn).", networkLibrary));
    }
  }

  // The prefix is tested on a lower-case copy but cut from the original, so the host keeps its
  // spelling. It must go before the splits below, or it would end up in the host name.
  if (StartsWith(ToLower(dataSource), u"tcp:")) {
    t.tcp = true;
    dataSource = Trim(KRStringView(dataSource).substr(4));
  } else if (StartsWith(ToLower(dataSource), u"np:")) {
    Bad(u"Named pipes (np:) are not available on Linux; use TCP/IP (connection type 1).");
  } else if (StartsWith(ToLower(dataSource), u"lpc:")) {
    Bad(u"Shared memory (lpc:) is not available on Linux; use TCP/IP (connection type 1).");
  }
  // The port is cut off before the instance because it comes last: "db1\X,1500" first gives port
  // 1500 and "db1\X", then instance X and host db1. In the other order the instance would be
  // "X,1500".
  size_t comma = dataSource.rfind(u',');
  if (comma != KRString::npos) {
    KRString portText = Trim(KRStringView(dataSource).substr(comma + 1));
    dataSource = Trim(KRStringView(dataSource).substr(0, comma));
    // At most five characters, all digits, so signs and inner blanks are refused before ParseInt
    // runs. Five digits can still reach 99999, hence the range test after it. A comma with nothing
    // behind it is refused too.
    bool digits = !portText.empty() && portText.size() <= 5;
    for (char16_t c : portText) digits = digits && c >= u'0' && c <= u'9';
    auto port = digits ? ParseInt(portText) : std::nullopt;
    if (!port || *port < 1 || *port > 65535)
      Bad(KRFormat(u"The server \"%s\" has the port \"%s\", which is not a number from 1 to 65535.", dataSource,
                   portText));
    t.port = static_cast<int>(*port);
  }
  size_t slash = dataSource.find(u'\\');
  if (slash != KRString::npos) {
    t.instance = Trim(KRStringView(dataSource).substr(slash + 1));
    dataSource = Trim(KRStringView(dataSource).substr(0, slash));
  }
  // Done once port and instance are gone, so ".\X" also becomes host localhost with instance X.
  if (dataSource == u"." || EqualsNoCase(dataSource, u"(local)")) dataSource = u"localhost";
  t.host = dataSource;
  if (!haveDataSource || t.host.empty())
    Bad(u"The connection string names no server (Data Source is missing or empty).");
  return t;
}

// For example, a}b;c becomes {a}}b;c}. Without the doubling, the first '}' would end the value
// early.
KRString QuoteOdbcValue(KRStringView value) { return u"{" + Replaced(value, u"}", u"}}") + u"}"; }

KRString BuildOdbcConnectionString(const ServerTarget& t, const DriverChoice& driver) {
  KRStringList parts;
  // Writes the value as given: anything taken from the target must pass through QuoteOdbcValue
  // first, while fixed words and numbers may go in bare.
  auto add = [&parts](KRStringView key, KRStringView value) { parts.push_back(KRString(key) + u"=" + KRString(value)); };
  add(u"Driver", QuoteOdbcValue(driver.name));
  if (driver.kind == DriverChoice::Kind::Microsoft) {
    // This driver takes transport, host, instance and port in one value, such as {tcp:db1\X,1500}.
    KRString server = (t.tcp ? u"tcp:" : u"") + t.host;
    if (!t.instance.empty()) server += u"\\" + t.instance;
    if (t.port) server += u"," + ToText(*t.port);
    add(u"Server", QuoteOdbcValue(server));
    if (!t.database.empty()) add(u"Database", QuoteOdbcValue(t.database));
    // With an integrated login, a user and password present in the target are not written.
    if (t.integrated) {
      // Kerberos on Linux: the ticket of the calling user.
      add(u"Trusted_Connection", u"yes");
    } else {
      add(u"UID", QuoteOdbcValue(t.user));
      add(u"PWD", QuoteOdbcValue(t.password));
    }
    // Driver 18 encrypts unless told otherwise; the settings decide.
    add(u"Encrypt", t.encrypt ? u"yes" : u"no");
    // Written only for an encrypted link; otherwise the target's setting has no effect here.
    if (t.encrypt) add(u"TrustServerCertificate", t.trustServerCertificate ? u"yes" : u"no");
  } else {
    KRString server = t.host;
    // A port already identifies the instance, so the instance name is left out when both are
    // given: db1, X and 1500 give Server={db1};Port=1500.
    if (!t.instance.empty() && !t.port) server += u"\\" + t.instance;
    add(u"Server", QuoteOdbcValue(server));
    if (t.port) add(u"Port", ToText(*t.port));
    if (!t.database.empty()) add(u"Database", QuoteOdbcValue(t.database));
    if (t.integrated) {
      // FreeTDS logs in with Kerberos (GSSAPI) when the connection is trusted.
      add(u"Trusted_Connection", u"Yes");
    } else {
      add(u"UID", QuoteOdbcValue(t.user));
      add(u"PWD", QuoteOdbcValue(t.password));
    }
    // Older protocol versions turn dates into strings and (MAX) types into text.
    add(u"TDS_Version", u"7.4");
    add(u"ClientCharset", u"UTF-8");
    // With "request", FreeTDS encrypts when the server supports it and otherwise goes on without;
    // "require" fails instead.
    add(u"Encryption", t.encrypt ? u"require" : u"request");
  }
  return Join(parts, u";");
}

KRString TranslateConnectionString(const KRString& oledb, const DriverChoice& driver) {
  return BuildOdbcConnectionString(ParseServerTarget(oledb), driver);
}

}  // namespace kr::odbc
