// The change-tracking scenarios on a live server: each a table, the
// application's statements, and the history rows they must leave. Skipped
// when no server is configured (see TrackingLiveSupport.h).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "TrackingLiveSupport.h"
#include "frame/KRMSSQLException.h"

namespace {

using trackinglive::KeyColumn;

struct HistoryRow {
  KRString src;
  KRString dest;
  int state;
  bool operator<(const HistoryRow& o) const { return std::tie(src, dest, state) < std::tie(o.src, o.dest, o.state); }
  bool operator==(const HistoryRow& o) const { return src == o.src && dest == o.dest && state == o.state; }
};

void PrintTo(const HistoryRow& r, std::ostream* os) {
  *os << "(" << kr::ToUtf8(r.src) << ", " << kr::ToUtf8(r.dest) << ", " << r.state << ")";
}

struct Scenario {
  const char* label;
  const char16_t* create;  // CREATE TABLE of [dbo].[<table>], named %T
  std::vector<KeyColumn> key;
  std::vector<KRString> before;  // rows the destination already has
  std::vector<KRString> statements;
  std::vector<HistoryRow> history;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.label; }

KRString Id(int n) { return u"<id>" + kr::FromUtf8(std::to_string(n)) + u"</id>"; }
KRString Code(const char16_t* c) { return u"<code>" + KRString(c) + u"</code>"; }

const std::vector<KeyColumn> kIntKey = {{u"id", u"int"}};
const std::vector<KeyColumn> kCodeKey = {{u"code", u"nvarchar", 10}};
const char16_t* const kIntTable = u"CREATE TABLE [dbo].[%T] ([id] INT NOT NULL PRIMARY KEY, [v] INT NULL)";

const std::vector<Scenario> kScenarios = {
    // A one-row key change onto a key the history holds as deleted.
    {"delete_then_key_change_onto_it", kIntTable, kIntKey,
     {u"INSERT INTO [dbo].[%T] VALUES (1, 10), (2, 20), (3, 30)"},
     {u"DELETE FROM [dbo].[%T] WHERE [id] = 2", u"UPDATE [dbo].[%T] SET [id] = 2 WHERE [id] = 1"},
     {{Id(1), Id(1), 3}, {Id(2), Id(2), 2}}},
    {"update_delete_then_key_change", kIntTable, kIntKey,
     {u"INSERT INTO [dbo].[%T] VALUES (1, 10), (2, 20)"},
     {u"UPDATE [dbo].[%T] SET [v] = 11 WHERE [id] = 1", u"DELETE FROM [dbo].[%T] WHERE [id] = 2",
      u"UPDATE [dbo].[%T] SET [id] = 2 WHERE [id] = 1"},
     {{Id(1), Id(1), 3}, {Id(2), Id(2), 2}}},
    {"rename_chain_then_delete", u"CREATE TABLE [dbo].[%T] ([code] NVARCHAR(10) NOT NULL PRIMARY KEY)", kCodeKey,
     {u"INSERT INTO [dbo].[%T] VALUES (N'A'), (N'B')"},
     {u"UPDATE [dbo].[%T] SET [code] = N'C' WHERE [code] = N'B'",
      u"UPDATE [dbo].[%T] SET [code] = N'B' WHERE [code] = N'A'", u"DELETE FROM [dbo].[%T] WHERE [code] = N'C'"},
     {{Code(u"A"), Code(u"A"), 3}, {Code(u"B"), Code(u"B"), 2}}},
    // A key used again after a key change: row 1 updated in place, 2 new.
    {"key_reused_after_key_change", kIntTable, kIntKey, {u"INSERT INTO [dbo].[%T] VALUES (1, 10)"},
     {u"UPDATE [dbo].[%T] SET [id] = 2 WHERE [id] = 1", u"INSERT INTO [dbo].[%T] VALUES (1, 99)"},
     {{Id(1), Id(1), 2}, {Id(2), Id(2), 1}}},
    {"key_reused_by_several_row_update", kIntTable, kIntKey, {u"INSERT INTO [dbo].[%T] VALUES (1, 10), (3, 30)"},
     {u"UPDATE [dbo].[%T] SET [id] = 2 WHERE [id] = 1",
      u"UPDATE [dbo].[%T] SET [id] = CASE WHEN [id] = 3 THEN 1 ELSE [id] END WHERE [id] IN (2, 3)"},
     {{Id(1), Id(1), 2}, {Id(2), Id(2), 1}, {Id(3), Id(3), 3}}},
    // A key set to NULL is a delete; a NULL key that gets a value an insert.
    {"null_key_and_back", u"CREATE TABLE [dbo].[%T] ([id] INT NULL UNIQUE, [v] INT NULL)", kIntKey,
     {u"INSERT INTO [dbo].[%T] VALUES (1, 10)"},
     {u"UPDATE [dbo].[%T] SET [id] = NULL WHERE [id] = 1", u"UPDATE [dbo].[%T] SET [id] = 5 WHERE [id] IS NULL"},
     {{Id(1), Id(1), 3}, {Id(5), Id(5), 1}}},
    {"case_sensitive_keys",
     u"CREATE TABLE [dbo].[%T] ([code] NVARCHAR(10) COLLATE Latin1_General_CS_AS NOT NULL PRIMARY KEY)", kCodeKey,
     {},
     {u"INSERT INTO [dbo].[%T] VALUES (N'abc')", u"INSERT INTO [dbo].[%T] VALUES (N'ABC')"},
     {{Code(u"ABC"), Code(u"ABC"), 1}, {Code(u"abc"), Code(u"abc"), 1}}},
    {"markup_in_keys",
     u"CREATE TABLE [dbo].[%T] ([a] NVARCHAR(20) NOT NULL, [b] NVARCHAR(20) NOT NULL, PRIMARY KEY ([a], [b]))",
     {{u"a", u"nvarchar", 20}, {u"b", u"nvarchar", 20}},
     {},
     {u"INSERT INTO [dbo].[%T] VALUES (N'x</a><b>y', N'z'), (N'x', N'y</a><b>z')"},
     {{u"<a>x</a><b>y&lt;/a&gt;&lt;b&gt;z</b>", u"<a>x</a><b>y&lt;/a&gt;&lt;b&gt;z</b>", 1},
      {u"<a>x&lt;/a&gt;&lt;b&gt;y</a><b>z</b>", u"<a>x&lt;/a&gt;&lt;b&gt;y</a><b>z</b>", 1}}},
};

class LiveTracking : public ::testing::TestWithParam<Scenario> {
 protected:
  // One database a process: the test runner starts each case in its own
  // process, side by side, and they must not drop each other's database.
  static inline const KRString kDatabase = u"krmssql_tracking_live_" + kr::FromUtf8(std::to_string(getpid()));
  static void SetUpTestSuite() {
    if (!trackinglive::Configured()) return;
    try {
      trackinglive::FreshDatabase(kDatabase);
      auto c = trackinglive::Connect(kDatabase);
      // Binary from the start: Babelfish has no COLLATE in ALTER COLUMN, with
      // which the preparation converts a store (tested on its own below).
      c->RunSQL(trackinglive::HistoryStore(u"dbo", true));
    } catch (CKRMSSQLException& e) {
      FAIL() << "the live database could not be made: " << kr::ToUtf8(e.GetErrString());
    }
  }
  static void TearDownTestSuite() {
    try {
      if (trackinglive::Configured()) trackinglive::DropDatabase(kDatabase);
    } catch (CKRMSSQLException& e) {
      ADD_FAILURE() << "the live database could not be dropped: " << kr::ToUtf8(e.GetErrString());
    }
  }
  void SetUp() override {
    if (!trackinglive::Configured()) GTEST_SKIP() << trackinglive::kNotConfigured;
  }
  void RunScenario();
};

// The server's refusal, named, instead of an unknown exception.
template <typename F>
void Step(const char* what, F&& f) {
  try {
    f();
  } catch (CKRMSSQLException& e) {
    FAIL() << what << ": " << kr::ToUtf8(e.GetErrString());
  }
}

TEST_P(LiveTracking, HistorySynchronises) {
  Step("the scenario", [&] { RunScenario(); });
}

void LiveTracking::RunScenario() {
  const Scenario& s = GetParam();
  const KRString table = kr::FromUtf8(s.label);
  auto named = [&](KRString text) { return kr::Replaced(text, u"%T", table); };
  auto c = trackinglive::Connect(kDatabase);
  c->RunSQL(named(s.create));
  for (const KRString& statement : s.before) c->RunSQL(named(statement));
  auto info = trackinglive::KeyedTable(table, s.key);
  trackinglive::Track(*c, *info, table);
  for (const KRString& statement : s.statements) {
    try {
      c->RunSQL(named(statement));
    } catch (CKRMSSQLException& e) {
      FAIL() << "the triggers refused " << kr::ToUtf8(named(statement)) << ": " << kr::ToUtf8(e.GetErrString());
    }
  }
  std::vector<HistoryRow> history;
  for (const auto& row : trackinglive::Rows(*c, u"SELECT [pk_date_src], [pk_date_dest], [record_state] FROM "
                                                u"[dbo].[history_store] WHERE [table_name] = N'" +
                                                    kr::EscapeLiteral(table) + u"'"))
    history.push_back({row[0], row[1], static_cast<int>(kr::ParseInt(row[2]).value_or(-1))});
  std::vector<HistoryRow> expected = s.history;
  std::sort(history.begin(), history.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(history, expected);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LiveTracking, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.label); });

