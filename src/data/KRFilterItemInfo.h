#pragma once

#include "frame/KRExport.h"
#include "frame/KRString.h"
#include "model/KRVariant.h"

class CKRSerializer;
class CKRFieldInfo;

// One condition of a record filter: column, comparison, value, and how it
// joins the previous condition (0 AND, non-zero OR).
class KRMSSQL_API CKRFilterItemInfo {
 public:
  CKRFilterItemInfo();
  // Copies the column text, condition, join, value and column reference.
  CKRFilterItemInfo(const CKRFilterItemInfo& other);
  CKRFilterItemInfo& operator=(const CKRFilterItemInfo&) = delete;

  virtual KRString BuildQuery() = 0;                          // 1
  virtual void Serialize(CKRSerializer* serializer);          // 2
  virtual void UnSerialize(CKRSerializer* serializer);        // 3
  virtual CKRFilterItemInfo* Clone() = 0;                     // 4
  // Declared last so the four operations above keep their places; a filter
  // destroys its conditions through this base.
  virtual ~CKRFilterItemInfo();

  int32_t GetCondition() const { return m_nCondition; }
  void SetCondition(int32_t condition) { m_nCondition = condition; }
  int32_t GetConditionAdd() const { return m_nConditionAdd; }
  void SetConditionAdd(int32_t join) { m_nConditionAdd = join; }
  CKRVariant& GetValue() { return m_Value; }
  KRString GetFieldID() const { return m_strFieldID; }
  void SetFieldID(KRString column) { m_strFieldID = std::move(column); }
  // The column's description, set by the host and only read here.
  CKRFieldInfo* GetFieldInfo() const { return m_pFieldInfo; }
  void SetFieldInfo(CKRFieldInfo* field) { m_pFieldInfo = field; }

 protected:
  KRString m_strFieldID;
  int32_t m_nCondition;
  int32_t m_nConditionAdd;
  CKRVariant m_Value;
  CKRFieldInfo* m_pFieldInfo;
};
