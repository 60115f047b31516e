/*
 * Gives each live test a database of its own on the configured SQL Server, and turns table
 * descriptions into library objects and back into comparable text. Setup reads the target from the
 * environment, connects admin_ without a database name, creates the test database and opens
 * connection_ in it. The query helpers work through connection_, while admin_ stays open to drop
 * the database at the end. Teardown therefore releases tables_ and connection_ first, drops the
 * database, and only then releases admin_. Describe and Shape need no fixture and work on the
 * library's description objects alone.
 */
#include "LiveRoad.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace live {

namespace {

// An unset variable and an empty one both come back as an empty string.
KRString Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? kr::FromUtf8(v) : KRString();
}

// The exception is not a CKRException, so the handlers in SetUp and Guarded let it pass on to
// googletest.
CKRMSSQLDatabaseConnectionInfo* SqlSettings(CKRDatabaseConnectionInfo* settings) {
  auto* s = dynamic_cast<CKRMSSQLDatabaseConnectionInfo*>(settings);
  if (s == nullptr) throw std::runtime_error("the library gave no SQL Server settings");
  return s;
}

// NULL and an empty string look the same in the result. Query tests for NULL itself before calling
// this, to keep them apart.
KRString Text(CKRVariant* v) {
  if (v == nullptr || v->IsNull()) return {};
  const char16_t* t = v->GetText();
  return t ? KRString(t) : KRString();
}

}  // namespace

std::string U8(const KRString& s) { return kr::ToUtf8(s); }

// Reads the server as "host" or "host,port": "db1, 1444" gives host db1 and port 1444, while "db1"
// alone keeps the port Target starts with. A missing server or a port such as 70000 gives no
// target, and Prepare then skips the test.
std::optional<Target> ConfiguredTarget() {
  const KRString server = Env("KRMSSQL_TEST_SERVER");
  if (server.empty()) return std::nullopt;
  Target t;
  const size_t comma = server.find(u',');
  t.host = kr::Trim(server.substr(0, comma));
  if (comma != KRString::npos) {
    auto port = kr::ParseInt(kr::Trim(server.substr(comma + 1)));
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    t.port = static_cast<int32_t>(*port);
  }
  t.user = Env("KRMSSQL_TEST_USER");
  t.password = Env("KRMSSQL_TEST_PASSWORD");
  t.trust = Env("KRMSSQL_TEST_TRUST") == u"1";
  return t;
}

// An empty database name is used for admin_, which connects before the test database exists.
// Encryption and certificate trust are set together or left untouched.
void LiveRoad::Configure(CKRDatabaseConnectionInfo* settings, const KRString& database) const {
  CKRMSSQLDatabaseConnectionInfo* s = SqlSettings(settings);
  s->SetConnectionType(CT_TCPIP);
  s->SetHostName(target_.host);
  s->SetHostPort(target_.port);
  s->SetUserName(target_.user);
  s->SetUserPass(target_.password);
  s->SetDatabaseName(database);
  s->SetSchema(schema_);
  if (target_.trust) {
    s->SetEncryptFlag(true);
    s->SetTrustServerCertificate(true);
  }
}

void LiveRoad::Open(Connection& c, CursorLocation location) const {
  ConnectionInfo settings;
  ASSERT_EQ(GetDBConnectInfo(&settings.p), KR_S_OK);
  Configure(settings.get(), database_);
  settings->SetCursorLocation(location);
  ASSERT_EQ(GetDBConnect(&c.p), KR_S_OK);
  c->Create(settings.get());
}

// Prepare is a separate function so that its skips and assertions can simply return, while a
// library exception becomes a fatal failure here and keeps the test body from running.
void LiveRoad::SetUp() {
  try {
    Prepare();
  } catch (CKRException& e) {
    FAIL() << "the test database could not be prepared: " << U8(e.GetErrMessage());
  }
}

