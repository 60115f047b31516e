#pragma once

#include <cstdint>
#include <new>

#include "frame/KRString.h"

namespace kr {

// Stand-ins for the platform's own exception types that operations translate:
// an OLE exception carries a status code and a message with a help-context id;
// a memory exception a message with a help-context id.
class KRMSSQL_API OleException {
 public:
  OleException(int32_t scode, KRString message = {}, uint32_t helpContext = 0)
      : scode_(scode), message_(std::move(message)), helpContext_(helpContext) {}
  int32_t GetScode() const { return scode_; }
  // The message text, cut to at most maxChars characters, and the help context.
  KRString GetErrorMessage(size_t maxChars, uint32_t* helpContext) const {
    if (helpContext) *helpContext = helpContext_;
    return message_.substr(0, maxChars);
  }

 private:
  int32_t scode_;
  KRString message_;
  uint32_t helpContext_;
};

class KRMSSQL_API MemoryException : public std::bad_alloc {
 public:
  MemoryException(KRString message = u"Out of memory.", uint32_t helpContext = 0)
      : message_(std::move(message)), helpContext_(helpContext) {}
  KRString GetErrorMessage(size_t maxChars, uint32_t* helpContext) const {
    if (helpContext) *helpContext = helpContext_;
    return message_.substr(0, maxChars);
  }

 private:
  KRString message_;
  uint32_t helpContext_;
};

}  // namespace kr
