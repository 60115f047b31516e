// The write side of the table data cursor: adding, changing and deleting
// rows, and bulk insertion.

#include <algorithm>
#include <cstring>

#include "catalog/KRMSSQLField.h"
#include "catalog/KRMSSQLTable.h"
#include "connection/KRDatabaseConnectionInfo.h"
#include "data/KRMSSQLRecordset.h"
#include "data/KRMSSQLRecordsetValues.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRSQLValue.h"
#include "model/KRFieldInfo.h"
#include "model/KRIndexFieldInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

using kr::ado::ComError;

namespace {

bool TypeIs(const KRString& type, const char16_t* name) { return kr::EqualsNoCase(type, name); }

// A column the server computes: it is read, but a value for it is refused.
bool IsComputed(CKRField* field) {
  // A field that is not a CKRMSSQLField counts as not computed.
  auto* column = dynamic_cast<CKRMSSQLField*>(field);
  return column != nullptr && column->GetComputed() != 0;
}

// Narrow sets in which the bytes 1 to 126 stand for the characters of the
// same code.
bool AsciiCompatible(CharSets charset) {
  return charset == CS_ASCII || charset == CS_LATIN1 || charset == CS_UTF8 || charset == CS_UTF8MB4;
}

// The value's text written into out, whose room is reused.
void TextInto(const CKRVariant& value, KRString& out) {
  out.clear();
  const unsigned char* data = value.GetData();
  if (data == nullptr) return;
  if (AsciiCompatible(value.GetCharSet())) {
    // Plain ASCII (up to the first zero byte) is widened here: the value's
    // own converted copy would cost an allocation per value for the same
    // characters. Both loops run without a branch per byte.
    const void* zero = std::memchr(data, 0, value.GetLength());
    const size_t n = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - data) : value.GetLength();
    unsigned char high = 0;
    for (size_t i = 0; i < n; ++i) high |= data[i] > 126 ? 1 : 0;
    if (high == 0) {
      out.resize(n);
      char16_t* to = out.data();
      for (size_t i = 0; i < n; ++i) to[i] = data[i];
      return;
    }
  }
  const char16_t* text = value.GetText();
  if (text == nullptr) return;
  // UTF-16 text keeps its length: a NUL character is part of the value.
  if (value.GetCharSet() == CS_UNICODE) out.assign(text, value.GetLength() / 2);
  else out.assign(text);
}

KRString TextOf(const CKRVariant& value) {
  KRString text;
  TextInto(value, text);
  return text;
}

// Types whose values "=" cannot compare in a row condition.
bool IsIncomparable(const KRString& type) {
  for (const char16_t* t : {u"IMAGE", u"XML", u"GEOMETRY", u"GEOGRAPHY"})
    if (TypeIs(type, t)) return true;
  return false;
}

// The column as a row condition compares it: TEXT and NTEXT cannot be
// compared with "=" themselves, so they are compared whole as their (MAX)
// kin; every other column as it is, so that a key keeps its index.
KRString ComparedColumn(const KRString& name, const KRString& type) {
  const KRString column = u"[" + kr::EscapeIdentifier(name) + u"]";
  if (TypeIs(type, u"NTEXT")) return u"CAST(" + column + u" AS NVARCHAR(MAX))";
  if (TypeIs(type, u"TEXT")) return u"CAST(" + column + u" AS VARCHAR(MAX))";
  return column;
}

// Date and time types, whose empty text the server would read as a date.
bool IsDateTimeType(const KRString& type) {
  for (const char16_t* t : {u"DATETIME", u"DATETIME2", u"SMALLDATETIME", u"DATE", u"TIME", u"DATETIMEOFFSET"})
    if (TypeIs(type, t)) return true;
  return false;
}

KRString Shown(const KRString& text) { return text.size() > 64 ? text.substr(0, 64) + u"..." : text; }

[[noreturn]] void RefuseValue(const KRString& text, const KRString& column, const KRString& type) {
  throw CKRMSSQLException(KRFormat(u"The value '%s' is no value of the column [%s] (%s): nothing was written.",
                                   Shown(text), column, kr::ToLower(type)),
                          0);
}

[[noreturn]] void RefuseEmptyDate(const KRString& column, const KRString& type) {
  throw CKRMSSQLException(
      KRFormat(u"An empty text is no value of the NOT NULL column [%s] (%s): nothing was written.", column,
               kr::ToLower(type)),
      0);
}

// These types are filled with AppendChunk in FillParameter instead of in one assignment.
bool IsLongParameter(int32_t type) {
  return type == kr::ado::adLongVarChar || type == kr::ado::adLongVarWChar || type == kr::ado::adLongVarBinary;
}

// Runs body; on any failure identity insert is switched off first, and
// access-layer and platform failures leave as CKRMSSQLException.
template <typename Body, typename Off>
void GuardIdentity(Body body, Off off) {
  // The handler off runs before the failure is passed on, so it must not throw itself: its
  // exception would take the place of the one being reported.
  try {
    body();
  } catch (const CKRMSSQLException&) {
    off();
    throw;
  } catch (const ComError& e) {
    off();
    throw CKRMSSQLException::FromDescription(e);
  } catch (const kr::MemoryException& e) {
    off();
    throw CKRMSSQLException(e);
  } catch (const kr::OleException& e) {
    off();
    throw CKRMSSQLException(e);
  } catch (...) {
    off();
    throw;
  }
}

}  // namespace

// ---------------------------------------------------------------- pending changes

int CKRMSSQLRecordset::AddNew() {
  // The modes select the statement Update runs: 1 changes the current row, 2 inserts the pending
  // values, 3 deletes, 4 inserts the batch.
  m_nEditMode = 2;
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  m_arrNewValues.resize(count);
  for (int i = 0; i < count; ++i) {
    CKRField* field = m_pTable->GetField(i);
    // The selection is cleared on the table's own field descriptions, so the caller has to select
    // the columns to write after AddNew. The parameterised insert leaves out whatever is still
    // unselected.
    field->GetFieldInfo()->SetSelected(0);
    if (!m_bHaveGeometry && TypeIs(field->GetSQLType(), u"GEOMETRY")) m_bHaveGeometry = 1;
    m_arrNewValues[i] = field->GetDefault();
  }
  return 1;
}

