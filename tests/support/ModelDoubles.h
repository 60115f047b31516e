/*
 * Gives the abstract model classes small concrete versions, so tests can build tables, fields,
 * indexes and foreign keys without a database. Some members store what they are given, while
 * others answer with constants and drop what is set. UseModelDoubles ties them to a
 * TestClassFactory, so model code that asks the factory for a new object receives one of these.
 */
#pragma once

#include "data/KRMSSQLFilterInfo.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRFieldInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"
#include "model/KRVariant.h"
#include "query/KRQueryInfo.h"
#include "support/TestClassFactory.h"

namespace krtest {

// Plain concrete descriptions for tests of the database-independent model:
// the abstract operations just store and hand back their values.
class TestFieldInfo : public CKRFieldInfo {
 public:
  TestFieldInfo() = default;
  // Source and target name start out equal. TestFieldInfo(u"id") is a field of type "int" whose
  // GetSQLTypeString gives "INT".
  TestFieldInfo(KRString name, KRString sqlType = u"int") : sqlType_(std::move(sqlType)) {
    SetName(name);
    SetSrcName(name);
  }
  // The argument has no effect. The copy is a new heap object that this class does not keep, so
  // the caller has to delete it.
  CKRObjectInfo* Clone(int) override { return new TestFieldInfo(*this); }
  // Only the names count: two fields called "id" are equal even if their types differ.
  bool operator==(CKRObjectInfo& other) override { return GetName() == other.GetName(); }
  bool operator!=(CKRObjectInfo& other) override { return !(*this == other); }
  int HaveLength() override { return 0; }
  int NeedLength() override { return 0; }
  int HaveScale() override { return 0; }
  int HaveDefault() override { return 0; }
  KRString GetSQLTypeString() override { return kr::ToUpper(sqlType_); }
  KRString GetSrcTypeString() override { return srcType_; }
  void SetSrcTypeString(KRString text) override { srcType_ = std::move(text); }
  DataTypes GetDataType() override { return DT_STRING; }
  KRString GetSQLType() override { return sqlType_; }
  // Length and scale are constants, because SetSQLLength and SetSQLScale discard their argument. A
  // test can't use this class to check that a length is carried over.
  int32_t GetSQLLength() override { return -1; }
  int32_t GetSQLScale() override { return 0; }
  // Points into this object, so it is valid only as long as the field lives. Both SetDefault
  // overloads leave it unchanged.
  CKRVariant* GetDefault() override { return &default_; }
  int GetNULLable() override { return 1; }
  int GetUnsigned() override { return 0; }
  int GetAutoIncrement() override { return 0; }
  KRString GetCollation() override { return collation_; }
  void SetSQLType(KRString type) override { sqlType_ = std::move(type); }
  void SetSQLLength(int32_t) override {}
  void SetSQLScale(int32_t) override {}
  void SetDefault(KRString, KRString) override {}
  void SetDefault(CKRVariant*, KRString) override {}
  void SetNULLable(int) override {}
  void SetUnsigned(int) override {}
  void SetAutoIncrement(int) override {}
  void SetCollation(KRString collation) override { collation_ = std::move(collation); }

 private:
  KRString sqlType_;
  KRString srcType_;
  KRString collation_;
  CKRVariant default_;
};

class TestIndexFieldInfo : public CKRIndexFieldInfo {
 public:
  // The order value serves only the comparison below.
  explicit TestIndexFieldInfo(KRString name, int order = 1) : order_(order) { SetFieldName(std::move(name)); }
  CKRIndexFieldInfo* Clone() override { return new TestIndexFieldInfo(*this); }
  bool operator==(CKRIndexFieldInfo& other) override {
    // The pointer form of dynamic_cast gives null for another class, which then counts as unequal.
    // The field name is ignored, so "a" and "b" with the default order 1 compare equal.
    auto* o = dynamic_cast<TestIndexFieldInfo*>(&other);
    return o != nullptr && o->order_ == order_;
  }
  bool operator!=(CKRIndexFieldInfo& other) override { return !(*this == other); }

 private:
  int order_;
};

class TestIndexInfo : public CKRIndexInfo {
 public:
  TestIndexInfo() = default;
  explicit TestIndexInfo(KRString name) {
    SetName(name);
    SetSrcName(name);
  }
  CKRObjectInfo* Clone(int) override { return new TestIndexInfo(*this); }
  int GetPrimaryKey() override { return primaryKey_; }
  int GetUnique() override { return unique_; }
  // The two flags are independent here: making an index primary does not make it unique.
  void SetPrimaryKey(int value) override { primaryKey_ = value; }
  void SetUnique(int value) override { unique_ = value; }

 private:
  int primaryKey_ = 0;
  int unique_ = 0;
};

class TestForeignKeyFieldInfo : public CKRForeignKeyFieldInfo {
 public:
  using CKRForeignKeyFieldInfo::CKRForeignKeyFieldInfo;
  // The constructors come from the base class; Clone is all this class adds.
  CKRForeignKeyFieldInfo* Clone() override { return new TestForeignKeyFieldInfo(*this); }
};

class TestForeignKeyInfo : public CKRForeignKeyInfo {
 public:
  TestForeignKeyInfo() = default;
  explicit TestForeignKeyInfo(KRString name) {
    SetName(name);
    SetSrcName(name);
  }
  CKRObjectInfo* Clone(int) override { return new TestForeignKeyInfo(*this); }
  ForeignActions GetActionUpdate() override { return update_; }
  ForeignActions GetActionDelete() override { return delete_; }
  void SetActionUpdate(ForeignActions action) override { update_ = action; }
  void SetActionDelete(ForeignActions action) override { delete_ = action; }

