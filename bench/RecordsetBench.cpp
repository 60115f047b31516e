// The table data cursor's own work per row: chunked reading and bulk
// insertion of a 10-column row (integers and texts, and a mix of every kind
// the cursor checks or rewrites), against a data-access provider that answers
// at once (no server, no driver), and the memory of reading 1,000,000 rows in
// chunks. The BM_BulkHostOnly pair measures the host's filling of the same
// rows alone: the cursor's own time per row is the difference.
//
//   bench_RecordsetBench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "data/KRMSSQLRecordset.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRFormat.h"
#include "model/KRFieldInfo.h"
#include "model/KRVariant.h"

namespace {

using namespace kr::ado;

// The split at index 5 is written as a literal in the catalog answer, in Chunk and in the
// insertion loop: columns 0 to 4 hold numbers, 5 to 9 text. A change to the column layout has to
// be made in all three places.
constexpr int kColumns = 10;  // Id INT key, c1..c4 INT, c5..c9 NVARCHAR(50)

bool Has(const KRString& text, const char16_t* part) { return text.find(part) != KRString::npos; }

// Every field is declared adVarWChar, even where the row holds I4 or I8 values; each Variant in
// the row carries its own type.
std::vector<FieldInfo> Fields(std::vector<KRString> names) {
  std::vector<FieldInfo> fields;
  for (auto& n : names) {
    FieldInfo f;
    f.name = n;
    f.type = adVarWChar;
    fields.push_back(f);
  }
  return fields;
}

// Takes both lists by value and moves them on. Values are matched to names by position, so each
// row must follow the order of names.
std::unique_ptr<Rows> Table(std::vector<KRString> names, std::vector<std::vector<Variant>> rows) {
  return std::make_unique<BufferedRows>(Fields(std::move(names)), std::move(rows));
}

// Answers the catalog questions of the table, generates the rows of each
// chunk from its continuation ("[Id] > n"), and accepts every command.
class NullConnection : public Connection {
 public:
  explicit NullConnection(int64_t rows) : total_(rows) {}
  void Open(const KRString&, const KRString&, const KRString&, int) override { open_ = true; }
  void Close() override { open_ = false; }
  int GetState() override { return open_ ? adStateOpen : adStateClosed; }
  KRString GetDefaultDatabase() override { return u"bench"; }
  void SetDefaultDatabase(const KRString&) override {}
  std::unique_ptr<Rows> ExecuteRows(const KRString& text, int) override { return Answer(text); }
  std::unique_ptr<Rows> OpenRows(const KRString& source, int, int, int, int) override { return Answer(source); }
  // INSERT is tested before the text reaches Answer, so a bulk statement returns no rows without
  // going through the catalog checks.
  std::unique_ptr<Rows> ExecuteCommand(const Command& command, int) override {
    if (Has(command.GetCommandText(), u"INSERT")) return nullptr;
    return Answer(command.GetCommandText());
  }

