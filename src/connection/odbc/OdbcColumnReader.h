#pragma once

// Describes the columns of a result and reads their values with SQLGetData,
// long values in pieces of any size.

#include <optional>
#include <vector>

#include "connection/KRAdo.h"
#include "connection/odbc/OdbcHandle.h"

namespace kr::odbc {

// How a column's value is kept and which VARTYPE it gets.
enum class CellKind : uint8_t {
  UI1,      // tinyint
  I2,       // smallint
  I4,       // int
  I8,       // bigint
  Bool,     // bit
  R4,       // real
  R8,       // float
  Cy,       // money, smallmoney: scaled by 10 000, exact
  Date,     // datetime, smalldatetime: OLE date
  Decimal,  // decimal, numeric: text
  Text,     // every character type, the newer date and time types, GUIDs
  Bytes,    // binary types
};

// How the value is fetched from the driver.
// DateText, TimestampText and OffsetText read the date, datetime2 and
// datetimeoffset types as ODBC structures and write them as text in one form
// whatever the driver: "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss[.f]" with the
// column's fraction digits, and the same with " +hh:mm".
enum class FetchKind : uint8_t {
  Integer, Bit, Real, Double, NumericText, Timestamp, WideText, Binary, Guid, DateText, TimestampText, OffsetText
};

struct ColumnPlan {
  kr::ado::FieldInfo info;
  CellKind kind = CellKind::Text;
  FetchKind fetch = FetchKind::WideText;
  SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
  SQLULEN columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
  KRString typeName;        // the driver's type name (money, datetime2, ...)
  bool isLong = false;      // text, ntext, image, xml, (MAX)
  KRString baseTable;       // from the driver, when it tells
  KRString baseColumn;
  KRString schema;
  KRString catalog;
};

// One fetched value, before it becomes a Variant or a stored cell. Reused
// from row to row so buffers keep their capacity.
struct Cell {
  bool null = true;
  int64_t i = 0;
  double d = 0;
  KRString s;
  std::vector<uint8_t> b;
};

// Fills kind, fetch and the field's type and size from sqlType, typeName,
// columnSize and decimalDigits.
void MapColumnType(ColumnPlan& plan);

// The plans of the current result of a statement.
std::vector<ColumnPlan> DescribeColumns(SQLHSTMT stmt);

class ColumnReader {
 public:
  explicit ColumnReader(SQLHSTMT stmt) : stmt_(stmt) {}
  // Reads column index (0-based) of the current row into cell.
  void Read(const ColumnPlan& plan, SQLUSMALLINT index, Cell& cell);

 private:
  void ReadWide(SQLUSMALLINT column, Cell& cell);
  void ReadDateText(const ColumnPlan& plan, SQLUSMALLINT column, Cell& cell);
  void ReadBinary(SQLUSMALLINT column, Cell& cell);
  SQLHSTMT stmt_;
  std::vector<char16_t> wbuf_;
  std::vector<uint8_t> bbuf_;
};

// The text forms of the newer date types; fractionDigits 0 to 9 (SQL
// Server's columns have 0 to 7), more when the value has more (never cut).
// The offset is in minutes east of UTC.
KRString DateText(int year, int month, int day);
KRString DateTimeText(int year, int month, int day, int hour, int minute, int second, uint32_t nanoseconds,
                      int fractionDigits);
KRString DateTimeOffsetText(int year, int month, int day, int hour, int minute, int second, uint32_t nanoseconds,
                            int fractionDigits, int offsetMinutes);
// A driver's own text of such a value ("1-01-01 00:00:00", one digit of
// year and all) in the forms above; nullopt when it cannot be read.
std::optional<KRString> NormaliseDateText(KRStringView text, FetchKind kind, int fractionDigits);

kr::ado::Variant CellToVariant(CellKind kind, const Cell& cell);
// The same into out, handing over the cell's text or bytes buffer (the cell
// gets out's old one back), so reading row after row allocates little.
void MoveCellInto(kr::ado::Variant& out, CellKind kind, Cell& cell);

// Exact money text ("-12.3456") to the amount times 10 000; false when it is no number or out of range.
bool ParseCurrency(KRStringView text, int64_t& scaled);
// The decimal text of a scaled currency amount, exact.
KRString CurrencyText(int64_t scaled);

}  // namespace kr::odbc
