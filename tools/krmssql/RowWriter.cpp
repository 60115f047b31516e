#include "RowWriter.h"

#include <mutex>
#include <thread>

#include "CopyScheduler.h"
#include "CopyTarget.h"
#include "ScriptProvider.h"
#include "Settings.h"
#include "Copy.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "CopyScheduler.h"
#include "KeyFolding.h"
#include "Settings.h"
#include "SqliteSource.h"
#include "catalog/KRField.h"
#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "catalog/KRTable.h"
#include "catalog/KRTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "data/KRMSSQLRecordset.h"
#include "data/KRRecordset.h"
#include "frame/KRException.h"
#include "frame/KRResources.h"
#include "frame/KRSQLValue.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"
#include "types/KRFieldTypeMapping.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLFieldTypeMapping.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtool {

namespace {

// The column of the created table a source value goes to.
struct ValueTarget {
  DataTypes kind = DT_STRING;
  std::string sqlType;  // lower case, e.g. "datetime2"
  bool booleanSource = false;  // the source column is declared BOOLEAN: true/false are 1/0
  bool notNumbersAsNull = false;  // --bad-values=null: a value that is not a number is NULL
};

// A value the column cannot take; the copy names table, column and row.
struct ValueFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ValueForMessage(const SourceValue& v) {
  if (v.kind == SourceValue::Blob) return "bytes of length " + std::to_string(v.bytes.size());
  std::string t(v.text.substr(0, 40));
  return "'" + t + (v.text.size() > 40 ? "...'" : "'");
}

// As printf's "%0<width>d": zeros after the sign up to the width.
char* Padded(char* p, int value, size_t width) {
  if (width == 2 && value >= 0 && value < 100) {
    p[0] = static_cast<char>('0' + value / 10);
    p[1] = static_cast<char>('0' + value % 10);
    return p + 2;
  }
  if (width == 4 && value >= 0 && value < 10000) {
    p[0] = static_cast<char>('0' + value / 1000);
    p[1] = static_cast<char>('0' + value / 100 % 10);
    p[2] = static_cast<char>('0' + value / 10 % 10);
    p[3] = static_cast<char>('0' + value % 10);
    return p + 4;
  }
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  const char* from = digits;
  if (value < 0) {
    *p++ = '-';
    ++from;
  }
  for (size_t n = static_cast<size_t>(r.ptr - digits); n < width; ++n) *p++ = '0';
  while (from != r.ptr) *p++ = *from++;
  return p;
}

// Every value of a column passes through here: no string of its own for a
// piece of text that is copied into the value at once.
thread_local KRString t_wide;

// Text with its full length: a NUL character is part of the value.
void SetUnicode(CKRVariant& out, KRStringView text, DataTypes kind) {
  out.SetData(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size() * 2), kind);
  out.SetCharSet(CS_UNICODE);
}

// UTF-8 text as UTF-16, as kr::FromUtf8 reads it.
void SetUtf8(CKRVariant& out, std::string_view text, DataTypes kind) {
  if (t_wide.size() < text.size()) t_wide.resize(text.size());
  const size_t n = kr::DecodeUtf8(text, t_wide.data());
  SetUnicode(out, KRStringView(t_wide.data(), n), kind);
  // A long value once in a table does not keep its room for the rest of the copy.
  if (t_wide.size() > (1u << 20)) KRString().swap(t_wide);
}

