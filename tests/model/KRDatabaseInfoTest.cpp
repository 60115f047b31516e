/*
 * Checks the database description, the object that holds the options, tables and views, in four
 * uses: saving to and loading from a key store, looking up children, copying, and taking over
 * settings from an earlier description. Two helpers move the numeric options between a description
 * and a plain struct, so that one comparison covers the whole set. Fill builds the sample that
 * many of the tests start from. Tests that load also need a class factory, prepared with
 * UseModelDoubles before UnSerialize is called. Where section depth is checked, zero means that
 * each section opened in the store was closed again.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/MemorySerializer.h"
#include "support/ModelDoubles.h"

using namespace krtest;

namespace {

// Snapshot of the numeric options, held as int whatever the width of the setter. The order of the
// members is a contract: Options() and the three constants below fill the struct by position, so a
// member added or moved here must be added or moved there too, or values land under the wrong name
// without a compile error.
struct OptionValues {
  int overwriteDatabase, overwriteTables, autoStructureUpdate, handleSelectedObjects, createLogsEnabled,
      createDiff, createUndiff, bulkInsert, quant, chunkTable, closeExistingConnections, caseState, maxThreads,
      maxQuant, threadsCount, chunkSizeMax, withTriggers, withBidirectional, useHistoryCopyData,
      useTriggersOnlyMaster, bidirectionalSync, cleanHistoryAfterUse, modifiedTriggers, logSavedEachCommit;
  // The defaulted comparison picks up new members by itself, and a constant with too few values
  // gives its last members 0.
  bool operator==(const OptionValues&) const = default;
};

// Getters stand in member order. Braces reject narrowing, so a getter with a type wider than int
// would not compile here.
OptionValues Options(CKRDatabaseInfo& d) {
  return {d.GetOverwriteDatabase(),     d.GetOverwriteTables(),   d.GetAutoStructureUpdate(),
          d.GetHandleSelectedObjects(), d.GetCreateLogsEnabled(), d.GetCreateDiff(),
          d.GetCreateUndiff(),          d.GetBulkInsert(),        d.GetQuant(),
          d.GetChunkTable(),            d.GetCloseExistingConnections(), d.GetCaseState(),
          d.GetMaxThreads(),            d.GetMaxQuant(),          d.GetThreadsCount(),
          d.GetChunkSizeMax(),          d.GetWithTriggers(),      d.GetWithBidirectional(),
          d.GetUseHistoryCopyData(),    d.GetUseTriggersOnlyMaster(), d.GetBidirectionalSync(),
          d.GetCleanHistoryAfterUse(),  d.GetModifiedTriggers(),  d.GetLogSavedEachCommit()};
}

// Writes by name, so the order is free, unlike in Options(). A new option needs a line here as
// well, or tests that start from kDistinct compare against a value that was not set.
void SetOptions(CKRDatabaseInfo& d, const OptionValues& v) {
  d.SetOverwriteDatabase(v.overwriteDatabase);
  d.SetOverwriteTables(v.overwriteTables);
  d.SetAutoStructureUpdate(v.autoStructureUpdate);
  d.SetHandleSelectedObjects(v.handleSelectedObjects);
  d.SetCreateLogsEnabled(v.createLogsEnabled);
  d.SetCreateDiff(v.createDiff);
  d.SetCreateUndiff(v.createUndiff);
  d.SetBulkInsert(v.bulkInsert);
  d.SetQuant(v.quant);
  d.SetChunkTable(v.chunkTable);
  d.SetCloseExistingConnections(v.closeExistingConnections);
  // This setter and the next take narrower types: caseState must fit 16 bits and maxThreads 0 to
  // 255 to come back unchanged. The 13 and 14 of kDistinct do.
  d.SetCaseState(static_cast<int16_t>(v.caseState));
  d.SetMaxThreads(static_cast<uint8_t>(v.maxThreads));
  d.SetMaxQuant(v.maxQuant);
  d.SetThreadsCount(v.threadsCount);
  d.SetChunkSizeMax(v.chunkSizeMax);
  d.SetWithTriggers(v.withTriggers);
  d.SetWithBidirectional(v.withBidirectional);
  d.SetUseHistoryCopyData(v.useHistoryCopyData);
  d.SetUseTriggersOnlyMaster(v.useTriggersOnlyMaster);
  d.SetBidirectionalSync(v.bidirectionalSync);
  d.SetCleanHistoryAfterUse(v.cleanHistoryAfterUse);
  d.SetModifiedTriggers(v.modifiedTriggers);
  d.SetLogSavedEachCommit(v.logSavedEachCommit);
}

// State of a new description before anything is set. By position, the eighth value puts bulkInsert
// at 1, the fourteenth maxQuant at 100000 and the fifteenth threadsCount at -1.
constexpr OptionValues kOnCreation{0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 100000, -1, 500000, 0, 0, 1, 1, 0, 1, 0, 0};
// What loading yields for keys that the store lacks. It differs from the creation state:
// overwriteDatabase goes from 0 to 1, bulkInsert from 1 to 0, maxQuant from 100000 to 1 and
// threadsCount from -1 to 1. Keep the two sets apart when a default changes.
constexpr OptionValues kReadDefaults{1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 500000, 0, 0, 0, 0, 0, 0, 0, 0};
// Runs from 2 to 25 without a repeat, so two swapped keys or setters show up. No value equals a
// creation or read default of its option, so a lost value shows up too.
constexpr OptionValues kDistinct{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

TEST(KRDatabaseInfoTest, CreationValuesAndBaseAnswers) {
  TestDatabaseInfo db;
  EXPECT_EQ(Options(db), kOnCreation);
  EXPECT_TRUE(db.GetSchemaName().empty());
  EXPECT_FALSE(db.GetIsEngineThreadSafe());
  EXPECT_EQ(db.GetHaveBidirectional(), 0);
  EXPECT_EQ(db.GetHaveTriggers(), 0);
  // Null and empty are valid answers here, so code that asks for these lists or for a conversion
  // has to be ready for them.
  EXPECT_EQ(db.GetSupportedTableTypes(), nullptr);
  EXPECT_EQ(db.GetSupportedCharSets(), nullptr);
  EXPECT_TRUE(db.GetSupportedCollations(u"utf8").empty());
  EXPECT_EQ(db.ConvertCustomStructure(&db), nullptr);
  TestDatabaseInfo other;
  EXPECT_TRUE(db == other);
  EXPECT_FALSE(db != other);
}

TEST(KRDatabaseInfoTest, MissingKeysReadTheirReadDefaults) {
  MemorySerializer empty;
  TestClassFactory factory;
  UseModelDoubles(factory);
  TestDatabaseInfo db;
  // Gives each option a value that is not its read default first. A reader that skipped a missing
  // key would leave 15 in maxQuant instead of 1, and the comparison would fail.
  SetOptions(db, kDistinct);
  db.SetGarbageSymbols(u"#");
  db.UnSerialize(&empty, &factory);
  EXPECT_EQ(Options(db), kReadDefaults);
  EXPECT_TRUE(db.GetGarbageSymbols().empty());
  EXPECT_EQ(db.GetTableCount(), 0);
  EXPECT_EQ(empty.Depth(), 0);
}

TEST(KRDatabaseInfoTest, SerializeWritesTheOptionKeysInOrder) {
  TestDatabaseInfo db;
  MemorySerializer s;
  db.Serialize(&s);
  // Selected and LowerCase are the two option keys that a plain field writes as well; the
  // database's own options follow them.
  EXPECT_EQ(s.KeysAt("Options"),
            (std::vector<std::string>{
                "Selected", "LowerCase", "OverwriteDatabase", "CloseExistingConnections", "OverwriteTables",
                "AutoStructureUpdate", "CreateLogsEnabled", "CreateDiff", "CreateUndiff", "BulkInsert", "Quant",
                "CaseState", "MaxThreads", "MaxQuant", "UseHistoryCopyData", "UseTriggersOnlyMaster",
                "BidirectionalSync", "CleanHistoryAfterUse", "ModifiedTriggers", "WithTriggers",
                "WithBidirectional", "HandleSelectedObjects", "ThreadsCount", "ChunkTable", "ChunkSizeMax",
                "LogSavedEachCommit"}));
  // Only the last four keys are compared, because the database puts its own texts after the ones
  // it shares with other model objects.
  std::vector<std::string> common = s.KeysAt("Common");
  EXPECT_EQ(std::vector<std::string>(common.end() - 4, common.end()),
            (std::vector<std::string>{"GarbageSymbols", "GarbageReplace", "Version", "SchemaName"}));
  EXPECT_TRUE(s.HasSection("Queries"));
  EXPECT_TRUE(s.HasSection("Tables"));
}

// A whole description: options, texts, two tables with children and a
// filter, and a view.
void Fill(TestDatabaseInfo& db) {
  SetOptions(db, kDistinct);
  db.SetGarbageSymbols(u"#$");
  db.SetGarbageReplace(u"_");
  db.SetVersion(u"Microsoft SQL Azure");
  db.SetSchemaName(u"dbo");
  db.SetName(u"Shop");
  // Children are made with new and not deleted in the tests: adding one hands it to its parent,
  // which has to free it.
  auto* orders = new TestTableInfo(u"Orders");
  orders->AddField(new TestFieldInfo(u"Id"));
  orders->AddField(new TestFieldInfo(u"CustomerId", u"bigint"));
  auto* pk = new TestIndexInfo(u"PK");
  pk->AddIndexField(new TestIndexFieldInfo(u"Id"));
  orders->AddIndex(pk);
  auto* fk = new TestForeignKeyInfo(u"FK_Customer");
  fk->SetRefTableName(u"Customers");
  orders->AddForeignKey(fk);
  // The filter is a local that is gone when Fill returns, while the table's filter is read later.
  // The sample therefore depends on SetFilter leaving the table with a copy of its own.
  CKRMSSQLFilterInfo filter;
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(u"Id");
  item->SetCondition(4);
  item->GetValue().SetText("10", DT_NUMBER);
  filter.AddItem(item);
  orders->SetFilter(&filter);
  orders->SetChunkSize(2000);
  auto* customers = new TestTableInfo(u"Customers");
  customers->AddField(new TestFieldInfo(u"Id"));
  customers->SetCopyData(0);
  db.AddTable(orders);
  db.AddTable(customers);
  auto* view = new CKRQueryInfo();
  // Name and source name differ, so a lookup that mixes them up is noticed: by source name, V_src
  // finds this view and V finds nothing.
  view->SetName(u"V");
  view->SetSrcName(u"V_src");
  view->SetSelected(0);
  db.AddQuery(view);
}

TEST(KRDatabaseInfoTest, WholeDescriptionRoundTrip) {
  TestDatabaseInfo db;
  Fill(db);
  MemorySerializer s;
  db.Serialize(&s);
  // Child sections are numbered from 1 in list order, so Table1 is Orders and Table2 is Customers.
  EXPECT_EQ(s.SectionNamesAt("Tables"), (std::vector<std::string>{"Table1", "Table2"}));
  EXPECT_EQ(s.SectionNamesAt("Queries"), (std::vector<std::string>{"Query1"}));
  EXPECT_EQ(s.Depth(), 0);

  TestClassFactory factory;
  UseModelDoubles(factory);
  TestDatabaseInfo loaded;
  loaded.UnSerialize(&s, &factory);
  EXPECT_EQ(s.Depth(), 0);
  EXPECT_EQ(Options(loaded), kDistinct);
  EXPECT_EQ(loaded.GetGarbageSymbols(), u"#$");
  EXPECT_EQ(loaded.GetGarbageReplace(), u"_");
  EXPECT_EQ(loaded.GetVersion(), u"Microsoft SQL Azure");
  EXPECT_EQ(loaded.GetSchemaName(), u"dbo");
  EXPECT_EQ(loaded.GetName(), u"Shop");
  // ASSERT is used where an element is read next: a wrong count ends the test here instead of
  // indexing past the end of the list.
  ASSERT_EQ(loaded.GetTableCount(), 2);
  CKRTableInfo* orders = loaded.GetTables()[0];
  EXPECT_EQ(orders->GetName(), u"Orders");
  EXPECT_EQ(orders->GetDatabaseInfo(), nullptr);  // the host links loaded tables
  EXPECT_EQ(orders->GetChunkSize(), 2000);
  ASSERT_EQ(orders->GetFieldCount(), 2);
  EXPECT_EQ(orders->GetFields()[1]->GetName(), u"CustomerId");
  ASSERT_EQ(orders->GetIndexCount(), 1);
  EXPECT_EQ(orders->GetIndexes()[0]->GetName(), u"PK");
  ASSERT_EQ(orders->GetForeignKeyCount(), 1);
  ASSERT_NE(orders->GetFilter(), nullptr);
  EXPECT_EQ(orders->GetFilter()->GetItems()[0]->GetFieldID(), u"Id");
  EXPECT_EQ(loaded.GetTables()[1]->GetCopyData(), 0);
  ASSERT_EQ(loaded.GetQueryCount(), 1);
  EXPECT_EQ(loaded.GetQueries()[0]->GetName(), u"V");
  EXPECT_EQ(loaded.GetQueries()[0]->GetSrcName(), u"V_src");
  EXPECT_EQ(loaded.GetQueries()[0]->GetSelected(), 0);

  // Reading again replaces the lists instead of adding to them.
  loaded.UnSerialize(&s, &factory);
  // Adding to the lists would give 4 tables and 2 views here.
  EXPECT_EQ(loaded.GetTableCount(), 2);
  EXPECT_EQ(loaded.GetQueryCount(), 1);
  EXPECT_EQ(loaded.GetTables()[0]->GetFieldCount(), 2);
}

TEST(KRDatabaseInfoTest, LookupsIgnoreCase) {
  TestDatabaseInfo db;
  Fill(db);
  CKRTableInfo* orders = db.GetTables()[0];
  EXPECT_EQ(db.GetTableByName(u"ORDERS"), orders);
  EXPECT_EQ(db.GetTableBySrcName(u"orders"), orders);
  // Identifiers are texts with hex letters in them, so their case must not matter either.
  EXPECT_EQ(db.GetTableByID(kr::ToLower(orders->GetID())), orders);
  EXPECT_EQ(db.GetTableByName(u"None"), nullptr);
  EXPECT_EQ(db.GetQueryBySrcName(u"v_SRC"), db.GetQueries()[0]);
  EXPECT_EQ(db.GetQueryByID(db.GetQueries()[0]->GetID()), db.GetQueries()[0]);
  EXPECT_EQ(db.GetQueryBySrcName(u"V"), nullptr);
}

TEST(KRDatabaseInfoTest, SelectionOfTablesAndDatabase) {
  TestDatabaseInfo db;
  Fill(db);
  // Selection travels both ways: set on the database, it is passed down to the tables, and a
  // change on a table is worked out again for the database.
  db.SetSelected(0);
  EXPECT_EQ(db.GetSelected(), 0);
  for (CKRTableInfo* t : db.GetTables()) EXPECT_EQ(t->GetSelected(), 0);
  EXPECT_EQ(db.GetSuspend(), 0);
  // One selected table is enough for the database to count as selected.
  db.GetTables()[1]->SetSelected(1);
  EXPECT_EQ(db.GetSelected(), 1);
  db.SetSelected(1);
  EXPECT_EQ(db.GetTables()[0]->GetSelected(), 1);
  // While suspended, the database ignores changes of its tables and still reports 1 with both of
  // them off. UpdateSelection then works the value out from the tables, which gives 0.
  db.SetSuspend(1);
  db.GetTables()[0]->SetSelected(0);
  db.GetTables()[1]->SetSelected(0);
  EXPECT_EQ(db.GetSelected(), 1);  // suspended
  db.SetSuspend(0);
  db.UpdateSelection();
  EXPECT_EQ(db.GetSelected(), 0);
}

TEST(KRDatabaseInfoTest, CopyWithSelectedOnly) {
  TestDatabaseInfo db;
  Fill(db);
  db.GetProperties()[u"p"] = u"q";
  db.GetTextList().push_back(u"t");
  db.SetExtraText(u"x");
  db.SetQuantExtra(3);
  // Leaves Customers off and only Id selected in Orders. A full copy then has 2 tables and 2
  // fields in the first, a selected-only copy 1 and 1.
  db.GetTables()[1]->SetSelected(0);
  db.GetTables()[0]->GetFields()[1]->SetSelected(0);

  TestDatabaseInfo all(db, 0);
  EXPECT_EQ(all.GetTableCount(), 2);
  EXPECT_EQ(all.GetQueryCount(), 1);
  EXPECT_EQ(all.GetTables()[0]->GetFieldCount(), 2);

  // Clone hands over a new object, so the unique_ptr has to free it.
  std::unique_ptr<CKRObjectInfo> clone(db.Clone(1));
  auto* copy = static_cast<TestDatabaseInfo*>(clone.get());
  EXPECT_EQ(Options(*copy), kDistinct);
  EXPECT_EQ(copy->GetSchemaName(), u"dbo");
  EXPECT_EQ(copy->GetExtraText(), u"x");
  EXPECT_EQ(copy->GetQuantExtra(), 3);
  EXPECT_EQ(copy->GetProperties().at(u"p"), u"q");
  EXPECT_EQ(copy->GetTextList(), KRStringList{u"t"});
  ASSERT_EQ(copy->GetTableCount(), 1);
  EXPECT_EQ(copy->GetQueryCount(), 0);  // the view is unselected
  CKRTableInfo* orders = copy->GetTables()[0];
  // Copied tables are linked to the copy, not to the source, whereas loaded tables come without a
  // link.
  EXPECT_EQ(orders->GetDatabaseInfo(), copy);
  EXPECT_NE(orders, db.GetTables()[0]);
  EXPECT_EQ(orders->GetFieldCount(), 1);  // tables copied with selectedOnly too
}

TEST(KRDatabaseInfoTest, ConfigureTakesOverOptionsTablesAndViews) {
  TestDatabaseInfo earlier;
  Fill(earlier);
  earlier.SetGarbageSymbols(u"!");
  earlier.SetSchemaName(u"old");
  earlier.SetLogExtra(9);
  earlier.GetProperties()[u"from"] = u"earlier";
  earlier.GetTables()[0]->SetChunkSize(4242);
  earlier.GetQueries()[0]->SetLength(77);

  // Here fresh has the current structure and earlier the saved choices. Orders and the first view
  // have a counterpart in earlier; Added and W do not.
  TestDatabaseInfo fresh;
  fresh.SetGarbageSymbols(u"#");
  fresh.SetSchemaName(u"dbo");
  fresh.GetProperties()[u"own"] = u"kept";
  auto* orders = new TestTableInfo(u"Orders");
  orders->AddField(new TestFieldInfo(u"Id"));
  auto* added = new TestTableInfo(u"Added");
  added->AddField(new TestFieldInfo(u"X"));
  fresh.AddTable(orders);
  fresh.AddTable(added);
  auto* sameView = new CKRQueryInfo();
  sameView->SetName(u"v_src");  // matched by its name against the earlier view's source name
  auto* otherView = new CKRQueryInfo();
  otherView->SetName(u"W");
  fresh.AddQuery(sameView);
  fresh.AddQuery(otherView);

  OptionValues options = kDistinct;
  // This option and the next get real switch values because they decide what happens to the new
  // table Added. Options not reassigned here keep their distinct numbers.
  options.autoStructureUpdate = 1;
  options.overwriteTables = 1;
  options.overwriteDatabase = 0;
  // Must come after Fill, which sets the options of earlier to kDistinct.
  SetOptions(earlier, options);
  earlier.SetVersion(u"16.0");

  fresh.Configure(&earlier, MSSQL);
  EXPECT_EQ(Options(fresh), options);
  EXPECT_EQ(fresh.GetVersion(), u"16.0");
  EXPECT_EQ(fresh.GetLogExtra(), 9);
  // Garbage symbols and schema name stay those of fresh, although earlier has others. Properties
  // are merged, so the entries of both sides are present.
  EXPECT_EQ(fresh.GetGarbageSymbols(), u"#");
  EXPECT_EQ(fresh.GetSchemaName(), u"dbo");
  EXPECT_EQ(fresh.GetProperties().at(u"own"), u"kept");
  EXPECT_EQ(fresh.GetProperties().at(u"from"), u"earlier");
  EXPECT_EQ(orders->GetChunkSize(), 4242);
  // The Orders of fresh was made without a filter, so this one comes from the earlier table.
  ASSERT_NE(orders->GetFilter(), nullptr);
  EXPECT_EQ(sameView->GetLength(), 77);
  // A view without a counterpart ends up unselected even with AutoStructureUpdate on, unlike the
  // new table checked next.
  EXPECT_EQ(otherView->GetSelected(), 0);
  // The new table follows AutoStructureUpdate and what the earlier selected tables did.
  EXPECT_EQ(added->GetSelected(), 1);
  EXPECT_EQ(added->GetCopyStructure(), 1);
  // Fill turned copy data off for Customers, which is still selected, and the new table copies
  // data all the same. One selected table without it does not switch it off.
  EXPECT_EQ(added->GetCopyData(), 1);
  EXPECT_EQ(added->GetOverwriteTable(), 1);
}

TEST(KRDatabaseInfoTest, ConfigureLetsOnlySelectedEarlierTablesDecideForNewOnes) {
  TestDatabaseInfo earlier;
  // Off in a new description, so it has to be set, or Added would just be unselected.
  earlier.SetAutoStructureUpdate(1);
  auto* chosen = new TestTableInfo(u"Chosen");
  chosen->Force({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // structure only
  auto* left = new TestTableInfo(u"Left");
  left->Force({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});  // unselected, its data switch must not count
  earlier.AddTable(chosen);
  earlier.AddTable(left);

  TestDatabaseInfo fresh;
  auto* added = new TestTableInfo(u"Added");
  added->AddField(new TestFieldInfo(u"X"));
  fresh.AddTable(added);
  fresh.Configure(&earlier, MSSQL);
  EXPECT_EQ(added->GetSelected(), 1);
  EXPECT_EQ(added->GetCopyStructure(), 1);
  // A 1 here would mean that the unselected table Left had been counted.
  EXPECT_EQ(added->GetCopyData(), 0);
  EXPECT_EQ(added->GetOverwriteTable(), 0);  // OverwriteTables is off
}

TEST(KRDatabaseInfoTest, ASaveOverAnOlderStoreKeepsOnlyTheCurrentTablesAndViews) {
  TestDatabaseInfo db;
  Fill(db);
  MemorySerializer s;
  db.Serialize(&s);

  TestDatabaseInfo smaller;
  auto* only = new TestTableInfo(u"Only");
  only->AddField(new TestFieldInfo(u"Id"));
  smaller.AddTable(only);
  // Writes into the store that still holds two tables and a view. Table1 is used again, so its old
  // filter has to go along with Table2 and Query1.
  smaller.Serialize(&s);
  EXPECT_EQ(s.SectionNamesAt("Tables"), (std::vector<std::string>{"Table1"}));
  EXPECT_TRUE(s.SectionNamesAt("Queries").empty());

  TestClassFactory factory;
  UseModelDoubles(factory);
  TestDatabaseInfo loaded;
  loaded.UnSerialize(&s, &factory);
  ASSERT_EQ(loaded.GetTableCount(), 1);
  EXPECT_EQ(loaded.GetTables()[0]->GetName(), u"Only");
  EXPECT_EQ(loaded.GetTables()[0]->GetFilter(), nullptr);  // the older first table had one
  EXPECT_EQ(loaded.GetQueryCount(), 0);
}

TEST(KRDatabaseInfoTest, ConfigureWithoutAutoStructureUpdateUnselectsNewTables) {
  TestDatabaseInfo earlier;
  TestDatabaseInfo fresh;
  auto* added = new TestTableInfo(u"Added");
  added->AddField(new TestFieldInfo(u"X"));
  fresh.AddTable(added);
  earlier.SetAutoStructureUpdate(0);
  fresh.Configure(&earlier, MSSQL);
  EXPECT_EQ(added->GetSelected(), 0);
  EXPECT_EQ(added->GetCopyStructure(), 0);
  // Its only table is unselected, so the database is as well.
  EXPECT_EQ(fresh.GetSelected(), 0);
}

}  // namespace

namespace {

// A store with one key of the wrong kind deep inside: reading fails there, and
// every description made on the way must still be freed (the leak checker of
// the test build tells).
TEST(KRDatabaseInfoTest, AReadThatFailsHalfWayLosesNothing) {
  // Each path names a number that the sample from Fill stores; Table1 is Orders, the table with an
  // index and a filter. The read fails at a different depth for each, so a different set of
  // half-built objects has to be freed.
  const char* poisoned[] = {
      "Queries/Query1/Common/Length",
      "Tables/Table1/Common/Length",
      "Tables/Table1/Fields/Field1/Common/Length",
      "Tables/Table1/Indexes/Index1/Common/Length",
      "Tables/Table1/Filter/Condition1/Condition",
  };
  for (const char* path : poisoned) {
    TestDatabaseInfo db;
    Fill(db);
    MemorySerializer s;
    db.Serialize(&s);
    // Puts text where a number was stored, so the read that asks for an integer at this key
    // throws.
    s.SetString(path, u"not a number");

    TestClassFactory factory;
    UseModelDoubles(factory);
    TestDatabaseInfo loaded;
    // The throw can leave sections of the store open, so they are closed by hand afterwards.
    EXPECT_THROW(loaded.UnSerialize(&s, &factory), std::logic_error) << path;
    while (s.Depth() > 0) s.CloseSection();
  }
}

}  // namespace
