/*
 * Prints a SQL Server database's structure, switches change triggers on a table on or off, and
 * lists the changes recorded in the history store. Every command parses its options before it
 * connects, so a usage mistake costs no connection. Tracking and listing share the table named by
 * kHistory: TrackCommand creates it when it is missing and puts three triggers on the chosen
 * table, and ChangesCommand refuses to run without it. Failures leave as exceptions, and the Owned
 * holders free the library objects on the way out.
 */
#include "LiveCommands.h"

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <ostream>
#include <stdexcept>

#include "JsonSerializer.h"
#include "Settings.h"
#include "ToolCommon.h"
#include "catalog/KRField.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "catalog/KRTable.h"
#include "catalog/KRTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "data/KRFilterInfo.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "data/KRMSSQLFilterInfo.h"
#include "data/KRMSSQLRecordset.h"
#include "data/KRRecordset.h"
#include "frame/KRException.h"
#include "frame/KRSQLValue.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRFieldInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"
#include "tracking/KRTrackingTriggers.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtool {

namespace {

using Connection = Owned<CKRDatabaseConnection, FreeDBConnect>;
using TableSet = Owned<CKRTableSet, FreeDBTableSet>;
using Table = Owned<CKRTable, FreeDBTable>;
using Recordset = Owned<CKRRecordset, FreeDBRecordSet>;
using Filter = Owned<CKRFilterInfo, FreeDBFilterInfo>;

// Fills the caller's holder, so the connection is freed with that holder even when Create throws.
// The library's CKRException becomes a runtime_error here, and its text goes through
// WithoutPassword first because a connection message can repeat the settings.
void Open(Connection& c, CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file) {
  CheckConnectable(settings, file);
  Check(GetDBConnect(&c.p), "a connection");
  try {
    c->Create(&settings);
  } catch (CKRException& e) {
    throw std::runtime_error("cannot connect to " + ServerName(settings) + ": " +
                             WithoutPassword(U8(e.GetErrMessage()), settings));
  }
}

// Reads "--name VALUE" options; anything else is refused.
std::map<std::string, std::string> Options(const std::vector<std::string>& args,
                                           const std::map<std::string, bool>& known) {
  // The bool in the known map says whether an option takes a value. A value is taken as it stands,
  // even if it looks like an option: "--table --off" asks for a table named "--off". A flag is
  // stored as "1", and a repeated option keeps its last value.
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    auto it = known.find(args[i]);
    if (it == known.end()) throw Usage("unknown argument " + args[i]);
    if (it->second) {
      if (i + 1 >= args.size()) throw Usage(args[i] + " needs a value");
      const std::string key = args[i];
      out[key] = args[++i];
    } else {
      out[args[i]] = "1";
    }
  }
  return out;
}

}  // namespace

// With --json the description goes to the file and only a summary line is printed; otherwise
// tables, fields, indexes and foreign keys are listed as text. The box is handed to the serializer
// and plays no part in the text listing.
int SchemaCommand(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file,
                  const std::vector<std::string>& args, std::ostream& out, SecretBox& box) {
  auto o = Options(args, {{"--json", true}, {"--views", false}});
  Connection connection;
  Open(connection, settings, file);
  CKRDatabaseInfo* database = connection->GetDatabaseInfo(o.count("--views") ? 1 : 0, 0);
  if (database == nullptr) throw std::runtime_error("the server gave no description of the database");
  if (o.count("--json")) {
    JsonSerializer store(&box);
    database->Serialize(&store);
    store.Save(o["--json"]);
    out << "saved the description of " << database->GetTableCount() << " tables in " << o["--json"] << "\n";
    return 0;
  }
  out << "database " << U8(settings.GetDatabaseName()) << " on " << ServerName(settings) << ": "
      << database->GetTableCount() << " tables\n";
  for (CKRTableInfo* table : database->GetTables()) {
    out << "table " << U8(table->GetName()) << "\n";
    for (CKRFieldInfo* f : table->GetFields())
      out << "  " << U8(f->GetName()) << "  " << U8(kr::Trim(f->GetSQLTypeString())) << "\n";
    for (CKRIndexInfo* index : table->GetIndexes()) {
      std::string cols;
      for (CKRIndexFieldInfo* e : index->GetIndexFields()) {
        // An index entry refers to its column by ID. When the table has no field with that ID, the
        // name stored in the entry itself is shown, so the column list stays complete.
        CKRFieldInfo* f = table->GetFieldByID(e->GetFieldID());
        cols += (cols.empty() ? "" : ", ") + U8(f ? f->GetName() : e->GetFieldName());
      }
      out << "  " << (index->GetPrimaryKey() ? "primary key " : index->GetUnique() ? "unique index " : "index ")
          << U8(index->GetName()) << " (" << cols << ")\n";
    }
    for (CKRForeignKeyInfo* key : table->GetForeignKeys()) {
      std::string cols;
      for (CKRForeignKeyFieldInfo* pair : key->GetForeignKeyFields())
        cols += (cols.empty() ? "" : ", ") + U8(pair->GetFieldName()) + " -> " + U8(pair->GetRefFieldName());
      out << "  foreign key " << U8(key->GetName()) << " references " << U8(key->GetRefTableName()) << " (" << cols
          << ")\n";
    }
  }
  if (database->GetQueryCount() > 0) out << database->GetQueryCount() << " views\n";
  return 0;
}

