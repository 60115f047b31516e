#pragma once

// The road through the library on a live server, as a host drives it: the
// factories and the abstract bases, in a fresh database made for each test and
// dropped after it. Runs when a server is configured:
//   KRMSSQL_TEST_SERVER=host[,port] KRMSSQL_TEST_USER=... KRMSSQL_TEST_PASSWORD=...
//   (KRMSSQL_TEST_TRUST=1 encrypts and trusts the server's certificate;
//   KRMSSQL_ODBC_DRIVER picks the driver)
// and skips with a message naming those variables otherwise.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KRCoreMSSQL.h"

namespace live {

// An object from a factory, returned through its release function.
template <typename T, int32_t (*Free)(T**)>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }
  void reset() {
    if (p) Free(&p);
  }
  T* operator->() const { return p; }
  T* get() const { return p; }
};

using Connection = Owned<CKRDatabaseConnection, FreeDBConnect>;
using ConnectionInfo = Owned<CKRDatabaseConnectionInfo, FreeDBConnectInfo>;
using TableSet = Owned<CKRTableSet, FreeDBTableSet>;
using Table = Owned<CKRTable, FreeDBTable>;
using Recordset = Owned<CKRRecordset, FreeDBRecordSet>;
using RecordQuery = Owned<CKRRecordsetQuery, FreeDBRecordQuery>;
using DatabaseInfo = Owned<CKRDatabaseInfo, FreeDBDatabaseInfo>;

using Row = std::vector<std::optional<KRString>>;  // nullopt is NULL

// The configured server, or nothing.
struct Target {
  KRString host;
  int32_t port = 1433;
  KRString user, password;
  bool trust = false;
};
std::optional<Target> ConfiguredTarget();
const char* const kNoServer =
    "no live server configured: set KRMSSQL_TEST_SERVER=host[,port], KRMSSQL_TEST_USER and KRMSSQL_TEST_PASSWORD "
    "to run the live road tests";

std::string U8(const KRString& s);

class LiveRoad : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Prepare();

  // Settings for the target; an empty database name reaches the server's default.
  void Configure(CKRDatabaseConnectionInfo* settings, const KRString& database) const;
  // A new connection on the test's database with the given cursor location.
  void Open(Connection& c, CursorLocation location = CL_CLIENT) const;

  // Rows of a statement on the test's connection, as texts.
  std::vector<Row> Query(const KRString& statement);
  KRString Scalar(const KRString& statement);
  void Run(const KRString& statement);
  long long Count(const KRString& table);

  // True when the server is the PostgreSQL-based T-SQL engine, whose
  // differences from SQL Server make some steps skip.
  bool IsBabelfish() const { return babelfish_; }

  // A live table of the test's database, read afresh.
  void LiveTable(Table& t, const KRString& name);

  const KRString& DatabaseName() const { return database_; }

  // Runs a test's steps; the library's exception (none of the standard ones)
  // fails the test with its message instead of an unknown exception.
  void Guarded(const std::function<void()>& steps);

  Target target_;
  KRString database_;
  KRString schema_ = u"dbo";
  Connection admin_;       // on the server's default database: makes and drops the test's database
  Connection connection_;  // on the test's database
  TableSet tables_;
  bool babelfish_ = false;
  bool created_ = false;
};

// Descriptions of a table, built as a host builds them.
struct Column {
  Column(KRString n, KRString t, int32_t len = 0, int32_t sc = 0, int nul = 1, int id = 0, KRString def = {})
      : name(std::move(n)), type(std::move(t)), length(len), scale(sc), nullable(nul), identity(id),
        defaultValue(std::move(def)) {}
  KRString name, type;
  int32_t length = 0;
  int32_t scale = 0;
  int nullable = 1;
  int identity = 0;
  KRString defaultValue;  // empty: none
};
struct IndexColumn {
  IndexColumn(KRString n, int asc = 1) : name(std::move(n)), ascending(asc) {}
  KRString name;
  int ascending = 1;
};
struct Index {
  Index(KRString n, std::vector<IndexColumn> c, int pk = 0, int uq = 0, int cl = 0, KRString f = {})
      : name(std::move(n)), columns(std::move(c)), primaryKey(pk), unique(uq), clustered(cl), filter(std::move(f)) {}
  KRString name;
  std::vector<IndexColumn> columns;
  int primaryKey = 0, unique = 0, clustered = 0;
  KRString filter;
};
struct ForeignKey {
  KRString name, refTable;
  std::vector<std::pair<KRString, KRString>> pairs;
  ForeignActions onDelete = FA_NO_ACTION, onUpdate = FA_NO_ACTION;
};
struct TableDescription {
  KRString name;
  std::vector<Column> columns;
  std::vector<Index> indexes;
  std::vector<ForeignKey> keys;
};

// Adds the table to the database description (foreign keys resolved against
// tables added before); the database owns it.
CKRTableInfo* Describe(CKRDatabaseInfo* database, const TableDescription& d, const KRString& schema);

// Text forms of a description that compare equal when the server kept the
// structure: one line per column, index and key.
std::vector<std::string> Shape(CKRTableInfo* table);

}  // namespace live
