// The variant as its callers drive it: bytes stored in one character set,
// read back in others, copied, compared and re-labelled in any order. Every
// text it hands out must end at its terminator inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "model/KRVariant.h"

namespace {

CharSets SetOf(uint8_t selector) {
  static const CharSets sets[] = {CS_UTF8, CS_LATIN1, CS_LATIN2, CS_CP1251, CS_KOI8R, CS_ASCII,
                                  CS_TIS620, CS_UTF8MB4, CS_UNICODE, static_cast<CharSets>(77)};
  return sets[selector % (sizeof sets / sizeof sets[0])];
}

// Reads a handed-out text up to its terminator (AddressSanitizer checks the reads).
size_t WalkText(const unsigned char* p, bool wide) {
  if (wide) return std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(p));
  return std::strlen(reinterpret_cast<const char*>(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  CKRVariant v;
  while (i < size) {
    // Relabelling bytes and converting them again can triple a value each
    // round (every invalid byte becomes a three-byte replacement character);
    // past 64 KiB an input only measures that growth.
    if (v.GetLength() > (1u << 16)) break;
    switch (next() % 10) {
      case 0: {  // store raw bytes: type, count, bytes
        auto type = static_cast<DataTypes>(1 + next() % 5);
        size_t n = std::min<size_t>(next() % 24, size - i);
        v.SetData(data + i, static_cast<uint32_t>(n), type);
        i += n;
        break;
      }
      case 1:
        v.SetCharSet(SetOf(next()));
        break;
      case 2: {
        CharSets cs = SetOf(next());
        if (const unsigned char* p = v.GetTextAs(cs)) {
          (void)WalkText(p, cs == CS_UNICODE);
        }
        break;
      }
      case 3:
        if (const char16_t* t = v.GetText()) (void)std::char_traits<char16_t>::length(t);
        break;
      case 4:
        (void)v.GetDouble();
        (void)v.GetFloat();
        break;
      case 5: {
        CKRVariant copy(v);
        FUZZ_CHECK(copy == v);
        FUZZ_CHECK(copy.GetLength() == v.GetLength());
        break;
      }
      case 6: {
        std::u16string text;
        size_t n = next() % 12;
        for (size_t k = 0; k < n && i + 1 < size; ++k, i += 2)
          text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        v.SetText(text.c_str(), DT_STRING);
        break;
      }
      case 7:  // set from its own text: the writer must copy before it releases
        if (const char16_t* t = v.GetText()) v.SetText(t, DT_STRING);
        break;
      case 8:
        if (const unsigned char* p = v.GetData()) v.SetData(p, v.GetLength(), v.GetType());
        break;
      default: {
        CKRVariant other;
        other = v;
        v = other;
        break;
      }
    }
  }
  return 0;
}
