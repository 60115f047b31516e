// Against a live server, when one is configured (KRMSSQL_TEST_SERVER=host[,port],
// KRMSSQL_TEST_USER, KRMSSQL_TEST_PASSWORD; KRMSSQL_TEST_TRUST=1 to encrypt):
//
// - bulk insertion and chunked reading through the table data cursor and the
//   ODBC layer, beside a plain ODBC loop that sends the very statements the
//   library sent (recorded on a first pass) with the same parameters, bound
//   with the C and SQL types the library binds and kept bound between runs:
//   rows per second for both, and the library's own CPU time per row (process
//   CPU of the library's pass less that of the plain pass).
// The capture cost of the change-tracking triggers has its own benchmark
// (TrackingCapture.cpp).
//
// Each benchmark runs in a database of its own, made and dropped by it. Without
// a server every benchmark is skipped with a message naming the variables.

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KRCoreMSSQL.h"
#include "connection/odbc/OdbcConnection.h"
#include "connection/odbc/OdbcConnectionString.h"

namespace {

using Clock = std::chrono::steady_clock;

// The bulk pass writes ids 1 to 20000 in 20000 / 1000 = 20 batches, so kRows has to stay a
// multiple of kBatch. Otherwise the last batch runs past kRows and the row check fails. The fill
// statement of ChunkedReading repeats the 20000 as a literal, so both change together.
constexpr int kRows = 20000;       // rows of the bulk and read benchmarks
constexpr int kBatch = 1000;       // rows the host hands over per Update(1)
constexpr unsigned kChunk = 1000;  // rows per chunk of the chunked read
// Columns c0 to c9 of kCreateBench. The row buffers, the selection loop and the chunked read all
// index up to this count.
constexpr int kColumns = 10;

const char* const kNoServer =
    "no live server configured: set KRMSSQL_TEST_SERVER, KRMSSQL_TEST_USER and KRMSSQL_TEST_PASSWORD";

// CPU time of the whole process, all threads included. Time spent waiting for the server does not
// count, so the figure separates client work from server and network time.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// An unset variable and one set to nothing both come back as an empty string, so callers test only
// for emptiness.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Only the server name decides. A missing user or password shows up later, as a failed connection
// rather than a skip.
bool Configured() { return !Env("KRMSSQL_TEST_SERVER").empty(); }

// ---------------------------------------------------------------------------
// What the library sent, so that the plain loop can send the same.

struct SentParameter {
  int32_t type = 0;  // the command's declared type
  int32_t size = 0;
  uint8_t precision = 0, scale = 0;
  kr::ado::Variant value;
};

// One statement in the order the library sent it. Replay prepares it when command is true and
// executes it directly otherwise.
struct Sent {
  KRString text;
  bool command = false;  // a command with parameters (else a batch)
  std::vector<SentParameter> parameters;
};

struct Recorder {
  bool on = false;
  std::vector<Sent> statements;
};
// One list for the process: RecordingConnection writes it and the benchmarks read it. They switch
// it on for the first pass only, so that the measured pass does not pay for copying statements and
// the list holds one pass, not two.
Recorder& Record() {
  static Recorder r;
  return r;
}

// The library's catalog questions about the benchmark's own tables, for an
// engine that lacks the index procedures (used only while the library asks them): the answer is the table's primary
// key on its first column. Everything else goes to the server.
std::map<KRString, KRString>& KnownKeys() {
  // Filled by a benchmark before it loads its table, because the index questions come while the
  // library reads the catalog.
  static std::map<KRString, KRString> keys;  // table -> key column
  return keys;
}

// A null result means the question is not one of these and has to go to the server. Otherwise the
// caller returns the prepared rows and sends nothing, so the question is not recorded for the
// plain loop either.
std::unique_ptr<kr::ado::Rows> IndexAnswer(const KRString& text) {
  const bool help = text.find(u"sp_helpindex") != KRString::npos;
  const bool rowset = text.find(u"sp_indexes") != KRString::npos;
  if (!help && !rowset) return nullptr;
  for (const auto& [table, column] : KnownKeys()) {
    // The closing quote or bracket belongs to the match, so a longer name such as bench_rows2 is
    // not taken for bench_rows.
    if (text.find(u"'" + table + u"'") == KRString::npos && text.find(u"[" + table + u"]") == KRString::npos) continue;
    using kr::ado::Variant;
    std::vector<kr::ado::FieldInfo> fields;
    auto field = [&](const char16_t* name, int32_t type) {
      kr::ado::FieldInfo f;
      f.name = name;
      f.type = type;
      fields.push_back(f);
    };
    std::vector<kr::ado::BufferedRows::Row> rows;
    // The two procedures answer in different shapes. sp_helpindex gives one row per index with its
    // key columns in a single text; the rowset form gives one row per key column, with the index
    // properties as integers (1, 1, 1 for unique, primary and clustered, 0 for the fill factor).
    if (help) {
      field(u"index_name", kr::ado::adVarWChar);
      field(u"index_description", kr::ado::adVarWChar);
      field(u"index_keys", kr::ado::adVarWChar);
      rows.push_back({Variant::Bstr(u"PK_" + table), Variant::Bstr(u"clustered, unique, primary key located on PRIMARY"),
                      Variant::Bstr(column)});
    } else {
      field(u"INDEX_NAME", kr::ado::adVarWChar);
      field(u"COLUMN_NAME", kr::ado::adVarWChar);
      for (const char16_t* f : {u"UNIQUE", u"PRIMARY_KEY", u"CLUSTERED", u"FILL_FACTOR"}) field(f, kr::ado::adInteger);
      rows.push_back({Variant::Bstr(u"PK_" + table), Variant::Bstr(column), Variant::I4(1), Variant::I4(1),
                      Variant::I4(1), Variant::I4(0)});
    }
    return std::make_unique<kr::ado::BufferedRows>(std::move(fields), std::move(rows));
  }
  return nullptr;
}

// The row count the cursor asks for, from the table itself on an engine that
// lacks the partition statistics view.
KRString CountStandIn(const KRString& text) {
  // Text that does not ask for the partition statistics, or names no known table, passes through
  // unchanged. For bench_rows, a query holding N'[dbo].[bench_rows]' is replaced as a whole by a
  // COUNT_BIG over that table.
  if (text.find(u"sys.dm_db_partition_stats") == KRString::npos) return text;
  for (const auto& [table, column] : KnownKeys())
    if (text.find(u"N'[dbo].[" + table + u"]'") != KRString::npos) return u"SELECT COUNT_BIG(*) FROM [dbo].[" + table + u"]";
  return text;
}

// Wraps a real ODBC connection. Each of the three ways of running a statement first tries
// IndexAnswer, then notes the text, then forwards to the inner connection, so the recorded order
// is the order of sending.
class RecordingConnection : public kr::ado::Connection {
 public:
  void Open(const KRString& cs, const KRString& user, const KRString& password, int options) override {
    // The timeouts are kept by the base class and handed over here, before the inner connection
    // opens, so that it connects with what the library asked for.
    inner_->SetCommandTimeout(GetCommandTimeout());
    inner_->SetConnectionTimeout(GetConnectionTimeout());
    inner_->SetCursorLocation(GetCursorLocation());
    inner_->Open(cs, user, password, options);
  }
  void Close() override { inner_->Close(); }
  int GetState() override { return inner_->GetState(); }
  KRString GetDefaultDatabase() override { return inner_->GetDefaultDatabase(); }
  void SetDefaultDatabase(const KRString& name) override { inner_->SetDefaultDatabase(name); }
  void SetCursorLocation(int location) override {
    // Set on both objects: the base keeps the value that Open reads back, and the inner connection
    // is the one that acts on it.
    kr::ado::Connection::SetCursorLocation(location);
    inner_->SetCursorLocation(location);
  }
  std::unique_ptr<kr::ado::Rows> ExecuteRows(const KRString& text, int options) override {
    if (auto answer = IndexAnswer(text)) return answer;
    // Noted before CountStandIn, so the list holds the library's own wording.
    Note(text, nullptr);
    return inner_->ExecuteRows(CountStandIn(text), options);
  }
  std::unique_ptr<kr::ado::Rows> OpenRows(const KRString& source, int cursorType, int lockType, int options,
                                          int location) override {
    if (auto answer = IndexAnswer(source)) return answer;
    Note(source, nullptr);
    return inner_->OpenRows(CountStandIn(source), cursorType, lockType, options, location);
  }
  std::unique_ptr<kr::ado::Rows> ExecuteCommand(const kr::ado::Command& command, int options) override {
    if (auto answer = IndexAnswer(command.GetCommandText())) return answer;
    Note(command.GetCommandText(), &command);
    return inner_->ExecuteCommand(command, options);
  }

