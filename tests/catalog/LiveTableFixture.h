/*
 * Plays the database server for catalog tests: canned result sets are registered under the query
 * texts the library is expected to send, and a log keeps what really arrived. Start has to run
 * first, because it opens the connection, binds the catalog to it, registers the replies and
 * empties the log. OpenOrders then loads a table through that catalog, and Sent returns the
 * statements logged since the last clearing. The query texts are shared constants, so a change in
 * how the library words a catalog query has to be repeated here.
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

// The LEFT JOIN keeps columns without an identity and leaves their three sysidcol values NULL, as
// the scripted rows for Code and Note do. The object is resolved through schema and name, so an
// identity column of a same-named table in another schema does not join. Ordering by
// ORDINAL_POSITION is what lets the tests address a column by its row number.
inline const KRString kColumns2005 =
    u"SELECT infoColumn.DATA_TYPE, infoColumn.COLUMN_NAME, infoColumn.IS_NULLABLE, "
    u"infoColumn.CHARACTER_MAXIMUM_LENGTH, infoColumn.COLUMN_DEFAULT, infoColumn.NUMERIC_PRECISION, "
    u"infoColumn.NUMERIC_SCALE, infoColumn.DATETIME_PRECISION, sysidcol.is_identity, sysidcol.seed_value, "
    u"sysidcol.increment_value, COLUMNPROPERTY(OBJECT_ID(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + "
    u"QUOTENAME(infoColumn.TABLE_NAME)), infoColumn.COLUMN_NAME, 'IsComputed') AS is_computed "
    u"FROM INFORMATION_SCHEMA.COLUMNS AS infoColumn LEFT JOIN sys.identity_columns as "
    u"sysidcol ON infoColumn.COLUMN_NAME = sysidcol.name AND sysidcol.object_id IN (select object_id from "
    u"sys.objects as sysobjects where schema_id IN (select schema_id from sys.schemas where name = N'sales') and "
    u"sysobjects.name = N'Orders') WHERE infoColumn.TABLE_NAME = N'Orders' AND infoColumn.TABLE_SCHEMA = N'sales' "
    u"AND infoColumn.TABLE_NAME IN (SELECT [name] FROM sys.objects WHERE [type] = 'u') ORDER By "
    u"infoColumn.ORDINAL_POSITION;";
// Names no sys view, since the older generation has none, and so brings back no seed or increment;
// those come from the kHelpColumns reply. The doubled space after N'Orders' belongs to the text.
inline const KRString kColumns2000 =
    u"SELECT *, COLUMNPROPERTY(OBJECT_ID(QUOTENAME(TABLE_SCHEMA) + '.' + QUOTENAME(TABLE_NAME)), COLUMN_NAME, "
    u"'IsComputed') AS is_computed FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'Orders'  AND TABLE_SCHEMA = "
    u"N'sales' ORDER By "
    u"ORDINAL_POSITION";
// The leading space is part of the statement text and has to stay.
inline const KRString kHelpIndex = u" EXEC sp_helpindex N'[sales].[Orders]';";
inline const KRString kIndexRows = u"EXEC sp_indexes_rowset @table_name = N'Orders', @table_schema = N'sales'";
inline const KRString kForeignKeys =
    u"SELECT CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE CONSTRAINT_TYPE ='FOREIGN KEY' AND "
    u"TABLE_NAME =N'Orders' AND TABLE_SCHEMA = N'sales'";
inline const KRString kForeignKeyRows = u"EXEC sp_fkeys @fktable_name=N'Orders',@fktable_owner=N'sales'";
inline const KRString kHelpConstraint = u"EXEC sp_helpconstraint N'[sales].[Orders]', 'nomsg'";
inline const KRString kHelpColumns = u"EXEC sp_MShelpcolumns N'[sales].[Orders]'";

// The lookup that tells key constraints from plain indexes.
inline KRString KeyConstraintLookup(KRStringView index) {
  // PK and UQ are the object types of primary key and unique constraints. An index made unique
  // without a constraint has no such object, so the lookup yields no row for it.
  return KRString(u"SELECT [name] FROM sysobjects WHERE xtype IN ('PK', 'UQ') AND [name] = N'") + KRString(index) +
         u"' AND parent_obj = OBJECT_ID(N'[sales].[Orders]')";
}

// The default-constraint lookup of one column.
inline bool IsDefaultLookup(const KRString& text, KRStringView column) {
  // Matches by fragments, so the rest of the query may change without touching the fixture. The
  // opening N' and the closing quote with its semicolon pin the whole name: a lookup for a column
  // called Note2 does not pass as one for Note.
  return kr::Contains(text, u"sys.default_constraints") &&
         kr::Contains(text, KRString(u"c.name = N'") + KRString(column) + u"';");
}

// Holds the connection and the catalog for the length of one test. Both pointers are empty until
// Start has run, so OpenOrders must not be called before it.
class LiveTableTest : public ConnectionTest {
 protected:
  // Opens the connection (a newer server, or one of the 2000 generation),
  // binds a catalog and scripts the table; the log starts empty.
  void Start(bool newer, bool azure = false) {
    // A server of the 2000 generation is recognised by its lack of sys.columns. The refusal is
    // registered before the connection opens, so it is in place whenever the connection probes for
    // that view.
    if (!newer)
      server.Fail(u" select * from sys.columns", kr::ado::DB_E_ERRORSINCOMMAND, u"Invalid object name 'sys.columns'.");
    CKRMSSQLDatabaseConnectionInfo settings = MakeSettings();
    settings.SetIsAzure(azure);
    connection = Open(settings);
    catalog = std::make_unique<CKRMSSQLTableSet>();
    catalog->Create(connection.get());
    ScriptOrders(newer);
    // Drops the traffic of opening and binding, so a test that compares Sent does not have to list
    // it.
    server.ClearLog();
  }

  // Registers replies only and sends nothing itself. The column replies differ between the
  // generations, while the index, key and constraint replies below the branch serve both.
  void ScriptOrders(bool newer) {
    if (newer) {
      // Rows follow the table's column order: Id 0, Code 1, Note 2, Created 3, CustomerId 4. The
      // two ways of not being an identity are both covered, NULL for Code and false for
      // CustomerId. CustomerId also answers IS_NULLABLE with a lower-case "yes" on purpose; the
      // field tests expect that to count as not nullable.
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
      // Only Id and Code exist on the older server, so tests started with newer = false must not
      // reach for columns 2 to 4.
      server.On(
          kColumns2000,
          ResultSet::Columns({u"TABLE_NAME", u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                              u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION"})
              .Row({Variant::Bstr(u"Orders"), Variant::Bstr(u"int"), Variant::Bstr(u"Id"), Variant::Bstr(u"NO"),
                    Variant::Null(), Variant::Null(), Variant::UI1(10), Variant::I4(0), Variant::Null()})
              .Row({Variant::Bstr(u"Orders"), Variant::Bstr(u"nvarchar"), Variant::Bstr(u"Code"), Variant::Bstr(u"NO"),
                    Variant::I4(20), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()}));
      // Code carries col_id 3 although it is the second row, as after a dropped column, so picking
      // a row by col_id would miss it. Its col_len is 40, the bytes of 20 nvarchar characters,
      // while the column query reports 20; the length a field shows therefore tells which reply it
      // was read from.
      server.On(
          kHelpColumns,
          ResultSet::Columns({u"col_id", u"col_name", u"col_basetypename", u"col_null", u"col_len", u"col_prec",
                              u"col_scale", u"text", u"col_seed", u"col_increment"})
              .Row({Variant::I4(1), Variant::Bstr(u"Id"), Variant::Bstr(u"int"), Variant::Bool(false), Variant::I4(4),
                    Variant::I4(10), Variant::I4(0), Variant::Null(), Variant::I4(100), Variant::I4(5)})
              .Row({Variant::I4(3), Variant::Bstr(u"Code"), Variant::Bstr(u"nvarchar"), Variant::Bool(false),
                    Variant::I4(40), Variant::I4(0), Variant::I4(0), Variant::Null(), Variant::I4(0), Variant::I4(0)}));
    }
    // Describes the same two indexes as the kIndexRows reply below, once as text and once as
    // flags. Change both together, or the table is given contradictory indexes.
    server.On(kHelpIndex, ResultSet::Columns({u"index_name", u"index_description", u"index_keys"})
                              .TextRow({u"PK_Orders", u"clustered, unique, primary key located on PRIMARY", u"Id"})
                              .TextRow({u"UX_Orders_Code", u"nonclustered, unique located on PRIMARY", u"Code"}));
    server.On(kIndexRows,
              ResultSet::Columns({u"TABLE_NAME", u"INDEX_NAME", u"PRIMARY_KEY", u"UNIQUE", u"CLUSTERED", u"FILL_FACTOR",
                                  u"COLUMN_NAME"})
                  .Row({Variant::Bstr(u"Orders"), Variant::Bstr(u"PK_Orders"), Variant::Bool(true), Variant::Bool(true),
                        Variant::Bool(true), Variant::I4(0), Variant::Bstr(u"Id")})
                  .Row({Variant::Bstr(u"Orders"), Variant::Bstr(u"UX_Orders_Code"), Variant::Bool(false),
                        Variant::Bool(true), Variant::Bool(false), Variant::I4(80), Variant::Bstr(u"Code")}));
    server.On(kForeignKeys, ResultSet::Columns({u"CONSTRAINT_NAME"}).TextRow({u"FK_Orders_Customers"}));
    // The update and delete rules differ (1 and 0), so code that swapped the two would be noticed.
    server.On(kForeignKeyRows, ResultSet::Columns({u"PKTABLE_NAME", u"PKCOLUMN_NAME", u"FKTABLE_NAME", u"FKCOLUMN_NAME",
                                                   u"UPDATE_RULE", u"DELETE_RULE", u"FK_NAME", u"PKTABLE_OWNER"})
                                   .Row({Variant::Bstr(u"Customers"), Variant::Bstr(u"Id"), Variant::Bstr(u"Orders"),
                                         Variant::Bstr(u"CustomerId"), Variant::I2(1), Variant::I2(0),
                                         Variant::Bstr(u"FK_Orders_Customers"), Variant::Bstr(u"sales")}));
    server.On(kHelpConstraint, ResultSet::Columns({u"constraint_type", u"constraint_name", u"status_enabled"})
                                   .TextRow({u"FOREIGN KEY", u"FK_Orders_Customers", u"Enabled"})
                                   .TextRow({u"PRIMARY KEY (clustered)", u"PK_Orders", u"(n/a)"}));
    // Only the primary key gets a row here. UX_Orders_Code is meant as a plain unique index and
    // has no key constraint behind it.
    server.On(KeyConstraintLookup(u"PK_Orders"), ResultSet::Columns({u"name"}).TextRow({u"PK_Orders"}));
    // The definitions repeat the COLUMN_DEFAULT texts of the column reply, as a real server would
    // report them. The constraint names appear only here, so a batch that names DF_Orders_Note
    // must have asked for it first.
    server.OnMatch([](const KRString& t) { return IsDefaultLookup(t, u"Note"); },
                   ResultSet::Columns({u"name", u"definition"}).TextRow({u"DF_Orders_Note", u"(N'none')"}));
    server.OnMatch([](const KRString& t) { return IsDefaultLookup(t, u"Created"); },
                   ResultSet::Columns({u"name", u"definition"}).TextRow({u"DF_Orders_Created", u"(sysdatetime())"}));
  }

  // The loaded table.
  std::unique_ptr<CKRMSSQLTable> OpenOrders() {
    // The table works with a raw pointer to the catalog. Tests keep the result in a local
    // variable, which is gone before TearDown releases the catalog.
    auto table = std::make_unique<CKRMSSQLTable>();
    table->Create(catalog.get(), u"Orders", u"sales", 0);
    return table;
  }

  // What arrived, without the database switches of the query cursors.
  std::vector<KRString> Sent() const {
    // Returns copies in order of arrival, so a result stays valid after the log is cleared.
    // Everything but the USE statements is kept, lookups included.
    std::vector<KRString> texts;
    for (const KRString& t : server.Texts())
      if (!kr::StartsWith(t, u"USE ")) texts.push_back(t);
    return texts;
  }

  // Declared before the catalog so that it is destroyed after it: members go in reverse order.
  std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
  std::unique_ptr<CKRMSSQLTableSet> catalog;

  // The catalog was created with a raw pointer to the connection, so it has to go first.
  void TearDown() override {
    catalog.reset();
    connection.reset();
  }
};

}  // namespace krtest
