// Counting a filter's own statement: any text (read as UTF-16 code units, the
// input's byte pairs) is rewritten without reading past its end; a rewritten
// statement keeps what stood before its SELECT and ends in the counted form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "connection/KRMSSQLDatabaseServices.h"
#include "frame/KRString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t units = size / 2;
  std::unique_ptr<char16_t[]> buffer(new char16_t[units == 0 ? 1 : units]);
  if (units > 0) std::memcpy(buffer.get(), data, units * 2);
  const KRString statement(buffer.get(), units);

  const KRString counted = kr::CountingStatement(statement);
  if (counted == statement) return 0;
  const size_t count = counted.find(u"SELECT COUNT_BIG(*)");
  FUZZ_CHECK(count != KRString::npos);
  // What stood before the SELECT (a WITH clause) stays in front as written.
  FUZZ_CHECK(kr::StartsWith(statement, KRStringView(counted).substr(0, count)));
  // The derived table names at most one column per comma of the statement.
  FUZZ_CHECK(counted.size() <= statement.size() * 12 + 64);
  return 0;
}
