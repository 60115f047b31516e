/*
 * Checks the live SQL Server table: what it loads for each server generation, the descriptions it
 * hands out, and the statements it sends to change columns, indexes, keys and its own name. A test
 * opens Orders in the sales schema, usually clears the log, makes one change and compares what
 * arrived. The trailing 0 or 1 of the changing calls asks for a reload; with 0 the log holds just
 * the change and its lookups. Changes that need several statements are expected as one
 * transaction, single ones as a bare statement.
 */
#include <gtest/gtest.h>

#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/LiveTableFixture.h"
#include "frame/KRFactory.h"
#include "model/KRForeignKeyFieldInfo.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtest {
namespace {

class MSSQLTableTest : public LiveTableTest {};

TEST_F(MSSQLTableTest, LoadsColumnsIndexesAndKeysWithTheCatalogStatementsOfNewerServers) {
  Start(true);
  auto table = OpenOrders();
  // One statement for the indexes and one for the keys, whatever their number.
  EXPECT_EQ(Sent(), (std::vector<KRString>{kColumns2005, kCatalogIndexes, kCatalogForeignKeys}));
  EXPECT_EQ(table->GetFieldCount(), 5);
  ASSERT_EQ(table->GetIndexCount(), 2);
  ASSERT_EQ(table->GetForeignKeyCount(), 1);
  EXPECT_EQ(table->GetIndexName(1), u"UX_Orders_Code");
  EXPECT_EQ(table->GetForeignKeyName(0), u"FK_Orders_Customers");
  // The three lookups by name ignore letter case and return a position counted from 0; an unknown
  // name gives -1.
  EXPECT_EQ(table->GetFieldIndexByName(u"customerid"), 4);
  EXPECT_EQ(table->GetIndexIndexByName(u"ux_orders_code"), 1);
  EXPECT_EQ(table->GetForeignKeyIndex(u"fk_orders_customers"), 0);
  EXPECT_EQ(table->GetFieldIndexByName(u"Nope"), -1);
  EXPECT_EQ(table->GetFullTableName(), u"[sales].[Orders]");
  EXPECT_EQ(table->GetDatabaseConnection(), connection.get());
}

// The server reports a time type's fraction digits as its date-time
// precision; the read column must write them back, not the bare type (seven).
TEST_F(MSSQLTableTest, ReadTimeColumnsKeepTheirFractionDigits) {
  Start(true);
  auto table = OpenOrders();
  CKRTableInfo* info = table->GetTableInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetFields().size(), 5u);
  // The type text may carry outer blanks, so it is trimmed. The 3 in DATETIME2(3) is the precision
  // that was read, and the default is written without outer parentheses.
  EXPECT_EQ(kr::Trim(info->GetFields()[3]->GetSQLTypeString()), u"DATETIME2(3) NULL  DEFAULT sysdatetime()");
}

TEST_F(MSSQLTableTest, LoadsColumnsWithTheCatalogStatementOfThe2000Generation) {
  Start(false);
  auto table = OpenOrders();
  const std::vector<KRString> sent = Sent();
  // Only the first two statements matter here; more may follow for the remaining columns, the
  // indexes and the keys.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], kColumns2000);
  // Identity settings come from the column procedure, one call per column.
  EXPECT_EQ(sent[1], kHelpColumns);
  EXPECT_EQ(table->GetFieldCount(), 2);
}

TEST_F(MSSQLTableTest, SkippingTheLoadLeavesAnEmptyTableThatKnowsItsName) {
  Start(true);
  CKRMSSQLTable table;
  // The last argument skips the load: the table is bound to its catalog, name and schema, but
  // nothing is sent.
  table.Create(catalog.get(), u"Orders", u"sales", 1);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(table.GetFieldCount(), 0);
  EXPECT_EQ(table.GetIndexCount(), 0);
  EXPECT_EQ(table.GetTableName(), u"Orders");
  EXPECT_EQ(table.GetSchema(), u"sales");
  CKRTableInfo* info = table.GetTableInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetName(), u"Orders");
  EXPECT_EQ(info->GetFieldCount(), 0);
}