void SetValue(CKRVariant& out, const SourceValue& v, const ValueTarget& target) {
  const DataTypes kind = target.kind;
  out = CKRVariant();
  out.SetType(kind);
  if (v.kind == SourceValue::Null) return;
  const bool number = v.kind == SourceValue::Integer || v.kind == SourceValue::Float;
  switch (kind) {
    case DT_BINARY: {
      // SQLite hands out no pointer for an empty blob; an empty value is still not NULL.
      static const unsigned char kNoBytes = 0;
      const auto* data = v.bytes.empty() ? &kNoBytes : reinterpret_cast<const unsigned char*>(v.bytes.data());
      out.SetData(data, static_cast<uint32_t>(v.bytes.size()), DT_BINARY);
      return;
    }
    case DT_NUMBER: {
      char text[kNumberTextSize];
      const size_t length = number ? NumberText(v, text) : 0;
      if (target.notNumbersAsNull) {
        int a = 0, b = 0;
        const bool isNumber = v.kind == SourceValue::Integer ||
                              (v.kind == SourceValue::Float ? DecimalDigits(std::string_view(text, length), a, b)
                                                            : v.kind == SourceValue::Text && DecimalDigits(v.text, a, b));
        if (!isNumber) return;  // stays NULL
      }
      if (v.kind == SourceValue::Text && target.booleanSource) {
        const std::string t = Upper(std::string(v.text));
        if (t == "TRUE" || t == "FALSE") {
          out.SetText(t == "TRUE" ? "1" : "0", DT_NUMBER);
          return;
        }
      }
      if (v.kind == SourceValue::Text) SetUtf8(out, v.text, DT_NUMBER);
      else if (number) out.SetData(reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(length), DT_NUMBER);
      else out.SetText(PlainNumber(v).c_str(), DT_NUMBER);
      return;
    }
    case DT_BOOLEAN: {
      std::string t = v.kind == SourceValue::Text ? Upper(std::string(v.text)) : PlainNumber(v);
      bool on = t == "TRUE" || (t != "FALSE" && t != "0" && !t.empty());
      out.SetText(on ? "1" : "0", DT_BOOLEAN);
      return;
    }
    case DT_DATETIME: {
      // Written as the server reads it, never as it stands: a text in another
      // form, a zone offset or too many digits would refuse the whole batch.
      SourceDate d;
      if (!ReadSourceDate(v, d)) throw ValueFault(ValueForMessage(v) + " is not a date");
      char text[kDateTextSize];
      const size_t length = DateLiteral(d, target.sqlType, text);
      out.SetData(reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(length), DT_DATETIME);
      return;
    }
    default:
      if (number) {
        char text[kNumberTextSize];
        const size_t length = NumberText(v, text);
        out.SetData(reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(length), DT_STRING);
        return;
      }
      if (v.kind == SourceValue::Blob) {
        // Bytes become text only when they are UTF-8 text: nothing is replaced.
        KRString text = kr::FromUtf8(v.bytes);
        if (kr::ToUtf8(text) != v.bytes)
          throw ValueFault(ValueForMessage(v) + " that are not text, in a text column");
        SetUnicode(out, text, DT_STRING);
        return;
      }
      // Text that is not UTF-8 would arrive with U+FFFD in place of its bytes.
      if (!IsUtf8Text(v.text)) throw ValueFault("a text that is not valid UTF-8");
      SetUtf8(out, v.text, DT_STRING);
      return;
  }
}

}  // namespace

bool IsUtf8Text(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return IsValidUtf8(text.substr(i));
  return true;
}

namespace {

// A real that is a decimal of at most 15 digits (a price, a measure) as that
// decimal, without the search for the shortest form: no other decimal of 15
// digits or fewer reads back as the same double, so it is that form. False
// for other reals.
bool ShortDecimal(double d, char* out, size_t& length) {
  static const double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  const double a = std::fabs(d);
  if (!(a >= 1e-5 && a < 1e15)) return false;  // NaN, infinities and 0 too
  for (size_t k = 0; k < sizeof kTens / sizeof kTens[0]; ++k) {
    // Exact to within a quarter where a decimal of 15 digits is the value.
    const double scaled = std::nearbyint(a * kTens[k]);
    if (scaled >= 1e15) return false;
    if (scaled / kTens[k] != a) continue;
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(scaled)).ptr;
    const size_t count = static_cast<size_t>(end - digits);
    char* p = out;
    if (d < 0) *p++ = '-';
    if (k == 0) {
      p = std::copy(digits, end, p);
    } else if (count > k) {
      p = std::copy(digits, end - k, p);
      *p++ = '.';
      p = std::copy(end - k, end, p);
    } else {
      *p++ = '0';
      *p++ = '.';
      p = std::fill_n(p, k - count, '0');
      p = std::copy(digits, end, p);
    }
    length = static_cast<size_t>(p - out);
    return true;
  }
  return false;
}

}  // namespace

