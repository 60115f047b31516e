#pragma once

// The data-access layer: the few connection, recordset, command and parameter
// operations the library needs, with the codes and results it relies on.
// Providers (ODBC, or the fake server of the tests) supply Connection and
// Rows; Recordset, Command and Parameter are common to all providers.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/KRString.h"

namespace kr::ado {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
// A statement the server refused.
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14u);
// Recordset errors of the access layer itself.
inline constexpr HRESULT adErrNoCurrentRecord = static_cast<HRESULT>(0x800A0BCDu);
inline constexpr HRESULT adErrItemNotFound = static_cast<HRESULT>(0x800A0CC1u);
inline constexpr HRESULT adErrObjectClosed = static_cast<HRESULT>(0x800A0E78u);
inline constexpr HRESULT adErrObjectOpen = static_cast<HRESULT>(0x800A0E79u);
inline constexpr HRESULT adErrFeatureNotAvailable = static_cast<HRESULT>(0x800A0CB3u);
inline constexpr HRESULT adErrInvalidArgument = static_cast<HRESULT>(0x800A0BB9u);

// Object state.
inline constexpr int adStateClosed = 0;
inline constexpr int adStateOpen = 1;
// Connection mode.
inline constexpr int adModeReadWrite = 3;
// Cursor location.
inline constexpr int adUseServer = 2;
inline constexpr int adUseClient = 3;
// Cursor type.
inline constexpr int adOpenForwardOnly = 0;
inline constexpr int adOpenKeyset = 1;
inline constexpr int adOpenDynamic = 2;
inline constexpr int adOpenStatic = 3;
// Lock type.
inline constexpr int adLockReadOnly = 1;
inline constexpr int adLockOptimistic = 3;
// Command type / open options.
inline constexpr int adCmdText = 1;
inline constexpr int adCmdTable = 2;
inline constexpr int adCmdStoredProc = 4;
inline constexpr int adCmdUnknown = 8;
inline constexpr int adExecuteNoRecords = 128;
// Delete.
inline constexpr int adAffectCurrent = 1;
// Parameter direction.
inline constexpr int adParamInput = 1;

// Column and parameter types (DataTypeEnum).
enum DataTypeEnum : int32_t {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDate = 7,
  adBSTR = 8,
  adError = 10,
  adBoolean = 11,
  adVariant = 12,
  adDecimal = 14,
  adTinyInt = 16,
  adUnsignedTinyInt = 17,
  adUnsignedSmallInt = 18,
  adUnsignedInt = 19,
  adBigInt = 20,
  adUnsignedBigInt = 21,
  adGUID = 72,
  adBinary = 128,
  adChar = 129,
  adWChar = 130,
  adNumeric = 131,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adVarNumeric = 139,
  adVarChar = 200,
  adLongVarChar = 201,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
};

// Variant type codes (VARTYPE).
using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_DECIMAL = 14;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

// The failure of a data-access call: an HRESULT and, as a rule, a description.
class KRMSSQL_API ComError : public std::exception {
 public:
  explicit ComError(HRESULT hr, KRString description = {});
  // With the server's own error numbers (native errors of the driver's
  // diagnostic records, in order), so callers can tell causes apart.
  ComError(HRESULT hr, KRString description, std::vector<int32_t> nativeErrors);
  HRESULT Error() const { return hr_; }
  const KRString& Description() const { return description_; }
  const std::vector<int32_t>& NativeErrors() const { return native_; }
  bool HasNativeError(int32_t number) const;
  // The 16-bit code of a facility-ITF HRESULT (0x80040200 to 0x8004FFFF), else 0.
  int32_t WCode() const;
  // The system's text for the HRESULT (no trailing line break); see SystemText.
  KRString ErrorMessage() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  HRESULT hr_;
  KRString description_;
  std::string what_;
  std::vector<int32_t> native_;
};

// The system text of an HRESULT: a known text for the codes this layer
// raises, else "IDispatch error #%d" for a WCode, else "Unknown error 0x%0lX".
KRMSSQL_API KRString SystemText(HRESULT hr);

// An OLE automation date: days since 1899-12-30, the fraction the time of day.
struct DateParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  int nanosecond = 0;
};
KRMSSQL_API double DateFromParts(const DateParts& parts);
// False when the date lies outside the years 100 to 9999.
KRMSSQL_API bool DateToParts(double date, DateParts& parts);

// A value of a field or parameter with its variant type code.
class KRMSSQL_API Variant {
 public:
  Variant() = default;