 private:
  // Parameter values are taken before the command runs. The library may use one command object
  // again with new values, and each run needs an entry of its own for the replay.
  static void Note(const KRString& text, const kr::ado::Command* command) {
    if (!Record().on) return;
    Sent s;
    s.text = text;
    if (command != nullptr) {
      s.command = true;
      for (const auto& p : command->Parameters())
        s.parameters.push_back({p->GetType(), p->GetSize(), p->GetPrecision(), p->GetNumericScale(), p->GetValue()});
    }
    Record().statements.push_back(std::move(s));
  }
  std::shared_ptr<kr::odbc::OdbcConnection> inner_ = std::make_shared<kr::odbc::OdbcConnection>();
};

class RecordingProvider : public kr::ado::Provider {
 public:
  // Every connection the library asks for while this provider is installed is wrapped, including
  // the administrative one of Scratch. The recording flag, not the choice of connection, keeps
  // set-up statements out of the list.
  kr::ado::ConnectionPtr CreateConnection() override {
    return kr::ado::ConnectionPtr(std::make_shared<RecordingConnection>());
  }
};

// ---------------------------------------------------------------------------
// The library side: settings, a database of the benchmark's own, live tables.

template <typename T, int32_t (*Free)(T**)>
struct Owned {
  // Left public because the library's factory functions fill it through its address. Copying is
  // deleted, since two owners would free the same object.
  T* p = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) Free(&p);
  }
  T* operator->() const { return p; }
  T* get() const { return p; }
};
using Connection = Owned<CKRDatabaseConnection, FreeDBConnect>;
using ConnectionInfo = Owned<CKRDatabaseConnectionInfo, FreeDBConnectInfo>;
using TableSet = Owned<CKRTableSet, FreeDBTableSet>;
using Table = Owned<CKRTable, FreeDBTable>;
using Recordset = Owned<CKRRecordset, FreeDBRecordSet>;

