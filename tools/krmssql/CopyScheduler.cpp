/*
 * Hands tables to worker threads so that parents come before children. The shared state sits
 * behind one mutex, which Work gives up only while it waits and while a job runs. A finished job
 * wakes the waiting workers, since it may have made further tables ready. The first failure sets
 * stop_, after which running jobs end but no new one begins.
 */
#include "CopyScheduler.h"

#include <algorithm>

namespace krtool {

TableScheduler::TableScheduler(std::vector<std::set<size_t>> parents)
    : parents_(std::move(parents)), state_(parents_.size(), Waiting) {}

// The lowest ready index wins, so the plan's order decides between ready tables. Parent numbers
// beyond the list are ignored.
long TableScheduler::NextReady() const {
  for (size_t i = 0; i < state_.size(); ++i) {
    if (state_[i] != Waiting) continue;
    bool ready = true;
    for (size_t p : parents_[i])
      if (p < state_.size() && state_[p] != Done) ready = false;
    if (ready) return static_cast<long>(i);
  }
  return -1;
}

void TableScheduler::Work(const Job& run) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    long i = -1;
    // The wait ends on a stop, on a ready table, or when no table is Waiting any more; in the last
    // case i is -1 and the worker leaves, even while others still run.
    changed_.wait(guard, [&] {
      if (stop_) return true;
      i = NextReady();
      return i >= 0 || std::find(state_.begin(), state_.end(), Waiting) == state_.end();
    });
    if (stop_ || i < 0) return;
    const size_t table = static_cast<size_t>(i);
    state_[table] = Running;
    guard.unlock();
    Outcome outcome = run(table);
    guard.lock();
    if (outcome.problem.empty()) {
      state_[table] = Done;
    } else {
      state_[table] = Refused;
      // A job that fails after the stop must not overwrite the details of the first failure.
      if (!stop_) {
        failure_ = outcome.problem;
        failedTable_ = table;
        failedStatement_ = outcome.statement;
      }
      stop_ = true;
    }
    changed_.notify_all();
  }
}

void TableScheduler::Abort(const std::string& why) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!stop_) failure_ = why;
  stop_ = true;
  changed_.notify_all();
}

bool TableScheduler::Failed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !failure_.empty();
}

std::string TableScheduler::Failure() const {
  std::lock_guard<std::mutex> guard(lock_);
  return failure_;
}

size_t TableScheduler::FailedTable() const {
  std::lock_guard<std::mutex> guard(lock_);
  return failedTable_;
}

KRString TableScheduler::FailedStatement() const {
  std::lock_guard<std::mutex> guard(lock_);
  return failedStatement_;
}

}  // namespace krtool
