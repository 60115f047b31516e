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

// The base type name in upper case, without a length in parentheses.
KRString BaseType(CKRFieldInfo& column) {
  KRString type = ToUpper(Trim(column.GetSQLType()));
  const size_t open = type.find(u'(');
  if (open != KRString::npos) type = Trim(KRStringView(type).substr(0, open));
  return type;
}

// The declared length: the description's, else one written in the type text.
int64_t DeclaredLength(CKRFieldInfo& column) {
  int64_t length = column.GetSQLLength();
  if (length > 0) return length;
  const KRString type = column.GetSQLType();
  const size_t open = type.find(u'(');
  if (open == KRString::npos) return 0;
  if (std::optional<int64_t> n = ParseInt(Trim(KRStringView(type).substr(open + 1, type.find(u')') - open - 1))))
    return *n;
  return 0;
}

bool IsOneOf(const KRString& type, std::initializer_list<KRStringView> names) {
  for (KRStringView name : names)
    if (type == name) return true;
  return false;
}

// "<", ">" and "&" of a text written as entities, so that a value can hold
// them without running into the next column's tags.
KRString EscapeMarkup(KRStringView text) {
  KRString out;
  for (char16_t c : text) {
    if (c == u'&') out += u"&amp;";
    else if (c == u'<') out += u"&lt;";
    else if (c == u'>') out += u"&gt;";
    else out += c;
  }
  return out;
}

// The value of one key column as text, exact for its type, and the longest
// text it can give (0 when that cannot be told). Texts are compared in a
// binary collation: a case-sensitive key may hold "abc" and "ABC".
struct KeyValue {
  KRString expression;
  int64_t longest = 0;
};

KeyValue KeyValueText(CKRFieldInfo& column, KRStringView alias, int floatStyle) {
  const KRString type = BaseType(column);
  const DataTypes data = column.GetDataType();
  const KRString ref = KRFormat(u"%s.[%s]", alias, EscapeIdentifier(column.GetName()));
  if (type == u"UNIQUEIDENTIFIER") return {KRFormat(u"CAST (%s AS NVARCHAR(36))", ref), 36};
  if (IsOneOf(type, {u"TIMESTAMP", u"ROWVERSION"})) return {KRFormat(u"CONVERT(NVARCHAR(18),%s,1)", ref), 18};
  if (IsOneOf(type, {u"BINARY", u"VARBINARY"})) {
    const int64_t bytes = DeclaredLength(column);
    if (bytes < 1) return {KRString(), 0};
    // "0x" and two digits a byte: every byte is kept.
    return {KRFormat(u"CONVERT(NVARCHAR(%d),%s,1)", 2 + 2 * bytes, ref), 2 + 2 * bytes};
  }
  if (data == DT_DATETIME) {
    // Style 121 writes every fraction digit the type keeps, and the offset
    // of a DATETIMEOFFSET (34 characters at most).
    if (IsOneOf(type, {u"DATETIME", u"DATETIME2", u"DATETIMEOFFSET", u"TIME"}))
      return {KRFormat(u"convert(nvarchar(40),%s,121)", ref), 40};
    if (IsOneOf(type, {u"DATE", u"SMALLDATETIME"})) return {KRFormat(u"convert(nvarchar(40),%s,120)", ref), 40};
    return {KRString(), 0};
  }
  if (IsOneOf(type, {u"FLOAT", u"REAL"})) {
    if (floatStyle == 3) return {KRFormat(u"CONVERT(NVARCHAR(30),%s,3)", ref), 30};
    // Before style 3 no text style keeps every digit: the value's bits.
    const int bytes = type == u"REAL" ? 4 : 8;
    return {KRFormat(u"CONVERT(NVARCHAR(%d),CAST(%s AS BINARY(%d)),1)", 2 + 2 * bytes, ref, bytes), 2 + 2 * bytes};
  }
  if (IsOneOf(type, {u"MONEY", u"SMALLMONEY"})) return {KRFormat(u"CONVERT(NVARCHAR(30),%s,2)", ref), 30};
  if (IsOneOf(type, {u"DECIMAL", u"NUMERIC"})) return {KRFormat(u"CAST (%s AS NVARCHAR(40))", ref), 40};
  if (type == u"BIGINT") return {KRFormat(u"CAST (%s AS NVARCHAR(20))", ref), 20};
  if (type == u"INT") return {KRFormat(u"CAST (%s AS NVARCHAR(11))", ref), 11};
  if (type == u"SMALLINT") return {KRFormat(u"CAST (%s AS NVARCHAR(6))", ref), 6};
  if (type == u"TINYINT") return {KRFormat(u"CAST (%s AS NVARCHAR(3))", ref), 3};
  if (type == u"BIT") return {KRFormat(u"CAST (%s AS NVARCHAR(1))", ref), 1};
  if (data == DT_STRING && !IsOneOf(type, {u"TEXT", u"NTEXT", u"XML"})) {
    const int64_t chars = DeclaredLength(column);
    if (chars < 1 || chars > 4000) return {KRString(), 0};
    // Widened to Unicode before the collation changes, so no character of
    // a code page is lost; each character may become a five-character entity.
    return {KRFormat(u"REPLACE(REPLACE(REPLACE(CAST (%s AS NVARCHAR(%d)) COLLATE %s,N'&',N'&amp;'),N'<',N'&lt;'),"
                     u"N'>',N'&gt;')",
                     ref, chars, kKeyCollation),
            5 * chars};
  }
  return {KRString(), 0};
}

