/*
 * Drives the reading side of the recordset cursor against a scripted server and compares both the
 * statements sent and the values handed out. A test declares the table's columns and key,
 * registers answers for the statement texts it expects, calls the cursor, and then reads the
 * server's log. Answers have to be in place before the cursor call that sends the statement. The
 * TEST_P cases on RecordsetReadTest run once per cursor location, and Streamed() picks the
 * expected value where the two differ, mainly for row counts, rewinding and the detection of the
 * last chunk. Two further parameterized suites cover windows by server version and select lists by
 * column type.
 */
#include <gtest/gtest.h>

#include "data/KRMSSQLFilterInfo.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "data/RecordsetFixture.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

// Neither type needs a conversion, so a SELECT on this table keeps the plain star as its column
// list.
std::vector<Col> IdName() { return {{u"Id", u"int"}, {u"Name", u"nvarchar", true, 50}}; }
// The order of the names matters: a continuation compares the key columns in this order.
std::vector<Idx> PrimaryKey(std::vector<KRString> columns) { return {{u"PK_T", std::move(columns), true, true}}; }

// Rows with ids first..last and a name each.
ResultSet IdRows(ResultSet r, int first, int last) {
  // Both ends are included: 1 to 100 fills a chunk of the default size exactly, while 201 to 250
  // gives a short one of 50.
  for (int i = first; i <= last; ++i) r.Row({Variant::I4(i), Variant::Bstr(KRFormat(u"n%d", i))});
  return r;
}

// Walks the open chunk with MoveNext and collects column 0.
std::vector<int64_t> Walk(CKRMSSQLRecordset& cursor) {
  std::vector<int64_t> ids;
  while (!cursor.GetEOF()) {
    // Column 0 is read as a number from its text, so this helper suits only tables whose first
    // column is an integer.
    ids.push_back(kr::LeadingInt(cursor.GetFieldValue(0)->GetText()));
    // Moving off the last row still succeeds and the loop then ends through GetEOF. The break
    // covers a move that fails before the end, which would otherwise repeat the same row forever.
    if (!cursor.MoveNext()) break;
  }
  return ids;
}

// Condition 0 is written as = and 4 as >, and join 1 puts OR before the item. So Condition(u"Id",
// 4, "50", 1) after another item becomes OR ([Id]>50), with the value unquoted because it is set
// as a number. The item is allocated here and not freed here; callers pass it straight to AddItem.
CKRMSSQLFilterItemInfo* Condition(const char16_t* column, int condition, const char* value, int join = 0) {
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(column);
  item->SetCondition(condition);
  item->SetConditionAdd(join);
  item->GetValue().SetText(value, DT_NUMBER);
  return item;
}

}  // namespace

class RecordsetReadTest : public RecordsetLocationTest {};
KRTEST_BOTH_LOCATIONS(RecordsetReadTest);

TEST_F(RecordsetTest, FactoryHandsOutAndReleasesTheSqlServerCursor) {
  CKRRecordset* rs = nullptr;
  ASSERT_EQ(GetDBRecordSet(&rs), KR_S_OK);
  EXPECT_NE(dynamic_cast<CKRMSSQLRecordset*>(rs), nullptr);
  EXPECT_EQ(GetDBRecordSet(&rs), KR_E_FAIL);  // an occupied out-parameter is left alone
  EXPECT_EQ(FreeDBRecordSet(&rs), KR_S_OK);
  // The pointer is cleared on release, so the second call finds null and fails instead of
  // releasing the same object twice.
  EXPECT_EQ(rs, nullptr);
  EXPECT_EQ(FreeDBRecordSet(&rs), KR_E_FAIL);
}

