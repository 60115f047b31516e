// What the table data cursor sends for values the server reads by the
// session's settings, and what it learns from the server once: date and time
// texts in the form every DATEFORMAT and language reads alike, 24:00 on the
// bulk paths, the bulk statement form per connection, and the collation of
// text keys in row conditions.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <vector>

#include "data/KRMSSQLRecordsetValues.h"
#include "data/RecordsetFixture.h"
#include "frame/KRFormat.h"
#include "model/KRFieldInfo.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

CKRVariant Text(const char16_t* text, DataTypes type = DT_STRING) {
  CKRVariant v;
  v.SetText(text, type);
  return v;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

bool IsCollationQuery(const KRString& t) { return Has(t, u"INFORMATION_SCHEMA.COLUMNS"); }

}  // namespace

class RecordsetSentValueTest : public RecordsetTest {
 protected:
  void SelectAll() {
    for (int i = 0; i < table.GetFieldCount(); ++i) table.GetField(i)->GetFieldInfo()->SetSelected(1);
  }
  // Hands rows (one value per column, nullptr for NULL) in as one bulk batch.
  void Bulk(const std::vector<std::vector<const char16_t*>>& values) {
    const int count = table.GetFieldCount();
    rows.assign(values.size(), std::vector<CKRVariant>(count));
    CKRBulkRowList list;
    for (size_t r = 0; r < values.size(); ++r) {
      cursor.AddBulk(rows[r].data());
      for (int c = 0; c < count; ++c)
        if (values[r][c] != nullptr) rows[r][c].SetText(values[r][c], DT_STRING);
      list.push_back(rows[r].data());
    }
    SelectAll();
    cursor.SetBulkRows(list);
    cursor.Update(1);
  }
  // Opens the table and stands the cursor on its one row.
  void OpenRow(const KRString& name, const std::vector<Col>& cols, const std::vector<Idx>& indexes,
               std::initializer_list<Variant> row) {
    OpenTable(name, cols, indexes);
    ResultSet r = Rows();
    r.Row(row);
    server.On(u"[sales].[" + name + u"]", r);
    cursor.Create(&table, 0);
    server.ClearLog();
  }
  std::vector<std::vector<CKRVariant>> rows;
};

// ---------------------------------------------------------------- dates sent as parameters

struct SentDateCase {
  const char* name;
  const char16_t* type;
  const char16_t* given;
  const char16_t* row;   // sent by the one-row insert (after SetFieldValue's rules)
  const char16_t* bulk;  // sent by the bulk insert
};

void PrintTo(const SentDateCase& c, std::ostream* os) { *os << c.name; }

class RecordsetSentDateTest : public RecordsetSentValueTest, public ::testing::WithParamInterface<SentDateCase> {};

