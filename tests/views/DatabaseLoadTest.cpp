/*
 * Loads a database description from a scripted server that answers catalog statements with fixed
 * rows, so no real server is needed. SetUp registers the answers, each test opens a connection,
 * and GetDatabaseInfo then turns the rows into tables, columns and views. Its first argument asks
 * for views and its second leaves out the columns, while the options map of the settings narrows
 * the tables. The tests check the description itself, its round trip through a store, and that a
 * repeated or failed load leaves nothing behind in the next one.
 */
#include "catalog/KRCatalogViews.h"
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "connection/MSSQLConnectionFixture.h"
#include "data/KRMSSQLFilterInfo.h"
#include "query/KRMSSQLQueryInfo.h"
#include "support/MemorySerializer.h"
#include "support/TestClassFactory.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtest {
namespace {

using kr::ado::Variant;
using Texts = std::vector<KRString>;

// The answer is registered under this very text, so a change to the table list statement in the
// loader, even in spacing or letter case, must be repeated here.
const KRString kTableList =
    u"SELECT [TABLE_NAME], [TABLE_SCHEMA] FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE='BASE TABLE' AND "
    u"([TABLE_NAME] != 'sysdiagrams' AND [TABLE_NAME]!= 'dtproperties' AND [TABLE_SCHEMA] = N'sales') ORDER By "
    u"[TABLE_NAME]";
// The IS NOT NULL condition leaves out views whose definition the server does not show, such as
// encrypted ones, since there would be no text to build a query from.
const KRString kViewList =
    u"SELECT TABLE_NAME, VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS where not ([TABLE_NAME]= 'syssegments' or "
    u"[TABLE_NAME]='sysconstraints') AND [TABLE_SCHEMA] = N'sales' AND [VIEW_DEFINITION] IS NOT NULL";

// Rows added to this header give eleven values in this order, with Null() where a column has no
// such property: a text column has no precision, a number no character length.
ResultSet ColumnRows() {
  return ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                             u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION",
                             u"is_identity", u"seed_value", u"increment_value"});
}

// A scripted schema "sales": three tables, each with its own columns, and one view.
class DatabaseLoadTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    // The long product text is cut down to its year by the load: the first test expects
    // GetVersion() to be "2019".
    server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({u"Microsoft SQL Server 2019 (RTM-CU18) (KB5017593)"}));
    server.On(kTableList, ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"})
                              .TextRow({u"Customers", u"sales"})
                              .TextRow({u"Notes", u"sales"})
                              .TextRow({u"Orders", u"sales"}));
    Columns(u"Customers", ColumnRows()
                              .Row({Variant::Bstr(u"int"), Variant::Bstr(u"id"), Variant::Bstr(u"NO"), Variant::Null(),
                                    Variant::Null(), Variant::UI1(10), Variant::I4(0), Variant::Null(),
                                    Variant::Bool(true), Variant::I4(1), Variant::I4(1)})
                              .Row({Variant::Bstr(u"nvarchar"), Variant::Bstr(u"name"), Variant::Bstr(u"YES"),
                                    Variant::I4(80), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                                    Variant::Null(), Variant::Null(), Variant::Null()}));
    // A CHARACTER_MAXIMUM_LENGTH of -1 is how the server reports a (MAX) column.
    Columns(u"Notes", ColumnRows().Row({Variant::Bstr(u"nvarchar"), Variant::Bstr(u"text"), Variant::Bstr(u"YES"),
                                        Variant::I4(-1), Variant::Null(), Variant::Null(), Variant::Null(),
                                        Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()}));
    // The server keeps defaults in parentheses, hence ((0)) for a plain 0. Precision is a tinyint
    // in the catalog and scale an int, so they arrive as UI1 and I4.
    Columns(u"Orders", ColumnRows()
                           .Row({Variant::Bstr(u"bigint"), Variant::Bstr(u"order_id"), Variant::Bstr(u"NO"),
                                 Variant::Null(), Variant::Null(), Variant::UI1(19), Variant::I4(0), Variant::Null(),
                                 Variant::Bool(false), Variant::Null(), Variant::Null()})
                           .Row({Variant::Bstr(u"decimal"), Variant::Bstr(u"total"), Variant::Bstr(u"NO"),
                                 Variant::Null(), Variant::Bstr(u"((0))"), Variant::UI1(12), Variant::I4(2),
                                 Variant::Null(), Variant::Bool(false), Variant::Null(), Variant::Null()}));
    // The catalog returns the whole CREATE VIEW statement, here with its SELECT in parentheses, so
    // the load has to strip both the head and the parentheses.
    server.On(kViewList, ResultSet::Columns({u"TABLE_NAME", u"VIEW_DEFINITION"})
                             .TextRow({u"BigOrders",
                                       u"CREATE VIEW [sales].[BigOrders] AS (SELECT order_id, total FROM sales.Orders "
                                       u"WHERE total > 100)"}));
  }

  // Matches the column statement by its table condition alone, so the rest of that statement may
  // change freely. The closing quote belongs to the marker: without it, a table Orders would also
  // answer for one named Orders2. The lambda holds its own copy of the marker because it runs long
  // after this call has returned.
  void Columns(const KRString& table, ResultSet rows) {
    const KRString marker = u"WHERE infoColumn.TABLE_NAME = N'" + table + u"'";
    server.OnMatch([marker](const KRString& s) { return s.find(marker) != KRString::npos; }, std::move(rows));
  }

  // The table names are the keys of the options map. Without entries the map does not filter, so
  // an empty list here would load all three tables.
  std::unique_ptr<CKRMSSQLDatabaseConnection> OpenWithOptions(std::initializer_list<KRString> tables) {
    CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
    for (const KRString& t : tables) settings.GetOptions()[t] = u"1";
    return Open(settings);
  }

  static Texts TableNames(CKRDatabaseInfo* database) {
    Texts names;
    for (CKRTableInfo* t : database->GetTables()) names.push_back(t->GetName());
    return names;
  }
};

