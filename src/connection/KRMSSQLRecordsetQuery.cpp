/*
 * Runs one statement on a connection it does not own and walks the resulting ADO rows. Create
 * binds the connection and the text, closes the rows of an earlier run, opens the new ones and
 * then marks the object opened; moves, counts and value reads look at that mark before they touch
 * the recordset. A value is converted on reading and kept in m_pValue, from which the caller gets
 * a plain pointer. ADO errors leave as CKRMSSQLException, except in CloseRows and GetRecordCount,
 * which swallow them.
 */
#include "connection/KRMSSQLRecordsetQuery.h"

#include "connection/KRDatabaseConnectionInfo.h"
#include "connection/KRValueConversion.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"

using kr::ado::ComError;

CLogTrace CKRMSSQLRecordsetQuery::m_uLog(KRString(), KRString(), 0, 1);

CKRMSSQLRecordsetQuery::CKRMSSQLRecordsetQuery() {
  // An object that cannot be created stays empty and reports E_POINTER at its first use.
  try {
    m_pRS = kr::ado::CreateRecordset();
    m_pCmd = kr::ado::CreateCommand();
  } catch (...) {
  }
}

// m_pValue is left out: the copy starts with no value of its own, and pointers handed out by the
// source stay with the source. m_nPos is copied as a number and from then on counts the moves made
// through its own object.
CKRMSSQLRecordsetQuery::CKRMSSQLRecordsetQuery(const CKRMSSQLRecordsetQuery& other)
    : CKRRecordsetQuery(other),
      m_pConnection(other.m_pConnection),
      m_pRS(other.m_pRS),
      m_pCmd(other.m_pCmd),
      m_nFieldCount(other.m_nFieldCount),
      m_bOpened(other.m_bOpened),
      m_sSQL(other.m_sSQL),
      m_nPos(other.m_nPos) {}

CKRMSSQLRecordsetQuery& CKRMSSQLRecordsetQuery::operator=(const CKRMSSQLRecordsetQuery& other) {
  if (this != &other) {
    m_pConnection = other.m_pConnection;
    m_pRS = other.m_pRS;
    m_pCmd = other.m_pCmd;
    m_nFieldCount = other.m_nFieldCount;
    m_bOpened = other.m_bOpened;
    // The held value belonged to the old rows; a pointer obtained from GetFieldValue before the
    // assignment is dangling after this.
    m_pValue.reset();
    m_sSQL = other.m_sSQL;
    m_nPos = other.m_nPos;
  }
  return *this;
}

CKRMSSQLRecordsetQuery::~CKRMSSQLRecordsetQuery() = default;

// Keeps the raw pointer without taking ownership, so the connection must outlive every later call
// that runs a statement. ClearFilter relies on both members to run the statement again.
void CKRMSSQLRecordsetQuery::Bind(CKRMSSQLDatabaseConnection* connection, KRString statement) {
  // Without a connection there is nothing to run the statement on.
  if (connection == nullptr) throw CKRMSSQLException();
  m_pConnection = connection;
  m_sSQL = std::move(statement);
}

// ADO refuses to open a recordset that is already open, or to change its cursor location while
// open, so both Create overloads call this before they set the cursor up.
void CKRMSSQLRecordsetQuery::CloseRows() {
  try {
    if (m_pRS->GetState() != kr::ado::adStateClosed) m_pRS->Close();
  } catch (const ComError&) {
    // Closing the earlier rows is best effort.
  }
}

// Execute hands back a recordset of its own, which replaces m_pRS; copies of this object made
// earlier keep the previous one.
void CKRMSSQLRecordsetQuery::RunProcedure() {
  kr::ado::ConnectionPtr connection = m_pConnection->GetMSSQL();
  m_pCmd->SetActiveConnection(connection);
  m_pCmd->SetCommandText(m_sSQL);
  m_pCmd->SetCommandType(kr::ado::adCmdStoredProc);
  // The recordset that Execute makes takes its cursor location from the connection, not from the
  // settings Create put on the old m_pRS. It has to be set before Execute for the rows to be
  // client-side.
  connection->SetCursorLocation(kr::ado::adUseClient);
  m_pRS = m_pCmd->Execute(kr::ado::adCmdText);
}

