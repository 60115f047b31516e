#pragma once

// The rules of SQL Server column types as free functions, so that the column
// description, the type mapping and the fuzz targets share one copy of them.

#include <cstdint>
#include <optional>

#include "frame/KRExport.h"
#include "frame/KRString.h"
#include "model/KRDataTypes.h"
#include "model/KRDateTime.h"
#include "types/KRDataTypesCategories.h"

namespace kr {

// Kind and category of a SQL Server type name (letter case ignored); an
// unknown name is character data.
KRMSSQL_API DataTypes MSSQLDataTypeOf(KRStringView typeName);
KRMSSQL_API DataTypesCategories MSSQLCategoryOf(KRStringView typeName);

// Whether the type is written with a length (or precision); repairs lengths
// that the type cannot have. srcTypeString is the column's full source type.
KRMSSQL_API int MSSQLHaveLength(KRStringView sqlType, KRStringView srcTypeString, int32_t& length);
KRMSSQL_API int MSSQLHaveScale(KRStringView sqlType, int32_t scale);

// The type text of a column. version is the owning database's Version text,
// or null when the column has no owning table in a database. A (MAX) form
// sets length to -1 where the column must remember it. Lengths and digits
// the server refuses become the nearest type that holds the same values;
// where none does (DECIMAL beyond 38 digits) the text is the widest such type
// and *narrower, when given, is set.
KRMSSQL_API KRString BuildMSSQLTypeText(KRStringView sqlType, int haveLength, int32_t& length, int32_t precision,
                                        int32_t scale, int longText, const KRString* version,
                                        bool* narrower = nullptr);

// The most digits a DECIMAL or NUMERIC holds.
inline constexpr int32_t kMSSQLMaxDecimalDigits = 38;
// The precision and scale a DECIMAL of the given precision (above 0) and
// scale is written with: a scale above the precision or below 0 widens the
// precision to hold the same values; beyond 38 digits the precision is 38
// with the scale kept (at most 38) and holdsAll is false.
struct MSSQLDecimalDigits {
  int32_t precision;
  int32_t scale;
  bool holdsAll;
};
KRMSSQL_API MSSQLDecimalDigits MSSQLWrittenDecimal(int32_t precision, int32_t scale);

// Default texts as the server reports them: "((0))", "(N'abc')", "(getdate())".

// Removes the parentheses that enclose the whole text, pair by pair; a text
// not enclosed by one matching pair is kept as it is.
KRMSSQL_API KRString StripDefaultParentheses(KRStringView text);
// The value of a complete T-SQL string literal ('a''b' or N'a''b'), or nullopt.
KRMSSQL_API std::optional<KRString> UnquoteSQLLiteral(KRStringView text);
// Whether the text is an expression that a DEFAULT clause may hold unquoted: a
// niladic function (CURRENT_USER, CURRENT_TIMESTAMP, SESSION_USER, SYSTEM_USER),
// a sequence (NEXT VALUE FOR name) or one function call whose parentheses,
// literals and bracketed names are balanced, with no statement separator or
// comment outside literals, so it cannot reach beyond its own clause.
KRMSSQL_API bool IsSQLDefaultExpression(KRStringView text);
// Whether the text is several terms joined by the arithmetic, bit and string
// operators (+ - * / % & | ^), each term a number, a literal, a default
// expression of its own or such a compound in parentheses: what the server
// reports for defaults like ((1)+(2)) or (getdate()+(1)). Balanced, with no
// statement separator or comment, so it cannot reach beyond its clause.
KRMSSQL_API bool IsSQLCompoundExpression(KRStringView text);
// Whether the text is one of SQL Server's niladic functions or a call without
// arguments of its own functions (newid(), getdate(), sysdatetime(), ...).
KRMSSQL_API bool IsBuiltinDefaultExpression(KRStringView text);

// Whether the text is a number that statement text may take unquoted (the
// library's one number test, kr::IsNumberText).
KRMSSQL_API bool IsSQLNumberText(KRStringView text);

// A default after normalisation for a column of the given kind.
struct NormalisedDefault {
  enum Kind : int32_t {
    Null,           // no default
    Value,          // a value, written as a literal
    Expression,     // an expression, written unquoted: a text the server reported
                    // in parentheses, or one of its own functions
    DateTimeFloor,  // the earliest date-time SQL Server's datetime holds
  };
  Kind kind = Null;
  KRString text;
  bool fromLiteral = false;  // the server gave it as a quoted literal
};
// sqlLength is the column's GetSQLLength(): string values longer than a
// positive length are cut to it. sqlType is the column's SQL type: a date
// default keeps its offset only for DATETIMEOFFSET, and more than three
// fraction digits only for the types that hold them.
KRMSSQL_API NormalisedDefault NormaliseMSSQLDefault(KRStringView text, DataTypes dataType, int32_t sqlLength,
                                                    KRStringView sqlType = {});

// A date-time text read by ReadDefaultDateTime.
struct DefaultDateTime {
  KRDateTime value;
  KRString fraction;       // the digits after the seconds' point, as written
  bool timeOnly = false;   // no date was given (value holds 1899-12-30)
  bool hasOffset = false;  // a time-zone offset was given ("Z" is +00:00)
  int offsetMinutes = 0;
};
// Reads the common date-time forms: ISO (yyyy-mm-dd, yyyy/mm/dd, yyyy.mm.dd,
// yyyymmdd, with a blank or T before the time), numeric dates with the year
// last read month first (1/2/2020, as the server's default language does),
// month names (Jan 1 2020, January 1, 2020, 1 Jan 2020, 01-JAN-2020), a time
// hh:mm[:ss[.fraction]] with an optional AM/PM, an offset (+02:00, -0530, Z),
// or a time alone. nullopt when the text is none of these or names no
// existing day or time.
KRMSSQL_API std::optional<DefaultDateTime> ReadDefaultDateTime(KRStringView text);
// The text a DEFAULT clause takes for a read date-time: "yyyy-mm-dd
// hh:mm:ss[.fraction]" (or "hh:mm:ss[.fraction]" for a time alone); the
// offset only for DATETIMEOFFSET, fraction digits beyond three only for
// DATETIME2, DATETIMEOFFSET and TIME.
KRMSSQL_API KRString FormatDefaultDateTime(const DefaultDateTime& read, KRStringView sqlType);
// Whether the text is another system's function for the current date or
// time (now(), datetime('now'), CURRENT_DATE, LOCALTIMESTAMP, SYSDATE,
// CURRENT_TIMESTAMP(3), ...), which SQL Server writes getdate().
KRMSSQL_API bool IsForeignCurrentTime(KRStringView text);

// Reads a date-time text in any form ReadDefaultDateTime reads (a time alone
// on the zero date 1899-12-30). nullopt when the text is not a date-time.
KRMSSQL_API std::optional<KRDateTime> ParseDefaultDateTime(KRStringView text);

// SQL Server type for another system's column type; length is the source's
// length, adjusted where the target needs it (255 for ENUM and SET, -1 for
// JSON's NVARCHAR(MAX); NVARCHAR above 4000 becomes NTEXT). A SQL Server type
// name keeps itself; an unknown source type gives an empty text.
KRMSSQL_API KRString MSSQLTypeForSourceType(KRStringView sourceType, int isUnsigned, int32_t& length);
// Whether the name is one of SQL Server's own column types (letter case ignored).
KRMSSQL_API bool IsMSSQLTypeName(KRStringView name);

// One row of the SQL Server type map.
struct MSSQLTypeMapRow {
  const char16_t* name;
  DataTypes kind;
  int32_t sizeRank;
  int32_t defaultLength;
  int32_t minLength;
  int32_t maxLength;
  int32_t identity;
  int32_t switch1;
  int32_t switch2;
};
// The SQL Server type map in its order (33 rows, separators included).
KRMSSQL_API const MSSQLTypeMapRow* MSSQLTypeMapRows(size_t* count);
// Whether a column of the source type may be turned into the target type.
KRMSSQL_API bool MSSQLHaveConvert(KRStringView sourceType, KRStringView targetType);

}  // namespace kr
