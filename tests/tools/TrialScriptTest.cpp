// How the script target writes FLOAT values and NULL columns of row inserts,
// and which statement is kept when the server refuses one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "CopyTestSupport.h"
#include "Copy.h"
#include "ScriptProvider.h"
#include "Settings.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

using kr::test::ReadFile;
using kr::test::AddToCorpus;

using kr::ado::Variant;

// The defaults suit types whose NULL needs no digits in its cast. A typed DECIMAL NULL takes them
// from here: precision 10 and scale 2 come out as CAST(NULL AS DECIMAL(10,2)). No size is set on
// the parameter.
kr::ado::ParameterPtr Param(int32_t type, Variant value, uint8_t precision = 0, uint8_t scale = 0) {
  auto p = std::make_shared<kr::ado::Parameter>();
  p->SetType(type);
  p->SetPrecision(precision);
  p->SetNumericScale(scale);
  p->SetValue(std::move(value));
  return kr::ado::ParameterPtr(p);
}

// ---------------------------------------------------------------------------
// FLOAT values

struct FloatCase {
  const char* name;
  int32_t type;
  Variant value;
  const char* literal;  // null: the value is refused
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as FloatCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatLiteral : public ::testing::TestWithParam<FloatCase> {};

// A literal without exponent is NUMERIC to the server (38 digits at most, and
// one shared scale across a UNION ALL); with an exponent it is FLOAT and reads
// back as the same double.
TEST_P(FloatLiteral, HasAnExponentAndKeepsTheValue) {
  const FloatCase& c = GetParam();
  auto p = Param(c.type, c.value);
  // A refused value has no literal to compare, so the test ends once the ComError has been seen.
  if (c.literal == nullptr) {
    EXPECT_THROW(krtool::ParameterLiteral(*p), kr::ado::ComError);
    return;
  }
  const KRString literal = krtool::ParameterLiteral(*p);
  EXPECT_EQ(kr::ToUtf8(literal), c.literal);
  // Blank text gives NULL, which has neither an exponent nor a number to read back.
  if (literal != u"NULL") {
    EXPECT_NE(literal.find(u'E'), KRString::npos);
    std::optional<double> back = kr::ParseDouble(literal);
    ASSERT_TRUE(back.has_value());
    const Variant& v = c.value;
    // The wanted number comes from the input, not from the expected literal, so a wrong literal in
    // the table cannot confirm itself. A decimal comma is turned into a point first: "-2,5" is
    // compared as -2.5. The result is dereferenced unchecked, so an accepted text in the table
    // must be one that ParseDouble reads after that replacement.
    const double want = v.vt() == kr::ado::VT_R8 ? v.AsDouble() : *kr::ParseDouble(kr::Replaced(v.Text(), u",", u"."));
    // The shortest text that identifies a float may be a slightly different double than the input,
    // so both sides are narrowed to float before they are compared. Doubles must match exactly.
    if (c.type == kr::ado::adSingle) EXPECT_EQ(static_cast<float>(*back), static_cast<float>(want));
    else EXPECT_EQ(*back, want);
  }
}

// A 1 and 308 zeros make 309 digits, which is 1E+308 and still below the largest double of about
// 1.8E+308.
const std::string k309Digits = "1" + std::string(308, '0');
// With 323 zeros after the point the 4 stands at the 324th place, so the value is 4.9E-324. It
// rounds to the smallest double above zero, whose shortest form is 5E-324.
const std::string kSmallest = "0." + std::string(323, '0') + "49";

// The names become part of the test names, so they must be unique and hold nothing but letters,
// digits and underscores. The value 1e300 fits a double but not a float, whose limit is about
// 3.4E+38, so it is refused for adSingle. A text with more digits than a double holds is cut to
// the 17 that identify it: 1.2345678901234568E+38.
INSTANTIATE_TEST_SUITE_P(
    ScriptTarget, FloatLiteral,
    ::testing::Values(
        FloatCase{"BigTextBecomesExponent", kr::ado::adDouble, Variant::Bstr(u"10000000000000000000000000"), "1E+25"},
        FloatCase{"SmallTextBecomesExponent", kr::ado::adDouble, Variant::Bstr(u"0.0000000000000015"), "1.5E-15"},
        FloatCase{"TextOf309Digits", kr::ado::adDouble, Variant::Bstr(kr::FromAscii(k309Digits)), "1E+308"},
        FloatCase{"SmallestDoubleAsText", kr::ado::adDouble, Variant::Bstr(kr::FromAscii(kSmallest)), "5E-324"},
        FloatCase{"OrdinaryText", kr::ado::adDouble, Variant::Bstr(u" 123.456 "), "1.23456E+02"},
        FloatCase{"NegativeTextWithComma", kr::ado::adDouble, Variant::Bstr(u"-2,5"), "-2.5E+00"},
        FloatCase{"TextWithExponent", kr::ado::adDouble, Variant::Bstr(u"1.23456789012345678901234567890123456789e38"),
                  "1.2345678901234568E+38"},
        FloatCase{"DecimalVariant", kr::ado::adDouble, Variant::Decimal(u"0.25"), "2.5E-01"},
        FloatCase{"DoubleVariant", kr::ado::adDouble, Variant::R8(0.1), "1E-01"},
        FloatCase{"RealKeepsItsShortestForm", kr::ado::adSingle, Variant::Bstr(u"0.1"), "1E-01"},
        FloatCase{"EmptyTextIsNoValue", kr::ado::adDouble, Variant::Bstr(u"  "), "NULL"},
        FloatCase{"TextBeyondTheRange", kr::ado::adDouble, Variant::Bstr(u"1e400"), nullptr},
        FloatCase{"RealBeyondItsRange", kr::ado::adSingle, Variant::Bstr(u"1e300"), nullptr},
        FloatCase{"InfiniteDouble", kr::ado::adDouble, Variant::R8(HUGE_VAL), nullptr},
        FloatCase{"TextThatIsNoNumber", kr::ado::adDouble, Variant::Bstr(u"abc"), nullptr}),
    [](const ::testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

TEST(NumberLiteral, DecimalsStayWithoutExponent) {
  EXPECT_EQ(krtool::ParameterLiteral(*Param(kr::ado::adDecimal, Variant::Decimal(u"12.345"))), u"12.345");
  EXPECT_EQ(krtool::ParameterLiteral(*Param(kr::ado::adNumeric, Variant::Bstr(u"99999999.99"))), u"99999999.99");
  // This number is 2^53 + 1, the first whole number a double cannot hold. A detour through double
  // would end in 992 instead of 993.
  EXPECT_EQ(krtool::ParameterLiteral(*Param(kr::ado::adBigInt, Variant::I8(9007199254740993))), u"9007199254740993");
}

// ---------------------------------------------------------------------------
// NULL columns of row inserts

KRString RowInsert(const std::vector<std::vector<kr::ado::ParameterPtr>>& rows) {
  // The command gets one question mark for each cell, and the parameters are appended in the same
  // order, row by row, because position alone pairs them. Two rows of two cells give "( select ?,?
  // ) union all ( select ?,? )" behind the column list.
  kr::ado::Command command;
  KRString text = u" INSERT INTO [dbo].[t] ([a],[b],[c],[d])";
  for (size_t r = 0; r < rows.size(); ++r) {
    text += r == 0 ? u" " : u" union all ";
    KRString row;
    for (const auto& p : rows[r]) {
      // An empty row text marks the first cell, which opens the select; later cells put a comma in
      // front. A row therefore needs at least one cell, or its opening bracket is never written.
      row += row.empty() ? u"( select " : u",";
      row += u"?";
      command.AppendParameter(p);
    }
    text += row + u" )";
  }
  command.SetCommandText(text);
  return krtool::CommandWithLiterals(command);
}

TEST(RowInsertNulls, AColumnNullInEveryRowKeepsItsType) {
  using namespace kr::ado;
  // Columns b and d are NULL in whatever row this builds, while a and c depend on the arguments.
  // That gives both kinds of column in one statement.
  auto row = [](Variant a, Variant c) {
    return std::vector<ParameterPtr>{Param(adInteger, std::move(a)), Param(adVarChar, Variant::Null()),
                                     Param(adVarWChar, std::move(c)), Param(adDecimal, Variant::Null(), 10, 2)};
  };
  // The cast is decided over the whole column, not cell by cell. Column c is NULL in the first row
  // but holds N'x' in the second, so its NULL stays plain. Columns b and d hold no value in either
  // row and are cast. Across a UNION ALL the server takes a column of bare NULLs as INT, which
  // does not convert to DATE, for instance.
  EXPECT_EQ(kr::ToUtf8(RowInsert({row(Variant::I4(1), Variant::Null()), row(Variant::I4(2), Variant::Bstr(u"x"))})),
            " INSERT INTO [dbo].[t] ([a],[b],[c],[d])"
            " ( select 1,CAST(NULL AS VARCHAR(1)),NULL,CAST(NULL AS DECIMAL(10,2)) )"
            " union all ( select 2,CAST(NULL AS VARCHAR(1)),N'x',CAST(NULL AS DECIMAL(10,2)) )");
  // One row alone is typed the same way.
  EXPECT_EQ(kr::ToUtf8(RowInsert({row(Variant::Null(), Variant::Null())})),
            " INSERT INTO [dbo].[t] ([a],[b],[c],[d])"
            " ( select CAST(NULL AS INT),CAST(NULL AS VARCHAR(1)),CAST(NULL AS NVARCHAR(1)),"
            "CAST(NULL AS DECIMAL(10,2)) )");
}

TEST(RowInsertNulls, OtherStatementsKeepAPlainNull) {
  using namespace kr::ado;
  Command values;
  values.SetCommandText(u"INSERT INTO [dbo].[t] ([a],[b]) VALUES (?,?)");
  values.AppendParameter(Param(adVarChar, Variant::Null()));
  values.AppendParameter(Param(adInteger, Variant::I4(3)));
  EXPECT_EQ(krtool::CommandWithLiterals(values), u"INSERT INTO [dbo].[t] ([a],[b]) VALUES (NULL,3)");
  // A "?" or "union all" inside a literal or a name counts for nothing.
  Command quoted;
  // Three question marks stand in this text, but the one after the first select is the sole
  // placeholder. Counting the one inside the bracketed name would spend the single parameter there
  // and leave the select without its value.
  quoted.SetCommandText(u"INSERT INTO [union all ?] ([a]) ( select ? ) union all ( select '?' )");
  quoted.AppendParameter(Param(adVarChar, Variant::Null()));
  EXPECT_EQ(krtool::CommandWithLiterals(quoted),
            u"INSERT INTO [union all ?] ([a]) ( select NULL ) union all ( select '?' )");
  Command update;
  update.SetCommandText(u"UPDATE [dbo].[t] SET [a] = ? WHERE [b] = ?");
  update.AppendParameter(Param(adDBDate, Variant::Null()));
  update.AppendParameter(Param(adInteger, Variant::I4(1)));
  EXPECT_EQ(krtool::CommandWithLiterals(update), u"UPDATE [dbo].[t] SET [a] = NULL WHERE [b] = 1");
}

// ---------------------------------------------------------------------------
// Copies of a small source

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search goes on behind the last hit, so overlapping hits count once. The searched text must
  // not be empty, because the position would then never advance.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The batch inserting into the table.
std::string InsertOf(const std::string& script, const std::string& table) {
  const std::string head = " INSERT INTO [dbo].[" + table + "]";
  size_t at = script.find(head);
  if (at == std::string::npos) return {};
  // The text runs from the first insert into the table up to the line break before the next GO;
  // later batches of the same table are not included. If no GO follows, the length becomes so
  // large that substr returns the rest of the script.
  return script.substr(at, script.find("\nGO\n", at) - at);
}

class TrialScriptCopy : public kr::test::CopyToolTest {
 protected:
  // Copies the SQL source into a script and gives the script's text.
  std::string Script(const std::string& sql, std::vector<std::string> extra = {}) {
    // Both file names are the same on each call, so a test that runs two copies has to work with
    // the returned text and not with the files.
    const auto source = dir_.path() / "source.sql";
    // The stream is a temporary that closes at the end of this statement, so the source is
    // completely written before the copy opens it.
    std::ofstream(source) << sql;
    const auto script = dir_.path() / "out.sql";
    std::vector<std::string> args{"copy", source.string(), "--to", "script:" + script.string(), "--quiet",
                                  "--classic", "--fit-to-data"};
    // Extra switches go last, so a --modern given by a test follows the --classic set above.
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    // An ASSERT cannot stand in a function that returns a value. After a failed run the code
    // therefore goes on and reads whatever script there is.
    EXPECT_EQ(krtool::RunCommand(args, out, err), 0) << err.str();
    std::string text = ReadFile(script);
    AddToCorpus(text);
    return text;
  }

};

TEST_F(TrialScriptCopy, FloatValuesOfMixedSizesShareABatchAsFloats) {
  const std::string script = Script(
      "CREATE TABLE m (id INTEGER PRIMARY KEY, v REAL, d NUMERIC(10,2), q INTEGER);\n"
      "INSERT INTO m VALUES (1, 1e25, 12.345, 3), (2, 1.5e-15, 1.005, 2), (3, 123.456, 99999999.99, 4),\n"
      "  (4, 1e308, 0, 5), (5, 4.9e-324, 0, 6), (6, -0.5, 0, 7);\n");
  const std::string insert = InsertOf(script, "m");
  ASSERT_FALSE(insert.empty()) << script;
  // The float column stands between two others, so its literals have a comma on both sides.
  // Searching with the commas keeps ",5E-324," from matching the tail of a longer number.
  for (const char* literal : {",1E+25,", ",1.5E-15,", ",1.23456E+02,", ",1E+308,", ",5E-324,", ",-5E-01,"})
    EXPECT_NE(insert.find(literal), std::string::npos) << literal << " in " << insert;
  // No number without exponent longer than the 38 digits a NUMERIC holds.
  EXPECT_FALSE(std::regex_search(insert, std::regex("[0-9]{39}"))) << insert;
  // The decimal column keeps its plain literals.
  EXPECT_NE(insert.find(",99999999.99,"), std::string::npos) << insert;
}

TEST_F(TrialScriptCopy, EmptyColumnsOfABatchArriveWithTheirTypes) {
  const char* sql =
      "CREATE TABLE nu (id INTEGER PRIMARY KEY, d DATE, t TEXT, b BLOB, x DATETIME, r REAL, n NUMERIC(8,3), s TEXT);\n"
      "INSERT INTO nu VALUES (1,NULL,NULL,NULL,NULL,NULL,NULL,'a'),(2,NULL,NULL,NULL,NULL,NULL,NULL,NULL);\n";
  for (bool modern : {false, true}) {
    SCOPED_TRACE(modern ? "modern types" : "classic types");
    const std::string insert = InsertOf(Script(sql, modern ? std::vector<std::string>{"--modern"} : std::vector<std::string>{}), "nu");
    ASSERT_FALSE(insert.empty());
    // Each of the six empty columns is typed in both rows; the column with a
    // value keeps its plain NULL.
    std::smatch m;
    // Group 2 is the first cast of row one, group 3 its remaining casts up to N'a', and group 4
    // the casts of row two. The first group allows no blank after the type name, so it cannot run
    // on into the next cast. The closing $ works because InsertOf cuts the text before the line
    // break.
    std::regex row(R"(VALUES \(([0-9]),(CAST\(NULL AS [A-Z0-9(),]+\)),(CAST.*),N'a'\), \(2,(.*),NULL\)$)");
    ASSERT_TRUE(std::regex_search(insert, m, row)) << insert;
    // Joined again with the comma between them, groups 2 and 3 must equal group 4: both rows carry
    // the same types in the same order.
    EXPECT_EQ(std::string(m[2]) + "," + std::string(m[3]), std::string(m[4])) << insert;
    // Six empty columns in two rows make 12 casts; a cast for the last column would make it 13.
    EXPECT_EQ(CountOf(insert, "CAST(NULL AS "), 12u) << insert;
    for (const char* cast : {"CAST(NULL AS FLOAT)", "CAST(NULL AS VARBINARY(1))", "CAST(NULL AS DECIMAL(8,3))"})
      EXPECT_NE(insert.find(cast), std::string::npos) << cast << " in " << insert;
  }
}

// The server's catalog answers the column query of each created table.
krtest::ResultSet ColumnsResult(const krtool::CatalogTable& table) {
  auto rows = krtool::ScriptCatalog::ColumnRows(table);
  krtest::ResultSet r;
  r.fields = rows->Fields();
  // In ADO, moving to the first record of an empty recordset is an error, so a table without
  // column rows gives a result with fields alone.
  if (rows->RecordCount() > 0) {
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
      std::vector<kr::ado::Variant> row;
      for (size_t i = 0; i < r.fields.size(); ++i) row.push_back(rows->Value(static_cast<int32_t>(i)));
      r.rows.push_back(row);
    }
  }
  return r;
}

// The insert runs with IDENTITY_INSERT on; the switch back after the failure
// must not take the place of the refused insert.
TEST_F(TrialScriptCopy, TheKeptStatementIsTheRefusedOne) {
  krtest::FakeServer server;
  // The match includes the leading blank of the row insert and is tied to the start of the
  // statement. Creating the table and switching IDENTITY_INSERT therefore pass, and the first
  // failure comes from the insert itself.
  server.FailMatch([](const KRString& s) { return kr::StartsWith(s, u" INSERT INTO [dbo].[customer]"); },
                   kr::ado::DB_E_ERRORSINCOMMAND, u"Cannot insert duplicate key row in object 'dbo.customer'.");
  CKRMSSQLDatabaseConnectionInfo settings;
  settings.SetHostName(u"db.local");
  settings.SetHostPort(1433);
  settings.SetUserName(u"sa");
  settings.SetUserPass(u"p@ss");
  settings.SetConnectionType(CT_TCPIP);
  krtool::CopyOptions options;
  options.source = KRTEST_SOURCE_DIR "/examples/shop.sql";
  options.settings = &settings;
  options.quiet = true;
  options.onTableCreated = [&server](const krtool::CatalogTable& t) {
    // The quotes belong to the searched text, so a table whose name merely starts with this one
    // does not get its answer. The name is captured by value below because the matcher is called
    // after this callback has returned.
    const KRString name = u"N'" + t.name + u"'";
    server.OnMatch(
        [name](const KRString& q) { return kr::Contains(q, u"INFORMATION_SCHEMA.COLUMNS") && kr::Contains(q, name); },
        ColumnsResult(t));
  };
  std::ostringstream out, err;
  EXPECT_NE(krtool::RunCopy(options, out, err, nullptr), 0);
  EXPECT_NE(err.str().find("the copy stopped in table customer"), std::string::npos) << err.str();
  // The switch was sent after the failure, as the clean-up it is.
  bool offSent = false;
  // This proves that a later statement really followed the refused one. Without it the last check
  // of this test could pass simply because nothing was there to replace the insert.
  for (const auto& s : server.Statements()) offSent = offSent || kr::Contains(s.text, u"IDENTITY_INSERT [dbo].[customer] OFF");
  EXPECT_TRUE(offSent);
  const std::string kept = ReadFile(dir_.path() / "docs" / "PlovexErrQuery" / "customer.txt");
  // The file is read as bytes and viewed as UTF-16 in the byte order of the machine, two bytes to
  // a unit. Searching instead of comparing whole texts leaves room for other content around the
  // statement.
  std::u16string text(reinterpret_cast<const char16_t*>(kept.data()), kept.size() / 2);
  EXPECT_NE(text.find(u"INSERT INTO [dbo].[customer]"), KRString::npos) << kr::ToUtf8(text);
  // The quote is doubled as T-SQL requires, so the kept statement contains the row's values and
  // not placeholders.
  EXPECT_NE(text.find(u"N'Ann O''Brien'"), KRString::npos) << kr::ToUtf8(text);
  EXPECT_EQ(text.find(u"IDENTITY_INSERT"), KRString::npos) << kr::ToUtf8(text);
}

}  // namespace
