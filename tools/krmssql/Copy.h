#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "ScriptProvider.h"
#include "TypeChoice.h"

class CKRMSSQLDatabaseConnectionInfo;

namespace krtool {

struct CopyOptions {
  std::string source;
  // "script:FILE.sql", a settings file, or empty for a script beside the
  // current folder named after the source.
  std::string target;
  std::string database;  // --database: created when missing
  bool replace = false;
  // --resume: continue a copy into a server that stopped: complete tables are
  // kept, a partial one continues after its highest key (or is emptied and
  // copied again when it has no integer key), missing ones are made.
  bool resume = false;
  bool quiet = false;
  int jobs = 1;
  // Script targets: threads turning each table's rows into statements while
  // the source is read (the script is the same); -1 chooses by the machine.
  int rowWorkers = -1;
  // The batches a table needs before its rows go to workers (fewer are not
  // worth the threads).
  int rowWorkersFrom = 8;
  ChoiceOptions choices;
  // Progress as a bar (a terminal) or as plain lines; decided by the caller.
  bool terminal = false;
  // Called with each table once it is created, before its rows are written
  // (the script target registers it in its catalog; tests script a server).
  std::function<void(const CatalogTable&)> onTableCreated;
  // Live targets: settings already read (the copy does not read the file again).
  const CKRMSSQLDatabaseConnectionInfo* settings = nullptr;
};

struct TableReport {
  std::string name;
  int64_t rows = 0;      // rows written
  int64_t expected = 0;  // rows of the source
  double seconds = 0;
  int warnings = 0;
  bool done = false;
};

struct CopyReport {
  std::vector<TableReport> tables;
  int warnings = 0;
  double seconds = 0;
  uint64_t batches = 0;  // script targets: batches written
  // Time inside the table data cursor's calls, and the part of it the script
  // target spent writing batches: the difference is the library's own work.
  double cursorSeconds = 0;
  double scriptSeconds = 0;
  std::string target;    // where the copy went
};

// The types the copy would choose for each column of the source, with the
// type map's verdicts and the notes of choices made from the data. Returns
// non-zero when a column or key could not be created.
int ConversionReport(const std::string& source, const ChoiceOptions& choices, std::ostream& out);

// Runs the copy; messages, warnings, progress and the summary go to out
// (warnings and errors to err). Returns the exit status: 0 when every table
// and row was copied, else non-zero.
int RunCopy(const CopyOptions& options, std::ostream& out, std::ostream& err, CopyReport* report = nullptr);

}  // namespace krtool
