/*
 * Checks the text functions that turn a stored CREATE VIEW statement into its bare query, without
 * any server. CleanViewDefinition runs over a table of cases and removes header, comments, surplus
 * blanks and wrapping parentheses. SplitViewQuery separates the check option and terminators from
 * a query, and ViewBodyOfNamedDefinition takes the body out of the bracketed form for a known name
 * and cleans other forms.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/KRString.h"
#include "views/KRViewDefinition.h"

namespace {

// A stored definition and the query text expected from it; the name labels the case in the test
// output.
struct CleaningCase {
  const char* name;
  const char16_t* definition;
  const char16_t* select;
};

void PrintTo(const CleaningCase& c, std::ostream* os) { *os << c.name; }

class ViewDefinitionCleaning : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(ViewDefinitionCleaning, GivesTheSelectText) {
  const CleaningCase& c = GetParam();
  KRString cleaned = kr::CleanViewDefinition(c.definition);
  EXPECT_EQ(kr::ToUtf8(cleaned), kr::ToUtf8(c.select));
  // Cleaning may drop characters or change letter case, but the result must not be longer than the
  // input, counted in UTF-16 units.
  EXPECT_LE(cleaned.size(), KRStringView(c.definition).size());
}

const CleaningCase kCleaningCases[] = {
    {"TrailingBlockComment", u"CREATE VIEW v AS SELECT a FROM t /* note */", u"SELECT a FROM t"},
    {"OwnWrittenForm", u"CREATE VIEW [sales].[v] AS (SELECT a FROM t)", u"SELECT a FROM t"},
    {"LineBreaksTabsAndBlankRuns", u"CREATE VIEW dbo.v\r\nAS\r\n\tSELECT  a,\tb\r\n  FROM   t\r\n",
     u"SELECT a, b FROM t"},
    {"KeywordsOfCaseInUpperCase",
     u"CREATE VIEW v AS SELECT case when a = 1 then 'x' else 'y' end AS c FROM t",
     u"SELECT CASE WHEN a = 1 THEN 'x' ELSE 'y' END AS c FROM t"},
    {"LiteralsKeepBlanksCommentMarksAndWords",
     u"CREATE VIEW v AS SELECT a FROM t WHERE b = 'x  /* y */\t case '",
     u"SELECT a FROM t WHERE b = 'x  /* y */\t case '"},
    {"QuotedNamesKeepTheirText", u"CREATE VIEW v AS SELECT [my  col], \"x -- y\" FROM [t /* 1 */]",
     u"SELECT [my  col], \"x -- y\" FROM [t /* 1 */]"},
    {"ClosingParenthesisOfTheQueryStays", u"CREATE VIEW v AS SELECT a FROM t WHERE b IN (1, 2)",
     u"SELECT a FROM t WHERE b IN (1, 2)"},
    {"OwnFormEndingInAParenthesis", u"CREATE VIEW [sales].[v] AS (SELECT count(a) AS n FROM t)",
     u"SELECT count(a) AS n FROM t"},
    {"UnionOfParenthesisedQueriesStaysWhole", u"CREATE VIEW v AS (SELECT a FROM t) UNION (SELECT b FROM u)",
     u"(SELECT a FROM t) UNION (SELECT b FROM u)"},
    {"SubqueryInTheOwnForm", u"CREATE VIEW [s].[v] AS (SELECT a FROM t WHERE b IN ( SELECT c FROM u))",
     u"SELECT a FROM t WHERE b IN ( SELECT c FROM u)"},
    {"LineCommentEndsAtTheLineBreak", u"CREATE VIEW v AS SELECT a -- first column\r\nFROM t", u"SELECT a FROM t"},
    {"NestedBlockComment", u"CREATE VIEW v AS SELECT a /* x /* y */ z */ FROM t", u"SELECT a FROM t"},
    {"CommentBetweenWordsSeparatesThem", u"CREATE VIEW v AS SELECT a/**/FROM t", u"SELECT a FROM t"},
    {"UnclosedCommentTakesTheRest", u"CREATE VIEW v AS SELECT a FROM t /* open", u"SELECT a FROM t"},
    {"LeadingCommentBeforeTheHeader", u"/* made by hand */\r\nCREATE VIEW v AS SELECT 1 AS one", u"SELECT 1 AS one"},
    {"ViewOptions", u"CREATE VIEW [dbo].[v] WITH SCHEMABINDING, VIEW_METADATA AS SELECT a FROM dbo.t",
     u"SELECT a FROM dbo.t"},
    {"ColumnList", u"CREATE VIEW v (x, y) AS SELECT a, b FROM t", u"SELECT a, b FROM t"},
    {"BracketedNameWithClosingMarkAndParenthesis", u"CREATE VIEW [sales].[my ]]view)] AS (SELECT 1 AS [a)])",
     u"SELECT 1 AS [a)]"},
    {"LowerCaseHeader", u"create view v as select a from t", u"select a from t"},
    {"CreateOrAlter", u"CREATE OR ALTER VIEW s.v AS SELECT a FROM t", u"SELECT a FROM t"},
    {"NoHeaderAtAll", u"SELECT a FROM t", u"SELECT a FROM t"},
    {"NoHeaderWrappedInParentheses", u"  ((SELECT a FROM t))  ", u"SELECT a FROM t"},
    {"UnknownHeaderCutAtTheFirstSelect", u"ALTER VIEW v AS SELECT a FROM t", u"SELECT a FROM t"},
    {"UnpairedClosingParenthesisAtTheEnd", u"SELECT a FROM t)", u"SELECT a FROM t"},
    {"UnclosedLiteralIsKept", u"CREATE VIEW v AS SELECT 'open  text", u"SELECT 'open  text"},
    {"TrailingTerminatorDropped", u"CREATE VIEW v AS SELECT a FROM t;", u"SELECT a FROM t"},
    {"TerminatorsAfterTheOwnForm", u"CREATE VIEW [s].[v] AS (SELECT a FROM t) ; ;\r\n-- end\r\n", u"SELECT a FROM t"},
    {"TerminatorsInLiteralsAndNamesStay", u"CREATE VIEW v AS SELECT 'a;' AS [x;] FROM \"t;\"",
     u"SELECT 'a;' AS [x;] FROM \"t;\""},
    {"CheckOptionStaysAfterTheQuery", u"CREATE VIEW dbo.v AS SELECT a FROM t WITH CHECK OPTION",
     u"SELECT a FROM t WITH CHECK OPTION"},
    {"CheckOptionOutsideTheOwnFormsParentheses",
     u"CREATE VIEW [s].[v] AS (SELECT a FROM t WHERE b IN (1)) with  check\r\noption;",
     u"SELECT a FROM t WHERE b IN (1) WITH CHECK OPTION"},
    {"CheckOptionDirectlyAfterAParenthesis", u"SELECT a FROM t WHERE b IN (1)WITH CHECK OPTION",
     u"SELECT a FROM t WHERE b IN (1)WITH CHECK OPTION"},
    {"CheckOptionInALiteralIsText", u"CREATE VIEW v AS SELECT 'x WITH CHECK OPTION' AS [WITH CHECK OPTION]",
     u"SELECT 'x WITH CHECK OPTION' AS [WITH CHECK OPTION]"},
    {"CheckOptionAsPartOfANameIsText", u"CREATE VIEW v AS SELECT a FROM t WITH CHECK xOPTION",
     u"SELECT a FROM t WITH CHECK xOPTION"},
    {"Empty", u"", u""},
    {"OnlyAComment", u"/* nothing */", u""},
};

