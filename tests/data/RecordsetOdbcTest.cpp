// The delete of the table data cursor through the ODBC layer, against the
// SQLite ODBC driver: the catalog questions of the live table are answered
// here, every other statement goes to a real SQLite database.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/odbc/OdbcConnection.h"
#include "data/KRMSSQLRecordset.h"
#include "support/TempDir.h"

namespace {

using namespace kr::ado;

// Returns the first path that exists, in the order listed, or an empty string. The tests assert on
// the empty string, so a machine without the driver fails them rather than skipping them.
std::string SqliteDriver() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/",
                          "/usr/local/lib/odbc/", "/usr/lib64/"}) {
    std::string path = std::string(dir) + "libsqlite3odbc.so";
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

bool Has(const KRString& text, const char16_t* part) { return text.find(part) != KRString::npos; }

// Each inner vector is one row, its values in the order of names. Every field is declared as wide
// text, whatever type the values have.
std::unique_ptr<Rows> Table(std::vector<KRString> names, std::vector<std::vector<Variant>> rows) {
  std::vector<FieldInfo> fields;
  for (auto& n : names) {
    FieldInfo f;
    f.name = n;
    f.type = adVarWChar;
    fields.push_back(f);
  }
  return std::make_unique<BufferedRows>(std::move(fields), std::move(rows));
}

// Answers the catalog questions for table t (Id INT primary key, Name
// NVARCHAR); nullopt for statements that go to SQLite.
std::optional<std::unique_ptr<Rows>> Catalog(const KRString& text) {
  // The catalog views of newer servers: the primary key PK_t on Id, no foreign keys.
  if (Has(text, u"sys.index_columns"))
    return Table({u"index_name", u"index_id", u"index_type", u"is_primary_key", u"is_unique", u"is_unique_constraint",
                  u"fill_factor", u"filter_definition", u"is_disabled", u"key_ordinal", u"is_descending_key",
                  u"is_included_column", u"column_name"},
                 {{Variant::Bstr(u"PK_t"), Variant::I4(1), Variant::UI1(1), Variant::Bool(true), Variant::Bool(true),
                   Variant::Bool(false), Variant::UI1(0), Variant::Null(), Variant::Bool(false), Variant::UI1(1),
                   Variant::Bool(false), Variant::Bool(false), Variant::Bstr(u"Id")}});
  // No rows means that the table has no foreign keys.
  if (Has(text, u"sys.foreign_key_columns")) return Table({u"fk_name", u"fk_id"}, {});
  // An optional that holds a null pointer means "answered, without rows", unlike nullopt, which
  // passes the text on to SQLite. SET DATEFORMAT and USE are SQL Server statements that SQLite
  // cannot run. The two index and foreign key checks stand before this one, so a text that also
  // names sys.columns still gets their answer.
  if (Has(text, u"SET DATEFORMAT") || Has(text, u"sys.columns") || kr::StartsWith(text, u"USE "))
    return std::unique_ptr<Rows>();
  // Has to stand before the general INFORMATION_SCHEMA check at the end, which would answer with
  // no columns at all and leave the table without fields.
  if (Has(text, u"INFORMATION_SCHEMA.COLUMNS"))
    return Table({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT",
                  u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                  u"increment_value"},
                 {{Variant::Bstr(u"int"), Variant::Bstr(u"Id"), Variant::Bstr(u"NO"), Variant::Null(), Variant::Null(),
                   Variant::I4(10), Variant::I4(0), Variant::Null(), Variant::I4(0), Variant::Null(), Variant::Null()},
                  {Variant::Bstr(u"nvarchar"), Variant::Bstr(u"Name"), Variant::Bstr(u"YES"), Variant::I4(20),
                   Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::I4(0), Variant::Null(),
                   Variant::Null()}});
  // The count 3 agrees with the three rows both tests insert.
  if (Has(text, u"sys.partitions")) return Table({u""}, {{Variant::I8(3)}});
  // The older procedures describe the same PK_t on Id as the catalog view above; the two
  // descriptions have to stay in step, so that the key does not depend on which one is asked.
  if (Has(text, u"sp_helpindex")) return Table({u"index_name"}, {{Variant::Bstr(u"PK_t")}});
  if (Has(text, u"sp_indexes_rowset"))
    return Table({u"INDEX_NAME", u"COLUMN_NAME", u"UNIQUE", u"PRIMARY_KEY", u"CLUSTERED", u"FILL_FACTOR"},
                 {{Variant::Bstr(u"PK_t"), Variant::Bstr(u"Id"), Variant::I4(1), Variant::I4(1), Variant::I4(1),
                   Variant::I4(0)}});
  // Catches the remaining INFORMATION_SCHEMA questions with an empty result, since SQLite has no
  // such views.
  if (Has(text, u"INFORMATION_SCHEMA")) return Table({u"A", u"B"}, {});
  return std::nullopt;
}

// SQLite has no TOP: "select top N rest" becomes "select rest LIMIT N", so
// the chunk statements run as written otherwise.
KRString WithoutTop(const KRString& text) {
  const KRString head = u"select top ";
  // The comparison needs this exact lower-case beginning, so a statement such as "DELETE TOP (1) "
  // passes through unchanged.
  if (!kr::StartsWith(text, head)) return text;
  size_t digits = head.size();
  while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9') ++digits;
  // For "select top 2 * from t" the head is 11 characters long and digits stops at 12, which gives
  // "select * from t LIMIT 2". The limit goes to the very end because SQLite expects it after
  // ORDER BY.
  return u"select" + text.substr(digits) + u" LIMIT " + text.substr(head.size(), digits - head.size());
}

// Stands between the cursor code and SQLite: each of the three ways to run a statement asks
// Catalog first and forwards the text only when it gets nullopt. The tests thus see a SQL Server
// table description over rows that SQLite really stores.
class SqliteBackedConnection : public Connection {
 public:
  // sqlite_ is created by its member initializer, so it already exists when the body sets the
  // cursor location.
  explicit SqliteBackedConnection(KRString target) : target_(std::move(target)) {
    sqlite_->SetCursorLocation(adUseClient);
  }
  // The connection string, user and password handed in are ignored, as they are meant for SQL
  // Server; target_ names the driver and the database file.
  void Open(const KRString&, const KRString&, const KRString&, int options) override {
    sqlite_->Open(target_, u"", u"", options);
  }
  void Close() override { sqlite_->Close(); }
  int GetState() override { return sqlite_->GetState(); }
  KRString GetDefaultDatabase() override { return u"main"; }
  // Does nothing because the connection stays on the one SQLite database, which GetDefaultDatabase
  // reports as main.
  void SetDefaultDatabase(const KRString&) override {}
  std::unique_ptr<Rows> ExecuteRows(const KRString& text, int options) override {
    // The condition tests the optional and not the pointer in it, so an answer without rows
    // returns null here and does not reach SQLite.
    if (auto answer = Catalog(text)) return std::move(*answer);
    return sqlite_->ExecuteRows(text, options);
  }
  std::unique_ptr<Rows> OpenRows(const KRString& source, int cursorType, int lockType, int options,
                                 int location) override {
    if (auto answer = Catalog(source)) return std::move(*answer);
    // Of the three ways this is the only one that rewrites TOP, so chunk reads have to come
    // through here. The location is passed on, which lets the chunk test stream its rows.
    return sqlite_->OpenRows(WithoutTop(source), cursorType, lockType, options, location);
  }
  std::unique_ptr<Rows> ExecuteCommand(const Command& command, int options) override {
    if (auto answer = Catalog(command.GetCommandText())) return std::move(*answer);
    // The command is forwarded whole, with its parameters; only its text was compared with the
    // catalog questions.
    return sqlite_->ExecuteCommand(command, options);
  }

 private:
  KRString target_;
  std::shared_ptr<kr::odbc::OdbcConnection> sqlite_ = std::make_shared<kr::odbc::OdbcConnection>();
};

class SqliteProvider : public Provider {
 public:
  explicit SqliteProvider(KRString target) : target_(std::move(target)) {}
  // Every connection is a new object on the same target, so they all work on the same database
  // file.
  ConnectionPtr CreateConnection() override {
    return ConnectionPtr(std::make_shared<SqliteBackedConnection>(target_));
  }

 private:
  KRString target_;
};

}  // namespace

