/*
 * Compares SQL text built from row values, character for character, with the statement SQL Server
 * should receive. Row owns the values, ChangeColumn points at them along with name, type and
 * identity flag, and the kr functions turn a ChangeTarget plus such columns into insert, delete,
 * update and reverse update. The update tests call the forward statement first and hand the same
 * ChangeLiterals to the reverse one. Further tests cover lists of excluded names, history queries,
 * date literals and deletes built from a key text. An empty result means that no statement can be
 * written. Only SeveralChangesRunAsOneScript sends its text through a connection.
 */
#include <gtest/gtest.h>

#include <deque>

#include "TrackingTestSupport.h"
#include "data/KRMSSQLFilterInfo.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "model/KRVariant.h"
#include "tracking/KRChangeStatements.h"

namespace {

using kr::ChangeColumn;
using kr::ChangeLiterals;
using kr::ChangeTarget;

// Values for the columns of one row; the row keeps them alive.
class Row {
 public:
  // The column's type, not the value's, decides the quoting: the same kind of value comes out as
  // N'x' for nvarchar and as 'first' for varchar.
  CKRVariant* Text(const char16_t* text) { return Add(text, DT_STRING); }
  // Takes digits as text, so the statement can be compared with exactly what was put in.
  CKRVariant* Number(const char16_t* text) { return Add(text, DT_NUMBER); }
  // A variant that is never given a value stands for NULL, written as NULL in a value list and as
  // IS NULL in a search.
  CKRVariant* Null() { return &values_.emplace_back(); }
  // The elements of an initializer_list are const, so they are copied to a vector that offers a
  // plain writable pointer and a size. One byte 0x01 appears in a statement as 0x01.
  CKRVariant* Bytes(std::initializer_list<unsigned char> bytes) {
    CKRVariant& v = values_.emplace_back();
    std::vector<unsigned char> data(bytes);
    v.SetData(data.data(), static_cast<uint32_t>(data.size()), DT_BINARY);
    return &v;
  }

