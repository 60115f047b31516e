#pragma once

#include <cstdint>

#include "model/KRFieldInfo.h"
#include "model/KRVariant.h"

// A SQL Server column description: type with size, nullability, identity and
// default. Classifies its type, writes its type text for statements,
// normalises defaults read from the server and converts other systems' columns.
class KRMSSQL_API CKRMSSQLFieldInfo : public CKRFieldInfo {
 public:
  CKRMSSQLFieldInfo();
  // name stored trimmed (and untrimmed as source name); type is not used;
  // extra stored upper-cased as type extra; the default is normalised.
  CKRMSSQLFieldInfo(KRString name, KRString type, KRString extra, KRString defaultText, int nullable);
  // The base part without owning table, and every column field.
  CKRMSSQLFieldInfo(const CKRMSSQLFieldInfo& other);
  // As the copy, and the owning table reference too.
  CKRMSSQLFieldInfo& operator=(const CKRMSSQLFieldInfo& other);
  ~CKRMSSQLFieldInfo() override;

  DBTypes GetDBType() override;
  KRTypeErrors GetCorrect() override;
  CKRObjectInfo* Clone(int selectedOnly) override;
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;

  int HaveLength() override;
  int NeedLength() override;
  int HaveScale() override;
  int HaveDefault() override;
  KRString GetSQLTypeString() override;
  KRString GetSrcTypeString() override;
  void SetSrcTypeString(KRString text) override;
  DataTypes GetDataType() override;
  DataTypesCategories GetDataTypeCategories() override;
  KRString GetSQLType() override;
  int32_t GetSQLLength() override;
  int32_t GetSQLScale() override;
  CKRVariant* GetDefault() override;
  int GetNULLable() override;
  int GetUnsigned() override;
  int GetAutoIncrement() override;
  void SetSQLType(KRString type) override;
  void SetSQLLength(int32_t length) override;
  void SetSQLScale(int32_t scale) override;
  // Normalises a default as the server reports it ("((0))", "(N'a''b')",
  // "(getdate())"): a quoted literal becomes its value, an expression stays
  // an expression. The second text is not used.
  void SetDefault(KRString value, KRString type) override;
  void SetDefault(CKRVariant* value, KRString type) override;
  void SetNULLable(int nullable) override;
  void SetUnsigned(int isUnsigned) override;
  void SetAutoIncrement(int autoIncrement) override;
  void ConvertCustomStructure(CKRFieldInfo* source) override;

  // The kind of a SQL Server type name.
  static DataTypes GetDataType(KRString typeName);
  // The type text without NULL, DEFAULT and IDENTITY parts.
  KRString BuildTypeString();
  void ParseTypeString(KRString text);
  KRString CorrectSQLSynonymous(KRString text);
  KRString GetSQLTypeModifiers() { return m_strSQLTypeModifiers; }
  void SetSQLTypeModifiers(KRString text) { m_strSQLTypeModifiers = std::move(text); }
  KRString GetSQLTypeValues() { return KRString(); }
  void SetSQLTypeValues(KRString text) { m_strSQLTypeValues = std::move(text); }
  KRString GetSQLTypeExtra() { return m_strSQLTypeExtra; }
  void SetSQLTypeExtra(KRString text) { m_strSQLTypeExtra = std::move(text); }
  int32_t GetSQLPrec() { return m_nPrecision; }
  void SetSQlPrec(int32_t precision) { m_nPrecision = precision; }
  int32_t GetAutoIncrementStartValue() { return m_nIdentityStart; }
  void SetAutoIncrementStartValue(int32_t value) { m_nIdentityStart = value; m_nIdentityStartFull = value; }
  int32_t GetAutoIncrementStepValue() { return m_nIdentityStep; }
  void SetAutoIncrementStepValue(int32_t value) { m_nIdentityStep = value; m_nIdentityStepFull = value; }
  // The identity's start and step in full: a BIGINT identity may start or
  // step beyond 32 bits. The 32-bit values above hold them when they fit.
  int64_t GetIdentityStart() const { return m_nIdentityStartFull; }
  int64_t GetIdentityStep() const { return m_nIdentityStepFull; }
  void SetIdentity(int64_t start, int64_t step);
  // "IDENTITY(start,step)", or IDENTITY(1,1) when neither is set.
  KRString IdentityClause() const;
  int GetLongText() { return m_nLongText; }
  void SetLongText(int value) { m_nLongText = value; }
  int HaveValue() { return 0; }
  // Whether the default was given as a quoted literal: such a value is always
  // written quoted, even when its text looks like an expression.
  bool GetDefaultIsLiteral() const { return m_bDefaultLiteral; }
  // Whether the default is an expression, written unquoted.
  bool GetDefaultIsExpression() const { return m_bDefaultExpression; }
  // Whether the server computes the column from an expression: it is read,
  // never written. The expression itself is not kept.
  int GetComputed() const { return m_nComputed; }
  void SetComputed(int computed) { m_nComputed = computed != 0 ? 1 : 0; }

 private:
  KRString Long2String(int32_t number);
  // The text after DEFAULT: an expression unquoted, a value as a literal.
  KRString DefaultClauseValue();
  // The default as the server reports it: a literal or an expression in parentheses.
  KRString DefaultAsReported();
  void SetNullDefault();
  // BuildTypeString with the length to repair given; *narrower is set when
  // the text holds fewer digits than the column asks for.
  KRString BuildTypeText(int32_t& length, bool* narrower);
  void CopyColumnFields(const CKRMSSQLFieldInfo& other);

  KRString m_strSQLType;
  KRString m_strSQLTypeModifiers;
  KRString m_strSQLTypeValues;
  KRString m_strSQLTypeExtra;
  KRString m_strSrcTypeString;
  int32_t m_nSQLLength;
  int32_t m_nSQLScale;
  int32_t m_nPrecision;
  int32_t m_nAutoIncrement;
  int32_t m_nIdentityStart;
  int32_t m_nIdentityStep;
  int32_t m_nNullable;
  int32_t m_nLongText;
  CKRVariant m_Default;
  DataTypes m_nSQLDataType;
  bool m_bDefaultLiteral;
  bool m_bDefaultExpression;
  int32_t m_nComputed = 0;
  int64_t m_nIdentityStartFull = 0;
  int64_t m_nIdentityStepFull = 0;
};

// Exported factory and release function of the SQL Server column description.
KRMSSQL_C int32_t GetDBFieldInfo(CKRFieldInfo** out);
KRMSSQL_C int32_t FreeDBFieldInfo(CKRFieldInfo** p);