void LiveRoad::Prepare() {
  auto target = ConfiguredTarget();
  if (!target) GTEST_SKIP() << kNoServer;
  target_ = *target;
  KRMSSQLInit(u"");

  // A name of its own per test and run, so tests can run side by side.
  static std::atomic<int> serial{0};
  const auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
  // The process id separates parallel runs, and the serial separates tests within one process. The
  // remainder keeps the last eight digits of the milliseconds: process 4321 at 1700000012345 gets
  // kr_live_4321_12345_0 for its first test.
  database_ = kr::FromUtf8("kr_live_" + std::to_string(getpid()) + "_" + std::to_string(stamp % 100000000) + "_" +
                           std::to_string(serial++));

  ConnectionInfo settings;
  ASSERT_EQ(GetDBConnectInfo(&settings.p), KR_S_OK);
  Configure(settings.get(), u"");
  ASSERT_EQ(GetDBConnect(&admin_.p), KR_S_OK);
  admin_->Create(settings.get());
  {
    // The surrounding braces end the life of q before the same connection goes on to create the
    // database.
    RecordQuery q;
    ASSERT_EQ(GetDBRecordQuery(&q.p), KR_S_OK);
    auto* sql = dynamic_cast<CKRMSSQLRecordsetQuery*>(q.get());
    ASSERT_NE(sql, nullptr);
    sql->Create(dynamic_cast<CKRMSSQLDatabaseConnection*>(admin_.get()),
                u"SELECT CASE WHEN @@VERSION LIKE N'Babelfish%' THEN 1 ELSE 0 END", 0);
    // No row at all counts as not Babelfish.
    babelfish_ = q->MoveFirst() && Text(q->GetFieldValue(0)) == u"1";
  }
  // Databases made side by side by parallel tests can collide inside the
  // server's own catalog; such a collision is retried.
  for (int attempt = 1;; ++attempt) {
    try {
      admin_->NewDB(database_);
      break;
    } catch (CKRException& e) {
      // When the call failed but the database is there, another attempt would only meet the
      // existing name. Setting created_ before rethrowing makes TearDown drop it.
      if (admin_->ExistDB(database_) != 0) {
        created_ = true;
        throw;
      }
      // Five attempts are made, with pauses of 300, 600, 900 and 1200 ms between them, three
      // seconds in all.
      if (attempt == 5) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(300 * attempt));
    }
  }
  // Set before the checks that follow, so that a failure in one of them still leads to the drop.
  created_ = true;
  ASSERT_EQ(admin_->ExistDB(database_), 1) << "the new database " << U8(database_) << " is not listed";
  Open(connection_);
  ASSERT_EQ(GetDBTableSet(&tables_.p), KR_S_OK);
  tables_->Create(connection_.get());
}

