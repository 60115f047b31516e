#pragma once

// The rows an ODBC result gives a Recordset: client-side ones held in a
// compact in-memory store, server-side ones streamed forward from the open
// statement.

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "connection/KRAdo.h"
#include "connection/odbc/OdbcColumnReader.h"
#include "connection/odbc/OdbcHandle.h"

namespace kr::odbc {

class StreamRows;
struct PreparedStatements;

// What a connection and the rows it hands out share: the connection handle
// (kept alive while rows still read from it) and the one statement that may
// be pending on it.
struct Session {
  explicit Session(std::shared_ptr<EnvHandle> env) : dbc(std::move(env)) {}
  DbcHandle dbc;
  bool sqlServer = false;
  StreamRows* activeStream = nullptr;
  // Catalog look-ups of primary keys made on this link (each a round trip).
  int primaryKeyLookups = 0;
  // Statements prepared for kept commands on this link.
  int statementsPrepared = 0;
  // Prepared commands kept with their bound parameters while the same text
  // runs again (freed before the link goes; the connection manages them).
  std::shared_ptr<PreparedStatements> prepared;
  // Before another statement runs: a streaming result still open on this
  // connection reads its remaining rows into memory and closes its statement.
  void ReleaseActiveStream();
  // When the connection closes: a streaming result still open is cancelled
  // (its remaining rows are never read) and closed, as the connection's
  // recordsets close with it.
  void CancelActiveStream() noexcept;
};

// Client-side rows. Cells are packed per row (a null bitmap, then each value
// in the width its type needs, texts and bytes with their length), so a row
// costs about its data size; the current row is unpacked into Variants when
// it is read.
class CompactRows : public kr::ado::Rows {
 public:
  using Row = kr::ado::BufferedRows::Row;
  using Deleter = std::function<void(const Row&)>;

  CompactRows(std::vector<kr::ado::FieldInfo> fields, std::vector<CellKind> kinds);

  void Append(const std::vector<Cell>& cells);
  // Rows appended so far become visible; the position goes to the first row.
  void Seal();
  // Called with the current row by DeleteCurrent; raise to refuse.
  void SetDeleter(Deleter deleter) { deleter_ = std::move(deleter); }
  // Heap bytes of the packed rows and their index.
  size_t MemoryBytes() const;
  size_t StoredRows() const { return starts_.size(); }
  void Decode(size_t row, Row& out) const;

  const std::vector<kr::ado::FieldInfo>& Fields() const override { return fields_; }
  int64_t RecordCount() override { return static_cast<int64_t>(visible_.size()); }
  bool AtBOF() override;
  bool AtEOF() override;
  kr::ado::HRESULT MoveFirst() override;
  kr::ado::HRESULT MoveNext() override;
  kr::ado::HRESULT MovePrevious() override;
  kr::ado::HRESULT Move(int64_t count) override;
  const kr::ado::Variant& Value(int32_t index) override;
  void SetFilter(const KRString& filter) override;
  void DeleteCurrent() override;

 private:
  uint8_t* Reserve(size_t bytes);

  std::vector<kr::ado::FieldInfo> fields_;
  std::vector<CellKind> kinds_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::vector<size_t> blockSizes_;
  size_t blockUsed_ = 0;
  std::vector<uint64_t> starts_;  // block index << 32 | offset
  std::vector<uint8_t> scratch_;
  std::vector<uint32_t> visible_;
  std::vector<bool> deleted_;  // empty until the first delete
  int64_t pos_ = 0;
  int64_t decodedAt_ = -1;
  Row current_;
  Deleter deleter_;
};

// Server-side rows: forward only, one row in memory at a time, record count
// -1. They hold the connection's only open statement; when the connection
// needs it for another statement, the rest of the rows move into memory.
class StreamRows : public kr::ado::Rows {
 public:
  StreamRows(std::shared_ptr<Session> session, StmtHandle stmt, std::vector<ColumnPlan> plans);
  ~StreamRows() override;

  const std::vector<kr::ado::FieldInfo>& Fields() const override { return fields_; }
  int64_t RecordCount() override { return -1; }
  bool AtBOF() override;
  bool AtEOF() override;
  kr::ado::HRESULT MoveFirst() override;
  kr::ado::HRESULT MoveNext() override;
  kr::ado::HRESULT MovePrevious() override;
  kr::ado::HRESULT Move(int64_t count) override;
  const kr::ado::Variant& Value(int32_t index) override;
  void SetFilter(const KRString& filter) override;
  void DeleteCurrent() override;

  // Reads the remaining rows into memory and closes the statement.
  void Detach();
  // Cancels the statement without reading further; the rows are closed.
  void Cancel() noexcept;

 private:
  bool FetchOne();  // from the statement or the detached store
  void Finish();    // drains later results, frees the statement

  std::shared_ptr<Session> session_;
  StmtHandle stmt_;
  std::vector<ColumnPlan> plans_;
  std::vector<kr::ado::FieldInfo> fields_;
  std::vector<Cell> cells_;
  kr::ado::BufferedRows::Row current_;
  std::unique_ptr<CompactRows> rest_;  // after Detach
  std::exception_ptr failure_;         // met by Detach after the rows of rest_
  bool empty_ = false;
  bool eof_ = false;
  bool closed_ = false;  // cancelled with its connection
  int64_t moved_ = 0;
};

// Reads every row of the statement's current result into a store. With
// failure given, a failure part-way is kept there and the rows read before it
// are returned; without, it is raised.
std::unique_ptr<CompactRows> FetchAll(SQLHSTMT stmt, const std::vector<ColumnPlan>& plans,
                                      std::exception_ptr* failure = nullptr);

}  // namespace kr::odbc