// Every key and sub-section of two stores, compared in order.
void ExpectSameStore(const MemorySerializer& a, const MemorySerializer& b, const std::string& path = "") {
  EXPECT_EQ(a.KeysAt(path), b.KeysAt(path)) << "at " << path;
  for (const std::string& key : a.KeysAt(path)) {
    // Nested places are joined with slashes, and the root adds none: key "b" is "b" at the root
    // and "a/b" in section "a".
    const std::string at = path.empty() ? key : path + "/" + key;
    // The store does not tell the kind of a value, so each key is first read as an integer, and
    // the out_of_range thrown for one that is not sends it to the text comparison.
    try {
      EXPECT_EQ(a.IntAt(at), b.IntAt(at)) << at;
    } catch (const std::out_of_range&) {
      EXPECT_EQ(kr::ToUtf8(a.StringAt(at)), kr::ToUtf8(b.StringAt(at))) << at;
    }
  }
  // Stops here when the section names differ, as the recursion would otherwise look up sections
  // that b lacks. ASSERT leaves only this call, so the callers go on with their remaining
  // sections.
  ASSERT_EQ(a.SectionNamesAt(path), b.SectionNamesAt(path)) << "at " << path;
  for (const std::string& name : a.SectionNamesAt(path))
    ExpectSameStore(a, b, path.empty() ? name : path + "/" + name);
}

TEST_F(DatabaseLoadTest, LoadsTablesAndViewsIntoADescriptionThatSavesAndReadsBackEqual) {
  // Notes is left out of the map, so the load must drop it although the server lists it. BigOrders
  // is not in the map either and is still loaded, as the map filters tables only.
  auto connection = OpenWithOptions({u"Customers", u"Orders"});
  CKRDatabaseInfo* database = connection->GetDatabaseInfo(1, 0);
  ASSERT_NE(database, nullptr);
  ASSERT_NE(dynamic_cast<CKRMSSQLDatabaseInfo*>(database), nullptr);
  EXPECT_EQ(database->GetGarbageSymbols(), connection->GetSpecialSymbols());
  EXPECT_EQ(database->GetGarbageReplace(), u"_");
  EXPECT_EQ(database->GetSrcName(), u"");
  EXPECT_EQ(database->GetSchemaName(), u"sales");
  EXPECT_EQ(database->GetVersion(), u"2019");

  ASSERT_EQ(TableNames(database), (Texts{u"Customers", u"Orders"}));
  CKRTableInfo* orders = database->GetTables()[1];
  EXPECT_EQ(orders->GetDatabaseInfo(), database);
  EXPECT_EQ(dynamic_cast<CKRMSSQLTableInfo*>(orders)->GetTableSchema(), u"sales");
  ASSERT_EQ(orders->GetFieldCount(), 2);
  EXPECT_EQ(orders->GetFields()[1]->GetName(), u"total");

  ASSERT_EQ(database->GetQueryCount(), 1);
  auto* view = dynamic_cast<CKRMSSQLQueryInfo*>(database->GetQueries()[0]);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetName(), u"BigOrders");
  EXPECT_EQ(view->GetSrcName(), u"BigOrders");
  EXPECT_EQ(view->BuildQuerySQL(), u"SELECT order_id, total FROM sales.Orders WHERE total > 100");

  MemorySerializer saved;
  database->Serialize(&saved);
  // Reading back creates its child objects through these factory functions, so each must return
  // the MSSQL class. The saved view could not give the same SQL from another one.
  TestClassFactory factory;
  factory.makeTableInfo = [](DBTypes) -> CKRTableInfo* { return new CKRMSSQLTableInfo(); };
  factory.makeQueryInfo = [](DBTypes) -> CKRQueryInfo* { return new CKRMSSQLQueryInfo(); };
  factory.makeFieldInfo = [](DBTypes) -> CKRFieldInfo* { return new CKRMSSQLFieldInfo(); };
  factory.makeFilterInfo = [](DBTypes) -> CKRFilterInfo* { return new CKRMSSQLFilterInfo(); };
  CKRMSSQLDatabaseInfo loaded;
  loaded.UnSerialize(&saved, &factory);
  EXPECT_EQ(TableNames(&loaded), (Texts{u"Customers", u"Orders"}));
  ASSERT_EQ(loaded.GetQueryCount(), 1);
  EXPECT_EQ(loaded.GetQueries()[0]->BuildQuerySQL(), view->BuildQuerySQL());
  // Saving the loaded copy and comparing both stores also covers the stored values that no
  // expectation above names.
  MemorySerializer again;
  loaded.Serialize(&again);
  ExpectSameStore(saved, again);
}