// A chunk holds 100 rows by default, so 250 rows arrive as 100, 100 and 50. Each continuation
// starts after the last key read, here 100 and then 200, and the short chunk marks the end.
TEST_P(RecordsetReadTest, ChunkWalkOfTwoHundredFiftyRowsDeliversEachRowOnceInKeyOrder) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  // Index ids 0 and 1 stand for the heap and the clustered index. A table has one or the other, so
  // the sum counts each row once.
  server.On(u"SELECT SUM([rows]) FROM sys.partitions WHERE [object_id] = OBJECT_ID(N'[sales].[T]') AND [index_id] IN "
            u"(0, 1)",
            ResultSet::Columns({u""}).Row({Variant::I8(250)}));
  // The runs of blanks belong to the expected text, because the log is compared character by
  // character further down.
  const KRString first = u"select top 100 * from [sales].[T]   ORDER BY [Id] ";
  const KRString second = u"select top 100 * from [sales].[T]   WHERE [Id] > 100  ORDER BY [Id] ";
  const KRString third = u"select top 100 * from [sales].[T]   WHERE [Id] > 200  ORDER BY [Id] ";
  server.On(first, IdRows(Rows(), 1, 100));
  server.On(second, IdRows(Rows(), 101, 200));
  server.On(third, IdRows(Rows(), 201, 250));

  cursor.Create(&table, nullptr, 0);
  EXPECT_EQ(cursor.GetRecordCount(), 250);
  EXPECT_EQ(cursor.GetPrimaryKeyList(), u"[Id]");
  EXPECT_EQ(cursor.GetKeyOrderAsc(), u"[Id] asc");

  std::vector<int64_t> all;
  std::vector<int> results;
  // The bound of 10 only keeps the test from running forever if the cursor never reports its last
  // chunk.
  for (int chunk = 0; chunk < 10; ++chunk) {
    results.push_back(cursor.GetNextRecordset(&table, nullptr, 1));
    auto ids = Walk(cursor);
    // Rows are collected before the result is looked at, since a chunk that returns 0 can still
    // hold rows: without streaming the third call returns 0 and brings rows 201 to 250.
    all.insert(all.end(), ids.begin(), ids.end());
    if (results.back() == 0) break;
  }
  // Streamed chunks do not know their count: the short third chunk, read to
  // its end, tells that nothing follows, without another statement.
  EXPECT_EQ(results, Streamed() ? (std::vector<int>{1, 1, 1, 0}) : (std::vector<int>{1, 1, 0}));
  ASSERT_EQ(all.size(), 250u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<int64_t>(i + 1));
  // The first logged text is the count sent by Create and stands for itself here. The line
  // therefore checks that exactly four statements were sent and what the last three say.
  EXPECT_EQ(server.Texts(), (Texts{server.Texts()[0], first, second, third}));
  // Starts at 1 to skip the count statement; the cursor settings are expected of the chunk
  // statements.
  for (size_t i = 1; i < server.Statements().size(); ++i) {
    EXPECT_EQ(server.Statements()[i].cursorType, kr::ado::adOpenKeyset);
    EXPECT_EQ(server.Statements()[i].lockType, kr::ado::adLockOptimistic);
    EXPECT_EQ(server.Statements()[i].commandType, kr::ado::adCmdText);
  }
}

TEST_P(RecordsetReadTest, ChunkSizeOneRemembersEachRowBeforeMovingOn) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.SetQuantizationParameters(1);
  // Ids 7 and 9 leave a gap, so the condition > 7 can only come from the key that was read, not
  // from a number of rows. With one row per chunk the walk ends past that row, where its fields
  // are null, so the key has to be kept before the move.
  server.On(u"select top 1 * from [sales].[T]   ORDER BY [Id] ", IdRows(Rows(), 7, 7));
  server.On(u"select top 1 * from [sales].[T]   WHERE [Id] > 7  ORDER BY [Id] ", IdRows(Rows(), 9, 9));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{7}));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{9}));
}

// The key is written by the quoting convention: a bare name with a blank or
// a keyword breaks the statement.
TEST_P(RecordsetReadTest, SingleColumnChunkKeyIsBracketed) {
  OpenTable(u"T", {{u"Order Id", u"int"}, {u"Name", u"nvarchar", true, 50}}, PrimaryKey({u"Order Id"}));
  server.On(u"select top 100 * from [sales].[T]   ORDER BY [Order Id] ", IdRows(Rows(), 1, 100));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  // Passes over the rows up to the last one, whose key 100 is the value the next statement
  // continues after.
  Walk(cursor);
  cursor.GetNextRecordset(&table, nullptr, 1);
  EXPECT_EQ(server.Texts().back(), u"select top 100 * from [sales].[T]   WHERE [Order Id] > 100  ORDER BY [Order Id] ");
}

