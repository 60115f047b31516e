#pragma once

#include "frame/KRExport.h"
#include "frame/KRString.h"
#include "model/KRDBTypes.h"

// One column of an index: the column's name and the identifier of the table
// column it refers to. Owned by its index.
class KRMSSQL_API CKRIndexFieldInfo {
 public:
  CKRIndexFieldInfo() = default;
  explicit CKRIndexFieldInfo(KRString fieldID) : m_strFieldID(std::move(fieldID)) {}
  CKRIndexFieldInfo(const CKRIndexFieldInfo& other) = default;
  CKRIndexFieldInfo& operator=(const CKRIndexFieldInfo&) = delete;

  virtual KRString GetFieldName();                               // 1
  virtual CKRIndexFieldInfo* Clone() = 0;                        // 2
  virtual DBTypes GetDBType();                                   // 3
  virtual bool operator==(CKRIndexFieldInfo& other) = 0;         // 4
  virtual bool operator!=(CKRIndexFieldInfo& other) = 0;         // 5
  // Declared last so the five operations above keep their places; the
  // index destroys its entries through this base, and derived entries carry
  // fields of their own.
  virtual ~CKRIndexFieldInfo() = default;

  KRString GetFieldID() const { return m_strFieldID; }
  void SetFieldID(KRString id) { m_strFieldID = std::move(id); }
  void SetFieldName(KRString name) { m_strFieldName = std::move(name); }

 protected:
  KRString m_strFieldName;
  KRString m_strFieldID;
};
