/*
 * Supplies the query texts, answer builders and base class with which a CKRMSSQLTable loads a
 * known table from the fake server. Start opens the connection, creates the table set on it,
 * scripts the answers and empties the log; OpenOrders then loads the table, and Sent lists what
 * arrived since the log was last emptied. Answers are registered either for a whole query text or
 * for a predicate on it, so the text constants have to follow the library's wording down to the
 * blanks. A test may script a further answer after Start, provided it does so before the read that
 * needs it.
 */
#pragma once

// A small table on the fake server, scripted as the catalog reports it on
// both server generations: sales.Orders with an identity primary key, a
// unique index, a column with a default constraint, a date column with an
// expression default and a foreign key to sales.Customers.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "connection/MSSQLConnectionFixture.h"

namespace krtest {

using kr::ado::Variant;

// Reads the columns of one table in ORDINAL_POSITION order, which gives the field places 0 to 4
// the tests use. QUOTENAME brackets schema and table before they are joined, so OBJECT_ID gets a
// two-part name that also resolves outside the default schema. The filter on type 'u' keeps views
// out, which INFORMATION_SCHEMA.COLUMNS lists as well.
inline const KRString kColumns2005 =
    u"SELECT infoColumn.DATA_TYPE, infoColumn.COLUMN_NAME, infoColumn.IS_NULLABLE, "
    u"infoColumn.CHARACTER_MAXIMUM_LENGTH, infoColumn.COLUMN_DEFAULT, infoColumn.NUMERIC_PRECISION, "
    u"infoColumn.NUMERIC_SCALE, infoColumn.DATETIME_PRECISION, "
    u"COLUMNPROPERTY(OBJECT_ID(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + QUOTENAME(infoColumn.TABLE_NAME)), "
    u"infoColumn.COLUMN_NAME, 'IsIdentity') AS is_identity, "
    u"IDENT_SEED(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + QUOTENAME(infoColumn.TABLE_NAME)) AS seed_value, "
    u"IDENT_INCR(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + QUOTENAME(infoColumn.TABLE_NAME)) AS increment_value, "
    u"COLUMNPROPERTY(OBJECT_ID(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + "
    u"QUOTENAME(infoColumn.TABLE_NAME)), infoColumn.COLUMN_NAME, 'IsComputed') AS is_computed "
    u"FROM INFORMATION_SCHEMA.COLUMNS AS infoColumn WHERE infoColumn.TABLE_NAME = N'Orders' AND "
    u"infoColumn.TABLE_SCHEMA = N'sales' AND infoColumn.TABLE_NAME IN (SELECT [name] FROM sys.objects WHERE "
    u"[type] = 'u') ORDER By infoColumn.ORDINAL_POSITION;";
// This text adds nothing but is_computed to the standard columns. Identity, seed and increment are
// not among them, so they have to come from the answer to kHelpColumns.
inline const KRString kColumns2000 =
    u"SELECT *, COLUMNPROPERTY(OBJECT_ID(QUOTENAME(TABLE_SCHEMA) + '.' + QUOTENAME(TABLE_NAME)), COLUMN_NAME, "
    u"'IsComputed') AS is_computed FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'Orders'  AND TABLE_SCHEMA = "
    u"N'sales' ORDER By "
    u"ORDINAL_POSITION";
// The leading blank belongs to the text; without it the answer would be registered under a
// different query.
inline const KRString kHelpIndex = u" EXEC sp_helpindex N'[sales].[Orders]';";
// Table and schema go in as two separate unbracketed literals here, unlike the single bracketed
// name in kHelpIndex.
inline const KRString kIndexRows = u"EXEC sp_indexes_rowset @table_name = N'Orders', @table_schema = N'sales'";
// Yields the names of the keys and nothing else. Their columns and rules are in the answer to
// kForeignKeyRows, and their enabled state is in that to kHelpConstraint.
inline const KRString kForeignKeys =
    u"SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE CONSTRAINT_TYPE ='FOREIGN KEY' AND "
    u"TABLE_NAME =N'Orders' AND TABLE_SCHEMA = N'sales'";
inline const KRString kForeignKeyRows = u"EXEC sp_fkeys @fktable_name=N'Orders',@fktable_owner=N'sales'";
inline const KRString kHelpConstraint = u"EXEC sp_helpconstraint N'[sales].[Orders]', 'nomsg'";
inline const KRString kHelpColumns = u"EXEC sp_MShelpcolumns N'[sales].[Orders]'";
// The catalog-view readings of newer servers.
inline const KRString kCatalogIndexes =
    u"SELECT i.[name] AS index_name, i.index_id, i.[type] AS index_type, i.is_primary_key, i.is_unique, "
    u"i.is_unique_constraint, i.fill_factor, i.filter_definition, i.is_disabled, ic.key_ordinal, "
    u"ic.is_descending_key, ic.is_included_column, c.[name] AS column_name FROM sys.indexes AS i INNER JOIN "
    u"sys.index_columns AS ic ON ic.[object_id] = i.[object_id] AND ic.index_id = i.index_id INNER JOIN "
    u"sys.columns AS c ON c.[object_id] = ic.[object_id] AND c.column_id = ic.column_id WHERE i.[object_id] = "
    u"OBJECT_ID(N'[sales].[Orders]', N'U') AND i.[type] IN (1, 2, 4) AND i.is_hypothetical = 0 AND "
    u"(ic.key_ordinal > 0 OR ic.is_included_column = 1) ORDER BY i.index_id, ic.is_included_column, "
    u"ic.key_ordinal, ic.index_column_id;";
// Returns one row for each column pair. Ordering by name, object id and constraint_column_id keeps
// the pairs of a key with several columns next to one another and in key order.
inline const KRString kCatalogForeignKeys =
    u"SELECT fk.[name] AS fk_name, fk.[object_id] AS fk_id, fk.delete_referential_action, "
    u"fk.update_referential_action, fk.is_disabled, fk.is_not_trusted, SCHEMA_NAME(rt.[schema_id]) AS ref_schema, "
    u"rt.[name] AS ref_table, pc.[name] AS column_name, rc.[name] AS ref_column_name FROM sys.foreign_keys AS fk "
    u"INNER JOIN sys.foreign_key_columns AS fkc ON fkc.constraint_object_id = fk.[object_id] INNER JOIN "
    u"sys.columns AS pc ON pc.[object_id] = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id INNER "
    u"JOIN sys.columns AS rc ON rc.[object_id] = fkc.referenced_object_id AND rc.column_id = "
    u"fkc.referenced_column_id INNER JOIN sys.objects AS rt ON rt.[object_id] = fk.referenced_object_id WHERE "
    u"fk.parent_object_id = OBJECT_ID(N'[sales].[Orders]', N'U') ORDER BY fk.[name], fk.[object_id], "
    u"fkc.constraint_column_id;";

// One row of the index reading: index name and id, kind (1 clustered, 2
// nonclustered, 4 spatial), flags, key place, direction, included, column.
struct CatalogIndexRow {
  KRString name;
  // Rows of the same index repeat its name and id and differ in the column part. The query sorts
  // by this id, so rows should be listed in ascending order of it.
  int id;
  int kind;
  bool primaryKey;
  bool unique;
  // A unique index need not come from a constraint: UX_Orders_Code sets unique but not this flag.
  bool uniqueConstraint;
  // A percentage. PK_Orders carries 0, for which the expected batches contain no FILLFACTOR.
  int fillFactor;
  const char16_t* filter;  // nullptr: NULL
  bool disabled;
  // Counts from 1 among the key columns. The query lets a row with 0 through only if it is an
  // included column.
  int keyOrdinal;
  bool descending;
  bool included;
  KRString column;
};

// Builds the answer to kCatalogIndexes. The values of a row carry no names, so they must stand in
// the order of the column list; a new column has to be added at the same place in both. Index
// type, fill factor and key place are tinyint in the catalog and so go out as UI1, which limits
// them to 0 to 255.
inline ResultSet CatalogIndexes(std::initializer_list<CatalogIndexRow> rows) {
  ResultSet result = ResultSet::Columns({u"index_name", u"index_id", u"index_type", u"is_primary_key", u"is_unique",
                                         u"is_unique_constraint", u"fill_factor", u"filter_definition",
                                         u"is_disabled", u"key_ordinal", u"is_descending_key", u"is_included_column",
                                         u"column_name"});
  for (const CatalogIndexRow& r : rows)
    result.Row({Variant::Bstr(r.name), Variant::I4(r.id), Variant::UI1(static_cast<uint8_t>(r.kind)),
                Variant::Bool(r.primaryKey), Variant::Bool(r.unique), Variant::Bool(r.uniqueConstraint),
                Variant::UI1(static_cast<uint8_t>(r.fillFactor)),
                r.filter != nullptr ? Variant::Bstr(r.filter) : Variant::Null(), Variant::Bool(r.disabled),
                Variant::UI1(static_cast<uint8_t>(r.keyOrdinal)), Variant::Bool(r.descending), Variant::Bool(r.included),
                Variant::Bstr(r.column)});
  return result;
}

// One row of the foreign-key reading: one column pair of a key.
struct CatalogKeyRow {
  KRString name;
  // Repeated, like the name, in the rows of a key with more than one column pair.
  int id;
  int deleteAction;  // 0 no action, 1 cascade, 2 set null, 3 set default
  // Uses the same codes as deleteAction. Delete stands before update here, as in the query: 901,
  // 1, 0 means key 901 with cascade on delete and no action on update.
  int updateAction;
  bool disabled;
  // Independent of disabled: a key added WITH NOCHECK is enabled and yet not trusted.
  bool notTrusted;
  KRString refSchema;
  KRString refTable;
  KRString column;
  KRString refColumn;
};

// Builds the answer to kCatalogForeignKeys. As in CatalogIndexes the match is by position, ten
// values under ten names. Both actions are tinyint in the catalog, hence the narrowing to UI1.
inline ResultSet CatalogForeignKeys(std::initializer_list<CatalogKeyRow> rows) {
  ResultSet result = ResultSet::Columns({u"fk_name", u"fk_id", u"delete_referential_action",
                                         u"update_referential_action", u"is_disabled", u"is_not_trusted",
                                         u"ref_schema", u"ref_table", u"column_name", u"ref_column_name"});
  for (const CatalogKeyRow& r : rows)
    result.Row({Variant::Bstr(r.name), Variant::I4(r.id), Variant::UI1(static_cast<uint8_t>(r.deleteAction)),
                Variant::UI1(static_cast<uint8_t>(r.updateAction)), Variant::Bool(r.disabled),
                Variant::Bool(r.notTrusted), Variant::Bstr(r.refSchema), Variant::Bstr(r.refTable),
                Variant::Bstr(r.column), Variant::Bstr(r.refColumn)});
  return result;
}

// Orders' two indexes and its key as the catalog views report them.
inline ResultSet OrdersIndexes() {
  // PK_Orders has id 1 and is clustered, primary key and unique; UX_Orders_Code has id 2 and is
  // nonclustered and unique, with fill factor 80. Their order makes them GetIndex(0) and
  // GetIndex(1), on which the tests rely.
  return CatalogIndexes({{u"PK_Orders", 1, 1, true, true, false, 0, nullptr, false, 1, false, false, u"Id"},
                         {u"UX_Orders_Code", 2, 2, false, true, false, 80, nullptr, false, 1, false, false, u"Code"}});
}
// The key is enabled and trusted, cascades on delete and takes no action on update. Tests of other
// states script a row of their own over this one.
inline ResultSet OrdersForeignKeys() {
  return CatalogForeignKeys(
      {{u"FK_Orders_Customers", 901, 1, 0, false, false, u"sales", u"Customers", u"CustomerId", u"Id"}});
}

// The lookup that tells key constraints from plain indexes.
inline KRString KeyConstraintLookup(KRStringView index) {
  // A row in the answer marks the name as a constraint. ScriptOrders gives one for PK_Orders and
  // none for UX_Orders_Code. The name goes into the literal unchanged, so this helper fits names
  // without an apostrophe.
  return KRString(u"SELECT [name] FROM sysobjects WHERE xtype IN ('PK', 'UQ') AND [name] = N'") + KRString(index) +
         u"' AND parent_obj = OBJECT_ID(N'[sales].[Orders]')";
}

// The default-constraint lookup of one column.
inline bool IsDefaultLookup(const KRString& text, KRStringView column) {
  // Looks for two fragments instead of the whole text. The closing quote ends the name, so a
  // lookup for a column Note2 is not taken for one of Note.
  return kr::Contains(text, u"sys.default_constraints") &&
         kr::Contains(text, KRString(u"c.name = N'") + KRString(column) + u"';");
}

class LiveTableTest : public ConnectionTest {
 protected:
  // Opens the connection (a newer server, or one of the 2000 generation),
  // binds a catalog and scripts the table; the log starts empty.
  void Start(bool newer, bool azure = false) {
    // Lets the query on sys.columns fail as it does on a server without catalog views. It has to
    // be scripted before Open, while the connection finds out which generation it talks to.
    if (!newer)
      server.Fail(u" select * from sys.columns", kr::ado::DB_E_ERRORSINCOMMAND, u"Invalid object name 'sys.columns'.");
    CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
    settings.SetIsAzure(azure);
    connection = Open(settings);
    catalog = std::make_unique<CKRMSSQLTableSet>();
    // The table set receives a bare pointer to the connection, so the connection has to outlive
    // it.
    catalog->Create(connection.get());
    ScriptOrders(newer);
    // Opening the connection sends texts too, and emptying the log here keeps them out of Sent().
    server.ClearLog();
  }

