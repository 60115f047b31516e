// Reading 1,000,000 rows of 10 columns through the ODBC layer, beside a plain
// SQLFetch/SQLGetData loop on the same driver (SQLite ODBC) and the same file.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "connection/KRAdo.h"
#include "connection/odbc/OdbcConnection.h"

namespace {

// Must equal the 1000000 written in the INSERT below; the read loops compare their row counts with
// it and throw on a difference.
constexpr int kRows = 1000000;
constexpr int kColumns = 10;

// Returns the first of the listed paths that exists, and throws when there is none, so no
// benchmark runs without a driver.
std::string DriverPath() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                        "/usr/lib/odbc/libsqlite3odbc.so"})
    if (std::filesystem::exists(p)) return p;
  throw std::runtime_error("the SQLite ODBC driver (libsqliteodbc) is not installed");
}

// The database file, built once per run in a temporary folder.
class Database {
 public:
  Database() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "krmssql-bench-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs the string's own writable buffer, and
    // tmpl holds the real folder name only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    connection_ = "Driver={" + DriverPath() + "};Database=" + (dir_ / "bench.db").string();
    kr::odbc::OdbcConnection c;
    c.Open(kr::FromUtf8(connection_), u"", u"", 0);
    c.Execute(u"CREATE TABLE b (c0 integer, c1 integer, c2 bigint, c3 float, c4 varchar(20), c5 varchar(20), "
              u"c6 integer, c7 float, c8 varchar(10), c9 integer)",
              kr::ado::adExecuteNoRecords);
    // Row 3 becomes 3, 6, 3000009, 1.5, 'name3', 'x', 3, 1.0, 'abc', -3. The product in c2 passes
    // 10^12 at the last row, beyond 32 bits, so that column is a bigint.
    c.Execute(u"INSERT INTO b WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000) "
              u"SELECT i, i * 2, i * 1000003, i * 0.5, 'name' || i, 'x', i % 7, i / 3.0, 'abc', -i FROM s",
              kr::ado::adExecuteNoRecords);
    c.Close();
  }
  ~Database() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& connection() const { return connection_; }

 private:
  std::filesystem::path dir_;
  std::string connection_;
};

// The database is built by the first call and removed at program exit; later calls return the same
// object.
Database& Db() {
  static Database db;
  return db;
}

void Die(const char* what) { throw std::runtime_error(what); }

// The plain loop: each column read with SQLGetData into a local buffer.
void RunPlain() {
  const std::u16string cs = kr::FromUtf8(Db().connection());
  {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC requires the version to be set on the environment before a connection handle is
    // allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                         SQL_DRIVER_NOPROMPT)))
      Die("connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::u16string sql = u"SELECT * FROM b";
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, (SQLWCHAR*)sql.c_str(), SQL_NTS))) Die("exec");
    int64_t rows = 0, sum = 0;
    SQLBIGINT i;
    double d;
    char16_t text[512];
    SQLLEN ind;
    // The loop ends on an error just as it does at the end of the data; the row count check
    // afterwards tells the two apart.
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      for (SQLUSMALLINT c = 1; c <= kColumns; ++c) {
        // ODBC numbers columns from 1, so 4 and 8 are the floats c3 and c7, and 5, 6 and 9 are the
        // texts c4, c5 and c8. The rest are read as 64-bit integers.
        if (c == 4 || c == 8) {
          SQLGetData(stmt, c, SQL_C_DOUBLE, &d, sizeof d, &ind);
          sum += static_cast<int64_t>(d);
        } else if (c == 5 || c == 6 || c == 9) {
          SQLGetData(stmt, c, SQL_C_WCHAR, text, sizeof text, &ind);
          // For wide text the indicator is a length in bytes: 'abc' adds 6. The longest value,
          // 'name1000000', fits the 512-unit buffer easily.
          sum += ind;
        } else {
          SQLGetData(stmt, c, SQL_C_SBIGINT, &i, sizeof i, &ind);
          sum += i;
        }
      }
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
    if (rows != kRows) Die("row count");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // The order is fixed by ODBC: the connection must be closed before its handle is freed, and
    // the environment goes last.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

void PlainSqlFetch(benchmark::State& state) {
  for (auto _ : state) RunPlain();
  state.counters["rows"] = kRows;
}