  static Variant Null();
  static Variant I1(int8_t v) { return Int(VT_I1, v); }
  static Variant I2(int16_t v) { return Int(VT_I2, v); }
  static Variant I4(int32_t v) { return Int(VT_I4, v); }
  static Variant I8(int64_t v) { return Int(VT_I8, v); }
  static Variant UI1(uint8_t v) { return Int(VT_UI1, v); }
  static Variant UI2(uint16_t v) { return Int(VT_UI2, v); }
  static Variant UI4(uint32_t v) { return Int(VT_UI4, v); }
  static Variant UI8(uint64_t v);
  static Variant R4(float v);
  static Variant R8(double v);
  // Currency: the amount times 10 000.
  static Variant Cy(int64_t scaled);
  static Variant Date(double oleDate);
  static Variant Bstr(KRString text);
  static Variant Bool(bool v);
  // Exact numerics travel as their decimal text with a full stop ("-12.50").
  static Variant Decimal(KRString text);
  static Variant Bytes(std::vector<uint8_t> bytes);
  static Variant Error(int32_t scode);

  VARTYPE vt() const { return vt_; }
  bool IsNull() const { return vt_ == VT_NULL; }
  bool IsEmpty() const { return vt_ == VT_EMPTY; }

  // Signed integer types and VT_BOOL (-1 true / 0 false), VT_ERROR's scode.
  int64_t AsInt64() const { return i_; }
  uint64_t AsUInt64() const { return static_cast<uint64_t>(i_); }
  double AsDouble() const;  // R4/R8/DATE as they are, CY divided, integers widened
  float AsFloat() const { return static_cast<float>(d_); }
  int64_t CyScaled() const { return i_; }
  double DateValue() const { return d_; }
  bool BoolValue() const { return i_ != 0; }
  const KRString& Text() const { return s_; }
  const std::vector<uint8_t>& Bytes() const { return b_; }
  std::vector<uint8_t>& MutableBytes() { return b_; }
  KRString& MutableText() { return s_; }
  // Makes the value an empty one of type vt (VT_NULL, or VT_BSTR or
  // VT_DECIMAL with the text then written into the reference handed out),
  // keeping the room its text had: a value set again and again costs no
  // allocation once it is large enough.
  KRString& Reset(VARTYPE vt);

  // Converts the value in place to VT_BSTR as the platform's conversion does
  // (numbers with a full stop, dates as "YYYY-MM-DD hh:mm:ss", booleans as
  // "True"/"False"); NULL, EMPTY and byte arrays raise DISP_E_TYPEMISMATCH.
  void ChangeTypeToText();

  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

 private:
  static Variant Int(VARTYPE vt, int64_t v);
  VARTYPE vt_ = VT_EMPTY;
  int64_t i_ = 0;
  double d_ = 0;
  KRString s_;
  std::vector<uint8_t> b_;
};

// A reference-counted handle that raises E_POINTER when used empty, as the
// interface pointers of an object that failed to be created do.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(std::shared_ptr<T> p) : p_(std::move(p)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : p_(other.shared()) {}

  T* operator->() const {
    if (!p_) throw ComError(E_POINTER);
    return p_.get();
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return static_cast<bool>(p_); }
  T* get() const { return p_.get(); }
  const std::shared_ptr<T>& shared() const { return p_; }
  void reset() { p_.reset(); }
  bool operator==(const Ref& o) const { return p_ == o.p_; }

 private:
  std::shared_ptr<T> p_;
};

struct FieldInfo {
  KRString name;
  int32_t type = adEmpty;  // DataTypeEnum
  int32_t definedSize = 0;
  uint8_t precision = 0;
  uint8_t numericScale = 0;
  bool nullable = true;
};

// The rows of one result, as a provider hands them to a Recordset.
class KRMSSQL_API Rows {
 public:
  virtual ~Rows() = default;
  virtual const std::vector<FieldInfo>& Fields() const = 0;
  // -1 when the provider does not know it (forward-only server cursors).
  virtual int64_t RecordCount() = 0;
  virtual bool AtBOF() = 0;
  virtual bool AtEOF() = 0;
  // Each returns S_OK; a move past either end raises adErrNoCurrentRecord.
  virtual HRESULT MoveFirst() = 0;
  virtual HRESULT MoveNext() = 0;
  virtual HRESULT MovePrevious() = 0;
  virtual HRESULT Move(int64_t count) = 0;
  // The value of a field of the current row; adErrNoCurrentRecord at BOF/EOF.
  virtual const Variant& Value(int32_t index) = 0;
  // Shows only the rows that match the filter text (empty shows all), then
  // stands on the first visible row.
  virtual void SetFilter(const KRString& filter) = 0;
  // Deletes the current row (of a table opened by name) on the server.
  virtual void DeleteCurrent() = 0;
  virtual void Update() {}
};

