/*
 * Gives tests concrete objects for the abstract descriptions of the model, with answers that are
 * either stored by the test or fixed. A test fills an object through its setters or public fields
 * and hands it to the code under test, which sees it through the base class. Clone returns a new
 * object made by the copy constructor, and the caller owns it.
 */
#pragma once

// Small descriptions for the tests of the SQL Server types: another system's
// column, and index and foreign-key descriptions with the flags the checks read.

#include "model/KRFieldInfo.h"
#include "model/KRForeignKeyFieldInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexFieldInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRVariant.h"
#include "types/KRMSSQLFieldInfo.h"

namespace typestest {

// A column of another database system: every value is what the test stores.
class SourceField : public CKRFieldInfo {
 public:
  SourceField(KRString sqlType, int32_t length, int isUnsigned = 0) : type_(std::move(sqlType)), length_(length) {
    unsigned_ = isUnsigned;
  }
  SourceField(const SourceField&) = default;

  DBTypes GetDBType() override { return static_cast<DBTypes>(1); }
  CKRObjectInfo* Clone(int) override { return new SourceField(*this); }
  // Both comparisons are fixed, so a source column counts as different from any other column, even
  // from its own clone.
  bool operator==(CKRObjectInfo&) override { return false; }
  bool operator!=(CKRObjectInfo&) override { return true; }
  // These answers do not look at the type name, so even an INT column reports that it has a length
  // and a scale.
  int HaveLength() override { return 1; }
  int NeedLength() override { return 1; }
  int HaveScale() override { return 1; }
  int HaveDefault() override { return 1; }
  KRString GetSQLTypeString() override { return type_; }
  KRString GetSrcTypeString() override { return srcTypeString_; }
  void SetSrcTypeString(KRString text) override { srcTypeString_ = std::move(text); }
  // The kind stays DT_STRING whatever type name is stored; code that needs another kind has to get
  // it from the name.
  DataTypes GetDataType() override { return DT_STRING; }
  KRString GetSQLType() override { return type_; }
  int32_t GetSQLLength() override { return length_; }
  int32_t GetSQLScale() override { return scale_; }
  // Points into this object, so it must not be deleted or kept longer than the column, and a later
  // SetDefault changes what it shows.
  CKRVariant* GetDefault() override { return &default_; }
  int GetNULLable() override { return nullable_; }
  int GetUnsigned() override { return unsigned_; }
  int GetAutoIncrement() override { return autoIncrement_; }
  void SetSQLType(KRString type) override { type_ = std::move(type); }
  void SetSQLLength(int32_t length) override { length_ = length; }
  void SetSQLScale(int32_t scale) override { scale_ = scale; }
  void SetDefault(KRString value, KRString) override { default_.SetText(value.c_str(), DT_STRING); }
  // Copies the variant, so the caller keeps its own object. Null puts back an empty default.
  void SetDefault(CKRVariant* value, KRString) override { default_ = value ? *value : CKRVariant(); }
  void SetNULLable(int nullable) override { nullable_ = nullable; }
  void SetUnsigned(int isUnsigned) override { unsigned_ = isUnsigned; }
  void SetAutoIncrement(int autoIncrement) override { autoIncrement_ = autoIncrement; }

 private:
  KRString type_;
  KRString srcTypeString_;
  int32_t length_ = 0;
  int32_t scale_ = 0;
  // A new column accepts NULL until a test says otherwise, while the other flags start at 0.
  int nullable_ = 1;
  int unsigned_ = 0;
  int autoIncrement_ = 0;
  CKRVariant default_;
};

// A SQL Server column whose source kind (the description's data type field,
// which has no setter of its own) a test can set.
class MappedColumn : public CKRMSSQLFieldInfo {
 public:
  void SetSourceKind(DataTypes kind) { m_nDataType = kind; }
};

class TestIndexField : public CKRIndexFieldInfo {
 public:
  explicit TestIndexField(KRString id) : CKRIndexFieldInfo(std::move(id)) {}
  TestIndexField(const TestIndexField&) = default;
  CKRIndexFieldInfo* Clone() override { return new TestIndexField(*this); }
  // Unlike SourceField, index fields count as equal whatever their names are, so a test cannot use
  // this comparison to find a differing field.
  bool operator==(CKRIndexFieldInfo&) override { return true; }
  bool operator!=(CKRIndexFieldInfo&) override { return false; }
};

class TestIndex : public CKRIndexInfo {
 public:
  TestIndex() = default;
  TestIndex(const TestIndex&) = default;
  CKRObjectInfo* Clone(int) override { return new TestIndex(*this); }
  // The key flags live in public fields, so a test can set them directly or through the setters
  // with the same effect.
  int GetPrimaryKey() override { return primaryKey; }
  int GetUnique() override { return unique; }
  void SetPrimaryKey(int value) override { primaryKey = value; }
  void SetUnique(int value) override { unique = value; }
  int primaryKey = 0;
  int unique = 0;
  int clustered = 0;
};

class TestForeignKeyField : public CKRForeignKeyFieldInfo {
 public:
  TestForeignKeyField(KRString id, KRString refID) : CKRForeignKeyFieldInfo(std::move(id), std::move(refID)) {}
  TestForeignKeyField(const TestForeignKeyField&) = default;
  CKRForeignKeyFieldInfo* Clone() override { return new TestForeignKeyField(*this); }
};

class TestForeignKey : public CKRForeignKeyInfo {
 public:
  TestForeignKey() = default;
  TestForeignKey(const TestForeignKey&) = default;
  CKRObjectInfo* Clone(int) override { return new TestForeignKey(*this); }
  // Both actions are fixed and the setters drop their value, so an action that is set does not
  // read back.
  ForeignActions GetActionUpdate() override { return FA_NO_ACTION; }
  ForeignActions GetActionDelete() override { return FA_NO_ACTION; }
  void SetActionUpdate(ForeignActions) override {}
  void SetActionDelete(ForeignActions) override {}
};

// GetText may give null, and no string can be built from that, so it becomes an empty one. The
// caller therefore cannot tell a missing text from an empty one. The variant pointer itself must
// not be null.
inline KRString Text(CKRVariant* value) {
  const char16_t* t = value->GetText();
  return t ? KRString(t) : KRString();
}

}  // namespace typestest
