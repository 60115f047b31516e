// Message and statement templates: a template from a resource file is outside
// input, so any template with any arguments is filled or refused with a
// FormatError, never more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "frame/KRFormat.h"
#include "frame/KRString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  KRString format = kr::FromUtf8(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const KRString text = u"t'x]";
  try {
    switch (data[0] % 5) {
      case 0: (void)kr::FormatList(format, {}); break;
      case 1: (void)kr::FormatList(format, {kr::FormatArg(text)}); break;
      case 2: (void)kr::FormatList(format, {kr::FormatArg(-42), kr::FormatArg(text)}); break;
      case 3: (void)kr::FormatList(format, {kr::FormatArg(1.5e300), kr::FormatArg(uint64_t{18446744073709551615u})}); break;
      default: (void)kr::FormatList(format, {kr::FormatArg(text), kr::FormatArg(int64_t{-9223372036854775807 - 1}), kr::FormatArg(-0.0)}); break;
    }
  } catch (const kr::FormatError&) {
  }
  return 0;
}