// A key outside the server's code page stays intact in the continuation.
TEST_P(RecordsetReadTest, TextKeyContinuesAfterAUnicodeLiteral) {
  OpenTable(u"T", {{u"Name", u"nvarchar", false, 50}}, PrimaryKey({u"Name"}));
  cursor.SetQuantizationParameters(2);
  ResultSet r = Rows();
  // Only the last row's text may reach the continuation. The N prefix makes the literal Unicode;
  // without it the server would convert the letters to its code page first.
  r.Row({Variant::Bstr(u"Ж'a")}).Row({Variant::Bstr(u"Жук")});
  server.On(u"select top 2 * from [sales].[T]   ORDER BY [Name] ", r);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // Walk would parse column 0 as a number, and here it holds text, so the rows are only stepped
  // over.
  while (!cursor.GetEOF() && cursor.MoveNext()) {
  }
  cursor.GetNextRecordset(&table, nullptr, 1);
  EXPECT_EQ(server.Texts().back(), u"select top 2 * from [sales].[T]   WHERE [Name] > N'Жук'  ORDER BY [Name] ");
}

// Ordered by the sort column and the key, chunks continue after the pair of
// the last row: "key > last key" alone would skip rows of a later key that
// sort after it.
TEST_P(RecordsetReadTest, SortedChunksContinueOnTheSortColumnAndTheKey) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.SetQuantizationParameters(2);
  ResultSet r = Rows();
  // The last row gives the pair (b, 9) that the continuation is built from; the server's answer
  // need not be sorted for that.
  r.Row({Variant::I4(5), Variant::Bstr(u"a")}).Row({Variant::I4(9), Variant::Bstr(u"b")});
  server.On(u"select top 2 * from [sales].[T]   ORDER BY [Name] DESC, [Id] ", r);
  ASSERT_EQ(cursor.SetSort(1, 0), 1);  // no connection yet: the column is remembered
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  Walk(cursor);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // NULL sorts last in descending order. After (b, 9) come the smaller names, the NULL names, and
  // the rows named b with an Id above 9, which are the three parts of the condition. The key
  // itself stays ascending.
  EXPECT_EQ(server.Texts().back(),
            u"select top 2 * from [sales].[T]   WHERE (([Name] < N'b' OR [Name] IS NULL) OR ([Name] = N'b' AND [Id] > "
            u"9))  ORDER BY [Name] DESC, [Id] ");
}

// NULL sorts first ascending: after a NULL come the other NULLs of a later
// key and every value.
TEST_P(RecordsetReadTest, SortedChunksContinueAfterANullSortValue) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.SetQuantizationParameters(1);
  cursor.SetSort(1, 1);
  ResultSet r = Rows();
  r.Row({Variant::I4(4), Variant::Null()});
  // One answer serves both statements, as each starts with the same words; only the text of the
  // second is checked.
  server.OnMatch([](const KRString& t) { return Has(t, u"select top 1 "); }, r);
  cursor.GetNextRecordset(&table, nullptr, 1);
  Walk(cursor);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // A comparison with NULL is never true in SQL, so the condition has to use IS NULL and IS NOT
  // NULL where a value would get = and >.
  EXPECT_EQ(server.Texts().back(),
            u"select top 1 * from [sales].[T]   WHERE ([Name] IS NOT NULL OR ([Name] IS NULL AND [Id] > 4))  ORDER BY "
            u"[Name] ASC, [Id] ");
}

TEST_P(RecordsetReadTest, CompositeKeyContinuesOnEveryKeyColumnInOrder) {
  OpenTable(u"T", {{u"a", u"int"}, {u"b", u"nvarchar", false, 20}, {u"d", u"datetime"}},
            PrimaryKey({u"a", u"b", u"d"}));
  cursor.SetQuantizationParameters(1);
  ResultSet r = Rows();
  // The datetime is answered as text because the select list converts it with style 121.
  r.Row({Variant::I4(3), Variant::Bstr(u"x_y"), Variant::Bstr(u"2020-01-02 03:04:05.123")});
  server.OnMatch([](const KRString& t) { return Has(t, u"select top 1 "); }, r);
  cursor.GetNextRecordset(&table, nullptr, 1);
  EXPECT_EQ(server.Texts().back(),
            u"select top 1 [a], [b], convert(varchar(30),[d],121) AS [d] from [sales].[T]   ORDER BY [a], [b], [d] ");
  Walk(cursor);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // After the row (3, x_y, t) a later row has a larger a, or the same a and a larger b, or both
  // the same and a larger d. Comparing each column on its own with AND would lose rows such as (4,
  // a, t). The date literal is read back with the style it was written in, which keeps its
  // milliseconds.
  EXPECT_EQ(server.Texts().back(),
            u"select top 1 [a], [b], convert(varchar(30),[d],121) AS [d] from [sales].[T]   WHERE ([a] > 3 OR ([a] = 3 "
            u"AND [b] > N'x_y') OR ([a] = 3 AND [b] = N'x_y' AND [d] > CONVERT(datetime, '2020-01-02 03:04:05.123', "
            u"121)))  ORDER BY [a], [b], [d] ");
}

