// A prepared bulk statement keeps its parameters from batch to batch and
// writes each value into the parameter's own text: what a parameter carries
// must be the value of its batch alone, whatever the one before it held (a
// longer text, a NULL, an empty text, another kind of text).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/KRMSSQLRecordsetValues.h"
#include "data/RecordsetFixture.h"
#include "model/KRFieldInfo.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

// One value handed in and what its parameter must carry.
struct Step {
  const char16_t* given;  // nullptr: NULL
  bool narrow;            // given as narrow (ASCII) text rather than UTF-16
  kr::ado::VARTYPE vt;
  const char16_t* sent;   // the parameter's text (VT_BSTR, VT_DECIMAL) or "1"/"0" (VT_BOOL)
  // Counted in characters. Number texts expect 20, NULL and empty texts 10 and a bit 1; any other
  // text expects its own length.
  int32_t size;
};

struct ReuseCase {
  const char* name;
  Col column;
  // The order is part of the case: a long value comes early so that anything left of it would show
  // in the shorter, empty or NULL values after it.
  std::vector<Step> steps;  // one batch each, in this order
  // Zero means that precision and scale are not checked for this case.
  uint8_t precision = 0;    // expected on every step when given (exact numbers)
  uint8_t scale = 0;
};

void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

using kr::ado::VT_BOOL;
using kr::ado::VT_BSTR;
using kr::ado::VT_DECIMAL;
using kr::ado::VT_NULL;

// Sends the steps of one case as successive bulk updates through the same cursor, so the
// parameters of one batch are there to be used again by the next.
class RecordsetReusedParameterTest : public RecordsetTest, public ::testing::WithParamInterface<ReuseCase> {
 protected:
  // One batch of two rows: the key, and the value of the step in the column.
  void Batch(int id, const Step& step) {
    // Fresh cells for each batch, so nothing of the previous step can remain on the input side and
    // blur what the parameters show.
    rows.assign(2, std::vector<CKRVariant>(2));
    CKRBulkRowList list;
    for (int r = 0; r < 2; ++r) {
      cursor.AddBulk(rows[r].data());
      // Keys never repeat between batches: batch 1 uses 2 and 3, batch 2 uses 4 and 5.
      rows[r][0].SetText(std::to_string(id * 2 + r).c_str(), DT_NUMBER);
      // A null step leaves the cell untouched, and a fresh cell counts as NULL. An empty text is
      // set explicitly, because text columns must tell the two apart.
      if (step.given != nullptr) {
        if (step.narrow) {
          std::string narrow;
          // Copies unit by unit, which is right only for ASCII. Steps with other letters are
          // therefore given as UTF-16.
          for (const char16_t* p = step.given; *p; ++p) narrow += static_cast<char>(*p);
          rows[r][1].SetText(narrow.c_str(), DT_STRING);
        } else {
          rows[r][1].SetText(step.given, DT_STRING);
        }
      }
      list.push_back(rows[r].data());
    }
    // Both columns are marked before each batch; with two rows that makes the four parameters the
    // test counts.
    for (int c = 0; c < 2; ++c) table.GetField(c)->GetFieldInfo()->SetSelected(1);
    // The two calls report success differently: 0 here, but 1 from Update.
    ASSERT_EQ(cursor.SetBulkRows(list), 0);
    ASSERT_EQ(cursor.Update(1), 1);
    cursor.ClearBulkRows();
  }
  // The cursor works on raw pointers into these cells, so they have to stay in place through
  // Update. As a member they outlive the local list, and the next batch replaces them only after
  // ClearBulkRows has run.
  std::vector<std::vector<CKRVariant>> rows;
};

