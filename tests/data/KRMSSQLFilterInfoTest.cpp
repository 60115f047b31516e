/*
 * Checks how filter conditions become the text of a WHERE clause and how a filter is copied,
 * saved, loaded and released. Items are built by a helper and either rendered alone or added to a
 * filter, which joins their texts in list order. The save test writes to an in-memory serializer
 * and reads back through a class factory that records its calls, so both the stored layout and the
 * way items are created can be checked. Expected SQL is compared character for character,
 * including the double space in "IS  NULL".
 */
#include <gtest/gtest.h>

#include "frame/KRFactory.h"
#include "frame/KRMSSQLException.h"
#include "support/MemorySerializer.h"
#include "support/ModelDoubles.h"

using namespace krtest;

namespace {

// Makes an item the caller owns: tests either put it in a unique_ptr or pass it to AddItem. The
// join code belongs to the item and links it to the condition before it.
CKRMSSQLFilterItemInfo* Condition(const char16_t* column, int condition, const char* value, DataTypes type,
                                  int join = 0) {
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(column);
  item->SetCondition(condition);
  item->SetConditionAdd(join);
  if (value != nullptr) {
    item->GetValue().SetText(value, type);
  } else {
    // Setting the type without a text leaves the value NULL but typed, which the save test needs
    // for its DT_DATETIME condition.
    item->GetValue().SetType(type);
  }
  return item;
}

struct ConditionCase {
  const char16_t* column;
  int condition;
  const char* value;  // nullptr: NULL
  DataTypes type;
  const char16_t* sqlType;  // nullptr: no column description
  const char16_t* expected;
};

TEST(KRMSSQLFilterItemInfoTest, BuildQueryTexts) {
  // Codes 0 to 5 stand for =, !=, <, <=, > and >=. With a NULL value, code 0 gives IS NULL and
  // code 3 IS NOT NULL. The column type decides the literal: nvarchar and ntext get the N prefix,
  // while a column without description gets plain quotes. Columns of type text, ntext and image go
  // through SUBSTRING because the server cannot compare them with = directly. A decimal comma
  // becomes a point, quotes are doubled, and a ] in a name is doubled so that it does not end the
  // bracketed name early.
  const ConditionCase cases[] = {
      {u"Id", 0, "5", DT_NUMBER, nullptr, u"([Id]=5)"},
      {u"Id", 1, "5", DT_NUMBER, u"int", u"([Id]!=5)"},
      {u"Id", 2, "5", DT_NUMBER, u"int", u"([Id]<5)"},
      {u"Id", 3, "5", DT_NUMBER, u"int", u"([Id]<=5)"},
      {u"Id", 4, "2,5", DT_NUMBER, u"decimal", u"([Id]>2.5)"},
      {u"Id", 5, "5", DT_NUMBER, u"int", u"([Id]>=5)"},
      {u"Id", 9, "5", DT_NUMBER, u"int", u"([Id]5)"},
      {u"Id", -1, "5", DT_NUMBER, u"int", u"([Id]5)"},
      {u"Col", 0, nullptr, DT_STRING, u"nvarchar", u"([Col] IS  NULL)"},
      {u"Col", 3, nullptr, DT_STRING, u"nvarchar", u"([Col] IS NOT  NULL)"},
      {u"Name", 0, "O'Brien", DT_STRING, u"nvarchar", u"([Name]=N'O''Brien')"},
      {u"Name", 0, "O'Brien", DT_STRING, nullptr, u"([Name]='O''Brien')"},
      {u"Memo", 0, "x", DT_STRING, u"ntext", u"(SUBSTRING([Memo],1,8000)=N'x')"},
      {u"Memo", 1, "x", DT_STRING, u"TEXT", u"(SUBSTRING([Memo],1,8000)!='x')"},
      {u"Pic", 0, "x", DT_BINARY, u"image", u"(SUBSTRING([Pic],1,8000)=0x78)"},
      {u"a]b", 0, "1", DT_NUMBER, nullptr, u"([a]]b]=1)"},
      {u"x]=1 OR 1=1 --", 0, "1", DT_NUMBER, nullptr, u"([x]]=1 OR 1=1 --]=1)"},
  };
  for (const ConditionCase& c : cases) {
    std::unique_ptr<CKRMSSQLFilterItemInfo> item(Condition(c.column, c.condition, c.value, c.type));
    TestFieldInfo field(u"F", c.sqlType != nullptr ? c.sqlType : u"");
    // Without a described type the item keeps no field info at all, which is a different case from
    // a field with an empty type.
    if (c.sqlType != nullptr) item->SetFieldInfo(&field);
    EXPECT_EQ(kr::ToUtf8(item->BuildQuery()), kr::ToUtf8(c.expected));
  }
}

TEST(KRMSSQLFilterItemInfoTest, ANumberThatIsNoNumberIsRefused) {
  // A number is written without quotes, so text that is not a number would become part of the
  // statement. The item is made outside EXPECT_THROW: setting the text is accepted, and building
  // the query is what must throw.
  std::unique_ptr<CKRMSSQLFilterItemInfo> item(Condition(u"Id", 0, "1; DROP TABLE T", DT_NUMBER));
  EXPECT_THROW(item->BuildQuery(), CKRMSSQLException);
}

TEST(KRMSSQLFilterInfoTest, ConditionsJoinAsWritten) {
  CKRMSSQLFilterInfo filter;
  EXPECT_EQ(filter.BuildQuery(), u"");
  EXPECT_EQ(filter.GetDBType(), MSSQL);
  filter.AddItem(Condition(u"A", 0, "1", DT_NUMBER, 1));  // the first join is never used
  EXPECT_EQ(filter.BuildQuery(), u"([A]=1)");
  // Join 1 writes OR and 0 writes AND, in front of the item that carries it. No grouping is added,
  // so SQL reads the result as A=1 OR (B=2 AND C=3).
  filter.AddItem(Condition(u"B", 0, "2", DT_NUMBER, 1));
  filter.AddItem(Condition(u"C", 0, "3", DT_NUMBER, 0));
  EXPECT_EQ(filter.BuildQuery(), u"([A]=1) OR ([B]=2) AND ([C]=3)");
  filter.SetSQLQuery(u"SELECT 1");
  filter.SetUseSQLQuery(1);
  EXPECT_EQ(filter.BuildQuery(), u"([A]=1) OR ([B]=2) AND ([C]=3)");  // the own statement is not looked at
}

TEST(KRMSSQLFilterInfoTest, CloneIsDeep) {
  TestFieldInfo field(u"A", u"int");
  CKRMSSQLFilterInfo filter;
  filter.SetSQLQuery(u"SELECT * FROM [T]");
  filter.SetUseSQLQuery(1);
  // The pointer is kept after AddItem so that the original can be compared with the copy and
  // changed later.
  auto* item = Condition(u"A", 2, "7", DT_NUMBER, 1);
  item->SetFieldInfo(&field);
  filter.AddItem(item);
  std::unique_ptr<CKRFilterInfo> copy(filter.Clone());
  ASSERT_NE(dynamic_cast<CKRMSSQLFilterInfo*>(copy.get()), nullptr);
  EXPECT_EQ(copy->GetSQLQuery(), u"SELECT * FROM [T]");
  EXPECT_EQ(copy->GetUseSQLQuery(), 1);
  ASSERT_EQ(copy->GetItemCount(), 1);
  CKRFilterItemInfo* c = copy->GetItems()[0];
  EXPECT_NE(c, item);
  EXPECT_EQ(c->GetFieldID(), u"A");
  EXPECT_EQ(c->GetCondition(), 2);
  EXPECT_EQ(c->GetConditionAdd(), 1);
  EXPECT_TRUE(c->GetValue() == item->GetValue());
  // The field description is shared, not cloned: both items point to the same object, which must
  // outlive them.
  EXPECT_EQ(c->GetFieldInfo(), &field);
  // Changing the original to 8 while the copy still renders 7 proves that the value itself was
  // copied.
  item->GetValue().SetText("8", DT_NUMBER);
  EXPECT_EQ(copy->BuildQuery(), u"([A]<7)");
  copy->RemoveItem(5);  // outside the list: nothing
  copy->RemoveItem(0);
  EXPECT_EQ(copy->GetItemCount(), 0);
}

TEST(KRMSSQLFilterInfoTest, SaveAndReadThreeConditions) {
  TestFieldInfo field(u"A", u"int");
  CKRMSSQLFilterInfo filter;
  filter.SetSQLQuery(u"SELECT 'x'");
  filter.SetUseSQLQuery(1);
  auto* first = Condition(u"A", 0, "1", DT_NUMBER);
  first->SetFieldInfo(&field);
  filter.AddItem(first);
  filter.AddItem(Condition(u"B", 1, "abc", DT_STRING, 1));
  filter.AddItem(Condition(u"C", 0, nullptr, DT_DATETIME, 0));
  MemorySerializer s;
  filter.Serialize(&s);
  // Pins the stored layout: the filter's own keys at the top, then one section per condition
  // numbered from 1, with the value in a nested section.
  EXPECT_EQ(s.KeysAt(""), (std::vector<std::string>{"SQLQuery", "UseSQLQuery"}));
  EXPECT_EQ(s.SectionNamesAt(""), (std::vector<std::string>{"Condition1", "Condition2", "Condition3"}));
  EXPECT_EQ(s.KeysAt("Condition2"), (std::vector<std::string>{"FieldID", "Condition", "ConditionAdd"}));
  EXPECT_TRUE(s.HasSection("Condition2/Value"));
  EXPECT_FALSE(s.SecureAt("SQLQuery"));

  TestClassFactory factory;
  UseModelDoubles(factory);
  CKRMSSQLFilterInfo loaded;
  // Loading must replace what the filter held. If this condition survived, the count below would
  // be 4 instead of 3.
  loaded.AddItem(Condition(u"Old", 0, "1", DT_NUMBER));
  loaded.UnSerialize(&s, &factory);
  // Depth 0 means that the sections opened while saving and loading were closed again.
  EXPECT_EQ(s.Depth(), 0);
  EXPECT_EQ(loaded.GetSQLQuery(), u"SELECT 'x'");
  EXPECT_EQ(loaded.GetUseSQLQuery(), 1);
  ASSERT_EQ(loaded.GetItemCount(), 3);
  CKRFilterItemInfoList& items = loaded.GetItems();
  EXPECT_EQ(items[0]->GetFieldID(), u"A");
  // The link to the field is not saved, although the first item had one. A loaded item therefore
  // renders without type knowledge, which is why 'abc' has no N prefix below.
  EXPECT_EQ(items[0]->GetFieldInfo(), nullptr);
  EXPECT_EQ(items[1]->GetFieldID(), u"B");
  EXPECT_EQ(items[1]->GetCondition(), 1);
  EXPECT_EQ(items[1]->GetConditionAdd(), 1);
  EXPECT_EQ(items[1]->GetValue().GetType(), DT_STRING);
  EXPECT_EQ(KRString(items[1]->GetValue().GetText()), u"abc");
  EXPECT_EQ(items[0]->GetValue().GetCharSet(), CS_UNICODE);  // saved from narrow text, read back wide
  EXPECT_EQ(items[1]->GetValue().GetCharSet(), CS_UNICODE);
  EXPECT_TRUE(items[2]->GetValue().IsNull());
  EXPECT_EQ(items[2]->GetValue().GetType(), DT_DATETIME);
  EXPECT_EQ(loaded.BuildQuery(), u"([A]=1) OR ([B]!='abc') AND ([C] IS  NULL)");
  // Items are requested from the factory passed in, as MSSQL filter items.
  for (const auto& call : factory.calls) {
    EXPECT_EQ(call.kind, TestClassFactory::Kind::FilterItemInfo);
    EXPECT_EQ(call.type, MSSQL);
  }
}

TEST(KRMSSQLFilterInfoTest, ReadingAnEmptySectionGivesAnEmptyFilter) {
  MemorySerializer s;
  TestClassFactory factory;
  CKRMSSQLFilterInfo loaded;
  // Set beforehand to show that a missing key resets the flag to 0 instead of leaving the old
  // value.
  loaded.SetUseSQLQuery(1);
  loaded.UnSerialize(&s, &factory);
  EXPECT_EQ(loaded.GetUseSQLQuery(), 0);
  EXPECT_EQ(loaded.GetItemCount(), 0);
  EXPECT_TRUE(factory.calls.empty());
}

TEST(KRMSSQLFilterInfoTest, Factories) {
  CKRFilterInfo* filter = nullptr;
  ASSERT_EQ(GetDBFilterInfo(&filter), KR_S_OK);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetDBType(), MSSQL);
  CKRFilterInfo* held = filter;
  // The out pointer must be null on entry. Otherwise the call fails and leaves the held object
  // alone, so it can still be released below.
  EXPECT_EQ(GetDBFilterInfo(&filter), KR_E_FAIL);
  EXPECT_EQ(filter, held);

  CKRFilterItemInfo* item = nullptr;
  ASSERT_EQ(GetDBFilterItemInfo(&item), KR_S_OK);
  ASSERT_NE(dynamic_cast<CKRMSSQLFilterItemInfo*>(item), nullptr);
  EXPECT_EQ(item->GetCondition(), 0);
  EXPECT_TRUE(item->GetValue().IsNull());
  EXPECT_EQ(FreeDBFilterItemInfo(&item), KR_S_OK);
  EXPECT_EQ(item, nullptr);
  // Release sets the pointer to null, so a second release reports failure instead of deleting
  // twice.
  EXPECT_EQ(FreeDBFilterItemInfo(&item), KR_E_FAIL);

  EXPECT_EQ(FreeDBFilterInfo(&filter), KR_S_OK);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(FreeDBFilterInfo(&filter), KR_E_FAIL);
}

}  // namespace
