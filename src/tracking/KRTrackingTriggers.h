#pragma once

// The statements of change tracking on the server: the key text of a tracked
// row, the three triggers that record changed keys in the table's
// history_store, and the existence test and removal of a trigger. The live
// table's trigger operations are built on these; they take a table
// description and a connection, so they serve any table object.

#include <cstdint>
#include <optional>

#include "connection/KRAdo.h"
#include "frame/KRExport.h"
#include "frame/KRString.h"

class CKRTableInfo;
class CKRMSSQLDatabaseConnection;

namespace kr {

// The longest table name the history store's table_name column holds.
inline constexpr size_t kHistoryTableNameLength = 50;
// The longest key text the store's pk_date_src and pk_date_dest hold: with
// table_name they fill the 900 bytes of the store's clustered key.
inline constexpr size_t kHistoryKeyLength = 400;
// Key texts compare byte for byte: a case-sensitive key may hold "abc" and
// "ABC", and trailing accents or widths must not merge two keys.
inline constexpr KRStringView kKeyCollation = u"Latin1_General_BIN2";
// The store's index on (table_name, pk_date_dest), which the triggers seek.
inline constexpr KRStringView kHistoryDestIndex = u"history_store_dest";

// T-SQL expression that evaluates, for one row of alias ("inserted" or
// "deleted"), to that row's key text: per key column "<name>", the value as
// text by the column's type, "</name>". The key is the primary key, else the
// first unique index; without one the text is empty. Every value is written
// exactly: floats with CONVERT style 3 (17 digits) when floatStyle is 3,
// else as their bits in hexadecimal, money with
// 4 decimals, date-times with every fraction digit, bytes in hexadecimal,
// and texts with "&", "<" and ">" as "&amp;", "&lt;" and "&gt;", in the
// binary collation.
KRMSSQL_API KRString TrackedKeyExpression(CKRTableInfo& table, KRStringView alias, int floatStyle = 3);
// The longest text TrackedKeyExpression can give for the table's rows;
// nullopt when a key column's type gives texts of no known length (and the
// table has no key text of known length at all).
KRMSSQL_API std::optional<int64_t> LongestKeyText(CKRTableInfo& table);
// "deleted.[c] = inserted.[c]" for every key column, joined by " AND ".
KRMSSQL_API KRString TrackedKeyPairing(CKRTableInfo& table);

// "[schema].[table]" and "[schema].[history_store]"; an empty schema is dbo.
KRMSSQL_API KRString TrackedTableName(KRStringView schema, KRStringView table);
KRMSSQL_API KRString HistoryTableName(KRStringView schema);

// Seconds to add to the server's clock to get the host's local clock:
// local minus server, rounded to whole seconds with halves away from zero.
// serverTime is "YYYY-MM-DD hh:mm:ss" with an optional fraction; nullopt
// when it cannot be read as such a date and time.
KRMSSQL_API std::optional<int64_t> TimeMarkOffset(KRStringView serverTime, const ado::DateParts& localNow);
// "DATEADD(second, <offset>, getdate())" from the server's "select getdate()"
// and the host's local time. A server time that cannot be read raises
// CKRMSSQLException: a trigger built on a guessed offset would record wrong
// time marks for as long as it lives.
KRMSSQL_API KRString TimeMarkExpression(CKRMSSQLDatabaseConnection* connection);

// The host's local time; replaceable so tests can fix the clock (null
// restores the system clock).
using LocalClock = ado::DateParts (*)();
KRMSSQL_API ado::DateParts LocalNow();
KRMSSQL_API void SetLocalClock(LocalClock clock);

// What a trigger statement is built from.
struct TriggerParts {
  bool alter = false;       // ALTER an existing trigger instead of CREATE
  KRString triggerName;     // without schema; the trigger lives in the table's schema
  KRString schema;          // the tracked table's schema; empty is dbo
  KRString tableName;       // the tracked table's name
  KRString timeMark;        // the time-mark expression
  KRString keyInserted;     // TrackedKeyExpression(table, "inserted")
  KRString keyDeleted;      // TrackedKeyExpression(table, "deleted")
  KRString pairing;         // TrackedKeyPairing(table)
};

// The statements themselves (no checks, nothing sent).
KRMSSQL_API KRString InsertTriggerStatement(const TriggerParts& parts);
KRMSSQL_API KRString UpdateTriggerStatement(const TriggerParts& parts);
KRMSSQL_API KRString DeleteTriggerStatement(const TriggerParts& parts);
// Readies an existing history store of the schema for the triggers: its key
// text columns in the binary collation and its index on (table_name,
// pk_date_dest). Does nothing to a store that is ready or missing.
KRMSSQL_API KRString HistoryStorePreparation(KRStringView schema);
// How a float key is written exactly on the server: 3 (CONVERT style 3)
// from the 2016 generation on, else 1 (its bits in hexadecimal).
KRMSSQL_API int FloatKeyStyle(CKRMSSQLDatabaseConnection* connection);
KRMSSQL_API KRString TriggerExistsQuery(KRStringView triggerName, KRStringView schema);
KRMSSQL_API KRString DropTriggerStatement(KRStringView triggerName, KRStringView schema);

enum class TriggerKind { Insert, Update, Delete };

// Builds the trigger of that kind for the table and sends it through the
// connection's RunSQL, after the store's preparation. Refuses, with
// CKRMSSQLException and before anything is sent, a table whose name does not
// fit the history store, the history store itself, a table without primary
// key or unique index (its rows have no key text), and a key whose texts may
// be longer than the store holds.
KRMSSQL_API void SendTrackingTrigger(TriggerKind kind, CKRMSSQLDatabaseConnection* connection, CKRTableInfo& table,
                                     KRStringView schema, KRStringView tableName, KRStringView triggerName,
                                     int alter);
// 1 when the table's schema holds a trigger of that name, else 0.
KRMSSQL_API int TrackingTriggerExists(CKRMSSQLDatabaseConnection* connection, KRStringView schema,
                                      KRStringView triggerName);
// Drops the trigger of that name in the table's schema, if there is one.
KRMSSQL_API void DropTrackingTrigger(CKRMSSQLDatabaseConnection* connection, KRStringView schema,
                                     KRStringView triggerName);

}  // namespace kr
