#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
  bool generated = false;    // a generated column: its values are copied, not its expression
};

struct SourceIndex {
  std::string name;
  bool unique = false;
  std::vector<std::string> columns;
  std::vector<bool> descending;  // per column: sorted in descending order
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
  // A virtual table's module (such as "fts5"), empty for an ordinary table,
  // and the shadow tables that keep its index (not copied).
  std::string module;
  std::vector<std::string> shadowTables;
  // An AUTOINCREMENT table's last handed-out row id (sqlite_sequence), -1 when none.
  int64_t sequence = -1;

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

// A value read as a date and time: texts in the forms SQLite's date functions
// read ("YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.F...]]" with a blank or "T",
// "HH:MM[:SS[.F...]]", each time optionally followed by "Z" or "+HH:MM" /
// "-HH:MM"), and numbers as applications store them: an 8-digit integer that
// is a valid yyyymmdd day, a real between the Julian day numbers of the years
// 1 and 9999, otherwise Unix seconds (below 1e11 in size) or Unix milliseconds.
// A zone offset is applied (the date is then UTC, as SQLite reads it).
struct SourceDate {
  enum Reading { Text, YearMonthDay, UnixSeconds, UnixMilliseconds, JulianDay };
  Reading reading = Text;
  bool hasDate = false;  // false: a time of day alone
  bool hasTime = false;  // false: a day alone
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string fraction;  // the digits after the seconds' point, as written
  bool zoned = false;    // the text had a zone offset or "Z"
};

// SQLite's own text of a real (as sqlite3_column_text gives it), written into
// out (32 bytes) without SQLite's printing; returns its length, or 0 for the
// numbers whose text only SQLite's printing gives.
size_t RealText(double value, char* out);

// False when the value is no date in those forms (NULL, bytes, another text
// form, a day that does not exist, a year outside 1 to 9999).
bool ReadSourceDate(const SourceValue& value, SourceDate& date);

// What the values of a column showed when read as dates.
struct DateStats {
  int64_t dates = 0;
  int64_t notDates = 0;         // values that are no date (NULLs aside)
  std::string firstNotDate;     // the first of them, as text
  int minYear = INT_MAX;
  int fractionDigits = 0;       // most digits of a fraction of a second (trailing zeros carry none)
  bool timeOfDay = false;       // a value with a day and a time other than 00:00:00
  int64_t zoned = 0;            // texts with a zone offset, stored as UTC
  int64_t numbers[5] = {};      // by SourceDate::Reading (the numbers read as dates)
  bool numbersRound = false;    // a number read as a date has a fraction of a second DATETIME rounds
  // The same for the texts read as dates.
  int textFractionDigits = 0;
  bool textsRound = false;
  bool textTimeOfDay = false;   // a text with a time other than 00:00:00, a time of day alone included

  void Add(const SourceValue& value);
  // Adds the statistics of values that come after those seen so far.
  void Merge(const DateStats& later);
  // How numbers were read, e.g. "2 numbers read as Unix seconds, 1 as a yyyymmdd day";
  // empty when the column holds no numbers.
  std::string NumbersNote() const;
};

class SqliteDatabase;

// The text SQLite gives for a float value (15 significant digits).
std::string SqliteFloatText(double value);

// The rows of one table, in row order, one step at a time.
class SqliteRows {
 public:
  SqliteRows(SqliteRows&&) noexcept;
  ~SqliteRows();
  // False after the last row; throws std::runtime_error on a read error.
  bool Next();
  int ColumnCount() const { return columns_; }
  SourceValue Value(int column) const;
  // As Value, but a float's text is left empty (SqliteFloatText gives it):
  // the copy reads its rows so and makes the text only for a message.
  SourceValue ValueWithoutFloatText(int column) const;
  // The value as stored: its kind, its number, the bytes of a text or blob;
  // no text for a number. The cheapest read, for rows kept for later.
  SourceValue StoredValue(int column) const;

