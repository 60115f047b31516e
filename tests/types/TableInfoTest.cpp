/*
 * Checks the SQL Server table and database objects: their verdicts, their lists of keys, and what
 * cloning, saving and conversion carry over. The tests build small trees from raw pointers and
 * hand each child to its parent through calls such as AddTable and AddIndex. After a clone or
 * conversion they check that children are new objects pointing back to the new parent, since a
 * link into the source would dangle once the source is gone. The clustered flag is read through a
 * callback set outside the tables, which must be in place before a verdict depends on it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TypesTestSupport.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "data/KRMSSQLFilterInfo.h"
#include "frame/KRFactory.h"
#include "support/MemorySerializer.h"
#include "support/TestClassFactory.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"


namespace {

using typestest::TestForeignKey;
using typestest::TestIndex;

// Reads the clustered flag of the test indexes while a test runs.
class ClusteredReader {
 public:
  // The callback belongs to no table or database, so it is tied to the lifetime of this object.
  ClusteredReader() {
    kr::SetClusteredIndexReader([](CKRIndexInfo* index) {
      // An index of another class has no flag to read here and counts as not clustered.
      auto* test = dynamic_cast<TestIndex*>(index);
      return test ? test->clustered : 0;
    });
  }
  // Runs even when an ASSERT leaves the test early, so later tests do not inherit the callback.
  ~ClusteredReader() { kr::SetClusteredIndexReader(nullptr); }
};

// The table takes the index over; the returned pointer is only for further setup. The three flags
// are plain integers, so their order at the call matters.
TestIndex* AddIndex(CKRTableInfo* table, int primaryKey, int unique, int clustered) {
  auto* index = new TestIndex();
  index->primaryKey = primaryKey;
  index->unique = unique;
  index->clustered = clustered;
  table->AddIndex(index);
  return index;
}

// Exposes the protected factories.
class OpenTable : public CKRMSSQLTableInfo {
 public:
  using CKRMSSQLTableInfo::NewFieldInfo;
  using CKRMSSQLTableInfo::NewFilterInfo;
};
// Tests that call the factory directly own what it returns, hence the unique_ptr around the
// result.
class OpenDatabase : public CKRMSSQLDatabaseInfo {
 public:
  using CKRMSSQLDatabaseInfo::NewTableInfo;
};

// A version naming Azure, in any letter case, needs a primary key or a clustered index. Other
// versions pass without any index.
TEST(TableInfo, AzureTargetsNeedAPrimaryKeyOrClusteredIndex) {
  // Must be a named object: a temporary would remove the callback again before the loop starts.
  ClusteredReader reader;
  struct Case {
    const char16_t* version;
    int indexes;  // 0: none; 1: one index with the flags below
    int primaryKey, clustered;
    KRTypeErrors verdict;
  };
  const Case cases[] = {
      {u"Microsoft SQL Azure (RTM) - 12.0", 1, 0, 0, TE_NO_CLUSTERED_INDEX},
      {u"microsoft sql AZURE", 1, 0, 1, TE_OK},
      {u"Microsoft SQL Azure", 1, 1, 0, TE_OK},
      {u"Microsoft SQL Azure", 0, 0, 0, TE_NO_CLUSTERED_INDEX},
      {u"Microsoft SQL Server 2019", 0, 0, 0, TE_OK},
      {u"Microsoft SQL Server 2019", 1, 0, 0, TE_OK},
  };
  for (const auto& c : cases) {
    // Adds the version to a failure message, since the loop otherwise gives no hint of the row.
    SCOPED_TRACE(kr::ToUtf8(c.version));
    CKRMSSQLDatabaseInfo database;
    database.SetVersion(c.version);
    auto* table = new CKRMSSQLTableInfo();
    database.AddTable(table);
    if (c.indexes) {
      // Each index is unique, which alone does not satisfy the rule: the first row has one and
      // still gets TE_NO_CLUSTERED_INDEX.
      TestIndex* index = AddIndex(table, c.primaryKey, 1, c.clustered);
      index->SetSelected(0);  // selection does not matter
    }
    table->SetCorrect(TE_MAP_NARROWER);  // the stored verdict is not consulted
    EXPECT_EQ(table->GetCorrect(), c.verdict);
  }
}

// The forbidden symbols come from the database, so "a$b" passes on a table that has none.
TEST(TableInfo, NameCheckAndNoDatabase) {
  CKRMSSQLTableInfo lone;
  lone.SetName(u"a$b");
  EXPECT_EQ(lone.GetCorrect(), TE_OK);
  CKRMSSQLDatabaseInfo database;
  database.SetGarbageSymbols(u"$");
  // Gives the table a second fault, as it has no index either. The expected verdict shows that the
  // name is judged before the index rule.
  database.SetVersion(u"Azure");
  auto* table = new CKRMSSQLTableInfo();
  table->SetName(u"a$b");
  database.AddTable(table);
  EXPECT_EQ(table->GetCorrect(), TE_INVALID_NAME);
}

// Positions count from 1, unlike the indexes of GetFields(). Zero, negative numbers and positions
// past the last field give null.
TEST(TableInfo, FieldByPosition) {
  CKRMSSQLTableInfo table;
  auto* first = new CKRMSSQLFieldInfo();
  auto* second = new CKRMSSQLFieldInfo();
  table.AddField(first);
  table.AddField(second);
  EXPECT_EQ(table.GetFieldByPosition(0), nullptr);
  EXPECT_EQ(table.GetFieldByPosition(1), first);
  EXPECT_EQ(table.GetFieldByPosition(2), second);
  EXPECT_EQ(table.GetFieldByPosition(3), nullptr);
  EXPECT_EQ(table.GetFieldByPosition(-1), nullptr);
}

TEST(TableInfo, KindEqualityCopiesAndFactories) {
  CKRMSSQLTableInfo table;
  EXPECT_EQ(table.GetDBType(), MSSQL);
  table.SetTableSchema(u"sales");
  table.SetName(u"Orders");
  table.AddField(new CKRMSSQLFieldInfo());
  // A table does not even equal itself, so code that needs to know whether two tables are the same
  // must compare pointers.
  EXPECT_FALSE(table == table);
  EXPECT_TRUE(table != table);
  std::unique_ptr<CKRObjectInfo> clone(table.Clone(0));
  auto* copy = dynamic_cast<CKRMSSQLTableInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTableSchema(), u"sales");
  EXPECT_EQ(copy->GetName(), u"Orders");
  ASSERT_EQ(copy->GetFieldCount(), 1);
  // The copied field must name the copy as its table, not the table it was cloned from.
  EXPECT_EQ(copy->GetFields()[0]->GetTableInfo(), copy);
  EXPECT_NE(dynamic_cast<CKRMSSQLFieldInfo*>(copy->GetFields()[0]), nullptr);

  OpenTable open;
  std::unique_ptr<CKRFieldInfo> field(open.NewFieldInfo());
  EXPECT_NE(dynamic_cast<CKRMSSQLFieldInfo*>(field.get()), nullptr);
  std::unique_ptr<CKRFilterInfo> filter(open.NewFilterInfo());
  EXPECT_NE(dynamic_cast<CKRMSSQLFilterInfo*>(filter.get()), nullptr);

  CKRTableInfo* made = nullptr;
  ASSERT_EQ(GetDBTableInfo(&made), KR_S_OK);
  EXPECT_EQ(made->GetDBType(), MSSQL);
  // The pointer must be null on entry. A second call fails instead of overwriting the first table,
  // which would then be lost.
  EXPECT_EQ(GetDBTableInfo(&made), KR_E_FAIL);
  EXPECT_EQ(FreeDBTableInfo(&made), KR_S_OK);
  EXPECT_EQ(made, nullptr);
  // Freeing sets the pointer to null, so freeing again is reported as a failure and does not
  // delete twice.
  EXPECT_EQ(FreeDBTableInfo(&made), KR_E_FAIL);
}

// The section is written although it holds nothing, while the name goes under Common.
TEST(TableInfo, SavedStoreHasAnEmptySqlServerSection) {
  CKRMSSQLTableInfo table;
  table.SetName(u"Orders");
  table.SetTableSchema(u"sales");
  krtest::MemorySerializer store;
  table.Serialize(&store);
  // Zero depth means that every section opened while saving was closed again; the same is checked
  // after loading.
  EXPECT_EQ(store.Depth(), 0);
  ASSERT_TRUE(store.HasSection("MSSQL"));
  EXPECT_TRUE(store.KeysAt("MSSQL").empty());
  EXPECT_TRUE(store.SectionNamesAt("MSSQL").empty());
  EXPECT_EQ(store.StringAt("Common/Name"), u"Orders");

  CKRMSSQLTableInfo loaded;
  krtest::TestClassFactory factory;
  loaded.UnSerialize(&store, &factory);
  EXPECT_EQ(store.Depth(), 0);
  EXPECT_EQ(loaded.GetName(), u"Orders");
  EXPECT_EQ(loaded.GetTableSchema(), u"");  // the schema is not saved
}

// Converts a table with two columns, a primary key and a foreign key, and checks that the links
// between them still hold in the result.
TEST(TableInfo, ConversionCarriesColumnsIndexesAndForeignKeys) {
  CKRTableInfo* source = nullptr;
  ASSERT_EQ(GetDBTableInfo(&source), KR_S_OK);  // stands for another system's table here
  source->SetName(u"orders");
  source->SetSrcName(u"src_orders");
  auto* id = new typestest::SourceField(u"int", 11, 1);
  id->SetName(u"id");
  auto* name = new typestest::SourceField(u"ENUM", 0);
  name->SetName(u"state");
  source->AddField(id);
  source->AddField(name);
  TestIndex* pk = AddIndex(source, 1, 1, 0);
  pk->SetName(u"pk");
  // Index and foreign key fields name their column by ID. The converted ones must therefore match
  // the IDs of the converted columns, which the lookups below check.
  pk->AddIndexField(new typestest::TestIndexField(id->GetID()));
  auto* fk = new TestForeignKey();
  fk->SetName(u"fk");
  fk->AddForeignKeyField(new typestest::TestForeignKeyField(name->GetID(), u"{ref}"));
  source->AddForeignKey(fk);

  CKRMSSQLDatabaseInfo database;
  database.SetVersion(u"Microsoft SQL Server 2019");
  auto* table = new CKRMSSQLTableInfo();
  // Joins the database before converting, so the new columns are made for a known server version.
  database.AddTable(table);
  table->ConvertCustomStructure(source);

  EXPECT_EQ(table->GetID(), source->GetID());
  EXPECT_EQ(table->GetName(), u"orders");
  EXPECT_EQ(table->GetSrcName(), u"src_orders");
  ASSERT_EQ(table->GetFieldCount(), 2);
  EXPECT_EQ(table->GetFields()[0]->GetTableInfo(), table);
  // An unsigned int reaches 4294967295, above the INT limit of 2147483647, so it needs BIGINT.
  EXPECT_EQ(table->GetFields()[0]->GetSQLTypeString(), u"BIGINT NULL ");
  EXPECT_EQ(table->GetFields()[1]->GetSQLTypeString(), u"NVARCHAR(255) NULL ");
  ASSERT_EQ(table->GetIndexCount(), 1);
  CKRIndexInfo* index = table->GetIndexes()[0];
  // A separate object, because the source still owns its own index and frees it later.
  EXPECT_NE(index, pk);
  EXPECT_EQ(index->GetTableInfo(), table);
  // A SQL Server index: its name carries the table's name.
  EXPECT_NE(dynamic_cast<CKRMSSQLIndexInfo*>(index), nullptr);
  // The parts are joined with an underscore. SQL Server keeps primary key names unique within a
  // schema, so a bare "pk" could serve only one table there.
  EXPECT_EQ(index->GetName(), u"orders_pk");
  EXPECT_EQ(index->GetIndexFieldByID(table->GetFields()[0]->GetID()) != nullptr, true);
  EXPECT_EQ(table->GetPrimaryKeyIndex(), index);
  ASSERT_EQ(table->GetForeignKeyCount(), 1);
  CKRForeignKeyInfo* key = table->GetForeignKeys()[0];
  EXPECT_NE(key, fk);
  EXPECT_EQ(key->GetTableInfo(), table);
  EXPECT_NE(key->GetForeignKeyFieldByID(table->GetFields()[1]->GetID()), nullptr);
  auto* sqlKey = dynamic_cast<CKRMSSQLForeignKeyInfo*>(key);
  ASSERT_NE(sqlKey, nullptr);
  // The converted key comes out enforced, though the test asks for nothing of the kind on the
  // source key.
  EXPECT_EQ(sqlKey->GetEnforceIntegrity(), 1);

  // The source keeps its own children.
  EXPECT_EQ(source->GetIndexCount(), 1);
  EXPECT_EQ(source->GetIndexes()[0]->GetTableInfo(), source);
  // Freed last, since the checks above still compare against the source and its children.
  EXPECT_EQ(FreeDBTableInfo(&source), KR_S_OK);
}

TEST(DatabaseInfo, AnswersWhatSqlServerSupports) {
  CKRMSSQLDatabaseInfo database;
  EXPECT_EQ(database.GetDBType(), MSSQL);
  EXPECT_EQ(database.GetCorrect(), TE_OK);
  EXPECT_FALSE(database.GetIsEngineThreadSafe());
  EXPECT_EQ(database.GetHaveBidirectional(), 1);
  EXPECT_EQ(database.GetHaveTriggers(), 1);
  // Unlike a table, a database does equal itself.
  EXPECT_TRUE(database == database);
  EXPECT_FALSE(database != database);
  KRStringList* types = database.GetSupportedTableTypes();
  ASSERT_NE(types, nullptr);
  types->push_back(u"BASE TABLE");
  // Entries pushed into this list do not last: the next call answers with an empty one. A caller
  // has to keep the pointer while using what it added.
  EXPECT_TRUE(database.GetSupportedTableTypes()->empty());
  ASSERT_NE(database.GetSupportedCharSets(), nullptr);
  EXPECT_TRUE(database.GetSupportedCharSets()->empty());
}

// Three tables, two with a primary key; one foreign key on each of two tables.
std::unique_ptr<CKRMSSQLDatabaseInfo> ThreeTables() {
  // T0 gets a plain index and a primary key, T1 a plain index and a foreign key, T2 all three.
  // That makes five indexes, two of them primary keys, and two foreign keys.
  auto database = std::make_unique<CKRMSSQLDatabaseInfo>();
  for (int i = 0; i < 3; ++i) {
    auto* table = new CKRMSSQLTableInfo();
    table->SetName(u"T" + kr::ToText(i));
    database->AddTable(table);
    // The plain index goes in first, so a primary key is never simply the table's first index.
    AddIndex(table, 0, 1, 0);
    if (i != 1) AddIndex(table, 1, 1, 0);
    if (i != 0) table->AddForeignKey(new TestForeignKey());
  }
  return database;
}

// The lists hold the tables' own objects, in table order. T1 has no primary key and leaves no gap,
// so T2's key is the second entry.
TEST(DatabaseInfo, CollectObjectsListsPrimaryKeysAndForeignKeys) {
  auto database = ThreeTables();
  database->CollectObjects();
  ASSERT_EQ(database->GetPrimaryKeys().size(), 2u);
  EXPECT_EQ(database->GetPrimaryKeys()[0], database->GetTables()[0]->GetPrimaryKeyIndex());
  EXPECT_EQ(database->GetPrimaryKeys()[1], database->GetTables()[2]->GetPrimaryKeyIndex());
  ASSERT_EQ(database->GetForeignKeys().size(), 2u);
  EXPECT_EQ(database->GetForeignKeys()[0], database->GetTables()[1]->GetForeignKeys()[0]);
  database->CollectObjects();  // refilled, not appended
  EXPECT_EQ(database->GetPrimaryKeys().size(), 2u);
}

TEST(DatabaseInfo, CloneCopiesTablesAndListsTheirIndexes) {
  auto database = ThreeTables();
  database->SetSchemaName(u"dbo");
  // This list, unlike the table types, keeps what is pushed into it, and the clone takes it over.
  database->GetSupportedCharSets()->push_back(u"latin1");
  // Clone(1) leaves out unselected tables, so T2 is missing from the copy and T0 and T1 remain.
  database->GetTables()[2]->SetSelected(0);
  std::unique_ptr<CKRObjectInfo> clone(database->Clone(1));
  auto* copy = dynamic_cast<CKRMSSQLDatabaseInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetSchemaName(), u"dbo");
  ASSERT_EQ(copy->GetSupportedCharSets()->size(), 1u);
  ASSERT_EQ(copy->GetTableCount(), 2);
  EXPECT_NE(dynamic_cast<CKRMSSQLTableInfo*>(copy->GetTables()[0]), nullptr);
  EXPECT_EQ(copy->GetTables()[0]->GetDatabaseInfo(), copy);
  // every index of the copied tables, in table order; references into the copy
  ASSERT_EQ(copy->GetPrimaryKeys().size(), 3u);
  EXPECT_EQ(copy->GetPrimaryKeys()[0], copy->GetTables()[0]->GetIndexes()[0]);
  EXPECT_EQ(copy->GetPrimaryKeys()[2], copy->GetTables()[1]->GetIndexes()[0]);
  // T2's foreign key went with its table, which leaves the one of T1.
  ASSERT_EQ(copy->GetForeignKeys().size(), 1u);
  EXPECT_EQ(copy->GetForeignKeys()[0], copy->GetTables()[1]->GetForeignKeys()[0]);
}

TEST(DatabaseInfo, ConversionMakesSqlServerTables) {
  auto source = ThreeTables();
  source->SetVersion(u"other system 1.0");
  // Set together with the version to values that differ from a new database, so that taking them
  // over would show.
  source->SetOverwriteDatabase(1);
  source->GetTables()[0]->AddField(new typestest::SourceField(u"mediumint", 0, 1));
  CKRMSSQLDatabaseInfo converter;
  // The converter only does the work; the result is a new database that the caller owns.
  std::unique_ptr<CKRDatabaseInfo> result(converter.ConvertCustomStructure(source.get()));
  auto* database = dynamic_cast<CKRMSSQLDatabaseInfo*>(result.get());
  ASSERT_NE(database, nullptr);
  ASSERT_EQ(database->GetTableCount(), 3);
  for (int i = 0; i < 3; ++i) {
    CKRTableInfo* table = database->GetTables()[static_cast<size_t>(i)];
    EXPECT_NE(dynamic_cast<CKRMSSQLTableInfo*>(table), nullptr);
    EXPECT_EQ(table->GetDatabaseInfo(), database);
    EXPECT_EQ(table->GetName(), source->GetTables()[static_cast<size_t>(i)]->GetName());
  }
  // The unsigned flag sends mediumint to BIGINT, as it does for int in the table test.
  EXPECT_EQ(database->GetTables()[0]->GetFields()[0]->GetSQLType(), u"BIGINT");
  // Only true primary keys are listed here, two of the five indexes, whereas a clone lists every
  // index.
  EXPECT_EQ(database->GetPrimaryKeys().size(), 2u);
  EXPECT_EQ(database->GetForeignKeys().size(), 2u);
  EXPECT_EQ(database->GetVersion(), u"");  // options are not taken over
  EXPECT_EQ(database->GetOverwriteDatabase(), 0);

  OpenDatabase open;
  std::unique_ptr<CKRTableInfo> table(open.NewTableInfo());
  auto* sqlTable = dynamic_cast<CKRMSSQLTableInfo*>(table.get());
  ASSERT_NE(sqlTable, nullptr);
  EXPECT_EQ(sqlTable->GetTableSchema(), u"");

  CKRDatabaseInfo* made = nullptr;
  ASSERT_EQ(GetDBDatabaseInfo(&made), KR_S_OK);
  EXPECT_EQ(made->GetDBType(), MSSQL);
  EXPECT_EQ(FreeDBDatabaseInfo(&made), KR_S_OK);
  // Databases follow the same rule as tables: the first call cleared the pointer, so the second
  // one fails.
  EXPECT_EQ(FreeDBDatabaseInfo(&made), KR_E_FAIL);
}

}  // namespace
