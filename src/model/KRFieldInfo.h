/*
 * Defines what the rest of the model can ask of a column, whatever the database system behind it.
 * The type, length, scale, default and flag operations are pure virtual, so only a class that
 * implements them all can be created. Collation, category and structure conversion have harmless
 * defaults and may be left alone.
 */
#pragma once

#include "types/KRDataTypesCategories.h"
#include "model/KRSourceFildInfo.h"

class CKRTableInfo;
class CKRVariant;

// A table column. The SQL Server column implements the abstract operations.
class KRMSSQL_API CKRFieldInfo : public CKRSourceFildInfo {
 public:
  CKRFieldInfo();
  // Copies the base part; the copy has no owning table.
  CKRFieldInfo(const CKRFieldInfo& other);

  // Stores the switch and lets the owning table recompute its selection.
  void SetSelected(int selected) override;

  // May be null: a new or copied column belongs to no table until SetTableInfo is called, which
  // stores the pointer without adding the column to the table.
  virtual CKRTableInfo* GetTableInfo();                            // 52
  virtual void SetTableInfo(CKRTableInfo* table);                  // 53
  virtual int HaveLength() = 0;                                    // 54
  virtual int NeedLength() = 0;                                    // 55
  virtual int HaveScale() = 0;                                     // 56
  virtual int HaveDefault() = 0;                                   // 57
  virtual KRString GetSQLTypeString() = 0;                         // 58
  virtual KRString GetSrcTypeString() = 0;                         // 59
  virtual void SetSrcTypeString(KRString text) = 0;                // 60
  virtual DataTypes GetDataType() = 0;                             // 61
  virtual DataTypesCategories GetDataTypeCategories();             // 62
  virtual KRString GetSQLType() = 0;                               // 63
  virtual int32_t GetSQLLength() = 0;                              // 64
  virtual int32_t GetSQLScale() = 0;                               // 65
  virtual CKRVariant* GetDefault() = 0;                            // 66
  virtual int GetNULLable() = 0;                                   // 67
  virtual int GetUnsigned() = 0;                                   // 68
  virtual int GetAutoIncrement() = 0;                              // 69
  virtual KRString GetCollation();                                 // 70
  virtual void SetSQLType(KRString type) = 0;                      // 71
  virtual void SetSQLLength(int32_t length) = 0;                   // 72
  virtual void SetSQLScale(int32_t scale) = 0;                     // 73
  virtual void SetDefault(KRString value, KRString type) = 0;      // 74
  // Second overload of SetDefault. A derived class that declares only one of them hides the other
  // and stays abstract.
  virtual void SetDefault(CKRVariant* value, KRString type) = 0;   // 75
  virtual void SetNULLable(int nullable) = 0;                      // 76
  virtual void SetUnsigned(int isUnsigned) = 0;                    // 77
  virtual void SetAutoIncrement(int autoIncrement) = 0;            // 78
  virtual void SetCollation(KRString collation);                   // 79
  virtual void ConvertCustomStructure(CKRFieldInfo* source);       // 80

 protected:
  // Not owned: the column never deletes its table, so the pointer must be reset if the table goes
  // first.
  CKRTableInfo* m_pTableInfo;
};