TEST_F(MSSQLTableTest, DescriptionIsNewEachTimeAndLinksIndexColumnsToItsColumns) {
  Start(true);
  auto table = OpenOrders();
  auto* first = static_cast<CKRMSSQLTableInfo*>(table->GetTableInfo());
  auto* second = static_cast<CKRMSSQLTableInfo*>(table->GetTableInfo());
  EXPECT_NE(first, second);
  EXPECT_EQ(second->GetName(), u"Orders");
  EXPECT_EQ(second->GetTableSchema(), u"sales");
  ASSERT_EQ(second->GetFieldCount(), 5);
  ASSERT_EQ(second->GetIndexCount(), 2);
  ASSERT_EQ(second->GetForeignKeyCount(), 1);
  CKRIndexInfo* unique = second->GetIndexes()[1];
  EXPECT_EQ(unique->GetTableInfo(), second);
  ASSERT_EQ(unique->GetIndexFieldCount(), 1);
  // An index column refers to its table column by identifier, not by position or name. The unique
  // index covers Code, the second column, so its identifier must equal that of field 1 in the same
  // description.
  EXPECT_EQ(unique->GetIndexField(0)->GetFieldID(), second->GetFields()[1]->GetID());
  EXPECT_EQ(second->GetFields()[0]->GetTableInfo(), second);
  EXPECT_EQ(static_cast<CKRMSSQLIndexInfo*>(unique)->GetFillFactor(), 80);
  // Indexes, columns and keys all point back to the description they belong to, here the second
  // one and not the first.
  EXPECT_EQ(second->GetForeignKeys()[0]->GetTableInfo(), second);
}

TEST_F(MSSQLTableTest, RemovingAColumnDropsItsDefaultConstraintFirst) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  // Removal by name: the lookup finds the default DF_Orders_Note, which SQL Server would otherwise
  // let block the column's removal, so two statements are wrapped in a transaction.
  EXPECT_EQ(table->RemoveField(u"Note", 0), 1);
  // Removal by position: 1 is Code, which has no default here, so a single ALTER TABLE goes out
  // without a transaction.
  EXPECT_EQ(table->RemoveField(1, 0), 1);
  std::vector<KRString> changes;
  // The lookups for default constraints are left out, so only the statements that change the table
  // are compared.
  for (const KRString& t : Sent())
    if (!kr::Contains(t, u"sys.default_constraints")) changes.push_back(t);
  // The default and the column go together or not at all.
  EXPECT_EQ(changes, (std::vector<KRString>{u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP "
                                            u"CONSTRAINT [DF_Orders_Note]; ALTER TABLE [sales].[Orders] DROP COLUMN "
                                            u"[Note]; COMMIT TRAN;",
                                            u"ALTER TABLE [sales].[Orders] DROP COLUMN [Code]"}));
}

TEST_F(MSSQLTableTest, OlderServersFindTheDefaultConstraintWithoutCatalogViews) {
  Start(false);
  auto table = OpenOrders();
  // On the older system tables the column row holds the identifier of its default in cdefault, and
  // the join finds the name through it. The text must match exactly, since it is both the key of
  // the scripted reply and the first expected statement.
  const KRString lookup =
      u"SELECT d.name FROM sysobjects AS d INNER JOIN syscolumns AS c ON c.cdefault = d.id WHERE d.xtype = 'D' AND "
      u"c.id = OBJECT_ID(N'[sales].[Orders]') AND c.name = N'Code';";
  server.On(lookup, ResultSet::Columns({u"name"}).TextRow({u"DF_Orders_Code"}));
  server.ClearLog();
  table->RemoveField(u"Code", 0);
  EXPECT_EQ(Sent(), (std::vector<KRString>{lookup,
                                           u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders] DROP "
                                           u"CONSTRAINT [DF_Orders_Code]; ALTER TABLE [sales].[Orders] DROP COLUMN "
                                           u"[Code]; COMMIT TRAN;"}));
}

TEST_F(MSSQLTableTest, EmptyingTheTableNamesItsSchema) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  EXPECT_EQ(table->ClearAll(), 1);
  EXPECT_EQ(Sent(), std::vector<KRString>{u"TRUNCATE TABLE [sales].[Orders]"});
}

