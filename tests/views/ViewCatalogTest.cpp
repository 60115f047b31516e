/*
 * Runs the view list object against a scripted server: replies are registered under the exact
 * statement text, and the server logs what it is sent. The fixture registers three views for the
 * schema `sales` and opens a connection; each test then calls Create on the list, moves its cursor
 * or changes a view, and compares both the values returned and the logged statements. The log also
 * holds what Create sends, so tests that check a later call clear it first.
 */
#include <gtest/gtest.h>

#include "connection/MSSQLConnectionFixture.h"
#include "frame/KRFactory.h"
#include "query/KRMSSQLQueryInfo.h"
#include "views/KRMSSQLQuerySet.h"
#include "views/KRViewDefinition.h"

namespace krtest {
namespace {

using kr::ado::Variant;
using Texts = std::vector<KRString>;

// The schema goes into the literal as given, so a caller passes it with its quotes already
// doubled. The text has to match the sent statement character by character, uneven spacing
// included, or the registered reply is not found.
KRString Listing(const KRString& schema) {
  return u"SELECT TABLE_NAME, VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS where not ([TABLE_NAME]= 'syssegments' or "
         u"[TABLE_NAME]='sysconstraints') AND [TABLE_SCHEMA] = N'" +
         schema + u"' AND [VIEW_DEFINITION] IS NOT NULL";
}

// The tab before FROM and the space at the end belong to the statement and must stay.
const KRString kAllViews = u"SELECT TABLE_NAME,VIEW_DEFINITION\tFROM INFORMATION_SCHEMA.VIEWS ";

// The list keeps a pointer to the connection. Members are destroyed in reverse order, so declaring
// the list last makes it go before the connection.
class ViewCatalogTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    connection = Open();
    // The three rows differ in what cleaning must handle: a line break after AS with a trailing
    // comment, a query wrapped in parentheses, and a query whose final parenthesis closes an IN
    // list and must survive.
    server.On(Listing(u"sales"),
              ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"})
                  .TextRow({u"Orders2024", u"CREATE VIEW Orders2024 AS\r\nSELECT id, total FROM orders /* this year */"})
                  .TextRow({u"BigOrders", u"CREATE VIEW [sales].[BigOrders] AS (SELECT id FROM orders WHERE total > 100)"})
                  .TextRow({u"Names", u"CREATE VIEW Names AS SELECT name FROM people WHERE name IN ('a', 'b')"}));
  }

  std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
  CKRMSSQLQuerySet views;
};

TEST_F(ViewCatalogTest, ListsTheViewsOfTheSettingsSchema) {
  views.Create(connection.get());
  // Create first selects the database, then asks for the views of the one schema in the settings.
  EXPECT_EQ(server.Texts(), (Texts{u"USE [shop];", Listing(u"sales")}));
  EXPECT_EQ(server.Statements()[1].kind, Statement::Open);
  EXPECT_EQ(views.GetDatabaseConnection(), connection.get());

  Texts names;
  Texts definitions;
  for (views.MoveFirst(); views.GetEOF() == 0; views.MoveNext()) {
    names.push_back(views.GetQueryName());
    definitions.push_back(views.GetQueryDefinition());
  }
  EXPECT_EQ(names, (Texts{u"Orders2024", u"BigOrders", u"Names"}));
  EXPECT_EQ(definitions, (Texts{u"SELECT id, total FROM orders", u"SELECT id FROM orders WHERE total > 100",
                                u"SELECT name FROM people WHERE name IN ('a', 'b')"}));
  // Past the last row the getters give empty text instead of throwing, and stepping back from
  // there is refused with 0.
  EXPECT_EQ(views.GetQueryName(), u"");
  EXPECT_EQ(views.MovePrev(), 0);
}

TEST_F(ViewCatalogTest, SchemaIsALiteralAndEmptyMeansDbo) {
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  settings.SetSchema(u"o'neil");
  auto quoted = Open(settings);
  views.Create(quoted.get());
  // `o'neil` must arrive as N'o''neil', or the quote would end the literal early. No reply is
  // registered for this schema, as the sent text is all that counts here.
  EXPECT_EQ(server.Texts().back(), Listing(u"o''neil"));

  settings.SetSchema(u"");
  auto plain = Open(settings);
  views.Create(plain.get());
  EXPECT_EQ(server.Texts().back(), Listing(u"dbo"));
}