size_t NumberText(const SourceValue& v, char* out) {
  if (v.kind == SourceValue::Integer) return static_cast<size_t>(std::to_chars(out, out + 24, v.integer).ptr - out);
  size_t length = 0;
  if (ShortDecimal(v.real, out, length)) return length;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v.real);
  const char* e = std::find(buf, r.ptr, 'e');
  if (e == r.ptr) {
    std::memcpy(out, buf, static_cast<size_t>(r.ptr - buf));
    return static_cast<size_t>(r.ptr - buf);
  }
  // Spell out the exponent: 1.5e-3 -> 0.0015.
  const char* x = e + 1;
  if (x != r.ptr && *x == '+') ++x;
  int exponent = 0;
  std::from_chars(x, r.ptr, exponent);
  const char* m = buf;
  char* p = out;
  if (*m == '-') {
    *p++ = '-';
    ++m;
  }
  char digits[32];
  size_t count = 0;
  int pointAt = -1;
  for (const char* c = m; c != e; ++c) {
    if (*c == '.') pointAt = static_cast<int>(c - m);
    else digits[count++] = *c;
  }
  if (pointAt < 0) pointAt = static_cast<int>(e - m);
  pointAt += exponent;
  if (pointAt <= 0) {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -pointAt, '0');
    p = std::copy(digits, digits + count, p);
  } else if (pointAt >= static_cast<int>(count)) {
    p = std::copy(digits, digits + count, p);
    p = std::fill_n(p, pointAt - static_cast<int>(count), '0');
  } else {
    p = std::copy(digits, digits + pointAt, p);
    *p++ = '.';
    p = std::copy(digits + pointAt, digits + count, p);
  }
  return static_cast<size_t>(p - out);
}

// The text a date or time column of the given type reads as that moment
// (SET DATEFORMAT ymd holds for every connection and script): the day as
// yyyy-mm-dd, the time as hh:mi:ss with the fraction the type takes.
size_t DateLiteral(const SourceDate& d, std::string_view type, char* out) {
  const bool timeOnly = type == "time";
  const bool dateOnly = type == "date";
  const size_t digits = type == "datetime" || type == "smalldatetime" ? 3 : 7;
  if (d.hasDate && !timeOnly) {
    const int day = d.year * 10000 + d.month * 100 + d.day;
    if (type == "datetime" && day < 17530101) throw ValueFault("a day before 1753, which DATETIME cannot hold");
    if (type == "smalldatetime" && (day < 19000101 || day > 20790606))
      throw ValueFault("a day outside 1900-01-01 to 2079-06-06, which SMALLDATETIME cannot hold");
  }
  char* p = out;
  if (d.hasDate && !timeOnly) {
    p = Padded(p, d.year, 4);
    *p++ = '-';
    p = Padded(p, d.month, 2);
    *p++ = '-';
    p = Padded(p, d.day, 2);
  }
  if ((d.hasTime && !dateOnly) || (timeOnly && !d.hasTime)) {
    if (p != out) *p++ = ' ';
    p = Padded(p, d.hour, 2);
    *p++ = ':';
    p = Padded(p, d.minute, 2);
    *p++ = ':';
    p = Padded(p, d.second, 2);
    // The types take no more digits than these (a text with more is refused).
    if (!d.fraction.empty()) {
      *p++ = '.';
      const size_t n = std::min(digits, d.fraction.size());
      std::memcpy(p, d.fraction.data(), n);
      p += n;
    }
  }
  return static_cast<size_t>(p - out);
}

// The row a value belongs to, by its primary key (or its place in the table).
std::string RowName(const std::function<SourceValue(int)>& value, const SourceTable& source, int64_t number) {
  std::vector<size_t> key;
  for (size_t c = 0; c < source.columns.size(); ++c)
    if (source.columns[c].primaryKey) key.push_back(c);
  std::sort(key.begin(), key.end(), [&](size_t a, size_t b) {
    return source.columns[a].primaryKeyOrder < source.columns[b].primaryKeyOrder;
  });
  if (key.empty()) return "row " + std::to_string(number);
  std::string names, values;
  for (size_t c : key) {
    const SourceValue v = value(static_cast<int>(c));
    names += (names.empty() ? "" : ", ") + source.columns[c].name;
    std::string text = v.kind == SourceValue::Null   ? "NULL"
                       : v.kind == SourceValue::Text ? "'" + std::string(v.text) + "'"
                       : v.kind == SourceValue::Blob ? "(bytes)"
                                                     : std::string(v.text);
    values += (values.empty() ? "" : ", ") + text;
  }
  return key.size() == 1 ? "row " + names + " = " + values : "row (" + names + ") = (" + values + ")";
}

