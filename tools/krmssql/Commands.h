#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace krtool {

// Runs one command of the program; returns the exit status.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace krtool
