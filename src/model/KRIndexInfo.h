#pragma once

#include <vector>

#include "model/KRIndexFieldInfo.h"
#include "model/KRObjectInfo.h"

class CKRTableInfo;

using CKRIndexFieldInfoList = std::vector<CKRIndexFieldInfo*>;

// An index of a table. Owns its index columns, which refer to the table's
// columns by identifier.
class KRMSSQL_API CKRIndexInfo : public CKRObjectInfo {
 public:
  CKRIndexInfo();
  // The base part and a clone of every index column; no owning table.
  CKRIndexInfo(const CKRIndexInfo& other);
  ~CKRIndexInfo() override;

  // Stores the switch and lets the owning table recompute its selection.
  void SetSelected(int selected) override;
  // Equal when both cover the same columns (by name), whatever the order.
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;

  virtual CKRTableInfo* GetTableInfo();                                // 52
  virtual void SetTable(CKRTableInfo* table);                          // 53
  // Rebuilds the column identifiers from the column names.
  virtual void UpdateFieldIDs();                                       // 54
  virtual CKRIndexFieldInfo* GetIndexField(int position);              // 55
  virtual CKRIndexFieldInfo* GetIndexFieldByName(KRString name);       // 56
  virtual CKRIndexFieldInfo* GetIndexFieldByID(KRString id);           // 57
  virtual int GetPrimaryKey() = 0;                                     // 58
  virtual int GetUnique() = 0;                                         // 59
  virtual void SetPrimaryKey(int primaryKey) = 0;                      // 60
  virtual void SetUnique(int unique) = 0;                              // 61

  // The index columns in order; the index owns them.
  CKRIndexFieldInfoList& GetIndexFields() { return m_arrFields; }
  int GetIndexFieldCount() const { return static_cast<int>(m_arrFields.size()); }
  // Takes ownership of the entry.
  void AddIndexField(CKRIndexFieldInfo* field);
  void RemoveAllIndexFields();

 protected:
  CKRTableInfo* m_pTableInfo;
  CKRIndexFieldInfoList m_arrFields;
};
