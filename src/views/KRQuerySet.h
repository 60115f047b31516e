#pragma once

#include "frame/KRExport.h"
#include "frame/KRString.h"

class CKRDatabaseConnection;
class CKRQueryInfo;

// The views of one schema on a server: listed, read, renamed and removed.
// The host drives catalogs only through these virtual operations; their
// order is part of the interface.
class KRMSSQL_API CKRQuerySet {
 public:
  CKRQuerySet() = default;
  virtual ~CKRQuerySet() = default;                                       // 1
  virtual KRString GetQueryName() = 0;                                    // 2
  virtual int AddQueryEx(CKRQueryInfo* description, int reload) = 0;      // 3
  virtual int RemoveQuery(int reload) = 0;                                // 4
  virtual int RemoveQuery(KRString name, int reload) = 0;                 // 5
  virtual int RenameQuery(KRString newName, int reload) = 0;              // 6
  virtual int RenameQuery(KRString oldName, KRString newName, int reload) = 0;  // 7
  virtual int GetEOF() = 0;                                               // 8
  virtual int MoveFirst() = 0;                                            // 9
  virtual int MoveNext() = 0;                                             // 10
  virtual int MovePrev() = 0;                                             // 11
  virtual int MoveTo(KRString name) = 0;                                  // 12
  virtual CKRDatabaseConnection* GetDatabaseConnection() = 0;             // 13
  virtual KRString PrepareName(KRString text) { return text; }            // 14
};
