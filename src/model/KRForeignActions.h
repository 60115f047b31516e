#pragma once

#include <cstdint>

// The referential action of a foreign key. 0 and 1 both mean NO ACTION.
enum ForeignActions : int32_t {
  FA_DEFAULT = 0,
  FA_NO_ACTION = 1,
  FA_CASCADE = 2,
  FA_SET_NULL = 3,
  FA_SET_DEFAULT = 4,
};
