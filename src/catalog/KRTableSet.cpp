/*
 * Supplies neutral defaults for the optional catalog operations; TruncateTable reports 1 without
 * touching a table.
 */
#include "catalog/KRTableSet.h"

void CKRTableSet::DeleteRecords(KRString /*tableName*/, CKRFilterInfo* /*filter*/) {}

int CKRTableSet::TruncateTable(KRString /*tableName*/) { return 1; }

KRString CKRTableSet::PrepareName(KRString name) { return name; }

KRString CKRTableSet::GetTableSchema() { return {}; }