// Splits the server variable at its comma: "db1,1444" gives comma = 3, host "db1" and port 1444.
// Without a comma, substr(0, npos) keeps the whole name and the port is 1433. A port that does not
// start with a number makes std::stoi throw, which the benchmark reports as a skip.
void Configure(CKRDatabaseConnectionInfo* base, const KRString& database, CursorLocation location) {
  auto* s = dynamic_cast<CKRMSSQLDatabaseConnectionInfo*>(base);
  if (s == nullptr) throw std::runtime_error("no SQL Server settings");
  const std::string server = Env("KRMSSQL_TEST_SERVER");
  const size_t comma = server.find(',');
  s->SetConnectionType(CT_TCPIP);
  s->SetHostName(kr::FromUtf8(server.substr(0, comma)));
  s->SetHostPort(comma == std::string::npos ? 1433 : std::stoi(server.substr(comma + 1)));
  s->SetUserName(kr::FromUtf8(Env("KRMSSQL_TEST_USER")));
  s->SetUserPass(kr::FromUtf8(Env("KRMSSQL_TEST_PASSWORD")));
  s->SetDatabaseName(database);
  s->SetSchema(u"dbo");
  s->SetCursorLocation(location);
  if (Env("KRMSSQL_TEST_TRUST") == "1") {
    s->SetEncryptFlag(true);
    s->SetTrustServerCertificate(true);
  }
}

// The connection passed in has to be empty, since its pointer is overwritten without freeing an
// earlier object. If Create throws, c already owns the new object and frees it.
void Connect(Connection& c, const KRString& database, CursorLocation location = CL_CLIENT) {
  ConnectionInfo settings;
  if (GetDBConnectInfo(&settings.p) != KR_S_OK || GetDBConnect(&c.p) != KR_S_OK)
    throw std::runtime_error("the library could not create a connection");
  Configure(settings.get(), database, location);
  c->Create(settings.get());
}

std::string Message(CKRException& e) { return kr::ToUtf8(e.GetErrMessage()); }

// A database made for one benchmark and dropped after it.
class Scratch {
 public:
  // Purpose, process id and serial make the name, for example kr_bench_bulk_4711_0, so neither a
  // second process on the server nor a second benchmark in this one meets the same database.
  explicit Scratch(const char* purpose) {
    static int serial = 0;
    name_ = kr::FromUtf8(std::string("kr_bench_") + purpose + "_" + std::to_string(getpid()) + "_" +
                         std::to_string(serial++));
    Connect(admin_, u"");
    admin_->NewDB(name_);
    // The administrative connection steps back to master, and the working connection opens only
    // now, because the database has to exist before it can be named at connect.
    admin_->SelectDB(u"master");
    Connect(connection_, name_);
  }
  ~Scratch() {
    // SQL Server refuses to drop a database that is in use, so the working connection goes first
    // and the administrative one moves to master. Owned looks at the same pointer again
    // afterwards, so FreeDBConnect has to leave it null.
    if (connection_.p) FreeDBConnect(&connection_.p);
    try {
      // Errors are swallowed because an exception leaving a destructor would end the program.
      admin_->SelectDB(u"master");
      admin_->DeleteDB(name_, 0);
    } catch (...) {
    }
  }
  const KRString& name() const { return name_; }
  CKRDatabaseConnection* connection() const { return connection_.get(); }