// Rows held in memory: what client-side cursors give. Moves, counts and
// filters work on the buffer; DeleteRow is the provider's hook for Delete.
class KRMSSQL_API BufferedRows : public Rows {
 public:
  using Row = std::vector<Variant>;
  BufferedRows(std::vector<FieldInfo> fields, std::vector<Row> rows);

  const std::vector<FieldInfo>& Fields() const override { return fields_; }
  int64_t RecordCount() override { return static_cast<int64_t>(visible_.size()); }
  bool AtBOF() override;
  bool AtEOF() override;
  HRESULT MoveFirst() override;
  HRESULT MoveNext() override;
  HRESULT MovePrevious() override;
  HRESULT Move(int64_t count) override;
  const Variant& Value(int32_t index) override;
  void SetFilter(const KRString& filter) override;
  void DeleteCurrent() override;

  const std::vector<Row>& AllRows() const { return rows_; }

 protected:
  // Called with the row about to be removed; raise ComError to refuse.
  virtual void DeleteRow(const Row& row);

 private:
  std::vector<FieldInfo> fields_;
  std::vector<Row> rows_;
  std::vector<size_t> visible_;  // indexes into rows_ that pass the filter
  int64_t pos_ = 0;              // -1 BOF, visible_.size() EOF
};

// Matches a row against a filter text: conditions "field op value" (op one
// of = <> < > <= >= LIKE; field bare or in brackets; value 'text' with ''
// doubled, #date#, or a number) joined with AND / OR, parentheses allowed.
// Raises ComError(adErrInvalidArgument) for a filter it cannot read.
class KRMSSQL_API RowFilter {
 public:
  RowFilter(const KRString& text, const std::vector<FieldInfo>& fields);
  ~RowFilter();
  RowFilter(RowFilter&&) noexcept;
  RowFilter& operator=(RowFilter&&) noexcept;
  bool Matches(const BufferedRows::Row& row) const;
  struct Node;

 private:
  std::unique_ptr<Node> root_;
};

class Connection;
class Command;
class Parameter;
class Recordset;
using ConnectionPtr = Ref<Connection>;
using CommandPtr = Ref<Command>;
using ParameterPtr = Ref<Parameter>;
using RecordsetPtr = Ref<Recordset>;

// A server link. Providers implement the pure operations.
class KRMSSQL_API Connection {
 public:
  virtual ~Connection() = default;

  virtual void SetMode(int mode) { mode_ = mode; }
  int GetMode() const { return mode_; }
  virtual void SetConnectionTimeout(int seconds) { connectionTimeout_ = seconds; }
  int GetConnectionTimeout() const { return connectionTimeout_; }
  virtual void SetCommandTimeout(int seconds) { commandTimeout_ = seconds; }
  int GetCommandTimeout() const { return commandTimeout_; }
  virtual void SetCursorLocation(int location) { cursorLocation_ = location; }
  int GetCursorLocation() const { return cursorLocation_; }

  virtual void Open(const KRString& connectionString, const KRString& user, const KRString& password,
                    int options) = 0;
  virtual void Close() = 0;
  virtual int GetState() = 0;
  // Runs a whole batch. With adExecuteNoRecords the result is empty; otherwise
  // a recordset, closed when the batch returned no rows.
  virtual RecordsetPtr Execute(const KRString& text, int options);
  // Runs a batch that returns no rows and answers how many rows its statement
  // changed, as the driver reports it; -1 when the server does not say (a
  // session with SET NOCOUNT ON, or a provider that cannot tell).
  virtual int64_t ExecuteCounted(const KRString& text);
  virtual KRString GetDefaultDatabase() = 0;
  // Fails for a database that does not exist.
  virtual void SetDefaultDatabase(const KRString& name) = 0;

  // Provider hooks behind Execute, Recordset::Open and Command::Execute; a
  // null result means the statement returned no rows.
  virtual std::unique_ptr<Rows> ExecuteRows(const KRString& text, int options) = 0;
  virtual std::unique_ptr<Rows> OpenRows(const KRString& source, int cursorType, int lockType, int options,
                                         int cursorLocation) = 0;
  virtual std::unique_ptr<Rows> ExecuteCommand(const Command& command, int options) = 0;

 private:
  int mode_ = 0;
  int connectionTimeout_ = 15;
  int commandTimeout_ = 30;
  int cursorLocation_ = adUseServer;
};

