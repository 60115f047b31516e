/*
 * Replaces a function on the server with a stub in two batches, a conditional drop and then a
 * create, over the connection that SetDBConnection must supply first.
 */
#include "views/KRMSSQLFunction.h"

#include "connection/KRDatabaseConnection.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"

void CKRMSSQLFunction::Write() {
  if (m_pConnection == nullptr) throw CKRMSSQLException(u"The function has no connection", 0);
  if (kr::Trim(m_strName).empty()) throw CKRMSSQLException(u"The function has no name", 0);
  const KRString quoted = kr::QuoteIdentifier(m_strName);
  // OBJECT_ID parses a quoted identifier inside its string, so the quoted name is escaped again
  // for the literal, while DROP takes it directly.
  m_pConnection->RunSQL(KRFormat(u"IF  EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'%s') AND xtype in "
                                 u"(N'FN', N'IF', N'TF')) \t\tDROP FUNCTION %s",
                                 kr::EscapeLiteral(quoted), quoted));
  // Sent separately because CREATE FUNCTION must be the first statement of its batch.
  m_pConnection->RunSQL(KRFormat(u"CREATE  FUNCTION %s() RETURNS INT AS BEGIN RETURN NULL END", quoted));
}

void CKRMSSQLFunction::SetDBConnection(CKRDatabaseConnection* connection) {
  // The function object takes over the connection it is given.
  if (m_pConnection != nullptr && m_pConnection != connection) delete m_pConnection;
  m_pConnection = connection;
}

KR_FACTORY_PAIR(GetDBFunction, FreeDBFunction, CKRFunction, CKRMSSQLFunction)
