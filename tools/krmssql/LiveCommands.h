#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class CKRMSSQLDatabaseConnectionInfo;

namespace krtool {

class SecretBox;

// Commands against a live server, reached through the library's factories:
// the database description, change tracking of a table, recorded changes.
// Each takes the arguments after the settings file.
int SchemaCommand(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file,
                  const std::vector<std::string>& args, std::ostream& out, SecretBox& box);
int TrackCommand(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file,
                 const std::vector<std::string>& args, std::ostream& out);
int ChangesCommand(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file,
                   const std::vector<std::string>& args, std::ostream& out);

}  // namespace krtool
