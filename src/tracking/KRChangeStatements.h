#pragma once

// The statements of a change script: for one row of a table, the INSERT,
// UPDATE, DELETE and reverse UPDATE that carry the row's change to another
// server, and the query that reads a chunk of the history store. The table
// data cursor's change operations are built on these.

#include <cstdint>
#include <optional>
#include <vector>

#include "frame/KRExport.h"
#include "frame/KRString.h"

class CKRVariant;
class CKRFilterInfo;

namespace kr {

// One column of the row a statement stands for.
struct ChangeColumn {
  KRString name;
  KRString sqlType;            // the live column's SQL type name
  bool autoIncrement = false;  // an identity column
  CKRVariant* newValue = nullptr;  // none or a NULL value: NULL
  CKRVariant* oldValue = nullptr;
  bool computed = false;  // computed by the server: read, never assigned
};

// Where the statements write: "[database].[schema].[table]", or
// "[schema].[table]" when no database is named; an empty schema is dbo.
struct ChangeTarget {
  KRString database;
  KRString schema;
  KRString table;
};
KRMSSQL_API KRString ChangeTableName(const ChangeTarget& target);

// The literals an update statement used, which the reverse update reads:
// per column the old value's literal (row) and the new value's (value),
// empty for NULL.
struct ChangeLiterals {
  KRStringList row;
  KRStringList value;
};

// A date or time literal (as MakeSQLValue writes it) for a column of that SQL
// type, rewritten so that the server reads it the same under every DATEFORMAT
// and language: "yyyymmdd" for a date alone, else the ISO 8601 form
// "yyyy-mm-ddThh:mm:ss[.fraction][offset]" (at most three fraction digits
// for DATETIME and SMALLDATETIME, which refuse more). Any other literal, or
// one that is not such a date, comes back unchanged.
KRMSSQL_API KRString DateIndependentLiteral(KRStringView sqlType, KRStringView literal);

// INSERT of the new values. A value for an identity column is written
// between SET IDENTITY_INSERT ... ON and OFF, so the script leaves the
// session as it found it and a later insert into another identity table
// works. Timestamp and computed columns, which the server fills itself, and
// identity columns without a value are left out. Empty without any column.
KRMSSQL_API KRString ChangeInsertStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& columns);
// DELETE of exactly the row with the new values: "=" against each value's
// literal (never LIKE, whose wildcards match other rows), TEXT and NTEXT
// through SUBSTRING, NULL as IS NULL; columns the server cannot compare are
// left out of the condition. Empty when no column can be compared.
KRMSSQL_API KRString ChangeDeleteStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& columns);
// UPDATE to the new values of the row found by its old values; fills the
// literals for the reverse update. Empty (literals still filled) when the
// row cannot be found by any column or no column can be set: an UPDATE
// without condition would change every row.
KRMSSQL_API KRString ChangeUpdateStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& columns,
                                           ChangeLiterals& literals);
// UPDATE that finds the row by the new values of the last update statement
// and gives it back its old ones. Empty under the same conditions.
KRMSSQL_API KRString ChangeReverseUpdateStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& columns,
                                                  const ChangeLiterals& literals);

// One column of a key text ("<name>value</name>...", as the change-tracking
// triggers write it), with "&amp;", "&lt;" and "&gt;" read back.
struct KeyTextPart {
  KRString column;
  KRString value;
};
// The parts of a key text, in order; nullopt when the text is not one.
KRMSSQL_API std::optional<std::vector<KeyTextPart>> ReadKeyText(KRStringView keyText);
// DELETE of the row a key text names, for a change whose row is gone from
// the table: one condition per key column (name and SQL type in columns),
// the value written as a literal of its type. Empty when the key text does
// not name exactly these columns or a value does not fit its type.
KRMSSQL_API KRString ChangeDeleteByKeyStatement(const ChangeTarget& target, const std::vector<ChangeColumn>& keyColumns,
                                                KRStringView keyText);

// The query of one chunk of the history store: "select top <count> <list>
// from [schema].[table]" with the filter's condition (when it has
// conditions) and the excluded table names, then " ORDER BY <order> ASC"
// when an order is given. excluded is a comma-separated list of text
// literals ('name' or N'name', apostrophes doubled); anything else in it
// raises CKRMSSQLException, as it would change what the query does.
KRMSSQL_API KRString HistoryChunkQuery(uint32_t count, KRStringView selectList, KRStringView schema,
                                       KRStringView table, CKRFilterInfo* filter, KRStringView order,
                                       KRStringView excluded);
// Whether a text is such a list of literals (empty counts as one).
KRMSSQL_API bool IsLiteralList(KRStringView text);

}  // namespace kr