// The key's parts: one per key column, with the tags around the value.
struct KeyText {
  KRString expression;
  int64_t longest = 0;
  KRString unknownColumn;  // a column whose longest text cannot be told
};

KeyText BuildKeyText(CKRTableInfo& table, KRStringView alias, int floatStyle) {
  KeyText out;
  for (CKRFieldInfo* column : KeyColumns(table)) {
    const KRString name = column->GetName();
    const KRString tag = EscapeLiteral(EscapeMarkup(name));
    KeyValue value = KeyValueText(*column, alias, floatStyle);
    if (value.expression.empty()) {
      if (out.unknownColumn.empty()) out.unknownColumn = name;
      value.expression = KRFormat(u"CAST (%s.[%s] AS NVARCHAR(400))", alias, EscapeIdentifier(name));
    }
    const bool braces = BaseType(*column) == u"UNIQUEIDENTIFIER";
    if (!out.expression.empty()) out.expression += u"+";
    out.expression += KRFormat(braces ? u"N'<%s>{'+%s+N'}</%s>'" : u"N'<%s>'+%s+N'</%s>'", tag, value.expression, tag);
    out.longest += value.longest + 2 * static_cast<int64_t>(EscapeMarkup(name).size()) + 5 + (braces ? 2 : 0);
  }
  return out;
}

constexpr KRStringView kHistoryColumns = u"([timemark], [table_name], [pk_date_src], [pk_date_dest], [record_state])";

// A history row of the table whose column equals the value.
KRString HistoryRowWhere(const KRString& history, KRStringView column, KRStringView value) {
  return KRFormat(u"SELECT * FROM %s WHERE [table_name] = @tbl_name AND [%s] = %s", history, column, value);
}

