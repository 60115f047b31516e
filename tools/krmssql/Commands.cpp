#include "Commands.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <stdexcept>

#include "JsonSerializer.h"
#include "SecretBox.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRModule.h"

namespace krtool {

namespace {

const char* kUsage =
    "usage: krmssql COMMAND ...\n"
    "  settings FILE [KEY=VALUE ...]  create or change a connection settings file and describe it;\n"
    "                                 keys: host port user password database schema charset\n"
    "                                 auth=sql|windows transport=tcp|default|pipes|spx azure=0|1\n"
    "                                 encrypt=0|1 tls12=0|1 trust=0|1 cursor=client|server;\n"
    "                                 password=- reads the password from standard input\n"
    "  connstr FILE                   show the connection string built from the settings\n"
    "                                 (the password masked)\n";

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool Flag(const std::string& key, const std::string& v) {
  if (v == "1" || v == "yes" || v == "true") return true;
  if (v == "0" || v == "no" || v == "false") return false;
  throw Usage(key + " takes 0 or 1");
}

void Apply(CKRMSSQLDatabaseConnectionInfo& s, const std::string& key, std::string value, std::istream& in) {
  KRString w = kr::FromUtf8(value);
  if (key == "host") s.SetHostName(w);
  else if (key == "port") {
    auto p = kr::ParseInt(w);
    if (!p || *p <= 0 || *p > 65535) throw Usage("port takes a number from 1 to 65535");
    s.SetHostPort(static_cast<int32_t>(*p));
  } else if (key == "user") s.SetUserName(w);
  else if (key == "password") {
    // Never from the command line, where other users could read it.
    if (value != "-") throw Usage("give the password as password=- and type it on standard input");
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.SetUserPass(kr::FromUtf8(line));
  } else if (key == "database") s.SetDatabaseName(w);
  else if (key == "schema") s.SetSchema(w);
  else if (key == "charset") s.SetCharSet(w);
  else if (key == "auth") {
    if (value == "sql") s.SetAuthType(AT_SQLSERVER);
    else if (value == "windows") s.SetAuthType(AT_WINDOWS);
    else throw Usage("auth takes sql or windows");
  } else if (key == "transport") {
    static const std::map<std::string, ConnectionType> types = {
        {"tcp", CT_TCPIP}, {"default", CT_DEFAULT}, {"spx", CT_SPXIPX}, {"pipes", CT_NAMEDPIPES}};
    auto it = types.find(value);
    if (it == types.end()) throw Usage("transport takes tcp, default, pipes or spx");
    s.SetConnectionType(it->second);
  } else if (key == "azure") s.SetIsAzure(Flag(key, value));
  else if (key == "encrypt") s.SetEncryptFlag(Flag(key, value));
  else if (key == "tls12") s.SetTLS_1_2_Protocol(Flag(key, value));
  else if (key == "trust") s.SetTrustServerCertificate(Flag(key, value));
  else if (key == "cursor") {
    if (value == "client") s.SetCursorLocation(CL_CLIENT);
    else if (value == "server") s.SetCursorLocation(CL_SERVER);
    else throw Usage("cursor takes client or server");
  } else {
    throw Usage("unknown setting " + key);
  }
}

}  // namespace

// Reads the settings file, or gives the defaults when it does not exist yet.
CKRMSSQLDatabaseConnectionInfo LoadSettings(const std::string& file, SecretBox& box, bool mustExist) {
  CKRMSSQLDatabaseConnectionInfo settings;
  if (std::filesystem::exists(file)) {
    JsonSerializer store = JsonSerializer::Load(file, &box);
    settings.UnSerialize(&store, nullptr);
  } else if (mustExist) {
    throw std::runtime_error("no settings file " + file + " (create it with: krmssql settings " + file + " host=...)");
  }
  return settings;
}

std::string MaskedConnectionString(const CKRMSSQLDatabaseConnectionInfo& settings) {
  CKRMSSQLDatabaseConnectionInfo copy(settings);
  if (!copy.GetUserPass().empty()) copy.SetUserPass(u"********");
  return kr::ToUtf8(copy.GetConnectionString());
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
      (args.empty() ? err : out) << kUsage;
      return args.empty() ? 2 : 0;
    }
    const std::string& cmd = args[0];
    SecretBox box;
    if (cmd == "settings") {
      if (args.size() < 2) throw Usage("settings needs a FILE");
      const std::string& file = args[1];
      CKRMSSQLDatabaseConnectionInfo settings = LoadSettings(file, box, false);
      for (size_t i = 2; i < args.size(); ++i) {
        size_t eq = args[i].find('=');
        if (eq == std::string::npos) throw Usage("settings are given as KEY=VALUE, not " + args[i]);
        Apply(settings, args[i].substr(0, eq), args[i].substr(eq + 1), std::cin);
      }
      if (args.size() > 2 || !std::filesystem::exists(file)) {
        JsonSerializer store(&box);
        settings.Serialize(&store);
        store.Save(file);
      }
      out << kr::ToUtf8(settings.GetDatabaseConnectionInfo()) << "\n";
      return 0;
    }
    if (cmd == "connstr") {
      if (args.size() != 2) throw Usage("connstr needs a FILE");
      out << MaskedConnectionString(LoadSettings(args[1], box, true)) << "\n";
      return 0;
    }
    throw Usage("unknown command " + cmd);
  } catch (const Usage& u) {
    err << "krmssql: " << u.what() << "\n" << kUsage;
    return 2;
  } catch (CKRException& e) {
    err << "krmssql: " << kr::ToUtf8(e.GetErrMessage()) << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "krmssql: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace krtool
