#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "frame/KRFormat.h"
#include "frame/KRString.h"

namespace kr {

using ResourceTable = std::map<int32_t, KRString>;

// Message texts by string id from the loaded resource module; empty when no
// module is loaded or it lacks the id.
KRMSSQL_API KRString LoadResString(int id);

// A message template loaded by id and filled with the arguments. Empty when
// the text is empty or does not fit the arguments (a resource file with a
// broken template must not turn a message into a failure).
template <typename... Args>
KRString FormatResString(int id, const Args&... args) {
  KRString format = LoadResString(id);
  if (format.empty()) return {};
  try {
    return KRFormat(format, args...);
  } catch (const FormatError&) {
    return {};
  }
}

// The library's own string table, served when the resource path is the
// library's own file name.
KRMSSQL_API const ResourceTable& BuiltInResourceTable();

// Reads a resource file: UTF-8 text (an optional byte-order mark first), one
// entry per line, "id<TAB>text", lines ending in LF or CR LF. The id is a
// decimal number from 0 to 65535; the text may hold the escapes \r \n \t \\.
// Empty lines and lines starting with '#' are skipped. Anything else (a line
// without a tab, a bad id, a repeated id, an unknown escape, invalid UTF-8)
// makes the whole file malformed: nullopt.
KRMSSQL_API std::optional<ResourceTable> ParseResourceFile(std::string_view bytes);

// The inverse of ParseResourceFile for one entry (without the line end).
KRMSSQL_API std::string FormatResourceLine(int32_t id, KRStringView text);

}  // namespace kr
