#pragma once

#include "frame/KRString.h"

namespace kr {

// The text of a date literal in a form the server reads the same under every
// DATEFORMAT and language: "2024-03-04 10:05:00.5" becomes
// "2024-03-04T10:05:00.5" (an offset or Z kept, joined to the time), a day
// without a time "20240304". Any other text (a time alone, a function name,
// what is no date) is returned as it is.
KRMSSQL_API KRString NeutralDateText(KRStringView text);

}  // namespace kr