std::string RowName(const SqliteRows& reader, const SourceTable& source, int64_t number) {
  return RowName([&](int c) { return reader.Value(c); }, source, number);
}

namespace {

// The created table's side of a copy on one connection: its cursor, where
// each source column goes, and the batch being filled.
class BatchWriter {
 public:
  BatchWriter(const SourceTable& source, const std::vector<bool>& notNumbersAsNull, CKRTableSet* tableSet,
              const KRString& schema)
      : source_(source) {
    Check(GetDBTable(&table_.p), "a live table");
    table_->Create(tableSet, NameOf(source.name), schema, 0);
    n_ = table_->GetFieldCount();
    if (n_ != static_cast<int>(source.columns.size()))
      throw TableFailure("the created table has " + std::to_string(n_) + " columns, the source " +
                         std::to_string(source.columns.size()));
    to_.resize(source.columns.size());
    targets_.resize(static_cast<size_t>(n_));
    for (size_t c = 0; c < source.columns.size(); ++c) {
      // Object names lose their leading and trailing blanks on the way.
      to_[c] = table_->GetFieldIndexByName(NameOf(source.columns[c].name));
      if (to_[c] < 0) throw TableFailure("the created table has no column " + source.columns[c].name);
    }
    for (int i = 0; i < n_; ++i) {
      CKRField* field = table_->GetField(i);
      targets_[static_cast<size_t>(i)] = {field->GetFieldInfo()->GetDataType(),
                                          U8(kr::ToLower(kr::Trim(field->GetSQLType())))};
    }
    for (size_t c = 0; c < source.columns.size(); ++c) {
      targets_[static_cast<size_t>(to_[c])].booleanSource = IsBooleanType(source.columns[c].baseType);
      targets_[static_cast<size_t>(to_[c])].notNumbersAsNull = c < notNumbersAsNull.size() && notNumbersAsNull[c];
      // Bytes take a float as the text SQLite gives for it.
      floatText_.push_back(targets_[static_cast<size_t>(to_[c])].kind == DT_BINARY);
    }
    Check(GetDBRecordSet(&cursor_.p), "a table data cursor");
    cursor_->Create(table_.get(), nullptr, 0);
    // At most 100 rows a batch, and fewer than the server's 2100 parameters.
    batch_ = std::max(1, std::min(100, 2099 / std::max(1, n_)));
    rows_.assign(static_cast<size_t>(batch_), std::vector<CKRVariant>(static_cast<size_t>(n_)));
    list_.reserve(static_cast<size_t>(batch_));
  }

  int BatchRows() const { return batch_; }
  size_t Pending() const { return list_.size(); }
  bool Full() const { return static_cast<int>(list_.size()) == batch_; }

  // Adds the row of the given values to the batch (value(c) may leave a
  // float's text out; full(c) gives it, for the columns and messages that
  // show it). A value the column cannot take throws TableFailure naming
  // table, column and row.
  template <class Values, class FullValues>
  void Add(const Values& value, const FullValues& full, int64_t number, double& cursorSeconds) {
    auto& row = rows_[list_.size()];
    auto t0 = Clock::now();
    cursor_->AddBulk(row.data());
    cursorSeconds += Since(t0);
    for (size_t c = 0; c < source_.columns.size(); ++c) {
      const size_t i = static_cast<size_t>(to_[c]);
      try {
        SetValue(row[i], floatText_[c] ? full(static_cast<int>(c)) : value(static_cast<int>(c)), targets_[i]);
      } catch (const ValueFault&) {
        std::string what;
        try {
          SetValue(row[i], full(static_cast<int>(c)), targets_[i]);
        } catch (const ValueFault& e) {
          what = e.what();
        }
        throw TableFailure(source_.name + "." + source_.columns[c].name + ", " +
                           RowName(std::function<SourceValue(int)>(full), source_, number) + ": " + what + " (" +
                           targets_[i].sqlType + " column)");
      }
    }
    // AddBulk clears the selection; the cursor writes the selected columns.
    t0 = Clock::now();
    for (int i = 0; i < n_; ++i) table_->GetField(i)->GetFieldInfo()->SetSelected(1);
    cursorSeconds += Since(t0);
    list_.push_back(row.data());
  }

