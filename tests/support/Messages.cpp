/*
 * Writes the built-in message table to a temporary folder and loads the library from it.
 */
#include "support/Messages.h"

#include <fstream>
#include <stdexcept>

#include "frame/KRModule.h"
#include "frame/KRResources.h"

namespace krtest {

Messages::Messages() {
  {
    // The enclosing block closes the stream, flushing the file before KRMSSQLInit runs.
    std::ofstream out(dir_.path() / "KRCoreMSSQL_Res.txt", std::ios::binary);
    for (const auto& [id, text] : kr::BuiltInResourceTable()) out << kr::FormatResourceLine(id, text) << "\n";
  }
  if (KRMSSQLInit(kr::FromUtf8(dir_.path().string())) != 1) throw std::runtime_error("message texts not loaded");
}

Messages::~Messages() { KRMSSQLDestroy(); }

}  // namespace krtest
