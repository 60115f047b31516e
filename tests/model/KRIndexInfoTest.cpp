/*
 * Checks how indexes and foreign keys refer to the columns of their tables. An entry carries a
 * column name and an identifier, and UpdateFieldIDs finds the column by name and fills in its
 * identifier. The columns must therefore exist, and the index or key must belong to its table,
 * before that call; the helpers and the fixture build things in this order. A foreign key also
 * needs the table it refers to, which it finds by name among the tables of the same database.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "support/ModelDoubles.h"

using namespace krtest;

namespace {

// A table with the given columns; the index is added to it with entries for
// the given column names, their identifiers rebuilt from the names.
TestIndexInfo* AddIndex(TestTableInfo& table, std::initializer_list<const char16_t*> columns,
                        std::initializer_list<int> orders = {}) {
  // When fewer orders than columns are given, the remaining entries get 1, so an empty list means
  // 1 throughout.
  auto* index = new TestIndexInfo(u"IX");
  auto order = orders.begin();
  for (const char16_t* name : columns) {
    int o = order != orders.end() ? *order++ : 1;
    index->AddIndexField(new TestIndexFieldInfo(name, o));
  }
  // The index joins the table before the update, because without an owning table UpdateFieldIDs
  // changes nothing. The table takes over the index; the returned pointer is only for looking at
  // it.
  table.AddIndex(index);
  index->UpdateFieldIDs();
  return index;
}

void AddColumns(TestTableInfo& table, std::initializer_list<const char16_t*> names) {
  for (const char16_t* name : names) table.AddField(new TestFieldInfo(name));
}

TEST(KRIndexInfoTest, GetIndexFieldByPosition) {
  TestTableInfo table(u"T");
  AddColumns(table, {u"A", u"B"});
  TestIndexInfo empty;
  EXPECT_EQ(empty.GetIndexField(0), nullptr);
  TestIndexInfo* index = AddIndex(table, {u"A", u"B"});
  EXPECT_EQ(index->GetIndexField(1)->GetFieldName(), u"B");
  // A position equal to the count, or a negative one, gives null instead of reading outside the
  // list.
  EXPECT_EQ(index->GetIndexField(2), nullptr);
  EXPECT_EQ(index->GetIndexField(-1), nullptr);
}

TEST(KRIndexInfoTest, UpdateFieldIDsStopsAtTheFirstUnknownName) {
  TestTableInfo table(u"T");
  AddColumns(table, {u"A", u"B", u"C"});
  auto* index = new TestIndexInfo(u"IX");
  index->AddIndexField(new TestIndexFieldInfo(u"a"));
  index->AddIndexField(new TestIndexFieldInfo(u"Missing"));
  // C is a column of the table, but its entry stands behind the unknown name. It keeps the text
  // old, which shows that the update stops and does not merely skip the bad entry.
  auto* third = new TestIndexFieldInfo(u"C");
  third->SetFieldID(u"old");
  index->AddIndexField(third);
  index->UpdateFieldIDs();  // no owning table yet: nothing changes
  EXPECT_TRUE(index->GetIndexField(0)->GetFieldID().empty());
  table.AddIndex(index);
  index->UpdateFieldIDs();
  // The entry says a and the column is called A: names are matched without regard to case.
  EXPECT_EQ(index->GetIndexField(0)->GetFieldID(), table.GetFieldByName(u"A")->GetID());
  EXPECT_TRUE(index->GetIndexField(1)->GetFieldID().empty());
  EXPECT_EQ(index->GetIndexField(2)->GetFieldID(), u"old");
}

TEST(KRIndexInfoTest, LookupsByNameAndIdentifier) {
  TestTableInfo table(u"T");
  AddColumns(table, {u"A", u"B", u"C"});
  TestIndexInfo* index = AddIndex(table, {u"A", u"B"});
  EXPECT_EQ(index->GetIndexFieldByName(u"b"), index->GetIndexField(1));
  EXPECT_EQ(index->GetIndexFieldByName(u"C"), nullptr);  // a column, but not in the index
  EXPECT_EQ(index->GetIndexFieldByName(u"Z"), nullptr);
  EXPECT_EQ(index->GetIndexFieldByID(table.GetFieldByName(u"A")->GetID()), index->GetIndexField(0));
  // An empty identifier finds nothing, so it cannot be used to look for entries that are still
  // unresolved.
  EXPECT_EQ(index->GetIndexFieldByID(u""), nullptr);
  TestIndexInfo loose;
  EXPECT_EQ(loose.GetIndexFieldByName(u"A"), nullptr);
}

// One comparison: columns and orders for each side. An initializer_list does not own its elements.
// Their arrays live as long as the cases array because each case is initialised in place with
// braces; a list copied out to outlive that array would dangle.
struct EqualityCase {
  const char* what;
  std::initializer_list<const char16_t*> left;
  std::initializer_list<int> leftOrders;
  std::initializer_list<const char16_t*> right;
  std::initializer_list<int> rightOrders;
  bool equal;
};

TEST(KRIndexInfoTest, EqualityComparesColumnsByNameInAnyOrder) {
  const EqualityCase cases[] = {
      {"same columns", {u"A", u"B"}, {}, {u"A", u"B"}, {}, true},
      {"other order", {u"A", u"B"}, {}, {u"B", u"A"}, {}, true},
      {"one more column", {u"A", u"B"}, {}, {u"A", u"B", u"C"}, {}, false},
      {"one fewer column", {u"A", u"B", u"C"}, {}, {u"A", u"B"}, {}, false},
      {"other column", {u"A"}, {}, {u"B"}, {}, false},
      {"entries differ", {u"A"}, {1}, {u"A"}, {0}, false},
  };
  for (const EqualityCase& c : cases) {
    // Each side gets a table of its own, so the same column has a different identifier left and
    // right. Comparing identifiers would make even the first case unequal; the names have to be
    // fetched from each table.
    TestTableInfo left(u"L"), right(u"R");
    AddColumns(left, {u"A", u"B", u"C"});
    AddColumns(right, {u"c", u"b", u"a"});  // names compare ignoring case, identifiers differ
    TestIndexInfo* l = AddIndex(left, c.left, c.leftOrders);
    TestIndexInfo* r = AddIndex(right, c.right, c.rightOrders);
    EXPECT_EQ(*l == *r, c.equal) << c.what;
    EXPECT_EQ(*l != *r, !c.equal) << c.what;
  }
}

TEST(KRIndexInfoTest, EqualityWithoutTables) {
  TestTableInfo table(u"T");
  AddColumns(table, {u"A"});
  TestIndexInfo* bound = AddIndex(table, {u"A"});
  TestIndexInfo loose;
  loose.AddIndexField(new TestIndexFieldInfo(u"A"));
  // Equality is not symmetric when a table is missing: the same pair gives true one way round and
  // false the other, so the order of the operands matters.
  EXPECT_TRUE(loose == *bound);   // an index without a table equals any index
  EXPECT_FALSE(*bound == loose);  // the other side needs a table for its entries
  TestIndexInfo emptyLoose;
  // One entry against none.
  EXPECT_TRUE(*bound != emptyLoose);
}

TEST(KRIndexInfoTest, CopyClonesEntriesWithoutTable) {
  TestTableInfo table(u"T");
  AddColumns(table, {u"A", u"B"});
  TestIndexInfo* index = AddIndex(table, {u"A", u"B"});
  index->SetUnique(1);
  std::unique_ptr<CKRObjectInfo> copy(index->Clone(0));
  auto* c = static_cast<TestIndexInfo*>(copy.get());
  EXPECT_EQ(c->GetTableInfo(), nullptr);
  EXPECT_EQ(c->GetID(), index->GetID());
  ASSERT_EQ(c->GetIndexFieldCount(), 2);
  // The entries are new objects, but they keep the column identifiers they had, so the copy can be
  // matched without running the update again.
  EXPECT_NE(c->GetIndexField(0), index->GetIndexField(0));
  EXPECT_EQ(c->GetIndexField(1)->GetFieldID(), index->GetIndexField(1)->GetFieldID());
}

TEST(KRIndexInfoTest, SelectingAChildRecomputesTheTable) {
  TestTableInfo table(u"T");
  AddColumns(table, {u"A"});
  TestIndexInfo* index = AddIndex(table, {u"A"});
  // The column goes first, which leaves the index as the one selected child; switching that off
  // too brings the table to 0.
  table.GetFields()[0]->SetSelected(0);
  index->SetSelected(0);
  EXPECT_EQ(table.GetSelected(), 0);
  index->SetSelected(1);
  EXPECT_EQ(table.GetSelected(), 1);
  EXPECT_EQ(table.GetCopyIndexes(), 1);
  EXPECT_EQ(table.GetCopyData(), 0);  // no column selected
}

TEST(KRForeignKeyInfoTest, PairEquality) {
  TestForeignKeyFieldInfo a(u"{1}", u"{2}"), same(u"{1}", u"{2}"), otherOwn(u"{3}", u"{2}"),
      otherRef(u"{1}", u"{4}");
  // Pairs are compared by their two identifiers; a different column name does not make them
  // unequal.
  same.SetFieldName(u"differs");
  EXPECT_TRUE(a == same);
  EXPECT_FALSE(a != same);
  EXPECT_FALSE(a == otherOwn);
  EXPECT_TRUE(a != otherRef);
  EXPECT_EQ(a.GetDBType(), DB_NONE);
}

// Orders has a key to Customers with two pairs: CustomerId to Id, which can be resolved, and
// ShopId to a column that does not exist. The database owns the tables and they own the key, so
// the pointers kept here are only borrowed and end with db. GoogleTest builds a new fixture for
// each test, so changes do not carry over.
class ForeignKeyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* orders = new TestTableInfo(u"Orders");
    orders->AddField(new TestFieldInfo(u"Id"));
    orders->AddField(new TestFieldInfo(u"CustomerId"));
    orders->AddField(new TestFieldInfo(u"ShopId"));
    auto* customers = new TestTableInfo(u"Customers");
    customers->AddField(new TestFieldInfo(u"Id"));
    customers->AddField(new TestFieldInfo(u"Shop"));
    db.AddTable(orders);
    db.AddTable(customers);
    key = new TestForeignKeyInfo(u"FK");
    key->SetRefTableName(u"customers");
    key->AddForeignKeyField(Pair(u"CustomerId", u"Id"));
    key->AddForeignKeyField(Pair(u"ShopId", u"Missing"));
    orders->AddForeignKey(key);
    // The locals hide the members of the same name, hence this->; without it the members would
    // stay null.
    this->orders = orders;
    this->customers = customers;
  }
  // Returns a new pair for the caller to hand on to a key. Only names are set, so both identifiers
  // stay empty until the update.
  static TestForeignKeyFieldInfo* Pair(const char16_t* own, const char16_t* ref) {
    auto* p = new TestForeignKeyFieldInfo();
    p->SetFieldName(own);
    p->SetRefFieldName(ref);
    return p;
  }
  TestDatabaseInfo db;
  TestTableInfo* orders = nullptr;
  TestTableInfo* customers = nullptr;
  TestForeignKeyInfo* key = nullptr;
};

TEST_F(ForeignKeyFixture, UpdateFieldIDsFollowsNamesUntilOneIsMissing) {
  key->UpdateFieldIDs();
  EXPECT_EQ(key->GetRefTableID(), customers->GetID());
  EXPECT_EQ(key->GetForeignKeyField(0)->GetFieldID(), orders->GetFieldByName(u"CustomerId")->GetID());
  EXPECT_EQ(key->GetForeignKeyField(0)->GetRefFieldID(), customers->GetFieldByName(u"Id")->GetID());
  // ShopId does exist in Orders, but its partner is missing. A pair is filled in only when both
  // columns are found, so its own side stays empty as well.
  EXPECT_TRUE(key->GetForeignKeyField(1)->GetFieldID().empty());
  EXPECT_EQ(key->GetForeignKeyField(2), nullptr);
  EXPECT_EQ(key->GetForeignKeyFieldByName(u"customerid"), key->GetForeignKeyField(0));
  // Id is the referenced column of the first pair and also a column of Orders, but the lookup goes
  // by the key's own columns.
  EXPECT_EQ(key->GetForeignKeyFieldByName(u"Id"), nullptr);
  // The second pair has an empty identifier at this point and is still not returned.
  EXPECT_EQ(key->GetForeignKeyFieldByID(u""), nullptr);
}

TEST_F(ForeignKeyFixture, UpdateFieldIDsNeedsTheReferencedTable) {
  key->SetRefTableName(u"Nowhere");
  key->SetRefTableID(u"kept");
  key->UpdateFieldIDs();
  // Without the referenced table the update ends early: the old table identifier stays, and the
  // first pair is left alone although its own column exists.
  EXPECT_EQ(key->GetRefTableID(), u"kept");
  EXPECT_TRUE(key->GetForeignKeyField(0)->GetFieldID().empty());
}

TEST_F(ForeignKeyFixture, DatabaseUpdateFieldIDsReachesEveryKeyAndIndex) {
  auto* index = new TestIndexInfo(u"PK");
  index->AddIndexField(new TestIndexFieldInfo(u"Id"));
  customers->AddIndex(index);
  db.UpdateFieldIDs();
  // Neither the key nor the index was updated by itself; the one call on the database reached
  // both, in two different tables.
  EXPECT_EQ(key->GetRefTableID(), customers->GetID());
  EXPECT_EQ(index->GetIndexField(0)->GetFieldID(), customers->GetFieldByName(u"Id")->GetID());
}

TEST_F(ForeignKeyFixture, CopyKeepsReferenceAndPairsButNotTable) {
  key->UpdateFieldIDs();
  std::unique_ptr<CKRObjectInfo> copy(key->Clone(0));
  auto* c = static_cast<TestForeignKeyInfo*>(copy.get());
  EXPECT_EQ(c->GetTableInfo(), nullptr);
  EXPECT_EQ(c->GetRefTableName(), u"customers");
  EXPECT_EQ(c->GetRefTableID(), customers->GetID());
  ASSERT_EQ(c->GetForeignKeyFieldCount(), 2);
  EXPECT_TRUE(*c->GetForeignKeyField(0) == *key->GetForeignKeyField(0));
  // The copy has the same reference and an equal first pair, yet it compares unequal while it has
  // no table. An index without a table behaves the other way and equals any index.
  EXPECT_FALSE(*c == *key);
  EXPECT_TRUE(*c != *key);
}

}  // namespace
