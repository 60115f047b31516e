#pragma once

#include "model/KRTableInfo.h"

class CKRIndexInfo;
class CKRForeignKeyInfo;

// The SQL Server table description: the model's table with its schema, and
// SQL Server columns made from other systems' columns.
class KRMSSQL_API CKRMSSQLTableInfo : public CKRTableInfo {
 public:
  CKRMSSQLTableInfo();
  CKRMSSQLTableInfo(CKRMSSQLTableInfo& other, int selectedOnly);
  ~CKRMSSQLTableInfo() override;

  DBTypes GetDBType() override;
  // Name check, and for Azure targets a primary key or clustered index.
  KRTypeErrors GetCorrect() override;
  CKRObjectInfo* Clone(int selectedOnly) override;
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;
  void Serialize(CKRSerializer* serializer) override;
  void UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) override;
  void Configure(CKRTableInfo* table, DBTypes system) override;
  // Takes over identifier, names, columns (converted to SQL Server columns),
  // indexes and foreign keys (as SQL Server descriptions, owned by this
  // table) of another table.
  void ConvertCustomStructure(CKRTableInfo* source) override;

  void SetTableSchema(KRString schema) { m_strTableSchema = std::move(schema); }
  KRString GetTableSchema() { return m_strTableSchema; }
  // The column at a 1-based position, or none.
  CKRFieldInfo* GetFieldByPosition(int position);

 protected:
  // New empty SQL Server children, owned by the caller.
  CKRFieldInfo* NewFieldInfo();
  // A CKRMSSQLIndexInfo.
  CKRIndexInfo* NewIndexInfo();
  // A CKRMSSQLForeignKeyInfo.
  CKRForeignKeyInfo* NewForeignKeyInfo();
  CKRFilterInfo* NewFilterInfo();

 private:
  KRString m_strTableSchema;
};

namespace kr {
// Whether an index description is clustered. SQL Server index descriptions
// answer from their flag; for any other index the registered reader decides,
// and without one it does not count as clustered.
using ClusteredIndexReader = int (*)(CKRIndexInfo* index);
KRMSSQL_API void SetClusteredIndexReader(ClusteredIndexReader reader);
KRMSSQL_API int IsClusteredIndex(CKRIndexInfo* index);
}  // namespace kr

// Exported factory and release function of the SQL Server table description.
KRMSSQL_C int32_t GetDBTableInfo(CKRTableInfo** out);
KRMSSQL_C int32_t FreeDBTableInfo(CKRTableInfo** p);
