/*
 * Checks how a recordset reads the history store in chunks and how it turns its current row into
 * INSERT, DELETE, UPDATE and reverse UPDATE texts. The fixtures script the column answers of a
 * fake server first, build the catalog and the tables from them, and clear the log last, so that a
 * test sees just the statements it causes. RowChanges adds a cursor placed on one row of Codes.
 * Expected statements are compared mostly as whole strings, so column order and spacing count.
 */
#include <gtest/gtest.h>

#include "TrackingTestSupport.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "data/KRMSSQLFilterInfo.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "data/KRMSSQLRecordset.h"

namespace {

using krtest::ResultSet;

// Returns headings without rows, so that each table appends its own. A TextRow must give its
// eleven values in exactly this order.
ResultSet ColumnRows() {
  return ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                             u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION",
                             u"is_identity", u"seed_value", u"increment_value"});
}

// Two live tables of schema sales: the history store, and Codes with an
// identity column Id and a text key code.
class RecordsetChanges : public trackingtest::TrackingTest {
 protected:
  void SetUp() override {
    TrackingTest::SetUp();
    // Both column loads begin with the same text; the table name as an N'...' literal is what
    // sends each one to its own answer. The answers must be in place before the Create calls
    // below.
    server.OnMatch(
        [](const KRString& s) {
          return kr::StartsWith(s, u"SELECT infoColumn.DATA_TYPE") && kr::Contains(s, u"N'history_store'");
        },
        ColumnRows()
            .TextRow({u"datetime", u"timemark", u"NO", u"0", u"", u"0", u"0", u"3", u"0", u"0", u"0"})
            .TextRow({u"nvarchar", u"table_name", u"NO", u"50", u"", u"0", u"0", u"0", u"0", u"0", u"0"})
            .TextRow({u"nvarchar", u"pk_date_src", u"NO", u"400", u"", u"0", u"0", u"0", u"0", u"0", u"0"})
            .TextRow({u"nvarchar", u"pk_date_dest", u"NO", u"400", u"", u"0", u"0", u"0", u"0", u"0", u"0"})
            .TextRow({u"smallint", u"record_state", u"NO", u"0", u"", u"5", u"0", u"0", u"0", u"0", u"0"}));
    // Id has is_identity 1 with seed 1 and increment 1. That is why the expected inserts switch
    // IDENTITY_INSERT on and the expected updates leave Id out of the SET list.
    server.OnMatch(
        [](const KRString& s) {
          return kr::StartsWith(s, u"SELECT infoColumn.DATA_TYPE") && kr::Contains(s, u"N'Codes'");
        },
        ColumnRows()
            .TextRow({u"int", u"Id", u"NO", u"0", u"", u"10", u"0", u"0", u"1", u"1", u"1"})
            .TextRow({u"nvarchar", u"code", u"NO", u"20", u"", u"0", u"0", u"0", u"0", u"0", u"0"})
            .TextRow({u"int", u"qty", u"YES", u"0", u"", u"10", u"0", u"0", u"0", u"0", u"0"}));
    catalog.Create(connection.get());
    history.Create(&catalog, u"history_store", u"sales", 0);
    codes.Create(&catalog, u"Codes", u"sales", 0);
    server.ClearLog();
  }

  // Declared ahead of the tables and the cursor, so it is destroyed after them.
  CKRMSSQLTableSet catalog;
  CKRMSSQLTable history;
  CKRMSSQLTable codes;
  // Left unopened here: the history tests open it by fetching a chunk, RowChanges by calling
  // Create on Codes.
  CKRMSSQLRecordset cursor;
};

// The time mark is fetched as text in style 121, which keeps the milliseconds; the alias gives the
// converted column its own name back, so it can still be found by name.
const char16_t* const kChunkList =
    u"convert(varchar(30),[timemark],121) AS [timemark], [table_name], [pk_date_src], [pk_date_dest], "
    u"[record_state]";

