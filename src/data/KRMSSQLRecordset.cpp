#include "data/KRMSSQLRecordset.h"

#include <algorithm>
#include <limits>

#include "catalog/KRMSSQLField.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "connection/KRDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "connection/KRValueConversion.h"
#include "data/KRMSSQLFilterInfo.h"
#include "frame/KRFactory.h"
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

// A row count as the 32-bit total: counts are read as 64-bit numbers.
int32_t ClampedRowCount(int64_t rows) {
  return static_cast<int32_t>(std::clamp<int64_t>(rows, 0, std::numeric_limits<int32_t>::max()));
}

bool HasConditions(CKRFilterInfo* filter) { return filter != nullptr && filter->GetItemCount() > 0; }

// Conditions win over the filter's own statement: with both present this answers false and the
// conditions make the WHERE clause. An empty statement text counts as none.
bool UsesOwnStatement(CKRFilterInfo* filter) {
  return filter != nullptr && !HasConditions(filter) && filter->GetUseSQLQuery() != 0 &&
         !filter->GetSQLQuery().empty();
}

// Null passes through, so the caller decides: Bind turns it into KRERR_MEMORY, while
// GetNextRecordset answers 0. A table of another class is refused with an exception.
CKRMSSQLTable* AsMSSQLTable(CKRTable* table) {
  if (table == nullptr) return nullptr;
  auto* mssql = dynamic_cast<CKRMSSQLTable*>(table);
  if (mssql == nullptr) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  return mssql;
}

}  // namespace

CKRMSSQLRecordset::CKRMSSQLRecordset() {
  // An object that cannot be created stays empty and reports E_POINTER at its first use.
  try {
    m_pRS = kr::ado::CreateRecordset();
  } catch (...) {
  }
}

CKRMSSQLRecordset::~CKRMSSQLRecordset() {
  // An exception that leaves a destructor ends the program, so a failing close is dropped here.
  try {
    CloseRecordset();
  } catch (...) {
  }
}

// ---------------------------------------------------------------- binding and opening

