/*
 * Checks how a table's indexes and foreign keys are read from catalog rows and which statements a
 * change sends back. A test sets result rows for exact statement texts, opens the Orders table,
 * and then compares either the objects built from the rows or the log of sent statements. The rows
 * must be set before OpenOrders, which does the reading. Tests of a change clear the log after
 * opening, so that it holds the change's own statements.
 */
#include <gtest/gtest.h>

#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/LiveTableFixture.h"
#include "model/KRForeignKeyFieldInfo.h"

// The live table's indexes and keys as the catalog views of newer servers
// report them, and what a change of them writes back.

namespace krtest {
namespace {

class CatalogViewsTest : public LiveTableTest {};

// An index over a column whose name holds a comma and parentheses, a
// descending key column, two included columns and a filter; a disabled one.
ResultSet RichIndexes() {
  // One row stands for one column of an index, so these six rows make three indexes. After the
  // name come the index id, the type (1 clustered, 2 nonclustered), the primary key, unique and
  // unique constraint flags, the fill factor, the filter, the disabled flag, the key position, the
  // descending and included flags and the column name. Included columns have key position 0. The
  // ids skip 2, which shows that GetIndex counts positions and not ids.
  return CatalogIndexes({
      {u"PK_Orders", 1, 1, true, true, false, 0, nullptr, false, 1, false, false, u"Id"},
      {u"IX_Orders_Note", 3, 2, false, false, false, 90, u"([Note] IS NOT NULL)", false, 1, false, false, u"a, b"},
      {u"IX_Orders_Note", 3, 2, false, false, false, 90, u"([Note] IS NOT NULL)", false, 2, true, false, u"x(-)"},
      {u"IX_Orders_Note", 3, 2, false, false, false, 90, u"([Note] IS NOT NULL)", false, 0, false, true, u"Code"},
      {u"IX_Orders_Note", 3, 2, false, false, false, 90, u"([Note] IS NOT NULL)", false, 0, false, true, u"Created"},
      {u"UQ_Orders_Code", 4, 2, false, true, true, 0, nullptr, true, 1, false, false, u"Code"},
  });
}

TEST_F(CatalogViewsTest, IndexesKeepEveryColumnWithItsDirectionIncludedColumnsFilterAndFlags) {
  Start(true);
  server.On(kCatalogIndexes, RichIndexes());
  auto table = OpenOrders();
  ASSERT_EQ(table->GetIndexCount(), 3);
  auto* note = static_cast<CKRMSSQLIndexInfo*>(table->GetIndex(1)->GetIndexInfo());
  EXPECT_EQ(table->GetIndexName(1), u"IX_Orders_Note");
  // Two and not four: the included columns Code and Created are kept apart from the key columns.
  // The assertion also stops the test before a missing field is used.
  ASSERT_EQ(note->GetIndexFieldCount(), 2);
  // A name with a comma must stay one field; reading the keys from a comma-separated list would
  // cut it in two.
  EXPECT_EQ(note->GetIndexField(0)->GetFieldName(), u"a, b");
  // GetOrder is the reverse of the row's descending flag: 1 for ascending here, 0 for the
  // descending column below.
  EXPECT_EQ(static_cast<CKRMSSQLIndexFieldInfo*>(note->GetIndexField(0))->GetOrder(), 1);
  // The "(-)" is part of the name, although sp_helpindex marks descending columns the same way.
  // The direction must come from the flag alone.
  EXPECT_EQ(note->GetIndexField(1)->GetFieldName(), u"x(-)");
  EXPECT_EQ(static_cast<CKRMSSQLIndexFieldInfo*>(note->GetIndexField(1))->GetOrder(), 0);
  EXPECT_EQ(note->GetIncludedFields(), (KRStringList{u"Code", u"Created"}));
  EXPECT_EQ(note->GetFilter(), u"([Note] IS NOT NULL)");
  EXPECT_EQ(note->GetFillFactor(), 90);
  EXPECT_EQ(note->GetClustered(), 0);
  EXPECT_EQ(note->GetUnique(), 0);
  EXPECT_EQ(note->GetDisabled(), 0);
  auto* unique = static_cast<CKRMSSQLIndexInfo*>(table->GetIndex(2)->GetIndexInfo());
  EXPECT_EQ(unique->GetUniqueConstraint(), 1);
  EXPECT_EQ(unique->GetUnique(), 1);
  EXPECT_EQ(unique->GetDisabled(), 1);
  EXPECT_EQ(static_cast<CKRMSSQLIndexInfo*>(table->GetIndex(0)->GetIndexInfo())->GetClustered(), 1);
}

// sys.indexes has filter_definition from the 2008 generation on; a 2005
// server reads the same statement with NULL in its place.
struct FilterCase {
  const char* name;
  const char16_t* productVersion;
  // Whether the expected statement reads i.filter_definition or puts NULL in its place.
  bool filters;
};
// Found by GoogleTest through the argument's type, so a failure prints the case name and not the
// bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class IndexFilterByGeneration : public LiveTableTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(IndexFilterByGeneration, ReadsTheFilterOnlyWhereTheServerHasIt) {
  const FilterCase& c = GetParam();
  // Set before Start, so that this case's version is already there for whatever the start asks of
  // the server.
  server.On(kServerPropertiesQuery, ResultSet::Columns({u"product_version", u"engine_edition"})
                                        .Row({Variant::Bstr(c.productVersion), Variant::I4(3)}));
  Start(true);
  const KRString statement =
      c.filters ? kCatalogIndexes : kr::Replaced(kCatalogIndexes, u"i.filter_definition", u"NULL AS filter_definition");
  if (!c.filters) {
    // Proves that the replacement found its text. Had kCatalogIndexes been worded differently,
    // both statements would be equal and the 2005 case would check nothing of its own.
    ASSERT_NE(statement, kCatalogIndexes);
  }
  server.On(statement, OrdersIndexes());
  auto table = OpenOrders();
  const std::vector<KRString> sent = Sent();
  // Stops the test before sent[1] is read from a log that is too short.
  ASSERT_GE(sent.size(), 2u);
  // The index statement is expected second in the log, so another statement sent ahead of it
  // breaks this check.
  EXPECT_EQ(sent[1], statement);
  EXPECT_EQ(table->GetIndexCount(), 2);
}

// The last argument names the tests after the case. GoogleTest needs these names to be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Generations, IndexFilterByGeneration,
                         ::testing::Values(FilterCase{"sql2005", u"9.00.5000.00", false},
                                           FilterCase{"sql2008", u"10.0.1600.22", true},
                                           FilterCase{"sql2019", u"15.0.2000.5", true}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(CatalogViewsTest, AReCreatedIndexKeepsItsDirectionIncludedColumnsAndFilter) {
  Start(true);
  server.On(kCatalogIndexes, RichIndexes());
  auto table = OpenOrders();
  server.ClearLog();
  ASSERT_EQ(table->GetIndex(1)->SetUnique(1, 0), 1);
  // The lookup comes first and decides how the index is dropped; this test sets no rows for it,
  // and DROP INDEX follows. With XACT_ABORT ON a run-time error in the CREATE rolls back the DROP
  // too, so the old index survives. Texts are compared whole, double blanks included.
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        KeyConstraintLookup(u"IX_Orders_Note"),
                        u"SET XACT_ABORT ON; BEGIN TRAN; DROP INDEX [IX_Orders_Note] ON [sales].[Orders]; CREATE  "
                        u"UNIQUE  NONCLUSTERED  INDEX [IX_Orders_Note] ON [sales].[Orders] ([a, b],[x(-)] DESC ) "
                        u"INCLUDE ([Code],[Created]) WHERE ([Note] IS NOT NULL) WITH ( FILLFACTOR = 90); COMMIT "
                        u"TRAN;"}));
}

