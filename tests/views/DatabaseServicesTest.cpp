/*
 * Checks the row services of a connection and the descriptions it makes for the history store,
 * mostly by comparing the exact statements sent to a scripted server. One table description with
 * two names serves the tests, and the role passed in decides which name is used.
 * GetRecordsCountTable takes one of several routes: partition statistics without a filter,
 * COUNT_BIG(*) over the table on an older server or with a filter that has conditions or nothing
 * usable, and otherwise the filter's own statement rewritten into a count. Answers for the
 * services are scripted before the call, and Sent() is read after it.
 */
#include <gtest/gtest.h>

#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "connection/KRMSSQLDatabaseServices.h"
#include "connection/MSSQLConnectionFixture.h"
#include "data/KRMSSQLFilterInfo.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtest {
namespace {

using kr::ado::Variant;
using Texts = std::vector<KRString>;

// As the tests show, role 1 addresses a table by its source name and role 2 by its name.
const DBRoles kSourceRole = static_cast<DBRoles>(1);
const DBRoles kTargetRole = static_cast<DBRoles>(2);

// Index 0 is a heap and index 1 a clustered index, and a table has exactly one of them, so rows
// are not counted again for each further index. The name goes into a string literal as it is: the
// caller must already have doubled its quotes.
KRString PartitionCount(const KRString& qualifiedLiteral) {
  return u"SELECT SUM([rows]) FROM sys.partitions WHERE [object_id] = OBJECT_ID(N'" + qualifiedLiteral +
         u"') AND [index_id] IN (0, 1)";
}

class DatabaseServicesTest : public ConnectionTest {
 protected:
  // The two names differ so that a statement built with the wrong role's name fails the
  // comparison.
  void SetUp() override {
    ConnectionTest::SetUp();
    table.SetName(u"Orders");
    table.SetSrcName(u"orders_src");
    table.SetTableSchema(u"sales");
  }

  // The statements a call sent, without the database switch of the cursors.
  Texts Sent() const {
    Texts texts;
    for (const KRString& t : server.Texts())
      if (!kr::StartsWith(t, u"USE ")) texts.push_back(t);
    return texts;
  }

  CKRMSSQLTableInfo table;
};

TEST_F(DatabaseServicesTest, TableHaveRecordsReadsOneRowByTheRoleName) {
  auto connection = Open();
  server.On(u"SELECT TOP 1 * FROM [sales].[orders_src]", ResultSet::Columns({u"id"}).Row({Variant::I4(7)}));
  // A result with a column but no row is an empty table and gives 0, while the single row above
  // gives 1.
  server.On(u"SELECT TOP 1 * FROM [sales].[Orders]", ResultSet::Columns({u"id"}));
  EXPECT_EQ(connection->TableHaveRecords(&table, kSourceRole), 1);
  EXPECT_EQ(connection->TableHaveRecords(&table, kTargetRole), 0);
  EXPECT_EQ(Sent(), (Texts{u"SELECT TOP 1 * FROM [sales].[orders_src]", u"SELECT TOP 1 * FROM [sales].[Orders]"}));
  // Opened as text, without a switch of database.
  EXPECT_EQ(server.Statements()[0].commandType, kr::ado::adCmdText);
  // Sent() hides the USE statements, so the full list is counted here to show that none was sent.
  EXPECT_EQ(server.Texts().size(), 2u);
}

TEST_F(DatabaseServicesTest, RowOperationsNameSchemaDboWhenTheDescriptionHasNone) {
  auto connection = Open();
  table.SetTableSchema(u"");
  // A closing bracket inside a bracketed name is doubled, so Odd]Name becomes [Odd]]Name]. Both
  // the plain statement and the name inside the OBJECT_ID literal need this.
  table.SetName(u"Odd]Name");
  connection->TableHaveRecords(&table, kTargetRole);
  connection->GetRecordsCountTable(&table, kTargetRole, nullptr);
  EXPECT_EQ(Sent(), (Texts{u"SELECT TOP 1 * FROM [dbo].[Odd]]Name]", PartitionCount(u"[dbo].[Odd]]Name]")}));
}

TEST_F(DatabaseServicesTest, CountWithoutFilterUsesThePartitionStatistics) {
  auto connection = Open();
  // The number is beyond 32 bits, so a count narrowed to an int on its way would not match.
  server.On(PartitionCount(u"[sales].[Orders]"), ResultSet::Columns({u""}).Row({Variant::I8(1234567890123LL)}));
  EXPECT_EQ(connection->GetRecordsCountTable(&table, kTargetRole, nullptr), 1234567890123L);
  // The name stands in brackets within a string literal, so its quote is doubled for the literal:
  // O'Brien becomes [O''Brien]. No answer is scripted for this text, and the count is then 0.
  table.SetName(u"O'Brien");
  EXPECT_EQ(connection->GetRecordsCountTable(&table, kTargetRole, nullptr), 0);
  EXPECT_EQ(Sent().back(), PartitionCount(u"[sales].[O''Brien]"));
}

TEST_F(DatabaseServicesTest, EmptyTableHasNoPartitionSumAndCountsZero) {
  auto connection = Open();
  // SUM over no rows yields one row holding NULL, not 0, and this must be read as a count of zero.
  server.On(PartitionCount(u"[sales].[Orders]"), ResultSet::Columns({u""}).Row({Variant::Null()}));
  EXPECT_EQ(connection->GetRecordsCountTable(&table, kTargetRole, nullptr), 0);
}

TEST_F(DatabaseServicesTest, OlderServerCountsTheRows) {
  // Scripted before Open() because the connection probes for sys.columns while opening. The
  // failure marks the server as one without the sys catalog views, so sys.partitions cannot be
  // used and the rows themselves are counted.
  server.Fail(u" select * from sys.columns", kr::ado::DB_E_ERRORSINCOMMAND, u"Invalid object name 'sys.columns'.");
  auto connection = Open();
  server.On(u"SELECT COUNT_BIG(*) FROM [sales].[orders_src]", ResultSet::Columns({u""}).Row({Variant::I4(42)}));
  EXPECT_EQ(connection->GetRecordsCountTable(&table, kSourceRole, nullptr), 42);
  EXPECT_EQ(Sent(), (Texts{u"SELECT COUNT_BIG(*) FROM [sales].[orders_src]"}));
}

// A statement given by the user and the exact text that must reach the server for it. The name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct OwnStatementCase {
  const char* name;
  const char16_t* own;
  const char16_t* sent;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const OwnStatementCase& c, std::ostream* os) { *os << c.name; }