void CKRMSSQLRecordsetQuery::Create(CKRMSSQLDatabaseConnection* connection, KRString statement, cadoOpenEnum mode) {
  Bind(connection, std::move(statement));
  CloseRows();
  try {
    m_pRS->SetCursorType(kr::ado::adOpenStatic);
    m_pRS->SetCursorLocation(kr::ado::adUseClient);
    switch (mode) {
      case cadoOpenStatement:
      case cadoOpenQuery: {
        // With no database in the settings the connection stays in the
        // server's default one: "USE []" would be refused.
        CKRDatabaseConnectionInfo* settings = m_pConnection->GetDatabaseConnectionInfo();
        KRString database = settings ? settings->GetDatabaseName() : KRString();
        if (!database.empty())
          m_pConnection->RunSQL(KRFormat(u"USE [%s];", kr::EscapeIdentifier(database)));
        // Must follow the USE above, because unqualified names in the statement are resolved in
        // the connection's current database.
        m_pRS->Open(m_sSQL, m_pConnection->GetMSSQL(), kr::ado::adOpenStatic, kr::ado::adLockOptimistic,
                    kr::ado::adCmdUnknown);
        break;
      }
      // With adCmdTable the text is a bare table name, for which ADO makes the query itself.
      case cadoOpenTable:
        m_pRS->Open(m_sSQL, m_pConnection->GetMSSQL(), kr::ado::adOpenKeyset, kr::ado::adLockOptimistic,
                    kr::ado::adCmdTable);
        break;
      case cadoOpenProcedure:
        RunProcedure();
        break;
      // An unknown mode raises nothing and opens nothing, yet the earlier rows are already closed
      // by now.
      default:
        return;
    }
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  m_bOpened = 1;
}

// Chooses by substrings of the upper-cased text, and SELECT is tested before EXEC. So "exec
// sp_selectall" is opened as text, because "SP_SELECTALL" contains SELECT, while "exec sp_list"
// goes to RunProcedure. Unlike the overload with a mode, this one does not switch the database.
void CKRMSSQLRecordsetQuery::Create(CKRMSSQLDatabaseConnection* connection, KRString statement, int) {
  Bind(connection, std::move(statement));
  CloseRows();
  try {
    m_pRS->SetCursorType(kr::ado::adOpenStatic);
    m_pRS->SetCursorLocation(kr::ado::adUseClient);
    KRString upper = kr::ToUpper(m_sSQL);
    if (kr::Contains(upper, u"SELECT"))
      m_pRS->Open(m_sSQL, m_pConnection->GetMSSQL(), kr::ado::adOpenKeyset, kr::ado::adLockOptimistic,
                  kr::ado::adCmdText);
    else if (kr::Contains(upper, u"EXEC"))
      RunProcedure();
    else
      m_pRS->Open(m_sSQL, m_pConnection->GetMSSQL(), kr::ado::adOpenStatic, kr::ado::adLockOptimistic,
                  kr::ado::adCmdUnknown);
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  m_bOpened = 1;
}

// A statement that returned no rows leaves its recordset closed; it then
// stands at both ends and has no fields.
bool CKRMSSQLRecordsetQuery::RowsClosed() { return m_pRS->GetState() == kr::ado::adStateClosed; }

int CKRMSSQLRecordsetQuery::GetBOF() {
  if (!m_bOpened) return 1;
  try {
    // RowsClosed must be asked first: ADO raises an error when a closed recordset is asked for BOF
    // or EOF.
    return RowsClosed() || m_pRS->IsBOF() ? 1 : 0;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

int CKRMSSQLRecordsetQuery::GetEOF() {
  if (!m_bOpened) return 1;
  try {
    return RowsClosed() || m_pRS->IsEOF() ? 1 : 0;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

// Restarts the position at 1, so m_nPos is one-based. It returns 0 when nothing was opened or the
// statement gave no rows object to walk.
int CKRMSSQLRecordsetQuery::MoveFirst() {
  try {
    if (!m_bOpened || RowsClosed()) return 0;
    if (m_pRS->IsBOF() && m_pRS->IsEOF()) {
      // An empty result: nothing to move to, yet the walk may start.
      m_nPos = 1;
      return 1;
    }
    kr::ado::HRESULT hr = m_pRS->MoveFirst();
    m_nPos = 1;
    return hr == kr::ado::S_OK ? 1 : 0;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

// The step from the last row onto the end still counts as a move. With three rows, starting on the
// first, three calls return 1 and leave m_nPos at 4; the fourth finds the end and returns 0.
int CKRMSSQLRecordsetQuery::MoveNext() {
  if (!m_bOpened || GetEOF()) return 0;
  try {
    kr::ado::HRESULT hr = m_pRS->MoveNext();
    ++m_nPos;
    return hr == kr::ado::S_OK ? 1 : 0;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

// Mirrors MoveNext: stepping back from the first row returns 1 and lands before it, with m_nPos at
// 0 if it was 1; the next call returns 0.
int CKRMSSQLRecordsetQuery::MovePrev() {
  if (!m_bOpened || GetBOF()) return 0;
  try {
    kr::ado::HRESULT hr = m_pRS->MovePrevious();
    --m_nPos;
    return hr == kr::ado::S_OK ? 1 : 0;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

// The count is relative to the current row but is checked against the whole number of rows. On row
// 8 of 10, a count of 5 passes the check, moves three times to the end, stops there and returns 1.
// A count of 11 returns 0, and zero or a negative count moves nothing and returns 1.
int CKRMSSQLRecordsetQuery::MoveOffset(long count) {
  if (count > GetRecordCount()) return 0;
  if (GetEOF()) return 1;
  for (long i = 0; i < count; ++i) {
    if (GetEOF()) break;
    if (MoveNext() == 0) return 0;
  }
  return 1;
}

long CKRMSSQLRecordsetQuery::GetRecordCount() {
  if (!m_bOpened) return 0;
  try {
    int64_t count = m_pRS->GetRecordCount();
    // ADO answers -1 when the number of rows cannot be determined.
    if (count != -1) return static_cast<long>(count);
    // The provider does not know: count by walking, which leaves the rows at the end.
    if (m_pRS->IsEOF()) return 0;
    // Go back to the start so that rows before the current one are counted too.
    if (m_pRS->MoveFirst() != kr::ado::S_OK) return 0;
    long walked = 0;
    while (!m_pRS->IsEOF()) {
      m_pRS->MoveNext();
      ++walked;
    }
    return walked;
  } catch (const ComError&) {
    return 0;
  }
}

int CKRMSSQLRecordsetQuery::GetFieldCount() {
  if (!m_bOpened) return 0;
  try {
    m_nFieldCount = RowsClosed() ? 0 : m_pRS->GetFieldCount();
    return m_nFieldCount;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

// The new value replaces the previous one, so a caller that needs two columns at once must copy
// the first before reading the second.
CKRVariant* CKRMSSQLRecordsetQuery::TakeValue(const kr::ado::Variant& value) {
  m_pValue = std::make_unique<CKRVariant>(Value2CKR(value));
  return m_pValue.get();
}

CKRVariant* CKRMSSQLRecordsetQuery::GetFieldValue(int index) {
  // Dropped before the end test, so an earlier pointer is invalid even when this call returns
  // null.
  m_pValue.reset();
  if (GetEOF()) return nullptr;
  try {
    return TakeValue(m_pRS->GetValue(index));
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

CKRVariant* CKRMSSQLRecordsetQuery::GetFieldValue(const KRString& name) {
  m_pValue.reset();
  if (GetEOF()) return nullptr;
  try {
    return TakeValue(m_pRS->GetValue(name));
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

// ADO holds one filter at a time, so this replaces an earlier one instead of narrowing it.
int CKRMSSQLRecordsetQuery::SetFilter(KRString filter) {
  try {
    m_pRS->SetFilter(filter);
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
  return 1;
}

// The value is escaped because it stands between single quotes; the column name goes in as given,
// so it must already be in the form ADO's filter syntax accepts.
int CKRMSSQLRecordsetQuery::SetFilter(KRString column, KRString value) {
  return SetFilter(column + u"= '" + kr::EscapeLiteral(value) + u"'");
}

int CKRMSSQLRecordsetQuery::ClearFilter() {
  // The 0 is an int and therefore selects the overload that decides by the text, whatever mode the
  // rows were first opened with. With no connection bound, Bind throws.
  Create(m_pConnection, m_sSQL, 0);
  return 1;
}

// Gives the bare type name, without length or precision. A type that has no case, VT_BOOL for one,
// yields an empty string, which callers have to expect.
KRString CKRMSSQLRecordsetQuery::GetSQLType(const kr::ado::Variant& value) {
  switch (value.vt()) {
    case kr::ado::VT_EMPTY: return u"BINARY";
    case kr::ado::VT_I2: return u"SMALLINT";
    case kr::ado::VT_I4: return u"INT";
    case kr::ado::VT_R4: return u"FLOAT";
    case kr::ado::VT_R8: return u"DOUBLE";
    case kr::ado::VT_CY: return u"MONEY";
    case kr::ado::VT_DATE: return u"DATE";
    case kr::ado::VT_BSTR: return u"NVARCHAR";
    case kr::ado::VT_DECIMAL: return u"DECIMAL";
    case kr::ado::VT_I8: return u"BIGINT";
    case kr::ado::VT_I1:
    case kr::ado::VT_UI1:
    case kr::ado::VT_UI2:
    case kr::ado::VT_UI4:
    case kr::ado::VT_UI8:
    case kr::ado::VT_INT:
    case kr::ado::VT_UINT: return u"INT";
    default: return {};
  }
}

CKRVariant CKRMSSQLRecordsetQuery::Value2CKR(kr::ado::Variant value) { return kr::ValueToVariant(std::move(value)); }

KR_FACTORY_PAIR(GetDBRecordQuery, FreeDBRecordQuery, CKRRecordsetQuery, CKRMSSQLRecordsetQuery)
