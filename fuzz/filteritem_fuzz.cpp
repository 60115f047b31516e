// Conditions of record filters: whatever the column name and value, the
// condition text stays one closed parenthesised test (or is refused), so it
// cannot reach beyond its place in the WHERE clause.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "SqlLexCheck.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRString.h"
#include "types/KRMSSQLFieldInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const char16_t* const types[] = {u"int",  u"decimal", u"bit",  u"nvarchar", u"varchar",   u"ntext",
                                          u"text", u"datetime", u"date", u"varbinary", u"geometry", u"uniqueidentifier"};
  CKRMSSQLFieldInfo field;
  field.SetSQLType(types[data[0] % (sizeof types / sizeof types[0])]);
  CKRMSSQLFilterItemInfo item;
  item.SetFieldInfo(&field);
  item.SetCondition(data[1] % 8);
  // Column name and value, split at the first zero byte.
  std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t zero = rest.find('\0');
  item.SetFieldID(kr::FromUtf8(rest.substr(0, zero)));
  if (zero != std::string::npos) {
    KRString value = kr::FromUtf8(rest.substr(zero + 1));
    item.GetValue().SetText(value.c_str(), static_cast<DataTypes>(1 + data[2] % 5));
  }
  KRString condition;
  try {
    condition = item.BuildQuery();
  } catch (const CKRMSSQLException&) {
    return 0;  // a value that cannot be written as its type is refused
  }
  if (!IsClosedSqlPiece(condition)) {
    std::fprintf(stderr, "condition: %s\n", kr::ToUtf8(condition).c_str());
    FUZZ_CHECK(IsClosedSqlPiece(condition));
  }
  FUZZ_CHECK(!condition.empty() && condition.front() == u'(' && condition.back() == u')');
  return 0;
}
