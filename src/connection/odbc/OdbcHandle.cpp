/*
 * Owns the ODBC environment, connection and statement handles and turns failed ODBC calls into
 * ComError. Return codes go through Check, which passes usable outcomes back and sends the rest to
 * Raise, where the driver's diagnostic records become the message and the native error list. A
 * DbcHandle shares ownership of its environment and so keeps it alive. A StmtHandle gets just a
 * raw connection handle, so its creator must keep the connection alive longer.
 */
#include "connection/odbc/OdbcHandle.h"

#include <mutex>

#include "frame/KRFormat.h"

namespace kr::odbc {

using kr::ado::ComError;

// Records are numbered from 1; reading stops at the first one that cannot be fetched, normally
// SQL_NO_DATA, or after 64. A null handle gives an empty list.
std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<DiagRecord> out;
  if (!handle) return out;
  for (SQLSMALLINT i = 1; i <= 64; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    std::vector<SQLWCHAR> msg(1024);
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, msg.data(),
                                  static_cast<SQLSMALLINT>(msg.size()), &len);
    // The reported length leaves out the terminator, so a length equal to the buffer size already
    // means truncation. A message of 1500 characters gets a buffer of 1501, and the same record is
    // read again, which ODBC allows because reading does not consume it.
    if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(msg.size())) {
      msg.resize(static_cast<size_t>(len) + 1);
      rc = SQLGetDiagRecW(handleType, handle, i, state, &native, msg.data(), static_cast<SQLSMALLINT>(msg.size()),
                          &len);
    }
    if (!Succeeded(rc)) break;
    DiagRecord r;
    r.state = KRString(FromSqlW(state), 5);
    r.native = native;
    // Keeps the length within the buffer without its terminator, whatever the driver reported; a
    // negative length counts as 0.
    size_t n = std::min<size_t>(static_cast<size_t>(len < 0 ? 0 : len), msg.size() - 1);
    r.message = KRString(FromSqlW(msg.data()), n);
    while (!r.message.empty() && (r.message.back() == u'\n' || r.message.back() == u'\r')) r.message.pop_back();
    out.push_back(std::move(r));
  }
  return out;
}

// No records give an empty text, which Raise takes as its cue for a fallback message.
KRString DescribeDiagnostics(const std::vector<DiagRecord>& records) {
  KRStringList lines;
  for (const auto& r : records)
    lines.push_back(KRFormat(u"%s (SQLSTATE %s, native error %d)", r.message, r.state, static_cast<int64_t>(r.native)));
  return Join(lines, u"\n");
}

std::vector<int32_t> NativeErrors(const std::vector<DiagRecord>& records) {
  std::vector<int32_t> out;
  for (const auto& r : records) out.push_back(static_cast<int32_t>(r.native));
  return out;
}

void Raise(SQLSMALLINT handleType, SQLHANDLE handle, kr::ado::HRESULT hr, KRStringView context) {
  // Must come before any other ODBC call on this handle, since the next call discards its records.
  const std::vector<DiagRecord> records = ReadDiagnostics(handleType, handle);
  KRString text = DescribeDiagnostics(records);
  if (text.empty()) text = u"The ODBC driver reported a failure without a diagnostic record.";
  if (!context.empty()) text = KRString(context) + u": " + text;
  throw ComError(hr, std::move(text), NativeErrors(records));
}

// SQL_NO_DATA and SQL_NEED_DATA are returned, not raised, so callers for whom they matter must
// look at the result.
SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, kr::ado::HRESULT hr, KRStringView context) {
  switch (rc) {
    case SQL_SUCCESS:
    case SQL_SUCCESS_WITH_INFO:
    case SQL_NO_DATA:
    case SQL_NEED_DATA:
      return rc;
    // An invalid handle has no diagnostic records to read, so the message is made here.
    case SQL_INVALID_HANDLE:
      throw ComError(hr, KRString(context) + (context.empty() ? u"" : u": ") + u"Invalid ODBC handle.");
    default:
      Raise(handleType, handle, hr, context);
  }
}

// ---------------------------------------------------------------- environment

