// Client-side filters compare dates as dates: a #date# literal (ISO or the
// US month/day/year form) matches a row holding that date whether the value
// is a date or a date text of the newer date types; a quoted text that reads
// as a date compares as one with a date value.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "connection/KRAdo.h"

namespace {

using namespace kr::ado;

// Builds a date value from calendar parts. The time parts default to midnight, so DateOf(2020, 1,
// 2) is the same instant as a literal that gives no time, which the equality cases rely on.
Variant DateOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  DateParts p;
  p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
  return Variant::Date(DateFromParts(p));
}

// One row value, one filter and whether they match. The value is a function, so the Variant is
// built inside the running test and not while the cases are being registered.
struct DateFilterCase {
  const char* name;
  std::function<Variant()> value;
  const char16_t* filter;
  bool matches;
  // Found by GoogleTest through argument lookup, so a failing case prints its name instead of the
  // raw bytes of the struct.
  friend void PrintTo(const DateFilterCase& c, std::ostream* os) { *os << c.name; }
};

class DateFilter : public ::testing::TestWithParam<DateFilterCase> {};

TEST_P(DateFilter, ComparesDatesAsDates) {
  const DateFilterCase& c = GetParam();
  // The column is declared adDBTimeStamp even where the case puts a text or a number in it. What
  // differs between cases is therefore the type of the value, not that of the field.
  BufferedRows rows({FieldInfo{u"d", adDBTimeStamp}}, {{c.value()}});
  rows.SetFilter(c.filter);
  // There is one row, so the count after filtering is 1 for a match and 0 otherwise.
  EXPECT_EQ(rows.RecordCount(), c.matches ? 1 : 0) << kr::ToUtf8(c.filter);
}

// The cases pair each rule with its limit. #1/2/2020# is January 2, so February 1 must not match,
// and one second past midnight is already later than the bare date. An offset text compares by the
// clock time it shows: 03:04:05 +02:00 equals 03:04:05, with no shift to UTC. Two texts compare as
// texts, so '2020-01-02' differs from the same day written with 00:00:00. The last argument makes
// the test names, which must stay unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, DateFilter,
    ::testing::Values(
        DateFilterCase{"datetime_equals_iso_date", [] { return DateOf(2020, 1, 2); }, u"d = #2020-01-02#", true},
        DateFilterCase{"datetime_equals_us_date", [] { return DateOf(2020, 1, 2); }, u"d = #1/2/2020#", true},
        DateFilterCase{"us_date_is_month_first", [] { return DateOf(2020, 2, 1); }, u"d = #1/2/2020#", false},
        DateFilterCase{"datetime_equals_date_and_time", [] { return DateOf(2020, 1, 2, 13, 4, 5); },
                       u"d = #2020-01-02 13:04:05#", true},
        DateFilterCase{"datetime_equals_us_time_pm", [] { return DateOf(2020, 1, 2, 13, 4, 5); },
                       u"d = #1/2/2020 1:04:05 PM#", true},
        DateFilterCase{"datetime_later_than", [] { return DateOf(2020, 1, 2, 0, 0, 1); }, u"d > #2020-01-02#", true},
        DateFilterCase{"datetime_not_before", [] { return DateOf(2020, 1, 2); }, u"d < #2020-01-02#", false},
        DateFilterCase{"datetime_between", [] { return DateOf(2020, 6, 30); },
                       u"d >= #2020-01-01# AND d < #2021-01-01#", true},
        DateFilterCase{"datetime_equals_quoted_iso", [] { return DateOf(2020, 1, 2); }, u"d = '2020-01-02'", true},
        DateFilterCase{"date_text_equals", [] { return Variant::Bstr(u"2020-01-02"); }, u"d = #1/2/2020#", true},
        DateFilterCase{"datetime2_text_with_fraction", [] { return Variant::Bstr(u"2020-01-02 03:04:05.1234567"); },
                       u"d = #2020-01-02 03:04:05.1234567#", true},
        DateFilterCase{"datetime2_text_fraction_is_later", [] { return Variant::Bstr(u"2020-01-02 03:04:05.1234567"); },
                       u"d > #2020-01-02 03:04:05#", true},
        DateFilterCase{"datetimeoffset_text_shows_its_time",
                       [] { return Variant::Bstr(u"2020-01-02 03:04:05.0000000 +02:00"); },
                       u"d = #2020-01-02 03:04:05#", true},
        DateFilterCase{"iso_with_t", [] { return Variant::Bstr(u"2020-01-02T03:04:05"); },
                       u"d = #2020-01-02 03:04:05#", true},
        DateFilterCase{"year_one_text_before_1753", [] { return Variant::Bstr(u"0001-01-01"); },
                       u"d < #1753-01-01#", true},
        DateFilterCase{"text_that_is_no_date", [] { return Variant::Bstr(u"soon"); }, u"d = #2020-01-02#", false},
        DateFilterCase{"number_is_no_date", [] { return Variant::I4(20200102); }, u"d = #2020-01-02#", false},
        DateFilterCase{"quoted_text_stays_text_for_texts", [] { return Variant::Bstr(u"2020-01-02 00:00:00"); },
                       u"d = '2020-01-02'", false}),
    [](const ::testing::TestParamInfo<DateFilterCase>& info) { return std::string(info.param.name); });

TEST(DateFilterText, ALiteralThatIsNoDateIsRefused) {
  // Each literal fails for its own reason: month 13, February 29 outside a leap year, a word, a
  // two-digit year, and hour 25.
  for (const char16_t* filter : {u"d = #2020-13-01#", u"d = #2021-02-29#", u"d = #tomorrow#", u"d = #1/2/20#",
                                 u"d = #2020-01-02 25:00#"}) {
    BufferedRows rows({FieldInfo{u"d", adDBTimeStamp}}, {{DateOf(2020, 1, 2)}});
    try {
      rows.SetFilter(filter);
      // Reached when SetFilter did not throw. The failure is recorded without leaving the loop, so
      // the remaining literals are still tried.
      ADD_FAILURE() << "accepted " << kr::ToUtf8(filter);
    } catch (const ComError& e) {
      EXPECT_EQ(e.Error(), adErrInvalidArgument) << kr::ToUtf8(filter);
    }
  }
}

}  // namespace
