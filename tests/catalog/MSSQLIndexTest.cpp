/*
 * Checks how a live SQL Server index is read, changed and added, with a scripted server standing
 * in for the real one. Each test starts the server in one generation, opens the Orders table, acts
 * on an index and compares the exact statements the server logged. Replies and expectations are
 * keyed by statement text, so a changed space in the generated SQL fails a test. Tests that look
 * only at a change clear the log after opening the table, because loading sends statements of its
 * own.
 */
#include <gtest/gtest.h>

#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/LiveTableFixture.h"
#include "frame/KRFactory.h"

namespace krtest {
namespace {

class MSSQLIndexTest : public LiveTableTest {};

TEST_F(MSSQLIndexTest, ReadsFlagsFillFactorAndAscendingColumns) {
  Start(true);
  auto table = OpenOrders();
  CKRIndex& pk = *table->GetIndex(0);
  EXPECT_EQ(pk.GetIndexName(), u"PK_Orders");
  EXPECT_EQ(pk.GetPrimaryKey(), 1);
  EXPECT_EQ(pk.GetUnique(), 1);
  auto* pkInfo = static_cast<CKRMSSQLIndexInfo*>(pk.GetIndexInfo());
  EXPECT_EQ(pkInfo->GetClustered(), 1);
  EXPECT_EQ(pkInfo->GetFillFactor(), 0);
  // An index read from the server has its own description that points to no table; only
  // descriptions built through the table's GetTableInfo are linked to one.
  EXPECT_EQ(pkInfo->GetTableInfo(), nullptr);

  CKRIndex& code = *table->GetIndex(1);
  EXPECT_EQ(code.GetPrimaryKey(), 0);
  EXPECT_EQ(code.GetUnique(), 1);
  ASSERT_EQ(code.GetFieldCount(), 1);
  auto* column = static_cast<CKRMSSQLIndexFieldInfo*>(code.GetIndexFieldInfo(0));
  EXPECT_EQ(column->GetFieldName(), u"Code");
  EXPECT_EQ(column->GetOrder(), 1);
  // The index has one column, so position 1 is just past the end and gives null instead of
  // raising.
  EXPECT_EQ(code.GetIndexFieldInfo(1), nullptr);
  EXPECT_EQ(static_cast<CKRMSSQLIndexInfo*>(code.GetIndexInfo())->GetClustered(), 0);
  EXPECT_EQ(code.GetTable(), table.get());
  EXPECT_EQ(code.GetTableSet(), catalog.get());
}

TEST_F(MSSQLIndexTest, AzureReadsTheCatalogViewsAsOtherNewerServersDo) {
  Start(true, true);
  auto table = OpenOrders();
  const std::vector<KRString> sent = Sent();
  // One statement serves both indexes of the table, so the count stays 1.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kCatalogIndexes), 1);
  for (const KRString& text : sent) EXPECT_FALSE(kr::Contains(text, u"sp_indexes")) << kr::ToUtf8(text);
  EXPECT_EQ(table->GetIndex(0)->GetPrimaryKey(), 1);
}

TEST_F(MSSQLIndexTest, TheTwoThousandGenerationAsksTheRowsetProcedure) {
  Start(false);
  auto table = OpenOrders();
  const std::vector<KRString> sent = Sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), kHelpIndex), sent.end());
  // Here the row statement goes out twice for a table with two indexes, unlike the single catalog
  // view query.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kIndexRows), 2);
  ASSERT_EQ(table->GetIndexCount(), 2);
  EXPECT_EQ(table->GetIndex(1)->GetIndexName(), u"UX_Orders_Code");
  EXPECT_EQ(static_cast<CKRMSSQLIndexInfo*>(table->GetIndex(1)->GetIndexInfo())->GetFillFactor(), 80);
}

TEST_F(MSSQLIndexTest, NoIndexRowsAtAllIsAnInvalidNameAndAnUnknownNameAnEmptyIndex) {
  Start(true);
  auto table = OpenOrders();
  CKRMSSQLIndex unknown;
  // Rows do come back, but none carries this name: the index keeps the name it was asked for and
  // has no columns or flags.
  unknown.Create(table.get(), u"IX_Nope");
  EXPECT_EQ(unknown.GetIndexName(), u"IX_Nope");
  EXPECT_EQ(unknown.GetFieldCount(), 0);
  EXPECT_EQ(unknown.GetPrimaryKey(), 0);
  EXPECT_EQ(unknown.GetUnique(), 0);

  // Replaces the scripted reply by one without rows, which is the case that raises, even for a
  // name that existed before.
  server.On(kCatalogIndexes, CatalogIndexes({}));
  CKRMSSQLIndex none;
  CKRMSSQLException e = CatchMSSQL([&] { none.Create(table.get(), u"PK_Orders"); });
  EXPECT_EQ(e.GetErrString(), u"Invalid index name");
  EXPECT_EQ(e.GetErrCode(), 13);
}