TEST_F(MSSQLTableTest, IndexAndKeyRemovalsByPositionAndReload) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  // An index removal first asks whether the name belongs to a key constraint. Here it does not, so
  // DROP INDEX is used; a foreign key needs no such lookup.
  EXPECT_EQ(table->RemoveIndex(1, 0), 1);
  EXPECT_EQ(table->RemoveForeignKey(0, 1), 1);
  const std::vector<KRString> sent = Sent();
  // A lower bound, because the reload that starts with the column query sends further statements
  // after it.
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0], KeyConstraintLookup(u"UX_Orders_Code"));
  EXPECT_EQ(sent[1], u"DROP INDEX [UX_Orders_Code] ON [sales].[Orders]");
  EXPECT_EQ(sent[2], u"ALTER TABLE [sales].[Orders] DROP CONSTRAINT [FK_Orders_Customers]");
  // The reload reads the table again.
  EXPECT_EQ(sent[3], kColumns2005);
  EXPECT_EQ(table->GetFieldCount(), 5);
}

TEST_F(MSSQLTableTest, RenamingAnUnknownColumnSendsNothing) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  // An unknown column returns 0 before the reload is considered, so even with the reload flag set
  // the log stays empty.
  EXPECT_EQ(table->RenameField(u"Nope", u"Other", 1), 0);
  EXPECT_TRUE(Sent().empty());
}

// A new column and the statement that adds it.
struct AddCase {
  // Also becomes the suffix of the test name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  const char16_t* type;
  // 0 writes the bare type, as in int; 30 with nvarchar writes nvarchar(30).
  int length;
  int nullable;
  const char16_t* defaultText;  // null: no default value
  KRString statement;
};

// GoogleTest finds this by argument lookup and prints the case name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

// The base fixture has no parameter of its own, so the parameter interface is added beside it.
class AddFieldTest : public LiveTableTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddFieldTest, AddsTheColumnWithItsDefaultAsTableCreationWritesIt) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  const AddCase& c = GetParam();
  CKRMSSQLFieldInfo column;
  column.SetName(u"Remark");
  column.SetSQLType(c.type);
  column.SetSQLLength(c.length);
  column.SetNULLable(c.nullable);
  // SetDefault is skipped for null, so that the column has no default at all instead of an empty
  // one.
  if (c.defaultText != nullptr) column.SetDefault(KRString(c.defaultText), KRString());
  EXPECT_EQ(table->AddFieldEx(&column, 0), 1);
  EXPECT_EQ(Sent(), std::vector<KRString>{c.statement});
}

// The cases cover the four ways a default is written. O'Brien on a text type becomes N'O''Brien',
// with the apostrophe doubled; (getdate()) is an expression, so it loses its outer parentheses and
// gets no quotes. Without a value, a nullable column gets DEFAULT NULL and a NOT NULL column gets
// no DEFAULT clause. The trailing blanks are part of the expected text.
INSTANTIATE_TEST_SUITE_P(
    MSSQLTable, AddFieldTest,
    ::testing::Values(AddCase{"TextDefaultWithApostrophe", u"nvarchar", 30, 1, u"O'Brien",
                              u"ALTER TABLE [sales].[Orders] ADD [Remark] nvarchar(30) NULL DEFAULT N'O''Brien' "},
                      AddCase{"ExpressionDefault", u"datetime", 0, 0, u"(getdate())",
                              u"ALTER TABLE [sales].[Orders] ADD [Remark] datetime NOT NULL DEFAULT getdate() "},
                      AddCase{"NullableWithoutValueGetsDefaultNull", u"int", 0, 1, nullptr,
                              u"ALTER TABLE [sales].[Orders] ADD [Remark] int NULL DEFAULT NULL "},
                      AddCase{"NotNullWithoutValueGetsNoDefault", u"int", 0, 0, nullptr,
                              u"ALTER TABLE [sales].[Orders] ADD [Remark] int NOT NULL  "}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return info.param.name; });

TEST_F(MSSQLTableTest, AnAddedIdentityColumnKeepsItsIdentity) {
  Start(true);
  auto table = OpenOrders();
  struct Case {
    int32_t start, step;
    const char16_t* statement;
  };
  // A start and step of 0 and 0 count as not given and become IDENTITY(1,1); 100 and 5 are written
  // as they are.
  for (const Case& c : {Case{0, 0, u"ALTER TABLE [sales].[Orders] ADD [Seq] int NOT NULL  IDENTITY(1,1)"},
                        Case{100, 5, u"ALTER TABLE [sales].[Orders] ADD [Seq] int NOT NULL  IDENTITY(100,5)"}}) {
    // The comparison covers the whole log, so the statement of the previous case must be gone.
    server.ClearLog();
    CKRMSSQLFieldInfo column;
    column.SetName(u"Seq");
    column.SetSQLType(u"int");
    column.SetNULLable(0);
    // Identity set as a description read elsewhere carries it: the flag, start and step, no extra text.
    column.SetAutoIncrement(1);
    column.SetSQLTypeExtra(KRString());
    column.SetAutoIncrementStartValue(c.start);
    column.SetAutoIncrementStepValue(c.step);
    EXPECT_EQ(table->AddFieldEx(&column, 0), 1);
    EXPECT_EQ(Sent(), std::vector<KRString>{c.statement});
  }
}