 private:
  CKRVariant* Add(const char16_t* text, DataTypes type) {
    CKRVariant& v = values_.emplace_back();
    v.SetText(text, type);
    return &v;
  }
  // A deque leaves existing elements in place when one is appended. In a vector, growth could move
  // them and leave the pointers in earlier columns dangling.
  std::deque<CKRVariant> values_;
};

// The order is database, schema, table.
const ChangeTarget kCodes{u"shop", u"sales", u"Codes"};

TEST(ChangeStatements, ThreePartNameFallsBackToTwoPartsWithoutDatabase) {
  EXPECT_EQ(kr::ChangeTableName(kCodes), u"[shop].[sales].[Codes]");
  EXPECT_EQ(kr::ChangeTableName({u"", u"sales", u"Codes"}), u"[sales].[Codes]");
  // A closing bracket inside a name is doubled so that it does not end the name: a]b becomes
  // [a]]b]. The empty schema falls back to dbo.
  EXPECT_EQ(kr::ChangeTableName({u"a]b", u"", u"c]d"}), u"[a]]b].[dbo].[c]]d]");
}

// A key value full of LIKE wildcards must find its own row only.
TEST(ChangeStatements, DeleteMatchesTheRowExactlyWhateverItsTextHolds) {
  Row r;
  // The members are name, type, identity flag, new value and old value. A delete searches by the
  // new value, so the old one can stay null here.
  std::vector<ChangeColumn> columns = {
      {u"code", u"nvarchar", false, r.Text(u"A_1%[x]'"), nullptr},
      {u"qty", u"int", false, r.Number(u"5"), nullptr},
      {u"memo", u"ntext", false, r.Text(u"50% off"), nullptr},
      {u"old", u"text", false, r.Text(u"t_x"), nullptr},
      {u"gone", u"varchar", false, r.Null(), nullptr},
      {u"pic", u"image", false, r.Text(u"00ff"), nullptr},
      {u"ver", u"timestamp", false, r.Text(u"0000000000000001"), nullptr},
  };
  const KRString del = kr::ChangeDeleteStatement(kCodes, columns);
  // SQL Server does not compare ntext or text with =, so their first 4000 or 8000 characters are
  // taken with SUBSTRING, the longest plain nvarchar and varchar. NULL needs IS NULL, since = NULL
  // matches no row. The image and timestamp columns drop out of the search, and the quote at the
  // end of the code value is doubled.
  EXPECT_EQ(del,
            u"DELETE FROM [shop].[sales].[Codes] WHERE [code] = N'A_1%[x]''' AND [qty] = 5 AND "
            u"SUBSTRING([memo],1,4000) = N'50% off' AND SUBSTRING([old],1,8000) = 't_x' AND [gone] IS NULL");
  EXPECT_EQ(del.find(u"LIKE"), KRString::npos);
}

TEST(ChangeStatements, DeleteWithoutComparableColumnIsEmpty) {
  Row r;
  // The only column is an image, which cannot be searched by. Without a condition the DELETE would
  // empty the table, so no statement is returned.
  EXPECT_EQ(kr::ChangeDeleteStatement(kCodes, {{u"pic", u"image", false, r.Text(u"00"), nullptr}}), u"");
}

TEST(ChangeStatements, InsertSwitchesIdentityInsertOffAgain) {
  Row r;
  std::vector<ChangeColumn> columns = {
      {u"Id", u"int", true, r.Number(u"7"), nullptr},
      {u"name", u"nvarchar", false, r.Text(u"x"), nullptr},
      {u"ver", u"timestamp", false, r.Text(u"0000000000000001"), nullptr},
      {u"note", u"varchar", false, r.Null(), nullptr},
  };
  // SQL Server allows IDENTITY_INSERT to be on for one table per session, so the statement that
  // switches it on must also switch it off. The server fills timestamp columns itself, so ver is
  // missing from both lists, while the null note is written as NULL.
  EXPECT_EQ(kr::ChangeInsertStatement(kCodes, columns),
            u"SET IDENTITY_INSERT [shop].[sales].[Codes] ON  INSERT INTO [shop].[sales].[Codes] "
            u"([Id],[name],[note]) VALUES (7,N'x',NULL) SET IDENTITY_INSERT [shop].[sales].[Codes] OFF");
  // An identity column without a value is left to the server; no switch.
  columns[0].newValue = r.Null();
  // The leading blank is the separator that otherwise follows the ON switch; it remains when the
  // switch is left out.
  EXPECT_EQ(kr::ChangeInsertStatement(kCodes, columns),
            u" INSERT INTO [shop].[sales].[Codes] ([name],[note]) VALUES (N'x',NULL)");
}

TEST(ChangeStatements, UpdateAndItsReverse) {
  Row r;
  // Each kind of column takes its own path: Id is an identity, memo goes from NULL to a text, pic
  // holds raw bytes and ver is maintained by the server.
  std::vector<ChangeColumn> columns = {
      {u"Id", u"int", true, r.Number(u"7"), r.Number(u"7")},
      {u"qty", u"int", false, r.Number(u"2"), r.Number(u"1")},
      {u"name", u"nvarchar", false, r.Text(u"b%"), r.Text(u"a_")},
      {u"memo", u"ntext", false, r.Text(u"new"), r.Null()},
      {u"old", u"text", false, r.Text(u"t2"), r.Text(u"t1")},
      {u"pic", u"image", false, r.Bytes({0x01}), r.Bytes({0x00})},
      {u"ver", u"timestamp", false, r.Text(u"0000000000000002"), r.Text(u"0000000000000001")},
  };
  ChangeLiterals literals;
  // SET takes the new values and WHERE the old ones, so the row is found only while it still holds
  // what was read. Id is searched by but not set, because an identity cannot be updated. The
  // columns old and pic are set but not searched by, and ver appears in neither part.
  EXPECT_EQ(kr::ChangeUpdateStatement(kCodes, columns, literals),
            u"UPDATE [shop].[sales].[Codes] SET [qty]=2,[name]=N'b%',[memo]=N'new',[old]='t2',[pic]=0x01 WHERE "
            u"[Id] = 7 AND [qty] = 1 AND [name] = N'a_' AND [memo] IS NULL;");
  // Both lists are indexed by the column's position, with Id at 0. For qty at 1, row holds the old
  // literal 1 and value the new literal 2.
  EXPECT_EQ(literals.row[1], u"1");
  EXPECT_EQ(literals.value[1], u"2");
  // A null old value leaves an empty text here, not the word NULL; the search writes IS NULL for
  // it.
  EXPECT_EQ(literals.row[3], u"");
  // Found by the new values, given back the old ones: qty from 2 back to 1.
  EXPECT_EQ(kr::ChangeReverseUpdateStatement(kCodes, columns, literals),
            u"UPDATE [shop].[sales].[Codes] SET [qty]=1,[name]=N'a_',[memo] = NULL ,[old]='t1' WHERE [Id] = 7 AND "
            u"[qty] = 2 AND [name] = N'b%' AND SUBSTRING([memo],1,4000) = N'new' AND SUBSTRING([old],1,8000) = 't2';");
}

TEST(ChangeStatements, UpdateThatCannotFindItsRowIsEmpty) {
  Row r;
  std::vector<ChangeColumn> columns = {{u"pic", u"image", false, r.Text(u"01"), r.Text(u"00")}};
  ChangeLiterals literals;
  // There is a new value to set but no column to find the row by. An UPDATE without a condition
  // would change every row, so both directions return an empty text.
  EXPECT_EQ(kr::ChangeUpdateStatement(kCodes, columns, literals), u"");
  EXPECT_EQ(kr::ChangeReverseUpdateStatement(kCodes, columns, literals), u"");
}

// The label ends up in the test's name, hence the underscores instead of blanks.
struct ListCase {
  const char* label;
  const char16_t* text;
  bool accepted;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }

class ExcludedLists : public ::testing::TestWithParam<ListCase> {};

// HistoryChunkQuery puts such a list unchanged between the parentheses of NOT IN, so anything
// other than quoted names would become part of the SQL itself.
TEST_P(ExcludedLists, OnlyQuotedNamesSeparatedByCommas) {
  EXPECT_EQ(kr::IsLiteralList(GetParam().text), GetParam().accepted);
}

// An empty list is accepted because it means that nothing is excluded. In N'b''c' the doubled
// quote stays inside the literal. In N'a'); the literal has already ended when the parenthesis
// comes, which is neither a blank nor a comma, so the text is refused.
INSTANTIATE_TEST_SUITE_P(
    Lists, ExcludedLists,
    ::testing::Values(ListCase{"empty", u"", true}, ListCase{"one", u"N'Orders'", true},
                      ListCase{"several_with_blanks", u" 'a' , N'b''c',N'd' ", true},
                      ListCase{"bare_name", u"Orders", false}, ListCase{"unclosed", u"N'a", false},
                      ListCase{"trailing_comma", u"N'a',", false},
                      ListCase{"statement_after", u"N'a'); DROP TABLE [x]; --", false},
                      ListCase{"subquery", u"SELECT name FROM sys.tables", false}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.label); });

