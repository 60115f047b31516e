// `krmssql copy` of the bundled example into a live server, and the script it
// writes run as sqlcmd runs it.

#include <sqlite3.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "Commands.h"
#include "LiveRoad.h"
#include "support/TempDir.h"

namespace {

using namespace live;

const std::string kExample = std::string(KRTEST_SOURCE_DIR) + "/examples/shop.sql";

// The row count of every table of the example, read by SQLite itself.
std::map<std::string, long long> SourceCounts() {
  // A file that cannot be opened leaves the script text empty. SQLite runs empty text without
  // error, so the map comes back empty and SetUp fails on it.
  std::ifstream in(kExample);
  std::stringstream script;
  script << in.rdbuf();
  sqlite3* db = nullptr;
  std::map<std::string, long long> counts;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return counts;
  if (sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
    std::vector<std::string> names;
    // The lambda captures nothing, as a C callback must not, so the address of names travels
    // through the void pointer. Returning 0 keeps the query going; a nonzero result would abort
    // it.
    sqlite3_exec(
        db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
        [](void* out, int, char** v, char**) {
          static_cast<std::vector<std::string>*>(out)->push_back(v[0]);
          return 0;
        },
        &names, nullptr);
    for (const auto& n : names) {
      sqlite3_stmt* st = nullptr;
      std::string q = "SELECT count(*) FROM \"" + n + "\"";
      if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        counts[n] = sqlite3_column_int64(st, 0);
      // Finalizing accepts the null left by a failed prepare. It has to come before sqlite3_close,
      // which refuses to close while a statement is open.
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return counts;
}

class LiveCopy : public LiveRoad {
 protected:
  void SetUp() override {
    LiveRoad::SetUp();
    // A skip or fatal assertion in the base SetUp only returns from the function it stands in, so
    // it has to be checked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("KRMSSQL_KEY_FILE", (dir_.path() / "key").c_str(), 1);
    source_ = SourceCounts();
    ASSERT_FALSE(source_.empty()) << "the example " << kExample << " could not be read";
  }
  // googletest calls this after a skipped or failed SetUp too, when the variable may not have been
  // set; unsetenv accepts that.
  void TearDown() override {
    unsetenv("KRMSSQL_KEY_FILE");
    LiveRoad::TearDown();
  }
  // Runs a command inside the test process, with input as its standard input. Both streams are
  // emptied first, so out_ and err_ hold the last call's text alone.
  int Tool(std::vector<std::string> args, const std::string& input = "") {
    out_.str("");
    err_.str("");
    std::istringstream in(input);
    // Swapping the buffer also clears the state flags of std::cin, so an end of input reached in
    // an earlier call does not carry over.
    std::streambuf* was = std::cin.rdbuf(in.rdbuf());
    const int rc = krtool::RunCommand(args, out_, err_);
    // std::cin must let go of the buffer before the local stream that owns it is destroyed.
    std::cin.rdbuf(was);
    return rc;
  }
  // The password is not among the arguments: it goes in as one line of standard input. The trust
  // options mirror what Configure sets for the fixture's own connections.
  std::string SettingsFile() {
    const std::string file = (dir_.path() / "live.json").string();
    std::vector<std::string> args{"settings",
                                  file,
                                  "host=" + U8(target_.host),
                                  "port=" + std::to_string(target_.port),
                                  "user=" + U8(target_.user),
                                  "database=" + U8(database_),
                                  "password=-"};
    if (target_.trust) {
      args.push_back("encrypt=1");
      args.push_back("trust=1");
    }
    if (target_.password.empty()) args.push_back("--empty-password");
    // ASSERT_EQ needs a function returning void, so this one records the failure and still returns
    // the path.
    EXPECT_EQ(Tool(args, U8(target_.password) + "\n"), 0) << err_.str();
    return file;
  }
  // Count gives -1 when it gets no number, which can never equal a count taken by SQLite.
  void ExpectEveryRow() {
    for (const auto& [table, rows] : source_) EXPECT_EQ(Count(kr::FromUtf8(table)), rows) << table;
  }

  krtest::TempDir dir_;
  std::map<std::string, long long> source_;
  std::ostringstream out_, err_;
};

// Row counts come from SQLite, but the five foreign keys are a fixed number that must follow any
// change to the example.
TEST_F(LiveCopy, TheExampleArrivesWithEveryRow) {
  Guarded([&] {
    const std::string settings = SettingsFile();
    const int rc = Tool({"copy", kExample, "--to", settings, "--database", U8(database_), "--quiet"});
    ASSERT_EQ(rc, 0) << err_.str() << out_.str();
    ExpectEveryRow();
    // Keys and indexes came along: the copy's tables can be read in chunks and tracked.
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM sys.foreign_keys"), u"5");
    // Counted per copied table: some engines list other databases' indexes
    // in sys.indexes too.
    for (const auto& entry : source_)
      EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM sys.indexes WHERE is_primary_key = 1 AND object_id = OBJECT_ID(N'" +
                       kr::EscapeLiteral(kr::QuoteIdentifier(u"dbo") + u"." + kr::QuoteIdentifier(kr::FromUtf8(entry.first))) +
                       u"')"),
                u"1")
          << entry.first;
  });
}

// sqlcmd runs a script with QUOTED_IDENTIFIER OFF unless told otherwise, and
// with -b stops at the first batch the server refuses.
TEST_F(LiveCopy, TheScriptRunsUnderSqlcmdSettings) {
  Guarded([&] {
    const std::string script = (dir_.path() / "shop-mssql.sql").string();
    // This call only writes the file; the tables appear when the batches below are run.
    ASSERT_EQ(Tool({"copy", kExample, "--to", "script:" + script, "--quiet"}), 0) << err_.str();
    std::ifstream in(script);
    ASSERT_TRUE(in) << script;
    std::vector<std::string> batches;
    std::string line, batch;
    while (std::getline(in, line)) {
      // getline leaves the carriage return of a CRLF ending in place; it is dropped so that
      // batches hold plain newlines.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // GO is a separator for the client, not a statement for the server, so it is cut out here.
      // Trimming and upper-casing make a line such as "  go " count as well.
      if (U8(kr::ToUpper(kr::Trim(kr::FromUtf8(line)))) == "GO") {
        batches.push_back(batch);
        batch.clear();
      } else {
        batch += line + "\n";
      }
    }
    // Text after the last GO is a batch too, unless it is only blank space.
    if (!kr::Trim(kr::FromUtf8(batch)).empty()) batches.push_back(batch);
    ASSERT_FALSE(batches.empty());

    // The setting belongs to the session, and Run uses the same connection_ for every batch. It
    // therefore holds until a batch changes it.
    Run(u"SET QUOTED_IDENTIFIER OFF");
    for (size_t i = 0; i < batches.size(); ++i) {
      try {
        Run(kr::FromUtf8(batches[i]));
      } catch (CKRException& e) {
        // FAIL returns from the lambda, so later batches and the row check are not run after a
        // refusal.
        FAIL() << "batch " << i + 1 << " of " << batches.size() << " was refused: " << U8(e.GetErrMessage()) << "\n"
               << batches[i].substr(0, 600);
      }
    }
    ExpectEveryRow();
  });
}

}  // namespace
