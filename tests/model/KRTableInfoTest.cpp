/*
 * Tests how a table's copy, overwrite, modify and sync switches depend on each other, on its
 * database and on the selection of its columns, indexes and foreign keys. Influence runs both
 * ways: a setter on the table can select or unselect its children, and a child's own setter makes
 * the table, and through it the database, work out its state again. Later tests cover lookups,
 * verdicts, filters, copying, taking over an earlier run's settings, saving and loading, and the
 * lock. Several of them look at the stored switches directly, because the getters for indexes and
 * foreign keys can answer differently from what is stored.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/MemorySerializer.h"
#include "support/ModelDoubles.h"

using namespace krtest;

namespace {

// What a new table stores, and what a load falls back on when the store holds no options:
// overwrite, truncate and the three modify switches off, the other eight on. The lists here are
// positional, so a switch added in the middle shifts the meaning of each later value.
constexpr TableSwitches kDefault{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1};
constexpr TableSwitches kAllOff{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Gives one digit per switch, so a failed comparison shows which position differs. kDefault
// becomes 1111100000111.
std::string Show(const TableSwitches& s) {
  std::string out;
  for (int v : {s.selected, s.copyStructure, s.copyIndexes, s.copyForeignKeys, s.copyData, s.overwriteTable,
                s.truncateTable, s.modifyFields, s.modifyIndexes, s.modifyForeignKeys, s.syncInsert, s.syncUpdate,
                s.syncDrop})
    out += std::to_string(v);
  return out;  // Sel CS CI CF CD OT TT MF MI MK SI SU SD
}

// A database holding one table with two columns, one index and one foreign key.
class TableFixture : public ::testing::Test {
 protected:
  // The children go in first and the table joins db last. From then on db owns the table, so the
  // tests use the pointer without deleting it.
  void SetUp() override {
    table = new TestTableInfo(u"T");
    table->AddField(new TestFieldInfo(u"A"));
    table->AddField(new TestFieldInfo(u"B"));
    auto* index = new TestIndexInfo(u"IX");
    index->AddIndexField(new TestIndexFieldInfo(u"A"));
    table->AddIndex(index);
    table->AddForeignKey(new TestForeignKeyInfo(u"FK"));
    db.AddTable(table);
  }
  // The qualified call goes straight to the base class version and skips the children's own
  // override. That override makes the table recompute its switches, which would disturb the state
  // a test is setting up.
  void SelectChildren(int v) {
    for (auto* f : table->GetFields()) f->CKRObjectInfo::SetSelected(v);
    for (auto* i : table->GetIndexes()) i->CKRObjectInfo::SetSelected(v);
    for (auto* k : table->GetForeignKeys()) k->CKRObjectInfo::SetSelected(v);
  }
  TestDatabaseInfo db;
  TestTableInfo* table = nullptr;
};

// One row of the setter table: a starting state, a single action and the state it must leave. The
// start is forced in, so it can be a combination the setters would not produce, such as all
// thirteen switches on, although overwriting excludes the modify switches.
struct SetterCase {
  const char* what;
  TableSwitches start;
  int overwriteDatabase;
  int childrenSelected;
  std::function<void(CKRTableInfo&)> call;
  TableSwitches expected;
  int columnsSelected;  // -1: not checked
};

// Three ideas run through the rows. A switch that needs another one is refused, without any
// change, while that one is off. Turning a switch off also clears those that depend on it. An
// overwritten database ties structure, data and overwriting together. For example,
// SetCopyStructure(0) on a table with everything on gives 1000100000111, keeping data and sync,
// but under an overwritten database it ends with all digits 0 and no column selected, since data
// may not go there without structure.
TEST_F(TableFixture, OptionSettersFollowTheirRules) {
  const SetterCase cases[] = {
      {"CopyIndexes refused without CopyStructure", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetCopyIndexes(1); }, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, -1},
      {"CopyForeignKeys refused without CopyStructure", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetCopyForeignKeys(1); }, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, -1},
      {"CopyIndexes off clears ModifyIndexes", {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetCopyIndexes(0); }, {1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}, -1},
      {"OverwriteTable clears truncate, modify and sync", {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetOverwriteTable(1); }, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, -1},
      {"OverwriteTable refused without CopyStructure", {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetOverwriteTable(1); }, {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1}, -1},
      {"OverwriteTable off refused while the database is overwritten", {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
       1, 1, [](CKRTableInfo& t) { t.SetOverwriteTable(0); }, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, -1},
      {"OverwriteTable off", {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 0, 1,
       [](CKRTableInfo& t) { t.SetOverwriteTable(0); }, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
      {"CopyData off clears sync", kDefault, 0, 1, [](CKRTableInfo& t) { t.SetCopyData(0); },
       {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"CopyStructure off keeps data", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetCopyStructure(0); }, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, 2},
      {"CopyStructure off under an overwritten database drops data", {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1}, 1,
       1, [](CKRTableInfo& t) { t.SetCopyStructure(0); }, kAllOff, 0},
      {"CopyStructure on under an overwritten database overwrites", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, 1, 1,
       [](CKRTableInfo& t) { t.SetCopyStructure(1); }, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"CopyData on under an overwritten database brings structure", kAllOff, 1, 0,
       [](CKRTableInfo& t) { t.SetCopyData(1); }, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"CopyData on alone selects the columns", kAllOff, 0, 0, [](CKRTableInfo& t) { t.SetCopyData(1); },
       {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"Selected off", kDefault, 0, 1, [](CKRTableInfo& t) { t.SetSelected(0); }, kAllOff, 0},
      {"Selected on", kAllOff, 0, 0, [](CKRTableInfo& t) { t.SetSelected(1); },
       {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"Selected unchanged does nothing", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1,
       [](CKRTableInfo& t) { t.SetSelected(1); }, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
      {"ModifyFields refused while overwriting", {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 0, 1,
       [](CKRTableInfo& t) { t.SetModifyFields(1); }, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, -1},
      {"ModifyFields refused without CopyStructure", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetModifyFields(1); }, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, -1},
      {"ModifyIndexes refused without CopyIndexes", {1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetModifyIndexes(1); }, {1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1}, -1},
      {"ModifyForeignKeys refused without CopyForeignKeys", {1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, 0, 1,
       [](CKRTableInfo& t) { t.SetModifyForeignKeys(1); }, {1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, -1},
      {"Modify switches stored when allowed", kDefault, 0, 1,
       [](CKRTableInfo& t) {
         // All three are accepted because kDefault has structure, indexes and foreign keys on and
         // overwriting off. With any of those conditions missing, the rows above show the matching
         // setter leaving the switches as they were.
         t.SetModifyFields(1);
         t.SetModifyIndexes(1);
         t.SetModifyForeignKeys(1);
       },
       {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1}, -1},
      {"Truncate and sync stored unchanged", kAllOff, 0, 0,
       [](CKRTableInfo& t) {
         // These four take the value even though the table is unselected and copies nothing. A
         // sync or truncate switch of 1 therefore does not imply that data is copied.
         t.SetTruncateTable(1);
         t.SetSyncInsert(1);
         t.SetSyncUpdate(1);
         t.SetSyncDrop(1);
       },
       {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1}, -1},
  };
  for (const SetterCase& c : cases) {
    SetUp();  // a fresh table per case (the old one stays owned by db)
    db.SetOverwriteDatabase(c.overwriteDatabase);
    SelectChildren(c.childrenSelected);
    // Force comes after the database flag and the children's selection, so whatever those two
    // steps do to the table, the call under test starts exactly from c.start.
    table->Force(c.start);
    c.call(*table);
    EXPECT_EQ(Show(table->Stored()), Show(c.expected)) << c.what;
    // A setter that holds back recomputing while it changes the children has to release it again
    // before returning. A count left above 0 would show up here for the row that caused it.
    EXPECT_EQ(table->Suspension(), 0) << c.what;
    if (c.columnsSelected >= 0) {
      int selected = 0;
      // GetSelected gives 0 or 1 per column, so the sum is the number of selected columns, at most
      // 2 with this fixture.
      for (auto* f : table->GetFields()) selected += f->GetSelected();
      EXPECT_EQ(selected, c.columnsSelected) << c.what;
    }
  }
}

// Unlike the rows above, this looks at the children themselves: switching a part off unselects its
// index or key, and switching it on again selects the index once more.
TEST_F(TableFixture, CopyIndexesAndForeignKeysReachTheChildren) {
  table->SetCopyIndexes(0);
  table->SetCopyForeignKeys(0);
  EXPECT_EQ(table->GetIndexes()[0]->GetSelected(), 0);
  EXPECT_EQ(table->GetForeignKeys()[0]->GetSelected(), 0);
  table->SetCopyIndexes(1);
  EXPECT_EQ(table->GetIndexes()[0]->GetSelected(), 1);
}

// Here the change starts at the children, through their own setters, and travels upwards to the
// table and then to the database.
TEST_F(TableFixture, UnselectingEveryChildUnselectsTheTableAndOneColumnBringsItBack) {
  table->GetFields()[0]->SetSelected(0);
  table->GetFields()[1]->SetSelected(0);
  EXPECT_EQ(table->GetCopyData(), 0);  // no column left
  // The index and the foreign key are still selected, so the table has something left to copy and
  // stays selected.
  EXPECT_EQ(table->GetSelected(), 1);
  table->GetIndexes()[0]->SetSelected(0);
  table->GetForeignKeys()[0]->SetSelected(0);
  // The last child takes the table with it, and the database too, as this is its sole table. The
  // sync switches stay 1: recomputing from the children leaves them alone, whereas SetCopyData(0)
  // clears them.
  EXPECT_EQ(Show(table->Stored()), Show({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(db.GetSelected(), 0);

  // One column is enough to bring back the table, its structure, its data and the database.
  // CopyIndexes stays 0 because the index is still unselected.
  table->GetFields()[1]->SetSelected(1);
  EXPECT_EQ(table->GetSelected(), 1);
  EXPECT_EQ(table->GetCopyStructure(), 1);
  EXPECT_EQ(table->GetCopyData(), 1);
  EXPECT_EQ(table->GetCopyIndexes(), 0);
  EXPECT_EQ(db.GetSelected(), 1);
}

TEST_F(TableFixture, UpdateSelectionClearsModifySwitchesOfEmptyParts) {
  // With the modify switches on, losing the sole index changes two digits, the third and the
  // ninth: 1111100111111 becomes 1101100101111. The modify switches for fields and foreign keys
  // stay, since those parts still have selected children.
  table->Force({1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1});
  table->GetIndexes()[0]->SetSelected(0);
  EXPECT_EQ(Show(table->Stored()), Show({1, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1}));
}

// The getters for indexes and foreign keys answer 0 while the table has no such children, yet the
// stored values remain 1. Code that copies or saves switches has to know which of the two it is
// reading.
TEST(KRTableInfoTest, CopySwitchesOfPartsNeedChildren) {
  TestTableInfo table(u"T");
  EXPECT_EQ(table.GetCopyIndexes(), 0);
  EXPECT_EQ(table.GetCopyForeignKeys(), 0);
  EXPECT_EQ(table.Stored(), kDefault);
  EXPECT_EQ(table.GetChunkSize(), 500000);
  EXPECT_EQ(table.GetFilter(), nullptr);
  EXPECT_EQ(table.GetDatabaseInfo(), nullptr);
}

TEST(KRTableInfoTest, LookupsIgnoreCaseAndUseTheNameAsHandedOut) {
  TestTableInfo table(u"T");
  auto* f = new TestFieldInfo(u"MyName");
  f->SetSrcName(u"SRC_COL");
  // With this setting the name MyName is handed out as MY_NAME. The lookup compares with that
  // result, so the name as it was set no longer finds the column; the source name and the ID are
  // matched regardless of case.
  f->SetLowerCase(3);
  table.AddField(f);
  EXPECT_EQ(table.GetFieldByName(u"MY_NAME"), f);
  EXPECT_EQ(table.GetFieldByName(u"MyName"), nullptr);
  EXPECT_EQ(table.GetFieldBySrcName(u"src_col"), f);
  EXPECT_EQ(table.GetFieldByID(kr::ToLower(f->GetID())), f);
  EXPECT_EQ(table.GetFieldByID(u"{nothing}"), nullptr);
}

TEST(KRTableInfoTest, PrimaryKeyAndUniqueIndex) {
  TestTableInfo table(u"T");
  // An empty answer is not remembered: the same call finds I2 once the indexes are there. A found
  // index is remembered, which the end of this test shows.
  EXPECT_EQ(table.GetUniqueIndex(), nullptr);
  auto* plain = new TestIndexInfo(u"I1");
  auto* unique = new TestIndexInfo(u"I2");
  unique->SetUnique(1);
  auto* pk = new TestIndexInfo(u"PK");
  pk->SetPrimaryKey(1);
  table.AddIndex(plain);
  table.AddIndex(unique);
  table.AddIndex(pk);
  EXPECT_EQ(table.GetPrimaryKeyIndex(), pk);
  EXPECT_EQ(table.GetUniqueIndex(), unique);
  unique->SetUnique(0);
  EXPECT_EQ(table.GetUniqueIndex(), unique);  // remembered
}

// The first five values are the verdicts planted in the table and its four children; expected is
// the one that GetCorrectAll must pick from them.
struct VerdictCase {
  const char* what;
  KRTypeErrors table, column1, column2, index, key;
  int column2Selected, indexSelected, keySelected, onlySelected;
  KRTypeErrors expected;
};

// The first fault found wins, in the order table, columns, indexes, foreign keys. Unselected
// indexes and keys are skipped, but an unselected column is not: its own fault still counts, and
// with onlySelected 1 merely being unselected is reported. In the fourth row column B is
// unselected and the index is faulty too, and the result is TE_COLUMN_NOT_SELECTED because columns
// come before indexes.
TEST(KRTableInfoTest, GetCorrectAll) {
  const VerdictCase cases[] = {
      {"all fine", TE_OK, TE_OK, TE_OK, TE_OK, TE_OK, 1, 1, 1, 1, TE_OK},
      {"table first", TE_INVALID_NAME, TE_INDEX_COLUMN_TYPE, TE_OK, TE_OK, TE_OK, 1, 1, 1, 1, TE_INVALID_NAME},
      {"column verdict", TE_OK, TE_OK, TE_MAP_NARROWER, TE_OK, TE_OK, 1, 1, 1, 1, TE_MAP_NARROWER},
      {"unselected column", TE_OK, TE_OK, TE_OK, TE_INDEX_COLUMNS, TE_OK, 0, 1, 1, 1, TE_COLUMN_NOT_SELECTED},
      {"unselected column not asked", TE_OK, TE_OK, TE_OK, TE_OK, TE_OK, 0, 1, 1, 0, TE_OK},
      {"faulty unselected column still counts", TE_OK, TE_OK, TE_MAP_NARROWER, TE_OK, TE_OK, 0, 1, 1, 0,
       TE_MAP_NARROWER},
      {"selected index", TE_OK, TE_OK, TE_OK, TE_INDEX_COLUMNS, TE_FK_CIRCULAR, 1, 1, 1, 1, TE_INDEX_COLUMNS},
      {"unselected index passed over", TE_OK, TE_OK, TE_OK, TE_INDEX_COLUMNS, TE_FK_CIRCULAR, 1, 0, 1, 1,
       TE_FK_CIRCULAR},
      {"unselected key passed over", TE_OK, TE_OK, TE_OK, TE_OK, TE_FK_CIRCULAR, 1, 1, 0, 1, TE_OK},
  };
  for (const VerdictCase& c : cases) {
    TestTableInfo table(u"T");
    auto* c1 = new TestFieldInfo(u"A");
    auto* c2 = new TestFieldInfo(u"B");
    auto* index = new TestIndexInfo(u"I");
    auto* key = new TestForeignKeyInfo(u"K");
    table.AddField(c1);
    table.AddField(c2);
    table.AddIndex(index);
    table.AddForeignKey(key);
    table.SetCorrect(c.table);
    c1->SetCorrect(c.column1);
    c2->SetCorrect(c.column2);
    index->SetCorrect(c.index);
    key->SetCorrect(c.key);
    c2->CKRObjectInfo::SetSelected(c.column2Selected);
    index->CKRObjectInfo::SetSelected(c.indexSelected);
    key->CKRObjectInfo::SetSelected(c.keySelected);
    EXPECT_EQ(table.GetCorrectAll(c.onlySelected), c.expected) << c.what;
  }
}

// Builds a numeric condition on one column. The object is new for each call, and the callers here
// hand it straight to AddItem.
CKRMSSQLFilterItemInfo* Condition(const char16_t* column, int condition, const char* value) {
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(column);
  item->SetCondition(condition);
  item->GetValue().SetText(value, DT_NUMBER);
  return item;
}

TEST(KRTableInfoTest, SetFilterKeepsConditionsOnKnownColumns) {
  TestTableInfo table(u"T");
  auto* f = new TestFieldInfo(u"Id");
  table.AddField(f);
  CKRMSSQLFilterInfo filter;
  // The table's column is called Id, so this condition is kept although the case differs. Gone
  // matches no column and is dropped from the table's copy.
  filter.AddItem(Condition(u"ID", 0, "5"));
  filter.AddItem(Condition(u"Gone", 0, "6"));
  table.SetFilter(&filter);
  ASSERT_NE(table.GetFilter(), nullptr);
  EXPECT_NE(table.GetFilter(), &filter);
  EXPECT_EQ(table.GetFilter()->GetItemCount(), 1);
  EXPECT_EQ(table.GetFilter()->GetItems()[0]->GetFieldID(), u"ID");
  EXPECT_EQ(filter.GetItemCount(), 2);  // the given filter stays the caller's, untouched

  table.SetFilter(table.GetFilter());  // its own filter: copied before the old one goes
  ASSERT_NE(table.GetFilter(), nullptr);
  EXPECT_EQ(table.GetFilter()->GetItemCount(), 1);

  // When no condition survives, the table ends up with no filter at all rather than an empty one,
  // so the filter set before is gone as well.
  CKRMSSQLFilterInfo onlyUnknown;
  onlyUnknown.AddItem(Condition(u"Gone", 0, "6"));
  table.SetFilter(&onlyUnknown);
  EXPECT_EQ(table.GetFilter(), nullptr);

  // A query text is reason enough to keep the filter, even with all its conditions dropped.
  onlyUnknown.SetSQLQuery(u"SELECT * FROM [T]");
  table.SetFilter(&onlyUnknown);
  ASSERT_NE(table.GetFilter(), nullptr);
  EXPECT_EQ(table.GetFilter()->GetItemCount(), 0);
  EXPECT_EQ(table.GetFilter()->GetSQLQuery(), u"SELECT * FROM [T]");

  table.SetFilter(nullptr);
  EXPECT_EQ(table.GetFilter(), nullptr);
}

// Compares a full copy with one limited to the selected children. The second keeps the ID but
// belongs to no database, and its children are new objects pointing back to the copy, not to the
// original table.
TEST_F(TableFixture, CopyWithSelectedOnly) {
  table->GetProperties()[u"k"] = u"v";
  table->SetChunkSize(77);
  table->SetTruncateTable(1);
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"A", 0, "1"));
  filter.AddItem(Condition(u"B", 0, "2"));
  table->SetFilter(&filter);
  // Set through the base class, so column B and the key become unselected while the table's own
  // switches stay as they are.
  table->GetFields()[1]->CKRObjectInfo::SetSelected(0);
  table->GetForeignKeys()[0]->CKRObjectInfo::SetSelected(0);

  TestTableInfo all(*table, 0);
  EXPECT_EQ(all.GetFieldCount(), 2);
  EXPECT_EQ(all.GetForeignKeyCount(), 1);
  EXPECT_EQ(all.GetFilter()->GetItemCount(), 2);

  TestTableInfo selected(*table, 1);
  EXPECT_EQ(selected.GetID(), table->GetID());
  EXPECT_EQ(selected.GetDatabaseInfo(), nullptr);
  EXPECT_EQ(selected.GetFieldCount(), 1);
  EXPECT_EQ(selected.GetIndexCount(), 1);
  EXPECT_EQ(selected.GetForeignKeyCount(), 0);
  EXPECT_EQ(selected.GetFields()[0]->GetTableInfo(), &selected);
  EXPECT_EQ(selected.GetIndexes()[0]->GetTableInfo(), &selected);
  EXPECT_NE(selected.GetFields()[0], table->GetFields()[0]);
  EXPECT_EQ(selected.GetChunkSize(), 77);
  EXPECT_EQ(selected.GetTruncateTable(), 1);
  EXPECT_EQ(selected.GetProperties().at(u"k"), u"v");
  ASSERT_NE(selected.GetFilter(), nullptr);
  EXPECT_EQ(selected.GetFilter()->GetItemCount(), 1);  // the condition on B has no column here
}

TEST_F(TableFixture, ConfigureTakesOverAnEarlierRun) {
  // The earlier run: column A known and unselected, index known, no key.
  TestTableInfo other(u"T");
  auto* a = new TestFieldInfo(u"A");
  a->SetLength(30);
  a->CKRObjectInfo::SetSelected(0);
  other.AddField(a);
  auto* ix = new TestIndexInfo(u"ix");
  ix->CKRObjectInfo::SetSelected(0);
  other.AddIndex(ix);
  // Overwriting on and data off are the opposite of the defaults, so finding them in the table
  // afterwards proves they came from here.
  other.Force({1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  other.SetChunkSize(1000);
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"A", 0, "1"));
  other.SetFilter(&filter);

  db.SetAutoStructureUpdate(0);
  // Children are paired by name regardless of case, so IX takes its unselected state from ix.
  // Column B and the foreign key have no counterpart and follow the database's
  // AutoStructureUpdate, which is 0 here.
  table->Configure(&other, MSSQL);
  EXPECT_EQ(table->GetFields()[0]->GetLength(), 30);
  EXPECT_EQ(table->GetFields()[0]->GetSelected(), 0);
  EXPECT_EQ(table->GetFields()[1]->GetSelected(), 0);  // unknown: AutoStructureUpdate 0
  EXPECT_EQ(table->GetIndexes()[0]->GetSelected(), 0);
  EXPECT_EQ(table->GetForeignKeys()[0]->GetSelected(), 0);
  EXPECT_EQ(table->GetChunkSize(), 1000);
  EXPECT_EQ(table->GetOverwriteTable(), 1);
  EXPECT_EQ(table->GetCopyData(), 0);
  ASSERT_NE(table->GetFilter(), nullptr);
  EXPECT_EQ(table->GetFilter()->GetItemCount(), 1);

  // A filter of another system is not taken over, and the table loses its own.
  table->Configure(&other, static_cast<DBTypes>(3));
  EXPECT_EQ(table->GetFilter(), nullptr);
}

TEST_F(TableFixture, ConfigureReadsCopySwitchesThroughGetters) {
  TestTableInfo other(u"T");  // no indexes and no keys: their switches read as 0
  other.AddField(new TestFieldInfo(u"A"));
  db.SetAutoStructureUpdate(1);
  table->Configure(&other, MSSQL);
  EXPECT_EQ(table->GetFields()[1]->GetSelected(), 1);  // unknown column: AutoStructureUpdate 1
  // The index has no counterpart in other, so it too follows AutoStructureUpdate and ends up
  // selected, although other reports CopyIndexes as 0.
  EXPECT_EQ(table->GetIndexes()[0]->GetSelected(), 1);
  EXPECT_EQ(table->Stored().copyStructure, 1);
}

TEST(KRTableInfoTest, ConfigureStoresTheCopySwitchesAsOthersGettersGiveThem) {
  // Every child matches, so no selection change recomputes the switches afterwards.
  TestTableInfo table(u"T");
  table.AddField(new TestFieldInfo(u"A"));
  TestTableInfo other(u"T");
  other.AddField(new TestFieldInfo(u"A"));
  // Both tables store 1 for these two switches before the call. The 0 found afterwards can
  // therefore only come from the getters of other, which answer 0 without children.
  other.Force(kDefault);  // stored CopyIndexes and CopyForeignKeys 1, but no indexes or keys
  table.Configure(&other, MSSQL);
  EXPECT_EQ(table.Stored().copyIndexes, 0);
  EXPECT_EQ(table.Stored().copyForeignKeys, 0);
  EXPECT_EQ(table.Stored().copyStructure, 1);
}

TEST_F(TableFixture, ASaveOverAnOlderStoreKeepsOnlyTheCurrentConditions) {
  CKRMSSQLFilterInfo three;
  three.AddItem(Condition(u"A", 0, "1"));
  three.AddItem(Condition(u"B", 0, "2"));
  three.AddItem(Condition(u"A", 1, "3"));
  table->SetFilter(&three);
  MemorySerializer s;
  table->Serialize(&s);

  CKRMSSQLFilterInfo one;
  one.AddItem(Condition(u"B", 4, "9"));
  table->SetFilter(&one);
  // The second save goes over a store that still holds three conditions. Without removing the old
  // ones first, Condition2 and Condition3 would survive and be loaded as part of the new filter.
  table->Serialize(&s);
  EXPECT_EQ(s.SectionNamesAt("Filter"), (std::vector<std::string>{"Condition1"}));

  TestClassFactory factory;
  UseModelDoubles(factory);
  TestTableInfo loaded;
  loaded.UnSerialize(&s, &factory);
  ASSERT_NE(loaded.GetFilter(), nullptr);
  // The loaded filter has a single condition, and condition code 4 comes out as the greater-than
  // sign.
  EXPECT_EQ(loaded.GetFilter()->BuildQuery(), u"([B]>9)");
}

TEST_F(TableFixture, SerializeWritesSwitchesChildrenAndFilter) {
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"A", 2, "3"));
  table->SetFilter(&filter);
  table->SetSyncDrop(0);
  MemorySerializer s;
  table->Serialize(&s);
  // The key names are part of the stored format. Renaming one would make a load miss the value in
  // existing stores and fall back on the default.
  EXPECT_EQ(s.KeysAt("Options"),
            (std::vector<std::string>{"Selected", "LowerCase", "CopyStructure", "CopyIndexes", "CopyForeignKeys",
                                      "CopyData", "OverwriteTable", "TruncateTable", "ModifyFields",
                                      "ModifyIndexes", "ModifyForeignKeys", "SyncInsert", "SyncUpdate", "SyncDrop",
                                      "ChunkSize"}));
  EXPECT_EQ(s.IntAt("Options/SyncDrop"), 0);
  // Child sections are numbered from 1 in list order, so Field2 is the second column, B.
  EXPECT_EQ(s.SectionNamesAt("Fields"), (std::vector<std::string>{"Field1", "Field2"}));
  EXPECT_EQ(s.StringAt("Fields/Field2/Common/Name"), u"B");
  EXPECT_EQ(s.SectionNamesAt("Indexes"), (std::vector<std::string>{"Index1"}));
  EXPECT_EQ(s.SectionNamesAt("ForeignKeys"), (std::vector<std::string>{"ForeignKey1"}));
  EXPECT_EQ(s.IntAt("Filter/DBType"), MSSQL);
  EXPECT_EQ(s.IntAt("Filter/Condition1/Condition"), 2);
  // Each section opened during the save has been closed again. One left open would put later
  // writes at the wrong level.
  EXPECT_EQ(s.Depth(), 0);

  // Saved again over the same store without filter and with fewer columns.
  table->SetFilter(nullptr);
  // The table holds plain pointers, so the entry is removed right after its object is deleted.
  // Between these two lines the list ends in a dangling pointer and must not be walked.
  delete table->GetFields()[1];
  table->GetFields().pop_back();
  table->Serialize(&s);
  EXPECT_FALSE(s.HasSection("Filter"));
  EXPECT_EQ(s.SectionNamesAt("Fields"), (std::vector<std::string>{"Field1"}));
}

TEST_F(TableFixture, RoundTripThroughTheFactory) {
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"B", 4, "9"));
  table->SetFilter(&filter);
  table->SetChunkSize(1234);
  // The index's own setter is used, so the table's CopyIndexes drops to 0 as well. Both values
  // have to come back from the store.
  table->GetIndexes()[0]->SetSelected(0);
  MemorySerializer s;
  table->Serialize(&s);

  TestClassFactory factory;
  UseModelDoubles(factory);
  TestTableInfo loaded;
  loaded.UnSerialize(&s, &factory);
  EXPECT_EQ(loaded.GetName(), u"T");
  EXPECT_EQ(loaded.GetChunkSize(), 1234);
  EXPECT_EQ(loaded.Stored(), table->Stored());
  ASSERT_EQ(loaded.GetFieldCount(), 2);
  EXPECT_EQ(loaded.GetFields()[1]->GetName(), u"B");
  EXPECT_EQ(loaded.GetFields()[1]->GetTableInfo(), nullptr);  // the host links children
  ASSERT_EQ(loaded.GetIndexCount(), 1);
  EXPECT_EQ(loaded.GetIndexes()[0]->GetSelected(), 0);
  EXPECT_EQ(loaded.GetForeignKeyCount(), 1);
  ASSERT_NE(loaded.GetFilter(), nullptr);
  EXPECT_EQ(loaded.GetFilter()->GetItems()[0]->GetCondition(), 4);
  // The factory is asked for the columns first, then the index, the key, the filter and its
  // condition. Filter and condition are requested for MSSQL, the type the store holds under
  // Filter/DBType, while the other children are requested with DB_NONE.
  std::vector<TestClassFactory::Call> expected = {{TestClassFactory::Kind::FieldInfo, DB_NONE},
                                                  {TestClassFactory::Kind::FieldInfo, DB_NONE},
                                                  {TestClassFactory::Kind::IndexInfo, DB_NONE},
                                                  {TestClassFactory::Kind::ForeignKeyInfo, DB_NONE},
                                                  {TestClassFactory::Kind::FilterInfo, MSSQL},
                                                  {TestClassFactory::Kind::FilterItemInfo, MSSQL}};
  EXPECT_EQ(factory.calls, expected);
}

TEST(KRTableInfoTest, ReadingAStoreWithoutListsAndKeys) {
  MemorySerializer s;
  s.SetString("Common/Name", u"T");
  s.SetString("Fields/Field1/Common/Name", u"A");
  TestClassFactory factory;
  UseModelDoubles(factory);
  TestTableInfo loaded;
  // The table is moved away from its defaults before loading. Otherwise a load that skipped
  // missing keys would look the same as one that resets them.
  loaded.Force(kAllOff);
  loaded.SetChunkSize(5);
  loaded.UnSerialize(&s, &factory);
  EXPECT_EQ(loaded.Stored(), kDefault);
  EXPECT_EQ(loaded.GetChunkSize(), 500000);
  EXPECT_EQ(loaded.GetFieldCount(), 1);
  EXPECT_EQ(loaded.GetIndexCount(), 0);
  EXPECT_EQ(loaded.GetForeignKeyCount(), 0);
  EXPECT_EQ(loaded.GetFilter(), nullptr);
  EXPECT_EQ(s.Depth(), 0);
}

// A recursive lock lets its own thread in again, so whether it is held can only be tested from
// another thread. The lock was taken twice and needs two Unlock calls before that thread can get
// it.
TEST(KRTableInfoTest, TheLockIsTheHostsAndRecursive) {
  TestTableInfo table(u"T");
  table.Lock();
  table.Lock();
  // Starts as true so that the check below passes only if the thread really tried and failed. The
  // join before each check makes the plain bool safe to read.
  bool taken = true;
  std::thread other([&] { taken = table.GetLock().try_lock(); });
  other.join();
  EXPECT_FALSE(taken);
  table.Unlock();
  table.Unlock();
  std::thread again([&] {
    taken = table.GetLock().try_lock();
    // The thread that took the lock has to give it back before it ends, as a mutex may not be
    // destroyed while it is held.
    if (taken) table.GetLock().unlock();
  });
  again.join();
  EXPECT_TRUE(taken);
}

}  // namespace