 private:
  // Both actions hold FA_DEFAULT until a setter replaces them, and the copy made by Clone carries
  // them along.
  ForeignActions update_ = FA_DEFAULT;
  ForeignActions delete_ = FA_DEFAULT;
};

// The twelve switches of a table plus its selection, for tables of cases.
struct TableSwitches {
  // The declaration order matters: Stored fills this struct by position, and tables of cases may
  // do the same.
  int selected, copyStructure, copyIndexes, copyForeignKeys, copyData;
  int overwriteTable, truncateTable, modifyFields, modifyIndexes, modifyForeignKeys;
  int syncInsert, syncUpdate, syncDrop;
  // Compares member by member, so a test can check all the switches with one expectation.
  bool operator==(const TableSwitches&) const = default;
};

class TestTableInfo : public CKRTableInfo {
 public:
  TestTableInfo() = default;
  explicit TestTableInfo(KRString name) {
    SetName(name);
    SetSrcName(name);
  }
  // What is copied, and how selectedOnly filters it, is left to the base class constructor. Clone
  // passes its argument through here, unlike the clones of the field and index classes.
  TestTableInfo(TestTableInfo& other, int selectedOnly) : CKRTableInfo(other, selectedOnly) {}
  CKRObjectInfo* Clone(int selectedOnly) override { return new TestTableInfo(*this, selectedOnly); }

  // Sets the stored switches directly, as a loaded store would.
  void Force(const TableSwitches& s) {
    // Writes the protected members without going through setters, so combinations that the setters
    // might adjust can be set up as they are.
    m_nSelected = s.selected;
    m_bCopyStructure = s.copyStructure;
    m_bCopyIndexes = s.copyIndexes;
    m_bCopyForeignKeys = s.copyForeignKeys;
    m_bCopyData = s.copyData;
    m_bOverwriteTable = s.overwriteTable;
    m_bTruncateTable = s.truncateTable;
    m_bModifyFields = s.modifyFields;
    m_bModifyIndexes = s.modifyIndexes;
    m_bModifyForeignKeys = s.modifyForeignKeys;
    m_bSyncInsert = s.syncInsert;
    m_bSyncUpdate = s.syncUpdate;
    m_bSyncDrop = s.syncDrop;
  }
  // The stored switches (not the getters, which look at the children).
  TableSwitches Stored() const {
    // Must follow the member order of TableSwitches. The members of that struct are all int, so
    // two swapped entries would compile and only show up as wrong results.
    return {m_nSelected,       m_bCopyStructure, m_bCopyIndexes,       m_bCopyForeignKeys, m_bCopyData,
            m_bOverwriteTable, m_bTruncateTable, m_bModifyFields,      m_bModifyIndexes,   m_bModifyForeignKeys,
            m_bSyncInsert,     m_bSyncUpdate,    m_bSyncDrop};
  }
  // Exposes the base class counter read-only, so tests can watch it change.
  int32_t Suspension() const { return m_nSuspend; }
};

class TestDatabaseInfo : public CKRDatabaseInfo {
 public:
  TestDatabaseInfo() = default;
  // Copying is left entirely to the base class, as in TestTableInfo.
  TestDatabaseInfo(TestDatabaseInfo& other, int selectedOnly) : CKRDatabaseInfo(other, selectedOnly) {}
  CKRObjectInfo* Clone(int selectedOnly) override { return new TestDatabaseInfo(*this, selectedOnly); }
};

// A class factory answering with the doubles above (and the library's filters).
inline void UseModelDoubles(TestClassFactory& factory) {
  // Each hook ignores the database type and returns a new object per call. Assigning replaces a
  // hook set earlier, so a test that wants its own must set it after this call.
  factory.makeTableInfo = [](DBTypes) -> CKRTableInfo* { return new TestTableInfo(); };
  // Queries and filters need no double: the library's own classes are concrete and are created
  // directly.
  factory.makeQueryInfo = [](DBTypes) -> CKRQueryInfo* { return new CKRQueryInfo(); };
  factory.makeFieldInfo = [](DBTypes) -> CKRFieldInfo* { return new TestFieldInfo(); };
  factory.makeIndexInfo = [](DBTypes) -> CKRIndexInfo* { return new TestIndexInfo(); };
  factory.makeForeignKeyInfo = [](DBTypes) -> CKRForeignKeyInfo* { return new TestForeignKeyInfo(); };
  factory.makeFilterInfo = [](DBTypes) -> CKRFilterInfo* { return new CKRMSSQLFilterInfo(); };
  factory.makeFilterItemInfo = [](DBTypes) -> CKRFilterItemInfo* { return new CKRMSSQLFilterItemInfo(); };
}

}  // namespace krtest