TEST_F(DatabaseLoadTest, EmptyOptionsMapLoadsEveryTableWithoutViews) {
  auto connection = Open();
  CKRDatabaseInfo* database = connection->GetDatabaseInfo(0, 0);
  EXPECT_EQ(TableNames(database), (Texts{u"Customers", u"Notes", u"Orders"}));
  EXPECT_EQ(database->GetQueryCount(), 0);
  // The empty query list alone could also come from a view answer that was ignored, so the
  // statements sent are checked as well.
  for (const KRString& t : server.Texts()) EXPECT_EQ(t.find(u"INFORMATION_SCHEMA.VIEWS"), KRString::npos);
}

TEST_F(DatabaseLoadTest, OptionsMapOfOneMissingTableLoadsNone) {
  // Archive is not in the server's list. The map has an entry and therefore filters, unlike the
  // empty map, and nothing passes.
  auto connection = OpenWithOptions({u"Archive"});
  EXPECT_TRUE(TableNames(connection->GetDatabaseInfo(0, 0)).empty());
}

TEST_F(DatabaseLoadTest, SkipLoadGivesTablesWithoutColumns) {
  auto connection = Open();
  CKRDatabaseInfo* database = connection->GetDatabaseInfo(0, 1);
  ASSERT_EQ(database->GetTableCount(), 3);
  EXPECT_EQ(database->GetTables()[0]->GetFieldCount(), 0);
  // The alias infoColumn stands in the column statements, so its absence shows that the columns
  // were not even asked for.
  for (const KRString& t : server.Texts()) EXPECT_EQ(t.find(u"infoColumn"), KRString::npos);
}

TEST_F(DatabaseLoadTest, ASecondLoadReplacesTheFirstDescription) {
  auto connection = OpenWithOptions({u"Notes"});
  CKRDatabaseInfo* first = connection->GetDatabaseInfo(1, 0);
  ASSERT_EQ(first->GetTableCount(), 1);
  CKRDatabaseInfo* second = connection->GetDatabaseInfo(1, 0);
  // The first is released with the second load; the second holds its own copies.
  EXPECT_EQ(second->GetTableCount(), 1);
  // One view and one table, not two of each: the second load does not add to the lists of the
  // first.
  EXPECT_EQ(second->GetQueryCount(), 1);
  EXPECT_EQ(second->GetTables()[0]->GetDatabaseInfo(), second);
}

TEST_F(DatabaseLoadTest, FailurePassesAndALaterLoadStartsAfresh) {
  // This statement names a table from the list, so the load has already begun when it fails.
  const KRString notesKeys = kr::LiveForeignKeysStatement(u"sales", u"Notes");
  auto connection = Open();
  server.Fail(notesKeys, kr::ado::DB_E_ERRORSINCOMMAND, u"The SELECT permission was denied.");
  EXPECT_EQ(CatchMSSQL([&] { connection->GetDatabaseInfo(1, 0); }).GetErrString(), u"The SELECT permission was denied.");
  // Gives the failing statement an empty result, so the next load on the same connection can run
  // through.
  server.On(notesKeys, ResultSet::Columns({u"fk_name"}));
  // Each name appears once, so no table of the broken load has survived into this one.
  EXPECT_EQ(TableNames(connection->GetDatabaseInfo(0, 0)), (Texts{u"Customers", u"Notes", u"Orders"}));
}

}  // namespace
}  // namespace krtest
