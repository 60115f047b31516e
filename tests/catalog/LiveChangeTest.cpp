/*
 * Runs index and foreign key changes through an opened sales.Orders table and compares the SQL
 * texts that reach the fake server with the expected ones. A test starts the fixture, opens the
 * table, makes the change and then reads Sent(), after emptying the log where texts are compared.
 * The index and trust suites keep the expected batch beside their case data, and the trust suite
 * replaces the scripted key row before the table is opened. The held-description tests look at
 * pointers taken before the change instead of at the traffic.
 */
#include <gtest/gtest.h>

#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/LiveTableFixture.h"
#include "model/KRForeignKeyFieldInfo.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

// Changes of live indexes and keys: the description the host holds stays
// valid, names stay as they are or become exactly the one given, nothing
// changed sends nothing, an untrusted key stays untrusted, and the 2000
// generation gets its own index syntax.

namespace krtest {
namespace {

class LiveChangeTest : public LiveTableTest {};

// Each change calls into the table; the description handed out before must
// survive it (ASan reports a use after free otherwise).
struct HeldDescriptionCase {
  const char* name;
  // A plain function pointer, so the lambdas of the cases must capture nothing.
  void (*change)(CKRMSSQLTable&);
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in messages
// instead of the bytes of the struct.
void PrintTo(const HeldDescriptionCase& c, std::ostream* os) { *os << c.name; }

class HeldDescriptionTest : public LiveTableTest, public ::testing::WithParamInterface<HeldDescriptionCase> {};

TEST_P(HeldDescriptionTest, StaysValidAcrossTheChange) {
  Start(true);
  auto table = OpenOrders();
  // Both raw pointers are taken before the change and read after it, so a change that frees or
  // refills the description shows in the expectations below.
  CKRTableInfo* info = table->GetTableInfo();
  CKRFieldInfo* column = info->GetFields()[1];
  GetParam().change(*table);
  EXPECT_EQ(info->GetName(), u"Orders");
  EXPECT_EQ(column->GetName(), u"Code");
  // The fixture scripts PK_Orders and UX_Orders_Code, and the held description must still count
  // both, whichever index or key the case altered.
  EXPECT_EQ(info->GetIndexCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    LiveChange, HeldDescriptionTest,
    ::testing::Values(
        HeldDescriptionCase{"IndexUnique", [](CKRMSSQLTable& t) { t.GetIndex(1)->SetUnique(0, 0); }},
        HeldDescriptionCase{"IndexName", [](CKRMSSQLTable& t) { t.GetIndex(1)->SetIndexName(u"IX_New", 0); }},
        HeldDescriptionCase{"PrimaryKey", [](CKRMSSQLTable& t) { t.GetIndex(1)->SetPrimaryKey(1, 0); }},
        HeldDescriptionCase{"KeyAction", [](CKRMSSQLTable& t) { t.GetForeignKey(0)->SetActionDelete(FA_SET_NULL, 0); }},
        HeldDescriptionCase{"KeyName", [](CKRMSSQLTable& t) { t.GetForeignKey(0)->SetForeignKeyName(u"FK_X", 0); }},
        HeldDescriptionCase{"InsertTrigger", [](CKRMSSQLTable& t) {
          // The table's description is built before the trigger's checks; the
          // fake's unscripted server time may refuse the trigger after that.
          KRString name = u"Orders_track_insert";
          // A refusal is acceptable because the expectations concern the held description and not
          // the trigger. An exception of another type still fails the test.
          try {
            t.CreateInsertTrigger(name, 0);
          } catch (const CKRMSSQLException&) {
          }
        }}),
    [](const ::testing::TestParamInfo<HeldDescriptionCase>& info) { return info.param.name; });

TEST_F(LiveChangeTest, AnAddedKeyJoinsTheHeldDescriptionWithoutReplacingIt) {
  Start(true);
  auto table = OpenOrders();
  CKRTableInfo* info = table->GetTableInfo();
  // A key of the held description itself, added to the live table again.
  auto* key = static_cast<CKRMSSQLForeignKeyInfo*>(info->GetForeignKeys()[0]);
  server.ClearLog();
  CKRMSSQLDatabaseInfo database;
  // The key to add needs a description in which its referenced table can be found, so a copy of
  // Orders and a hand-made Customers are put together into one scratch database.
  CKRMSSQLTableInfo* copy = new CKRMSSQLTableInfo(*static_cast<CKRMSSQLTableInfo*>(info), 0);
  database.AddTable(copy);
  auto* customers = new CKRMSSQLTableInfo();
  customers->SetName(u"Customers");
  customers->SetSrcName(u"Customers");
  database.AddTable(customers);
  auto* id = new CKRMSSQLFieldInfo();
  id->SetName(u"Id");
  id->SetSrcName(u"Id");
  customers->AddField(id);
  auto* copied = static_cast<CKRMSSQLForeignKeyInfo*>(copy->GetForeignKeys()[0]);
  // The order matters: Customers is in the database and has its Id field before its ID is taken,
  // and UpdateFieldIDs runs last, once the key refers to its new table.
  copied->SetRefTableID(customers->GetID());
  copied->UpdateFieldIDs();
  EXPECT_EQ(table->AddForeignKeyEx(copied, 0), 1);
  EXPECT_EQ(info->GetName(), u"Orders");
  EXPECT_EQ(key->GetName(), u"FK_Orders_Customers");
  // The held description is counted before GetTableInfo is called again. It shows 1 + 1 = 2 keys,
  // while the new call shows 1, as many as the fake server is scripted to report.
  EXPECT_EQ(info->GetForeignKeyCount(), 2);
  EXPECT_EQ(table->GetTableInfo()->GetForeignKeyCount(), 1);
}

// What an index change sends on a newer server.
struct IndexChangeCase {
  const char* name;
  // Place in the loaded table: 0 is PK_Orders and 1 is UX_Orders_Code, the order in which
  // OrdersIndexes lists them.
  int position;
  int (*change)(CKRIndex&);
  // The complete texts in order of arrival. An empty list demands that not even the constraint
  // lookup was sent.
  std::vector<KRString> sent;
};

void PrintTo(const IndexChangeCase& c, std::ostream* os) { *os << c.name; }

class IndexChangeTest : public LiveTableTest, public ::testing::WithParamInterface<IndexChangeCase> {};

TEST_P(IndexChangeTest, KeepsTheNameOrTakesExactlyTheGivenOneAndSendsNothingForNoChange) {
  const IndexChangeCase& c = GetParam();
  Start(true);
  auto table = OpenOrders();
  // Loading the table sends queries of its own, so the log is emptied between the opening and the
  // change.
  server.ClearLog();
  // The result is 1 even where nothing had to be changed, so the texts alone tell a change from no
  // change.
  EXPECT_EQ(c.change(*table->GetIndex(c.position)), 1);
  EXPECT_EQ(Sent(), c.sent);
}

// The fixture answers the constraint lookup for PK_Orders but scripts no row for UX_Orders_Code,
// so the first is dropped with DROP CONSTRAINT and the second with DROP INDEX. SetUnique(0) on the
// primary key still sends a batch, which rebuilds the same clustered key under its own name. The
// scripted fill factor 80 is carried into the new index, while the key's 0 adds no WITH clause.
INSTANTIATE_TEST_SUITE_P(
    LiveChange, IndexChangeTest,
    ::testing::Values(
        IndexChangeCase{"UniqueOfThePrimaryKeyIsNoChange", 0, [](CKRIndex& i) { return i.SetUnique(1, 0); }, {}},
        IndexChangeCase{"PrimaryKeyOfThePrimaryKeyIsNoChange", 0, [](CKRIndex& i) { return i.SetPrimaryKey(1, 0); },
                        {}},
        IndexChangeCase{"TheSameNameIsNoChange", 1, [](CKRIndex& i) { return i.SetIndexName(u"UX_Orders_Code", 0); },
                        {}},
        IndexChangeCase{"NewNameAsGiven",
                        1,
                        [](CKRIndex& i) { return i.SetIndexName(u"IX_New", 0); },
                        {KeyConstraintLookup(u"UX_Orders_Code"),
                         u"SET XACT_ABORT ON; BEGIN TRAN; DROP INDEX [UX_Orders_Code] ON [sales].[Orders]; CREATE  "
                         u"UNIQUE  NONCLUSTERED  INDEX [IX_New] ON [sales].[Orders] ([Code] ) WITH ( FILLFACTOR = "
                         u"80); COMMIT TRAN;"}},
        IndexChangeCase{"PrimaryKeyKeepsItsName",
                        0,
                        [](CKRIndex& i) { return i.SetUnique(0, 0); },
                        {KeyConstraintLookup(u"PK_Orders"),
                         u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT [PK_Orders]; "
                         u"ALTER TABLE [sales].[Orders] ADD CONSTRAINT  [PK_Orders]  PRIMARY KEY  CLUSTERED  ([Id]); "
                         u"COMMIT TRAN;"}}),
    [](const ::testing::TestParamInfo<IndexChangeCase>& info) { return info.param.name; });

// The older DROP INDEX names table and index without the schema, and the fill factor follows WITH
// without parentheses. The cleared uniqueness shows in the UNIQUE word missing from the CREATE.
TEST_F(LiveChangeTest, TheTwoThousandGenerationDropsAndCreatesIndexesInItsOwnSyntax) {
  Start(false);
  auto table = OpenOrders();
  server.ClearLog();
  ASSERT_EQ(table->GetIndex(1)->SetUnique(0, 0), 1);
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        KeyConstraintLookup(u"UX_Orders_Code"),
                        u"SET XACT_ABORT ON; BEGIN TRAN; DROP INDEX [Orders].[UX_Orders_Code]; CREATE  NONCLUSTERED  "
                        u"INDEX [UX_Orders_Code] ON [sales].[Orders] ([Code] ) WITH FILLFACTOR = 80; COMMIT TRAN;"}));
  server.ClearLog();
  ASSERT_EQ(table->RemoveIndex(u"UX_Orders_Code", 0), 1);
  // Looks at the last text alone, because the removal may ask the constraint lookup first.
  EXPECT_EQ(Sent().back(), u"DROP INDEX [Orders].[UX_Orders_Code]");
}

// An enabled key over rows it was never checked against is added again
// unchecked and stays enabled; a disabled one also stays disabled.
struct TrustCase {
  const char* name;
  // Both flags go into the scripted is_disabled and is_not_trusted columns of the key.
  bool disabled;
  bool notTrusted;
  // One text for the whole change: with XACT_ABORT ON a failed ADD rolls the DROP back, so the
  // table does not lose its key.
  KRString sent;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class KeyTrustTest : public LiveTableTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(KeyTrustTest, IsKeptWhenTheKeyIsAddedAgain) {
  const TrustCase& c = GetParam();
  Start(true);
  // Start has already scripted this query, and this answer has to replace that one before
  // OpenOrders reads the keys. The 1 and 0 after the id are the delete and update actions, which
  // come back in the batch as ON DELETE CASCADE and ON UPDATE NO ACTION.
  server.On(kCatalogForeignKeys, CatalogForeignKeys({{u"FK_Orders_Customers", 901, 1, 0, c.disabled, c.notTrusted,
                                                       u"sales", u"Customers", u"CustomerId", u"Id"}}));
  auto table = OpenOrders();
  server.ClearLog();
  // A rename drops the key and adds it under the new name, the step at which its unchecked state
  // could get lost.
  table->GetForeignKey(0)->SetForeignKeyName(u"FK_Orders_Customer", 0);
  EXPECT_EQ(Sent(), std::vector<KRString>{c.sent});
}

// WITH NOCHECK leaves the existing rows unchecked but the new key enabled. The disabled case
// therefore needs the NOCHECK CONSTRAINT statement after the ADD, inside the same transaction.
INSTANTIATE_TEST_SUITE_P(
    LiveChange, KeyTrustTest,
    ::testing::Values(
        TrustCase{"Trusted", false, false,
                  u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT [FK_Orders_Customers]; "
                  u"ALTER TABLE [sales].[Orders] ADD CONSTRAINT [FK_Orders_Customer] FOREIGN KEY ([CustomerId]) "
                  u"REFERENCES [sales].[Customers] ( [Id] ) ON UPDATE NO ACTION ON DELETE CASCADE; COMMIT "
                  u"TRAN;"},
        TrustCase{"EnabledButNotTrusted", false, true,
                  u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT [FK_Orders_Customers]; "
                  u"ALTER TABLE [sales].[Orders] WITH NOCHECK ADD CONSTRAINT [FK_Orders_Customer] FOREIGN KEY "
                  u"([CustomerId]) REFERENCES [sales].[Customers] ( [Id] ) ON UPDATE NO ACTION ON DELETE "
                  u"CASCADE; COMMIT TRAN;"},
        TrustCase{"Disabled", true, true,
                  u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT [FK_Orders_Customers]; "
                  u"ALTER TABLE [sales].[Orders] WITH NOCHECK ADD CONSTRAINT [FK_Orders_Customer] FOREIGN KEY "
                  u"([CustomerId]) REFERENCES [sales].[Customers] ( [Id] ) ON UPDATE NO ACTION ON DELETE "
                  u"CASCADE; ALTER TABLE [sales].[Orders] NOCHECK CONSTRAINT [FK_Orders_Customer]; COMMIT TRAN;"}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return info.param.name; });

}  // namespace
}  // namespace krtest