// A filter joining its conditions with OR is grouped before the
// continuation is added, or the continuation would bind to its last part.
TEST_P(RecordsetReadTest, FilterIsGroupedBeforeTheContinuation) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"Id", 0, "1"));
  filter.AddItem(Condition(u"Id", 4, "50", 1));
  cursor.SetQuantizationParameters(1);
  server.OnMatch([](const KRString& t) { return Has(t, u"select top 1 "); }, IdRows(Rows(), 60, 60));
  cursor.GetNextRecordset(&table, &filter, 1);
  EXPECT_EQ(server.Texts().back(), u"select top 1 * from [sales].[T]    WHERE ([Id]=1) OR ([Id]>50)  ORDER BY [Id] ");
  Walk(cursor);
  cursor.GetNextRecordset(&table, &filter, 1);
  // AND binds tighter than OR. Without the outer parentheses the row with Id 1 would match again
  // in each later chunk, although the walk is already past 60.
  EXPECT_EQ(server.Texts().back(),
            u"select top 1 * from [sales].[T]   WHERE (([Id]=1) OR ([Id]>50)) AND [Id] > 60  ORDER BY [Id] ");
}

// Without a key every chunked call would open the whole table again and
// report more to come: the first opening is the one and last chunk.
TEST_P(RecordsetReadTest, TableWithoutKeyIsOneLastChunk) {
  OpenTable(u"T", IdName());
  // The chunk size of 2 has no effect here: the five rows arrive together, and the result 0 says
  // that nothing follows.
  cursor.SetQuantizationParameters(2);
  server.On(u"SELECT * FROM [sales].[T]", IdRows(Rows(), 1, 5));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 0);
  EXPECT_EQ(Walk(cursor).size(), 5u);
  EXPECT_EQ(server.Texts(), (Texts{u"SELECT * FROM [sales].[T]"}));
}

TEST_P(RecordsetReadTest, OwnStatementIsOpenedByThePreparationWithTheSort) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  CKRMSSQLFilterInfo filter;
  filter.SetUseSQLQuery(1);
  filter.SetSQLQuery(u"SELECT * FROM [sales].[T] WHERE [Id] < 3");
  // The sort is appended to the filter's own statement, which is otherwise sent as written.
  server.On(u"SELECT * FROM [sales].[T] WHERE [Id] < 3 ORDER BY [Name] ASC", IdRows(Rows(), 1, 2));
  cursor.SetSort(1, 1);  // no connection yet: remembered only
  cursor.Create(&table, &filter, 0);
  // A streamed result does not know its number of rows while it is being read, and reports -1.
  EXPECT_EQ(cursor.GetRecordCount(), Streamed() ? -1 : 2);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{1, 2}));
  const size_t sent = server.Statements().size();
  // Create already delivered the whole result, so asking for the next chunk returns 0 and must
  // send nothing.
  EXPECT_EQ(cursor.GetNextRecordset(&table, &filter, 1), 0);
  EXPECT_EQ(server.Statements().size(), sent);
}

TEST_P(RecordsetReadTest, CountWithAFilterCountsTheFilteredRows) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"Id", 4, "10"));
  // The row numbers kept for partitions cover the whole table only, so a filter needs a real count
  // with the same condition.
  server.On(u"SELECT COUNT_BIG(*) FROM [sales].[T] WHERE ([Id]>10)", ResultSet::Columns({u""}).Row({Variant::I4(42)}));
  cursor.Create(&table, &filter, 0);
  EXPECT_EQ(cursor.GetRecordCount(), 42);
}