TEST_F(CatalogViewsTest, AUniqueConstraintStaysAConstraintAndADisabledIndexStaysDisabled) {
  Start(true);
  server.On(kCatalogIndexes, RichIndexes());
  // With a row for this lookup the index counts as a constraint, so the change goes through ALTER
  // TABLE and not DROP INDEX.
  server.On(KeyConstraintLookup(u"UQ_Orders_Code"), ResultSet::Columns({u"name"}).TextRow({u"UQ_Orders_Code"}));
  auto table = OpenOrders();
  server.ClearLog();
  ASSERT_EQ(table->GetIndex(2)->SetIndexName(u"UQ_Code", 0), 1);
  // DISABLE has to follow ADD CONSTRAINT, because a newly added constraint is enabled, and it must
  // use the new name. The fill factor of 0 adds no WITH clause, unlike the 90 in the test above.
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        KeyConstraintLookup(u"UQ_Orders_Code"),
                        u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP CONSTRAINT "
                        u"[UQ_Orders_Code]; ALTER TABLE [sales].[Orders] ADD CONSTRAINT  [UQ_Code]  UNIQUE  "
                        u"NONCLUSTERED  ([Code]); ALTER INDEX [UQ_Code] ON [sales].[Orders] DISABLE; COMMIT TRAN;"}));
  // The object in memory takes the new name as well, although the reload argument was 0.
  EXPECT_EQ(table->GetIndex(2)->GetIndexName(), u"UQ_Code");
}