 private:
  std::unique_ptr<Rows> Answer(const KRString& text) {
    if (Has(text, u"INFORMATION_SCHEMA.COLUMNS") && Has(text, u"N'm'")) return MixedColumns();
    if (Has(text, u"INFORMATION_SCHEMA.COLUMNS") && Has(text, u"N'c'")) return CopyColumns();
    if (Has(text, u"INFORMATION_SCHEMA.COLUMNS")) {
      std::vector<std::vector<Variant>> rows;
      for (int i = 0; i < kColumns; ++i) {
        const bool text = i >= 5;
        rows.push_back({Variant::Bstr(text ? u"nvarchar" : u"int"),
                        Variant::Bstr(i == 0 ? KRString(u"Id") : KRFormat(u"c%d", i)), Variant::Bstr(u"NO"),
                        text ? Variant::I4(50) : Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                        Variant::Null(), Variant::I4(0), Variant::Null(), Variant::Null()});
      }
      return Table({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT",
                    u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                    u"increment_value"},
                   std::move(rows));
    }
    if (Has(text, u"sys.index_columns"))
      return Table({u"index_name", u"index_id", u"index_type", u"is_primary_key", u"is_unique",
                    u"is_unique_constraint", u"fill_factor", u"filter_definition", u"is_disabled", u"key_ordinal",
                    u"is_descending_key", u"is_included_column", u"column_name"},
                   {{Variant::Bstr(u"PK_b"), Variant::I4(1), Variant::UI1(1), Variant::Bool(true), Variant::Bool(true),
                     Variant::Bool(false), Variant::UI1(0), Variant::Null(), Variant::Bool(false), Variant::UI1(1),
                     Variant::Bool(false), Variant::Bool(false), Variant::Bstr(u"Id")}});
    if (Has(text, u"sys.foreign_key_columns")) return Table({u"fk_name", u"fk_id"}, {});
    if (Has(text, u"sp_helpindex")) return Table({u"index_name"}, {{Variant::Bstr(u"PK_b")}});
    if (Has(text, u"sp_indexes_rowset"))
      return Table({u"INDEX_NAME", u"COLUMN_NAME", u"UNIQUE", u"PRIMARY_KEY", u"CLUSTERED", u"FILL_FACTOR"},
                   {{Variant::Bstr(u"PK_b"), Variant::Bstr(u"Id"), Variant::I4(1), Variant::I4(1), Variant::I4(1),
                     Variant::I4(0)}});
    if (Has(text, u"INFORMATION_SCHEMA")) return Table({u"A", u"B"}, {});
    if (Has(text, u"sys.dm_db_partition_stats")) return Table({u""}, {{Variant::I8(total_)}});
    if (Has(text, u"select top ")) return Chunk(text);
    return nullptr;
  }

  // The mixed table: a column of each kind whose values the cursor checks or
  // rewrites (integers, exact and floating numbers, dates, BIT) and a text.
  static std::unique_ptr<Rows> MixedColumns() {
    struct Column {
      const char16_t* type;
      int length, precision, scale;
    };
    const Column columns[kColumns] = {{u"int", 0, 10, 0},     {u"int", 0, 10, 0},       {u"bigint", 0, 19, 0},
                                      {u"float", 0, 53, 0},   {u"nvarchar", 20, 0, 0},  {u"decimal", 0, 12, 3},
                                      {u"datetime2", 0, 0, 0}, {u"datetime", 0, 0, 0},  {u"date", 0, 0, 0},
                                      {u"bit", 0, 0, 0}};
    std::vector<std::vector<Variant>> rows;
    for (int i = 0; i < kColumns; ++i) {
      const Column& c = columns[i];
      rows.push_back({Variant::Bstr(c.type), Variant::Bstr(i == 0 ? KRString(u"Id") : KRFormat(u"c%d", i)),
                      Variant::Bstr(i == 0 ? u"NO" : u"YES"), c.length ? Variant::I4(c.length) : Variant::Null(),
                      Variant::Null(), c.precision ? Variant::UI1(static_cast<uint8_t>(c.precision)) : Variant::Null(),
                      c.precision ? Variant::I4(c.scale) : Variant::Null(), Variant::Null(), Variant::I4(0),
                      Variant::Null(), Variant::Null()});
    }
    return Table({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT",
                  u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                  u"increment_value"},
                 std::move(rows));
  }

  // The table of the copy into a script (bench/CopyToScript): key, text,
  // exact number, whole number, date-time, nullable long text.
  static std::unique_ptr<Rows> CopyColumns() {
    struct Column {
      const char16_t* name;
      const char16_t* type;
      int length, precision, scale;
      bool nullable;
    };
    const Column columns[] = {{u"id", u"int", 0, 10, 0, false},          {u"customer", u"varchar", 40, 0, 0, false},
                              {u"price", u"decimal", 0, 10, 2, false},   {u"quantity", u"int", 0, 10, 0, true},
                              {u"sold", u"datetime", 0, 0, 0, true},     {u"note", u"nvarchar", -1, 0, 0, true}};
    std::vector<std::vector<Variant>> rows;
    for (const Column& c : columns)
      rows.push_back({Variant::Bstr(c.type), Variant::Bstr(c.name), Variant::Bstr(c.nullable ? u"YES" : u"NO"),
                      c.length ? Variant::I4(c.length) : Variant::Null(), Variant::Null(),
                      c.precision ? Variant::UI1(static_cast<uint8_t>(c.precision)) : Variant::Null(),
                      c.precision ? Variant::I4(c.scale) : Variant::Null(), Variant::Null(), Variant::I4(0),
                      Variant::Null(), Variant::Null()});
    return Table({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT",
                  u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                  u"increment_value"},
                 std::move(rows));
  }

