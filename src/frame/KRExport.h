#pragma once

// Symbols the host may use are marked KRMSSQL_API; everything else stays
// hidden inside the shared library.
#define KRMSSQL_API __attribute__((visibility("default")))
#define KRMSSQL_C extern "C" KRMSSQL_API
