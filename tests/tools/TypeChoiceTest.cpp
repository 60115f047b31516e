/*
 * Checks which server type a column gets from its declared type, its role as a key and the values
 * seen in it. A table of cases drives the main test: the declaration is parsed into a
 * SourceColumn, the values go through Observe into a ColumnStats, and ChooseType decides from both
 * under the given options. The values must be observed before ChooseType is asked, since it sees
 * only the stats. Further tests put the user's type maps over the same route and check how doubles
 * are spelled as plain digits.
 */
#include <gtest/gtest.h>

#include "CopyTestSupport.h"
#include "TypeChoice.h"

namespace {

using kr::test::Int;
using kr::test::Real;
using kr::test::Text;

using krtool::ChooseType;
using krtool::ColumnStats;
using krtool::SourceColumn;
using krtool::SourceValue;

struct Case {
  const char* name;
  const char* declared;
  bool key;
  std::vector<SourceValue> values;
  bool modern;
  const char* target;  // "" keeps the library's conversion
  // A negative length skips the check of both length and scale. For DECIMAL, length is the count
  // of all digits.
  int length;
  int scale;
  bool fault;
};

// Shown by its name in test listings and failures.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ChoiceFromValues : public ::testing::TestWithParam<Case> {};

TEST_P(ChoiceFromValues, KeepsEveryValue) {
  const Case& c = GetParam();
  SourceColumn column;
  column.name = "c";
  krtool::ParseDeclaredType(c.declared, column);
  ColumnStats stats;
  for (const auto& v : c.values) krtool::Observe(stats, v);
  krtool::ChoiceOptions options;
  options.modern = c.modern;
  options.fitToData = true;
  krtool::TypeChoice choice = ChooseType(column, c.key, stats, options);
  EXPECT_EQ(choice.target, c.target);
  if (c.length >= 0) {
    EXPECT_EQ(choice.length, c.length);
    EXPECT_EQ(choice.scale, c.scale);
  }
  EXPECT_EQ(!choice.fault.empty(), c.fault) << choice.fault;
}

// One character more than NVARCHAR(450), whose 900 bytes are the most SQL Server takes in a
// clustered index key. Such a key must end in a fault.
const std::string kLongKey(451, 'x');

// DECIMAL sizes add the longest whole part to the longest fraction, even from different values:
// 1234 gives 4 and 0.125 gives 3, so length 7 and scale 3. For 0.0015 the zero before the point
// counts, so 5 and 4. The year 1700 lies before 1753, where DATETIME begins.
INSTANTIATE_TEST_SUITE_P(
    Columns, ChoiceFromValues,
    ::testing::Values(
        // 32.38 must not round to 32.
        Case{"NumericWithoutPrecision", "NUMERIC", false, {Real(32.38), Int(1234), Real(0.125)}, false, "DECIMAL", 7, 3, false},
        Case{"DecimalTooNarrowForItsValues", "DECIMAL(5,1)", false, {Real(1.25), Int(123456)}, false, "DECIMAL", 8, 2, false},
        Case{"DecimalThatHoldsItsValues", "DECIMAL(10,2)", false, {Real(4.95)}, false, "", -1, 0, false},
        Case{"NumbersBeyondDecimal", "NUMERIC", false, {Real(1e300)}, false, "FLOAT", -1, 0, false},
        Case{"ExponentBecomesDigits", "NUMERIC", false, {Real(1.5e-3)}, false, "DECIMAL", 5, 4, false},
        Case{"NumericHoldingText", "NUMERIC", false, {Text("n/a")}, false, "NVARCHAR(MAX)", -1, 0, false},
        Case{"TextKeyTakesItsLongestValue", "TEXT", true, {Text("tea"), Text("kitchen")}, false, "NVARCHAR", 7, 0, false},
        // Four-byte characters take two UTF-16 units.
        Case{"TextKeyCountsSurrogatePairs", "TEXT", true, {Text("\xF0\x9F\x8E\x89")}, false, "NVARCHAR", 2, 0, false},
        Case{"TextKeyTooLong", "TEXT", true, {Text(kLongKey)}, false, "", -1, 0, true},
        Case{"TextNotAKey", "TEXT", false, {Text("x")}, false, "", -1, 0, false},
        Case{"ModernLongText", "TEXT", false, {}, true, "NVARCHAR(MAX)", -1, 0, false},
        Case{"BooleanBecomesBit", "BOOLEAN", false, {Int(0), Int(1), Text("true")}, false, "BIT", -1, 0, false},
        Case{"BooleanHoldingOtherNumbers", "BOOLEAN", false, {Int(2)}, false, "", -1, 0, false},
        Case{"OldDatesNeedDatetime2", "DATETIME", false, {Text("1700-01-01 00:00:00")}, false, "DATETIME2", -1, 0, false},
        Case{"ModernDate", "DATE", false, {Text("2020-01-02")}, true, "DATE", -1, 0, false},
        Case{"ModernBlob", "BLOB", false, {}, true, "VARBINARY(MAX)", -1, 0, false},
        Case{"UntypedColumnHoldingText", "", false, {Text("a"), Int(3)}, false, "NVARCHAR(MAX)", -1, 0, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ChoiceOfTheUser, MapsWinOverTheDefaultsButNotOverKeys) {
  SourceColumn text;
  krtool::ParseDeclaredType("TEXT", text);
  krtool::ChoiceOptions options = kr::test::FittedClassic();
  options.maps["TEXT"] = "NVARCHAR(MAX)";
  options.maps["NUMERIC"] = "decimal(18, 4)";
  ColumnStats stats;
  krtool::Observe(stats, Text("abc"));
  EXPECT_EQ(ChooseType(text, false, stats, options).target, "NVARCHAR(MAX)");
  // The same map is passed over for a key, as SQL Server takes no NVARCHAR(MAX) column as an index
  // key.
  EXPECT_EQ(ChooseType(text, true, stats, options).target, "NVARCHAR");

  SourceColumn numeric;
  krtool::ParseDeclaredType("NUMERIC", numeric);
  // Empty stats show that 18 and 4 come from the map alone, whose text may be in lower case and
  // hold a blank.
  auto choice = ChooseType(numeric, false, ColumnStats{}, options);
  EXPECT_EQ(choice.target, "DECIMAL");
  EXPECT_EQ(choice.length, 18);
  EXPECT_EQ(choice.scale, 4);

  // DECIMAL without sizes holds the values, never rounds 32.38 to 32.
  options.maps["NUMERIC"] = "DECIMAL";
  ColumnStats values;
  krtool::Observe(values, Real(32.38));
  choice = ChooseType(numeric, false, values, options);
  EXPECT_EQ(choice.length, 4);
  EXPECT_EQ(choice.scale, 2);
}

TEST(PlainDecimal, SpellsOutExponents) {
  // The digits are the shortest that read back as the same double: 32.38 stays short, while 0.1 +
  // 0.2 needs seventeen.
  EXPECT_EQ(krtool::PlainDecimal(32.38), "32.38");
  EXPECT_EQ(krtool::PlainDecimal(1.5e-3), "0.0015");
  EXPECT_EQ(krtool::PlainDecimal(-2.5e-7), "-0.00000025");
  EXPECT_EQ(krtool::PlainDecimal(1e21), "1000000000000000000000");
  EXPECT_EQ(krtool::PlainDecimal(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
