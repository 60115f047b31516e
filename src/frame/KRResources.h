#pragma once

#include "frame/KRString.h"

namespace kr {

// Message texts by string id from the loaded resource module; empty when no
// module is loaded or it lacks the id.
KRMSSQL_API KRString LoadResString(int id);

}  // namespace kr
