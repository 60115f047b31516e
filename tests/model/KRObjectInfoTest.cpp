/*
 * Checks what the model objects have in common, with a test field as the sample, and then an alias
 * that owns an expression item. A name is trimmed when set and otherwise kept as given; the case
 * mode is applied only when the name is read. That is why storing keeps the original spelling,
 * while CopyFrom, which reads through the getters, takes over the converted one. Identifiers are
 * made anew for each object, are kept by copies and clones, and are neither stored nor changed by
 * loading or CopyFrom.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "model/KRAliasInfo.h"
#include "query/SelectItem.h"
#include "support/MemorySerializer.h"
#include "support/ModelDoubles.h"

using krtest::MemorySerializer;
using krtest::TestFieldInfo;

namespace {

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

TEST(KRObjectInfoTest, NewObjectsHaveDistinctRegistryFormGuids) {
  std::set<KRString> seen;
  for (int i = 0; i < 50; ++i) {
    TestFieldInfo field;
    KRString id = field.GetID();
    // 32 hex digits, 4 hyphens and 2 braces make 38. ASSERT stops the test on another length,
    // since the lines below index into the text.
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), u'{');
    EXPECT_EQ(id.back(), u'}');
    // The opening brace takes position 0, so the groups of 8, 4, 4, 4 and 12 digits put the
    // hyphens at 9, 14, 19 and 24.
    for (size_t p : {9u, 14u, 19u, 24u}) EXPECT_EQ(id[p], u'-') << kr::ToUtf8(id);
    for (size_t p = 1; p < 37; ++p) {
      if (p != 9 && p != 14 && p != 19 && p != 24) {
        EXPECT_TRUE(IsHex(id[p])) << kr::ToUtf8(id);
      }
    }
    // insert reports false for a text already in the set, so a repeated identifier fails here.
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(KRObjectInfoTest, NewIDReplacesTheIdentifierAndCopiesKeepIt) {
  TestFieldInfo field(u"A");
  KRString before = field.GetID();
  EXPECT_EQ(field.NewID(), 0);
  EXPECT_NE(field.GetID(), before);
  TestFieldInfo copy(field);
  EXPECT_EQ(copy.GetID(), field.GetID());
}

TEST(KRObjectInfoTest, CreationValues) {
  TestFieldInfo f;
  EXPECT_EQ(f.GetSelected(), 1);
  EXPECT_EQ(f.GetLowerCase(), 0);
  EXPECT_EQ(f.GetLength(), -1);
  EXPECT_EQ(f.GetLengthMapped(), -1);
  EXPECT_EQ(f.GetScale(), 0);
  EXPECT_EQ(f.GetState(), 1);
  EXPECT_EQ(f.GetCorrect(), TE_OK);
  // The qualified call runs the base version even if the field class overrides it, so the stored
  // value itself is checked.
  EXPECT_EQ(static_cast<int>(f.CKRObjectInfo::GetDataType()), 0);
  EXPECT_EQ(f.CKRObjectInfo::GetDBType(), DB_NONE);
  EXPECT_EQ(f.GetOrderIndex(), -1);
  EXPECT_EQ(f.GetDependencyFlag(), 1);
  EXPECT_TRUE(f.GetName().empty());
}

TEST(KRObjectInfoTest, SetNameTrimsAndSetSrcNameKeepsText) {
  TestFieldInfo f;
  f.SetName(u"  Orders \t");
  f.SetSrcName(u"  Orders ");
  f.SetType(u" int ");
  f.SetTypeMapped(u" bigint ");
  EXPECT_EQ(f.GetName(), u"Orders");
  // The source name is compared with names from elsewhere as it stands, so its spaces are kept,
  // unlike those of the name and the types.
  EXPECT_EQ(f.GetSrcName(), u"  Orders ");
  EXPECT_EQ(f.GetType(), u"int");
  EXPECT_EQ(f.GetTypeName(), u"int");
  EXPECT_EQ(f.GetTypeMapped(), u"bigint");
}

struct CaseModeCase {
  const char16_t* name;
  short mode;
  const char16_t* expected;
};

// Parameters print (and tests are named) as name, mode and result, never as raw bytes.
std::string CaseModeName(const CaseModeCase& c) {
  // GoogleTest accepts only letters, digits and underscores in test names, so other bytes become
  // an underscore; Ü is two bytes in UTF-8 and gives two. The cast to unsigned char is needed
  // because isalnum is undefined for negative values.
  std::string out = kr::ToUtf8(c.name) + "_mode" + std::to_string(c.mode);
  for (char& ch : out)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return out.empty() ? "empty" : out;
}
// GoogleTest finds this function through the namespace of the parameter type, so it has to stay in
// the same namespace as CaseModeCase.
void PrintTo(const CaseModeCase& c, std::ostream* os) { *os << CaseModeName(c); }

class NameCaseTest : public ::testing::TestWithParam<CaseModeCase> {};

TEST_P(NameCaseTest, GetNameAppliesTheMode) {
  TestFieldInfo f;
  f.SetName(GetParam().name);
  f.SetLowerCase(GetParam().mode);
  // Compared as UTF-8 so that a failure prints readable text.
  EXPECT_EQ(kr::ToUtf8(f.GetName()), kr::ToUtf8(GetParam().expected));
}

// Modes 0 and 4 leave the name alone, 1 gives upper and 2 lower case. Mode 3 lowers ASCII letters
// and puts an underscore before a capital that follows a small letter or digit, and before the
// last capital of a run when a small letter comes next. In getHTTPResponse the H follows t and the
// R stands before e, giving get_http_response. An underscore already there is not doubled, and Ü
// stays as it is. The index in front keeps the test names unique.
INSTANTIATE_TEST_SUITE_P(
    Modes, NameCaseTest,
    ::testing::Values(CaseModeCase{u"Orders", 0, u"Orders"}, CaseModeCase{u"Orders", 1, u"ORDERS"},
                      CaseModeCase{u"Orders", 2, u"orders"}, CaseModeCase{u"MyName", 3, u"my_name"},
                      CaseModeCase{u"MyID", 3, u"my_id"}, CaseModeCase{u"XMLParser", 3, u"xml_parser"},
                      CaseModeCase{u"ID", 3, u"id"}, CaseModeCase{u"my_Name", 3, u"my_name"},
                      CaseModeCase{u"orderLines", 3, u"order_lines"}, CaseModeCase{u"Ab1Cd", 3, u"ab1_cd"},
                      CaseModeCase{u"A", 3, u"a"}, CaseModeCase{u"Über", 3, u"Über"},
                      CaseModeCase{u"ABc", 3, u"a_bc"}, CaseModeCase{u"A_Bc", 3, u"a_bc"},
                      CaseModeCase{u"MY_ID", 3, u"my_id"}, CaseModeCase{u"getHTTPResponse", 3, u"get_http_response"},
                      CaseModeCase{u"Name_", 3, u"name_"}, CaseModeCase{u"Orders", 4, u"Orders"},
                      CaseModeCase{u"", 3, u""}),
    [](const auto& info) { return std::to_string(info.index) + "_" + CaseModeName(info.param); });

TEST(KRObjectInfoTest, TypeTextsFollowModesOneAndTwoOnly) {
  TestFieldInfo f;
  f.SetType(u"int");
  f.SetTypeMapped(u"BigInt");
  f.SetLowerCase(1);
  EXPECT_EQ(f.GetType(), u"INT");
  EXPECT_EQ(f.GetTypeMapped(), u"BIGINT");
  f.SetLowerCase(2);
  EXPECT_EQ(f.GetTypeMapped(), u"bigint");
  // Mode 3 returns the types as they were set. BigInt comes back intact after modes 1 and 2, so
  // those convert on reading and do not alter the stored text.
  f.SetLowerCase(3);
  EXPECT_EQ(f.GetType(), u"int");
  EXPECT_EQ(f.GetTypeMapped(), u"BigInt");
}

TEST(KRObjectInfoTest, UpdateTypeMappedStringAddsTheCollation) {
  TestFieldInfo f(u"A", u"nvarchar");
  f.UpdateTypeMappedString();
  EXPECT_EQ(f.GetTypeMappedString(), u"NVARCHAR");
  f.SetCollation(u"Latin1_General_CI_AS");
  // The combined text is checked after a new call, as setting the collation is a separate step.
  // The type is in capitals, while the collation keeps its own case.
  f.UpdateTypeMappedString();
  EXPECT_EQ(f.GetTypeMappedString(), u"NVARCHAR, COLLATE Latin1_General_CI_AS");
}

TEST(KRObjectInfoTest, SerializeWritesTheKeysInOrder) {
  TestFieldInfo f(u"Name");
  f.SetSrcName(u"SrcCol");
  f.SetType(u"int");
  f.SetLength(10);
  f.SetLowerCase(3);
  f.SetSelected(0);
  f.SetCorrect(TE_INVALID_NAME);
  MemorySerializer s;
  f.Serialize(&s);
  // Readers look values up by these key names, so a renamed key would make existing stores fall
  // back to the defaults.
  EXPECT_EQ(s.KeysAt("Options"), (std::vector<std::string>{"Selected", "LowerCase"}));
  EXPECT_EQ(s.KeysAt("Common"),
            (std::vector<std::string>{"Name", "Type", "TypeMapped", "TypeMappedString", "SrcName", "Length",
                                      "LengthMapped", "Scale", "ScaleMapped", "DataType", "State", "Correct",
                                      "DbTypeSrcLast", "DbTypeSrcCur", "AutoIncrMapped", "UnsignedMapped",
                                      "IndexOff"}));
  EXPECT_EQ(s.IntAt("Options/Selected"), 0);
  EXPECT_EQ(s.IntAt("Options/LowerCase"), 3);
  EXPECT_EQ(s.StringAt("Common/Name"), u"Name");  // stored, not with the mode applied
  EXPECT_EQ(s.StringAt("Common/SrcName"), u"SrcCol");
  EXPECT_EQ(s.IntAt("Common/Length"), 10);
  EXPECT_EQ(s.IntAt("Common/Correct"), 3);
  EXPECT_FALSE(s.SecureAt("Common/Name"));
  EXPECT_EQ(s.Depth(), 0);
}

TEST(KRObjectInfoTest, RoundTripKeepsEveryValueButTheIdentifier) {
  TestFieldInfo f(u"Name");
  f.SetSrcName(u"Src");
  f.SetType(u"int");
  f.SetTypeMapped(u"bigint");
  // Length and mapped length, like scale and mapped scale, get different values, so a mix-up
  // between the two keys of a pair is noticed.
  f.SetLength(5);
  f.SetLengthMapped(6);
  f.SetScale(2);
  f.SetScaleMapped(3);
  f.SetState(7);
  f.SetCorrect(TE_DUPLICATE_NAME);
  f.SetDbTypeSrcLast(static_cast<DBTypes>(3));
  f.SetDbTypeSrcCur(MSSQL);
  f.SetAutoIncrMapped(1);
  f.SetUnsignedMapped(1);
  f.SetIndexOff(4);
  f.SetLowerCase(2);
  f.SetSelected(0);
  MemorySerializer s;
  f.Serialize(&s);

  TestFieldInfo g;
  KRString id = g.GetID();
  // A field is loaded here without a class factory, so null is passed.
  g.UnSerialize(&s, nullptr);
  EXPECT_EQ(g.GetID(), id);
  // Stored as Name; the loaded mode 2 turns it into small letters on reading.
  EXPECT_EQ(g.GetName(), u"name");
  EXPECT_EQ(g.GetSrcName(), u"Src");
  EXPECT_EQ(g.GetType(), u"int");
  EXPECT_EQ(g.GetTypeMapped(), u"bigint");
  EXPECT_EQ(g.GetLength(), 5);
  EXPECT_EQ(g.GetLengthMapped(), 6);
  EXPECT_EQ(g.GetScale(), 2);
  EXPECT_EQ(g.GetScaleMapped(), 3);
  EXPECT_EQ(g.GetState(), 7);
  EXPECT_EQ(g.GetCorrect(), TE_DUPLICATE_NAME);
  EXPECT_EQ(g.GetDbTypeSrcLast(), 3);
  EXPECT_EQ(g.GetDbTypeSrcCur(), MSSQL);
  EXPECT_EQ(g.GetAutoIncrMapped(), 1);
  EXPECT_EQ(g.GetUnsignedMapped(), 1);
  EXPECT_EQ(g.GetIndexOff(), 4);
  EXPECT_EQ(g.GetLowerCase(), 2);
  EXPECT_EQ(g.GetSelected(), 0);
}

TEST(KRObjectInfoTest, MissingKeysReadTheirDefaults) {
  MemorySerializer s;
  s.SetString("Options/SrcName", u"OldPlace");
  s.SetInt("Common/State", 5);
  TestFieldInfo g;
  // These values are set before loading to see which of them survive when the key is missing.
  g.SetLength(42);
  g.SetScale(3);
  g.SetSelected(0);
  g.SetState(9);
  g.UnSerialize(&s, nullptr);
  EXPECT_EQ(g.GetSelected(), 1);
  // Length and scale keep what the object had before, whereas the selection goes back to 1.
  // Loading into a used object can therefore leave old values behind.
  EXPECT_EQ(g.GetLength(), 42);
  EXPECT_EQ(g.GetScale(), 3);
  EXPECT_EQ(g.GetLengthMapped(), -1);
  EXPECT_EQ(g.GetState(), 5);
  EXPECT_EQ(g.GetSrcName(), u"OldPlace");  // older stores kept it among the options
  EXPECT_EQ(g.GetLowerCase(), 0);

  MemorySerializer empty;
  TestFieldInfo h;
  h.SetState(9);
  h.UnSerialize(&empty, nullptr);
  // The read default of the state is 0, although a new object starts with 1.
  EXPECT_EQ(h.GetState(), 0);
  EXPECT_EQ(s.Depth(), 0);
}

TEST(KRObjectInfoTest, CopyFromTakesValuesThroughGettersAndKeepsIdentity) {
  TestFieldInfo other;
  MemorySerializer s;
  s.SetInt("Common/DataType", DT_NUMBER);
  other.UnSerialize(&s, nullptr);  // the only way in for the data type
  other.SetName(u"MyName");
  other.SetLowerCase(3);
  other.SetLength(8);
  other.SetSelected(0);
  other.SetState(4);
  other.SetIndexOff(2);

  TestFieldInfo f(u"Old");
  f.SetSrcName(u"keep");
  KRString id = f.GetID();
  f.CopyFrom(&other);
  EXPECT_EQ(f.GetID(), id);
  EXPECT_EQ(f.GetSrcName(), u"keep");
  // Has to be checked before the next line resets the mode.
  EXPECT_EQ(f.GetLowerCase(), 3);
  f.SetLowerCase(0);
  EXPECT_EQ(f.GetName(), u"my_name");  // the other's mode applied when copied
  EXPECT_EQ(f.GetLength(), 8);
  EXPECT_EQ(f.GetSelected(), 0);
  EXPECT_EQ(f.GetState(), 4);
  EXPECT_EQ(f.GetIndexOff(), 2);
  EXPECT_EQ(f.CKRObjectInfo::GetDataType(), DT_NUMBER);
}

// Expression item that counts how many of its kind are alive, in a counter owned by the test,
// which must outlive the items. The tag tells which item a clone was made from.
class CountingItem : public SelectItem {
 public:
  explicit CountingItem(int* live, int tag) : live_(live), tag_(tag) { ++*live_; }
  // Written out because a generated copy constructor would not count up, while the destructor
  // would still count down, and the total would drift below zero.
  CountingItem(const CountingItem& other) : SelectItem(other), live_(other.live_), tag_(other.tag_) { ++*live_; }
  ~CountingItem() override { --*live_; }
  SelectItem* Clone() const override { return new CountingItem(*this); }
  int tag() const { return tag_; }

 private:
  int* live_;
  int tag_;
};

TEST(KRAliasInfoTest, CloneCopiesLaterTextsAndTheExpression) {
  int live = 0;
  {
    // The inner block ends the lives of the alias and its copy before the counter is checked for
    // 0.
    CKRAliasInfo alias;
    alias.SetName(u"A");
    alias.SetAliasText(u"first");
    alias.SetExpressionText(u"second");
    alias.SetSourceText(u"third");
    alias.SetSelectItem(new CountingItem(&live, 7));
    std::unique_ptr<CKRObjectInfo> copy(alias.Clone(0));
    auto* c = dynamic_cast<CKRAliasInfo*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetID(), alias.GetID());
    EXPECT_EQ(c->GetName(), u"A");
    // The alias text is the one text that the clone does not take over, and the comparison further
    // down still calls the two equal.
    EXPECT_TRUE(c->GetAliasText().empty());
    EXPECT_EQ(c->GetExpressionText(), u"second");
    EXPECT_EQ(c->GetSourceText(), u"third");
    ASSERT_NE(c->GetSelectItem(), nullptr);
    EXPECT_NE(c->GetSelectItem(), alias.GetSelectItem());
    EXPECT_EQ(static_cast<CountingItem*>(c->GetSelectItem())->tag(), 7);
    // One item in the alias and one in the copy, so the item was cloned and not shared.
    EXPECT_EQ(live, 2);
    EXPECT_TRUE(*c == alias);
    EXPECT_FALSE(*c != alias);
    EXPECT_EQ(c->ParseAlias(u"anything"), 0);
    alias.SetSelectItem(new CountingItem(&live, 8));
    // The new item adds one and the replaced one is freed, so the count stays at 2: tag 8 in the
    // alias, tag 7 in the copy.
    EXPECT_EQ(live, 2);
  }
  EXPECT_EQ(live, 0);
}

}  // namespace
