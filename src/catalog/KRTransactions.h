#pragma once

#include <vector>

#include "frame/KRString.h"

namespace kr {

// The statements as one batch in one transaction that a refused statement
// rolls back whole ("SET XACT_ABORT ON; BEGIN TRAN; a; b; COMMIT TRAN;"):
// dropping an object and creating it again must not lose the old one when
// the server refuses the new one.
KRString InOneTransaction(const std::vector<KRString>& statements);

}  // namespace kr
