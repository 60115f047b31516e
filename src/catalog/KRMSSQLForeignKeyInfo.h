#pragma once

#include <cstdint>
#include <vector>

#include "model/KRForeignKeyInfo.h"

class CKRDatabaseInfo;

// A SQL Server foreign-key description: referential actions, the enforce
// switch and the column positions it may be built from. Writes its
// constraint clause and checks itself before a transfer.
class KRMSSQL_API CKRMSSQLForeignKeyInfo : public CKRForeignKeyInfo {
 public:
  CKRMSSQLForeignKeyInfo();
  // The base part (pairs cloned, no owning table) and the five fields.
  CKRMSSQLForeignKeyInfo(const CKRMSSQLForeignKeyInfo& other);
  ~CKRMSSQLForeignKeyInfo() override;

  DBTypes GetDBType() override;
  KRTypeErrors GetCorrect() override;
  CKRObjectInfo* Clone(int selectedOnly) override;
  // Two foreign-key descriptions never compare equal.
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;
  ForeignActions GetActionUpdate() override;
  ForeignActions GetActionDelete() override;
  void SetActionUpdate(ForeignActions action) override;
  void SetActionDelete(ForeignActions action) override;

  // "CONSTRAINT [name] FOREIGN KEY (...) REFERENCES ..." with the owning
  // table's schema, or an empty text for a key that cannot be resolved.
  KRString MSSQLBuildQuery();
  // The same clause with the referenced table in the given schema ("dbo"
  // when empty), for a table being created in that schema.
  KRString MSSQLBuildQuery(const KRString& schema);
  // Kept for hosts that call it; reads nothing.
  void MSSQLParseQuery(KRString text);
  // The clause text of an action ("NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT").
  static KRString SetAction(ForeignActions action);
  // The action of a server rule code (UPDATE_RULE / DELETE_RULE of sp_fkeys).
  static ForeignActions GetAction(int ruleCode);
  int GetEnforceIntegrity() const { return m_nEnforceIntegrity; }
  void SetEnforceIntegrity(int enforce) { m_nEnforceIntegrity = enforce; }
  // An enabled key the server has not checked against the rows (added WITH
  // NOCHECK over rows it does not hold to); it is added again the same way.
  int GetNotTrusted() const { return m_nNotTrusted; }
  void SetNotTrusted(int notTrusted) { m_nNotTrusted = notTrusted; }
  // "^"-separated 1-based column positions of the owning / referenced table.
  void SetConstraintFields(KRString positions) { m_strConstraintFields = std::move(positions); }
  void SetReferencedFields(KRString positions) { m_strReferencedFields = std::move(positions); }
  KRString GetConstraintFields() const { return m_strConstraintFields; }
  KRString GetReferencedFields() const { return m_strReferencedFields; }
  // Appends a pair (by column source names) for each step of the two position texts.
  void SetFieldsForConstraint(CKRDatabaseInfo* database);
  // TE_DUPLICATE_NAME when a selected key before this one in the database's
  // list has the same name (letter case ignored), else TE_OK.
  KRTypeErrors CheckForUniqueName();

 private:
  KRString BuildClause(const KRString& schema);
  CKRTableInfo* FindReferencedTable();
  bool LiesOnCycle();
  // Whether this key's cascading actions would reach a table a second time
  // together with the selected keys before it.
  bool GivesSecondCascadePath();

  ForeignActions m_nActionUpdate;
  ForeignActions m_nActionDelete;
  KRString m_strConstraintFields;
  KRString m_strReferencedFields;
  int32_t m_nEnforceIntegrity;
  int32_t m_nNotTrusted = 0;
};

// Exported factory and release function of the SQL Server foreign-key description.
KRMSSQL_C int32_t GetDBForeignKeyInfo(CKRForeignKeyInfo** out);
KRMSSQL_C int32_t FreeDBForeignKeyInfo(CKRForeignKeyInfo** p);
