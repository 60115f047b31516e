#pragma once

// What the copy tells its user: progress while rows are written, the
// summary, and what a stopped copy into a server has done.

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <string>

#include "Copy.h"
#include "CopyInternals.h"

namespace krtool {

// Progress on the terminal, or plain lines.
class Progress {
 public:
  Progress(std::ostream& out, bool quiet, bool terminal) : out_(out), quiet_(quiet), terminal_(terminal) {}
  void Start(const std::string& table, int64_t total) {
    std::lock_guard<std::mutex> g(lock_);
    if (quiet_) return;
    if (terminal_) Draw(table, 0, total);
    else out_ << "copying " << table << " (" << total << " rows)\n";
  }
  void Step(const std::string& table, int64_t done, int64_t total) {
    if (quiet_ || !terminal_) return;
    std::lock_guard<std::mutex> g(lock_);
    auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(100) && done < total) return;
    last_ = now;
    Draw(table, done, total);
  }
  void Finish(const std::string& table, int64_t done, int64_t total, bool ok) {
    std::lock_guard<std::mutex> g(lock_);
    if (quiet_) return;
    if (terminal_) {
      Draw(table, done, total);
      out_ << (ok ? "\n" : "  stopped\n");
    } else {
      out_ << (ok ? "copied " : "stopped ") << table << ": " << done << " of " << total << " rows\n";
    }
    out_.flush();
  }

 private:
  void Draw(const std::string& table, int64_t done, int64_t total) {
    const int width = 30;
    int filled = total > 0 ? static_cast<int>(width * std::min<int64_t>(done, total) / total) : width;
    out_ << "\r  " << std::left << std::setw(24) << table << std::right << " [" << std::string(filled, '#')
         << std::string(width - filled, ' ') << "] " << done << "/" << total << std::flush;
  }
  std::mutex lock_;
  std::ostream& out_;
  bool quiet_;
  bool terminal_;
  Clock::time_point last_{};
};

// The script's name beside the current folder, after the source's.
std::string DefaultScriptName(const std::string& source);
void PrintSummary(const CopyReport& r, std::ostream& out);
// The tables of a stopped copy into a server as complete, partial and not
// copied, and how to continue.
void SayHowToContinue(const CopyReport& report, std::ostream& err);

}  // namespace krtool