  // The column answers depend on the generation. The index, key and constraint answers after the
  // branch are registered for both, and those the library does not ask for simply stay unused.
  void ScriptOrders(bool newer) {
    if (newer) {
      // The answer ends at increment_value although the query also selects is_computed, so the
      // reader has to manage without that column. Id has seed 100 and increment 5. Created has its
      // precision 3 in DATETIME_PRECISION and NULL in the numeric one. The lower-case yes of
      // CustomerId is deliberate: the field tests expect it to read as not nullable.
      server.On(kColumns2005,
                ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                                    u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION",
                                    u"is_identity", u"seed_value", u"increment_value"})
                    .Row({Variant::Bstr(u"int"), Variant::Bstr(u"Id"), Variant::Bstr(u"NO"), Variant::Null(),
                          Variant::Null(), Variant::UI1(10), Variant::I4(0), Variant::Null(), Variant::Bool(true),
                          Variant::I4(100), Variant::I4(5)})
                    .Row({Variant::Bstr(u"nvarchar"), Variant::Bstr(u"Code"), Variant::Bstr(u"NO"), Variant::I4(20),
                          Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                          Variant::Null(), Variant::Null()})
                    .Row({Variant::Bstr(u"nvarchar"), Variant::Bstr(u"Note"), Variant::Bstr(u"YES"), Variant::I4(100),
                          Variant::Bstr(u"(N'none')"), Variant::Null(), Variant::Null(), Variant::Null(),
                          Variant::Null(), Variant::Null(), Variant::Null()})
                    .Row({Variant::Bstr(u"datetime2"), Variant::Bstr(u"Created"), Variant::Bstr(u"YES"),
                          Variant::Null(), Variant::Bstr(u"(sysdatetime())"), Variant::Null(), Variant::Null(),
                          Variant::I2(3), Variant::Null(), Variant::Null(), Variant::Null()})
                    .Row({Variant::Bstr(u"int"), Variant::Bstr(u"CustomerId"), Variant::Bstr(u"yes"), Variant::Null(),
                          Variant::Null(), Variant::UI1(10), Variant::I4(0), Variant::Null(), Variant::Bool(false),
                          Variant::Null(), Variant::Null()}));
    } else {
      // Two of the five columns are enough for this generation: the identity column and the one
      // with the unique index.
      server.On(
          kColumns2000,
          ResultSet::Columns({u"TABLE_NAME", u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                              u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION"})
              .Row({Variant::Bstr(u"Orders"), Variant::Bstr(u"int"), Variant::Bstr(u"Id"), Variant::Bstr(u"NO"),
                    Variant::Null(), Variant::Null(), Variant::UI1(10), Variant::I4(0), Variant::Null()})
              .Row({Variant::Bstr(u"Orders"), Variant::Bstr(u"nvarchar"), Variant::Bstr(u"Code"), Variant::Bstr(u"NO"),
                    Variant::I4(20), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()}));
      // The numbers 1 and 3 leave a gap, as after a dropped column, so the row of Code has to be
      // found by its place. The length col_len is in bytes: 20 characters of nvarchar at two bytes
      // each make 40. Id brings seed 100 and increment 5, while the zeros of Code mean that it has
      // no identity.
      server.On(
          kHelpColumns,
          ResultSet::Columns({u"col_id", u"col_name", u"col_basetypename", u"col_null", u"col_len", u"col_prec",
                              u"col_scale", u"text", u"col_seed", u"col_increment"})
              .Row({Variant::I4(1), Variant::Bstr(u"Id"), Variant::Bstr(u"int"), Variant::Bool(false), Variant::I4(4),
                    Variant::I4(10), Variant::I4(0), Variant::Null(), Variant::I4(100), Variant::I4(5)})
              .Row({Variant::I4(3), Variant::Bstr(u"Code"), Variant::Bstr(u"nvarchar"), Variant::Bool(false),
                    Variant::I4(40), Variant::I4(0), Variant::I4(0), Variant::Null(), Variant::I4(0), Variant::I4(0)}));
    }
    // The catalog answers here and the procedure answers below describe the same two indexes and
    // the same key in different shapes, so a change to the scripted table belongs in both.
    server.On(kCatalogIndexes, OrdersIndexes());
    server.On(kCatalogForeignKeys, OrdersForeignKeys());
    // Clustered, unique and primary key are words inside one description text here, not separate
    // flags.
    server.On(kHelpIndex, ResultSet::Columns({u"index_name", u"index_description", u"index_keys"})
                              .TextRow({u"PK_Orders", u"clustered, unique, primary key located on PRIMARY", u"Id"})
                              .TextRow({u"UX_Orders_Code", u"nonclustered, unique located on PRIMARY", u"Code"}));
    // Adds the fill factors 0 and 80, which the sp_helpindex answer does not contain.
    server.On(kIndexRows,
              ResultSet::Columns({u"TABLE_NAME", u"INDEX_NAME", u"PRIMARY_KEY", u"UNIQUE", u"CLUSTERED", u"FILL_FACTOR",
                                  u"COLUMN_NAME"})
                  .Row({Variant::Bstr(u"Orders"), Variant::Bstr(u"PK_Orders"), Variant::Bool(true), Variant::Bool(true),
                        Variant::Bool(true), Variant::I4(0), Variant::Bstr(u"Id")})
                  .Row({Variant::Bstr(u"Orders"), Variant::Bstr(u"UX_Orders_Code"), Variant::Bool(false),
                        Variant::Bool(true), Variant::Bool(false), Variant::I4(80), Variant::Bstr(u"Code")}));
    server.On(kForeignKeys, ResultSet::Columns({u"CONSTRAINT_NAME"}).TextRow({u"FK_Orders_Customers"}));
    // The procedure numbers its rules differently from the catalog view: 0 is cascade and 1 is no
    // action. UPDATE_RULE 1 and DELETE_RULE 0 thus describe the same key as delete action 1 and
    // update action 0 in OrdersForeignKeys.
    server.On(kForeignKeyRows, ResultSet::Columns({u"PKTABLE_NAME", u"PKCOLUMN_NAME", u"FKTABLE_NAME", u"FKCOLUMN_NAME",
                                                   u"UPDATE_RULE", u"DELETE_RULE", u"FK_NAME", u"PKTABLE_OWNER"})
                                   .Row({Variant::Bstr(u"Customers"), Variant::Bstr(u"Id"), Variant::Bstr(u"Orders"),
                                         Variant::Bstr(u"CustomerId"), Variant::I2(1), Variant::I2(0),
                                         Variant::Bstr(u"FK_Orders_Customers"), Variant::Bstr(u"sales")}));
    // Brings the enabled state of the key. The primary key is listed beside it with the status
    // (n/a).
    server.On(kHelpConstraint, ResultSet::Columns({u"constraint_type", u"constraint_name", u"status_enabled"})
                                   .TextRow({u"FOREIGN KEY", u"FK_Orders_Customers", u"Enabled"})
                                   .TextRow({u"PRIMARY KEY (clustered)", u"PK_Orders", u"(n/a)"}));
    server.On(KeyConstraintLookup(u"PK_Orders"), ResultSet::Columns({u"name"}).TextRow({u"PK_Orders"}));
    // The definition keeps the parentheses and quotes the server stores. After a type change the
    // default is bound again with exactly this text.
    server.OnMatch([](const KRString& t) { return IsDefaultLookup(t, u"Note"); },
                   ResultSet::Columns({u"name", u"definition"}).TextRow({u"DF_Orders_Note", u"(N'none')"}));
    server.OnMatch([](const KRString& t) { return IsDefaultLookup(t, u"Created"); },
                   ResultSet::Columns({u"name", u"definition"}).TextRow({u"DF_Orders_Created", u"(sysdatetime())"}));
  }

  // The loaded table.
  std::unique_ptr<CKRMSSQLTable> OpenOrders() {
    // Reads through the table set, so Start must have run. The caller owns the table and, holding
    // it as a local of the test body, releases it before TearDown takes the table set away.
    auto table = std::make_unique<CKRMSSQLTable>();
    table->Create(catalog.get(), u"Orders", u"sales", 0);
    return table;
  }

  // What arrived, without the database switches of the query cursors.
  std::vector<KRString> Sent() const {
    // Collects copies in order of arrival, so the result stays usable after a later ClearLog.
    std::vector<KRString> texts;
    for (const KRString& t : server.Texts())
      if (!kr::StartsWith(t, u"USE ")) texts.push_back(t);
    return texts;
  }

  std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
  std::unique_ptr<CKRMSSQLTableSet> catalog;

  void TearDown() override {
    // Releases in the reverse order of creation, the table set before the connection it was
    // created on.
    catalog.reset();
    connection.reset();
  }
};

}  // namespace krtest
