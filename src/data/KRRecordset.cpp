/*
 * Supplies fallback behaviour for cursors that don't override these operations: fixed results,
 * no-ops and a stored bulk row list.
 */
#include "data/KRRecordset.h"

CKRRecordset::~CKRRecordset() = default;

int CKRRecordset::ReservedOperation() { return 0; }

int CKRRecordset::GetNextRecordsetHistoryChunk(CKRTable* table, CKRFilterInfo* filter, unsigned, KRString,
                                               KRString) {
  // Count, order and exclusions are dropped; the derived cursor's override does the reading.
  return GetNextRecordset(table, filter, 0);
}

int CKRRecordset::GetFieldCountInQuery() { return -1; }

KRString CKRRecordset::getDiffQuery(QUERY_TYPE) { return KRString(); }

int CKRRecordset::SetBulkRows(CKRBulkRowList rows) {
  m_arrBulkRows = std::move(rows);
  return 0;
}

// Forgets the pointers without freeing the row arrays.
void CKRRecordset::ClearBulkRows() { m_arrBulkRows.clear(); }

void CKRRecordset::RefreshRecordset() {}

void CKRRecordset::SetQuantizationParameters(unsigned) {}

int CKRRecordset::GetHaveGeometry() { return 0; }