// "yyyy-mm-dd hh:mm:ss" is read by the session's DATEFORMAT into DATETIME
// and SMALLDATETIME (year, day, month under some languages): every date
// leaves in the ISO form with its T, a day alone as yyyymmdd.
TEST_P(RecordsetSentDateTest, ParametersCarryTheFormEverySessionReadsAlike) {
  const SentDateCase& c = GetParam();
  OpenTable(u"D", {{u"At", c.type, true}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();

  cursor.AddNew();
  SelectAll();
  CKRVariant value = Text(c.given, DT_DATETIME);
  ASSERT_EQ(cursor.SetFieldValue(0, &value), 1);
  const KRString kept = value.GetText() ? KRString(value.GetText()) : KRString();
  cursor.Update(1);
  ASSERT_EQ(server.Statements().size(), 1u);
  ASSERT_EQ(server.Statements()[0].parameters.size(), 1u);
  EXPECT_EQ(server.Statements()[0].parameters[0].GetValue().Text(), c.row);
  // The host's value keeps its own text; only what is sent changes.
  EXPECT_EQ(value.GetText() ? KRString(value.GetText()) : KRString(), kept);

  server.ClearLog();
  Bulk({{c.given}, {c.given}});
  ASSERT_EQ(server.Statements().size(), 1u);
  ASSERT_EQ(server.Statements()[0].parameters.size(), 2u);
  EXPECT_EQ(server.Statements()[0].parameters[0].GetValue().Text(), c.bulk);
  EXPECT_EQ(server.Statements()[0].parameters[1].GetValue().Text(), c.bulk);
  EXPECT_EQ(KRString(rows[0][0].GetText()), KRString(c.given));
}

INSTANTIATE_TEST_SUITE_P(
    Types, RecordsetSentDateTest,
    ::testing::Values(
        SentDateCase{"DateTimeWithMilliseconds", u"datetime", u"2020-01-02 03:04:05.997", u"2020-01-02T03:04:05.997",
                     u"2020-01-02T03:04:05.997"},
        SentDateCase{"DateTimeDayAlone", u"datetime", u"2020-01-02", u"2020-01-02T00:00:00", u"20200102"},
        SentDateCase{"SmallDateTimeWithoutSeconds", u"smalldatetime", u"2020-01-02 03:04", u"2020-01-02T03:04:00",
                     u"2020-01-02T03:04:00"},
        SentDateCase{"DateWithSlashes", u"date", u"2020/01/02", u"20200102", u"20200102"},
        SentDateCase{"DateTime2WithSevenDigits", u"datetime2", u"2020-01-02 03:04:05.1234567",
                     u"2020-01-02T03:04:05.1234567", u"2020-01-02T03:04:05.1234567"},
        SentDateCase{"DateTime2OfTheYearOne", u"datetime2", u"0001-01-01 00:00:00", u"0001-01-01T00:00:00",
                     u"0001-01-01T00:00:00"},
        SentDateCase{"DateTimeOffsetAfterABlank", u"datetimeoffset", u"2020-01-02 03:04:05.123 +01:30",
                     u"2020-01-02T03:04:05.123+01:30", u"2020-01-02T03:04:05.123+01:30"},
        SentDateCase{"DateTimeOffsetWestOfUtc", u"datetimeoffset", u"2020-01-02 03:04:05-05:00",
                     u"2020-01-02T03:04:05-05:00", u"2020-01-02T03:04:05-05:00"},
        SentDateCase{"DateTimeOffsetInUtc", u"datetimeoffset", u"2020-01-02T03:04:05Z", u"2020-01-02T03:04:05Z",
                     u"2020-01-02T03:04:05Z"},
        SentDateCase{"TimeStaysATime", u"time", u"03:04:05.5", u"03:04:05.5", u"03:04:05.5"},
        SentDateCase{"DateTimeAt24IsTheNextDay", u"datetime", u"2020-02-28 24:00", u"2020-02-29T00:00:00",
                     u"2020-02-29T00:00:00"},
        SentDateCase{"DateTimeOffsetAt24EndsTheYear", u"datetimeoffset", u"2020-12-31 24:00 +01:00",
                     u"2021-01-01T00:00:00+01:00", u"2021-01-01T00:00:00+01:00"},
        SentDateCase{"TimeAt24IsMidnight", u"time", u"24:00", u"00:00:00", u"00:00:00"},
        SentDateCase{"FunctionNameIsTheServers", u"datetime", u"Infinity", u"Infinity", u"Infinity"}),
    CaseName<SentDateCase>);

// ---------------------------------------------------------------- 24:00 in bulk rows

struct BulkHour24Case {
  const char* name;
  const char16_t* type;
  const char16_t* text;
  bool spatial;  // the table has a GEOMETRY column: rows go as literals
};

void PrintTo(const BulkHour24Case& c, std::ostream* os) { *os << c.name; }

class RecordsetBulkHour24Test : public RecordsetSentValueTest, public ::testing::WithParamInterface<BulkHour24Case> {};

// 24:00 ends a day and nothing comes after it: a bulk row naming a later time
// is refused before anything is sent, as SetFieldValue refuses it.
TEST_P(RecordsetBulkHour24Test, ABulkRowPast24IsRefusedNamingTheColumn) {
  const BulkHour24Case& c = GetParam();
  std::vector<Col> cols{{u"At", c.type, true}};
  if (c.spatial) cols.push_back({u"Shape", u"geometry", true});
  OpenTable(u"B", cols);
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();
  CKRMSSQLException e = CatchMSSQL([&] {
    if (c.spatial) Bulk({{u"2020-01-02 10:00", nullptr}, {c.text, nullptr}});
    else Bulk({{u"2020-01-02 10:00"}, {c.text}});
  });
  EXPECT_TRUE(Has(e.GetErrString(), u"column [At]")) << kr::ToUtf8(e.GetErrString());
  EXPECT_TRUE(server.Texts().empty()) << kr::ToUtf8(server.Texts().front());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecordsetBulkHour24Test,
    ::testing::Values(BulkHour24Case{"DateTimeOneMinutePast", u"datetime", u"2020-01-02 24:01", false},
                      BulkHour24Case{"DateTime2OneMillisecondPast", u"datetime2", u"2020-01-02 24:00:00.001", false},
                      BulkHour24Case{"TimeOneSecondPast", u"time", u"24:00:01", false},
                      BulkHour24Case{"DateTimeOffsetHalfAnHourPast", u"datetimeoffset", u"2020-01-02 24:30 +01:00",
                                     false},
                      BulkHour24Case{"DateTime2LastDayOfTheCalendar", u"datetime2", u"9999-12-31 24:00", false},
                      BulkHour24Case{"LiteralDateTimeOneMinutePast", u"datetime", u"2020-01-02 24:01", true},
                      BulkHour24Case{"LiteralTimeOneSecondPast", u"time", u"24:00:01", true}),
    CaseName<BulkHour24Case>);

// The literal rows of a table with a GEOMETRY column take the same rule and
// the same form as parameters.
TEST_F(RecordsetSentValueTest, LiteralBulkRowsRollOver24AndWriteTheNeutralForm) {
  OpenTable(u"G", {{u"At", u"datetime", true}, {u"Off", u"datetimeoffset", true}, {u"Shape", u"geometry", true}});
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  cursor.Create(&table, 0);
  server.ClearLog();
  Bulk({{u"2020-01-02 24:00", u"2020-01-02 24:00 +02:00", nullptr}, {u"2020-01-02", u"2020-01-02 10:00 -03:00", nullptr}});
  EXPECT_EQ(server.Texts(),
            (Texts{u" INSERT INTO [sales].[G] ([At],[Off],[Shape]) VALUES ('2020-01-03T00:00:00',"
                   u"'2020-01-03T00:00:00+02:00',CAST(NULL AS GEOMETRY)), ('20200102','2020-01-02T10:00:00-03:00',"
                   u"CAST(NULL AS GEOMETRY))"}));
}

// An edited DATETIMEOFFSET at 24:00 reached the server as it was given,
// which the server refuses; later than 24:00 it is refused here.
TEST_F(RecordsetSentValueTest, UpdateSetsAnOffsetDateAt24AsTheNextDay) {
  OpenRow(u"U", {{u"Id", u"int"}, {u"Off", u"datetimeoffset", true}}, {{u"PK_U", {u"Id"}, true, true}},
          {Variant::I4(1), Variant::Null()});
  ASSERT_EQ(cursor.Edit(), 1);
  CKRVariant late = Text(u"2020-01-02 24:01 +01:00", DT_DATETIME);
  cursor.SetFieldValue(1, &late);
  CKRMSSQLException e = CatchMSSQL([&] { cursor.Update(1); });
  EXPECT_TRUE(Has(e.GetErrString(), u"column [Off]")) << kr::ToUtf8(e.GetErrString());
  EXPECT_TRUE(server.Texts().empty());

  ASSERT_EQ(cursor.Edit(), 1);
  CKRVariant midnight = Text(u"2020-01-02 24:00 +01:00", DT_DATETIME);
  cursor.SetFieldValue(1, &midnight);
  cursor.Update(1);
  EXPECT_EQ(server.Texts(), (Texts{u"UPDATE [shop].[sales].[U] SET [Off]='2020-01-03T00:00:00+01:00' WHERE [Id] = 1;"}));
}

// ---------------------------------------------------------------- the bulk form per connection

// The form is decided once per connection; a connection made anew where the
// old one was (the same address) may reach another server and is asked again.
TEST_F(RecordsetSentValueTest, BulkFormIsAskedAgainForANewConnectionAtTheSameAddress) {
  OpenTable(u"P", {{u"Id", u"int"}, {u"Name", u"nvarchar", true, 20}});
  ServeVersion(u"Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86)");
  cursor.Create(&table, 0);
  server.ClearLog();
  Bulk({{u"1", u"a"}, {u"2", u"b"}});
  ASSERT_FALSE(server.Texts().empty());
  EXPECT_EQ(server.Texts().back(), u" INSERT INTO [sales].[P] ([Id],[Name]) SELECT ?,? UNION ALL SELECT ?,?");

  CKRMSSQLDatabaseConnection* at = connection.get();
  at->~CKRMSSQLDatabaseConnection();
  new (at) CKRMSSQLDatabaseConnection();
  CKRMSSQLDatabaseConnectionInfo settings;
  settings.SetHostName(u"127.0.0.1");
  settings.SetUserName(u"sa");
  settings.SetUserPass(u"pw");
  settings.SetDatabaseName(u"shop");
  settings.SetSchema(u"sales");
  settings.SetCursorLocation(location);
  at->Create(&settings);
  ServeVersion(u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5");
  ASSERT_EQ(table.GetDatabaseConnection(), at);
  cursor.Create(&table, 0);
  server.ClearLog();
  Bulk({{u"3", u"c"}, {u"4", u"d"}});
  ASSERT_FALSE(server.Texts().empty());
  EXPECT_EQ(server.Texts().back(), u" INSERT INTO [sales].[P] ([Id],[Name]) VALUES (?,?), (?,?)");
}

// ---------------------------------------------------------------- collations in row conditions

struct RowCollationCase {
  const char* name;
  bool keyed;
  bool remove;                    // DeleteRecord, else Edit and Update
  const char16_t* collation;      // the column's; the database's is Latin1_General_CI_AS
  const char16_t* expected;
};

void PrintTo(const RowCollationCase& c, std::ostream* os) { *os << c.name; }

class RecordsetRowCollationTest : public RecordsetSentValueTest,
                                  public ::testing::WithParamInterface<RowCollationCase> {};

// A plain literal is read in the database's code page, where Жук becomes
// "???": a row of another code page was never found (or another one was),
// although the chunk continuation already wrote such keys with their
// collation.
TEST_P(RecordsetRowCollationTest, RowConditionsWriteTheKeyInItsColumnsCollation) {
  const RowCollationCase& c = GetParam();
  std::vector<Idx> indexes;
  if (c.keyed) indexes.push_back({u"PK_T", {u"Name"}, true, true});
  OpenTable(u"T", {{u"Name", u"varchar", false, 50}, {u"N", u"int", true}}, indexes);
  ResultSet collations = ResultSet::Columns({u"COLUMN_NAME", u"COLLATION_NAME", u"database_collation"});
  collations.TextRow({u"Name", c.collation, u"Latin1_General_CI_AS"});
  server.OnMatch(IsCollationQuery, collations);
  ResultSet r = Rows();
  r.Row({Variant::Bstr(u"Жук"), Variant::I4(1)});
  server.On(u"[sales].[T]", r);
  cursor.Create(&table, 0);
  server.ClearLog();
  for (int round = 0; round < 2; ++round) {
    if (c.remove) {
      cursor.DeleteRecord();
    } else {
      ASSERT_EQ(cursor.Edit(), 1);
      CKRVariant v = Text(u"2", DT_NUMBER);
      cursor.SetFieldValue(1, &v);
      cursor.Update(1);
    }
  }
  Texts changes;
  size_t asked = 0;
  for (const KRString& t : server.Texts()) {
    if (IsCollationQuery(t)) ++asked;
    else changes.push_back(t);
  }
  EXPECT_EQ(changes, (Texts{c.expected, c.expected}));
  // The collations are read once for the two changes.
  EXPECT_EQ(asked, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordsetRowCollationTest,
    ::testing::Values(
        RowCollationCase{"KeyedDelete", true, true, u"Cyrillic_General_CI_AS",
                         u"DELETE FROM [shop].[sales].[T] WHERE [Name] = CAST(N'Жук' COLLATE Cyrillic_General_CI_AS AS "
                         u"VARCHAR(50))"},
        RowCollationCase{"KeylessDelete", false, true, u"Cyrillic_General_CI_AS",
                         u"DELETE TOP (1) FROM [shop].[sales].[T] WHERE [Name] = CAST(N'Жук' COLLATE "
                         u"Cyrillic_General_CI_AS AS VARCHAR(50)) AND [N] = 1"},
        RowCollationCase{"KeyedUpdate", true, false, u"Cyrillic_General_CI_AS",
                         u"UPDATE [shop].[sales].[T] SET [N]=2 WHERE [Name] = CAST(N'Жук' COLLATE "
                         u"Cyrillic_General_CI_AS AS VARCHAR(50));"},
        RowCollationCase{"KeylessUpdate", false, false, u"Greek_CS_AS",
                         u"UPDATE TOP (1) [shop].[sales].[T] SET [N]=2 WHERE [Name] = CAST(N'Жук' COLLATE Greek_CS_AS "
                         u"AS VARCHAR(50)) AND [N] = 1;"},
        RowCollationCase{"DatabaseCollationStaysPlain", true, false, u"Latin1_General_CI_AS",
                         u"UPDATE [shop].[sales].[T] SET [N]=2 WHERE [Name] = 'Жук';"}),
    CaseName<RowCollationCase>);

// ---------------------------------------------------------------- the sent text on its own

struct SentTextCase {
  const char* name;
  const char16_t* type;
  const char16_t* given;
  const char16_t* sent;  // nullptr: refused
};

void PrintTo(const SentTextCase& c, std::ostream* os) { *os << c.name; }

class SentDateTimeTextTest : public ::testing::TestWithParam<SentTextCase> {};

// A zone offset is only what follows a time: the dashes of a date, and a
// time of day itself, are never taken for one.
TEST_P(SentDateTimeTextTest, OffsetsAreTakenOnlyAfterATime) {
  const SentTextCase& c = GetParam();
  std::optional<KRString> sent = kr::SentDateTimeText(c.given, c.type);
  if (c.sent == nullptr) {
    EXPECT_FALSE(sent.has_value()) << kr::ToUtf8(*sent);
  } else {
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, c.sent);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SentDateTimeTextTest,
    ::testing::Values(SentTextCase{"DayAlone", u"datetimeoffset", u"2020-01-02", u"20200102"},
                      SentTextCase{"HoursAndMinutes", u"datetime", u"2020-01-02 10:30", u"2020-01-02T10:30:00"},
                      SentTextCase{"OffsetAfterMinutes", u"datetimeoffset", u"2020-01-02 10:30-05:00",
                                   u"2020-01-02T10:30:00-05:00"},
                      SentTextCase{"LowerCaseZ", u"datetimeoffset", u"2020-01-02T10:30:00z", u"2020-01-02T10:30:00Z"},
                      SentTextCase{"BlanksAround", u"datetime2", u"  2020-01-02 10:30:00.5  ", u"2020-01-02T10:30:00.5"},
                      SentTextCase{"NineFractionDigitsKept", u"datetime2", u"2020-01-02 10:30:00.123456789",
                                   u"2020-01-02T10:30:00.123456789"},
                      SentTextCase{"TimeWithADayTakesTheTime", u"time", u"2020-01-02 10:30", u"10:30:00"},
                      SentTextCase{"TimeAlone", u"datetime", u"10:30", u"10:30"},
                      SentTextCase{"MonthZeroIsTheServers", u"date", u"2020-00-02", u"2020-00-02"},
                      SentTextCase{"OffsetPast24", u"datetimeoffset", u"2020-01-02T24:00:01+01:00", nullptr},
                      SentTextCase{"AfterTheLastDay", u"datetime2", u"9999-12-31 24:00", nullptr},
                      SentTextCase{"ShortPartsPadded", u"datetime2", u"1-2-3 4:05", u"0001-02-03T04:05:00"},
                      SentTextCase{"TimeAloneTrimmedAndPadded", u"time", u"  7:08:09.5 ", u"07:08:09.5"},
                      SentTextCase{"OffsetAfterSecondsAndABlank", u"datetime2", u"2020-01-02 03:04:05 +01:30",
                                   u"2020-01-02T03:04:05+01:30"}),
    CaseName<SentTextCase>);