  // Builds one chunk from the statement alone, with no position kept between calls. With 2500 rows
  // in total, "select top 1000 ... [Id] > 2000" gives size 1000 and after 2000, hence ids 2001 to
  // 2500.
  std::unique_ptr<Rows> Chunk(const KRString& text) {
    // The number is read from offset 11, the length of "select top ", so the statement has to
    // begin with exactly those words.
    const int64_t size = kr::LeadingInt(KRStringView(text).substr(11));
    int64_t after = 0;
    size_t at = text.find(u"[Id] > ");
    // Skips the 7 characters of "[Id] > ". A first chunk without this condition leaves after at 0
    // and starts at id 1.
    if (at != KRString::npos) after = kr::LeadingInt(KRStringView(text).substr(at + 7));
    std::vector<std::vector<Variant>> rows;
    // The upper bound cuts the last chunk short at total_, and a continuation at or beyond total_
    // yields no rows.
    for (int64_t id = after + 1; id <= std::min(total_, after + size); ++id) {
      std::vector<Variant> row;
      row.push_back(Variant::I4(static_cast<int32_t>(id)));
      // The largest product is 4 times the id, so 1,000,000 rows reach 4,000,000, well within 32
      // bits.
      for (int c = 1; c < 5; ++c) row.push_back(Variant::I4(static_cast<int32_t>(id * c)));
      for (int c = 5; c < kColumns; ++c) row.push_back(Variant::Bstr(u"some text of a column"));
      rows.push_back(std::move(row));
    }
    std::vector<KRString> names{u"Id"};
    for (int c = 1; c < kColumns; ++c) names.push_back(KRFormat(u"c%d", c));
    return Table(std::move(names), std::move(rows));
  }

  // Serves both as the row count reported to the catalog and as the highest id generated, so the
  // two agree.
  int64_t total_;
  bool open_ = false;
};

class NullProvider : public Provider {
 public:
  explicit NullProvider(int64_t rows) : rows_(rows) {}
  // Each call makes a separate connection with its own open state; the row total is shared by
  // value.
  ConnectionPtr CreateConnection() override { return ConnectionPtr(std::make_shared<NullConnection>(rows_)); }