// The fixture is already a ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class OwnStatementCount : public DatabaseServicesTest, public ::testing::WithParamInterface<OwnStatementCase> {};

TEST_P(OwnStatementCount, CountsWithTheSelectListRewritten) {
  auto connection = Open();
  // Answers whatever text comes with 3, so a wrong rewrite shows up below as a difference between
  // two statements and not merely as a wrong count. It is set after Open() and so plays no part in
  // opening.
  server.OnMatch([](const KRString&) { return true; }, ResultSet::Columns({u""}).Row({Variant::I4(3)}));
  CKRMSSQLFilterInfo filter;
  filter.SetUseSQLQuery(1);
  filter.SetSQLQuery(GetParam().own);
  EXPECT_EQ(connection->GetRecordsCountTable(&table, kTargetRole, &filter), 3);
  EXPECT_EQ(Sent(), (Texts{GetParam().sent}));
}

// Three outcomes are covered. A plain SELECT has its list replaced by COUNT_BIG(*), a statement
// whose row number depends on more than FROM and WHERE is wrapped as a derived table, and one that
// already counts or has no FROM goes out unchanged. The list ends at the first FROM outside
// parentheses, quotes and brackets. Commas are judged likewise: a.id, b.id, a.x + 1, f(a, b) has
// four columns, kr_c1 to kr_c4, as the comma in f(a, b) separates none. A closing semicolon is
// dropped, since it could not stand inside the derived table.
const OwnStatementCase kOwnStatements[] = {
    // Literals keep their letter case: 'abc' is not 'ABC' on a case-sensitive collation.
    {"ColumnsBecomeACount", u"select name from sales.Orders where name = 'abc'",
     u"SELECT COUNT_BIG(*) from sales.Orders where name = 'abc'"},
    {"AsteriskBecomesACount", u"SELECT * FROM sales.Orders WHERE total > 10", u"SELECT COUNT_BIG(*) FROM sales.Orders WHERE total > 10"},
    {"QualifiedAsterisk", u"SELECT o.* FROM sales.Orders o", u"SELECT COUNT_BIG(*) FROM sales.Orders o"},
    {"AsteriskOnlyAfterFrom", u"SELECT id FROM t WHERE a * 2 > b", u"SELECT COUNT_BIG(*) FROM t WHERE a * 2 > b"},
    {"FromOnANewLine", u"SELECT id\r\nFROM t\r\nWHERE x = 'Y'", u"SELECT COUNT_BIG(*)\r\nFROM t\r\nWHERE x = 'Y'"},
    {"AlreadyCounting", u"select count(*) from t where a = 'x'", u"select count(*) from t where a = 'x'"},
    {"AlreadyCountingBig", u"SELECT COUNT_BIG(*) FROM t", u"SELECT COUNT_BIG(*) FROM t"},
    {"NoFrom", u"SELECT 5", u"SELECT 5"},
    // A count beside ORDER BY is refused; the order never changes how many rows there are.
    {"OrderByIsLeftOut", u"SELECT name FROM t WHERE a > 1 ORDER BY name DESC;", u"SELECT COUNT_BIG(*) FROM t WHERE a > 1"},
    {"SubQueryInTheSelectList", u"SELECT (SELECT max(x) FROM u) AS m, name FROM t ORDER BY (SELECT 1)",
     u"SELECT COUNT_BIG(*) FROM t"},
    {"FromInsideTextsAndNames", u"SELECT 'from' AS [from], name FROM t WHERE b = 'x order by y'",
     u"SELECT COUNT_BIG(*) FROM t WHERE b = 'x order by y'"},
    {"CommonTableExpressionStays", u"WITH c AS (SELECT a FROM t) SELECT a FROM c ORDER BY a",
     u"WITH c AS (SELECT a FROM t) SELECT COUNT_BIG(*) FROM c"},
    // TOP and grouping decide the number of rows, the select list does not: one named constant stands in
    // for it, so unnamed columns (Msg 8155) cannot make the derived table refused.
    {"TopCountsWithoutItsOrder", u"SELECT TOP 10 name FROM t ORDER BY name",
     u"SELECT COUNT_BIG(*) FROM (SELECT TOP 10 1 AS [kr_one] FROM t\n) AS [kr_counted]"},
    {"TopPercentInParentheses", u"select top (50) percent a, b + 1 from t where c = 2 order by 2",
     u"SELECT COUNT_BIG(*) FROM (select top (50) percent 1 AS [kr_one] from t where c = 2\n) AS [kr_counted]"},
    {"GroupedRowsWithUnnamedColumns", u"SELECT cat, SUM(x) FROM t GROUP BY cat ORDER BY 2",
     u"SELECT COUNT_BIG(*) FROM (SELECT 1 AS [kr_one] FROM t GROUP BY cat\n) AS [kr_counted]"},
    {"GroupedRowsThatCountPerGroup", u"SELECT name, count(x) AS n FROM t GROUP BY name HAVING count(x) > 1",
     u"SELECT COUNT_BIG(*) FROM (SELECT 1 AS [kr_one] FROM t GROUP BY name HAVING count(x) > 1\n) AS [kr_counted]"},
    {"GroupedWithCommonTableExpression", u"WITH c AS (SELECT a, b FROM t) SELECT a, max(b) FROM c GROUP BY a;",
     u"WITH c AS (SELECT a, b FROM t) SELECT COUNT_BIG(*) FROM (SELECT 1 AS [kr_one] FROM c GROUP BY a\n) AS "
     u"[kr_counted]"},
    // A trailing line comment stays inside the derived table: the line break ends it before ")".
    {"TrailingLineComment", u"SELECT cat, SUM(x) FROM t GROUP BY cat -- per category",
     u"SELECT COUNT_BIG(*) FROM (SELECT 1 AS [kr_one] FROM t GROUP BY cat\n) AS [kr_counted]"},
    {"LineCommentInside", u"SELECT TOP 3 a FROM t -- the first\nWHERE b = 1",
     u"SELECT COUNT_BIG(*) FROM (SELECT TOP 3 1 AS [kr_one] FROM t -- the first\nWHERE b = 1\n) AS [kr_counted]"},
    // DISTINCT, set operators and WITH TIES: the select list decides, so the statement is counted whole and
    // the derived table names its columns, as unnamed (Msg 8155) and repeated (Msg 8156) names are refused.
    {"DistinctRows", u"SELECT DISTINCT name FROM t",
     u"SELECT COUNT_BIG(*) FROM (SELECT DISTINCT name FROM t\n) AS [kr_counted] ([kr_c1])"},
    {"DistinctRepeatedAndUnnamedColumns", u"SELECT DISTINCT a.id, b.id, a.x + 1, f(a, b) FROM a JOIN b ON a.k = b.k",
     u"SELECT COUNT_BIG(*) FROM (SELECT DISTINCT a.id, b.id, a.x + 1, f(a, b) FROM a JOIN b ON a.k = b.k\n) AS "
     u"[kr_counted] ([kr_c1], [kr_c2], [kr_c3], [kr_c4])"},
    {"DistinctTopLeavesItsOrderOut", u"SELECT DISTINCT TOP 5 a, 'x,y' FROM t ORDER BY a",
     u"SELECT COUNT_BIG(*) FROM (SELECT DISTINCT TOP 5 a, 'x,y' FROM t\n) AS [kr_counted] ([kr_c1], [kr_c2])"},
    // A * brings the names and the number of its tables' columns.
    {"DistinctAsterisk", u"SELECT DISTINCT t.* FROM t", u"SELECT COUNT_BIG(*) FROM (SELECT DISTINCT t.* FROM t\n) AS [kr_counted]"},
    {"TopWithTiesKeepsItsOrder", u"SELECT TOP 2 WITH TIES name AS n FROM t ORDER BY n",
     u"SELECT COUNT_BIG(*) FROM (SELECT TOP 2 WITH TIES name AS n FROM t ORDER BY n\n) AS [kr_counted] ([kr_c1])"},
    // OFFSET takes rows by the order, which may name the select list's columns.
    {"OffsetKeepsItsOrder", u"SELECT a AS x, b FROM t ORDER BY x OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY",
     u"SELECT COUNT_BIG(*) FROM (SELECT a AS x, b FROM t ORDER BY x OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY\n) AS "
     u"[kr_counted] ([kr_c1], [kr_c2])"},
    {"Union", u"SELECT a, 1 FROM t UNION SELECT a, 2 FROM u ORDER BY a",
     u"SELECT COUNT_BIG(*) FROM (SELECT a, 1 FROM t UNION SELECT a, 2 FROM u\n) AS [kr_counted] ([kr_c1], [kr_c2])"},
};

