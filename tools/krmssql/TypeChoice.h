#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "SqliteSource.h"

namespace krtool {

// What the values of one source column showed, for the choices that depend on them.
struct ColumnStats {
  int64_t values = 0;    // non-NULL values seen
  DateStats dates;       // the values read as dates
  int intDigits = 0;     // most integer digits of a number
  int fracDigits = 0;    // most fraction digits of a number
  bool notNumber = false;
  size_t maxChars = 0;   // longest text, in UTF-16 units
  bool notBoolean = false;   // a value other than 0, 1, true, false
  int minYear = INT_MAX;     // earliest year of a date text
  int64_t texts = 0;         // values stored as text
  int64_t blobs = 0;         // values stored as bytes
  int64_t numbers = 0;       // values stored as integers or reals
  size_t maxBytes = 0;       // longest blob
  int64_t minInteger = 0;    // range of the integer values
  int64_t maxInteger = 0;
  bool anyInteger = false;
  bool beyondBigint = false;  // a real with no fraction outside BIGINT's range
  int64_t wordBooleans = 0;   // texts such as 'yes', 'off', 'T' (not 0, 1, true, false)
  int dateFraction = 0;       // most fraction-of-second digits of a date or time text
  bool datetimeRounds = false;  // a fraction DATETIME's 1/300 s steps do not keep
  bool timeOfDay = false;       // a date text with a time other than 00:00:00
  double largestNumber = 0;     // the stored number of largest magnitude
  int64_t badTexts = 0;         // texts that are not valid UTF-8
  std::string firstBadText;     // the first of them, shown as hexadecimal bytes
  std::string firstNotNumber;   // the first value that is not a number, as text
  // Where those first values stand ("row id = 3"), given by the reader of the rows.
  std::string badTextRow, notNumberRow;
};

// Whether a text is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// Adds one value to the column's statistics.
void Observe(ColumnStats& stats, const SourceValue& value);

// Adds one value to the statistics a free text column's choice reads: the
// kinds of its values, their lengths and whether its texts are UTF-8.
void ObserveText(ColumnStats& stats, const SourceValue& value);

// The statistics of ValueProfile::Dates: those of ObserveText and the values read as dates.
void ObserveDateText(ColumnStats& stats, const SourceValue& value);

struct ChoiceOptions;

// How much of a column's values is read before its type is chosen.
enum class ValueProfile {
  Full,  // every statistic, value by value
  Values,  // all but the values read as dates: only a date column's choice reads those
  Text,    // a text column outside keys and indexes: kinds, lengths and UTF-8 only
  Dates,   // a date column outside keys and indexes: those of Text and the values read as dates
};
ValueProfile ProfileOf(const SourceTable& table, const SourceColumn& column, bool keyColumn,
                       const ChoiceOptions& options);

// Fills the statistics of the table's columns (stats[i] null: not wanted), each
// as far as its profile asks, in one pass over the rows, and returns the
// number of rows. rowName names the row of the first value a choice may stop at.
// A table of at least two parts of minPartRows row ids is read in up to
// `parts` parts at once (0: as many as the machine's cores, at most 4), with
// the same statistics.
int64_t ProfileTable(SqliteDatabase& db, const SourceTable& table, const std::vector<bool>& keyColumns,
                     const ChoiceOptions& options, const std::vector<ColumnStats*>& stats,
                     const std::function<std::string(const SqliteRows&, int64_t)>& rowName, size_t parts = 0,
                     int64_t minPartRows = 50000);

// A number as plain decimal text (no exponent): integers as they are, floats
// as the shortest text that reads back as the same number.
std::string PlainNumber(const SourceValue& value);
std::string PlainDecimal(double value);

// Integer and fraction digits of a plain decimal text; false when it is none.
bool DecimalDigits(std::string_view text, int& intDigits, int& fracDigits);

struct ChoiceOptions {
  // Current types (NVARCHAR(MAX), VARBINARY(MAX), DATETIME2, DATE, BIT);
  // --classic keeps NTEXT, IMAGE and DATETIME.
  bool modern = true;
  // --fit-to-data: texts of keys and indexes and numbers without precision
  // sized to today's values only, with no room for longer or larger ones.
  bool fitToData = false;
  // --target 2000: only the types of the 2000 generation (0: current servers).
  int generation = 0;
  // --bytes-for-bad-text: a column holding text that is not UTF-8 keeps its bytes.
  bool bytesForBadText = false;
  // --bad-values=text|null: a REAL column holding values that are not numbers
  // becomes text, or takes NULL for them; by default the copy stops.
  enum BadValues { StopOnBadValues, BadValuesAsText, BadValuesAsNull } badValues = StopOnBadValues;
  // --map SOURCE=TARGET, the source in upper case.
  std::map<std::string, std::string> maps;
};

// The SQL Server type chosen for a column.
struct TypeChoice {
  // The source type name handed to the library's conversion.
  std::string sourceType;
  // A target chosen through the type map; empty keeps the conversion's type.
  std::string target;
  int length = -1;  // for the target: length or precision; -1 none
  int scale = 0;
  // Said to the user when the choice follows from the data.
  std::string note;
  // The choice keeps every value although the type map may call it narrower.
  bool keepsData = false;
  // No type holds the values (the copy must stop).
  std::string fault;
  // The values are kept, but some change their kind (said as a warning).
  std::string warning;
  // The values that are not numbers are written as NULL (--bad-values=null).
  bool notNumbersAsNull = false;
};

// The source type name for the library's conversion of an SQLite column.
std::string SourceTypeName(const SourceColumn& column);

// Chooses the target type of a column from its declared type, whether it is
// a key column, the statistics of its values and the user's choices.
// indexChars: the longest text an ordinary (non-unique) index on the column
// can take, 0 when no such index uses it. keyChars: the key column's share of
// the key's text, 0 for the whole key (450 characters).
TypeChoice ChooseType(const SourceColumn& column, bool keyColumn, const ColumnStats& stats, const ChoiceOptions& options,
                      int indexChars = 0, int keyChars = 0);

// Whether the column's values are read before its type is chosen. SQLite keeps
// any value in any column, whatever its declared type, so every column is.
bool TypeDependsOnValues(const SourceColumn& column, bool keyColumn, const ChoiceOptions& options);

// The longest text per column an ordinary index of the given number of
// text columns can take (1700 bytes of nonclustered key, shared), less the
// bytes its other columns take.
int IndexTextLimit(size_t indexColumns, size_t otherColumns = 0);
// The same for a clustered primary key (900 bytes, shared), less the bytes
// its other columns take.
int KeyTextLimit(size_t textColumns, size_t otherColumns);

// Gives the columns of every foreign key the type, length and scale chosen for
// the columns they reference, where their values fit (and text or binary
// lengths the larger of both sides), so the server takes the key.
struct ChoiceOf {
  TypeChoice* choice = nullptr;
  const ColumnStats* stats = nullptr;
  const SourceColumn* column = nullptr;
};
void AlignForeignKeys(const std::vector<SourceTable>& tables, const std::function<ChoiceOf(size_t table, size_t column)>& at);

// Splits "DECIMAL(12,4)" / "NVARCHAR(MAX)" / "BIT" into a type-map name and sizes.
void ParseTargetType(const std::string& text, std::string& name, int& length, int& scale);

// Which declared base types count as what.
bool IsDecimalType(const std::string& baseType);
bool IsBooleanType(const std::string& baseType);
bool IsDateType(const std::string& baseType);
bool IsLongTextType(const SourceColumn& column);
bool IsBlobType(const std::string& baseType);

}  // namespace krtool
