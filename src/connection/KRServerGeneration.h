#pragma once

#include <cstdint>

#include "frame/KRString.h"

namespace kr {

// The newest server generation the library knows, and the one any newer
// engine (and Azure SQL, which always runs the current engine) is taken as.
inline constexpr int32_t kNewestServerGeneration = 2022;

// The release year of a server from SERVERPROPERTY('ProductVersion') ("15.0.4073.23"
// is 2019) and SERVERPROPERTY('EngineEdition') (5 and 8 are Azure SQL, whose
// version numbers stay at 12): 2000 to 2022, a newer major number the newest
// known; 0 when the version cannot be read or is older than 2000.
KRMSSQL_API int32_t ServerGeneration(KRStringView productVersion, int64_t engineEdition);

// Engine editions 5 (Azure SQL Database) and 8 (Azure SQL Managed Instance).
KRMSSQL_API bool IsAzureEngineEdition(int64_t engineEdition);

}  // namespace kr
