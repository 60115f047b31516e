/*
 * Pins down the rules that bring type names, lengths, default texts and date texts into SQL
 * Server's form, calling them as plain functions without a database, table or column object. Most
 * tests walk a local table of rows, with a trace that names the row in a failure. Length and type
 * text belong together: the answer of MSSQLHaveLength is passed on to BuildMSSQLTypeText, and both
 * may change the length they are given. For defaults, the rules on parentheses, literals and
 * expressions are tested singly, and NormaliseMSSQLDefault is then tested on whole texts. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "types/KRMSSQLTypeRules.h"

namespace {

using kr::NormalisedDefault;

// Kind and category are two separate answers and need not agree: DATETIMEOFFSET is of the date
// kind but in the string category, and TIMESTAMP is of the date kind but in the counter category.
// Letter case does not matter, and names without a rule, such as geometry or an empty one, fall
// back to string.
TEST(TypeRules, KindsAndCategoriesOfTypeNames) {
  struct Case {
    const char16_t* name;
    DataTypes kind;
    DataTypesCategories category;
  };
  const Case cases[] = {
      {u"counter", DT_NUMBER, DTC_COUNTER},       {u"Decimal", DT_NUMBER, DTC_DECIMAL},
      {u"SMALLMONEY", DT_NUMBER, DTC_DECIMAL},    {u"tinyint", DT_NUMBER, DTC_INTEGER},
      {u"NTEXT", DT_STRING, DTC_STRING},          {u"xml", DT_BINARY, DTC_BINARY},
      {u"varbinary(max)", DT_BINARY, DTC_BINARY}, {u"SQL_VARIANT", DT_BINARY, DTC_BINARY},
      {u"datetime2", DT_DATETIME, DTC_DATETIME},  {u"DATETIMEOFFSET", DT_DATETIME, DTC_STRING},
      {u"time", DT_DATETIME, DTC_TIME},           {u"TIMESTAMP", DT_DATETIME, DTC_COUNTER},
      {u"date", DT_DATETIME, DTC_DATE},           {u"bit", DT_BOOLEAN, DTC_BIT},
      {u"geometry", DT_STRING, DTC_STRING},       {u"", DT_STRING, DTC_STRING},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source line, so the trace is what tells them apart. The name is
    // UTF-16 and has to be converted for the message.
    SCOPED_TRACE(kr::ToUtf8(c.name));
    EXPECT_EQ(kr::MSSQLDataTypeOf(c.name), c.kind);
    EXPECT_EQ(kr::MSSQLCategoryOf(c.name), c.category);
  }
}

// The function answers whether a type is written with a length and, in the same call, repairs the
// length through its reference parameter.
TEST(TypeRules, HaveLengthRepairsLengths) {
  struct Case {
    const char16_t* type;
    // The source system's type can supply a length that is missing: a varchar from MACADDR goes
    // from 0 to 255, one from NAME from -1 to 64.
    const char16_t* src;
    int32_t length;
    int have;
    int32_t repaired;
  };
  // Fixed types cannot stay without a length, so char goes from 0 to 4000 and binary from 0 to
  // 8000, and 9000 for BINARY is capped at 8000. NVARCHAR keeps -1, which later stands for MAX.
  // The text types report no length and are still capped: 100000 becomes 4000 while 200 stays.
  const Case cases[] = {
      {u"char", u"", 0, 1, 4000},       {u"NCHAR", u"", 10, 1, 10},      {u"varchar", u"MACADDR", 0, 1, 255},
      {u"VARCHAR", u"NAME", -1, 1, 64}, {u"VARCHAR", u"", 0, 1, 0},      {u"NVARCHAR", u"", -1, 1, -1},
      {u"varbinary", u"", 0, 1, 0},     {u"binary", u"", 0, 1, 8000},    {u"BINARY", u"", 9000, 1, 8000},
      {u"BINARY", u"", 16, 1, 16},      {u"text", u"", 0, 0, 4000},      {u"NTEXT", u"", 100000, 0, 4000},
      {u"NTEXT", u"", 200, 0, 200},     {u"numeric", u"", 0, 1, 0},      {u"DATETIME2", u"", 0, 1, 0},
      {u"datetimeoffset", u"", 0, 1, 0}, {u"TIME", u"", 0, 1, 0},        {u"INT", u"", 7, 0, 7},
      {u"IMAGE", u"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.type));
    // A copy, because the rows are const and the call writes to its argument.
    int32_t length = c.length;
    EXPECT_EQ(kr::MSSQLHaveLength(c.type, c.src, length), c.have);
    EXPECT_EQ(length, c.repaired);
  }
}

// Runs the length rule and then the text builder for each row, and checks both the text and the
// length left behind.
TEST(TypeRules, TypeTextWithAndWithoutDatabaseVersion) {
  const KRString v2019 = u"Microsoft SQL Server 2019";
  const KRString v2000 = u"Microsoft SQL Server 2000";
  struct Case {
    const char16_t* type;
    int32_t length, precision, scale;
    // With 1, a length of 4000 already turns the variable-length types into MAX on the 2019
    // server; with 0, nvarchar(4000) stays as it is. CHAR has no MAX form and keeps its length
    // either way.
    int longText;
    const KRString* version;
    const char16_t* text;
    // Writing MAX sets the length to -1, with one exception among the rows: NVARCHAR with length 0
    // is written as MAX and keeps the 0.
    int32_t lengthAfter;
  };
  // VARCHAR turns at 8000 on the 2019 server: 7999 is written out, 8000 becomes MAX, while the
  // 2000 server keeps VARCHAR(8000). Decimals prefer the precision, then the length: 10 and 2 give
  // (10,2), no precision but length 5 gives (5), and nothing above zero gives the bare name. The
  // name keeps its letter case unless the type is rewritten, as with nvarchar(4000) and
  // NVARCHAR(MAX).
  const Case cases[] = {
      {u"NVARCHAR", 5000, 0, 0, 0, &v2019, u"NVARCHAR(MAX)", -1},
      {u"NVARCHAR", 5000, 0, 0, 0, &v2000, u"NTEXT", 5000},  // NVARCHAR(5000) is refused there
      {u"nvarchar", 4000, 0, 0, 1, &v2019, u"NVARCHAR(MAX)", -1},
      {u"nvarchar", 4000, 0, 0, 0, &v2019, u"nvarchar(4000)", 4000},
      {u"NVARCHAR", 0, 0, 0, 0, &v2019, u"NVARCHAR(MAX)", 0},
      {u"VARCHAR", -1, 0, 0, 0, &v2019, u"VARCHAR(MAX)", -1},
      {u"VARCHAR", 4000, 0, 0, 1, &v2019, u"VARCHAR(MAX)", -1},
      {u"VARCHAR", 8000, 0, 0, 0, &v2019, u"VARCHAR(MAX)", -1},
      {u"VARCHAR", 7999, 0, 0, 0, &v2019, u"VARCHAR(7999)", 7999},
      {u"VARCHAR", 8000, 0, 0, 0, &v2000, u"VARCHAR(8000)", 8000},
      {u"VARBINARY", -1, 0, 0, 0, &v2019, u"VARBINARY(MAX)", -1},
      {u"VARBINARY", 0, 0, 0, 0, &v2019, u"VARBINARY(MAX)", -1},
      {u"VARBINARY", 9000, 0, 0, 0, &v2019, u"VARBINARY(MAX)", -1},
      {u"VARBINARY", 4000, 0, 0, 1, &v2019, u"VARBINARY(MAX)", -1},
      {u"VARBINARY", 16, 0, 0, 0, &v2019, u"VARBINARY(16)", 16},
      {u"CHAR", 4000, 0, 0, 1, &v2019, u"CHAR(4000)", 4000},
      {u"DECIMAL", 0, 10, 2, 0, &v2019, u"DECIMAL(10,2)", 0},
      {u"DECIMAL", 0, 10, 2, 0, nullptr, u"DECIMAL(10,2)", 0},
      {u"DECIMAL", 0, 0, 0, 0, nullptr, u"DECIMAL", 0},
      {u"DECIMAL", 0, 0, 0, 0, &v2019, u"DECIMAL", 0},
      {u"DECIMAL", -1, 0, 0, 0, &v2019, u"DECIMAL", -1},
      {u"DECIMAL", -1, -1, 0, 0, &v2019, u"DECIMAL", -1},
      {u"DECIMAL", -1, -1, 0, 0, nullptr, u"DECIMAL", -1},
      {u"NUMERIC", 5, 0, 0, 0, &v2019, u"NUMERIC(5)", 5},
      {u"numeric", 0, 18, 0, 0, nullptr, u"numeric(18,0)", 0},
      {u"DATETIME2", 0, 3, 0, 0, &v2019, u"DATETIME2(3)", 0},
      {u"TIME", 0, 7, 0, 0, &v2000, u"TIME(7)", 0},
      // A column read from a live table has no database version: its
      // fraction digits are kept all the same; without a count, all seven.
      {u"DATETIME2", 0, 3, 0, 0, nullptr, u"DATETIME2(3)", 0},
      {u"DATETIMEOFFSET", 0, 3, 0, 0, nullptr, u"DATETIMEOFFSET(3)", 0},
      {u"TIME", 0, 0, 0, 0, nullptr, u"TIME", 0},
      // Without a table the lengths are written as for a current server.
      {u"VARCHAR", 50, 0, 0, 0, nullptr, u"VARCHAR(50)", 50},
      {u"VARCHAR", 9000, 0, 0, 0, nullptr, u"VARCHAR(MAX)", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.type) + " " + std::to_string(c.length));
    int32_t length = c.length;
    // MSSQLHaveLength may repair what it is given. It gets this throwaway copy so that the builder
    // below still sees the row's own length.
    int32_t unused = length;
    int have = kr::MSSQLHaveLength(c.type, u"", unused);
    EXPECT_EQ(kr::BuildMSSQLTypeText(c.type, have, length, c.precision, c.scale, c.longText, c.version), c.text);
    EXPECT_EQ(length, c.lengthAfter);
  }
}

// A pair is peeled only if the first parenthesis is closed by the last one. In (1)+(2) the first
// one closes after the 1, so nothing is removed. Parentheses inside quotes do not count, which is
// why (')') loses its outer pair and keeps the quoted one.
TEST(TypeRules, OuterParenthesesArePeeledPairByPair) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"((0))", u"0"},
      {u"(getdate())", u"getdate()"},
      {u"(N'abc')", u"N'abc'"},
      {u"('(x)')", u"'(x)'"},
      {u"(')')", u"')'"},
      {u"(CONVERT([varchar](10),getdate(),(0)))", u"CONVERT([varchar](10),getdate(),(0))"},
      {u"(dateadd(day,(1),getdate()))", u"dateadd(day,(1),getdate())"},
      {u"(1)+(2)", u"(1)+(2)"},
      {u":-)", u":-)"},
      {u"((", u"(("},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kr::StripDefaultParentheses(in), out) << kr::ToUtf8(in);
  // Ten thousand pairs around a short literal: a method that called itself once for each pair
  // could run out of stack here.
  const KRString deep = KRString(10000, u'(') + u"N'a'" + KRString(10000, u')');
  EXPECT_EQ(kr::StripDefaultParentheses(deep), u"N'a'");
}

TEST(TypeRules, LiteralsAndExpressionsAreTold) {
  EXPECT_EQ(kr::UnquoteSQLLiteral(u"N'It''s'"), KRString(u"It's"));
  // An empty literal still yields a result, namely an empty string, which is different from
  // yielding none.
  EXPECT_EQ(kr::UnquoteSQLLiteral(u"''"), KRString());
  // The outer two of the four quotes delimit the literal and the inner two stand for one quote.
  // The N prefix may be in lower case.
  EXPECT_EQ(kr::UnquoteSQLLiteral(u"n''''"), KRString(u"'"));
  // The text begins and ends with a quote, but the quote after the a already closes the literal,
  // so this is not a single literal.
  EXPECT_FALSE(kr::UnquoteSQLLiteral(u"'a'+'b'"));
  EXPECT_FALSE(kr::UnquoteSQLLiteral(u"'abc"));
  EXPECT_FALSE(kr::UnquoteSQLLiteral(u"Nabc"));

  // An expression is written into the statement without quotes, so it must be one complete call,
  // known keyword or NEXT VALUE FOR and nothing more. In f(1)) DROP TABLE t --( the parentheses
  // are equal in number, but the call closes too early. Comments are refused even inside the
  // arguments, while a parenthesis within a literal, as in N'a)b', is plain text.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"getdate()", true},
      {u"NEWID()", true},
      {u"current_user", true},
      {u"CURRENT_TIMESTAMP", true},
      {u"CONVERT([varchar](10),getdate(),(0))", true},
      {u"[dbo].[NextCode](N'a)b')", true},
      {u"NEXT VALUE FOR [dbo].[Seq]", true},
      {u"abc", false},
      {u"0", false},
      {u"f(1)+g(2)", false},
      {u"f(1); DROP TABLE t", false},
      {u"f(1)) DROP TABLE t --(", false},
      {u"f(1 -- x)", false},
      {u"f('x'", false},
      {u"f(/* x */)", false},
      {u"NEXT VALUE FOR x; DROP TABLE t", false},
      {u"'abc'", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(kr::IsSQLDefaultExpression(text), expected) << kr::ToUtf8(text);

  // A narrower question than the one above: now() has the shape of a call but is not one of SQL
  // Server's own functions, and getdate(1) has an argument that the function does not take.
  EXPECT_TRUE(kr::IsBuiltinDefaultExpression(u"NewID()"));
  EXPECT_TRUE(kr::IsBuiltinDefaultExpression(u"system_user"));
  EXPECT_FALSE(kr::IsBuiltinDefaultExpression(u"now()"));
  EXPECT_FALSE(kr::IsBuiltinDefaultExpression(u"getdate(1)"));
  EXPECT_TRUE(kr::IsSQLNumberText(u"-1.5E3"));
  EXPECT_TRUE(kr::IsSQLNumberText(u"3,14"));
  // The whole text must be the number; a number at the start does not make the rest acceptable.
  EXPECT_FALSE(kr::IsSQLNumberText(u"1 OR 1=1"));
  EXPECT_FALSE(kr::IsSQLNumberText(u"0x1F"));
  EXPECT_FALSE(kr::IsSQLNumberText(u""));

}

