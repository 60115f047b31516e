/*
 * Checks how a variant becomes the text of a T-SQL literal. Small builders make variants from wide
 * text, narrow text or bytes, and a table of cases passes each one through MakeSQLValue with a
 * column type name and compares the whole result. The variant's own data type picks the rule for
 * numbers and dates, while the column type decides the N prefix and the geometry rewriting.
 * Separate tests cover texts that must end in an exception, the variant staying as it was, and the
 * number check by itself.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "frame/KRMSSQLException.h"
#include "frame/KRSQLValue.h"

namespace {

// The text may be null. The cases use that for a value without data, which comes out as '' for a
// string or a date and as an empty text for a number.
CKRVariant Wide(const char16_t* text, DataTypes type) {
  CKRVariant v;
  v.SetText(text, type);
  return v;
}

// Goes through the narrow overload, so the variant holds single bytes (its character set reads
// CS_ASCII) and MakeSQLValue has to widen them for its result.
CKRVariant Narrow(const char* text, DataTypes type) {
  CKRVariant v;
  v.SetText(text, type);
  return v;
}

CKRVariant Bytes(std::string bytes) {
  CKRVariant v;
  // The length comes from size() and not from a terminating zero, so bytes after a 0x00 are kept:
  // 00 AB 10 FF is written as 0x00ab10ff.
  v.SetData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), DT_BINARY);
  return v;
}

// The variant is built by a function that the test body calls, not when the cases are registered.
// It is a plain function pointer, so the lambdas in the table cannot capture anything.
struct LiteralCase {
  const char* name;
  CKRVariant (*value)();
  const char16_t* type;
  const char16_t* expected;
};

// Parameters print as their case names, never as raw bytes.
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

class MakeSQLValueLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(MakeSQLValueLiteral, Writes) {
  const LiteralCase& c = GetParam();
  CKRVariant v = c.value();
  // The whole text is compared, letter case included: hex digits come out in lower case, geometry
  // words in upper case, and GetDate() as it was given.
  EXPECT_EQ(KRString(c.expected), MakeSQLValue(v, c.type));
}

// Geometry shows the longest rewriting. " point m (1 2 3) " is trimmed and put in upper case, the
// M is dropped, and NULL is set in as the missing Z before the measure, which gives 'POINT (1 2
// NULL 3)'. A ZM point already has its Z and gets no NULL. The type name must match as a whole, in
// any letter case, so NVARCHAR(50) earns no N prefix.
INSTANTIATE_TEST_SUITE_P(
    Rules, MakeSQLValueLiteral,
    ::testing::Values(
        LiteralCase{"binary_bytes", [] { return Bytes(std::string("\x00\xAB\x10\xFF", 4)); }, u"varbinary",
                    u"0x00ab10ff"},
        LiteralCase{"binary_empty", [] { return Bytes(""); }, u"varbinary", u"0x"},
        LiteralCase{"binary_null", [] { return Narrow(nullptr, DT_BINARY); }, u"image", u"0x"},
        LiteralCase{"nvarchar_quote_doubled", [] { return Wide(u"O'Brien", DT_STRING); }, u"nvarchar",
                    u"N'O''Brien'"},
        LiteralCase{"nchar_upper", [] { return Wide(u"x", DT_STRING); }, u"NCHAR", u"N'x'"},
        LiteralCase{"ntext_mixed_case", [] { return Wide(u"x", DT_STRING); }, u"nText", u"N'x'"},
        LiteralCase{"varchar", [] { return Wide(u"O'Brien", DT_STRING); }, u"VARCHAR", u"'O''Brien'"},
        LiteralCase{"type_compared_as_a_whole", [] { return Wide(u"x", DT_STRING); }, u"NVARCHAR(50)", u"'x'"},
        LiteralCase{"text_NULL_is_its_literal", [] { return Wide(u"NULL", DT_STRING); }, u"varchar", u"'NULL'"},
        LiteralCase{"text_NULL_is_its_literal_unicode", [] { return Wide(u"NULL", DT_STRING); }, u"nvarchar",
                    u"N'NULL'"},
        LiteralCase{"text_NULL_is_its_literal_ntext", [] { return Wide(u"NULL", DT_STRING); }, u"ntext", u"N'NULL'"},
        LiteralCase{"text_null_lower_stays", [] { return Wide(u"null", DT_STRING); }, u"varchar", u"'null'"},
        LiteralCase{"null_string", [] { return Wide(nullptr, DT_STRING); }, u"varchar", u"''"},
        LiteralCase{"narrow_string_widened", [] { return Narrow("a'b", DT_STRING); }, u"char", u"'a''b'"},
        LiteralCase{"number_comma", [] { return Narrow("3,14", DT_NUMBER); }, u"float", u"3.14"},
        LiteralCase{"number_trimmed", [] { return Wide(u" -12.5e-3 ", DT_NUMBER); }, u"float", u"-12.5e-3"},
        LiteralCase{"number_plain", [] { return Wide(u"+42", DT_NUMBER); }, u"int", u"+42"},
        LiteralCase{"number_leading_point", [] { return Wide(u".5", DT_NUMBER); }, u"decimal", u".5"},
        LiteralCase{"number_trailing_point", [] { return Wide(u"5.", DT_NUMBER); }, u"decimal", u"5."},
        LiteralCase{"boolean", [] { return Narrow("1", DT_BOOLEAN); }, u"bit", u"1"},
        LiteralCase{"null_number", [] { return Wide(nullptr, DT_NUMBER); }, u"int", u""},
        LiteralCase{"null_boolean", [] { return Wide(nullptr, DT_BOOLEAN); }, u"bit", u""},
        LiteralCase{"date_getdate", [] { return Wide(u"GetDate()", DT_DATETIME); }, u"datetime", u"GetDate()"},
        LiteralCase{"date_current_timestamp", [] { return Wide(u"current_timestamp", DT_DATETIME); }, u"datetime",
                    u"current_timestamp"},
        // Dates in the form the server reads alike under every DATEFORMAT and language.
        LiteralCase{"date_quoted", [] { return Narrow("2020-01-02 03:04:05", DT_DATETIME); }, u"datetime",
                    u"'2020-01-02T03:04:05'"},
        LiteralCase{"date_with_fraction", [] { return Narrow("2020-01-02 03:04:05.1234567", DT_DATETIME); },
                    u"datetime2", u"'2020-01-02T03:04:05.1234567'"},
        LiteralCase{"date_with_offset", [] { return Narrow("2020-1-2 3:04:05.5 +02:00", DT_DATETIME); },
                    u"datetimeoffset", u"'2020-01-02T03:04:05.5+02:00'"},
        LiteralCase{"date_without_seconds", [] { return Narrow("2020-01-02T03:04", DT_DATETIME); }, u"datetime",
                    u"'2020-01-02T03:04:00'"},
        LiteralCase{"day_alone", [] { return Narrow("2020-01-02", DT_DATETIME); }, u"date", u"'20200102'"},
        LiteralCase{"time_alone", [] { return Narrow("03:04:05", DT_DATETIME); }, u"time", u"'03:04:05'"},
        LiteralCase{"not_a_date_stays", [] { return Narrow("2020-13-02 03:04:05", DT_DATETIME); }, u"datetime",
                    u"'2020-13-02 03:04:05'"},
        LiteralCase{"date_quote_doubled", [] { return Wide(u"2020'--", DT_DATETIME); }, u"datetime", u"'2020''--'"},
        LiteralCase{"date_NULL_text", [] { return Wide(u"NULL", DT_DATETIME); }, u"datetime", u"''"},
        LiteralCase{"date_null", [] { return Wide(nullptr, DT_DATETIME); }, u"datetime", u"''"},
        LiteralCase{"undefined_uses_date_rule", [] { return Wide(u"getdate()", DT_UNDEFINED); }, u"int",
                    u"getdate()"},
        LiteralCase{"geometry_measure", [] { return Wide(u" point m (1 2 3) ", DT_STRING); }, u"geometry",
                    u"'POINT (1 2 NULL 3)'"},
        LiteralCase{"geometry_measure_exponent_kept", [] { return Wide(u"POINT M (1 2 1.5E-005)", DT_STRING); },
                    u"GEOMETRY", u"'POINT (1 2 NULL 1.5E-005)'"},
        LiteralCase{"geometry_plain", [] { return Wide(u" point (1 2) ", DT_STRING); }, u"geometry",
                    u"'POINT (1 2)'"},
        LiteralCase{"geometry_multipoint", [] { return Wide(u"MULTIPOINT(POINT M (1 2 3), POINT M (4 5 6))", DT_STRING); },
                    u"geometry", u"'MULTIPOINT(POINT (1 2 NULL 3), POINT (4 5 NULL 6))'"},
        // Every point of a measured geometry gets its empty Z.
        LiteralCase{"geometry_multipoint_measure_every_point",
                    [] { return Wide(u"MULTIPOINT M ((1 2 3),(4 5 6))", DT_STRING); }, u"geometry",
                    u"'MULTIPOINT ((1 2 NULL 3),(4 5 NULL 6))'"},
        LiteralCase{"geometry_point_measure_empty", [] { return Wide(u"POINT M EMPTY", DT_STRING); }, u"geometry",
                    u"'POINT EMPTY'"},
        LiteralCase{"geometry_linestring_in_collection_with_measured_point",
                    [] { return Wide(u"GEOMETRYCOLLECTION(POINT M (1 2 3), LINESTRING(1 2, 3 4))", DT_STRING); },
                    u"geometry", u"'GEOMETRYCOLLECTION(POINT (1 2 NULL 3), LINESTRING(1 2, 3 4))'"},
        LiteralCase{"geometry_zm_point_untouched", [] { return Wide(u"point zm (1 2 3 4)", DT_STRING); },
                    u"geometry", u"'POINT ZM (1 2 3 4)'"},
        LiteralCase{"geometry_quote_doubled", [] { return Wide(u"point m (1 2 'x')", DT_STRING); }, u"geometry",
                    u"'POINT (1 2 NULL ''X'')'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers are written without quotes, so a text has to be a number in full before it may enter a
// statement. Empty and blank texts are refused as well, unlike the null values in the table above.
TEST(MakeSQLValue, NumbersThatAreNotNumbersNeverReachTheStatement) {
  const char16_t* bad[] = {u"1; DROP TABLE t", u"", u"  ", u"abc", u"1.2.3", u"1,000.5", u"1e", u"e5", u"--1",
                           u"0x1F", u"NaN", u"Infinity", u"1 2", u"true", u"1)"};
  for (const char16_t* text : bad) {
    // Booleans follow the number rule, so "true" is refused for both types.
    for (DataTypes type : {DT_NUMBER, DT_BOOLEAN}) {
      CKRVariant v = Wide(text, type);
      try {
        KRString out = MakeSQLValue(v, u"int");
        // Records the failure without leaving the loop, so one run reports every text that was
        // wrongly accepted.
        ADD_FAILURE() << "accepted a text that is not a number, wrote " << kr::ToUtf8(out);
      } catch (const CKRMSSQLException& e) {
        // The message is read from a copy, which also shows that copying the exception keeps its
        // text.
        CKRMSSQLException copy(e);
        EXPECT_NE(KRString::npos, copy.GetErrString().find(u"not a number")) << kr::ToUtf8(text);
      }
    }
  }
}

// Widening the text, doubling the apostrophe and turning the comma into a point must happen on a
// copy: afterwards the variant still holds its narrow bytes and its character set.
TEST(MakeSQLValue, DoesNotChangeTheValuesData) {
  CKRVariant v = Narrow("O'Brien", DT_STRING);
  MakeSQLValue(v, u"nvarchar");
  EXPECT_EQ(std::string("O'Brien"), std::string(reinterpret_cast<const char*>(v.GetData())));
  EXPECT_EQ(CS_ASCII, v.GetCharSet());
  CKRVariant n = Narrow("3,14", DT_NUMBER);
  MakeSQLValue(n, u"float");
  EXPECT_EQ(std::string("3,14"), std::string(reinterpret_cast<const char*>(n.GetData())));
}

// A sign, blanks around the number, an exponent and either a point or a comma are allowed. Digits
// may be missing on one side of the point, as in "1.e+5" and ".0".
TEST(IsNumberText, AcceptsPlainDecimalNumbers) {
  for (const char16_t* good : {u"0", u"-1", u"+1.5", u"1,5", u" 2e10 ", u"2E-3", u"1.e+5", u".0"})
    EXPECT_TRUE(kr::IsNumberText(good)) << kr::ToUtf8(good);
  // At least one digit is required, an exponent needs digits after its sign, and a digit outside
  // ASCII, such as the Arabic one at the end, does not count.
  for (const char16_t* bad : {u"", u".", u"-", u"1e+", u"1.5.", u"١"}) EXPECT_FALSE(kr::IsNumberText(bad));
}

}  // namespace