TEST_P(RecordsetReusedParameterTest, EachBatchCarriesItsOwnValuesAlone) {
  const ReuseCase& c = GetParam();
  OpenTable(u"R", {{u"Id", u"int"}, c.column});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  // Drops what Create sent, so that statement s in the log belongs to step s.
  server.ClearLog();
  // All batches are sent before anything is checked. The checks then read the parameters logged
  // with each statement, not the state after the last batch.
  for (size_t s = 0; s < c.steps.size(); ++s) Batch(static_cast<int>(s) + 1, c.steps[s]);

  ASSERT_EQ(server.Statements().size(), c.steps.size());
  for (size_t s = 0; s < c.steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    const Step& step = c.steps[s];
    const auto& parameters = server.Statements()[s].parameters;
    // Parameters run row by row: key, value, key, value. The keys sit at 0 and 2, the values at 1
    // and 3.
    ASSERT_EQ(parameters.size(), 4u);
    // Repeats the key formula of Batch with id = s + 1: the first step expects 2 here and 3 in the
    // second row.
    EXPECT_EQ(parameters[0].GetValue().Text(), kr::FromUtf8(std::to_string((s + 1) * 2)));
    EXPECT_EQ(parameters[2].GetValue().Text(), kr::FromUtf8(std::to_string((s + 1) * 2 + 1)));
    // Both rows were given the same value, so their parameters must agree in everything but the
    // key.
    for (size_t p : {1u, 3u}) {
      const kr::ado::Parameter& parameter = parameters[p];
      const Variant& v = parameter.GetValue();
      EXPECT_EQ(v.vt(), step.vt);
      if (step.vt == VT_BOOL) EXPECT_EQ(v.BoolValue() ? KRString(u"1") : KRString(u"0"), step.sent);
      else EXPECT_EQ(v.Text(), step.sent);
      // No step here is binary, so bytes in the value could only be leftovers.
      EXPECT_TRUE(v.Bytes().empty());
      EXPECT_EQ(parameter.GetSize(), step.size);
      // Checked on the NULL steps too: a decimal parameter keeps its precision and scale while it
      // carries no value.
      if (c.precision != 0) {
        EXPECT_EQ(parameter.GetPrecision(), c.precision);
        EXPECT_EQ(parameter.GetNumericScale(), c.scale);
      }
    }
  }
}

// Has 49 characters, the size its steps expect, and comes first in its cases so that each later
// text is shorter.
const char16_t* const kLong = u"a much longer text than any of the texts after it";

// An empty text becomes NULL for numbers, dates and bits but stays an empty text in text columns.
// Whole numbers lose blanks, leading zeros and the sign of zero: -0012 is sent as -12. A decimal
// comma becomes a point. A day alone is sent as 20240102, a form the server reads alike under any
// date order setting, and 24:00 moves to midnight of the next day. A text that is no date, such as
// GETDATE(), goes out unchanged, and any non-zero number sets a bit.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordsetReusedParameterTest,
    ::testing::Values(
        ReuseCase{"IntegerText",
                  {u"V", u"int", true},
                  {{u"1234567890", true, VT_BSTR, u"1234567890", 20},
                   {u" 7 ", false, VT_BSTR, u"7", 20},
                   {nullptr, true, VT_NULL, u"", 10},
                   {u"", true, VT_NULL, u"", 10},
                   {u"-0012", true, VT_BSTR, u"-12", 20},
                   {u"-0", false, VT_BSTR, u"0", 20}}},
        ReuseCase{"ExactNumberText",
                  {u"V", u"decimal", true, 0, false, 12, 3},
                  {{u"123456789.125", true, VT_DECIMAL, u"123456789.125", 20},
                   {u"1,5", false, VT_DECIMAL, u"1.5", 20},
                   {nullptr, true, VT_NULL, u"", 10},
                   {u"", false, VT_NULL, u"", 10},
                   {u"2", true, VT_DECIMAL, u"2", 20}},
                  12, 3},
        ReuseCase{"Text",
                  {u"V", u"nvarchar", true, 60},
                  {{kLong, false, VT_BSTR, kLong, 49},
                   {u"ab", true, VT_BSTR, u"ab", 2},
                   {nullptr, true, VT_NULL, u"", 10},
                   {u"", false, VT_BSTR, u"", 10},
                   {u"Gr\u00fc\u00dfe, \u6771\u4eac", false, VT_BSTR, u"Gr\u00fc\u00dfe, \u6771\u4eac", 9},
                   {u"x", true, VT_BSTR, u"x", 1}}},
        ReuseCase{"NarrowText",
                  {u"V", u"varchar", true, 60},
                  {{kLong, true, VT_BSTR, kLong, 49},
                   {u"a\u00e9", false, VT_BSTR, u"a\u00e9", 2},
                   {u"", true, VT_BSTR, u"", 10},
                   {u"z", true, VT_BSTR, u"z", 1}}},
        ReuseCase{"LongText",
                  {u"V", u"ntext", true},
                  {{kLong, false, VT_BSTR, kLong, 49},
                   {u"s", true, VT_BSTR, u"s", 1},
                   {nullptr, true, VT_NULL, u"", 10},
                   {u"", false, VT_BSTR, u"", 10},
                   {u"zz", false, VT_BSTR, u"zz", 2}}},
        ReuseCase{"DateTime",
                  {u"V", u"datetime2", true},
                  {{u"2024-05-06 07:08:09.1234567", true, VT_BSTR, u"2024-05-06T07:08:09.1234567", 27},
                   {u"2024-01-02", false, VT_BSTR, u"20240102", 8},
                   {nullptr, true, VT_NULL, u"", 10},
                   {u"", true, VT_NULL, u"", 10},
                   {u"2024-12-31 24:00", true, VT_BSTR, u"2025-01-01T00:00:00", 19},
                   {u"GETDATE()", false, VT_BSTR, u"GETDATE()", 9}}},
        ReuseCase{"Bit",
                  {u"V", u"bit", true},
                  {{u"1", true, VT_BOOL, u"1", 1},
                   {u"false", false, VT_BOOL, u"0", 1},
                   {nullptr, true, VT_NULL, u"", 10},
                   {u"", true, VT_NULL, u"", 10},
                   {u"-3", true, VT_BOOL, u"1", 1}}}),
    [](const ::testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

}  // namespace

