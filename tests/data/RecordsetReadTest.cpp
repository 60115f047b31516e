/*
 * Checks the reading side of the cursor mainly through the statement texts it sends and the values
 * it hands back. A test opens a table, scripts answers on server, fetches rows with Create or
 * GetNextRecordset, and compares the log or the field values. The chunk tests repeat one cycle:
 * fetch a chunk, walk it to its end, fetch again, and look at the condition that continues after
 * the last row. Parameterized suites cover the window statements by server version and the select
 * list by column type.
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

// Name is nullable, which is why a descending continuation on it has to mention NULL.
std::vector<Col> IdName() { return {{u"Id", u"int"}, {u"Name", u"nvarchar", true, 50}}; }
std::vector<Idx> PrimaryKey(std::vector<KRString> columns) { return {{u"PK_T", std::move(columns), true, true}}; }

// Rows with ids first..last and a name each.
ResultSet IdRows(ResultSet r, int first, int last) {
  // Appends to the result it is given, so the column names come from the caller, usually Rows().
  // Both ends are included: 201 to 250 adds 50 rows.
  for (int i = first; i <= last; ++i) r.Row({Variant::I4(i), Variant::Bstr(KRFormat(u"n%d", i))});
  return r;
}

// Walks the open chunk with MoveNext and collects column 0.
std::vector<int64_t> Walk(CKRMSSQLRecordset& cursor) {
  // Reads a row before moving on and ends behind the last one. The chunk tests rely on this: the
  // next chunk continues after the rows walked here, so fetching again without the walk would test
  // something else.
  std::vector<int64_t> ids;
  while (!cursor.GetEOF()) {
    ids.push_back(kr::LeadingInt(cursor.GetFieldValue(0)->GetText()));
    if (!cursor.MoveNext()) break;
  }
  return ids;
}

// The numbers are the filter's own codes. As the expected statements show, condition 0 writes "=",
// 4 writes ">", and join 1 puts OR before the item. The caller gets a raw pointer and passes it to
// AddItem; the tests do not delete it themselves.
CKRMSSQLFilterItemInfo* Condition(const char16_t* column, int condition, const char* value, int join = 0) {
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(column);
  item->SetCondition(condition);
  item->SetConditionAdd(join);
  item->GetValue().SetText(value, DT_NUMBER);
  return item;
}

}  // namespace

TEST_F(RecordsetTest, FactoryHandsOutAndReleasesTheSqlServerCursor) {
  CKRRecordset* rs = nullptr;
  ASSERT_EQ(GetDBRecordSet(&rs), KR_S_OK);
  EXPECT_NE(dynamic_cast<CKRMSSQLRecordset*>(rs), nullptr);
  EXPECT_EQ(GetDBRecordSet(&rs), KR_E_FAIL);  // an occupied out-parameter is left alone
  // Freeing also clears the pointer, which is why the second call below finds nothing to free and
  // fails.
  EXPECT_EQ(FreeDBRecordSet(&rs), KR_S_OK);
  EXPECT_EQ(rs, nullptr);
  EXPECT_EQ(FreeDBRecordSet(&rs), KR_E_FAIL);
}

TEST_F(RecordsetTest, ChunkWalkOfTwoHundredFiftyRowsDeliversEachRowOnceInKeyOrder) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  // Without a filter the count is taken from the partition statistics instead of a scan of the
  // table. The tabs and missing blanks are part of the scripted text.
  server.On(u"SELECT SUM (row_count)FROM sys.dm_db_partition_stats \t\tWHERE object_id = OBJECT_ID(N'[sales].[T]') AND "
            u"(index_id=0 or index_id=1)",
            ResultSet::Columns({u""}).Row({Variant::I8(250)}));
  // Each later statement starts after the last key of the chunk before it: rows 1 to 100 lead to
  // [Id] > 100, rows 101 to 200 to [Id] > 200.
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
  // The chunks hold 100, 100 and 50 rows. The two full ones return 1 for "more may follow", the
  // short third one returns 0.
  for (int chunk = 0; chunk < 3; ++chunk) {
    results.push_back(cursor.GetNextRecordset(&table, nullptr, 1));
    auto ids = Walk(cursor);
    all.insert(all.end(), ids.begin(), ids.end());
  }
  EXPECT_EQ(results, (std::vector<int>{1, 1, 0}));
  ASSERT_EQ(all.size(), 250u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<int64_t>(i + 1));
  // The count statement is compared with itself, so this pins the three chunk statements, their
  // order and that nothing else was sent.
  EXPECT_EQ(server.Texts(), (Texts{server.Texts()[0], first, second, third}));
  // Starts at 1 to skip the count. The chunks are opened with a keyset cursor and optimistic
  // locking.
  for (size_t i = 1; i < server.Statements().size(); ++i) {
    EXPECT_EQ(server.Statements()[i].cursorType, kr::ado::adOpenKeyset);
    EXPECT_EQ(server.Statements()[i].lockType, kr::ado::adLockOptimistic);
    EXPECT_EQ(server.Statements()[i].commandType, kr::ado::adCmdText);
  }
}

TEST_F(RecordsetTest, ChunkSizeOneRemembersEachRowBeforeMovingOn) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  // With one row per chunk the first row is also the last, so its key has to be kept before the
  // cursor steps off it. The gap between 7 and 9 shows that the key is read from the row and not
  // counted up.
  cursor.SetQuantizationParameters(1);
  server.On(u"select top 1 * from [sales].[T]   ORDER BY [Id] ", IdRows(Rows(), 7, 7));
  server.On(u"select top 1 * from [sales].[T]   WHERE [Id] > 7  ORDER BY [Id] ", IdRows(Rows(), 9, 9));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{7}));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{9}));
}

// The key is written by the quoting convention: a bare name with a blank or
// a keyword breaks the statement.
TEST_F(RecordsetTest, SingleColumnChunkKeyIsBracketed) {
  OpenTable(u"T", {{u"Order Id", u"int"}, {u"Name", u"nvarchar", true, 50}}, PrimaryKey({u"Order Id"}));
  // A full chunk of the default size, so the last key is 100 and the next call has to continue
  // after it.
  server.On(u"select top 100 * from [sales].[T]   ORDER BY [Order Id] ", IdRows(Rows(), 1, 100));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  Walk(cursor);
  cursor.GetNextRecordset(&table, nullptr, 1);
  EXPECT_EQ(server.Texts().back(), u"select top 100 * from [sales].[T]   WHERE [Order Id] > 100  ORDER BY [Order Id] ");
}

// A key outside the server's code page stays intact in the continuation.
TEST_F(RecordsetTest, TextKeyContinuesAfterAUnicodeLiteral) {
  OpenTable(u"T", {{u"Name", u"nvarchar", false, 50}}, PrimaryKey({u"Name"}));
  cursor.SetQuantizationParameters(2);
  ResultSet r = Rows();
  // Two rows fill the chunk of two. The second one is the last, so its key, Жук, belongs in the
  // continuation.
  r.Row({Variant::Bstr(u"Ж'a")}).Row({Variant::Bstr(u"Жук")});
  server.On(u"select top 2 * from [sales].[T]   ORDER BY [Name] ", r);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // Walks to the end without Walk, which would read column 0 as a number. The empty body is
  // intended: the loop condition does the moving.
  while (!cursor.GetEOF() && cursor.MoveNext()) {
  }
  cursor.GetNextRecordset(&table, nullptr, 1);
  EXPECT_EQ(server.Texts().back(), u"select top 2 * from [sales].[T]   WHERE [Name] > N'Жук'  ORDER BY [Name] ");
}

// Ordered by the sort column and the key, chunks continue after the pair of
// the last row: "key > last key" alone would skip rows of a later key that
// sort after it.
TEST_F(RecordsetTest, SortedChunksContinueOnTheSortColumnAndTheKey) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.SetQuantizationParameters(2);
  ResultSet r = Rows();
  // The last row is the pair (9, b), and both of its values go into the next condition.
  r.Row({Variant::I4(5), Variant::Bstr(u"a")}).Row({Variant::I4(9), Variant::Bstr(u"b")});
  server.On(u"select top 2 * from [sales].[T]   ORDER BY [Name] DESC, [Id] ", r);
  ASSERT_EQ(cursor.SetSort(1, 0), 1);  // no connection yet: the column is remembered
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  Walk(cursor);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // In descending order the rows after (9, b) are those with a smaller name, those with NULL,
  // which SQL Server sorts last here, and those with the same name and a larger Id. Without the IS
  // NULL part, rows with no name would never be delivered.
  EXPECT_EQ(server.Texts().back(),
            u"select top 2 * from [sales].[T]   WHERE (([Name] < N'b' OR [Name] IS NULL) OR ([Name] = N'b' AND [Id] > "
            u"9))  ORDER BY [Name] DESC, [Id] ");
}

// NULL sorts first ascending: after a NULL come the other NULLs of a later
// key and every value.
TEST_F(RecordsetTest, SortedChunksContinueAfterANullSortValue) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.SetQuantizationParameters(1);
  cursor.SetSort(1, 1);
  ResultSet r = Rows();
  r.Row({Variant::I4(4), Variant::Null()});
  // The blank after the 1 keeps other sizes, such as top 10, from matching. Both chunk statements
  // get this same row; the test looks at the second text alone.
  server.OnMatch([](const KRString& t) { return Has(t, u"select top 1 "); }, r);
  cursor.GetNextRecordset(&table, nullptr, 1);
  Walk(cursor);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // The last row is (4, NULL). A comparison with NULL is never true in SQL, so the equal part is
  // written IS NULL and the greater part IS NOT NULL.
  EXPECT_EQ(server.Texts().back(),
            u"select top 1 * from [sales].[T]   WHERE ([Name] IS NOT NULL OR ([Name] IS NULL AND [Id] > 4))  ORDER BY "
            u"[Name] ASC, [Id] ");
}

TEST_F(RecordsetTest, CompositeKeyContinuesOnEveryKeyColumnInOrder) {
  OpenTable(u"T", {{u"a", u"int"}, {u"b", u"nvarchar", false, 20}, {u"d", u"datetime"}},
            PrimaryKey({u"a", u"b", u"d"}));
  cursor.SetQuantizationParameters(1);
  ResultSet r = Rows();
  r.Row({Variant::I4(3), Variant::Bstr(u"x_y"), Variant::Bstr(u"2020-01-02 03:04:05.123")});
  server.OnMatch([](const KRString& t) { return Has(t, u"select top 1 "); }, r);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // The datetime column is read as text in style 121, so the list names its columns instead of
  // using a star. The alias keeps the column name d.
  EXPECT_EQ(server.Texts().back(),
            u"select top 1 [a], [b], convert(varchar(30),[d],121) AS [d] from [sales].[T]   ORDER BY [a], [b], [d] ");
  Walk(cursor);
  cursor.GetNextRecordset(&table, nullptr, 1);
  // Three alternatives for the last row (3, x_y, time): a larger a; the same a and a larger b; the
  // same a and b and a larger d. The time goes back through CONVERT with style 121, the style it
  // was read in, so its milliseconds survive.
  EXPECT_EQ(server.Texts().back(),
            u"select top 1 [a], [b], convert(varchar(30),[d],121) AS [d] from [sales].[T]   WHERE ([a] > 3 OR ([a] = 3 "
            u"AND [b] > N'x_y') OR ([a] = 3 AND [b] = N'x_y' AND [d] > CONVERT(datetime, '2020-01-02 03:04:05.123', "
            u"121)))  ORDER BY [a], [b], [d] ");
}

// A filter joining its conditions with OR is grouped before the
// continuation is added, or the continuation would bind to its last part.
TEST_F(RecordsetTest, FilterIsGroupedBeforeTheContinuation) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"Id", 0, "1"));
  filter.AddItem(Condition(u"Id", 4, "50", 1));
  cursor.SetQuantizationParameters(1);
  server.OnMatch([](const KRString& t) { return Has(t, u"select top 1 "); }, IdRows(Rows(), 60, 60));
  cursor.GetNextRecordset(&table, &filter, 1);
  // The first chunk has nothing to add to the filter, so the filter stands without outer
  // parentheses.
  EXPECT_EQ(server.Texts().back(), u"select top 1 * from [sales].[T]    WHERE ([Id]=1) OR ([Id]>50)  ORDER BY [Id] ");
  Walk(cursor);
  cursor.GetNextRecordset(&table, &filter, 1);
  // AND binds tighter than OR. Without the outer parentheses the condition would mean [Id]=1 or
  // ([Id]>50 and [Id]>60), and row 1 would come back in each later chunk.
  EXPECT_EQ(server.Texts().back(),
            u"select top 1 * from [sales].[T]   WHERE (([Id]=1) OR ([Id]>50)) AND [Id] > 60  ORDER BY [Id] ");
}

// Without a key every chunked call would open the whole table again and
// report more to come: the first opening is the one and last chunk.
TEST_F(RecordsetTest, TableWithoutKeyIsOneLastChunk) {
  OpenTable(u"T", IdName());
  cursor.SetQuantizationParameters(2);
  // Five rows against a chunk size of two: all of them arrive at once, so the size is not applied
  // to a table without a key.
  server.On(u"SELECT * FROM [sales].[T]", IdRows(Rows(), 1, 5));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 0);
  EXPECT_EQ(Walk(cursor).size(), 5u);
  EXPECT_EQ(server.Texts(), (Texts{u"SELECT * FROM [sales].[T]"}));
}

TEST_F(RecordsetTest, OwnStatementIsOpenedByThePreparationWithTheSort) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  CKRMSSQLFilterInfo filter;
  filter.SetUseSQLQuery(1);
  filter.SetSQLQuery(u"SELECT * FROM [sales].[T] WHERE [Id] < 3");
  // The sort is appended to the user's own statement, which already has a WHERE clause.
  server.On(u"SELECT * FROM [sales].[T] WHERE [Id] < 3 ORDER BY [Name] ASC", IdRows(Rows(), 1, 2));
  cursor.SetSort(1, 1);  // no connection yet: remembered only
  cursor.Create(&table, &filter, 0);
  EXPECT_EQ(cursor.GetRecordCount(), 2);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{1, 2}));
  // The statement was opened by Create. The chunked call that follows reports no more rows and
  // must not send it again.
  const size_t sent = server.Statements().size();
  EXPECT_EQ(cursor.GetNextRecordset(&table, &filter, 1), 0);
  EXPECT_EQ(server.Statements().size(), sent);
}

TEST_F(RecordsetTest, CountWithAFilterCountsTheFilteredRows) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  CKRMSSQLFilterInfo filter;
  filter.AddItem(Condition(u"Id", 4, "10"));
  // Partition statistics know nothing of a condition, so a filtered count needs a count(*) with
  // the filter's WHERE clause.
  server.On(u"SELECT count(*) FROM [sales].[T] WHERE ([Id]>10)", ResultSet::Columns({u""}).Row({Variant::I4(42)}));
  cursor.Create(&table, &filter, 0);
  EXPECT_EQ(cursor.GetRecordCount(), 42);
}

// version is the scripted answer to SELECT @@Version, order the sort text given to Create, and
// expected the whole statement that must be sent last.
struct WindowCase {
  const char* name;
  const char16_t* version;
  const char16_t* order;
  const char16_t* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WindowCase. Without it a failing case is printed as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// RecordsetTest already derives from testing::Test, so WithParamInterface supplies just the
// parameter. TestWithParam would bring in a second Test base.
class RecordsetWindowTest : public RecordsetTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(RecordsetWindowTest, WindowStatementFollowsTheServerGeneration) {
  const WindowCase& c = GetParam();
  // Scripted before OpenTable creates the connection, so the answer is in place however early the
  // version is asked for.
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({c.version}));
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  // Skips 20 rows and takes 10, as the expected texts show.
  cursor.Create(&table, nullptr, 20, 10, c.order);
  EXPECT_EQ(server.Texts().back(), c.expected);
}

// OFFSET needs SQL Server 2012 or later. For 2008 the inner query takes 20 + 10 = 30 rows, the
// middle one sorts them backwards and keeps 10, which are rows 21 to 30, and the outer one
// restores the order. A version text without digits counts as a new server. OFFSET also requires
// ORDER BY, so an empty order opens the whole statement.
INSTANTIATE_TEST_SUITE_P(
    Generations, RecordsetWindowTest,
    ::testing::Values(
        WindowCase{"Server2008NestsTopStatements", u"Microsoft SQL Server 2008 R2", u"[Id]",
                   u"select * from ( select top 10 * from ( select top 30 * from [sales].[T] ORDER BY [Id] ASC ) as "
                   u"[t1] ORDER BY [Id] DESC )as [t2]  ORDER BY [Id] ASC"},
        WindowCase{"Server2016UsesOffset", u"Microsoft SQL Server 2016", u"[Id]",
                   u"SELECT * FROM [sales].[T] ORDER BY [Id] ASC OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY"},
        WindowCase{"VersionWithoutDigitsUsesOffset", u"Azure", u"[Id]",
                   u"SELECT * FROM [sales].[T] ORDER BY [Id] ASC OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY"},
        WindowCase{"EmptyOrderOpensTheWholeStatement", u"Microsoft SQL Server 2016", u"",
                   u"SELECT * FROM [sales].[T]"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// expected holds just the part between SELECT and FROM; the test adds the rest.
struct SelectListCase {
  const char* name;
  std::vector<Col> columns;
  const char16_t* expected;
};

void PrintTo(const SelectListCase& c, std::ostream* os) { *os << c.name; }

class RecordsetSelectListTest : public RecordsetTest, public ::testing::WithParamInterface<SelectListCase> {};

TEST_P(RecordsetSelectListTest, ColumnsThatNeedAConversionAreSelectedByItem) {
  OpenTable(u"T", GetParam().columns);
  // A last argument of 0 asks for the whole table in one piece, so the statement has no TOP and no
  // ORDER BY.
  cursor.GetNextRecordset(&table, nullptr, 0);
  EXPECT_EQ(server.Texts().back(), KRString(u"SELECT ") + GetParam().expected + u" FROM [sales].[T]");
}

// One column that needs a conversion is enough to list all of them by name, as [Id] shows next to
// At. The upper-case DATETIME checks that type names are compared without regard to case. Style
// 120 stops at seconds, 121 keeps the fraction. A closing bracket inside a name is doubled, so c]
// becomes [c]]].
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

TEST_F(RecordsetTest, ValuesAreHandedOutByColumnRules) {
  OpenTable(u"T", {{u"At", u"datetime"}, {u"Ts", u"timestamp"}, {u"F", u"float"}, {u"R", u"real"}, {u"M", u"money"}});
  ResultSet r = Rows();
  // The timestamp is eight bytes. Money is an integer scaled by 10000, so 1234567890123456 has to
  // read 123456789012.3456.
  r.Row({Variant::Bstr(u"2020-01-02 03:04:05.000"), Variant::Bytes({0, 0, 0, 0, 0, 0, 0x1a, 0xff}),
         Variant::R8(1e-10), Variant::R4(0.1f), Variant::Cy(1234567890123456)});
  r.Row({Variant::Bstr(u"2020-01-02 03:04:05.123"), Variant::Null(), Variant::R8(-2.5), Variant::R4(3.0f),
         Variant::Cy(-5)});
  server.On(u"SELECT convert(varchar(30),[At],121) AS [At], [Ts], [F], [R], [M] FROM [sales].[T]", r);
  cursor.GetNextRecordset(&table, nullptr, 0);
  EXPECT_EQ(cursor.GetRecordCount(), 2);
  // A fraction of .000 is cut off; the .123 in the second row is kept.
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"2020-01-02 03:04:05");
  EXPECT_EQ(cursor.GetFieldValue(0)->GetType(), DT_DATETIME);
  CKRVariant* ts = cursor.GetFieldValue(1);
  EXPECT_EQ(KRString(ts->GetText()), u"0x0000000000001aff");
  EXPECT_EQ(ts->GetType(), DT_BINARY);
  // Two characters for 0x and two digits for each of the eight bytes: 2 + 16 = 18.
  EXPECT_EQ(ts->GetLength(), 18u);
  // Round-trip texts: six fixed decimals would turn 1e-10 into 0.
  EXPECT_EQ(KRString(cursor.GetFieldValue(2)->GetText()), u"1e-10");
  // The value has to be formatted as a float. Widened to double first, 0.1f would show as
  // 0.10000000149011612.
  EXPECT_EQ(KRString(cursor.GetFieldValue(3)->GetText()), u"0.1");
  EXPECT_EQ(KRString(cursor.GetFieldValue(4)->GetText()), u"123456789012.3456");
  EXPECT_EQ(cursor.GetFieldValue(4)->GetCharSet(), CS_UNICODE);
  ASSERT_EQ(cursor.MoveNext(), 1);
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"2020-01-02 03:04:05.123");
  EXPECT_TRUE(cursor.GetFieldValue(1)->IsNull());
  EXPECT_EQ(KRString(cursor.GetFieldValue(2)->GetText()), u"-2.5");
  // Stepping from the last row to the position behind it still counts as a move and returns 1.
  // Just the next call, which starts there, returns 0.
  ASSERT_EQ(cursor.MoveNext(), 1);
  EXPECT_EQ(cursor.GetEOF(), 1);
  EXPECT_EQ(cursor.MoveNext(), 0);
  // Behind the last row a valid column gives a null value, not a null pointer, and MovePrev leads
  // back to the last row.
  EXPECT_TRUE(cursor.GetFieldValue(0)->IsNull());
  EXPECT_EQ(cursor.MovePrev(), 1);
  EXPECT_EQ(KRString(cursor.GetFieldValue(2)->GetText()), u"-2.5");
}

TEST_F(RecordsetTest, ValuesWhileAddingAreNullOfTheColumnTypeAndNoneWhileDeleting) {
  OpenTable(u"T", IdName());
  server.On(u"[sales].[T]", IdRows(Rows(), 1, 1));
  // The overload without a filter opens the table by its name, hence the command type adCmdTable
  // and the bare [sales].[T] as statement text.
  cursor.Create(&table, 0);
  EXPECT_EQ(server.Statements().back().commandType, kr::ado::adCmdTable);
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"1");
  // From here to Update the cursor describes the new row: column 0 is null although the current
  // row holds 1, but it already has the column's type.
  cursor.AddNew();
  CKRVariant* value = cursor.GetFieldValue(0);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsNull());
  EXPECT_EQ(value->GetType(), DT_NUMBER);
  cursor.Update(0);
  // An index outside the columns yields a null pointer, so callers have to tell it apart from a
  // value that is null.
  EXPECT_EQ(cursor.GetFieldValue(99), nullptr);
}

TEST_F(RecordsetTest, SortByNameReopensTheTableAndAnUnknownNameClearsIt) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.Create(&table, 1);
  server.ClearLog();
  // The column is called Name, so the lookup ignores case. The table is opened again at once, by
  // name.
  EXPECT_EQ(cursor.SetSort(u"name", 0), 1);
  EXPECT_EQ(server.Texts(), (Texts{u"[sales].[T]"}));
  // The unknown name returns 0 and also drops the earlier sort: the statement below has no ORDER
  // BY.
  EXPECT_EQ(cursor.SetSort(u"missing", 1), 0);
  server.ClearLog();
  cursor.GetNextRecordset(&table, nullptr, 0);
  EXPECT_EQ(server.Texts(), (Texts{u"SELECT * FROM [sales].[T]"}));
}

TEST_F(RecordsetTest, ResetRewindsOrReopens) {
  OpenTable(u"T", IdName());
  server.On(u"[sales].[T]", IdRows(Rows(), 1, 3));
  cursor.Create(&table, 1);
  cursor.MoveNext();
  // With 1 as the last argument of Create, Reset goes back to the first row without sending
  // anything, so the log still holds one statement.
  cursor.Reset();
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"1");
  EXPECT_EQ(server.Statements().size(), 1u);
  cursor.Create(&table, 0);
  cursor.MoveNext();
  // With 0, Reset opens the table again. The total is 3: the first Create, the second Create and
  // this Reset.
  cursor.Reset();
  EXPECT_EQ(server.Statements().size(), 3u);
  EXPECT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"1");
}

TEST_F(RecordsetTest, RejectedStatementRaisesAndLeavesTheCursorClosed) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  server.FailMatch([](const KRString& t) { return Has(t, u"select top"); }, kr::ado::DB_E_ERRORSINCOMMAND,
                   u"Incorrect syntax near 'x'.");
  CKRMSSQLException e = CatchMSSQL([&] { cursor.GetNextRecordset(&table, nullptr, 1); });
  EXPECT_EQ(e.GetErrString(), u"Incorrect syntax near 'x'.");
  // After the failure the cursor reports its end and no columns, so a caller that handles the
  // exception finds no rows of a half-opened result.
  EXPECT_EQ(cursor.GetEOF(), 1);
  EXPECT_EQ(cursor.GetFieldCountInQuery(), 0);
}
