/*
 * Exercises CKRVariant, a value made of bytes, a data type, a character set, optional extra bytes
 * and a converted copy kept for reuse. FromBytes and FromWide build the values, while Bytes,
 * Terminated and Wide turn buffers into std::string so that results can be compared and printed.
 * Tables drive the tests of widening, conversion, equality and saving; plain tests cover null
 * state, copying, moving and numbers. Some reads change the value: GetDouble and == can rewrite
 * commas in number texts, and a request for another set can replace the converted copy, so the
 * order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/MemorySerializer.h"
#include "model/KRVariant.h"

namespace {

// The length is passed explicitly, so zero bytes inside the data stay in the result and take part
// in comparisons.
std::string Bytes(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Bytes of a terminated buffer in the given set.
std::string Terminated(const unsigned char* p, CharSets cs) {
  // A null pointer becomes a visible marker, so a missing buffer fails the comparison with a
  // readable message instead of crashing the run.
  if (!p) return "<null>";
  if (cs == CS_UNICODE) {
    // The length counts 16-bit units up to the zero unit, and twice that is the byte count: u"abc"
    // is 3 units and gives 6 bytes.
    size_t n = std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(p));
    return Bytes(p, 2 * n);
  }
  // Reading stops at the first zero byte, so data that may hold zeros has to be compared through
  // Bytes with its length.
  return std::string(reinterpret_cast<const char*>(p));
}

// Gives the units in memory order without a terminator, the same form Terminated returns for
// CS_UNICODE, so the two can be compared directly.
std::string Wide(KRStringView s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

// Builds a value from raw bytes marked with any set; nothing is converted. SetCharSet has to
// follow SetData, because SetData marks the value CS_ASCII and would overwrite a set chosen
// earlier. Empty input gives an empty value, not a null one.
CKRVariant FromBytes(const std::string& bytes, CharSets cs, DataTypes type = DT_STRING) {
  CKRVariant v;
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_EQ(1, v.SetData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), type));
  v.SetCharSet(cs);
  return v;
}

CKRVariant FromWide(KRStringView s, DataTypes type = DT_STRING) {
  CKRVariant v;
  // A view need not end in a zero unit, and SetText takes a bare pointer without a length, so the
  // text goes through a terminated copy first.
  KRString copy(s);
  EXPECT_EQ(1, v.SetText(copy.c_str(), type));
  return v;
}

// A default-constructed value is null, yet its number reads as 0.0. In the size check, three
// 8-byte pointers and five 4-byte fields make 44 bytes, padded to 48; with 4-byte pointers 12 + 20
// gives 32 without padding.
TEST(KRVariant, NewValueState) {
  CKRVariant v;
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(0u, v.GetLength());
  EXPECT_EQ(CS_LATIN1, v.GetCharSet());
  EXPECT_EQ(DT_UNDEFINED, v.GetType());
  EXPECT_EQ(nullptr, v.GetData());
  EXPECT_EQ(nullptr, v.GetText());
  EXPECT_EQ(nullptr, v.GetTextAs(CS_UTF8));
  // Starts at a nonzero number so that the check for 0 proves GetExtra writes the length even when
  // it returns null.
  uint32_t n = 7;
  EXPECT_EQ(nullptr, v.GetExtra(&n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0.0, v.GetDouble());
  // The layout the host shares: three pointers, five 32-bit fields.
  EXPECT_EQ(sizeof(void*) == 8 ? 48u : 32u, sizeof(CKRVariant));
}

// The number is held as its text, so zero is the single character "0" with length 1, not a binary
// integer.
TEST(KRVariant, ZeroConstructorIsNumberZero) {
  CKRVariant v(0);
  EXPECT_FALSE(v.IsNull());
  EXPECT_EQ(DT_NUMBER, v.GetType());
  EXPECT_EQ(CS_ASCII, v.GetCharSet());
  EXPECT_EQ("0", Terminated(v.GetData(), CS_ASCII));
  EXPECT_EQ(1u, v.GetLength());
}

TEST(KRVariant, SetTextWideAndNarrow) {
  CKRVariant v;
  ASSERT_EQ(1, v.SetText(u"héllo", DT_STRING));
  EXPECT_EQ(CS_UNICODE, v.GetCharSet());
  // GetLength counts bytes, not characters: five UTF-16 units make 10.
  EXPECT_EQ(10u, v.GetLength());
  // A value that is already wide needs no conversion, so GetText hands out the value's own buffer.
  EXPECT_EQ(reinterpret_cast<const char16_t*>(v.GetData()), v.GetText());
  EXPECT_EQ(KRString(u"héllo"), KRString(v.GetText()));
  // The terminator is a whole zero unit, two bytes that the length of 10 leaves out.
  EXPECT_EQ(0, v.GetData()[10]);
  EXPECT_EQ(0, v.GetData()[11]);

  ASSERT_EQ(1, v.SetText("abc", DT_DATETIME));
  EXPECT_EQ(CS_ASCII, v.GetCharSet());
  EXPECT_EQ(DT_DATETIME, v.GetType());
  EXPECT_EQ(3u, v.GetLength());
  EXPECT_EQ(KRString(u"abc"), KRString(v.GetText()));

  // The cast picks the overload. A null pointer is accepted with result 1 and makes the value
  // null, but the type is still stored and the set still follows the overload: CS_UNICODE here,
  // CS_ASCII for the narrow one below.
  ASSERT_EQ(1, v.SetText(static_cast<const char16_t*>(nullptr), DT_NUMBER));
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(DT_NUMBER, v.GetType());
  EXPECT_EQ(CS_UNICODE, v.GetCharSet());

  ASSERT_EQ(1, v.SetText(static_cast<const char*>(nullptr), DT_STRING));
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(CS_ASCII, v.GetCharSet());

  // Empty text is a value of length 0 and differs from null; GetText still returns a readable,
  // terminated string.
  ASSERT_EQ(1, v.SetText(u"", DT_STRING));
  EXPECT_FALSE(v.IsNull());
  EXPECT_EQ(0u, v.GetLength());
  EXPECT_EQ(KRString(), KRString(v.GetText()));
}

TEST(KRVariant, SetDataCopiesBytesAndTerminates) {
  // The leading zero byte would end a copy that treated the data as a string, so all three bytes
  // arrive only if the count is honoured.
  const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
  CKRVariant v;
  ASSERT_EQ(1, v.SetData(bytes, 3, DT_BINARY));
  EXPECT_EQ(CS_ASCII, v.GetCharSet());
  EXPECT_EQ(DT_BINARY, v.GetType());
  uint32_t n = 0;
  const unsigned char* p = v.GetData(&n);
  ASSERT_EQ(3u, n);
  EXPECT_NE(bytes, p);
  EXPECT_EQ(Bytes(bytes, 3), Bytes(p, 3));
  // Two zero bytes follow the data even for binary input, and neither is counted in the length.
  EXPECT_EQ(0, p[3]);
  EXPECT_EQ(0, p[4]);

  // The pointer decides between empty and null: a valid pointer with count 0 gives an empty value,
  // while a null pointer gives a null value of length 0 whatever the count says, 5 in the call
  // below.
  ASSERT_EQ(1, v.SetData(bytes, 0, DT_BINARY));
  EXPECT_FALSE(v.IsNull());
  EXPECT_EQ(0u, v.GetLength());

  ASSERT_EQ(1, v.SetData(nullptr, 5, DT_BINARY));
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(0u, v.GetLength());
}

// Each writer here gets a pointer into the value it is about to overwrite, either its own data or
// its converted copy. The writers must take the new bytes before they release the old buffers, or
// they would read freed memory.
TEST(KRVariant, WritersTakeTheValuesOwnBytes) {
  CKRVariant wide = FromWide(u"abc");
  ASSERT_EQ(1, wide.SetText(wide.GetText(), DT_NUMBER));
  EXPECT_EQ(KRString(u"abc"), KRString(wide.GetText()));
  EXPECT_EQ(DT_NUMBER, wide.GetType());

  CKRVariant latin = FromBytes("caf\xE9", CS_LATIN1);
  // The source is the converted copy. Its é takes two bytes in UTF-8, so the new length is 3 + 2 =
  // 5, and the narrow overload stores those bytes unchanged.
  ASSERT_EQ(1, latin.SetText(reinterpret_cast<const char*>(latin.GetTextAs(CS_UTF8)), DT_STRING));
  EXPECT_EQ("caf\xC3\xA9", Terminated(latin.GetData(), CS_ASCII));
  EXPECT_EQ(5u, latin.GetLength());

  CKRVariant widened = FromBytes("caf\xE9", CS_LATIN1);
  ASSERT_EQ(1, widened.SetText(widened.GetText(), DT_STRING));
  EXPECT_EQ(CS_UNICODE, widened.GetCharSet());
  EXPECT_EQ(KRString(u"café"), KRString(widened.GetText()));

  CKRVariant bytes = FromBytes(std::string("\0\1\2", 3), CS_ASCII, DT_BINARY);
  // The source starts one byte into the value's own buffer, so the old and new ranges overlap:
  // from 0 1 2 the bytes 1 2 must remain.
  ASSERT_EQ(1, bytes.SetData(bytes.GetData() + 1, 2, DT_BINARY));
  EXPECT_EQ(std::string("\1\2", 2), Bytes(bytes.GetData(), bytes.GetLength()));
}

TEST(KRVariant, CopyKeepsDataTypeCharsetAndExtraButNotTheConvertedCopy) {
  CKRVariant v = FromBytes("caf\xE9", CS_LATIN1);
  const unsigned char extra[] = {1, 2, 3};
  ASSERT_EQ(1, v.SetExtra(extra, 3));
  // The conversion is made before copying, so that there is a converted copy which the new value
  // could wrongly share.
  const unsigned char* converted = v.GetTextAs(CS_UTF8);
  ASSERT_NE(nullptr, converted);

  CKRVariant c(v);
  EXPECT_EQ(v.GetLength(), c.GetLength());
  EXPECT_EQ(CS_LATIN1, c.GetCharSet());
  EXPECT_EQ(DT_STRING, c.GetType());
  EXPECT_NE(v.GetData(), c.GetData());
  // Two bytes past the length are compared as well, which shows that the terminator is copied with
  // the data.
  EXPECT_EQ(Bytes(v.GetData(), v.GetLength() + 2), Bytes(c.GetData(), c.GetLength() + 2));
  uint32_t n = 0;
  const unsigned char* copiedExtra = c.GetExtra(&n);
  EXPECT_EQ(Bytes(extra, 3), Bytes(copiedExtra, n));
  // The source is still alive and holds its own converted copy, so a different address shows that
  // the new value built one for itself.
  EXPECT_NE(converted, c.GetTextAs(CS_UTF8));
  EXPECT_EQ("caf\xC3\xA9", Terminated(c.GetTextAs(CS_UTF8), CS_UTF8));
  EXPECT_TRUE(v == c);

  CKRVariant a = FromWide(u"other");
  a = v;
  EXPECT_EQ(CS_LATIN1, a.GetCharSet());
  EXPECT_EQ("caf\xE9", Terminated(a.GetData(), CS_LATIN1));
  EXPECT_TRUE(a == v);

  // Self-assignment must keep both the data and the extra bytes; releasing the target's buffers
  // before reading the source would lose them.
  CKRVariant& self = a;
  a = self;
  EXPECT_EQ("caf\xE9", Terminated(a.GetData(), CS_LATIN1));
  a.GetExtra(&n);
  EXPECT_EQ(3u, n);

  // Assigning a null value takes over its type and also drops the extra bytes the target held, so
  // nothing of the old content remains.
  CKRVariant nullValue;
  nullValue.SetType(DT_NUMBER);
  a = nullValue;
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(DT_NUMBER, a.GetType());
  EXPECT_EQ(nullptr, a.GetExtra(&n));
}

TEST(KRVariant, MoveHandsOverTheBuffersAndLeavesANewValue) {
  CKRVariant v = FromBytes("caf\xE9", CS_LATIN1);
  const unsigned char extra[] = {9};
  v.SetExtra(extra, 1);
  // The addresses are noted before the move. Finding the same ones in the target shows that the
  // data and the converted copy were handed over rather than duplicated.
  const unsigned char* data = v.GetData();
  const unsigned char* utf8 = v.GetTextAs(CS_UTF8);
  CKRVariant moved(std::move(v));
  EXPECT_EQ(data, moved.GetData());
  EXPECT_EQ(utf8, moved.GetTextAs(CS_UTF8));
  EXPECT_EQ(CS_LATIN1, moved.GetCharSet());
  EXPECT_TRUE(v.IsNull());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_EQ(DT_UNDEFINED, v.GetType());
  uint32_t n = 5;
  EXPECT_EQ(nullptr, v.GetExtra(&n));
  EXPECT_EQ(0u, n);

  std::vector<CKRVariant> row;
  // The vector outgrows its storage several times on the way to 100 elements, so the cells also
  // pass through its relocations and must still hold their text afterwards.
  for (int i = 0; i < 100; ++i) {
    CKRVariant cell;
    cell.SetInt(i, DT_NUMBER);
    row.push_back(std::move(cell));
  }
  EXPECT_EQ(99.0, row.back().GetDouble());
  // The target already owns a buffer, so this covers move assignment over existing content, unlike
  // the move construction above.
  CKRVariant target = FromWide(u"old");
  target = std::move(row.front());
  EXPECT_EQ("0", Terminated(target.GetData(), CS_ASCII));
}

// One row of the widening table: bytes are marked with charset, and GetText must return expected.
// The bytes are a std::string so that a row can hold a zero inside its data.
struct TextCase {
  const char* name;
  std::string bytes;
  CharSets charset;
  KRString expected;
};

// Parameters print as their case names, never as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class KRVariantGetText : public ::testing::TestWithParam<TextCase> {};

TEST_P(KRVariantGetText, Widens) {
  const TextCase& c = GetParam();
  CKRVariant v = FromBytes(c.bytes, c.charset);
  const char16_t* text = v.GetText();
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(c.expected, KRString(text));
  // Asked again: the same converted copy, nothing rebuilt.
  EXPECT_EQ(text, v.GetText());
}

// Bytes without a character give "?" in single-byte sets and U+FFFD in UTF-8. The cut-off E2 82
// counts as one bad sequence and gives one U+FFFD, while the overlong C0 AF gives two. Literals
// such as "\x80" "b" are split because a hex escape would otherwise swallow the following b. The
// row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Sets, KRVariantGetText,
    ::testing::Values(
        TextCase{"ascii", "Hello", CS_ASCII, u"Hello"},
        TextCase{"ascii_high_byte_has_no_character", "a\x80z\x7F", CS_ASCII, u"a?z?"},
        TextCase{"utf8_two_and_three_bytes", "\xC3\xA9\xE2\x82\xAC", CS_UTF8, u"é€"},
        TextCase{"utf8_four_bytes_become_a_surrogate_pair", "a\xF0\x9F\x98\x80z", CS_UTF8, u"a\U0001F600z"},
        TextCase{"utf8mb4_decoded_like_utf8", "\xF0\x90\x8D\x88", CS_UTF8MB4, u"\U00010348"},
        TextCase{"utf8_cut_off_at_the_end", "ab\xE2\x82", CS_UTF8, u"ab\uFFFD"},
        TextCase{"utf8_lone_continuation", "a\x80" "b", CS_UTF8, u"a\uFFFDb"},
        TextCase{"utf8_cut_sequence_does_not_repeat", "\xC3\xA9\xC3" "x", CS_UTF8, u"é\uFFFDx"},
        TextCase{"utf8_overlong", "\xC0\xAF", CS_UTF8, u"\uFFFD\uFFFD"},
        TextCase{"latin1_through_ansi_code_page", "\xE9\x80", CS_LATIN1, u"é€"},
        TextCase{"cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", CS_CP1251, u"Привет"},
        TextCase{"cp1251_136_has_no_character", "\x88", CS_CP1251, u"?"},
        TextCase{"koi8u_uses_koi8r", "\xF0\xD2\xC9", CS_KOI8U, u"При"},
        TextCase{"unknown_set_reads_as_latin1", "\xE9\x80", static_cast<CharSets>(500), u"é€"},
        TextCase{"latin1_undefined_byte_is_its_c1_control", "\x81\x9D", CS_LATIN1, u"\u0081\u009D"},
        TextCase{"macroman_increment_and_apple_logo", "\xC6\xF0", CS_MACROMAN, u"\u2206\uF8FF"},
        TextCase{"text_ends_at_terminator", std::string("ab\0cd", 5), CS_ASCII, u"ab"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the conversion table: bytes are marked with from, and GetTextAs(to) must give
// expected. Rows that involve UTF-16 build their bytes with Wide.
struct AsCase {
  const char* name;
  std::string bytes;
  CharSets from;
  CharSets to;
  std::string expected;  // bytes; UTF-16 as little-endian units
};

void PrintTo(const AsCase& c, std::ostream* os) { *os << c.name; }

class KRVariantGetTextAs : public ::testing::TestWithParam<AsCase> {};

TEST_P(KRVariantGetTextAs, Converts) {
  const AsCase& c = GetParam();
  CKRVariant v = FromBytes(c.bytes, c.from);
  // A request for CS_UTF8MB4 is answered with UTF-8 bytes, so the result is read as that set.
  CharSets resultSet = c.to == CS_UTF8MB4 ? CS_UTF8 : c.to;
  EXPECT_EQ(c.expected, Terminated(v.GetTextAs(c.to), resultSet));
}

// Conversions between single-byte sets go by character, not by byte: A1 in Latin-2 is Ą, which
// CP1250 keeps at A5. A character outside the 16-bit range gives one "?" when it comes from UTF-8
// but two from UTF-16, one for each surrogate. In the U+100E9 row, cutting to 16 bits would leave
// 00E9 and wrongly yield é. A CS_UTF8MB4 value comes back as it is for byte sets, and is converted
// when UTF-16 is asked for.
INSTANTIATE_TEST_SUITE_P(
    Sets, KRVariantGetTextAs,
    ::testing::Values(
        // Latin-1 is Windows-1252 in every direction.
        AsCase{"latin1_0x80_to_utf8_is_the_euro", "\x80", CS_LATIN1, CS_UTF8, "\xE2\x82\xAC"},
        AsCase{"latin1_0x9f_to_utf8", "\x9F", CS_LATIN1, CS_UTF8, "\xC5\xB8"},
        AsCase{"latin1_undefined_byte_to_utf8_keeps_it", "\x8D", CS_LATIN1, CS_UTF8, "\xC2\x8D"},
        AsCase{"euro_from_utf16_to_latin1", Wide(u"5€"), CS_UNICODE, CS_LATIN1, "5\x80"},
        AsCase{"euro_from_utf8_to_latin1", "\xE2\x82\xAC", CS_UTF8, CS_LATIN1, "\x80"},
        AsCase{"c1_control_from_utf16_to_latin1", Wide(u"\u0081"), CS_UNICODE, CS_LATIN1, "\x81"},
        AsCase{"latin1_to_cp1250_keeps_the_euro", "\x80", CS_LATIN1, CS_CP1250, "\x80"},
        AsCase{"macroman_to_utf8", "\xC6\xF0", CS_MACROMAN, CS_UTF8, "\xE2\x88\x86\xEF\xA3\xBF"},
        AsCase{"increment_sign_to_macroman", Wide(u"\u2206\uF8FF"), CS_UNICODE, CS_MACROMAN, "\xC6\xF0"},
        AsCase{"latin1_to_utf8", "caf\xE9", CS_LATIN1, CS_UTF8, "caf\xC3\xA9"},
        AsCase{"cp1251_to_utf8", "\xCF", CS_CP1251, CS_UTF8, "\xD0\x9F"},
        AsCase{"utf8_to_latin2", "\xC5\x82\xC3\xA9\xE2\x82\xAC", CS_UTF8, CS_LATIN2, "\xB3\xE9?"},
        AsCase{"utf8_supplementary_to_single_byte_is_one_question_mark", "a\xF0\x9F\x98\x80" "b", CS_UTF8, CS_LATIN1,
               "a?b"},
        // U+100E9: its low 16 bits would name e-acute; the character is not in the set.
        AsCase{"utf8_supplementary_is_not_cut_to_16_bits", "\xF0\x90\x83\xA9", CS_UTF8, CS_LATIN1, "?"},
        AsCase{"utf16_pair_to_single_byte_is_one_question_mark_per_unit", Wide(u"a\U000100E9b"), CS_UNICODE,
               CS_LATIN1, "a??b"},
        AsCase{"utf8_invalid_to_single_byte", "a\xFF" "b\xE2", CS_UTF8, CS_LATIN1, "a?b?"},
        AsCase{"utf8_to_utf16", "A\xF0\x9F\x98\x80", CS_UTF8, CS_UNICODE, Wide(u"A\U0001F600")},
        AsCase{"latin2_to_cp1250", "\xB3\xA1", CS_LATIN2, CS_CP1250, "\xB3\xA5"},
        AsCase{"latin1_to_ascii", "a\xE9", CS_LATIN1, CS_ASCII, "a?"},
        AsCase{"own_set", "abc", CS_CP866, CS_CP866, "abc"},
        AsCase{"utf8mb4_request_served_as_utf8", "\xE9", CS_LATIN1, CS_UTF8MB4, "\xC3\xA9"},
        AsCase{"utf8mb4_value_handed_back_unconverted", "\xC3\xA9", CS_UTF8MB4, CS_LATIN1, "\xC3\xA9"},
        AsCase{"utf8mb4_value_handed_back_unconverted_as_utf8", "\xC3\xA9", CS_UTF8MB4, CS_UTF8, "\xC3\xA9"},
        AsCase{"utf8mb4_value_asked_for_utf16_gets_utf16", "\xC3\xA9", CS_UTF8MB4, CS_UNICODE, Wide(u"é")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KRVariant, WideTextToOtherSets) {
  CKRVariant v = FromWide(u"Zł€\U0001F600");
  // For UTF-8 the surrogate pair is joined into one character and written as four bytes, F0 9F 98
  // 80.
  EXPECT_EQ("Z\xC5\x82\xE2\x82\xAC\xF0\x9F\x98\x80", Terminated(v.GetTextAs(CS_UTF8), CS_UTF8));
  // Wide text goes through the reverse map per code unit: the surrogate pair
  // of U+1F600 gives two "?".
  EXPECT_EQ("Z\xB3???", Terminated(v.GetTextAs(CS_LATIN2), CS_LATIN2));
  // CP1250 has the euro sign at 80 and Latin-2 has none, so this result holds one "?" fewer than
  // the one above.
  EXPECT_EQ("Z\xB3\x80??", Terminated(v.GetTextAs(CS_CP1250), CS_CP1250));
  // A character missing from the target set gives "?" at its place.
  CKRVariant w = FromWide(u"a\u4E2Db");
  EXPECT_EQ("a?b", Terminated(w.GetTextAs(CS_LATIN1), CS_LATIN1));
  // A lone surrogate survives neither way as a character.
  CKRVariant lone = FromWide(KRString(u"x") + char16_t(0xD800) + u"y");
  // The unpaired unit becomes U+FFFD, which is EF BF BD in UTF-8; ASCII cannot hold that character
  // and shows "?".
  EXPECT_EQ("x\xEF\xBF\xBDy", Terminated(lone.GetTextAs(CS_UTF8), CS_UTF8));
  EXPECT_EQ("x?y", Terminated(lone.GetTextAs(CS_ASCII), CS_ASCII));
}

TEST(KRVariant, WideTextOfAnOddByteCountEndsInAZeroUnit) {
  // Bytes set as they came and then marked UTF-16: a terminated wide read
  // must stop inside the buffer.
  CKRVariant v = FromBytes("abc", CS_UNICODE);
  // Bytes 61 62 63 read as the units 6261 and 0063, the second one borrowing a zero byte after the
  // data. The zero unit that ends the text then covers bytes 4 and 5, so an odd count needs three
  // zero bytes behind it.
  const char16_t* text = v.GetText();
  EXPECT_EQ(2u, std::char_traits<char16_t>::length(text));
  EXPECT_EQ(KRString(u"\u6261"), KRString(reinterpret_cast<const char16_t*>(v.GetTextAs(CS_UNICODE)), 1));
  // The conversion takes whole units within the length: 3 / 2 = 1 unit, U+6261. The leftover byte
  // 63 is dropped, so no "c" follows.
  EXPECT_EQ("\xE6\x89\xA1", Terminated(v.GetTextAs(CS_UTF8), CS_UTF8));
}

TEST(KRVariant, ConvertedCopyIsReusedThenReplaced) {
  CKRVariant v = FromWide(u"abc");
  const unsigned char* first = v.GetTextAs(CS_UTF8);
  EXPECT_EQ(first, v.GetTextAs(CS_UTF8));
  // UTF-8 and UTF8MB4 requests share one converted copy, hence the same address.
  EXPECT_EQ(first, v.GetTextAs(CS_UTF8MB4));
  // Asking for another set replaces the copy, so the pointer in first must not be read from here
  // on.
  const unsigned char* latin = v.GetTextAs(CS_LATIN2);
  EXPECT_EQ("abc", Terminated(latin, CS_LATIN2));
  // Asking for the value's own set returns its data directly, without a converted copy.
  EXPECT_EQ(v.GetData(), v.GetTextAs(CS_UNICODE));
  // A new charset makes the old copy stale: read again from the bytes.
  CKRVariant n = FromBytes("\xE9", CS_LATIN1);
  EXPECT_EQ(KRString(u"é"), KRString(n.GetText()));
  // The byte stays E9 and only its meaning changes, from é to й. If the copy made by the GetText
  // call above were kept, the old letter would come back.
  n.SetCharSet(CS_CP1251);
  EXPECT_EQ(KRString(u"й"), KRString(n.GetText()));
}

TEST(KRVariant, NumbersReadBackExactly) {
  // Numbers are stored as text, so exact equality holds only if the text carries enough digits.
  // The list includes the largest double and the negative number closest to zero, where rounding
  // in either direction would show.
  const double doubles[] = {0.0, 1.5, -2.25, 1e-10, 123456789.125, 0.1, 1e300, -4.9e-324,
                            std::numeric_limits<double>::max(), 3.141592653589793};
  for (double d : doubles) {
    CKRVariant v;
    ASSERT_EQ(1, v.SetDouble(d));
    EXPECT_EQ(DT_NUMBER, v.GetType());
    EXPECT_EQ(CS_ASCII, v.GetCharSet());
    EXPECT_EQ(d, v.GetDouble()) << Terminated(v.GetData(), CS_ASCII);
    // The stored text uses a full stop as its decimal sign, never a comma.
    EXPECT_EQ(nullptr, std::strchr(reinterpret_cast<const char*>(v.GetData()), ','));
  }
  CKRVariant small;
  small.SetDouble(1e-10);
  EXPECT_EQ("1e-10", Terminated(small.GetData(), CS_ASCII));

  // The fixed seed makes a failing number come up again on the next run. Random bit patterns
  // spread over the whole range of exponents, which evenly drawn values would not.
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> bits;
  for (int i = 0; i < 2000; ++i) {
    uint32_t b = bits(rng);
    float f;
    std::memcpy(&f, &b, sizeof f);
    // Patterns with all exponent bits set are infinities or NaN. NaN never equals itself, so the
    // comparison below could not pass for it.
    if (!std::isfinite(f)) continue;
    CKRVariant v;
    ASSERT_EQ(1, v.SetFloat(f));
    EXPECT_EQ(f, v.GetFloat()) << Terminated(v.GetData(), CS_ASCII);
    uint64_t b64 = (static_cast<uint64_t>(bits(rng)) << 32) | bits(rng);
    double d;
    std::memcpy(&d, &b64, sizeof d);
    if (!std::isfinite(d)) continue;
    ASSERT_EQ(1, v.SetDouble(d));
    EXPECT_EQ(d, v.GetDouble()) << Terminated(v.GetData(), CS_ASCII);
  }
}

TEST(KRVariant, SetIntAndDateTime) {
  CKRVariant v;
  // Written as a subtraction because 2147483648 does not fit in an int, so the smallest int has no
  // plain literal.
  ASSERT_EQ(1, v.SetInt(-2147483647 - 1, DT_BOOLEAN));
  EXPECT_EQ("-2147483648", Terminated(v.GetData(), CS_ASCII));
  EXPECT_EQ(DT_BOOLEAN, v.GetType());
  EXPECT_EQ(CS_ASCII, v.GetCharSet());

  KRDateTime d;
  d.year = 2021; d.month = 3; d.day = 5; d.hour = 14; d.minute = 7; d.second = 9;
  ASSERT_EQ(1, v.SetDateTime(d));
  EXPECT_EQ("2021-03-05 14:07:09", Terminated(v.GetData(), CS_ASCII));
  EXPECT_EQ(DT_DATETIME, v.GetType());
  // The year is padded with zeros to four digits, so 99 becomes 0099 and the text keeps its width.
  d.year = 99;
  v.SetDateTime(d);
  EXPECT_EQ("0099-03-05 14:07:09", Terminated(v.GetData(), CS_ASCII));
  // An invalid date is stored as readable text, while a null date becomes an empty text. Neither
  // makes the value itself null, so IsNull cannot be used to detect them.
  v.SetDateTime(KRDateTime::Invalid());
  EXPECT_EQ("Invalid DateTime", Terminated(v.GetData(), CS_ASCII));
  v.SetDateTime(KRDateTime::Null());
  EXPECT_FALSE(v.IsNull());
  EXPECT_EQ(0u, v.GetLength());
  EXPECT_EQ(DT_DATETIME, v.GetType());
}

// Reading a double is not a pure read: commas in the stored text are overwritten with full stops,
// in narrow and wide values alike. Code that holds the old text or a converted copy of it must
// fetch it again afterwards.
TEST(KRVariant, GetDoubleTurnsCommasIntoFullStopsInPlace) {
  CKRVariant narrow = FromBytes("1,5", CS_ASCII, DT_NUMBER);
  // Builds a converted copy that still has the comma, so the later GetText can show that GetDouble
  // made it stale.
  EXPECT_EQ(KRString(u"1,5"), KRString(narrow.GetText()));
  EXPECT_EQ(1.5, narrow.GetDouble());
  EXPECT_EQ("1.5", Terminated(narrow.GetData(), CS_ASCII));
  EXPECT_EQ(KRString(u"1.5"), KRString(narrow.GetText()));  // the old copy is not reused

  // With the comma replaced, the text reads as -2.5 times 10, or -25. The leading space is skipped
  // in reading but stays in the stored text.
  CKRVariant wide = FromWide(u" -2,5e1", DT_NUMBER);
  EXPECT_EQ(-25.0, wide.GetDouble());
  EXPECT_EQ(KRString(u" -2.5e1"), KRString(wide.GetText()));

  // Needs a fresh value, because GetDouble would already have turned the comma into a full stop.
  // GetFloat stops at the comma and reads just the "1".
  CKRVariant f = FromBytes("1,5", CS_ASCII, DT_NUMBER);
  EXPECT_EQ(1.0f, f.GetFloat());  // no comma replacement for single precision
  EXPECT_EQ(0.0, FromBytes("abc", CS_ASCII, DT_NUMBER).GetDouble());
}

TEST(KRVariant, NumberTextsOutOfRangeOrWithTwoSignsReadAsTheCLibraryReadsThem) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each text has two expected results, since the ranges differ: 1e39 fits a double but exceeds
  // the largest float, about 3.4e38, and -1e-50 is too small for a float and reads as zero. Texts
  // with two signs hold no number and give 0, while " -5x" is read up to the x.
  struct Case {
    const char* text;
    double asDouble;
    float asFloat;
  };
  const Case cases[] = {
      {"1e400", inf, std::numeric_limits<float>::infinity()},
      {"-1e400", -inf, -std::numeric_limits<float>::infinity()},
      {"1e-400", 0.0, 0.0f},
      {"1e39", 1e39, std::numeric_limits<float>::infinity()},
      {"-1e-50", -1e-50, -0.0f},
      {"1e99999", inf, std::numeric_limits<float>::infinity()},
      {"1e-99999", 0.0, 0.0f},
      {"--5", 0.0, 0.0f},
      {"+-5", 0.0, 0.0f},
      {" -5x", -5.0, -5.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.asDouble, FromBytes(c.text, CS_ASCII, DT_NUMBER).GetDouble()) << c.text;
    EXPECT_EQ(c.asFloat, FromBytes(c.text, CS_ASCII, DT_NUMBER).GetFloat()) << c.text;
  }
  // A number too large for a double is no zero.
  EXPECT_FALSE(FromBytes("1e400", CS_ASCII, DT_NUMBER) == FromBytes("0", CS_ASCII, DT_NUMBER));
}

// Holds functions rather than finished values, so each test gets fresh operands; comparing can
// rewrite number texts, and shared values would carry that change into other tests. Lambdas
// without captures convert to these pointers.
struct EqualCase {
  const char* name;
  CKRVariant (*a)();
  CKRVariant (*b)();
  bool equal;
};

// This null and the one from NullNumber differ in both type and character set, so their equality
// shows that neither counts between nulls.
CKRVariant NullString() {
  CKRVariant v;
  v.SetText(static_cast<const char*>(nullptr), DT_STRING);
  return v;
}
CKRVariant NullNumber() {
  CKRVariant v;
  v.SetText(static_cast<const char16_t*>(nullptr), DT_NUMBER);
  return v;
}

void PrintTo(const EqualCase& c, std::ostream* os) { *os << c.name; }

class KRVariantEquality : public ::testing::TestWithParam<EqualCase> {};

TEST_P(KRVariantEquality, Compares) {
  const EqualCase& c = GetParam();
  CKRVariant a = c.a();
  CKRVariant b = c.b();
  EXPECT_EQ(c.equal, a == b);
  // Checked after ==, so != sees number texts that may already have been rewritten and must still
  // give the opposite answer.
  EXPECT_EQ(!c.equal, a != b);
  EXPECT_TRUE(a == a);
}

// Nulls match whatever their types; other values need equal types. Numbers compare by value when
// the whole text is a number, so 1E2 equals 100, but "5 apples" and "5 pears" compare as text
// although both begin with 5. Text is compared across character sets, whereas binary data is
// compared byte by byte: "abc" in UTF-16 is six bytes and differs from the three in UTF-8, while
// equal bytes match even under different sets.
INSTANTIATE_TEST_SUITE_P(
    Cases, KRVariantEquality,
    ::testing::Values(
        EqualCase{"null_equals_null_of_any_type", NullString, NullNumber, true},
        EqualCase{"null_differs_from_empty", NullString, [] { return FromWide(u""); }, false},
        EqualCase{"value_differs_from_null", [] { return FromWide(u""); }, NullString, false},
        EqualCase{"types_differ", [] { return FromWide(u"1", DT_STRING); }, [] { return FromWide(u"1", DT_NUMBER); },
                  false},
        EqualCase{"comma_and_full_stop_numbers", [] { return FromBytes("1,5", CS_ASCII, DT_NUMBER); },
                  [] { return FromWide(u"1.5", DT_NUMBER); }, true},
        EqualCase{"exponent_and_plain_numbers", [] { return FromWide(u"1E2", DT_NUMBER); },
                  [] { return FromBytes("100", CS_ASCII, DT_NUMBER); }, true},
        EqualCase{"different_numbers", [] { return FromWide(u"1.5", DT_NUMBER); },
                  [] { return FromWide(u"1.25", DT_NUMBER); }, false},
        EqualCase{"numbers_beginning_with_e_compare_as_text", [] { return FromWide(u"e1", DT_NUMBER); },
                  [] { return FromWide(u"E1", DT_NUMBER); }, false},
        // Number texts that are no numbers compare as texts, not as two zeros.
        EqualCase{"two_words_as_numbers_differ", [] { return FromWide(u"abc", DT_NUMBER); },
                  [] { return FromWide(u"xyz", DT_NUMBER); }, false},
        EqualCase{"word_and_zero_as_numbers_differ", [] { return FromWide(u"abc", DT_NUMBER); },
                  [] { return FromBytes("0", CS_ASCII, DT_NUMBER); }, false},
        EqualCase{"same_word_as_numbers_in_two_sets", [] { return FromWide(u"abc", DT_NUMBER); },
                  [] { return FromBytes("abc", CS_UTF8, DT_NUMBER); }, true},
        EqualCase{"number_with_trailing_word_is_no_number", [] { return FromWide(u"5 apples", DT_NUMBER); },
                  [] { return FromWide(u"5 pears", DT_NUMBER); }, false},
        EqualCase{"same_text_unicode_and_utf8", [] { return FromWide(u"Grüße"); },
                  [] { return FromBytes("Gr\xC3\xBC\xC3\x9F" "e", CS_UTF8); }, true},
        EqualCase{"same_text_utf8_and_unicode", [] { return FromBytes("Gr\xC3\xBC\xC3\x9F" "e", CS_UTF8); },
                  [] { return FromWide(u"Grüße"); }, true},
        EqualCase{"same_text_unicode_and_utf8mb4", [] { return FromWide(u"Grüße"); },
                  [] { return FromBytes("Gr\xC3\xBC\xC3\x9F" "e", CS_UTF8MB4); }, true},
        EqualCase{"same_text_as_binary_differs", [] { return FromWide(u"abc", DT_BINARY); },
                  [] { return FromBytes("abc", CS_UTF8, DT_BINARY); }, false},
        EqualCase{"same_bytes_as_binary", [] { return FromBytes(std::string("a\0b", 3), CS_ASCII, DT_BINARY); },
                  [] { return FromBytes(std::string("a\0b", 3), CS_LATIN1, DT_BINARY); }, true},
        EqualCase{"text_holding_a_zero_equals_itself", [] { return FromBytes(std::string("a\0b", 3), CS_ASCII); },
                  [] { return FromBytes(std::string("a\0b", 3), CS_ASCII); }, true},
        EqualCase{"different_text", [] { return FromWide(u"abc"); }, [] { return FromWide(u"abd"); }, false},
        EqualCase{"prefix_text", [] { return FromWide(u"ab"); }, [] { return FromWide(u"abc"); }, false},
        EqualCase{"extra_bytes_differ",
                  [] {
                    CKRVariant v = FromWide(u"x");
                    const unsigned char e[] = {1};
                    // The text matches the other operand, so the extra byte alone makes the two
                    // unequal.
                    v.SetExtra(e, 1);
                    return v;
                  },
                  [] { return FromWide(u"x"); }, false},
        EqualCase{"dates_across_sets", [] { return FromBytes("2020-01-02", CS_ASCII, DT_DATETIME); },
                  [] { return FromWide(u"2020-01-02", DT_DATETIME); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Equality of two numbers reads them as GetDouble does, so the comma in a is replaced by the
// comparison itself. Pointers or copies of the text taken before == may therefore be out of date.
TEST(KRVariant, EqualityReadsNumbersAsSideEffect) {
  CKRVariant a = FromBytes("1,5", CS_ASCII, DT_NUMBER);
  CKRVariant b = FromWide(u"1.5", DT_NUMBER);
  EXPECT_TRUE(a == b);
  EXPECT_EQ("1.5", Terminated(a.GetData(), CS_ASCII));
}

struct SaveCase {
  const char* name;
  CKRVariant (*make)();
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class KRVariantSaving : public ::testing::TestWithParam<SaveCase> {};

// Saves a value into a section, checks the stored keys, then loads it into another value. IsNULL
// and Type are written in every case, Value only when there is one. Character sets are not kept: a
// loaded value comes back as CS_UNICODE, or as CS_ASCII when null.
TEST_P(KRVariantSaving, RoundTrip) {
  CKRVariant original = GetParam().make();
  krtest::MemorySerializer store;
  store.OpenSection(u"Default", 1);
  original.Serialize(&store);
  store.CloseSection();
  EXPECT_EQ(original.IsNull() ? 1 : 0, store.IntAt("Default/IsNULL"));
  EXPECT_EQ(original.GetType(), store.IntAt("Default/Type"));
  EXPECT_EQ(!original.IsNull(), store.Has("Default/Value"));
  if (!original.IsNull()) {
    EXPECT_FALSE(store.SecureAt("Default/Value"));
  }

  // Loading starts from a value with other content and another set, so anything UnSerialize fails
  // to replace shows up in the checks below.
  CKRVariant back = FromBytes("stale", CS_LATIN2);
  store.OpenSection(u"Default", 0);
  back.UnSerialize(&store);
  store.CloseSection();
  EXPECT_EQ(original.IsNull(), back.IsNull());
  EXPECT_EQ(original.GetType(), back.GetType());
  if (original.IsNull()) {
    EXPECT_EQ(CS_ASCII, back.GetCharSet());
  } else {
    EXPECT_EQ(CS_UNICODE, back.GetCharSet());
    EXPECT_EQ(KRString(original.GetText()), KRString(back.GetText()));
    // The original may be in another set, such as CP1251, so this relies on == comparing the
    // characters rather than the bytes.
    EXPECT_TRUE(original == back);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, KRVariantSaving,
    ::testing::Values(SaveCase{"cp1251_text", [] { return FromBytes("\xCF\xF0\xE8", CS_CP1251); }},
                      SaveCase{"utf8_supplementary", [] { return FromBytes("\xF0\x9F\x98\x80", CS_UTF8); }},
                      SaveCase{"wide_number", [] { return FromWide(u"-1.5e-7", DT_NUMBER); }},
                      SaveCase{"empty_text", [] { return FromWide(u""); }},
                      SaveCase{"null_keeps_its_type", NullNumber},
                      SaveCase{"date", [] {
                                 CKRVariant v;
                                 v.SetDateTime(KRDateTime{});
                                 return v;
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KRVariant, UnSerializeStoredTypeZeroAndDefaults) {
  krtest::MemorySerializer store;
  // Type 0 makes the loaded value null although a Value is stored and IsNULL is absent; the stored
  // text is not used.
  store.SetInt("Default/Type", 0);
  store.SetString("Default/Value", u"ignored");
  CKRVariant v = FromWide(u"x");
  store.OpenSection(u"Default", 0);
  v.UnSerialize(&store);
  store.CloseSection();
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(DT_UNDEFINED, v.GetType());
  EXPECT_EQ(CS_ASCII, v.GetCharSet());

  // The same v is loaded again while it is null. With no keys present it becomes an empty wide
  // text, not null, so a missing type and a stored type 0 both give DT_UNDEFINED but differ in
  // IsNull.
  krtest::MemorySerializer empty;  // no keys: IsNULL 0, Type -1, Value empty
  empty.OpenSection(u"Default", 1);
  v.UnSerialize(&empty);
  empty.CloseSection();
  EXPECT_FALSE(v.IsNull());
  EXPECT_EQ(DT_UNDEFINED, v.GetType());
  EXPECT_EQ(0u, v.GetLength());
  EXPECT_EQ(CS_UNICODE, v.GetCharSet());
}

}  // namespace
