#pragma once

#include "frame/KRExport.h"
#include "frame/KRString.h"
#include "model/KRDBTypes.h"

// One column pair of a foreign key: a column of the owning table and the
// column of the referenced table, by identifier and by name.
class KRMSSQL_API CKRForeignKeyFieldInfo {
 public:
  CKRForeignKeyFieldInfo() = default;
  CKRForeignKeyFieldInfo(KRString fieldID, KRString refFieldID)
      : m_strFieldID(std::move(fieldID)), m_strRefFieldID(std::move(refFieldID)) {}
  CKRForeignKeyFieldInfo(const CKRForeignKeyFieldInfo& other) = default;
  CKRForeignKeyFieldInfo& operator=(const CKRForeignKeyFieldInfo&) = delete;

  virtual ~CKRForeignKeyFieldInfo() = default;                        // 1
  virtual CKRForeignKeyFieldInfo* Clone() = 0;                        // 2
  virtual DBTypes GetDBType();                                        // 3
  // Equal when both the own and the referenced column identifiers are.
  virtual bool operator==(CKRForeignKeyFieldInfo& other);             // 4
  virtual bool operator!=(CKRForeignKeyFieldInfo& other);             // 5

  KRString GetFieldID() const { return m_strFieldID; }
  KRString GetRefFieldID() const { return m_strRefFieldID; }
  KRString GetFieldName() const { return m_strFieldName; }
  KRString GetRefFieldName() const { return m_strRefFieldName; }
  void SetFieldID(KRString id) { m_strFieldID = std::move(id); }
  void SetRefFieldID(KRString id) { m_strRefFieldID = std::move(id); }
  void SetFieldName(KRString name) { m_strFieldName = std::move(name); }
  void SetRefFieldName(KRString name) { m_strRefFieldName = std::move(name); }

 protected:
  KRString m_strFieldID;
  KRString m_strRefFieldID;
  KRString m_strFieldName;
  KRString m_strRefFieldName;
};
