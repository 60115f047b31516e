#pragma once

// The defaults of copied columns: SQLite's literal or current time as SQL
// Server's, anything else left out with a warning.

#include <string>

#include "CopyInternals.h"

namespace krtool {

// Gives the column its default once its SQL Server type is known.
void PlanDefault(const SourceColumn& c, CKRFieldInfo* target, TablePlan& plan, const std::string& label);

}  // namespace krtool
