#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "frame/KRModule.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The built-in message table; a folder holding a resource file could be given instead.
  KRMSSQLInit(u"");
  int rc = krtool::RunCommand(args, std::cout, std::cerr);
  KRMSSQLDestroy();
  return rc;
}
