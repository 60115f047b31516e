#pragma once

#include "connection/KRAdo.h"
#include "frame/KRExport.h"
#include "model/KRVariant.h"

namespace kr {

// A server value as the library's value type: numbers as decimal text, texts
// as UTF-16, dates as "YYYY-MM-DD hh:mm:ss", byte arrays as bytes, NULL (and
// any type without a rule) as a NULL DT_BINARY value. A decimal or text that
// cannot be turned into text raises kr::ado::ComError for the caller to
// translate.
KRMSSQL_API CKRVariant ValueToVariant(kr::ado::Variant value);

}  // namespace kr