TEST_F(MSSQLTableTest, AdditionsRefuseMissingDescriptionsAndOtherSystems) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  EXPECT_EQ(CatchMSSQL([&] { table->AddFieldEx(nullptr, 0); }).GetErrNumber(), KRERR_MEMORY);
  EXPECT_EQ(CatchMSSQL([&] { table->AddIndexEx(nullptr, 0); }).GetErrNumber(), KRERR_MEMORY);
  EXPECT_EQ(CatchMSSQL([&] { table->AddForeignKeyEx(nullptr, 0); }).GetErrNumber(), KRERR_MEMORY);
  // Only the reported database type differs. The object is still a SQL Server index description to
  // the compiler, so nothing but the check at run time can refuse it.
  struct OtherIndex : CKRMSSQLIndexInfo {
    DBTypes GetDBType() override { return DB_NONE; }
  } index;
  EXPECT_EQ(CatchMSSQL([&] { table->AddIndexEx(&index, 0); }).GetErrNumber(), KRERR_WRONG_DB_TYPE);
  struct OtherField : CKRMSSQLFieldInfo {
    DBTypes GetDBType() override { return DB_NONE; }
  } field;
  // A column of another system raises a different number than an index does; callers that tell the
  // errors apart must expect both.
  EXPECT_EQ(CatchMSSQL([&] { table->AddFieldEx(&field, 0); }).GetErrNumber(), KRERR_UNKNOWN);
  // All five refusals come before any statement, so a rejected description leaves the server
  // untouched.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MSSQLTableTest, AddsAForeignKeyOfItsOwnDescriptionInItsSchema) {
  Start(true);
  auto table = OpenOrders();
  // The key is built on the description the table handed out, which the
  // addition rebuilds.
  CKRMSSQLDatabaseInfo database;
  auto* customers = new CKRMSSQLTableInfo();
  customers->SetName(u"Customers");
  customers->SetTableSchema(u"sales");
  auto* customerId = new CKRMSSQLFieldInfo();
  customerId->SetName(u"Id");
  customers->AddField(customerId);
  database.AddTable(customers);
  CKRTableInfo* description = table->GetTableInfo();
  // Connects the description with the database that holds Customers, so that the referenced table
  // can be found from the key.
  description->SetDatabaseInfo(&database);
  auto* key = new CKRMSSQLForeignKeyInfo();
  key->SetName(u"FK_Orders_Buyer");
  key->SetRefTableName(u"Customers");
  auto* pair = new CKRMSSQLForeignKeyFieldInfo();
  pair->SetFieldName(u"CustomerId");
  pair->SetRefFieldName(u"Id");
  key->AddForeignKeyField(pair);
  description->AddForeignKey(key);
  // Must run after the key is in the description and the description is in the database: it turns
  // the column and table names set above into identifiers by looking them up there.
  key->UpdateFieldIDs();
  server.ClearLog();

  EXPECT_EQ(table->AddForeignKeyEx(key, 0), 1);
  EXPECT_EQ(Sent(), std::vector<KRString>{u"ALTER TABLE [sales].[Orders] ADD CONSTRAINT [FK_Orders_Buyer] FOREIGN KEY "
                                          u"([CustomerId]) REFERENCES [sales].[Customers] ( [Id] ) ON UPDATE "
                                          u"NO ACTION ON DELETE NO ACTION "});
  CKRTableInfo* after = table->GetTableInfo();
  // The old description held two keys, the loaded one and the new one. Without a reload the
  // rebuilt one shows only the key that was read from the server.
  EXPECT_EQ(after->GetForeignKeyCount(), 1);
}

