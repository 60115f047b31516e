// Columns of another database system turned into SQL Server columns: the
// type, the length, the default and the verdict that decides whether a
// statement may be built from the column.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "TypesTestSupport.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLFieldTypeMapping.h"
#include "types/KRMSSQLTableInfo.h"
#include "types/KRMSSQLTypeRules.h"

namespace {

// One row of the conversion table: the source column as the other system describes it, and the two
// results read back after the conversion. The name becomes the last part of the test's name, so it
// must be unique within the suite and hold letters, digits and underscores only.
struct ConversionCase {
  const char* name;
  const char16_t* sourceType;
  int isUnsigned;
  // For DATETIME2 the count of fraction digits travels in length: 7 comes out as DATETIME2(7).
  // Decimals use both values, so 10 and 2 come out as DECIMAL(10,2).
  int32_t length, scale;
  const char16_t* defaultText;  // null: no default
  bool inTable;                 // the column belongs to a table of a SQL Server 2019 database
  // The comparison is exact, spaces included. NULL is followed by a space and the default clause
  // starts with one of its own, which gives the two spaces before DEFAULT; a column without a type
  // leaves just " NULL ".
  const char16_t* definition;   // GetSQLTypeString()
  KRTypeErrors verdict;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing row would be shown as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConvertedColumn : public ::testing::TestWithParam<ConversionCase> {};

// Describes a source column from the row, converts it into a fresh SQL Server column and reads
// back the text and the verdict. The target column starts out empty, so everything in the
// definition comes from the conversion.
TEST_P(ConvertedColumn, DefinitionAndVerdict) {
  const ConversionCase& c = GetParam();
  typestest::SourceField source(c.sourceType, c.length, c.isUnsigned);
  source.SetName(u"col");
  source.SetSQLScale(c.scale);
  // The default is handed over as DT_STRING whatever the column's type is. Turning TRUE into 1 or
  // a date text into a date is therefore left to the code under test.
  if (c.defaultText) source.GetDefault()->SetText(c.defaultText, DT_STRING);

  CKRMSSQLDatabaseInfo database;
  database.SetVersion(u"Microsoft SQL Server 2019");
  auto* table = new CKRMSSQLTableInfo();
  database.AddTable(table);
  // Holds the column only when it joins no table. A column given to the table is not kept here as
  // well, so two owners can never delete the same object.
  std::unique_ptr<CKRMSSQLFieldInfo> loose;
  CKRMSSQLFieldInfo* column = new CKRMSSQLFieldInfo();
  if (c.inTable)
    table->AddField(column);
  else
    loose.reset(column);

  // The column is already in its table here, and the table in its database, so the server version
  // can be reached through them during and after the conversion. Keep this order when adding
  // steps.
  column->ConvertCustomStructure(&source);
  EXPECT_EQ(column->GetSQLTypeString(), c.definition);
  EXPECT_EQ(column->GetCorrect(), c.verdict);
}

// DATE and TIME sources become DATETIME, so their defaults gain the missing part: 01-JAN-2020 is
// written with T00:00:00. A signed TINYINT needs SMALLINT because SQL Server's TINYINT holds 0 to
// 255 and has no negative values. DATETIME keeps three fraction digits, so .1234567 is cut to
// .123. The lambda turns each row's name into the test's suffix, which lets a single row be run by
// filter.
INSTANTIATE_TEST_SUITE_P(
    FromOtherSystems, ConvertedColumn,
    ::testing::Values(
        // Number and boolean defaults: TRUE/FALSE are 1/0, anything that is no
        // number is no default (never 0).
        ConversionCase{"boolean_true_is_one", u"SMALLINT", 0, 0, 0, u"TRUE", true, u"SMALLINT NULL  DEFAULT 1", TE_OK},
        ConversionCase{"bool_true_any_case", u"BOOL", 0, 0, 0, u"True", true, u"BIT NULL  DEFAULT 1", TE_OK},
        ConversionCase{"number_function_is_dropped", u"INT", 0, 0, 0, u"strftime('%s','now')", true, u"INT NULL ",
                       TE_OK},
        ConversionCase{"number_word_is_dropped", u"DOUBLE", 0, 0, 0, u"unknown", true, u"FLOAT NULL ", TE_OK},
        // Another system's current-time functions become getdate().
        ConversionCase{"sqlite_datetime_now", u"DATETIME", 0, 0, 0, u"datetime('now')", true,
                       u"DATETIME NULL  DEFAULT getdate()", TE_OK},
        ConversionCase{"current_date", u"DATE", 0, 0, 0, u"CURRENT_DATE", true, u"DATETIME NULL  DEFAULT getdate()",
                       TE_OK},
        ConversionCase{"current_time", u"TIME", 0, 0, 0, u"CURRENT_TIME", true, u"DATETIME NULL  DEFAULT getdate()",
                       TE_OK},
        ConversionCase{"now_call", u"TIMESTAMP", 0, 0, 0, u"now()", true, u"DATETIME NULL  DEFAULT getdate()", TE_OK},
        ConversionCase{"localtimestamp", u"DATETIME", 0, 0, 0, u"LOCALTIMESTAMP", true,
                       u"DATETIME NULL  DEFAULT getdate()", TE_OK},
        ConversionCase{"sysdate", u"DATETIME", 0, 0, 0, u"SYSDATE", true, u"DATETIME NULL  DEFAULT getdate()", TE_OK},
        ConversionCase{"current_timestamp_with_precision", u"DATETIME", 0, 0, 0, u"CURRENT_TIMESTAMP(3)", true,
                       u"DATETIME NULL  DEFAULT getdate()", TE_OK},
        ConversionCase{"unreadable_date_is_dropped", u"DATETIME", 0, 0, 0, u"someday", true, u"DATETIME NULL ",
                       TE_OK},
        // The common date forms are read and written in the ISO form.
        ConversionCase{"month_name_date", u"DATETIME", 0, 0, 0, u"Jan 1 2020", true,
                       u"DATETIME NULL  DEFAULT '2020-01-01T00:00:00'", TE_OK},
        ConversionCase{"numeric_date_month_first", u"DATETIME", 0, 0, 0, u"1/2/2020", true,
                       u"DATETIME NULL  DEFAULT '2020-01-02T00:00:00'", TE_OK},
        ConversionCase{"offset_dropped_for_datetime", u"DATETIME", 0, 0, 0, u"2020-01-02 03:04:05 +02:00", true,
                       u"DATETIME NULL  DEFAULT '2020-01-02T03:04:05'", TE_OK},
        ConversionCase{"long_month_name_with_pm", u"DATETIME", 0, 0, 0, u"January 5, 2021 10:30 PM", true,
                       u"DATETIME NULL  DEFAULT '2021-01-05T22:30:00'", TE_OK},
        ConversionCase{"day_month_name_year", u"DATE", 0, 0, 0, u"01-JAN-2020", true,
                       u"DATETIME NULL  DEFAULT '2020-01-01T00:00:00'", TE_OK},
        ConversionCase{"seven_fraction_digits_cut_for_datetime", u"DATETIME", 0, 0, 0, u"2020-01-02T03:04:05.1234567",
                       true, u"DATETIME NULL  DEFAULT '2020-01-02T03:04:05.123'", TE_OK},
        // Types the conversion table had no row for.
        ConversionCase{"tinyint_signed_is_smallint", u"TINYINT", 0, 0, 0, nullptr, true, u"SMALLINT NULL ", TE_OK},
        ConversionCase{"tinyint_unsigned_stays", u"tinyint", 1, 0, 0, nullptr, true, u"TINYINT NULL ", TE_OK},
        ConversionCase{"numeric_is_decimal", u"NUMERIC", 0, 10, 2, nullptr, true, u"DECIMAL(10,2) NULL ", TE_OK},
        ConversionCase{"boolean_is_bit", u"BOOLEAN", 0, 0, 0, nullptr, true, u"BIT NULL ", TE_OK},
        ConversionCase{"json_is_nvarchar_max", u"JSON", 0, 0, 0, nullptr, true, u"NVARCHAR(MAX) NULL ", TE_OK},
        ConversionCase{"uuid_is_uniqueidentifier", u"uuid", 0, 0, 0, nullptr, true, u"UNIQUEIDENTIFIER NULL ", TE_OK},
        ConversionCase{"sql_server_nvarchar_keeps_itself", u"NVARCHAR", 0, 50, 0, nullptr, true,
                       u"NVARCHAR(50) NULL ", TE_OK},
        ConversionCase{"sql_server_datetime2_keeps_itself", u"DATETIME2", 0, 7, 0, nullptr, true,
                       u"DATETIME2(7) NULL ", TE_OK},
        ConversionCase{"sql_server_money_keeps_itself", u"money", 0, 0, 0, nullptr, true, u"MONEY NULL ", TE_OK},
        ConversionCase{"sql_server_uniqueidentifier_keeps_itself", u"UNIQUEIDENTIFIER", 0, 0, 0, nullptr, true,
                       u"UNIQUEIDENTIFIER NULL ", TE_OK},
        ConversionCase{"unknown_type_is_refused", u"INTERVAL", 0, 0, 0, nullptr, true, u" NULL ", TE_NO_SQL_TYPE},
        // Columns without a table write their length as for a current server.
        ConversionCase{"loose_nvarchar_keeps_length", u"CHAR", 0, 20, 0, nullptr, false, u"NVARCHAR(20) NULL ", TE_OK},
        ConversionCase{"loose_varchar_keeps_length", u"VARCHAR", 0, 300, 0, nullptr, false, u"VARCHAR(300) NULL ",
                       TE_OK},
        ConversionCase{"loose_long_varchar_is_max", u"VARCHAR", 0, 9000, 0, nullptr, false, u"VARCHAR(MAX) NULL ",
                       TE_OK},
        ConversionCase{"loose_varbinary_keeps_length", u"TINYBLOB", 0, 255, 0, nullptr, false,
                       u"VARBINARY(255) NULL ", TE_OK},
        ConversionCase{"loose_binary_keeps_length", u"BINARY", 0, 16, 0, nullptr, false, u"BINARY(16) NULL ", TE_OK},
        ConversionCase{"loose_json_is_nvarchar_max", u"JSON", 0, 0, 0, nullptr, false, u"NVARCHAR(MAX) NULL ",
                       TE_OK}),
    [](const auto& info) { return std::string(info.param.name); });

// A column without a SQL Server type stops the table's check before any
// statement is built from it.
TEST(ConvertedColumnChecks, UnknownTypeStopsTheTable) {
  CKRMSSQLDatabaseInfo database;
  auto* table = new CKRMSSQLTableInfo();
  table->SetName(u"T");
  database.AddTable(table);
  // INT converts without trouble and comes first, so the table's check has to look past a good
  // column to reach the bad one.
  typestest::SourceField id(u"INT", 0);
  id.SetName(u"id");
  typestest::SourceField span(u"INTERVAL", 0);
  span.SetName(u"span");
  for (CKRFieldInfo* source : {static_cast<CKRFieldInfo*>(&id), static_cast<CKRFieldInfo*>(&span)}) {
    auto* column = new CKRMSSQLFieldInfo();
    table->AddField(column);
    // Nothing here names the new columns. The lookup of "span" further down finds its column only
    // because the conversion carries the source's name over.
    column->ConvertCustomStructure(source);
  }
  // A single column without a type decides the verdict of the whole table.
  EXPECT_EQ(table->GetCorrectAll(0), TE_NO_SQL_TYPE);
  table->GetFieldByName(u"span")->SetSQLType(u"NVARCHAR");  // the host chose a type
  // The verdict is worked out again after the type is set; the earlier TE_NO_SQL_TYPE must not
  // stick to the column or the table.
  EXPECT_EQ(table->GetCorrectAll(0), TE_OK);
}

// DECIMAL and NUMERIC targets are judged by their integer and fraction digits.
struct DecimalCase {
  const char* name;
  const char16_t* sourceType;
  // The integer digits are precision minus scale, so 10 and 2 leave eight digits before the point
  // and two after it.
  int32_t precision, scale;
  const char16_t* targetType;
  // Precision and scale of the target are texts because the mapping's update calls take them in
  // that form.
  const char16_t* targetPrecision;
  const char16_t* targetScale;
  KRTypeErrors verdict;
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << c.name; }

class DecimalMapping : public ::testing::TestWithParam<DecimalCase> {};

// Starts from a column mapped onto its own type, then changes type, precision and scale through
// the mapping and reads the verdict once all three are in place.
TEST_P(DecimalMapping, Verdict) {
  const DecimalCase& c = GetParam();
  CKRMSSQLFieldTypeMapping mapping(u"Microsoft SQL Server 2019");
  typestest::MappedColumn column;
  column.SetName(u"amount");
  column.SetType(c.sourceType);
  column.SetSourceKind(DT_NUMBER);
  column.SetLength(c.precision);
  column.SetScale(c.scale);
  column.SetSQLType(c.sourceType);
  // The SQL side starts with the same precision and scale as the source side, so a narrower
  // verdict can only come from the target values set below.
  column.SetSQLLength(c.precision);
  column.SetSQLScale(c.scale);
  // Has to come before CreateType, which is expected to hand back this very column.
  mapping.BeginField(&column);
  // An assertion that ends the test: if another column came back, the updates and the verdict
  // below would say nothing about this one.
  ASSERT_EQ(mapping.CreateType(c.sourceType, c.targetType), &column);
  mapping.UpdateLength(c.targetPrecision);
  mapping.UpdateScale(c.targetScale);
  EXPECT_EQ(column.GetCorrect(), c.verdict);
}

// Equal precision is not enough. DECIMAL(10,2) to DECIMAL(10,4) leaves 10 - 4 = 6 integer digits
// where 8 are needed, so it is narrower. DECIMAL(10,4) to DECIMAL(12,2) has room for the integer
// digits, 10 against 6, but loses two fraction digits and is narrower too.
INSTANTIATE_TEST_SUITE_P(
    Digits, DecimalMapping,
    ::testing::Values(
        DecimalCase{"same_precision_and_scale", u"DECIMAL", 10, 2, u"DECIMAL", u"10", u"2", TE_OK},
        DecimalCase{"scale_zero_written_out", u"DECIMAL", 5, 0, u"DECIMAL", u"5", u"0", TE_OK},
        DecimalCase{"more_integer_digits", u"DECIMAL", 10, 2, u"DECIMAL", u"12", u"2", TE_OK},
        DecimalCase{"numeric_to_decimal_alike", u"NUMERIC", 10, 2, u"DECIMAL", u"10", u"2", TE_OK},
        DecimalCase{"fewer_integer_digits_for_more_scale", u"DECIMAL", 10, 2, u"DECIMAL", u"10", u"4",
                    TE_MAP_NARROWER},
        DecimalCase{"numeric_with_fewer_integer_digits", u"DECIMAL", 10, 2, u"NUMERIC", u"9", u"2", TE_MAP_NARROWER},
        DecimalCase{"fewer_fraction_digits", u"DECIMAL", 10, 4, u"DECIMAL", u"12", u"2", TE_MAP_NARROWER}),
    [](const auto& info) { return std::string(info.param.name); });

// The date forms another system's defaults come in.
struct DateTextCase {
  const char* name;
  const char16_t* text;
  // Decides which parts are written: an offset is kept for DATETIMEOFFSET, in either letter case,
  // and TIME gets the time without a date.
  const char16_t* sqlType;
  const char16_t* written;  // null: not a date
};

void PrintTo(const DateTextCase& c, std::ostream* os) { *os << c.name; }

class DefaultDateText : public ::testing::TestWithParam<DateTextCase> {};

// Reads the text and writes it again for the given type, so a row covers both directions; rows
// without an expected text stop after the reading.
TEST_P(DefaultDateText, ReadAndWritten) {
  const DateTextCase& c = GetParam();
  std::optional<kr::DefaultDateTime> read = kr::ReadDefaultDateTime(c.text);
  if (c.written == nullptr) {
    EXPECT_FALSE(read.has_value());
    return;
  }
  // Ends the test on an empty result, since the next line dereferences it.
  ASSERT_TRUE(read.has_value());
  // Date and time are parted by a space here, while the column definitions tested above carry a T
  // between them.
  EXPECT_EQ(kr::FormatDefaultDateTime(*read, c.sqlType), c.written);
}

// Numeric dates are read month first, so 13/01/2020 is refused instead of being tried as day
// first. Offsets end at 14 hours, as in SQL Server, which rules out +15:00. For 11:15 pm the hour
// becomes 11 + 12 = 23, and -0530 gains its colon when written.
INSTANTIATE_TEST_SUITE_P(
    Forms, DefaultDateText,
    ::testing::Values(
        DateTextCase{"iso_with_t", u"2020-01-02T03:04:05", u"DATETIME", u"2020-01-02 03:04:05"},
        DateTextCase{"iso_fraction_and_zulu", u"2020-01-02T03:04:05.5Z", u"DATETIME2", u"2020-01-02 03:04:05.5"},
        DateTextCase{"offset_kept_for_datetimeoffset", u"2020-01-02 03:04:05 +02:00", u"DATETIMEOFFSET",
                     u"2020-01-02 03:04:05 +02:00"},
        DateTextCase{"compact_negative_offset", u"2020-01-02 03:04:05-0530", u"datetimeoffset",
                     u"2020-01-02 03:04:05 -05:30"},
        DateTextCase{"dotted_iso", u"2020.01.02", u"DATETIME", u"2020-01-02 00:00:00"},
        DateTextCase{"abbreviated_month_with_time", u"Jan 1 2020 10:00AM", u"DATETIME", u"2020-01-01 10:00:00"},
        DateTextCase{"day_first_month_name", u"1 February 2021", u"DATETIME", u"2021-02-01 00:00:00"},
        DateTextCase{"numeric_with_dashes", u"12-31-1999", u"DATETIME", u"1999-12-31 00:00:00"},
        DateTextCase{"time_alone_pm", u"11:15 pm", u"TIME", u"23:15:00"},
        DateTextCase{"no_such_day", u"Feb 30 2020", u"DATETIME", nullptr},
        DateTextCase{"month_thirteen", u"13/01/2020", u"DATETIME", nullptr},
        DateTextCase{"offset_out_of_range", u"2020-01-02 03:04:05 +15:00", u"DATETIMEOFFSET", nullptr},
        DateTextCase{"trailing_words", u"Jan 1 2020 maybe", u"DATETIME", nullptr},
        DateTextCase{"two_letter_month", u"Ja 1 2020", u"DATETIME", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