TEST(HistoryChunk, QueryWithFilterExclusionsAndOrder) {
  const KRString list = u"convert(varchar(30),[timemark],121) AS [timemark], [table_name]";
  // Without a schema the table is looked up in dbo. With no filter, exclusion or order the query
  // ends right after the table name and its blank.
  EXPECT_EQ(kr::HistoryChunkQuery(500, list, u"", u"history_store", nullptr, u"", u""),
            u"select top 500 " + list + u" from [dbo].[history_store] ");
  // The two blanks before WHERE are the one that ends the table name and the one that begins the
  // clause. The exclusions come before ORDER BY, as SQL requires.
  EXPECT_EQ(kr::HistoryChunkQuery(10, list, u"sales", u"history_store", nullptr, u"[timemark]", u"N'a', N'b'"),
            u"select top 10 " + list +
                u" from [sales].[history_store]  WHERE [table_name] NOT IN (N'a', N'b') ORDER BY [timemark] ASC");

  CKRMSSQLFilterInfo filter;
  auto* item = new CKRMSSQLFilterItemInfo();
  item->SetFieldID(u"record_state");
  item->SetCondition(0);
  item->GetValue().SetText("3", DT_NUMBER);
  filter.AddItem(item);
  // The expected text reuses the filter's own output, so this test fixes only how the parts are
  // joined with WHERE and AND, not how a filter item is written.
  const KRString condition = filter.BuildQuery();
  // With an empty condition the expected text would read WHERE followed directly by AND, so the
  // test stops here.
  ASSERT_FALSE(condition.empty());
  EXPECT_EQ(kr::HistoryChunkQuery(10, list, u"sales", u"history_store", &filter, u"", u"N'a'"),
            u"select top 10 " + list + u" from [sales].[history_store]  WHERE " + condition +
                u" AND [table_name] NOT IN (N'a')");
  // An empty filter adds nothing.
  CKRMSSQLFilterInfo empty;
  EXPECT_EQ(kr::HistoryChunkQuery(1, u"*", u"sales", u"h", &empty, u"", u""), u"select top 1 * from [sales].[h] ");
  // The exclusion text is no list of quoted names, like the refused cases above, so this call is
  // handed to CatchMSSQL instead of being compared with a query.
  trackingtest::CatchMSSQL([&] { kr::HistoryChunkQuery(1, u"*", u"sales", u"h", nullptr, u"", u"a); DROP TABLE t;--"); });
}