TEST(RecordsetOdbcTest, DeleteRemovesTheCurrentRowOfAStatementByItsKey) {
  const std::string driver = SqliteDriver();
  ASSERT_FALSE(driver.empty()) << "the SQLite ODBC driver (libsqliteodbc) is not installed";
  krtest::TempDir dir;
  const KRString target = kr::FromUtf8("Driver={" + driver + "};Database=" + (dir.path() / "t.db").string());
  // The provider set here also serves later tests, so the former one is kept to be put back at the
  // end.
  auto previous = GetProvider();
  SetProvider(std::make_shared<SqliteProvider>(target));
  {
    // The inner block destroys the cursors, the table and the connection before the provider is
    // restored and before dir goes out of scope.
    CKRMSSQLDatabaseConnectionInfo settings;
    settings.SetHostName(u"127.0.0.1");
    settings.SetSchema(u"main");  // SQLite's name for the database's own tables
    CKRMSSQLDatabaseConnection connection;
    connection.Create(&settings);
    // The column names have to be those Catalog reports, because the cursor builds its statements
    // from that description and SQLite runs them on this table.
    connection.RunSQL(u"CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT)");
    connection.RunSQL(u"INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    CKRMSSQLTableSet catalog;
    catalog.Create(&connection);
    CKRMSSQLTable table;
    table.Create(&catalog, u"t", u"main", 0);
    ASSERT_EQ(table.GetFieldCount(), 2);

    CKRMSSQLRecordset cursor;
    cursor.Create(&table, nullptr, 0);
    cursor.GetNextRecordset(&table, nullptr, 0);  // rows of a statement, not of a table opened by name
    ASSERT_EQ(cursor.GetRecordCount(), 3);
    ASSERT_EQ(cursor.MoveNext(), 1);
    // Makes sure that the middle row is current. Deleting the first or last row by mistake would
    // then leave other names than a and c.
    ASSERT_EQ(KRString(cursor.GetFieldValue(0)->GetText()), u"2");
    EXPECT_EQ(cursor.DeleteRecord(), 1);

    // A second cursor reads the table again, so the check sees what SQLite holds and not the rows
    // the first cursor has loaded.
    CKRMSSQLRecordset check;
    check.Create(&table, nullptr, 0);
    check.GetNextRecordset(&table, nullptr, 0);
    std::vector<KRString> left;
    while (!check.GetEOF()) {
      left.push_back(check.GetFieldValue(1)->GetText());
      check.MoveNext();
    }
    EXPECT_EQ(left, (std::vector<KRString>{u"a", u"c"}));
  }
  // Later tests in the same program get the provider they had before.
  SetProvider(previous);
}

// Chunks through the real ODBC layer under both cursor locations: streamed
// rows report no count, and the walk still ends with every row once.
class RecordsetOdbcChunkTest : public ::testing::TestWithParam<CursorLocation> {};

TEST_P(RecordsetOdbcChunkTest, ChunkedWalkEndsWithEveryRowOnce) {
  const std::string driver = SqliteDriver();
  ASSERT_FALSE(driver.empty()) << "the SQLite ODBC driver (libsqliteodbc) is not installed";
  krtest::TempDir dir;
  const KRString target = kr::FromUtf8("Driver={" + driver + "};Database=" + (dir.path() / "t.db").string());
  auto previous = GetProvider();
  SetProvider(std::make_shared<SqliteProvider>(target));
  {
    CKRMSSQLDatabaseConnectionInfo settings;
    settings.SetHostName(u"127.0.0.1");
    settings.SetSchema(u"main");
    // Has to precede Create, which takes the settings over for the connection.
    settings.SetCursorLocation(GetParam());
    CKRMSSQLDatabaseConnection connection;
    connection.Create(&settings);
    connection.RunSQL(u"CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT)");
    connection.RunSQL(u"INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    CKRMSSQLTableSet catalog;
    catalog.Create(&connection);
    CKRMSSQLTable table;
    table.Create(&catalog, u"t", u"main", 0);
    ASSERT_EQ(table.GetFieldCount(), 2);

    CKRMSSQLRecordset cursor;
    // Three rows in chunks of two need a continuation: the first read brings Id 1 and 2, the
    // second goes on after 2 and brings 3. That chunk is not full, which ends the walk even when
    // no row count is reported.
    cursor.SetQuantizationParameters(2);
    std::vector<KRString> names;
    int calls = 0;
    // The loop stops after 10 calls, so a walk that keeps reporting more fails the check below
    // instead of running on.
    for (int more = 1; more == 1 && calls < 10; ++calls) {
      more = cursor.GetNextRecordset(&table, nullptr, 1);
      for (; !cursor.GetEOF(); cursor.MoveNext()) names.push_back(cursor.GetFieldValue(1)->GetText());
    }
    EXPECT_LT(calls, 10) << "the chunked walk never ended";
    // Comparing the whole list shows a skipped row, a repeated row and a wrong order alike.
    EXPECT_EQ(names, (std::vector<KRString>{u"a", u"b", u"c"}));
  }
  SetProvider(previous);
}

INSTANTIATE_TEST_SUITE_P(Locations, RecordsetOdbcChunkTest, ::testing::Values(CL_CLIENT, CL_SERVER),
                         [](const ::testing::TestParamInfo<CursorLocation>& info) {
                           return std::string(info.param == CL_SERVER ? "server" : "client");
                         });
