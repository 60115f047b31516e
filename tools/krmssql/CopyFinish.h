#pragma once

// The stages of the copy once every row is in: the indexes besides the
// primary key, identities that continue after SQLite's ids, the keys that
// close a cycle, and the views.

#include <optional>
#include <string>

#include "CopyInternals.h"

namespace krtool {

struct FinishContext {
  CKRDatabaseConnection* connection;
  CKRTableSet* tableSet;
  KRString schema;
  bool resume;  // a continued copy: what is made already is left as it is
};

// Where and why a stage stopped: the table (-1 for none: then what says
// where), what was being done, the server's message, the statement sent.
struct StageStop {
  long table = -1;
  std::string what;
  std::string message;
  KRString statement;
};

std::optional<StageStop> AddLateIndexes(const FinishContext& c, Plan& plan);
std::optional<StageStop> ReseedIdentities(const FinishContext& c, Plan& plan);
std::optional<StageStop> AddDeferredKeys(const FinishContext& c, Plan& plan);
std::optional<StageStop> MakeViews(const FinishContext& c, Plan& plan);

}  // namespace krtool