// tables_ was created on connection_, so it goes first, and both must be gone before the drop
// because an open session blocks it. This also runs after a skipped or failed SetUp, when created_
// may still be false and there is nothing to drop.
void LiveRoad::TearDown() {
  tables_.reset();
  connection_.reset();
  if (created_ && admin_.get() != nullptr) {
    // The session that made the database stands in it; none may, for the drop.
    admin_->SelectDB(u"master");
    // A session closed just now may still be ending on the server side.
    for (int attempt = 1;; ++attempt) {
      try {
        admin_->DeleteDB(database_, 0);
        break;
      } catch (CKRException& e) {
        // Twenty attempts with 19 pauses of 250 ms wait 4.75 seconds at most. Giving up records a
        // failure but leaves the loop normally, so admin_ is still released.
        if (attempt == 20) {
          ADD_FAILURE() << "the test database " << U8(database_) << " could not be dropped: " << U8(e.GetErrMessage());
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
  }
  admin_.reset();
  // A skipped test returned before target_ was filled and before KRMSSQLInit ran, so there is
  // nothing to undo for it.
  if (target_.host.size()) KRMSSQLDestroy();
}

// An assertion that fails inside steps ends only steps; code placed after the call in the test
// would still run. Only CKRException is turned into a failure here.
void LiveRoad::Guarded(const std::function<void()>& steps) {
  try {
    steps();
  } catch (CKRException& e) {
    ADD_FAILURE() << "the library raised: " << U8(e.GetErrMessage());
  }
}

// Copies the whole result into memory before returning, so the rows outlive the cursor. A NULL
// becomes an empty optional, distinct from an empty string.
std::vector<Row> LiveRoad::Query(const KRString& statement) {
  RecordQuery q;
  EXPECT_EQ(GetDBRecordQuery(&q.p), KR_S_OK);
  auto* sql = dynamic_cast<CKRMSSQLRecordsetQuery*>(q.get());
  if (sql == nullptr) throw std::runtime_error("the library gave no SQL Server query cursor");
  sql->Create(dynamic_cast<CKRMSSQLDatabaseConnection*>(connection_.get()), statement, 0);
  std::vector<Row> rows;
  const int n = q->GetFieldCount();
  // A result without rows ends the loop at once, whether MoveFirst reports failure or the cursor
  // already stands at its end.
  for (int ok = q->MoveFirst(); ok && !q->GetEOF(); ok = q->MoveNext()) {
    Row row;
    for (int i = 0; i < n; ++i) {
      CKRVariant* v = q->GetFieldValue(i);
      if (v == nullptr || v->IsNull())
        row.push_back(std::nullopt);
      else
        row.push_back(Text(v));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// No rows, a NULL and an empty string all give an empty result; use Query where the difference
// matters.
KRString LiveRoad::Scalar(const KRString& statement) {
  auto rows = Query(statement);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return {};
  return *rows[0][0];
}

void LiveRoad::Run(const KRString& statement) { connection_->RunSQL(statement); }

// COUNT_BIG returns a 64-bit number, matching the return type. Quoting both names lets a table
// have spaces or brackets in its name.
long long LiveRoad::Count(const KRString& table) {
  auto n = kr::ParseInt(Scalar(u"SELECT COUNT_BIG(*) FROM " + kr::QuoteIdentifier(schema_) + u"." +
                               kr::QuoteIdentifier(table)));
  return n ? static_cast<long long>(*n) : -1;
}

void LiveRoad::LiveTable(Table& t, const KRString& name) {
  // GetDBTable writes straight into the handle's pointer, so a table already held has to be
  // released first.
  t.reset();
  ASSERT_EQ(GetDBTable(&t.p), KR_S_OK);
  t->Create(tables_.get(), name, schema_, 0);
}

// Builds the library's description of one table and adds it to database. Tables must be described
// parents first, since a foreign key looks its parent up by name. The table is added before its
// keys are handled, so that a key can also refer to its own table.
CKRTableInfo* Describe(CKRDatabaseInfo* database, const TableDescription& d, const KRString& schema) {
  CKRTableInfo* table = nullptr;
  if (GetDBTableInfo(&table) != KR_S_OK) throw std::runtime_error("no table description");
  table->SetName(d.name);
  table->SetSrcName(d.name);
  if (auto* sql = dynamic_cast<CKRMSSQLTableInfo*>(table)) sql->SetTableSchema(schema);
  database->AddTable(table);
  for (const Column& c : d.columns) {
    CKRFieldInfo* f = nullptr;
    if (GetDBFieldInfo(&f) != KR_S_OK) throw std::runtime_error("no column description");
    table->AddField(f);
    f->SetName(c.name);
    f->SetSrcName(c.name);
    f->SetSQLType(c.type);
    f->SetSQLLength(c.length);
    f->SetSQLScale(c.scale);
    f->SetNULLable(c.nullable);
    f->SetAutoIncrement(c.identity);
    // An empty defaultValue means that the column has no default.
    if (!c.defaultValue.empty()) f->SetDefault(c.defaultValue, KRString());
    f->SetSelected(1);
  }
  for (const Index& i : d.indexes) {
    CKRIndexInfo* index = nullptr;
    if (GetDBIndexInfo(&index) != KR_S_OK) throw std::runtime_error("no index description");
    index->SetName(i.name);
    index->SetPrimaryKey(i.primaryKey);
    index->SetUnique(i.unique);
    if (auto* sql = dynamic_cast<CKRMSSQLIndexInfo*>(index)) {
      sql->SetClustered(i.clustered);
      sql->SetFilter(i.filter);
    }
    for (const IndexColumn& c : i.columns) {
      // A column name that is not in the table does not stop the build: the entry gets an empty ID
      // and keeps just the name.
      CKRFieldInfo* f = table->GetFieldByName(c.name);
      CKRIndexFieldInfo* entry = nullptr;
      if (GetDBIndexFieldInfo(f ? f->GetID() : KRString(), c.ascending, f ? f->GetNULLable() : 0, 0, &entry) != KR_S_OK)
        throw std::runtime_error("no index column");
      entry->SetFieldName(c.name);
      index->AddIndexField(entry);
    }
    index->SetSelected(1);
    table->AddIndex(index);
  }
  for (const ForeignKey& k : d.keys) {
    CKRTableInfo* parent = database->GetTableByName(k.refTable);
    if (parent == nullptr) throw std::runtime_error("the referenced table is not described first");
    CKRForeignKeyInfo* key = nullptr;
    if (GetDBForeignKeyInfo(&key) != KR_S_OK) throw std::runtime_error("no foreign-key description");
    key->SetName(k.name);
    key->SetRefTableName(parent->GetName());
    key->SetRefTableID(parent->GetID());
    key->SetActionDelete(k.onDelete);
    key->SetActionUpdate(k.onUpdate);
    if (auto* sql = dynamic_cast<CKRMSSQLForeignKeyInfo*>(key)) sql->SetEnforceIntegrity(1);
    for (const auto& [own, ref] : k.pairs) {
      // Both sides are looked up by name, own in this table and ref in the parent. A name not
      // found leaves an empty ID, while the names themselves are stored either way.
      CKRFieldInfo* o = table->GetFieldByName(own);
      CKRFieldInfo* r = parent->GetFieldByName(ref);
      CKRForeignKeyFieldInfo* pair = nullptr;
      if (GetDBForeignKeyFieldInfo(o ? o->GetID() : KRString(), r ? r->GetID() : KRString(), &pair) != KR_S_OK)
        throw std::runtime_error("no foreign-key column pair");
      pair->SetFieldName(own);
      pair->SetRefFieldName(ref);
      key->AddForeignKeyField(pair);
    }
    key->SetSelected(1);
    table->AddForeignKey(key);
  }
  table->SetSelected(1);
  return table;
}

namespace {

const char* ActionName(ForeignActions a) {
  switch (a) {
    case FA_CASCADE: return "CASCADE";
    case FA_SET_NULL: return "SET NULL";
    case FA_SET_DEFAULT: return "SET DEFAULT";
    // Covers every action not named above, so an unexpected value also reads as NO ACTION.
    default: return "NO ACTION";
  }
}

}  // namespace

// Writes a table as lines of text, so that two descriptions can be compared as plain vectors.
// Names of indexes and keys are left out, and a null table gives no lines. A descending unique
// index on Code reads "unique index (Code DESC)".
std::vector<std::string> Shape(CKRTableInfo* table) {
  std::vector<std::string> lines;
  if (table == nullptr) return lines;
  for (CKRFieldInfo* f : table->GetFields())
    lines.push_back("column " + U8(f->GetName()) + " " + U8(kr::Trim(f->GetSQLTypeString())));
  // Indexes and keys in name-independent order: the server lists them its own way.
  const size_t columns = lines.size();
  for (CKRIndexInfo* i : table->GetIndexes()) {
    // A primary key is named as such even when it is also marked unique.
    std::string line = std::string(i->GetPrimaryKey() ? "primary key" : i->GetUnique() ? "unique index" : "index");
    auto* sql = dynamic_cast<CKRMSSQLIndexInfo*>(i);
    if (sql && sql->GetClustered()) line += " clustered";
    line += " (";
    bool first = true;
    for (CKRIndexFieldInfo* e : i->GetIndexFields()) {
      auto* se = dynamic_cast<CKRMSSQLIndexFieldInfo*>(e);
      // The ID is tried first, which gives the column's name as the table now has it; the name
      // stored in the entry serves when no column has that ID.
      CKRFieldInfo* f = table->GetFieldByID(e->GetFieldID());
      line += (first ? "" : ", ") + U8(f ? f->GetName() : e->GetFieldName()) +
              (se && se->GetOrder() == 0 ? " DESC" : "");
      first = false;
    }
    line += ")";
    if (sql && !sql->GetFilter().empty()) line += " WHERE " + U8(sql->GetFilter());
    lines.push_back(line);
  }
  for (CKRForeignKeyInfo* k : table->GetForeignKeys()) {
    std::string line = "foreign key (";
    std::string refs;
    bool first = true;
    // Both lists grow in the same pass, so the first column on the left refers to the first on the
    // right, and so on.
    for (CKRForeignKeyFieldInfo* p : k->GetForeignKeyFields()) {
      line += (first ? "" : ", ") + U8(p->GetFieldName());
      refs += (first ? "" : ", ") + U8(p->GetRefFieldName());
      first = false;
    }
    line += ") references " + U8(k->GetRefTableName()) + " (" + refs + ") on delete " + ActionName(k->GetActionDelete()) +
            " on update " + ActionName(k->GetActionUpdate());
    lines.push_back(line);
  }
  // Column lines keep their order, which is part of the shape. With three columns the sort starts
  // at the fourth line and covers indexes and foreign keys together.
  std::sort(lines.begin() + static_cast<std::ptrdiff_t>(columns), lines.end());
  return lines;
}

}  // namespace live
