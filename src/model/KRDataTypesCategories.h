#pragma once

#include <cstdint>

// Finer classes of SQL Server column types. The description base answers
// DTC_UNDEFINED.
enum DataTypesCategories : int32_t {
  DTC_UNDEFINED = -1,
  DTC_BINARY = 1,
  DTC_STRING = 2,
  DTC_INTEGER = 3,
  DTC_BIT = 4,
  DTC_DATE = 5,
  DTC_TIME = 6,
  DTC_DECIMAL = 7,
  DTC_COUNTER = 8,
  DTC_DATETIME = 9,
};
