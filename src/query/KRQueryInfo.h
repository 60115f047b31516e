#pragma once

#include "model/KRSourceInfo.h"

// The description of a view. This minimal form carries what the database
// description needs of a view: identity, names, selection, copies, saving
// and the take-over of settings from an earlier run. The view's query model
// hangs below it.
class KRMSSQL_API CKRQueryInfo : public CKRSourceInfo {
 public:
  CKRQueryInfo() = default;
  CKRQueryInfo(const CKRQueryInfo& other) = default;
  ~CKRQueryInfo() override = default;

  CKRObjectInfo* Clone(int selectedOnly) override;
  // Views are never merged by equality.
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;

  // A view has aliases, not table columns: no column is found.
  CKRFieldInfo* GetFieldByID(KRString id) override;
  CKRFieldInfo* GetFieldByName(KRString name) override;
  CKRFieldInfo* GetFieldBySrcName(KRString name) override;
  KRTypeErrors GetCorrectAll(int onlySelectedColumns) override;

  // Takes over the settings of this view's description from an earlier run.
  virtual void Configure(CKRQueryInfo* other);  // 56
  // The view's query as SQL Server SELECT text; empty when the description
  // holds no query.
  virtual KRString BuildQuerySQL();  // 57
};
