/*
 * Stores the shared login settings in section "Common", reads them back, and copies settings
 * between objects. Tag, options and compatibility table are not stored, so they survive only in
 * copies made in memory.
 */
#include "connection/KRDatabaseConnectionInfo.h"

#include "frame/KRModule.h"
#include "model/KRSerializer.h"

void CKRDatabaseConnectionInfo::Serialize(CKRSerializer* serializer) {
  serializer->OpenSection(u"Common", 1);
  serializer->WriteInt(u"DBType", GetDBType());
  serializer->WriteString(u"DatabaseName", m_sDatabaseName, 0);
  serializer->WriteString(u"UserName", m_sUserName, 0);
  // The password alone passes 1 as the last argument; UnSerialize passes the same, and the two
  // must stay matched.
  serializer->WriteString(u"UserPass", m_sUserPass, 1);
  serializer->CloseSection();
}

void CKRDatabaseConnectionInfo::UnSerialize(CKRSerializer* serializer, CKRClassFactory*) {
  // "DBType" is written for the host; the object already knows its own.
  serializer->OpenSection(u"Common", 0);
  m_sDatabaseName = serializer->ReadString(u"DatabaseName", {}, 0);
  m_sUserName = serializer->ReadString(u"UserName", {}, 0);
  m_sUserPass = serializer->ReadString(u"UserPass", {}, 1);
  serializer->CloseSection();
}

CKRDatabaseConnectionInfo& CKRDatabaseConnectionInfo::operator=(const CKRDatabaseConnectionInfo& other) {
  if (this == &other) return *this;
  m_sDatabaseName = other.m_sDatabaseName;
  m_sUserName = other.m_sUserName;
  m_sUserPass = other.m_sUserPass;
  m_nTag = other.m_nTag;
  m_pCompatibility = other.m_pCompatibility;
  // An empty source leaves the target's table selection standing: a target with two options still
  // has two afterwards. The copy constructor, by contrast, copies an empty map too.
  if (!other.m_mapOptions.empty()) m_mapOptions = other.m_mapOptions;
  return *this;
}

void CKRDatabaseConnectionInfo::SaveErrQuery(KRString name, KRString statement) {
  kr::SaveErrQueryFile(name, statement);
}
