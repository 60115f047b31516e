/*
 * Reads the columns of an ODBC result into cells and turns the cells into ADO-style variants.
 * DescribeColumns asks the driver about each column once and MapColumnType settles in a ColumnPlan
 * how it is fetched and which kind of cell it fills. Read then follows that plan row by row, and
 * CellToVariant or MoveCellInto takes the cell with the same kind, which says which member of it
 * holds the value. Dates that an OLE date cannot carry travel as text in one fixed form, built
 * from the driver's structure or, failing that, from its text. The read buffers belong to the
 * reader and are reused from cell to cell, so it serves one read at a time.
 */
#include "connection/odbc/OdbcColumnReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/KRFormat.h"

namespace kr::odbc {

using namespace kr::ado;

namespace {

// SQL Server's own types, as its drivers report them.
constexpr SQLSMALLINT kSsVariant = -150;
constexpr SQLSMALLINT kSsXml = -152;
constexpr SQLSMALLINT kSsTime2 = -154;
constexpr SQLSMALLINT kSsTimestampOffset = -155;
// The C type and structure SQL Server's drivers give datetimeoffset values in.
constexpr SQLSMALLINT kCSsTimestampOffset = 0x4001;
// The driver writes straight into this structure, so the order and width of the members must stay
// as they are.
struct SsTimestampOffset {
  SQLSMALLINT year;
  SQLUSMALLINT month, day, hour, minute, second;
  SQLUINTEGER fraction;  // nanoseconds
  SQLSMALLINT timezoneHour, timezoneMinute;
};

// Drivers may report a digit count outside what nanoseconds can show; nine digits are the most.
int FractionDigits(const ColumnPlan& p) { return std::clamp<int>(p.decimalDigits, 0, 9); }

KRString ColumnText(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
  SQLWCHAR buf[512];
  SQLSMALLINT len = 0;
  // Optional descriptions: a driver that has none leaves them empty.
  SQLRETURN rc = SQLColAttributeW(stmt, col, field, buf, sizeof buf, &len, nullptr);
  if (!Succeeded(rc) || len <= 0) return {};
  // The length comes in bytes and is that of the full text even when the buffer was too small. A
  // text of 600 characters reports 1200, and 511 characters are kept, the last place being the
  // terminator.
  size_t n = std::min<size_t>(static_cast<size_t>(len) / sizeof(SQLWCHAR), 511);
  return KRString(FromSqlW(buf), n);
}

void Plan(ColumnPlan& p, CellKind kind, FetchKind fetch, int32_t adoType, int32_t size) {
  p.kind = kind;
  p.fetch = fetch;
  p.info.type = adoType;
  p.info.definedSize = size;
}

// A column size of 0 is how drivers describe a type without a fixed limit. That, a long column and
// a size beyond int32_t all give the largest int32_t.
int32_t SizeOf(SQLULEN columnSize, bool isLong) {
  if (isLong || columnSize == 0 || columnSize > 0x7FFFFFFF) return 0x7FFFFFFF;
  return static_cast<int32_t>(columnSize);
}

}  // namespace

// Reads sqlType, typeName, columnSize and decimalDigits, so these must be filled before the call.
// The chosen cell kind and fetch kind have to fit each other, as Read fills the member that
// CellToVariant will look at.
void MapColumnType(ColumnPlan& p) {
  const KRString name = ToLower(p.typeName);
  switch (p.sqlType) {
    // SQL Server's tinyint is unsigned, 0 to 255.
    case SQL_TINYINT: Plan(p, CellKind::UI1, FetchKind::Integer, adUnsignedTinyInt, 1); break;
    case SQL_SMALLINT: Plan(p, CellKind::I2, FetchKind::Integer, adSmallInt, 2); break;
    case SQL_INTEGER: Plan(p, CellKind::I4, FetchKind::Integer, adInteger, 4); break;
    case SQL_BIGINT: Plan(p, CellKind::I8, FetchKind::Integer, adBigInt, 8); break;
    case SQL_BIT: Plan(p, CellKind::Bool, FetchKind::Bit, adBoolean, 2); break;
    case SQL_REAL: Plan(p, CellKind::R4, FetchKind::Real, adSingle, 4); break;
    case SQL_FLOAT:
    case SQL_DOUBLE: Plan(p, CellKind::R8, FetchKind::Double, adDouble, 8); break;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      // Drivers report money and smallmoney as plain decimals, so the type name is what tells them
      // apart; the search finds both names, and in any case since the name was lowered above.
      if (name.find(u"money") != KRString::npos) {
        Plan(p, CellKind::Cy, FetchKind::NumericText, adCurrency, 8);
      } else {
        Plan(p, CellKind::Decimal, FetchKind::NumericText, adNumeric, 19);
        // Both descriptions are single bytes, so larger sizes are capped at 255 and a negative
        // scale becomes 0.
        p.info.precision = static_cast<uint8_t>(std::min<SQLULEN>(p.columnSize, 255));
        p.info.numericScale = static_cast<uint8_t>(std::clamp<SQLSMALLINT>(p.decimalDigits, 0, 255));
      }
      break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      // datetime2 keeps 100 ns, more than an OLE date can hold: it travels as text.
      if (name == u"datetime2")
        Plan(p, CellKind::Text, FetchKind::TimestampText, adVarWChar, SizeOf(p.columnSize, false));
      else Plan(p, CellKind::Date, FetchKind::Timestamp, adDBTimeStamp, 16);
      break;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      Plan(p, CellKind::Text, FetchKind::DateText, adVarWChar, SizeOf(p.columnSize, false));
      break;
    case kSsTimestampOffset:
      Plan(p, CellKind::Text, FetchKind::OffsetText, adVarWChar, SizeOf(p.columnSize, false));
      break;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSsTime2:
      Plan(p, CellKind::Text, FetchKind::WideText, adVarWChar, SizeOf(p.columnSize, false));
      break;
    case SQL_CHAR: Plan(p, CellKind::Text, FetchKind::WideText, adChar, SizeOf(p.columnSize, false)); break;
    case SQL_VARCHAR:
      // A varchar with a stated length ends at 8000; size 0 or more means the unlimited form. The
      // flag is set before Plan because both the ADO type and the size depend on it.
      p.isLong = p.columnSize == 0 || p.columnSize > 8000;
      Plan(p, CellKind::Text, FetchKind::WideText, p.isLong ? adLongVarChar : adVarChar, SizeOf(p.columnSize, p.isLong));
      break;
    case SQL_LONGVARCHAR:
      p.isLong = true;
      Plan(p, CellKind::Text, FetchKind::WideText, adLongVarChar, SizeOf(0, true));
      break;
    case SQL_WCHAR: Plan(p, CellKind::Text, FetchKind::WideText, adWChar, SizeOf(p.columnSize, false)); break;
    case SQL_WVARCHAR:
      // The limit is 4000 here, since nvarchar lengths count two-byte characters.
      p.isLong = p.columnSize == 0 || p.columnSize > 4000;
      Plan(p, CellKind::Text, FetchKind::WideText, p.isLong ? adLongVarWChar : adVarWChar,
           SizeOf(p.columnSize, p.isLong));
      break;
    case SQL_WLONGVARCHAR:
    case kSsXml:
      p.isLong = true;
      Plan(p, CellKind::Text, FetchKind::WideText, adLongVarWChar, SizeOf(0, true));
      break;
    case SQL_BINARY: Plan(p, CellKind::Bytes, FetchKind::Binary, adBinary, SizeOf(p.columnSize, false)); break;
    case SQL_VARBINARY:
      p.isLong = p.columnSize == 0 || p.columnSize > 8000;
      Plan(p, CellKind::Bytes, FetchKind::Binary, p.isLong ? adLongVarBinary : adVarBinary,
           SizeOf(p.columnSize, p.isLong));
      break;
    case SQL_LONGVARBINARY:
      p.isLong = true;
      Plan(p, CellKind::Bytes, FetchKind::Binary, adLongVarBinary, SizeOf(0, true));
      break;
    case SQL_GUID: Plan(p, CellKind::Text, FetchKind::Guid, adGUID, 16); break;
    case kSsVariant:
      p.isLong = true;  // not comparable as one type
      Plan(p, CellKind::Text, FetchKind::WideText, adVariant, 8016);
      break;
    // ODBC can deliver any SQL type as characters, so a type without a case is still readable as
    // text.
    default: Plan(p, CellKind::Text, FetchKind::WideText, adVarWChar, SizeOf(p.columnSize, false)); break;
  }
}

// Must run after the statement has a result and before its cells are read. A statement without
// columns gives an empty list.
std::vector<ColumnPlan> DescribeColumns(SQLHSTMT stmt) {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, DB_E_ERRORSINCOMMAND, u"SQLNumResultCols");
  std::vector<ColumnPlan> plans(static_cast<size_t>(std::max<SQLSMALLINT>(count, 0)));
  // ODBC numbers columns from 1 while the list starts at 0, hence the c - 1 below.
  for (SQLUSMALLINT c = 1; c <= plans.size(); ++c) {
    ColumnPlan& p = plans[c - 1];
    std::vector<SQLWCHAR> name(256);
    SQLSMALLINT nameLen = 0, nullable = SQL_NULLABLE_UNKNOWN;
    Check(SQLDescribeColW(stmt, c, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLen, &p.sqlType,
                          &p.columnSize, &p.decimalDigits, &nullable),
          SQL_HANDLE_STMT, stmt, DB_E_ERRORSINCOMMAND, u"SQLDescribeCol");
    // The reported length leaves out the terminator, so 255 characters just fit in 256 places. A
    // name of 300 was cut: the buffer grows to 301 and the column is described again.
    if (nameLen >= static_cast<SQLSMALLINT>(name.size())) {
      name.resize(static_cast<size_t>(nameLen) + 1);
      Check(SQLDescribeColW(stmt, c, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLen, &p.sqlType,
                            &p.columnSize, &p.decimalDigits, &nullable),
            SQL_HANDLE_STMT, stmt, DB_E_ERRORSINCOMMAND, u"SQLDescribeCol");
    }
    p.info.name = KRString(FromSqlW(name.data()), std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLen, 0)), name.size() - 1));
    // A driver that does not know is taken as nullable, so readers stay prepared for NULL.
    p.info.nullable = nullable != SQL_NO_NULLS;
    p.typeName = ColumnText(stmt, c, SQL_DESC_TYPE_NAME);
    p.baseTable = ColumnText(stmt, c, SQL_DESC_BASE_TABLE_NAME);
    p.baseColumn = ColumnText(stmt, c, SQL_DESC_BASE_COLUMN_NAME);
    p.schema = ColumnText(stmt, c, SQL_DESC_SCHEMA_NAME);
    p.catalog = ColumnText(stmt, c, SQL_DESC_CATALOG_NAME);
    // Comes last because the mapping needs the type name and sizes gathered above.
    MapColumnType(p);
  }
  return plans;
}

