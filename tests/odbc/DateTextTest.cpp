// The newer date types (date, datetime2, datetimeoffset) are read as ODBC
// structures and written as text in one form, whatever the driver writes:
// a four-digit year and the column's fraction digits. A copy of a date of
// the year 1 must stay in the year 1 (the server reads "1-01-01" as 2001).

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "OdbcTestSupport.h"
#include "connection/odbc/OdbcColumnReader.h"

namespace {

using namespace kr::ado;
using namespace kr::odbc;

// ---------------------------------------------------------------- through a real driver

struct StoredDateCase {
  const char* name;
  const char16_t* type;    // as declared
  const char16_t* stored;  // the text the database holds
  const char16_t* read;    // what the layer hands out
  // Makes gtest print the case name in its messages instead of the bytes of the struct.
  friend void PrintTo(const StoredDateCase& c, std::ostream* os) { *os << c.name; }
};

// Mixes in WithParamInterface instead of deriving from TestWithParam, because the fixture already
// brings the gtest base class and a second copy of it would be ambiguous.
class StoredDate : public krtest::SqliteFixture, public ::testing::WithParamInterface<StoredDateCase> {};

// Runs the whole path from a stored text through the driver to the value handed out. SQLite keeps
// such a text as it was inserted, so an unpadded 1-01-01 really reaches the reading code.
TEST_P(StoredDate, IsWrittenWithAFourDigitYear) {
  const StoredDateCase& c = GetParam();
  // The declared type has to be part of the table, since the column's type name selects the
  // reading path. KRString starts the expression because two plain literals cannot be joined with
  // +.
  Exec(KRString(u"CREATE TABLE d (v ") + c.type + u")");
  // The second row holds NULL, to check that a date column read as text still gives a null value
  // and not an empty string.
  Exec(KRString(u"INSERT INTO d VALUES ('") + c.stored + u"'), (NULL)");
  // Client and server cursors must hand out the same text, so both are tried on the same table.
  for (int location : {adUseClient, adUseServer}) {
    auto rs = Query(u"SELECT v FROM d", adCmdText, location);
    const Variant v = rs->GetValue(0);
    EXPECT_EQ(v.vt(), VT_BSTR);
    EXPECT_EQ(v.Text(), c.read);
    // Steps from the stored date to the NULL row.
    rs->MoveNext();
    EXPECT_TRUE(rs->GetValue(0).IsNull());
  }
}

// The last argument names each test after its case; gtest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Sqlite, StoredDate,
    ::testing::Values(StoredDateCase{"date_year_one_short", u"DATE", u"1-01-01", u"0001-01-01"},
                      StoredDateCase{"date_year_999", u"DATE", u"999-12-31", u"0999-12-31"},
                      StoredDateCase{"date_unpadded_month_and_day", u"DATE", u"2020-1-2", u"2020-01-02"},
                      StoredDateCase{"date_last_day", u"DATE", u"9999-12-31", u"9999-12-31"},
                      StoredDateCase{"datetime2_year_one_short", u"datetime2", u"1-01-01 02:03:04",
                                     u"0001-01-01 02:03:04"},
                      StoredDateCase{"datetime2_unpadded_parts", u"datetime2", u"2020-1-2 3:4:5",
                                     u"2020-01-02 03:04:05"},
                      StoredDateCase{"datetime2_fraction_kept", u"datetime2", u"2020-01-02 03:04:05.1234567",
                                     u"2020-01-02 03:04:05.1234567"}),
    [](const ::testing::TestParamInfo<StoredDateCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the column types

TEST(DateColumnPlan, NewerDateTypesAreReadAsStructures) {
  struct {
    SQLSMALLINT sqlType;
    const char16_t* typeName;
    // How the value is fetched from the driver, as opposed to kind, which is what the cell holds.
    // A datetime2 is fetched as a timestamp structure yet ends up as text.
    FetchKind fetch;
    CellKind kind;
  } cases[] = {
      {SQL_TYPE_DATE, u"date", FetchKind::DateText, CellKind::Text},
      {SQL_TYPE_TIMESTAMP, u"datetime2", FetchKind::TimestampText, CellKind::Text},
      {-155, u"datetimeoffset", FetchKind::OffsetText, CellKind::Text},
      {SQL_TYPE_TIMESTAMP, u"datetime", FetchKind::Timestamp, CellKind::Date},
      {SQL_TYPE_TIMESTAMP, u"smalldatetime", FetchKind::Timestamp, CellKind::Date},
  };
  for (const auto& c : cases) {
    ColumnPlan p;
    p.sqlType = c.sqlType;
    p.typeName = c.typeName;
    // Size and digits are the same for every row, so the differing results come from the SQL type
    // and the type name alone: datetime and datetime2 share SQL_TYPE_TIMESTAMP and are told apart
    // by name.
    p.columnSize = 27;
    p.decimalDigits = 7;
    MapColumnType(p);
    EXPECT_EQ(p.fetch, c.fetch) << kr::ToUtf8(c.typeName);
    EXPECT_EQ(p.kind, c.kind) << kr::ToUtf8(c.typeName);
  }
}

// ---------------------------------------------------------------- the text forms

struct FormCase {
  const char* name;
  // Already built when the parameter list is, so the test body merely compares two strings.
  KRString text;
  const char16_t* expected;
  friend void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }
};

// Needs no database, as the text functions work on plain numbers.
class DateForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(DateForm, IsTheProvidersForm) { EXPECT_EQ(GetParam().text, GetParam().expected); }

// The fraction is given in nanoseconds: 700 at scale 7 becomes .0000007. The scale is a minimum
// and not a limit, so 123456700 at scale 0 still prints .1234567. The offset is given in minutes:
// -330 becomes -05:30. For -30 the hour part is zero, so the sign has to come from the whole
// offset to give -00:30.
INSTANTIATE_TEST_SUITE_P(
    Structures, DateForm,
    ::testing::Values(
        FormCase{"date_year_one", DateText(1, 1, 1), u"0001-01-01"},
        FormCase{"datetime2_scale_0", DateTimeText(1, 1, 1, 0, 0, 0, 0, 0), u"0001-01-01 00:00:00"},
        FormCase{"datetime2_fraction_beyond_the_reported_scale_is_kept", DateTimeText(1, 1, 1, 0, 0, 0, 123456700, 0),
                 u"0001-01-01 00:00:00.1234567"},
        FormCase{"datetime2_scale_3", DateTimeText(2020, 1, 2, 3, 4, 5, 123000000, 3), u"2020-01-02 03:04:05.123"},
        FormCase{"datetime2_scale_3_short_fraction", DateTimeText(2020, 1, 2, 3, 4, 5, 500000000, 3),
                 u"2020-01-02 03:04:05.500"},
        FormCase{"datetime2_scale_7", DateTimeText(2020, 1, 2, 3, 4, 5, 123456700, 7),
                 u"2020-01-02 03:04:05.1234567"},
        FormCase{"datetime2_scale_7_small_fraction", DateTimeText(2020, 1, 2, 3, 4, 5, 700, 7),
                 u"2020-01-02 03:04:05.0000007"},
        FormCase{"datetimeoffset_east", DateTimeOffsetText(1, 1, 1, 0, 0, 0, 0, 7, 120),
                 u"0001-01-01 00:00:00.0000000 +02:00"},
        FormCase{"datetimeoffset_west_half_hour", DateTimeOffsetText(2020, 1, 2, 3, 4, 5, 0, 0, -330),
                 u"2020-01-02 03:04:05 -05:30"},
        FormCase{"datetimeoffset_west_under_an_hour", DateTimeOffsetText(2020, 1, 2, 3, 4, 5, 0, 0, -30),
                 u"2020-01-02 03:04:05 -00:30"},
        FormCase{"datetimeoffset_utc", DateTimeOffsetText(2020, 1, 2, 3, 4, 5, 0, 0, 0),
                 u"2020-01-02 03:04:05 +00:00"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// A driver that does not give the structure: its text in the same form.
struct DriverTextCase {
  const char* name;
  const char16_t* text;
  FetchKind kind;
  // The column's reported fraction digits: a shorter fraction is filled with zeros up to them, a
  // longer one is kept.
  int digits;
  const char16_t* expected;  // nullptr: refused
  friend void PrintTo(const DriverTextCase& c, std::ostream* os) { *os << c.name; }
};

class DriverText : public ::testing::TestWithParam<DriverTextCase> {};

// Covers the path for drivers that deliver text instead of a structure; the results must match the
// forms that DateForm expects from structures.
TEST_P(DriverText, IsBroughtIntoTheProvidersForm) {
  const DriverTextCase& c = GetParam();
  std::optional<KRString> text = NormaliseDateText(c.text, c.kind, c.digits);
  // A refusal is an empty optional, so a text that does not fit is reported to the caller instead
  // of being passed on changed.
  if (c.expected == nullptr) {
    EXPECT_FALSE(text.has_value());
  } else {
    // Fatal, because reading an empty optional in the next line would be undefined behaviour.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.expected);
  }
}

// With 7 digits a fraction of .5 becomes .5000000, while with 3 digits .1234567 stays whole. A
// missing blank before the offset is put in. An OffsetText without an offset, a word and a month
// of 13 are each refused.
INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverText,
    ::testing::Values(
        DriverTextCase{"freetds_date_year_one", u"1-01-01", FetchKind::DateText, 0, u"0001-01-01"},
        DriverTextCase{"freetds_datetime2_year_one", u"1-01-01 00:00:00.0000000", FetchKind::TimestampText, 7,
                       u"0001-01-01 00:00:00.0000000"},
        DriverTextCase{"fraction_kept_beyond_the_reported_scale", u"2020-01-02 03:04:05.1234567",
                       FetchKind::TimestampText, 3, u"2020-01-02 03:04:05.1234567"},
        DriverTextCase{"fraction_filled_to_the_scale", u"2020-01-02 03:04:05.5", FetchKind::TimestampText, 7,
                       u"2020-01-02 03:04:05.5000000"},
        DriverTextCase{"offset_year_one", u"1-01-01 00:00:00.0000000 +02:00", FetchKind::OffsetText, 7,
                       u"0001-01-01 00:00:00.0000000 +02:00"},
        DriverTextCase{"offset_without_blank", u"2020-01-02 03:04:05-05:30", FetchKind::OffsetText, 0,
                       u"2020-01-02 03:04:05 -05:30"},
        DriverTextCase{"offset_missing", u"2020-01-02 03:04:05", FetchKind::OffsetText, 0, nullptr},
        DriverTextCase{"not_a_date", u"yesterday", FetchKind::DateText, 0, nullptr},
        DriverTextCase{"month_thirteen", u"2020-13-01", FetchKind::DateText, 0, nullptr}),
    [](const ::testing::TestParamInfo<DriverTextCase>& info) { return std::string(info.param.name); });

}  // namespace
