/*
 * Compares kr::FromUtf8 with a slow decoder written out here, on random mixes of valid and broken
 * byte sequences, and checks that kr::ToUtf8 leads back to the same text. A second test moves
 * four-byte characters through a range of offsets and covers a lone surrogate. The reference
 * decoder must stay independent of the library code, or both could share a mistake.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "frame/KRString.h"

namespace {

// A plain, byte-by-byte decoder of the same rules (one U+FFFD per broken
// sequence, the breaking byte read again) to check the fast paths against.
KRString ReferenceDecode(const std::string& s) {
  KRString out;
  size_t i = 0;
  const size_t n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    int need;
    char32_t cp, min;
    if (c < 0x80) { out.push_back(c); ++i; continue; }
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so these lead
    // bytes fall to the last branch, as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; min = 0x10000; }
    else { out.push_back(0xFFFD); ++i; continue; }
    size_t j = 1;
    while (j <= static_cast<size_t>(need) && i + j < n && (byte(i + j) & 0xC0) == 0x80) {
      cp = (cp << 6) | (byte(i + j) & 0x3F);
      ++j;
    }
    // j counts the lead byte too, so j <= need means the sequence was cut short. ED A0 80 is
    // complete but gives 0xD800, a surrogate, and yields one U+FFFD for its three bytes; C0 AF
    // yields two, because C0 is already refused as a lead byte.
    if (j <= static_cast<size_t>(need) || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;
      continue;
    }
    if (cp >= 0x10000) {
      // For U+1F600 the remainder is 0xF600: its upper bits 0x3D give D83D and its lower ten bits
      // 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += j;
  }
  return out;
}

TEST(Utf8, FastPathsAgreeWithAPlainDecoderOnRandomInput) {
  // The fixed seed repeats the same inputs on each run with the same standard library, so a
  // reported round number can be reproduced.
  std::mt19937 rng(11);
  const std::string pieces[] = {"a", "abcdefgh", "0123456789abcdef", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                "\xC3", "\xE2\x82", "\xF0\x9F", "\x80", "\xFF", "\xED\xA0\x80", "\xC0\xAF",
                                "\xF4\x90\x80\x80", std::string(1, '\0')};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> len(0, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    for (int k = len(rng); k > 0; --k) s += pieces[pick(rng)];
    KRString decoded = kr::FromUtf8(s);
    ASSERT_EQ(ReferenceDecode(s), decoded) << round;
    // Whatever was decoded encodes back to well-formed UTF-8 that decodes to the same units.
    EXPECT_EQ(decoded, kr::FromUtf8(kr::ToUtf8(decoded)));
  }
}

TEST(Utf8, CharactersOutsideTheBasicPlaneRoundTripAtEveryOffset) {
  // Prefixes of 0 to 19 ASCII units shift where the long characters start, so they meet the block
  // boundaries of a word-wise fast path in different positions.
  for (size_t prefix = 0; prefix < 20; ++prefix) {
    KRString wide = KRString(prefix, u'x') + u"\U0001F600\U00010348" + KRString(prefix % 7, u'y') + u"é";
    std::string utf8 = kr::ToUtf8(wide);
    EXPECT_EQ(std::string(prefix, 'x') + "\xF0\x9F\x98\x80\xF0\x90\x8D\x88" + std::string(prefix % 7, 'y') +
                  "\xC3\xA9",
              utf8);
    EXPECT_EQ(wide, kr::FromUtf8(utf8));
  }
  // A lone surrogate among ASCII words is replaced, its neighbours kept.
  KRString lone = KRString(u"abcd") + char16_t(0xDC00) + u"efgh";
  EXPECT_EQ("abcd\xEF\xBF\xBD" "efgh", kr::ToUtf8(lone));
}

}  // namespace
