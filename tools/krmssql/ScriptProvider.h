#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "connection/KRAdo.h"

namespace krtool {

// The script the provider writes: one batch per statement, each followed by
// a line holding only GO. Batches from several connections never mix.
class ScriptWriter {
 public:
  // Starts the script with the session settings its statements need.
  explicit ScriptWriter(std::ostream& out);
  ~ScriptWriter();
  ScriptWriter(const ScriptWriter&) = delete;
  ScriptWriter& operator=(const ScriptWriter&) = delete;
  // The first batch of every script.
  static const char16_t* SessionSettings();
  // Throws std::runtime_error when the text holds a line that a script
  // runner would read as a batch end, or when writing fails.
  void Batch(const KRString& text);
  uint64_t Batches() const;
  uint64_t Bytes() const;
  // Time spent turning statements into batches and writing them.
  void AddSeconds(double s);
  double Seconds() const;

  // Parts, for tables written by several jobs at once: from StartParts, the
  // batches of a thread that has begun a part go to that part (a temporary
  // file) instead of the script, and JoinParts appends the parts to the
  // script in the order of their numbers, so the script reads as if one job
  // had written the tables one after the other.
  void StartParts();
  bool InParts() const;
  void BeginPart(size_t number);
  void EndPart();
  void JoinParts();

  // Capture, for rows turned into statements on other threads: from
  // BeginCapture, the batches of the calling thread are appended to the
  // capture instead of the script, and WriteCaptured later puts a capture
  // into the script (or the calling thread's part), so batches made out of
  // order are written in order.
  struct Capture {
    std::string text;
    uint64_t batches = 0;
  };
  void BeginCapture(Capture& into);
  void EndCapture();
  // Throws std::runtime_error when writing fails.
  void WriteCaptured(const Capture& capture);
  // Whether every batch of the capture is a setting the script's session
  // already has ("SET ...", "USE ...": a job's connection setting up its own).
  bool HasSettings(const Capture& capture) const;

 private:
  // Writes the batch text to the calling thread's part, or to the script.
  void Put(const std::string& text, uint64_t batches);

  mutable std::mutex lock_;
  std::ostream& out_;
  bool inParts_ = false;
  std::map<size_t, std::FILE*> parts_;
  std::set<std::string> sessionSettings_;  // SET and USE batches of the script before its parts
  uint64_t batches_ = 0;
  uint64_t bytes_ = 0;
  double seconds_ = 0;
};

// A column of a table the script creates, as the server's catalog reports it.
struct CatalogColumn {
  KRString name;
  KRString dataType;          // lower case, as the catalog writes it: "nvarchar"
  bool nullable = true;
  int32_t maxLength = 0;      // characters or bytes; -1 for (MAX); 0 for types without
  int32_t precision = 0;      // numbers
  int32_t scale = 0;
  int32_t datetimePrecision = -1;
  bool identity = false;
  KRString defaultText;       // as the catalog reports it, "((0))"; empty for none
};

struct CatalogTable {
  KRString schema;
  KRString name;
  std::vector<CatalogColumn> columns;
};

// Answers to the catalog queries of the library, as a server holding only
// the registered tables would give them (an empty database otherwise).
class ScriptCatalog {
 public:
  explicit ScriptCatalog(KRString version);
  void AddTable(CatalogTable table);
  void AddDatabase(const KRString& name);
  bool HasDatabase(const KRString& name) const;
  // Null when the text is not a query this catalog knows: the caller then
  // answers with an empty result.
  std::unique_ptr<kr::ado::Rows> Answer(const KRString& query) const;
  // The fields of a registered table, opened as a table ("[schema].[name]").
  std::unique_ptr<kr::ado::Rows> OpenTable(const KRString& source) const;
  // A result of the 2005-generation column query for the table.
  static std::unique_ptr<kr::ado::Rows> ColumnRows(const CatalogTable& table);

 private:
  const CatalogTable* FindTableInQuery(const KRString& query) const;
  mutable std::mutex lock_;
  KRString version_;
  std::vector<CatalogTable> tables_;
  std::vector<KRString> databases_;
};

// The data-access provider of a script target: every statement the library
// sends to change the server becomes a batch of the script; commands have
// their parameters written in as literals; queries are answered by the
// catalog and never written.
class ScriptProvider : public kr::ado::Provider {
 public:
  ScriptProvider(std::shared_ptr<ScriptWriter> writer, std::shared_ptr<ScriptCatalog> catalog);
  kr::ado::ConnectionPtr CreateConnection() override;

  ScriptCatalog& Catalog() { return *catalog_; }

 private:
  std::shared_ptr<ScriptWriter> writer_;
  std::shared_ptr<ScriptCatalog> catalog_;
};

// The command text with each "?" marker outside quotes and brackets replaced
// by the literal of its parameter. In an insert of several rows ("VALUES
// (...), (...)" or "SELECT ... UNION ALL SELECT ..."), a column that is NULL
// in every row gets CAST(NULL AS <type>) so that it does not arrive as INT. Throws
// kr::ado::ComError when the markers and parameters do not match or a value
// cannot be written.
KRString CommandWithLiterals(const kr::ado::Command& command);

// The T-SQL literal of a parameter value for its ADO type: NULL, a checked
// number (FLOAT and REAL values always with an exponent, e.g. 1.5E-15, so that
// the server reads them as FLOAT), 0x... bytes, N'...' or '...' text with
// apostrophes doubled.
KRString ParameterLiteral(const kr::ado::Parameter& parameter);

}  // namespace krtool