namespace {

const char* kHistory = "history_store";

// The order matters: TrackCommand chooses the kind of trigger by position. A table Orders gives
// Orders_krmssql_insert, Orders_krmssql_update and Orders_krmssql_delete. Switching tracking off
// finds the triggers by these same names, so a changed suffix would leave triggers made earlier in
// place.
std::vector<KRString> TriggerNames(const KRString& table) {
  return {table + u"_krmssql_insert", table + u"_krmssql_update", table + u"_krmssql_delete"};
}

// The history store from the connection's own descriptions, keyed by table and key text.
void CreateHistoryStore(CKRDatabaseConnection* connection, CKRTableSet* tables, std::ostream& out) {
  CKRTableInfo* history = connection->CreateHistoryStoreTableInfo();
  if (history == nullptr) throw std::runtime_error("the library gave no description of the history store");
  // The description stays owned by this function, also after AddTableEx, and is freed on every way
  // out. The lambda is needed because FreeDBTableInfo takes the address of the pointer.
  std::unique_ptr<CKRTableInfo, void (*)(CKRTableInfo*)> owner(history, [](CKRTableInfo* t) { FreeDBTableInfo(&t); });
  // The order of these columns is relied on elsewhere: PrintChange reads the time mark, the key
  // text and the record state by positions 0, 2 and 4. A column inserted between them would shift
  // what it prints.
  for (CKRFieldInfo* f : {connection->CreateTimeMarkFieldInfo(), connection->CreateTableNameFieldInfo(),
                          connection->CreatePrimaryKeySrcDataFieldInfo(), connection->CreatePrimaryKeyDestDataFieldInfo(),
                          connection->CreateRecordStateFieldInfo()}) {
    if (f == nullptr) throw std::runtime_error("the library gave no description of a history column");
    history->AddField(f);
  }
  CKRIndexInfo* key = connection->CreatePrimaryKeyIndexInfo();
  if (key == nullptr) throw std::runtime_error("the library gave no description of the history key");
  // Both columns are needed in the key, since rows of different tables can have the same key text.
  for (const char16_t* name : {u"table_name", u"pk_date_src"}) {
    CKRFieldInfo* f = history->GetFieldByName(name);
    CKRIndexFieldInfo* entry = nullptr;
    // A column that is not found by name gives an empty ID here; the entry still carries the name
    // set on the next line.
    Check(GetDBIndexFieldInfo(f ? f->GetID() : KRString(), 1, 0, 0, &entry), "an index column");
    entry->SetFieldName(name);
    key->AddIndexField(entry);
  }
  history->AddIndex(key);
  tables->AddTableEx(history, 1);
  out << "created the history store " << kHistory << "\n";
}

}  // namespace

