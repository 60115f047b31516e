#pragma once

#include <cstdint>

#include "frame/KRExport.h"

// A date and time with a validity state, as the host's date-time type has.
struct KRMSSQL_API KRDateTime {
  enum Status : int32_t { valid = 0, invalid = 1, null = 2 };
  Status status = valid;
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;

  static KRDateTime Null() {
    KRDateTime d;
    d.status = null;
    return d;
  }
  static KRDateTime Invalid() {
    KRDateTime d;
    d.status = invalid;
    return d;
  }
};