// Takes a default as the server or another system stores it and sorts it into a value, an
// expression, nothing, or a date below the DATETIME range.
TEST(TypeRules, DefaultNormalisation) {
  struct Case {
    const char16_t* text;
    DataTypes type;
    // Cuts string values only: N'abcdef' becomes abc at length 3 and stays whole at 0 or -1. An
    // expression is left uncut, as newid() at length 3 shows, since half a call would be useless.
    int32_t length;
    NormalisedDefault::Kind kind;
    const char16_t* value;
    // True when the value stood in quotes, which tells '5' from 5 after both have become the same
    // text.
    bool literal;
  };
  using K = NormalisedDefault;
  // The outer parentheses carry meaning: (uuid()) is taken as the server's own expression, while
  // bare uuid() on a string column is ordinary text. Zero dates become 1753-01-01, the first day
  // DATETIME can hold, as plain values; a real earlier date such as 1600-05-05 gets the same text
  // but the kind DateTimeFloor, so a caller can tell them apart. CURRENT_TIMESTAMP becomes
  // getdate() for a date column.
  const Case cases[] = {
      {u"((0))", DT_NUMBER, 0, K::Value, u"0", false},
      {u"((-1))", DT_NUMBER, 0, K::Value, u"-1", false},
      {u"((0.0))", DT_NUMBER, 0, K::Value, u"0", false},
      {u"((1))", DT_BOOLEAN, 0, K::Value, u"1", false},
      {u"('5')", DT_NUMBER, 0, K::Value, u"5", true},
      {u"", DT_NUMBER, 0, K::Null, u"", false},
      {u"(NULL)", DT_NUMBER, 0, K::Null, u"", false},
      {u"(NEXT VALUE FOR [dbo].[Seq])", DT_NUMBER, 0, K::Expression, u"NEXT VALUE FOR [dbo].[Seq]", false},
      {u"(N'abc')", DT_STRING, 10, K::Value, u"abc", true},
      {u"('It''s')", DT_STRING, 10, K::Value, u"It's", true},
      {u"(N'')", DT_STRING, 10, K::Value, u"", true},
      {u"(N'abcdef')", DT_STRING, 3, K::Value, u"abc", true},
      {u"(N'abcdef')", DT_STRING, -1, K::Value, u"abcdef", true},
      {u"(N'abcdef')", DT_STRING, 0, K::Value, u"abcdef", true},
      {u"(newid())", DT_STRING, 3, K::Expression, u"newid()", false},
      {u"(CONVERT([varchar](10),getdate(),(0)))", DT_STRING, 10, K::Expression,
       u"CONVERT([varchar](10),getdate(),(0))", false},
      {u"(suser_sname())", DT_STRING, 50, K::Expression, u"suser_sname()", false},
      {u"CURRENT_USER", DT_STRING, 50, K::Expression, u"CURRENT_USER", false},
      {u"abc", DT_STRING, 50, K::Value, u"abc", false},
      {u"abcdef", DT_STRING, 4, K::Value, u"abcd", false},
      {u"x CONVERT([y] z", DT_STRING, 4, K::Null, u"", false},
      {u"GPS AS 'ab'cd", DT_STRING, 50, K::Value, u"ab", false},
      {u"(0x00FF)", DT_BINARY, 0, K::Null, u"", false},
      {u"(getdate())", DT_DATETIME, 0, K::Expression, u"getdate()", false},
      {u"(CURRENT_TIMESTAMP)", DT_DATETIME, 0, K::Expression, u"getdate()", false},
      {u"(sysdatetime())", DT_DATETIME, 0, K::Expression, u"sysdatetime()", false},
      {u"('2020-01-02 03:04:05')", DT_DATETIME, 0, K::Value, u"2020-01-02 03:04:05", true},
      {u"('20200102')", DT_DATETIME, 0, K::Value, u"20200102", true},
      {u"0000-00-00", DT_DATETIME, 0, K::Value, u"1753-01-01 00:00:00", false},
      {u"0000-00-00 00:00:00", DT_DATETIME, 0, K::Value, u"1753-01-01 00:00:00", false},
      {u"00:00:00", DT_DATETIME, 0, K::Value, u"1753-01-01 00:00:00", false},
      {u"1600-05-05", DT_DATETIME, 0, K::DateTimeFloor, u"1753-01-01 00:00:00", false},
      {u"not a date", DT_DATETIME, 0, K::Null, u"", false},
      {u"('')", DT_DATETIME, 0, K::Null, u"", true},
      {u"abc", DT_UNDEFINED, 0, K::Value, u"abc", false},
      // another system's texts: only SQL Server's own functions are expressions
      {u"newid()", DT_STRING, 10, K::Expression, u"newid()", false},
      {u"GETDATE()", DT_DATETIME, 0, K::Expression, u"GETDATE()", false},
      {u"sysdatetime ()", DT_DATETIME, 0, K::Expression, u"sysdatetime ()", false},
      {u"now()", DT_DATETIME, 0, K::Expression, u"getdate()", false},
      {u"uuid()", DT_STRING, 50, K::Value, u"uuid()", false},
      {u"(uuid())", DT_STRING, 50, K::Expression, u"uuid()", false},
      {u"NEXT VALUE FOR s", DT_NUMBER, 0, K::Null, u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.text));
    NormalisedDefault d = kr::NormaliseMSSQLDefault(c.text, c.type, c.length);
    EXPECT_EQ(d.kind, c.kind);
    // For Null only the kind counts, so the value and literal entries of those rows are not
    // compared.
    if (c.kind != K::Null) {
      EXPECT_EQ(d.text, c.value);
      EXPECT_EQ(d.fromLiteral, c.literal);
    }
  }
}