int CKRMSSQLRecordset::AddBulk(CKRVariant* row) {
  // The row receives the column defaults and must have room for one value per table column. As in
  // AddNew, the selection is cleared, so columns are selected after this call.
  m_nEditMode = 4;
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  // The columns' types are looked through once per table, not per row.
  const bool check = !m_bHaveGeometry && m_pGeometryChecked != m_pTable;
  for (int i = 0; i < count; ++i) {
    CKRField* field = m_pTable->GetField(i);
    field->GetFieldInfo()->SetSelected(0);
    if (check && TypeIs(field->GetSQLType(), u"GEOMETRY")) m_bHaveGeometry = 1;
    if (row != nullptr) row[i] = field->GetDefault();
  }
  // Remembering the table lets later rows of the same table skip the type test; a GEOMETRY column
  // found once stays noted in m_bHaveGeometry.
  if (check) m_pGeometryChecked = m_pTable;
  return 1;
}

int CKRMSSQLRecordset::Edit() {
  if (IsEditMode()) return 0;
  // Without a current row the old values would be NULLs, and the UPDATE's
  // condition could match other rows.
  try {
    if (!m_pRS || m_pRS->GetState() == kr::ado::adStateClosed || m_pRS->IsEOF() || m_pRS->IsBOF()) return 0;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  m_arrOldValues.assign(count, CKRVariant());
  m_arrNewValues.resize(count);
  for (int i = 0; i < count; ++i) {
    if (CKRVariant* value = GetFieldValue(i)) m_arrOldValues[i] = *value;
    m_arrNewValues[i] = m_arrOldValues[i];
  }
  m_arrChanged.assign(count, 0);
  m_nEditMode = 1;
  return 1;
}

int CKRMSSQLRecordset::SetFieldValue(KRString column, CKRVariant* value) {
  if (m_nEditMode == 0 || m_nEditMode == 3) return 0;
  return SetFieldValue(m_pTable ? m_pTable->GetFieldIndexByName(column) : -1, value);
}

int CKRMSSQLRecordset::SetFieldValue(int column, CKRVariant* value) {
  if (m_nEditMode == 0 || m_nEditMode == 3) return 0;
  CKRField* field = FieldAt(column);
  if (field == nullptr || value == nullptr) return 0;
  CKRFieldInfo* info = field->GetFieldInfo();
  const KRString type = info->GetSQLType();
  const int nullable = info->GetNULLable();
  auto makeNull = [&](DataTypes t) {
    *value = CKRVariant();
    value->SetText(static_cast<const char*>(nullptr), t);
  };

  if (TypeIs(type, u"UNIQUEIDENTIFIER")) {
    if (value->IsNull()) {
      value->SetType(info->GetDataType());
    } else {
      KRString text = kr::NormalizeGuidText(TextOf(*value));
      value->SetText(text.c_str(), info->GetDataType());
    }
  }
  DataTypes dataType = static_cast<size_t>(column) < m_arrDataTypes.size() && m_arrDataTypes[column] != DT_UNDEFINED
                           ? m_arrDataTypes[column]
                           : CKRMSSQLFieldInfo::GetDataType(type);
  if (dataType == DT_DATETIME && !value->IsNull()) {
    const KRString text = TextOf(*value);
    if (text.empty() && IsDateTimeType(type)) {
      // The server would read an empty text as 1900-01-01 or midnight, a
      // value nobody gave.
      if (!nullable) RefuseEmptyDate(FieldName(column), type);
      makeNull(DT_DATETIME);
    } else if (!text.empty() && kr::IsPastHour24(text)) {
      RefuseValue(text, FieldName(column), type);
    } else if (TypeIs(type, u"time")) {
      if (auto time = kr::NormalizeTimeText(text)) value->SetText(time->c_str(), DT_DATETIME);
    } else if (TypeIs(type, u"datetime") || TypeIs(type, u"datetime2") || TypeIs(type, u"smalldatetime") ||
               TypeIs(type, u"date")) {
      if (!kr::EqualsNoCase(text, u"infinity") && !kr::EqualsNoCase(text, u"-infinity")) {
        if (auto rewritten = kr::NormalizeDateTimeText(text, type)) value->SetText(rewritten->c_str(), DT_DATETIME);
      }
    }
  }
  value->SetType(CKRMSSQLFieldInfo::GetDataType(type));
  if (value->GetType() == DT_NUMBER && value->GetLength() == 0) makeNull(DT_NUMBER);
  if (static_cast<size_t>(column) >= m_arrNewValues.size()) m_arrNewValues.resize(column + 1);
  m_arrNewValues[column] = *value;
  if (static_cast<size_t>(column) >= m_arrChanged.size()) m_arrChanged.resize(column + 1, 0);
  m_arrChanged[column] = 1;
  return 1;
}

int CKRMSSQLRecordset::Update(int execute) {
  if (!IsEditMode()) return 0;
  const int mode = m_nEditMode;
  m_nEditMode = 0;
  if (!execute) return 0;
  switch (mode) {
    case 1: UpdateEdit(); return 1;
    case 2:
      if (m_bHaveGeometry) UpdateAddNew(0);
      else UpdateAddNewParam();
      return 1;
    case 3: UpdateDelete(); return 1;
    case 4:
      if (!m_bHaveGeometry) UpdateAddBulkParam();
      else InsertBulkLiterals();
      return 1;
    default: return 0;
  }
}

// ---------------------------------------------------------------- changing a row

KRStringList CKRMSSQLRecordset::RowKeyColumns() {
  KRStringList names;
  for (int column : RowKey(m_arrOldValues)) names.push_back(FieldName(column));
  return names;
}

void CKRMSSQLRecordset::setNonUnicodeWhereString(KRString& where, int column) {
  const KRString name = ComparedColumn(FieldName(column), SQLTypeOf(column));
  CKRVariant& old = m_arrOldValues[column];
  if (!old.IsNull()) {
    // A CHAR or VARCHAR of another collation than the database's is written
    // as the chunk continuation writes it: a plain literal would lose the
    // characters of the column's code page and match another row or none.
    const bool collated = static_cast<size_t>(column) < m_arrKeyCollations.size() &&
                          !m_arrKeyCollations[column].empty();
    m_arrRowLiterals[column] = collated ? KeyLiteral(old, column) : MakeSQLValue(old, SQLTypeOf(column));
    where += name + u" = " + m_arrRowLiterals[column];
  } else {
    m_arrRowLiterals[column].clear();
    where += u"[" + kr::EscapeIdentifier(FieldName(column)) + u"] IS NULL";
  }
}

// The value is compared whole: a cut-off comparison misses long values (and
// the update is lost), and a key wrapped in a function cannot use its index.
void CKRMSSQLRecordset::setUnicodeWhereString(KRString& where, KRString, int column) {
  setNonUnicodeWhereString(where, column);
}

void CKRMSSQLRecordset::setSETString(KRString& set, int column) {
  CKRVariant& value = m_arrNewValues[column];
  KRString item = u"[" + kr::EscapeIdentifier(FieldName(column)) + u"]";
  if (value.IsNull()) {
    m_arrValueLiterals[column].clear();
    item += u" = NULL ";
  } else {
    m_arrValueLiterals[column] = ValueLiteral(value, column);
    item += u"=" + m_arrValueLiterals[column];
  }
  set += item;
}

KRString CKRMSSQLRecordset::getUpdateQueryEx() {
  KRString where;
  KRString set;
  m_bRowIdentified = 0;
  const KRStringList key = RowKeyColumns();
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  m_arrOldValues.resize(count);
  m_arrNewValues.resize(count);
  m_arrChanged.resize(count, 0);
  m_arrRowLiterals.assign(count, KRString());
  m_arrValueLiterals.assign(count, KRString());
  // The columns that identify the row: the key, or without one every column
  // that "=" can compare (IMAGE, XML and the spatial types cannot be).
  std::vector<int> rowColumns;
  for (int i = 0; i < count; ++i) {
    const KRString type = kr::ToUpper(SQLTypeOf(i));
    if (key.empty() ? type != u"TIMESTAMP" && !IsIncomparable(type)
                    : std::find(key.begin(), key.end(), FieldName(i)) != key.end())
      rowColumns.push_back(i);
  }
  ReadCollations(rowColumns);
  for (int i = 0; i < count; ++i) {
    const KRString name = FieldName(i);
    const KRString type = kr::ToUpper(SQLTypeOf(i));
    if (std::find(rowColumns.begin(), rowColumns.end(), i) != rowColumns.end()) {
      if (!where.empty()) where += u" AND ";
      if (type == u"NCHAR" || type == u"NVARCHAR" || type == u"NTEXT") setUnicodeWhereString(where, type, i);
      else setNonUnicodeWhereString(where, i);
      m_bRowIdentified = 1;
    } else {
      CKRVariant& old = m_arrOldValues[i];
      m_arrRowLiterals[i] = old.IsNull() ? KRString() : MakeSQLValue(old, SQLTypeOf(i));
    }
    CKRField* field = m_pTable->GetField(i);
    // Identity, row-version and computed columns are the server's to set;
    // a column nobody set since Edit keeps what the server holds (its read
    // form may not be its value: a sql_variant read as text, XML, spatial
    // values read through their text).
    if (field->GetAutoIncrement() != 0 || type == u"TIMESTAMP" || IsComputed(field) || m_arrChanged[i] == 0) {
      CKRVariant& value = m_arrNewValues[i];
      m_arrValueLiterals[i] = value.IsNull() ? KRString() : MakeSQLValue(value, SQLTypeOf(i));
      continue;
    }
    if (!set.empty()) set += u",";
    setSETString(set, i);
  }
  if (set.empty()) m_bRowIdentified = 0;  // nothing to change
  // Without a key several equal rows may match: the edited row is one of them.
  return KRFormat(key.empty() ? u"UPDATE TOP (1) %s SET %s WHERE %s;" : u"UPDATE %s SET %s WHERE %s;",
                  ThreePartName(), set, where);
}

int CKRMSSQLRecordset::UpdateEdit() {
  KRString statement = getUpdateQueryEx();
  // An UPDATE without a row condition would change every row; one without
  // anything to set changes nothing.
  if (m_bRowIdentified != 1) return 0;
  RunRowChange(statement, u"UPDATE");
  return 1;
}

void CKRMSSQLRecordset::RunRowChange(const KRString& statement, const char16_t* what) {
  kr::ado::ConnectionPtr link = m_pConnection ? m_pConnection->GetMSSQL() : kr::ado::ConnectionPtr();
  int64_t changed = -1;
  try {
    if (!link || link->GetState() == kr::ado::adStateClosed)
      throw CKRMSSQLException(KRFormat(u"The connection is closed: the %s of a row of %s was not sent.", what,
                                       TwoPartName()),
                              0);
    changed = link->ExecuteCounted(statement);
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromZeroCode(e);
  }
  // -1: the server did not say (SET NOCOUNT ON); the statement itself ran.
  if (changed == 0)
    throw CKRMSSQLException(KRFormat(u"The %s changed no row of %s: the row is no longer as it was read.", what,
                                     TwoPartName()),
                            0);
}

// ---------------------------------------------------------------- deleting

int CKRMSSQLRecordset::UpdateDelete() {
  if (m_pTable == nullptr || m_pConnection == nullptr) return 0;
  const int count = m_pTable->GetFieldCount();
  // The row as it stands, read before the edit mode hides the values.
  const int mode = m_nEditMode;
  m_nEditMode = 0;
  std::vector<CKRVariant> row(count);
  bool onRow = false;
  try {
    onRow = m_pRS && m_pRS->GetState() != kr::ado::adStateClosed && !m_pRS->IsEOF() && !m_pRS->IsBOF();
  } catch (const ComError& e) {
    m_nEditMode = mode;
    throw CKRMSSQLException::FromDescription(e);
  }
  if (!onRow) {
    m_nEditMode = mode;
    throw CKRMSSQLException::FromDescription(
        ComError(kr::ado::adErrNoCurrentRecord,
                 u"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
                 u"current record."));
  }
  for (int i = 0; i < count; ++i)
    if (CKRVariant* value = GetFieldValue(i)) row[i] = *value;
  m_nEditMode = mode;

  // The row is found by the table's key when it holds no NULL there, else by
  // every column that compares by value (then at most one of several equal
  // rows goes).
  std::vector<int> columns = RowKey(row);
  const bool keyed = !columns.empty();
  if (!keyed)
    for (int i = 0; i < count; ++i)
      if (!IsIncomparable(SQLTypeOf(i))) columns.push_back(i);
  if (columns.empty())
    throw CKRMSSQLException(u"The row cannot be identified: the table has no column that compares by value.", 0);
  ReadCollations(columns);
  KRStringList conditions;
  for (int column : columns) {
    const KRString name = u"[" + kr::EscapeIdentifier(FieldName(column)) + u"]";
    conditions.push_back(row[column].IsNull()
                             ? name + u" IS NULL"
                             : ComparedColumn(FieldName(column), SQLTypeOf(column)) + u" = " +
                                   KeyLiteral(row[column], column));
  }
  const KRString statement = KRFormat(keyed ? u"DELETE FROM %s WHERE %s" : u"DELETE TOP (1) FROM %s WHERE %s",
                                      ThreePartName(), kr::Join(conditions, u" AND "));
  RunRowChange(statement, u"DELETE");
  return 1;
}

int CKRMSSQLRecordset::DeleteRecord() {
  // Mode 3 lasts only for this call, since the delete is carried out at once and needs no Update.
  // It is cleared on success and on failure alike.
  m_nEditMode = 3;
  try {
    UpdateDelete();
  } catch (...) {
    m_nEditMode = 0;
    throw;
  }
  m_nEditMode = 0;
  return 1;
}

// ---------------------------------------------------------------- identity insert

int CKRMSSQLRecordset::IsIncrement() {
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  // True as soon as one identity column has a value of its own. The second bound is needed because
  // the pending values may still be fewer than the columns.
  for (int i = 0; i < count && static_cast<size_t>(i) < m_arrNewValues.size(); ++i)
    if (m_pTable->GetField(i)->GetAutoIncrement() != 0 && !m_arrNewValues[i].IsNull()) return 1;
  return 0;
}

void CKRMSSQLRecordset::SetIdentityInsertON() {
  m_sIdentityStatement.clear();
  // Decided at every insert: a later row may give the identity column a
  // value although the first did not.
  if (m_bIdentityInsertOn == 0 && IsIncrement() == 1) {
    // The setting belongs to the server session and can be on for just one table at a time. It
    // therefore has to run on the connection the insert uses, and is switched off again after each
    // insert.
    m_pConnection->RunSQL(KRFormat(u"SET IDENTITY_INSERT %s ON ", TwoPartName()));
    m_sIdentityStatement = KRFormat(u"SET IDENTITY_INSERT %s ON ", ThreePartName());
    // Set only once the server has accepted the statement, so a failed ON is not followed by an
    // OFF.
    m_bIdentityInsertOn = 1;
  }
  m_bIdentityDecided = 1;
}

void CKRMSSQLRecordset::SetIdentityInsertOFF() {
  // Doing nothing when it is not on lets RunInsertWithIdentity call this after every insert.
  if (m_bIdentityInsertOn != 1) return;
  // Cleared first: a failing OFF must not leave the cursor believing it on.
  m_bIdentityInsertOn = 0;
  m_bIdentityDecided = 0;
  m_pConnection->RunSQL(KRFormat(u"SET IDENTITY_INSERT %s OFF", TwoPartName()));
}

// ---------------------------------------------------------------- parameters

namespace {

// The access layer's type of a parameter of a column of the SQL type (upper case).
int32_t ParameterTypeOf(const KRString& type) {
  using namespace kr::ado;
  int32_t t = adEmpty;
  if (type == u"BIT") t = adBoolean;
  else if (type == u"INT") t = adInteger;
  else if (type == u"TINYINT") t = adTinyInt;
  else if (type == u"SMALLINT") t = adSmallInt;
  else if (type == u"BIGINT") t = adBigInt;
  else if (type == u"NUMERIC") t = adNumeric;
  else if (type == u"DECIMAL") t = adDecimal;
  else if (type == u"FLOAT" || type == u"REAL") t = adDouble;
  // Money as currency, so that every value arrives with its four decimals.
  else if (type == u"MONEY" || type == u"SMALLMONEY") t = adCurrency;
  else if (type == u"DATETIME" || type == u"DATETIME2" || type == u"DATE" || type == u"DATETIMEOFFSET" ||
           type == u"TIME")
    t = adVarChar;
  else if (type == u"SMALLDATETIME") t = adDate;
  else if (type == u"TIMESTAMP") t = adDBTimeStamp;
  else if (type == u"CHAR" || type == u"UNIQUEIDENTIFIER") t = adChar;
  else if (type == u"NCHAR") t = adWChar;
  else if (type == u"VARCHAR") t = adVarChar;
  else if (type == u"NVARCHAR") t = adVarWChar;
  else if (type == u"TEXT") t = adLongVarChar;
  else if (type == u"NTEXT") t = adLongVarWChar;
  else if (type == u"XML") t = adVarBinary;
  else if (type == u"BINARY") t = adBinary;
  else if (type == u"IMAGE" || type == u"VARBINARY") t = adLongVarBinary;
  else if (type == u"SQL_VARIANT") t = adVariant;
  else if (type == u"GEOMETRY") t = adVarChar;
  return t;
}

}  // namespace

void CKRMSSQLRecordset::SetParameterType(kr::ado::ParameterPtr& parameter, CKRField* field) {
  parameter->SetType(ParameterTypeOf(kr::ToUpper(field->GetSQLType())));
}

CKRMSSQLRecordset::ParameterShape CKRMSSQLRecordset::ShapeOf(CKRField* field) {
  ParameterShape shape;
  shape.sqlType = kr::ToUpper(field->GetSQLType());
  shape.adoType = ParameterTypeOf(shape.sqlType);
  CKRFieldInfo* info = field->GetFieldInfo();
  shape.columnType = info->GetDataType();
  // Decimals travel as text with the column's scale and a precision that
  // holds every value of the column.
  int32_t precision = 0;
  if (auto* mssql = dynamic_cast<CKRMSSQLFieldInfo*>(info)) precision = mssql->GetSQLPrec();
  if (precision <= 0) precision = static_cast<int32_t>(field->GetSQLLength());
  if (precision <= 0 || precision > 38) precision = 38;
  const int32_t scale = std::clamp(static_cast<int32_t>(field->GetSQLScale()), 0, precision);
  shape.precision = static_cast<uint8_t>(precision);
  shape.scale = static_cast<uint8_t>(scale);
  shape.dateTime = IsDateTimeType(shape.sqlType);
  shape.numberKind = kr::NumberKindOf(shape.sqlType);
  shape.name = field->GetFieldName();
  shape.nullable = info->GetNULLable() != 0;
  return shape;
}

void CKRMSSQLRecordset::CreateParametr(kr::ado::ParameterPtr& parameter, CKRVariant* value, CKRField* field) {
  // Fills a parameter that must already exist. The column is looked up on every call, which suits
  // a single row; ExecuteBulk takes the shapes once and calls FillParameter directly.
  FillParameter(*parameter, value, ShapeOf(field));
}

void CKRMSSQLRecordset::FillParameter(kr::ado::Parameter& parameter, CKRVariant* value, const ParameterShape& shape) {
  using namespace kr::ado;
  parameter.SetDirection(adParamInput);
  parameter.SetType(shape.adoType);
  parameter.SetSize(10);
  const int32_t adoType = shape.adoType;
  const bool isLong = IsLongParameter(adoType);
  auto numericShape = [&]() {
    parameter.SetPrecision(shape.precision);
    parameter.SetNumericScale(shape.scale);
  };
  // A NULL value; a NOT NULL column gets NULL too: the server names the
  // column it refuses. The parameter keeps the room of its text for the
  // next row.
  auto putNull = [&]() {
    if (shape.columnType == DT_NUMBER && adoType != adInteger) numericShape();
    parameter.MutableValue().Reset(VT_NULL);
  };
  if (value == nullptr || value->IsNull()) {
    putNull();
    return;
  }
  auto put = [&](Variant&& v) {
    if (isLong) {
      // Long data goes in pieces; a reused parameter starts empty again.
      parameter.SetValue(Variant::Null());
      parameter.AppendChunk(v);
    } else {
      parameter.SetValue(std::move(v));
    }
  };
  const DataTypes kind = value->GetType();
  if (kind == DT_BINARY) {
    uint32_t length = 0;
    const unsigned char* data = value->GetData(&length);
    std::vector<uint8_t> bytes;
    try {
      bytes.assign(data, data + length);
    } catch (const std::bad_alloc&) {
      throw CKRMSSQLException(KRERR_MEMORY);
    }
    parameter.SetSize(static_cast<int32_t>(length));
    put(Variant::Bytes(std::move(bytes)));
    return;
  }
  const bool number = kind == DT_NUMBER || kind == DT_BOOLEAN;
  if (!number && !shape.dateTime && !isLong) {
    // Text goes straight into the parameter's own text.
    KRString& text = parameter.MutableValue().Reset(VT_BSTR);
    TextInto(*value, text);
    // An empty text keeps the size of 10.
    if (!text.empty()) parameter.SetSize(static_cast<int32_t>(text.size()));
    return;
  }
  KRString& text = m_sValueText;
  TextInto(*value, text);
  if (text.empty()) {
    // An empty text is no number, and the server would read it as
    // 1900-01-01 or midnight for a date or time: NULL, which a NOT NULL
    // date or time column refuses here and any other NOT NULL column at the server.
    if (number || shape.dateTime) {
      if (shape.dateTime && !shape.nullable) RefuseEmptyDate(shape.name, shape.sqlType);
      putNull();
      return;
    }
    put(Variant::Bstr(KRString()));
    return;
  }
  if (shape.dateTime && !number) {
    // Sent in the form the server reads alike under every DATEFORMAT and
    // language; the value the host reads back keeps its own text.
    if (!isLong) {
      KRString& sent = parameter.MutableValue().Reset(VT_BSTR);
      if (!kr::SentDateTimeTextInto(text, shape.sqlType, sent)) RefuseValue(text, shape.name, shape.sqlType);
      parameter.SetSize(static_cast<int32_t>(sent.size()));
      return;
    }
    KRString sent;
    if (!kr::SentDateTimeTextInto(text, shape.sqlType, sent)) RefuseValue(text, shape.name, shape.sqlType);
    parameter.SetSize(static_cast<int32_t>(sent.size()));
    put(Variant::Bstr(std::move(sent)));
    return;
  }
  switch (kind) {
    case DT_NUMBER: {
      parameter.SetSize(20);
      numericShape();
      // A text that is no value of the column's type is refused rather than
      // converted on the way ("1,234" would arrive as 1 in an INT column).
      const bool exact = adoType == adCurrency || adoType == adNumeric || adoType == adDecimal;
      if (!isLong) {
        KRString& checked = parameter.MutableValue().Reset(exact ? VT_DECIMAL : VT_BSTR);
        if (!kr::CheckNumberTextInto(text, shape.numberKind, checked)) RefuseValue(text, shape.name, shape.sqlType);
        break;
      }
      KRString checked;
      if (!kr::CheckNumberTextInto(text, shape.numberKind, checked)) RefuseValue(text, shape.name, shape.sqlType);
      put(exact ? Variant::Decimal(std::move(checked)) : Variant::Bstr(std::move(checked)));
      break;
    }
    case DT_BOOLEAN: {
      parameter.SetSize(1);
      std::optional<KRString> bit = kr::CheckedNumberText(text, kr::NumberKind::Bit);
      if (!bit) RefuseValue(text, shape.name, shape.sqlType);
      put(Variant::Bool(*bit == u"1"));
      break;
    }
    default:
      // Text of a long parameter.
      parameter.SetSize(static_cast<int32_t>(text.size()));
      put(Variant::Bstr(text));
      break;
  }
}

std::vector<int> CKRMSSQLRecordset::InsertColumns(const CKRVariant* values) {
  // For an identity column left NULL, a selected name, an unselected note and a TIMESTAMP column
  // the result is just the name's index. The list drives both the column names and the parameters,
  // so its order is the order of the markers.
  std::vector<int> columns;
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  for (int i = 0; i < count; ++i) {
    CKRField* field = m_pTable->GetField(i);
    if (TypeIs(field->GetSQLType(), u"TIMESTAMP") || IsComputed(field)) continue;
    if (field->GetFieldInfo()->GetSelected() == 0) continue;
    // Left out, an identity column gets its number from the server; a value of its own requires
    // identity insert to be on.
    if (field->GetAutoIncrement() != 0 && (values == nullptr || values[i].IsNull())) continue;
    columns.push_back(i);
  }
  return columns;
}

KRString CKRMSSQLRecordset::ValueLiteral(CKRVariant& value, int column) {
  if (value.IsNull()) return u"NULL";
  const KRString type = SQLTypeOf(column);
  const DataTypes kind = value.GetType();
  const bool number = kind == DT_NUMBER || kind == DT_BOOLEAN;
  if (kind != DT_BINARY && (number || IsDateTimeType(type)) && TextOf(value).empty()) {
    // As for parameters: no number, and no date the server would invent.
    CKRField* field = FieldAt(column);
    if (IsDateTimeType(type) && field != nullptr && field->GetFieldInfo()->GetNULLable() == 0)
      RefuseEmptyDate(FieldName(column), type);
    return u"NULL";
  }
  if (number) {
    const KRString text = TextOf(value);
    std::optional<KRString> checked = kr::CheckedNumberText(text, kind == DT_BOOLEAN ? KRString(u"bit") : type);
    if (!checked) RefuseValue(text, FieldName(column), type);
    return *checked;
  }
  if (IsDateTimeType(type) && kind != DT_BINARY) {
    // As for parameters: 24:00 is the next day, and the text is written in
    // the form every DATEFORMAT and language reads alike.
    const KRString text = TextOf(value);
    std::optional<KRString> sent = kr::SentDateTimeText(text, type);
    if (!sent) RefuseValue(text, FieldName(column), type);
    CKRVariant written;
    written.SetText(sent->c_str(), kind);
    return MakeSQLValue(written, type);
  }
  return MakeSQLValue(value, type);
}

namespace {

// An insert without any column written is refused unless the table has
// nothing but identity, row-version and computed columns (then the row takes its
// defaults): a forgotten selection must not add a row of defaults.
void CheckSomethingToWrite(CKRMSSQLTable* table) {
  // Meant to be called when no column was chosen. Returning normally permits an insert of
  // defaults; one ordinary column is enough to refuse it.
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    CKRField* field = table->GetField(i);
    if (field->GetAutoIncrement() == 0 && !TypeIs(field->GetSQLType(), u"TIMESTAMP") && !IsComputed(field))
      throw CKRMSSQLException(KRFormat(u"No column of the row for %s is selected for writing: nothing was inserted.",
                                       table->GetFullTableName()),
                              0);
  }
}

}  // namespace

