#include "SqliteSource.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace krtool {

namespace {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

Stmt Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
  return Stmt(s);
}

std::string Text(sqlite3_stmt* s, int col) {
  const unsigned char* t = sqlite3_column_text(s, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void ParseDeclaredType(const std::string& declared, SourceColumn& c) {
  c.type = declared;
  size_t open = declared.find('(');
  std::string base = declared.substr(0, open);
  while (!base.empty() && std::isspace(static_cast<unsigned char>(base.back()))) base.pop_back();
  size_t b = 0;
  while (b < base.size() && std::isspace(static_cast<unsigned char>(base[b]))) ++b;
  base = base.substr(b);
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char ch) { return std::toupper(ch); });
  c.baseType = base;
  c.length = -1;
  c.scale = 0;
  if (open != std::string::npos) {
    size_t close = declared.find(')', open);
    std::string args = declared.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    std::stringstream ss(args);
    std::string part;
    int i = 0;
    while (std::getline(ss, part, ',')) {
      try {
        int v = std::stoi(part);
        if (i == 0) c.length = v; else if (i == 1) c.scale = v;
      } catch (...) {
        // A non-numeric argument such as MAX keeps the defaults.
      }
      ++i;
    }
  }
}

std::vector<SourceTable> ReadSqliteStructure(const std::string& path) {
  sqlite3* raw = nullptr;
  bool script = EndsWith(path, ".sql");
  int rc = script ? sqlite3_open(":memory:", &raw)
                  : sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path + ": " + sqlite3_errmsg(raw));
  if (script) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char* err = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown error";
      sqlite3_free(err);
      throw std::runtime_error(path + ": " + msg);
    }
  }

  std::vector<SourceTable> tables;
  auto list = Prepare(db.get(),
                      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                      "ORDER BY rowid");
  while (sqlite3_step(list.get()) == SQLITE_ROW) {
    SourceTable t;
    t.name = Text(list.get(), 0);
    auto info = Prepare(db.get(), "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    sqlite3_bind_text(info.get(), 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    int pkCount = 0;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
      SourceColumn c;
      c.name = Text(info.get(), 0);
      ParseDeclaredType(Text(info.get(), 1), c);
      c.notNull = sqlite3_column_int(info.get(), 2) != 0;
      c.hasDefault = sqlite3_column_type(info.get(), 3) != SQLITE_NULL;
      c.defaultValue = Text(info.get(), 3);
      c.primaryKey = sqlite3_column_int(info.get(), 4) != 0;
      if (c.primaryKey) ++pkCount;
      t.columns.push_back(std::move(c));
    }
    // An INTEGER PRIMARY KEY alone is SQLite's row id: it counts up by itself.
    for (auto& c : t.columns)
      if (c.primaryKey && pkCount == 1 && c.baseType == "INTEGER") c.autoIncrement = true;
    tables.push_back(std::move(t));
  }
  return tables;
}

}  // namespace krtool