TEST_F(RecordsetChanges, HistoryChunkIsReadRowByRow) {
  const KRString query = KRString(u"select top 500 ") + kChunkList + u" from [sales].[history_store] ";
  server.On(query, ResultSet::Columns({u"timemark", u"table_name", u"pk_date_src", u"pk_date_dest", u"record_state"})
                       .TextRow({u"2026-03-01 12:00:00.000", u"Codes", u"<Id>1</Id>", u"<Id>1</Id>", u"1"})
                       .TextRow({u"2026-03-01 12:00:01.000", u"Codes", u"<Id>2</Id>", u"<Id>7</Id>", u"2"}));
  // Working through the base class shows that chunk reading is reachable without knowing the SQL
  // Server type.
  CKRRecordset& base = cursor;
  EXPECT_EQ(base.GetNextRecordsetHistoryChunk(&history, nullptr, 500, u"", u""), 1);
  EXPECT_EQ(base.GetRecordCount(), 2);
  ASSERT_EQ(base.MoveFirst(), 1);
  // Positions count from zero in the order of the select list: 2 is pk_date_src and 4 is
  // record_state.
  EXPECT_EQ(KRString(base.GetFieldValue(2)->GetText()), u"<Id>1</Id>");
  ASSERT_EQ(base.MoveNext(), 1);
  EXPECT_EQ(KRString(base.GetFieldValue(u"pk_date_dest")->GetText()), u"<Id>7</Id>");
  EXPECT_EQ(KRString(base.GetFieldValue(4)->GetText()), u"2");
  ASSERT_FALSE(server.Statements().empty());
  // The last statement is taken because a query cursor may switch the database with USE before it
  // opens.
  const krtest::Statement& opened = server.Statements().back();
  EXPECT_EQ(opened.text, query);
  EXPECT_EQ(opened.cursorType, kr::ado::adOpenKeyset);
  EXPECT_EQ(opened.lockType, kr::ado::adLockOptimistic);
}

