#pragma once

// Writing rows: each source value as the created column takes it, in bulk
// batches through the table data cursor.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CopyInternals.h"
#include "CopyReport.h"

namespace krtool {

// A failure of one table's rows, naming the table, column and row.
struct TableFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a whole or real number value as a text or number column takes
// it (PlainNumber's text): integers exactly, reals in their shortest form
// with the exponent spelled out. out has room for kNumberTextSize characters;
// returns the length. For Integer and Float values only.
constexpr size_t kNumberTextSize = 400;
size_t NumberText(const SourceValue& value, char* out);

// The text a date or time column of the type (lower case, "datetime2") reads
// as the moment; out has room for kDateTextSize characters; returns the
// length. Throws std::runtime_error for a day the type cannot hold.
constexpr size_t kDateTextSize = 96;
size_t DateLiteral(const SourceDate& date, std::string_view type, char* out);

// IsValidUtf8, with ASCII text (most text) passed in words of 8 bytes.
bool IsUtf8Text(std::string_view text);

// The row a value belongs to, by its primary key (or its place in the table).
std::string RowName(const SqliteRows& reader, const SourceTable& source, int64_t number);

class ScriptWriter;

// Threads that turn a script target's rows into statements while the
// source is read: writer null or count 0 writes on the calling thread.
struct RowWorkers {
  ScriptWriter* writer = nullptr;
  int count = 0;
  int64_t fromBatches = 8;  // a table of fewer batches is written on the calling thread
  const CKRMSSQLDatabaseConnectionInfo* settings = nullptr;  // each worker connects with them
  KRString database;
};

// Writes the rows of one table (those meeting where, in orderKey's order)
// through the table data cursor in bulk batches; written counts on from its value.
int64_t CopyRows(SqliteDatabase& db, const SourceTable& source, const std::vector<bool>& notNumbersAsNull,
                 const std::string& where, const std::vector<std::string>& orderKey, CKRTableSet* tableSet,
                 const KRString& schema, int64_t total, Progress& progress, int64_t& written, double& cursorSeconds,
                 const RowWorkers& workers = RowWorkers());

// The number of row workers a table of a script target gets by default when
// jobs tables are copied at once: the machine's other cores, at most 4 (more wait on the reading).
int DefaultRowWorkers(int jobs);

// What the rows stage works with: the source, the target's settings (each
// further job connects with them), database and schema, and how many jobs.

struct RowsContext {
  SqliteDatabase& db;
  const CKRMSSQLDatabaseConnectionInfo& settings;
  KRString database;
  KRString schema;
  int jobs;
  // A script written by several jobs: each table's batches go to a part of
  // its own, joined in the tables' order once every job is done.
  ScriptWriter* parts = nullptr;
  // A script target: its writer, and the row workers of each table.
  ScriptWriter* script = nullptr;
  int rowWorkers = 0;
  int rowWorkersFrom = 8;
};

// The first failure of the rows stage (problem empty when every table is in),
// the statement it happened in and its table.
struct RowsOutcome {
  std::string problem;
  KRString statement;
  long table = 0;
};

// Writes every table's rows, a table once the tables its keys reference are
// full, on c.jobs connections (the first is tableSet's).
RowsOutcome CopyAllRows(const RowsContext& c, CKRTableSet* tableSet, Plan& plan, CopyReport& report,
                        Progress& progress);

}  // namespace krtool