// Switches tracking of one table on, or with --off removes its triggers. Removing them leaves the
// history store and the rows in it untouched.
int TrackCommand(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file,
                 const std::vector<std::string>& args, std::ostream& out) {
  auto o = Options(args, {{"--table", true}, {"--off", false}});
  if (!o.count("--table")) throw Usage("track needs --table NAME");
  const KRString name = W(o["--table"]);
  // Declared before the catalog and the table, so it is destroyed after them: both are created on
  // top of this connection.
  Connection connection;
  Open(connection, settings, file);
  TableSet tables;
  Check(GetDBTableSet(&tables.p), "a table catalog");
  tables->Create(connection.get());
  if (tables->MoveTo(name) == 0) throw std::runtime_error("the database has no table " + o["--table"]);
  // Read while the catalog still stands on the chosen table. The later MoveTo for the history
  // store moves that position, so the schema is copied now.
  const KRString schema = tables->GetTableSchema().empty() ? KRString(u"dbo") : tables->GetTableSchema();
  Table table;
  Check(GetDBTable(&table.p), "a live table");
  table->Create(tables.get(), tables->GetTableName(), schema, 0);
  // Handled before the key check, so tracking can still be switched off for a table that has lost
  // its key since. Triggers that do not exist are passed over, which makes a second --off
  // harmless.
  if (o.count("--off")) {
    for (KRString trigger : TriggerNames(table->GetTableName()))
      if (table->IsExistTrigger(trigger)) table->DropTrigger(trigger);
    out << "no longer tracking " << o["--table"] << "\n";
    return 0;
  }
  CKRTableInfo* info = table->GetTableInfo();
  if (info == nullptr || (info->GetPrimaryKeyIndex() == nullptr && info->GetUniqueIndex() == nullptr))
    throw std::runtime_error("the table " + o["--table"] +
                             " has no primary key or unique index: its rows cannot be told apart, so changes cannot be "
                             "tracked");
  // The store has to exist before the triggers that record into it are created.
  if (tables->MoveTo(W(kHistory)) == 0) CreateHistoryStore(connection.get(), tables.get(), out);
  auto names = TriggerNames(table->GetTableName());
  for (size_t k = 0; k < names.size(); ++k) {
    // An existing trigger is altered instead of created, so the command can be repeated on a table
    // that is already tracked.
    const int alter = table->IsExistTrigger(names[k]) ? 1 : 0;
    if (k == 0) table->CreateInsertTrigger(names[k], alter);
    if (k == 1) table->CreateUpdateTrigger(names[k], alter);
    if (k == 2) table->CreateDeleteTrigger(names[k], alter);
    out << (alter ? "replaced" : "created") << " the trigger " << U8(names[k]) << "\n";
  }
  out << "tracking " << U8(schema) << "." << o["--table"] << ": changes go to " << U8(schema) << "." << kHistory
      << "\n";
  return 0;
}

namespace {

CKRVariant SetText(const KRString& text) {
  CKRVariant v;
  v.SetType(DT_STRING);
  // The length is in bytes and KRString holds two-byte characters, so "ab" is passed as 4 bytes,
  // without a terminator.
  v.SetData(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size() * 2), DT_STRING);
  v.SetCharSet(CS_UNICODE);
  return v;
}

// Adds "[column] op value" (AND) to the filter, written as the history
// store's column takes it.
void AddCondition(CKRFilterInfo* filter, const KRString& column, int condition, const CKRVariant& value,
                  CKRTableInfo* history) {
  // The item is not freed here, because AddItem hands it to the filter. It must be complete by
  // then, including the field description when a history table is given.
  CKRFilterItemInfo* item = nullptr;
  Check(GetDBFilterItemInfo(&item), "a filter condition");
  item->SetFieldID(column);
  item->SetCondition(condition);
  item->SetConditionAdd(0);
  item->GetValue() = value;
  if (history != nullptr) item->SetFieldInfo(history->GetFieldByName(column));
  filter->AddItem(item);
}