// The case name replaces the numeric index in the test name, so a single case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Definitions, ViewDefinitionCleaning, ::testing::ValuesIn(kCleaningCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ViewQuerySplit, TakesTerminatorsAndTheCheckOptionOffTheQuery) {
  // Two semicolons, two meanings: the one in the literal is data and stays, while the last one
  // goes together with the blanks around it.
  kr::ViewQuery plain = kr::SplitViewQuery(u"SELECT a FROM t WHERE b = ';' ;  ");
  EXPECT_EQ(plain.select, u"SELECT a FROM t WHERE b = ';'");
  EXPECT_FALSE(plain.checkOption);
  // The line break before WITH is removed along with the option, so the select part ends at the 1
  // and a caller can append to it directly.
  kr::ViewQuery checked = kr::SplitViewQuery(u"SELECT a FROM t WHERE b > 1\r\nWITH CHECK OPTION;");
  EXPECT_EQ(checked.select, u"SELECT a FROM t WHERE b > 1");
  EXPECT_TRUE(checked.checkOption);
  // In brackets the same words are a column alias, so the text stays whole and the flag stays
  // false.
  kr::ViewQuery quoted = kr::SplitViewQuery(u"SELECT 1 AS [WITH CHECK OPTION]");
  EXPECT_EQ(quoted.select, u"SELECT 1 AS [WITH CHECK OPTION]");
  EXPECT_FALSE(quoted.checkOption);
  // With nothing in front of the option, the select part is empty; callers must be ready for that.
  EXPECT_TRUE(kr::SplitViewQuery(u"WITH CHECK OPTION").select.empty());
}

// The name is passed as it is, without brackets or doubling: a]b matches the header [a]]b]. Of the
// two closing parentheses at the end of the first text, the last one belongs to the wrapper and
// goes, and the other closes IN (1) and stays.
TEST(ViewBodyOfNamedDefinition, TakesTheTextBetweenTheParenthesesOfTheNamedForm) {
  EXPECT_EQ(kr::ViewBodyOfNamedDefinition(u"CREATE VIEW [v] AS (SELECT a FROM t WHERE b IN (1))", u"v"),
            u"SELECT a FROM t WHERE b IN (1)");
  // As written with the closing mark of the name doubled.
  EXPECT_EQ(kr::ViewBodyOfNamedDefinition(u"CREATE VIEW [a]]b] AS (SELECT 1 AS x)", u"a]b"), u"SELECT 1 AS x");
}

TEST(ViewBodyOfNamedDefinition, CleansAnyOtherForm) {
  // Cutting a fixed number of characters would destroy these.
  EXPECT_EQ(kr::ViewBodyOfNamedDefinition(u"CREATE VIEW v AS SELECT a FROM t", u"v"), u"SELECT a FROM t");
  // The schema in front of the name makes this header differ from the plain [v] form, yet the
  // wrapper is still removed.
  EXPECT_EQ(kr::ViewBodyOfNamedDefinition(u"CREATE VIEW [dbo].[v] AS (SELECT a FROM t)", u"v"), u"SELECT a FROM t");
  // Empty input gives empty output, with no error for the absent header.
  EXPECT_EQ(kr::ViewBodyOfNamedDefinition(u"", u"v"), u"");
}

}  // namespace
