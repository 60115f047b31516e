#include "tracking/KRTrackingTriggers.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "model/KRFieldInfo.h"
#include "model/KRIndexFieldInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"

namespace kr {

namespace {

CKRIndexInfo* KeyIndex(CKRTableInfo& table) {
  CKRIndexInfo* key = table.GetPrimaryKeyIndex();
  return key != nullptr ? key : table.GetUniqueIndex();
}

// The key columns that the table describes, in the index's order.
std::vector<CKRFieldInfo*> KeyColumns(CKRTableInfo& table) {
  std::vector<CKRFieldInfo*> columns;
  CKRIndexInfo* key = KeyIndex(table);
  if (key == nullptr) return columns;
  for (CKRIndexFieldInfo* part : key->GetIndexFields()) {
    if (part == nullptr) continue;
    if (CKRFieldInfo* column = table.GetFieldByID(part->GetFieldID())) columns.push_back(column);
  }
  return columns;
}

KRStringView KeyFormat(CKRFieldInfo& column) {
  const KRString type = ToUpper(column.GetSQLType());
  const DataTypes data = column.GetDataType();
  if (type == u"UNIQUEIDENTIFIER") return u"N'<%s>{'+CAST (%s.[%s] AS NVARCHAR(400))+N'}</%s>'";
  if (data == DT_DATETIME) {
    // A varchar without length is varchar(30): a DATETIMEOFFSET text
    // ("2020-01-02 03:04:05.1234567 +01:00", 34 characters) would lose its
    // offset, and keys differing only there would share one key text.
    if (type == u"DATETIME" || type == u"DATETIME2" || type == u"DATETIMEOFFSET" || type == u"TIME")
      return u"N'<%s>'+convert(varchar(40),%s.[%s],121)+N'</%s>'";
    if (type == u"DATE" || type == u"SMALLDATETIME") return u"N'<%s>'+convert(varchar(40),%s.[%s],120)+N'</%s>'";
    return u"N'<%s>'+CAST (%s.[%s] AS VARCHAR(18))+N'</%s>'";
  }
  if (data == DT_STRING) return u"N'<%s>'+CAST (%s.[%s] COLLATE DATABASE_DEFAULT AS NVARCHAR(400))+N'</%s>'";
  return u"N'<%s>'+CAST (%s.[%s] AS NVARCHAR(400))+N'</%s>'";
}

// The history store's key columns hold 400 characters. A longer key text is
// cut to that length, as it would be in a variable of that size, rather than
// failing the tracked table's own statement.
KRString StoredKey(const KRString& key) { return u"CAST(" + key + u" AS NVARCHAR(400))"; }

constexpr KRStringView kHistoryColumns = u"([timemark], [table_name], [pk_date_src], [pk_date_dest], [record_state])";

// Keys that are new in the table, one column fKey, given as a SELECT: an
// earlier history row that points at such a key as the destination's key
// is pointed at its own current key; a key deleted earlier and now inserted
// again turns into an update; any other key is recorded as inserted.
KRString InsertedKeysBody(const KRString& history, const KRString& keys) {
  return KRFormat(
      u"\tUPDATE %s SET [pk_date_dest] = [pk_date_src] WHERE [table_name] = @tbl_name AND [pk_date_dest] IN (%s) "
      u"AND ([record_state] = 2 OR [record_state] = 1);\n"
      u"\tUPDATE %s SET [timemark] = @time_mark, [record_state] = 2 WHERE [table_name] = @tbl_name AND "
      u"[pk_date_dest] IN (%s);\n"
      u"\tINSERT INTO %s%s SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 1 FROM (%s) K WHERE K.fKey IS NOT NULL "
      u"AND K.fKey NOT IN (SELECT [pk_date_dest] FROM %s WHERE [table_name] = @tbl_name);\n",
      history, keys, history, keys, history, kHistoryColumns, keys, history);
}

// Keys that left the table: recorded as deleted unless already recorded; a
// row inserted since the last synchronisation leaves nothing behind; an
// updated row is deleted under the key the destination knows.
KRString DeletedKeysBody(const KRString& history, const KRString& keys) {
  return KRFormat(
      u"\tINSERT INTO %s%s SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 3 FROM (%s) K WHERE K.fKey IS NOT NULL "
      u"AND K.fKey NOT IN (SELECT [pk_date_src] FROM %s WHERE [table_name] = @tbl_name);\n"
      u"\tDELETE FROM %s WHERE [table_name] = @tbl_name AND [record_state] = 1 AND [pk_date_src] IN (%s);\n"
      u"\tUPDATE %s SET [timemark] = @time_mark, [record_state] = 3, [pk_date_src] = [pk_date_dest] WHERE "
      u"[table_name] = @tbl_name AND [record_state] = 2 AND [pk_date_src] IN (%s);\n",
      history, kHistoryColumns, keys, history, history, keys, history, keys);
}

// Rows present before and after the statement, paired by condition (empty:
// the one old row with the one new row): an unrecorded old key is recorded
// as updated under its new key; recorded rows follow the key to its new text.
KRString PairedKeysBody(const KRString& history, const TriggerParts& p, const KRString& condition) {
  const KRString pairs = KRFormat(u"SELECT %s AS fValNew, %s AS fValOld FROM deleted, inserted%s",
                                  StoredKey(p.keyInserted), StoredKey(p.keyDeleted), condition);
  return KRFormat(
      u"\tINSERT INTO %s%s SELECT @time_mark, @tbl_name, P.fValNew, P.fValOld, 2 FROM (%s) P WHERE P.fValNew IS "
      u"NOT NULL AND P.fValOld IS NOT NULL AND P.fValOld NOT IN (SELECT [pk_date_src] FROM %s WHERE [table_name] "
      u"= @tbl_name);\n"
      u"\tUPDATE %s SET [timemark] = @time_mark, [pk_date_src] = P.fValNew FROM (%s) P WHERE [table_name] = "
      u"@tbl_name AND [pk_date_src] = P.fValOld;\n",
      history, kHistoryColumns, pairs, history, history, pairs);
}

KRString TriggerHead(const TriggerParts& p, KRStringView event) {
  return KRFormat(u"%s TRIGGER [%s].[%s] ON %s %s AS BEGIN SET NOCOUNT ON;\n"
                  u"\tDECLARE @time_mark DATETIME;\n"
                  u"\tDECLARE @tbl_name NVARCHAR(400);\n"
                  u"\tSET @time_mark = %s;\n"
                  u"\tSET @tbl_name = N'%s';\n",
                  p.alter ? u"ALTER" : u"CREATE", EscapeIdentifier(SchemaOrDbo(p.schema)),
                  EscapeIdentifier(p.triggerName),
                  TrackedTableName(p.schema, p.tableName), event, p.timeMark, EscapeLiteral(p.tableName));
}

ado::DateParts SystemLocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  ado::DateParts parts;
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  parts.second = local.tm_sec;
  return parts;
}

std::atomic<LocalClock> g_clock{nullptr};

// Reads a run of digits as a number; false when there is none.
bool ReadNumber(KRStringView text, size_t& pos, size_t maxDigits, int& out, size_t minDigits = 1) {
  size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= u'0' && text[pos] <= u'9')
    value = value * 10 + (text[pos++] - u'0');
  out = value;
  return pos - start >= minDigits;
}

