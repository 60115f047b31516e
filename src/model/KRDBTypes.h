#pragma once

#include <cstdint>

// The database system an object or connection belongs to. The library only
// implements MSSQL; other values are passed through as numbers.
enum DBTypes : int32_t {
  DB_NONE = 0,
  MSSQL = 8,
};

// Correctness verdicts of the description checks.
enum KRTypeErrors : int32_t {
  TE_OK = 0,
  TE_COLUMN_NOT_SELECTED = 1,
  TE_INVALID_NAME = 3,
  TE_INDEX_COLUMNS = 4,
  TE_FK_COLUMN_NOT_SELECTED = 5,
  TE_FK_CIRCULAR = 6,
  TE_DUPLICATE_NAME = 12,
  TE_FK_TYPE_MISMATCH = 52,
  TE_INDEX_COLUMN_TYPE = 53,
  TE_FK_LENGTH_MISMATCH = 54,
  TE_FK_NO_KEY = 58,
  TE_FK_SELF_REFERENCE = 61,
  // The foreign key's cascading actions would reach a table on a second path
  // or round a cycle, which SQL Server refuses (message text 141).
  TE_FK_CASCADE_PATHS = 119,
  TE_AUTOINCREMENT_NOT_INDEXED = 103,
  TE_MAP_NARROWER = 107,
  TE_MAP_NO_IDENTITY = 108,
  TE_MAP_OTHER_KIND = 112,
  TE_MAP_OTHER_KIND_NO_IDENTITY = 113,
  TE_MAP_OTHER_KIND_NARROWER = 114,
  TE_REQUIRED_COLUMN_NOT_SELECTED = 115,
  TE_NO_CLUSTERED_INDEX = 117,
  // The column has no SQL Server type: its source type has no counterpart
  // (message text 140).
  TE_NO_SQL_TYPE = 118,
  // A foreign key's column and its referenced column differ in precision or
  // scale, which SQL Server refuses (message text 142).
  TE_FK_PRECISION_MISMATCH = 120,
  // ON DELETE or ON UPDATE SET NULL on a NOT NULL column (message text 143).
  TE_FK_SET_NULL_NOT_NULL = 121,
  // SET DEFAULT on a NOT NULL column without a default (message text 144).
  TE_FK_SET_DEFAULT_NO_DEFAULT = 122,
  // The index key's fixed-size columns exceed the key size the server takes
  // (message text 145).
  TE_INDEX_KEY_TOO_LONG = 123,
  // More key columns than the server takes in one index (message text 146).
  TE_INDEX_TOO_MANY_COLUMNS = 124,
  // A second clustered index on one table (message text 147).
  TE_INDEX_SECOND_CLUSTERED = 125,
  // A spatial index over more than one column, or on a table without a
  // primary key to cluster (message text 148).
  TE_SPATIAL_INDEX = 126,
  // A primary key or unique index on a spatial column (message text 149).
  TE_SPATIAL_KEY = 127,
};
