/*
 * Checks that the computed flag of a column survives from the server's reply to the field object
 * and its description, and that such a column is not created from a description. The fixture
 * scripts replies for two server generations, chosen by the newer argument, and each test opens
 * the table through OpenComputed before it reads fields. The tests then compare flags, or search
 * the log of sent statements for what must or must not be there.
 */
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "catalog/KRMSSQLField.h"
#include "catalog/LiveTableFixture.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtest {
namespace {

// sales.Orders scripted as (Id INT identity, Qty INT, Total AS Qty*2): the
// server tells a computed column only when asked, and refuses any value for
// it (Msg 271), so the load must ask.
class ComputedColumnTest : public LiveTableTest {
 protected:
  void ScriptComputedOrders(bool newer) {
    if (newer) {
      // The reply is tied to the statement kColumns2005. Identity data and the computed flag come
      // in the same rows, and only Total has 1 in the last cell.
      server.On(kColumns2005,
                ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                                    u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION",
                                    u"is_identity", u"seed_value", u"increment_value", u"is_computed"})
                    .TextRow({u"int", u"Id", u"NO", u"", u"", u"10", u"0", u"", u"1", u"1", u"1", u"0"})
                    .TextRow({u"int", u"Qty", u"YES", u"", u"", u"10", u"0", u"", u"", u"", u"", u"0"})
                    .TextRow({u"int", u"Total", u"YES", u"", u"", u"10", u"0", u"", u"", u"", u"", u"1"}));
      return;
    }
    // This reply has no identity columns; seed and increment come from the second reply below.
    server.On(kColumns2000,
              ResultSet::Columns({u"TABLE_NAME", u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE",
                                  u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT", u"NUMERIC_PRECISION",
                                  u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_computed"})
                  .TextRow({u"Orders", u"int", u"Id", u"NO", u"", u"", u"10", u"0", u"", u"0"})
                  .TextRow({u"Orders", u"int", u"Qty", u"YES", u"", u"", u"10", u"0", u"", u"0"})
                  .TextRow({u"Orders", u"int", u"Total", u"YES", u"", u"", u"10", u"0", u"", u"1"}));
    // The flag appears here too, as col_iscomputed, and agrees with is_computed above: 1 for
    // Total, 0 for the others.
    server.On(kHelpColumns, ResultSet::Columns({u"col_id", u"col_name", u"col_basetypename", u"col_null", u"col_len",
                                                u"col_prec", u"col_scale", u"text", u"col_seed", u"col_increment",
                                                u"col_iscomputed"})
                                .TextRow({u"1", u"Id", u"int", u"0", u"4", u"10", u"0", u"", u"1", u"1", u"0"})
                                .TextRow({u"2", u"Qty", u"int", u"1", u"4", u"10", u"0", u"", u"0", u"0", u"0"})
                                .TextRow({u"3", u"Total", u"int", u"1", u"4", u"10", u"0", u"", u"0", u"0", u"1"}));
  }

  std::unique_ptr<CKRMSSQLTable> OpenComputed(bool newer) {
    // The order matters: the server generation is chosen first, and the replies must be in place
    // before OpenOrders, which already sends the column statements.
    Start(newer);
    ScriptComputedOrders(newer);
    auto table = OpenOrders();
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void. Tests that rely on the count assert it again.
    EXPECT_EQ(table->GetFieldCount(), 3);
    return table;
  }

  static int Computed(CKRMSSQLTable& table, int position) {
    // Positions count from 0 in the scripted row order: 0 is Id, 1 is Qty, 2 is Total. The cast is
    // unchecked, so the position must exist.
    return static_cast<CKRMSSQLField*>(table.GetField(position))->GetComputed();
  }
};

TEST_F(ComputedColumnTest, TableLoadOfNewerServersReadsTheFlagAndTheDescriptionKeepsIt) {
  auto table = OpenComputed(true);
  // Guards the index on the next line, which would be undefined on an empty log.
  ASSERT_FALSE(Sent().empty());
  EXPECT_EQ(Sent()[0], kColumns2005);
  ASSERT_EQ(table->GetFieldCount(), 3);
  EXPECT_EQ(Computed(*table, 0), 0);
  EXPECT_EQ(Computed(*table, 1), 0);
  EXPECT_EQ(Computed(*table, 2), 1);
  // From here the flag is followed out of the field objects into the table's description, where
  // columns are found by name.
  auto* info = dynamic_cast<CKRMSSQLTableInfo*>(table->GetTableInfo());
  ASSERT_NE(info, nullptr);
  auto* total = dynamic_cast<CKRMSSQLFieldInfo*>(info->GetFieldByName(u"Total"));
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->GetComputed(), 1);
  EXPECT_EQ(dynamic_cast<CKRMSSQLFieldInfo*>(info->GetFieldByName(u"Qty"))->GetComputed(), 0);
  // Copies and conversions of the description keep it.
  EXPECT_EQ(CKRMSSQLFieldInfo(*total).GetComputed(), 1);
  // Conversion is a separate path from the copy constructor tested above, so it is checked on a
  // fresh object.
  CKRMSSQLFieldInfo converted;
  converted.ConvertCustomStructure(total);
  EXPECT_EQ(converted.GetComputed(), 1);
}

