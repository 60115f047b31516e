/*
 * Supplies the stored column name and a default database type.
 */
#include "model/KRIndexFieldInfo.h"

KRString CKRIndexFieldInfo::GetFieldName() { return m_strFieldName; }
DBTypes CKRIndexFieldInfo::GetDBType() { return DB_NONE; }