bool Expect(KRStringView text, size_t& pos, char16_t c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

double SecondsOf(const ado::DateParts& parts) { return ado::DateFromParts(parts) * 86400.0; }

}  // namespace

KRString TrackedKeyExpression(CKRTableInfo& table, KRStringView alias) {
  KRString out;
  for (CKRFieldInfo* column : KeyColumns(table)) {
    const KRString name = column->GetName();
    if (!out.empty()) out += u"+";
    out += KRFormat(KeyFormat(*column), EscapeLiteral(name), alias, EscapeIdentifier(name), EscapeLiteral(name));
  }
  return out;
}

KRString TrackedKeyPairing(CKRTableInfo& table) {
  KRStringList parts;
  for (CKRFieldInfo* column : KeyColumns(table)) {
    const KRString name = EscapeIdentifier(column->GetName());
    parts.push_back(KRFormat(u"deleted.[%s] = inserted.[%s]", name, name));
  }
  return Join(parts, u" AND ");
}

KRString TrackedTableName(KRStringView schema, KRStringView table) {
  return QualifiedName(schema, table);
}

KRString HistoryTableName(KRStringView schema) { return TrackedTableName(schema, u"history_store"); }

std::optional<int64_t> TimeMarkOffset(KRStringView serverTime, const ado::DateParts& localNow) {
  const KRString text = Trim(serverTime);
  ado::DateParts server;
  size_t pos = 0;
  KRStringView t(text);
  if (!ReadNumber(t, pos, 4, server.year, 4) || !Expect(t, pos, u'-') || !ReadNumber(t, pos, 2, server.month) ||
      !Expect(t, pos, u'-') || !ReadNumber(t, pos, 2, server.day))
    return std::nullopt;
  double fraction = 0;
  if (pos < t.size()) {
    if (t[pos] != u' ' && t[pos] != u'T') return std::nullopt;
    ++pos;
    if (!ReadNumber(t, pos, 2, server.hour) || !Expect(t, pos, u':') || !ReadNumber(t, pos, 2, server.minute) ||
        !Expect(t, pos, u':') || !ReadNumber(t, pos, 2, server.second))
      return std::nullopt;
    if (pos < t.size() && t[pos] == u'.') {
      ++pos;
      double scale = 0.1;
      size_t start = pos;
      for (; pos < t.size() && t[pos] >= u'0' && t[pos] <= u'9'; ++pos, scale /= 10) fraction += (t[pos] - u'0') * scale;
      if (pos == start) return std::nullopt;
    }
    if (pos != t.size()) return std::nullopt;
  }
  if (server.month < 1 || server.month > 12 || server.day < 1 || server.day > 31 || server.hour > 23 ||
      server.minute > 59 || server.second > 59)
    return std::nullopt;
  ado::DateParts check;
  if (!ado::DateToParts(ado::DateFromParts(server), check) || check.day != server.day) return std::nullopt;
  // std::llround rounds halves away from zero.
  return std::llround(SecondsOf(localNow) - (SecondsOf(server) + fraction));
}

