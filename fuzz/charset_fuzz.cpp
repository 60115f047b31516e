// Character-set conversions of the variant: every pair of sets (and an
// unknown set value) on any bytes, checked against the sets' own tables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "frame/KRString.h"
#include "model/KRCharSets.h"

using kr::charsets::Convert;
using kr::charsets::Encoding;
using kr::charsets::EncodingOf;

namespace {

CharSets SetOf(uint8_t selector) {
  static const CharSets sets[] = {CS_UTF8,    CS_LATIN1,   CS_LATIN2,  CS_LATIN5,   CS_LATIN7, CS_ARMSCII8,
                                  CS_ASCII,   CS_CP1250,   CS_CP1251,  CS_CP1256,   CS_CP1257, CS_CP850,
                                  CS_CP852,   CS_CP866,    CS_DEC8,    CS_GEOSTD8,  CS_GREEK,  CS_HEBREW,
                                  CS_HP8,     CS_KEYBCS2,  CS_KOI8R,   CS_KOI8U,    CS_MACCE,  CS_MACROMAN,
                                  CS_SWE7,    CS_TIS620,   CS_UTF8MB4, CS_UNICODE,  static_cast<CharSets>(99)};
  return sets[selector % (sizeof sets / sizeof sets[0])];
}

std::string Run(const unsigned char* p, size_t n, CharSets from, CharSets to) {
  std::string out = "keep";  // conversions append
  Convert(p, n, from, to, out);
  FUZZ_CHECK(out.compare(0, 4, "keep") == 0);
  return out.substr(4);
}

KRString Units(const std::string& le) {
  KRString u(le.size() / 2, u'\0');
  for (size_t i = 0; i < u.size(); ++i)
    u[i] = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) | (static_cast<unsigned char>(le[2 * i + 1]) << 8));
  return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CharSets from = SetOf(data[0]), to = SetOf(data[1]);
  const unsigned char* p = data + 2;
  size_t n = size - 2;

  std::string out = Run(p, n, from, to);

  if (EncodingOf(from) == Encoding::SingleByte) {
    const uint32_t* table = kr::charsets::TableOf(from);
    // The UTF-8 and UTF-16 forms of a single-byte text agree (CS_LATIN1 widens
    // through the system's code page on purpose, so it is left out).
    std::string utf16 = Run(p, n, from, CS_UNICODE);
    FUZZ_CHECK(utf16.size() == 2 * n);
    if (from != CS_LATIN1) FUZZ_CHECK(Run(p, n, from, CS_UTF8) == kr::ToUtf8(Units(utf16)));
    // Into its own set every byte keeps its character, or becomes '?' when it has none.
    std::string same = Run(p, n, from, from);
    FUZZ_CHECK(same.size() == n);
    for (size_t i = 0; i < n; ++i) {
      uint32_t cp = table[p[i]];
      if (cp == 0 || cp > 0xFFFF) FUZZ_CHECK(same[i] == '?');
      else FUZZ_CHECK(table[static_cast<unsigned char>(same[i])] == cp);
    }
  }

  if (EncodingOf(from) == Encoding::Utf16 && EncodingOf(to) == Encoding::SingleByte) {
    // One byte per code unit: the character itself, or '?' where the set has
    // none (each unit of a surrogate pair included).
    const uint32_t* table = kr::charsets::TableOf(to);
    KRString units = Units(std::string(reinterpret_cast<const char*>(p), n));
    FUZZ_CHECK(units.size() == out.size());
    for (size_t i = 0; i < units.size(); ++i) {
      bool surrogate = units[i] >= 0xD800 && units[i] <= 0xDFFF;
      unsigned char b = static_cast<unsigned char>(out[i]);
      FUZZ_CHECK(b == '?' || (!surrogate && table[b] == units[i]));
    }
  }
  return 0;
}
