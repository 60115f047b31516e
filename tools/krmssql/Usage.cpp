/*
 * Holds the table of commands and options, lays it out as help text and checks the arguments of a
 * call against it. MakeTable builds the entries once, and CommandTable hands them out by reference
 * to both sides. ProgramUsage and CommandUsageText print them through Wrap and PrintOptions, while
 * AnswerUsage looks up the names a user typed in the same entries. An option added to the table is
 * therefore shown in the help and accepted on the command line in one step.
 */
#include "Usage.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>

namespace krtool {

namespace {

constexpr size_t kWidth = 80;
constexpr const char* kHelpName = "--help";
constexpr const char* kHelpShort = "-h";

// The type choices, shared by copy and example (the preview shows the
// choices a copy would make).
std::vector<OptionUsage> WithTypeChoices(std::vector<OptionUsage> before, const std::vector<OptionUsage>& after) {
  // --bad-values is the one entry that sets joinedValue, so AnswerUsage takes --bad-values=text
  // but refuses --map=TEXT=BIT as an unknown option.
  const std::vector<OptionUsage> choices = {
      {"--map", "SRC=TYPE",
       "another SQL Server type for a declared SQLite type, through the type map (repeatable; e.g. "
       "--map TEXT=NVARCHAR(MAX))"},
      {"--modern", "", "the current types: NVARCHAR(MAX), VARBINARY(MAX), DATETIME2, DATE and BIT (the default)"},
      {"--classic", "", "NTEXT, IMAGE and DATETIME instead of the current types"},
      {"--fit-to-data", "", "key texts and numbers without precision sized to today's values only"},
      {"--target", "2000|2005|current", "a script for an older server generation, with the types it has"},
      {"--bytes-for-bad-text", "", "a column holding text that is not UTF-8 keeps its bytes (VARBINARY)"},
      {"--bad-values", "text|null",
       "a REAL column holding values that are not numbers becomes text, or takes NULL for them (also "
       "--bad-values=text)",
       true},
  };
  // The help prints options in the order they stand here: the command's own first, then the shared
  // choices, then whatever the caller puts after them.
  before.insert(before.end(), choices.begin(), choices.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

// The value field does more than fill the help: AnswerUsage skips the argument after an option
// whose value is not empty. An option that takes a value but is listed with an empty one would
// have that value checked as an argument of its own.
std::vector<CommandUsage> MakeTable() {
  return {
      {"copy",
       "SOURCE [--to TARGET] [OPTIONS]",
       "Copy an SQLite database (a file, or a .sql script of SQLite statements) into SQL Server: tables, keys, "
       "indexes and rows. TARGET is script:FILE.sql (the default: SOURCE-mssql.sql in the current folder) or a "
       "settings FILE of a server.",
       WithTypeChoices({
           {"--to", "TARGET", "where the copy goes: FILE.sql or script:FILE, or a settings FILE (see settings)"},
           {"--database", "NAME", "the target database, created when missing"},
           {"--replace", "",
            "drop and create again the tables the target already has (and the keys that reference them)"},
           {"--resume", "",
            "continue a copy into a server that stopped: keep complete tables, continue partial ones, then add "
            "the late indexes and keys"},
           {"--jobs", "N",
            "copy N tables at once (1 to 64): on N connections of a server, or into N parts of a script joined "
            "in creation order"},
           {"--quiet", "", "no progress lines"},
       }, {}),
       ""},
      {"settings",
       "FILE [KEY=VALUE ...] [--empty-password]",
       "Create or change a connection settings file, then describe it.",
       {
           {"--empty-password", "", "allow an empty password"},
       },
       "Keys: host port user password database schema charset auth=sql|windows "
       "transport=tcp|default|pipes|spx azure=0|1 encrypt=0|1 tls12=0|1 trust=0|1 cursor=client|server. "
       "password=- reads the password from standard input (without echo on a terminal)."},
      {"connstr", "FILE", "Show the connection string built from the settings (the password masked).", {}, ""},
      {"ping", "FILE", "Connect: the server's version, generation and databases.", {}, ""},
      {"databases", "FILE", "Connect with the settings and list the server's databases.", {}, ""},
      {"schema",
       "FILE [--json OUT] [--views]",
       "The database's tables, columns, keys and indexes.",
       {
           {"--json", "OUT", "save the description as JSON through the settings store instead"},
           {"--views", "", "describe the views too"},
       },
       ""},
      {"track",
       "FILE --table T [--off]",
       "Record the changes of a table: the history store and three triggers.",
       {
           {"--table", "T", "the table to track (needed)"},
           {"--off", "", "drop the table's triggers instead"},
       },
       ""},
      {"changes",
       "FILE [--chunk N] [--table T]",
       "The recorded changes, a chunk per table, each with the statement that repeats it.",
       {
           {"--chunk", "N", "rows of the history store read at a time (1 to 100000; default 100)"},
           {"--table", "T", "only the changes of this table"},
       },
       ""},
      {"query", "FILE STATEMENT", "Connect, run the statement and print its rows (tab separated).", {}, ""},
      {"example",
       "[SOURCE] [OPTIONS]",
       "The SQL Server types a copy chooses for the columns of an SQLite database (default: the bundled "
       "example), with the verdict of the type map on each choice.",
       WithTypeChoices({}, {}),
       ""},
  };
}

// Words of text laid out in lines of at most kWidth characters, each
// starting with indent blanks; the first starts with first instead, when
// given, and its first word follows it directly.
void Wrap(std::ostream& out, const std::string& text, size_t indent, const std::string& first = "") {
  // Reading word by word folds runs of blanks and line breaks into one blank, so a text cannot
  // force its own line breaks.
  std::istringstream words(text);
  std::string word;
  std::string line = first.empty() ? std::string(indent, ' ') : first;
  // True while the line has no word yet. It keeps the first word directly after the given start
  // and stops a break before it, so a word too long for the width is written whole on its line.
  bool empty = true;
  while (words >> word) {
    // The 1 is the blank before the word: a line of 75 characters still takes a word of 4 (75 + 1
    // + 4 = 80), while a word of 5 starts the next line.
    if (!empty && line.size() + 1 + word.size() > kWidth) {
      out << line << "\n";
      line = std::string(indent, ' ');
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
  }
  // The last line is still pending when the words run out. An empty text also ends here and gives
  // one line with the start or indent alone.
  out << line << "\n";
}

// Used both to measure the column and to print it, so the two cannot disagree.
std::string OptionLabel(const OptionUsage& o) { return o.value.empty() ? o.name : o.name + " " + o.value; }

// Options in two columns: the option with its value, then its help.
void PrintOptions(std::ostream& out, const std::vector<OptionUsage>& options, size_t indent) {
  // The help column is the longest label plus the indent and two blanks. With indent 2,
  // "--empty-password" (16) gives 16 + 2 + 2 = 20, so "-h, --help" (10) is padded with 20 - 12 = 8
  // blanks. The padding is at least 2, which keeps the unsigned subtraction below from wrapping
  // round.
  size_t column = 0;
  for (const auto& o : options) column = std::max(column, OptionLabel(o).size());
  column += indent + 2;
  for (const auto& o : options) {
    std::string label = std::string(indent, ' ') + OptionLabel(o);
    Wrap(out, o.help, column, label + std::string(column - label.size(), ' '));
  }
}

bool IsHelp(const std::string& a) { return a == kHelpName || a == kHelpShort; }

// What reads as an option: a dash and a letter, or two dashes and a letter,
// with no blank (so a statement starting with a "--" comment is no option).
bool LooksLikeOption(const std::string& a) {
  // The size test lets letter(2) be asked of a two-character argument. The cast is needed because
  // isalpha is undefined for negative char values.
  auto letter = [&](size_t i) { return a.size() > i && std::isalpha(static_cast<unsigned char>(a[i])); };
  if (a.size() < 2 || a[0] != '-') return false;
  // "-h" and "--to" pass; "-5", "-" and "--" do not and count as plain arguments.
  if (!(letter(1) || (a[1] == '-' && letter(2)))) return false;
  for (char c : a)
    if (std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// The table is built at the first call and lives until the program ends, so the pointers
// FindCommand returns into it stay valid.
const std::vector<CommandUsage>& CommandTable() {
  static const std::vector<CommandUsage> table = MakeTable();
  return table;
}

// The name must match exactly, case included.
const CommandUsage* FindCommand(std::string_view name) {
  for (const auto& c : CommandTable())
    if (c.name == name) return &c;
  return nullptr;
}

std::string ProgramUsage() {
  std::ostringstream out;
  out << "usage: krmssql COMMAND ARGUMENTS...\n"
         "       krmssql COMMAND --help      the usage of one command\n"
         "       krmssql --help              this list\n\n"
         "commands:\n";
  for (const auto& c : CommandTable()) {
    out << "\n";
    Wrap(out, c.arguments, 4, "  " + c.name + " ");
    Wrap(out, c.summary, 6);
    PrintOptions(out, c.options, 6);
    if (!c.notes.empty()) Wrap(out, c.notes, 6);
  }
  out << "\nEvery command takes -h or --help for its own usage.\n";
  return out.str();
}

std::string CommandUsageText(const CommandUsage& command) {
  std::ostringstream out;
  // The length of this head is also the indent of the lines that follow, so wrapped arguments stay
  // aligned: "usage: krmssql copy " puts them at column 20.
  const std::string head = "usage: krmssql " + command.name + " ";
  Wrap(out, command.arguments, head.size(), head);
  out << "\n";
  Wrap(out, command.summary, 0);
  out << "\noptions:\n";
  // A copy, because the table is shared and constant. The help option is added here rather than
  // listed in the table, since AnswerUsage recognizes it before it looks options up.
  std::vector<OptionUsage> options = command.options;
  options.push_back({std::string(kHelpShort) + ", " + kHelpName, "", "print this usage"});
  PrintOptions(out, options, 2);
  if (!command.notes.empty()) {
    out << "\n";
    Wrap(out, command.notes, 0);
  }
  return out.str();
}

// Only the first argument is looked at; an empty list gives the program's usage.
std::string UsageAfterError(const std::vector<std::string>& args) {
  const CommandUsage* c = args.empty() ? nullptr : FindCommand(args[0]);
  return c ? CommandUsageText(*c) + "\n(krmssql --help lists every command)\n" : ProgramUsage();
}

int AnswerUsage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A call without arguments counts as an error: the usage goes to err with status 2, whereas a
  // requested --help goes to out with status 0.
  if (args.empty()) {
    err << ProgramUsage();
    return 2;
  }
  const std::string& first = args[0];
  if (IsHelp(first) || first == "help") {
    if (first == "help" && args.size() == 2) {
      if (const CommandUsage* c = FindCommand(args[1])) {
        out << CommandUsageText(*c);
        return 0;
      }
      err << "krmssql: unknown command " << args[1] << "\n" << ProgramUsage();
      return 2;
    }
    // A two-word "help COMMAND" has already returned above, so this refuses "help" with three or
    // more words, and --help or -h followed by anything.
    if (args.size() > (first == "help" ? 2u : 1u)) {
      err << "krmssql: " << first << " takes at most a COMMAND\n" << ProgramUsage();
      return 2;
    }
    out << ProgramUsage();
    return 0;
  }
  const CommandUsage* command = FindCommand(first);
  if (command == nullptr) {
    err << "krmssql: " << (LooksLikeOption(first) ? "unknown option " : "unknown command ") << first << "\n"
        << ProgramUsage();
    return 2;
  }
  // Arguments are judged from left to right and the first decisive one wins: "copy --help --bogus"
  // prints the usage with status 0, "copy --bogus --help" is refused with status 2.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelp(a)) {
      out << CommandUsageText(*command);
      return 0;
    }
    // Sources, statements and KEY=VALUE pairs pass unchecked; judging them is left to the command.
    if (!LooksLikeOption(a)) continue;
    // Some options take their value joined: NAME=VALUE.
    const size_t eq = a.find('=');
    // Without a '=' this is the whole argument. "--bad-values=text" gives "--bad-values", and
    // since its value is joined, the argument after it is not skipped below.
    const std::string name = a.substr(0, eq);
    const OptionUsage* option = nullptr;
    for (const auto& o : command->options)
      if (o.name == name && (eq == std::string::npos || o.joinedValue)) option = &o;
    if (option == nullptr) {
      err << "krmssql: unknown option " << a << " of " << command->name << "\n" << UsageAfterError(args);
      return 2;
    }
    // The value is the command's to read, whatever it looks like.
    if (!option->value.empty() && eq == std::string::npos) ++i;
  }
  // Missing values are not noticed here: for "copy --to" the skip runs past the end, the loop
  // stops and the command is still told to run.
  return -1;
}

}  // namespace krtool