// ---------------------------------------------------------------- inserting one row

void CKRMSSQLRecordset::RunInsertWithIdentity(const std::function<void()>& insert) {
  // On failure OFF runs inside the guard and its own error is swallowed. After a success it runs
  // below, outside the guard, so that there its failure does reach the caller.
  GuardIdentity(insert, [&] {
    try {
      SetIdentityInsertOFF();
    } catch (...) {
      // The insert's own failure is the one to report.
    }
  });
  SetIdentityInsertOFF();
}

int CKRMSSQLRecordset::UpdateAddNewParam() {
  RunInsertWithIdentity(
      [&] {
        SetIdentityInsertON();
        const int count = m_pTable->GetFieldCount();
        m_arrNewValues.resize(count);
        const std::vector<int> columns = InsertColumns(m_arrNewValues.data());
        if (columns.empty()) CheckSomethingToWrite(m_pTable);
        // The statement is prepared once and kept while the written columns
        // stay the same; another selection or identity use prepares anew.
        if (!m_bInsertPrepared || static_cast<int>(m_arrParameters.size()) != count ||
            m_arrInsertColumns != columns || !(m_pCmd->GetActiveConnection() == m_pConnection->GetMSSQL())) {
          m_pCmd = kr::ado::CreateCommand();
          m_pCmd->SetActiveConnection(m_pConnection->GetMSSQL());
          m_pCmd->SetCommandType(kr::ado::adCmdText);
          m_pCmd->SetPrepared(true);
          m_arrParameters.assign(count, kr::ado::ParameterPtr());
          for (int i = 0; i < count; ++i) m_arrParameters[i] = kr::ado::CreateParameter();
          KRString list;
          KRString marks;
          for (int i : columns) {
            m_pCmd->AppendParameter(m_arrParameters[i]);
            if (!list.empty()) {
              list += u",";
              marks += u",";
            }
            list += KRFormat(u"[%s]", kr::EscapeIdentifier(FieldName(i)));
            marks += u"?";
          }
          m_pCmd->SetCommandText(columns.empty()
                                     ? KRFormat(u"INSERT INTO %s DEFAULT VALUES", TwoPartName())
                                     : KRFormat(u"INSERT INTO %s (%s) VALUES (%s)", TwoPartName(), list, marks));
          m_arrInsertColumns = columns;
          m_bInsertPrepared = 0;
        }
        for (int i : columns) CreateParametr(m_arrParameters[i], &m_arrNewValues[i], m_pTable->GetField(i));
        m_pCmd->Execute(kr::ado::adExecuteNoRecords);
        m_bInsertPrepared = 1;
      });
  return 1;
}

