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

// The names of the column list in the definition's CREATE VIEW header
// ("CREATE VIEW v (x, [y z]) AS ..." gives x and "y z"), quotes taken off;
// empty when the header has no list or the text no header.
KRMSSQL_API KRStringList ViewColumnList(KRStringView definition);

// The names bracketed and joined by ", " ("[x], [y z]"), as a CREATE VIEW
// column list and as the saved form; ParseViewColumnListText reads it back.
KRMSSQL_API KRString ViewColumnListText(const KRStringList& names);
KRMSSQL_API KRStringList ParseViewColumnListText(KRStringView text);

// The definition as "CREATE VIEW [name] AS (...)" carries it between the
// parentheses, when it has that form; otherwise its cleaned SELECT text.
KRMSSQL_API KRString ViewBodyOfNamedDefinition(KRStringView definition, KRStringView name);

}  // namespace kr