TEST_F(MSSQLTableTest, AddsAnIndexOfAnotherSchemasDescriptionOnItself) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  // A description read from a copy's source in dbo.
  CKRMSSQLTableInfo source;
  source.SetName(u"Orders");
  source.SetTableSchema(u"dbo");
  auto* code = new CKRMSSQLFieldInfo();
  code->SetName(u"Code");
  source.AddField(code);
  auto* index = new CKRMSSQLIndexInfo();
  index->SetName(u"Orders_IX_Code");
  index->AddIndexField(new CKRMSSQLIndexFieldInfo(u"Code", 1, 0, 0));
  source.AddIndex(index);
  // Runs once the index is in its table, since the identifier of Code is looked up among that
  // table's columns.
  index->UpdateFieldIDs();
  // The index is created on the live table's [sales].[Orders], although its description belongs to
  // a table in dbo. Its name is sent as it stands.
  EXPECT_EQ(table->AddIndexEx(index, 0), 1);
  EXPECT_EQ(Sent(),
            std::vector<KRString>{u" CREATE  NONCLUSTERED  INDEX [Orders_IX_Code] ON [sales].[Orders] ([Code]);"});
}

TEST_F(MSSQLTableTest, TableIdentifierIsZeroWhenTwoSchemasHoldTheName) {
  Start(true);
  auto table = OpenOrders();
  // The query has no schema condition, so tables of the same name in different schemas all come
  // back.
  const KRString query = u"SELECT [name] , id FROM sysobjects where xtype = 'U' AND [name] = N'Orders'";
  server.On(query, ResultSet::Columns({u"name", u"id"})
                       .Row({Variant::Bstr(u"Orders"), Variant::I4(11)})
                       .Row({Variant::Bstr(u"Orders"), Variant::I4(12)}));
  // Two rows, 11 and 12, leave it open which table is meant, so the result is 0 instead of a
  // guess.
  EXPECT_EQ(table->GetTableId(), 0);
  // A new reply for the same text replaces the old one; with a single row the identifier is clear.
  server.On(query, ResultSet::Columns({u"name", u"id"}).Row({Variant::Bstr(u"Orders"), Variant::I4(11)}));
  EXPECT_EQ(table->GetTableId(), 11);
  server.On(u"SELECT [name] , id from sysobjects  WHERE ( id = 11 )",
            ResultSet::Columns({u"name", u"id"}).Row({Variant::Bstr(u"Orders"), Variant::I4(11)}));
  EXPECT_EQ(table->GetObjectNameById(11), u"Orders");
  // No row is scripted for 12: an unknown identifier gives an empty name.
  EXPECT_EQ(table->GetObjectNameById(12), u"");
}

// The trigger operations are the change tracking's (tests/tracking); the
// table answers them in its own schema and keeps PassThrough's base result.
TEST_F(MSSQLTableTest, TriggerOperationsActInTheTableSchema) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  KRString name = u"trg";
  // Calls go through the base class, so they reach the SQL Server versions only by virtual
  // dispatch.
  CKRTable& base = *table;
  EXPECT_EQ(base.IsExistTrigger(name), 0);
  base.DropTrigger(name);
  EXPECT_EQ(base.PassThrough(42), 42);
  const std::vector<KRString> sent = Sent();
  ASSERT_FALSE(sent.empty());
  // Dropping may send a check of its own first, so only the end of the last statement is compared.
  EXPECT_TRUE(kr::EndsWith(sent.back(), u"DROP TRIGGER [sales].[trg]"));
}

TEST_F(MSSQLTableTest, RenamingTheTableGoesThroughTheCatalogAndReloads) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  EXPECT_EQ(table->SetTableName(u"Orders2"), 1);
  // The table answers to its new name after the call, so later statements are built with Orders2.
  EXPECT_EQ(table->GetTableName(), u"Orders2");
  const std::vector<KRString> sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(kr::Contains(sent[0], u"sp_rename")) << kr::ToUtf8(sent[0]);
}

TEST_F(MSSQLTableTest, FactoryHandsOutAnEmptyTable) {
  CKRTable* table = nullptr;
  ASSERT_EQ(GetDBTable(&table), KR_S_OK);
  EXPECT_EQ(table->GetFieldCount(), 0);
  EXPECT_EQ(table->GetTableName(), u"");
  // Freeing goes through the factory and also sets the caller's pointer to null, so it cannot be
  // used by mistake afterwards.
  EXPECT_EQ(FreeDBTable(&table), KR_S_OK);
  EXPECT_EQ(table, nullptr);
}

}  // namespace
}  // namespace krtest