// One window request against one server version. The offset is the number of rows to skip, and a
// count of zero or less asks for no rows at all.
struct WindowCase {
  const char* name;
  const char16_t* version;
  const char16_t* order;
  long offset;
  int count;
  int64_t tableRows;  // the answer to the count of the whole table
  Texts expected;     // every statement after the version question
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class RecordsetWindowTest : public RecordsetTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  // Leaves the version question out of the log, so a case lists only statements about the table,
  // and one that opens nothing expects an empty list.
  Texts SentAfterTheVersion() {
    Texts sent;
    for (const KRString& t : server.Texts())
      if (t != u"SELECT @@Version") sent.push_back(t);
    return sent;
  }
};

TEST_P(RecordsetWindowTest, WindowStatementFollowsTheServerGeneration) {
  const WindowCase& c = GetParam();
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({c.version}));
  // Registered for every case, though only the Server 2000 cases expect the count to be asked.
  server.On(u"SELECT COUNT_BIG(*) FROM [sales].[T]", ResultSet::Columns({u""}).Row({Variant::I4(c.tableRows)}));
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.Create(&table, nullptr, c.offset, c.count, c.order);
  EXPECT_EQ(SentAfterTheVersion(), c.expected);
}

// Row numbers start at 1, so an offset of 20 and a count of 10 keep rows 21 to 30.
const char16_t* const kNumbered2008 =
    u"SELECT * FROM (SELECT *, ROW_NUMBER() OVER (ORDER BY [Id] ASC) AS [kr_row] FROM [sales].[T]) AS [t1] WHERE "
    u"[kr_row] > 20 AND [kr_row] <= 30 ORDER BY [kr_row]";

// Server 2000 has neither ROW_NUMBER nor OFFSET, so the window is cut by sorting twice. With 25
// rows, offset 20 and count 10, the inner top 30 returns all 25, the descending step takes the
// last 5, and the outer ORDER BY turns them round again. Taking 10 there would wrongly bring back
// rows 16 to 20, hence the count beforehand. With 20 rows nothing is left and only the count is
// sent. OFFSET requires an ORDER BY, so an empty order opens the whole statement.
INSTANTIATE_TEST_SUITE_P(
    Generations, RecordsetWindowTest,
    ::testing::Values(
        WindowCase{"Server2008NumbersTheRows", u"Microsoft SQL Server 2008 R2", u"[Id]", 20, 10, 25,
                   {kNumbered2008}},
        WindowCase{"Server2005NumbersTheRows", u"Microsoft SQL Server 2005 - 9.00.5000.00", u"[Id]", 20, 10, 25,
                   {kNumbered2008}},
        WindowCase{"Server2000NestsTopStatementsCappedAtTheRowsLeft", u"Microsoft SQL Server  2000 - 8.00.2039",
                   u"[Id]", 20, 10, 25,
                   {u"SELECT COUNT_BIG(*) FROM [sales].[T]",
                    u"select * from ( select top 5 * from ( select top 30 * from [sales].[T] ORDER BY [Id] ASC ) as "
                    u"[t1] ORDER BY [Id] DESC )as [t2]  ORDER BY [Id] ASC"}},
        WindowCase{"Server2000NestsTopStatementsOfTheCount", u"Microsoft SQL Server  2000 - 8.00.2039", u"[Id]", 20,
                   10, 100,
                   {u"SELECT COUNT_BIG(*) FROM [sales].[T]",
                    u"select * from ( select top 10 * from ( select top 30 * from [sales].[T] ORDER BY [Id] ASC ) as "
                    u"[t1] ORDER BY [Id] DESC )as [t2]  ORDER BY [Id] ASC"}},
        WindowCase{"Server2000WindowPastTheEndOpensNothing", u"Microsoft SQL Server  2000 - 8.00.2039", u"[Id]", 20,
                   10, 20, {u"SELECT COUNT_BIG(*) FROM [sales].[T]"}},
        WindowCase{"Server2016UsesOffset", u"Microsoft SQL Server 2016", u"[Id]", 20, 10, 25,
                   {u"SELECT * FROM [sales].[T] ORDER BY [Id] ASC OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY"}},
        WindowCase{"VersionWithoutDigitsUsesOffset", u"Azure", u"[Id]", 20, 10, 25,
                   {u"SELECT * FROM [sales].[T] ORDER BY [Id] ASC OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY"}},
        WindowCase{"Server2016CountZeroOpensNothing", u"Microsoft SQL Server 2016", u"[Id]", 20, 0, 25, {}},
        WindowCase{"Server2008NegativeCountOpensNothing", u"Microsoft SQL Server 2008 R2", u"[Id]", 0, -5, 25, {}},
        WindowCase{"EmptyOrderOpensTheWholeStatement", u"Microsoft SQL Server 2016", u"", 20, 10, 25,
                   {u"SELECT * FROM [sales].[T]"}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// The numbered form filters before numbering and selects the converted
// columns outside, in the table's order.
TEST_P(RecordsetReadTest, NumberedWindowFiltersInsideAndConvertsOutside) {
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({u"Microsoft SQL Server 2008 R2"}));
  OpenTable(u"T", {{u"Id", u"int"}, {u"At", u"datetime"}}, PrimaryKey({u"Id"}));
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"Id", 4, "10"));
  cursor.Create(&table, &filter, 0, 5, u"[Id]");
  // Filtering outside would be wrong: with ids 1 to 20 and the filter Id > 10, row 11 would carry
  // number 11 and a window of 5 would come back empty. Filtered inside, it is number 1.
  EXPECT_EQ(server.Texts().back(),
            u"SELECT [Id], convert(varchar(30),[At],121) AS [At] FROM (SELECT *, ROW_NUMBER() OVER (ORDER BY [Id] "
            u"ASC) AS [kr_row] FROM [sales].[T] WHERE ([Id]>10)) AS [t1] WHERE [kr_row] > 0 AND [kr_row] <= 5 ORDER "
            u"BY [kr_row]");
}

