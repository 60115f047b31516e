#pragma once

#include <cstdint>

#include "connection/KRAdo.h"
#include "frame/KRException.h"
#include "frame/KRPlatformErrors.h"

// Error kinds (the error number).
enum KRMSSQLErrorKind : int32_t {
  KRERR_SERVER = -48,   // reported by the server, the access layer or the platform, or an explicit text
  KRERR_UNKNOWN = -100,
  KRERR_MEMORY = -3,
  KRERR_NOTEXT = 1,
  KRERR_NO_FIELDS = 3,       // a table cannot be created without columns
  KRERR_WRONG_DB_TYPE = 4,   // an object of another database system was handed in
  KRERR_SERVER_VERSION = 5,  // the server version is not suitable
  KRERR_DROP_FOREIGN_KEY = 6,
};

// The one exception the library raises.
class KRMSSQL_API CKRMSSQLException : public CKRException {
 public:
  // Kind -100, code -1, "Unknown error.".
  CKRMSSQLException();
  // Code -1 and the kind's message (empty for a kind without one).
  explicit CKRMSSQLException(int32_t kind);
  // Kind -48 with the given text and code.
  CKRMSSQLException(KRString message, uint32_t code);
  // Kind -48 with the error's WCode and description (the description translation).
  explicit CKRMSSQLException(const kr::ado::ComError& error);
  explicit CKRMSSQLException(const kr::OleException& error);
  explicit CKRMSSQLException(const kr::MemoryException& error);
  CKRMSSQLException(const CKRMSSQLException&) = default;
  CKRMSSQLException& operator=(const CKRMSSQLException&) = default;
  ~CKRMSSQLException() override = default;

  void DoMessageBox(void* owner) override;
  int32_t GetErrNumber() override { return m_nErrNumber; }
  int32_t GetErrCode() override { return m_nErrCode; }
  KRString GetErrString() override { return m_sErrMessage; }
  KRString GetErrMessage() override;

  // The translations of an access-layer failure (all kind -48).
  static CKRMSSQLException FromDescription(const kr::ado::ComError& error);  // description, WCode
  static CKRMSSQLException FromFallback(const kr::ado::ComError& error);     // description or system text, WCode
  static CKRMSSQLException FromJoined(const kr::ado::ComError& error);       // system text "\n" description, WCode
  static CKRMSSQLException FromZeroCode(const kr::ado::ComError& error);     // description, 0

 private:
  int32_t m_nErrCode;
  int32_t m_nErrNumber;
  KRString m_sErrMessage;
};
