/*
 * Tests the conversion between single-byte character sets and Unicode. Each set has a forward
 * table of 256 code points, checked against fixed rows and against iconv, and a reverse map from
 * code point to byte, built on demand and kept in a shared ring of five places. CKRVariant is used
 * to run both directions together: bytes are read in as one set, given out as UTF-8 or UTF-16 and
 * turned back. The ring is state shared by the whole process, so tests that look at its places or
 * build count reset it or note the count first.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "model/KRCharSets.h"
#include "model/KRVariant.h"

namespace {

using kr::charsets::GetReverseMap;
using kr::charsets::ReverseMapBuildCount;
using kr::charsets::ReverseMapPlaces;
using kr::charsets::ResetReverseMaps;
using kr::charsets::TableOf;

const CharSets kSingleByteSets[] = {CS_LATIN1,  CS_LATIN2, CS_LATIN5, CS_LATIN7,  CS_ARMSCII8, CS_ASCII,
                                    CS_CP1250,  CS_CP1251, CS_CP1256, CS_CP1257,  CS_CP850,    CS_CP852,
                                    CS_CP866,   CS_DEC8,   CS_GEOSTD8, CS_GREEK,  CS_HEBREW,   CS_HP8,
                                    CS_KEYBCS2, CS_KOI8R,  CS_KOI8U,  CS_MACCE,   CS_MACROMAN, CS_SWE7,
                                    CS_TIS620};

// One expected table entry: in this set, this byte stands for this code point.
struct Row {
  CharSets set;
  int byte;
  uint32_t codePoint;  // 0: no character
};

// Parameters print as set and byte, never as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << "set" << r.set << "_byte" << r.byte; }

class CharSetRow : public ::testing::TestWithParam<Row> {};

// Set 0 and CS_UTF8MB4 are not single-byte sets, yet they have rows as well: asking for their
// table gives usable entries, with 0x80 as the euro sign for CS_UTF8MB4, just as in CS_LATIN1.
TEST_P(CharSetRow, TableHoldsTheRow) {
  const Row& r = GetParam();
  EXPECT_EQ(r.codePoint, TableOf(r.set)[r.byte]) << "set " << r.set << " byte " << r.byte;
}

// The rows where the sets differ from their code pages, and the rows that
// define the sets written by hand.
INSTANTIATE_TEST_SUITE_P(
    Rows, CharSetRow,
    ::testing::Values(
        Row{CS_LATIN1, 0x80, 0x20AC}, Row{CS_LATIN1, 0x81, 0x81}, Row{CS_LATIN1, 0x8D, 0x8D},
        Row{CS_LATIN1, 0x8F, 0x8F}, Row{CS_LATIN1, 0x90, 0x90}, Row{CS_LATIN1, 0x9D, 0x9D},
        Row{CS_LATIN1, 0x9F, 0x178}, Row{CS_LATIN1, 0xE9, 0xE9}, Row{CS_MACROMAN, 198, 0x2206},
        Row{CS_MACROMAN, 240, 0xF8FF}, Row{CS_ARMSCII8, 161, 0x2741},
        Row{CS_ARMSCII8, 162, 0xA7}, Row{CS_ARMSCII8, 254, 0x2019}, Row{CS_ARMSCII8, 255, 0x27},
        Row{CS_ARMSCII8, 178, 0x531}, Row{CS_ASCII, 126, 126}, Row{CS_ASCII, 127, 0}, Row{CS_ASCII, 200, 0},
        Row{CS_CP1251, 136, 0}, Row{CS_CP1251, 0xC0, 0x410}, Row{CS_CP1256, 138, 0}, Row{CS_CP1256, 143, 0},
        Row{CS_CP1256, 152, 0}, Row{CS_CP1256, 154, 0}, Row{CS_CP1256, 159, 0}, Row{CS_CP1256, 170, 0},
        Row{CS_CP1256, 192, 0}, Row{CS_CP1256, 255, 0}, Row{CS_CP1256, 0xC7, 0x627}, Row{CS_CP866, 252, 0x207F},
        Row{CS_CP866, 253, 0xB2}, Row{CS_CP866, 0x80, 0x410}, Row{CS_DEC8, 168, 0xA4}, Row{CS_DEC8, 215, 0x152},
        Row{CS_DEC8, 221, 0x178}, Row{CS_DEC8, 247, 0x153}, Row{CS_DEC8, 253, 0xFF}, Row{CS_DEC8, 164, 0},
        Row{CS_DEC8, 166, 0}, Row{CS_DEC8, 172, 0}, Row{CS_DEC8, 175, 0}, Row{CS_DEC8, 180, 0}, Row{CS_DEC8, 184, 0},
        Row{CS_DEC8, 190, 0}, Row{CS_DEC8, 208, 0}, Row{CS_DEC8, 222, 0}, Row{CS_DEC8, 240, 0}, Row{CS_DEC8, 254, 0},
        Row{CS_DEC8, 255, 0}, Row{CS_DEC8, 0xE9, 0xE9}, Row{CS_GEOSTD8, 192, 0x10D0}, Row{CS_GEOSTD8, 229, 0x10F5},
        Row{CS_GEOSTD8, 253, 0x2116}, Row{CS_GEOSTD8, 230, 0}, Row{CS_GEOSTD8, 0x80, 0x20AC},
        Row{CS_GREEK, 161, 0x2BD}, Row{CS_GREEK, 162, 0x2BC}, Row{CS_GREEK, 164, 0}, Row{CS_GREEK, 165, 0},
        Row{CS_GREEK, 170, 0}, Row{CS_GREEK, 0xC1, 0x391}, Row{CS_HEBREW, 175, 0x203E}, Row{CS_HEBREW, 253, 0},
        Row{CS_HEBREW, 254, 0}, Row{CS_HEBREW, 0xE0, 0x5D0}, Row{CS_HP8, 0xA1, 0xC0}, Row{CS_KEYBCS2, 128, 0x10C},
        Row{CS_KEYBCS2, 129, 0xFC}, Row{CS_KEYBCS2, 130, 0xE9}, Row{CS_KEYBCS2, 0xAD, 0xA7},
        Row{CS_KEYBCS2, 0xE1, 0xDF}, Row{CS_KOI8R, 0xC1, 0x430}, Row{CS_KOI8U, 0xA4, 0x2553},
        Row{CS_MACCE, 0x80, 0xC4}, Row{CS_MACROMAN, 0xA5, 0x2022}, Row{CS_SWE7, 64, 0xC9}, Row{CS_SWE7, 91, 0xC4},
        Row{CS_SWE7, 92, 0xD6}, Row{CS_SWE7, 93, 0xC5}, Row{CS_SWE7, 94, 0xDC}, Row{CS_SWE7, 96, 0xE9},
        Row{CS_SWE7, 123, 0xE4}, Row{CS_SWE7, 124, 0xF6}, Row{CS_SWE7, 125, 0xE5}, Row{CS_SWE7, 126, 0xFC},
        Row{CS_SWE7, 127, 0}, Row{CS_SWE7, 128, 0}, Row{CS_SWE7, 65, 65}, Row{CS_TIS620, 127, 0},
        Row{CS_TIS620, 160, 0}, Row{CS_TIS620, 161, 0xE01}, Row{CS_LATIN2, 0xB3, 0x142}, Row{CS_LATIN5, 0xFD, 0x131},
        Row{CS_LATIN7, 0xFF, 0x2019}, Row{CS_CP1250, 0x80, 0x20AC}, Row{CS_CP1257, 0xFF, 0x2D9},
        Row{CS_CP850, 0x9B, 0xF8}, Row{CS_CP852, 0x88, 0x142},
        Row{static_cast<CharSets>(0), 0xA4, 0xA4}, Row{CS_UTF8MB4, 0x80, 0x20AC}),
    [](const auto& info) {
      // gtest allows only letters, digits and underscores in these names and requires them to be
      // unique. Set and byte together identify a row, so the same pair may not be listed twice.
      return "set" + std::to_string(info.param.set) + "_byte" + std::to_string(info.param.byte);
    });

// The generated tables equal glibc's code pages apart from the rows above.
struct IconvSet {
  // The bytes in changed are left out of the comparison with the named code page. CS_KOI8U is
  // compared with KOI8-R because it is read with that table.
  CharSets set;
  const char* name;
  std::vector<int> changed;
};

// Asks iconv what a single byte means in the named code page. A byte it rejects gives 0, the same
// value the tables use for no character, so both sides can be compared directly.
uint32_t IconvCodePoint(const char* name, int byte) {
  iconv_t cd = iconv_open("UTF-32LE", name);
  EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd) << name;
  char in = static_cast<char>(byte);
  char out[8];
  char* ip = &in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // One code point takes four of the eight output bytes, so four must be left. UTF-32LE is named
  // with its byte order, which keeps iconv from putting a byte order mark in front.
  if (r == static_cast<size_t>(-1) || ol != 4) return 0;
  uint32_t cp;
  std::memcpy(&cp, out, 4);
  return cp;
}

TEST(CharSetTables, EqualTheirCodePagesExceptTheListedRows) {
  const IconvSet sets[] = {
      {CS_LATIN1, "WINDOWS-1252", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
      {CS_LATIN2, "ISO-8859-2", {}},
      {CS_LATIN5, "ISO-8859-9", {}},
      {CS_LATIN7, "ISO-8859-13", {}},
      {CS_ARMSCII8, "ARMSCII-8", {161, 162, 254, 255}},
      {CS_CP1250, "WINDOWS-1250", {}},
      {CS_CP1251, "WINDOWS-1251", {136}},
      {CS_CP1256, "WINDOWS-1256", {138, 143, 152, 154, 159, 170, 192, 255}},
      {CS_CP1257, "WINDOWS-1257", {}},
      {CS_CP850, "CP850", {}},
      {CS_CP852, "CP852", {}},
      {CS_CP866, "CP866", {252, 253}},
      {CS_GREEK, "ISO-8859-7", {161, 162, 164, 165, 170}},
      {CS_HEBREW, "ISO-8859-8", {175, 253, 254}},
      {CS_HP8, "HP-ROMAN8", {}},
      {CS_KOI8R, "KOI8-R", {}},
      {CS_KOI8U, "KOI8-R", {}},
      {CS_MACCE, "MAC-CENTRALEUROPE", {}},
      {CS_MACROMAN, "MACINTOSH", {198, 240}},
      {CS_TIS620, "TIS-620", {127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
                              144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160}},
  };
  for (const auto& s : sets) {
    const uint32_t* table = TableOf(s.set);
    for (int b = 0; b < 256; ++b) {
      // Byte 0x81 of CS_LATIN1 shows why bytes are listed: the table maps it to 0x81, while the
      // code page has no character there.
      bool listed = std::find(s.changed.begin(), s.changed.end(), b) != s.changed.end();
      if (!listed) {
        EXPECT_EQ(IconvCodePoint(s.name, b), table[b]) << s.name << " byte " << b;
      }
    }
  }
}

TEST(CharSetTables, EveryByteWithACharacterComesBackThroughUtf8AndUtf16) {
  for (CharSets set : kSingleByteSets) {
    const uint32_t* table = TableOf(set);
    std::string all;
    // Byte 0 is left out because the results are read as zero-terminated text and would end at it.
    // As a result byte b sits at index b - 1 in everything that follows.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    CKRVariant v;
    v.SetData(reinterpret_cast<const unsigned char*>(all.data()), static_cast<uint32_t>(all.size()), DT_STRING);
    v.SetCharSet(set);
    std::string utf8(reinterpret_cast<const char*>(v.GetTextAs(CS_UTF8)));
    KRString wide = kr::FromUtf8(utf8);
    // Each byte must give exactly one UTF-16 unit, with a question mark for bytes that have no
    // character. The test stops here if the length is wrong, since the loop below relies on the
    // positions.
    ASSERT_EQ(255u, wide.size()) << set;
    EXPECT_EQ(wide, KRString(v.GetText())) << set;
    CKRVariant back;
    back.SetText(wide.c_str(), DT_STRING);
    const unsigned char* bytes = back.GetTextAs(set);
    for (int b = 1; b < 256; ++b) {
      unsigned char got = bytes[b - 1];
      if (table[b] == 0) {
        EXPECT_EQ('?', got) << set << " byte " << b;
      } else {
        // The same character; where two bytes share it the higher one wins.
        EXPECT_EQ(table[b], table[got]) << set << " byte " << b;
        EXPECT_TRUE(got == b || got > b) << set << " byte " << b;
      }
    }
  }
}

TEST(CharSetTables, Latin1IsTheAnsiCodePageInEveryDirection) {
  CKRVariant v;
  const unsigned char bytes[] = {0x80, 0x81, 0x9F, 0xE9};
  v.SetData(bytes, 4, DT_STRING);
  v.SetCharSet(CS_LATIN1);
  EXPECT_EQ(KRString(u"€Ÿé"), KRString(v.GetText()));
  // The four bytes become E2 82 AC, C2 81, C5 B8 and C3 A9. Byte 0x81 has no printable character
  // but is passed on as U+0081 instead of turning into a question mark.
  EXPECT_EQ("\xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xA9", std::string(reinterpret_cast<const char*>(v.GetTextAs(CS_UTF8))));
  for (int b = 0; b < 256; ++b) EXPECT_EQ(kr::charsets::kAnsiCodePage[b], TableOf(CS_LATIN1)[b]) << b;
}

TEST(ReverseMaps, HigherByteWinsForASharedCodePoint) {
  // ARMSCII-8 holds the apostrophe at 0x27 and 0xFF.
  auto map = GetReverseMap(CS_ARMSCII8);
  EXPECT_EQ(0xFF, map->bytes[u'\'']);
  // The map is indexed by code point and holds a question mark wherever the set has no such
  // character.
  EXPECT_EQ('?', map->bytes[0x4E2D]);
  EXPECT_EQ('A', map->bytes[u'A']);
  // KOI8-U is read with the KOI8-R table.
  EXPECT_EQ(0xC1, GetReverseMap(CS_KOI8U)->bytes[0x430]);
}

// The places are reused in strict turn, not by last use. A hit leaves the order alone, so a set
// used a moment ago can be the next one pushed out.
TEST(ReverseMaps, RingOfFivePlacesTakenInTurn) {
  ResetReverseMaps();
  // Resetting empties the places, while the count is compared with the value noted here, so builds
  // made by earlier tests do not matter.
  uint64_t builds = ReverseMapBuildCount();
  const CharSets order[] = {CS_LATIN2, CS_CP1251, CS_KOI8R, CS_GREEK, CS_HEBREW};
  // Holding the shared pointers keeps these maps alive after the ring has let go of them, which
  // the checks further down depend on.
  std::vector<std::shared_ptr<const kr::charsets::ReverseMap>> held;
  for (CharSets s : order) held.push_back(GetReverseMap(s));
  EXPECT_EQ(builds + 5, ReverseMapBuildCount());
  EXPECT_EQ((std::array<int32_t, 5>{CS_LATIN2, CS_CP1251, CS_KOI8R, CS_GREEK, CS_HEBREW}), ReverseMapPlaces());

  // Hits cost nothing and hand out the same map.
  EXPECT_EQ(held[2].get(), GetReverseMap(CS_KOI8R).get());
  EXPECT_EQ(builds + 5, ReverseMapBuildCount());

  // The sixth set takes the first place, the seventh the second, whatever their use.
  GetReverseMap(CS_TIS620);
  EXPECT_EQ((std::array<int32_t, 5>{CS_TIS620, CS_CP1251, CS_KOI8R, CS_GREEK, CS_HEBREW}), ReverseMapPlaces());
  // CS_LATIN2 lost the first place to CS_TIS620 and has to be built again. It takes the second
  // place and pushes out CS_CP1251, which makes seven builds in all.
  GetReverseMap(CS_LATIN2);
  EXPECT_EQ((std::array<int32_t, 5>{CS_TIS620, CS_LATIN2, CS_KOI8R, CS_GREEK, CS_HEBREW}), ReverseMapPlaces());
  EXPECT_EQ(builds + 7, ReverseMapBuildCount());

  // A map pushed out of the ring stays whole for whoever still holds it.
  EXPECT_EQ(CS_LATIN2, held[0]->charset);
  EXPECT_EQ(0xB3, held[0]->bytes[0x142]);
  EXPECT_EQ(CS_CP1251, held[1]->charset);

  // Unknown sets share the ISO-8859-1 map.
  ResetReverseMaps();
  GetReverseMap(static_cast<CharSets>(4711));
  GetReverseMap(CS_LATIN1);
  // One filled place after two requests shows that the second was a hit on the map the unknown set
  // had already brought in.
  EXPECT_EQ((std::array<int32_t, 5>{CS_LATIN1, 0, 0, 0, 0}), ReverseMapPlaces());
}

TEST(ReverseMaps, ConvertingAgainToTheSameSetBuildsNothing) {
  ResetReverseMaps();
  CKRVariant v;
  v.SetText(u"Привет", DT_STRING);
  // This first conversion makes sure the CS_CP1251 map is in the ring before the count is noted.
  v.GetTextAs(CS_CP1251);
  uint64_t builds = ReverseMapBuildCount();
  CKRVariant w;
  w.SetText(u"мир", DT_STRING);
  // In this set the Cyrillic letters here lie 0x350 below their code points: U+043C, U+0438 and
  // U+0440 give EC, E8 and F0.
  EXPECT_EQ("\xEC\xE8\xF0", std::string(reinterpret_cast<const char*>(w.GetTextAs(CS_CP1251))));
  EXPECT_EQ(builds, ReverseMapBuildCount());
}

// Many threads convert their own values through more sets than the ring
// holds, so maps are evicted and rebuilt under them; every result must equal
// the one computed on one thread.
TEST(ReverseMaps, ConcurrentConversionsAgreeWithSingleThreadedResults) {
  const CharSets targets[] = {CS_LATIN2, CS_CP1251, CS_KOI8R, CS_GREEK, CS_HEBREW, CS_CP1256, CS_TIS620,
                              CS_MACCE,  CS_CP866,  CS_DEC8,  CS_UTF8,  CS_ARMSCII8};
  const KRString texts[] = {u"Zażółć gęślą jaźń", u"Съешь же ещё этих мягких", u"Ελληνικά κείμενα",
                            u"עברית ועוד", u"عربي", u"ภาษาไทย", u"Grüße ' \U0001F600", u"Ӓ ľ № ©"};
  // expected is the text in the target set, and expectedBack is those bytes read as the target set
  // and converted on to CS_LATIN2.
  struct Job {
    KRString text;
    CharSets target;
    std::string expected;
    std::string expectedBack;
  };
  std::vector<Job> jobs;
  for (const KRString& t : texts) {
    for (CharSets target : targets) {
      CKRVariant v;
      v.SetText(t.c_str(), DT_STRING);
      // The result is copied into a string of its own, because the pointer refers to memory
      // managed by the variant, which is gone after this round of the loop.
      std::string bytes(reinterpret_cast<const char*>(v.GetTextAs(target)));
      CKRVariant back;
      back.SetData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                   DT_STRING);
      back.SetCharSet(target);
      // Through another set as well, so single-byte to single-byte runs too.
      std::string viaLatin2(reinterpret_cast<const char*>(back.GetTextAs(CS_LATIN2)));
      jobs.push_back({t, target, bytes, viaLatin2});
    }
  }

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  const int kThreads = 12;
  for (int id = 0; id < kThreads; ++id) {
    // id is captured by value since the loop goes on changing it. The jobs are shared by reference
    // without a lock, which works because they are complete before the first thread starts and are
    // only read afterwards.
    threads.emplace_back([&, id] {
      for (int round = 0; round < 40; ++round) {
        for (size_t j = 0; j < jobs.size(); ++j) {
          // Each thread starts seven jobs further on than the one before, so at any moment the
          // threads tend to need different maps and keep displacing each other's. With 96 jobs,
          // thread 1 begins at job 7 and still gets through all of them in a round.
          const Job& job = jobs[(j + static_cast<size_t>(id) * 7) % jobs.size()];
          CKRVariant v;
          v.SetText(job.text.c_str(), DT_STRING);
          if (job.expected != reinterpret_cast<const char*>(v.GetTextAs(job.target))) ++mismatches;
          CKRVariant back;
          back.SetData(reinterpret_cast<const unsigned char*>(job.expected.data()),
                       static_cast<uint32_t>(job.expected.size()), DT_STRING);
          back.SetCharSet(job.target);
          if (job.expectedBack != reinterpret_cast<const char*>(back.GetTextAs(CS_LATIN2))) ++mismatches;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // The threads only count differences, and the check waits until they have all been joined.
  EXPECT_EQ(0, mismatches.load());
}

}  // namespace

namespace {

// Byte 0 stands for no character: "?" in every target, whatever path the bytes take.
TEST(CharSetConversion, ZeroBytesGiveTheSameResultOnEveryPath) {
  // The length is given because the text contains zero bytes and would otherwise end at the first:
  // 4 control bytes, the exclamation mark, 5 zeros and 9 letters make 19. The x is an ordinary
  // letter here, as it cannot continue the octal escape before it.
  const std::string bytes("\x0f\x0f\x0f\x0f!\0\0\0\0\0xabcdefgh", 19);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (CharSets set : {CS_HEBREW, CS_LATIN2, CS_ASCII}) {
    std::string utf8, utf16;
    kr::charsets::Convert(p, bytes.size(), set, CS_UTF8, utf8);
    kr::charsets::Convert(p, bytes.size(), set, CS_UNICODE, utf16);
    // The UTF-16 result arrives as raw bytes, two per unit, and is copied into a wide string
    // before it is turned into UTF-8 for the comparison.
    KRString wide(utf16.size() / 2, u'\0');
    std::memcpy(wide.data(), utf16.data(), utf16.size());
    EXPECT_EQ(kr::ToUtf8(wide), utf8) << set;
    EXPECT_EQ("\x0f\x0f\x0f\x0f!?????xabcdefgh", utf8) << set;
  }
}

}  // namespace
