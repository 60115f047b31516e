#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "connection/odbc/OdbcConnectionString.h"
#include "support/TempDir.h"

namespace {

using kr::odbc::DriverChoice;

// unixODBC walks its driver list with one cursor per environment, and every
// connection shares the environment: connections opened on several threads at
// once must still all find the registered Microsoft driver.
TEST(DriverChoiceThreads, ParallelLookupsAllFindTheRegisteredDriver) {
  krtest::TempDir dir;
  {
    std::ofstream ini(dir.path() / "odbcinst.ini");
    for (int i = 0; i < 40; ++i) ini << "[Other " << i << "]\nDriver=/nonexistent/libother" << i << ".so\n\n";
    ini << "[ODBC Driver 18 for SQL Server]\nDriver=/nonexistent/libmsodbcsql.so\n\n";
  }
  const char* oldSysIni = std::getenv("ODBCSYSINI");
  const std::string saved = oldSysIni ? oldSysIni : "";
  setenv("ODBCSYSINI", dir.path().c_str(), 1);
  unsetenv("KRMSSQL_ODBC_DRIVER");
  kr::odbc::SetSqlServerDriver(u"");

  if (kr::odbc::CurrentDriver().kind != DriverChoice::Kind::Microsoft) {
    if (oldSysIni) setenv("ODBCSYSINI", saved.c_str(), 1);
    else unsetenv("ODBCSYSINI");
    // unixODBC keeps the driver list it read first in this process.
    GTEST_SKIP() << "the driver list was read before this test (run it on its own, as ctest does)";
  }

  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t)
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 25; ++i)
        if (kr::odbc::CurrentDriver().kind != DriverChoice::Kind::Microsoft) ++wrong[t];
    });
  for (auto& t : threads) t.join();

  if (oldSysIni) setenv("ODBCSYSINI", saved.c_str(), 1);
  else unsetenv("ODBCSYSINI");
  for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