// Floats keep all 17 digits: two keys a last digit apart get two rows.
TEST_F(LiveTracking, FloatKeysAFinalDigitApartGetTwoRows) {
  Step("floats", [&] {
  auto c = trackinglive::Connect(kDatabase);
  c->RunSQL(u"CREATE TABLE [dbo].[floats] ([f] FLOAT NOT NULL PRIMARY KEY)");
  auto info = trackinglive::KeyedTable(u"floats", {{u"f", u"float"}});
  trackinglive::Track(*c, *info, u"floats");
  c->RunSQL(u"INSERT INTO [dbo].[floats] VALUES (0.1), (0.10000000000000002)");
  auto rows = trackinglive::Rows(
      *c, u"SELECT DISTINCT [pk_date_src] FROM [dbo].[history_store] WHERE [table_name] = N'floats'");
  EXPECT_EQ(rows.size(), 2u);
  });
}

// A store made with the database's collation is converted before the
// triggers: its key texts then tell "abc" from "ABC", and it gains the
// index the triggers seek.
TEST_F(LiveTracking, TheStoreIsConvertedToTheBinaryCollation) {
  auto c = trackinglive::Connect(kDatabase);
  Step("schema", [&] {
    c->RunSQL(u"CREATE SCHEMA [conv]");
    c->RunSQL(trackinglive::HistoryStore(u"conv", false));
  });
  try {
    c->RunSQL(kr::HistoryStorePreparation(u"conv"));
  } catch (CKRMSSQLException& e) {
    const KRString message = e.GetErrString();
    if (kr::Contains(message, u"Babelfish"))
      GTEST_SKIP() << "Babelfish differs from SQL Server here: " << kr::ToUtf8(message);
    FAIL() << kr::ToUtf8(message);
  }
  Step("read back", [&] {
    auto collations = trackinglive::Rows(
        *c, u"SELECT [name], [collation_name] FROM sys.columns WHERE [object_id] = "
            u"OBJECT_ID(N'[conv].[history_store]') AND [name] IN (N'pk_date_src', N'pk_date_dest')");
    ASSERT_EQ(collations.size(), 2u);
    for (const auto& row : collations) EXPECT_EQ(row[1], u"Latin1_General_BIN2") << kr::ToUtf8(row[0]);
    EXPECT_EQ(trackinglive::Rows(*c, u"SELECT [name] FROM sys.key_constraints WHERE [parent_object_id] = "
                                     u"OBJECT_ID(N'[conv].[history_store]') AND [type] = 'PK'")
                  .size(),
              1u);
    EXPECT_EQ(trackinglive::Rows(*c, u"SELECT [name] FROM sys.indexes WHERE [object_id] = "
                                     u"OBJECT_ID(N'[conv].[history_store]') AND [name] = N'history_store_dest'")
                  .size(),
              1u);
  });
}

}  // namespace