EnvHandle::EnvHandle() {
  // Without an environment there is no handle to ask for diagnostics, hence the fixed text.
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h_)))
    throw ComError(kr::ado::E_FAIL, u"The ODBC driver manager could not allocate an environment.");
  // ODBC requires the version to be set before a connection handle is allocated on the
  // environment.
  Check(SQLSetEnvAttr(h_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV, h_,
        kr::ado::E_FAIL, u"SQLSetEnvAttr");
}

EnvHandle::~EnvHandle() {
  if (h_) SQLFreeHandle(SQL_HANDLE_ENV, h_);
}

// The static reference is weak, so the environment is freed with its last user and a later call
// makes a new one. The lock keeps two threads from each creating their own.
std::shared_ptr<EnvHandle> EnvHandle::Shared() {
  static std::mutex lock;
  static std::weak_ptr<EnvHandle> shared;
  std::lock_guard<std::mutex> guard(lock);
  auto env = shared.lock();
  if (!env) {
    env = std::make_shared<EnvHandle>();
    shared = env;
  }
  return env;
}

// ---------------------------------------------------------------- connection

DbcHandle::DbcHandle(std::shared_ptr<EnvHandle> env) : env_(std::move(env)) {
  // The new handle does not exist if this fails, so the diagnostics are read from its parent, the
  // environment.
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env_->get(), &h_), SQL_HANDLE_ENV, env_->get(), kr::ado::E_FAIL,
        u"SQLAllocHandle");
}

DbcHandle::~DbcHandle() { Free(); }

DbcHandle::DbcHandle(DbcHandle&& o) noexcept : env_(std::move(o.env_)), h_(o.h_), connected_(o.connected_) {
  o.h_ = SQL_NULL_HDBC;
  o.connected_ = false;
}

DbcHandle& DbcHandle::operator=(DbcHandle&& o) noexcept {
  if (this != &o) {
    // The old connection must be freed while env_ still holds its environment; the next line may
    // release that.
    Free();
    env_ = std::move(o.env_);
    h_ = o.h_;
    connected_ = o.connected_;
    o.h_ = SQL_NULL_HDBC;
    o.connected_ = false;
  }
  return *this;
}

void DbcHandle::Disconnect() {
  if (!connected_) return;
  // Cleared before the call, so that even if Check throws, a second Disconnect or Free does not
  // disconnect again.
  connected_ = false;
  Check(SQLDisconnect(h_), SQL_HANDLE_DBC, h_, kr::ado::E_FAIL, u"SQLDisconnect");
}

void DbcHandle::Free() noexcept {
  if (!h_) return;
  // ODBC refuses to free a handle that is still connected. Return codes are ignored because this
  // runs in the destructor and in the noexcept move.
  if (connected_) SQLDisconnect(h_);
  SQLFreeHandle(SQL_HANDLE_DBC, h_);
  h_ = SQL_NULL_HDBC;
  connected_ = false;
}

// ---------------------------------------------------------------- statement

StmtHandle::StmtHandle(SQLHDBC dbc) {
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_), SQL_HANDLE_DBC, dbc, kr::ado::E_FAIL, u"SQLAllocHandle");
}

StmtHandle::~StmtHandle() { reset(); }

StmtHandle::StmtHandle(StmtHandle&& o) noexcept : h_(o.h_), kept_(std::move(o.kept_)) {
  o.h_ = SQL_NULL_HSTMT;
  // A moved-from container has no guaranteed content, so it is emptied explicitly.
  o.kept_.clear();
}

StmtHandle& StmtHandle::operator=(StmtHandle&& o) noexcept {
  if (this != &o) {
    reset();
    h_ = o.h_;
    kept_ = std::move(o.kept_);
    o.h_ = SQL_NULL_HSTMT;
    o.kept_.clear();
  }
  return *this;
}

void StmtHandle::reset() noexcept {
  // The statement goes first and kept_ after it, so what kept_ holds outlives the handle.
  if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  h_ = SQL_NULL_HSTMT;
  kept_.clear();
}

}  // namespace kr::odbc
