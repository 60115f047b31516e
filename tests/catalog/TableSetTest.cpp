/*
 * Checks the catalog of tables: listing and walking the tables of one schema, then renaming,
 * removing, emptying and creating tables in it. The TableSet fixture connects to a scripted server
 * and binds a catalog, whose cursor then stands on the first table. TableCreation adds a database
 * description with a Customers table, builds further tables in it and compares the single batch
 * that AddTableEx sends. Expected texts are complete, so quoting, order and blanks are all fixed
 * by them. Failures are tested by the exception raised and by what did or did not reach the
 * server.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CatalogTestSupport.h"
#include "catalog/KRMSSQLTableSet.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "data/KRMSSQLFilterInfo.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "frame/KRFactory.h"
#include "frame/KRMSSQLException.h"
#include "support/FakeServer.h"

namespace {

using namespace catalogtest;
using krtest::FakeServer;
using krtest::ResultSet;
using Texts = std::vector<KRString>;

// The schema goes into the literal unchanged, so a caller must pass it already escaped: o'k is
// passed as o''k. The result serves both as the key of a scripted reply and as an expected
// statement.
KRString ListQuery(const KRString& schema) {
  return u"SELECT [TABLE_NAME], [TABLE_SCHEMA] FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE='BASE TABLE' AND "
         u"([TABLE_NAME] != 'sysdiagrams' AND [TABLE_NAME]!= 'dtproperties' AND [TABLE_SCHEMA] = N'" +
         schema + u"') ORDER By [TABLE_NAME]";
}

// The lookup of a table's schema by name uses this query; it has the same exclusions but no schema
// condition, and writes its columns without brackets.
const KRString kAllSchemasQuery =
    u"SELECT TABLE_NAME, TABLE_SCHEMA FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE='BASE TABLE' AND ([TABLE_NAME] "
    u"!= 'sysdiagrams' AND [TABLE_NAME]!= 'dtproperties') ORDER By [TABLE_NAME]";
const KRString kUse = u"USE [shop];";

// Runs the call and hands back the exception it must raise. An exception of another type passes
// through and fails the test by itself. If nothing is raised, a failure is recorded and a
// placeholder is returned, because a fatal assertion cannot be used in a function that returns a
// value.
template <typename F>
CKRMSSQLException Raised(F&& f) {
  try {
    f();
  } catch (const CKRMSSQLException& e) {
    return e;
  }
  ADD_FAILURE() << "no CKRMSSQLException raised";
  return CKRMSSQLException(u"<none>", 0xFFFFu);
}

class TableSet : public ::testing::Test {
 protected:
  // The reply for sales must be scripted before Open, which already sends the list query.
  void SetUp() override {
    server.AddDatabase(u"shop");
    server.On(ListQuery(u"sales"), ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"})
                                       .TextRow({u"Customers", u"sales"})
                                       .TextRow({u"Orders", u"sales"}));
    Open(u"sales");
  }

  // Replaces the connection and the catalog, so a test can switch to another schema. Its own reply
  // must be scripted before the call.
  void Open(KRString schema) {
    connection = std::make_unique<CKRMSSQLDatabaseConnection>();
    CKRMSSQLDatabaseConnectionInfo settings;
    settings.SetHostName(u"127.0.0.1");
    settings.SetUserName(u"sa");
    settings.SetUserPass(u"pw");
    settings.SetDatabaseName(u"shop");
    settings.SetSchema(std::move(schema));
    connection->Create(&settings);
    catalog = CKRMSSQLTableSet();
    catalog.Create(connection.get());
    // Drops the statements of connecting and of the first listing, so each test sees only what it
    // causes itself.
    server.ClearLog();
  }

  // What arrived, without the switches to the settings' database.
  Texts Sent() const {
    Texts texts;
    for (const KRString& text : server.Texts())
      if (text != kUse) texts.push_back(text);
    return texts;
  }

  // Members are destroyed in reverse order: the catalog goes first, then the connection it points
  // to, and the server last. Keep this order when adding members.
  FakeServer server;
  std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
  CKRMSSQLTableSet catalog;
};

TEST_F(TableSet, ListsAndWalksTheTablesOfTheSchema) {
  // Open has cleared the log, so the catalog is bound again to see its statements. The raw log is
  // compared here to show that the switch of database comes before the list query.
  catalog.Create(connection.get());
  EXPECT_EQ(server.Texts(), (Texts{kUse, ListQuery(u"sales")}));
  EXPECT_EQ(catalog.GetDatabaseConnection(), connection.get());
  EXPECT_EQ(catalog.GetTableSchema(), u"sales");
  EXPECT_EQ(catalog.GetTableName(), u"Customers");
  EXPECT_EQ(catalog.MoveNext(), 1);
  EXPECT_EQ(catalog.GetTableName(), u"Orders");
  // The list is walked forward only: a step back returns 0 and leaves the cursor on Orders.
  EXPECT_EQ(catalog.MovePrev(), 0);
  EXPECT_EQ(catalog.GetTableName(), u"Orders");
  // From the last table this step goes past the end, where the name is empty and GetEOF gives 1.
  // MoveFirst brings the cursor back without binding again.
  catalog.MoveNext();
  EXPECT_EQ(catalog.GetEOF(), 1);
  EXPECT_EQ(catalog.GetTableName(), u"");
  EXPECT_EQ(catalog.MoveFirst(), 1);
  EXPECT_EQ(catalog.GetTableName(), u"Customers");

  EXPECT_EQ(catalog.MoveTo(u"oRDERS"), 1);  // letter case ignored
  EXPECT_EQ(catalog.GetTableName(), u"Orders");
  // A failed search does not restore the old position; the cursor is left at the end.
  EXPECT_EQ(catalog.MoveTo(u"Missing"), 0);
  EXPECT_EQ(catalog.GetEOF(), 1);

  EXPECT_EQ(catalog.CorrectName(u"Any name"), u"");
  EXPECT_EQ(catalog.PrepareName(u"Any name"), u"Any name");
  EXPECT_EQ(catalog.GetSpecialSymbols(), connection->GetSpecialSymbols());
}

TEST_F(TableSet, ASchemaWithoutTables) {
  // An empty reply with the right columns: the list loads without error and the cursor is at the
  // end from the start.
  server.On(ListQuery(u"empty"), ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"}));
  Open(u"empty");
  EXPECT_EQ(catalog.GetEOF(), 1);
  EXPECT_EQ(catalog.MoveTo(u"Customers"), 0);
  server.On(kAllSchemasQuery, ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"}));
  EXPECT_EQ(catalog.GetTableSchemaByTableName(u"Customers"), u"");
}

TEST_F(TableSet, SchemaOfATableByItsExactName) {
  server.On(kAllSchemasQuery, ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"})
                                  .TextRow({u"Customers", u"sales"})
                                  .TextRow({u"Staff", u"hr"}));
  // Moves off the first table, so that a lookup which reset the cursor would be noticed below.
  catalog.MoveNext();
  EXPECT_EQ(catalog.GetTableSchemaByTableName(u"Staff"), u"hr");
  EXPECT_EQ(catalog.GetTableSchemaByTableName(u"staff"), u"");  // letter case counts here
  EXPECT_EQ(catalog.GetTableName(), u"Orders");                 // the catalog's cursor stays
  // Two lookups send two queries: the result is not kept, and each call sees the server's current
  // tables.
  EXPECT_EQ(Sent(), (Texts{kAllSchemasQuery, kAllSchemasQuery}));
}

TEST_F(TableSet, AnEmptySchemaIsTheDefaultOne) {
  server.On(ListQuery(u"dbo"), ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"}).TextRow({u"T", u"dbo"}));
  Open(u"");
  EXPECT_EQ(catalog.GetTableSchema(), u"dbo");
  catalog.Create(connection.get());
  catalog.RemoveTable(u"T", 0);
  catalog.TruncateTable(u"T");
  // A null filter means no condition, so DELETE goes out without a WHERE clause and takes every
  // row.
  catalog.DeleteRecords(u"T", nullptr);
  EXPECT_EQ(Sent(), (Texts{ListQuery(u"dbo"), u"DROP TABLE [dbo].[T]", u"TRUNCATE TABLE [dbo].[T]",
                           u"DELETE FROM [dbo].[T]"}));
}

// The schema keeps its plain form in the catalog, and the apostrophe is doubled only when the
// query is written: o'k is reported, o''k is sent.
TEST_F(TableSet, TheSchemaIsALiteralInTheListQuery) {
  Open(u"o'k");
  EXPECT_EQ(catalog.GetTableSchema(), u"o'k");
  catalog.Create(connection.get());
  EXPECT_EQ(Sent(), (Texts{ListQuery(u"o''k")}));
}

TEST_F(TableSet, OnlySqlServerConnectionsAreTaken) {
  // A null connection fails the same check as one of another system, so the message speaks of the
  // database type.
  EXPECT_EQ(Raised([&] { catalog.Create(static_cast<CKRDatabaseConnection*>(nullptr)); }).GetErrString(),
            u"Error Data Base Type");
  EXPECT_EQ(catalog.GetDatabaseConnection(), connection.get());  // still bound as before
}

TEST_F(TableSet, RenamesTheTableOfItsOwnSchema) {
  // With one name the table under the cursor is renamed, here Customers; the 1 asks for the list
  // to be read again.
  EXPECT_EQ(catalog.RenameTable(u"Clients", 1), 1);
  EXPECT_EQ(Sent(), (Texts{u"exec sp_rename N'[sales].[Customers]' , N'Clients'", ListQuery(u"sales")}));
  server.ClearLog();
  // The old name is an identifier inside a literal, so it is quoted twice: O'Brien]s first becomes
  // [O'Brien]]s], then its apostrophe is doubled. The new name is only a literal, since sp_rename
  // would take brackets as part of the name.
  EXPECT_EQ(catalog.RenameTable(u"O'Brien]s", u"New'name", 0), 1);
  EXPECT_EQ(Sent(), (Texts{u"exec sp_rename N'[sales].[O''Brien]]s]' , N'New''name'"}));
  // No table under the cursor: nothing to rename.
  catalog.MoveTo(u"Missing");
  EXPECT_EQ(catalog.RenameTable(u"X", 0), 0);
  // Still the one statement of the rename before: the call without a current table added nothing.
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(TableSet, RemovesTruncatesAndDeletes) {
  // An empty name is turned down with 0 before anything is sent, and the requested reload does not
  // happen either.
  EXPECT_EQ(catalog.RemoveTable(u"", 1), 0);
  EXPECT_EQ(catalog.TruncateTable(u""), 0);
  EXPECT_TRUE(server.Texts().empty());

  catalog.MoveNext();
  // The number is the reload flag, not a position. The table removed is the one under the cursor,
  // Orders after the step above.
  EXPECT_EQ(catalog.RemoveTable(1), 1);
  EXPECT_EQ(catalog.RemoveTable(u"A]b", 0), 1);
  EXPECT_EQ(catalog.TruncateTable(u"A]b"), 1);
  catalog.DeleteRecords(u"A]b", nullptr);
  CKRMSSQLFilterInfo filter;
  catalog.DeleteRecords(u"A]b", &filter);  // no conditions: every row
  auto* condition = new CKRMSSQLFilterItemInfo();
  condition->SetFieldID(u"Id");
  // A number is written without quotes, which gives [Id]=5 in the WHERE clause.
  condition->GetValue().SetText("5", DT_NUMBER);
  filter.AddItem(condition);
  catalog.DeleteRecords(u"A]b", &filter);
  EXPECT_EQ(Sent(), (Texts{u"DROP TABLE [sales].[Orders]", ListQuery(u"sales"), u"DROP TABLE [sales].[A]]b]",
                           u"TRUNCATE TABLE [sales].[A]]b]", u"DELETE FROM [sales].[A]]b]",
                           u"DELETE FROM [sales].[A]]b]", u"DELETE FROM [sales].[A]]b] WHERE ([Id]=5)"}));
  EXPECT_EQ(catalog.GetTableName(), u"Customers");  // the reload stands on the first table
}

// These operations report a closed connection by returning 0; AddTableEx, tested further down,
// raises instead.
TEST_F(TableSet, AClosedConnectionSendsNothing) {
  connection->Close();
  EXPECT_EQ(catalog.RemoveTable(u"T", 0), 0);
  EXPECT_EQ(catalog.TruncateTable(u"T"), 0);
  EXPECT_EQ(catalog.RenameTable(u"T", u"U", 0), 0);
  EXPECT_TRUE(server.Texts().empty());
}

TEST(TableSetObject, NewCatalogsAndCopies) {
  CKRTableSet* base = nullptr;
  ASSERT_EQ(GetDBTableSet(&base), KR_S_OK);
  // The factory returns the base type; the cast proves that a SQL Server catalog was made and
  // gives access to its own methods.
  auto* catalog = dynamic_cast<CKRMSSQLTableSet*>(base);
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->GetDatabaseConnection(), nullptr);
  // dbo is in place before any connection is bound.
  EXPECT_EQ(catalog->GetTableSchema(), u"dbo");
  EXPECT_EQ(catalog->GetEOF(), 1);
  EXPECT_EQ(catalog->MoveTo(u"T"), 0);
  EXPECT_EQ(catalog->RemoveTable(u"T", 1), 0);  // no connection: nothing sent
  EXPECT_EQ(catalog->GetTableSchemaByTableName(u"T"), u"");
  CKRMSSQLTableSet copy(*catalog);
  EXPECT_EQ(copy.GetTableSchema(), u"dbo");
  // The pointer still holds a catalog. The factory refuses to overwrite it, which would lose the
  // object, so it must be freed before another is requested.
  EXPECT_EQ(GetDBTableSet(&base), KR_E_FAIL);
  EXPECT_EQ(FreeDBTableSet(&base), KR_S_OK);
  EXPECT_EQ(base, nullptr);
}

// ---------------------------------------------------------------- AddTableEx

class OtherKindTable : public CKRMSSQLTableInfo {
 public:
  // This and the three classes below change only the reported system. They can be put wherever a
  // SQL Server description fits, and AddTableEx can tell them apart only by asking GetDBType.
  DBTypes GetDBType() override { return static_cast<DBTypes>(1); }
};
class OtherKindField : public CKRMSSQLFieldInfo {
 public:
  DBTypes GetDBType() override { return static_cast<DBTypes>(1); }
};
class OtherKindIndex : public CKRMSSQLIndexInfo {
 public:
  DBTypes GetDBType() override { return static_cast<DBTypes>(1); }
};
class OtherKindKey : public CKRMSSQLForeignKeyInfo {
 public:
  DBTypes GetDBType() override { return static_cast<DBTypes>(1); }
};

// A database description with Customers (Id, primary key) to refer to.
class TableCreation : public TableSet {
 public:
  // The base fixture comes first, since it opens the connection and the catalog. Customers then
  // gives foreign keys a table they can refer to by identifier.
  void SetUp() override {
    TableSet::SetUp();
    customers = AddTable(database, u"Customers", u"sales");
    customersId = AddColumn(customers, u"Id", u"INT");
    AddPrimaryKey(customers, u"PK", customersId);
  }
  // The table is placed in the same database description as Customers; a foreign key can be
  // resolved only within it.
  CKRMSSQLTableInfo* NewTable(KRString name, KRString schema = u"sales") {
    return AddTable(database, std::move(name), std::move(schema));
  }
  // The batch AddTableEx sent (the test fails when it sent anything else).
  KRString Batch(CKRTableInfo* table) {
    server.ClearLog();
    EXPECT_EQ(catalog.AddTableEx(table, 0), 1);
    const Texts sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    // After a failed count the test goes on, so an empty log must not be indexed.
    return sent.empty() ? KRString() : sent[0];
  }

  CKRMSSQLDatabaseInfo database;
  CKRMSSQLTableInfo* customers;
  CKRMSSQLFieldInfo* customersId;
  // Indexes of the check-order cases.
  CKRMSSQLIndexInfo* first = nullptr;
  // Stands behind a faulty index in the list, to show that the checks stop at the fault.
  CKRMSSQLIndexInfo* last = nullptr;
};

// A table without indexes and keys needs one statement, so there is no transaction around it. In
// the name b] the bracket is doubled inside the outer pair, which gives [b]]].
TEST_F(TableCreation, ColumnsOnly) {
  CKRMSSQLTableInfo* table = NewTable(u"T");
  AddColumn(table, u"a", u"INT");
  AddColumn(table, u"b]", u"NVARCHAR", 20, 1);
  EXPECT_EQ(Batch(table), u"CREATE TABLE [sales].[T] ([a] INT NOT NULL  ,[b]]] NVARCHAR(20) NULL  ); ");
}

// The place in the batch follows the kind of part, not the order of adding: IX is added first, but
// the primary key goes inside CREATE TABLE and the index after it. Both get the table's name in
// front, as in Orders_PK, while the foreign key keeps its own name. It is declared within the
// table and switched on at the end.
TEST_F(TableCreation, PrimaryKeyIndexAndForeignKeyInTheirPlaces) {
  CKRMSSQLTableInfo* orders = NewTable(u"Orders");
  CKRMSSQLFieldInfo* id = AddColumn(orders, u"Id", u"INT");
  CKRMSSQLFieldInfo* custId = AddColumn(orders, u"CustId", u"INT");
  // The 0 beside the column is its order, descending, which writes DESC; 1 would write nothing.
  AddIndex(orders, u"IX", {{custId, 0}});
  AddPrimaryKey(orders, u"PK", id);
  CKRMSSQLForeignKeyInfo* key = AddForeignKey(orders, u"FK_O_C", customers, {{custId, customersId}});
  key->SetActionDelete(FA_CASCADE);
  EXPECT_EQ(Batch(orders),
            u"SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [sales].[Orders] ([Id] INT NOT NULL  ,[CustId] INT NOT "
            u"NULL   CONSTRAINT  [Orders_PK]  PRIMARY KEY  CLUSTERED  ([Id]),CONSTRAINT [FK_O_C] FOREIGN KEY "
            u"([CustId]) REFERENCES [sales].[Customers] ( [Id] ) ON UPDATE NO ACTION ON DELETE CASCADE); "
            u"CREATE  NONCLUSTERED  INDEX [Orders_IX] ON [sales].[Orders] ([CustId] DESC); ALTER TABLE "
            u"[sales].[Orders] CHECK CONSTRAINT [FK_O_C]; COMMIT TRAN;");
}

// Unselected parts leave no trace in the text, and with the indexes and keys gone the transaction
// is not needed either.
TEST_F(TableCreation, UnselectedPartsAreLeftOut) {
  CKRMSSQLTableInfo* orders = NewTable(u"Orders");
  CKRMSSQLFieldInfo* id = AddColumn(orders, u"Id", u"INT");
  CKRMSSQLFieldInfo* custId = AddColumn(orders, u"CustId", u"INT");
  AddColumn(orders, u"Note", u"NTEXT", 0, 1)->SetSelected(0);
  AddPrimaryKey(orders, u"PK", id)->SetSelected(0);
  AddIndex(orders, u"IX", {{custId, 1}})->SetSelected(0);
  AddForeignKey(orders, u"FK_O_C", customers, {{custId, customersId}})->SetSelected(0);
  EXPECT_EQ(Batch(orders), u"CREATE TABLE [sales].[Orders] ([Id] INT NOT NULL  ,[CustId] INT NOT NULL  ); ");
}

// SQL Server accepts a spatial index only on a table with a clustered primary key, and a table can
// have just one clustered index. So the key, described as not clustered, is made clustered, and
// IX, described as clustered, gives that up. The changed marks are also written back into the
// description.
TEST_F(TableCreation, SpatialColumnsGetAClusteredPrimaryKey) {
  CKRMSSQLTableInfo* places = NewTable(u"Places");
  CKRMSSQLFieldInfo* id = AddColumn(places, u"Id", u"INT");
  CKRMSSQLFieldInfo* shape = AddColumn(places, u"Shape", u"GEOMETRY", 0, 1);
  CKRMSSQLFieldInfo* code = AddColumn(places, u"Code", u"INT");
  CKRMSSQLIndexInfo* primaryKey = AddIndex(places, u"PK", {{id, 1}}, 1, 1, 0);
  CKRMSSQLIndexInfo* spatial = AddIndex(places, u"SP", {{shape, 1}});
  CKRMSSQLIndexInfo* byCode = AddIndex(places, u"IX", {{code, 1}}, 0, 1, 1);
  EXPECT_EQ(Batch(places),
            u"SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [sales].[Places] ([Id] INT NOT NULL  ,[Shape] GEOMETRY "
            u"NULL  ,[Code] INT NOT NULL   CONSTRAINT  [Places_PK]  PRIMARY KEY  CLUSTERED  ([Id])); CREATE SPATIAL "
            u"INDEX [Places_SP] ON [sales].[Places] ([Shape]) WITH ( BOUNDING_BOX = ( 0, 0, 500, 200 ) ); CREATE  "
            u"UNIQUE  NONCLUSTERED  INDEX [Places_IX] ON [sales].[Places] ([Code]); COMMIT TRAN;");
  // The marks stay in the description.
  EXPECT_EQ(primaryKey->GetClustered(), 1);
  EXPECT_EQ(spatial->GetClustered(), 0);
  EXPECT_EQ(byCode->GetClustered(), 0);
}

// The last argument of AddForeignKey says whether the key is enforced: 1 ends in CHECK CONSTRAINT,
// 0 in NOCHECK CONSTRAINT. Both keys are still declared in CREATE TABLE. Actions that are not set
// are written as NO ACTION.
TEST_F(TableCreation, ForeignKeysEnforcedOrNot) {
  CKRMSSQLTableInfo* orders = NewTable(u"Orders");
  CKRMSSQLFieldInfo* first = AddColumn(orders, u"First", u"INT");
  CKRMSSQLFieldInfo* second = AddColumn(orders, u"Second", u"INT");
  AddForeignKey(orders, u"FK1", customers, {{first, customersId}}, 1);
  AddForeignKey(orders, u"FK2", customers, {{second, customersId}}, 0)->SetActionUpdate(FA_SET_NULL);
  EXPECT_EQ(Batch(orders),
            u"SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [sales].[Orders] ([First] INT NOT NULL  ,[Second] INT NOT "
            u"NULL  ,CONSTRAINT [FK1] FOREIGN KEY ([First]) REFERENCES [sales].[Customers] ( [Id] ) ON "
            u"UPDATE NO ACTION ON DELETE NO ACTION,CONSTRAINT [FK2] FOREIGN KEY ([Second]) REFERENCES "
            u"[sales].[Customers] ( [Id] ) ON UPDATE SET NULL ON DELETE NO ACTION); ALTER TABLE "
            u"[sales].[Orders] CHECK CONSTRAINT [FK1]; ALTER TABLE [sales].[Orders] NOCHECK CONSTRAINT [FK2]; "
            u"COMMIT TRAN;");
}

TEST_F(TableCreation, AKeyThatCannotBeResolvedLeavesNoGap) {
  CKRMSSQLTableInfo* orders = NewTable(u"Orders");
  CKRMSSQLFieldInfo* first = AddColumn(orders, u"First", u"INT");
  CKRMSSQLFieldInfo* second = AddColumn(orders, u"Second", u"INT");
  AddForeignKey(orders, u"FK1", customers, {{first, customersId}});
  // The identifier fits no table of the database, so FK2 cannot be written. It stands between two
  // good keys, where an omitted part could easily leave a doubled comma.
  AddForeignKey(orders, u"FK2", customers, {{second, customersId}})->SetRefTableID(u"{not in the database}");
  AddForeignKey(orders, u"FK3", customers, {{second, customersId}});
  const KRString batch = Batch(orders);
  EXPECT_EQ(batch,
            u"SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [sales].[Orders] ([First] INT NOT NULL  ,[Second] INT NOT "
            u"NULL  ,CONSTRAINT [FK1] FOREIGN KEY ([First]) REFERENCES [sales].[Customers] ( [Id] ) ON "
            u"UPDATE NO ACTION ON DELETE NO ACTION,CONSTRAINT [FK3] FOREIGN KEY ([Second]) REFERENCES "
            u"[sales].[Customers] ( [Id] ) ON UPDATE NO ACTION ON DELETE NO ACTION); ALTER TABLE "
            u"[sales].[Orders] CHECK CONSTRAINT [FK1]; ALTER TABLE [sales].[Orders] CHECK CONSTRAINT [FK3]; COMMIT "
            u"TRAN;");
  EXPECT_FALSE(kr::Contains(batch, u"FK2"));
}

// Commas inside names and literals look like separators, so the batch must be joined correctly
// from the start; removing doubled commas from the finished text would damage T,,1 and 'a,,b'.
TEST_F(TableCreation, LiteralDefaultsAndNamesKeepTheirCommas) {
  CKRMSSQLTableInfo* table = NewTable(u"T,,1");
  CKRMSSQLFieldInfo* text = AddColumn(table, u"Text", u"VARCHAR", 10, 1);
  text->SetDefault(u"('a,,b')", u"");
  CKRMSSQLFieldInfo* sum = AddColumn(table, u"Sum", u"INT", 0, 1);
  // This pair of outer parentheses encloses a compound expression and is kept, whereas ('a,,b')
  // above is written without its parentheses.
  sum->SetDefault(u"((1)+(2))", u"");
  AddIndex(table, u"IX,,", {{text, 1}});
  EXPECT_EQ(Batch(table),
            u"SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [sales].[T,,1] ([Text] VARCHAR(10) NULL  DEFAULT 'a,,b' "
            u",[Sum] INT NULL  DEFAULT ((1)+(2)) ); CREATE  NONCLUSTERED  INDEX [T,,1_IX,,] ON [sales].[T,,1] "
            u"([Text]); COMMIT TRAN;");
}

// The table's own schema is empty here, yet the table, its index and the final ALTER TABLE all
// name sales. The referenced table keeps the schema of its own description.
TEST_F(TableCreation, CreatedInTheCatalogsSchemaWhateverTheDescriptionSays) {
  CKRMSSQLTableInfo* orders = NewTable(u"Orders", u"");
  CKRMSSQLFieldInfo* custId = AddColumn(orders, u"CustId", u"INT");
  AddIndex(orders, u"IX", {{custId, 1}});
  AddForeignKey(orders, u"FK", customers, {{custId, customersId}}, 0);
  EXPECT_EQ(Batch(orders),
            u"SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [sales].[Orders] ([CustId] INT NOT NULL  ,CONSTRAINT [FK] "
            u"FOREIGN KEY ([CustId]) REFERENCES [sales].[Customers] ( [Id] ) ON UPDATE NO ACTION ON DELETE "
            u"NO ACTION); CREATE  NONCLUSTERED  INDEX [Orders_IX] ON [sales].[Orders] ([CustId]); ALTER TABLE "
            u"[sales].[Orders] NOCHECK CONSTRAINT [FK]; COMMIT TRAN;");
}

TEST_F(TableCreation, RefreshReloadsTheList) {
  CKRMSSQLTableInfo* table = NewTable(u"T");
  AddColumn(table, u"a", u"INT");
  // Moves the cursor to Orders, so that Customers at the end shows that the list was read again.
  catalog.MoveNext();
  EXPECT_EQ(catalog.AddTableEx(table, 1), 1);
  EXPECT_EQ(Sent(), (Texts{u"CREATE TABLE [sales].[T] ([a] INT NOT NULL  ); ", ListQuery(u"sales")}));
  EXPECT_EQ(catalog.GetTableName(), u"Customers");
}

// The check for missing columns counts unselected ones too, so this table passes it and the empty
// column list reaches the server, whose own message is then raised.
TEST_F(TableCreation, AllColumnsUnselectedStillSendsTheStatement) {
  CKRMSSQLTableInfo* table = NewTable(u"T");
  AddColumn(table, u"a", u"INT")->SetSelected(0);
  const KRString refused = u"CREATE TABLE [sales].[T] (); ";
  server.ExpectInvalid(refused);
  server.Fail(refused, static_cast<kr::ado::HRESULT>(0x80040E14), u"Incorrect syntax near ')'.");
  CKRMSSQLException error = Raised([&] { catalog.AddTableEx(table, 1); });
  EXPECT_EQ(error.GetErrString(), u"Incorrect syntax near ')'.");
  EXPECT_EQ(Sent(), (Texts{refused}));  // no reload after a refusal
}

// Each case builds a faulty description and expects a message, a code and an empty log. The first
// case has two faults, no columns and the wrong system, and shows that missing columns are
// reported first. The later ones place the fault behind a spatial column, so that the changed
// marks of the indexes tell which checks ran before it.
TEST_F(TableCreation, EveryFailureIsRaisedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    // Gets the fixture, so a case can add its table to the database and store the indexes to look
    // at in first and last.
    std::function<CKRTableInfo*(TableCreation&)> build;
    const char16_t* message;
    uint32_t code;
  };
  // A spatial table whose indexes show how far the checks got.
  auto spatialTable = [](TableCreation& f, CKRTableInfo* table) {
    AddColumn(table, u"Shape", u"GEOMETRY", 0, 1);
    // Described as not clustered: the mark turns to 1 only if the spatial handling has reached
    // this index.
    f.first = AddIndex(table, u"PK", {{table->GetFields()[0], 1}}, 1, 1, 0);
  };
  const Case cases[] = {
      {"no columns, of another kind",
       [](TableCreation& f) {
         auto* table = new OtherKindTable();
         f.database.AddTable(table);
         return table;
       },
       u"No fields in table", 2},
      {"table of another kind",
       [](TableCreation& f) {
         auto* table = new OtherKindTable();
         f.database.AddTable(table);
         AddColumn(table, u"a", u"INT");
         return table;
       },
       u"Error Data Base Type", 1},
      {"selected column of another kind, after a spatial one",
       [spatialTable](TableCreation& f) {
         CKRMSSQLTableInfo* table = f.NewTable(u"T");
         spatialTable(f, table);
         table->AddField(new OtherKindField());
         return table;
       },
       u"Error Data Base Type", 1},
      {"unselected index of another kind",
       [spatialTable](TableCreation& f) {
         CKRMSSQLTableInfo* table = f.NewTable(u"T");
         spatialTable(f, table);
         auto* index = new OtherKindIndex();
         table->AddIndex(index);
         // Being unselected does not excuse an index from the check, unlike a column or a foreign
         // key.
         index->SetSelected(0);
         f.last = AddIndex(table, u"PK2", {{table->GetFields()[0], 1}}, 1, 1, 0);
         return table;
       },
       u"Error Data Base Type", 1},
      {"selected foreign key of another kind",
       [spatialTable](TableCreation& f) {
         CKRMSSQLTableInfo* table = f.NewTable(u"T");
         spatialTable(f, table);
         table->AddForeignKey(new OtherKindKey());
         return table;
       },
       u"Error Data Base Type", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only some cases set these, and a leftover from the case before would point to the wrong
    // index.
    first = last = nullptr;
    server.ClearLog();
    CKRTableInfo* table = c.build(*this);
    CKRMSSQLException error = Raised([&] { catalog.AddTableEx(table, 1); });
    EXPECT_EQ(error.GetErrString(), c.message);
    EXPECT_EQ(error.GetErrCode(), static_cast<int32_t>(c.code));
    EXPECT_TRUE(server.Texts().empty());
    // The column checks come before the indexes are marked; the index checks
    // go in list order, and the foreign keys come after all indexes.
    const bool columnFault = std::string(c.what).find("column") != std::string::npos;
    // Cases without indexes leave this null. That includes the first one, whose text also contains
    // the word column, so the flag has no effect on it.
    if (first != nullptr) {
      // A column fault comes before the marking, so the value stays 0; an index or foreign key
      // fault comes after the first index was marked, so it is 1.
      EXPECT_EQ(first->GetClustered(), columnFault ? 0 : 1);
    }
    if (last != nullptr) {
      // The check stopped at the faulty index before this one, so its mark was never changed.
      EXPECT_EQ(last->GetClustered(), 0);
    }
  }
}

// Columns and foreign keys are checked for their system only when selected, so foreign parts that
// are left out do not stop the creation.
TEST_F(TableCreation, UnselectedPartsOfAnotherKindAreNoFault) {
  CKRMSSQLTableInfo* table = NewTable(u"T");
  AddColumn(table, u"a", u"INT");
  auto* field = new OtherKindField();
  table->AddField(field);
  field->SetSelected(0);
  auto* key = new OtherKindKey();
  table->AddForeignKey(key);
  key->SetSelected(0);
  EXPECT_EQ(Batch(table), u"CREATE TABLE [sales].[T] ([a] INT NOT NULL  ); ");
}

TEST_F(TableCreation, AClosedConnectionIsAFailedCreation) {
  CKRMSSQLTableInfo* table = NewTable(u"T");
  AddColumn(table, u"a", u"INT");
  connection->Close();
  // The description is in order, so only the closed connection can cause the failure. It raises
  // even though nothing was sent, so a caller cannot take the table for created.
  CKRMSSQLException error = Raised([&] { catalog.AddTableEx(table, 1); });
  EXPECT_EQ(error.GetErrString(), u"Error in creating MS SQL Table");
  EXPECT_EQ(error.GetErrCode(), 1);
  EXPECT_TRUE(server.Texts().empty());
}

}  // namespace