 private:
  int64_t rows_;
};

// Installs the null provider for its lifetime; constructed before the
// objects that create access-layer objects.
struct ProviderSwap {
  // The old provider is fetched in the initializer list, before the body replaces it; otherwise
  // the destructor would put back the null one.
  explicit ProviderSwap(int64_t rows) : previous(GetProvider()) { SetProvider(std::make_shared<NullProvider>(rows)); }
  ~ProviderSwap() { SetProvider(previous); }
  std::shared_ptr<Provider> previous;
};

// A connection, catalog and live table on the null provider.
struct Setup {
  explicit Setup(int64_t rows, const char16_t* name = u"b") : swap(rows) {
    CKRMSSQLDatabaseConnectionInfo settings;
    settings.SetHostName(u"bench");
    settings.SetSchema(u"dbo");
    try {
      connection.Create(&settings);
      catalog.Create(&connection);
      table.Create(&catalog, name, u"dbo", 0);
    } catch (CKRMSSQLException& e) {
      std::fprintf(stderr, "set-up: %s\n", kr::ToUtf8(e.GetErrString()).c_str());
      throw;
    }
  }
  ProviderSwap swap;
  CKRMSSQLDatabaseConnection connection;
  CKRMSSQLTableSet catalog;
  CKRMSSQLTable table;
};

// On Linux ru_maxrss is in KiB and is the peak of the whole process, so it never falls. A later
// run includes the peak of earlier ones; the smaller row count is registered first for that reason
// to matter least.
long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Reads every row in chunks and every value of each row.
void BM_ChunkedRead(benchmark::State& state) {
  const int64_t total = state.range(0);
  Setup setup(total);
  int64_t rows = 0;
  for (auto _ : state) try {
    CKRMSSQLRecordset cursor;
    cursor.SetQuantizationParameters(1000);
    cursor.Create(&setup.table, nullptr, 0);
    // Starts at 1 so that the first chunk is fetched. The rows of a chunk are read after each call
    // whatever it returned, so the chunk that comes with a 0 is still counted.
    int more = 1;
    while (more) {
      more = cursor.GetNextRecordset(&setup.table, nullptr, 1);
      while (!cursor.GetEOF()) {
        for (int c = 0; c < kColumns; ++c) benchmark::DoNotOptimize(cursor.GetFieldValue(c)->GetText());
        ++rows;
        cursor.MoveNext();
      }
    }
  } catch (CKRMSSQLException& e) {
    std::fprintf(stderr, "%s\n", kr::ToUtf8(e.GetErrString()).c_str());
    throw;
  }
  state.SetItemsProcessed(rows);
  state.counters["peak_KiB"] = static_cast<double>(PeakKiB());
}
BENCHMARK(BM_ChunkedRead)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The provider alone: the same chunk statements opened and read straight
// through the access layer, so that the cursor's own share shows as the
// difference to BM_ChunkedRead.
void BM_ProviderOnlyRead(benchmark::State& state) {
  const int64_t total = state.range(0);
  // Has to precede CreateConnection, which would otherwise ask the previously installed provider.
  ProviderSwap swap(total);
  ConnectionPtr connection = kr::ado::CreateConnection();
  connection->Open(u"", u"", u"", 0);
  int64_t rows = 0;
  for (auto _ : state) {
    // The step equals the "top 1000" in the statement, so 1,000,000 rows take 1000 statements, the
    // last with [Id] > 999000.
    for (int64_t after = 0; after < total; after += 1000) {
      Recordset rs;
      rs.Open(KRFormat(u"select top 1000 * from [dbo].[b] WHERE [Id] > %d ORDER BY [Id]", after), connection,
              adOpenKeyset, adLockOptimistic, adCmdText);
      while (!rs.IsEOF()) {
        for (int c = 0; c < kColumns; ++c) benchmark::DoNotOptimize(rs.GetValue(c));
        ++rows;
        rs.MoveNext();
      }
    }
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_ProviderOnlyRead)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

using Fill = void (*)(std::vector<CKRVariant>&, int64_t);

// Bulk insertion in batches of 100 rows into the table the name chooses,
// each row filled by fill.
void BulkInsert(benchmark::State& state, const char16_t* table, int columns, Fill fill) {
  Setup setup(0, table);
  CKRMSSQLRecordset cursor;
  cursor.Create(&setup.table, 0);
  std::vector<std::vector<CKRVariant>> rows(100, std::vector<CKRVariant>(static_cast<size_t>(columns)));
  CKRBulkRowList list;
  for (auto& row : rows) list.push_back(row.data());
  int64_t inserted = 0;
  int64_t id = 0;
  for (auto _ : state) {
    for (auto& row : rows) {
      cursor.AddBulk(row.data());
      fill(row, ++id);
    }
    for (int c = 0; c < columns; ++c) setup.table.GetField(c)->GetFieldInfo()->SetSelected(1);
    cursor.SetBulkRows(list);
    cursor.Update(1);
    inserted += static_cast<int64_t>(rows.size());
  }
  state.SetItemsProcessed(inserted);
}

// The host's share of a BulkInsert alone: the same values set into the same
// rows, with no cursor. The cursor's own work per row is the difference.
void HostOnly(benchmark::State& state, int columns, Fill fill) {
  std::vector<std::vector<CKRVariant>> rows(100, std::vector<CKRVariant>(static_cast<size_t>(columns)));
  int64_t filled = 0;
  int64_t id = 0;
  for (auto _ : state) {
    for (auto& row : rows) fill(row, ++id);
    benchmark::DoNotOptimize(rows.data());
    filled += static_cast<int64_t>(rows.size());
  }
  state.SetItemsProcessed(filled);
}

void FillPlain(std::vector<CKRVariant>& row, int64_t id) {
  row[0].SetText(KRFormat(u"%d", id).c_str(), DT_NUMBER);
  for (int c = 1; c < 5; ++c) row[c].SetText("12345", DT_NUMBER);
  for (int c = 5; c < kColumns; ++c) row[c].SetText(u"some text of a column", DT_STRING);
}

// Bulk insertion of 10-column rows in batches of 100.
void BM_BulkInsert(benchmark::State& state) { BulkInsert(state, u"b", kColumns, FillPlain); }
BENCHMARK(BM_BulkInsert)->Unit(benchmark::kMicrosecond);

// Bulk insertion into the mixed table: every value checked or rewritten on
// its way (numbers against their column, dates into the neutral form).
void FillMixed(std::vector<CKRVariant>& row, int64_t id) {
  const std::string n = std::to_string(id);
  row[0].SetText(n.c_str(), DT_NUMBER);
  row[1].SetText("12345", DT_NUMBER);
  row[2].SetText("123456789012", DT_NUMBER);
  row[3].SetDouble(static_cast<double>(id) * 0.5);
  row[4].SetText(u"some text", DT_STRING);
  row[5].SetText("12345.125", DT_NUMBER);
  row[6].SetText("2024-05-06 07:08:09.1234567", DT_DATETIME);
  row[7].SetText("2024-05-06 07:08:09.997", DT_DATETIME);
  row[8].SetText("2024-05-06", DT_DATETIME);
  row[9].SetText("1", DT_BOOLEAN);
}

void BM_BulkInsertMixed(benchmark::State& state) { BulkInsert(state, u"m", kColumns, FillMixed); }
BENCHMARK(BM_BulkInsertMixed)->Unit(benchmark::kMicrosecond);

// Bulk insertion of the copy's table, its values set as the command-line
// program sets them (numbers and dates as narrow text, texts as UTF-16, a
// third of the notes NULL).
constexpr int kCopyColumns = 6;

void FillCopy(std::vector<CKRVariant>& row, int64_t id) {
  const std::string n = std::to_string(id);
  row[0].SetText(n.c_str(), DT_NUMBER);
  row[1].SetText(kr::FromUtf8("Customer " + std::to_string(id % 5000)).c_str(), DT_STRING);
  row[2].SetText((std::to_string(id % 100000 / 100) + "." + std::to_string(10 + id % 90)).c_str(), DT_NUMBER);
  row[3].SetText(std::to_string(id % 17).c_str(), DT_NUMBER);
  row[4].SetText("2023-11-14 22:13:57", DT_DATETIME);
  if (id % 3 == 0) row[5] = CKRVariant();
  else row[5].SetText(id % 3 == 1 ? u"O'Brien" : u"Gr\u00fc\u00dfe, \u6771\u4eac", DT_STRING);
}

void BM_BulkInsertCopyTable(benchmark::State& state) { BulkInsert(state, u"c", kCopyColumns, FillCopy); }
BENCHMARK(BM_BulkInsertCopyTable)->Unit(benchmark::kMicrosecond);

void BM_BulkHostOnlyCopyTable(benchmark::State& state) { HostOnly(state, kCopyColumns, FillCopy); }
BENCHMARK(BM_BulkHostOnlyCopyTable)->Unit(benchmark::kMicrosecond);

void BM_BulkHostOnlyMixed(benchmark::State& state) { HostOnly(state, kColumns, FillMixed); }
BENCHMARK(BM_BulkHostOnlyMixed)->Unit(benchmark::kMicrosecond);

// The host's share of BM_BulkInsert alone.
void BM_BulkHostOnly(benchmark::State& state) { HostOnly(state, kColumns, FillPlain); }
BENCHMARK(BM_BulkHostOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
