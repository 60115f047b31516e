#pragma once

#include "frame/KRString.h"

namespace kr {

// The SELECT text of a view definition as the server stores it
// ("CREATE VIEW [s].[v] AS (SELECT ...)", with comments and line breaks):
// comments removed, tabs and line breaks made blanks, blank runs made one,
// the CREATE VIEW header dropped, the parentheses that wrap the whole query
// dropped, and the lower-case keywords case, when, else, then and end written
// in upper case. Text literals and quoted names are kept exactly as they
// stand. The result is never longer than the definition.
KRMSSQL_API KRString CleanViewDefinition(KRStringView definition);

// The definition as "CREATE VIEW [name] AS (...)" carries it between the
// parentheses, when it has that form; otherwise its cleaned SELECT text.
KRMSSQL_API KRString ViewBodyOfNamedDefinition(KRStringView definition, KRStringView name);

}  // namespace kr
