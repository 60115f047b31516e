#pragma once

#include <cstdint>
#include <memory>

#include "catalog/KRField.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "model/KRVariant.h"

class CKRMSSQLDatabaseConnection;
class CKRMSSQLFieldInfo;
class CKRMSSQLTable;

// One column of a SQL Server table. It reads the column's definition into its
// own description, answers from it, and changes the column with ALTER TABLE
// batches built by MakeChangeFieldQuery.
class KRMSSQL_API CKRMSSQLField : public CKRField {
 public:
  CKRMSSQLField();
  ~CKRMSSQLField() override;
  CKRMSSQLField(const CKRMSSQLField&) = delete;
  CKRMSSQLField& operator=(const CKRMSSQLField&) = delete;

  // Binds the column to a SQL Server table and reads the column of that name
  // (letter case ignored); an unknown name raises "Invalid field name" (13)
  // on newer servers.
  void Create(CKRTable* table, KRString name) override;
  KRString GetFieldName() override;
  KRString GetSQLType() override;
  long GetSQLLength() override;
  long GetSQLScale() override;
  CKRVariant& GetDefault() override;
  int GetNullable() override;
  int GetAutoIncrement() override;
  int GetUnsigned() override;
  CKRFieldInfo* GetFieldInfo() override;
  int SetFieldName(KRString name, int reload) override;
  int SetDefault(CKRVariant& value, int reload) override;
  int SetSQLType(KRString type, long length, long scale, int reload) override;
  int SetSQLLength(long length, long scale, int reload) override;
  int SetNullable(int nullable, int reload) override;
  int SetFieldInfo(CKRFieldInfo* info, int reload) override;
  CKRDatabaseConnection* GetDatabaseConnection() override;
  CKRTableSet* GetTableSet() override;
  CKRTable* GetTable() override;

  void Create(CKRMSSQLTable* table, KRString name);
  // Reads the column at a 0-based position of the table's column list.
  void Create(CKRMSSQLTable* table, int position);
  // Fills the description from values the table has read already.
  void Create(CKRMSSQLTable* table, KRString name, KRString type, KRString nullable, long length, KRString defaultText,
              long precision, long scale, long dateTimePrecision, int identity, long seed, long increment);
  void Create2005(int position);
  void Create2000(int position);
  // Reads the column's identity settings from the server.
  void AutoIncrementSet();
  // The object identifier of the column's table; 0 when it is not found.
  long GetObjectId();

  KRString GetExtra();
  KRString GetSQLTypeModifiers();
  KRString GetSQLTypeValues();
  KRString GetSQLTypeString();
  int32_t GetPosition() const { return m_nPosition; }
  void SetPosition(int32_t position) { m_nPosition = position; }
  // Whether the server computes the column (kept on its description): such a
  // column is read but never assigned.
  int GetComputed();
  void SetComputed(int computed);

  // The ALTER TABLE batch of a column change. Type modifiers, type extra and
  // the second number take no part. An empty null clause keeps the column's
  // nullability; a missing default (null) leaves the default as it is.
  static KRString MakeChangeFieldQuery(CKRMSSQLTable* table, CKRMSSQLField* field, KRString newName, KRString newType,
                                       KRString typeModifiers, KRString typeValues, KRString nullClause,
                                       KRString typeExtra, long newLength, long second, CKRVariant* newDefault);

 private:
  void Bind(CKRMSSQLTable* table);
  // Reads the column of that name of the bound table on a newer server.
  void Read2005(const KRString& columnName);
  // Sends a change batch and, when asked, reads the column again (under
  // nameAfter when the batch renamed it).
  int SendChange(const KRString& batch, int reload, const KRString& nameAfter);

  CKRMSSQLDatabaseConnection* m_pConnection = nullptr;
  CKRMSSQLTable* m_pTable = nullptr;
  int32_t m_nPosition = -1;
  std::unique_ptr<CKRMSSQLFieldInfo> m_pFieldInfo;
  CKRMSSQLRecordsetQuery m_Recordset;
};

KRMSSQL_C int32_t GetDBField(CKRField** out);
KRMSSQL_C int32_t FreeDBField(CKRField** p);
