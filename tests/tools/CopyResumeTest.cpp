// A copy into a server that stops half-way, continued with --resume: every
// row arrives once, complete tables are kept, and the stop message says what
// is where.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Copy.h"
#include "CopyTestSupport.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "support/FakeServer.h"

namespace {

using kr::test::AsRun;
using kr::test::ColumnsResult;

// a: an integer key; b: no key; c: a key of two integers, its rows written in
// another order than the key's.
const char* const kSource =
    "CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT); CREATE INDEX a_v ON a (v);"
    "CREATE TABLE b (x INTEGER, v TEXT);"
    "CREATE TABLE c (k1 INTEGER, k2 INTEGER, v TEXT, PRIMARY KEY (k1, k2));"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
    "  INSERT INTO a SELECT i, 'a' || i FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 130)"
    "  INSERT INTO b SELECT i % 3, 'b' || i FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
    "  INSERT INTO c SELECT i % 7, i, 'c' || i FROM n ORDER BY i DESC;";

const std::map<std::string, int> kRows = {{"a", 150}, {"b", 130}, {"c", 150}};

struct StopCase {
  const char* name;
  const char* table;  // the table whose insert is refused
  int insert;         // the refused insert into it, from 1
  const char* said;   // what the stop message says of the tables
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// What a server holds after a run: tables made and the rows of each, by value.
struct Held {
  std::set<std::string> tables;
  std::map<std::string, std::vector<std::string>> rows;  // table -> values of column v
  std::map<std::string, int> deletes;
};

// Adds the statements the server took (the refused one left out) to what it holds.
void Take(const krtest::FakeServer& server, const StopCase* stop, Held& held) {
  std::map<std::string, int> inserts;
  const std::regex create(R"(^CREATE TABLE \[dbo\]\.\[([a-z]+)\])"), insert(R"(^ ?INSERT INTO \[dbo\]\.\[([a-z]+)\])"),
      erase(R"(^DELETE FROM \[dbo\]\.\[([a-z]+)\]$)"), value(R"(N'([abc][0-9]+)')");
  for (const auto& s : server.Statements()) {
    const std::string text = AsRun(s);
    std::smatch m;
    if (std::regex_search(text, m, create)) held.tables.insert(m[1]);
    if (std::regex_search(text, m, erase)) {
      held.rows[m[1]].clear();
      ++held.deletes[m[1]];
    }
    if (!std::regex_search(text, m, insert)) continue;
    const std::string table = m[1];
    if (stop != nullptr && table == stop->table && ++inserts[table] == stop->insert) continue;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), value); it != std::sregex_iterator(); ++it)
      held.rows[table].push_back((*it)[1]);
  }
}

class CopyResume : public kr::test::CopyToolTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    CopyToolTest::SetUp();
    source_ = (dir_.path() / "source.sql").string();
    std::ofstream(source_) << kSource;
    settings_.SetHostName(u"db.local");
    settings_.SetHostPort(1433);
    settings_.SetUserName(u"sa");
    settings_.SetUserPass(u"p@ss");
    settings_.SetConnectionType(CT_TCPIP);
  }
  krtool::CopyOptions Options(krtest::FakeServer& server) {
    krtool::CopyOptions o;
    o.source = source_;
    o.settings = &settings_;
    o.quiet = true;
    o.onTableCreated = [&server](const krtool::CatalogTable& t) {
      const KRString name = u"N'" + t.name + u"'";
      server.OnMatch(
          [name](const KRString& q) { return kr::Contains(q, u"INFORMATION_SCHEMA.COLUMNS") && kr::Contains(q, name); },
          ColumnsResult(t));
    };
    return o;
  }

  std::string source_;
  CKRMSSQLDatabaseConnectionInfo settings_;
};

