#pragma once

#include <cstdint>

#include "frame/KRString.h"

// Abstract base of every exception the library raises; hosts catch it by type.
class KRMSSQL_API CKRException {
 public:
  virtual ~CKRException() = default;
  // owner: the host's window handle, or null.
  virtual void DoMessageBox(void* owner) = 0;
  virtual int32_t GetErrNumber() = 0;
  virtual int32_t GetErrCode() = 0;
  virtual KRString GetErrString() = 0;
  virtual KRString GetErrMessage() = 0;
};