 private:
  friend class SqliteDatabase;
  friend class SqliteRowParts;
  SqliteRows(sqlite3* db, sqlite3_stmt* stmt, int columns);
  // The database whose check a failed read waits for (none for a part's reader).
  SqliteDatabase* owner_ = nullptr;
  // A part's reader keeps the connection of its own open (see ReadRowsInParts).
  std::shared_ptr<sqlite3> own_;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int columns_;
  // The text of each column's integer or real, written here rather than by SQLite,
  // which would keep a converted copy of every value it is asked for.
  mutable std::vector<std::array<char, 32>> numberText_;
};

// A table's rows read in parts at once, each part on a thread of its own:
// part i holds the rows of row ids in its range, the parts in row order
// together are the table's rows in the order ReadRows gives them. Each part
// reads through a connection of its own, all in the state of the database's
// read transaction (begun for the parts when none is held, ended with them).
class SqliteRowParts {
 public:
  ~SqliteRowParts();
  SqliteRowParts(const SqliteRowParts&) = delete;
  SqliteRowParts& operator=(const SqliteRowParts&) = delete;
  size_t Count() const { return parts_.size(); }
  SqliteRows& Part(size_t i) { return parts_[i]; }
  // The row id of a part's current row (its column after the table's).
  int64_t RowId(size_t part) const;
  // The row of that id alone, its columns in declared order (to name it).
  SqliteRows ReadRow(int64_t rowId);

 private:
  friend class SqliteDatabase;
  SqliteRowParts() = default;
  SqliteDatabase* db_ = nullptr;
  const SourceTable* table_ = nullptr;
  std::string rowId_;     // the name the row id goes by in the table
  bool ownTransaction_ = false;
  std::vector<SqliteRows> parts_;
};

// An SQLite database file opened read-only, or an in-memory database built
// from a .sql script. Throws std::runtime_error with the file named on every
// failure (missing, not a database, damaged, a script that does not run).
class SqliteDatabase {
 public:
  // Threads: whether several threads read through this connection at once
  // (SQLite then serialises every call), or one at a time.
  enum Threads { Shared, OneAtATime };
  explicit SqliteDatabase(const std::string& path, Threads threads = Shared);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  const std::string& Path() const { return path_; }
  // Holds one read transaction until the database is closed: every later
  // read sees the database as it was now, whatever others write meanwhile.
  // The check of the file (see Verified) then goes on beside the reads of the
  // structure and the keys, and the pass over the rows of the first table
  // waits for it (ProfileTable).
  void HoldSnapshot();
  // Waits for the check of a file's pages, begun when it was opened on a
  // connection and thread of its own, and throws std::runtime_error with its
  // verdict when the file is damaged. Every read waits for it first (before
  // HoldSnapshot), and every read that fails does, so a damaged file is named
  // as such, before anything is copied.
  void Verified();
  std::vector<SourceTable> ReadStructure();
  // What the copy does not carry over, as "view v", "trigger t on table x"
  // and "virtual table v (module m), which SQLite here cannot read".
  std::vector<std::string> ReadUncopied();
  // The views, by name with their CREATE VIEW text, in the order they were made.
  std::vector<std::pair<std::string, std::string>> ReadViews();
  int64_t CountRows(const SourceTable& table);
  // The table's rows with its columns in declared order; where and orderBy,
  // when given, are SQLite clauses of the copy's own making.
  SqliteRows ReadRows(const SourceTable& table, const std::string& where = std::string(),
                      const std::string& orderBy = std::string());
  // The table's rows in up to `parts` parts of at least minRows row ids each,
  // for readers on as many threads; null when they are read by one reader only
  // (a database in memory or in WAL mode, a table without row ids or with one
  // part, rows that ReadRows would not give in row id order).
  std::unique_ptr<SqliteRowParts> ReadRowsInParts(const SourceTable& table, size_t parts, int64_t minRows);
  // The rows of a query of the given number of columns.
  SqliteRows Query(const std::string& sql, int columns);
  // The first column of the first row of a query as text; empty when there is
  // no row or the value is NULL. Throws std::runtime_error when SQLite refuses it.
  std::string QueryText(const std::string& sql);
  // Writes the database to a file (used to build the bundled example).
  void SaveTo(const std::string& file);

 private:
  std::vector<std::string> ShadowTables();

  friend class SqliteRowParts;
  std::string path_;
  bool script_ = false;  // built in memory from a script
  sqlite3* db_ = nullptr;
  std::vector<std::string> unreadable_;  // virtual tables ReadStructure left out
  // The check running beside the first reads, and its failure.
  void BeforeRead() {
    if (!deferCheck_) Verified();
  }
  std::mutex checkLock_;
  std::thread check_;
  sqlite3* checkDb_ = nullptr;
  std::string checkFailure_;
  bool deferCheck_ = false;
};

// Opens the database (file or script) and reads its tables.
std::vector<SourceTable> ReadSqliteStructure(const std::string& path);

// A text in ASCII upper case, as SQLite compares names and type names.
std::string Upper(std::string s);

// Splits a declared type such as "decimal (10, 2)" into its parts.
void ParseDeclaredType(const std::string& declared, SourceColumn& column);

// A name in double quotes for SQLite statements, every '"' doubled.
std::string SqliteName(std::string_view name);

}  // namespace krtool
