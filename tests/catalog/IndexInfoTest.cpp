/*
 * Checks how SQL Server indexes are named, written as SQL, judged, read from a definition text,
 * compared and created. Expected statements are compared character by character, doubled spaces
 * included, so a change in spacing fails as well. The verdict cases build a database of two
 * tables, apply one setup, call CollectObjects() and then ask GetCorrect(). Names matter
 * throughout, because GetName() adds the name of the owning table and both the statements and the
 * duplicate check work with the result.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CatalogTestSupport.h"
#include "frame/KRFactory.h"

namespace {

using namespace catalogtest;

TEST(IndexInfo, NameCarriesTheTableNameOnce) {
  struct Case {
    const char16_t* table;  // none: no owning table
    const char16_t* name;
    const char16_t* written;
  };
  const Case cases[] = {
      {u"T", u"IX_A", u"T_IX_A"},
      {u"T", u"T_IX_A", u"T_IX_A"},
      {u"T", u"X_T_Y", u"X_T_Y"},   // the prefix is found inside the name
      {u"T", u"t_IX", u"T_t_IX"},   // letter case counts
      {nullptr, u"IX_A", u"IX_A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.name));
    CKRMSSQLDatabaseInfo database;
    CKRMSSQLIndexInfo loose;
    // Stays on the index without a table unless the case names one; the loose index then goes
    // unused.
    CKRMSSQLIndexInfo* index = &loose;
    loose.SetName(c.name);
    if (c.table != nullptr) index = AddIndex(AddTable(database, c.table), c.name, {});
    // The table name and an underscore are put in front unless that text already occurs somewhere
    // in the name, with letter case counting. X_T_Y contains T_ and stays as it is, while t_IX
    // does not and becomes T_t_IX.
    EXPECT_EQ(index->GetName(), c.written);
  }
}

// One table with two ordinary and two spatial columns. The bracket in B]x shows that closing
// brackets are doubled, and the spatial types are spelled in different letter case, so their
// detection cannot depend on it.
class IndexStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    table = AddTable(database, u"T");
    a = AddColumn(table, u"A", u"INT");
    b = AddColumn(table, u"B]x", u"NVARCHAR", 20);
    shape = AddColumn(table, u"Shape", u"geometry");
    place = AddColumn(table, u"Place", u"GEOGRAPHY");
  }
  CKRMSSQLDatabaseInfo database;
  CKRMSSQLTableInfo* table;
  CKRMSSQLFieldInfo *a, *b, *shape, *place;
};

TEST_F(IndexStatements, ConstraintClause) {
  EXPECT_EQ(AddPrimaryKey(table, u"PK", a)->BuildIndexInfo(), u"CONSTRAINT  [T_PK]  PRIMARY KEY  CLUSTERED  ([A])");
  // Order 1 is written without a word and order 0 as DESC, and the closing bracket in B]x is
  // doubled to [B]]x].
  EXPECT_EQ(AddIndex(table, u"UQ", {{a, 1}, {b, 0}}, 0, 1, 0)->BuildIndexInfo(),
            u"CONSTRAINT  [T_UQ]  UNIQUE  NONCLUSTERED  ([A],[B]]x] DESC)");
}

TEST_F(IndexStatements, StandAloneStatement) {
  struct Case {
    const char* what;
    int unique, clustered, fillFactor;
    const char16_t* schema;
    const char16_t* statement;
  };
  // Only a fill factor of at least 1 adds the WITH part: 80 is written, while 0 and -5 leave the
  // statement without it. An empty schema drops the prefix altogether when no schema is passed.
  const Case cases[] = {
      {"unique clustered", 1, 1, 0, u"dbo", u" CREATE  UNIQUE  CLUSTERED  INDEX [T_IX] ON [dbo].[T] ([A],[B]]x] DESC);"},
      {"plain", 0, 0, 0, u"s]1", u" CREATE  NONCLUSTERED  INDEX [T_IX] ON [s]]1].[T] ([A],[B]]x] DESC);"},
      {"fill factor 80", 0, 0, 80, u"dbo",
       u" CREATE  NONCLUSTERED  INDEX [T_IX] ON [dbo].[T] ([A],[B]]x] DESC ) WITH ( FILLFACTOR = 80);"},
      {"fill factor below 1", 0, 0, -5, u"dbo", u" CREATE  NONCLUSTERED  INDEX [T_IX] ON [dbo].[T] ([A],[B]]x] DESC);"},
      {"no schema: no prefix", 0, 0, 0, u"", u" CREATE  NONCLUSTERED  INDEX [T_IX] ON [T] ([A],[B]]x] DESC);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    table->SetTableSchema(c.schema);
    // The indexes of earlier rounds stay in the table under the same name; the statement is built
    // from this one alone.
    CKRMSSQLIndexInfo* index = AddIndex(table, u"IX", {{a, 1}, {b, 0}}, 0, c.unique, c.clustered);
    index->SetFillFactor(c.fillFactor);
    EXPECT_EQ(index->CreateCommandIndex(), c.statement);
  }
}

TEST_F(IndexStatements, StatementInAGivenSchema) {
  table->SetTableSchema(u"");
  CKRMSSQLIndexInfo* index = AddIndex(table, u"IX", {{a, 1}});
  EXPECT_EQ(index->CreateCommandIndex(u"sales"), u" CREATE  NONCLUSTERED  INDEX [T_IX] ON [sales].[T] ([A]);");
  // An empty schema passed as an argument means dbo, unlike an empty schema of the table with no
  // argument, which gives no prefix.
  EXPECT_EQ(index->CreateCommandIndex(u""), u" CREATE  NONCLUSTERED  INDEX [T_IX] ON [dbo].[T] ([A]);");
}

TEST_F(IndexStatements, SpatialColumnsGiveASpatialIndexWhateverTheFlags) {
  // The index is unique and clustered and gets a fill factor of 70, yet none of this reaches the
  // statement: the type of the column alone decides its form.
  CKRMSSQLIndexInfo* planar = AddIndex(table, u"SP", {{shape, 1}}, 0, 1, 1);
  planar->SetFillFactor(70);
  EXPECT_EQ(planar->CreateCommandIndex(),
            u" CREATE SPATIAL INDEX [T_SP] ON [dbo].[T] ([Shape]) WITH ( BOUNDING_BOX = ( 0, 0, 500, 200 ) );");
  // The globe's grid takes no bounding box.
  CKRMSSQLIndexInfo* globe = AddIndex(table, u"GP", {{place, 1}}, 0, 1, 0);
  EXPECT_EQ(globe->CreateCommandIndex(), u" CREATE SPATIAL INDEX [T_GP] ON [dbo].[T] ([Place]);");
}

TEST_F(IndexStatements, AnEntryWithoutItsColumnKeepsItsOwnName) {
  CKRMSSQLIndexInfo* index = AddIndex(table, u"IX", {{a, 1}});
  // The entry is given a name but no column identifier, so no column can be found for it. Its own
  // name is written instead, and its order still gives DESC.
  index->AddIndexField(new CKRMSSQLIndexFieldInfo(u"Gone", 0, 0, 0));
  EXPECT_EQ(index->CreateListFields(), u"[A],[Gone] DESC");
}

TEST(IndexInfo, CorrectnessVerdicts) {
  enum Setup { kNone, kUnselectedColumn, kNoColumns, kGarbageName, kNullablePrimaryKey, kNullableUnique,
               kSameNameAsForeignKey, kSameNameAsEarlierPrimaryKey, kSameNameAsUnselectedEarlierPrimaryKey,
               kNoTable };
  struct Case {
    const char* what;
    Setup setup;
    const char16_t* type;
    int32_t length;
    KRTypeErrors verdict;
  };
  // Cases with two faults fix the order of the checks. On an NTEXT column a forbidden character in
  // the name gives TE_INVALID_NAME, an unselected column gives TE_INDEX_COLUMNS, and a nullable
  // primary key column gives TE_INDEX_COLUMN_TYPE, so the name comes before the type, the
  // selection before the type, and the type before the nullable check.
  const Case cases[] = {
      {"plain INT column", kNone, u"INT", 0, TE_OK},
      {"NVARCHAR(20)", kNone, u"NVARCHAR", 20, TE_OK},
      {"TEXT", kNone, u"TEXT", 0, TE_INDEX_COLUMN_TYPE},
      {"NTEXT", kNone, u"NTEXT", 0, TE_INDEX_COLUMN_TYPE},
      {"IMAGE", kNone, u"IMAGE", 0, TE_INDEX_COLUMN_TYPE},
      {"NVARCHAR(MAX)", kNone, u"NVARCHAR", -1, TE_INDEX_COLUMN_TYPE},
      {"VARCHAR(MAX)", kNone, u"VARCHAR", -1, TE_INDEX_COLUMN_TYPE},
      {"VARBINARY(MAX)", kNone, u"VARBINARY", -1, TE_INDEX_COLUMN_TYPE},
      {"VARBINARY(16)", kNone, u"VARBINARY", 16, TE_OK},
      {"XML", kNone, u"XML", 0, TE_INDEX_COLUMN_TYPE},
      {"selected index on an unselected column", kUnselectedColumn, u"INT", 0, TE_INDEX_COLUMNS},
      {"unselected column before a type fault", kUnselectedColumn, u"NTEXT", 0, TE_INDEX_COLUMNS},
      {"no columns", kNoColumns, u"INT", 0, TE_INDEX_COLUMNS},
      {"forbidden name character", kGarbageName, u"NTEXT", 0, TE_INVALID_NAME},
      {"primary key on a nullable column", kNullablePrimaryKey, u"INT", 0, TE_INDEX_COLUMNS},
      {"type fault before nullable key", kNullablePrimaryKey, u"NTEXT", 0, TE_INDEX_COLUMN_TYPE},
      {"unique index on a nullable column", kNullableUnique, u"INT", 0, TE_OK},
      {"name of a foreign key", kSameNameAsForeignKey, u"INT", 0, TE_DUPLICATE_NAME},
      {"name of an earlier primary key", kSameNameAsEarlierPrimaryKey, u"INT", 0, TE_DUPLICATE_NAME},
      {"name of an unselected earlier primary key", kSameNameAsUnselectedEarlierPrimaryKey, u"INT", 0, TE_OK},
      {"no owning table", kNoTable, u"NTEXT", 0, TE_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CKRMSSQLDatabaseInfo database;
    database.SetGarbageSymbols(u"#$");
    CKRMSSQLTableInfo* other = AddTable(database, u"B");
    // The name A_B_PK contains both A_ and B_, so neither table adds its prefix and an index of
    // either table can have exactly this name. A plain PK would become B_PK here and A_PK there,
    // and the two could not clash. Table B is created first, which makes its key the earlier one.
    CKRMSSQLIndexInfo* otherKey = AddPrimaryKey(other, u"A_B_PK", AddColumn(other, u"Id", u"INT"));
    CKRMSSQLTableInfo* table = AddTable(database, u"A");
    CKRMSSQLFieldInfo* column = AddColumn(table, u"C", c.type, c.length,
                                          c.setup == kNullablePrimaryKey || c.setup == kNullableUnique);
    // The nullable unique case must not be a primary key: on the same nullable column a primary
    // key gives TE_INDEX_COLUMNS, a unique index TE_OK.
    const bool primaryKey = c.setup != kNullableUnique && c.setup != kNone;
    CKRMSSQLIndexInfo* index =
        c.setup == kNoColumns ? AddIndex(table, u"IX", {}, 1, 1) : AddIndex(table, u"IX", {{column, 1}}, primaryKey, 1);
    switch (c.setup) {
      case kUnselectedColumn:
        column->SetSelected(0);
        // Selected after the column is unselected, so the index is selected whatever the line
        // above does to it.
        index->SetSelected(1);
        break;
      case kGarbageName:
        index->SetName(u"IX#1");
        break;
      case kSameNameAsForeignKey:
        // The index IX of table A is named A_IX, which equals a_ix when letter case is ignored.
        AddForeignKey(table, u"a_ix", other, {{column, other->GetFields()[0]}});
        break;
      case kSameNameAsEarlierPrimaryKey:
      case kSameNameAsUnselectedEarlierPrimaryKey:
        index->SetName(u"A_B_PK");
        // An unselected key does not take up its name, so the same clash is no fault here.
        if (c.setup == kSameNameAsUnselectedEarlierPrimaryKey) otherKey->SetSelected(0);
        break;
      default:
        break;
    }
    // Runs after the switch so that the changed names, keys and selections are what gets
    // collected.
    database.CollectObjects();
    if (c.setup == kNoTable) {
      // The copy has no owning table, so its NTEXT column cannot be looked up and no fault is
      // found.
      std::unique_ptr<CKRObjectInfo> loose(index->Clone(0));
      EXPECT_EQ(loose->GetCorrect(), c.verdict);
    } else {
      EXPECT_EQ(index->GetCorrect(), c.verdict);
    }
  }
}

// The text is read backwards from its last closing parenthesis to the nearest opening one outside
// quotes, which is why the names come out last to first. In (a) WITH (PAD_INDEX) the last pair of
// parentheses encloses PAD_INDEX, so a is never reached. Quotes shield commas and parentheses, and
// empty pieces are dropped.
TEST(IndexInfo, ReadingADefinitionText) {
  struct Case {
    const char* what;
    const char16_t* text;
    KRStringList names;  // in the order appended
  };
  const Case cases[] = {
      {"two quoted columns", u"(\"a\", \"b\")", {u"b", u"a"}},
      {"stops at the opening parenthesis", u"KEY (\"x\",  y )", {u"y", u"x"}},
      {"only up to the last closing parenthesis", u"(a) WITH (PAD_INDEX)", {u"PAD_INDEX"}},
      {"a comma inside quotes belongs to the name", u"(\"a,b\", c)", {u"c", u"a,b"}},
      {"a parenthesis inside quotes belongs to the name", u"(\"f(x\")", {u"f(x"}},
      {"empty pieces name no column", u"(a,,b, )", {u"b", u"a"}},
      {"no closing parenthesis", u"(a, b", {}},
      {"nothing between the parentheses", u"()", {}},
      {"empty text", u"", {}},
      {"a single parenthesis", u")", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CKRMSSQLIndexInfo index;
    KRString text = c.text;
    index.ParseIndexInfo(text);
    KRStringList names;
    for (CKRIndexFieldInfo* entry : index.GetIndexFields()) {
      auto* sqlEntry = dynamic_cast<CKRMSSQLIndexFieldInfo*>(entry);
      ASSERT_NE(sqlEntry, nullptr);
      // Entries read from a text are ascending.
      EXPECT_EQ(sqlEntry->GetOrder(), 1);
      names.push_back(entry->GetFieldName());
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST(IndexInfo, EqualityAndCopies) {
  CKRMSSQLIndexFieldInfo first(u"a", 1, 0, 0);
  CKRMSSQLIndexFieldInfo second(u"b", 1, 0, 0);
  CKRMSSQLIndexFieldInfo descending(u"a", 0, 0, 0);
  EXPECT_TRUE(first == second);  // names are not compared
  EXPECT_TRUE(first != descending);
  std::unique_ptr<CKRIndexFieldInfo> clone(descending.Clone());
  EXPECT_TRUE(*clone == descending);
  EXPECT_EQ(clone->GetFieldName(), u"a");
  EXPECT_EQ(clone->GetDBType(), MSSQL);

  CKRMSSQLDatabaseInfo database;
  CKRMSSQLTableInfo* table = AddTable(database, u"T");
  CKRMSSQLFieldInfo* a = AddColumn(table, u"A", u"INT");
  CKRMSSQLIndexInfo* index = AddIndex(table, u"IX", {{a, 0}}, 0, 1, 1);
  index->SetFillFactor(90);
  std::unique_ptr<CKRObjectInfo> copy(index->Clone(0));
  auto* sqlCopy = dynamic_cast<CKRMSSQLIndexInfo*>(copy.get());
  ASSERT_NE(sqlCopy, nullptr);
  EXPECT_EQ(sqlCopy->GetTableInfo(), nullptr);
  EXPECT_EQ(sqlCopy->GetUnique(), 1);
  EXPECT_EQ(sqlCopy->GetClustered(), 1);
  EXPECT_EQ(sqlCopy->GetFillFactor(), 90);
  ASSERT_EQ(sqlCopy->GetIndexFieldCount(), 1);
  // The table takes over the copy, and release() keeps the unique_ptr from deleting it as well.
  // The cast is sound because the dynamic_cast above succeeded, and sqlCopy still points to the
  // same object.
  table->AddIndex(static_cast<CKRMSSQLIndexInfo*>(copy.release()));
  EXPECT_TRUE(*index == *sqlCopy);
  sqlCopy->SetFillFactor(10);  // not compared
  EXPECT_TRUE(*index == *sqlCopy);
  // Unlike the fill factor, the clustered flag is part of the comparison.
  sqlCopy->SetClustered(0);
  EXPECT_TRUE(*index != *sqlCopy);
}

TEST(IndexInfo, Factories) {
  CKRIndexInfo* index = nullptr;
  ASSERT_EQ(GetDBIndexInfo(&index), KR_S_OK);
  EXPECT_NE(dynamic_cast<CKRMSSQLIndexInfo*>(index), nullptr);
  EXPECT_EQ(index->GetDBType(), MSSQL);
  CKRIndexFieldInfo* entry = nullptr;
  // The three numbers are order, nullable and sub part; 0, 1 and 3 differ, so a mix-up of the
  // arguments would show below.
  ASSERT_EQ(GetDBIndexFieldInfo(u"{id}", 0, 1, 3, &entry), KR_S_OK);
  auto* sqlEntry = dynamic_cast<CKRMSSQLIndexFieldInfo*>(entry);
  ASSERT_NE(sqlEntry, nullptr);
  EXPECT_EQ(sqlEntry->GetFieldID(), u"{id}");
  EXPECT_EQ(sqlEntry->GetOrder(), 0);
  EXPECT_EQ(sqlEntry->GetNULLable(), 1);
  EXPECT_EQ(sqlEntry->GetSubPart(), 3);
  EXPECT_EQ(GetDBIndexFieldInfo(u"{id}", 1, 0, 0, &entry), KR_E_FAIL);  // the out-parameter holds one
  index->AddIndexField(entry);  // the index releases it
  EXPECT_EQ(GetDBIndexInfo(&index), KR_E_FAIL);
  EXPECT_EQ(FreeDBIndexInfo(&index), KR_S_OK);
  EXPECT_EQ(index, nullptr);
}

}  // namespace