  // Writes the batch; returns its rows.
  size_t Flush(double& cursorSeconds) {
    const size_t n = list_.size();
    if (n == 0) return 0;
    const auto t0 = Clock::now();
    cursor_->SetBulkRows(list_);
    if (cursor_->Update(1) == 0) throw TableFailure("the table data cursor did not write the batch");
    cursor_->ClearBulkRows();
    cursorSeconds += Since(t0);
    list_.clear();
    return n;
  }

 private:
  const SourceTable& source_;
  Table table_;
  Recordset cursor_;
  int n_ = 0;
  int batch_ = 1;
  std::vector<int> to_;
  std::vector<ValueTarget> targets_;
  std::vector<bool> floatText_;  // by source column: values read with a float's text
  std::vector<std::vector<CKRVariant>> rows_;
  CKRBulkRowList list_;
};

// Rows read from the source and kept for another thread: each value's kind
// and number, texts and bytes in one buffer.
class RowBatch {
 public:
  explicit RowBatch(int columns) : columns_(static_cast<size_t>(columns)), numberText_(columns_) {}

  void Clear(size_t sequence, int64_t firstNumber) {
    sequence_ = sequence;
    firstNumber_ = firstNumber;
    rows_ = 0;
    cells_.clear();
    bytes_.clear();
  }
  void Read(const SqliteRows& reader) {
    for (size_t c = 0; c < columns_; ++c) {
      const SourceValue v = reader.StoredValue(static_cast<int>(c));
      Cell cell{v.kind, v.integer, v.real, 0, 0};
      if (v.kind == SourceValue::Text || v.kind == SourceValue::Blob) {
        cell.offset = bytes_.size();
        cell.size = v.bytes.size();
        bytes_.append(v.bytes);
      }
      cells_.push_back(cell);
    }
    ++rows_;
  }
  size_t Rows() const { return rows_; }
  size_t Sequence() const { return sequence_; }
  int64_t FirstNumber() const { return firstNumber_; }

  // The value as the reader gave it (withFloatText: as SqliteRows::Value
  // gives it); valid until the next call for the same column.
  SourceValue Value(size_t row, int column, bool withFloatText) const {
    const Cell& cell = cells_[row * columns_ + static_cast<size_t>(column)];
    SourceValue v;
    v.kind = cell.kind;
    v.integer = cell.integer;
    v.real = cell.real;
    NumberText& buffer = numberText_[static_cast<size_t>(column)];
    if (cell.kind == SourceValue::Integer) {
      const auto r = std::to_chars(buffer.integer.data(), buffer.integer.data() + buffer.integer.size(), cell.integer);
      v.text = std::string_view(buffer.integer.data(), static_cast<size_t>(r.ptr - buffer.integer.data()));
    } else if (cell.kind == SourceValue::Float) {
      if (withFloatText) {
        buffer.real = SqliteFloatText(cell.real);
        v.text = buffer.real;
      }
    } else if (cell.kind != SourceValue::Null) {
      v.text = std::string_view(bytes_.data() + cell.offset, cell.size);
    }
    v.bytes = v.text;
    return v;
  }

