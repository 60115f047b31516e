// The text helpers' quick paths (ASCII letters changed in line, literals
// copied in runs) give what the character-by-character rules give.

#include <gtest/gtest.h>

#include <string>

#include "frame/KRString.h"

namespace {

TEST(TextFastPath, CaseOfATextIsTheCaseOfEachCharacter) {
  // Every UTF-16 code unit, placed among ASCII letters so both paths meet.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const char16_t c = static_cast<char16_t>(u);
    const KRString text = KRString(u"aZ") + c + u"mQ";
    const KRString upper = KRString(u"AZ") + kr::ToUpper(c) + u"MQ";
    const KRString lower = KRString(u"az") + kr::ToLower(c) + u"mq";
    ASSERT_EQ(kr::ToUpper(text), upper) << "code unit " << u;
    ASSERT_EQ(kr::ToLower(text), lower) << "code unit " << u;
  }
  // Long texts of ASCII alone, and the same with one character past it at
  // the end, against the character rules.
  KRString ascii;
  for (int round = 0; round < 5; ++round)
    for (char16_t c = 0; c < 0x80; ++c) ascii += c;
  for (const KRString& text : {ascii, ascii + u'\u00e9', ascii + u'\u0442'}) {
    KRString upper = text, lower = text;
    for (auto& c : upper) c = kr::ToUpper(c);
    for (auto& c : lower) c = kr::ToLower(c);
    EXPECT_EQ(kr::ToUpper(text), upper);
    EXPECT_EQ(kr::ToLower(text), lower);
  }
  EXPECT_EQ(kr::ToUpper(u""), u"");
  EXPECT_EQ(kr::ToLower(u"@[`{"), u"@[`{");
  EXPECT_EQ(kr::ToUpper(u"@[`{"), u"@[`{");
}

// The rule written the plain way: every apostrophe doubled.
KRString EscapedByCharacter(KRStringView text) {
  KRString out;
  for (char16_t c : text) {
    out.push_back(c);
    if (c == u'\'') out.push_back(u'\'');
  }
  return out;
}

struct EscapeCase {
  const char* name;
  const char16_t* text;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class TextEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TextEscapeTest, ApostrophesAreDoubledAndNothingElseChanges) {
  const KRString text = GetParam().text;
  EXPECT_EQ(kr::EscapeLiteral(text), EscapedByCharacter(text));
  // A NUL character inside the text is kept too.
  const KRString withNul = text + KRString(1, u'\0') + text;
  EXPECT_EQ(kr::EscapeLiteral(withNul), EscapedByCharacter(withNul));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextEscapeTest,
    ::testing::Values(EscapeCase{"Empty", u""}, EscapeCase{"Plain", u"Customer 42"},
                      EscapeCase{"OneApostrophe", u"'"}, EscapeCase{"TwoApostrophes", u"''"},
                      EscapeCase{"Inside", u"O'Brien"}, EscapeCase{"First", u"'a"}, EscapeCase{"Last", u"a'"},
                      EscapeCase{"Runs", u"x''''y'z'"}, EscapeCase{"NonLatin", u"Gr\u00fc\u00dfe, '\u6771\u4eac'"},
                      EscapeCase{"Long", u"a long text of a column with 'quoted' parts, and 'more' of them '"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

}  // namespace
