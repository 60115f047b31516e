/*
 * Checks how foreign keys of a SQL Server table are read, looked up by name, changed and renamed,
 * against a scripted server instead of a real one. A test starts the server, replaces scripted
 * answers where the defaults don't fit, opens the Orders table and then works on a key taken from
 * it. Answers that shape the loaded key must be set before the table is opened, because the key is
 * read then. Tests of changes clear the log after opening and compare the SQL sent with the state
 * left in the key object.
 */
#include <gtest/gtest.h>

#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/LiveTableFixture.h"
#include "model/KRForeignKeyFieldInfo.h"

namespace krtest {
namespace {

// Rows are matched to these columns by position, so the rule codes are the fifth and sixth values
// and the owner comes last.
ResultSet KeyRows() {
  return ResultSet::Columns({u"PKTABLE_NAME", u"PKCOLUMN_NAME", u"FKTABLE_NAME", u"FKCOLUMN_NAME", u"UPDATE_RULE",
                             u"DELETE_RULE", u"FK_NAME", u"PKTABLE_OWNER"});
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
  // An index one past the last pair gives null rather than an exception.
  EXPECT_EQ(key.GetForeignKeyFieldInfo(1), nullptr);
  // The cast is unchecked and relies on a key of a SQL Server table carrying the SQL Server info
  // type.
  auto* info = static_cast<CKRMSSQLForeignKeyInfo*>(key.GetForeignKeyInfo());
  EXPECT_EQ(info->GetRefTableName(), u"Customers");
  EXPECT_EQ(info->GetEnforceIntegrity(), 1);
  EXPECT_EQ(key.GetTable(), table.get());
}

TEST_F(MSSQLForeignKeyTest, MissingRuleCodesAreNoActionAndPairsKeepTheServersOrder) {
  // The procedures are the 2000 generation's reading.
  Start(false);
  // CustomerRegion comes before CustomerId on purpose: sorting by name would swap them, so the
  // checks below fail if the server's row order is lost.
  server.On(kForeignKeyRows, KeyRows()
                                 .Row({Variant::Bstr(u"Customers"), Variant::Bstr(u"Region"), Variant::Bstr(u"Orders"),
                                       Variant::Bstr(u"CustomerRegion"), Variant::Null(), Variant::Null(),
                                       Variant::Bstr(u"FK_Orders_Customers"), Variant::Bstr(u"sales")})
                                 .Row({Variant::Bstr(u"Customers"), Variant::Bstr(u"Id"), Variant::Bstr(u"Orders"),
                                       Variant::Bstr(u"CustomerId"), Variant::Null(), Variant::Null(),
                                       Variant::Bstr(u"FK_Orders_Customers"), Variant::Bstr(u"sales")}));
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
  // Lower-case "enabled" does not count as enforced, hence 0.
  EXPECT_EQ(static_cast<CKRMSSQLForeignKeyInfo*>(key.GetForeignKeyInfo())->GetEnforceIntegrity(), 0);
}

TEST_F(MSSQLForeignKeyTest, AKeyTheServerDoesNotListIsAnInvalidName) {
  Start(true);
  auto table = OpenOrders();
  CKRMSSQLForeignKey other;
  CKRMSSQLException e = CatchMSSQL([&] { other.Create(table.get(), u"FK_Nope"); });
  EXPECT_EQ(e.GetErrString(), u"Invalid foreign key name");
  EXPECT_EQ(e.GetErrCode(), 13);
  // The name that opened fine before is now refused, so Create depends on a fresh listing and not
  // on the keys the table has already loaded.
  server.On(kCatalogForeignKeys, CatalogForeignKeys({}));
  CKRMSSQLForeignKey none;
  EXPECT_EQ(CatchMSSQL([&] { none.Create(table.get(), u"FK_Orders_Customers"); }).GetErrCode(), 13);
}

TEST_F(MSSQLForeignKeyTest, ChangingAnActionDropsTheKeyAndAddsItAgainInTheTablesSchema) {
  Start(true);
  auto table = OpenOrders();
  // Drops what opening the table sent, so that the log holds only the change.
  server.ClearLog();
  CKRForeignKey* key = table->GetForeignKey(0);
  key->SetActionDelete(FA_SET_NULL, 0);
  // The whole vector is compared, so with 0 as the second argument no query may follow the batch.
  // FA_DEFAULT is written out as NO ACTION.
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT "
                        u"[FK_Orders_Customers]; ALTER TABLE [sales].[Orders] ADD CONSTRAINT [FK_Orders_Customers] "
                        u"FOREIGN KEY ([CustomerId]) REFERENCES [sales].[Customers] ( [Id] ) ON UPDATE NO "
                        u"ACTION ON DELETE SET NULL; COMMIT TRAN;"}));
  // The key object is updated in place, so pointers callers already hold stay valid after the drop
  // and add.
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
  // Guards the two index accesses below.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_TRUE(kr::StartsWith(sent[0],
                             u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT "
                             u"[FK_Orders_Customers]; ALTER TABLE [sales].[Orders] ADD CONSTRAINT [FK_Orders_Customer] "
                             u"FOREIGN KEY"));
  EXPECT_EQ(sent[1], kCatalogForeignKeys);
}

