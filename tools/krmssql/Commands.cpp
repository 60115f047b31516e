#include "Commands.h"

#include <ostream>

namespace krtool {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  (void)args;
  (void)out;
  err << "krmssql: no commands yet\n";
  return 2;
}

}  // namespace krtool
