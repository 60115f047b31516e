#pragma once

#include <cstdint>
#include <vector>

#include "frame/KRExport.h"
#include "frame/KRString.h"

class CKRTable;
class CKRTableSet;
class CKRFilterInfo;
class CKRDatabaseConnection;
class CKRVariant;

// The kind of change statement a table data cursor writes for its current
// row (getDiffQuery); any other value gives an empty text.
enum QUERY_TYPE : int32_t {
  QT_INSERT = 0,
  QT_UPDATE = 1,
  QT_DELETE = 2,
  QT_UNUPDATE = 3,  // gives an updated row its old values back
};

// The rows of one bulk batch: one array of values (one per column) per row,
// owned by the application.
using CKRBulkRowList = std::vector<CKRVariant*>;

// Abstract base of a table data cursor: reads the rows of one table (whole,
// by window or in chunks) and writes rows back. The host drives it only
// through these virtual operations; their order is part of the interface.
class KRMSSQL_API CKRRecordset {
 public:
  CKRRecordset() = default;
  CKRRecordset(const CKRRecordset&) = delete;
  CKRRecordset& operator=(const CKRRecordset&) = delete;

  virtual ~CKRRecordset();                                                                    // 1
  // Opens count rows from row offset in the given order.
  virtual void Create(CKRTable* table, CKRFilterInfo* filter, long offset, int count, KRString order) = 0;  // 2
  // Prepares reading in chunks: learns the number of rows to expect.
  virtual void Create(CKRTable* table, CKRFilterInfo* filter, int flag) = 0;                 // 3
  // Serves other database systems; always 0 here.
  virtual int ReservedOperation();                                                           // 4
  virtual long GetRecordCount() = 0;                                                         // 5
  // Opens the next chunk; 1 when it was full and more rows may follow.
  virtual int GetNextRecordset(CKRTable* table, CKRFilterInfo* filter, int chunked) = 0;     // 6
  // Opens a chunk of recorded changes; here the whole (filtered) table.
  virtual int GetNextRecordsetHistoryChunk(CKRTable* table, CKRFilterInfo* filter, unsigned count, KRString order,
                                           KRString excluded);                               // 7
  virtual int SetSort(KRString column, int ascending) = 0;                                   // 8
  virtual int SetSort(int column, int ascending) = 0;                                        // 9
  virtual int GetFieldCount() = 0;                                                           // 10
  // The number of fields of the open statement; -1 here.
  virtual int GetFieldCountInQuery();                                                        // 11
  virtual int MoveOffset(long rows) = 0;                                                     // 12
  virtual int MoveNext() = 0;                                                                // 13
  virtual int MovePrev() = 0;                                                                // 14
  virtual int MoveFirst() = 0;                                                               // 15
  virtual int GetEOF() = 0;                                                                  // 16
  virtual int Edit() = 0;                                                                    // 17
  virtual int IsEditMode() = 0;                                                              // 18
  virtual int DeleteRecord() = 0;                                                            // 19
  virtual int AddNew() = 0;                                                                  // 20
  // Fills the application's row array with the column defaults.
  virtual int AddBulk(CKRVariant* row) = 0;                                                  // 21
  virtual int Update(int execute) = 0;                                                       // 22
  // Owned by the cursor and valid until the next read.
  virtual CKRVariant* GetFieldValue(KRString column) = 0;                                    // 23
  virtual CKRVariant* GetFieldValue(int column) = 0;                                         // 24
  virtual int SetFieldValue(KRString column, CKRVariant* value) = 0;                         // 25
  virtual int SetFieldValue(int column, CKRVariant* value) = 0;                              // 26
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;                                // 27
  virtual CKRTableSet* GetTableSet() = 0;                                                    // 28
  virtual CKRTable* GetTable() = 0;                                                          // 29
  // The change statement for the current row; empty here.
  virtual KRString getDiffQuery(QUERY_TYPE kind);                                            // 30
  // The rows of the next bulk batch (replaces the list); 0.
  virtual int SetBulkRows(CKRBulkRowList rows);                                              // 31
  virtual void ClearBulkRows();                                                              // 32
  // Releases prepared statements; nothing here.
  virtual void RefreshRecordset();                                                           // 33
  // The number of rows per chunk; ignored here.
  virtual void SetQuantizationParameters(unsigned size);                                     // 34
  virtual int GetHaveGeometry();                                                             // 35

  const CKRBulkRowList& GetBulkRows() const { return m_arrBulkRows; }
  uint32_t GetChunkSize() const { return m_nChunkSize; }

 protected:
  uint32_t m_nChunkSize = 100;
  int32_t m_nTotalRows = 0;
  CKRBulkRowList m_arrBulkRows;
};
