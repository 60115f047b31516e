/*
 * Packs the rows of an ODBC result into memory blocks, or hands them out one at a time from the
 * open statement. FetchAll drives the first path: each row is fetched into cells and packed by
 * Append, one Seal makes them visible, and Value unpacks the current row on demand. StreamRows
 * keeps its statement pending and registers itself in the Session, so that the connection can have
 * it detached or cancelled. Detach joins the two paths: unread rows go through FetchAll into a
 * CompactRows, from which FetchOne reads on.
 */
#include "connection/odbc/OdbcRows.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kr::odbc {

using namespace kr::ado;

namespace {

const char16_t kNoCurrent[] = u"Either BOF or EOF is True, or the current record has been deleted.";
const char16_t kRowsClosed[] = u"Operation is not allowed when the object is closed.";
const char16_t kNotFound[] = u"Item cannot be found in the collection corresponding to the requested name or ordinal.";
constexpr size_t kBlockSize = size_t(1) << 20;

// Writes seven bits per byte, lowest first; a set high bit says another byte follows. 300 becomes
// 0xAC 0x02: its low seven bits are 0x2C, and 300 >> 7 leaves 2.
void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

uint64_t GetVarint(const uint8_t*& p) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

// Folds the sign into the lowest bit so that small negative numbers stay short as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3. Unfolded, -1 would take ten bytes.
uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

template <typename T>
void PutRaw(std::vector<uint8_t>& out, T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

template <typename T>
T GetRaw(const uint8_t*& p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  p += sizeof(T);
  return v;
}

}  // namespace

// The pointer does not own the stream. It is cleared here too because Detach returns early,
// without unregistering, when the stream holds no statement.
void Session::ReleaseActiveStream() {
  if (activeStream) activeStream->Detach();
  activeStream = nullptr;
}

void Session::CancelActiveStream() noexcept {
  if (activeStream) activeStream->Cancel();
  activeStream = nullptr;
}

// ---------------------------------------------------------------- compact rows

CompactRows::CompactRows(std::vector<FieldInfo> fields, std::vector<CellKind> kinds)
    : fields_(std::move(fields)), kinds_(std::move(kinds)) {}

// Each call also records the start of a row, so it is made exactly once per row. A row never spans
// two blocks: if it does not fit, the tail of the last block stays unused, and a row larger than
// kBlockSize gets a block of its own size.
uint8_t* CompactRows::Reserve(size_t bytes) {
  if (blocks_.empty() || blockUsed_ + bytes > blockSizes_.back()) {
    size_t size = std::max(kBlockSize, bytes);
    blocks_.push_back(std::make_unique<uint8_t[]>(size));
    blockSizes_.push_back(size);
    blockUsed_ = 0;
  }
  uint8_t* p = blocks_.back().get() + blockUsed_;
  // Block 2 at offset 16 is stored as 0x200000010; Decode splits it again by shift and mask.
  starts_.push_back((static_cast<uint64_t>(blocks_.size() - 1) << 32) | blockUsed_);
  blockUsed_ += bytes;
  return p;
}

void CompactRows::Append(const std::vector<Cell>& cells) {
  scratch_.clear();
  const size_t n = kinds_.size();
  // One bit per column, rounded up to whole bytes: 10 columns take 2 bytes, and a null in column 9
  // sets bit 1 of the second. A null writes nothing more.
  scratch_.resize((n + 7) / 8, 0);
  for (size_t i = 0; i < n; ++i) {
    const Cell& c = cells[i];
    if (c.null) {
      scratch_[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
      continue;
    }
    switch (kinds_[i]) {
      case CellKind::UI1: case CellKind::I2: case CellKind::I4: case CellKind::I8: case CellKind::Bool:
      case CellKind::Cy:
        PutVarint(scratch_, ZigZag(c.i));
        break;
      case CellKind::R4: PutRaw(scratch_, static_cast<float>(c.d)); break;
      case CellKind::R8: case CellKind::Date: PutRaw(scratch_, c.d); break;
      case CellKind::Decimal: case CellKind::Text: {
        // The length counts UTF-16 units, so the bytes that follow are twice as many.
        PutVarint(scratch_, c.s.size());
        const uint8_t* p = reinterpret_cast<const uint8_t*>(c.s.data());
        scratch_.insert(scratch_.end(), p, p + c.s.size() * sizeof(char16_t));
        break;
      }
      case CellKind::Bytes:
        PutVarint(scratch_, c.b.size());
        scratch_.insert(scratch_.end(), c.b.begin(), c.b.end());
        break;
    }
  }
  std::memcpy(Reserve(scratch_.size()), scratch_.data(), scratch_.size());
}

// The index starts as the identity, row i at position i; SetFilter and DeleteCurrent narrow it
// afterwards without touching the packed data.
void CompactRows::Seal() {
  scratch_ = {};
  starts_.shrink_to_fit();
  visible_.resize(starts_.size());
  for (size_t i = 0; i < starts_.size(); ++i) visible_[i] = static_cast<uint32_t>(i);
  pos_ = 0;
  decodedAt_ = -1;
}

size_t CompactRows::MemoryBytes() const {
  size_t total = starts_.capacity() * sizeof(uint64_t) + visible_.capacity() * sizeof(uint32_t);
  for (size_t s : blockSizes_) total += s;
  return total;
}

// Values carry no offsets of their own, so a row is read from its first column on, in the order
// and widths that Append used. A change to one method alone would misplace the columns that
// follow.
void CompactRows::Decode(size_t row, Row& out) const {
  const uint64_t start = starts_[row];
  const uint8_t* base = blocks_[start >> 32].get() + (start & 0xFFFFFFFFu);
  const size_t n = kinds_.size();
  out.resize(n);
  const uint8_t* p = base + (n + 7) / 8;
  for (size_t i = 0; i < n; ++i) {
    if (base[i / 8] & (1u << (i % 8))) {
      out[i] = Variant::Null();
      continue;
    }
    switch (kinds_[i]) {
      case CellKind::UI1: case CellKind::I2: case CellKind::I4: case CellKind::I8: case CellKind::Bool:
      case CellKind::Cy: {
        Cell c;
        c.null = false;
        c.i = UnZigZag(GetVarint(p));
        out[i] = CellToVariant(kinds_[i], c);
        break;
      }
      case CellKind::R4: out[i] = Variant::R4(GetRaw<float>(p)); break;
      case CellKind::R8: out[i] = Variant::R8(GetRaw<double>(p)); break;
      case CellKind::Date: out[i] = Variant::Date(GetRaw<double>(p)); break;
      case CellKind::Decimal: case CellKind::Text: {
        const size_t len = static_cast<size_t>(GetVarint(p));
        const VARTYPE vt = kinds_[i] == CellKind::Text ? VT_BSTR : VT_DECIMAL;
        // The row before left a text here: reuse its buffer.
        if (out[i].vt() != vt) out[i] = vt == VT_BSTR ? Variant::Bstr({}) : Variant::Decimal({});
        KRString& s = out[i].MutableText();
        s.resize(len);
        std::memcpy(s.data(), p, len * sizeof(char16_t));
        p += len * sizeof(char16_t);
        break;
      }
      case CellKind::Bytes: {
        const size_t len = static_cast<size_t>(GetVarint(p));
        if (out[i].vt() != (VT_ARRAY | VT_UI1)) out[i] = Variant::Bytes({});
        out[i].MutableBytes().assign(p, p + len);
        p += len;
        break;
      }
    }
  }
}

// pos_ runs from -1 (before the first row) to the number of visible rows (after the last). An
// empty store is at both ends at once, so a step either way raises there.
bool CompactRows::AtBOF() { return visible_.empty() || pos_ < 0; }
bool CompactRows::AtEOF() { return visible_.empty() || pos_ >= static_cast<int64_t>(visible_.size()); }

HRESULT CompactRows::MoveFirst() {
  pos_ = 0;
  return S_OK;
}

HRESULT CompactRows::MoveNext() {
  if (AtEOF()) throw ComError(adErrNoCurrentRecord, kNoCurrent);
  ++pos_;
  return S_OK;
}

HRESULT CompactRows::MovePrevious() {
  if (AtBOF()) throw ComError(adErrNoCurrentRecord, kNoCurrent);
  --pos_;
  return S_OK;
}

HRESULT CompactRows::Move(int64_t count) {
  if (count == 0) return S_OK;
  if ((count > 0 && AtEOF()) || (count < 0 && AtBOF())) throw ComError(adErrNoCurrentRecord, kNoCurrent);
  // With 5 visible rows and pos_ 3, a move by 10 stops at 5 (EOF) and one by -10 at -1 (BOF).
  pos_ = std::clamp<int64_t>(pos_ + count, -1, static_cast<int64_t>(visible_.size()));
  return S_OK;
}

const Variant& CompactRows::Value(int32_t index) {
  if (AtBOF() || AtEOF()) throw ComError(adErrNoCurrentRecord, kNoCurrent);
  if (index < 0 || static_cast<size_t>(index) >= fields_.size()) throw ComError(adErrItemNotFound, kNotFound);
  const int64_t row = visible_[static_cast<size_t>(pos_)];
  // decodedAt_ names the stored row, not the position, so reading several columns of one row
  // unpacks it once. The reference returned points into current_, whose content changes when
  // another row is decoded.
  if (decodedAt_ != row) {
    Decode(static_cast<size_t>(row), current_);
    decodedAt_ = row;
  }
  return current_[static_cast<size_t>(index)];
}

void CompactRows::SetFilter(const KRString& filter) {
  std::vector<uint32_t> keep;
  // Rows deleted earlier stay deleted: the candidates are the rows not deleted.
  std::vector<uint32_t> all;
  for (size_t i = 0; i < starts_.size(); ++i)
    if (deleted_.empty() || !deleted_[i]) all.push_back(static_cast<uint32_t>(i));
  if (Trim(filter).empty()) {
    keep = std::move(all);
  } else {
    // visible_ is replaced only after the last row was tested, so an expression that raises leaves
    // the earlier view and position in place.
    RowFilter f(filter, fields_);
    Row row;
    for (uint32_t i : all) {
      Decode(i, row);
      if (f.Matches(row)) keep.push_back(i);
    }
  }
  visible_ = std::move(keep);
  pos_ = 0;
  decodedAt_ = -1;
}

void CompactRows::DeleteCurrent() {
  if (AtBOF() || AtEOF()) throw ComError(adErrNoCurrentRecord, kNoCurrent);
  const uint32_t at = visible_[static_cast<size_t>(pos_)];
  if (!deleter_) throw ComError(adErrFeatureNotAvailable, u"Current Recordset does not support updating.");
  Row row;
  Decode(at, row);
  // The deleter runs before any change here: when it raises, the row stays visible.
  deleter_(row);
  if (deleted_.empty()) deleted_.assign(starts_.size(), false);
  deleted_[at] = true;
  // pos_ stays put, so the following row becomes current: with rows 0, 2, 5 visible and pos_ 1,
  // row 2 goes and row 5 takes its place. Deleting the last row leaves the store at EOF.
  visible_.erase(visible_.begin() + pos_);
  decodedAt_ = -1;
}

// ---------------------------------------------------------------- fetching

std::unique_ptr<CompactRows> FetchAll(SQLHSTMT stmt, const std::vector<ColumnPlan>& plans,
                                      std::exception_ptr* failure) {
  std::vector<FieldInfo> fields;
  std::vector<CellKind> kinds;
  for (const auto& p : plans) {
    fields.push_back(p.info);
    kinds.push_back(p.kind);
  }
  auto rows = std::make_unique<CompactRows>(std::move(fields), std::move(kinds));
  ColumnReader reader(stmt);
  std::vector<Cell> cells(plans.size());
  try {
    // Starts at the next row not yet fetched, so a partly read result gives its remainder. A row
    // is appended only after its last column was read; one that fails midway does not reach the
    // store.
    for (;;) {
      SQLRETURN rc = Check(SQLFetch(stmt), SQL_HANDLE_STMT, stmt, DB_E_ERRORSINCOMMAND, u"SQLFetch");
      if (rc == SQL_NO_DATA) break;
      for (size_t i = 0; i < plans.size(); ++i) reader.Read(plans[i], static_cast<SQLUSMALLINT>(i), cells[i]);
      rows->Append(cells);
    }
  } catch (...) {
    if (!failure) throw;
    *failure = std::current_exception();
  }
  rows->Seal();
  return rows;
}

// ---------------------------------------------------------------- streaming rows

StreamRows::StreamRows(std::shared_ptr<Session> session, StmtHandle stmt, std::vector<ColumnPlan> plans)
    : session_(std::move(session)), stmt_(std::move(stmt)), plans_(std::move(plans)), cells_(plans_.size()) {
  for (const auto& p : plans_) fields_.push_back(p.info);
  // Overwrites the pointer without detaching an earlier stream, so ReleaseActiveStream has to run
  // before a new one is built.
  session_->activeStream = this;
  try {
    // The first row is read at once, so AtEOF and Value can answer from the start. empty_ is set
    // only here, hence AtBOF is true only for a result without rows.
    if (!FetchOne()) empty_ = eof_ = true;
  } catch (...) {
    // The destructor does not run when a constructor throws, so the pointer is taken back here.
    if (session_->activeStream == this) session_->activeStream = nullptr;
    throw;
  }
}

StreamRows::~StreamRows() {
  if (session_ && session_->activeStream == this) session_->activeStream = nullptr;
}

bool StreamRows::FetchOne() {
  if (rest_) {
    if (rest_->AtEOF()) {
      // The rows stop here because reading them failed: that is no end.
      if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
      return false;
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      current_.resize(fields_.size());
      current_[i] = rest_->Value(static_cast<int32_t>(i));
    }
    rest_->MoveNext();
    return true;
  }
  if (!stmt_) return false;
  SQLRETURN rc = Check(SQLFetch(stmt_.get()), SQL_HANDLE_STMT, stmt_.get(), DB_E_ERRORSINCOMMAND, u"SQLFetch");
  if (rc == SQL_NO_DATA) {
    // Draining the later results may raise, and MoveNext then passes that on instead of reporting
    // the end.
    Finish();
    return false;
  }
  ColumnReader reader(stmt_.get());
  current_.resize(plans_.size());
  for (size_t i = 0; i < plans_.size(); ++i) {
    reader.Read(plans_[i], static_cast<SQLUSMALLINT>(i), cells_[i]);
    MoveCellInto(current_[i], plans_[i].kind, cells_[i]);
  }
  return true;
}

void StreamRows::Finish() {
  if (!stmt_) return;
  if (session_->activeStream == this) session_->activeStream = nullptr;
  // The local frees the handle on return and on a throw alike; the session's pointer is already
  // cleared by then.
  StmtHandle stmt = std::move(stmt_);
  // Later results of the batch may carry errors: read them all.
  for (int i = 0; i < 100000; ++i) {
    SQLRETURN rc = Check(SQLMoreResults(stmt.get()), SQL_HANDLE_STMT, stmt.get(), DB_E_ERRORSINCOMMAND,
                         u"SQLMoreResults");
    if (rc == SQL_NO_DATA) break;
  }
}

// current_ is left alone, so the reader keeps its place: on row 3 of 10, rows 4 to 10 go into
// rest_ and the next MoveNext takes row 4 from there.
void StreamRows::Detach() {
  if (!stmt_) return;
  if (session_->activeStream == this) session_->activeStream = nullptr;
  // A failure belongs to these rows: it is raised where the reading of them
  // reaches it, and the statement that wants the connection goes ahead.
  rest_ = FetchAll(stmt_.get(), plans_, &failure_);
  if (failure_) {
    // The statement must not outlive the connection's disconnect.
    stmt_.reset();
    return;
  }
  try {
    Finish();
  } catch (...) {
    // The rows are complete in this case; the error of a later result is raised after the last of
    // them.
    failure_ = std::current_exception();
  }
}

void StreamRows::Cancel() noexcept {
  if (session_ && session_->activeStream == this) session_->activeStream = nullptr;
  closed_ = true;
  current_.clear();
  if (!stmt_) return;
  // The server stops sending; whatever it still had is discarded, not read.
  SQLCancel(stmt_.get());
  SQLFreeStmt(stmt_.get(), SQL_CLOSE);
  stmt_.reset();
}

bool StreamRows::AtBOF() {
  if (closed_) throw ComError(adErrObjectClosed, kRowsClosed);
  return empty_;
}

bool StreamRows::AtEOF() {
  if (closed_) throw ComError(adErrObjectClosed, kRowsClosed);
  return eof_;
}

HRESULT StreamRows::MoveFirst() {
  if (closed_) throw ComError(adErrObjectClosed, kRowsClosed);
  if (moved_ == 0) return S_OK;
  throw ComError(adErrFeatureNotAvailable,
                 u"A server-side recordset reads forward only; it cannot go back to its first row. Open it with "
                 u"client-side cursors (adUseClient) to move freely.");
}

// Stepping off the last row succeeds and sets eof_; the next call raises.
HRESULT StreamRows::MoveNext() {
  if (closed_) throw ComError(adErrObjectClosed, kRowsClosed);
  if (eof_) throw ComError(adErrNoCurrentRecord, kNoCurrent);
  ++moved_;
  if (!FetchOne()) eof_ = true;
  return S_OK;
}

HRESULT StreamRows::MovePrevious() {
  throw ComError(adErrFeatureNotAvailable,
                 u"A server-side recordset reads forward only; MovePrevious is not available. Open it with "
                 u"client-side cursors (adUseClient) to move backwards.");
}

HRESULT StreamRows::Move(int64_t count) {
  if (closed_) throw ComError(adErrObjectClosed, kRowsClosed);
  if (count < 0) return MovePrevious();
  if (count > 0 && eof_) throw ComError(adErrNoCurrentRecord, kNoCurrent);
  // Stops quietly at the end: from row 8 of 10, Move(5) takes three steps and returns S_OK.
  for (int64_t i = 0; i < count && !eof_; ++i) MoveNext();
  return S_OK;
}

const Variant& StreamRows::Value(int32_t index) {
  if (closed_) throw ComError(adErrObjectClosed, kRowsClosed);
  if (eof_) throw ComError(adErrNoCurrentRecord, kNoCurrent);
  if (index < 0 || static_cast<size_t>(index) >= fields_.size()) throw ComError(adErrItemNotFound, kNotFound);
  return current_[static_cast<size_t>(index)];
}

void StreamRows::SetFilter(const KRString& filter) {
  if (Trim(filter).empty()) return;
  throw ComError(adErrFeatureNotAvailable,
                 u"A server-side recordset cannot be filtered; open it with client-side cursors (adUseClient).");
}

void StreamRows::DeleteCurrent() {
  throw ComError(adErrFeatureNotAvailable, u"Current Recordset does not support updating.");
}

}  // namespace kr::odbc