TEST_F(MSSQLIndexTest, ChangingAFlagDropsTheIndexAndCreatesItAgainOnItsTable) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  CKRIndex* code = table->GetIndex(1);
  // The first argument is the new flag and the second asks for a reload. With 0 no catalog query
  // follows, so the log ends with the batch. The fill factor of 80 read earlier is carried into
  // the new index.
  EXPECT_EQ(code->SetUnique(0, 0), 1);
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        KeyConstraintLookup(u"UX_Orders_Code"),
                        u"SET XACT_ABORT ON; BEGIN TRAN; DROP INDEX [UX_Orders_Code] ON [sales].[Orders]; CREATE  "
                        u"NONCLUSTERED  INDEX [UX_Orders_Code] ON [sales].[Orders] ([Code] ) WITH ( FILLFACTOR = 80); "
                        u"COMMIT TRAN;"}));
  // The live index stays valid and shows what was created.
  EXPECT_EQ(table->GetIndex(1), code);
  EXPECT_EQ(code->GetUnique(), 0);
  EXPECT_EQ(code->GetIndexName(), u"UX_Orders_Code");
  EXPECT_EQ(code->GetFieldCount(), 1);
}

TEST_F(MSSQLIndexTest, RenameWithReloadReadsTheIndexUnderItsNewName) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  CKRIndex* code = table->GetIndex(1);
  EXPECT_EQ(code->SetIndexName(u"Orders_IX_Code", 1), 1);
  const std::vector<KRString> sent = Sent();
  // Stops the test here on a wrong count, since the next checks index into the list: constraint
  // lookup, batch, reload.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1],
            u"SET XACT_ABORT ON; BEGIN TRAN; DROP INDEX [UX_Orders_Code] ON [sales].[Orders]; CREATE  UNIQUE  "
            u"NONCLUSTERED  INDEX [Orders_IX_Code] ON [sales].[Orders] ([Code] ) WITH ( FILLFACTOR = 80); COMMIT "
            u"TRAN;");
  EXPECT_EQ(sent[2], kCatalogIndexes);
  // The scripted server still reports the old name: the new one has no rows.
  EXPECT_EQ(code->GetIndexName(), u"Orders_IX_Code");
  EXPECT_EQ(code->GetFieldCount(), 0);
}

// The constraint lookup decides the form of the batch: a key is dropped and added through ALTER
// TABLE, not DROP INDEX. Its fill factor is 0, so no WITH clause is written.
TEST_F(MSSQLIndexTest, APrimaryKeyIsDroppedAndAddedAgainAsAConstraint) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  CKRIndex* pk = table->GetIndex(0);
  EXPECT_EQ(pk->SetIndexName(u"Orders_PK", 0), 1);
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        KeyConstraintLookup(u"PK_Orders"),
                        u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT [PK_Orders]; "
                        u"ALTER TABLE [sales].[Orders] ADD CONSTRAINT  [Orders_PK]  PRIMARY KEY  CLUSTERED  ([Id]); "
                        u"COMMIT TRAN;"}));
  EXPECT_EQ(pk->GetPrimaryKey(), 1);
  EXPECT_EQ(pk->GetIndexName(), u"Orders_PK");
}

TEST_F(MSSQLIndexTest, WhenTheServerRefusesTheNewIndexTheOldOneStays) {
  Start(true);
  auto table = OpenOrders();
  CKRIndex* code = table->GetIndex(1);
  // Makes the index non-unique first, so that the later SetUnique(1, 0) is a real change that
  // builds a CREATE UNIQUE.
  ASSERT_EQ(code->SetUnique(0, 0), 1);
  // Rows with equal values refuse a unique index; the drop is in the same
  // transaction and is rolled back with it.
  server.FailMatch([](const KRString& t) { return kr::Contains(t, u"CREATE  UNIQUE "); }, kr::ado::DB_E_ERRORSINCOMMAND,
                   u"The CREATE UNIQUE INDEX statement terminated.");
  server.ClearLog();
  CatchMSSQL([&] { code->SetUnique(1, 0); });
  const std::vector<KRString> sent = Sent();
  // Exactly two statements: after the refusal nothing is sent to repair or reload.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], KeyConstraintLookup(u"UX_Orders_Code"));
  EXPECT_TRUE(kr::Contains(sent[1], u"DROP INDEX [UX_Orders_Code] ON [sales].[Orders]; CREATE  UNIQUE "));
  // The live index still shows the index the server kept.
  EXPECT_EQ(code->GetUnique(), 0);
  EXPECT_EQ(code->GetIndexName(), u"UX_Orders_Code");
}

TEST_F(MSSQLIndexTest, ADescriptionWithoutATableIsCreatedOnTheLiveTable) {
  Start(true);
  auto table = OpenOrders();
  CKRIndexInfo* made = nullptr;
  ASSERT_EQ(GetDBIndexInfo(&made), KR_S_OK);
  made->SetName(u"IX_Note");
  // The second argument is the order: 1 is ascending and writes no DESC.
  auto* entry = new CKRMSSQLIndexFieldInfo(u"Note", 1, 0, 0);
  entry->SetFieldName(u"Note");
  made->AddIndexField(entry);
  server.ClearLog();
  EXPECT_EQ(table->AddIndexEx(made, 0), 1);
  EXPECT_EQ(Sent(), std::vector<KRString>{u" CREATE  NONCLUSTERED  INDEX [IX_Note] ON [sales].[Orders] ([Note]);"});
  // The table only reads the description; the caller still owns it after the addition and frees
  // it.
  EXPECT_EQ(FreeDBIndexInfo(&made), KR_S_OK);
}

}  // namespace
}  // namespace krtest
