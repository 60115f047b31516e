// Rows turned into statements on worker threads while the source is read: the
// script, the stop and its message are those of one thread, whatever the
// number of workers and jobs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "Copy.h"
#include "CopyTestSupport.h"

namespace {

// Two tables of 2,500 rows and one of 40 (a key between them, every value
// kind the copy writes), and a row refused by the column a --map gives.
const char* const kSource = R"(
CREATE TABLE customer (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, since DATETIME, score REAL, photo BLOB);
CREATE TABLE sale (id INTEGER PRIMARY KEY, customer INTEGER REFERENCES customer(id), price DECIMAL(10,2),
                   quantity MEDIUMINT, note TEXT, sold DATE);
CREATE TABLE small (code TEXT PRIMARY KEY, amount DECIMAL(5,2));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)
INSERT INTO customer SELECT i, 'Customer ' || i, datetime(1700000000 + i * 3701, 'unixepoch'),
  CASE WHEN i % 7 = 0 THEN NULL ELSE i / 3.0 END, CASE WHEN i % 5 = 0 THEN x'00ff10' ELSE NULL END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)
INSERT INTO sale SELECT i, 1 + i % 2500, (i % 100000) / 100.0, CASE WHEN i = 2345 THEN 1.5 ELSE i % 200 END,
  CASE WHEN i % 3 = 0 THEN NULL WHEN i % 3 = 1 THEN 'O''Brien' ELSE 'Grüße, 東京' END,
  date(1700000000 + i * 86400, 'unixepoch') FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO small SELECT 'c' || i, i / 4.0 FROM n;
)";

struct WorkersCase {
  const char* name;
  int jobs;
  int rowWorkers;
};

void PrintTo(const WorkersCase& c, std::ostream* os) { *os << c.name; }

class CopyRowWorkers : public kr::test::CopyToolTest, public ::testing::WithParamInterface<WorkersCase> {
 protected:
  struct Run {
    int code = 0;
    std::string script, err;
    krtool::CopyReport report;
  };

  // The copy of the source into a script, with --map options.
  Run Copy(int jobs, int rowWorkers, const std::vector<std::pair<std::string, std::string>>& maps = {}) {
    const std::filesystem::path source = dir_.path() / "source.sql";
    if (!std::filesystem::exists(source)) std::ofstream(source) << kSource;
    const std::filesystem::path script = dir_.path() / ("copy-" + std::to_string(++runs_) + ".sql");
    krtool::CopyOptions o;
    o.source = source.string();
    o.target = "script:" + script.string();
    o.quiet = true;
    o.jobs = jobs;
    o.rowWorkers = rowWorkers;
    for (const auto& [from, to] : maps) o.choices.maps[from] = to;
    std::ostringstream out, err;
    Run r;
    r.code = krtool::RunCopy(o, out, err, &r.report);
    // Messages name the script: each run has its own.
    r.err = err.str();
    for (size_t at; (at = r.err.find(script.string())) != std::string::npos;) r.err.replace(at, script.string().size(), "SCRIPT");
    r.script = kr::test::ReadFile(std::filesystem::exists(script) ? script
                                                                  : std::filesystem::path(script.string() + ".part"));
    return r;
  }

  int runs_ = 0;
};

TEST_P(CopyRowWorkers, ScriptIsTheOneOfOneThread) {
  const Run one = Copy(1, 0);
  ASSERT_EQ(one.code, 0) << one.err;
  const Run many = Copy(GetParam().jobs, GetParam().rowWorkers);
  ASSERT_EQ(many.code, 0) << many.err;
  EXPECT_EQ(many.report.batches, one.report.batches);
  ASSERT_EQ(many.script.size(), one.script.size());
  EXPECT_TRUE(many.script == one.script) << "the scripts differ";
  ASSERT_EQ(many.report.tables.size(), 3u);
  for (const auto& t : many.report.tables) EXPECT_TRUE(t.done && t.rows == t.expected) << t.name;
}

TEST_P(CopyRowWorkers, RefusedRowStopsWhereOneThreadStops) {
  // The 2345th sale's quantity, 1.5, is no TINYINT: its batch is refused and
  // the rows before that batch are all that is written.
  const std::vector<std::pair<std::string, std::string>> maps{{"MEDIUMINT", "TINYINT"}};
  // Jobs copy other tables meanwhile: the same jobs without workers decide.
  const Run one = Copy(GetParam().jobs, 0, maps);
  ASSERT_EQ(one.code, 1);
  ASSERT_NE(one.err.find("the copy stopped in table sale after 2300 of 2500 rows"), std::string::npos) << one.err;
  const Run many = Copy(GetParam().jobs, GetParam().rowWorkers, maps);
  ASSERT_EQ(many.code, 1);
  EXPECT_EQ(many.err, one.err);
  EXPECT_TRUE(many.script == one.script) << "the written parts differ";
  ASSERT_EQ(many.report.tables.size(), one.report.tables.size());
  for (size_t i = 0; i < one.report.tables.size(); ++i) {
    EXPECT_EQ(many.report.tables[i].rows, one.report.tables[i].rows) << one.report.tables[i].name;
    EXPECT_EQ(many.report.tables[i].done, one.report.tables[i].done) << one.report.tables[i].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyRowWorkers,
                         ::testing::Values(WorkersCase{"OneWorker", 1, 1}, WorkersCase{"FourWorkers", 1, 4},
                                           WorkersCase{"TwoJobsTwoWorkers", 2, 2},
                                           WorkersCase{"MachineDefault", 1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
