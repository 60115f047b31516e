#include "connection/KRMSSQLCommand.h"

#include "frame/KRMSSQLException.h"

using kr::ado::ComError;

void CKRMSSQLCommand::Create(CKRMSSQLDatabaseConnection* connection) {
  m_pDBConnection = connection;
  m_pConnection = connection ? connection->GetMSSQL() : kr::ado::ConnectionPtr();
}

unsigned long CKRMSSQLCommand::ExecuteSQL(KRString statement) {
  try {
    m_pRS = m_pConnection->Execute(statement, 0);
  } catch (const ComError&) {
    return 0;
  }
  // A statement that returns no rows leaves a closed recordset: nothing to count.
  if (!m_pRS || m_pRS->GetState() == kr::ado::adStateClosed) return 0;
  // A failure while counting is no count of 0: it leaves as the library's
  // exception, with the provider's description.
  try {
    int64_t count = m_pRS->GetRecordCount();
    if (count != -1) return static_cast<unsigned long>(count);
    if (m_pRS->MoveFirst() != kr::ado::S_OK) return 0;
    unsigned long walked = 0;
    while (!m_pRS->IsEOF()) {
      m_pRS->MoveNext();
      ++walked;
    }
    return walked;
  } catch (const ComError& e) {
    throw CKRMSSQLException::FromDescription(e);
  }
}

void CKRMSSQLCommand::ExecuteSQL(KRString, CKRRecordsetQuery*, int) {}