class KRMSSQL_API Parameter {
 public:
  void SetType(int32_t type) { type_ = type; }
  int32_t GetType() const { return type_; }
  void SetDirection(int direction) { direction_ = direction; }
  int GetDirection() const { return direction_; }
  void SetPrecision(uint8_t p) { precision_ = p; }
  uint8_t GetPrecision() const { return precision_; }
  void SetNumericScale(uint8_t s) { scale_ = s; }
  uint8_t GetNumericScale() const { return scale_; }
  void SetSize(int32_t size) { size_ = size; }
  int32_t GetSize() const { return size_; }
  void SetName(KRString name) { name_ = std::move(name); }
  const KRString& GetName() const { return name_; }
  void SetValue(Variant value) { value_ = std::move(value); }
  const Variant& GetValue() const { return value_; }
  // The value to be written in place (see Variant::Reset).
  Variant& MutableValue() { return value_; }
  // Appends a piece of long data: bytes to a byte array, text to a text. The
  // first piece replaces a NULL or EMPTY value.
  void AppendChunk(const Variant& piece);

 private:
  int32_t type_ = adEmpty;
  int direction_ = adParamInput;
  uint8_t precision_ = 0;
  uint8_t scale_ = 0;
  int32_t size_ = 0;
  KRString name_;
  Variant value_;
};

class KRMSSQL_API Command {
 public:
  void SetActiveConnection(ConnectionPtr connection) { connection_ = std::move(connection); }
  const ConnectionPtr& GetActiveConnection() const { return connection_; }
  void SetCommandText(KRString text) { text_ = std::move(text); }
  const KRString& GetCommandText() const { return text_; }
  void SetCommandType(int type) { type_ = type; }
  int GetCommandType() const { return type_; }
  void SetPrepared(bool prepared) { prepared_ = prepared; }
  bool GetPrepared() const { return prepared_; }
  void AppendParameter(ParameterPtr parameter);
  const std::vector<ParameterPtr>& Parameters() const { return parameters_; }
  void ClearParameters() { parameters_.clear(); }
  // Runs the command on its connection; the rows come back as an open
  // recordset, or a closed one when there are none.
  RecordsetPtr Execute(int options);

 private:
  ConnectionPtr connection_;
  KRString text_;
  int type_ = adCmdText;
  bool prepared_ = false;
  std::vector<ParameterPtr> parameters_;
};

class KRMSSQL_API Recordset {
 public:
  void SetCursorType(int type) { cursorType_ = type; }
  int GetCursorType() const { return cursorType_; }
  void SetCursorLocation(int location) { cursorLocation_ = location; }
  int GetCursorLocation() const { return cursorLocation_; }
  void SetLockType(int type) { lockType_ = type; }

  // Opens the rows of source on connection. Raises adErrObjectOpen when open.
  void Open(const KRString& source, const ConnectionPtr& connection, int cursorType, int lockType, int options);
  // Raises adErrObjectClosed when closed.
  void Close();
  int GetState() const { return rows_ ? adStateOpen : adStateClosed; }
  // Takes over rows a provider produced (nullptr leaves it closed).
  void Attach(std::unique_ptr<Rows> rows);

  // All of these raise adErrObjectClosed on a closed recordset.
  bool IsBOF();
  bool IsEOF();
  int64_t GetRecordCount();
  HRESULT MoveFirst();
  HRESULT MoveNext();
  HRESULT MovePrevious();
  HRESULT Move(int64_t count);
  int32_t GetFieldCount();
  const FieldInfo& GetFieldInfo(int32_t index);
  // Field index by case-insensitive name; adErrItemNotFound when missing.
  int32_t FieldIndex(const KRString& name);
  Variant GetValue(int32_t index);
  Variant GetValue(const KRString& name);
  void SetFilter(const KRString& filter);
  const KRString& GetFilter() const { return filter_; }
  void Delete(int affect);
  void Update();

 private:
  Rows& rows();
  std::unique_ptr<Rows> rows_;
  int cursorType_ = adOpenForwardOnly;
  int cursorLocation_ = adUseServer;
  int lockType_ = adLockReadOnly;
  KRString filter_;
};

// Creates the access objects. The library asks the current provider for
// every object; tests install the fake server here.
class KRMSSQL_API Provider {
 public:
  virtual ~Provider() = default;
  // An empty result stands for an object that failed to be created.
  virtual ConnectionPtr CreateConnection() = 0;
  virtual RecordsetPtr CreateRecordset() { return RecordsetPtr(std::make_shared<Recordset>()); }
  virtual CommandPtr CreateCommand() { return CommandPtr(std::make_shared<Command>()); }
  virtual ParameterPtr CreateParameter() { return ParameterPtr(std::make_shared<Parameter>()); }
};

// The provider in use: the one set last, else the ODBC provider.
KRMSSQL_API std::shared_ptr<Provider> GetProvider();
KRMSSQL_API void SetProvider(std::shared_ptr<Provider> provider);
KRMSSQL_API std::shared_ptr<Provider> MakeOdbcProvider();

ConnectionPtr CreateConnection();
RecordsetPtr CreateRecordset();
CommandPtr CreateCommand();
ParameterPtr CreateParameter();

}  // namespace kr::ado
