/*
 * Follows a single view from its text to the statement sent: Create cleans the text into a
 * description, SetDBConnection hands over a connection, and Write builds CREATE VIEW from the
 * description and sends it there. Other tests save, load, clone and configure descriptions, call
 * the factories, and check the function object, which creates a stub when its name is free. View
 * and function objects destroy a connection when another one or null replaces it, but not in their
 * destructors, so tests finish with SetDBConnection(nullptr) or delete the connection themselves.
 */
#include <gtest/gtest.h>

#include "connection/MSSQLConnectionFixture.h"
#include "frame/KRFactory.h"
#include "query/KRMSSQLQueryInfo.h"
#include "support/MemorySerializer.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "views/KRMSSQLFunction.h"
#include "views/KRMSSQLQuery.h"
#include "views/KRMSSQLQuerySet.h"
#include "views/KRViewDefinition.h"

namespace krtest {
namespace {

using Texts = std::vector<KRString>;

// A connection that counts its destructions, to see who destroys it.
class CountedConnection : public CKRMSSQLDatabaseConnection {
 public:
  explicit CountedConnection(int* destroyed) : destroyed_(destroyed) {}
  // Overrides the base destructor, so a delete through a base pointer is counted too.
  ~CountedConnection() override { ++*destroyed_; }

 private:
  // Points at the fixture's counter, which must outlive the connection.
  int* destroyed_;
};

class ViewObjectTest : public ConnectionTest {
 protected:
  // A connection opened on the settings, handed over to a view or function object.
  CountedConnection* OpenCounted(CKRMSSQLDatabaseConnectionInfo settings = MakeSettings()) {
    // A plain pointer, because the object given it by SetDBConnection takes over its destruction.
    // Until then it belongs to the caller.
    auto* c = new CountedConnection(&destroyed);
    c->Create(&settings);
    // Drops whatever was logged so far, so the log starts with the statements of the object under
    // test. A test that opens a second connection loses the earlier entries as well.
    server.ClearLog();
    return c;
  }

