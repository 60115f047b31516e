#include <gtest/gtest.h>

#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/LiveTableFixture.h"
#include "model/KRForeignKeyFieldInfo.h"

namespace krtest {
namespace {

ResultSet KeyRows() {
  return ResultSet::Columns({u"PKTABLE_NAME", u"PKCOLUMN_NAME", u"FKTABLE_NAME", u"FKCOLUMN_NAME", u"UPDATE_RULE",
                             u"DELETE_RULE", u"FK_NAME"});
}

class MSSQLForeignKeyTest : public LiveTableTest {};

TEST_F(MSSQLForeignKeyTest, ReadsActionsPairsAndEnforcement) {
  Start(true);
  auto table = OpenOrders();
  CKRForeignKey& key = *table->GetForeignKey(0);
  EXPECT_EQ(key.GetForeignKeyName(), u"FK_Orders_Customers");
  // Rule code 1 is NO ACTION, 0 CASCADE.
  EXPECT_EQ(key.GetActionUpdate(), FA_DEFAULT);
  EXPECT_EQ(key.GetActionDelete(), FA_CASCADE);
  ASSERT_EQ(key.GetFieldCount(), 1);
  EXPECT_EQ(key.GetForeignKeyFieldInfo(0)->GetFieldName(), u"CustomerId");
  EXPECT_EQ(key.GetForeignKeyFieldInfo(0)->GetRefFieldName(), u"Id");
  EXPECT_EQ(key.GetForeignKeyFieldInfo(1), nullptr);
  auto* info = static_cast<CKRMSSQLForeignKeyInfo*>(key.GetForeignKeyInfo());
  EXPECT_EQ(info->GetRefTableName(), u"Customers");
  EXPECT_EQ(info->GetEnforceIntegrity(), 1);
  EXPECT_EQ(key.GetTable(), table.get());
}

TEST_F(MSSQLForeignKeyTest, MissingRuleCodesAreNoActionAndPairsKeepTheServersOrder) {
  Start(true);
  server.On(kForeignKeyRows, KeyRows()
                                 .Row({Variant::Bstr(u"Customers"), Variant::Bstr(u"Region"), Variant::Bstr(u"Orders"),
                                       Variant::Bstr(u"CustomerRegion"), Variant::Null(), Variant::Null(),
                                       Variant::Bstr(u"FK_Orders_Customers")})
                                 .Row({Variant::Bstr(u"Customers"), Variant::Bstr(u"Id"), Variant::Bstr(u"Orders"),
                                       Variant::Bstr(u"CustomerId"), Variant::Null(), Variant::Null(),
                                       Variant::Bstr(u"FK_Orders_Customers")}));
  // A disabled constraint, and the status text compared as it stands.
  server.On(kHelpConstraint, ResultSet::Columns({u"constraint_type", u"constraint_name", u"status_enabled"})
                                 .TextRow({u"FOREIGN KEY", u"FK_Orders_Customers", u"enabled"}));
  auto table = OpenOrders();
  CKRForeignKey& key = *table->GetForeignKey(0);
  EXPECT_EQ(key.GetActionUpdate(), FA_DEFAULT);
  EXPECT_EQ(key.GetActionDelete(), FA_DEFAULT);
  ASSERT_EQ(key.GetFieldCount(), 2);
  EXPECT_EQ(key.GetForeignKeyFieldInfo(0)->GetFieldName(), u"CustomerRegion");
  EXPECT_EQ(key.GetForeignKeyFieldInfo(1)->GetFieldName(), u"CustomerId");
  EXPECT_EQ(static_cast<CKRMSSQLForeignKeyInfo*>(key.GetForeignKeyInfo())->GetEnforceIntegrity(), 0);
}

TEST_F(MSSQLForeignKeyTest, AKeyTheServerDoesNotListIsAnInvalidName) {
  Start(true);
  auto table = OpenOrders();
  CKRMSSQLForeignKey other;
  CKRMSSQLException e = CatchMSSQL([&] { other.Create(table.get(), u"FK_Nope"); });
  EXPECT_EQ(e.GetErrString(), u"Invalid foreign key name");
  EXPECT_EQ(e.GetErrCode(), 13);
  server.On(kForeignKeyRows, KeyRows());
  CKRMSSQLForeignKey none;
  EXPECT_EQ(CatchMSSQL([&] { none.Create(table.get(), u"FK_Orders_Customers"); }).GetErrCode(), 13);
}

TEST_F(MSSQLForeignKeyTest, ChangingAnActionDropsTheKeyAndAddsItAgainInTheTablesSchema) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  CKRForeignKey* key = table->GetForeignKey(0);
  key->SetActionDelete(FA_SET_NULL, 0);
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        u"ALTER TABLE [sales].[Orders] DROP CONSTRAINT [FK_Orders_Customers]",
                        u"ALTER TABLE [sales].[Orders] ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY "
                        u"(\"CustomerId\") REFERENCES \"sales\".\"Customers\" ( \"Id\" ) ON UPDATE NO ACTION ON "
                        u"DELETE SET NULL "}));
  EXPECT_EQ(table->GetForeignKey(0), key);
  EXPECT_EQ(key->GetActionDelete(), FA_SET_NULL);
  EXPECT_EQ(key->GetActionUpdate(), FA_DEFAULT);
}

TEST_F(MSSQLForeignKeyTest, RenameWithReloadReadsTheKeyAgain) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  CKRForeignKey* key = table->GetForeignKey(0);
  // The scripted server keeps reporting the old name, so the new one is unknown.
  EXPECT_EQ(CatchMSSQL([&] { key->SetForeignKeyName(u"FK_Orders_Customer", 1); }).GetErrCode(), 13);
  const std::vector<KRString> sent = Sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], u"ALTER TABLE [sales].[Orders] DROP CONSTRAINT [FK_Orders_Customers]");
  EXPECT_TRUE(kr::StartsWith(sent[1], u"ALTER TABLE [sales].[Orders] ADD CONSTRAINT [FK_Orders_Customer] FOREIGN KEY"));
  EXPECT_EQ(sent[2], kForeignKeyRows);
}

}  // namespace
}  // namespace krtest
