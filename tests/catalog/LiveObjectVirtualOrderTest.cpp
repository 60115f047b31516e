/*
 * Pins selected virtual functions of the live column, table, index and foreign key classes to
 * their places in the table of virtual functions. Slot() turns a pointer to member into an entry
 * number, and KR_EXPECT_SLOT compares it with the expected one. On processors other than x86 the
 * tests are left out, since the pointer layout they read is not the same everywhere.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "catalog/KRField.h"
#include "catalog/KRForeignKey.h"
#include "catalog/KRIndex.h"
#include "catalog/KRTable.h"

// The host drives live objects only through their virtual operations, so the
// place of each operation in the table of virtual functions is part of the
// interface (Itanium C++ ABI: a pointer to a virtual member holds 1 plus the
// byte offset of its entry; the destructor, first, takes two entries).

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Returns the entry number of a virtual member, or -1 for a non-virtual one, whose plain address
// has its lowest bit clear. With 8-byte pointers the entry at offset 24 is stored as 25, and (25 -
// 1) / 8 gives 3.
template <typename F>
long Slot(F f) {
  // The pointer has two words, the function part and an adjustment of the object address; only the
  // first is copied below.
  static_assert(sizeof(F) == 2 * sizeof(void*), "Itanium pointer to member function");
  std::uintptr_t ptr = 0;
  std::memcpy(&ptr, &f, sizeof(ptr));
  if ((ptr & 1u) == 0) return -1;
  return static_cast<long>((ptr - 1) / sizeof(void*));
}

// The cast selects one overload by its exact signature, so a changed parameter list already fails
// to compile.
#define KR_EXPECT_SLOT(Class, member, Type, expected) \
  EXPECT_EQ(Slot(static_cast<Type>(&Class::member)), expected) << #Class "::" #member

// The numbers skipped here belong to functions that are not checked by name, but adding or
// removing one among them still moves the later entries: a new function ahead of GetDefault would
// shift it from 7 to 8.
TEST(LiveObjectVirtualOrder, ColumnOperationsInOrder) {
  using C = CKRField;
  KR_EXPECT_SLOT(C, Create, void(C::*)(CKRTable*, KRString), 2);
  KR_EXPECT_SLOT(C, GetFieldName, KRString(C::*)(), 3);
  KR_EXPECT_SLOT(C, GetDefault, CKRVariant & (C::*)(), 7);
  KR_EXPECT_SLOT(C, GetAttributeText, KRString(C::*)(), 11);
  KR_EXPECT_SLOT(C, GetFieldInfo, CKRFieldInfo * (C::*)(), 12);
  KR_EXPECT_SLOT(C, SetFieldName, int(C::*)(KRString, int), 13);
  KR_EXPECT_SLOT(C, SetNullable, int(C::*)(int, int), 17);
  KR_EXPECT_SLOT(C, SetAttributeText, int(C::*)(KRString), 18);
  KR_EXPECT_SLOT(C, SetFieldInfo, int(C::*)(CKRFieldInfo*, int), 19);
  KR_EXPECT_SLOT(C, GetTable, CKRTable * (C::*)(), 22);
}

TEST(LiveObjectVirtualOrder, TableOperationsInOrder) {
  using C = CKRTable;
  KR_EXPECT_SLOT(C, Create, void(C::*)(CKRTableSet*, KRString, KRString, int), 2);
  KR_EXPECT_SLOT(C, GetFieldIndexByName, int(C::*)(KRString), 3);
  KR_EXPECT_SLOT(C, GetForeignKeyCount, int(C::*)(), 7);
  KR_EXPECT_SLOT(C, GetTableName, KRString(C::*)(), 14);
  KR_EXPECT_SLOT(C, SetTableName, int(C::*)(KRString), 15);
  KR_EXPECT_SLOT(C, AddFieldEx, int(C::*)(CKRFieldInfo*, int), 16);
  // The two overloads differ only in their first parameter, and their order counts: removal by
  // position comes before removal by name.
  KR_EXPECT_SLOT(C, RemoveField, int(C::*)(int, int), 19);
  KR_EXPECT_SLOT(C, RemoveField, int(C::*)(KRString, int), 20);
  KR_EXPECT_SLOT(C, RenameField, int(C::*)(KRString, KRString, int), 26);
  KR_EXPECT_SLOT(C, ClearAll, int(C::*)(), 27);
  KR_EXPECT_SLOT(C, GetTableInfo, CKRTableInfo * (C::*)(), 28);
  KR_EXPECT_SLOT(C, GetTableSet, CKRTableSet * (C::*)(), 30);
  KR_EXPECT_SLOT(C, IsExistTrigger, int(C::*)(KRString&), 31);
  KR_EXPECT_SLOT(C, DropTrigger, void(C::*)(KRString&), 35);
  KR_EXPECT_SLOT(C, PassThrough, int(C::*)(int), 36);
}

TEST(LiveObjectVirtualOrder, IndexAndForeignKeyOperationsInOrder) {
  using I = CKRIndex;
  KR_EXPECT_SLOT(I, GetIndexName, KRString(I::*)(), 2);
  KR_EXPECT_SLOT(I, GetIndexInfo, CKRIndexInfo * (I::*)(), 7);
  KR_EXPECT_SLOT(I, SetUnique, int(I::*)(int, int), 10);
  KR_EXPECT_SLOT(I, GetTable, CKRTable * (I::*)(), 13);
  using F = CKRForeignKey;
  KR_EXPECT_SLOT(F, GetForeignKeyName, KRString(F::*)(), 2);
  KR_EXPECT_SLOT(F, SetForeignKeyName, void(F::*)(KRString, int), 3);
  KR_EXPECT_SLOT(F, SetActionDelete, void(F::*)(ForeignActions, int), 7);
  KR_EXPECT_SLOT(F, GetForeignKeyInfo, CKRForeignKeyInfo * (F::*)(), 10);
  KR_EXPECT_SLOT(F, GetTable, CKRTable * (F::*)(), 13);
}

}  // namespace

#endif
