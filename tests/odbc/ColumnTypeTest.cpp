/*
 * Checks how a column reported by the driver is mapped to a field type and a value type, and how
 * money text becomes a scaled integer. The first test feeds each row of kTypes through
 * MapColumnType and then CellToVariant, so the kind chosen by the first call decides the variant
 * type given by the second. The second test exercises ParseCurrency and CurrencyText directly.
 */
#include <gtest/gtest.h>

#include "connection/odbc/OdbcColumnReader.h"

namespace {

using namespace kr::ado;
using kr::odbc::CellKind;
using kr::odbc::ColumnPlan;

struct TypeCase {
  SQLSMALLINT sqlType;
  // Needed beside sqlType because one SQL type serves several server types: SQL_DECIMAL becomes
  // VT_DECIMAL for decimal but VT_CY for money.
  const char16_t* typeName;
  // A size of 0 turns varchar, nvarchar and varbinary into their long forms; varchar with 50 stays
  // adVarChar.
  SQLULEN size;
  VARTYPE vt;       // of a value
  int32_t adoType;  // of the field
  bool isLong;
};

// What the SQL Server drivers report for each server type, and what the
// fields and values become.
const TypeCase kTypes[] = {
    {SQL_TINYINT, u"tinyint", 3, VT_UI1, adUnsignedTinyInt, false},
    {SQL_SMALLINT, u"smallint", 5, VT_I2, adSmallInt, false},
    {SQL_INTEGER, u"int", 10, VT_I4, adInteger, false},
    {SQL_BIGINT, u"bigint", 19, VT_I8, adBigInt, false},
    {SQL_BIT, u"bit", 1, VT_BOOL, adBoolean, false},
    {SQL_REAL, u"real", 24, VT_R4, adSingle, false},
    {SQL_FLOAT, u"float", 53, VT_R8, adDouble, false},
    {SQL_DECIMAL, u"decimal", 18, VT_DECIMAL, adNumeric, false},
    {SQL_NUMERIC, u"numeric", 10, VT_DECIMAL, adNumeric, false},
    {SQL_DECIMAL, u"money", 19, VT_CY, adCurrency, false},
    {SQL_DECIMAL, u"smallmoney", 10, VT_CY, adCurrency, false},
    {SQL_TYPE_TIMESTAMP, u"datetime", 23, VT_DATE, adDBTimeStamp, false},
    {SQL_TYPE_TIMESTAMP, u"smalldatetime", 16, VT_DATE, adDBTimeStamp, false},
    {SQL_TYPE_TIMESTAMP, u"datetime2", 27, VT_BSTR, adVarWChar, false},
    {SQL_TYPE_DATE, u"date", 10, VT_BSTR, adVarWChar, false},
    {-154, u"time", 16, VT_BSTR, adVarWChar, false},
    {-155, u"datetimeoffset", 34, VT_BSTR, adVarWChar, false},
    {SQL_CHAR, u"char", 10, VT_BSTR, adChar, false},
    {SQL_VARCHAR, u"varchar", 50, VT_BSTR, adVarChar, false},
    {SQL_VARCHAR, u"varchar", 0, VT_BSTR, adLongVarChar, true},
    {SQL_LONGVARCHAR, u"text", 2147483647, VT_BSTR, adLongVarChar, true},
    {SQL_WCHAR, u"nchar", 10, VT_BSTR, adWChar, false},
    {SQL_WVARCHAR, u"nvarchar", 4000, VT_BSTR, adVarWChar, false},
    {SQL_WVARCHAR, u"nvarchar", 0, VT_BSTR, adLongVarWChar, true},
    {SQL_WLONGVARCHAR, u"ntext", 1073741823, VT_BSTR, adLongVarWChar, true},
    {-152, u"xml", 0, VT_BSTR, adLongVarWChar, true},
    {SQL_BINARY, u"binary", 8, VT_ARRAY | VT_UI1, adBinary, false},
    {SQL_BINARY, u"timestamp", 8, VT_ARRAY | VT_UI1, adBinary, false},
    {SQL_VARBINARY, u"varbinary", 0, VT_ARRAY | VT_UI1, adLongVarBinary, true},
    {SQL_LONGVARBINARY, u"image", 2147483647, VT_ARRAY | VT_UI1, adLongVarBinary, true},
    {SQL_GUID, u"uniqueidentifier", 36, VT_BSTR, adGUID, false},
};

// MapColumnType works in place: it reads the three values set on the plan and fills in kind,
// info.type and isLong, so they must be set before the call.
TEST(ColumnTypes, EachServerTypeGetsItsProvidersVariantType) {
  for (const auto& t : kTypes) {
    ColumnPlan p;
    p.sqlType = t.sqlType;
    p.typeName = t.typeName;
    p.columnSize = t.size;
    kr::odbc::MapColumnType(p);
    kr::odbc::Cell c;
    // The expected type is that of a value, so the cell must not count as NULL.
    c.null = false;
    EXPECT_EQ(kr::odbc::CellToVariant(p.kind, c).vt(), t.vt) << kr::ToUtf8(t.typeName);
    EXPECT_EQ(p.info.type, t.adoType) << kr::ToUtf8(t.typeName);
    EXPECT_EQ(p.isLong, t.isLong) << kr::ToUtf8(t.typeName);
  }
}

// The scaled value is the amount times 10000, so -12.34 gives -123400. A fifth decimal is rounded:
// 1.00005 is 10000.5 units and gives 10001. The negative range reaches one unit further than the
// positive one, hence the same digits pass with a minus and are refused without.
TEST(ColumnTypes, MoneyIsReadExactlyFromItsText) {
  struct M {
    const char16_t* text;
    bool ok;
    int64_t scaled;
  } cases[] = {
      {u"922337203685477.5807", true, INT64_MAX},
      {u"-922337203685477.5808", true, INT64_MIN},
      {u"922337203685477.5808", false, 0},
      {u"0.1", true, 1000},
      {u"-12.34", true, -123400},
      {u"1.00005", true, 10001},
      {u"7", true, 70000},
      {u"", false, 0},
      {u"1e3", false, 0},
      {u"1.2.3", false, 0},
  };
  for (const auto& m : cases) {
    int64_t v = 0;
    EXPECT_EQ(kr::odbc::ParseCurrency(m.text, v), m.ok) << kr::ToUtf8(m.text);
    // For refused text only the return value is checked; the 0 in those rows is a filler.
    if (m.ok) {
      EXPECT_EQ(v, m.scaled) << kr::ToUtf8(m.text);
    }
  }
  // The way back drops trailing zeros: -12.3400 is written as -12.34.
  EXPECT_EQ(kr::odbc::CurrencyText(-123400), u"-12.34");
}

}  // namespace