 private:
  struct Cell {
    SourceValue::Kind kind;
    int64_t integer;
    double real;
    size_t offset, size;
  };
  size_t columns_;
  size_t sequence_ = 0;
  int64_t firstNumber_ = 0;
  size_t rows_ = 0;
  std::vector<Cell> cells_;
  std::string bytes_;
  struct NumberText {
    std::array<char, 24> integer;
    std::string real;
  };
  mutable std::vector<NumberText> numberText_;
};

// A failure of one batch on a worker, kept until the rows before it are written.
struct BatchFailure {
  size_t sequence = SIZE_MAX;
  std::exception_ptr error;
  KRString statement;
  // What the batch wrote before it failed, written as one thread would have.
  ScriptWriter::Capture written;
};

// Rows of a script target turned into statements on worker threads, each
// with a connection and a cursor of its own, while this thread reads the
// source; the statements are written in row order, so the script is the
// one a single thread would write.
int64_t CopyRowsOnWorkers(SqliteRows& reader, const SourceTable& source, const std::vector<bool>& notNumbersAsNull,
                          const RowWorkers& workers, const KRString& schema, int batchRows, int64_t total,
                          Progress& progress, int64_t& written, double& cursorSeconds) {
  const int columns = static_cast<int>(source.columns.size());
  const size_t limit = static_cast<size_t>(workers.count) * 3;  // batches read ahead of the script at most
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::unique_ptr<RowBatch>> spare;
  std::deque<std::unique_ptr<RowBatch>> queue;
  std::map<size_t, std::pair<ScriptWriter::Capture, size_t>> done;  // by sequence: statements and rows
  size_t inFlight = 0;  // read and not yet written
  bool reading = true;
  BatchFailure failure;
  double workerSeconds = 0;

  auto work = [&]() {
    double seconds = 0;
    ScriptWriter::Capture setup;
    try {
      // A job's connection: setting up its session adds nothing to the script.
      workers.writer->BeginCapture(setup);
      Connection own;
      Check(GetDBConnect(&own.p), "a connection");
      CKRMSSQLDatabaseConnectionInfo mine(*workers.settings);
      own->Create(&mine);
      if (!workers.database.empty()) own->SelectDB(workers.database);
      TableSet set;
      Check(GetDBTableSet(&set.p), "a table catalog");
      set->Create(own.get());
      BatchWriter writer(source, notNumbersAsNull, set.get(), schema);
      workers.writer->EndCapture();
      if (!workers.writer->HasSettings(setup))
        throw std::logic_error("a job's connection wrote to the script while setting up");
      for (;;) {
        std::unique_ptr<RowBatch> batch;
        {
          std::unique_lock<std::mutex> g(lock);
          changed.wait(g, [&] { return !queue.empty() || !reading; });
          if (queue.empty()) break;
          batch = std::move(queue.front());
          queue.pop_front();
        }
        ScriptWriter::Capture out;
        try {
          for (size_t r = 0; r < batch->Rows(); ++r) {
            const int64_t number = batch->FirstNumber() + static_cast<int64_t>(r);
            writer.Add([&](int c) { return batch->Value(r, c, false); },
                       [&](int c) { return batch->Value(r, c, true); }, number, seconds);
          }
          t_lastStatement.clear();
          workers.writer->BeginCapture(out);
          writer.Flush(seconds);
          workers.writer->EndCapture();
        } catch (...) {
          workers.writer->EndCapture();
          std::lock_guard<std::mutex> g(lock);
          if (batch->Sequence() < failure.sequence)
            failure = {batch->Sequence(), std::current_exception(), t_lastStatement, std::move(out)};
          // Nothing after the failing batch is read or written (the queue
          // holds only later batches: they are taken in order).
          reading = false;
          for (; !queue.empty(); queue.pop_front()) --inFlight;
          --inFlight;
          spare.push_back(std::move(batch));
          changed.notify_all();
          continue;
        }
        std::lock_guard<std::mutex> g(lock);
        done.emplace(batch->Sequence(), std::make_pair(std::move(out), batch->Rows()));
        spare.push_back(std::move(batch));
        changed.notify_all();
      }
    } catch (...) {
      workers.writer->EndCapture();
      std::lock_guard<std::mutex> g(lock);
      // A worker that cannot start fails the table before any of its rows.
      if (failure.sequence > 0 || !failure.error) failure = {0, std::current_exception(), t_lastStatement, {}};
      reading = false;
      for (; !queue.empty(); queue.pop_front()) --inFlight;
      changed.notify_all();
    }
    std::lock_guard<std::mutex> g(lock);
    workerSeconds += seconds;
  };

  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(workers.count));
  for (int i = 0; i < workers.count; ++i) threads.emplace_back(work);

