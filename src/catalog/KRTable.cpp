/*
 * Supplies defaults for tables of systems without change-tracking triggers: the existence test
 * answers 0, and creating or dropping a trigger does nothing.
 */
#include "catalog/KRTable.h"

CKRTable::~CKRTable() = default;

int CKRTable::IsExistTrigger(KRString& /*name*/) { return 0; }

void CKRTable::CreateInsertTrigger(KRString& /*name*/, int /*alter*/) {}

void CKRTable::CreateUpdateTrigger(KRString& /*name*/, int /*alter*/) {}

void CKRTable::CreateDeleteTrigger(KRString& /*name*/, int /*alter*/) {}

void CKRTable::DropTrigger(KRString& /*name*/) {}

int CKRTable::PassThrough(int value) { return value; }