// Keys that are new in the table, one column fKey, given as a SELECT.
//  - A row inserted since the last synchronisation and then given another
//    key points at the key it has now.
//  - A key the destination holds for a row that has since moved to another
//    key: the destination's row is updated in place from the new row, and
//    the moved row becomes new there.
//  - A key deleted earlier and now inserted again is an update.
//  - Any other key is recorded as inserted.
KRString InsertedKeysBody(const KRString& history, const KRString& keys) {
  // The first three steps concern keys the history holds as destination
  // keys, which new keys seldom are: one seek decides whether they run.
  return KRFormat(
      u"\tIF EXISTS (SELECT * FROM %s WHERE [table_name] = @tbl_name AND [pk_date_dest] IN (%s))\n"
      u"\tBEGIN\n"
      u"\tUPDATE %s SET [pk_date_dest] = [pk_date_src] WHERE [table_name] = @tbl_name AND [record_state] = 1 AND "
      u"[pk_date_dest] IN (%s);\n"
      u"\tINSERT INTO %s%s SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 2 FROM (%s) K WHERE K.fKey IS NOT NULL "
      u"AND EXISTS (%s AND [record_state] = 2 AND [pk_date_src] <> K.fKey) AND NOT EXISTS (%s);\n"
      u"\tUPDATE %s SET [timemark] = @time_mark, [pk_date_dest] = [pk_date_src], [record_state] = 1 WHERE "
      u"[table_name] = @tbl_name AND [record_state] = 2 AND [pk_date_src] <> [pk_date_dest] AND [pk_date_dest] IN "
      u"(%s);\n"
      u"\tEND\n"
      u"\tUPDATE %s SET [timemark] = @time_mark, [record_state] = 2 WHERE [table_name] = @tbl_name AND "
      u"[record_state] = 3 AND [pk_date_src] IN (%s);\n"
      u"\tINSERT INTO %s%s SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 1 FROM (%s) K WHERE K.fKey IS NOT NULL "
      u"AND NOT EXISTS (%s);\n",
      history, keys, history, keys, history, kHistoryColumns, keys, HistoryRowWhere(history, u"pk_date_dest", u"K.fKey"),
      HistoryRowWhere(history, u"pk_date_src", u"K.fKey"), history, keys, history, keys, history, kHistoryColumns,
      keys, HistoryRowWhere(history, u"pk_date_src", u"K.fKey"));
}

// Keys that left the table: recorded as deleted unless already recorded; a
// row inserted since the last synchronisation leaves nothing behind; an
// updated row is deleted under the key the destination knows.
KRString DeletedKeysBody(const KRString& history, const KRString& keys) {
  return KRFormat(
      u"\tINSERT INTO %s%s SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 3 FROM (%s) K WHERE K.fKey IS NOT NULL "
      u"AND NOT EXISTS (%s);\n"
      u"\tDELETE FROM %s WHERE [table_name] = @tbl_name AND [record_state] = 1 AND [pk_date_src] IN (%s);\n"
      u"\tUPDATE %s SET [timemark] = @time_mark, [record_state] = 3, [pk_date_src] = [pk_date_dest] WHERE "
      u"[table_name] = @tbl_name AND [record_state] = 2 AND [pk_date_src] IN (%s);\n",
      history, kHistoryColumns, keys, HistoryRowWhere(history, u"pk_date_src", u"K.fKey"), history, keys, history,
      keys);
}

// Rows of a several-row update whose key columns did not change, paired by
// the condition: an unrecorded old key is recorded as updated under its new
// key text; recorded rows follow the key to its new text.
KRString PairedKeysBody(const KRString& history, const TriggerParts& p, const KRString& condition) {
  const KRString pairs = KRFormat(u"SELECT %s AS fValNew, %s AS fValOld FROM deleted, inserted%s", p.keyInserted,
                                  p.keyDeleted, condition);
  return KRFormat(
      u"\tINSERT INTO %s%s SELECT @time_mark, @tbl_name, P.fValNew, P.fValOld, 2 FROM (%s) P WHERE P.fValNew IS "
      u"NOT NULL AND P.fValOld IS NOT NULL AND NOT EXISTS (%s);\n"
      u"\tUPDATE %s SET [timemark] = @time_mark, [pk_date_src] = P.fValNew FROM (%s) P WHERE [table_name] = "
      u"@tbl_name AND [pk_date_src] = P.fValOld;\n",
      history, kHistoryColumns, pairs, HistoryRowWhere(history, u"pk_date_src", u"P.fValOld"), history, pairs);
}

