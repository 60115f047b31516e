/*
 * Checks how ADO variants become the program's own variant type. A table of cases goes through one
 * parameterised test that compares null state, type, character set and stored bytes; most rows pin
 * an exact text. Separate tests then read floating-point texts back as numbers and confirm the
 * type given to a null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "connection/KRValueConversion.h"

namespace {

using kr::ado::Variant;

// One input and the four properties expected of its conversion. Null state and text are separate
// fields because an empty string or byte array is a value, not a null.
struct ConversionCase {
  const char* name;
  // A function instead of a ready value, so the variant is built when the test runs and not while
  // the table is registered. The lambdas must stay without captures to convert to this pointer
  // type.
  Variant (*value)();
  bool isNull;
  std::string text;  // UTF-8 of the expected text (or the bytes for DT_BINARY)
  DataTypes type;
  // Tells how the stored bytes are to be read. It does not follow from the type: integers are
  // DT_NUMBER in ASCII, while R4, R8 and decimal are DT_NUMBER in Unicode.
  CharSets charset;
};

// Brings both storage forms to one comparable string. Used for rows that expect a value, not for
// those that expect null.
std::string Stored(const CKRVariant& v) {
  uint32_t n = 0;
  const unsigned char* p = v.GetData(&n);
  // The reported size is in bytes and a UTF-16 unit takes two: "-12.50" is stored as 12 bytes, so
  // 6 units are read.
  if (v.GetCharSet() == CS_UNICODE) return kr::ToUtf8(KRStringView(reinterpret_cast<const char16_t*>(p), n / 2));
  // The explicit length keeps zero bytes, which the binary row {0, 1, 0xFF} depends on.
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Parameters print as their case names, never as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ValueToVariantRow : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ValueToVariantRow, Converts) {
  const ConversionCase& c = GetParam();
  CKRVariant v = kr::ValueToVariant(c.value());
  EXPECT_EQ(c.isNull, v.IsNull());
  EXPECT_EQ(c.type, v.GetType());
  EXPECT_EQ(c.charset, v.GetCharSet());
  // A null has no text to compare, so such rows stop at type and character set.
  if (!c.isNull) {
    EXPECT_EQ(c.text, Stored(v));
  }
}

// Builds a date from calendar parts, so that the ordinary date row does not need a day number
// worked out by hand.
Variant DateOf(int y, int mo, int d, int h, int mi, int s) {
  kr::ado::DateParts p;
  p.year = y; p.month = mo; p.day = d; p.hour = h; p.minute = mi; p.second = s;
  return Variant::Date(kr::ado::DateFromParts(p));
}

// Currency is an integer in ten-thousandths printed with six decimals: 125000 gives 12.500000, and
// -5 gives -0.000500, keeping its sign although the whole part is zero. The largest value has more
// digits than a double can hold, so that row fails if the conversion goes through floating point.
// In a date the fraction is a time of day even below zero: -1.25 is one day before 1899-12-30, at
// 06:00. Booleans become the texts 1 and 0, typed as strings.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueToVariantRow,
    ::testing::Values(
        ConversionCase{"empty", [] { return Variant(); }, true, "", DT_BINARY, CS_ASCII},
        ConversionCase{"null", [] { return Variant::Null(); }, true, "", DT_BINARY, CS_ASCII},
        ConversionCase{"i2", [] { return Variant::I2(-32768); }, false, "-32768", DT_NUMBER, CS_ASCII},
        ConversionCase{"i4", [] { return Variant::I4(2147483647); }, false, "2147483647", DT_NUMBER, CS_ASCII},
        ConversionCase{"i1_negative", [] { return Variant::I1(-5); }, false, "-5", DT_NUMBER, CS_ASCII},
        ConversionCase{"ui1", [] { return Variant::UI1(200); }, false, "200", DT_NUMBER, CS_ASCII},
        ConversionCase{"ui2", [] { return Variant::UI2(65535); }, false, "65535", DT_NUMBER, CS_ASCII},
        ConversionCase{"ui4", [] { return Variant::UI4(4000000000u); }, false, "4000000000", DT_NUMBER, CS_ASCII},
        ConversionCase{"i8", [] { return Variant::I8(5000000000LL); }, false, "5000000000", DT_NUMBER, CS_ASCII},
        ConversionCase{"i8_minus_one", [] { return Variant::I8(-1); }, false, "-1", DT_NUMBER, CS_ASCII},
        ConversionCase{"i8_min", [] { return Variant::I8(std::numeric_limits<int64_t>::min()); }, false,
                       "-9223372036854775808", DT_NUMBER, CS_ASCII},
        ConversionCase{"ui8_max", [] { return Variant::UI8(std::numeric_limits<uint64_t>::max()); }, false,
                       "18446744073709551615", DT_NUMBER, CS_ASCII},
        ConversionCase{"r8_one_and_a_half", [] { return Variant::R8(1.5); }, false, "1.5", DT_NUMBER, CS_UNICODE},
        ConversionCase{"r8_small", [] { return Variant::R8(1e-10); }, false, "1e-10", DT_NUMBER, CS_UNICODE},
        ConversionCase{"r4", [] { return Variant::R4(0.1f); }, false, "0.1", DT_NUMBER, CS_UNICODE},
        ConversionCase{"cy", [] { return Variant::Cy(125000); }, false, "12.500000", DT_NUMBER, CS_ASCII},
        ConversionCase{"cy_negative_fraction", [] { return Variant::Cy(-5); }, false, "-0.000500", DT_NUMBER,
                       CS_ASCII},
        ConversionCase{"cy_largest_is_exact", [] { return Variant::Cy(std::numeric_limits<int64_t>::max()); }, false,
                       "922337203685477.580700", DT_NUMBER, CS_ASCII},
        ConversionCase{"date", [] { return DateOf(2021, 3, 5, 14, 7, 9); }, false, "2021-03-05 14:07:09",
                       DT_DATETIME, CS_ASCII},
        // A time that rounds up to midnight is the next day, before 1899-12-30 as after it.
        ConversionCase{"date_rounded_to_midnight", [] { return Variant::Date(1.9999999999); }, false,
                       "1900-01-01 00:00:00", DT_DATETIME, CS_ASCII},
        ConversionCase{"date_before_1899_12_30_rounded_to_midnight", [] { return Variant::Date(-1.9999999999); },
                       false, "1899-12-30 00:00:00", DT_DATETIME, CS_ASCII},
        ConversionCase{"date_before_1899_12_30", [] { return Variant::Date(-1.25); }, false, "1899-12-29 06:00:00",
                       DT_DATETIME, CS_ASCII},
        ConversionCase{"date_invalid", [] { return Variant::Date(1e12); }, false, "Invalid DateTime", DT_DATETIME,
                       CS_ASCII},
        ConversionCase{"bstr", [] { return Variant::Bstr(u"Grüße \U0001F600"); }, false, "Grüße \U0001F600",
                       DT_STRING, CS_UNICODE},
        ConversionCase{"bstr_empty", [] { return Variant::Bstr(u""); }, false, "", DT_STRING, CS_UNICODE},
        ConversionCase{"error", [] { return Variant::Error(0x80020004); }, false, "0", DT_NUMBER, CS_ASCII},
        ConversionCase{"bool_true", [] { return Variant::Bool(true); }, false, "1", DT_STRING, CS_ASCII},
        ConversionCase{"bool_false", [] { return Variant::Bool(false); }, false, "0", DT_STRING, CS_ASCII},
        ConversionCase{"decimal", [] { return Variant::Decimal(u"-12.50"); }, false, "-12.50", DT_NUMBER,
                       CS_UNICODE},
        ConversionCase{"bytes", [] { return Variant::Bytes({0, 1, 0xFF}); }, false, std::string("\0\1\xFF", 3),
                       DT_BINARY, CS_ASCII},
        ConversionCase{"bytes_empty_is_not_null", [] { return Variant::Bytes({}); }, false, "", DT_BINARY, CS_ASCII}),
    [](const auto& info) { return std::string(info.param.name); });

// The comparisons are exact, not approximate, so the text must carry enough digits to restore the
// same bits. The doubles include the smallest denormal and the largest finite value, where short
// formatting would fail first.
TEST(ValueToVariant, FloatingPointTextsReadBackAsTheSameNumber) {
  const double doubles[] = {1.5, -0.1, 1e-10, 6.02214076e23, std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(), 123456.789};
  for (double d : doubles) {
    CKRVariant v = kr::ValueToVariant(Variant::R8(d));
    EXPECT_EQ(d, v.GetDouble());
  }
  const float floats[] = {1.5f, -0.1f, 1e-10f, 3.4028235e38f, 16777217.0f, 0.3f};
  // Floats have their own loop because their text is sized for single precision: 0.1f is stored as
  // "0.1", which read as a double is a different number from the float widened to double.
  for (float f : floats) {
    CKRVariant v = kr::ValueToVariant(Variant::R4(f));
    // Read at single precision, as the column holds it.
    EXPECT_EQ(f, v.GetFloat());
  }
}

// The type of a null says nothing about its column: even for a numeric column it is DT_BINARY, so
// code that needs the column type has to get it elsewhere.
TEST(ValueToVariant, TheNullOfEveryColumnIsANullBinary) {
  CKRVariant v = kr::ValueToVariant(Variant::Null());
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(DT_BINARY, v.GetType());
}

}  // namespace
