#pragma once

// Object names as the library's own statements write them.

#include <cstddef>

#include "frame/KRExport.h"
#include "frame/KRString.h"

namespace kr {

// A name quoted as an identifier for use inside an N'...' literal:
// "[name]" with "]" doubled, then every apostrophe doubled.
KRString IdentifierInLiteral(KRStringView name);

// The longest name the server takes for an object.
inline constexpr size_t kMaxIdentifierLength = 128;
// A generated object name fitted to that length: a longer one is cut and
// ends in "_" and eight hexadecimal digits of a hash of the whole name, so
// that two long names with the same beginning stay apart; the same name
// always gives the same result. Shorter names stay as they are. Exported:
// programs that generate names of their own fit them the same way.
KRMSSQL_API KRString FitIdentifier(KRString name);

// "[schema].[table]" with "]" doubled in both.
KRString FullTableName(KRStringView schema, KRStringView table);

}  // namespace kr
