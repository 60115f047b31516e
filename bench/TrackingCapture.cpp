// The cost of change capture on a live server: one-row INSERTs and UPDATEs
// into a table without triggers and into a tracked one, with a history of 0
// and of 10,000 rows of the same table. The goal: a tracked statement costs
// at most twice an untracked one, whatever the size of the history.
//
// Needs a server (KRMSSQL_TEST_SERVER, KRMSSQL_TEST_USER, KRMSSQL_TEST_PASSWORD,
// as the live tests); every benchmark skips without one. It makes and drops
// the database krmssql_capture_bench.

#include <benchmark/benchmark.h>

#include <string>

#include "frame/KRMSSQLException.h"
#include "tracking/TrackingLiveSupport.h"

namespace {

constexpr const char16_t* kDatabase = u"krmssql_capture_bench";
constexpr int kRows = 2000;  // rows updated one by one, and the key range of the inserts

KRString Number(int64_t n) { return kr::FromUtf8(std::to_string(n)); }

// The database, made once: a plain and a tracked table of the same shape,
// and the history store.
CKRMSSQLDatabaseConnection* Database(std::string& error) {
  static std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
  static std::string failure;
  static bool made = false;
  if (!made) {
    made = true;
    try {
      trackinglive::FreshDatabase(kDatabase);
      connection = trackinglive::Connect(kDatabase);
      connection->RunSQL(trackinglive::HistoryStore(u"dbo", true));
      for (const char16_t* table : {u"plain", u"tracked"})
        connection->RunSQL(u"CREATE TABLE [dbo].[" + KRString(table) + u"] ([id] INT NOT NULL PRIMARY KEY, [v] INT NOT NULL)");
    } catch (CKRMSSQLException& e) {
      failure = kr::ToUtf8(e.GetErrString());
      connection.reset();
    }
  }
  error = failure;
  return connection.get();
}

// The table emptied and, for updates, filled with kRows rows, outside the
// triggers' reach (they are dropped and built again around it); the history
// of the tracked table set to `history` rows of keys not in the table.
void Reset(CKRMSSQLDatabaseConnection& c, const KRString& table, int history, bool fill) {
  const bool tracked = table == u"tracked";
  if (tracked)
    for (const char16_t* kind : {u"_ins", u"_upd", u"_del"})
      kr::DropTrackingTrigger(&c, u"dbo", u"tracked" + KRString(kind));
  // TRUNCATE leaves no deleted rows behind for the statements to step over.
  c.RunSQL(u"TRUNCATE TABLE [dbo].[" + table + u"]");
  c.RunSQL(u"TRUNCATE TABLE [dbo].[history_store]");
  // Rows numbered from a cross join of a catalog view, set-based.
  const KRString numbers =
      u"SELECT TOP (%N) ROW_NUMBER() OVER (ORDER BY (SELECT NULL)) AS n FROM sys.all_columns a CROSS JOIN "
      u"sys.all_columns b";
  if (fill)
    c.RunSQL(u"INSERT INTO [dbo].[" + table + u"] ([id], [v]) SELECT n, n FROM (" +
             kr::Replaced(numbers, u"%N", Number(kRows)) + u") N");
  if (history > 0)
    c.RunSQL(u"INSERT INTO [dbo].[history_store] ([timemark], [table_name], [pk_date_src], [pk_date_dest], "
             u"[record_state]) SELECT getdate(), N'tracked', N'<id>' + CAST(1000000 + n AS NVARCHAR(11)) + N'</id>', "
             u"N'<id>' + CAST(1000000 + n AS NVARCHAR(11)) + N'</id>', 3 FROM (" +
             kr::Replaced(numbers, u"%N", Number(history)) + u") N");
  if (tracked) {
    auto info = trackinglive::KeyedTable(u"tracked", {{u"id", u"int"}});
    trackinglive::Track(c, *info, u"tracked");
  }
}

// Arguments: tracked (0/1), history rows (0/10000).
void Statements(benchmark::State& state, bool inserts) {
  std::string error;
  if (!trackinglive::Configured()) {
    state.SkipWithError(trackinglive::kNotConfigured);
    return;
  }
  CKRMSSQLDatabaseConnection* c = Database(error);
  if (c == nullptr) {
    state.SkipWithError(("the benchmark database could not be made: " + error).c_str());
    return;
  }
  const KRString table = state.range(0) ? u"tracked" : u"plain";
  try {
    Reset(*c, table, static_cast<int>(state.range(1)), !inserts);
  } catch (CKRMSSQLException& e) {
    state.SkipWithError(kr::ToUtf8(e.GetErrString()).c_str());
    return;
  }
  int64_t n = 0;
  for (auto _ : state) {
    ++n;
    const KRString id = Number(inserts ? n : 1 + (n - 1) % kRows);
    try {
      c->RunSQL(inserts ? u"INSERT INTO [dbo].[" + table + u"] ([id], [v]) VALUES (" + id + u", 1)"
                        : u"UPDATE [dbo].[" + table + u"] SET [v] = [v] + 1 WHERE [id] = " + id);
    } catch (CKRMSSQLException& e) {
      state.SkipWithError(kr::ToUtf8(e.GetErrString()).c_str());
      break;
    }
  }
  state.SetItemsProcessed(n);
}

void BM_OneRowInserts(benchmark::State& state) { Statements(state, true); }
void BM_OneRowUpdates(benchmark::State& state) { Statements(state, false); }

// Fixed counts, so that the inserts' keys stay in the table's range and each
// run records the same history.
BENCHMARK(BM_OneRowInserts)
    ->ArgsProduct({{0, 1}, {0, 10000}})
    ->ArgNames({"tracked", "history"})
    ->Iterations(kRows)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneRowUpdates)
    ->ArgsProduct({{0, 1}, {0, 10000}})
    ->ArgNames({"tracked", "history"})
    ->Iterations(kRows)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