// A key whose referenced table lies in another schema, or has the name of
// the key's own table in another schema: changed, it still references it.
struct ReferencedTableCase {
  // Becomes part of the test name, so it must be unique and hold only characters GoogleTest
  // accepts there.
  const char* name;
  const char16_t* owner;
  const char16_t* table;
  // The expected schema and table as they appear in the SQL, brackets included.
  const char16_t* references;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const ReferencedTableCase& c, std::ostream* os) { *os << c.name; }

class ReferencedTableTest : public LiveTableTest, public ::testing::WithParamInterface<ReferencedTableCase> {};

TEST_P(ReferencedTableTest, StaysTheReferencedTableOfAChangedKey) {
  const ReferencedTableCase& c = GetParam();
  Start(true);
  server.On(kCatalogForeignKeys, CatalogForeignKeys({{u"FK_Orders_Customers", 901, 0, 0, false, false, c.owner,
                                                       c.table, u"CustomerId", u"Id"}}));
  auto table = OpenOrders();
  server.ClearLog();
  // Any change of action would do, since it makes the key be written out again with its REFERENCES
  // clause.
  table->GetForeignKey(0)->SetActionDelete(FA_CASCADE, 0);
  const std::vector<KRString> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(kr::Contains(sent[0], KRString(u"REFERENCES ") + c.references +
                                        u" ( [Id] ) ON UPDATE NO ACTION ON "
                                        u"DELETE CASCADE;"))
      << kr::ToUtf8(sent[0]);
}

// In the last case the key sits on [sales].[Orders] and references [dbo].[Orders]; comparing table
// names without the schema would mistake it for a self-reference.
INSTANTIATE_TEST_SUITE_P(
    MSSQLForeignKey, ReferencedTableTest,
    ::testing::Values(ReferencedTableCase{"InTheTablesSchema", u"sales", u"Customers", u"[sales].[Customers]"},
                      ReferencedTableCase{"InAnotherSchema", u"dbo", u"Customers", u"[dbo].[Customers]"},
                      ReferencedTableCase{"OfTheSameNameInAnotherSchema", u"dbo", u"Orders", u"[dbo].[Orders]"}),
    [](const ::testing::TestParamInfo<ReferencedTableCase>& info) { return info.param.name; });

TEST_F(MSSQLForeignKeyTest, ADisabledKeyIsAddedAgainWithoutCheckingAndStaysDisabled) {
  Start(true);
  // The 1 is the delete action, CASCADE, and the 0 the update action, NO ACTION. Only the update
  // action is changed below, so ON DELETE CASCADE in the batch comes from this row.
  server.On(kCatalogForeignKeys, CatalogForeignKeys({{u"FK_Orders_Customers", 901, 1, 0, true, true, u"sales",
                                                       u"Customers", u"CustomerId", u"Id"}}));
  auto table = OpenOrders();
  server.ClearLog();
  table->GetForeignKey(0)->SetActionUpdate(FA_CASCADE, 0);
  // Both NOCHECK parts are needed: WITH NOCHECK skips checking the existing rows, but SQL Server
  // still enables a constraint added that way, so the second statement disables it again.
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT "
                        u"[FK_Orders_Customers]; ALTER TABLE [sales].[Orders] WITH NOCHECK ADD CONSTRAINT "
                        u"[FK_Orders_Customers] FOREIGN KEY ([CustomerId]) REFERENCES [sales].[Customers] ( "
                        u"[Id] ) ON UPDATE CASCADE ON DELETE CASCADE; ALTER TABLE [sales].[Orders] NOCHECK "
                        u"CONSTRAINT [FK_Orders_Customers]; COMMIT TRAN;"}));
}

TEST_F(MSSQLForeignKeyTest, WhenTheServerRefusesTheNewKeyTheOldOneStays) {
  Start(true);
  auto table = OpenOrders();
  // Matches on the ADD text, so queries that merely name the key still succeed.
  server.FailMatch([](const KRString& t) { return kr::Contains(t, u"ADD CONSTRAINT [FK_Orders_Customers]"); },
                   kr::ado::DB_E_ERRORSINCOMMAND,
                   u"The ALTER TABLE statement conflicted with the FOREIGN KEY constraint");
  server.ClearLog();
  CKRForeignKey* key = table->GetForeignKey(0);
  CatchMSSQL([&] { key->SetActionDelete(FA_SET_NULL, 0); });
  // One batch: the drop is rolled back with the refused addition.
  const std::vector<KRString> sent = Sent();
  // A drop sent as a batch of its own would already have taken effect when the addition failed,
  // leaving the table without its key.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(kr::StartsWith(sent[0], u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT "));
  // The object must not show an action the server refused, so it still holds the CASCADE it was
  // loaded with.
  EXPECT_EQ(key->GetActionDelete(), FA_CASCADE);
}

}  // namespace
}  // namespace krtest
