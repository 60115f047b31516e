// Defaults of SQL Server columns as read from the server: whatever the text,
// the column definition written back must keep the default inside its own
// DEFAULT clause, or be refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "SqlLexCheck.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRString.h"
#include "types/KRMSSQLFieldInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const char16_t* const types[] = {u"int",      u"bigint",  u"decimal",  u"float", u"bit",
                                          u"nvarchar", u"varchar", u"nchar",    u"ntext", u"datetime",
                                          u"date",     u"time",    u"varbinary", u"uniqueidentifier", u"geography"};
  CKRMSSQLFieldInfo field;
  field.SetSQLType(types[data[0] % (sizeof types / sizeof types[0])]);
  field.SetSQLLength(static_cast<int32_t>(data[1] % 20) - 1);
  field.SetNULLable(data[1] & 0x80 ? 1 : 0);
  field.SetDefault(kr::FromUtf8(std::string(reinterpret_cast<const char*>(data + 2), size - 2)), KRString());
  KRString definition;
  try {
    definition = field.GetSQLTypeString();
  } catch (const CKRMSSQLException&) {
    return 0;  // refusing a value that cannot be written (a non-number for a number column) is fine
  }
  if (!IsClosedSqlPiece(definition)) {
    std::fprintf(stderr, "column definition: %s\n", kr::ToUtf8(definition).c_str());
    FUZZ_CHECK(IsClosedSqlPiece(definition));
  }
  return 0;
}
