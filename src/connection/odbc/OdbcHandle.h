#pragma once

// Owners of the ODBC handles and the one checking helper every ODBC call goes
// through. Nothing outside connection/odbc/ sees a raw handle.

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <vector>

#include "connection/KRAdo.h"

namespace kr::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use 2-byte SQLWCHAR");

// The only cast between the library's UTF-16 text and ODBC's SQLWCHAR.
inline SQLWCHAR* SqlW(const char16_t* text) {
  return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text));
}
inline const char16_t* FromSqlW(const SQLWCHAR* text) { return reinterpret_cast<const char16_t*>(text); }

struct DiagRecord {
  KRString state;
  SQLINTEGER native = 0;
  KRString message;
};

// All diagnostic records of a handle, in order (capped, so a driver that keeps
// answering cannot loop forever).
std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
// One line per record: the message, then SQLSTATE and native code.
KRString DescribeDiagnostics(const std::vector<DiagRecord>& records);
// The native error numbers of the records, in order.
std::vector<int32_t> NativeErrors(const std::vector<DiagRecord>& records);

// Checks an ODBC result: SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA and
// SQL_NEED_DATA come back to the caller (each call site decides what NO_DATA
// means); anything else raises ComError(hr) with every diagnostic record,
// prefixed by context when given.
SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, kr::ado::HRESULT hr,
                KRStringView context = {});
[[noreturn]] void Raise(SQLSMALLINT handleType, SQLHANDLE handle, kr::ado::HRESULT hr, KRStringView context);

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The ODBC environment (ODBC 3 behaviour); shared by every connection.
class EnvHandle {
 public:
  EnvHandle();
  ~EnvHandle();
  EnvHandle(const EnvHandle&) = delete;
  EnvHandle& operator=(const EnvHandle&) = delete;
  SQLHENV get() const { return h_; }
  // The process-wide environment, created on first use.
  static std::shared_ptr<EnvHandle> Shared();

 private:
  SQLHENV h_ = SQL_NULL_HENV;
};

// A connection handle; disconnects before it is freed. Keeps its environment alive.
class DbcHandle {
 public:
  explicit DbcHandle(std::shared_ptr<EnvHandle> env);
  ~DbcHandle();
  DbcHandle(DbcHandle&& other) noexcept;
  DbcHandle& operator=(DbcHandle&& other) noexcept;
  DbcHandle(const DbcHandle&) = delete;
  DbcHandle& operator=(const DbcHandle&) = delete;

  SQLHDBC get() const { return h_; }
  bool connected() const { return connected_; }
  void set_connected(bool c) { connected_ = c; }
  // SQLDisconnect; raises on failure (the destructor swallows it instead).
  void Disconnect();

 private:
  void Free() noexcept;
  std::shared_ptr<EnvHandle> env_;
  SQLHDBC h_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

// A statement handle.
class StmtHandle {
 public:
  explicit StmtHandle(SQLHDBC dbc);
  ~StmtHandle();
  StmtHandle(StmtHandle&& other) noexcept;
  StmtHandle& operator=(StmtHandle&& other) noexcept;
  StmtHandle(const StmtHandle&) = delete;
  StmtHandle& operator=(const StmtHandle&) = delete;

  SQLHSTMT get() const { return h_; }
  explicit operator bool() const { return h_ != SQL_NULL_HSTMT; }
  // Frees the handle, then what it kept.
  void reset() noexcept;
  // Keeps owner (the buffers of bound parameters) until the handle is freed:
  // a driver may read bound buffers at any time while the statement lives,
  // not only while it executes.
  void Keep(std::shared_ptr<void> owner) { kept_.push_back(std::move(owner)); }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
  std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace kr::odbc
