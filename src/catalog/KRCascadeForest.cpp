/*
 * Stores each edge in two maps, downwards in m_children and upwards in m_parents, so that
 * Conflicts can walk both ways from a proposed edge before Add, which checks nothing itself,
 * records it.
 */
#include "catalog/KRCascadeForest.h"

namespace kr {

bool CascadeForest::Conflicts(CKRTableInfo* referenced, CKRTableInfo* owner) const {
  if (referenced == owner) return true;
  std::unordered_set<CKRTableInfo*> below = Reach(owner, m_children);  // owner and what it cascades to
  below.insert(owner);
  std::unordered_set<CKRTableInfo*> above = Reach(referenced, m_parents);  // what cascades to referenced
  above.insert(referenced);
  for (CKRTableInfo* table : above)
    if (below.count(table) != 0) return true;  // a cycle
  // A table above that already reaches one below has a second path now.
  std::vector<CKRTableInfo*> sources(above.begin(), above.end());
  // With A -> B and A -> C stored, adding B -> C gives above = {B, A} and below = {C}: the sets do
  // not meet, but A already reaches C, so it conflicts.
  for (CKRTableInfo* table : ReachAll(sources, m_children))
    if (below.count(table) != 0) return true;
  return false;
}

void CascadeForest::Add(CKRTableInfo* referenced, CKRTableInfo* owner) {
  m_children[referenced].push_back(owner);
  m_parents[owner].push_back(referenced);
}

std::unordered_set<CKRTableInfo*> CascadeForest::ReachAll(std::vector<CKRTableInfo*> pending, const Edges& edges) {
  std::unordered_set<CKRTableInfo*> seen;
  while (!pending.empty()) {
    CKRTableInfo* table = pending.back();
    pending.pop_back();
    auto it = edges.find(table);
    if (it == edges.end()) continue;
    // The sources are not put in seen, so they come back only when an edge leads to them.
    for (CKRTableInfo* next : it->second)
      if (seen.insert(next).second) pending.push_back(next);
  }
  return seen;
}

std::unordered_set<CKRTableInfo*> CascadeForest::Reach(CKRTableInfo* from, const Edges& edges) {
  return ReachAll({from}, edges);
}

}  // namespace kr
