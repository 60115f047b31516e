/*
 * Runs the tool's ping, schema, track and changes commands in-process against a scripted server
 * and checks exit codes, printed text and the SQL that was sent. The fixture first stores
 * connection settings in a temporary file, which each later command names as its argument. A test
 * then registers rules that pair a query text with a result set, runs a command, and searches the
 * captured output or the server's statement list. Rules have to be in place before the run that
 * needs them, and more specific ones before wider ones that would match the same query.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Commands.h"
#include "ScriptProvider.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

using krtest::ResultSet;
using kr::ado::Variant;

// The primary key on one column as the catalog views of newer servers report it.
ResultSet CatalogPrimaryKey(const KRString& name, const KRString& column) {
  // TextRow fills the fields by position, so names and values must stay in step, thirteen of each.
  // The row describes a unique primary key with the single key column at ordinal 1, ascending and
  // not merely included.
  return ResultSet::Columns({u"index_name", u"index_id", u"index_type", u"is_primary_key", u"is_unique",
                             u"is_unique_constraint", u"fill_factor", u"filter_definition", u"is_disabled",
                             u"key_ordinal", u"is_descending_key", u"is_included_column", u"column_name"})
      .TextRow({name, u"1", u"1", u"1", u"1", u"0", u"0", u"", u"0", u"1", u"0", u"0", column});
}

// Holds one scripted server and one settings file per test; googletest builds a new fixture object
// for each test, so rules and recorded statements don't carry over. The helpers only register
// answers, and nothing is queried until Run is called.
class LiveCommands : public ::testing::Test {
 protected:
  // The key file variable is set before KRMSSQLInit so that it is in place from the module's
  // start. The settings command must succeed before any other command can use File(); being an
  // ASSERT, its failure keeps the test body from running.
  void SetUp() override {
    setenv("KRMSSQL_KEY_FILE", (dir_.path() / "key").c_str(), 1);
    KRMSSQLInit(u"");
    ASSERT_EQ(Run({"settings", File(), "host=db.local", "user=sa", "database=shop"}), 0) << err_.str();
    // The ping test expects this exact string back after "version: ", so the two have to change
    // together.
    server_.On(u"SELECT @@Version",
               ResultSet::Columns({u"v"}).TextRow({u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)"}));
    server_.On(u"exec sp_databases", ResultSet::Columns({u"DATABASE_NAME"}).TextRow({u"master"}).TextRow({u"shop"}));
  }
  // The module is shut down while its key file variable is still set. The temporary folder
  // outlives this call, since it goes with the fixture object afterwards.
  void TearDown() override {
    KRMSSQLDestroy();
    unsetenv("KRMSSQL_KEY_FILE");
  }
  // Both streams are emptied first, so a search after a call sees the output of that call alone.
  // The result is the exit code: the tests expect 0 for success, 1 when the server's state
  // prevents the work and 2 for wrong arguments.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return krtool::RunCommand(args, out_, err_);
  }
  std::string File() const { return (dir_.path() / "s.json").string(); }
  // Puts all names into one answer under schema dbo. Which names are listed decides whether a
  // command finds a table, and also whether it finds the history store.
  void Tables(std::initializer_list<KRString> names) {
    ResultSet r = ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"});
    for (const auto& n : names) r.TextRow({n, u"dbo"});
    server_.OnMatch([](const KRString& q) { return kr::Contains(q, u"INFORMATION_SCHEMA.TABLES"); }, r);
  }
  // Turns a table description into the rows the server's column query would return, using
  // ScriptCatalog for the layout so that the tests don't repeat it. The rule needs both the view
  // name and the quoted table name, so several tables can each have their own answer.
  void Columns(const KRString& table, const krtool::CatalogTable& t) {
    auto rows = krtool::ScriptCatalog::ColumnRows(t);
    ResultSet r;
    r.fields = rows->Fields();
    // The tables passed in have at least one column, so MoveFirst has a row to stand on.
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
      std::vector<Variant> row;
      for (size_t i = 0; i < r.fields.size(); ++i) row.push_back(rows->Value(static_cast<int32_t>(i)));
      r.rows.push_back(row);
    }
    // The quotes belong to the match: N'customer' does not match inside a longer name such as
    // N'customer_old'. The name is inserted as it is, so it should hold no apostrophe.
    const KRString literal = u"N'" + table + u"'";
    server_.OnMatch(
        [literal](const KRString& q) { return kr::Contains(q, u"INFORMATION_SCHEMA.COLUMNS") && kr::Contains(q, literal); },
        r);
  }

  // The live table finds its primary key on the column through the server's index procedures.
  void PrimaryKey(const KRString& table, const KRString& column) {
    // The index queries name the table in two ways, as a string literal for sp_indexes_rowset and
    // in brackets for the other two, so both forms are prepared.
    const KRString literal = u"N'" + table + u"'";
    const KRString qualified = u"[" + table + u"]";
    // The same key is registered for three different index queries, so the table has its key
    // whichever of them the command sends. The three answers must agree on index name and column.
    server_.OnMatch(
        [qualified](const KRString& q) { return kr::Contains(q, u"sys.index_columns") && kr::Contains(q, qualified); },
        CatalogPrimaryKey(u"PK_" + table, column));
    server_.OnMatch([qualified](const KRString& q) { return kr::Contains(q, u"sp_helpindex") && kr::Contains(q, qualified); },
                    ResultSet::Columns({u"index_name", u"index_description", u"index_keys"})
                        .TextRow({u"PK_" + table, u"clustered, unique, primary key located on PRIMARY", column}));
    // The two names are text, while the flags are added as integer fields, to match the I4 values
    // in the row below.
    ResultSet rows = ResultSet::Columns({u"INDEX_NAME", u"COLUMN_NAME"});
    for (const char16_t* f : {u"UNIQUE", u"PRIMARY_KEY", u"CLUSTERED", u"FILL_FACTOR"})
      rows.fields.push_back({f, kr::ado::adInteger});
    // Values follow the field order: unique, primary key and clustered are 1, and the fill factor
    // is 0.
    rows.Row({Variant::Bstr(u"PK_" + table), Variant::Bstr(column), Variant::I4(1), Variant::I4(1), Variant::I4(1),
              Variant::I4(0)});
    server_.OnMatch(
        [literal](const KRString& q) { return kr::Contains(q, u"sp_indexes_rowset") && kr::Contains(q, literal); }, rows);
  }
  // A table with an identity key and a nullable text column of 80 characters. In the column
  // initialisers the third value is nullability, the fourth the length, the eighth the identity
  // flag and the last the default.
  krtool::CatalogTable Customer() {
    krtool::CatalogTable t;
    t.schema = u"dbo";
    t.name = u"customer";
    t.columns.push_back({u"id", u"int", false, 0, 10, 0, -1, true, {}});
    t.columns.push_back({u"name", u"nvarchar", true, 80, 0, 0, -1, false, {}});
    return t;
  }

  // Holds both the key file and the settings file, so it must exist for as long as commands run.
  krtest::TempDir dir_;
  krtest::FakeServer server_;
  std::ostringstream out_, err_;
};

// All three facts come from the two answers registered in SetUp, so this test adds no rules of its
// own.
TEST_F(LiveCommands, PingNamesVersionGenerationAndDatabases) {
  ASSERT_EQ(Run({"ping", File()}), 0) << err_.str();
  EXPECT_NE(out_.str().find("version: Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)\n"), std::string::npos)
      << out_.str();
  // The version answer carries both the name 2019 and the number 15.0, so this check doesn't tell
  // which of them the generation is taken from.
  EXPECT_NE(out_.str().find("generation: 2019"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("databases: master shop"), std::string::npos) << out_.str();
}

TEST_F(LiveCommands, SchemaListsTablesAndColumns) {
  Tables({u"customer"});
  krtool::CatalogTable t;
  t.schema = u"dbo";
  t.name = u"customer";
  t.columns.push_back({u"id", u"int", false, 0, 10, 0, -1, true, {}});
  // The default is given in the server's stored form, with outer parentheses. The listing is
  // expected to drop those but keep the doubled apostrophe: (N'It''s') becomes N'It''s'.
  t.columns.push_back({u"name", u"nvarchar", true, 80, 0, 0, -1, false, u"(N'It''s')"});
  Columns(u"customer", t);
  ASSERT_EQ(Run({"schema", File()}), 0) << err_.str();
  EXPECT_NE(out_.str().find("table customer\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  id  INT IDENTITY(1,1)"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  name  NVARCHAR(80) NULL  DEFAULT N'It''s'"), std::string::npos) << out_.str();

  const std::string json = (dir_.path() / "schema.json").string();
  // For the JSON form only the exit code and the existence of the file are checked, not its
  // content.
  ASSERT_EQ(Run({"schema", File(), "--json", json}), 0) << err_.str();
  EXPECT_TRUE(std::filesystem::exists(json));
}

TEST_F(LiveCommands, TrackingNeedsATableWithAKey) {
  // The table is listed and has a column, but no index answer is registered, which is what makes
  // it a table without a key.
  Tables({u"log"});
  krtool::CatalogTable t;
  t.schema = u"dbo";
  t.name = u"log";
  t.columns.push_back({u"line", u"nvarchar", true, 200, 0, 0, -1, false, {}});
  Columns(u"log", t);
  EXPECT_EQ(Run({"track", File(), "--table", "log"}), 1);
  EXPECT_NE(err_.str().find("has no primary key or unique index"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"track", File(), "--table", "nosuch"}), 1);
  EXPECT_NE(err_.str().find("has no table nosuch"), std::string::npos) << err_.str();
  // Leaving out the table is a usage error, hence 2, whereas the two refusals above depend on what
  // the server reports and give 1.
  EXPECT_EQ(Run({"track", File()}), 2);
  // Looks through the recorded statements after all three refusals: none of them may have sent any
  // trigger statement.
  for (const auto& s : server_.Statements()) EXPECT_EQ(s.text.find(u"TRIGGER"), KRString::npos) << kr::ToUtf8(s.text);
}

TEST_F(LiveCommands, ChangesNeedTheHistoryStore) {
  // The list has no history_store, so the command has to stop with a message. A chunk of 0 is a
  // usage error instead, hence 2.
  Tables({u"customer"});
  EXPECT_EQ(Run({"changes", File()}), 1);
  EXPECT_NE(err_.str().find("no history store"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"changes", File(), "--chunk", "0"}), 2);
}

TEST_F(LiveCommands, TrackingCreatesTheHistoryStoreAndThreeTriggers) {
  Tables({u"customer"});
  krtool::CatalogTable t;
  t.schema = u"dbo";
  t.name = u"customer";
  t.columns.push_back({u"id", u"int", false, 0, 10, 0, -1, true, {}});
  t.columns.push_back({u"name", u"nvarchar", true, 80, 0, 0, -1, false, {}});
  Columns(u"customer", t);
  // Unlike the PrimaryKey helper, these index rules don't check the table name, which is enough
  // here because customer is the only table listed.
  server_.OnMatch([](const KRString& q) { return kr::Contains(q, u"sys.index_columns"); },
                  CatalogPrimaryKey(u"PK_customer", u"id"));
  server_.OnMatch([](const KRString& q) { return kr::Contains(q, u"sp_helpindex"); },
                  ResultSet::Columns({u"index_name", u"index_description", u"index_keys"})
                      .TextRow({u"PK_customer", u"clustered, unique, primary key located on PRIMARY", u"id"}));
  ResultSet indexRows = ResultSet::Columns({u"INDEX_NAME", u"COLUMN_NAME"});
  indexRows.fields.push_back({u"UNIQUE", kr::ado::adInteger});
  indexRows.fields.push_back({u"PRIMARY_KEY", kr::ado::adInteger});
  indexRows.fields.push_back({u"CLUSTERED", kr::ado::adInteger});
  indexRows.fields.push_back({u"FILL_FACTOR", kr::ado::adInteger});
  indexRows.Row({Variant::Bstr(u"PK_customer"), Variant::Bstr(u"id"), Variant::I4(1), Variant::I4(1), Variant::I4(1),
                 Variant::I4(0)});
  server_.OnMatch([](const KRString& q) { return kr::Contains(q, u"sp_indexes_rowset"); }, indexRows);
  // Fixes the server's clock; the column has no name, as an unaliased expression has none in SQL
  // Server.
  server_.On(u"select getdate()", ResultSet::Columns({u""}).TextRow({u"2026-03-01 11:58:30"}));

  ASSERT_EQ(Run({"track", File(), "--table", "customer"}), 0) << err_.str();
  // Keeps the creating statements in the order sent, so that the checks below can rely on
  // positions: the store first, then the triggers that write to it.
  std::vector<KRString> creates;
  for (const auto& s : server_.Statements())
    if (kr::Contains(s.text, u"CREATE TABLE") || kr::Contains(s.text, u"CREATE TRIGGER")) creates.push_back(s.text);
  // One table and three triggers make four. This must be an ASSERT, since the lines below index up
  // to creates[3].
  ASSERT_EQ(creates.size(), 4u) << out_.str();
  EXPECT_TRUE(kr::StartsWith(creates[0], u"CREATE TABLE [dbo].[history_store] ([timemark] DATETIME NOT NULL"))
      << kr::ToUtf8(creates[0]);
  EXPECT_TRUE(kr::Contains(creates[0], u"PRIMARY KEY  NONCLUSTERED  ([table_name],[pk_date_src])")) << kr::ToUtf8(creates[0]);
  for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(kr::Contains(creates[i], u"customer_krmssql_")) << kr::ToUtf8(creates[i]);
  EXPECT_NE(out_.str().find("tracking dbo.customer"), std::string::npos) << out_.str();
}

// Changes beyond one chunk are read chunk by chunk, each once, also where a
// chunk ends inside a run of one time mark.
TEST_F(LiveCommands, EveryChunkOfChangesIsRead) {
  // history_store is listed this time, so the command goes on to read it.
  Tables({u"customer", u"history_store"});
  Columns(u"customer", Customer());
  PrimaryKey(u"customer", u"id");
  krtool::CatalogTable history;
  history.schema = u"dbo";
  history.name = u"history_store";
  history.columns = {{u"timemark", u"datetime", false, 0, 0, 0, 3, false, {}},
                     {u"table_name", u"nvarchar", false, 50, 0, 0, -1, false, {}},
                     {u"pk_date_src", u"nvarchar", false, 400, 0, 0, -1, false, {}},
                     {u"pk_date_dest", u"nvarchar", false, 400, 0, 0, -1, false, {}},
                     {u"record_state", u"smallint", false, 0, 5, 0, -1, false, {}}};
  Columns(u"history_store", history);
  server_.OnMatch([](const KRString& q) { return kr::Contains(q, u"SELECT DISTINCT [table_name]"); },
                  ResultSet::Columns({u"table_name"}).TextRow({u"customer"}));
  // Source and destination key are the same in each change, and state 3 is the one printed as
  // "deleted".
  auto change = [](const char16_t* when, const char16_t* key, int16_t state) {
    return std::vector<Variant>{Variant::Bstr(when), Variant::Bstr(u"customer"), Variant::Bstr(key),
                                Variant::Bstr(key), Variant::I2(state)};
  };
  auto chunk = [&](std::vector<std::vector<Variant>> rows) {
    ResultSet r = ResultSet::Columns({u"timemark", u"table_name", u"pk_date_src", u"pk_date_dest"});
    r.fields.push_back({u"record_state", kr::ado::adSmallInt});
    r.rows = std::move(rows);
    return r;
  };
  // r2 and r3 share one time mark, and with a chunk of 2 the first chunk ends between them. Going
  // on strictly after 12:00:01.347 would lose r3; going on from it without skipping would list r2
  // twice.
  const auto r1 = change(u"2026-03-01 12:00:00.000", u"<id>1</id>", 3);
  const auto r2 = change(u"2026-03-01 12:00:01.347", u"<id>2</id>", 3);
  const auto r3 = change(u"2026-03-01 12:00:01.347", u"<id>3</id>", 3);
  const auto r4 = change(u"2026-03-01 12:00:02.5", u"<id>4</id>", 3);
  auto chunkQuery = [](const KRString& q) { return kr::Contains(q, u"[history_store]") && kr::Contains(q, u"select top"); };
  // Rules are tried in the order added: the later chunks first.
  server_.OnMatch([=](const KRString& q) { return chunkQuery(q) && kr::Contains(q, u"2026-03-01T12:00:02.5"); }, chunk({r4}));
  // The answer repeats r2, as a query from that time mark onwards would. It fills all three rows
  // asked for, so the reader can't yet know that it has reached the end.
  server_.OnMatch([=](const KRString& q) { return chunkQuery(q) && kr::Contains(q, u"2026-03-01T12:00:01.347'"); }, chunk({r2, r3, r4}));
  // The widest rule, meant for the first query, which has no starting time mark yet. Placed
  // earlier, it could also catch the later queries and return r1 and r2 again.
  server_.OnMatch([=](const KRString& q) { return chunkQuery(q) && kr::Contains(q, u"[table_name]"); }, chunk({r1, r2}));

  ASSERT_EQ(Run({"changes", File(), "--chunk", "2"}), 0) << err_.str();
  const std::string text = out_.str();
  EXPECT_NE(text.find("table customer: 4 changes"), std::string::npos) << text;
  // r3 is the change at risk at the chunk border, so its line is checked in full, milliseconds
  // included.
  EXPECT_NE(text.find("2026-03-01 12:00:01.347  deleted  <id>3</id>"), std::string::npos) << text;
  for (const char* key : {"<id>1</id>", "<id>2</id>", "<id>3</id>", "<id>4</id>"}) {
    const size_t at = text.find(std::string("deleted  ") + key);
    EXPECT_NE(at, std::string::npos) << key << "\n" << text;
    // Searching again from just past the first hit shows that the key is listed once only.
    EXPECT_EQ(text.find(std::string("deleted  ") + key, at + 1), std::string::npos) << key << "\n" << text;
  }
  // The leading line break ties this to the total line; "table customer: 4 changes" alone would
  // not satisfy it.
  EXPECT_NE(text.find("\n4 changes\n"), std::string::npos) << text;
  std::vector<std::string> chunks;
  for (const auto& st : server_.Statements())
    if (chunkQuery(st.text)) chunks.push_back(kr::ToUtf8(st.text));
  // The three queries bring r1 and r2, then r2 to r4 with r2 skipped, then r4 alone, which is
  // already known and ends the reading.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_NE(chunks[0].find("select top 2 "), std::string::npos) << chunks[0];
  // The second chunk starts at the last time mark read and asks for the row it will skip too.
  EXPECT_NE(chunks[1].find("select top 3 "), std::string::npos) << chunks[1];
  // The comparison has to include the last time mark itself, or r3 would never be returned.
  EXPECT_NE(chunks[1].find("[timemark]>="), std::string::npos) << chunks[1];
}

TEST_F(LiveCommands, ChangesAreListedWithTheStatementsThatRepeatThem) {
  Tables({u"customer", u"history_store"});
  Columns(u"customer", Customer());
  PrimaryKey(u"customer", u"id");
  krtool::CatalogTable history;
  history.schema = u"dbo";
  history.name = u"history_store";
  history.columns = {{u"timemark", u"datetime", false, 0, 0, 0, 3, false, {}},
                     {u"table_name", u"nvarchar", false, 50, 0, 0, -1, false, {}},
                     {u"pk_date_src", u"nvarchar", false, 400, 0, 0, -1, false, {}},
                     {u"pk_date_dest", u"nvarchar", false, 400, 0, 0, -1, false, {}},
                     {u"record_state", u"smallint", false, 0, 5, 0, -1, false, {}}};
  Columns(u"history_store", history);
  server_.OnMatch([](const KRString& q) { return kr::Contains(q, u"SELECT DISTINCT [table_name]"); },
                  ResultSet::Columns({u"table_name"}).TextRow({u"customer"}));
  // One insert (state 1) and one delete (state 3), so both kinds of listing appear in one run.
  ResultSet changes = ResultSet::Columns({u"timemark", u"table_name", u"pk_date_src", u"pk_date_dest"});
  changes.fields.push_back({u"record_state", kr::ado::adSmallInt});
  changes.Row({Variant::Bstr(u"2026-03-01 12:00:00.000"), Variant::Bstr(u"customer"), Variant::Bstr(u"<id>1</id>"),
               Variant::Bstr(u"<id>1</id>"), Variant::I2(1)});
  changes.Row({Variant::Bstr(u"2026-03-01 12:00:01.000"), Variant::Bstr(u"customer"), Variant::Bstr(u"<id>2</id>"),
               Variant::Bstr(u"<id>2</id>"), Variant::I2(3)});
  // No --chunk is passed, so the match on 100 also pins the default chunk size.
  server_.OnMatch([](const KRString& q) { return kr::Contains(q, u"select top 100") && kr::Contains(q, u"[history_store]"); },
                  changes);
  // The inserted row is looked up by building the key text from its column and comparing it with
  // the stored one: id 1 gives <id>1</id>. NVARCHAR(11) is wide enough for any int, as -2147483648
  // has 11 characters. There is an answer for key 1 only, since row 2 is deleted.
  server_.OnMatch([](const KRString& q) {
                    return kr::Contains(q, u"[customer] AS [t] WHERE N'<id>'+CAST ([t].[id] AS NVARCHAR(11))+N'</id>' = ") &&
                           kr::Contains(q, u"N'<id>1</id>'");
                  },
                  ResultSet::Columns({u"id", u"name"}).Row({Variant::I4(1), Variant::Bstr(u"Ann O'Brien")}));

  ASSERT_EQ(Run({"changes", File()}), 0) << err_.str();
  const std::string text = out_.str();
  EXPECT_NE(text.find("table customer: 2 changes"), std::string::npos) << text;
  EXPECT_NE(text.find("inserted  <id>1</id>"), std::string::npos) << text;
  // The database name comes from the settings stored in SetUp. The apostrophe in the name must
  // come out doubled, or the printed statement could not be run.
  EXPECT_NE(text.find("INSERT INTO [shop].[dbo].[customer] ([id],[name]) VALUES (1,N'Ann O''Brien')"), std::string::npos)
      << text;
  EXPECT_NE(text.find("deleted  <id>2</id>"), std::string::npos) << text;
  EXPECT_NE(text.find("2 changes\n"), std::string::npos) << text;
}

}  // namespace