  int destroyed = 0;
};

TEST(SqlServerViewDescription, IsMssqlAndClonesWithItsDefinition) {
  CKRMSSQLQueryInfo view;
  EXPECT_EQ(view.GetDBType(), MSSQL);
  // Without a definition there is no query, and the result is empty text rather than an error.
  EXPECT_EQ(view.BuildQuerySQL(), u"");
  view.SetName(u"v");
  view.SetDefinition(u"SELECT a FROM t");
  std::unique_ptr<CKRObjectInfo> copy(view.Clone(1));
  auto* clone = dynamic_cast<CKRMSSQLQueryInfo*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetDefinition(), u"SELECT a FROM t");
  // The clone keeps the ID as well as the definition, so it still stands for the same view.
  EXPECT_EQ(clone->GetID(), view.GetID());
  EXPECT_EQ(clone->BuildQuerySQL(), u"SELECT a FROM t");
}

TEST(SqlServerViewDescription, DefinitionStillInItsHeaderGivesItsSelect) {
  CKRMSSQLQueryInfo view;
  // The header is recognised after leading blanks, and the parentheses around the query go with
  // it.
  view.SetDefinition(u"  CREATE VIEW [dbo].[v] AS (SELECT a FROM t)");
  EXPECT_EQ(view.BuildQuerySQL(), u"SELECT a FROM t");
  // Contains the letters of CREATE inside a column name, which must not be taken for a header.
  view.SetDefinition(u"SELECT created FROM t");
  EXPECT_EQ(view.BuildQuerySQL(), u"SELECT created FROM t");
}

TEST(SqlServerViewDescription, SavesAndReadsItsDefinition) {
  CKRMSSQLQueryInfo view;
  view.SetName(u"v");
  view.SetSrcName(u"v");
  view.SetSelected(0);
  view.SetDefinition(u"SELECT 'x' AS y");
  MemorySerializer s;
  // The second argument is 1 when the section is written and 0 when it is read back below.
  s.OpenSection(u"Query1", 1);
  view.Serialize(&s);
  s.CloseSection();
  // The definition is stored in a section of its own for the server type, apart from the common
  // fields such as the name.
  EXPECT_EQ(s.StringAt("Query1/MSSQL/Definition"), u"SELECT 'x' AS y");
  EXPECT_EQ(s.StringAt("Query1/Common/Name"), u"v");

  CKRMSSQLQueryInfo loaded;
  s.OpenSection(u"Query1", 0);
  loaded.UnSerialize(&s, nullptr);
  s.CloseSection();
  EXPECT_EQ(loaded.GetName(), u"v");
  EXPECT_EQ(loaded.GetSelected(), 0);
  EXPECT_EQ(loaded.GetDefinition(), u"SELECT 'x' AS y");
}

TEST(SqlServerViewDescription, ConfigureTakesOverTheEarlierSettingsButKeepsTheServersDefinition) {
  CKRMSSQLQueryInfo earlier;
  earlier.SetName(u"v");
  earlier.SetSelected(0);
  earlier.SetDefinition(u"SELECT old FROM t");
  CKRMSSQLQueryInfo fresh;
  fresh.SetName(u"v");
  fresh.SetSrcName(u"v");
  fresh.SetDefinition(u"SELECT new FROM t");
  // Settings such as the selection come from the earlier description, but the definition just read
  // stays, so a view changed on the server is not put back to its old query.
  fresh.Configure(&earlier);
  EXPECT_EQ(fresh.GetSelected(), 0);
  EXPECT_EQ(fresh.BuildQuerySQL(), u"SELECT new FROM t");
}

TEST(ViewFactories, HandOutAndTakeBack) {
  CKRQueryInfo* info = nullptr;
  ASSERT_EQ(GetDBQueryInfo(&info), KR_S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetDBType(), MSSQL);
  EXPECT_EQ(info->GetName(), u"");
  CKRQueryInfo* held = info;
  // The pointer must be null on entry. One that already holds an object is refused, so that object
  // is not lost by being overwritten.
  EXPECT_EQ(GetDBQueryInfo(&held), KR_E_FAIL);
  info->SetName(u"v");

  CKRQuery* query = nullptr;
  EXPECT_EQ(GetDBQuery(nullptr, &query), KR_E_FAIL);
  ASSERT_EQ(GetDBQuery(info, &query), KR_S_OK);
  ASSERT_NE(query->GetQueryInfo(), nullptr);
  // The query works on a copy that keeps name and ID, so its description and the caller's are
  // freed separately.
  EXPECT_NE(query->GetQueryInfo(), info);  // its own copy
  EXPECT_EQ(query->GetQueryInfo()->GetName(), u"v");
  EXPECT_EQ(query->GetQueryInfo()->GetID(), info->GetID());
  EXPECT_EQ(FreeDBQuery(&query), KR_S_OK);
  EXPECT_EQ(query, nullptr);
  // Freeing sets the caller's pointer to null, so a second call finds nothing to free and reports
  // failure.
  EXPECT_EQ(FreeDBQuery(&query), KR_E_FAIL);
  EXPECT_EQ(FreeDBQueryInfo(&info), KR_S_OK);
  EXPECT_EQ(FreeDBQueryInfo(&info), KR_E_FAIL);

  CKRFunction* function = nullptr;
  ASSERT_EQ(GetDBFunction(&function), KR_S_OK);
  EXPECT_EQ(function->m_strName, u"");
  EXPECT_EQ(FreeDBFunction(&function), KR_S_OK);
  EXPECT_EQ(function, nullptr);
}

TEST_F(ViewObjectTest, CreateMakesANewNamedDescription) {
  CKRMSSQLQuery view;
  EXPECT_EQ(view.GetQueryInfo(), nullptr);
  EXPECT_EQ(view.GetCountParams(), 0);
  auto connection = Open();
  // Cleaning turns each line break into one space and trims the end: "id,\r\ntotal\r\nFROM orders
  // \t\r\n" becomes "id, total FROM orders".
  view.Create(connection.get(), u"Orders", u"SELECT id,\r\ntotal\r\nFROM orders \t\r\n");
  auto* info = dynamic_cast<CKRMSSQLQueryInfo*>(view.GetQueryInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetName(), u"Orders");
  EXPECT_EQ(info->GetSrcName(), u"Orders");
  EXPECT_EQ(info->GetDefinition(), u"SELECT id, total FROM orders");
  EXPECT_TRUE(server.Texts().empty());
  // The connection given to Create is not kept: writing needs one set.
  EXPECT_EQ(CatchMSSQL([&] { view.Write(); }).GetErrNumber(), KRERR_SERVER);
  EXPECT_TRUE(server.Texts().empty());
}

TEST_F(ViewObjectTest, WritesCreateViewInTheSettingsSchema) {
  CKRMSSQLQuery view;
  // Create accepts a null connection, since it just fills the description and sends nothing.
  view.Create(nullptr, u"Big]Orders", u"SELECT id FROM orders WHERE total > 100");
  view.SetDBConnection(OpenCounted());
  view.Write();
  EXPECT_EQ(server.Texts(), (Texts{u"CREATE VIEW [sales].[Big]]Orders] AS SELECT id FROM orders WHERE total > 100"}));
  // CREATE VIEW returns no rows, and the option tells ADO not to build a recordset.
  EXPECT_EQ(server.Statements()[0].options, kr::ado::adExecuteNoRecords);

  CKRMSSQLDatabaseConnectionInfo noSchema = MakeSettings();
  noSchema.SetSchema(u"");
  // Replacing the connection destroys the earlier one, which the counter shows. With an empty
  // schema in the new settings the view goes to dbo.
  view.SetDBConnection(OpenCounted(noSchema));
  EXPECT_EQ(destroyed, 1);
  view.Write();
  EXPECT_EQ(server.Texts().back(), u"CREATE VIEW [dbo].[Big]]Orders] AS SELECT id FROM orders WHERE total > 100");
  view.SetDBConnection(nullptr);
  EXPECT_EQ(destroyed, 2);
}

TEST_F(ViewObjectTest, WrittenViewReadsBackAsTheSameSelect) {
  const KRString select = u"SELECT name, CASE WHEN total > 100 THEN 'big' ELSE 'small' END AS size FROM orders "
                          u"WHERE region IN (N'north', N'south')";
  CKRMSSQLQuery view;
  view.Create(nullptr, u"Sizes", select);
  view.SetDBConnection(OpenCounted());
  view.Write();
  // Kept as a copy, to be served below as the catalog's stored text: what Write produces must
  // clean back to the very query it started from.
  const KRString written = server.Texts().back();
  server.On(u"SELECT TABLE_NAME, VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS where not ([TABLE_NAME]= 'syssegments' "
            u"or [TABLE_NAME]='sysconstraints') AND [TABLE_SCHEMA] = N'sales' AND [VIEW_DEFINITION] IS NOT NULL",
            ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"}).TextRow({u"Sizes", written}));
  auto connection = Open();
  CKRMSSQLQuerySet views;
  views.Create(connection.get());
  ASSERT_EQ(views.MoveTo(u"Sizes"), 1);
  EXPECT_EQ(views.GetQueryDefinition(), select);
  // The view's destructor would leave the connection alive, so it is given up here.
  view.SetDBConnection(nullptr);
}

TEST_F(ViewObjectTest, ViewsReadWithTerminatorOrCheckOptionAreWrittenAsTheServerTakesThem) {
  // `Checked` ends in an option and a terminator, `Ended` in a terminator alone. The terminator
  // has to go in both, while the option must reach the written statement.
  server.On(u"SELECT TABLE_NAME, VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS where not ([TABLE_NAME]= 'syssegments' "
            u"or [TABLE_NAME]='sysconstraints') AND [TABLE_SCHEMA] = N'sales' AND [VIEW_DEFINITION] IS NOT NULL",
            ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"})
                .TextRow({u"Checked", u"CREATE VIEW sales.Checked AS\r\nSELECT id FROM orders WHERE total > 100\r\n"
                                      u"WITH CHECK OPTION;\r\n"})
                .TextRow({u"Ended", u"CREATE VIEW sales.Ended AS SELECT id FROM orders;"}));
  auto connection = Open();
  CKRMSSQLQuerySet views;
  views.Create(connection.get());
  const Texts names{u"Checked", u"Ended"};
  Texts written;
  for (const KRString& name : names) {
    ASSERT_EQ(views.MoveTo(name), 1);
    CKRMSSQLQuery view;
    // The definition from the list still ends in WITH CHECK OPTION; Create takes it off the query
    // and keeps it as a flag.
    view.Create(nullptr, name, views.GetQueryDefinition());
    view.SetDBConnection(OpenCounted());
    view.Write();
    written.push_back(server.Texts().back());
    auto* info = dynamic_cast<CKRMSSQLQueryInfo*>(view.GetQueryInfo());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetCheckOption(), name == u"Checked");
    // The option belongs to CREATE VIEW and is not valid in a query run by itself, so the built
    // query leaves it out and Write adds it again.
    EXPECT_EQ(info->BuildQuerySQL(), name == u"Checked" ? u"SELECT id FROM orders WHERE total > 100"
                                                        : u"SELECT id FROM orders");
    view.SetDBConnection(nullptr);
  }
  EXPECT_EQ(written, (Texts{u"CREATE VIEW [sales].[Checked] AS SELECT id FROM orders WHERE total > 100 WITH CHECK OPTION",
                            u"CREATE VIEW [sales].[Ended] AS SELECT id FROM orders"}));
  // Read back as written, the view keeps its option.
  EXPECT_EQ(kr::CleanViewDefinition(written[0]), u"SELECT id FROM orders WHERE total > 100 WITH CHECK OPTION");
}

// One definition and the statement Write must make of it. PrintTo makes a failing test show the
// case name instead of raw pointers.
struct WrittenViewCase {
  const char* name;
  const char16_t* definition;  // as the host or the server's catalog gives it
  const char16_t* sent;
  friend void PrintTo(const WrittenViewCase& c, std::ostream* os) { *os << c.name; }
};

class WrittenView : public ViewObjectTest, public ::testing::WithParamInterface<WrittenViewCase> {};

// The query stands bare after AS: in parentheses the server refuses a WITH
// clause, TOP with ORDER BY and FOR XML. The view's own column list stays.
TEST_P(WrittenView, IsWrittenAsTheServerTakesIt) {
  CKRMSSQLQuery view;
  view.Create(nullptr, u"v", GetParam().definition);
  view.SetDBConnection(OpenCounted());
  view.Write();
  // Compares the whole log, so a second statement would fail the test as much as a wrong one.
  EXPECT_EQ(server.Texts(), (Texts{GetParam().sent}));
  view.SetDBConnection(nullptr);
}

// Column names are read in each quoting style and written in brackets: "w]" holds the name `w]`,
// whose bracket is doubled before the closing one, giving [w]]]. A trailing line comment is
// dropped; kept, it would swallow anything added after it on the same line, such as the check
// option. The lambda turns case names into test names, so they must be unique and use just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Queries, WrittenView,
    ::testing::Values(
        WrittenViewCase{"common_table_expression", u"WITH c AS (SELECT a FROM t) SELECT a FROM c",
                        u"CREATE VIEW [sales].[v] AS WITH c AS (SELECT a FROM t) SELECT a FROM c"},
        WrittenViewCase{"top_with_order_by", u"SELECT TOP 5 a FROM t ORDER BY a DESC",
                        u"CREATE VIEW [sales].[v] AS SELECT TOP 5 a FROM t ORDER BY a DESC"},
        WrittenViewCase{"for_xml", u"SELECT (SELECT a FROM t FOR XML PATH('r')) AS x",
                        u"CREATE VIEW [sales].[v] AS SELECT (SELECT a FROM t FOR XML PATH('r')) AS x"},
        WrittenViewCase{"union", u"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 OFFSET 0 ROWS",
                        u"CREATE VIEW [sales].[v] AS SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 OFFSET 0 ROWS"},
        WrittenViewCase{"trailing_line_comment", u"SELECT a FROM t -- the open ones\r\n",
                        u"CREATE VIEW [sales].[v] AS SELECT a FROM t"},
        WrittenViewCase{"column_list_of_the_header", u"CREATE VIEW dbo.v (x, [y z], \"w]\") AS SELECT a, b + 1, c FROM t",
                        u"CREATE VIEW [sales].[v] ([x], [y z], [w]]]) AS SELECT a, b + 1, c FROM t"},
        WrittenViewCase{"column_list_and_check_option",
                        u"CREATE VIEW v ([n]) AS (SELECT count(*) FROM t WHERE a > 1) WITH CHECK OPTION;",
                        u"CREATE VIEW [sales].[v] ([n]) AS SELECT count(*) FROM t WHERE a > 1 WITH CHECK OPTION"}),
    [](const ::testing::TestParamInfo<WrittenViewCase>& info) { return std::string(info.param.name); });

