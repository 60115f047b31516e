#pragma once

#include <cstddef>
#include <vector>

#include "frame/KRExport.h"
#include "frame/KRString.h"
#include "model/KRDBTypes.h"

class CKRSerializer;
class CKRClassFactory;
class CKRFilterItemInfo;

using CKRFilterItemInfoList = std::vector<CKRFilterItemInfo*>;

// A record filter: conditions on columns joined by AND/OR, or a statement of
// the user's own. Owns its conditions.
class KRMSSQL_API CKRFilterInfo {
 public:
  CKRFilterInfo();
  CKRFilterInfo& operator=(const CKRFilterInfo&) = delete;

  virtual DBTypes GetDBType();                                               // 1
  // The conditions as the text of a WHERE clause (without WHERE).
  virtual KRString BuildQuery() = 0;                                         // 2
  virtual void Serialize(CKRSerializer* serializer);                         // 3
  virtual void UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory);  // 4
  // A new filter owned by the caller.
  virtual CKRFilterInfo* Clone() = 0;                                        // 5
  // Declared last so the five operations above keep their places; a table
  // destroys its filter through this base.
  virtual ~CKRFilterInfo();

  int32_t GetUseSQLQuery() const { return m_bUseSQLQuery; }
  void SetUseSQLQuery(int32_t use) { m_bUseSQLQuery = use; }
  KRString GetSQLQuery() const { return m_strSQLQuery; }
  void SetSQLQuery(KRString query) { m_strSQLQuery = std::move(query); }
  CKRFilterItemInfoList& GetItems() { return m_arrItems; }
  int GetItemCount() const { return static_cast<int>(m_arrItems.size()); }
  // Takes ownership of the condition.
  void AddItem(CKRFilterItemInfo* item);
  // Removes and destroys the condition at the 0-based position (nothing
  // outside the list).
  void RemoveItem(size_t position);
  void RemoveAllItems();

 protected:
  // Holds clones of the other filter's conditions and its statement and switch.
  CKRFilterInfo(const CKRFilterInfo& other);

  CKRFilterItemInfoList m_arrItems;
  KRString m_strSQLQuery;
  int32_t m_bUseSQLQuery;
};