// A change script of several changes, as a synchronisation writes it: two
// identity tables, a text key full of LIKE wildcards. The fake server
// receives it in one batch, so the grammar check reads it as SQL Server
// would.
using ChangeScript = trackingtest::TrackingTest;

TEST_F(ChangeScript, SeveralChangesRunAsOneScript) {
  Row r;
  const ChangeTarget codes{u"shop", u"dbo", u"Codes"};
  const ChangeTarget orders{u"shop", u"dbo", u"Orders"};
  const ChangeTarget lines{u"shop", u"dbo", u"Lines"};
  std::vector<ChangeColumn> code = {{u"code", u"nvarchar", false, r.Text(u"A_1%[x]"), nullptr},
                                    {u"label", u"varchar", false, r.Text(u"first"), nullptr}};
  std::vector<ChangeColumn> order = {{u"Id", u"int", true, r.Number(u"41"), nullptr},
                                     {u"code", u"nvarchar", false, r.Text(u"A_1%[x]"), nullptr}};
  std::vector<ChangeColumn> line = {{u"LineId", u"bigint", true, r.Number(u"9001"), nullptr},
                                    {u"OrderId", u"int", false, r.Number(u"41"), nullptr}};
  // The code is the same before and after, yet it is still written to SET: the update does not
  // leave out unchanged columns.
  std::vector<ChangeColumn> changed = {{u"code", u"nvarchar", false, r.Text(u"A_1%[x]"), r.Text(u"A_1%[x]")},
                                       {u"label", u"varchar", false, r.Text(u"second"), r.Text(u"first")}};
  ChangeLiterals literals;
  // The code is inserted before the order that carries it, and order 41 before the line that
  // refers to it. The Orders switch is off again before the Lines switch goes on, as only one
  // table per session may have it on.
  const KRStringList script = {
      kr::ChangeInsertStatement(codes, code),  kr::ChangeInsertStatement(orders, order),
      kr::ChangeInsertStatement(lines, line),  kr::ChangeUpdateStatement(codes, changed, literals),
      kr::ChangeDeleteStatement(codes, code),
  };
  const KRString expected =
      u" INSERT INTO [shop].[dbo].[Codes] ([code],[label]) VALUES (N'A_1%[x]','first')\n"
      u"SET IDENTITY_INSERT [shop].[dbo].[Orders] ON  INSERT INTO [shop].[dbo].[Orders] ([Id],[code]) VALUES "
      u"(41,N'A_1%[x]') SET IDENTITY_INSERT [shop].[dbo].[Orders] OFF\n"
      u"SET IDENTITY_INSERT [shop].[dbo].[Lines] ON  INSERT INTO [shop].[dbo].[Lines] ([LineId],[OrderId]) VALUES "
      u"(9001,41) SET IDENTITY_INSERT [shop].[dbo].[Lines] OFF\n"
      u"UPDATE [shop].[dbo].[Codes] SET [code]=N'A_1%[x]',[label]='second' WHERE [code] = N'A_1%[x]' AND [label] = "
      u"'first';\n"
      u"DELETE FROM [shop].[dbo].[Codes] WHERE [code] = N'A_1%[x]' AND [label] = 'first'";
  // Comparing the text first shows a difference in the statements themselves before anything is
  // sent.
  EXPECT_EQ(kr::Join(script, u"\n"), expected);
  EXPECT_EQ(connection->RunSQL(kr::Join(script, u"\n")), 1);
  // Exactly one entry must have been sent; a script split at its line breaks would give several.
  EXPECT_EQ(Sent(), std::vector<KRString>{expected});
}

}  // namespace