// Checks the calendar as well as the form: 29 February passes in 2020 and fails in 2019, which is
// no leap year. Hours end at 23, so 24:00 is refused, and one stray character after the date is
// enough to reject the text.
TEST(TypeRules, DateTimeTexts) {
  auto dt = kr::ParseDefaultDateTime(u"2020-02-29T23:59:58.123");
  // Ends the test when nothing was read, because the lines below dereference the result.
  ASSERT_TRUE(dt);
  EXPECT_EQ(dt->year, 2020);
  EXPECT_EQ(dt->month, 2);
  EXPECT_EQ(dt->day, 29);
  EXPECT_EQ(dt->second, 58);
  EXPECT_TRUE(kr::ParseDefaultDateTime(u"2020/01/31"));
  // A time without a date is accepted as well.
  EXPECT_TRUE(kr::ParseDefaultDateTime(u"12:30"));
  EXPECT_FALSE(kr::ParseDefaultDateTime(u"2019-02-29"));
  EXPECT_FALSE(kr::ParseDefaultDateTime(u"2019-13-01"));
  EXPECT_FALSE(kr::ParseDefaultDateTime(u"2019-01-01 24:00"));
  EXPECT_FALSE(kr::ParseDefaultDateTime(u"2019-01-01x"));
  EXPECT_FALSE(kr::ParseDefaultDateTime(u""));
}