 private:
  KRString name_;
  Connection admin_, connection_;
};

// The benchmark table: an INT key and nine columns of the usual kinds.
const KRString kBenchTable = u"bench_rows";
// The column order and types are tied to the values set in LibraryBulk, to the server-side fill of
// ChunkedReading and to the checking query of BulkInsertion. A change here has to be made in all
// of them.
const KRString kCreateBench =
    u"CREATE TABLE [dbo].[bench_rows] ([c0] INT NOT NULL PRIMARY KEY, [c1] INT NULL, [c2] BIGINT NULL, [c3] FLOAT NULL, "
    u"[c4] NVARCHAR(20) NULL, [c5] NVARCHAR(20) NULL, [c6] INT NULL, [c7] DECIMAL(12,3) NULL, [c8] NVARCHAR(10) NULL, "
    u"[c9] INT NULL)";

// The table is created from the table set, so callers declare the set first and the table after
// it; destruction in reverse order then frees the table while its set still exists.
void LiveTable(Table& table, TableSet& tables, CKRDatabaseConnection* connection, const KRString& name) {
  if (GetDBTableSet(&tables.p) != KR_S_OK || GetDBTable(&table.p) != KR_S_OK)
    throw std::runtime_error("the library could not create a catalog");
  tables->Create(connection);
  table->Create(tables.get(), name, u"dbo", 0);
  if (table->GetFieldCount() == 0) throw std::runtime_error("the live table has no columns");
}

// The library's pass: kRows rows in host batches of kBatch.
void LibraryBulk(CKRTable* table) {
  Recordset cursor;
  if (GetDBRecordSet(&cursor.p) != KR_S_OK) throw std::runtime_error("no cursor");
  cursor->Create(table, nullptr, 0);
  // Allocated once and refilled for each batch. The bulk list holds raw pointers into these rows,
  // so neither vector may be resized while a batch is pending.
  std::vector<std::vector<CKRVariant>> rows(kBatch, std::vector<CKRVariant>(kColumns));
  for (int first = 1; first <= kRows; first += kBatch) {
    CKRBulkRowList list;
    for (int r = 0; r < kBatch; ++r) {
      const int id = first + r;
      auto& row = rows[static_cast<size_t>(r)];
      cursor->AddBulk(row.data());
      const std::string n = std::to_string(id);
      row[0].SetText(n.c_str(), DT_NUMBER);
      row[1].SetText(std::to_string(id * 2).c_str(), DT_NUMBER);
      // Widened before multiplying: 20000 * 1000003 is 20,000,060,000, which an int cannot hold.
      // Row 3, for example, gets 6, 3000009, 1.5, name3, x, 3, 3.125, abc and -3 after its key,
      // and the checking query recomputes these from c0.
      row[2].SetText(std::to_string(static_cast<long long>(id) * 1000003).c_str(), DT_NUMBER);
      row[3].SetDouble(id * 0.5);
      row[4].SetText(("name" + n).c_str(), DT_STRING);
      row[5].SetText("x", DT_STRING);
      row[6].SetText(std::to_string(id % 7).c_str(), DT_NUMBER);
      row[7].SetText((n + ".125").c_str(), DT_NUMBER);
      row[8].SetText("abc", DT_STRING);
      row[9].SetText(std::to_string(-id).c_str(), DT_NUMBER);
      list.push_back(row.data());
    }
    // The columns are marked again before each Update, so no batch depends on the selection left
    // by the one before.
    for (int i = 0; i < kColumns; ++i) table->GetField(i)->GetFieldInfo()->SetSelected(1);
    cursor->SetBulkRows(list);
    if (cursor->Update(1) == 0) throw std::runtime_error("the cursor did not write a batch");
    // Lets go of the row pointers before the list ends and the buffers are filled with the next
    // batch.
    cursor->ClearBulkRows();
  }
}