namespace {

// Both literal and written include the quotes and any N prefix, as they would stand in a
// statement.
struct DateCase {
  const char* label;
  const char16_t* type;
  const char16_t* literal;
  const char16_t* written;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.label; }

class DateLiterals : public ::testing::TestWithParam<DateCase> {};

// "2020-01-02 03:04:05" is read as the 1st of February under DATEFORMAT dmy
// (and fails for a day above 12); the ISO 8601 form with "T" and the
// unseparated date are read one way only.
TEST_P(DateLiterals, ReadTheSameUnderEveryDateFormat) {
  EXPECT_EQ(kr::DateIndependentLiteral(GetParam().type, GetParam().literal), GetParam().written);
}

// A datetime takes at most three fractional digits, so .1234567 is cut to .123, while datetime2
// keeps all seven. The form with T needs seconds, so 03:04 becomes 03:04:00. The blank before an
// offset goes away for datetimeoffset. Whatever does not fit the column's type, such as getdate(),
// 'yesterday' or an offset on a datetime, comes back as it was.
INSTANTIATE_TEST_SUITE_P(
    Types, DateLiterals,
    ::testing::Values(
        DateCase{"datetime", u"datetime", u"'2020-01-02 03:04:05'", u"'2020-01-02T03:04:05'"},
        DateCase{"datetime_millis", u"DATETIME", u"'2020-01-02 03:04:05.997'", u"'2020-01-02T03:04:05.997'"},
        DateCase{"datetime_cut_to_three_digits", u"datetime", u"'2020-01-02 03:04:05.1234567'",
                 u"'2020-01-02T03:04:05.123'"},
        DateCase{"datetime_date_only", u"datetime", u"'2020-01-02'", u"'20200102'"},
        DateCase{"smalldatetime_without_seconds", u"smalldatetime", u"'2020-01-02 03:04'", u"'2020-01-02T03:04:00'"},
        DateCase{"datetime2_all_digits", u"datetime2", u"N'2020-01-02 03:04:05.1234567'",
                 u"N'2020-01-02T03:04:05.1234567'"},
        DateCase{"datetime2_with_length", u"datetime2(3)", u"'2020-01-02 03:04:05.123'", u"'2020-01-02T03:04:05.123'"},
        DateCase{"datetimeoffset", u"datetimeoffset", u"N'2020-01-02 03:04:05.1234567 +01:00'",
                 u"N'2020-01-02T03:04:05.1234567+01:00'"},
        DateCase{"date", u"date", u"'2020-01-02'", u"'20200102'"},
        DateCase{"time_unchanged", u"time", u"'03:04:05.1234567'", u"'03:04:05.1234567'"},
        DateCase{"current_time_unchanged", u"datetime", u"getdate()", u"getdate()"},
        DateCase{"not_a_date_unchanged", u"datetime", u"'yesterday'", u"'yesterday'"},
        DateCase{"offset_on_datetime_unchanged", u"datetime", u"'2020-01-02 03:04:05 +01:00'",
                 u"'2020-01-02 03:04:05 +01:00'"},
        DateCase{"text_column_unchanged", u"nvarchar", u"N'2020-01-02 03:04:05'", u"N'2020-01-02 03:04:05'"}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.label); });

