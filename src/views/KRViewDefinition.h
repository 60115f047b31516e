#pragma once

#include "frame/KRString.h"

namespace kr {

// The SELECT text of a view definition as the server stores it
// ("CREATE VIEW [s].[v] AS (SELECT ...)", with comments and line breaks):
// comments removed, tabs and line breaks made blanks, blank runs made one,
// the CREATE VIEW header dropped, the parentheses that wrap the whole query
// dropped, and the lower-case keywords case, when, else, then and end written
// in upper case, statement terminators (";") at the end dropped. A closing
// WITH CHECK OPTION clause stays, after the query and outside the dropped
// parentheses. Text literals and quoted names are kept exactly as they
// stand. The result is never longer than the definition.
KRMSSQL_API KRString CleanViewDefinition(KRStringView definition);

// A view's query text split from a closing WITH CHECK OPTION clause, which
// CREATE VIEW takes after the query, not inside it.
struct ViewQuery {
  KRString select;
  bool checkOption = false;
};

// The query without terminators (";") at its end and without a closing
// WITH CHECK OPTION clause, and whether it had that clause. Comments and
// line breaks become blanks as in the cleaning; literals stay as they are.
KRMSSQL_API ViewQuery SplitViewQuery(KRStringView query);

// The definition as "CREATE VIEW [name] AS (...)" carries it between the
// parentheses, when it has that form; otherwise its cleaned SELECT text.
KRMSSQL_API KRString ViewBodyOfNamedDefinition(KRStringView definition, KRStringView name);

}  // namespace kr