// Names each test after its case, so a failing rewrite can be picked out and run alone by a filter
// on that name.
INSTANTIATE_TEST_SUITE_P(Statements, OwnStatementCount, ::testing::ValuesIn(kOwnStatements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseServicesTest, ConditionsWinOverTheOwnStatement) {
  auto connection = Open();
  CKRMSSQLFilterInfo filter;
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(u"total");
  // Condition 4 is written as the > operator, and the DT_NUMBER kind below leaves the 10 without
  // quotes, which together give ([total]>10).
  item->SetCondition(4);
  item->GetValue().SetText("10", DT_NUMBER);
  filter.AddItem(item);
  // Switches on an own statement beside the condition. If it won, the count would run over the
  // table "other".
  filter.SetUseSQLQuery(1);
  filter.SetSQLQuery(u"SELECT * FROM other");
  connection->GetRecordsCountTable(&table, kTargetRole, &filter);
  EXPECT_EQ(Sent(), (Texts{u"SELECT COUNT_BIG(*) FROM [sales].[Orders] WHERE " + filter.BuildQuery()}));
  // The expectation above takes its condition from BuildQuery() itself, so the literal text is
  // pinned separately here.
  EXPECT_EQ(filter.BuildQuery(), u"([total]>10)");
}

// An own statement needs both its switch and its text: the first filter has only the text, the
// second only the switch. Both fall back to counting the table, yet with COUNT_BIG(*) and not from
// the partition statistics, which are used only when no filter is passed.
TEST_F(DatabaseServicesTest, FilterWithoutConditionsOrOwnStatementCountsTheTable) {
  auto connection = Open();
  server.On(u"SELECT COUNT_BIG(*) FROM [sales].[Orders]", ResultSet::Columns({u""}).Row({Variant::I4(9)}));
  CKRMSSQLFilterInfo off;
  off.SetSQLQuery(u"SELECT * FROM other");
  CKRMSSQLFilterInfo empty;
  empty.SetUseSQLQuery(1);
  EXPECT_EQ(connection->GetRecordsCountTable(&table, kTargetRole, &off), 9);
  EXPECT_EQ(connection->GetRecordsCountTable(&table, kTargetRole, &empty), 9);
  EXPECT_EQ(Sent(),
            (Texts{u"SELECT COUNT_BIG(*) FROM [sales].[Orders]", u"SELECT COUNT_BIG(*) FROM [sales].[Orders]"}));
}

TEST_F(DatabaseServicesTest, CountErrorsPassThrough) {
  auto connection = Open();
  server.Fail(PartitionCount(u"[sales].[Orders]"), kr::ado::DB_E_ERRORSINCOMMAND, u"VIEW SERVER STATE permission was denied.");
  // The server's message must arrive unchanged. A failed count reported as 0 would look like an
  // empty table.
  EXPECT_EQ(CatchMSSQL([&] { connection->GetRecordsCountTable(&table, kTargetRole, nullptr); }).GetErrString(),
            u"VIEW SERVER STATE permission was denied.");
}

TEST_F(DatabaseServicesTest, HistoryStoreDescriptions) {
  auto connection = Open();
  // Each Create call returns a new object that the caller must delete, hence the unique_ptr around
  // every result in this test.
  std::unique_ptr<CKRTableInfo> store(connection->CreateHistoryStoreTableInfo());
  auto* mssqlStore = dynamic_cast<CKRMSSQLTableInfo*>(store.get());
  ASSERT_NE(mssqlStore, nullptr);
  EXPECT_EQ(mssqlStore->GetName(), u"history_store");
  EXPECT_EQ(mssqlStore->GetTableSchema(), u"sales");
  // The store's description belongs to no database until someone adds it to one.
  EXPECT_EQ(mssqlStore->GetDatabaseInfo(), nullptr);

  // Pairs a factory method of the base class with the name and type its field must have, so one
  // loop can check all five.
  struct FieldCase {
    CKRFieldInfo* (CKRDatabaseConnection::*make)();
    const char16_t* name;
    const char16_t* type;
  };
  const FieldCase fields[] = {
      {&CKRDatabaseConnection::CreateRecordStateFieldInfo, u"record_state", u"SMALLINT"},
      {&CKRDatabaseConnection::CreateTimeMarkFieldInfo, u"timemark", u"DATETIME"},
      {&CKRDatabaseConnection::CreateTableNameFieldInfo, u"table_name", u"NVARCHAR(50)"},
      {&CKRDatabaseConnection::CreatePrimaryKeySrcDataFieldInfo, u"pk_date_src", u"NVARCHAR(400)"},
      {&CKRDatabaseConnection::CreatePrimaryKeyDestDataFieldInfo, u"pk_date_dest", u"NVARCHAR(400)"},
  };
  CKRDatabaseConnection* base = connection.get();
  for (const FieldCase& c : fields) {
    // The call goes through the base class, and the dynamic_cast then shows that the MSSQL
    // connection supplies its own field class.
    std::unique_ptr<CKRFieldInfo> field((base->*c.make)());
    auto* mssql = dynamic_cast<CKRMSSQLFieldInfo*>(field.get());
    ASSERT_NE(mssql, nullptr);
    EXPECT_EQ(mssql->GetName(), c.name);
    // The length is part of the type text here, as in NVARCHAR(50), and not held apart in a length
    // field.
    EXPECT_EQ(mssql->GetSQLType(), c.type);
    EXPECT_EQ(mssql->GetNULLable(), 0);
  }

  std::unique_ptr<CKRIndexInfo> primary(base->CreatePrimaryKeyIndexInfo());
  ASSERT_NE(dynamic_cast<CKRMSSQLIndexInfo*>(primary.get()), nullptr);
  EXPECT_EQ(primary->GetName(), u"primary");
  EXPECT_EQ(primary->GetPrimaryKey(), 1);
  std::unique_ptr<CKRIndexInfo> index(base->CreateIndexInfo());
  EXPECT_EQ(index->GetName(), u"ix");
  EXPECT_EQ(index->GetPrimaryKey(), 0);
  std::unique_ptr<CKRIndexFieldInfo> column(base->CreateIndexFieldInfo());
  auto* mssqlColumn = dynamic_cast<CKRMSSQLIndexFieldInfo*>(column.get());
  // Ends the test on a wrong class, because the next lines use the pointer.
  ASSERT_NE(mssqlColumn, nullptr);
  EXPECT_EQ(mssqlColumn->GetOrder(), 1);
  EXPECT_EQ(mssqlColumn->GetNULLable(), 0);
  EXPECT_EQ(mssqlColumn->GetSubPart(), 0);
  // Making descriptions is local work: not even a USE statement may have been sent.
  EXPECT_TRUE(server.Texts().empty());
}

}  // namespace
}  // namespace krtest