TEST_F(RecordsetChanges, HistoryChunkWithFilterExclusionsAndOrder) {
  CKRMSSQLFilterInfo filter;
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(u"record_state");
  item->SetCondition(0);
  item->GetValue().SetText("3", DT_NUMBER);
  filter.AddItem(item);
  // An empty history store.
  server.OnMatch([](const KRString& s) { return kr::StartsWith(s, u"select top 20 "); },
                 ResultSet::Columns({u"timemark", u"table_name", u"pk_date_src", u"pk_date_dest", u"record_state"}));
  // No rows gives 0, where the filled chunk above gave 1.
  EXPECT_EQ(cursor.GetNextRecordsetHistoryChunk(&history, &filter, 20, u"[timemark]", u"N'Orders', N'Lines'"), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  // The filter text is taken from BuildQuery itself, so this pins its place and not its wording:
  // filter first, exclusions joined with AND, then the order with ASC added.
  EXPECT_EQ(Sent().back(), KRString(u"select top 20 ") + kChunkList + u" from [sales].[history_store]  WHERE " +
                               filter.BuildQuery() +
                               u" AND [table_name] NOT IN (N'Orders', N'Lines') ORDER BY [timemark] ASC");
  // A list that is not quoted names is refused before anything is sent.
  server.ClearLog();
  // The text closes the IN list early and adds a condition that is true for every row. The refusal
  // must come as an exception; CatchMSSQL reports a failure if none is raised.
  trackingtest::CatchMSSQL([&] {
    cursor.GetNextRecordsetHistoryChunk(&history, nullptr, 20, u"", u"N'a') OR 1=1 --");
  });
  EXPECT_TRUE(Sent().empty());
}

// The row (41, 'A_1%[x]', 5) of Codes as the cursor reads it.
class RowChanges : public RecordsetChanges {
 protected:
  // The base set-up runs first because the cursor needs the loaded Codes table. The row is
  // scripted before Create and MoveFirst, which read it.
  void SetUp() override {
    RecordsetChanges::SetUp();
    // The code holds the LIKE wildcards _, % and [x], so a row search built with LIKE instead of =
    // would show up in the expected texts.
    server.On(u"[sales].[Codes]", ResultSet::Columns({u"Id", u"code", u"qty"}).TextRow({u"41", u"A_1%[x]", u"5"}));
    cursor.Create(&codes, 0);
    ASSERT_EQ(cursor.MoveFirst(), 1);
    server.ClearLog();
  }
};

TEST_F(RowChanges, InsertDeleteUpdateAndReverse) {
  CKRRecordset& base = cursor;
  EXPECT_EQ(base.getDiffQuery(QT_INSERT),
            u"SET IDENTITY_INSERT [shop].[sales].[Codes] ON  INSERT INTO [shop].[sales].[Codes] ([Id],[code],[qty]) "
            u"VALUES (41,N'A_1%[x]',5) SET IDENTITY_INSERT [shop].[sales].[Codes] OFF");
  // The row is found by all its columns and not by Id alone, so a row whose qty is no longer 5
  // would not be deleted.
  EXPECT_EQ(base.getDiffQuery(QT_DELETE),
            u"DELETE FROM [shop].[sales].[Codes] WHERE [Id] = 41 AND [code] = N'A_1%[x]' AND [qty] = 5");
  ASSERT_EQ(base.Edit(), 1);
  CKRVariant qty;
  qty.SetText(u"6", DT_NUMBER);
  ASSERT_EQ(base.SetFieldValue(2, &qty), 1);
  // SET takes the edited values and WHERE the values as read: qty 5 becomes 6, so the text sets 6
  // where it finds 5. The reverse update swaps the two sides and sets 5 where it finds 6.
  EXPECT_EQ(base.getDiffQuery(QT_UPDATE),
            u"UPDATE [shop].[sales].[Codes] SET [code]=N'A_1%[x]',[qty]=6 WHERE [Id] = 41 AND [code] = N'A_1%[x]' AND "
            u"[qty] = 5;");
  EXPECT_EQ(base.getDiffQuery(QT_UNUPDATE),
            u"UPDATE [shop].[sales].[Codes] SET [code]=N'A_1%[x]',[qty]=5 WHERE [Id] = 41 AND [code] = N'A_1%[x]' AND "
            u"[qty] = 6;");
  // A type value without a statement of its own gives an empty text.
  EXPECT_EQ(base.getDiffQuery(static_cast<QUERY_TYPE>(7)), u"");
  // Generating sends nothing.
  EXPECT_TRUE(Sent().empty());
}

// The script a synchronisation writes for these changes runs as one batch.
TEST_F(RowChanges, ChangeScriptOfSeveralStatementsRuns) {
  KRStringList script;
  // Delete and insert are generated before Edit and so carry the code as read; the texts generated
  // after SetFieldValue carry the new one.
  script.push_back(cursor.getDiffQuery(QT_DELETE));
  script.push_back(cursor.getDiffQuery(QT_INSERT));
  cursor.Edit();
  CKRVariant code;
  code.SetText(u"B_2%[y]", DT_STRING);
  cursor.SetFieldValue(1, &code);
  script.push_back(cursor.getDiffQuery(QT_UPDATE));
  script.push_back(cursor.getDiffQuery(QT_UNUPDATE));
  script.push_back(cursor.getDiffQuery(QT_INSERT));
  const KRString batch = kr::Join(script, u"\n");
  // The joined text must reach the server as one statement, not split at the line breaks.
  EXPECT_EQ(connection->RunSQL(batch), 1);
  EXPECT_EQ(Sent(), std::vector<KRString>{batch});
  // Every insert that switched identity insert on switches it off again.
  EXPECT_EQ(batch,
            u"DELETE FROM [shop].[sales].[Codes] WHERE [Id] = 41 AND [code] = N'A_1%[x]' AND [qty] = 5\n"
            u"SET IDENTITY_INSERT [shop].[sales].[Codes] ON  INSERT INTO [shop].[sales].[Codes] ([Id],[code],[qty]) "
            u"VALUES (41,N'A_1%[x]',5) SET IDENTITY_INSERT [shop].[sales].[Codes] OFF\n"
            u"UPDATE [shop].[sales].[Codes] SET [code]=N'B_2%[y]',[qty]=5 WHERE [Id] = 41 AND [code] = N'A_1%[x]' AND "
            u"[qty] = 5;\n"
            u"UPDATE [shop].[sales].[Codes] SET [code]=N'A_1%[x]',[qty]=5 WHERE [Id] = 41 AND [code] = N'B_2%[y]' AND "
            u"[qty] = 5;\n"
            u"SET IDENTITY_INSERT [shop].[sales].[Codes] ON  INSERT INTO [shop].[sales].[Codes] ([Id],[code],[qty]) "
            u"VALUES (41,N'B_2%[y]',5) SET IDENTITY_INSERT [shop].[sales].[Codes] OFF");
}

}  // namespace
