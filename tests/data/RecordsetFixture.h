#pragma once

// Shared set-up of the table data cursor tests: a fake server that describes
// one table (columns and indexes as the catalog queries return them), a
// connection, a catalog and the live table opened on it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "data/KRMSSQLRecordset.h"
#include "frame/KRMSSQLException.h"
#include "support/FakeServer.h"

namespace krtest {

// An aggregate, so tests write {u"Name", u"nvarchar", true, 50} and leave the rest to the
// defaults. Moving a member changes the meaning of those lists.
struct Col {
  KRString name;
  KRString type;
  bool nullable = false;
  long length = 0;  // CHARACTER_MAXIMUM_LENGTH; 0 for none
  bool identity = false;
  long precision = 0;
  long scale = 0;
};

struct Idx {
  KRString name;
  std::vector<KRString> columns;
  bool primary = false;
  bool unique = false;
  KRString filter = KRString();  // the predicate of a filtered index, as the catalog reads it
};

using Texts = std::vector<KRString>;

// Runs f and returns the CKRMSSQLException it raises; fails the test when it
// raises nothing.
template <typename F>
CKRMSSQLException CatchMSSQL(F&& f) {
  // An exception of another type passes through to the test framework and fails the test there.
  try {
    f();
  } catch (const CKRMSSQLException& e) {
    return e;
  }
  // ADD_FAILURE instead of a FAIL or ASSERT macro: those return without a value, which a function
  // returning an exception object can't do. The placeholder below lets the caller's checks run on.
  ADD_FAILURE() << "no CKRMSSQLException raised";
  return CKRMSSQLException(u"<none>", 0xFFFFu);
}

inline bool Has(const KRString& text, const KRString& part) { return text.find(part) != KRString::npos; }

class RecordsetTest : public ::testing::Test {
 protected:
  static CursorLocation DefaultLocation() {
    const char* asked = std::getenv("KRTEST_CURSOR_LOCATION");
    return asked != nullptr && std::string_view(asked) == "server" ? CL_SERVER : CL_CLIENT;
  }