ado::DateParts LocalNow() {
  LocalClock clock = g_clock.load();
  return clock != nullptr ? clock() : SystemLocalNow();
}

void SetLocalClock(LocalClock clock) { g_clock.store(clock); }

KRString TimeMarkExpression(CKRMSSQLDatabaseConnection* connection) {
  if (connection == nullptr) throw CKRMSSQLException();
  CKRMSSQLRecordsetQuery query;
  query.Create(connection, u"select getdate()", cadoOpenQuery);
  KRString serverTime;
  if (!query.GetEOF()) {
    CKRVariant* value = query.GetFieldValue(0);
    if (value != nullptr && !value->IsNull() && value->GetText() != nullptr) serverTime = value->GetText();
  }
  std::optional<int64_t> offset = TimeMarkOffset(serverTime, LocalNow());
  if (!offset)
    throw CKRMSSQLException(KRFormat(u"The server's time \"%s\" cannot be read as a date and time; the change-tracking "
                                     u"trigger was not built.",
                                     serverTime),
                            0);
  return KRFormat(u"DATEADD(second, %d, getdate())", *offset);
}

KRString InsertTriggerStatement(const TriggerParts& p) {
  const KRString history = HistoryTableName(p.schema);
  const KRString keys = KRFormat(u"SELECT %s AS fKey FROM inserted", StoredKey(p.keyInserted));
  return TriggerHead(p, u"AFTER INSERT") + InsertedKeysBody(history, keys) + u"END";
}

KRString UpdateTriggerStatement(const TriggerParts& p) {
  const KRString history = HistoryTableName(p.schema);
  // SQL Server does not say which old row became which new one. One row is
  // one pair whatever happened to its key; of several, rows whose key
  // columns did not change pair up, and the others are keys that left the
  // table and keys that came into it, recorded as the delete and insert
  // triggers record them, deletes first, so nothing is lost.
  const KRString where = u" WHERE " + p.pairing;
  const KRString leftKeys = KRFormat(u"SELECT %s AS fKey FROM deleted WHERE NOT EXISTS (SELECT * FROM inserted%s)",
                                     StoredKey(p.keyDeleted), where);
  const KRString newKeys = KRFormat(u"SELECT %s AS fKey FROM inserted WHERE NOT EXISTS (SELECT * FROM deleted%s)",
                                    StoredKey(p.keyInserted), where);
  return TriggerHead(p, u"FOR UPDATE") + u"\tDECLARE @rcount int;\n\tSELECT @rcount = count(*) FROM inserted;\n" +
         u"\tIF @rcount = 1\n\tBEGIN\n" + PairedKeysBody(history, p, KRString()) + u"\tEND\n\tELSE\n\tBEGIN\n" +
         PairedKeysBody(history, p, where) + DeletedKeysBody(history, leftKeys) +
         InsertedKeysBody(history, newKeys) + u"\tEND\nEND";
}

