#pragma once

#include "frame/KRExport.h"
#include "frame/KRString.h"

class CKRDatabaseConnection;
class CKRTableInfo;
class CKRFilterInfo;

// Abstract table catalog: the tables of one schema, walked like a cursor,
// and the operations on whole tables. The host works only through these
// virtual operations; their order is part of the interface.
class KRMSSQL_API CKRTableSet {
 public:
  CKRTableSet() = default;
  CKRTableSet(const CKRTableSet&) = default;
  CKRTableSet& operator=(const CKRTableSet&) = default;

  virtual ~CKRTableSet() = default;                                              // 1
  virtual void Create(CKRDatabaseConnection* connection) = 0;                    // 2
  virtual KRString GetTableName() = 0;                                           // 3
  virtual int AddTableEx(CKRTableInfo* table, int refresh) = 0;                  // 4
  // Does nothing here.
  virtual void DeleteRecords(KRString tableName, CKRFilterInfo* filter);         // 5
  virtual int RemoveTable(int refresh) = 0;                                      // 6
  virtual int RemoveTable(KRString tableName, int refresh) = 0;                  // 7
  // 1 here.
  virtual int TruncateTable(KRString tableName);                                 // 8
  virtual int RenameTable(KRString newName, int refresh) = 0;                    // 9
  virtual int RenameTable(KRString oldName, KRString newName, int refresh) = 0;  // 10
  virtual int GetEOF() = 0;                                                      // 11
  virtual int MoveFirst() = 0;                                                   // 12
  virtual int MoveNext() = 0;                                                    // 13
  virtual int MovePrev() = 0;                                                    // 14
  virtual int MoveTo(KRString tableName) = 0;                                    // 15
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;                    // 16
  // The text unchanged.
  virtual KRString PrepareName(KRString name);                                   // 17
  // An empty text here.
  virtual KRString GetTableSchema();                                             // 18
};
