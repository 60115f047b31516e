/*
 * Pins the layout of the cursor's virtual function table. Slot reads the entry number out of a
 * member pointer, and ExpectRecordsetSlots compares the numbers with a fixed list, once for the
 * base class and once for the SQL Server cursor. The last test calls the base's own versions of
 * the optional operations through a small subclass. It is all compiled for x86 alone, because
 * other platforms such as ARM keep the virtual flag in a different place of the member pointer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "data/KRMSSQLRecordset.h"
#include "data/KRRecordset.h"

// The host drives table data cursors only through the base's virtual
// operations, so each one's entry in the table of virtual functions is part of
// the interface. In the Itanium C++ ABI a pointer to a virtual member holds 1
// plus the byte offset of its entry; the destructor takes entries 0 and 1, so
// operation k (k >= 2) sits in entry k.

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Returns the entry number of a virtual member, or -1 for a non-virtual one, whose pointer holds a
// plain, even function address. Entry 5 on a 64-bit build is stored as 1 + 5 * 8 = 41, and (41 -
// 1) / 8 gives 5 again.
template <typename F>
long Slot(F f) {
  static_assert(sizeof(F) == 2 * sizeof(void*), "Itanium pointer to member function");
  std::uintptr_t ptr = 0;
  // The pointer consists of two words, the function part and the adjustment of this. Copying the
  // first is enough; a cast from a member pointer to an integer is not allowed.
  std::memcpy(&ptr, &f, sizeof(ptr));
  if ((ptr & 1u) == 0) return -1;
  return static_cast<long>((ptr - 1) / sizeof(void*));
}

// The static_casts choose among overloads, whose declaration order counts as well: swapping the
// two SetSort functions would exchange 8 and 9. A virtual function inserted in the middle shifts
// all entries after it, so new ones belong behind the last.
template <typename C>
void ExpectRecordsetSlots() {
  EXPECT_EQ(Slot(static_cast<void (C::*)(CKRTable*, CKRFilterInfo*, long, int, KRString)>(&C::Create)), 2);
  EXPECT_EQ(Slot(static_cast<void (C::*)(CKRTable*, CKRFilterInfo*, int)>(&C::Create)), 3);
  EXPECT_EQ(Slot(&C::ReservedOperation), 4);
  EXPECT_EQ(Slot(&C::GetRecordCount), 5);
  EXPECT_EQ(Slot(&C::GetNextRecordset), 6);
  EXPECT_EQ(Slot(&C::GetNextRecordsetHistoryChunk), 7);
  EXPECT_EQ(Slot(static_cast<int (C::*)(KRString, int)>(&C::SetSort)), 8);
  EXPECT_EQ(Slot(static_cast<int (C::*)(int, int)>(&C::SetSort)), 9);
  EXPECT_EQ(Slot(&C::GetFieldCount), 10);
  EXPECT_EQ(Slot(&C::GetFieldCountInQuery), 11);
  EXPECT_EQ(Slot(&C::MoveOffset), 12);
  EXPECT_EQ(Slot(&C::MoveNext), 13);
  EXPECT_EQ(Slot(&C::MovePrev), 14);
  EXPECT_EQ(Slot(&C::MoveFirst), 15);
  EXPECT_EQ(Slot(&C::GetEOF), 16);
  EXPECT_EQ(Slot(&C::Edit), 17);
  EXPECT_EQ(Slot(&C::IsEditMode), 18);
  EXPECT_EQ(Slot(&C::DeleteRecord), 19);
  EXPECT_EQ(Slot(&C::AddNew), 20);
  EXPECT_EQ(Slot(&C::AddBulk), 21);
  EXPECT_EQ(Slot(&C::Update), 22);
  EXPECT_EQ(Slot(static_cast<CKRVariant* (C::*)(KRString)>(&C::GetFieldValue)), 23);
  EXPECT_EQ(Slot(static_cast<CKRVariant* (C::*)(int)>(&C::GetFieldValue)), 24);
  EXPECT_EQ(Slot(static_cast<int (C::*)(KRString, CKRVariant*)>(&C::SetFieldValue)), 25);
  EXPECT_EQ(Slot(static_cast<int (C::*)(int, CKRVariant*)>(&C::SetFieldValue)), 26);
  EXPECT_EQ(Slot(&C::GetDatabaseConnection), 27);
  EXPECT_EQ(Slot(&C::GetTableSet), 28);
  EXPECT_EQ(Slot(&C::GetTable), 29);
  EXPECT_EQ(Slot(&C::getDiffQuery), 30);
  EXPECT_EQ(Slot(&C::SetBulkRows), 31);
  EXPECT_EQ(Slot(&C::ClearBulkRows), 32);
  EXPECT_EQ(Slot(&C::RefreshRecordset), 33);
  EXPECT_EQ(Slot(&C::SetQuantizationParameters), 34);
  EXPECT_EQ(Slot(&C::GetHaveGeometry), 35);
}

}  // namespace

TEST(RecordsetVirtualOrderTest, BaseHasItsThirtyFiveOperationsInOrder) { ExpectRecordsetSlots<CKRRecordset>(); }

// Overrides reuse the base's entries and new virtual functions of a derived class follow them, so
// the same list has to hold here.
TEST(RecordsetVirtualOrderTest, SqlServerCursorAddsNoOperationBeforeThem) {
  ExpectRecordsetSlots<CKRMSSQLRecordset>();
}

TEST(RecordsetVirtualOrderTest, BaseAnswersOfTheOptionalOperations) {
  // Overrides the operations a cursor has to supply, with trivial answers. What it leaves out is
  // answered by the base, and that is what the checks below examine.
  struct Probe : CKRRecordset {
    int next = 0;
    void Create(CKRTable*, CKRFilterInfo*, long, int, KRString) override {}
    void Create(CKRTable*, CKRFilterInfo*, int) override {}
    long GetRecordCount() override { return 0; }
    int GetNextRecordset(CKRTable*, CKRFilterInfo*, int chunked) override {
      // Records the argument as well as the call: 10 means called with chunked 0, 11 with 1, and 0
      // means not called at all.
      next = 10 + chunked;
      return 7;
    }
    int SetSort(KRString, int) override { return 0; }
    int SetSort(int, int) override { return 0; }
    int GetFieldCount() override { return 0; }
    int MoveOffset(long) override { return 0; }
    int MoveNext() override { return 0; }
    int MovePrev() override { return 0; }
    int MoveFirst() override { return 0; }
    int GetEOF() override { return 1; }
    int Edit() override { return 0; }
    int IsEditMode() override { return 0; }
    int DeleteRecord() override { return 0; }
    int AddNew() override { return 0; }
    int AddBulk(CKRVariant*) override { return 0; }
    int Update(int) override { return 0; }
    CKRVariant* GetFieldValue(KRString) override { return nullptr; }
    CKRVariant* GetFieldValue(int) override { return nullptr; }
    int SetFieldValue(KRString, CKRVariant*) override { return 0; }
    int SetFieldValue(int, CKRVariant*) override { return 0; }
    CKRDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
    CKRTableSet* GetTableSet() override { return nullptr; }
    CKRTable* GetTable() override { return nullptr; }
  } probe;
  CKRRecordset& base = probe;
  EXPECT_EQ(base.ReservedOperation(), 0);
  // The base ignores the history arguments and returns the result of GetNextRecordset, here the 7
  // from Probe.
  EXPECT_EQ(base.GetNextRecordsetHistoryChunk(nullptr, nullptr, 5, u"x", u"y"), 7);
  EXPECT_EQ(probe.next, 10);  // the whole table, not chunked
  EXPECT_EQ(base.GetFieldCountInQuery(), -1);
  EXPECT_EQ(base.getDiffQuery(QT_UPDATE), u"");
  EXPECT_EQ(base.GetHaveGeometry(), 0);
  // Each array decays to a pointer to its first value, so the list below holds two bulk rows of
  // one value each.
  CKRVariant a[1], b[1];
  // The answer is 0, yet the rows are kept until ClearBulkRows.
  EXPECT_EQ(base.SetBulkRows({a, b}), 0);
  EXPECT_EQ(base.GetBulkRows().size(), 2u);
  base.ClearBulkRows();
  EXPECT_TRUE(base.GetBulkRows().empty());
  // The base ignores the new size and stays at 100; applying it is left to the derived cursor.
  base.SetQuantizationParameters(7);
  EXPECT_EQ(base.GetChunkSize(), 100u);
}

#endif