void CKRMSSQLRecordset::Bind(CKRMSSQLTable* table) {
  if (table == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  m_pTable = table;
  m_pConnection = dynamic_cast<CKRMSSQLDatabaseConnection*>(table->GetDatabaseConnection());
  // What was learnt from the server before may not hold for this binding: a
  // new connection or table can take the address of one that is gone.
  m_pBulkFormFor = nullptr;
  m_bCollationsRead = 0;
  m_arrKeyCollations.clear();
  if (m_pConnection == nullptr) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
}

void CKRMSSQLRecordset::CloseRecordset() {
  // ADO raises an error when a closed recordset is closed again, so the state is asked first and a
  // repeated call does nothing.
  if (m_pRS && m_pRS->GetState() != kr::ado::adStateClosed) m_pRS->Close();
}

void CKRMSSQLRecordset::ApplyCursorLocation() {
  // Every opening follows the settings, so one cursor never mixes buffered
  // and streamed rows; any other setting leaves the recordset's own.
  CKRDatabaseConnectionInfo* settings = m_pConnection ? m_pConnection->GetDatabaseConnectionInfo() : nullptr;
  if (settings == nullptr || !m_pRS) return;
  if (settings->GetCursorLocation() == CL_CLIENT) m_pRS->SetCursorLocation(kr::ado::adUseClient);
  else if (settings->GetCursorLocation() == CL_SERVER) m_pRS->SetCursorLocation(kr::ado::adUseServer);
}

void CKRMSSQLRecordset::OpenStatement(const KRString& statement) {
  m_bReadingChunk = 0;
  try {
    CloseRecordset();
    if (m_pConnection == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
    ApplyCursorLocation();
    m_pRS->Open(statement, m_pConnection->GetMSSQL(), kr::ado::adOpenKeyset, kr::ado::adLockOptimistic,
                kr::ado::adCmdText);
  } catch (const ComError& e) {
    ReleaseCaches();
    throw CKRMSSQLException::FromDescription(e);
  }
}

KRString CKRMSSQLRecordset::SchemaOrDbo() const {
  return kr::SchemaOrDbo(m_pTable ? m_pTable->GetSchema() : KRString());
}

KRString CKRMSSQLRecordset::TwoPartName() const {
  return kr::QualifiedName(SchemaOrDbo(), m_pTable ? m_pTable->GetTableName() : KRString());
}

KRString CKRMSSQLRecordset::ThreePartName() const {
  CKRDatabaseConnectionInfo* settings = m_pConnection ? m_pConnection->GetDatabaseConnectionInfo() : nullptr;
  KRString database = settings ? settings->GetDatabaseName() : KRString();
  // Without a database the name stays two-part: "[]." is an empty identifier.
  if (database.empty()) return TwoPartName();
  return KRFormat(u"[%s].%s", kr::EscapeIdentifier(database), TwoPartName());
}

CKRField* CKRMSSQLRecordset::FieldAt(int column) const {
  if (m_pTable == nullptr || column < 0 || column >= m_pTable->GetFieldCount()) return nullptr;
  return m_pTable->GetField(column);
}

KRString CKRMSSQLRecordset::FieldName(int column) const {
  return m_pTable ? m_pTable->GetFieldName(column) : KRString();
}

KRString CKRMSSQLRecordset::SQLTypeOf(int column) const {
  // The type cached by the opening comes first; without it the field is asked, and a column out of
  // range gives an empty text.
  if (column >= 0 && static_cast<size_t>(column) < m_arrSQLTypes.size()) return m_arrSQLTypes[column];
  CKRField* field = FieldAt(column);
  return field ? field->GetSQLType() : KRString();
}

void CKRMSSQLRecordset::ReleaseCaches() {
  m_arrNewValues.clear();
  m_arrOldValues.clear();
  m_arrDataTypes.clear();
  m_arrSQLTypes.clear();
  m_arrReadKinds.clear();
  m_nFieldCount = 0;
}

// fillValues reads the current row into the caches; it is 0 when the cursor does not stand on rows
// of the table, as after a row count. fromDescription takes the data type from the field's
// description, otherwise it is derived from the SQL type name.
void CKRMSSQLRecordset::FillColumnCaches(int fillValues, int fromDescription) {
  ReleaseCaches();
  // Filled before the loop, so that GetFieldValue finds each column's kind here instead of asking
  // the field again.
  FillReadKinds();
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  m_nFieldCount = static_cast<uint32_t>(count);
  m_arrNewValues.resize(count);
  m_arrOldValues.resize(count);
  m_arrDataTypes.assign(count, DT_UNDEFINED);
  m_arrSQLTypes.resize(count);
  m_arrRowLiterals.assign(count, KRString());
  m_arrValueLiterals.assign(count, KRString());
  for (int i = 0; i < count; ++i) {
    try {
      CKRFieldInfo* info = m_pTable->GetField(i)->GetFieldInfo();
      // Both types are stored before the value is read: a cell that throws still leaves its column
      // with types and empty values.
      m_arrSQLTypes[i] = info->GetSQLType();
      m_arrDataTypes[i] = fromDescription ? info->GetDataType() : CKRMSSQLFieldInfo::GetDataType(m_arrSQLTypes[i]);
      if (fillValues) {
        if (CKRVariant* value = GetFieldValue(i)) m_arrNewValues[i] = *value;
        m_arrOldValues[i] = m_arrNewValues[i];
      }
    } catch (...) {
      // One column that cannot be read leaves the others usable.
    }
  }
}

// ---------------------------------------------------------------- select list and key texts

KRString CKRMSSQLRecordset::getFieldsString(CKRMSSQLTable* table) {
  // The columns stay in table order, because values are fetched by index later. For an int column
  // ID and a datetime column T the list is "[ID], convert(varchar(30),[T],121) AS [T]"; when no
  // column needs a conversion it is "*".
  KRString list;
  bool converted = false;
  const int count = table ? table->GetFieldCount() : 0;
  for (int i = 0; i < count; ++i) {
    CKRFieldInfo* info = table->GetField(i)->GetFieldInfo();
    const KRString type = info->GetSQLType();
    const KRString name = kr::EscapeIdentifier(info->GetSrcName());
    KRString item;
    // Spatial and hierarchyid values are CLR types that a client would receive as raw bytes, so
    // the server is asked to write them as text.
    if (TypeIs(type, u"GEOMETRY") || TypeIs(type, u"GEOGRAPHY")) {
      item = u"[" + name + u"].STAsText()";
    } else if (TypeIs(type, u"DATETIME") || TypeIs(type, u"DATETIME2") || TypeIs(type, u"TIME")) {
      // Style 121 writes the year first and keeps the fraction of a second; style 120, used below,
      // stops at the second. The alias keeps the column name, which a converted expression would
      // lose.
      item = KRFormat(u"convert(varchar(30),[%s],121) AS [%s]", name, name);
    } else if (TypeIs(type, u"DATE") || TypeIs(type, u"SMALLDATETIME")) {
      item = KRFormat(u"convert(varchar(30),[%s],120) AS [%s]", name, name);
    } else if (TypeIs(type, u"DATETIMEOFFSET")) {
      item = KRFormat(u"convert(varchar(40),[%s],121) AS [%s]", name, name);
    } else if (TypeIs(type, u"HIERARCHYID")) {
      item = KRFormat(u"CAST([%s] AS nvarchar(100))", name);
    } else {
      item = u"[" + name + u"]";
      if (!list.empty()) list += u", ";
      list += item;
      // Leaves before the converted flag is set, so a table of plain columns still ends up as "*".
      continue;
    }
    converted = true;
    if (!list.empty()) list += u", ";
    list += item;
  }
  return converted ? list : KRString(u"*");
}

void CKRMSSQLRecordset::DefinePrimaryKeyFieldsName(CKRMSSQLTable* table) {
  // Built afresh, so a second preparation does not repeat the names.
  m_sPrimaryKeyList.clear();
  m_sKeyOrderAsc.clear();
  m_sKeyOrderDesc.clear();
  // A description of its own: the one the host holds stays valid.
  const std::unique_ptr<CKRMSSQLTableInfo> owned = table ? table->BuildTableInfo() : nullptr;
  CKRTableInfo* info = owned.get();
  if (info == nullptr) return;
  CKRIndexInfo* key = info->GetPrimaryKeyIndex();
  if (key == nullptr) {
    info->GetUniqueIndex();  // settles the description's remembered answer
    return;
  }
  for (int i = 0; i < key->GetIndexFieldCount(); ++i) {
    const KRString name = kr::EscapeIdentifier(key->GetIndexField(i)->GetFieldName());
    if (i > 0) {
      m_sPrimaryKeyList += u" & ";
      m_sKeyOrderAsc += u", ";
      m_sKeyOrderDesc += u", ";
    }
    m_sPrimaryKeyList += u"[" + name + u"]";
    m_sKeyOrderAsc += u"[" + name + u"] asc";
    m_sKeyOrderDesc += u"[" + name + u"] desc";
  }
}

// ---------------------------------------------------------------- openings

void CKRMSSQLRecordset::Create(CKRMSSQLTable* table, int keep) {
  Bind(table);
  m_bReadingChunk = 0;
  try {
    m_bReopenByRewind = keep;
    CloseRecordset();
    ApplyCursorLocation();
    m_pRS->Open(TwoPartName(), m_pConnection->GetMSSQL(), kr::ado::adOpenKeyset, kr::ado::adLockOptimistic,
                kr::ado::adCmdTable);
  } catch (const ComError& e) {
    ReleaseCaches();
    throw CKRMSSQLException::FromDescription(e);
  }
  FillColumnCaches(1, 1);
  m_bOpen = 1;
}

void CKRMSSQLRecordset::Create(CKRTable* table, CKRFilterInfo* filter, int flag) {
  CKRMSSQLFilterInfo* mssqlFilter = nullptr;
  if (filter != nullptr) {
    // A filter of another class would write conditions in its own SQL dialect, so it is refused. A
    // null filter is allowed and means no restriction.
    mssqlFilter = dynamic_cast<CKRMSSQLFilterInfo*>(filter);
    if (mssqlFilter == nullptr) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  }
  Create(AsMSSQLTable(table), mssqlFilter, flag);
}

void CKRMSSQLRecordset::Create(CKRMSSQLTable* table, CKRMSSQLFilterInfo* filter, int) {
  Bind(table);
  const KRString schema = SchemaOrDbo();
  const KRString name = table->GetTableName();
  DefinePrimaryKeyFieldsName(table);

  KRString statement;
  const bool own = UsesOwnStatement(filter);
  if (own) {
    statement = filter->GetSQLQuery();
    const int count = table->GetFieldCount();
    if (m_nSortColumn >= 0 && m_nSortColumn < count)
      statement += KRFormat(u" ORDER BY [%s] %s", kr::EscapeIdentifier(table->GetFieldName(m_nSortColumn)),
                            m_bSortAscending ? u"ASC" : u"DESC");
  } else if (m_pConnection->GetMSSQLVersion() == 1 && !HasConditions(filter)) {
    // The name goes into a literal as well as into brackets.
    const KRString object = kr::EscapeLiteral(kr::QualifiedName(schema, name));
    // The partitions' row counts need no permission beyond seeing the
    // table (the partition statistics view needs VIEW DATABASE STATE).
    statement = KRFormat(u"SELECT SUM([rows]) FROM sys.partitions WHERE [object_id] = OBJECT_ID(N'%s') AND "
                         u"[index_id] IN (0, 1)",
                         object);
  } else {
    statement =
        KRFormat(u"SELECT COUNT_BIG(*) FROM [%s].[%s]", kr::EscapeIdentifier(schema), kr::EscapeIdentifier(name));
    if (HasConditions(filter)) statement += KRFormat(u" WHERE %s", filter->BuildQuery());
  }
  OpenStatement(statement);
  m_bOwnStatementOpened = own ? 1 : 0;
  try {
    m_nTotalRows = 0;
    if (m_pRS->GetState() == kr::ado::adStateClosed) {
      // no result: nothing to count
    } else if (own) {
      m_nTotalRows = static_cast<int32_t>(m_pRS->GetRecordCount());
    } else {
      if (!m_pRS->IsEOF()) {
        CKRVariant count = Value2CKR(m_pRS->GetValue(0));
        if (!count.IsNull()) m_nTotalRows = ClampedRowCount(kr::LeadingInt(count.GetText()));
      }
    }
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  // Only the own statement's rows are rows of the table.
  FillColumnCaches(own ? 1 : 0, 0);
  m_bOpen = 1;
}

// offset and count matter only together with an order; without one they are ignored and the
// statement runs in full. order goes into the text as it stands with ASC behind it, so it has to
// be a finished column expression.
void CKRMSSQLRecordset::Create(CKRTable* table, CKRFilterInfo* filter, long offset, int count, KRString order) {
  CKRMSSQLTable* mssql = AsMSSQLTable(table);
  Bind(mssql);
  if (!order.empty()) {
    // The server refuses a negative offset and an empty FETCH; an empty
    // window needs no statement.
    if (offset < 0)
      throw CKRMSSQLException(KRFormat(u"The window cannot start at row %d: the offset is negative.",
                                       static_cast<int64_t>(offset)),
                              0);
    if (count < 1) {
      OpenEmptyWindow();
      return;
    }
  }
  const KRString schema = kr::EscapeIdentifier(SchemaOrDbo());
  const KRString name = kr::EscapeIdentifier(mssql->GetTableName());
  const KRString fields = getFieldsString(mssql);
  KRString statement = KRFormat(u"SELECT %s FROM [%s].[%s]", fields, schema, name);
  KRString where;
  if (HasConditions(filter)) {
    where = KRFormat(u" WHERE %s", filter->BuildQuery());
    statement += where;
  }
  if (filter != nullptr && filter->GetUseSQLQuery() != 0 && !filter->GetSQLQuery().empty())
    statement = filter->GetSQLQuery();
  const int64_t generation = kr::LeadingInt(m_pConnection->GetDBMSVersion());
  // Added in 64 bits, so a large offset plus the count does not overflow a 32-bit long. Offset 20
  // and count 10 give 30: the numbered form keeps rows 21 to 30, and the nested form starts from
  // the first 30 rows.
  const int64_t last = static_cast<int64_t>(offset) + count;
  if (!order.empty()) {
    // OFFSET and FETCH exist from SQL Server 2012 on. A generation of 0 is treated like a new
    // server and takes this form too.
    if (generation == 0 || generation > 2011) {
      statement += KRFormat(u" ORDER BY %s ASC", order);
      statement += KRFormat(u" OFFSET %d ROWS FETCH NEXT %d ROWS ONLY", static_cast<int64_t>(offset), count);
    } else if (generation >= 2005) {
      // Rows numbered in the order: a last window that reaches past the end
      // holds only the rows left (the nested TOP form would repeat rows of
      // the window before it). The number comes after the table's columns.
      statement = KRFormat(u"SELECT %s FROM (SELECT *, ROW_NUMBER() OVER (ORDER BY %s ASC) AS [kr_row] FROM [%s].[%s]%s) "
                           u"AS [t1] WHERE [kr_row] > %d AND [kr_row] <= %d ORDER BY [kr_row]",
                           fields, order, schema, name, where, static_cast<int64_t>(offset), last);
    } else {
      // The 2000 generation has no row numbers: the middle TOP takes at most
      // the rows after the offset, so a last window repeats no rows.
      const int64_t rows = CountTableRows(schema, name);
      // With 25 rows, offset 20 and count 10, left is 5. The inner TOP 30 yields all 25 rows, the
      // reversed middle TOP takes the last 5, and the outer ORDER BY turns them round again. A
      // middle TOP of 10 would bring back rows 16 to 20.
      const int64_t left = rows - static_cast<int64_t>(offset);
      // The window starts at or behind the end of the table, so there is nothing to fetch.
      if (left < 1) {
        OpenEmptyWindow();
        return;
      }
      statement = KRFormat(u"select %s from ( select top %d * from ( select top %d * from [%s].[%s] ORDER BY %s ASC "
                           u") as [t1] ORDER BY %s DESC )as [t2] %s ORDER BY %s ASC",
                           fields, std::min<int64_t>(count, left), last, schema, name, order, order, where, order);
    }
  }
  // Also closes the count result that CountTableRows may have left open in the same recordset.
  OpenStatement(statement);
  try {
    m_nTotalRows =
        m_pRS->GetState() == kr::ado::adStateClosed ? 0 : static_cast<int32_t>(m_pRS->GetRecordCount());
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  FillColumnCaches(1, 0);
  m_bOpen = 1;
}

void CKRMSSQLRecordset::OpenEmptyWindow() {
  // Rows of an earlier opening must not show through.
  m_bReadingChunk = 0;
  try {
    CloseRecordset();
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  m_nTotalRows = 0;
  FillColumnCaches(0, 0);
  m_bOpen = 1;
}

int64_t CKRMSSQLRecordset::CountTableRows(const KRString& schema, const KRString& name) {
  OpenStatement(KRFormat(u"SELECT COUNT_BIG(*) FROM [%s].[%s]", schema, name));
  try {
    if (m_pRS->GetState() == kr::ado::adStateClosed || m_pRS->IsEOF()) return 0;
    CKRVariant rows = Value2CKR(m_pRS->GetValue(0));
    return rows.IsNull() ? 0 : kr::LeadingInt(rows.GetText());
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

// ---------------------------------------------------------------- chunks

std::vector<int> CKRMSSQLRecordset::TableKey() const {
  // A description of its own: the one the host holds stays valid.
  const std::unique_ptr<CKRMSSQLTableInfo> owned = m_pTable ? m_pTable->BuildTableInfo() : nullptr;
  CKRTableInfo* info = owned.get();
  if (info == nullptr) return {};
  // An index is a key only when each of its columns is a selected column of
  // the table; a unique index also only when none of them holds NULL and it
  // covers every row (no filter): it then tells every row apart.
  auto columnsOf = [&](CKRIndexInfo* index, bool unique) {
    std::vector<int> columns;
    if (unique) {
      auto* mssql = dynamic_cast<CKRMSSQLIndexInfo*>(index);
      if (mssql != nullptr && !kr::Trim(mssql->GetFilter()).empty()) return columns;
    }
    for (CKRIndexFieldInfo* c : index->GetIndexFields()) {
      const KRString name = c ? c->GetFieldName() : KRString();
      CKRFieldInfo* field = info->GetFieldByName(name);
      const int column = m_pTable->GetFieldIndexByName(name);
      if (field == nullptr || column < 0 || field->GetSelected() == 0 || (unique && field->GetNULLable() != 0))
        return std::vector<int>();
      columns.push_back(column);
    }
    return columns;
  };
  if (CKRIndexInfo* primary = info->GetPrimaryKeyIndex()) {
    std::vector<int> columns = columnsOf(primary, false);
    if (!columns.empty()) return columns;
  }
  for (CKRIndexInfo* index : info->GetIndexes()) {
    if (index == nullptr || index->GetPrimaryKey() != 0 || index->GetUnique() == 0) continue;
    std::vector<int> columns = columnsOf(index, true);
    if (!columns.empty()) return columns;
  }
  return {};
}

std::vector<int> CKRMSSQLRecordset::RowKey(const std::vector<CKRVariant>& row) const {
  std::vector<int> key = TableKey();
  // A NULL in the key matches no row by "=" and every NULL row by IS NULL:
  // such a row is found by all its values instead.
  for (int column : key)
    if (static_cast<size_t>(column) >= row.size() || row[column].IsNull()) return {};
  return key;
}

void CKRMSSQLRecordset::DecideChunkKey() {
  m_arrChunkKey.clear();
  for (int column : TableKey()) m_arrChunkKey.push_back({column, 1});
  ReadCollations(ChunkColumns());
  m_bCompositeKey = m_arrChunkKey.size() > 1 ? 1 : 0;
  m_bKeyDecided = 1;
}

namespace {

bool IsCodePageText(const KRString& upperType) { return upperType == u"CHAR" || upperType == u"VARCHAR"; }

// A collation name as the server reports it: letters, digits and "_" only,
// so it can stand in a statement as it is.
bool IsCollationName(const KRString& name) {
  if (name.empty() || name.size() > 128) return false;
  for (char16_t c : name)
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  return true;
}

}  // namespace

std::vector<int> CKRMSSQLRecordset::ChunkColumns() const {
  std::vector<int> columns;
  for (const ChunkColumn& key : m_arrChunkKey) columns.push_back(key.column);
  if (m_nSortColumn >= 0 && m_pTable != nullptr && m_nSortColumn < m_pTable->GetFieldCount())
    columns.push_back(m_nSortColumn);
  return columns;
}

void CKRMSSQLRecordset::ReadCollations(const std::vector<int>& columns) {
  if (m_bCollationsRead) return;
  // Wanted only for a compared column of a code-page type.
  bool wanted = false;
  for (int column : columns) wanted = wanted || IsCodePageText(kr::ToUpper(SQLTypeOf(column)));
  if (!wanted || m_pConnection == nullptr || m_pTable == nullptr) return;
  // Each column's collation and the database's: the continuation literal of
  // a column whose collation differs is converted by the column's own.
  CKRMSSQLRecordsetQuery query;
  query.Create(m_pConnection,
               KRFormat(u"SELECT [COLUMN_NAME], [COLLATION_NAME], CONVERT(nvarchar(128), "
                        u"DATABASEPROPERTYEX(DB_NAME(), 'Collation')) AS [database_collation] FROM "
                        u"INFORMATION_SCHEMA.COLUMNS WHERE [TABLE_SCHEMA] = N'%s' AND [TABLE_NAME] = N'%s' AND "
                        u"[COLLATION_NAME] IS NOT NULL",
                        kr::EscapeLiteral(SchemaOrDbo()), kr::EscapeLiteral(m_pTable->GetTableName())),
               0);
  m_arrKeyCollations.assign(m_pTable->GetFieldCount(), KRString());
  for (int ok = query.MoveFirst(); ok && query.GetEOF() == 0; ok = query.MoveNext()) {
    auto text = [&](int field) {
      CKRVariant* value = query.GetFieldValue(field);
      return value != nullptr && !value->IsNull() && value->GetText() != nullptr ? KRString(value->GetText())
                                                                                  : KRString();
    };
    const int column = m_pTable->GetFieldIndexByName(text(0));
    const KRString collation = text(1);
    if (column < 0 || !IsCollationName(collation) || kr::EqualsNoCase(collation, text(2))) continue;
    m_arrKeyCollations[column] = collation;
  }
  m_bCollationsRead = 1;
}

// The order of the chunk statement: the sort column first when one is set,
// then the key. Chunks continue on that whole order, so every row comes once.
KRString CKRMSSQLRecordset::ChunkOrderBy() const {
  KRString order;
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  const bool sorted = m_nSortColumn >= 0 && m_nSortColumn < count;
  if (sorted)
    order = KRFormat(u"[%s] %s", kr::EscapeIdentifier(FieldName(m_nSortColumn)), m_bSortAscending ? u"ASC" : u"DESC");
  // The key columns carry no direction and so sort ascending, which matches the 1 ChunkCondition
  // gives them.
  for (const ChunkColumn& key : m_arrChunkKey) {
    // SQL Server refuses a column named twice in ORDER BY. With a descending sort on A and a key
    // of A and B the result is "[A] DESC, [B]".
    if (sorted && key.column == m_nSortColumn) continue;
    if (!order.empty()) order += u", ";
    order += u"[" + kr::EscapeIdentifier(FieldName(key.column)) + u"]";
  }
  return order;
}

KRString CKRMSSQLRecordset::KeyLiteral(const CKRVariant& value, int column) const {
  const KRString type = kr::ToUpper(SQLTypeOf(column));
  if (value.GetType() == DT_BINARY || type == u"BINARY" || type == u"VARBINARY" || type == u"TIMESTAMP") {
    if (type == u"TIMESTAMP" && value.GetLength() >= 2 && value.GetData()[0] == '0' &&
        (value.GetData()[1] == 'x' || value.GetData()[1] == 'X')) {
      // A timestamp is handed out as its "0x..." text already.
      KRString text = value.GetText() ? KRString(value.GetText()) : KRString();
      bool hex = text.size() >= 2;
      for (size_t i = 2; i < text.size() && hex; ++i)
        hex = (text[i] >= u'0' && text[i] <= u'9') || (text[i] >= u'a' && text[i] <= u'f') ||
              (text[i] >= u'A' && text[i] <= u'F');
      if (hex) return text;
    }
    CKRVariant copy(value);
    copy.SetType(DT_BINARY);
    return MakeSQLValue(copy, type);
  }
  const KRString text = value.GetText() ? KRString(value.GetText()) : KRString();
  if (value.GetType() == DT_NUMBER && kr::IsNumberText(text)) return kr::Replaced(kr::Trim(text), u",", u".");
  if (type == u"DATETIME" || type == u"SMALLDATETIME") {
    // These two read a plain date text by the session's date format; the
    // style keeps the year first whatever it is.
    return KRFormat(u"CONVERT(%s, '%s', 121)", kr::ToLower(type), kr::EscapeLiteral(text));
  }
  if (IsCodePageText(type) && static_cast<size_t>(column) < m_arrKeyCollations.size() &&
      !m_arrKeyCollations[column].empty()) {
    // A plain literal is read in the database's code page, where characters
    // of the column's code page become "?": the Unicode text is converted by
    // the column's collation instead.
    CKRField* field = FieldAt(column);
    const int32_t length = field != nullptr ? field->GetFieldInfo()->GetSQLLength() : 0;
    const KRString size = length > 0 && length <= 8000 ? KRFormat(u"%d", length) : KRString(u"MAX");
    return KRFormat(u"CAST(N%s COLLATE %s AS %s(%s))", kr::QuoteLiteral(text), m_arrKeyCollations[column], type, size);
  }
  if (type == u"CHAR" || type == u"VARCHAR" || type == u"TEXT") return kr::QuoteLiteral(text);
  // Unicode literals keep every character of the key.
  return u"N" + kr::QuoteLiteral(text);
}

// Rows after the last one read, in the chunk order: the first column that
// differs decides. NULL sorts first ascending and last descending.
KRString CKRMSSQLRecordset::ChunkCondition() const {
  // No key has been recorded yet: the chunk starts at the top of the order and needs no condition.
  if (m_arrLastKeys.empty()) return KRString();
  struct Part {
    int column;
    int ascending;
  };
  std::vector<Part> parts;
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  const bool sorted = m_nSortColumn >= 0 && m_nSortColumn < count;
  // These parts have to name the same columns in the same order and direction as ChunkOrderBy. A
  // difference would lose or repeat rows between two chunks.
  if (sorted) parts.push_back({m_nSortColumn, m_bSortAscending});
  for (const ChunkColumn& key : m_arrChunkKey)
    if (!sorted || key.column != m_nSortColumn) parts.push_back({key.column, 1});

  KRStringList alternatives;
  KRString equalSoFar;
  // For numeric columns, with A sorted descending and last read as 5 and the key ID last read as
  // 7, the loop and the join give "(([A] < 5 OR [A] IS NULL) OR ([A] = 5 AND [ID] > 7))".
  for (const Part& p : parts) {
    if (p.column < 0 || static_cast<size_t>(p.column) >= m_arrLastKeys.size()) return KRString();
    const CKRVariant& last = m_arrLastKeys[p.column];
    const KRString name = u"[" + kr::EscapeIdentifier(FieldName(p.column)) + u"]";
    KRString after;
    if (last.IsNull()) {
      // Ascending, the non-null values follow NULL. Descending, NULL is the end of this column, so
      // it adds no alternative and only a later column can continue among the NULL rows.
      if (p.ascending) after = name + u" IS NOT NULL";
    } else {
      const KRString literal = KeyLiteral(last, p.column);
      after = p.ascending ? name + u" > " + literal : u"(" + name + u" < " + literal + u" OR " + name + u" IS NULL)";
    }
    if (!after.empty()) alternatives.push_back(equalSoFar.empty() ? after : u"(" + equalSoFar + u" AND " + after + u")");
    // Under the standard NULL rules "= NULL" is not true for a NULL column, so equality with a
    // NULL key needs IS NULL.
    const KRString equal = last.IsNull() ? name + u" IS NULL" : name + u" = " + KeyLiteral(last, p.column);
    equalSoFar = equalSoFar.empty() ? equal : equalSoFar + u" AND " + equal;
  }
  // Nothing comes after the last row read (a descending sort ending in NULL
  // with a single column): no row.
  if (alternatives.empty()) return u"1 = 0";
  if (alternatives.size() == 1) return alternatives.front();
  // Grouped because the caller may put a filter and AND in front; without the parentheses the OR
  // parts would escape the filter.
  return u"(" + kr::Join(alternatives, u" OR ") + u")";
}

void CKRMSSQLRecordset::RecordLastKey() {
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  // Runs for every row of a chunk: the values are kept as read, in place,
  // and converted only when the next chunk is asked for. They are read
  // from the row itself, whatever the edit mode hands out.
  if (m_arrLastRaw.size() != static_cast<size_t>(count)) m_arrLastRaw.assign(count, kr::ado::Variant());
  auto take = [&](int column) {
    if (column >= 0 && column < count) m_arrLastRaw[column] = m_pRS->GetValue(column);
  };
  if (m_nSortColumn >= 0 && m_nSortColumn < count) take(m_nSortColumn);
  for (const ChunkColumn& key : m_arrChunkKey) take(key.column);
  m_bLastRawPending = 1;
}

void CKRMSSQLRecordset::TakeLastKeys() {
  if (!m_bLastRawPending) return;
  m_bLastRawPending = 0;
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  m_arrLastKeys.assign(count, CKRVariant());
  auto take = [&](int column) {
    if (column < 0 || column >= count || static_cast<size_t>(column) >= m_arrLastRaw.size()) return;
    ReadKind kind = static_cast<size_t>(column) < m_arrReadKinds.size() ? m_arrReadKinds[column]
                                                                         : ReadKindOf(m_pTable->GetField(column));
    ConvertValue(m_arrLastRaw[column], kind, m_arrLastKeys[column]);
  };
  if (m_nSortColumn >= 0 && m_nSortColumn < count) take(m_nSortColumn);
  for (const ChunkColumn& key : m_arrChunkKey) take(key.column);
}

void CKRMSSQLRecordset::ChunkRowReached() {
  if (!m_bReadingChunk) return;
  if (m_pRS->GetState() == kr::ado::adStateClosed || m_pRS->IsEOF()) {
    m_bChunkEnded = 1;
    return;
  }
  // The continuation follows the furthest row read, so going back and forth
  // inside a chunk neither repeats nor skips rows.
  if (m_nRowInChunk < m_nChunkRowsSeen) return;
  RecordLastKey();
  m_nChunkRowsSeen = m_nRowInChunk + 1;
}

int CKRMSSQLRecordset::GetNextRecordset(CKRTable* table, CKRFilterInfo* filter, int chunked) {
  CKRMSSQLTable* mssql = AsMSSQLTable(table);
  if (mssql == nullptr) return 0;
  m_pTable = mssql;
  if (m_pConnection == nullptr) Bind(mssql);
  m_nRowInChunk = 0;
  if (!m_pRS) return 0;
  if (m_nChunkSize == 0) m_nChunkSize = 1;  // "top 0" would never move on

  const KRString schema = kr::EscapeIdentifier(SchemaOrDbo());
  const KRString name = kr::EscapeIdentifier(mssql->GetTableName());
  const KRString fields = getFieldsString(mssql);
  KRString statement = KRFormat(u"SELECT %s FROM [%s].[%s]", fields, schema, name);
  if (UsesOwnStatement(filter)) return 0;  // its rows were opened by the preparation
  const KRString filterText = HasConditions(filter) ? filter->BuildQuery() : KRString();
  const KRString where = filterText.empty() ? KRString() : KRFormat(u" WHERE %s", filterText);
  statement += where;
  const int count = mssql->GetFieldCount();
  if (m_nSortColumn >= 0 && m_nSortColumn < count)
    statement += KRFormat(u" ORDER BY [%s] %s", kr::EscapeIdentifier(mssql->GetFieldName(m_nSortColumn)),
                          m_bSortAscending ? u"ASC" : u"DESC");

  if (chunked && !m_bKeyDecided) {
    try {
      DecideChunkKey();
    } catch (const CKRException&) {
      throw;
    } catch (...) {
      // The key stays undecided; the next chunked call tries again.
      m_arrChunkKey.clear();
    }
  }
  const bool keyed = chunked && m_bKeyDecided && !m_arrChunkKey.empty();
  if (keyed && m_bReadingChunk && !m_bChunkCountKnown && m_bChunkEnded && m_nChunkRowsSeen < m_nChunkSize) {
    // A streamed chunk read to its end held fewer rows than asked: it was
    // the last one, and nothing follows it.
    OpenEmptyWindow();
    return 0;
  }
  if (keyed) {
    TakeLastKeys();
    // Read when the key was decided, unless the cursor was bound anew since.
    ReadCollations(ChunkColumns());
    const KRString cond = ChunkCondition();
    KRString clause;
    // The filter may join its conditions with OR: it is grouped before the
    // continuation is added.
    if (!cond.empty() && where.empty()) clause = KRFormat(u" WHERE %s ", cond);
    else if (!cond.empty()) clause = KRFormat(u" WHERE (%s) AND %s ", filterText, cond);
    else if (!where.empty()) clause = KRFormat(u" %s ", where);
    const KRString tail = KRFormat(u" %s ORDER BY %s ", clause, ChunkOrderBy());
    statement = KRFormat(u"select top %d %s from [%s].[%s] %s", m_nChunkSize, fields, schema, name, tail);
  }
  OpenStatement(statement);
  FillColumnCaches(1, 0);
  m_bOpen = 1;
  int64_t opened = 0;
  try {
    // A statement without a result leaves the recordset closed: no rows.
    if (m_pRS->GetState() != kr::ado::adStateClosed) opened = m_pRS->GetRecordCount();
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  if (!chunked) {
    m_nTotalRows = static_cast<int32_t>(opened);
    return 0;
  }
  // Without a key every call would open the whole table again: it is the
  // one and last chunk.
  if (!keyed) return 0;
  bool atEnd = true;
  try {
    atEnd = m_pRS->GetState() == kr::ado::adStateClosed || m_pRS->IsEOF();
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  m_bReadingChunk = 1;
  m_bChunkCountKnown = opened >= 0 ? 1 : 0;
  m_bChunkEnded = 0;
  m_nChunkRowsSeen = 0;
  ChunkRowReached();
  if (atEnd) return 0;
  // A streamed chunk does not know its count: another chunk may follow,
  // and the walk ends on a short or empty one.
  if (opened < 0) return 1;
  return opened >= static_cast<int64_t>(m_nChunkSize) ? 1 : 0;
}

// ---------------------------------------------------------------- navigation

int CKRMSSQLRecordset::MoveNext() {
  if (m_nEditMode == 1 || m_bOpen == 0) return 0;
  try {
    if (m_pRS->GetState() == kr::ado::adStateClosed || m_pRS->IsEOF()) return 0;
    if (m_pRS->MoveNext() != kr::ado::S_OK) return 0;
    m_nRowInChunk += 1;
    ChunkRowReached();
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  return 1;
}

int CKRMSSQLRecordset::MoveFirst() {
  if (!m_pRS || m_pRS->GetState() == kr::ado::adStateClosed) return 0;
  try {
    if (m_pRS->MoveFirst() != kr::ado::S_OK) return 0;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  m_nRowInChunk = 0;
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  FillReadKinds();
  m_arrNewValues.assign(count, CKRVariant());
  m_arrOldValues.assign(count, CKRVariant());
  m_arrSQLTypes.resize(count);
  m_arrDataTypes.resize(count, DT_UNDEFINED);
  for (int i = 0; i < count; ++i) {
    m_arrSQLTypes[i] = m_pTable->GetField(i)->GetSQLType();
    if (CKRVariant* value = GetFieldValue(i)) m_arrNewValues[i] = *value;
    m_arrOldValues[i] = m_arrNewValues[i];
    m_arrDataTypes[i] = m_arrNewValues[i].GetType();
  }
  return 1;
}

void CKRMSSQLRecordset::ReadCurrentRow() {
  // A failed opening leaves the caches empty while the table still has its fields, so the smaller
  // count keeps both indexes in range.
  const int count = static_cast<int>(std::min<size_t>(m_arrNewValues.size(), m_pTable ? m_pTable->GetFieldCount() : 0));
  for (int i = 0; i < count; ++i) {
    if (CKRVariant* value = GetFieldValue(i)) m_arrNewValues[i] = *value;
    m_arrOldValues[i] = m_arrNewValues[i];
  }
}

int CKRMSSQLRecordset::MovePrev() {
  if (m_nEditMode == 1 || m_bOpen == 0) return 0;
  try {
    if (m_pRS->GetState() == kr::ado::adStateClosed || m_pRS->IsBOF()) return 0;
    if (m_pRS->MovePrevious() != kr::ado::S_OK) return 0;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  if (m_nRowInChunk > 0) m_nRowInChunk -= 1;
  ReadCurrentRow();
  return 1;
}

int CKRMSSQLRecordset::MoveOffset(long rows) {
  try {
    if (m_pRS->GetState() == kr::ado::adStateClosed) return 0;
    if (m_pRS->Move(rows) != kr::ado::S_OK) return 0;
    m_nRowInChunk = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(m_nRowInChunk) + rows));
    // Rows passed over are not read: the end reached by a jump does not
    // prove the chunk was short.
    if (!m_pRS->IsEOF()) ChunkRowReached();
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  ReadCurrentRow();
  return 1;
}

int CKRMSSQLRecordset::GetEOF() {
  try {
    if (!m_pRS || m_pRS->GetState() == kr::ado::adStateClosed) return 1;
    return m_pRS->IsEOF() ? 1 : 0;
  } catch (...) {
    // An error counts as the end, so a loop that waits for GetEOF stops instead of running on with
    // a broken cursor.
    return 1;
  }
}

void CKRMSSQLRecordset::Reset() {
  if (m_bReopenByRewind) {
    try {
      if (m_pRS->GetState() != kr::ado::adStateClosed) m_pRS->MoveFirst();
      return;
    } catch (const ComError& e) {
      // Streamed rows cannot go back once moved: they are read again.
      if (e.Error() != kr::ado::adErrFeatureNotAvailable || m_pTable == nullptr)
        throw CKRMSSQLException::FromDescription(e);
    }
    Create(m_pTable, 1);
    return;
  }
  if (m_pTable != nullptr) Create(m_pTable, 0);
}

int CKRMSSQLRecordset::SetSort(KRString column, int ascending) {
  if (m_pTable == nullptr) return 0;
  m_nSortColumn = m_pTable->GetFieldIndexByName(column);
  if (m_nSortColumn < 0) {
    // With -1 the statements leave the sort out. The direction set earlier is kept.
    m_nSortColumn = -1;
    return 0;
  }
  m_bSortAscending = ascending;
  if (m_pConnection != nullptr) Create(m_pTable, 1);
  return 1;
}

int CKRMSSQLRecordset::SetSort(int column, int ascending) {
  // Stored before it is checked: the statements compare it with the field count themselves, so an
  // index out of range means no sort.
  m_nSortColumn = column;
  // The direction is kept also before the cursor is bound.
  m_bSortAscending = ascending;
  if (m_pConnection == nullptr) return 1;
  if (m_pTable != nullptr && column >= 0 && column < m_pTable->GetFieldCount()) {
    Create(m_pTable, 1);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- values

CKRVariant CKRMSSQLRecordset::Value2CKR(kr::ado::Variant value) {
  using namespace kr::ado;
  CKRVariant result;
  switch (value.vt()) {
    case VT_R4:
    case VT_R8: {
      // The shortest text that reads back as the same number: six fixed
      // decimals would turn 1e-10 into 0.
      std::string text = value.vt() == VT_R4 ? kr::FloatToShortest(value.AsFloat()) : kr::DoubleToShortest(value.AsDouble());
      result.SetText(text.c_str(), DT_NUMBER);
      return result;
    }
    case VT_CY: {
      value.ChangeTypeToText();
      result.SetText(value.Text().c_str(), DT_NUMBER);
      return result;
    }
    case VT_BSTR: {
      // The most common value, built without an intermediate copy.
      const KRString& text = value.Text();
      if (!result.SetData(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size() * 2),
                          DT_STRING))
        throw kr::MemoryException();
      result.SetCharSet(CS_UNICODE);
      return result;
    }
    case VT_DATE: {
      // A date-time read as a date value keeps its milliseconds (DATETIME
      // counts in 1/300 s): a row is found again by its exact value.
      DateParts parts;
      if (!DateToParts(value.DateValue(), parts)) return kr::ValueToVariant(std::move(value));
      KRString text = KRFormat(u"%04d-%02d-%02d %02d:%02d:%02d", parts.year, parts.month, parts.day, parts.hour,
                               parts.minute, parts.second);
      if (parts.nanosecond != 0) text += KRFormat(u".%03d", parts.nanosecond / 1000000);
      result.SetText(kr::ToAscii(text).c_str(), DT_DATETIME);
      return result;
    }
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8: case VT_ERROR: case VT_BOOL:
    case VT_DECIMAL: case VT_ARRAY: case VT_ARRAY | VT_UI1:
      return kr::ValueToVariant(std::move(value));
    default:
      result.SetText(static_cast<const char16_t*>(nullptr), DT_STRING);
      return result;
  }
}

void CKRMSSQLRecordset::ExtractAndAssignTimestampValue(const kr::ado::Variant& value, CKRVariant& out) {
  if (value.IsNull() || value.IsEmpty()) {
    out = CKRVariant();
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text = "0x";
  // Each byte gives two digits, the high half first, so 31 becomes "1f" and 0 becomes "00". The
  // eight bytes of a row version make 18 characters with the prefix.
  for (uint8_t byte : value.Bytes()) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  out = CKRVariant();
  out.SetText(text.c_str(), DT_BINARY);
}

CKRMSSQLRecordset::ReadKind CKRMSSQLRecordset::ReadKindOf(CKRField* field) const {
  ReadKind kind;
  CKRFieldInfo* info = field->GetFieldInfo();
  const KRString type = info->GetSQLType();
  kind.type = info->GetDataType();
  kind.timestamp = TypeIs(type, u"timestamp");
  // The whole name has to match: datetime2 does not, so its fraction stays as the server wrote it.
  kind.datetime = TypeIs(type, u"datetime");
  return kind;
}

void CKRMSSQLRecordset::FillReadKinds() {
  const int count = m_pTable ? m_pTable->GetFieldCount() : 0;
  m_arrReadKinds.clear();
  for (int i = 0; i < count; ++i) m_arrReadKinds.push_back(ReadKindOf(m_pTable->GetField(i)));
}

CKRVariant* CKRMSSQLRecordset::GetFieldValue(int column) {
  if (m_nEditMode == 3) return nullptr;
  // Taken from the opening's cache: this runs for every value read.
  ReadKind kind;
  if (column >= 0 && static_cast<size_t>(column) < m_arrReadKinds.size() && m_pTable != nullptr) {
    kind = m_arrReadKinds[column];
  } else {
    CKRField* field = FieldAt(column);
    if (field == nullptr) return nullptr;
    kind = ReadKindOf(field);
  }
  try {
    const bool closed = !m_pRS || m_pRS->GetState() == kr::ado::adStateClosed;
    if (m_nEditMode == 1 || m_nEditMode == 2 || m_nEditMode == 4 || closed || m_pRS->IsEOF() || m_pRS->IsBOF()) {
      m_vValue = CKRVariant();
    } else {
      ConvertValue(m_pRS->GetValue(column), kind, m_vValue);
      return &m_vValue;
    }
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromFallback(e);
  }
  // A row version stays the binary text it was made into.
  if (!kind.timestamp) m_vValue.SetType(kind.type);
  return &m_vValue;
}

void CKRMSSQLRecordset::ConvertValue(kr::ado::Variant raw, const ReadKind& kind, CKRVariant& out) {
  if (kind.timestamp) {
    // A row version stays the binary text it was made into.
    ExtractAndAssignTimestampValue(raw, out);
    return;
  }
  out = Value2CKR(std::move(raw));
  if (kind.datetime && !out.IsNull()) {
    // A whole second is handed out without its ".000".
    KRString text = out.GetText();
    size_t stop = text.find(u'.');
    if (stop != KRString::npos && stop > 0 && text.find(u':', stop) == KRString::npos &&
        text.substr(stop + 1) == u"000") {
      text.erase(stop);
      out.SetText(text.c_str(), DT_DATETIME);
    }
  }
  out.SetType(kind.type);
}

CKRVariant* CKRMSSQLRecordset::GetFieldValue(KRString column) {
  // Reading by name has no column index and so no read kind: the value keeps the type Value2CKR
  // gave it, a row version is not made into "0x" text and a datetime keeps its ".000".
  if (m_nEditMode == 3) return nullptr;
  try {
    const bool closed = !m_pRS || m_pRS->GetState() == kr::ado::adStateClosed;
    if (m_nEditMode == 1 || m_nEditMode == 2 || m_nEditMode == 4 || closed || m_pRS->IsEOF() || m_pRS->IsBOF())
      m_vValue = CKRVariant();
    else
      m_vValue = Value2CKR(m_pRS->GetValue(column));
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  return &m_vValue;
}

// ---------------------------------------------------------------- simple answers

int CKRMSSQLRecordset::ReservedOperation() { return 0; }

// The total of the last opening that set one; keyed chunks and the plain table opening do not
// change it.
long CKRMSSQLRecordset::GetRecordCount() { return m_nTotalRows; }

int CKRMSSQLRecordset::GetFieldCount() { return static_cast<int>(m_nFieldCount); }

// Counts the columns of the open result, while GetFieldCount gives those of the table at the last
// filling of the caches. After a row count this is 1, whatever the table holds.
int CKRMSSQLRecordset::GetFieldCountInQuery() {
  try {
    if (!m_pRS || m_pRS->GetState() == kr::ado::adStateClosed) return 0;
    return m_pRS->GetFieldCount();
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

int CKRMSSQLRecordset::IsEditMode() { return m_nEditMode != 0 ? 1 : 0; }

CKRDatabaseConnection* CKRMSSQLRecordset::GetDatabaseConnection() { return m_pConnection; }

CKRTableSet* CKRMSSQLRecordset::GetTableSet() { return m_pTable ? m_pTable->GetTableSet() : nullptr; }

CKRTable* CKRMSSQLRecordset::GetTable() { return m_pTable; }

// A size of 0 becomes 1 at the next GetNextRecordset. Set it between chunks: MoveNext compares
// against it, and a change in the middle moves the row where the key is recorded.
void CKRMSSQLRecordset::SetQuantizationParameters(unsigned size) { m_nChunkSize = size; }

int CKRMSSQLRecordset::GetHaveGeometry() { return m_bHaveGeometry; }

KR_FACTORY_PAIR(GetDBRecordSet, FreeDBRecordSet, CKRRecordset, CKRMSSQLRecordset)
