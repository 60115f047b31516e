// Descriptions that are copied or read while something fails half-way: no
// entry is leaked, the serializer is never left in a child's section, and a
// store without a filter keeps the table's filter.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "support/MemorySerializer.h"
#include "support/ModelDoubles.h"

using namespace krtest;

namespace {

// Index and foreign-key entries that count their live instances and whose
// clone fails once a countdown reaches zero.
int g_liveEntries = 0;
// -1 switches failing off; 0 or more is the number of clones that still succeed.
int g_clonesBeforeFailure = -1;

// From 2, two calls count down to 0 and the third throws. The counter then stays at 0, so later
// clones fail too until a test sets it again.
void CountClone() {
  if (g_clonesBeforeFailure == 0) throw std::bad_alloc();
  if (g_clonesBeforeFailure > 0) --g_clonesBeforeFailure;
}

class CountedIndexField : public TestIndexFieldInfo {
 public:
  explicit CountedIndexField(KRString name) : TestIndexFieldInfo(std::move(name)) { ++g_liveEntries; }
  // Clone goes through this constructor, so it has to count as well; otherwise the destructors
  // would bring the total below zero.
  CountedIndexField(const CountedIndexField& other) : TestIndexFieldInfo(other) { ++g_liveEntries; }
  ~CountedIndexField() override { --g_liveEntries; }
  CKRIndexFieldInfo* Clone() override {
    // Comes before the allocation, so a failing clone has created nothing that would need
    // counting.
    CountClone();
    return new CountedIndexField(*this);
  }
};

// Shares both counters with the index entries, so one total covers entries of either kind.
class CountedForeignKeyField : public TestForeignKeyFieldInfo {
 public:
  CountedForeignKeyField(KRString id, KRString ref) : TestForeignKeyFieldInfo(std::move(id), std::move(ref)) {
    ++g_liveEntries;
  }
  CountedForeignKeyField(const CountedForeignKeyField& other) : TestForeignKeyFieldInfo(other) { ++g_liveEntries; }
  ~CountedForeignKeyField() override { --g_liveEntries; }
  CKRForeignKeyFieldInfo* Clone() override {
    CountClone();
    return new CountedForeignKeyField(*this);
  }
};

TEST(DescriptionCopies, AFailedCloneLeaksNoEntry) {
  // With three entries, failAt 0, 1 and 2 make the first, second and third clone fail, leaving 0,
  // 1 or 2 finished copies to be freed.
  for (int failAt = 0; failAt < 3; ++failAt) {
    SCOPED_TRACE(failAt);
    {
      TestIndexInfo index(u"IX");
      TestForeignKeyInfo key(u"FK");
      for (const char16_t* name : {u"A", u"B", u"C"}) {
        // The entries pass to the index and the key, which delete them; the zero count after the
        // inner block depends on that.
        index.AddIndexField(new CountedIndexField(name));
        key.AddForeignKeyField(new CountedForeignKeyField(name, name));
      }
      // Six at this point: three index entries and three key entries.
      const int before = g_liveEntries;
      g_clonesBeforeFailure = failAt;
      // When a constructor throws, the destructor of that object does not run, so copies made so
      // far must be freed during construction.
      EXPECT_THROW(TestIndexInfo copy(index), std::bad_alloc);
      EXPECT_EQ(g_liveEntries, before);
      // The failed index copy has used the countdown up, so it is set again for the key.
      g_clonesBeforeFailure = failAt;
      EXPECT_THROW(TestForeignKeyInfo copy(key), std::bad_alloc);
      EXPECT_EQ(g_liveEntries, before);
      // The counter is global, and leaving it at 0 would make clones fail in later tests.
      g_clonesBeforeFailure = -1;
    }
    // Checked after the block, when the originals are destroyed too.
    EXPECT_EQ(g_liveEntries, 0);
  }
}

// A table with a column, an index, a foreign key and a one-condition filter.
void FillTable(TestTableInfo& table) {
  table.AddField(new TestFieldInfo(u"Id"));
  auto* index = new TestIndexInfo(u"PK");
  index->AddIndexField(new TestIndexFieldInfo(u"Id"));
  table.AddIndex(index);
  table.AddForeignKey(new TestForeignKeyInfo(u"FK"));
  // A local that ends with this function, while tests read the table's filter later, so the table
  // cannot be keeping this pointer.
  CKRMSSQLFilterInfo filter;
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(u"Id");
  // Condition 4 comes out as > in the query text, which a later test compares with ([Id]>10).
  item->SetCondition(4);
  item->GetValue().SetText("10", DT_NUMBER);
  filter.AddItem(item);
  table.SetFilter(&filter);
}

struct PoisonCase {
  const char* name;
  const char* path;  // a stored number replaced by a text the serializer refuses to read as one
};

void PrintTo(const PoisonCase& c, std::ostream* os) { *os << c.name; }

class FailedTableRead : public ::testing::TestWithParam<PoisonCase> {};

// A complete store is written first and one number in it is then replaced by text, so the read
// gets as far as that value before it throws. Sections opened on the way, such as Filter,
// Condition1 and Value, must then be closed during unwinding.
TEST_P(FailedTableRead, LeavesTheSerializerWhereItWas) {
  TestTableInfo table(u"T");
  FillTable(table);
  MemorySerializer s;
  table.Serialize(&s);
  // Makes sure writing was balanced, so that a wrong depth at the end can only come from the read.
  ASSERT_EQ(s.Depth(), 0);
  s.SetString(GetParam().path, u"not a number");

  TestClassFactory factory;
  // Sets the factory up to make the model doubles, which UnSerialize needs for the child objects
  // it reads.
  UseModelDoubles(factory);
  TestTableInfo loaded;
  EXPECT_THROW(loaded.UnSerialize(&s, &factory), std::logic_error);
  EXPECT_EQ(s.Depth(), 0);
}

// The paths break the read at different depths, from the table's own options down to the value
// inside a filter condition, so the clean-up of each level is exercised.
INSTANTIATE_TEST_SUITE_P(
    Poisoned, FailedTableRead,
    ::testing::Values(PoisonCase{"table_options", "Options/ChunkSize"},
                      PoisonCase{"table_common", "Common/Length"},
                      PoisonCase{"column", "Fields/Field1/Common/Length"},
                      PoisonCase{"column_options", "Fields/Field1/Options/Selected"},
                      PoisonCase{"index", "Indexes/Index1/Common/Length"},
                      PoisonCase{"foreign_key", "ForeignKeys/ForeignKey1/Common/Length"},
                      PoisonCase{"filter_condition", "Filter/Condition1/Condition"},
                      PoisonCase{"filter_value", "Filter/Condition1/Value/Type"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same check one level up: Tables/Table1/Filter/Condition1/Value has five sections open when
// IsNULL fails to read.
TEST(FailedDatabaseRead, LeavesTheSerializerWhereItWas) {
  TestDatabaseInfo db;
  auto* table = new TestTableInfo(u"T");
  FillTable(*table);
  db.AddTable(table);
  for (const char* path : {"Options/Quant", "Common/Length", "Tables/Table1/Fields/Field1/Common/Length",
                           "Tables/Table1/Filter/Condition1/Value/IsNULL"}) {
    SCOPED_TRACE(path);
    // A new store for each path, so just one value is broken at a time.
    MemorySerializer s;
    db.Serialize(&s);
    s.SetString(path, u"not a number");
    TestClassFactory factory;
    UseModelDoubles(factory);
    TestDatabaseInfo loaded;
    EXPECT_THROW(loaded.UnSerialize(&s, &factory), std::logic_error);
    EXPECT_EQ(s.Depth(), 0);
  }
}

TEST(TableFilterFromStore, KeptWithoutAFilterSectionReplacedWithOne) {
  TestTableInfo withFilter(u"T");
  FillTable(withFilter);
  TestTableInfo without(u"T");
  without.AddField(new TestFieldInfo(u"Id"));
  MemorySerializer storeWithout;
  without.Serialize(&storeWithout);
  // The test rests on this: a table without a filter writes no section at all, not an empty one.
  ASSERT_FALSE(storeWithout.HasSection("Filter"));
  MemorySerializer storeWith;
  withFilter.Serialize(&storeWith);

  TestClassFactory factory;
  UseModelDoubles(factory);
  TestTableInfo loaded(u"T");
  FillTable(loaded);
  // The missing section means nothing was stored about a filter, so the one set by FillTable
  // stays.
  loaded.UnSerialize(&storeWithout, &factory);
  ASSERT_NE(loaded.GetFilter(), nullptr);
  EXPECT_EQ(loaded.GetFilter()->BuildQuery(), u"([Id]>10)");

  // This table starts without a filter and must take the one from the store.
  TestTableInfo replaced(u"T");
  replaced.UnSerialize(&storeWith, &factory);
  ASSERT_NE(replaced.GetFilter(), nullptr);
  EXPECT_EQ(replaced.GetFilter()->GetItemCount(), 1);
}

}  // namespace