// The library's pass: every chunk, every value of every row read as text.
int64_t LibraryChunks(CKRTable* table) {
  Recordset cursor;
  if (GetDBRecordSet(&cursor.p) != KR_S_OK) throw std::runtime_error("no cursor");
  cursor->SetQuantizationParameters(kChunk);
  cursor->Create(table, nullptr, 0);
  int64_t rows = 0, sum = 0;
  int calls = 0;
  for (int more = 1; more; ++calls) {
    // Stops a read that never reports its end. The limit is 20000 / 1000 + 3 = 23, which leaves a
    // few calls beyond the 20 full chunks for finding out that nothing follows.
    if (calls > kRows / static_cast<int>(kChunk) + 3) throw std::runtime_error("the chunked read did not end");
    // A zero result ends the outer loop only after the inner one has run, so rows delivered with
    // the last call are still counted.
    more = cursor->GetNextRecordset(table, nullptr, 1);
    while (!cursor->GetEOF()) {
      for (int c = 0; c < kColumns; ++c) {
        CKRVariant* v = cursor->GetFieldValue(c);
        // The lengths are summed so that reading each text has a visible use and the compiler
        // cannot drop it. A null value or text adds nothing.
        if (v && v->GetText()) sum += static_cast<int64_t>(std::char_traits<char16_t>::length(v->GetText()));
      }
      ++rows;
      if (!cursor->MoveNext()) break;
    }
  }
  benchmark::DoNotOptimize(sum);
  return rows;
}

// ---------------------------------------------------------------------------
// The plain ODBC side: one connection, the recorded statements.

