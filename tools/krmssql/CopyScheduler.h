#pragma once

// The order in which a copy writes its tables' rows: a table starts once the
// tables its keys reference are done, on whichever worker (connection) is
// free; after a failure no table starts.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "frame/KRString.h"

namespace krtool {

class TableScheduler {
 public:
  // What copying one table gave: the failure (empty when it is done) and the
  // statement it happened in.
  struct Outcome {
    std::string problem;
    KRString statement;
  };
  using Job = std::function<Outcome(size_t table)>;

  // parents[i]: the tables table i waits for.
  explicit TableScheduler(std::vector<std::set<size_t>> parents);

  // Runs tables on the calling thread until none is left or one failed.
  // Several threads may work at once.
  void Work(const Job& run);
  // Stops every worker at its next table (a worker that could not start);
  // the first failure is the one kept.
  void Abort(const std::string& why);

  bool Failed() const;
  std::string Failure() const;
  size_t FailedTable() const;
  KRString FailedStatement() const;

 private:
  enum State { Waiting, Running, Done, Refused };
  long NextReady() const;  // under the lock

  std::vector<std::set<size_t>> parents_;
  std::vector<State> state_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::string failure_;
  size_t failedTable_ = 0;
  KRString failedStatement_;
};

}  // namespace krtool
