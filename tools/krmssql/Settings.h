#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>

#include "SecretBox.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"

namespace krtool {

// A mistake in how the program was called: the usage is shown with it and
// the exit status is 2.
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How a password=- setting reads the password.
struct PasswordInput {
  std::istream* in = nullptr;
  // Read without echo when standard input is a terminal.
  bool terminal = false;
  // An empty password is stored only when the user said so.
  bool allowEmpty = false;
};

// Applies one KEY=VALUE setting of `krmssql settings`.
void ApplySetting(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& key, const std::string& value,
                  const PasswordInput& password);

// Reads the settings file, or gives the defaults when it does not exist
// (mustExist false). A file that cannot be read as settings is refused.
CKRMSSQLDatabaseConnectionInfo LoadSettings(const std::string& file, SecretBox& box, bool mustExist);

// Refuses settings that cannot reach a server, naming the setting to change.
void CheckConnectable(const CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file);

std::string MaskedConnectionString(const CKRMSSQLDatabaseConnectionInfo& settings);

// "host,port" as the user set them.
std::string ServerName(const CKRMSSQLDatabaseConnectionInfo& settings);

// The text with every occurrence of the password masked.
std::string WithoutPassword(std::string text, const CKRMSSQLDatabaseConnectionInfo& settings);

}  // namespace krtool