int CKRMSSQLRecordset::UpdateAddNew(int) {
  KRString list;
  KRString values;
  RunInsertWithIdentity(
      [&] {
        SetIdentityInsertON();
        const int count = m_pTable->GetFieldCount();
        m_arrNewValues.resize(count);
        for (int i = 0; i < count; ++i) {
          CKRField* field = m_pTable->GetField(i);
          const KRString type = SQLTypeOf(i);
          CKRVariant& value = m_arrNewValues[i];
          if (TypeIs(type, u"timestamp") || IsComputed(field)) continue;
          if (field->GetAutoIncrement() != 0 && value.IsNull()) continue;
          if (!list.empty()) {
            list += u",";
            values += u",";
          }
          list += u"[" + kr::EscapeIdentifier(FieldName(i)) + u"]";
          // The whole value, as a parameter carries it: a text longer than
          // the column is the server's to refuse, never cut here.
          values += ValueLiteral(value, i);
        }
        const KRString statement = list.empty()
                                       ? KRFormat(u" INSERT INTO %s DEFAULT VALUES", TwoPartName())
                                       : KRFormat(u" INSERT INTO %s (%s) VALUES (%s)", TwoPartName(), list, values);
        m_pConnection->RunSQL(statement);
      });
  return 1;
}

// ---------------------------------------------------------------- bulk insertion