TEST(ChangeStatements, DateValuesInEveryStatementAreIndependentOfTheSession) {
  Row r;
  CKRVariant* when = r.Text(u"2020-01-02 03:04:05");
  // The text is set first and only then marked as a date, so the value still holds the form with a
  // blank; the T has to come from building the statement.
  when->SetType(DT_DATETIME);
  CKRVariant* before = r.Text(u"2019-12-31 23:59:59.5");
  before->SetType(DT_DATETIME);
  // Id is not flagged as an identity here, so unlike in UpdateAndItsReverse it appears in SET as
  // well.
  std::vector<ChangeColumn> columns = {{u"Id", u"int", false, r.Number(u"7"), r.Number(u"7")},
                                       {u"at", u"datetime", false, when, before}};
  EXPECT_EQ(kr::ChangeInsertStatement(kCodes, columns),
            u" INSERT INTO [shop].[sales].[Codes] ([Id],[at]) VALUES (7,'2020-01-02T03:04:05')");
  // The delete searches by the new value even though an old one is present; the 2019 date shows up
  // only in the two updates.
  EXPECT_EQ(kr::ChangeDeleteStatement(kCodes, columns),
            u"DELETE FROM [shop].[sales].[Codes] WHERE [Id] = 7 AND [at] = '2020-01-02T03:04:05'");
  ChangeLiterals literals;
  // The fraction .5 is neither padded nor dropped: it stays a single digit behind the T form.
  EXPECT_EQ(kr::ChangeUpdateStatement(kCodes, columns, literals),
            u"UPDATE [shop].[sales].[Codes] SET [Id]=7,[at]='2020-01-02T03:04:05' WHERE [Id] = 7 AND [at] = "
            u"'2019-12-31T23:59:59.5';");
  EXPECT_EQ(kr::ChangeReverseUpdateStatement(kCodes, columns, literals),
            u"UPDATE [shop].[sales].[Codes] SET [Id]=7,[at]='2019-12-31T23:59:59.5' WHERE [Id] = 7 AND [at] = "
            u"'2020-01-02T03:04:05';");
}

}  // namespace

namespace {

// Values holding the tags' characters give texts of their own and read
// back as they were.
TEST(KeyTexts, MarkupInValuesIsReadBackUnescaped) {
  // Without the escapes both texts would read <a>x</a><b>y</a><b>z</b>, and two different keys
  // could not be told apart.
  const KRString first = u"<a>x&lt;/a&gt;&lt;b&gt;y</a><b>z</b>";   // ('x</a><b>y', 'z')
  const KRString second = u"<a>x</a><b>y&lt;/a&gt;&lt;b&gt;z</b>";  // ('x', 'y</a><b>z')
  EXPECT_NE(first, second);
  auto one = kr::ReadKeyText(first);
  auto two = kr::ReadKeyText(second);
  // Both results are optionals, and reading an empty one is undefined, so the test must stop here
  // if either text was refused. The sizes are checked next for the same reason, before indexing.
  ASSERT_TRUE(one && two);
  ASSERT_EQ(one->size(), 2u);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*one)[0].column, u"a");
  EXPECT_EQ((*one)[0].value, u"x</a><b>y");
  EXPECT_EQ((*one)[1].value, u"z");
  EXPECT_EQ((*two)[0].value, u"x");
  EXPECT_EQ((*two)[1].value, u"y</a><b>z");
  // Column names are escaped like values. Each escape is undone once: &amp;lt; gives &lt; and must
  // not be decoded again to a bare angle bracket.
  auto amp = kr::ReadKeyText(u"<R&amp;D>&amp;lt;&amp;</R&amp;D>");
  ASSERT_TRUE(amp);
  EXPECT_EQ((*amp)[0].column, u"R&D");
  EXPECT_EQ((*amp)[0].value, u"&lt;&");
}

