#include "views/KRMSSQLFunction.h"

#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"

namespace {

// [schema].[name] of a one- or two-part name, each part as written (plain,
// in brackets or in double quotes) and bracketed again.
KRString BracketedObjectName(KRStringView name) {
  KRStringList parts;
  KRString part;
  bool quotedPart = false;  // the part so far was written in brackets or double quotes
  auto finish = [&] {
    KRString plain = quotedPart ? part : kr::Trim(part);
    if (plain.empty()) throw CKRMSSQLException(u"The function name has an empty part", 0);
    parts.push_back(std::move(plain));
    part.clear();
    quotedPart = false;
  };
  size_t i = 0;
  const size_t n = name.size();
  while (i < n) {
    const char16_t c = name[i];
    if ((c == u'[' || c == u'"') && kr::Trim(part).empty() && !quotedPart) {
      // A quoted part: "]]" or "\"\"" inside stands for one mark.
      const char16_t close = c == u'[' ? u']' : u'"';
      part.clear();
      bool closed = false;
      for (++i; i < n; ++i) {
        if (name[i] != close) {
          part.push_back(name[i]);
          continue;
        }
        if (i + 1 < n && name[i + 1] == close) {
          part.push_back(close);
          ++i;
          continue;
        }
        closed = true;
        ++i;
        break;
      }
      if (!closed) throw CKRMSSQLException(u"The function name has an unclosed quote", 0);
      quotedPart = true;
      while (i < n && kr::IsSpace(name[i])) ++i;
      if (i < n && name[i] != u'.') throw CKRMSSQLException(u"The function name has text after a quoted part", 0);
      continue;
    }
    if (c == u'.') {
      finish();
      ++i;
      if (i == n) throw CKRMSSQLException(u"The function name has an empty part", 0);
      continue;
    }
    if (quotedPart) throw CKRMSSQLException(u"The function name has text after a quoted part", 0);
    part.push_back(c);
    ++i;
  }
  finish();
  // A function lives in a schema of the current database: at most schema.name.
  if (parts.size() > 2) throw CKRMSSQLException(u"The function name has more than two parts", 0);
  KRString out;
  for (const KRString& p : parts) out += (out.empty() ? u"" : u".") + kr::QuoteIdentifier(p);
  return out;
}

}  // namespace

void CKRMSSQLFunction::Write() {
  if (m_pConnection == nullptr) throw CKRMSSQLException(u"The function has no connection", 0);
  if (kr::Trim(m_strName).empty()) throw CKRMSSQLException(u"The function has no name", 0);
  auto* connection = dynamic_cast<CKRMSSQLDatabaseConnection*>(m_pConnection);
  if (connection == nullptr) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  const KRString quoted = BracketedObjectName(m_strName);
  // The placeholder only stands in for a missing function: an object of that
  // name (a real function above all) is left as it is.
  {
    CKRMSSQLRecordsetQuery existing;
    existing.Create(connection, KRFormat(u"SELECT OBJECT_ID(N'%s') AS [object_id]", kr::EscapeLiteral(quoted)), 0);
    CKRVariant* id = existing.GetEOF() != 0 ? nullptr : existing.GetFieldValue(0);
    if (id != nullptr && !id->IsNull()) return;
  }
  m_pConnection->RunSQL(KRFormat(u"CREATE FUNCTION %s() RETURNS INT AS BEGIN RETURN NULL END", quoted));
}

void CKRMSSQLFunction::SetDBConnection(CKRDatabaseConnection* connection) {
  // The function object takes over the connection it is given.
  if (m_pConnection != nullptr && m_pConnection != connection) delete m_pConnection;
  m_pConnection = connection;
}

KR_FACTORY_PAIR(GetDBFunction, FreeDBFunction, CKRFunction, CKRMSSQLFunction)
