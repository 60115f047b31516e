#pragma once

// What SQL Server allows in an index key: the bytes a key column always
// takes, and the limits of key size and key columns by server generation.

#include <cstdint>

#include "frame/KRExport.h"
#include "frame/KRString.h"

namespace kr {

// The bytes the column takes in every key row when its type has a fixed
// size (INT 4, NCHAR(10) 20, DECIMAL(18,2) 9, DATETIME2(7) 8); 0 for the variable-length
// types, whose size only the stored values decide, and for unknown types.
KRMSSQL_API int32_t FixedKeyBytes(KRStringView sqlType, int32_t length, int32_t precision);
// Whether the server of that version text ("Microsoft SQL Server 2014",
// "12.0.2000.8", Azure, or unknown) has the wider nonclustered keys of the
// 2016 generation on: 1700 bytes and 32 columns instead of 900 and 16.
KRMSSQL_API bool HasWideNonclusteredKeys(KRStringView version);
// The limits themselves.
KRMSSQL_API int32_t MaxKeyBytes(bool clustered, bool wide);
KRMSSQL_API int32_t MaxKeyColumns(bool clustered, bool wide);

}  // namespace kr