// One recorded change, and for a row still there the statement that gives it.
void PrintChange(CKRRecordset* cursor, CKRTable* table, CKRTableInfo* info, const KRString& schema,
                 const KRString& name, std::ostream& out) {
  // A missing value and a NULL both come out as empty text, so the callers need no check of their
  // own.
  auto text = [&](int i) {
    CKRVariant* v = cursor->GetFieldValue(i);
    return v && v->GetText() ? U8(v->GetText()) : std::string();
  };
  const std::string when = text(0), key = text(2), state = text(4);
  const char* kind = state == "1" ? "inserted" : state == "2" ? "updated" : state == "3" ? "deleted" : "changed";
  out << "  " << when << "  " << kind << "  " << key << "\n";
  // A deleted row has nothing left to look up, and without the table's description no key
  // expression can be built.
  if (state == "3" || info == nullptr) return;
  // The row as it is now, found by its key text, gives the statement.
  const KRString keyExpression = kr::TrackedKeyExpression(*info, u"[t]");
  if (keyExpression.empty()) {
    out << "    (the table has no key any more: the row cannot be found)\n";
    return;
  }
  Filter filter;
  Check(GetDBFilterInfo(&filter.p), "a record filter");
  // The key text comes from stored data, so it is escaped before it goes into the literal. The
  // alias [t] must be the one given to TrackedKeyExpression.
  filter->SetSQLQuery(u"SELECT * FROM " + kr::TrackedTableName(schema, name) + u" AS [t] WHERE " + keyExpression +
                      u" = N'" + kr::EscapeLiteral(W(key)) + u"'");
  filter->SetUseSQLQuery(1);
  Recordset row;
  Check(GetDBRecordSet(&row.p), "a table data cursor");
  row->Create(table, filter.get(), 0);
  if (row->GetRecordCount() > 0 && row->MoveFirst()) {
    // The statement is built from the row's present values, not those at the time of the change:
    // an insert followed by an update shows the updated values. A state other than 1 gives an
    // update.
    KRString statement = row->getDiffQuery(state == "1" ? QT_INSERT : QT_UPDATE);
    out << "    " << U8(kr::Trim(statement)) << "\n";
  } else {
    out << "    (the row is no longer in the table)\n";
  }
}

}  // namespace

