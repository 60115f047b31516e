/*
 * Fills the inherited lists m_lstOne and m_lstTwo with fixed DBTypes codes, in array order. The
 * shared helper takes the length from the array type and empties the list first, so repeating an
 * init call gives the same content, not duplicates.
 */
#include "types/KRMSSQLProductCompatibiliti.h"

#include <cstddef>

namespace {

template <std::size_t N>
void Fill(CKRProductCompatibility::DBTypesList& list, const int32_t (&values)[N]) {
  list.clear();
  list.reserve(N);
  for (int32_t v : values) list.push_back(static_cast<DBTypes>(v));
}

}  // namespace

CKRMSSQLProductCompatibiliti::CKRMSSQLProductCompatibiliti() {
  // Both fills run here, where the virtual calls reach this class's versions.
  CKRMSSQLProductCompatibiliti::InitListOne();
  CKRMSSQLProductCompatibiliti::InitListTwo();
}

void CKRMSSQLProductCompatibiliti::InitListOne() {
  static constexpr int32_t kValues[] = {1, 2, 8, 20, 10, 5, 18, 13, 14, 21, 16, 12, 3, 19, 15, 11, 9, 17, 6};
  Fill(m_lstOne, kValues);
}

void CKRMSSQLProductCompatibiliti::InitListTwo() {
  static constexpr int32_t kValues[] = {1, 3, 4, 16, 17, 8, 20, 9, 2};
  Fill(m_lstTwo, kValues);
}