// glibc counts large blocks obtained by mmap separately from the arena, so both figures are added;
// a big row buffer could otherwise be missed.
size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Through the layer: a client-side recordset (all rows buffered), then every
// value of every row read as a Variant.
void RunLayerClient(double& heapPerRow, double& dataPerRow) {
  const KRString cs = kr::FromUtf8(Db().connection());
  {
    auto conn = std::make_shared<kr::odbc::OdbcConnection>();
    conn->Open(cs, u"", u"", 0);
    kr::ado::ConnectionPtr ref(conn);
    kr::ado::Recordset rs;
    rs.SetCursorLocation(kr::ado::adUseClient);
    // The two heap readings enclose only Open, which buffers the whole result on the client, so
    // their difference is the cost of the stored rows.
    const size_t before = HeapInUse();
    rs.Open(u"SELECT * FROM b", ref, kr::ado::adOpenStatic, kr::ado::adLockOptimistic, kr::ado::adCmdText);
    const size_t after = HeapInUse();
    int64_t rows = 0, sum = 0;
    size_t data = 0;
    while (!rs.IsEOF()) {
      // Columns count from 0 here, against 1 in the plain loop.
      for (int32_t c = 0; c < kColumns; ++c) {
        kr::ado::Variant v = rs.GetValue(c);
        // Adds up the bare size of the values to set against the heap figure: two bytes per UTF-16
        // unit, 8 for a double or 64-bit integer, 4 for anything else. The text 'name12' counts as
        // 12.
        switch (v.vt()) {
          case kr::ado::VT_BSTR: data += v.Text().size() * 2; sum += static_cast<int64_t>(v.Text().size()); break;
          case kr::ado::VT_R8: data += 8; sum += static_cast<int64_t>(v.AsDouble()); break;
          case kr::ado::VT_I8: data += 8; sum += v.AsInt64(); break;
          default: data += 4; sum += v.AsInt64(); break;
        }
      }
      rs.MoveNext();
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
    if (rows != kRows) Die("row count");
    heapPerRow = static_cast<double>(after - before) / kRows;
    dataPerRow = static_cast<double>(data) / kRows;
  }
}

void LayerClientRecordset(benchmark::State& state) {
  double heapPerRow = 0, dataPerRow = 0;
  // Both figures are overwritten on each pass, so the counters show the last iteration, not an
  // average.
  for (auto _ : state) RunLayerClient(heapPerRow, dataPerRow);
  state.counters["heap_bytes_per_row"] = heapPerRow;
  state.counters["data_bytes_per_row"] = dataPerRow;
  // What a Variant per cell would hold before any text is counted.
  state.counters["variant_cells_bytes_per_row"] =
      static_cast<double>(kColumns * sizeof(kr::ado::Variant) + sizeof(std::vector<kr::ado::Variant>));
}

// Through the layer with a server-side (streaming) recordset: bounded memory.
void LayerServerRecordset(benchmark::State& state) {
  // Fetching the connection string before the loop also builds the database there, outside the
  // timed part.
  const KRString cs = kr::FromUtf8(Db().connection());
  for (auto _ : state) {
    auto conn = std::make_shared<kr::odbc::OdbcConnection>();
    conn->Open(cs, u"", u"", 0);
    kr::ado::ConnectionPtr ref(conn);
    kr::ado::Recordset rs;
    // The cursor location is chosen before Open, as in the client version; only the heap readings
    // are left out here, since the rows are not all held.
    rs.SetCursorLocation(kr::ado::adUseServer);
    rs.Open(u"SELECT * FROM b", ref, kr::ado::adOpenForwardOnly, kr::ado::adLockReadOnly, kr::ado::adCmdText);
    int64_t rows = 0, sum = 0;
    while (!rs.IsEOF()) {
      for (int32_t c = 0; c < kColumns; ++c) {
        const kr::ado::Variant v = rs.GetValue(c);
        // Everything but text is read through AsInt64, the floats included.
        sum += v.vt() == kr::ado::VT_BSTR ? static_cast<int64_t>(v.Text().size()) : v.AsInt64();
      }
      rs.MoveNext();
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
    if (rows != kRows) Die("row count");
  }
}

// Both loops in turn, so a change of machine load hits both alike; the
// time reported is the layer's, the counter the ratio of the sums.
void Interleaved(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double plain = 0, layer = 0, heap = 0, data = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    RunPlain();
    auto t1 = Clock::now();
    RunLayerClient(heap, data);
    auto t2 = Clock::now();
    plain += std::chrono::duration<double>(t1 - t0).count();
    layer += std::chrono::duration<double>(t2 - t1).count();
    // Hands the benchmark the layer's time alone, which takes effect through UseManualTime at the
    // registration.
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["plain_s"] = plain / static_cast<double>(state.iterations());
  state.counters["layer_s"] = layer / static_cast<double>(state.iterations());
  // The ratio is taken from the sums, not averaged per iteration: 10 s plain and 15 s layer over 5
  // iterations give 2, 3 and 1.5.
  state.counters["layer_over_plain"] = layer / plain;
}

}  // namespace

BENCHMARK(Interleaved)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(PlainSqlFetch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LayerClientRecordset)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LayerServerRecordset)->Unit(benchmark::kMillisecond)->Iterations(3);
