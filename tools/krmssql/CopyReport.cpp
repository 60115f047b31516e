/*
 * Turns the counts of a CopyReport into text for the user, as the summary table or as the hint on
 * resuming after a stop, and derives the default name of a script. The report is only read; totals
 * and rates are worked out while printing.
 */
#include "CopyReport.h"

#include <filesystem>

namespace krtool {

// The tables of a stopped copy into a server as complete, partial and not
// copied, and how to continue.
void SayHowToContinue(const CopyReport& report, std::ostream& err) {
  std::string complete, partial, missing;
  auto add = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
  for (const auto& t : report.tables) {
    // The done flag is tested first, so a finished table without rows counts as complete; one
    // stopped at 400 of 1000 rows is listed as "Orders (400 of 1000)".
    if (t.done) add(complete, t.name);
    else if (t.rows > 0) add(partial, t.name + " (" + std::to_string(t.rows) + " of " + std::to_string(t.expected) + ")");
    else add(missing, t.name);
  }
  err << "krmssql: complete: " << (complete.empty() ? "none" : complete) << "; partial: "
      << (partial.empty() ? "none" : partial) << "; not copied: " << (missing.empty() ? "none" : missing) << "\n"
      << "krmssql: run the same copy again with --resume to continue where it stopped\n";
}

std::string DefaultScriptName(const std::string& source) {
  // The folder and the last extension fall away: data/shop.v2.db gives shop.v2-mssql.sql.
  std::filesystem::path p(source);
  return p.stem().string() + "-mssql.sql";
}

void PrintSummary(const CopyReport& r, std::ostream& out) {
  out << "\n" << std::left << std::setw(24) << "table" << std::right << std::setw(12) << "rows" << std::setw(10)
      << "seconds" << std::setw(14) << "rows/s" << std::setw(10) << "warnings" << "\n";
  int64_t rows = 0;
  for (const auto& t : r.tables) {
    rows += t.rows;
    // A time of 0 gives a rate of 0 instead of a division by zero; 500 rows in 0.25 seconds give
    // 2000.
    double rate = t.seconds > 0 ? static_cast<double>(t.rows) / t.seconds : 0;
    out << std::left << std::setw(24) << t.name << std::right << std::setw(12) << t.rows << std::setw(10)
        << std::fixed << std::setprecision(3) << t.seconds << std::setw(14) << std::setprecision(0) << rate
        << std::setw(10) << t.warnings << (t.done ? "" : "  NOT DONE") << "\n";
  }
  double rate = r.seconds > 0 ? static_cast<double>(rows) / r.seconds : 0;
  out << std::left << std::setw(24) << "total" << std::right << std::setw(12) << rows << std::setw(10) << std::fixed
      << std::setprecision(3) << r.seconds << std::setw(14) << std::setprecision(0) << rate << std::setw(10)
      << r.warnings << "\n";
  // Fixed notation and precision stick to the caller's stream, so the defaults are put back.
  out << std::defaultfloat << std::setprecision(6);
}

}  // namespace krtool
