#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frame/KRExport.h"

class CKRTableInfo;

namespace kr {

// The server keeps the cascading actions that one DELETE or UPDATE starts to
// a tree: no table may be reached twice, on two paths or round a cycle
// (Msg 1785). Delete and update actions are taken together, as the server
// counts them. Each accepted key is an edge from its referenced table to its
// own table. Exported for the program, which judges its keys added after the
// rows by the same rule.
class KRMSSQL_API CascadeForest {
 public:
  // Whether adding the edge referenced -> owner would reach a table twice.
  bool Conflicts(CKRTableInfo* referenced, CKRTableInfo* owner) const;
  void Add(CKRTableInfo* referenced, CKRTableInfo* owner);

 private:
  using Edges = std::unordered_map<CKRTableInfo*, std::vector<CKRTableInfo*>>;

  // The tables reached from the sources over one or more edges.
  static std::unordered_set<CKRTableInfo*> ReachAll(std::vector<CKRTableInfo*> pending, const Edges& edges);
  static std::unordered_set<CKRTableInfo*> Reach(CKRTableInfo* from, const Edges& edges);

  Edges m_children;
  Edges m_parents;
};

}  // namespace kr
