#include <gtest/gtest.h>

#include "TrackingTestSupport.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "data/KRMSSQLRecordset.h"
#include "tracking/KRChangeStatements.h"

namespace {

using krtest::ResultSet;

// sales.P (Id INT PRIMARY KEY, Qty INT, Price MONEY, Total AS Qty*Price) as
// the column load reports it, on the row (1, 2, 3.5, 7).
class ComputedColumnChanges : public trackingtest::TrackingTest {
 protected:
  void SetUp() override {
    TrackingTest::SetUp();
    server.OnMatch(
        [](const KRString& s) { return kr::StartsWith(s, u"SELECT infoColumn.DATA_TYPE") && kr::Contains(s, u"N'P'"); },
        ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                            u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION",
                            u"is_identity", u"seed_value", u"increment_value", u"is_computed"})
            .TextRow({u"int", u"Id", u"NO", u"0", u"", u"10", u"0", u"0", u"0", u"0", u"0", u"0"})
            .TextRow({u"int", u"Qty", u"YES", u"0", u"", u"10", u"0", u"0", u"0", u"0", u"0", u"0"})
            .TextRow({u"money", u"Price", u"YES", u"0", u"", u"19", u"4", u"0", u"0", u"0", u"0", u"0"})
            .TextRow({u"money", u"Total", u"YES", u"0", u"", u"19", u"4", u"0", u"0", u"0", u"0", u"1"}));
    catalog.Create(connection.get());
    table.Create(&catalog, u"P", u"sales", 0);
    server.On(u"[sales].[P]",
              ResultSet::Columns({u"Id", u"Qty", u"Price", u"Total"}).TextRow({u"1", u"2", u"3.5000", u"7.0000"}));
    cursor.Create(&table, 0);
    ASSERT_EQ(cursor.MoveFirst(), 1);
    server.ClearLog();
  }

  CKRMSSQLTableSet catalog;
  CKRMSSQLTable table;
  CKRMSSQLRecordset cursor;
};

// The server refuses any value for a computed column (Msg 271): the script
// neither inserts nor sets it; its value still helps to find the row.
TEST_F(ComputedColumnChanges, ScriptLeavesTheComputedColumnToTheServer) {
  CKRRecordset& base = cursor;
  KRStringList script;
  script.push_back(base.getDiffQuery(QT_INSERT));
  ASSERT_EQ(base.Edit(), 1);
  CKRVariant qty;
  qty.SetText(u"3", DT_NUMBER);
  ASSERT_EQ(base.SetFieldValue(1, &qty), 1);
  script.push_back(base.getDiffQuery(QT_UPDATE));
  script.push_back(base.getDiffQuery(QT_UNUPDATE));
  script.push_back(base.getDiffQuery(QT_DELETE));
  EXPECT_EQ(script[0], u" INSERT INTO [shop].[sales].[P] ([Id],[Qty],[Price]) VALUES (1,2,3.5000)");
  EXPECT_EQ(script[1],
            u"UPDATE [shop].[sales].[P] SET [Id]=1,[Qty]=3,[Price]=3.5000 WHERE [Id] = 1 AND [Qty] = 2 AND "
            u"[Price] = 3.5000 AND [Total] = 7.0000;");
  EXPECT_EQ(script[2],
            u"UPDATE [shop].[sales].[P] SET [Id]=1,[Qty]=2,[Price]=3.5000 WHERE [Id] = 1 AND [Qty] = 3 AND "
            u"[Price] = 3.5000 AND [Total] = 7.0000;");
  // The script runs as one batch (and so reaches the grammar check).
  const KRString batch = kr::Join(script, u"\n");
  EXPECT_EQ(connection->RunSQL(batch), 1);
  EXPECT_EQ(Sent(), std::vector<KRString>{batch});
}

// Nothing left to write besides an identity without value and a computed
// column: no statement at all rather than one the server refuses.
TEST(ComputedChangeStatements, ComputedColumnsAreNeverAssigned) {
  CKRVariant id;
  id.SetText(u"4", DT_NUMBER);
  CKRVariant total;
  total.SetText(u"9", DT_NUMBER);
  CKRVariant oldTotal;
  oldTotal.SetText(u"8", DT_NUMBER);
  const kr::ChangeTarget target{u"", u"dbo", u"T"};
  std::vector<kr::ChangeColumn> columns{{u"Id", u"int", true, nullptr, &id},
                                        {u"Total", u"int", false, &total, &oldTotal, true}};
  EXPECT_EQ(kr::ChangeInsertStatement(target, columns), u"");
  kr::ChangeLiterals literals;
  // Nothing is left to set: no UPDATE, which would otherwise assign Total.
  EXPECT_EQ(kr::ChangeUpdateStatement(target, columns, literals), u"");
  EXPECT_EQ(kr::ChangeReverseUpdateStatement(target, columns, literals), u"");
}

}  // namespace
