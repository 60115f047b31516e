#include "connection/KRAdo.h"

namespace kr::ado {

// Placeholder until the ODBC layer lands: no provider, so every access object
// is missing and its first use raises E_POINTER.
std::shared_ptr<Provider> MakeOdbcProvider() { return nullptr; }

}  // namespace kr::ado
