/*
 * Gives a view description its neutral answers: column lookups find nothing, and the query stays
 * empty unless a derived class supplies one. Equality is fixed too, so a view differs even from
 * itself.
 */
#include "query/KRQueryInfo.h"

CKRObjectInfo* CKRQueryInfo::Clone(int /*selectedOnly*/) { return new CKRQueryInfo(*this); }
bool CKRQueryInfo::operator==(CKRObjectInfo& /*other*/) { return false; }
bool CKRQueryInfo::operator!=(CKRObjectInfo& /*other*/) { return true; }
CKRFieldInfo* CKRQueryInfo::GetFieldByID(KRString /*id*/) { return nullptr; }
CKRFieldInfo* CKRQueryInfo::GetFieldByName(KRString /*name*/) { return nullptr; }
CKRFieldInfo* CKRQueryInfo::GetFieldBySrcName(KRString /*name*/) { return nullptr; }
KRTypeErrors CKRQueryInfo::GetCorrectAll(int /*onlySelectedColumns*/) { return GetCorrect(); }

// Null and the object itself are ignored, leaving the current settings untouched.
void CKRQueryInfo::Configure(CKRQueryInfo* other) {
  if (other != nullptr && other != this) CopyFrom(other);
}

KRString CKRQueryInfo::BuildQuerySQL() { return KRString(); }