// A one-row update. When the key text stayed, or moved to a text the
// history knows nothing of, the row is one update: the destination's row is
// found by the old key. Otherwise (the new key was deleted before, or the
// destination holds it for another row, or either key is NULL) the old key
// left and the new one came, recorded as the delete and insert triggers
// record them; an update there would collide with the other history row.
KRString OneRowBody(const KRString& history, const TriggerParts& p) {
  return KRFormat(
      u"\tSELECT @key_old = %s FROM deleted;\n"
      u"\tSELECT @key_new = %s FROM inserted;\n"
      u"\tIF @key_old = @key_new COLLATE %s OR (@key_old IS NOT NULL AND @key_new IS NOT NULL AND NOT EXISTS (SELECT "
      u"* FROM %s WHERE [table_name] = @tbl_name AND ([pk_date_src] = @key_new OR [pk_date_dest] = @key_new)))\n"
      u"\tBEGIN\n"
      u"\tIF EXISTS (%s)\n"
      u"\t\tUPDATE %s SET [timemark] = @time_mark, [pk_date_src] = @key_new WHERE [table_name] = @tbl_name AND "
      u"[pk_date_src] = @key_old;\n"
      u"\tELSE\n"
      u"\t\tINSERT INTO %s%s VALUES (@time_mark, @tbl_name, @key_new, @key_old, 2);\n"
      u"\tEND\n"
      u"\tELSE\n"
      u"\tBEGIN\n"
      u"%s%s"
      u"\tEND\n",
      p.keyDeleted, p.keyInserted, kKeyCollation, history, HistoryRowWhere(history, u"pk_date_src", u"@key_old"),
      history, history, kHistoryColumns, DeletedKeysBody(history, u"SELECT @key_old AS fKey"),
      InsertedKeysBody(history, u"SELECT @key_new AS fKey"));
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

KRString TrackedKeyExpression(CKRTableInfo& table, KRStringView alias, int floatStyle) {
  return BuildKeyText(table, alias, floatStyle).expression;
}

std::optional<int64_t> LongestKeyText(CKRTableInfo& table) {
  KeyText key = BuildKeyText(table, u"inserted", 3);
  if (!key.unknownColumn.empty()) return std::nullopt;
  return key.longest;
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
  const KRString keys = KRFormat(u"SELECT %s AS fKey FROM inserted", p.keyInserted);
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
  const KRString leftKeys =
      KRFormat(u"SELECT %s AS fKey FROM deleted WHERE NOT EXISTS (SELECT * FROM inserted%s)", p.keyDeleted, where);
  const KRString newKeys =
      KRFormat(u"SELECT %s AS fKey FROM inserted WHERE NOT EXISTS (SELECT * FROM deleted%s)", p.keyInserted, where);
  return TriggerHead(p, u"FOR UPDATE") +
         KRFormat(u"\tDECLARE @key_old NVARCHAR(%d);\n\tDECLARE @key_new NVARCHAR(%d);\n", kHistoryKeyLength,
                  kHistoryKeyLength) +
         u"\tDECLARE @rcount int;\n\tSELECT @rcount = count(*) FROM inserted;\n" + u"\tIF @rcount = 1\n\tBEGIN\n" +
         OneRowBody(history, p) + u"\tEND\n\tELSE\n\tBEGIN\n" + PairedKeysBody(history, p, where) +
         DeletedKeysBody(history, leftKeys) + InsertedKeysBody(history, newKeys) + u"\tEND\nEND";
}

KRString DeleteTriggerStatement(const TriggerParts& p) {
  const KRString history = HistoryTableName(p.schema);
  const KRString keys = KRFormat(u"SELECT %s AS fKey FROM deleted", p.keyDeleted);
  return TriggerHead(p, u"AFTER DELETE") + DeletedKeysBody(history, keys) + u"END";
}

KRString HistoryStorePreparation(KRStringView schema) {
  const KRString history = HistoryTableName(schema);
  const KRString name = EscapeLiteral(history);
  const KRString index = KRFormat(u"SELECT * FROM sys.indexes WHERE [object_id] = OBJECT_ID(N'%s') AND [name] = N'%s'",
                                  name, kHistoryDestIndex);
  // An index led by (table_name, pk_date_dest), whatever its name: the
  // server may keep index names in its own form.
  const KRString covering = KRFormat(
      u"SELECT * FROM sys.index_columns k1 JOIN sys.columns c1 ON c1.[object_id] = k1.[object_id] AND c1.[column_id] "
      u"= k1.[column_id] JOIN sys.index_columns k2 ON k2.[object_id] = k1.[object_id] AND k2.[index_id] = "
      u"k1.[index_id] JOIN sys.columns c2 ON c2.[object_id] = k2.[object_id] AND c2.[column_id] = k2.[column_id] "
      u"WHERE k1.[object_id] = OBJECT_ID(N'%s') AND k1.[key_ordinal] = 1 AND c1.[name] = N'table_name' AND "
      u"k2.[key_ordinal] = 2 AND c2.[name] = N'pk_date_dest'",
      name);
  // Any binary collation compares Unicode texts code point by code point;
  // other columns are converted, as text run only when it is needed: SET XACT_ABORT ends
  // with it, and a failing step rolls every step back. The key columns are
  // in the primary key, dropped and added back under its own name and as clustered or not as it was.
  auto text = [](const KRString& statement) { return u"N'" + EscapeLiteral(statement) + u"'"; };
  const KRString begin =
      text(KRFormat(u"SET XACT_ABORT ON; BEGIN TRANSACTION; IF EXISTS (%s) DROP INDEX [%s] ON %s; ", index,
                    kHistoryDestIndex, history));
  const KRString dropKey = text(KRFormat(u"ALTER TABLE %s DROP CONSTRAINT ", history));
  const KRString alter = text(KRFormat(u"ALTER TABLE %s ALTER COLUMN [pk_date_src] NVARCHAR(%d) COLLATE %s NOT NULL; "
                                       u"ALTER TABLE %s ALTER COLUMN [pk_date_dest] NVARCHAR(%d) COLLATE %s NOT NULL; ",
                                       history, kHistoryKeyLength, kKeyCollation, history, kHistoryKeyLength,
                                       kKeyCollation));
  const KRString addKey = text(KRFormat(u"ALTER TABLE %s ADD CONSTRAINT ", history));
  const KRString keyColumns = text(u" ([table_name], [pk_date_src]); ");
  return KRFormat(
      u"IF OBJECT_ID(N'%s', N'U') IS NOT NULL\n"
      u"BEGIN\n"
      u"\tIF EXISTS (SELECT * FROM sys.columns WHERE [object_id] = OBJECT_ID(N'%s') AND [name] IN (N'pk_date_src', "
      u"N'pk_date_dest') AND ([collation_name] IS NULL OR [collation_name] NOT LIKE N'%%[_]BIN2'))\n"
      u"\tBEGIN\n"
      u"\t\tDECLARE @pk SYSNAME;\n"
      u"\t\tDECLARE @kind NVARCHAR(60);\n"
      u"\t\tDECLARE @sql NVARCHAR(MAX);\n"
      u"\t\tSELECT @pk = k.[name], @kind = i.[type_desc] FROM sys.key_constraints k JOIN sys.indexes i ON "
      u"i.[object_id] = k.[parent_object_id] AND i.[index_id] = k.[unique_index_id] WHERE k.[parent_object_id] = "
      u"OBJECT_ID(N'%s') AND k.[type] = 'PK';\n"
      u"\t\tSET @sql = %s + CASE WHEN @pk IS NULL THEN N'' ELSE %s + QUOTENAME(@pk) + N'; ' END + %s + CASE WHEN "
      u"@pk IS NULL THEN N'' ELSE %s + QUOTENAME(@pk) + N' PRIMARY KEY ' + @kind + %s END + N'COMMIT TRANSACTION;';\n"
      u"\t\tEXEC (@sql);\n"
      u"\tEND\n"
      u"\tIF NOT EXISTS (%s) CREATE INDEX [%s] ON %s ([table_name], [pk_date_dest]);\n"
      u"END",
      name, name, name, begin, dropKey, alter, addKey, keyColumns, covering, kHistoryDestIndex, history);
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

int FloatKeyStyle(CKRMSSQLDatabaseConnection* connection) {
  if (connection == nullptr) throw CKRMSSQLException();
  CKRMSSQLRecordsetQuery query;
  query.Create(connection, u"SELECT CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(128))", cadoOpenQuery);
  KRString version;
  if (!query.GetEOF()) {
    CKRVariant* value = query.GetFieldValue(0);
    if (value != nullptr && !value->IsNull() && value->GetText() != nullptr) version = value->GetText();
  }
  // Style 3 (17 digits) came with the 2016 generation (major version 13);
  // older servers write at most 16 digits, which two keys may share, so
  // there the key text holds the value's bits in hexadecimal.
  const size_t dot = version.find(u'.');
  std::optional<int64_t> major = ParseInt(Trim(KRStringView(version).substr(0, dot)));
  return major && *major < 13 ? 1 : 3;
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
  // Triggers on the store would record their own writes, firing each
  // other until the server's nesting limit refuses every tracked write.
  if (EqualsNoCase(Trim(tableName), u"history_store"))
    throw CKRMSSQLException(u"The history store itself cannot be tracked: its triggers would record their own "
                            u"changes without end.",
                            0);
  if (Trim(triggerName).empty()) throw CKRMSSQLException(u"A change-tracking trigger needs a name.", 0);
  if (KeyColumns(table).empty())
    throw CKRMSSQLException(KRFormat(u"The table \"%s\" has no primary key or unique index to identify its rows by; "
                                     u"it cannot be tracked.",
                                     tableName),
                            0);
  // A key text longer than the store's columns would fail the table's own
  // statements, or be cut and shared by two rows: refused while building.
  KeyText longest = BuildKeyText(table, u"inserted", 3);
  if (!longest.unknownColumn.empty())
    throw CKRMSSQLException(KRFormat(u"The key column \"%s\" of the table \"%s\" has a type whose values cannot be "
                                     u"written as key texts of a known length; the table cannot be tracked.",
                                     longest.unknownColumn, tableName),
                            0);
  if (longest.longest > static_cast<int64_t>(kHistoryKeyLength))
    throw CKRMSSQLException(KRFormat(u"The key of the table \"%s\" can give key texts of %d characters, more than the "
                                     u"%d the history store keeps; the table cannot be tracked.",
                                     tableName, longest.longest, kHistoryKeyLength),
                            0);
  bool floatKey = false;
  for (CKRFieldInfo* column : KeyColumns(table))
    if (IsOneOf(BaseType(*column), {u"FLOAT", u"REAL"})) floatKey = true;
  const int floatStyle = floatKey ? FloatKeyStyle(connection) : 3;
  TriggerParts parts;
  parts.alter = alter != 0;
  parts.triggerName = KRString(triggerName);
  parts.schema = KRString(schema);
  parts.tableName = KRString(tableName);
  parts.keyInserted = TrackedKeyExpression(table, u"inserted", floatStyle);
  parts.keyDeleted = TrackedKeyExpression(table, u"deleted", floatStyle);
  parts.pairing = TrackedKeyPairing(table);
  parts.timeMark = TimeMarkExpression(connection);
  KRString statement;
  switch (kind) {
    case TriggerKind::Insert: statement = InsertTriggerStatement(parts); break;
    case TriggerKind::Update: statement = UpdateTriggerStatement(parts); break;
    case TriggerKind::Delete: statement = DeleteTriggerStatement(parts); break;
  }
  if (connection->RunSQL(HistoryStorePreparation(schema)) == 0 || connection->RunSQL(statement) == 0)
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