int ChangesCommand(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file,
                   const std::vector<std::string>& args, std::ostream& out) {
  auto o = Options(args, {{"--chunk", true}, {"--table", true}});
  unsigned chunk = 100;
  if (o.count("--chunk")) {
    auto n = kr::ParseInt(W(o["--chunk"]));
    if (!n || *n < 1 || *n > 100000) throw Usage("--chunk takes a number from 1 to 100000");
    chunk = static_cast<unsigned>(*n);
  }
  Connection connection;
  Open(connection, settings, file);
  TableSet tables;
  Check(GetDBTableSet(&tables.p), "a table catalog");
  tables->Create(connection.get());
  if (tables->MoveTo(W(kHistory)) == 0)
    throw std::runtime_error("the database has no history store: start tracking with krmssql track " + file +
                             " --table NAME");
  // A recorded change names its table without a schema, so the tracked tables are opened below in
  // the schema of the history store.
  const KRString schema = tables->GetTableSchema().empty() ? KRString(u"dbo") : tables->GetTableSchema();
  Table history;
  Check(GetDBTable(&history.p), "a live table");
  history->Create(tables.get(), W(kHistory), schema, 0);

  // The tracked tables, each read in chunks of its own: the other tables are excluded.
  std::vector<KRString> tracked;
  {
    // The enclosing block frees this cursor before the chunks are read over the same connection.
    CKRRecordsetQuery* raw = nullptr;
    Check(GetDBRecordQuery(&raw), "a query cursor");
    std::unique_ptr<CKRRecordsetQuery, void (*)(CKRRecordsetQuery*)> query(
        raw, [](CKRRecordsetQuery* q) { FreeDBRecordQuery(&q); });
    // The Create that takes a SQL text is called on the SQL Server class, while the factory gives
    // the general type; hence the casts, with a null result refused.
    auto* q = dynamic_cast<CKRMSSQLRecordsetQuery*>(raw);
    auto* c = dynamic_cast<CKRMSSQLDatabaseConnection*>(connection.get());
    if (!q || !c) throw std::runtime_error("the library gave an unexpected query cursor");
    q->Create(c, u"SELECT DISTINCT [table_name] FROM " + kr::HistoryTableName(schema) + u" ORDER BY [table_name]", 0);
    for (int ok = raw->MoveFirst(); ok && !raw->GetEOF(); ok = raw->MoveNext()) {
      CKRVariant* v = raw->GetFieldValue(0);
      if (v && !v->IsNull()) tracked.push_back(v->GetText());
    }
  }
  if (o.count("--table")) {
    KRString only = W(o["--table"]);
    // The --table filter ignores case and works on the recorded names, so a table without recorded
    // changes ends in "no recorded changes" and not in an error.
    std::erase_if(tracked, [&](const KRString& t) { return !kr::EqualsNoCase(t, only); });
  }
  if (tracked.empty()) {
    out << "no recorded changes\n";
    return 0;
  }
  int64_t total = 0;
  CKRTableInfo* historyInfo = history->GetTableInfo();
  for (const KRString& name : tracked) {
    Table table;
    Check(GetDBTable(&table.p), "a live table");
    table->Create(tables.get(), name, schema, 0);
    CKRTableInfo* info = table->GetTableInfo();
    // Every chunk of the table's changes, in the order of the whole row: a
    // chunk continues at the last time mark read, after the rows of that time
    // mark the chunks before held (the same order puts them first again).
    std::ostringstream lines;
    int64_t changes = 0;
    std::optional<CKRVariant> last;
    unsigned want = chunk;
    int64_t same = 0;  // rows read so far whose time mark is the last one
    for (;;) {
      Filter filter;
      Check(GetDBFilterInfo(&filter.p), "a record filter");
      AddCondition(filter.get(), u"table_name", 0, SetText(name), historyInfo);
      if (last) AddCondition(filter.get(), u"timemark", 5, *last, historyInfo);
      Recordset cursor;
      Check(GetDBRecordSet(&cursor.p), "a table data cursor");
      if (cursor->GetNextRecordsetHistoryChunk(history.get(), filter.get(), want,
                                               u"[timemark] ASC, [pk_date_src] ASC, [pk_date_dest] ASC, [record_state]",
                                               KRString()) == 0)
        break;
      unsigned read = 0;
      // The first chunk skips nothing. Later ones start again at the last time mark, so the rows
      // already printed for it come first and are passed over.
      const int64_t skip = last ? same : 0;
      std::optional<CKRVariant> mark;
      int64_t atMark = 0;
      for (int ok = cursor->MoveFirst(); ok && !cursor->GetEOF(); ok = cursor->MoveNext()) {
        CKRVariant* when = cursor->GetFieldValue(0);
        const CKRVariant now = when != nullptr ? *when : CKRVariant();
        // Counts the run of rows that share the latest time mark, by comparing the marks as text.
        // Skipped rows count too, so the number covers all rows read for that mark and not just
        // the new ones.
        if (mark && U8(mark->GetText() ? mark->GetText() : KRString()) == U8(now.GetText() ? now.GetText() : KRString()))
          ++atMark;
        else
          atMark = 1;
        mark = now;
        if (read++ < skip) continue;
        PrintChange(cursor.get(), table.get(), info, schema, name, lines);
        ++changes;
      }
      // Fewer rows than asked for means the end of this table's changes. An exactly full last
      // chunk costs one more round.
      if (read < want || !mark) break;
      // With a chunk of 100 whose last 30 rows share a time mark, same becomes 30 and the next
      // round asks for 130: 30 are skipped and up to 100 are new. If all 130 have that mark, same
      // becomes 130 and 230 are asked for.
      same = atMark;
      last = mark;
      // A whole chunk of one time mark: the next asks for more than it held.
      want = static_cast<unsigned>(std::min<int64_t>(same + chunk, 1000000));
    }
    if (changes == 0) continue;
    out << "table " << U8(name) << ": " << changes << " change" << (changes == 1 ? "" : "s") << "\n" << lines.str();
    total += changes;
  }
  out << total << " changes\n";
  return 0;
}

}  // namespace krtool