// ---------------------------------------------------------------- checks written into a reused text

namespace {

// What a text held before it is written into never shows in the result.
const KRString kBefore[] = {KRString(), KRString(u"9"), KRString(u"a text of another value, longer than all below")};

// Has no expected text: the result is taken from the function that returns a new text, and the one
// that writes in place must agree with it.
struct NumberIntoCase {
  const char* name;
  const char16_t* text;
  kr::NumberKind kind;
};

void PrintTo(const NumberIntoCase& c, std::ostream* os) { *os << c.name; }

class CheckNumberIntoTest : public ::testing::TestWithParam<NumberIntoCase> {};

TEST_P(CheckNumberIntoTest, WrittenTextIsTheCheckedText) {
  const NumberIntoCase& c = GetParam();
  // Empty when the text is refused; the in-place check must then refuse it as well.
  const std::optional<KRString> expected = kr::CheckedNumberText(c.text, c.kind);
  for (const KRString& before : kBefore) {
    // Copied for each run, because the call may overwrite it.
    KRString out = before;
    const bool ok = kr::CheckNumberTextInto(c.text, c.kind, out);
    ASSERT_EQ(ok, expected.has_value()) << kr::ToUtf8(before);
    // After a refusal the content of out is not compared, so callers should not rely on it.
    if (ok) {
      EXPECT_EQ(out, *expected) << kr::ToUtf8(before);
    }
  }
}

using kr::NumberKind;

// The numbers sit at the edges of their types. The smallest bigint has a magnitude one above the
// largest, so it cannot be read as a positive value and then negated. 18446744073709551616 is 2 to
// the power of 64, which would wrap to 0 in 64 bits, while nineteen nines still fit an unsigned
// 64-bit number but lie beyond bigint.
INSTANTIATE_TEST_SUITE_P(
    Texts, CheckNumberIntoTest,
    ::testing::Values(NumberIntoCase{"IntZero", u"0", NumberKind::Int}, NumberIntoCase{"IntMinusZero", u"-0", NumberKind::Int},
                      NumberIntoCase{"IntLeadingZeros", u" -0012 ", NumberKind::Int},
                      NumberIntoCase{"IntMax", u"2147483647", NumberKind::Int},
                      NumberIntoCase{"IntPastMax", u"2147483648", NumberKind::Int},
                      NumberIntoCase{"IntMin", u"-2147483648", NumberKind::Int},
                      NumberIntoCase{"BigIntMin", u"-9223372036854775808", NumberKind::BigInt},
                      NumberIntoCase{"BigIntPastMin", u"-9223372036854775809", NumberKind::BigInt},
                      NumberIntoCase{"BigIntTwentyDigits", u"18446744073709551616", NumberKind::BigInt},
                      NumberIntoCase{"BigIntNineteenNines", u"9999999999999999999", NumberKind::BigInt},
                      NumberIntoCase{"TinyIntNegative", u"-1", NumberKind::TinyInt},
                      NumberIntoCase{"SmallIntZeroFraction", u"12.000", NumberKind::SmallInt},
                      NumberIntoCase{"IntFraction", u"12.5", NumberKind::Int},
                      NumberIntoCase{"IntComma", u"1,234", NumberKind::Int},
                      NumberIntoCase{"BitTrue", u"TRUE", NumberKind::Bit}, NumberIntoCase{"BitMinus", u"-7", NumberKind::Bit},
                      NumberIntoCase{"BitZeros", u"000", NumberKind::Bit},
                      NumberIntoCase{"DecimalComma", u" 1,5 ", NumberKind::Other},
                      NumberIntoCase{"FloatExponent", u"-1.5E+10", NumberKind::Other},
                      NumberIntoCase{"NoNumber", u"12a", NumberKind::Other}, NumberIntoCase{"Empty", u"", NumberKind::Other}),
    [](const ::testing::TestParamInfo<NumberIntoCase>& info) { return std::string(info.param.name); });

// The column type is part of the case because the same text can be treated differently by type:
// 24:00 in a datetime can roll into the next day, but a time has no day to carry it.
struct DateIntoCase {
  const char* name;
  const char16_t* text;
  const char16_t* type;
};

void PrintTo(const DateIntoCase& c, std::ostream* os) { *os << c.name; }

class SentDateTimeIntoTest : public ::testing::TestWithParam<DateIntoCase> {};

TEST_P(SentDateTimeIntoTest, WrittenTextIsTheSentText) {
  const DateIntoCase& c = GetParam();
  // As with the numbers, the returning function sets the expectation and the writing one is
  // measured against it for each earlier content.
  const std::optional<KRString> expected = kr::SentDateTimeText(c.text, c.type);
  for (const KRString& before : kBefore) {
    KRString out = before;
    const bool ok = kr::SentDateTimeTextInto(c.text, c.type, out);
    ASSERT_EQ(ok, expected.has_value()) << kr::ToUtf8(before);
    if (ok) {
      EXPECT_EQ(out, *expected) << kr::ToUtf8(before);
    }
  }
}

// Hour 24 is tried where it can move on to the next day, one minute past that, and on 9999-12-31,
// which has no next day within the range of datetime2. The nine-digit fraction is longer than the
// seven digits datetime2 stores.
INSTANTIATE_TEST_SUITE_P(
    Texts, SentDateTimeIntoTest,
    ::testing::Values(DateIntoCase{"DayAlone", u"2024-01-02", u"date"},
                      DateIntoCase{"WithFraction", u" 2024-05-06 07:08:09.123456789 ", u"datetime2"},
                      DateIntoCase{"Hour24", u"2024-12-31 24:00", u"datetime"},
                      DateIntoCase{"PastHour24", u"2024-12-31 24:01", u"datetime"},
                      DateIntoCase{"LastDayHour24", u"9999-12-31 24:00", u"datetime2"},
                      DateIntoCase{"Offset", u"2024-01-02 03:04:05 +02:00", u"datetimeoffset"},
                      DateIntoCase{"Zulu", u"2024-01-02T03:04:05z", u"datetimeoffset"},
                      DateIntoCase{"NoDate", u"GETDATE()", u"datetime"}, DateIntoCase{"TimeAlone", u"24:00", u"time"},
                      DateIntoCase{"TimePast24", u"24:00:01", u"time"}, DateIntoCase{"TimeNoTime", u"noon", u"time"},
                      DateIntoCase{"ZeroMonth", u"2024-00-10", u"date"}),
    [](const ::testing::TestParamInfo<DateIntoCase>& info) { return std::string(info.param.name); });

}  // namespace