TEST_F(ViewCatalogTest, SchemaWithoutViews) {
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  settings.SetSchema(u"empty");
  server.On(Listing(u"empty"), ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"}));
  auto other = Open(settings);
  views.Create(other.get());
  // With no rows the list is at its end straight after Create; a search reports 0 and both getters
  // give empty text.
  EXPECT_NE(views.GetEOF(), 0);
  EXPECT_EQ(views.MoveTo(u"Names"), 0);
  EXPECT_EQ(views.GetQueryName(), u"");
  EXPECT_EQ(views.GetQueryDefinition(), u"");
}

TEST_F(ViewCatalogTest, MoveToFindsTheNameWithItsLetterCase) {
  views.Create(connection.get());
  ASSERT_EQ(views.MoveTo(u"BigOrders"), 1);
  EXPECT_EQ(views.GetQueryName(), u"BigOrders");
  EXPECT_EQ(views.GetQueryDefinition(), u"SELECT id FROM orders WHERE total > 100");
  EXPECT_EQ(views.MoveTo(u"Names"), 1);
  EXPECT_EQ(views.MoveTo(u"Orders2024"), 1);  // found again from the first row
  // Differs from an existing name in letter case alone, which is enough for no match.
  EXPECT_EQ(views.MoveTo(u"bigorders"), 0);
  EXPECT_EQ(views.MoveTo(u"Missing"), 0);
}

TEST_F(ViewCatalogTest, DefinitionByNameSearchesEverySchema) {
  // This query has no schema filter, unlike the one Create sends, so the lookup by name can find
  // views outside `sales`.
  server.On(kAllViews, ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"})
                           .TextRow({u"v", u"CREATE VIEW [v] AS (SELECT a FROM t WHERE b IN (1, 2))"})
                           .TextRow({u"w", u"CREATE VIEW w AS SELECT b FROM u"}));
  views.Create(connection.get());
  server.ClearLog();
  // The parentheses around the whole query are removed while those of IN (1, 2) stay, so the
  // cleaner has to pair them rather than cut the last one.
  EXPECT_EQ(views.GetQueryDefinitionByQueryName(u"v"), u"SELECT a FROM t WHERE b IN (1, 2)");
  EXPECT_EQ(server.Texts(), (Texts{u"USE [shop];", kAllViews}));
  EXPECT_EQ(views.GetQueryDefinitionByQueryName(u"w"), u"SELECT b FROM u");
  EXPECT_EQ(views.GetQueryDefinitionByQueryName(u"W"), u"");
  EXPECT_EQ(views.GetQueryDefinitionByQueryName(u"x"), u"");
}

TEST_F(ViewCatalogTest, DefinitionByNameOfAServerWithoutViews) {
  server.On(kAllViews, ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"}));
  views.Create(connection.get());
  EXPECT_EQ(views.GetQueryDefinitionByQueryName(u"v"), u"");
}

TEST_F(ViewCatalogTest, AcceptsOnlySqlServerDescriptions) {
  views.Create(connection.get());
  server.ClearLog();
  CKRMSSQLQueryInfo mine;
  EXPECT_EQ(views.AddQueryEx(&mine, 1), 1);
  EXPECT_TRUE(server.Texts().empty());

  CKRQueryInfo other;
  // Both casts give the list elements one type, which the deduction of the braced list needs. A
  // base description and a null pointer must end in the same error.
  for (CKRQueryInfo* description : {static_cast<CKRQueryInfo*>(&other), static_cast<CKRQueryInfo*>(nullptr)}) {
    CKRMSSQLException e = CatchMSSQL([&] { views.AddQueryEx(description, 0); });
    EXPECT_EQ(e.GetErrString(), u"Error Data Base Type");
    EXPECT_EQ(e.GetErrCode(), 1);
  }
  EXPECT_TRUE(server.Texts().empty());
}

TEST_F(ViewCatalogTest, RemovesAViewWithDropView) {
  views.Create(connection.get());
  server.ClearLog();
  // A second argument of 0 sends just the DROP. The closing bracket inside the name is doubled, so
  // `Old]View` becomes [Old]]View] and stays one identifier.
  EXPECT_EQ(views.RemoveQuery(u"Old]View", 0), 1);
  EXPECT_EQ(server.Texts(), (Texts{u"DROP VIEW [sales].[Old]]View]"}));

  server.ClearLog();
  // An empty name gives 0 and sends nothing, not even the new listing that the 1 would otherwise
  // ask for.
  EXPECT_EQ(views.RemoveQuery(u"", 1), 0);
  EXPECT_TRUE(server.Texts().empty());

  // The current view, then the list again.
  ASSERT_EQ(views.MoveTo(u"Names"), 1);
  // Without a name the current row is dropped, hence the MoveTo before it. The 1 reads the list
  // again, which puts the cursor back on the first row.
  EXPECT_EQ(views.RemoveQuery(1), 1);
  EXPECT_EQ(server.Texts(), (Texts{u"DROP VIEW [sales].[Names]", u"USE [shop];", Listing(u"sales")}));
  EXPECT_EQ(views.GetQueryName(), u"Orders2024");
}

TEST_F(ViewCatalogTest, RenamesThroughSpRenameWithTheQualifiedOldName) {
  views.Create(connection.get());
  server.ClearLog();
  EXPECT_EQ(views.RenameQuery(u"Names", u"People's names", 0), 1);
  // The old name is schema-qualified and bracketed, but the new one is a bare literal: sp_rename
  // takes it as it stands, so brackets would become part of the name. Quotes are doubled in both.
  EXPECT_EQ(server.Texts(), (Texts{u"exec sp_rename N'[sales].[Names]' , N'People''s names'"}));

  server.ClearLog();
  // MoveTo searches rows already read, so it adds no statement to the log checked below.
  ASSERT_EQ(views.MoveTo(u"BigOrders"), 1);
  EXPECT_EQ(views.RenameQuery(u"LargeOrders", 1), 1);
  EXPECT_EQ(server.Texts(),
            (Texts{u"exec sp_rename N'[sales].[BigOrders]' , N'LargeOrders'", u"USE [shop];", Listing(u"sales")}));

  server.ClearLog();
  EXPECT_EQ(views.RenameQuery(u"", u"x", 0), 0);
  EXPECT_EQ(views.RenameQuery(u"x", u"", 0), 0);
  EXPECT_TRUE(server.Texts().empty());
}

TEST_F(ViewCatalogTest, ClosedConnectionSendsNothingAndReportsZero) {
  views.Create(connection.get());
  connection->Close();
  server.ClearLog();
  // On a closed connection both changes report 0 instead of throwing.
  EXPECT_EQ(views.RemoveQuery(u"Names", 0), 0);
  EXPECT_EQ(views.RenameQuery(u"Names", u"N", 0), 0);
  EXPECT_TRUE(server.Texts().empty());
}

TEST_F(ViewCatalogTest, ServerErrorsPassThrough) {
  server.Fail(u"DROP VIEW [sales].[Names]", kr::ado::DB_E_ERRORSINCOMMAND,
              u"Cannot drop the view 'sales.Names', because it does not exist or you do not have permission.");
  views.Create(connection.get());
  CKRMSSQLException e = CatchMSSQL([&] { views.RemoveQuery(u"Names", 0); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_SERVER);
  EXPECT_NE(e.GetErrString().find(u"Cannot drop the view"), KRString::npos);

  // This failure takes the place of the reply that SetUp registered for the same text.
  server.Fail(Listing(u"sales"), kr::ado::DB_E_ERRORSINCOMMAND, u"Invalid object name.");
  EXPECT_EQ(CatchMSSQL([&] { views.Create(connection.get()); }).GetErrNumber(), KRERR_SERVER);
}

TEST_F(ViewCatalogTest, DefinitionCutByTheCatalogIsReadWhole) {
  KRString columns;
  // The pieces are 7 to 9 characters long: 10 * 7 + 90 * 8 + 500 * 9 = 5290, well past the 4000
  // where the catalog cuts.
  for (int i = 0; i < 600; ++i) columns += u"col_" + kr::ToText(i) + u", ";
  const KRString whole = u"CREATE VIEW [sales].[Wide] AS (SELECT " + columns + u"last FROM wide_table)";
  ASSERT_GT(whole.size(), 4000u);
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  settings.SetSchema(u"wide");
  // Both rows carry a cut text, but a reply with the whole one is registered for `Wide` alone, so
  // `Hidden` has to fall back.
  server.On(Listing(u"wide"), ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"})
                                  .TextRow({u"Wide", whole.substr(0, 4000)})
                                  .TextRow({u"Hidden", whole.substr(0, 4000)}));
  const KRString fetch = u"SELECT OBJECT_DEFINITION(OBJECT_ID(N'[wide].[Wide]'))";
  server.On(fetch, ResultSet::Columns({u""}).TextRow({whole}));
  auto other = Open(settings);
  views.Create(other.get());
  server.ClearLog();
  ASSERT_EQ(views.MoveTo(u"Wide"), 1);
  EXPECT_EQ(views.GetQueryDefinition(), u"SELECT " + columns + u"last FROM wide_table");
  // The log was cleared after Create, so the whole text is fetched on demand for this row and not
  // along with the listing.
  EXPECT_EQ(server.Texts(), (Texts{u"USE [shop];", fetch}));
  // Without the whole text the cut one is all there is.
  ASSERT_EQ(views.MoveTo(u"Hidden"), 1);
  EXPECT_EQ(views.GetQueryDefinition().size(), kr::CleanViewDefinition(whole.substr(0, 4000)).size());
}

// The column list of a view's header is read from its whole definition: a
// list past the catalog's 4000 characters is not lost.
TEST_F(ViewCatalogTest, ColumnListIsReadFromTheWholeDefinition) {
  KRString names;
  KRString select;
  // The names add up to 10 * 10 + 90 * 11 + 300 * 12 = 4690 characters, so the catalog's cut falls
  // inside the column list, before AS is reached.
  for (int i = 0; i < 400; ++i) {
    names += u"[name " + kr::ToText(i) + u"], ";
    select += u"c" + kr::ToText(i) + u" + 1, ";
  }
  const KRString whole =
      u"CREATE VIEW [wide].[Named] (" + names + u"\"la]st\") AS SELECT " + select + u"0 FROM t -- done\r\n";
  ASSERT_GT(names.size(), 4000u);
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  settings.SetSchema(u"wide");
  server.On(Listing(u"wide"), ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"})
                                  .TextRow({u"Named", whole.substr(0, 4000)})
                                  .TextRow({u"Plain", u"CREATE VIEW wide.Plain AS SELECT a FROM t"}));
  server.On(u"SELECT OBJECT_DEFINITION(OBJECT_ID(N'[wide].[Named]'))", ResultSet::Columns({u""}).TextRow({whole}));
  auto other = Open(settings);
  views.Create(other.get());
  ASSERT_EQ(views.MoveTo(u"Named"), 1);
  const Texts columns = views.GetQueryColumns();
  ASSERT_EQ(columns.size(), 401u);
  EXPECT_EQ(columns[0], u"name 0");
  EXPECT_EQ(columns[399], u"name 399");
  // The double quotes are taken off and the bracket inside them is plain text, so it does not end
  // the name.
  EXPECT_EQ(columns[400], u"la]st");
  EXPECT_EQ(views.GetQueryDefinition(), u"SELECT " + select + u"0 FROM t");
  ASSERT_EQ(views.MoveTo(u"Plain"), 1);
  EXPECT_TRUE(views.GetQueryColumns().empty());
}

TEST_F(ViewCatalogTest, RenamedViewKeepsItsOldNameInTheStoredTextAndStillCleans) {
  CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
  settings.SetSchema(u"ren");
  // sp_rename leaves the stored text alone, so the header names another view than the row does.
  // The name must come from the row, and cleaning must not depend on the two agreeing.
  server.On(Listing(u"ren"), ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"})
                                 .TextRow({u"NewName", u"CREATE VIEW [ren].[OldName] AS (SELECT a FROM t WHERE b IN (1))"}));
  auto other = Open(settings);
  views.Create(other.get());
  EXPECT_EQ(views.GetQueryName(), u"NewName");
  EXPECT_EQ(views.GetQueryDefinition(), u"SELECT a FROM t WHERE b IN (1)");
}

TEST_F(ViewCatalogTest, SmallAnswers) {
  views.Create(connection.get());
  EXPECT_EQ(views.CorrectName(u"any name"), u"");
  EXPECT_EQ(views.GetSpecialSymbols(), connection->GetSpecialSymbols());
  // The name comes back untouched, outer spaces included.
  EXPECT_EQ(views.PrepareName(u" As Is "), u" As Is ");
}

TEST_F(ViewCatalogTest, CreateRefusesAMissingConnection) {
  // The cast selects the base-class parameter; a null connection is refused with an exception
  // rather than a return value.
  EXPECT_EQ(CatchMSSQL([&] { views.Create(static_cast<CKRDatabaseConnection*>(nullptr)); }).GetErrNumber(),
            KRERR_UNKNOWN);
  CKRDatabaseConnection* base = connection.get();
  views.Create(base);
  EXPECT_EQ(views.GetDatabaseConnection(), connection.get());
}

}  // namespace
}  // namespace krtest
