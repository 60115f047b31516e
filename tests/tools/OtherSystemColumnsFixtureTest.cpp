// The command-line conversion of a small SQLite source whose columns carry
// the defaults and decimals that other systems write.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "frame/KRModule.h"

namespace {

// The report's line for a column: the line whose first word is its name.
std::string LineOf(const std::string& report, const std::string& column) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (words >> first && first == column) return line;
  }
  return {};
}

TEST(OtherSystemColumnsFixture, ConvertedThroughTheExampleCommand) {
  KRMSSQLInit(u"");
  std::ostringstream out, err;
  ASSERT_EQ(krtool::RunCommand({"example", KRTEST_SOURCE_DIR "/tests/tools/fixtures/other-system-columns.sql"}, out,
                               err),
            0)
      << err.str();
  KRMSSQLDestroy();
  const std::string report = out.str();
  struct {
    const char* column;
    const char* part;    // must stand in the column's line
    const char* absent;  // must not (null: nothing)
  } cases[] = {
      {"active", "DEFAULT 1", nullptr},
      {"archived", "DEFAULT 0", nullptr},
      {"stamp", "NULL", "DEFAULT"},
      {"label_count", "NULL", "DEFAULT"},
      {"created", "DEFAULT SYSUTCDATETIME()", nullptr},
      {"day", "DEFAULT CAST(SYSUTCDATETIME() AS date)", nullptr},
      {"at_time", "DEFAULT CAST(SYSUTCDATETIME() AS time)", nullptr},
      {"launched", "DEFAULT '2020-01-01T00:00:00'", nullptr},
      {"due", "DEFAULT '2020-01-02T00:00:00'", nullptr},
      {"seen", "DEFAULT '2020-01-02T03:04:05'", "+02:00"},
      {"someday", "NULL", "DEFAULT"},
      {"price", "DECIMAL(10,2) NOT NULL", "NARROWER"},
      {"ratio", "DECIMAL(5,0)", "NARROWER"},
  };
  for (const auto& c : cases) {
    const std::string line = LineOf(report, c.column);
    SCOPED_TRACE(std::string(c.column) + ": " + line);
    ASSERT_FALSE(line.empty()) << report;
    EXPECT_NE(line.find(c.part), std::string::npos);
    EXPECT_EQ(line.find("1753-01-01"), std::string::npos);
    if (c.absent) {
      EXPECT_EQ(line.find(c.absent), std::string::npos);
    }
  }
}

}  // namespace
