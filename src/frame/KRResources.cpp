#include "frame/KRResources.h"

namespace kr {

// Replaced by the resource module loader.
KRString LoadResString(int) { return {}; }

}  // namespace kr