// An empty window leaves nothing of the window before it.
TEST_P(RecordsetReadTest, EmptyWindowHasNoRows) {
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({u"Microsoft SQL Server 2016"}));
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  server.OnMatch([](const KRString& t) { return Has(t, u"OFFSET 0 ROWS"); }, IdRows(Rows(), 1, 3));
  cursor.Create(&table, nullptr, 0, 3, u"[Id]");
  ASSERT_EQ(cursor.GetRecordCount(), Streamed() ? -1 : 3);
  const size_t sent = server.Statements().size();
  // A count of 0 sends nothing, yet the three rows of the window before must be gone. The count is
  // then 0 in both locations, not -1.
  cursor.Create(&table, nullptr, 3, 0, u"[Id]");
  EXPECT_EQ(server.Statements().size(), sent);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(cursor.GetEOF(), 1);
  EXPECT_EQ(cursor.MoveNext(), 0);
  // Either no value object or a null one is accepted here.
  EXPECT_TRUE(cursor.GetFieldValue(0) == nullptr || cursor.GetFieldValue(0)->IsNull());
}

TEST_P(RecordsetReadTest, NegativeWindowOffsetIsRefusedBeforeAnythingIsSent) {
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({u"Microsoft SQL Server 2016"}));
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  CKRMSSQLException e = CatchMSSQL([&] { cursor.Create(&table, nullptr, -1, 10, u"[Id]"); });
  EXPECT_TRUE(Has(e.GetErrString(), u"negative"));
  // Even the version question must not be sent, so the offset has to be checked before the server
  // is asked anything.
  EXPECT_TRUE(server.Texts().empty());
}

struct SelectListCase {
  const char* name;
  std::vector<Col> columns;
  const char16_t* expected;
};

void PrintTo(const SelectListCase& c, std::ostream* os) { *os << c.name; }

class RecordsetSelectListTest : public RecordsetTest, public ::testing::WithParamInterface<SelectListCase> {};

TEST_P(RecordsetSelectListTest, ColumnsThatNeedAConversionAreSelectedByItem) {
  // Without a key and with 0 as the last argument, the cursor sends a plain SELECT, which leaves
  // the column list as the only part that varies.
  OpenTable(u"T", GetParam().columns);
  cursor.GetNextRecordset(&table, nullptr, 0);
  EXPECT_EQ(server.Texts().back(), KRString(u"SELECT ") + GetParam().expected + u" FROM [sales].[T]");
}