void CKRMSSQLRecordset::ReleaseBulkStatements() {
  // The commands are released with the map, and the next batch prepares its statements again.
  m_mapBulkStatements.clear();
  m_nBulkRowsUsed = 0;
  m_bBulkPrepared = 0;
}

void CKRMSSQLRecordset::RefreshRecordset() {
  if (m_bBulkPrepared) ReleaseBulkStatements();
}

namespace {

// The rows of a multi-row insert, each given as its values joined by ",":
// row constructors "VALUES (a,b), (c,d)", or for servers before the 2008
// generation "SELECT a,b UNION ALL SELECT c,d" (those servers refuse both
// the constructors and parenthesised selects).
KRString RowsText(const std::vector<KRString>& rows, bool constructors) {
  size_t size = 16;
  for (const KRString& row : rows) size += row.size() + 16;
  KRString out;
  out.reserve(size);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (constructors) {
      out += r == 0 ? u"VALUES (" : u", (";
      out += rows[r];
      out += u")";
    } else {
      out += r == 0 ? u"SELECT " : u" UNION ALL SELECT ";
      out += rows[r];
    }
  }
  return out;
}

}  // namespace

bool CKRMSSQLRecordset::UsesRowConstructors() {
  if (m_pBulkFormFor != m_pConnection) {
    // An unknown generation, or a version that cannot be read, is taken as a
    // current one.
    int64_t generation = 0;
    try {
      if (m_pConnection) generation = kr::LeadingInt(m_pConnection->GetDBMSVersion());
    } catch (const CKRMSSQLException&) {
      generation = 0;
    }
    m_bRowConstructors = generation == 0 || generation >= 2008 ? 1 : 0;
    m_pBulkFormFor = m_pConnection;
  }
  return m_bRowConstructors != 0;
}