class Plain {
 public:
  explicit Plain(const KRString& database) {
    KRString oledb = u"Provider=sqloledb; Data Source= " + kr::FromUtf8(Env("KRMSSQL_TEST_SERVER")) +
                     u"; Initial Catalog = " + database + u"; User ID= " + kr::FromUtf8(Env("KRMSSQL_TEST_USER")) +
                     u"; Password= " + kr::FromUtf8(Env("KRMSSQL_TEST_PASSWORD")) + u" ;Trusted_Connection=No";
    if (Env("KRMSSQL_TEST_TRUST") == "1") oledb += u"; Encrypt=yes; TrustServerCertificate=Yes";
    // The string goes through the translator and driver choice of the library's own ODBC layer, so
    // that both sides talk to the server by the same driver and a difference in time is not one
    // between drivers.
    const KRString cs = kr::odbc::TranslateConnectionString(oledb, kr::odbc::CurrentDriver());
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // ODBC wants the version set on the environment before a connection handle is allocated from
    // it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc_, nullptr, W(cs), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
      throw std::runtime_error("plain ODBC could not connect");
  }
  ~Plain() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  void Exec(const KRString& text) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    SQLRETURN rc = SQLExecDirectW(st, W(text), SQL_NTS);
    // Freed before the result is examined, so a refused statement does not leak its handle.
    // SQL_NO_DATA counts as success, since ODBC returns it for an update or delete that touched no
    // row.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw std::runtime_error("plain ODBC: a statement was refused");
  }
  // Each recorded statement with parameters, prepared once per text, its
  // parameters bound as the library binds them (integers as integers, doubles
  // as doubles, the rest as wide text, to the declared SQL types) to buffers
  // that stay bound while they fit: the least a program must do per row.
  void Replay(const std::vector<Sent>& statements) {
    // Holds the current value of one parameter together with what the driver was last told about
    // it. ODBC keeps the addresses of i, d, the text and ind and reads them at SQLExecute, so a
    // Buffer must not move once bound.
    struct Buffer {
      SQLSMALLINT ctype = 0, sqlType = 0, digits = 0;
      SQLULEN size = 0;
      SQLBIGINT i = 0;
      SQLDOUBLE d = 0;
      std::u16string text;
      SQLLEN ind = 0;
      // As last bound.
      SQLSMALLINT boundC = -1, boundSql = -1;
      SQLULEN boundSize = 0;
      const void* boundData = nullptr;
      SQLLEN boundInd = 0;
    };
    struct Kept {
      SQLHSTMT st = nullptr;
      std::vector<Buffer> buffers;
    };
    // Keyed by text, so batches that repeat the same INSERT share one prepared statement. Map
    // nodes stay in place as entries are added.
    std::map<KRString, Kept> prepared;
    for (const Sent& s : statements) {
      if (!s.command) {
        Exec(s.text);
        continue;
      }
      Kept& k = prepared[s.text];
      if (k.st == nullptr) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &k.st);
        if (!SQL_SUCCEEDED(SQLPrepareW(k.st, W(s.text), SQL_NTS))) throw std::runtime_error("plain ODBC: prepare");
        // Sized once, before the first binding, since a later resize could move the buffers away
        // from the addresses the driver holds. This counts on equal text having an equal number of
        // parameters.
        k.buffers.resize(s.parameters.size());
      }
      for (size_t i = 0; i < s.parameters.size(); ++i) {
        const SentParameter& p = s.parameters[i];
        Buffer& b = k.buffers[i];
        b.sqlType = SqlType(p.type);
        b.digits = 0;
        b.size = 0;
        const kr::ado::Variant& v = p.value;
        switch (v.vt()) {
          case kr::ado::VT_I1: case kr::ado::VT_UI1: case kr::ado::VT_I2: case kr::ado::VT_UI2:
          case kr::ado::VT_I4: case kr::ado::VT_UI4: case kr::ado::VT_I8: case kr::ado::VT_INT:
          case kr::ado::VT_BOOL:
            b.ctype = SQL_C_SBIGINT;
            b.i = v.AsInt64();
            b.ind = sizeof b.i;
            break;
          case kr::ado::VT_R4: case kr::ado::VT_R8:
            b.ctype = SQL_C_DOUBLE;
            b.d = v.AsDouble();
            b.ind = sizeof b.d;
            break;
          default: {
            // Converted on a copy, because the recorded value is const and has to keep its own
            // type.
            kr::ado::Variant t = v;
            b.ctype = SQL_C_WCHAR;
            if (t.IsNull() || t.IsEmpty()) {
              b.ind = SQL_NULL_DATA;
            } else {
              t.ChangeTypeToText();
              b.text = t.Text();
              // The length is in bytes, two per UTF-16 unit: "name7" gives 10.
              b.ind = static_cast<SQLLEN>(b.text.size() * 2);
            }
          }
        }
        if (b.sqlType == SQL_NUMERIC || b.sqlType == SQL_DECIMAL) {
          // A declared precision of 0 means none was given, and 38 is the largest SQL Server has.
          b.size = p.precision ? p.precision : 38;
          b.digits = p.scale;
        } else if (b.ctype == SQL_C_WCHAR) {
          // The declared size never shrinks: it is the largest of 1, the declared size, this text
          // and the size last bound. With no declared size, "name10" raises it from 5 to 6, and a
          // later "name7" keeps the 6.
          b.size = std::max<SQLULEN>({1, static_cast<SQLULEN>(std::max(p.size, 0)), b.text.size(), b.boundSize});
        } else {
          b.size = b.sqlType == SQL_INTEGER ? 10 : b.sqlType == SQL_DOUBLE ? 15 : 19;
        }
        const void* data = b.ctype == SQL_C_SBIGINT ? static_cast<void*>(&b.i)
                           : b.ctype == SQL_C_DOUBLE ? static_cast<void*>(&b.d)
                                                     : static_cast<void*>(b.text.data());
        // Binding is skipped only when types, size, address and byte length all match the last
        // call. Assigning a longer text can move its storage, hence the address; a text growing
        // from 7 to 8 characters changes the length from 14 to 16 bytes and is bound again.
        if (b.boundC != b.ctype || b.boundSql != b.sqlType || b.boundSize != b.size || b.boundData != data ||
            b.boundInd != b.ind) {
          SQLBindParameter(k.st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, b.ctype, b.sqlType, b.size,
                           b.digits, const_cast<void*>(data), b.ind > 0 ? b.ind : 0, &b.ind);
          b.boundC = b.ctype, b.boundSql = b.sqlType, b.boundSize = b.size, b.boundData = data, b.boundInd = b.ind;
        }
      }
      SQLRETURN rc = SQLExecute(k.st);
      if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw std::runtime_error("plain ODBC: a recorded statement failed");
      // Runs through the remaining results, so that every statement of a multi-statement text has
      // been carried out before the cursor is closed. SQL_CLOSE keeps the prepared plan and the
      // bindings for the next round.
      while (SQLMoreResults(k.st) == SQL_SUCCESS) {
      }
      SQLFreeStmt(k.st, SQL_CLOSE);
    }
    for (auto& [text, k] : prepared) SQLFreeHandle(SQL_HANDLE_STMT, k.st);
  }
  // The first column of the first row of a query, as a number (-1 when none).
  int64_t Scalar(const KRString& text) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    // Stays -1 when the query is refused or returns no row, which no row count can equal, so the
    // caller's comparison fails in those cases too.
    SQLBIGINT value = -1;
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(SQLExecDirectW(st, W(text), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(st)))
      SQLGetData(st, 1, SQL_C_SBIGINT, &value, sizeof value, &ind);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return ind == SQL_NULL_DATA ? -1 : static_cast<int64_t>(value);
  }
  // Each recorded query, every column of every row fetched as wide text.
  int64_t Fetch(const std::vector<Sent>& statements) {
    int64_t rows = 0, sum = 0;
    // Room for 511 characters and the terminator, far above the 20 of the widest text column, so
    // one SQLGetData call takes each value whole.
    char16_t buffer[512];
    for (const Sent& s : statements) {
      // Only queries on the benchmark table are run again; other recorded texts are passed over.
      // The search is case-sensitive and looks for a lower-case select.
      if (s.text.find(u"bench_rows") == KRString::npos || s.text.find(u"select") == KRString::npos) continue;
      SQLHSTMT st;
      SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
      if (!SQL_SUCCEEDED(SQLExecDirectW(st, W(s.text), SQL_NTS))) throw std::runtime_error("plain ODBC: a query failed");
      SQLSMALLINT columns = 0;
      SQLNumResultCols(st, &columns);
      while (SQL_SUCCEEDED(SQLFetch(st))) {
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
          SQLLEN ind = 0;
          SQLGetData(st, c, SQL_C_WCHAR, buffer, sizeof buffer, &ind);
          sum += ind;
        }
        ++rows;
      }
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    benchmark::DoNotOptimize(sum);
    return rows;
  }

 private:
  // The SQL type the library declares for a command parameter of type t.
  static SQLSMALLINT SqlType(int32_t t) {
    using namespace kr::ado;
    // Signed and unsigned kinds of one width share an SQL type, and whatever is not listed goes as
    // wide text.
    switch (t) {
      case adTinyInt: case adUnsignedTinyInt: return SQL_TINYINT;
      case adSmallInt: case adUnsignedSmallInt: return SQL_SMALLINT;
      case adInteger: case adUnsignedInt: return SQL_INTEGER;
      case adBigInt: case adUnsignedBigInt: return SQL_BIGINT;
      case adSingle: return SQL_REAL;
      case adDouble: return SQL_DOUBLE;
      case adNumeric: case adVarNumeric: return SQL_NUMERIC;
      case adDecimal: return SQL_DECIMAL;
      case adChar: return SQL_CHAR;
      case adVarChar: return SQL_VARCHAR;
      case adWChar: return SQL_WCHAR;
      default: return SQL_WVARCHAR;
    }
  }
  // ODBC takes non-const pointers even for input text. The cast holds where SQLWCHAR is 16 bits
  // wide, and the result is valid only while s is alive.
  static SQLWCHAR* W(const KRString& s) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s.c_str())); }
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

