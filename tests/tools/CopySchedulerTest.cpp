// The scheduler of the copy's tables, alone: a table starts only once the
// tables it references are done, and nothing starts after a failure.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CopyScheduler.h"

namespace {

using krtool::TableScheduler;

// Worker threads append to this log through Add, which takes the lock. At reads without the lock,
// so it is called only once the workers have been joined.
struct Events {
  std::mutex lock;
  std::vector<std::string> log;  // "start 2", "end 2"
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    log.push_back(e);
  }
  // Gives the index of the first matching entry, or log.size() when there is none. A missing "end"
  // therefore sorts after each recorded "start" and makes the order check fail.
  size_t At(const std::string& e) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == e) return i;
    return log.size();
  }
};

// 0 and 1 stand alone; 2 references 0; 3 references 1 and 2; 4 references 3.
const std::vector<std::set<size_t>> kParents = {{}, {}, {0}, {1, 2}, {3}};

// Checks the recorded order against kParents. For table 3 the entries "end 1" and "end 2" must
// both come before "start 3". A table that never started gives log.size() and ends the check at
// the ASSERT.
void ExpectParentsFirst(const Events& events) {
  for (size_t t = 0; t < kParents.size(); ++t) {
    const size_t start = events.At("start " + std::to_string(t));
    ASSERT_LT(start, events.log.size()) << t;
    for (size_t p : kParents[t]) EXPECT_LT(events.At("end " + std::to_string(p)), start) << t << " after " << p;
  }
}

TEST(TableScheduler, OneWorkerRunsEveryTableAfterItsParents) {
  TableScheduler scheduler(kParents);
  Events events;
  scheduler.Work([&](size_t t) {
    events.Add("start " + std::to_string(t));
    events.Add("end " + std::to_string(t));
    return TableScheduler::Outcome{};
  });
  EXPECT_FALSE(scheduler.Failed());
  EXPECT_EQ(events.log.size(), 2 * kParents.size());
  ExpectParentsFirst(events);
}

TEST(TableScheduler, SeveralWorkersNeverStartATableBeforeItsParentsAreDone) {
  for (int round = 0; round < 20; ++round) {
    TableScheduler scheduler(kParents);
    Events events;
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
      workers.emplace_back([&] {
        scheduler.Work([&](size_t t) {
          events.Add("start " + std::to_string(t));
          // Yielding between the two entries invites another worker to run while this table is
          // still open, which is when a child started too early would show.
          std::this_thread::yield();
          events.Add("end " + std::to_string(t));
          return TableScheduler::Outcome{};
        });
      });
    for (auto& w : workers) w.join();
    EXPECT_EQ(events.log.size(), 2 * kParents.size());
    ExpectParentsFirst(events);
  }
}

TEST(TableScheduler, AFailureStopsTheTablesNotStartedAndIsKept) {
  TableScheduler scheduler(kParents);
  std::vector<size_t> ran;
  scheduler.Work([&](size_t t) {
    ran.push_back(t);
    // Table 2 is refused while 3 waits for it and 4 waits for 3, so ran may hold 0, 1 and 2 at
    // most.
    if (t == 2) return TableScheduler::Outcome{"refused", u"INSERT INTO [dbo].[t2]"};
    return TableScheduler::Outcome{};
  });
  EXPECT_TRUE(scheduler.Failed());
  EXPECT_EQ(scheduler.Failure(), "refused");
  EXPECT_EQ(scheduler.FailedTable(), 2u);
  EXPECT_EQ(scheduler.FailedStatement(), u"INSERT INTO [dbo].[t2]");
  // 3 and 4 wait for 2: they never start.
  for (size_t t : ran) EXPECT_LT(t, 3u);
}

TEST(TableScheduler, AnAbortedRunStartsNothingMore) {
  TableScheduler scheduler(kParents);
  // The abort comes before Work, so even tables 0 and 1, which have no parents, must not run.
  scheduler.Abort("job 2 could not connect");
  int ran = 0;
  scheduler.Work([&](size_t) {
    ++ran;
    return TableScheduler::Outcome{};
  });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(scheduler.Failure(), "job 2 could not connect");
}

}  // namespace