  size_t next = 0;  // the sequence written next
  // Writes the batches that are done, in order; with wait, until those read are all written.
  auto writeDone = [&](std::unique_lock<std::mutex>& g, bool wait) {
    for (;;) {
      auto it = done.find(next);
      if (it == done.end()) {
        if (!wait || inFlight == 0 || (failure.error && next >= failure.sequence)) return;
        changed.wait(g);
        continue;
      }
      auto item = std::move(it->second);
      done.erase(it);
      g.unlock();
      try {
        workers.writer->WriteCaptured(item.first);
      } catch (...) {
        g.lock();
        if (next < failure.sequence) failure = {next, std::current_exception(), KRString(), {}};
        reading = false;
        changed.notify_all();
        return;
      }
      written += static_cast<int64_t>(item.second);
      progress.Step(source.name, written, total);
      g.lock();
      ++next;
      --inFlight;
      changed.notify_all();
    }
  };

  size_t sequence = 0;
  int64_t number = 0;
  try {
    std::unique_ptr<RowBatch> batch;
    for (;;) {
      if (!batch) {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
          writeDone(g, false);
          if (inFlight < limit || !reading) break;
          changed.wait(g);
        }
        if (!reading) break;
        if (!spare.empty()) {
          batch = std::move(spare.back());
          spare.pop_back();
        } else {
          batch = std::make_unique<RowBatch>(columns);
        }
        batch->Clear(sequence, number + 1);
      }
      const bool more = reader.Next();
      if (more) {
        ++number;
        batch->Read(reader);
      }
      if (batch->Rows() == static_cast<size_t>(batchRows) || (!more && batch->Rows() > 0)) {
        std::lock_guard<std::mutex> g(lock);
        if (!reading) break;
        ++sequence;
        ++inFlight;
        queue.push_back(std::move(batch));
        changed.notify_one();
      }
      if (!more) break;
    }
  } catch (...) {
    std::lock_guard<std::mutex> g(lock);
    // A read error stands after the rows read before it.
    if (sequence < failure.sequence) failure = {sequence, std::current_exception(), KRString(), {}};
  }
  {
    std::unique_lock<std::mutex> g(lock);
    writeDone(g, true);
    reading = false;
    changed.notify_all();
  }
  for (auto& t : threads) t.join();
  cursorSeconds += workerSeconds;
  if (failure.error && next == failure.sequence && failure.written.batches > 0) {
    try {
      workers.writer->WriteCaptured(failure.written);
    } catch (...) {
      // The failure of the batch is the one to tell.
    }
  }
  if (failure.error) {
    t_lastStatement = failure.statement;
    std::rethrow_exception(failure.error);
  }
  return written;
}

}  // namespace

// Writes the rows of one table through the table data cursor in bulk batches.
int64_t CopyRows(SqliteDatabase& db, const SourceTable& source, const std::vector<bool>& notNumbersAsNull,
                 const std::string& where, const std::vector<std::string>& orderKey, CKRTableSet* tableSet,
                 const KRString& schema, int64_t total, Progress& progress, int64_t& written, double& cursorSeconds,
                 const RowWorkers& workers) {
  BatchWriter writer(source, notNumbersAsNull, tableSet, schema);
  std::string orderBy;
  for (const auto& k : orderKey) orderBy += (orderBy.empty() ? "" : ", ") + SqliteName(k);
  SqliteRows reader = db.ReadRows(source, where, orderBy);
  // A few batches are not worth the threads.
  if (workers.writer && workers.count > 0 &&
      total - written >= workers.fromBatches * static_cast<int64_t>(writer.BatchRows()))
    return CopyRowsOnWorkers(reader, source, notNumbersAsNull, workers, schema, writer.BatchRows(), total, progress,
                             written, cursorSeconds);
  auto flush = [&]() {
    written += static_cast<int64_t>(writer.Flush(cursorSeconds));
    progress.Step(source.name, written, total);
  };
  int64_t number = 0;
  while (reader.Next()) {
    ++number;
    writer.Add([&](int c) { return reader.ValueWithoutFloatText(c); }, [&](int c) { return reader.Value(c); }, number,
               cursorSeconds);
    if (writer.Full()) flush();
  }
  if (writer.Pending() > 0) flush();
  return written;
}

int DefaultRowWorkers(int jobs) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores / std::max(1, jobs) - 1, 0, 4);
}

