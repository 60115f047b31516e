// The script a copy writes stays byte for byte what it was when the copy read
// every value twice through C++: a source of every column kind, copied with
// the default, the classic and the fitted type choices, against scripts kept
// beside it, with one job and with several.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "Copy.h"
#include "CopyTestSupport.h"

namespace {

// One run and the script it must reproduce. Cases that differ only in jobs or rowWorkers name the
// same kept script, which is how the tests show that threads do not change the output.
struct StableCase {
  const char* name;
  const char* expected;  // the kept script, in tests/tools/fixtures
  // A plain function that edits the choices in place, called after the other options are set and
  // before the copy runs.
  void (*choose)(krtool::ChoiceOptions&);
  int jobs;
  const char* database = "";  // --database
  int rowWorkers = 0;          // threads turning rows into statements (every table, however small)
};

void PrintTo(const StableCase& c, std::ostream* os) { *os << c.name; }

// KRTEST_SOURCE_DIR has to be a string literal: it is joined to the path next to it at compile
// time.
std::string Fixture(const std::string& file) { return KRTEST_SOURCE_DIR "/tests/tools/fixtures/" + file; }

class CopyScriptStable : public kr::test::CopyToolTest, public ::testing::WithParamInterface<StableCase> {};

TEST_P(CopyScriptStable, ScriptIsTheKeptOne) {
  const StableCase& c = GetParam();
  krtool::CopyOptions o;
  o.source = Fixture("every-column-kind.sql");
  const std::filesystem::path script = dir_.path() / "copy.sql";
  o.target = "script:" + script.string();
  o.quiet = true;
  o.jobs = c.jobs;
  o.database = c.database;
  o.rowWorkers = c.rowWorkers;
  // Zero lets small tables go through the row workers too; otherwise the worker cases could pass
  // without using a worker.
  o.rowWorkersFrom = 0;
  c.choose(o.choices);
  ASSERT_EQ(krtool::RunCopy(o, out_, err_), 0) << err_.str() << out_.str();
  const std::string written = kr::test::ReadFile(script);
  const std::string kept = kr::test::ReadFile(Fixture(c.expected));
  // An empty kept script is no reference, so it stops the test here with a clearer failure than a
  // difference at byte 0.
  ASSERT_FALSE(kept.empty());
  if (written != kept) {
    // Finds the first differing byte. When one script is the beginning of the other, the loop ends
    // at the shorter length, where substr still works and gives an empty string.
    size_t at = 0;
    while (at < written.size() && at < kept.size() && written[at] == kept[at]) ++at;
    FAIL() << "the scripts differ from byte " << at << ":\nwritten: " << written.substr(at, 200)
           << "\nkept:    " << kept.substr(at, 200);
  }
  // Reached only when the scripts agree, because FAIL returns from the test.
  kr::test::AddToCorpus(written);
}

// Leaves the choices at their defaults, so this case also pins what the defaults are.
void Modern(krtool::ChoiceOptions&) {}
void Classic(krtool::ChoiceOptions& o) { o.modern = false; }
void Fitted(krtool::ChoiceOptions& o) {
  o.fitToData = true;
  o.badValues = krtool::ChoiceOptions::BadValuesAsText;
  o.bytesForBadText = true;
}

// The last two values of a case are optional: "kinds" is the database name, and an empty string
// stands before a worker count where no database is wanted. The three database cases share one
// kept script, with one job, with four, and with four jobs and two row workers.
INSTANTIATE_TEST_SUITE_P(EveryColumnKind, CopyScriptStable,
                         ::testing::Values(StableCase{"Modern", "every-column-kind.modern.expected", Modern, 1},
                                           StableCase{"Classic", "every-column-kind.classic.expected", Classic, 1},
                                           StableCase{"Fitted", "every-column-kind.fitted.expected", Fitted, 1},
                                           StableCase{"ModernFourJobs", "every-column-kind.modern.expected", Modern, 4},
                                           StableCase{"FittedThreeJobs", "every-column-kind.fitted.expected", Fitted,
                                                      3},
                                           StableCase{"DatabaseOneJob", "every-column-kind.database.expected", Modern,
                                                      1, "kinds"},
                                           StableCase{"DatabaseFourJobs", "every-column-kind.database.expected",
                                                      Modern, 4, "kinds"},
                                           StableCase{"ModernThreeRowWorkers", "every-column-kind.modern.expected",
                                                      Modern, 1, "", 3},
                                           StableCase{"ClassicOneRowWorker", "every-column-kind.classic.expected",
                                                      Classic, 1, "", 1},
                                           StableCase{"FittedThreeJobsTwoRowWorkers",
                                                      "every-column-kind.fitted.expected", Fitted, 3, "", 2},
                                           StableCase{"DatabaseFourJobsTwoRowWorkers",
                                                      "every-column-kind.database.expected", Modern, 4, "kinds", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
