// Every parameterised test of every test program names and prints its
// parameters readably: a parameter without a printer appears as the raw bytes
// of its object (heap addresses), which make test names unreadable and differ
// from run to run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ListTests(const fs::path& program) {
  std::string out;
  const std::string command = "\"" + program.string() + "\" --gtest_list_tests 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(TestNames, ParametersAreNeverShownAsRawBytes) {
  const fs::path folder = fs::path(KRTEST_BINARY_DIR) / "tests";
  int listed = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("test_", 0) != 0 || name.find('.') != std::string::npos || !entry.is_regular_file()) continue;
    if ((fs::status(entry.path()).permissions() & fs::perms::owner_exec) == fs::perms::none) continue;
    const std::string list = ListTests(entry.path());
    if (list.empty()) continue;
    ++listed;
    size_t at = list.find("-byte object <");
    if (at != std::string::npos) {
      const size_t lineStart = list.rfind('\n', at);
      ADD_FAILURE() << name << ": " << list.substr(lineStart + 1, list.find('\n', at) - lineStart - 1);
    }
  }
  EXPECT_GT(listed, 0);  // this program at least
}

}  // namespace