TEST(KeyTexts, TextsThatAreNoKeyTextAreRefused) {
  // Covered are texts without tags, a closing tag that differs or is missing, characters outside
  // the tags, an unknown escape, an unescaped angle bracket and a column without a name.
  for (const char16_t* text : {u"", u"7", u"<a>1</b>", u"<a>1", u"<a>1</a>x", u"x<a>1</a>", u"<a>1&foo;</a>",
                               u"<a>1>2</a>", u"<>1</>"})
    EXPECT_FALSE(kr::ReadKeyText(text).has_value()) << kr::ToUtf8(text);
}

// A deleted row is gone from the table: its key text is all that names it.
TEST(KeyTexts, DeleteOfAGoneRowIsBuiltFromItsKeyText) {
  // A key column needs just a name and a type here, since the values come from the key text.
  const std::vector<ChangeColumn> key = {{u"Id", u"int"}, {u"Code", u"nvarchar"}};
  // The escapes are undone before the value is quoted: a'&amp;&lt;b is read as a'&<b, and then its
  // quote is doubled for the literal.
  EXPECT_EQ(kr::ChangeDeleteByKeyStatement(kCodes, key, u"<Id>7</Id><Code>a'&amp;&lt;b</Code>"),
            u"DELETE FROM [shop].[sales].[Codes] WHERE [Id] = 7 AND [Code] = N'a''&<b'");
  struct Case {
    const char16_t* type;
    const char16_t* text;
    const char16_t* literal;  // empty: refused
  };
  // Numbers and binary values are written without quotes, so their text must be a well-formed
  // literal of the type: 1;DROP TABLE x, 1,5 and 0x0G yield no statement. A uniqueidentifier loses
  // its braces and must be complete, and dates take the same forms as in DateLiterals.
  for (Case c : {Case{u"float", u"<K>1.0000000000000001E-001</K>", u"1.0000000000000001E-001"},
                 Case{u"float", u"<K>0x3FB999999999999A</K>", u"CAST(0x3FB999999999999A AS FLOAT)"},
                 Case{u"real", u"<K>0x3DCCCCCD</K>", u"CAST(0x3DCCCCCD AS REAL)"},
                 Case{u"money", u"<K>-12.3400</K>", u"-12.3400"},
                 Case{u"datetime", u"<K>2020-01-02 03:04:05.123</K>", u"'2020-01-02T03:04:05.123'"},
                 Case{u"date", u"<K>2020-01-02</K>", u"'20200102'"},
                 Case{u"uniqueidentifier", u"<K>{6F9619FF-8B86-D011-B42D-00C04FC964FF}</K>",
                      u"'6F9619FF-8B86-D011-B42D-00C04FC964FF'"},
                 Case{u"varbinary", u"<K>0x00FF</K>", u"0x00FF"},
                 Case{u"int", u"<K>1;DROP TABLE x</K>", u""},
                 Case{u"int", u"<K>1,5</K>", u""},
                 Case{u"varbinary", u"<K>0x0G</K>", u""},
                 Case{u"uniqueidentifier", u"<K>6F9619FF</K>", u""}}) {
    // For a refused case the whole statement must be empty, not a DELETE that breaks off after the
    // equals sign.
    const KRString expected =
        KRString(c.literal).empty() ? KRString() : u"DELETE FROM [shop].[sales].[Codes] WHERE [K] = " + KRString(c.literal);
    EXPECT_EQ(kr::ChangeDeleteByKeyStatement(kCodes, {{u"K", c.type}}, c.text), expected) << kr::ToUtf8(c.text);
  }
  // The key text must name the key's columns, in order.
  EXPECT_EQ(kr::ChangeDeleteByKeyStatement(kCodes, key, u"<Code>a</Code><Id>7</Id>"), u"");
  // Id alone is only half of the key and could match several rows, so a key text with a column
  // missing gives no statement.
  EXPECT_EQ(kr::ChangeDeleteByKeyStatement(kCodes, key, u"<Id>7</Id>"), u"");
}

}  // namespace