// One column that needs converting makes the whole list explicit, as Id shows next to the
// datetime. Type names match in any case. Style 121 keeps fractions of a second and style 120
// stops at the seconds. A datetimeoffset gets 40 characters because its longest text takes 34: 27
// for the moment with seven decimals, a blank, and 6 for the offset. A closing bracket in a name
// is doubled, so c] becomes [c]]].
INSTANTIATE_TEST_SUITE_P(
    Types, RecordsetSelectListTest,
    ::testing::Values(
        SelectListCase{"PlainColumnsSelectStar", {{u"Id", u"int"}, {u"Name", u"nvarchar", true, 50}}, u"*"},
        SelectListCase{"DateTimeByStyle121", {{u"Id", u"int"}, {u"At", u"DATETIME"}},
                       u"[Id], convert(varchar(30),[At],121) AS [At]"},
        SelectListCase{"DateAndSmallDateTimeByStyle120", {{u"D", u"date"}, {u"S", u"smalldatetime"}},
                       u"convert(varchar(30),[D],120) AS [D], convert(varchar(30),[S],120) AS [S]"},
        SelectListCase{"OffsetAndHierarchyAndGeometry",
                       {{u"O", u"datetimeoffset"}, {u"H", u"hierarchyid"}, {u"G", u"geometry"}},
                       u"convert(varchar(40),[O],121) AS [O], CAST([H] AS nvarchar(100)), [G].STAsText()"},
        SelectListCase{"BracketInANameIsDoubled", {{u"a]b", u"time"}, {u"c]", u"int"}},
                       u"convert(varchar(30),[a]]b],121) AS [a]]b], [c]]]"}),
    [](const ::testing::TestParamInfo<SelectListCase>& info) { return info.param.name; });

TEST_P(RecordsetReadTest, ValuesAreHandedOutByColumnRules) {
  OpenTable(u"T", {{u"At", u"datetime"}, {u"Ts", u"timestamp"}, {u"F", u"float"}, {u"R", u"real"}, {u"M", u"money"}});
  ResultSet r = Rows();
  r.Row({Variant::Bstr(u"2020-01-02 03:04:05.000"), Variant::Bytes({0, 0, 0, 0, 0, 0, 0x1a, 0xff}),
         Variant::R8(1e-10), Variant::R4(0.1f), Variant::Cy(1234567890123456)});
  r.Row({Variant::Bstr(u"2020-01-02 03:04:05.123"), Variant::Null(), Variant::R8(-2.5), Variant::R4(3.0f),
         Variant::Cy(-5)});
  server.On(u"SELECT convert(varchar(30),[At],121) AS [At], [Ts], [F], [R], [M] FROM [sales].[T]", r);
  cursor.GetNextRecordset(&table, nullptr, 0);
  EXPECT_EQ(cursor.GetRecordCount(), Streamed() ? -1 : 2);
  // A fraction of .000 is dropped, while the .123 of the second row stays.
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"2020-01-02 03:04:05");
  EXPECT_EQ(cursor.GetFieldValue(0)->GetType(), DT_DATETIME);
  CKRVariant* ts = cursor.GetFieldValue(1);
  EXPECT_EQ(KRString(ts->GetText()), u"0x0000000000001aff");
  EXPECT_EQ(ts->GetType(), DT_BINARY);
  // Two characters for 0x and two for each of the 8 bytes: 2 + 16 = 18.
  EXPECT_EQ(ts->GetLength(), 18u);
  // Round-trip texts: six fixed decimals would turn 1e-10 into 0.
  EXPECT_EQ(KRString(cursor.GetFieldValue(2)->GetText()), u"1e-10");
  // The text is the shortest that gives the same single-precision value; widened to double first,
  // it would read 0.10000000149011612.
  EXPECT_EQ(KRString(cursor.GetFieldValue(3)->GetText()), u"0.1");
  // A currency value is an integer scaled by 10000, so 1234567890123456 has its last four digits
  // after the point.
  EXPECT_EQ(KRString(cursor.GetFieldValue(4)->GetText()), u"123456789012.3456");
  EXPECT_EQ(cursor.GetFieldValue(4)->GetCharSet(), CS_UNICODE);
  ASSERT_EQ(cursor.MoveNext(), 1);
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"2020-01-02 03:04:05.123");
  EXPECT_TRUE(cursor.GetFieldValue(1)->IsNull());
  EXPECT_EQ(KRString(cursor.GetFieldValue(2)->GetText()), u"-2.5");
  // Leaving the last row succeeds and lands on the end; only the next move returns 0. There the
  // field is still an object, but a null one.
  ASSERT_EQ(cursor.MoveNext(), 1);
  EXPECT_EQ(cursor.GetEOF(), 1);
  EXPECT_EQ(cursor.MoveNext(), 0);
  EXPECT_TRUE(cursor.GetFieldValue(0)->IsNull());
  if (Streamed()) {
    // Streamed rows cannot go back: a clear error, not a stale row.
    CKRMSSQLException e = CatchMSSQL([&] { cursor.MovePrev(); });
    EXPECT_TRUE(Has(e.GetErrString(), u"forward only")) << kr::ToUtf8(e.GetErrString());
    return;
  }
  // One step back from the end returns to the last row, not to the one before it.
  EXPECT_EQ(cursor.MovePrev(), 1);
  EXPECT_EQ(KRString(cursor.GetFieldValue(2)->GetText()), u"-2.5");
}

