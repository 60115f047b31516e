// UTF-8 <-> UTF-16 conversions of the text helpers: malformed input must
// never be over-read, and a converted text must convert back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "frame/KRString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // Bytes as UTF-8: the result is well-formed UTF-16, so it survives a round trip.
  KRString wide = kr::FromUtf8(bytes);
  FUZZ_CHECK(wide.size() <= bytes.size());
  std::string narrow = kr::ToUtf8(wide);
  FUZZ_CHECK(kr::FromUtf8(narrow) == wide);
  FUZZ_CHECK(kr::ToUtf8(kr::FromUtf8(narrow)) == narrow);

  // Bytes as UTF-16 code units (lone surrogates included): the UTF-8 text is
  // well-formed, and only lone surrogates change (to U+FFFD).
  KRString units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  std::string utf8 = kr::ToUtf8(units);
  KRString back = kr::FromUtf8(utf8);
  FUZZ_CHECK(kr::ToUtf8(back) == utf8);
  KRString expected;
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    bool high = u >= 0xD800 && u <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      expected += u;
      expected += units[++i];
    } else {
      expected += u >= 0xD800 && u <= 0xDFFF ? u'\uFFFD' : u;
    }
  }
  FUZZ_CHECK(back == expected);
  return 0;
}
