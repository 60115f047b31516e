#pragma once

#include <cstdint>

#include "model/KRIndexFieldInfo.h"

// One column of a SQL Server index: the base's column name and identifier,
// and the sort order. Nullable and sub-part are carried and compared only.
class KRMSSQL_API CKRMSSQLIndexFieldInfo : public CKRIndexFieldInfo {
 public:
  CKRMSSQLIndexFieldInfo() = default;
  // An entry named after a column (the identifier is linked later from the name).
  CKRMSSQLIndexFieldInfo(KRString name, int order, int nullable, int32_t subPart);
  CKRMSSQLIndexFieldInfo(const CKRMSSQLIndexFieldInfo& other) = default;
  ~CKRMSSQLIndexFieldInfo() override = default;

  CKRIndexFieldInfo* Clone() override;
  DBTypes GetDBType() override;
  // Equal when order, nullable and sub-part are; the names are not compared.
  bool operator==(CKRIndexFieldInfo& other) override;
  bool operator!=(CKRIndexFieldInfo& other) override;

  // Non-zero: ascending; 0: descending.
  int GetOrder() const { return m_nOrder; }
  void SetOrder(int order) { m_nOrder = order; }
  int GetNULLable() const { return m_nNullable; }
  void SetNULLable(int nullable) { m_nNullable = nullable; }
  int32_t GetSubPart() const { return m_nSubPart; }
  void SetSubPart(int32_t subPart) { m_nSubPart = subPart; }

 protected:
  int32_t m_nOrder = 1;
  int32_t m_nNullable = 0;
  int32_t m_nSubPart = 0;
};

// Exported factory: an entry for the column of that identifier. It has no
// release function of its own: the index that takes it over destroys it.
KRMSSQL_C int32_t GetDBIndexFieldInfo(KRString fieldID, int order, int nullable, int32_t subPart,
                                      CKRIndexFieldInfo** out);
