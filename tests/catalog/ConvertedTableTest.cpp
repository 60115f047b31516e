/*
 * Checks three things about SQL Server tables: the kind of objects their factories make, the
 * verdict on a table without a clustered index when the database version is Azure's, and what
 * survives when a table takes over the structure of another. Catalogs are built in memory with the
 * support helpers. Results come back as base-class pointers, so dynamic_cast proves the SQL Server
 * type before its own members are read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CatalogTestSupport.h"

namespace {

using namespace catalogtest;

// Exposes the protected factories.
class OpenTable : public CKRMSSQLTableInfo {
 public:
  using CKRMSSQLTableInfo::NewForeignKeyInfo;
  using CKRMSSQLTableInfo::NewIndexInfo;
};

TEST(ConvertedTable, MakesSqlServerIndexesAndKeys) {
  OpenTable table;
  std::unique_ptr<CKRIndexInfo> index(table.NewIndexInfo());
  std::unique_ptr<CKRForeignKeyInfo> key(table.NewForeignKeyInfo());
  EXPECT_NE(dynamic_cast<CKRMSSQLIndexInfo*>(index.get()), nullptr);
  EXPECT_NE(dynamic_cast<CKRMSSQLForeignKeyInfo*>(key.get()), nullptr);
  EXPECT_EQ(index->GetTableInfo(), nullptr);
}

TEST(ConvertedTable, AzureSeesClusteredSqlServerIndexes) {
  for (int clustered : {0, 1}) {
    SCOPED_TRACE(clustered);
    CKRMSSQLDatabaseInfo database;
    database.SetVersion(u"Microsoft SQL Azure (RTM) - 12.0");
    CKRMSSQLTableInfo* table = AddTable(database, u"T");
    CKRMSSQLFieldInfo* a = AddColumn(table, u"A", u"INT");
    // The index is the same in both rounds except for its last argument, so only the clustered
    // flag can change the verdict.
    AddIndex(table, u"IX", {{a, 1}}, 0, 1, clustered);
    EXPECT_EQ(table->GetCorrect(), clustered ? TE_OK : TE_NO_CLUSTERED_INDEX);
  }
}

TEST(ConvertedTable, SqlServerSourcesKeepTheirFlags) {
  CKRMSSQLDatabaseInfo database;
  CKRMSSQLTableInfo* source = AddTable(database, u"Src");
  CKRMSSQLFieldInfo* a = AddColumn(source, u"A", u"INT");
  CKRMSSQLTableInfo* parent = AddTable(database, u"P");
  CKRMSSQLFieldInfo* id = AddColumn(parent, u"Id", u"INT");
  CKRMSSQLIndexInfo* index = AddIndex(source, u"IX", {{a, 0}}, 0, 1, 1);
  index->SetFillFactor(75);
  CKRMSSQLForeignKeyInfo* key = AddForeignKey(source, u"FK", parent, {{a, id}}, 0);
  key->SetActionDelete(FA_SET_DEFAULT);

  CKRMSSQLTableInfo target;
  target.ConvertCustomStructure(source);
  ASSERT_EQ(target.GetIndexCount(), 1);
  auto* copy = dynamic_cast<CKRMSSQLIndexInfo*>(target.GetIndexes()[0]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTableInfo(), &target);
  EXPECT_EQ(copy->GetClustered(), 1);
  EXPECT_EQ(copy->GetFillFactor(), 75);
  // The source entry has order 0, which is written as DESC; a copy that lost the direction would
  // read plain [A].
  EXPECT_EQ(copy->CreateListFields(), u"[A] DESC");
  ASSERT_EQ(target.GetForeignKeyCount(), 1);
  auto* keyCopy = dynamic_cast<CKRMSSQLForeignKeyInfo*>(target.GetForeignKeys()[0]);
  ASSERT_NE(keyCopy, nullptr);
  EXPECT_EQ(keyCopy->GetEnforceIntegrity(), 0);
  EXPECT_EQ(keyCopy->GetActionDelete(), FA_SET_DEFAULT);
  // The target belongs to no database, yet the copied key still names the parent by its
  // identifier.
  EXPECT_EQ(keyCopy->GetRefTableID(), parent->GetID());
}

}  // namespace