// Chooses the SQL Server type for a type name of another system and may change the length on the
// way.
TEST(TypeRules, SourceTypesOfOtherSystems) {
  struct Case {
    const char16_t* src;
    // SQL Server's integers from SMALLINT up are signed, so an unsigned source moves to a wider
    // type: unsigned SMALLINT reaches 65535, above the 32767 of SMALLINT, and becomes INT. BIGINT
    // has no wider integer to move to and stays.
    int isUnsigned;
    int32_t length;
    const char16_t* target;
    int32_t lengthAfter;
  };
  // The length can decide the type: CHAR with 20 becomes NVARCHAR, with 5000 it becomes NTEXT, yet
  // VARCHAR with 5000 stays VARCHAR. ENUM and SET end at 255 whatever length they came with. A
  // type without a counterpart, here INTERVAL, gives an empty name, which callers have to check
  // for.
  const Case cases[] = {
      {u"custom_text", 0, 10, u"VARCHAR", 10}, {u"CUSTOM_INTEGER", 0, 0, u"INT", 0},
      {u"decimal", 0, 10, u"DECIMAL", 10},     {u"SMALLINT", 1, 0, u"INT", 0},
      {u"SMALLINT", 0, 0, u"SMALLINT", 0},     {u"BIGINT", 1, 0, u"BIGINT", 0},
      {u"mediumint", 1, 0, u"BIGINT", 0},      {u"MEDIUMINT", 0, 0, u"INT", 0},
      {u"int", 1, 0, u"BIGINT", 0},            {u"INT", 0, 0, u"INT", 0},
      {u"FLOAT", 1, 0, u"FLOAT", 0},           {u"FLOAT", 0, 0, u"REAL", 0},
      {u"DOUBLE", 0, 0, u"FLOAT", 0},          {u"timestamp", 0, 0, u"DATETIME", 0},
      {u"DATE", 0, 0, u"DATETIME", 0},         {u"TIME", 0, 0, u"DATETIME", 0},
      {u"YEAR", 0, 0, u"INT", 0},              {u"CHAR", 0, 20, u"NVARCHAR", 20},
      {u"tinytext", 0, 255, u"NVARCHAR", 255}, {u"CHAR", 0, 5000, u"NTEXT", 5000},
      {u"VARCHAR", 0, 5000, u"VARCHAR", 5000}, {u"LONGTEXT", 0, 0, u"NTEXT", 0},
      {u"GEOMETRY", 0, 0, u"GEOMETRY", 0},     {u"ENUM", 0, 0, u"NVARCHAR", 255},
      {u"set", 0, 9999, u"NVARCHAR", 255},     {u"TINYBLOB", 0, 255, u"VARBINARY", 255},
      {u"MEDIUMBLOB", 0, 0, u"IMAGE", 0},      {u"BINARY", 0, 8, u"BINARY", 8},
      {u"VARBINARY", 0, 8, u"VARBINARY", 8},   {u"BIT", 0, 1, u"BIGINT", 1},
      {u"INTERVAL", 0, 0, u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.src));
    int32_t length = c.length;
    EXPECT_EQ(kr::MSSQLTypeForSourceType(c.src, c.isUnsigned, length), c.target);
    EXPECT_EQ(length, c.lengthAfter);
  }
}

