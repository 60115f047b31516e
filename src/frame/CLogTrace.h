#pragma once

#include <cstdint>

#include "frame/KRExport.h"
#include "frame/KRString.h"

// Stand-in for the host's log type. The library constructs its two static
// log objects from two texts and two whole numbers and never writes to them.
class KRMSSQL_API CLogTrace {
 public:
  CLogTrace(KRString first, KRString second, int32_t firstNumber, int32_t secondNumber);
  CLogTrace(const CLogTrace&) = delete;
  CLogTrace& operator=(const CLogTrace&) = delete;
  ~CLogTrace();

  const KRString& GetFirstText() const { return m_sFirst; }
  const KRString& GetSecondText() const { return m_sSecond; }
  int32_t GetFirstNumber() const { return m_nFirst; }
  int32_t GetSecondNumber() const { return m_nSecond; }

 private:
  KRString m_sFirst;
  KRString m_sSecond;
  int32_t m_nFirst;
  int32_t m_nSecond;
};