TEST_P(CopyResume, EveryRowArrivesOnce) {
  const StopCase& c = GetParam();
  Held held;
  {
    krtest::FakeServer server;
    int inserts = 0;
    const KRString prefix = u" INSERT INTO [dbo].[" + kr::FromUtf8(c.table) + u"]";
    server.FailMatch([&, prefix](const KRString& s) { return kr::StartsWith(s, prefix) && ++inserts == c.insert; },
                     kr::ado::DB_E_ERRORSINCOMMAND, u"The connection was lost.");
    std::ostringstream out, err;
    ASSERT_EQ(krtool::RunCopy(Options(server), out, err), 1) << err.str();
    EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("--resume"), std::string::npos) << err.str();
    Take(server, &c, held);
  }

  // The second server holds what the first run left.
  krtest::FakeServer server;
  krtest::ResultSet tables = krtest::ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"});
  for (const auto& t : held.tables) tables.TextRow({kr::FromUtf8(t), u"dbo"});
  server.OnMatch([](const KRString& q) { return kr::Contains(q, u"INFORMATION_SCHEMA.TABLES"); }, tables);
  for (const auto& t : held.tables) {
    const KRString table = u"[dbo].[" + kr::FromUtf8(t) + u"]";
    const auto& rows = held.rows[t];
    server.On(u"SELECT COUNT_BIG(*) FROM " + table,
              krtest::ResultSet::Columns({u"n"}).TextRow({kr::FromUtf8(std::to_string(rows.size()))}));
    // The highest key among the rows there ("a17" is id 17, "c17" is (17 % 7, 17)).
    long best = -1;
    for (const auto& v : rows) {
      const long i = std::stol(v.substr(1));
      if (best < 0 || (t == "c" ? std::make_pair(i % 7, i) > std::make_pair(best % 7, best) : i > best)) best = i;
    }
    if (best < 0) continue;
    if (t == "a")
      server.On(u"SELECT TOP (1) [id] FROM " + table + u" ORDER BY [id] DESC",
                krtest::ResultSet::Columns({u"id"}).TextRow({kr::FromUtf8(std::to_string(best))}));
    if (t == "c")
      server.On(u"SELECT TOP (1) [k1], [k2] FROM " + table + u" ORDER BY [k1] DESC, [k2] DESC",
                krtest::ResultSet::Columns({u"k1", u"k2"})
                    .TextRow({kr::FromUtf8(std::to_string(best % 7)), kr::FromUtf8(std::to_string(best))}));
  }
  auto o = Options(server);
  o.resume = true;
  std::ostringstream out, err;
  krtool::CopyReport report;
  ASSERT_EQ(krtool::RunCopy(o, out, err, &report), 0) << err.str();
  const std::set<std::string> before = held.tables;
  Take(server, nullptr, held);
  for (const auto& [table, count] : kRows) {
    std::multiset<std::string> values(held.rows[table].begin(), held.rows[table].end());
    EXPECT_EQ(values.size(), static_cast<size_t>(count)) << table;
    for (int i = 1; i <= count; ++i) EXPECT_EQ(values.count(table + std::to_string(i)), 1u) << table << i;
  }
  for (const auto& t : report.tables) EXPECT_TRUE(t.done) << t.name;
  // The index made after the rows is made where it is missing only.
  bool index = false;
  for (const auto& s : server.Statements())
    index = index || kr::StartsWith(s.text, u"IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE object_id = "
                                            u"OBJECT_ID(N'[dbo].[a]') AND name = N'a_v') CREATE");
  EXPECT_TRUE(index);
  // Tables already there are not made again; nothing is dropped.
  for (const auto& s : server.Statements()) {
    EXPECT_EQ(s.text.find(u"DROP TABLE"), KRString::npos) << kr::ToUtf8(s.text);
    for (const auto& t : before)
      EXPECT_FALSE(kr::StartsWith(s.text, u"CREATE TABLE [dbo].[" + kr::FromUtf8(t) + u"]")) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Copy, CopyResume,
    ::testing::Values(
        // c stops after its first 100 rows: it continues after its highest key.
        StopCase{"StoppedInATableWithATwoColumnKey", "c", 2,
                 "complete: a, b; partial: c (100 of 150); not copied: none"},
        // b has no key: it is emptied and copied again; c is made.
        StopCase{"StoppedInATableWithoutKey", "b", 2, "complete: a; partial: b (100 of 130); not copied: c"},
        StopCase{"StoppedInTheFirstTable", "a", 1, "complete: none; partial: none; not copied: a, b, c"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(CopyResumeOptions, AScriptCannotBeContinued) {
  krtool::CopyOptions o;
  o.source = "x.sql";
  o.resume = true;
  std::ostringstream out, err;
  EXPECT_THROW(krtool::RunCopy(o, out, err), std::runtime_error);
}

}  // namespace
