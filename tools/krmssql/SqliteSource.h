#pragma once

#include <string>
#include <vector>

namespace krtool {

// The structure of an SQLite database: the source side of the program's
// example conversion.
struct SourceColumn {
  std::string name;
  std::string type;        // declared type as written, e.g. "VARCHAR(40)"
  std::string baseType;    // the type name without its arguments, upper case
  int length = -1;         // first argument, -1 when none
  int scale = 0;           // second argument
  bool notNull = false;
  bool primaryKey = false;
  bool autoIncrement = false;
  bool hasDefault = false;
  std::string defaultValue;
};

struct SourceTable {
  std::string name;
  std::vector<SourceColumn> columns;
};

// Opens the database file, or builds an in-memory database from a .sql
// script, and reads its tables. Throws std::runtime_error on failure.
std::vector<SourceTable> ReadSqliteStructure(const std::string& path);

// Splits a declared type such as "decimal (10, 2)" into its parts.
void ParseDeclaredType(const std::string& declared, SourceColumn& column);

}  // namespace krtool
