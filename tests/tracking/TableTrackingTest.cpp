/*
 * Loads one table from scripted catalog answers and checks what it then says about its key and
 * which trigger statements it sends. The fixture opens the connection, scripts the answers,
 * creates the catalog and the table from them, and clears the log, so a test sees just its own
 * statements. One test reads the protected key and time-mark methods through OpenTable. The other
 * drives the trigger operations through a CKRTable reference and reads the server's log.
 */
#include <gtest/gtest.h>

#include "TrackingTestSupport.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"

namespace {

using krtest::ResultSet;

// A live table with its protected key and time-mark operations in reach.
struct OpenTable : CKRMSSQLTable {
  using CKRMSSQLTable::GetDiffDateTime;
  using CKRMSSQLTable::GetFullHistoryTableName;
  using CKRMSSQLTable::GetPKData;
  using CKRMSSQLTable::GetPKFieldsWhere;
};

// The live table [sales].[Codes] keyed by Id (INT) and Code (NVARCHAR(10)),
// loaded from the scripted catalog answers.
class TableTracking : public trackingtest::TrackingTest {
 protected:
  // The answers have to be scripted before the two Create calls, because loading the table is what
  // asks for them.
  void SetUp() override {
    TrackingTest::SetUp();
    server.OnMatch([](const KRString& s) { return kr::StartsWith(s, u"SELECT infoColumn.DATA_TYPE"); },
                   ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                                       u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE",
                                       u"DATETIME_PRECISION", u"is_identity", u"seed_value", u"increment_value"})
                       .TextRow({u"int", u"Id", u"NO", u"0", u"", u"10", u"0", u"0", u"0", u"0", u"0"})
                       .TextRow({u"nvarchar", u"Code", u"NO", u"10", u"", u"0", u"0", u"0", u"0", u"0", u"0"})
                       .TextRow({u"nvarchar", u"Note", u"YES", u"50", u"", u"0", u"0", u"0", u"0", u"0", u"0"}));
    // The catalog views of newer servers: the same two-column primary key.
    server.OnMatch([](const KRString& s) { return kr::Contains(s, u"sys.index_columns"); },
                   ResultSet::Columns({u"index_name", u"index_id", u"index_type", u"is_primary_key", u"is_unique",
                                       u"is_unique_constraint", u"fill_factor", u"filter_definition", u"is_disabled",
                                       u"key_ordinal", u"is_descending_key", u"is_included_column", u"column_name"})
                       .TextRow({u"PK_Codes", u"1", u"1", u"1", u"1", u"0", u"0", u"", u"0", u"1", u"0", u"0", u"Id"})
                       .TextRow({u"PK_Codes", u"1", u"1", u"1", u"1", u"0", u"0", u"", u"0", u"2", u"0", u"0",
                                 u"Code"}));
    server.OnMatch([](const KRString& s) { return kr::Contains(s, u"sys.foreign_key_columns"); },
                   ResultSet::Columns({u"fk_name", u"fk_id"}));
    // The same key, PK_Codes over Id and then Code, is scripted in each shape of index answer:
    // here with the key columns in one comma-separated text, below with a row for each column. The
    // expected texts therefore do not depend on which query the load uses.
    server.OnMatch([](const KRString& s) { return kr::Contains(s, u"sp_helpindex"); },
                   ResultSet::Columns({u"index_name", u"index_description", u"index_keys"})
                       .TextRow({u"PK_Codes", u"clustered, unique, primary key located on PRIMARY", u"Id, Code"}));
    server.OnMatch([](const KRString& s) { return kr::Contains(s, u"sp_indexes_rowset"); },
                   ResultSet::Columns({u"INDEX_NAME", u"COLUMN_NAME", u"UNIQUE", u"PRIMARY_KEY", u"CLUSTERED",
                                       u"FILL_FACTOR"})
                       .TextRow({u"PK_Codes", u"Id", u"1", u"1", u"1", u"0"})
                       .TextRow({u"PK_Codes", u"Code", u"1", u"1", u"1", u"0"}));
    catalog.Create(connection.get());
    table.Create(&catalog, u"Codes", u"sales", 0);
    // Drops the load's queries from the log; the count of seven statements further down relies on
    // it.
    server.ClearLog();
  }

  // Declared before the table, which receives its address, so the table is destroyed first.
  CKRMSSQLTableSet catalog;
  OpenTable table;
};

TEST_F(TableTracking, KeyTextsComeFromTheLoadedTable) {
  ASSERT_EQ(table.GetFieldCount(), 3);
  EXPECT_EQ(table.GetPKData(u"inserted"),
            u"N'<Id>'+CAST (inserted.[Id] AS NVARCHAR(11))+N'</Id>'+N'<Code>'+REPLACE(REPLACE(REPLACE(CAST "
            u"(inserted.[Code] AS NVARCHAR(10)) COLLATE Latin1_General_BIN2,N'&',N'&amp;'),N'<',N'&lt;'),N'>',"
            u"N'&gt;')+N'</Code>'");
  // Note is loaded as the third field but belongs to no key, so neither this pairing nor the key
  // text above names it.
  EXPECT_EQ(table.GetPKFieldsWhere(), u"deleted.[Id] = inserted.[Id] AND deleted.[Code] = inserted.[Code]");
  // The host clock stands at 12:00:00 and the server answers 11:58:30, hence 90 seconds.
  EXPECT_EQ(table.GetDiffDateTime(), u"DATEADD(second, 90, getdate())");
  EXPECT_EQ(table.GetFullHistoryTableName(), u"[sales].[history_store]");
}

TEST_F(TableTracking, TriggerOperationsThroughTheBase) {
  CKRTable& base = table;
  KRString name = u"trk_codes";
  base.CreateInsertTrigger(name, 0);
  base.CreateUpdateTrigger(name, 1);
  base.CreateDeleteTrigger(name, 0);
  base.DropTrigger(name);
  std::vector<KRString> sent = SentTriggers();
  ASSERT_EQ(sent.size(), 4u);
  // Three triggers with one preparation each make six, and the drop, which has no preparation, is
  // the seventh.
  EXPECT_EQ(Sent().size(), 7u);  // each trigger after the store's preparation
  EXPECT_TRUE(kr::StartsWith(sent[0], u"CREATE TRIGGER [sales].[trk_codes] ON [sales].[Codes] AFTER INSERT AS"));
  EXPECT_TRUE(kr::StartsWith(sent[1], u"ALTER TRIGGER [sales].[trk_codes] ON [sales].[Codes] FOR UPDATE AS"));
  EXPECT_TRUE(kr::StartsWith(sent[2], u"CREATE TRIGGER [sales].[trk_codes] ON [sales].[Codes] AFTER DELETE AS"));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(sent[i].find(u"SET @tbl_name = N'Codes';"), KRString::npos);
    EXPECT_NE(sent[i].find(u"[sales].[history_store]"), KRString::npos);
  }
  // Compares the end alone, since the existence check comes first in the same statement.
  EXPECT_TRUE(kr::EndsWith(sent[3], u"DROP TRIGGER [sales].[trk_codes]"));

  // No row is scripted for the query yet, so the answer is 0; the row added next turns it into 1.
  EXPECT_EQ(base.IsExistTrigger(name), 0);
  server.On(kr::TriggerExistsQuery(name, u"sales"), ResultSet::Columns({u"name"}).TextRow({name}));
  EXPECT_EQ(base.IsExistTrigger(name), 1);
}

}  // namespace