  // Opens the connection (database may be empty), describes the table and
  // opens it; the statements of all that are forgotten.
  void OpenTable(const KRString& name, const std::vector<Col>& cols, const std::vector<Idx>& indexes = {},
                 const KRString& database = u"shop", const KRString& schema = u"sales") {
    server.AddDatabase(u"master");
    server.AddDatabase(u"shop");
    CKRMSSQLDatabaseConnectionInfo settings;
    settings.SetHostName(u"127.0.0.1");
    settings.SetUserName(u"sa");
    settings.SetUserPass(u"pw");
    settings.SetDatabaseName(database);
    settings.SetSchema(schema);
    settings.SetCursorLocation(location);
    connection = std::make_unique<CKRMSSQLDatabaseConnection>();
    connection->Create(&settings);

    ResultSet columns = ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                                            u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE",
                                            u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                                            u"increment_value"});
    using kr::ado::Variant;
    for (const Col& c : cols)
      columns.Row({Variant::Bstr(c.type), Variant::Bstr(c.name), Variant::Bstr(c.nullable ? u"YES" : u"NO"),
                   c.length ? Variant::I4(c.length) : Variant::Null(), Variant::Null(),
                   c.precision ? Variant::I4(c.precision) : Variant::Null(), Variant::I4(c.scale), Variant::Null(),
                   Variant::I4(c.identity ? 1 : 0), Variant::I4(1), Variant::I4(1)});
    server.OnMatch([](const KRString& t) { return Has(t, u"INFORMATION_SCHEMA.COLUMNS AS infoColumn"); }, columns);
    ResultSet help = ResultSet::Columns({u"index_name", u"index_description", u"index_keys"});
    ResultSet rowset =
        ResultSet::Columns({u"INDEX_NAME", u"COLUMN_NAME", u"UNIQUE", u"PRIMARY_KEY", u"CLUSTERED", u"FILL_FACTOR"});
    for (const Idx& index : indexes) {
      help.TextRow({index.name, u"", u""});
      for (const KRString& column : index.columns)
        rowset.Row({Variant::Bstr(index.name), Variant::Bstr(column), Variant::I4(index.unique || index.primary),
                    Variant::I4(index.primary), Variant::I4(index.primary), Variant::I4(0)});
    }
    // The catalog views of newer servers, as the 2000 generation's procedures above.
    ResultSet catalogIndexes = ResultSet::Columns(
        {u"index_name", u"index_id", u"index_type", u"is_primary_key", u"is_unique", u"is_unique_constraint",
         u"fill_factor", u"filter_definition", u"is_disabled", u"key_ordinal", u"is_descending_key",
         u"is_included_column", u"column_name"});
    int32_t indexId = 0;
    for (const Idx& index : indexes) {
      ++indexId;
      uint8_t ordinal = 0;
      for (const KRString& column : index.columns)
        catalogIndexes.Row({Variant::Bstr(index.name), Variant::I4(indexId), Variant::UI1(index.primary ? 1 : 2),
                            Variant::Bool(index.primary), Variant::Bool(index.unique || index.primary),
                            Variant::Bool(false), Variant::UI1(0), Variant::Null(), Variant::Bool(false),
                            Variant::UI1(++ordinal), Variant::Bool(false), Variant::Bool(false),
                            Variant::Bstr(column)});
    }
    server.OnMatch([](const KRString& t) { return Has(t, u"sys.index_columns"); }, catalogIndexes);
    server.OnMatch([](const KRString& t) { return Has(t, u"sys.foreign_key_columns"); },
                   ResultSet::Columns({u"fk_name", u"fk_id"}));
    server.OnMatch([](const KRString& t) { return Has(t, u"sp_helpindex"); }, help);
    server.OnMatch([](const KRString& t) { return Has(t, u"sp_indexes_rowset"); }, rowset);
    server.OnMatch([](const KRString& t) { return Has(t, u"INFORMATION_SCHEMA.TABLE_CONSTRAINTS"); },
                   ResultSet::Columns({u"CONSTRAINT_NAME"}));
    catalog.Create(connection.get());
    table.Create(&catalog, name, schema, 0);
    ASSERT_EQ(table.GetFieldCount(), static_cast<int>(cols.size()));
    for (const Idx& index : indexes) {
      if (index.filter.empty()) continue;
      bool found = false;
      // On the live table's index: its description is built afresh from it.
      for (int i = 0; i < table.GetIndexCount(); ++i) {
        auto* mssql = dynamic_cast<CKRMSSQLIndexInfo*>(table.GetIndex(i)->GetIndexInfo());
        if (mssql == nullptr || mssql->GetName() != index.name) continue;
        mssql->SetFilter(index.filter);
        found = true;
      }
      ASSERT_TRUE(found) << "index " << kr::ToUtf8(index.name) << " was not read";
    }
    server.ClearLog();
  }

  // Answers the server's version query and lets the connection read it now,
  // so that it is not among the statements a test looks at.
  void ServeVersion(const KRString& text) {
    server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({text}));
    connection->GetDBMSVersion();
    server.ClearLog();
  }

  // A result with the table's column names.
  ResultSet Rows() {
    // Needs the opened table, so call it after OpenTable. Each column is declared as text; the
    // cells a test adds carry their own variant types.
    ResultSet r;
    for (int i = 0; i < table.GetFieldCount(); ++i) {
      kr::ado::FieldInfo f;
      f.name = table.GetFieldName(i);
      f.type = kr::ado::adVarWChar;
      r.fields.push_back(f);
    }
    return r;
  }

  // The settings' cursor location of the connection OpenTable opens: client
  // unless the run asks for server-side cursors (KRTEST_CURSOR_LOCATION).
  CursorLocation location = DefaultLocation();
  FakeServer server;
  std::unique_ptr<CKRMSSQLDatabaseConnection> connection;
  CKRMSSQLTableSet catalog;
  CKRMSSQLTable table;
  CKRMSSQLRecordset cursor;
};

// The same cases under both cursor locations: client-side rows are buffered
// with their count, server-side rows stream forward with a count of -1.
class RecordsetLocationTest : public RecordsetTest, public ::testing::WithParamInterface<CursorLocation> {
 protected:
  void SetUp() override { location = GetParam(); }
  bool Streamed() const { return location == CL_SERVER; }
};

inline std::string LocationName(const ::testing::TestParamInfo<CursorLocation>& info) {
  return info.param == CL_SERVER ? "server" : "client";
}

#define KRTEST_BOTH_LOCATIONS(fixture) \
  INSTANTIATE_TEST_SUITE_P(Locations, fixture, ::testing::Values(CL_CLIENT, CL_SERVER), ::krtest::LocationName)

}  // namespace krtest
