// What a script needs to run under a script runner's own settings, and what
// `krmssql ping` says of the server's version.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "CopyTestSupport.h"
#include "ScriptProvider.h"
#include "support/FakeServer.h"

namespace {

using krtest::ResultSet;
using kr::ado::Variant;

const char* kExample = KRTEST_SOURCE_DIR "/examples/shop.sql";

// Both script tests compare against this text character for character, so a reordered SET or a
// changed space in what ScriptWriter writes fails them.
const char* kSessionSettings =
    "SET QUOTED_IDENTIFIER ON; SET ANSI_NULLS ON; SET ANSI_PADDING ON; SET ANSI_WARNINGS ON; "
    "SET CONCAT_NULL_YIELDS_NULL ON; SET ARITHABORT ON; SET NUMERIC_ROUNDABORT OFF;";

TEST(ScriptSession, EveryScriptStartsWithTheSessionSettings) {
  std::ostringstream out;
  krtool::ScriptWriter writer(out);
  // The constructor alone writes the settings, before a batch is asked for. They end with their
  // own GO, so they are in force before the server parses the batch that follows;
  // QUOTED_IDENTIFIER matters at parsing.
  EXPECT_EQ(out.str(), std::string(kSessionSettings) + "\nGO\n");
  writer.Batch(u"SELECT 1");
  EXPECT_EQ(out.str(), std::string(kSessionSettings) + "\nGO\nSELECT 1\nGO\n");
}

class ScriptOfTheExample : public kr::test::CopyToolTest {};

// Where a double quote stands outside the script's text literals, or npos.
size_t QuoteOutsideLiterals(const std::string& script) {
  bool literal = false;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\'') literal = !literal;  // a doubled '' closes and opens again
    else if (script[i] == '"' && !literal) return i;
  }
  return std::string::npos;
}

// sqlcmd starts with QUOTED_IDENTIFIER OFF: a double-quoted name in any
// statement would be a string there, and the CREATE TABLE refused.
TEST_F(ScriptOfTheExample, NamesEveryColumnAndTableInBrackets) {
  const std::string path = (dir_.path() / "shop.sql").string();
  ASSERT_EQ(krtool::RunCommand({"copy", kExample, "--to", "script:" + path, "--quiet"}, out_, err_), 0) << err_.str();
  const std::string script = kr::test::ReadFile(path);
  kr::test::AddToCorpus(script);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // and not a search of the whole script.
  EXPECT_EQ(script.rfind(std::string(kSessionSettings) + "\nGO\n", 0), 0u) << script.substr(0, 300);
  const size_t quote = QuoteOutsideLiterals(script);
  EXPECT_EQ(quote, std::string::npos) << script.substr(quote == std::string::npos ? 0 : quote - 100, 200);
  EXPECT_NE(script.find("CONSTRAINT [FK_order_customer] FOREIGN KEY ([customer_id]) REFERENCES [dbo].[customer] ( "
                        "[id] )"),
            std::string::npos);
}

// ---------------------------------------------------------------- ping

struct PingCase {
  const char* name;
  // Null also leaves engineEdition unused, and the generation then has to come from versionText.
  const char16_t* productVersion;  // nullptr: the server gives no properties
  int engineEdition;
  const char16_t* versionText;
  const char* versionLine;
  const char* generationLine;
  // gtest finds this by argument-dependent lookup and prints a failing case by its name instead of
  // its raw bytes.
  friend void PrintTo(const PingCase& c, std::ostream* os) { *os << c.name; }
};

class Ping : public kr::test::CopyToolTest, public ::testing::WithParamInterface<PingCase> {
 protected:
  void SetUp() override {
    // The base class sets up first; the settings path below is built from its directory. The file
    // itself is written by the settings command, so ping reads what the tool really stores.
    CopyToolTest::SetUp();
    settingsFile_ = (dir_.path() / "s.json").string();
    ASSERT_EQ(krtool::RunCommand({"settings", settingsFile_, "host=db.local", "user=sa", "database=shop"}, out_, err_),
              0)
        << err_.str();
  }
  std::string settingsFile_;
  krtest::FakeServer server_;
};

TEST_P(Ping, PrintsTheWholeVersionAndTheGenerationOfItsNumber) {
  const PingCase& c = GetParam();
  if (c.productVersion != nullptr)
    server_.OnMatch([](const KRString& q) { return kr::Contains(q, u"SERVERPROPERTY('ProductVersion')"); },
                    ResultSet::Columns({u"product_version", u"engine_edition"})
                        .Row({Variant::Bstr(c.productVersion), Variant::I4(c.engineEdition)}));
  server_.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({c.versionText}));
  // out_ went to the settings command in SetUp as well. Emptying it leaves just ping's own output
  // to search.
  out_.str("");
  ASSERT_EQ(krtool::RunCommand({"ping", settingsFile_}, out_, err_), 0) << err_.str();
  const std::string text = out_.str();
  // The line breaks on both sides make this a match of a whole line, so trailing text fails it.
  // Runs of white space in the server's text must come out as one space: "Jul  3" is expected as
  // "Jul 3", and " \n\tOct" as " Oct".
  EXPECT_NE(text.find(std::string("\nversion: ") + c.versionLine + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("\ngeneration: ") + c.generationLine + "\n"), std::string::npos) << text;
}

// Two cases share the number 12.0.2000.8 and differ in the edition: 3 must give "2014" and 5 must
// give "2022 (Azure)". Without properties, "2008 R2" in the text must give "2008".
INSTANTIATE_TEST_SUITE_P(
    Servers, Ping,
    ::testing::Values(
        PingCase{"sql_server_2019", u"15.0.4073.23", 3,
                 u"Microsoft SQL Server 2019 (RTM-CU8) (KB4577194) - 15.0.4073.23 (X64) \n\tOct 30 2020 19:21:38 "
                 u"\n\tCopyright (C) 2019 Microsoft Corporation\n\tDeveloper Edition (64-bit) on Linux",
                 "Microsoft SQL Server 2019 (RTM-CU8) (KB4577194) - 15.0.4073.23 (X64) Oct 30 2020 19:21:38 Copyright "
                 "(C) 2019 Microsoft Corporation Developer Edition (64-bit) on Linux",
                 "2019"},
        // A version text without a year: the number gives the generation.
        PingCase{"no_year_in_the_text", u"12.0.2000.8", 3, u"T-SQL engine 12.0.2000.8 on Linux",
                 "T-SQL engine 12.0.2000.8 on Linux", "2014"},
        PingCase{"azure", u"12.0.2000.8", 5, u"Microsoft SQL Azure (RTM) - 12.0.2000.8 \n\tJul  3 2023 14:42:14",
                 "Microsoft SQL Azure (RTM) - 12.0.2000.8 Jul 3 2023 14:42:14", "2022 (Azure)"},
        PingCase{"no_properties", nullptr, 0, u"Microsoft SQL Server 2008 R2 (SP3) - 10.50.6000.34",
                 "Microsoft SQL Server 2008 R2 (SP3) - 10.50.6000.34", "2008"}),
    [](const ::testing::TestParamInfo<PingCase>& info) { return std::string(info.param.name); });

}  // namespace
