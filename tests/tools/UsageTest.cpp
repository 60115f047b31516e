/*
 * Runs the command-line tool in process through krtool::RunCommand and checks its help, its
 * answers to wrong calls and the agreement of its option table with docs/copy.md. Most tests loop
 * over krtool::CommandTable(), so a command or option added there is checked at once, and the last
 * test then also needs sample arguments for it. Output lands in two string streams of the fixture,
 * which each call empties first. The exit codes expected here are 0 for success, 2 for a wrong
 * call and 1 for a command that got past its options and then failed to connect.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Commands.h"
#include "Usage.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

// GoogleTest builds a new fixture object for each test, so every test has its own directory and
// streams, and no file is left over from another test.
class UsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable points into this test's own directory. It is set before KRMSSQLInit and removed
    // after KRMSSQLDestroy, so it holds for as long as the library is up.
    setenv("KRMSSQL_KEY_FILE", (dir_.path() / "key").c_str(), 1);
    KRMSSQLInit(u"");
  }
  void TearDown() override {
    KRMSSQLDestroy();
    unsetenv("KRMSSQL_KEY_FILE");
  }
  // After a call the streams hold the output of that call alone. A test that needs an earlier text
  // has to copy it before the next Run.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return krtool::RunCommand(args, out_, err_);
  }
  // Makes a settings file with the tool's own settings command and returns its path. EXPECT is
  // used because ASSERT cannot stand in a function that returns a value, so the path comes back
  // even when the command failed.
  std::string Settings() {
    const std::string file = (dir_.path() / "s.json").string();
    EXPECT_EQ(Run({"settings", file, "host=db.local", "user=sa", "database=shop"}), 0) << err_.str();
    return file;
  }

  krtest::TempDir dir_;
  std::ostringstream out_, err_;
};

// The option as the usage shows it: a name --x with the value word N gives "--x N", and a plain
// switch gives its name alone.
std::string Label(const krtool::OptionUsage& o) { return o.value.empty() ? o.name : o.name + " " + o.value; }

TEST_F(UsageTest, HelpListsEveryCommandWithItsOptions) {
  ASSERT_EQ(Run({"--help"}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "");
  // Kept as a copy, since the next Run clears out_. The three ways to ask for help must agree to
  // the byte.
  const std::string all = out_.str();
  ASSERT_EQ(Run({"-h"}), 0);
  EXPECT_EQ(out_.str(), all);
  ASSERT_EQ(Run({"help"}), 0);
  EXPECT_EQ(out_.str(), all);
  for (const auto& c : krtool::CommandTable()) {
    // The line break and two blanks in front and the line break behind pin a whole line, so a
    // command name inside some other sentence does not count.
    EXPECT_NE(all.find("\n  " + c.name + " " + c.arguments + "\n"), std::string::npos) << c.name << " in\n" << all;
    for (const auto& o : c.options) EXPECT_NE(all.find(Label(o)), std::string::npos) << Label(o) << " in\n" << all;
  }
  // The vector the lambda returns lives until the loop ends, because the range-for binds it to a
  // reference. The length is counted in bytes, without the line break.
  for (const auto& line : [&] {
         std::vector<std::string> lines;
         std::istringstream in(all);
         for (std::string l; std::getline(in, l);) lines.push_back(l);
         return lines;
       }())
    EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(UsageTest, EachCommandPrintsItsOwnUsage) {
  for (const auto& c : krtool::CommandTable()) {
    // --help wins wherever it stands, also after the command's arguments.
    for (std::vector<std::string> args : {std::vector<std::string>{c.name, "--help"},
                                          std::vector<std::string>{c.name, "-h"},
                                          std::vector<std::string>{c.name, "x.json", "--help"},
                                          std::vector<std::string>{"help", c.name}}) {
      ASSERT_EQ(Run(args), 0) << c.name << ": " << err_.str();
      const std::string text = out_.str();
      // Searching backwards from position 0 can match only at the very start, so this asks whether
      // the text begins with the usage line.
      EXPECT_EQ(text.rfind("usage: krmssql " + c.name + " ", 0), 0u) << text;
      for (const auto& o : c.options) EXPECT_NE(text.find("  " + Label(o)), std::string::npos) << text;
      EXPECT_NE(text.find("-h, --help"), std::string::npos) << text;
      // Only this command's usage, not the whole list.
      for (const auto& other : krtool::CommandTable()) {
        if (other.name == c.name) continue;
        // The blank after the name keeps a longer command name that merely begins with this one
        // from matching.
        EXPECT_EQ(text.find("krmssql " + other.name + " "), std::string::npos) << text;
      }
    }
  }
}

TEST_F(UsageTest, AWrongCallNamesWhatIsWrongAndPrintsTheUsage) {
  // A real settings file, so that a missing file cannot be the reason for any of these failures.
  const std::string file = Settings();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    std::string usage;
  } cases[] = {
      {"unknown_copy_option", {"copy", "shop.db", "--frobnicate"}, "unknown option --frobnicate of copy",
       "usage: krmssql copy "},
      {"option_of_another_command", {"schema", file, "--chunk", "5"}, "unknown option --chunk of schema",
       "usage: krmssql schema "},
      {"single_dash", {"track", file, "-x"}, "unknown option -x of track", "usage: krmssql track "},
      {"option_with_value_attached", {"copy", "shop.db", "--jobs=4"}, "unknown option --jobs=4 of copy",
       "usage: krmssql copy "},
      {"settings_option_misspelt", {"settings", file, "--empty-pasword"}, "unknown option --empty-pasword of settings",
       "usage: krmssql settings "},
      {"option_instead_of_command", {"--frobnicate"}, "unknown option --frobnicate", "usage: krmssql COMMAND"},
      {"unknown_command", {"frobnicate"}, "unknown command frobnicate", "usage: krmssql COMMAND"},
      {"help_of_unknown_command", {"help", "frobnicate"}, "unknown command frobnicate", "usage: krmssql COMMAND"},
      // A wrong value found by the command itself shows that command's usage too.
      {"bad_value", {"copy", "shop.db", "--jobs", "0"}, "--jobs takes a number from 1 to 64",
       "usage: krmssql copy "},
      {"missing_value", {"changes", file, "--chunk"}, "--chunk needs a value", "usage: krmssql changes "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_EQ(out_.str(), "");
    // The line break closes the message, so extra words after the expected text would fail the
    // case.
    EXPECT_NE(err_.str().find("krmssql: " + c.message + "\n"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(c.usage), std::string::npos) << err_.str();
  }
}

TEST_F(UsageTest, AStatementOrValueThatStartsWithDashesIsNoOption) {
  const std::string file = Settings();
  krtest::FakeServer server;
  // Every open fails, so "cannot connect" proves that the arguments were accepted and the command
  // went on to the server.
  server.FailOpen(kr::ado::E_FAIL, u"no server in this test");
  // A statement starting with a comment, and a value that looks like an option.
  for (std::vector<std::string> args : {std::vector<std::string>{"query", file, "-- totals\nSELECT 1"},
                                        std::vector<std::string>{"track", file, "--table", "--off"}}) {
    EXPECT_EQ(Run(args), 1) << err_.str();
    EXPECT_NE(err_.str().find("cannot connect"), std::string::npos) << err_.str();
  }
}

// The options docs/copy.md names, as --name.
std::set<std::string> DocumentedOptions() {
  std::ifstream in(KRTEST_SOURCE_DIR "/docs/copy.md");
  EXPECT_TRUE(in) << "docs/copy.md is missing";
  // The extra parentheses around the first iterator keep this line from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  // The first group takes the start of the text or a character that cannot belong to an option, so
  // the dashes in "a--bc" are passed over. The second group must end in a letter or digit:
  // "--chunk-" gives "--chunk".
  static const std::regex option(R"((^|[^-A-Za-z0-9_])(--[a-z][a-z0-9-]*[a-z0-9]))");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) names.insert((*it)[2]);
  return names;
}

TEST_F(UsageTest, TheProgramGuideNamesEveryOptionAndOnlyOptionsTheProgramHas) {
  const std::set<std::string> documented = DocumentedOptions();
  ASSERT_FALSE(documented.empty());
  // --help is added by hand, so the guide has to name it as well. Options shared by several
  // commands fall together in the set.
  std::set<std::string> program = {"--help"};
  for (const auto& c : krtool::CommandTable())
    for (const auto& o : c.options) program.insert(o.name);
  for (const auto& name : program) EXPECT_TRUE(documented.count(name)) << name << " is not in docs/copy.md";
  for (const auto& name : documented) EXPECT_TRUE(program.count(name)) << name << " of docs/copy.md is no option";
}

// Every option of the table is really taken by its command: each command is
// run with all its options at once, with values of the kind the table names.
TEST_F(UsageTest, EveryOptionOfTheTableIsAcceptedByItsCommand) {
  const std::string file = Settings();
  const std::string script = (dir_.path() / "out.sql").string();
  // What each command needs before its options. A command with options but no entry here stops the
  // test at the assertion below.
  const std::map<std::string, std::vector<std::string>> before = {
      {"copy", {KRTEST_SOURCE_DIR "/examples/shop.sql"}},
      {"settings", {file}},
      {"schema", {file}},
      {"track", {file}},
      {"changes", {file}},
      {"example", {KRTEST_SOURCE_DIR "/examples/shop.sql"}},
  };
  // Keyed by the value word in the option table, not by option name, so options with the same word
  // share one sample. A new value word needs an entry here.
  const std::map<std::string, std::string> values = {
      {"TARGET", "script:" + script}, {"NAME", "shop"}, {"SRC=TYPE", "TEXT=NVARCHAR(MAX)"},
      {"N", "2"},                     {"T", "customer"}, {"OUT", (dir_.path() / "d.json").string()},
      {"2000|2005|current", "current"}, {"text|null", "text"},
  };
  krtest::FakeServer server;
  server.FailOpen(kr::ado::E_FAIL, u"no server in this test");
  for (const auto& c : krtool::CommandTable()) {
    if (c.options.empty()) continue;
    SCOPED_TRACE(c.name);
    auto first = before.find(c.name);
    ASSERT_NE(first, before.end()) << "no arguments known for " << c.name;
    std::vector<std::string> args = {c.name};
    args.insert(args.end(), first->second.begin(), first->second.end());
    for (const auto& o : c.options) {
      // Continuing a copy needs a server; it is tried on its own below.
      if (c.name == "copy" && o.name == "--resume") continue;
      args.push_back(o.name);
      if (o.value.empty()) continue;
      auto v = values.find(o.value);
      ASSERT_NE(v, values.end()) << "no sample value for " << o.value;
      args.push_back(v->second);
    }
    const int rc = Run(args);
    // The exit code alone would not tell a refused option from another failure, so the error text
    // is searched too.
    EXPECT_EQ(err_.str().find("unknown"), std::string::npos) << err_.str();
    if (c.name == "copy" || c.name == "settings" || c.name == "example") {
      // These need no server: the command runs to its end.
      EXPECT_EQ(rc, 0) << err_.str();
    } else {
      // Past its options, the command stops at the missing server.
      EXPECT_EQ(rc, 1) << err_.str();
      EXPECT_NE(err_.str().find("cannot connect"), std::string::npos) << err_.str();
    }
  }
  // The script can be opened only if the copy really followed the script target given among its
  // options.
  std::ifstream written(script);
  EXPECT_TRUE(written) << "the copy wrote no script";
  // --resume is taken, and refused for a script target by its own reason.
  EXPECT_NE(Run({"copy", KRTEST_SOURCE_DIR "/examples/shop.sql", "--to", "script:" + script, "--resume"}), 0);
  // The call above has to fail, yet with a message that names --resume and does not call it
  // unknown.
  EXPECT_EQ(err_.str().find("unknown"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("--resume"), std::string::npos) << err_.str();
}

}  // namespace