// A view read from the server keeps the column list of its header: loaded,
// saved, read back and written again, it still names its columns x and y.
TEST_F(ViewObjectTest, ViewColumnListSurvivesTheLoadTheSaveAndTheWrite) {
  server.On(u"SELECT TABLE_NAME, VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS where not ([TABLE_NAME]= 'syssegments' "
            u"or [TABLE_NAME]='sysconstraints') AND [TABLE_SCHEMA] = N'sales' AND [VIEW_DEFINITION] IS NOT NULL",
            ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"})
                .TextRow({u"Named", u"CREATE VIEW [sales].[Named] ([x], [y]) AS\r\nSELECT a, sum(b) FROM t GROUP BY a"})
                .TextRow({u"Plain", u"CREATE VIEW sales.Plain AS SELECT a FROM t"}));
  auto connection = Open();
  // Loading the database description reads the views through the listing registered above, and the
  // queries come in row order.
  CKRMSSQLDatabaseInfo* database = dynamic_cast<CKRMSSQLDatabaseInfo*>(connection->GetDatabaseInfo(1, 0));
  ASSERT_NE(database, nullptr);
  ASSERT_EQ(database->GetQueryCount(), 2);
  auto* named = dynamic_cast<CKRMSSQLQueryInfo*>(database->GetQueries()[0]);
  auto* plain = dynamic_cast<CKRMSSQLQueryInfo*>(database->GetQueries()[1]);
  ASSERT_NE(named, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(named->GetColumnNames(), (Texts{u"x", u"y"}));
  EXPECT_EQ(named->BuildQuerySQL(), u"SELECT a, sum(b) FROM t GROUP BY a");
  // A header without a column list gives an empty list, not names derived from the SELECT.
  EXPECT_TRUE(plain->GetColumnNames().empty());

  MemorySerializer s;
  s.OpenSection(u"Query1", 1);
  named->Serialize(&s);
  s.CloseSection();
  // Starts empty, so the column names checked below can come from nowhere but the saved section.
  CKRMSSQLQueryInfo restored;
  s.OpenSection(u"Query1", 0);
  restored.UnSerialize(&s, nullptr);
  s.CloseSection();
  EXPECT_EQ(restored.GetColumnNames(), (Texts{u"x", u"y"}));

  // Builds the view straight from a description, without Create, so the column list has to travel
  // inside the description.
  CKRMSSQLQuery view(&restored);
  view.SetDBConnection(OpenCounted());
  view.Write();
  EXPECT_EQ(server.Texts(), (Texts{u"CREATE VIEW [sales].[Named] ([x], [y]) AS SELECT a, sum(b) FROM t GROUP BY a"}));
  view.SetDBConnection(nullptr);
}

TEST_F(ViewObjectTest, WriteRefusesAViewWithoutQueryOrName) {
  CKRMSSQLQuery noQuery;
  // Blanks and line breaks alone clean down to nothing, which counts as having no query.
  noQuery.Create(nullptr, u"v", u"  \r\n");
  noQuery.SetDBConnection(OpenCounted());
  // The refusal carries the server error number although no statement was sent.
  EXPECT_EQ(CatchMSSQL([&] { noQuery.Write(); }).GetErrNumber(), KRERR_SERVER);
  CKRQueryInfo plain;  // a description without a query model of its own
  plain.SetName(u"v");
  CKRMSSQLQuery fromPlain(&plain);
  fromPlain.SetDBConnection(OpenCounted());
  EXPECT_EQ(CatchMSSQL([&] { fromPlain.Write(); }).GetErrNumber(), KRERR_SERVER);
  CKRMSSQLQuery noName;
  noName.Create(nullptr, u"", u"SELECT 1 AS a");
  noName.SetDBConnection(OpenCounted());
  EXPECT_EQ(CatchMSSQL([&] { noName.Write(); }).GetErrNumber(), KRERR_SERVER);
  EXPECT_TRUE(server.Texts().empty());
  for (CKRMSSQLQuery* q : {&noQuery, &fromPlain, &noName}) q->SetDBConnection(nullptr);
  // One connection for each of the three views, all released by the loop above.
  EXPECT_EQ(destroyed, 3);
}

TEST_F(ViewObjectTest, ServerRefusalOfTheViewPassesThrough) {
  // Matches by prefix, so the failure does not depend on how the rest of the statement is spelled.
  server.FailMatch([](const KRString& s) { return kr::StartsWith(s, u"CREATE VIEW"); },
                   kr::ado::DB_E_ERRORSINCOMMAND, u"There is already an object named 'v' in the database.");
  CKRMSSQLQuery view;
  view.Create(nullptr, u"v", u"SELECT 1 AS a");
  view.SetDBConnection(OpenCounted());
  CKRMSSQLException e = CatchMSSQL([&] { view.Write(); });
  // The exception holds the server's message word for word, with nothing added around it.
  EXPECT_EQ(e.GetErrString(), u"There is already an object named 'v' in the database.");
  view.SetDBConnection(nullptr);
}

TEST_F(ViewObjectTest, SetDBConnectionDestroysOnlyADifferentEarlierConnection) {
  CountedConnection* first = OpenCounted();
  CountedConnection* second = OpenCounted();
  {
    CKRMSSQLFunction function;
    function.SetDBConnection(first);
    // Setting the same connection again must do nothing: destroying the earlier one first would
    // leave the object with a dangling pointer.
    function.SetDBConnection(first);
    EXPECT_EQ(destroyed, 0);
    function.SetDBConnection(second);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(function.GetDBConnection(), second);
  }
  // The destructor leaves the connection alone.
  EXPECT_EQ(destroyed, 1);
  // The function has gone but its last connection is still alive, so the test deletes it, bringing
  // the count to 2.
  delete second;
  CountedConnection* kept = OpenCounted();
  {
    CKRMSSQLQuery view;
    view.SetDBConnection(kept);
  }
  // Still 2: the view was destroyed while holding `kept` and did not touch it.
  EXPECT_EQ(destroyed, 2);
  delete kept;
  EXPECT_EQ(destroyed, 3);
}

// A function name as the host gives it and the bracketed form expected in the statements.
struct FunctionNameCase {
  const char* name;
  const char16_t* given;
  const char16_t* bracketed;
  friend void PrintTo(const FunctionNameCase& c, std::ostream* os) { *os << c.name; }
};

class FunctionPlaceholder : public ViewObjectTest, public ::testing::WithParamInterface<FunctionNameCase> {};

// With no object of the name, the stub is created under the bracketed name;
// nothing is ever dropped.
TEST_P(FunctionPlaceholder, CreatesTheStubOnlyWhenTheNameIsFree) {
  const KRString bracketed = GetParam().bracketed;
  // The bracketed name sits inside a literal here, so its quotes are doubled, while CREATE
  // FUNCTION below takes it without that. For `fn_o'brien]x` the probe holds N'[fn_o''brien]]x]'
  // and the stub is named [fn_o'brien]]x].
  const KRString probe = u"SELECT OBJECT_ID(N'" + kr::EscapeLiteral(bracketed) + u"') AS [object_id]";
  CKRMSSQLFunction function;
  function.m_strName = GetParam().given;
  function.SetDBConnection(OpenCounted());
  // OBJECT_ID gives NULL when no object has the name, which is the one answer that lets the stub
  // be created.
  server.On(probe, ResultSet::Columns({u"object_id"}).Row({kr::ado::Variant::Null()}));
  function.Write();
  EXPECT_EQ(server.Texts(), (Texts{probe, u"CREATE FUNCTION " + bracketed + u"() RETURNS INT AS BEGIN RETURN NULL END"}));

  // A real function (or any other object) of that name stays as it is.
  server.ClearLog();
  // Replaces the earlier reply for the same probe. Any number that is not NULL means the name is
  // taken, so the probe must stay the only statement.
  server.On(probe, ResultSet::Columns({u"object_id"}).Row({kr::ado::Variant::I4(1977058079)}));
  function.Write();
  EXPECT_EQ(server.Texts(), (Texts{probe}));
  function.SetDBConnection(nullptr);
}

// A dot separates schema and name only outside brackets: [fn.total] remains one part. Parts
// already in brackets are not escaped again, so [a]]b] stays as it is, and blanks around a part
// are dropped.
INSTANTIATE_TEST_SUITE_P(
    Names, FunctionPlaceholder,
    ::testing::Values(FunctionNameCase{"plain", u"fn_total", u"[fn_total]"},
                      FunctionNameCase{"quotes_and_bracket", u"fn_o'brien]x", u"[fn_o'brien]]x]"},
                      FunctionNameCase{"schema_qualified", u"dbo.fn", u"[dbo].[fn]"},
                      FunctionNameCase{"bracketed_parts", u"[sales].[fn.total]", u"[sales].[fn.total]"},
                      FunctionNameCase{"bracket_inside_a_bracketed_part", u"[a]]b].fn", u"[a]]b].[fn]"},
                      FunctionNameCase{"double_quoted_part", u"\"my schema\" . fn ", u"[my schema].[fn]"}),
    [](const ::testing::TestParamInfo<FunctionNameCase>& info) { return std::string(info.param.name); });

TEST_F(ViewObjectTest, FunctionPlaceholderRefusesNamesItCannotBracket) {
  CKRMSSQLFunction function;
  function.SetDBConnection(OpenCounted());
  // In turn: three parts, an empty name, an empty schema, a bracket never closed, and text between
  // a closing bracket and the dot. Each is refused before the probe is sent.
  for (const char16_t* name : {u"db.dbo.fn", u"dbo.", u".fn", u"[dbo.fn", u"[dbo]x.fn"}) {
    function.m_strName = name;
    // Appends the name to the failure message, since the loop runs all names in one test.
    EXPECT_EQ(CatchMSSQL([&] { function.Write(); }).GetErrNumber(), KRERR_SERVER) << kr::ToUtf8(name);
  }
  EXPECT_TRUE(server.Texts().empty());
  function.SetDBConnection(nullptr);
}

TEST_F(ViewObjectTest, FunctionPlaceholderNeedsAConnectionAndAName) {
  CKRMSSQLFunction function;
  function.m_strName = u"f";
  EXPECT_EQ(CatchMSSQL([&] { function.Write(); }).GetErrNumber(), KRERR_SERVER);
  // A name of blanks counts as no name, even with a connection set.
  function.m_strName = u" ";
  function.SetDBConnection(OpenCounted());
  EXPECT_EQ(CatchMSSQL([&] { function.Write(); }).GetErrNumber(), KRERR_SERVER);
  EXPECT_TRUE(server.Texts().empty());
  function.SetDBConnection(nullptr);
}

}  // namespace
}  // namespace krtest
