#pragma once

#include "support/TempDir.h"

namespace krtest {

// Loads the library's message texts for a test, whatever folder an earlier
// test of the same process used: the built-in table is written as a resource
// file into a folder of its own and KRMSSQLInit is pointed at it. The
// destructor unloads the texts again (KRMSSQLDestroy).
class Messages {
 public:
  Messages();
  ~Messages();
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
  // The folder handed to KRMSSQLInit.
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace krtest
