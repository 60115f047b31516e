/*
 * Changes, loads and checks the connection settings of the program and prepares them for display.
 * ApplySetting maps one key to one setter, LoadSettings fills the same object from a JSON file,
 * and CheckConnectable tests it before use. Wrong arguments throw Usage, while trouble with the
 * settings file throws a plain std::runtime_error; since Usage derives from that, a caller telling
 * them apart must catch Usage first.
 */
#include "Settings.h"

#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <istream>
#include <map>

#include "JsonSerializer.h"
#include "frame/KRString.h"

namespace krtool {

namespace {

// The match is exact and in lower case, so "Yes" or "TRUE" is refused like any other text.
bool Flag(const std::string& key, const std::string& v) {
  if (v == "1" || v == "yes" || v == "true") return true;
  if (v == "0" || v == "no" || v == "false") return false;
  throw Usage(key + " takes 0 or 1");
}

// Switches the terminal's echo off for as long as it lives.
class NoEcho {
 public:
  NoEcho() {
    // This fails when standard input is no terminal; active_ then stays false and the destructor
    // changes nothing.
    if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // TCSAFLUSH also drops input typed but not yet read, so earlier keystrokes do not end up in
      // the password.
      active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  // A copy would put the saved terminal state back a second time, or too early.
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

std::string ReadPassword(const PasswordInput& input) {
  if (input.in == nullptr) throw Usage("password=- needs the password on standard input");
  std::string line;
  if (input.terminal) {
    // The prompt goes to the terminal, never into a redirected output.
    if (FILE* tty = std::fopen("/dev/tty", "w")) {
      std::fputs("Password: ", tty);
      std::fflush(tty);
      {
        // The inner block ends the quiet mode before the newline is printed. That newline is
        // needed because the user's Enter was not echoed.
        NoEcho quiet;
        std::getline(*input.in, line);
      }
      std::fputs("\n", tty);
      std::fclose(tty);
    } else {
      // Without /dev/tty there is no prompt, but echo is still switched off.
      NoEcho quiet;
      std::getline(*input.in, line);
    }
  } else {
    std::getline(*input.in, line);
  }
  // getline removes only the line feed, so a line ending in CR LF would leave a CR in the
  // password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // End of input without any text also arrives here as an empty line.
  if (line.empty() && !input.allowEmpty)
    throw Usage("the password is empty; give --empty-password to store an empty password on purpose");
  return line;
}

}  // namespace

void ApplySetting(CKRMSSQLDatabaseConnectionInfo& s, const std::string& key, const std::string& value,
                  const PasswordInput& password) {
  KRString w = kr::FromUtf8(value);
  if (key == "host") {
    s.SetHostName(w);
  } else if (key == "port") {
    auto p = kr::ParseInt(w);
    // The range is checked before the narrowing cast below; 0 and 65536 are both refused.
    if (!p || *p <= 0 || *p > 65535) throw Usage("port takes a number from 1 to 65535");
    s.SetHostPort(static_cast<int32_t>(*p));
  } else if (key == "user") {
    s.SetUserName(w);
  } else if (key == "password") {
    // Never from the command line, where other users could read it.
    if (value != "-") throw Usage("give the password as password=- and type it on standard input");
    s.SetUserPass(kr::FromUtf8(ReadPassword(password)));
  } else if (key == "database") {
    s.SetDatabaseName(w);
  } else if (key == "schema") {
    s.SetSchema(w);
  } else if (key == "charset") {
    s.SetCharSet(w);
  } else if (key == "auth") {
    if (value == "sql") s.SetAuthType(AT_SQLSERVER);
    else if (value == "windows") s.SetAuthType(AT_WINDOWS);
    else throw Usage("auth takes sql or windows");
  } else if (key == "transport") {
    static const std::map<std::string, ConnectionType> types = {
        {"tcp", CT_TCPIP}, {"default", CT_DEFAULT}, {"spx", CT_SPXIPX}, {"pipes", CT_NAMEDPIPES}};
    auto it = types.find(value);
    if (it == types.end()) throw Usage("transport takes tcp, default, pipes or spx");
    s.SetConnectionType(it->second);
  } else if (key == "azure") {
    s.SetIsAzure(Flag(key, value));
  } else if (key == "encrypt") {
    s.SetEncryptFlag(Flag(key, value));
  } else if (key == "tls12") {
    s.SetTLS_1_2_Protocol(Flag(key, value));
  } else if (key == "trust") {
    s.SetTrustServerCertificate(Flag(key, value));
  } else if (key == "cursor") {
    if (value == "client") s.SetCursorLocation(CL_CLIENT);
    else if (value == "server") s.SetCursorLocation(CL_SERVER);
    else throw Usage("cursor takes client or server");
  } else {
    throw Usage("unknown setting " + key);
  }
}

// A file whose existence cannot be determined counts as missing: defaults are returned, or the
// error is thrown when mustExist is set.
CKRMSSQLDatabaseConnectionInfo LoadSettings(const std::string& file, SecretBox& box, bool mustExist) {
  CKRMSSQLDatabaseConnectionInfo settings;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    if (std::filesystem::is_directory(file, ec)) throw std::runtime_error(file + " is a folder, not a settings file");
    JsonSerializer store = JsonSerializer::Load(file, &box);
    settings.UnSerialize(&store, nullptr);
  } else if (mustExist) {
    throw std::runtime_error("no settings file " + file + " (create it with: krmssql settings " + file +
                             " host=NAME user=NAME password=-)");
  }
  return settings;
}

// Stops at the first problem found, so a user with several missing settings learns of them one at
// a time.
void CheckConnectable(const CKRMSSQLDatabaseConnectionInfo& s, const std::string& file) {
  // The bracket opened here is closed by the text each message adds.
  const std::string fix = " (set it with: krmssql settings " + file + " ";
  if (kr::Trim(s.GetHostName()).empty())
    throw std::runtime_error("the settings file " + file + " names no server: the setting host is missing" + fix +
                             "host=NAME)");
  if (s.GetHostPort() <= 0 || s.GetHostPort() > 65535)
    throw std::runtime_error("the settings file " + file + " has no valid port" + fix + "port=1433)");
  if (s.GetConnectionType() == CT_NAMEDPIPES || s.GetConnectionType() == CT_SPXIPX)
    throw std::runtime_error(std::string("the settings file ") + file + " asks for " +
                             (s.GetConnectionType() == CT_NAMEDPIPES ? "named pipes" : "SPX") +
                             ", which this system does not have; connect over TCP/IP instead with: krmssql settings " +
                             file + " transport=tcp");
  // Windows authentication is let through without a user name.
  if (s.GetAuthType() != AT_WINDOWS && kr::Trim(s.GetUserName()).empty())
    throw std::runtime_error("the settings file " + file + " names no login: the setting user is missing" + fix +
                             "user=NAME password=-, or auth=windows)");
}

std::string MaskedConnectionString(const CKRMSSQLDatabaseConnectionInfo& settings) {
  CKRMSSQLDatabaseConnectionInfo copy(settings);
  // The mask has a fixed length, so it does not show how long the password is. An empty password
  // is left empty, which keeps its absence visible. Only the copy is changed.
  if (!copy.GetUserPass().empty()) copy.SetUserPass(u"********");
  return kr::ToUtf8(copy.GetConnectionString());
}

// SQL Server separates the port with a comma, as in "db1,1433".
std::string ServerName(const CKRMSSQLDatabaseConnectionInfo& s) {
  return kr::ToUtf8(s.GetHostName()) + "," + std::to_string(s.GetHostPort());
}

std::string WithoutPassword(std::string text, const CKRMSSQLDatabaseConnectionInfo& settings) {
  const std::string password = kr::ToUtf8(settings.GetUserPass());
  // An empty search text matches at every position, so the loop below would never end.
  if (password.empty()) return text;
  // The search resumes after the eight stars just written; otherwise the password "*" would find
  // itself in its own mask for ever. With password "ab", "xabyab" becomes "x********yab", and the
  // search goes on at index 9.
  for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 8))
    text.replace(at, password.size(), "********");
  return text;
}

}  // namespace krtool