TEST_P(RecordsetReadTest, ValuesWhileAddingAreNullOfTheColumnTypeAndNoneWhileDeleting) {
  OpenTable(u"T", IdName());
  server.On(u"[sales].[T]", IdRows(Rows(), 1, 1));
  cursor.Create(&table, 0);
  // Opened without a filter argument, the table is requested by its name alone instead of by a
  // SELECT.
  EXPECT_EQ(server.Statements().back().commandType, kr::ado::adCmdTable);
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"1");
  cursor.AddNew();
  CKRVariant* value = cursor.GetFieldValue(0);
  ASSERT_NE(value, nullptr);
  // The current row holds 1, and that value must not show through while a new row is being filled
  // in.
  EXPECT_TRUE(value->IsNull());
  EXPECT_EQ(value->GetType(), DT_NUMBER);
  cursor.Update(0);
  // An index past the last column gives no object at all, so callers have to test the pointer
  // before IsNull.
  EXPECT_EQ(cursor.GetFieldValue(99), nullptr);
}

TEST_P(RecordsetReadTest, SortByNameReopensTheTableAndAnUnknownNameClearsIt) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.Create(&table, 1);
  server.ClearLog();
  // Column names match regardless of case: name finds Name.
  EXPECT_EQ(cursor.SetSort(u"name", 0), 1);
  EXPECT_EQ(server.Texts(), (Texts{u"[sales].[T]"}));
  // The unknown name returns 0 and also drops the earlier sort, which is why the SELECT below has
  // no ORDER BY.
  EXPECT_EQ(cursor.SetSort(u"missing", 1), 0);
  server.ClearLog();
  cursor.GetNextRecordset(&table, nullptr, 0);
  EXPECT_EQ(server.Texts(), (Texts{u"SELECT * FROM [sales].[T]"}));
}

TEST_P(RecordsetReadTest, ResetRewindsOrReopens) {
  OpenTable(u"T", IdName());
  server.On(u"[sales].[T]", IdRows(Rows(), 1, 3));
  cursor.Create(&table, 1);
  cursor.MoveNext();
  cursor.Reset();
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"1");
  // Streamed rows cannot rewind once moved: the table is read again.
  const size_t rewound = Streamed() ? 2u : 1u;
  EXPECT_EQ(server.Statements().size(), rewound);
  // Opened with 0 instead of 1, the cursor reads the table again on Reset in both locations: one
  // statement for Create and one for Reset, hence the 2 added below.
  cursor.Create(&table, 0);
  cursor.MoveNext();
  cursor.Reset();
  EXPECT_EQ(server.Statements().size(), rewound + 2u);
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"1");
}

TEST_P(RecordsetReadTest, RejectedStatementRaisesAndLeavesTheCursorClosed) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  server.FailMatch([](const KRString& t) { return Has(t, u"select top"); }, kr::ado::DB_E_ERRORSINCOMMAND,
                   u"Incorrect syntax near 'x'.");
  CKRMSSQLException e = CatchMSSQL([&] { cursor.GetNextRecordset(&table, nullptr, 1); });
  EXPECT_EQ(e.GetErrString(), u"Incorrect syntax near 'x'.");
  // The failed cursor reads as ended and without fields, so a loop such as Walk stops before
  // touching a value.
  EXPECT_EQ(cursor.GetEOF(), 1);
  EXPECT_EQ(cursor.GetFieldCountInQuery(), 0);
}