TEST(TypeRules, TypeMapAndConversions) {
  size_t count = 0;
  const kr::MSSQLTypeMapRow* rows = kr::MSSQLTypeMapRows(&count);
  // Must hold before the rows are read by index, since rows[32] is the last of the 33.
  ASSERT_EQ(count, 33u);
  EXPECT_EQ(KRString(rows[0].name), u"CHAR");
  // Rows are checked by position, so inserting or moving one in the table shifts these indexes.
  EXPECT_EQ(KRString(rows[15].name), u"DECIMAL");
  EXPECT_EQ(rows[15].defaultLength, 18);
  EXPECT_EQ(KRString(rows[32].name), u"IMAGE");
  EXPECT_EQ(rows[32].sizeRank, 11);
  size_t separators = 0;
  // Each comparison adds 0 or 1. With 4 separators among the 33 rows, 29 rows name real types.
  for (size_t i = 0; i < count; ++i) separators += KRString(rows[i].name) == u"SEPARATOR";
  EXPECT_EQ(separators, 4u);

  // A conversion of a type to itself can be refused too, and the letter case of either name does
  // not matter.
  EXPECT_FALSE(kr::MSSQLHaveConvert(u"image", u"IMAGE"));
  EXPECT_FALSE(kr::MSSQLHaveConvert(u"GEOMETRY", u"VARCHAR"));
  EXPECT_FALSE(kr::MSSQLHaveConvert(u"SQL_VARIANT", u"image"));
  // The target matters as much as the source: SQL_VARIANT is refused for image just above and
  // accepted for VARBINARY.
  EXPECT_TRUE(kr::MSSQLHaveConvert(u"SQL_VARIANT", u"VARBINARY"));
  EXPECT_FALSE(kr::MSSQLHaveConvert(u"datetime", u"TIMESTAMP"));
  EXPECT_FALSE(kr::MSSQLHaveConvert(u"DATETIME", u"smalldatetime"));
  EXPECT_TRUE(kr::MSSQLHaveConvert(u"DATETIME", u"DATETIME2"));
  EXPECT_TRUE(kr::MSSQLHaveConvert(u"INT", u"BIGINT"));
}

}  // namespace

