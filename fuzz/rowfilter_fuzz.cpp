// The filter reader of client-side recordsets: any filter text is read or
// refused with adErrInvalidArgument, and a filter that was read can be
// applied to rows of every value kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "connection/KRAdo.h"
#include "frame/KRString.h"

using namespace kr::ado;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<FieldInfo> fields = {
      {u"id", adInteger, 4, 10, 0, false}, {u"name", adVarWChar, 50, 0, 0, true},
      {u"when", adDBTimeStamp, 16, 0, 0, true}, {u"amount", adNumeric, 19, 18, 2, true},
      {u"flag", adBoolean, 2, 0, 0, true}, {u"blob", adVarBinary, 10, 0, 0, true}};
  static const std::vector<BufferedRows::Row> rows = {
      {Variant::I4(1), Variant::Bstr(u"O'Neil"), Variant::Date(45000.5), Variant::Decimal(u"-12.50"),
       Variant::Bool(true), Variant::Bytes({1, 2})},
      {Variant::I8(-5), Variant::Null(), Variant::Null(), Variant::R8(1e300), Variant::Bool(false), Variant::Null()},
      {Variant::UI1(0), Variant::Bstr(u""), Variant::Date(-1e9), Variant::Cy(15000), Variant::Null(), Variant()}};
  KRString text = kr::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
  try {
    RowFilter filter(text, fields);
    for (const auto& row : rows) (void)filter.Matches(row);
  } catch (const ComError& e) {
    FUZZ_CHECK(e.Error() == adErrInvalidArgument);
  }
  return 0;
}
