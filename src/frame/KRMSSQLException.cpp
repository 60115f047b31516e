/*
 * Builds the library's exception from an error kind, an explicit text, or an access-layer or
 * platform error, reducing each to a code, a kind number and a message. Messages for kinds are
 * looked up in the string table at construction, so they are empty when no table is loaded at that
 * moment. The static translations start from the ComError constructor and then adjust only the
 * message or the code.
 */
#include "frame/KRMSSQLException.h"

#include "frame/KRResources.h"

namespace {

// A kind without a case, KRERR_SERVER among them, gets an empty text, which GetErrMessage later
// replaces.
KRString KindMessage(int32_t kind) {
  switch (kind) {
    case KRERR_UNKNOWN: return kr::LoadResString(111);
    case KRERR_MEMORY: return kr::LoadResString(110);
    case KRERR_NOTEXT: return kr::LoadResString(1);
    case KRERR_NO_FIELDS: return kr::LoadResString(131);
    case KRERR_WRONG_DB_TYPE: return kr::LoadResString(130);
    case KRERR_SERVER_VERSION: return kr::LoadResString(122);
    case KRERR_DROP_FOREIGN_KEY: return kr::LoadResString(132);
    default: return {};
  }
}

}  // namespace

CKRMSSQLException::CKRMSSQLException()
    : m_nErrCode(-1), m_nErrNumber(KRERR_UNKNOWN), m_sErrMessage(kr::LoadResString(111)) {}

CKRMSSQLException::CKRMSSQLException(int32_t kind)
    : m_nErrCode(-1), m_nErrNumber(kind), m_sErrMessage(KindMessage(kind)) {}

CKRMSSQLException::CKRMSSQLException(KRString message, uint32_t code)
    : m_nErrCode(static_cast<int32_t>(code)), m_nErrNumber(KRERR_SERVER), m_sErrMessage(std::move(message)) {}

CKRMSSQLException::CKRMSSQLException(const kr::ado::ComError& error)
    : m_nErrCode(error.WCode()), m_nErrNumber(KRERR_SERVER), m_sErrMessage(error.Description()) {}

// The code is not set in the initialiser list, so both branches must assign it. A negative status
// gives a fixed text and -1; otherwise the message, cut to 255 characters, is used with the help
// context as the code.
CKRMSSQLException::CKRMSSQLException(const kr::OleException& error) : m_nErrNumber(KRERR_SERVER) {
  if (error.GetScode() < 0) {
    m_sErrMessage = u"MSSQLException - COleException";
    m_nErrCode = -1;
  } else {
    uint32_t help = 0;
    m_sErrMessage = error.GetErrorMessage(255, &help);
    m_nErrCode = static_cast<int32_t>(help);
  }
}

// Carries the kind KRERR_SERVER, not KRERR_MEMORY, and keeps the exception's own text.
CKRMSSQLException::CKRMSSQLException(const kr::MemoryException& error) : m_nErrNumber(KRERR_SERVER) {
  uint32_t help = 0;
  m_sErrMessage = error.GetErrorMessage(255, &help);
  m_nErrCode = static_cast<int32_t>(help);
}

// Looks text 111 up at call time, so the result depends on the table loaded now; GetErrString
// returns the stored message even when it is empty.
KRString CKRMSSQLException::GetErrMessage() {
  return m_sErrMessage.empty() ? kr::LoadResString(111) : m_sErrMessage;
}

CKRMSSQLException CKRMSSQLException::FromDescription(const kr::ado::ComError& error) {
  return CKRMSSQLException(error);
}

// Differs from FromDescription only when the description is empty.
CKRMSSQLException CKRMSSQLException::FromFallback(const kr::ado::ComError& error) {
  CKRMSSQLException e(error);
  if (e.m_sErrMessage.empty()) e.m_sErrMessage = error.ErrorMessage();
  return e;
}

// The line feed is added even if one of the two parts is empty.
CKRMSSQLException CKRMSSQLException::FromJoined(const kr::ado::ComError& error) {
  CKRMSSQLException e(error);
  e.m_sErrMessage = error.ErrorMessage() + u"\n" + error.Description();
  return e;
}

CKRMSSQLException CKRMSSQLException::FromZeroCode(const kr::ado::ComError& error) {
  CKRMSSQLException e(error);
  e.m_nErrCode = 0;
  return e;
}
