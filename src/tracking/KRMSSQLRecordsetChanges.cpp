// Reading recorded changes and writing change statements: the change
// operations of the SQL Server table data cursor.

#include "catalog/KRField.h"
#include "catalog/KRMSSQLField.h"
#include "catalog/KRMSSQLTable.h"
#include "connection/KRDatabaseConnectionInfo.h"
#include "data/KRMSSQLRecordset.h"
#include "frame/KRMSSQLException.h"
#include "model/KRFieldInfo.h"
#include "tracking/KRChangeStatements.h"

namespace {

// The current row's columns as the change statements see them.
std::vector<kr::ChangeColumn> RowColumns(CKRMSSQLTable* table, uint32_t count, const KRStringList& types,
                                         std::vector<CKRVariant>& newValues, std::vector<CKRVariant>& oldValues) {
  std::vector<kr::ChangeColumn> columns;
  if (table == nullptr) return columns;
  // The smaller count is the limit, so the index stays within the table's fields even when the
  // cursor counts more columns.
  const int n = std::min<int>(static_cast<int>(count), table->GetFieldCount());
  for (int i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i);
    kr::ChangeColumn c;
    c.name = table->GetFieldName(i);
    CKRField* field = table->GetField(i);
    // The type the cursor has noted for the column wins; the field is asked only when that list is
    // too short.
    c.sqlType = at < types.size() ? types[at] : (field ? field->GetSQLType() : KRString());
    CKRFieldInfo* info = field ? field->GetFieldInfo() : nullptr;
    c.autoIncrement = info != nullptr && info->GetAutoIncrement() != 0;
    // The cast gives null for a missing field as well as for one of another class, and both count
    // as not computed.
    auto* column = dynamic_cast<CKRMSSQLField*>(field);
    c.computed = column != nullptr && column->GetComputed() != 0;
    // These point into the caller's vectors, which must neither be resized nor destroyed while the
    // returned columns are in use.
    c.newValue = at < newValues.size() ? &newValues[at] : nullptr;
    c.oldValue = at < oldValues.size() ? &oldValues[at] : nullptr;
    columns.push_back(std::move(c));
  }
  return columns;
}

}  // namespace

int CKRMSSQLRecordset::GetNextRecordsetHistoryChunk(CKRTable* table, CKRFilterInfo* filter, unsigned count,
                                                    KRString order, KRString excluded) {
  auto* history = dynamic_cast<CKRMSSQLTable*>(table);
  // The cast gives null both for no table and for a table of another class; only the second raises
  // the error.
  if (table != nullptr && history == nullptr) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  Bind(history);
  // Reset before the early return, so that a cursor without a recordset does not keep the counts
  // of an earlier chunk.
  m_nRowInChunk = 0;
  m_nTotalRows = 0;
  if (!m_pRS) return 0;
  // Built before anything is closed: a refused exclusion list leaves the
  // cursor as it was.
  const KRString statement = kr::HistoryChunkQuery(count, getFieldsString(history), history->GetSchema(),
                                                   history->GetTableName(), filter, order, excluded);
  ReleaseCaches();
  OpenStatement(statement);
  bool rows = false;
  try {
    // The state is asked first because ADO raises an error when the record count of a closed
    // recordset is read.
    const bool open = m_pRS->GetState() != kr::ado::adStateClosed;
    m_nTotalRows = open ? static_cast<int32_t>(m_pRS->GetRecordCount()) : 0;
    // Streamed rows do not know their count (-1): the chunk holds rows when
    // it does not open at its end.
    rows = open && (m_nTotalRows > 0 || (m_nTotalRows < 0 && !m_pRS->IsEOF()));
  } catch (const kr::ado::ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  FillColumnCaches(1, 0);
  // An empty chunk leaves the cursor open as well; the return value tells whether rows came.
  m_bOpen = 1;
  return rows ? 1 : 0;
}

// QT_UNUPDATE relies on what the latest QT_UPDATE left behind, so ask for the update of a row
// before its reverse.
KRString CKRMSSQLRecordset::getDiffQuery(QUERY_TYPE kind) {
  switch (kind) {
    case QT_INSERT: return getInsertQuery();
    case QT_UPDATE: return getUpdateQuery();
    case QT_DELETE: return getDeleteQuery();
    case QT_UNUPDATE: return getUnUpdateQuery();
  }
  return KRString();
}

namespace {

kr::ChangeTarget TargetOf(CKRMSSQLDatabaseConnection* connection, CKRMSSQLTable* table) {
  kr::ChangeTarget target;
  CKRDatabaseConnectionInfo* settings = connection ? connection->GetDatabaseConnectionInfo() : nullptr;
  // Without connection settings the database stays empty, and the statements name the table by
  // schema and table alone.
  if (settings != nullptr) target.database = settings->GetDatabaseName();
  if (table != nullptr) {
    target.schema = table->GetSchema();
    target.table = table->GetTableName();
  }
  return target;
}

}  // namespace

KRString CKRMSSQLRecordset::getInsertQuery() {
  if (m_pTable == nullptr) return KRString();
  return kr::ChangeInsertStatement(TargetOf(m_pConnection, m_pTable),
                                   RowColumns(m_pTable, m_nFieldCount, m_arrSQLTypes, m_arrNewValues, m_arrOldValues));
}

KRString CKRMSSQLRecordset::getDeleteQuery() {
  if (m_pTable == nullptr) return KRString();
  return kr::ChangeDeleteStatement(TargetOf(m_pConnection, m_pTable),
                                   RowColumns(m_pTable, m_nFieldCount, m_arrSQLTypes, m_arrNewValues, m_arrOldValues));
}

KRString CKRMSSQLRecordset::getUpdateQuery() {
  // Cleared before the early return, so the answer for an earlier row cannot be taken for this
  // one.
  m_bRowIdentified = 0;
  if (m_pTable == nullptr) return KRString();
  kr::ChangeLiterals literals;
  const KRString statement = kr::ChangeUpdateStatement(
      TargetOf(m_pConnection, m_pTable),
      RowColumns(m_pTable, m_nFieldCount, m_arrSQLTypes, m_arrNewValues, m_arrOldValues), literals);
  // Stored even when the statement is empty, since the literals are filled in that case too. They
  // replace those of the previous update.
  m_arrRowLiterals = std::move(literals.row);
  m_arrValueLiterals = std::move(literals.value);
  m_bRowIdentified = statement.empty() ? 0 : 1;
  return statement;
}

// The values come from the literals of the latest update query; the columns passed along supply
// only names, types and flags. The literals are copied, so the call can be repeated with the same
// result as long as the table and types stay the same.
KRString CKRMSSQLRecordset::getUnUpdateQuery() {
  if (m_pTable == nullptr) return KRString();
  kr::ChangeLiterals literals{m_arrRowLiterals, m_arrValueLiterals};
  return kr::ChangeReverseUpdateStatement(
      TargetOf(m_pConnection, m_pTable),
      RowColumns(m_pTable, m_nFieldCount, m_arrSQLTypes, m_arrNewValues, m_arrOldValues), literals);
}
