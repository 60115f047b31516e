#pragma once

#include <vector>

#include "model/KRForeignActions.h"
#include "model/KRForeignKeyFieldInfo.h"
#include "model/KRObjectInfo.h"

class CKRTableInfo;

using CKRForeignKeyFieldInfoList = std::vector<CKRForeignKeyFieldInfo*>;

// A foreign key of a table. Owns its column pairs.
class KRMSSQL_API CKRForeignKeyInfo : public CKRObjectInfo {
 public:
  CKRForeignKeyInfo();
  // The base part, the referenced table's name and identifier and a clone
  // of every pair; no owning table.
  CKRForeignKeyInfo(const CKRForeignKeyInfo& other);
  ~CKRForeignKeyInfo() override;

  void SetSelected(int selected) override;
  // Two foreign-key descriptions never compare equal.
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;

  virtual CKRTableInfo* GetTableInfo();                                    // 52
  virtual void SetTableInfo(CKRTableInfo* table);                          // 53
  virtual void UpdateFieldIDs();                                           // 54
  virtual KRString GetRefTableID();                                        // 55
  virtual void SetRefTableName(KRString name);                             // 56
  virtual void SetRefTableID(KRString id);                                 // 57
  virtual CKRForeignKeyFieldInfo* GetForeignKeyField(int position);        // 58
  virtual CKRForeignKeyFieldInfo* GetForeignKeyFieldByName(KRString name); // 59
  virtual CKRForeignKeyFieldInfo* GetForeignKeyFieldByID(KRString id);     // 60
  virtual ForeignActions GetActionUpdate() = 0;                            // 61
  virtual ForeignActions GetActionDelete() = 0;                            // 62
  virtual void SetActionUpdate(ForeignActions action) = 0;                 // 63
  virtual void SetActionDelete(ForeignActions action) = 0;                 // 64

  KRString GetRefTableName() const { return m_strRefTableName; }
  // The column pairs in order; the key owns them.
  CKRForeignKeyFieldInfoList& GetForeignKeyFields() { return m_arrFields; }
  int GetForeignKeyFieldCount() const { return static_cast<int>(m_arrFields.size()); }
  // Takes ownership of the pair.
  void AddForeignKeyField(CKRForeignKeyFieldInfo* field);
  void RemoveAllForeignKeyFields();

 protected:
  CKRTableInfo* m_pTableInfo;
  KRString m_strRefTableName;
  KRString m_strRefTableID;
  CKRForeignKeyFieldInfoList m_arrFields;
};
