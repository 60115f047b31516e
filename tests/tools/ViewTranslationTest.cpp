// SQLite views as SQL Server reads them, or refused with the reason.
#include <gtest/gtest.h>

#include <string>

#include "ViewTranslation.h"

namespace {

// A non-empty select demands a successful translation equal to it character for character, so why
// goes unread and is left "". A refused case needs a real why, because searching for "" succeeds
// in every string and would prove nothing.
struct Case {
  const char* name;
  const char* sqlite;
  const char* select;  // empty: refused
  const char* why;     // part of the reason when refused
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would dump the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ViewTranslation : public ::testing::TestWithParam<Case> {};

TEST_P(ViewTranslation, SharedFormsAreWrittenAndOthersRefused) {
  const Case& c = GetParam();
  std::string select, why;
  const bool ok = krtool::TranslateView(c.sqlite, select, why);
  if (*c.select) {
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(select, c.select);
  } else {
    EXPECT_FALSE(ok) << select;
    // Only a fragment is looked up, so the wording around it may change without breaking the case.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// The name of a case becomes part of the test's name, so it must be unique and hold no blanks or
// punctuation. In LimitBecomesTop the trailing LIMIT 10 has to move to the front, after DISTINCT,
// as TOP (10), while ORDER BY stays at the end.
INSTANTIATE_TEST_SUITE_P(
    Views, ViewTranslation,
    ::testing::Values(
        Case{"NamesAreBracketed", "CREATE VIEW v AS SELECT a.id, \"order\".x FROM a JOIN \"order\" ON a.id = \"order\".a",
             "SELECT [a].[id], [order].[x] FROM [a] JOIN [order] ON [a].[id] = [order].[a]", ""},
        Case{"ConcatenationAndFunctions",
             "CREATE VIEW v AS SELECT substr(name, 1, 3) || ifnull(code, '') AS s, length(name) FROM t",
             "SELECT SUBSTRING([name], 1, 3) + ISNULL([code], N'') AS [s], LEN([name]) FROM [t]", ""},
        Case{"LimitBecomesTop", "CREATE VIEW v AS SELECT DISTINCT id FROM t ORDER BY id DESC LIMIT 10",
             "SELECT DISTINCT TOP (10) [id] FROM [t] ORDER BY [id] DESC", ""},
        Case{"TextsKeepTheirQuotes", "CREATE VIEW v AS SELECT 'it''s' AS t, x == 1 FROM t",
             "SELECT N'it''s' AS [t], [x] = 1 FROM [t]", ""},
        Case{"GroupedParenthesesAreNoCalls", "CREATE VIEW v AS SELECT (a + b) * 2 FROM t WHERE (a > 1 OR b < 2)",
             "SELECT ([a] + [b]) * 2 FROM [t] WHERE ([a] > 1 OR [b] < 2)", ""},
        Case{"AnotherFunctionIsRefused", "CREATE VIEW v AS SELECT strftime('%Y', d) FROM t", "", "the function strftime"},
        Case{"SubstrWithoutLengthIsRefused", "CREATE VIEW v AS SELECT substr(name, 2) FROM t", "",
             "substr without a length"},
        Case{"OrderWithoutLimitIsRefused", "CREATE VIEW v AS SELECT id FROM t ORDER BY id", "", "ORDER BY without LIMIT"},
        Case{"OffsetIsRefused", "CREATE VIEW v AS SELECT id FROM t LIMIT 5 OFFSET 2", "", "SQLite's LIMIT"},
        Case{"ColumnListIsRefused", "CREATE VIEW v (a) AS SELECT id FROM t", "", "a list of column names"},
        Case{"CurrentTimeIsRefused", "CREATE VIEW v AS SELECT CURRENT_TIMESTAMP", "", "CURRENT_TIMESTAMP"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
