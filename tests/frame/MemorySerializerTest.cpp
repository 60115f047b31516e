/*
 * Exercises two test helpers, an in-memory serializer and a class factory that logs its calls.
 * OpenSection and CloseSection move a current section, in which the reads and writes work, and
 * they must be paired. The calls that take a slash-separated path start at the root instead, so a
 * test can prepare or inspect the store without opening anything.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/MemorySerializer.h"
#include "support/TestClassFactory.h"

namespace {

using krtest::MemorySerializer;

TEST(MemorySerializer, SectionsKeysAndSecureFlags) {
  MemorySerializer s;
  s.OpenSection(u"Tables", 1);
  // Table2 is made first, so that creation order and sorted order differ in the checks below.
  for (int i : {2, 1}) {
    s.OpenSection(i == 1 ? u"Table1" : u"Table2", 1);
    s.WriteInt(u"N", i);
    s.WriteString(u"Pass", u"p", 1);
    s.CloseSection();
  }
  EXPECT_EQ(*s.GetSectionNames(), (KRStringList{u"Table2", u"Table1"}));  // creation order
  EXPECT_EQ(s.SectionExists(u"Table1"), 1);
  EXPECT_EQ(s.SectionExists(u"Table3"), 0);
  s.CloseSection();
  EXPECT_EQ(s.Depth(), 0);
  EXPECT_EQ(s.IntAt("Tables/Table1/N"), 1);
  EXPECT_EQ(s.StringAt("Tables/Table2/Pass"), u"p");
  EXPECT_TRUE(s.SecureAt("Tables/Table2/Pass"));
  EXPECT_TRUE(s.Has("Tables/Table1"));
  EXPECT_FALSE(s.Has("Tables/Table1/Missing"));
  EXPECT_EQ(s.SectionNamesAt("Tables"), (std::vector<std::string>{"Table2", "Table1"}));
  EXPECT_EQ(s.OpenLog(), (std::vector<std::string>{"Tables:1", "Tables/Table2:1", "Tables/Table1:1"}));
  // The key exists but holds text, so asking for an integer throws just as a missing entry might,
  // instead of giving a default.
  EXPECT_THROW(s.IntAt("Tables/Table2/Pass"), std::out_of_range);
}

TEST(MemorySerializer, ReadsGiveDefaultsAndRememberTheSecureFlag) {
  MemorySerializer s;
  // Creates section A along with the key; the OpenSection call that follows passes 0 and would not
  // create it.
  s.SetString("A/Key", u"v");
  s.OpenSection(u"A", 0);
  EXPECT_EQ(s.ReadString(u"Key", u"d", 1), u"v");
  EXPECT_EQ(s.ReadString(u"Other", u"d", 0), u"d");
  EXPECT_EQ(s.ReadInt(u"Num", 5), 5);
  EXPECT_THROW(s.ReadInt(u"Key", 0), std::logic_error);
  s.CloseSection();
  // The flag reported here is the one given to the read, 1 for Key and 0 for Other, not one stored
  // by a write.
  EXPECT_TRUE(s.ReadSecureAt("A/Key"));
  EXPECT_FALSE(s.ReadSecureAt("A/Other"));

  s.OpenSection(u"Missing", 0);  // absent and not created: reads give defaults
  EXPECT_EQ(s.ReadInt(u"x", 9), 9);
  EXPECT_TRUE(s.GetSectionNames()->empty());
  // Writing must fail here, or the value would be lost without notice. The absent section still
  // counts as open and needs its CloseSection.
  EXPECT_THROW(s.WriteInt(u"x", 1), std::logic_error);
  s.CloseSection();
  EXPECT_FALSE(s.HasSection("Missing"));
}

TEST(MemorySerializer, PairingAndDeletion) {
  MemorySerializer s;
  EXPECT_THROW(s.CloseSection(), std::logic_error);
  s.OpenSection(u"Filter", 1);
  s.WriteInt(u"x", 1);
  s.CloseSection();
  EXPECT_EQ(s.SectionExists(u"Filter"), 1);
  s.DeleteSection(u"Filter");
  EXPECT_FALSE(s.Has("Filter"));
  EXPECT_TRUE(s.GetSectionNames()->empty());
}

TEST(TestClassFactory, LogsCallsAndUsesHooks) {
  krtest::TestClassFactory f;
  EXPECT_EQ(f.MakeFieldInfo(MSSQL), nullptr);
  // The address 0x10 is only a marker to compare; nothing may dereference or delete it.
  f.makeTableInfo = [](DBTypes) { return reinterpret_cast<CKRTableInfo*>(0x10); };
  EXPECT_EQ(f.MakeTableInfo(DB_NONE), reinterpret_cast<CKRTableInfo*>(0x10));
  using K = krtest::TestClassFactory::Kind;
  // The first call had no hook and returned null, yet it is logged like the second.
  EXPECT_EQ(f.calls, (std::vector<krtest::TestClassFactory::Call>{{K::FieldInfo, MSSQL}, {K::TableInfo, DB_NONE}}));
}

}  // namespace
