/*
 * Pins the virtual table positions of the description, filter and function classes, so that
 * inserting, removing or reordering a virtual member makes a test fail. The KR_SLOT macros take a
 * pointer to member, let Slot turn it into an entry number and pair it with the expected one;
 * ExpectSlots then compares the pairs. No object of the tested classes is created and no member is
 * called. An expected number that has to change here means a changed interface for whoever calls
 * through these tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "data/KRFilterInfo.h"
#include "data/KRFilterItemInfo.h"
#include "model/KRAliasInfo.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRFieldInfo.h"
#include "model/KRForeignKeyFieldInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRFunction.h"
#include "model/KRIndexFieldInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRSourceInfo.h"
#include "model/KRTableInfo.h"

// The host drives descriptions only through their virtual operations, so the
// place of each operation in its class's table of virtual functions is part of
// the interface. These tests read the places from pointers to members (in the
// Itanium C++ ABI of g++ and clang, a pointer to a virtual member holds 1 plus
// the byte offset of its entry) and compare them with the declared order. A
// virtual destructor takes two entries; where it is the first operation,
// operation k (k >= 2) therefore sits in entry k.

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Reads the raw representation because C++ has no cast from a pointer to member to an integer.
// With 8-byte pointers a first word of 17 gives (17 - 1) / 8 = 2, the first entry behind a leading
// destructor.
template <typename F>
long Slot(F f) {
  // The two words are the function address or coded entry, and an adjustment of the object
  // pointer. Any other size means another layout, so the build stops rather than misread it.
  static_assert(sizeof(F) == 2 * sizeof(void*), "Itanium pointer to member function");
  std::uintptr_t ptr = 0;
  std::memcpy(&ptr, &f, sizeof(ptr));
  // Function addresses are even in this layout, so the low bit alone tells the two kinds apart. -1
  // cannot collide with an entry, and the tests use it to assert that a member is not virtual.
  if ((ptr & 1u) == 0) return -1;  // not virtual
  // The offset counts bytes: entry 52 is held as 417 with 8-byte pointers and as 209 with 4-byte
  // ones, and both come out as 52.
  return static_cast<long>((ptr - 1) / sizeof(void*));
}

struct SlotCase {
  const char* name;
  long slot;
  // Counted from 0, with the two entries of a leading destructor included.
  long expected;
};

// The expectation is not fatal, so a shifted table shows as a run of failures, and the first of
// them tells where the order departs.
void ExpectSlots(const char* cls, std::initializer_list<SlotCase> cases) {
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << cls << "::" << c.name;
}

// Needs a member without overloads, since Slot deduces its type from the pointer. The member's
// name also becomes the text of the failure message.
#define KR_SLOT(Class, member, expected) \
  SlotCase { #member, Slot(&Class::member), expected }
// The cast picks one overload by its exact signature; without it the member's address would be
// ambiguous. Commas inside the parentheses of Type do not split the macro argument.
#define KR_SLOT_AS(Class, member, Type, expected) \
  SlotCase { #member, Slot(static_cast<Type>(&Class::member)), expected }

// The destructor counts as the first operation and takes entries 0 and 1; the fifty rows fill 2 to
// 51. The next free entry is 52, so a virtual added here also moves the operations that other
// classes start there.
TEST(KRVirtualOrderTest, ObjectInfoHasItsFiftyOneOperationsInOrder) {
  using C = CKRObjectInfo;
  ExpectSlots("CKRObjectInfo",
              {KR_SLOT(C, GetSelected, 2),       KR_SLOT(C, SetSelected, 3),
               KR_SLOT(C, GetLowerCase, 4),      KR_SLOT(C, SetLowerCase, 5),
               KR_SLOT(C, GetID, 6),             KR_SLOT(C, SetID, 7),
               KR_SLOT(C, NewID, 8),             KR_SLOT(C, GetName, 9),
               KR_SLOT(C, SetName, 10),          KR_SLOT(C, GetSrcName, 11),
               KR_SLOT(C, SetSrcName, 12),       KR_SLOT(C, GetDBType, 13),
               KR_SLOT(C, GetTypeName, 14),      KR_SLOT(C, SetTypeName, 15),
               KR_SLOT(C, GetType, 16),          KR_SLOT(C, SetType, 17),
               KR_SLOT(C, GetTypeMappedString, 18), KR_SLOT(C, UpdateTypeMappedString, 19),
               KR_SLOT(C, GetTypeMapped, 20),    KR_SLOT(C, SetTypeMapped, 21),
               KR_SLOT(C, GetLength, 22),        KR_SLOT(C, SetLength, 23),
               KR_SLOT(C, GetLengthMapped, 24),  KR_SLOT(C, SetLengthMapped, 25),
               KR_SLOT(C, GetScale, 26),         KR_SLOT(C, SetScale, 27),
               KR_SLOT(C, GetScaleMapped, 28),   KR_SLOT(C, SetScaleMapped, 29),
               KR_SLOT(C, GetState, 30),         KR_SLOT(C, SetState, 31),
               KR_SLOT(C, GetCorrect, 32),       KR_SLOT(C, SetCorrect, 33),
               KR_SLOT(C, GetDbTypeSrcLast, 34), KR_SLOT(C, SetDbTypeSrcLast, 35),
               KR_SLOT(C, GetDbTypeSrcCur, 36),  KR_SLOT(C, SetDbTypeSrcCur, 37),
               KR_SLOT(C, GetAutoIncrMapped, 38), KR_SLOT(C, SetAutoIncrMapped, 39),
               KR_SLOT(C, GetUnsignedMapped, 40), KR_SLOT(C, SetUnsignedMapped, 41),
               KR_SLOT(C, GetIndexOff, 42),      KR_SLOT(C, SetIndexOff, 43),
               KR_SLOT(C, Serialize, 44),        KR_SLOT(C, UnSerialize, 45),
               KR_SLOT(C, CopyFrom, 46),         KR_SLOT(C, Clone, 47),
               KR_SLOT(C, operator==, 48),       KR_SLOT(C, operator!=, 49),
               KR_SLOT(C, GetOrderIndex, 50),    KR_SLOT(C, GetDependencyFlag, 51)});
  // The data type has a plain getter only.
  EXPECT_EQ(Slot(&C::GetDataType), -1);
}

// Entry 52 is GetFieldByID in one class and ParseAlias in the other, so an entry number means
// something only together with its class.
TEST(KRVirtualOrderTest, SourceAndAliasOperationsFollowTheBase) {
  using S = CKRSourceInfo;
  ExpectSlots("CKRSourceInfo", {KR_SLOT(S, GetFieldByID, 52), KR_SLOT(S, GetFieldByName, 53),
                                KR_SLOT(S, GetFieldBySrcName, 54), KR_SLOT(S, GetCorrectAll, 55)});
  ExpectSlots("CKRAliasInfo", {KR_SLOT(CKRAliasInfo, ParseAlias, 52)});
}

// SetSelected at 3 shows that the class keeps the inherited entry instead of opening a new one.
// GetDataType is different: it is not virtual in CKRObjectInfo but holds entry 61 here, so a call
// through CKRObjectInfo is not dispatched to it.
TEST(KRVirtualOrderTest, FieldInfoOperations) {
  using F = CKRFieldInfo;
  // Swapping the declarations of the two SetDefault overloads would still compile but exchange
  // entries 74 and 75, which is why each is named by its signature.
  ExpectSlots("CKRFieldInfo",
              {KR_SLOT(F, SetSelected, 3),        KR_SLOT(F, GetTableInfo, 52),
               KR_SLOT(F, SetTableInfo, 53),      KR_SLOT(F, HaveLength, 54),
               KR_SLOT(F, NeedLength, 55),        KR_SLOT(F, HaveScale, 56),
               KR_SLOT(F, HaveDefault, 57),       KR_SLOT(F, GetSQLTypeString, 58),
               KR_SLOT(F, GetSrcTypeString, 59),  KR_SLOT(F, SetSrcTypeString, 60),
               KR_SLOT(F, GetDataType, 61),       KR_SLOT(F, GetDataTypeCategories, 62),
               KR_SLOT(F, GetSQLType, 63),        KR_SLOT(F, GetSQLLength, 64),
               KR_SLOT(F, GetSQLScale, 65),       KR_SLOT(F, GetDefault, 66),
               KR_SLOT(F, GetNULLable, 67),       KR_SLOT(F, GetUnsigned, 68),
               KR_SLOT(F, GetAutoIncrement, 69),  KR_SLOT(F, GetCollation, 70),
               KR_SLOT(F, SetSQLType, 71),        KR_SLOT(F, SetSQLLength, 72),
               KR_SLOT(F, SetSQLScale, 73),
               KR_SLOT_AS(F, SetDefault, void (F::*)(KRString, KRString), 74),
               KR_SLOT_AS(F, SetDefault, void (F::*)(CKRVariant*, KRString), 75),
               KR_SLOT(F, SetNULLable, 76),       KR_SLOT(F, SetUnsigned, 77),
               KR_SLOT(F, SetAutoIncrement, 78),  KR_SLOT(F, SetCollation, 79),
               KR_SLOT(F, ConvertCustomStructure, 80)});
}

TEST(KRVirtualOrderTest, IndexAndForeignKeyOperations) {
  using I = CKRIndexInfo;
  // The comparison operators must stay at 48 and 49. Declared with other parameters than the
  // base's, they would hide those and open new entries instead of overriding them.
  ExpectSlots("CKRIndexInfo",
              {KR_SLOT(I, SetSelected, 3), KR_SLOT(I, operator==, 48), KR_SLOT(I, operator!=, 49),
               KR_SLOT(I, GetTableInfo, 52), KR_SLOT(I, SetTable, 53), KR_SLOT(I, UpdateFieldIDs, 54),
               KR_SLOT(I, GetIndexField, 55), KR_SLOT(I, GetIndexFieldByName, 56),
               KR_SLOT(I, GetIndexFieldByID, 57), KR_SLOT(I, GetPrimaryKey, 58), KR_SLOT(I, GetUnique, 59),
               KR_SLOT(I, SetPrimaryKey, 60), KR_SLOT(I, SetUnique, 61)});
  // No destructor first here: the five operations come before it.
  using E = CKRIndexFieldInfo;
  // Clone is entry 1 here but entry 2 in CKRForeignKeyFieldInfo, whose destructor comes first.
  // Moving this destructor to the front would push the five operations up by two.
  ExpectSlots("CKRIndexFieldInfo", {KR_SLOT(E, GetFieldName, 0), KR_SLOT(E, Clone, 1), KR_SLOT(E, GetDBType, 2),
                                    KR_SLOT(E, operator==, 3), KR_SLOT(E, operator!=, 4)});
  using K = CKRForeignKeyInfo;
  ExpectSlots("CKRForeignKeyInfo",
              {KR_SLOT(K, SetSelected, 3), KR_SLOT(K, GetTableInfo, 52), KR_SLOT(K, SetTableInfo, 53),
               KR_SLOT(K, UpdateFieldIDs, 54), KR_SLOT(K, GetRefTableID, 55), KR_SLOT(K, SetRefTableName, 56),
               KR_SLOT(K, SetRefTableID, 57), KR_SLOT(K, GetForeignKeyField, 58),
               KR_SLOT(K, GetForeignKeyFieldByName, 59), KR_SLOT(K, GetForeignKeyFieldByID, 60),
               KR_SLOT(K, GetActionUpdate, 61), KR_SLOT(K, GetActionDelete, 62), KR_SLOT(K, SetActionUpdate, 63),
               KR_SLOT(K, SetActionDelete, 64)});
  using P = CKRForeignKeyFieldInfo;
  ExpectSlots("CKRForeignKeyFieldInfo", {KR_SLOT(P, Clone, 2), KR_SLOT(P, GetDBType, 3),
                                         KR_SLOT(P, operator==, 4), KR_SLOT(P, operator!=, 5)});
  ExpectSlots("CKRFunction", {KR_SLOT(CKRFunction, Write, 2), KR_SLOT(CKRFunction, SetDBConnection, 3)});
}

// New entries start at 56 because 52 to 55 are taken by the operations checked for CKRSourceInfo;
// GetCorrectAll keeps its place there at 55.
TEST(KRVirtualOrderTest, TableInfoOperations) {
  using T = CKRTableInfo;
  // From GetCopyStructure to GetDatabaseInfo each getter lies 13 entries before its setter, as
  // with 58 and 71. A getter added among them would shift the whole setter group.
  ExpectSlots("CKRTableInfo",
              {KR_SLOT(T, SetSelected, 3),           KR_SLOT(T, Serialize, 44),
               KR_SLOT(T, UnSerialize, 45),          KR_SLOT(T, GetCorrectAll, 55),
               KR_SLOT(T, UpdateSelection, 56),      KR_SLOT(T, GetPrimaryKeyIndex, 57),
               KR_SLOT(T, GetCopyStructure, 58),     KR_SLOT(T, GetCopyIndexes, 59),
               KR_SLOT(T, GetCopyForeignKeys, 60),   KR_SLOT(T, GetCopyData, 61),
               KR_SLOT(T, GetSyncInsert, 62),        KR_SLOT(T, GetSyncUpdate, 63),
               KR_SLOT(T, GetSyncDrop, 64),          KR_SLOT(T, GetOverwriteTable, 65),
               KR_SLOT(T, GetTruncateTable, 66),     KR_SLOT(T, GetModifyFields, 67),
               KR_SLOT(T, GetModifyIndexes, 68),     KR_SLOT(T, GetModifyForeignKeys, 69),
               KR_SLOT(T, GetDatabaseInfo, 70),      KR_SLOT(T, SetCopyStructure, 71),
               KR_SLOT(T, SetCopyIndexes, 72),       KR_SLOT(T, SetCopyForeignKeys, 73),
               KR_SLOT(T, SetCopyData, 74),          KR_SLOT(T, SetSyncInsert, 75),
               KR_SLOT(T, SetSyncUpdate, 76),        KR_SLOT(T, SetSyncDrop, 77),
               KR_SLOT(T, SetOverwriteTable, 78),    KR_SLOT(T, SetTruncateTable, 79),
               KR_SLOT(T, SetModifyFields, 80),      KR_SLOT(T, SetModifyIndexes, 81),
               KR_SLOT(T, SetModifyForeignKeys, 82), KR_SLOT(T, SetDatabaseInfo, 83),
               KR_SLOT(T, Configure, 84),            KR_SLOT(T, GetTableType, 85),
               KR_SLOT(T, GetTableCharSet, 86),      KR_SLOT(T, GetTableCollation, 87),
               KR_SLOT(T, SetTableType, 88),         KR_SLOT(T, SetTableCharSet, 89),
               KR_SLOT(T, SetTableCollation, 90),    KR_SLOT(T, SetTableComment, 91),
               KR_SLOT(T, GetTableComment, 92),      KR_SLOT(T, ConvertCustomStructure, 93)});
  // Making this or the next member virtual would add an entry and push back the virtuals declared
  // after it.
  EXPECT_EQ(Slot(&T::GetUniqueIndex), -1);
  EXPECT_EQ(Slot(&T::SetFilter), -1);
}

// Equal names do not mean equal entries: UpdateSelection is 52 here but 56 in CKRTableInfo, and
// ConvertCustomStructure is 62 here, 93 there and 80 in CKRFieldInfo.
TEST(KRVirtualOrderTest, DatabaseInfoOperations) {
  using D = CKRDatabaseInfo;
  ExpectSlots("CKRDatabaseInfo",
              {KR_SLOT(D, SetSelected, 3), KR_SLOT(D, UpdateSelection, 52), KR_SLOT(D, GetIsEngineThreadSafe, 53),
               KR_SLOT(D, GetHaveBidirectional, 54), KR_SLOT(D, GetHaveTriggers, 55),
               KR_SLOT(D, UpdateFieldIDs, 56), KR_SLOT(D, Configure, 57), KR_SLOT(D, GetSupportedTableTypes, 58),
               KR_SLOT(D, GetSupportedCharSets, 59), KR_SLOT(D, GetSupportedCollations, 60),
               KR_SLOT(D, PrepareCustomStructure, 61), KR_SLOT(D, ConvertCustomStructure, 62),
               KR_SLOT(D, FinishCustomStructure, 63)});
}

// Numbering starts at 0, so no destructor precedes these operations. CKRFilterItemInfo has no
// GetDBType row, which puts its BuildQuery, Serialize, UnSerialize and Clone one entry lower than
// those of CKRFilterInfo.
TEST(KRVirtualOrderTest, FilterOperations) {
  using F = CKRFilterInfo;
  ExpectSlots("CKRFilterInfo", {KR_SLOT(F, GetDBType, 0), KR_SLOT(F, BuildQuery, 1), KR_SLOT(F, Serialize, 2),
                                KR_SLOT(F, UnSerialize, 3), KR_SLOT(F, Clone, 4)});
  using I = CKRFilterItemInfo;
  ExpectSlots("CKRFilterItemInfo", {KR_SLOT(I, BuildQuery, 0), KR_SLOT(I, Serialize, 1),
                                    KR_SLOT(I, UnSerialize, 2), KR_SLOT(I, Clone, 3)});
}

}  // namespace

#endif  // the pointer-to-member layout read above