RowsOutcome CopyAllRows(const RowsContext& c, CKRTableSet* tableSet, Plan& plan, CopyReport& report,
                        Progress& progress) {
  SqliteDatabase& db = c.db;
  const CKRMSSQLDatabaseConnectionInfo& settings = c.settings;
  const KRString& database = c.database;
  const KRString& schema = c.schema;
  const int jobs = c.jobs;
  std::mutex timeLock;
  // Returns the failure (empty when the table is done) and the statement it happened in.
  auto copyOne = [&](size_t i, CKRTableSet* set) -> std::pair<std::string, KRString> {
    TablePlan& tp = plan.tables[i];
    TableReport& r = report.tables[i];
    const auto t0 = Clock::now();
    struct Part {
      ScriptWriter* writer;
      ~Part() {
        if (writer) writer->EndPart();
      }
    } part{nullptr};
    progress.Start(r.name, r.expected);
    int64_t written = 0;
    double cursorSeconds = 0;
    t_lastStatement.clear();
    struct AddTime {
      double& from;
      double& to;
      std::mutex& lock;
      ~AddTime() {
        std::lock_guard<std::mutex> g(lock);
        to += from;
      }
    } addTime{cursorSeconds, report.cursorSeconds, timeLock};
    try {
      std::vector<bool> asNull;
      for (const auto& cp : tp.columns) asNull.push_back(cp.choice.notNumbersAsNull);
      written = tp.present;
      if (c.parts) {
        c.parts->BeginPart(i);
        part.writer = c.parts;
      }
      if (tp.complete) {
        r.rows = written;
        r.done = true;
        return {std::string(), KRString()};
      }
      CopyRows(db, *tp.source, asNull, tp.after, tp.orderKey, set, schema, r.expected, progress, written,
               cursorSeconds, RowWorkers{c.script, c.rowWorkers, c.rowWorkersFrom, &settings, database});
      r.rows = written;
      r.seconds = Since(t0);
      r.done = written == r.expected;
      progress.Finish(r.name, written, r.expected, true);
      return {std::string(), KRString()};
    } catch (CKRException& e) {
      r.rows = written;
      r.seconds = Since(t0);
      progress.Finish(r.name, written, r.expected, false);
      return {WithoutPassword(U8(e.GetErrMessage()), settings), t_lastStatement};
    } catch (const std::exception& e) {
      r.rows = written;
      r.seconds = Since(t0);
      progress.Finish(r.name, written, r.expected, false);
      return {WithoutPassword(e.what(), settings), t_lastStatement};
    }
  };

  std::vector<std::set<size_t>> parents;
  for (const auto& tp : plan.tables) parents.push_back(tp.parents);
  TableScheduler scheduler(std::move(parents));
  auto worker = [&](CKRTableSet* set) {
    scheduler.Work([&](size_t i) {
      auto [problem, statement] = copyOne(i, set);
      return TableScheduler::Outcome{problem, statement};
    });
  };

  if (c.parts) c.parts->StartParts();
  if (jobs == 1) {
    worker(tableSet);
  } else {
    // One connection per thread: objects of a connection serve one thread.
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) {
      threads.emplace_back([&, j]() {
        try {
          Connection own;
          Check(GetDBConnect(&own.p), "a connection");
          CKRMSSQLDatabaseConnectionInfo mine(settings);
          own->Create(&mine);
          if (!database.empty()) own->SelectDB(database);
          TableSet set;
          Check(GetDBTableSet(&set.p), "a table catalog");
          set->Create(own.get());
          worker(set.get());
        } catch (CKRException& e) {
          scheduler.Abort("job " + std::to_string(j + 1) + " could not connect: " + U8(e.GetErrMessage()));
        } catch (const std::exception& e) {
          scheduler.Abort(std::string("job ") + std::to_string(j + 1) + ": " + e.what());
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  if (c.parts) {
    try {
      c.parts->JoinParts();
    } catch (const std::exception& e) {
      scheduler.Abort(e.what());
    }
  }

  return RowsOutcome{scheduler.Failure(), scheduler.FailedStatement(), static_cast<long>(scheduler.FailedTable())};
}

}  // namespace krtool
