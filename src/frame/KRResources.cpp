/*
 * Holds the message texts that LoadResString hands out by id and parses the text files that can
 * replace them. KRMSSQLInit settles the path, LoadTable turns it into an immutable table, either
 * the compiled-in one or the result of ParseResourceFile, and the shared ModuleState publishes it.
 * Before the first successful KRMSSQLInit, and again after KRMSSQLDestroy, lookups give an empty
 * text. A file replaces the built-in table as a whole: an id it lacks comes back empty, with no
 * fallback to the built-in text.
 */
#include "frame/KRResources.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "frame/KRModule.h"

namespace kr {

const ResourceTable& BuiltInResourceTable() {
  // Built on first use and kept until the program ends; the non-owning pointer made in LoadTable
  // relies on that lifetime.
  static const ResourceTable table = {
      {102, u"Error %d: %s"},
      {103, u"Error: %s"},
      {104, u"-- MSSQL database --\r\nHost: %s\r\nPort: %d\r\nUser: %s\r\nPassword: %s\r\nDatabase: %s\r\nCharSet: %s"},
      {105, u"swf"},
      {110, u"Memory allocation error."},
      {111, u"Unknown error."},
      {120, u"MSSQL structure initialisation failed."},
      {121, u"MSSQL character set initialisation failed."},
      {122, u"MSSQL server version is incorrect! "},
      {130, u"Wrong database type"},
      {131, u"Can't create table: no fields defined"},
      {132, u"Can't drop foreign key: wrong MSSQL server version. "},
      {140, u"The column has no SQL Server type: its source type has no counterpart."},
      {141, u"The foreign key's cascading actions would reach a table twice: SQL Server refuses multiple cascade paths and cycles."},
      {142, u"The foreign key's columns and the referenced columns differ in precision or scale: SQL Server needs them the same."},
      {143, u"The foreign key sets a NOT NULL column to NULL: SQL Server refuses SET NULL on such a column."},
      {144, u"The foreign key sets a NOT NULL column without a default to its default: SQL Server refuses SET DEFAULT on such a column."},
      {145, u"The index key is longer than SQL Server takes: 900 bytes for a clustered index, 1700 for a nonclustered one (900 before SQL Server 2016)."},
      {146, u"The index has more key columns than SQL Server takes: 16, or 32 for a nonclustered index from SQL Server 2016 on."},
      {147, u"The table has a second clustered index: SQL Server takes one clustered index per table."},
      {148, u"The spatial index is over more than one column, or its table has no primary key to cluster: SQL Server refuses it."},
      {149, u"The primary key or unique index is over a spatial column: SQL Server refuses it."},
      {200, u"Yes"},
      {201, u"No"},
  };
  return table;
}

namespace {

// Resolves escapes on the raw bytes before decoding. That works because every byte of a multi-byte
// UTF-8 character is above 0x7F, so a backslash byte is always a real backslash.
std::optional<KRString> Unescape(std::string_view utf8) {
  std::string raw;
  raw.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c != '\\') {
      raw += c;
      continue;
    }
    // Steps onto the escaped character, which the loop's own increment then passes; a backslash at
    // the very end has nothing to escape and fails the text.
    if (++i == utf8.size()) return std::nullopt;
    switch (utf8[i]) {
      case 'r': raw += '\r'; break;
      case 'n': raw += '\n'; break;
      case 't': raw += '\t'; break;
      case '\\': raw += '\\'; break;
      default: return std::nullopt;
    }
  }
  KRString text = FromUtf8(raw);
  // Invalid UTF-8 comes back as U+FFFD and does not survive the round trip.
  if (ToUtf8(text) != raw) return std::nullopt;
  return text;
}

std::optional<int32_t> ParseId(std::string_view digits) {
  // Five digits give at most 99999, so the sum below cannot overflow before the range check.
  // Leading zeros count as digits: "00102" is 102, "000102" is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int32_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  if (id > 65535) return std::nullopt;
  return id;
}

}  // namespace

std::optional<ResourceTable> ParseResourceFile(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  ResourceTable table;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // A last line without LF is still parsed: find gives npos, the line is the whole rest, and
    // bytes becomes empty.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Only the first tab separates; later raw tabs stay in the text.
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    std::optional<int32_t> id = ParseId(line.substr(0, tab));
    if (!id) return std::nullopt;
    std::optional<KRString> text = Unescape(line.substr(tab + 1));
    if (!text) return std::nullopt;
    // emplace keeps the first entry and reports false for a repeated id, which fails the file.
    if (!table.emplace(*id, std::move(*text)).second) return std::nullopt;
  }
  return table;
}

std::string FormatResourceLine(int32_t id, KRStringView text) {
  std::string line = std::to_string(id) + '\t';
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '\r': line += "\\r"; break;
      case '\n': line += "\\n"; break;
      case '\t': line += "\\t"; break;
      case '\\': line += "\\\\"; break;
      default: line += c;
    }
  }
  return line;
}

namespace {

// Module-wide state: the resource path and the loaded table (null when none).
// The host calls Init and Destroy from one thread, but messages are loaded
// from whatever thread raises an error, so the table is swapped under a lock.
struct ModuleState {
  std::mutex lock;
  KRString path = KRMSSQL_LIBRARY_FILE;
  // Shared and const, so a reader holding a copy keeps the old table alive while another is
  // swapped in.
  std::shared_ptr<const ResourceTable> table;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

std::shared_ptr<const ResourceTable> LoadTable(const KRString& path) {
  if (path == KRMSSQL_LIBRARY_FILE) {
    // The empty deleter is needed because the table is a static object that must not be deleted.
    return std::shared_ptr<const ResourceTable>(&BuiltInResourceTable(), [](const ResourceTable*) {});
  }
  std::ifstream in(ToUtf8(path), std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  std::optional<ResourceTable> table = ParseResourceFile(bytes);
  if (!table) return nullptr;
  return std::make_shared<const ResourceTable>(std::move(*table));
}

}  // namespace

KRString LoadResString(int id) {
  std::shared_ptr<const ResourceTable> table;
  {
    // The lock covers only the pointer copy; the search runs on a table nobody can change or free.
    std::lock_guard<std::mutex> guard(State().lock);
    table = State().table;
  }
  if (!table) return {};
  auto it = table->find(id);
  return it == table->end() ? KRString() : it->second;
}

KRString ResourcePath() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().path;
}

}  // namespace kr

int32_t KRMSSQLInit(KRString folder) {
  // There is no COM apartment to enter on Linux.
  kr::ModuleState& state = kr::State();
  // Held while the file is read, so lookups wait for the result. The mutex is not recursive:
  // nothing called from here may use LoadResString or ResourcePath.
  std::lock_guard<std::mutex> guard(state.lock);
  // Stored before loading, so the path stays changed even when the load fails, and a later call
  // with an empty folder tries it again.
  if (!folder.empty()) state.path = folder + u"/" + KRMSSQL_RESOURCE_FILE;
  // Dropped first, so a failed load leaves no table instead of the previous texts.
  state.table.reset();
  try {
    state.table = kr::LoadTable(state.path);
  } catch (...) {
    state.table.reset();  // an unreadable file is reported by the result only
  }
  return state.table ? 1 : 0;
}

void KRMSSQLDestroy() {
  kr::ModuleState& state = kr::State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.table.reset();
}

KRString KRMSSQLGetVer() { return {}; }
