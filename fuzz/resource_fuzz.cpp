// The resource file reader: any bytes either make a table or are refused, and
// a table written back entry by entry reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "frame/KRResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto table = kr::ParseResourceFile(bytes);
  if (!table) return 0;
  std::string written;
  for (const auto& [id, text] : *table) {
    FUZZ_CHECK(id >= 0 && id <= 65535);
    written += kr::FormatResourceLine(id, text);
    written += '\n';
  }
  auto again = kr::ParseResourceFile(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *table);
  return 0;
}
