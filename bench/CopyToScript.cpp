// The main job at size: 1,000,000 rows of an SQLite table copied into a T-SQL
// script through the library's catalog, table and table data cursor.
// Counters: rows per second of the whole copy, and microseconds per row spent
// inside the table data cursor's calls less the script target's own writing
// (the library's work).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Copy.h"
#include "frame/KRModule.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kRows = 1000000;

fs::path Folder() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("krmssql-bench-copy-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A table of the common column kinds: identity key, text, exact number,
// whole number, date-time, nullable text with apostrophes and non-Latin text.
std::string SourceDatabase() {
  static std::string path = [] {
    std::string file = (Folder() / "source.db").string();
    fs::remove(file);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create the source database");
    const std::string sql =
        "CREATE TABLE sale (id INTEGER PRIMARY KEY, customer VARCHAR(40) NOT NULL, price DECIMAL(10,2) NOT NULL, "
        "quantity INTEGER, sold DATETIME, note TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) +
        ") INSERT INTO sale SELECT i, 'Customer ' || (i % 5000), (i % 100000) / 100.0, i % 17, "
        "datetime(1700000000 + i * 37, 'unixepoch'), CASE WHEN i % 3 = 0 THEN NULL WHEN i % 3 = 1 THEN 'O''Brien' "
        "ELSE 'Grüße, 東京' END FROM n;";
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      sqlite3_close(db);
      throw std::runtime_error(msg);
    }
    sqlite3_close(db);
    return file;
  }();
  return path;
}

void CopyToScript_1M(benchmark::State& state) {
  KRMSSQLInit(u"");
  const std::string source = SourceDatabase();
  const std::string script = (Folder() / "copy.sql").string();
  double rows = 0, libraryMicros = 0, seconds = 0, bytes = 0;
  for (auto _ : state) {
    krtool::CopyOptions o;
    o.source = source;
    o.target = "script:" + script;
    o.quiet = true;
    std::ostringstream out, err;
    krtool::CopyReport report;
    if (krtool::RunCopy(o, out, err, &report) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    for (const auto& t : report.tables) rows += static_cast<double>(t.rows);
    libraryMicros += (report.cursorSeconds - report.scriptSeconds) * 1e6;
    seconds += report.seconds;
    bytes += static_cast<double>(fs::file_size(script));
  }
  state.counters["rows_per_s"] = benchmark::Counter(rows / seconds);
  state.counters["library_us_per_row"] = benchmark::Counter(libraryMicros / rows);
  state.counters["script_MB"] = benchmark::Counter(bytes / state.iterations() / 1e6);
  fs::remove(script);
  KRMSSQLDestroy();
}

}  // namespace

BENCHMARK(CopyToScript_1M)->Unit(benchmark::kSecond)->Iterations(1);
