// The main job at size: 100,000 and 1,000,000 rows of an SQLite table copied
// into a T-SQL script through the library's catalog, table and table data
// cursor, beside `sqlite3 FILE .dump` of the same file in the same run.
// Counters: rows per second of the whole copy; microseconds per row spent
// inside the table data cursor's calls less the script target's own writing
// (the library's work); seconds of the copy and of the dump, and their ratio;
// the peak resident memory of the copy.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Copy.h"
#include "frame/KRModule.h"

namespace {

namespace fs = std::filesystem;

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
std::string SourceDatabase(int64_t rows) {
  static std::map<int64_t, std::string> made;
  auto& path = made[rows];
  if (path.empty()) path = [rows] {
    std::string file = (Folder() / ("source-" + std::to_string(rows) + ".db")).string();
    fs::remove(file);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create the source database");
    const std::string sql =
        "CREATE TABLE sale (id INTEGER PRIMARY KEY, customer VARCHAR(40) NOT NULL, price DECIMAL(10,2) NOT NULL, "
        "quantity INTEGER, sold DATETIME, note TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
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

// The peak resident memory since the last reset, in MB (0 where the system
// does not tell).
double PeakResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// Starts the peak over from the memory in use now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Seconds `sqlite3 FILE .dump` takes to write the same rows as SQL text into a
// file; 0 when no sqlite3 program is at hand.
double DumpSeconds(const std::string& source) {
  const std::string out = (Folder() / "dump.sql").string();
  const std::string command = "sqlite3 '" + source + "' .dump > '" + out + "'";
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fs::remove(out);
  return rc == 0 ? s : 0;
}

void CopyToScript(benchmark::State& state) {
  KRMSSQLInit(u"");
  const std::string source = SourceDatabase(state.range(0));
  const std::string script = (Folder() / "copy.sql").string();
  double rows = 0, libraryMicros = 0, seconds = 0, bytes = 0, dump = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dump += DumpSeconds(source);
    ResetPeak();
    state.ResumeTiming();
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
    peak = std::max(peak, PeakResidentMB());
  }
  state.counters["rows_per_s"] = benchmark::Counter(rows / seconds);
  state.counters["library_us_per_row"] = benchmark::Counter(libraryMicros / rows);
  state.counters["script_MB"] = benchmark::Counter(bytes / state.iterations() / 1e6);
  state.counters["copy_s"] = benchmark::Counter(seconds / state.iterations());
  state.counters["dump_s"] = benchmark::Counter(dump / state.iterations());
  if (dump > 0) state.counters["copy_per_dump"] = benchmark::Counter(seconds / dump);
  state.counters["peak_rss_MB"] = benchmark::Counter(peak);
  fs::remove(script);
  KRMSSQLDestroy();
}

}  // namespace

BENCHMARK(CopyToScript)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);