void CKRMSSQLRecordset::RunInOneTransaction(size_t count, const std::function<void(size_t)>& statement) {
  if (count == 1) {
    statement(0);
    return;
  }
  if (count == 0) return;
  // XACT_ABORT makes the server roll back at the first failing statement
  // whatever kind of error it is; the explicit rollback covers failures on
  // this side between statements.
  m_pConnection->RunSQL(u"SET XACT_ABORT ON; BEGIN TRAN;");
  try {
    for (size_t i = 0; i < count; ++i) statement(i);
    m_pConnection->RunSQL(u"COMMIT TRAN; SET XACT_ABORT OFF;");
  } catch (...) {
    try {
      m_pConnection->RunSQL(u"IF @@TRANCOUNT > 0 ROLLBACK TRAN; SET XACT_ABORT OFF;");
    } catch (...) {
      // The statement's own failure is the one to report.
    }
    throw;
  }
}

void CKRMSSQLRecordset::CheckIdentityOfBatch() {
  const size_t total = m_arrBulkRows.size();
  const int count = m_pTable->GetFieldCount();
  for (int i = 0; i < count; ++i) {
    CKRField* field = m_pTable->GetField(i);
    if (field->GetAutoIncrement() == 0) continue;
    size_t given = 0;
    for (CKRVariant* row : m_arrBulkRows)
      if (!row[i].IsNull()) ++given;
    // One insert either gives every row's identity value or lets the server
    // number every row: a mixed batch would lose the given values.
    if (given != 0 && given != total)
      throw CKRMSSQLException(
          KRFormat(u"The batch gives the identity column [%s] of %s a value in %d of its %d rows: give it in every "
                   u"row or in none. Nothing was inserted.",
                   FieldName(i), TwoPartName(), static_cast<int64_t>(given), static_cast<int64_t>(total)),
          0);
  }
}