namespace {

// Covers what the single-expression rule turns down: two or more terms with operators between
// them. A term is a literal, a number in parentheses, a call or a keyword such as
// CURRENT_TIMESTAMP, and a sign may stand in front.
TEST(TypeRules, CompoundDefaultsAreTermsJoinedByOperatorsAndNothingElse) {
  struct Case {
    const char16_t* text;
    bool compound;
  };
  // Parentheses alone do not make a term, so (SELECT 1)+(2) is refused. Two minus signs count only
  // when parted by a space, as in (1)- -(2). Every term must be closed and every operator followed
  // by one, which rules out (1)+ and 'a'+'b.
  const Case cases[] = {
      {u"(1)+(2)", true},
      {u"getdate()+(1)", true},
      {u"N'a'+N'b'", true},
      {u"-(1)*(3)", true},
      {u"(1.5e3)/(2)", true},
      {u"CURRENT_TIMESTAMP+(1)", true},
      {u"'a'+CONVERT([varchar](4),datepart(year,getdate()))", true},
      {u"1", false},              // one term is a value, not a compound
      {u"getdate()", false},      // one call is an expression of its own
      {u"(1)+", false},
      {u"(1)+(2", false},
      {u"'a'+'b", false},
      {u"a+b", false},            // bare names are columns, which a default cannot hold
      {u"(1)+(2); DROP TABLE x", false},
      {u"(1)+(2) -- c", false},
      {u".1--1", false},          // two minus signs open a comment
      {u"(1)- -(2)", true},
      {u"(1)/*c*/+(2)", false},
      {u"(1)+(2) DROP TABLE x", false},
      {u"(SELECT 1)+(2)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.text));
    EXPECT_EQ(kr::IsSQLCompoundExpression(c.text), c.compound);
  }
}

}  // namespace
