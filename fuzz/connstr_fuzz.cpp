// Translation of OLE DB connection strings into ODBC ones: any text is read or
// refused with a ComError, and the ODBC string always carries exactly the
// values that were read (nothing in a value can add or change a keyword).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "connection/KRAdo.h"
#include "connection/odbc/OdbcConnectionString.h"
#include "frame/KRString.h"

using namespace kr::odbc;

namespace {

// Reads "key=value;key={va}}lue}" as ODBC drivers do; nullopt when malformed
// or a key repeats.
std::optional<std::map<KRString, KRString>> ReadOdbc(const KRString& s) {
  std::map<KRString, KRString> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t eq = s.find(u'=', i);
    if (eq == KRString::npos) return std::nullopt;
    KRString key = s.substr(i, eq - i);
    KRString value;
    i = eq + 1;
    if (i < s.size() && s[i] == u'{') {
      for (++i;; ++i) {
        if (i >= s.size()) return std::nullopt;
        if (s[i] == u'}') {
          if (i + 1 < s.size() && s[i + 1] == u'}') {
            value += u'}';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        value += s[i];
      }
    } else {
      size_t end = s.find(u';', i);
      if (end == KRString::npos) end = s.size();
      value = s.substr(i, end - i);
      i = end;
    }
    if (i < s.size()) {
      if (s[i] != u';') return std::nullopt;
      ++i;
    }
    if (!out.emplace(key, value).second) return std::nullopt;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Before the first line break: the driver name; after it: the OLE DB string.
  size_t nl = rest.find('\n');
  KRString driverName = nl == std::string::npos ? KRString(u"FreeTDS") : kr::FromUtf8(rest.substr(0, nl));
  KRString oledb = kr::FromUtf8(nl == std::string::npos ? rest : rest.substr(nl + 1));
  DriverChoice driver;
  driver.kind = data[0] & 1 ? DriverChoice::Kind::FreeTds : DriverChoice::Kind::Microsoft;
  driver.name = driverName;

  try {
    (void)ParseOleDbConnectionString(oledb);
  } catch (const kr::ado::ComError&) {
  }
  ServerTarget target;
  try {
    target = ParseServerTarget(oledb);
  } catch (const kr::ado::ComError&) {
    return 0;
  }
  (void)target.Describe();
  KRString odbc = BuildOdbcConnectionString(target, driver);
  auto pairs = ReadOdbc(odbc);
  FUZZ_CHECK(pairs.has_value());
  FUZZ_CHECK(pairs->at(u"Driver") == driver.name);
  FUZZ_CHECK(kr::Contains(pairs->at(u"Server"), target.host));
  if (!target.database.empty()) FUZZ_CHECK(pairs->at(u"Database") == target.database);
  if (!target.integrated) {
    FUZZ_CHECK(pairs->at(u"UID") == target.user);
    FUZZ_CHECK(pairs->at(u"PWD") == target.password);
  }
  return 0;
}