void CKRMSSQLRecordset::ExecuteBulk(const std::vector<int>& columns, size_t first, size_t count) {
  const int fieldCount = m_pTable->GetFieldCount();
  BulkStatement& statement = m_mapBulkStatements[static_cast<int32_t>(count)];
  // A statement prepared on a connection since replaced is prepared anew.
  if (!statement.command || statement.columns != columns ||
      !(statement.command->GetActiveConnection() == m_pConnection->GetMSSQL())) {
    statement.command = kr::ado::CreateCommand();
    statement.command->SetActiveConnection(m_pConnection->GetMSSQL());
    statement.command->SetCommandType(kr::ado::adCmdText);
    statement.command->SetPrepared(true);
    statement.rows.assign(count, std::vector<kr::ado::ParameterPtr>());
    KRString list;
    KRString marks;
    for (int i : columns) {
      if (!list.empty()) {
        list += u",";
        marks += u",";
      }
      list += KRFormat(u"[%s]", kr::EscapeIdentifier(FieldName(i)));
      marks += u"?";
    }
    for (size_t r = 0; r < count; ++r) {
      statement.rows[r].resize(fieldCount);
      for (int i : columns) {
        statement.rows[r][i] = kr::ado::CreateParameter();
        statement.command->AppendParameter(statement.rows[r][i]);
      }
    }
    const std::vector<KRString> rows(count, marks);
    statement.command->SetCommandText(
        KRFormat(u" INSERT INTO %s (%s) %s", TwoPartName(), list, RowsText(rows, UsesRowConstructors())));
    statement.columns = columns;
  }
  // The column facts are taken once per statement, not per value.
  std::vector<ParameterShape> shapes(fieldCount);
  for (int i : columns) shapes[i] = ShapeOf(m_pTable->GetField(i));
  for (size_t r = 0; r < count; ++r) {
    CKRVariant* row = m_arrBulkRows[first + r];
    const std::vector<kr::ado::ParameterPtr>& parameters = statement.rows[r];
    for (int i : columns) {
      row[i].SetType(shapes[i].columnType);
      FillParameter(*parameters[i], &row[i], shapes[i]);
    }
  }
  statement.command->Execute(kr::ado::adExecuteNoRecords);
  m_nBulkRowsUsed = static_cast<int32_t>(count);
  m_bBulkPrepared = 1;
}

