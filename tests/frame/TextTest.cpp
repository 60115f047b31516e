/*
 * Pins the small text helpers by example: UTF-8 conversion, trimming, case, number parsing,
 * quoting and template formatting. The last part checks the object factory, whose create and
 * release calls work on a caller's pointer that must be null before creation and is null again
 * after release.
 */
#include <gtest/gtest.h>

#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRString.h"

namespace {

TEST(Text, Utf8RoundTripKeepsAllPlanes) {
  const std::string samples[] = {"", "abc", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 smile"};
  for (const auto& s : samples) EXPECT_EQ(kr::ToUtf8(kr::FromUtf8(s)), s);
  EXPECT_EQ(kr::FromUtf8("\xF0\x9F\x98\x80"), KRString(u"\U0001F600"));
}

TEST(Text, MalformedUtf8NeverRepeatsOrOverreads) {
  EXPECT_EQ(kr::FromUtf8("a\xC3"), KRString(u"a\uFFFD"));
  EXPECT_EQ(kr::FromUtf8("\xE2\x82"), KRString(u"\uFFFD"));
  EXPECT_EQ(kr::FromUtf8("\xFF" "b"), KRString(u"\uFFFD" "b"));
  // C0 cannot start a sequence, so AF is read again by itself and gives a second U+FFFD.
  EXPECT_EQ(kr::FromUtf8("\xC0\xAF"), KRString(u"\uFFFD\uFFFD"));  // overlong
}

TEST(Text, TrimCaseAndCompare) {
  EXPECT_EQ(kr::Trim(u" \t a b \r\n"), u"a b");
  // Upper-casing reaches beyond ASCII, here to a Latin and a Cyrillic letter.
  EXPECT_EQ(kr::ToUpper(u"nvarchar \u00e9\u0442"), u"NVARCHAR \u00c9\u0422");
  EXPECT_TRUE(kr::EqualsNoCase(u"Table_Name", u"TABLE_name"));
  EXPECT_EQ(kr::FindNoCase(u"xx select yy", u"SELECT"), 3u);
  KRString s = u"a,b,,c";
  // Returns the number of replacements; neighbouring commas count separately.
  EXPECT_EQ(kr::ReplaceAll(s, u",", u"."), 3u);
  EXPECT_EQ(s, u"a.b..c");
}

TEST(Text, NumberParsing) {
  EXPECT_EQ(kr::ParseInt(u" 42 "), 42);
  EXPECT_EQ(kr::ParseInt(u"-7"), -7);
  // ParseInt takes the whole text or nothing, while LeadingInt below stops after the digits and
  // ignores the rest.
  EXPECT_FALSE(kr::ParseInt(u"4x"));
  EXPECT_FALSE(kr::ParseInt(u""));
  EXPECT_EQ(kr::ParseDouble(u"1e-10"), 1e-10);
  EXPECT_FALSE(kr::ParseDouble(u"1,5"));
  EXPECT_EQ(kr::LeadingInt(u"2019 (RTM)"), 2019);
  // The shortest text that reads back as the same double, not the full binary expansion of 0.1.
  EXPECT_EQ(kr::DoubleToShortest(0.1), "0.1");
  EXPECT_EQ(kr::DoubleToShortest(1e-10), "1e-10");
}

TEST(Text, QuotingDoublesTheQuoteCharacter) {
  // Only the closing bracket is doubled, since that is the character that would end the
  // identifier.
  EXPECT_EQ(kr::QuoteIdentifier(u"a]b"), u"[a]]b]");
  EXPECT_EQ(kr::QuoteLiteral(u"O'Brien"), u"'O''Brien'");
}

TEST(Format, FillsTemplatesAndChecksTypes) {
  EXPECT_EQ(KRFormat(u"USE [%s];", KRString(u"db")), u"USE [db];");
  EXPECT_EQ(KRFormat(u"Error %d: %s", -48, u"x"), u"Error -48: x");
  EXPECT_EQ(KRFormat(u"%02x%02x", 0u, 0xABu), u"00ab");
  EXPECT_EQ(KRFormat(u"%f", 12.5), u"12.500000");
  EXPECT_EQ(KRFormat(u"%ld%%", 5L), u"5%");
  EXPECT_EQ(KRFormat(u"Unknown error 0x%0lX", 0x80004005u), u"Unknown error 0x80004005");
  // Argument types and counts are checked against the template: wrong type, too few and too many
  // each throw.
  EXPECT_THROW(KRFormat(u"%d", u"text"), kr::FormatError);
  EXPECT_THROW(KRFormat(u"%s", 3), kr::FormatError);
  EXPECT_THROW(KRFormat(u"%s %s", u"one"), kr::FormatError);
  EXPECT_THROW(KRFormat(u"%s", u"one", u"two"), kr::FormatError);
}

}  // namespace

namespace {

struct Base {
  // Objects are deleted through Base*, so the destructor must be virtual for the count in Derived
  // to run.
  virtual ~Base() = default;
};
struct Derived : Base {
  explicit Derived(int* counter) : counter_(counter) {}
  // Counts in the test's own variable, which can still be read once the object is gone.
  ~Derived() override { ++*counter_; }
  int* counter_;
};

TEST(Factory, RefusesHeldPointerAndReleasesOnce) {
  int destroyed = 0;
  Base* p = nullptr;
  EXPECT_EQ(kr::CreateObject<Derived>(&p, &destroyed), KR_S_OK);
  ASSERT_NE(p, nullptr);
  Base* held = p;
  // A pointer already in use is refused and left alone; overwriting it would leak the first
  // object.
  EXPECT_EQ(kr::CreateObject<Derived>(&p, &destroyed), KR_E_FAIL);
  EXPECT_EQ(p, held);
  EXPECT_EQ(kr::ReleaseObject(&p), KR_S_OK);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(destroyed, 1);
  // Release has set the pointer to null, so a second call fails and the count stays at 1.
  EXPECT_EQ(kr::ReleaseObject(&p), KR_E_FAIL);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