// Takes a zero-based index and passes ODBC the one-based number. For a NULL, cell.null is what
// counts; the other members may hold zero or something from an earlier row. Failures of the driver
// leave as exceptions through Check.
void ColumnReader::Read(const ColumnPlan& plan, SQLUSMALLINT index, Cell& cell) {
  const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(index + 1);
  SQLLEN ind = 0;
  auto get = [&](SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN len) {
    Check(SQLGetData(stmt_, col, ctype, buf, len, &ind), SQL_HANDLE_STMT, stmt_, DB_E_ERRORSINCOMMAND,
          u"SQLGetData");
    cell.null = ind == SQL_NULL_DATA;
  };
  switch (plan.fetch) {
    case FetchKind::Integer: {
      // Every integer width is fetched as 64 bits; CellToVariant narrows it and can see there
      // whether the value fits the column's type.
      SQLBIGINT v = 0;
      get(SQL_C_SBIGINT, &v, sizeof v);
      cell.i = v;
      return;
    }
    case FetchKind::Bit: {
      unsigned char v = 0;
      get(SQL_C_BIT, &v, sizeof v);
      cell.i = v ? 1 : 0;
      return;
    }
    case FetchKind::Real: {
      SQLREAL v = 0;
      get(SQL_C_FLOAT, &v, sizeof v);
      cell.d = v;
      return;
    }
    case FetchKind::Double: {
      SQLDOUBLE v = 0;
      get(SQL_C_DOUBLE, &v, sizeof v);
      cell.d = v;
      return;
    }
    case FetchKind::NumericText: {
      // Read in pieces like any text: a fixed buffer would cut a longer one short.
      ReadWide(col, cell);
      // The text of a NULL is empty or left over, and parsing it as money would raise an error.
      if (cell.null) return;
      KRString text = Trim(cell.s);
      // Some drivers leave out the zero before the decimal point.
      if (StartsWith(text, u".")) text.insert(0, u"0");
      else if (StartsWith(text, u"-.")) text.insert(1, u"0");
      // Money ends up as a scaled integer in cell.i, other decimals stay as text in cell.s so that
      // no digit is lost to a double.
      if (plan.kind == CellKind::Cy) {
        if (!ParseCurrency(text, cell.i))
          throw ComError(E_FAIL, KRFormat(u"The money value \"%s\" of column %s cannot be read.", text, plan.info.name));
      } else {
        cell.s = std::move(text);
      }
      return;
    }
    case FetchKind::Timestamp: {
      SQL_TIMESTAMP_STRUCT ts = {};
      get(SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts);
      // For NULL the structure is still all zeros, and month 0 is no date to convert.
      if (cell.null) return;
      DateParts parts;
      parts.year = ts.year;
      parts.month = ts.month;
      parts.day = ts.day;
      parts.hour = ts.hour;
      parts.minute = ts.minute;
      parts.second = ts.second;
      parts.nanosecond = static_cast<int>(ts.fraction);
      cell.d = DateFromParts(parts);
      return;
    }
    case FetchKind::Guid: {
      SQLGUID g = {};
      get(SQL_C_GUID, &g, sizeof g);
      if (cell.null) return;
      // Gives the 38-character form with braces and upper-case digits. The first three parts are
      // printed as numbers, the last eight bytes in their stored order.
      cell.s = KRFormat(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<uint32_t>(g.Data1),
                        static_cast<uint32_t>(g.Data2), static_cast<uint32_t>(g.Data3), g.Data4[0], g.Data4[1],
                        g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
      return;
    }
    case FetchKind::DateText:
    case FetchKind::TimestampText:
    case FetchKind::OffsetText: ReadDateText(plan, col, cell); return;
    case FetchKind::WideText: ReadWide(col, cell); return;
    case FetchKind::Binary: ReadBinary(col, cell); return;
  }
}

// Never the driver's text as it is: drivers word these types differently
// (FreeTDS writes the year 1 as "1-01-01", which the server reads back as
// 2001). A driver that does not give the structure is read as text, and
// that text is brought into the same form.
void ColumnReader::ReadDateText(const ColumnPlan& plan, SQLUSMALLINT col, Cell& cell) {
  const int digits = FractionDigits(plan);
  SQLLEN ind = 0;
  SQLRETURN rc = SQL_ERROR;
  if (plan.fetch == FetchKind::DateText) {
    SQL_DATE_STRUCT d = {};
    // Called without Check on purpose: a failure here is not an error yet but leads to the text
    // fallback below. The same holds for the other two structures.
    rc = SQLGetData(stmt_, col, SQL_C_TYPE_DATE, &d, sizeof d, &ind);
    if (Succeeded(rc) && ind != SQL_NULL_DATA) cell.s = DateText(d.year, d.month, d.day);
  } else if (plan.fetch == FetchKind::TimestampText) {
    SQL_TIMESTAMP_STRUCT t = {};
    rc = SQLGetData(stmt_, col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &ind);
    if (Succeeded(rc) && ind != SQL_NULL_DATA)
      cell.s = DateTimeText(t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction, digits);
  } else {
    SsTimestampOffset t = {};
    // The driver gives hours and minutes of the offset with the same sign, so they can simply be
    // added below: -3 and -30 make -210 minutes.
    rc = SQLGetData(stmt_, col, kCSsTimestampOffset, &t, sizeof t, &ind);
    if (Succeeded(rc) && ind != SQL_NULL_DATA)
      cell.s = DateTimeOffsetText(t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction, digits,
                                  t.timezoneHour * 60 + t.timezoneMinute);
  }
  // On NULL cell.s was not written and may keep older text; the flag set here is what readers go
  // by.
  if (Succeeded(rc)) {
    cell.null = ind == SQL_NULL_DATA;
    return;
  }
  // A driver without the structure for this column (SQLSTATE 07006 and the
  // like): its text, in our form.
  ReadWide(col, cell);
  if (cell.null) return;
  // Text that does not parse raises an error naming the column instead of passing on a form the
  // server might read as another date.
  auto text = NormaliseDateText(cell.s, plan.fetch, digits);
  if (!text)
    throw ComError(DB_E_ERRORSINCOMMAND,
                   KRFormat(u"The date value \"%s\" of column %s cannot be read.", cell.s, plan.info.name));
  cell.s = std::move(*text);
}

// The year is padded to four digits: 1, 2, 3 give "0001-02-03".
KRString DateText(int year, int month, int day) { return KRFormat(u"%04d-%02d-%02d", year, month, day); }

KRString DateTimeText(int year, int month, int day, int hour, int minute, int second, uint32_t nanoseconds,
                      int fractionDigits) {
  // A value never carries more digits than its column on SQL Server; a
  // driver that reports fewer (SQLite reports none) must not cut them off.
  nanoseconds %= 1000000000u;
  // Counts the digits left after dropping trailing zeros. 120000000 loses seven zeros and needs 2,
  // so a column reporting 0 digits shows ".12" and one reporting 7 shows ".1200000".
  int needed = 9;
  for (uint32_t rest = nanoseconds; needed > 0 && rest % 10 == 0; rest /= 10) --needed;
  if (nanoseconds == 0) needed = 0;
  fractionDigits = std::max(fractionDigits, needed);
  KRString text = DateText(year, month, day) + KRFormat(u" %02d:%02d:%02d", hour, minute, second);
  if (fractionDigits > 0) {
    KRString fraction = KRFormat(u"%09d", static_cast<int64_t>(nanoseconds));
    text += u"." + fraction.substr(0, static_cast<size_t>(std::min(fractionDigits, 9)));
  }
  return text;
}

KRString DateTimeOffsetText(int year, int month, int day, int hour, int minute, int second, uint32_t nanoseconds,
                            int fractionDigits, int offsetMinutes) {
  // The sign is split off first, as dividing a negative number would put a minus into both fields.
  // -210 becomes 210, then 3 and 30, then "-03:30"; an offset of 0 is written "+00:00".
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return DateTimeText(year, month, day, hour, minute, second, nanoseconds, fractionDigits) +
         KRFormat(u" %s%02d:%02d", KRString(offsetMinutes < 0 ? u"-" : u"+"), magnitude / 60, magnitude % 60);
}

// Parses from left to right with one position p that the two helpers advance, and writes the
// result through the same functions as the structures do, so both ways agree. Anything unexpected
// gives nullopt. Fields may be shorter than usual: "1-01-01" comes out as "0001-01-01".
std::optional<KRString> NormaliseDateText(KRStringView input, FetchKind kind, int fractionDigits) {
  const KRString t = Trim(input);
  size_t p = 0;
  // Reads at most maxDigits digits and fails when there is not even one. Stopping at the limit
  // leaves a surplus digit for the next expect to refuse.
  auto number = [&](int maxDigits, int& out) {
    int n = 0;
    out = 0;
    while (p < t.size() && n < maxDigits && t[p] >= u'0' && t[p] <= u'9') out = out * 10 + (t[p++] - u'0'), ++n;
    return n > 0;
  };
  // Moves on only when the character matches, so alternatives can be tried one after the other, as
  // with the space and the T below.
  auto expect = [&](char16_t c) {
    if (p >= t.size() || t[p] != c) return false;
    ++p;
    return true;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, oh = 0, om = 0;
  uint32_t ns = 0;
  if (!number(4, y) || !expect(u'-') || !number(2, mo) || !expect(u'-') || !number(2, d)) return std::nullopt;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  if (kind == FetchKind::DateText) {
    // Nothing may follow the day, so a date with a time behind it is refused for a pure date
    // column.
    if (p != t.size()) return std::nullopt;
    return DateText(y, mo, d);
  }
  if (!(expect(u' ') || expect(u'T')) || !number(2, h) || !expect(u':') || !number(2, mi) || !expect(u':') ||
      !number(2, s) || h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  if (expect(u'.')) {
    int n = 0;
    while (p < t.size() && t[p] >= u'0' && t[p] <= u'9') {
      // Digits after the ninth are passed over without rounding; nine digits still fit in 32 bits.
      if (n < 9) ns = ns * 10 + static_cast<uint32_t>(t[p] - u'0'), ++n;
      ++p;
    }
    if (n == 0) return std::nullopt;
    // Brings a short fraction to nanoseconds: ".12" is read as 12 with n at 2, and seven
    // multiplications make it 120000000.
    for (; n < 9; ++n) ns *= 10;
  }
  if (kind == FetchKind::TimestampText) {
    if (p != t.size()) return std::nullopt;
    return DateTimeText(y, mo, d, h, mi, s, ns, fractionDigits);
  }
  while (p < t.size() && t[p] == u' ') ++p;
  // The offset is mandatory for this kind; a text without one cannot be placed in time and is
  // refused.
  if (p >= t.size() || (t[p] != u'+' && t[p] != u'-')) return std::nullopt;
  const bool negative = t[p++] == u'-';
  // Hours of the offset go up to 14, the range SQL Server allows, and nothing may follow the
  // minutes.
  if (!number(2, oh) || !expect(u':') || !number(2, om) || p != t.size() || oh > 14 || om > 59) return std::nullopt;
  // The sign applies to hours and minutes together: "-03:30" gives 210 and then -210, the form
  // DateTimeOffsetText expects.
  const int offset = (oh * 60 + om) * (negative ? -1 : 1);
  return DateTimeOffsetText(y, mo, d, h, mi, s, ns, fractionDigits, offset);
}

// Long values come in pieces; the piece size grows so a value of many
// megabytes takes few calls. Nothing is sized from the column description.
void ColumnReader::ReadWide(SQLUSMALLINT col, Cell& cell) {
  cell.s.clear();
  // Counted in characters without the terminator that ODBC adds to each piece, which is why the
  // buffer holds one more.
  size_t chunk = 511;
  for (bool first = true;; first = false) {
    if (wbuf_.size() < chunk + 1) wbuf_.resize(chunk + 1);
    SQLLEN ind = 0;
    // The buffer length is in bytes: 512 characters are announced as 1024. Each further call for
    // the same column continues where the last one stopped.
    SQLRETURN rc = Check(SQLGetData(stmt_, col, SQL_C_WCHAR, wbuf_.data(), static_cast<SQLLEN>((chunk + 1) * 2), &ind),
                         SQL_HANDLE_STMT, stmt_, DB_E_ERRORSINCOMMAND, u"SQLGetData");
    // The earlier pieces already held the whole value.
    if (rc == SQL_NO_DATA) break;
    if (ind == SQL_NULL_DATA) {
      cell.null = true;
      return;
    }
    // The indicator tells how many bytes were left before this call, unless the driver cannot say.
    bool known = ind != SQL_NO_TOTAL && ind >= 0;
    size_t total = known ? static_cast<size_t>(ind) / 2 : 0;
    // A piece that was cut fills the buffer except for the terminator. For 3000 characters the
    // first call reports 6000 bytes, so 511 are taken and 3000 reserved; the second has room for
    // 4088, reports 2489 left and ends the loop.
    size_t got = known && total <= chunk ? total : chunk;
    if (first && known && total > chunk) cell.s.reserve(total);
    cell.s.append(wbuf_.data(), got);
    if (rc == SQL_SUCCESS || (known && total <= chunk)) break;
    // Pieces grow from 511 to 4088, 32704 and 261632 characters and then stay at 1048576, so the
    // buffer has an upper bound.
    chunk = std::min<size_t>(chunk * 8, size_t(1) << 20);
  }
  // Reached for an empty text too, which thereby stays distinct from NULL.
  cell.null = false;
}

// Works like ReadWide, but counts bytes and has no terminator to leave out, so a cut piece fills
// the whole buffer. For 5000 bytes the first call takes 1024 and the second, with room for 8192,
// the remaining 3976.
void ColumnReader::ReadBinary(SQLUSMALLINT col, Cell& cell) {
  cell.b.clear();
  size_t chunk = 1024;
  for (bool first = true;; first = false) {
    if (bbuf_.size() < chunk) bbuf_.resize(chunk);
    SQLLEN ind = 0;
    SQLRETURN rc = Check(SQLGetData(stmt_, col, SQL_C_BINARY, bbuf_.data(), static_cast<SQLLEN>(chunk), &ind),
                         SQL_HANDLE_STMT, stmt_, DB_E_ERRORSINCOMMAND, u"SQLGetData");
    if (rc == SQL_NO_DATA) break;
    if (ind == SQL_NULL_DATA) {
      cell.null = true;
      return;
    }
    bool known = ind != SQL_NO_TOTAL && ind >= 0;
    size_t total = known ? static_cast<size_t>(ind) : 0;
    size_t got = known && total <= chunk ? total : chunk;
    if (first && known && total > chunk) cell.b.reserve(total);
    cell.b.insert(cell.b.end(), bbuf_.begin(), bbuf_.begin() + static_cast<std::ptrdiff_t>(got));
    if (rc == SQL_SUCCESS || (known && total <= chunk)) break;
    // Grows from 1024 by eights and stays at 2097152 bytes.
    chunk = std::min<size_t>(chunk * 8, size_t(2) << 20);
  }
  cell.null = false;
}

// The kind must be that of the plan the cell was read with. NULL is tested first, because the
// other members mean nothing then.
Variant CellToVariant(CellKind kind, const Cell& c) {
  if (c.null) return Variant::Null();
  switch (kind) {
    case CellKind::UI1:
      // A driver can deliver more than the declared type holds. Such a value is widened instead of
      // cut, so 300 in a one-byte column becomes an I8 and the variant's type then differs from
      // the column's.
      return c.i >= 0 && c.i <= 255 ? Variant::UI1(static_cast<uint8_t>(c.i)) : Variant::I8(c.i);
    case CellKind::I2:
      return c.i >= INT16_MIN && c.i <= INT16_MAX ? Variant::I2(static_cast<int16_t>(c.i)) : Variant::I8(c.i);
    case CellKind::I4:
      return c.i >= INT32_MIN && c.i <= INT32_MAX ? Variant::I4(static_cast<int32_t>(c.i)) : Variant::I8(c.i);
    case CellKind::I8: return Variant::I8(c.i);
    case CellKind::Bool: return Variant::Bool(c.i != 0);
    case CellKind::R4: return Variant::R4(static_cast<float>(c.d));
    case CellKind::R8: return Variant::R8(c.d);
    case CellKind::Cy: return Variant::Cy(c.i);
    case CellKind::Date: return Variant::Date(c.d);
    case CellKind::Decimal: return Variant::Decimal(c.s);
    case CellKind::Text: return Variant::Bstr(c.s);
    case CellKind::Bytes: return Variant::Bytes(c.b);
  }
  return Variant::Null();
}

// Gives the same value as CellToVariant but swaps long contents instead of copying them.
// Afterwards the cell holds what the variant had before, so it must be read anew before use; the
// swapped buffers let later rows reuse their memory.
void MoveCellInto(Variant& out, CellKind kind, Cell& cell) {
  if (!cell.null && (kind == CellKind::Text || kind == CellKind::Decimal)) {
    const VARTYPE vt = kind == CellKind::Text ? VT_BSTR : VT_DECIMAL;
    // The variant from an earlier row may be NULL or of another type; it must first have the right
    // type before its text is swapped in.
    if (out.vt() != vt) out = vt == VT_BSTR ? Variant::Bstr({}) : Variant::Decimal({});
    out.MutableText().swap(cell.s);
  } else if (!cell.null && kind == CellKind::Bytes) {
    if (out.vt() != (VT_ARRAY | VT_UI1)) out = Variant::Bytes({});
    out.MutableBytes().swap(cell.b);
  } else {
    out = CellToVariant(kind, cell);
  }
}

// Reads plain decimal text into units of 1/10000, rounding half away from zero. "-1.23456"
// collects 12345, the 6 rounds it to 12346, and the result is -12346. Group separators, exponents
// and blanks are refused, and scaled stays untouched whenever the result is false.
bool ParseCurrency(KRStringView text, int64_t& scaled) {
  size_t p = 0;
  bool neg = false;
  if (p < text.size() && (text[p] == u'-' || text[p] == u'+')) neg = text[p++] == u'-';
  uint64_t v = 0;
  int digits = 0, frac = 0;
  bool point = false, roundUp = false, any = false;
  for (; p < text.size(); ++p) {
    char16_t c = text[p];
    // A second point does not match here and fails the digit test below.
    if (c == u'.' && !point) {
      point = true;
      continue;
    }
    if (c < u'0' || c > u'9') return false;
    any = true;
    if (point) {
      if (frac == 4) {
        // The first surplus digit alone decides: 1.00005 rounds up, 1.00004999 does not.
        if (digits == 0) roundUp = c >= u'5';
        ++digits;  // later fraction digits only decide the rounding
        continue;
      }
      ++frac;
    }
    // Tested before multiplying, since ten times v plus a digit up to 9 must still fit in 64 bits.
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<unsigned>(c - u'0');
  }
  // Refuses an empty text, a lone sign and a lone point.
  if (!any) return false;
  // Pads missing fraction digits: "12.5" is collected as 125 with one digit, and three
  // multiplications give 125000.
  for (; frac < 4; ++frac) {
    if (v > (UINT64_MAX - 9) / 10) return false;
    v *= 10;
  }
  if (roundUp) ++v;
  // The negative side reaches one further than the positive. Rounding has to come before this
  // test, as it can push a value over the limit.
  const uint64_t limit = neg ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  if (v > limit) return false;
  // A magnitude of 2 to the 63rd does not fit in int64_t before its sign is applied, so that value
  // is given directly.
  scaled = neg ? (v == (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(v)) : static_cast<int64_t>(v);
  return true;
}

// Uses the variant's own conversion, so the text is the same as a currency value gives when it is
// changed to text elsewhere.
KRString CurrencyText(int64_t scaled) {
  Variant v = Variant::Cy(scaled);
  v.ChangeTypeToText();
  return v.Text();
}

}  // namespace kr::odbc