KRString DeleteTriggerStatement(const TriggerParts& p) {
  const KRString history = HistoryTableName(p.schema);
  const KRString keys = KRFormat(u"SELECT %s AS fKey FROM deleted", StoredKey(p.keyDeleted));
  return TriggerHead(p, u"AFTER DELETE") + DeletedKeysBody(history, keys) + u"END";
}

KRString TriggerExistsQuery(KRStringView triggerName, KRStringView schema) {
  return KRFormat(u"SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N'%s' AND uid IN (select schema_id from "
                  u"sys.schemas where name = N'%s')",
                  EscapeLiteral(triggerName), EscapeLiteral(SchemaOrDbo(schema)));
}

KRString DropTriggerStatement(KRStringView triggerName, KRStringView schema) {
  // A trigger lives in its table's schema: test and drop it there, not in
  // whichever schema the name happens to resolve to.
  return KRFormat(u"IF EXISTS (%s)\t\tDROP TRIGGER [%s].[%s]", TriggerExistsQuery(triggerName, schema),
                  EscapeIdentifier(SchemaOrDbo(schema)), EscapeIdentifier(triggerName));
}

void SendTrackingTrigger(TriggerKind kind, CKRMSSQLDatabaseConnection* connection, CKRTableInfo& table,
                         KRStringView schema, KRStringView tableName, KRStringView triggerName, int alter) {
  if (connection == nullptr) throw CKRMSSQLException();
  if (tableName.size() > kHistoryTableNameLength)
    throw CKRMSSQLException(
        KRFormat(u"The table name \"%s\" is longer than the %d characters the history store keeps; the table cannot "
                 u"be tracked.",
                 tableName, kHistoryTableNameLength),
        0);
  if (Trim(triggerName).empty()) throw CKRMSSQLException(u"A change-tracking trigger needs a name.", 0);
  TriggerParts parts;
  parts.alter = alter != 0;
  parts.triggerName = KRString(triggerName);
  parts.schema = KRString(schema);
  parts.tableName = KRString(tableName);
  parts.keyInserted = TrackedKeyExpression(table, u"inserted");
  parts.keyDeleted = TrackedKeyExpression(table, u"deleted");
  parts.pairing = TrackedKeyPairing(table);
  if (parts.keyInserted.empty())
    throw CKRMSSQLException(KRFormat(u"The table \"%s\" has no primary key or unique index to identify its rows by; "
                                     u"it cannot be tracked.",
                                     tableName),
                            0);
  parts.timeMark = TimeMarkExpression(connection);
  KRString statement;
  switch (kind) {
    case TriggerKind::Insert: statement = InsertTriggerStatement(parts); break;
    case TriggerKind::Update: statement = UpdateTriggerStatement(parts); break;
    case TriggerKind::Delete: statement = DeleteTriggerStatement(parts); break;
  }
  if (connection->RunSQL(statement) == 0)
    throw CKRMSSQLException(KRFormat(u"The connection is not open; the trigger \"%s\" was not installed.", triggerName),
                            0);
}

int TrackingTriggerExists(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView triggerName) {
  if (connection == nullptr) throw CKRMSSQLException();
  CKRMSSQLRecordsetQuery query;
  query.Create(connection, TriggerExistsQuery(triggerName, schema), cadoOpenQuery);
  return query.GetRecordCount() == 1 ? 1 : 0;
}

void DropTrackingTrigger(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView triggerName) {
  if (connection == nullptr) throw CKRMSSQLException();
  connection->RunSQL(DropTriggerStatement(triggerName, schema));
}

}  // namespace kr