struct Pass {
  double wall = 0, cpu = 0;
};
template <typename F>
Pass Measure(F&& f) {
  // The CPU clock is started first and read last, so its interval encloses the wall-clock one.
  // Braced initialisers are evaluated from left to right, which fixes the order at the end.
  const double c0 = CpuSeconds();
  const auto t0 = Clock::now();
  f();
  return {std::chrono::duration<double>(Clock::now() - t0).count(), CpuSeconds() - c0};
}

// Own CPU time is the difference of the two passes. With 0.5 s for the library and 0.3 s for the
// plain loop over 20000 rows it is 25 - 15 = 10 microseconds per row. Noise can make a small
// difference negative.
void Report(benchmark::State& state, const Pass& library, const Pass& plain, int64_t rows) {
  const double n = static_cast<double>(rows);
  state.counters["rows"] = n;
  state.counters["library_rows_per_s"] = n / library.wall;
  state.counters["plain_rows_per_s"] = n / plain.wall;
  state.counters["library_cpu_us_per_row"] = library.cpu * 1e6 / n;
  state.counters["plain_cpu_us_per_row"] = plain.cpu * 1e6 / n;
  state.counters["own_cpu_us_per_row"] = (library.cpu - plain.cpu) * 1e6 / n;
}

void BulkInsertion(benchmark::State& state) {
  if (!Configured()) {
    state.SkipWithError(kNoServer);
    return;
  }
  try {
    // Installed before Scratch, because its connections are created through whatever provider is
    // current.
    kr::ado::SetProvider(std::make_shared<RecordingProvider>());
    KnownKeys()[kBenchTable] = u"c0";
    // Declared before the catalog, table and plain connection, so it is destroyed last and the
    // database has no other users when it is dropped.
    Scratch db("bulk");
    db.connection()->RunSQL(kCreateBench);
    TableSet tables;
    Table table;
    LiveTable(table, tables, db.connection(), kBenchTable);
    Plain plain(db.name());
    for (auto _ : state) {
      // First pass recorded, for the plain loop; the second one is measured.
      Record().statements.clear();
      Record().on = true;
      LibraryBulk(table.get());
      Record().on = false;
      db.connection()->RunSQL(u"TRUNCATE TABLE [dbo].[bench_rows]");
      // Starts from the emptied table with recording off, so the library and the plain loop write
      // the same rows under the same conditions.
      const Pass library = Measure([&] { LibraryBulk(table.get()); });
      // Every row as LibraryBulk made it, before the figures count.
      const int64_t right = plain.Scalar(
          u"SELECT COUNT(*) FROM [dbo].[bench_rows] WHERE c1 = c0 * 2 AND c2 = CAST(c0 AS BIGINT) * 1000003 AND "
          u"c3 = c0 * 0.5 AND c4 = N'name' + CAST(c0 AS NVARCHAR(10)) AND c5 = N'x' AND c6 = c0 % 7 AND "
          u"c7 = c0 + 0.125 AND c8 = N'abc' AND c9 = -c0");
      if (right != kRows) throw std::runtime_error("the library's rows did not arrive as written");
      db.connection()->RunSQL(u"TRUNCATE TABLE [dbo].[bench_rows]");
      const Pass raw = Measure([&] { plain.Replay(Record().statements); });
      db.connection()->RunSQL(u"TRUNCATE TABLE [dbo].[bench_rows]");
      Report(state, library, raw, kRows);
      state.counters["statements"] = static_cast<double>(Record().statements.size());
    }
  } catch (CKRException& e) {
    state.SkipWithError(("the library raised: " + Message(e)).c_str());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  // Reached after success and after a reported error alike, once the try block has destroyed
  // everything made with the recording provider. The next benchmark then starts from the normal
  // ODBC provider.
  kr::ado::SetProvider(kr::ado::MakeOdbcProvider());
}
// One iteration already holds a recorded pass and two measured ones. Real time is used because
// most waiting for a server would not show in CPU time.
BENCHMARK(BulkInsertion)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void ChunkedReading(benchmark::State& state) {
  if (!Configured()) {
    state.SkipWithError(kNoServer);
    return;
  }
  const auto location = static_cast<CursorLocation>(state.range(0));
  try {
    kr::ado::SetProvider(std::make_shared<RecordingProvider>());
    KnownKeys()[kBenchTable] = u"c0";
    Scratch db(location == CL_SERVER ? "read_server" : "read_client");
    db.connection()->RunSQL(kCreateBench);
    // Filled by the server itself: the read does not depend on the bulk path.
    db.connection()->RunSQL(
        u"WITH n AS (SELECT TOP (20000) ROW_NUMBER() OVER (ORDER BY (SELECT NULL)) AS i FROM sys.all_columns a CROSS "
        u"JOIN sys.all_columns b) INSERT INTO [dbo].[bench_rows] SELECT i, i * 2, CAST(i AS BIGINT) * 1000003, i * 0.5, "
        u"N'name' + CAST(i AS NVARCHAR(10)), N'x', i % 7, i + 0.125, N'abc', -i FROM n");
    // A connection of its own carries the cursor location under test, while the one in Scratch
    // keeps the client default for set-up. It is declared after db, so it closes before the
    // database is dropped.
    Connection reader;
    Connect(reader, db.name(), location);
    TableSet tables;
    Table table;
    LiveTable(table, tables, reader.get(), kBenchTable);
    Plain plain(db.name());
    for (auto _ : state) {
      Record().statements.clear();
      Record().on = true;
      // The recording pass doubles as a check that the chunks cover the table, before the timed
      // pass begins.
      if (LibraryChunks(table.get()) != kRows) throw std::runtime_error("the chunked read did not give every row");
      Record().on = false;
      int64_t rows = 0;
      const Pass library = Measure([&] { rows = LibraryChunks(table.get()); });
      int64_t plainRows = 0;
      const Pass raw = Measure([&] { plainRows = plain.Fetch(Record().statements); });
      // Times are comparable only if both sides read equally many rows, so a difference ends the
      // benchmark instead of giving a figure.
      if (plainRows != rows) throw std::runtime_error("the plain loop read other rows than the library");
      Report(state, library, raw, rows);
    }
  } catch (CKRException& e) {
    state.SkipWithError(("the library raised: " + Message(e)).c_str());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  kr::ado::SetProvider(kr::ado::MakeOdbcProvider());
}
// Runs twice, once per cursor location, each with a database of its own.
BENCHMARK(ChunkedReading)->Arg(CL_CLIENT)->Arg(CL_SERVER)->ArgName("cursor_location")->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