// ---------------------------------------------------------------- the quick reading of common date forms

namespace {

// Holds a text without a type, since each one is tried against six types.
struct QuickDateCase {
  const char* name;
  const char16_t* text;
};

void PrintTo(const QuickDateCase& c, std::ostream* os) { *os << c.name; }

class QuickDateTest : public ::testing::TestWithParam<QuickDateCase> {};

// Texts at and around the edges of the common forms: each type is sent the
// text the general rules give, or refused as they refuse it.
TEST_P(QuickDateTest, SentTextIsTheGeneralRulesText) {
  // Six types times three earlier contents make 18 calls per text. A form that is common for one
  // type may be refused for another, such as a time alone for a date.
  for (const char16_t* type : {u"datetime", u"datetime2", u"smalldatetime", u"date", u"datetimeoffset", u"time"}) {
    KRString general = u"unset";
    // Worked out once per type, as the general rules do not depend on what the target text held
    // before.
    const bool generalOk = kr::GeneralSentDateTimeText(GetParam().text, type, general);
    for (const KRString& before : kBefore) {
      KRString sent = before;
      const bool ok = kr::SentDateTimeTextInto(GetParam().text, type, sent);
      // The results must match in refusal as well: a quick reading that accepts more than the
      // general rules fails here.
      ASSERT_EQ(ok, generalOk) << kr::ToUtf8(type);
      if (ok) {
        EXPECT_EQ(sent, general) << kr::ToUtf8(type);
      }
    }
  }
}

// Most cases change one thing in a valid day or moment: a separator, a digit, a part just outside
// its range or the length of the fraction. February 31 passes a plain check for 1 to 31 and fails
// only against the month. The last two have 10 and 19 characters, as long as a day and a moment,
// so length alone must not decide that a text is a date.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuickDateTest,
    ::testing::Values(
        QuickDateCase{"Day", u"2024-05-06"}, QuickDateCase{"DayWithBlanks", u"  2024-05-06\t"},
        QuickDateCase{"FirstDay", u"0001-01-01"}, QuickDateCase{"YearZero", u"0000-01-01"},
        QuickDateCase{"LastDay", u"9999-12-31"}, QuickDateCase{"MonthZero", u"2024-00-06"},
        QuickDateCase{"MonthThirteen", u"2024-13-06"}, QuickDateCase{"DayZero", u"2024-05-00"},
        QuickDateCase{"DayThirtyTwo", u"2024-05-32"}, QuickDateCase{"FebruaryThirtyFirst", u"2024-02-31"},
        QuickDateCase{"Slashes", u"2024/05/06"}, QuickDateCase{"ShortYear", u"924-05-06"},
        QuickDateCase{"EightDigits", u"20240506"}, QuickDateCase{"LetterInDay", u"2024-05-0x"},
        QuickDateCase{"Moment", u"2024-05-06 07:08:09"}, QuickDateCase{"MomentWithT", u"2024-05-06T07:08:09"},
        QuickDateCase{"MomentTwoBlanks", u"2024-05-06  07:08:09"}, QuickDateCase{"Midnight", u"2024-05-06 00:00:00"},
        QuickDateCase{"LastSecond", u"9999-12-31 23:59:59"}, QuickDateCase{"Hour24", u"2024-05-06 24:00:00"},
        QuickDateCase{"Hour24LastDay", u"9999-12-31 24:00:00"}, QuickDateCase{"Hour24PastIt", u"2024-05-06 24:00:01"},
        QuickDateCase{"Hour25", u"2024-05-06 25:00:00"}, QuickDateCase{"Minute60", u"2024-05-06 07:60:00"},
        QuickDateCase{"Second60", u"2024-05-06 07:08:60"}, QuickDateCase{"MonthZeroMoment", u"2024-00-06 07:08:09"},
        QuickDateCase{"DayZeroMoment", u"2024-05-00 07:08:09"}, QuickDateCase{"Fraction", u"2024-05-06 07:08:09.5"},
        QuickDateCase{"FractionSevenDigits", u"2024-05-06T07:08:09.1234567"},
        QuickDateCase{"FractionNineDigits", u"2024-05-06 07:08:09.123456789"},
        QuickDateCase{"FractionTenDigits", u"2024-05-06 07:08:09.1234567890"},
        QuickDateCase{"FractionEmpty", u"2024-05-06 07:08:09."},
        QuickDateCase{"FractionComma", u"2024-05-06 07:08:09,25"},
        QuickDateCase{"FractionLetter", u"2024-05-06 07:08:09.12a"},
        QuickDateCase{"FractionHour24", u"2024-05-06 24:00:00.000"},
        QuickDateCase{"FractionHour24NotZero", u"2024-05-06 24:00:00.001"},
        QuickDateCase{"FractionZulu", u"2024-05-06 07:08:09.5Z"},
        QuickDateCase{"NoSeconds", u"2024-05-06 07:08"}, QuickDateCase{"Zulu", u"2024-05-06 07:08:09Z"},
        QuickDateCase{"Offset", u"2024-05-06 07:08:09+01:00"}, QuickDateCase{"CommaSeparator", u"2024-05-06,07:08:09"},
        QuickDateCase{"LetterInSeconds", u"2024-05-06 07:08:0a"}, QuickDateCase{"Time", u"07:08:09"},
        QuickDateCase{"NineteenOther", u"abcdefghijklmnopqrs"}, QuickDateCase{"TenOther", u"GETDATE();"}),
    [](const ::testing::TestParamInfo<QuickDateCase>& info) { return std::string(info.param.name); });

}  // namespace