TEST_F(CatalogViewsTest, ForeignKeysKeepTheirPairsInOrderReferencedSchemaActionsAndTrust) {
  Start(true);
  // After the key's name and id come the delete action, the update action, the disabled and not
  // trusted flags, the referenced schema and table, and the column pair. Actions are 0 none, 1
  // cascade, 2 set null, 3 set default, so "3, 2" means set default on delete and set null on
  // update.
  server.On(kCatalogForeignKeys,
            CatalogForeignKeys({
                {u"FK_Orders_Customers", 901, 3, 2, false, true, u"crm", u"Customers", u"CustomerRegion", u"Region"},
                {u"FK_Orders_Customers", 901, 3, 2, false, true, u"crm", u"Customers", u"CustomerId", u"Id"},
                {u"FK_Orders_Parent", 902, 0, 1, true, true, u"sales", u"Orders", u"ParentId", u"Id"},
            }));
  auto table = OpenOrders();
  ASSERT_EQ(table->GetForeignKeyCount(), 2);
  CKRForeignKey& customers = *table->GetForeignKey(0);
  EXPECT_EQ(customers.GetForeignKeyName(), u"FK_Orders_Customers");
  EXPECT_EQ(customers.GetActionDelete(), FA_SET_DEFAULT);
  EXPECT_EQ(customers.GetActionUpdate(), FA_SET_NULL);
  ASSERT_EQ(customers.GetFieldCount(), 2);
  // CustomerRegion comes first as in the rows; sorting by name would put CustomerId ahead of it.
  EXPECT_EQ(customers.GetForeignKeyFieldInfo(0)->GetFieldName(), u"CustomerRegion");
  EXPECT_EQ(customers.GetForeignKeyFieldInfo(0)->GetRefFieldName(), u"Region");
  EXPECT_EQ(customers.GetForeignKeyFieldInfo(1)->GetFieldName(), u"CustomerId");
  auto* info = static_cast<CKRMSSQLForeignKeyInfo*>(customers.GetForeignKeyInfo());
  EXPECT_EQ(info->GetRefTableName(), u"Customers");
  EXPECT_EQ(info->GetEnforceIntegrity(), 1);
  EXPECT_EQ(info->GetNotTrusted(), 1);
  CKRForeignKey& parent = *table->GetForeignKey(1);
  EXPECT_EQ(parent.GetActionDelete(), FA_DEFAULT);
  EXPECT_EQ(parent.GetActionUpdate(), FA_CASCADE);
  // The disabled flag is reversed here: true in the row for FK_Orders_Parent gives 0, false for
  // the other key gives 1.
  EXPECT_EQ(static_cast<CKRMSSQLForeignKeyInfo*>(parent.GetForeignKeyInfo())->GetEnforceIntegrity(), 0);
}

// The 2000 generation has no catalog views: its procedures stay.
TEST_F(CatalogViewsTest, TheTwoThousandGenerationReadsThroughItsProcedures) {
  Start(false);
  auto table = OpenOrders();
  const std::vector<KRString> sent = Sent();
  for (const KRString& text : sent) EXPECT_FALSE(kr::Contains(text, u"sys.")) << kr::ToUtf8(text);
  // Searched for anywhere in the log, so the order of the three procedures' statements is left
  // open.
  EXPECT_NE(std::find(sent.begin(), sent.end(), kHelpIndex), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), kForeignKeyRows), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), kHelpConstraint), sent.end());
  EXPECT_EQ(table->GetIndexCount(), 2);
  EXPECT_EQ(table->GetForeignKeyCount(), 1);
}

}  // namespace
}  // namespace krtest
