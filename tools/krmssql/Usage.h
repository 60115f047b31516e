#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace krtool {

// One option of a command as --help shows it; value names what follows the
// option (empty for a flag).
struct OptionUsage {
  std::string name;
  std::string value;
  std::string help;
  // The value may also be joined to the name: NAME=VALUE.
  bool joinedValue = false;
};

// One command: what follows its name, what it does, its options and a note
// printed after them (empty when it has none).
struct CommandUsage {
  std::string name;
  std::string arguments;
  std::string summary;
  std::vector<OptionUsage> options;
  std::string notes;
};

// The program's commands in the order --help lists them. This table is the
// one list of the options: an option it does not name is refused before a
// command runs.
const std::vector<CommandUsage>& CommandTable();

// The command of that name, or nullptr.
const CommandUsage* FindCommand(std::string_view name);

// `krmssql --help`: every command with its options.
std::string ProgramUsage();

// `krmssql COMMAND --help`.
std::string CommandUsageText(const CommandUsage& command);

// The usage to print after a wrong call of the command named first in args:
// that command's, or the program's when there is no such command.
std::string UsageAfterError(const std::vector<std::string>& args);

// Answers --help (exit status 0) and refuses an unknown command or an option
// the command does not have, naming it, with the usage (exit status 2).
// Returns -1 when the command should run.
int AnswerUsage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace krtool