TEST_F(ComputedColumnTest, TableLoadOfThe2000GenerationReadsTheFlag) {
  auto table = OpenComputed(false);
  ASSERT_FALSE(Sent().empty());
  // Shows that the older statement was used, so the flags below come by the route of that
  // generation.
  EXPECT_EQ(Sent()[0], kColumns2000);
  ASSERT_EQ(table->GetFieldCount(), 3);
  EXPECT_EQ(Computed(*table, 1), 0);
  EXPECT_EQ(Computed(*table, 2), 1);
}

// The reading of one column (after a change with reload) asks as well.
TEST_F(ComputedColumnTest, SingleColumnReadOfNewerServersReadsTheFlag) {
  auto table = OpenComputed(true);
  for (const char16_t* name : {u"Qty", u"Total"}) {
    const KRString column = name;
    // Matched by fragments instead of the full text: the start of the statement, the column's name
    // and the IsComputed request. A read that stopped asking for the flag would find no reply
    // here.
    server.OnMatch(
        [column](const KRString& t) {
          return kr::StartsWith(t, u"SELECT infoColumn.DATA_TYPE") &&
                 kr::Contains(t, u"COLUMN_NAME = N'" + column + u"'") &&
                 kr::Contains(t, u"infoColumn.COLUMN_NAME, 'IsComputed') AS is_computed FROM");
        },
        ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                            u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION",
                            u"is_identity", u"seed_value", u"increment_value", u"is_computed"})
            .TextRow({u"int", column, u"YES", u"", u"", u"10", u"0", u"", u"", u"", u"", column == u"Total" ? u"1" : u"0"}));
  }
  CKRMSSQLField total;
  // Reads the column at position 2 into a field object of its own, apart from those the table
  // holds. The name is checked first, to show that the flag belongs to Total.
  total.Create(table.get(), 2);
  EXPECT_EQ(total.GetFieldName(), u"Total");
  EXPECT_EQ(total.GetComputed(), 1);
  CKRMSSQLField plain;
  plain.Create(table.get(), 1);
  EXPECT_EQ(plain.GetFieldName(), u"Qty");
  EXPECT_EQ(plain.GetComputed(), 0);
}

TEST_F(ComputedColumnTest, SingleColumnReadOfThe2000GenerationReadsTheFlag) {
  auto table = OpenComputed(false);
  // No further replies are scripted: those registered by OpenComputed also have to serve the
  // single column read.
  CKRMSSQLField total;
  total.Create(table.get(), 2);
  EXPECT_EQ(total.GetFieldName(), u"Total");
  EXPECT_EQ(total.GetComputed(), 1);
  CKRMSSQLField plain;
  plain.Create(table.get(), 1);
  EXPECT_EQ(plain.GetComputed(), 0);
}

// The description does not hold the expression: a computed column must not
// come out as a plain one, so its creation is refused before anything is sent.
TEST_F(ComputedColumnTest, CreatingAComputedColumnFromADescriptionIsRefused) {
  auto table = OpenComputed(true);
  CKRMSSQLDatabaseInfo database;
  CKRMSSQLTableInfo* copy = catalogtest::AddTable(database, u"Copy", u"sales");
  // Qty is an ordinary selected column, so the refusal below can only be due to Total.
  catalogtest::AddColumn(copy, u"Qty", u"INT", 0, 1)->SetSelected(1);
  CKRMSSQLFieldInfo* total = catalogtest::AddColumn(copy, u"Total", u"INT", 0, 1);
  total->SetComputed(1);
  total->SetSelected(1);
  // Drops the statements sent while the table was opened, so the searches below see only what the
  // creation attempts send.
  server.ClearLog();
  CKRMSSQLException refused = CatchMSSQL([&] { catalog->AddTableEx(copy, 0); });
  // The message has to name the offending column, in brackets.
  EXPECT_NE(refused.GetErrString().find(u"[Total]"), KRString::npos);
  // Other statements may be sent; what must not appear is the one that creates the table.
  for (const KRString& text : Sent()) EXPECT_EQ(text.find(u"CREATE TABLE"), KRString::npos) << kr::ToUtf8(text);
  // The same description offered to an existing table, which would take an ALTER TABLE. The log
  // was not cleared, so this search covers both attempts.
  CatchMSSQL([&] { table->AddFieldEx(total, 0); });
  for (const KRString& text : Sent()) EXPECT_EQ(text.find(u"ALTER TABLE"), KRString::npos) << kr::ToUtf8(text);
  // Left unselected, the table is made without it.
  total->SetSelected(0);
  server.ClearLog();
  EXPECT_EQ(catalog->AddTableEx(copy, 0), 1);
  ASSERT_FALSE(Sent().empty());
  // Only the last statement is compared, so lookups before it do not matter. Qty alone is in the
  // list: nullable 1 is written as NULL, and length 0 adds nothing after INT.
  EXPECT_EQ(Sent().back(), u"CREATE TABLE [sales].[Copy] ([Qty] INT NULL  ); ");
}

}  // namespace
}  // namespace krtest
