#pragma once

#include <cstdint>

#include "query/KRQueryInfo.h"

// The SQL Server description of a view: the base description and the view's
// definition text as read from the server.
class KRMSSQL_API CKRMSSQLQueryInfo : public CKRQueryInfo {
 public:
  CKRMSSQLQueryInfo() = default;
  CKRMSSQLQueryInfo(const CKRMSSQLQueryInfo& other) = default;
  ~CKRMSSQLQueryInfo() override = default;

  DBTypes GetDBType() override;
  CKRObjectInfo* Clone(int selectedOnly) override;
  // The definition's SELECT text; a definition still holding its CREATE VIEW
  // header is cleaned first. Terminators (";") at the end and a closing
  // WITH CHECK OPTION clause are not part of it.
  KRString BuildQuerySQL() override;
  // Whether the definition ends in WITH CHECK OPTION: changes through the
  // view must then keep its rows visible in it.
  bool GetCheckOption() const;
  // The base keys, then the definition and the column names in "MSSQL".
  void Serialize(CKRSerializer* serializer) override;
  void UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) override;

  KRString GetDefinition() const { return m_strDefinition; }
  void SetDefinition(KRString definition) { m_strDefinition = std::move(definition); }
  // The view's own column names ("CREATE VIEW v (x, y) AS ..."), which
  // replace the names of its query; empty when the view has none. Without
  // names set, those of a definition still holding its header.
  KRStringList GetColumnNames() const;
  void SetColumnNames(KRStringList names) { m_ColumnNames = std::move(names); }

 private:
  KRString m_strDefinition;
  KRStringList m_ColumnNames;
};

KRMSSQL_C int32_t GetDBQueryInfo(CKRQueryInfo** out);
KRMSSQL_C int32_t FreeDBQueryInfo(CKRQueryInfo** p);
