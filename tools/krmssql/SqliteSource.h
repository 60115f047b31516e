#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace krtool {

// The structure of an SQLite database: the source side of the program's
// conversions and copies.
struct SourceColumn {
  std::string name;
  std::string type;        // declared type as written, e.g. "VARCHAR(40)"
  std::string baseType;    // the type name without its arguments, upper case
  int length = -1;         // first argument, -1 when none
  int scale = 0;           // second argument
  bool notNull = false;
  bool primaryKey = false;
  int primaryKeyOrder = 0;  // 1-based position in the primary key, 0 when none
  bool autoIncrement = false;
  bool hasDefault = false;
  std::string defaultValue;  // the default as SQLite keeps it (an expression text)
};

struct SourceIndex {
  std::string name;
  bool unique = false;
  std::vector<std::string> columns;
};

struct SourceForeignKey {
  std::string refTable;
  std::vector<std::string> columns;     // of this table
  std::vector<std::string> refColumns;  // of the referenced table
  std::string onUpdate, onDelete;       // SQLite's words: "NO ACTION", "CASCADE", ...
};

struct SourceTable {
  std::string name;
  std::vector<SourceColumn> columns;
  std::vector<SourceIndex> indexes;  // unique constraints and CREATE INDEX, without the primary key
  std::vector<SourceForeignKey> foreignKeys;
  // Indexes the copy cannot carry over (partial or on expressions), by name.
  std::vector<std::string> skippedIndexes;

  const SourceColumn* Column(const std::string& name) const;
  // Whether the column is part of the primary key, a unique index or a foreign key (either side
  // counts only for this table's own columns).
  bool IsKeyColumn(const std::string& column) const;
};

// One value of a row as SQLite stores it.
struct SourceValue {
  enum Kind { Null, Integer, Float, Text, Blob } kind = Null;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;  // text (UTF-8) or blob; valid until the next step

  // The text SQLite gives for a number (integers exactly, floats in 15 digits).
  std::string_view text;
};

class SqliteDatabase;

// The rows of one table, in row order, one step at a time.
class SqliteRows {
 public:
  SqliteRows(SqliteRows&&) noexcept;
  ~SqliteRows();
  // False after the last row; throws std::runtime_error on a read error.
  bool Next();
  int ColumnCount() const { return columns_; }
  SourceValue Value(int column) const;

 private:
  friend class SqliteDatabase;
  SqliteRows(sqlite3* db, sqlite3_stmt* stmt, int columns);
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int columns_;
};

// An SQLite database file opened read-only, or an in-memory database built
// from a .sql script. Throws std::runtime_error with the file named on every
// failure (missing, not a database, damaged, a script that does not run).
class SqliteDatabase {
 public:
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  const std::string& Path() const { return path_; }
  std::vector<SourceTable> ReadStructure();
  int64_t CountRows(const SourceTable& table);
  // The table's rows with its columns in declared order.
  SqliteRows ReadRows(const SourceTable& table);
  // The first column of the first row of a query as text; empty when there is
  // no row or the value is NULL. Throws std::runtime_error when SQLite refuses it.
  std::string QueryText(const std::string& sql);
  // Writes the database to a file (used to build the bundled example).
  void SaveTo(const std::string& file);

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// Opens the database (file or script) and reads its tables.
std::vector<SourceTable> ReadSqliteStructure(const std::string& path);

// Splits a declared type such as "decimal (10, 2)" into its parts.
void ParseDeclaredType(const std::string& declared, SourceColumn& column);

// A name in double quotes for SQLite statements, every '"' doubled.
std::string SqliteName(std::string_view name);

}  // namespace krtool