int CKRMSSQLRecordset::UpdateAddBulkParam() {
  const size_t total = m_arrBulkRows.size();
  if (total == 0 || m_pTable == nullptr) return 1;
  // Refused before anything is sent.
  CheckIdentityOfBatch();
  RunInsertWithIdentity(
      [&] {
        // Every row gives the identity values or none does: the first row
        // stands for the batch.
        const int count = m_pTable->GetFieldCount();
        std::vector<CKRVariant> saved = m_arrNewValues;
        m_arrNewValues.assign(m_arrBulkRows[0], m_arrBulkRows[0] + count);
        SetIdentityInsertON();
        const std::vector<int> columns = InsertColumns(m_arrNewValues.data());
        m_arrNewValues = std::move(saved);
        if (columns.empty()) {
          CheckSomethingToWrite(m_pTable);
          RunInOneTransaction(total, [&](size_t) {
            m_pConnection->RunSQL(KRFormat(u" INSERT INTO %s DEFAULT VALUES", TwoPartName()));
          });
          return;
        }
        // Each statement stays within the server's parameter limit and its
        // row limit; a longer batch is sent as several statements in one
        // transaction, so no row is left out and a failure leaves none.
        const size_t rowLimit = UsesRowConstructors() ? kMaxBulkRows : kMaxUnionRows;
        const size_t perStatement =
            std::max<size_t>(1, std::min<size_t>(rowLimit, static_cast<size_t>(kMaxParameters) / columns.size()));
        const size_t statements = (total + perStatement - 1) / perStatement;
        RunInOneTransaction(statements, [&](size_t s) {
          const size_t first = s * perStatement;
          ExecuteBulk(columns, first, std::min(perStatement, total - first));
        });
      });
  return 1;
}

void CKRMSSQLRecordset::InsertBulkLiterals() {
  const size_t total = m_arrBulkRows.size();
  if (total == 0 || m_pTable == nullptr || m_pConnection == nullptr) return;
  CheckIdentityOfBatch();
  const int count = m_pTable->GetFieldCount();
  std::vector<CKRVariant> saved = m_arrNewValues;
  try {
    RunInsertWithIdentity([&] {
      m_arrNewValues.assign(m_arrBulkRows[0], m_arrBulkRows[0] + count);
      SetIdentityInsertON();
      // The columns of the literal insert: all but row versions, computed
      // columns and identity columns the batch leaves to the server.
      std::vector<int> columns;
      for (int i = 0; i < count; ++i) {
        CKRField* field = m_pTable->GetField(i);
        if (TypeIs(SQLTypeOf(i), u"timestamp") || IsComputed(field)) continue;
        if (field->GetAutoIncrement() != 0 && m_arrNewValues[i].IsNull()) continue;
        columns.push_back(i);
      }
      if (columns.empty()) {
        RunInOneTransaction(total, [&](size_t) {
          m_pConnection->RunSQL(KRFormat(u" INSERT INTO %s DEFAULT VALUES", TwoPartName()));
        });
        return;
      }
      KRString list;
      for (int i : columns) {
        if (!list.empty()) list += u",";
        list += u"[" + kr::EscapeIdentifier(FieldName(i)) + u"]";
      }
      const bool constructors = UsesRowConstructors();
      const size_t perStatement = constructors ? kMaxBulkRows : kMaxUnionRows;
      const size_t statements = (total + perStatement - 1) / perStatement;
      // The columns' upper-case types, once per batch rather than per value.
      std::vector<KRString> upperTypes(count);
      for (int i : columns) upperTypes[i] = kr::ToUpper(SQLTypeOf(i));
      RunInOneTransaction(statements, [&](size_t s) {
        const size_t first = s * perStatement;
        const size_t rows = std::min(perStatement, total - first);
        std::vector<std::vector<KRString>> literals(rows);
        std::vector<bool> allNull(count, true);
        for (size_t r = 0; r < rows; ++r) {
          CKRVariant* row = m_arrBulkRows[first + r];
          for (int i : columns) {
            row[i].SetType(m_pTable->GetField(i)->GetFieldInfo()->GetDataType());
            KRString literal = ValueLiteral(row[i], i);
            if (literal != u"NULL") {
              allNull[i] = false;
              // Rows of one statement share one precision and scale per
              // column: a number without exponent is NUMERIC, and a large
              // value in one row would round the fraction of another before
              // it reaches a FLOAT column. With an exponent it is FLOAT.
              const KRString& type = upperTypes[i];
              if ((type == u"FLOAT" || type == u"REAL") && row[i].GetType() == DT_NUMBER &&
                  literal.find_first_of(u"eE") == KRString::npos)
                literal += u"E0";
            }
            literals[r].push_back(std::move(literal));
          }
        }
        // The rows of one statement share a type per column, and a column of
        // NULLs alone would be INT, which the spatial and date types refuse.
        std::vector<KRString> texts(rows);
        for (size_t r = 0; r < rows; ++r) {
          for (size_t c = 0; c < columns.size(); ++c) {
            const int i = columns[c];
            if (c > 0) texts[r] += u",";
            texts[r] += rows > 1 && allNull[i] ? u"CAST(NULL AS " + upperTypes[i] + u")" : literals[r][c];
          }
        }
        m_pConnection->RunSQL(KRFormat(u" INSERT INTO %s (%s) %s", TwoPartName(), list, RowsText(texts, constructors)));
      });
    });
  } catch (...) {
    m_arrNewValues = std::move(saved);
    throw;
  }
  m_arrNewValues = std::move(saved);
}
