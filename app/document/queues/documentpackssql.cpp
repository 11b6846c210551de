// The job database's pack sets: the global sets (no JobID) with their includes, in order.
#include <memory>
#include <vector>

#include "core/sql/server.h"
#include "designs/designs.h"
#include "document/thedocumentsql.h"
#include "orders/packs.h"

CPacks& CTheDocumentSQL::GetPacks() {
  return JobPacks(GetDesigns(), m_packs, m_packSetsLoaded, [this](CPacks& packs) { LoadPackSets(packs); });
}

void CTheDocumentSQL::LoadPackSets(CPacks& packs) {
  packs.ClearSets();
  auto statement = Prepare(
      "SELECT Sets.PackSetID,Sets.Sequence,Sets.Description, "
      "Includes.Sequence,Includes.Layout,Includes.Description,Includes.KeyCode FROM PackSets AS Sets LEFT "
      "OUTER "
      "JOIN PackSetIncludes AS Includes ON Sets.PackSetID=Includes.PackSetID WHERE JobID IS NULL ORDER BY "
      "Sets.Sequence,Includes.Sequence",
      0);
  auto rows = statement->Execute();
  // Only consecutive rows continue a set; the sets join the packs after the last row, so a
  // failure leaves none and the next call loads again.
  std::vector<CPacks::CSet> sets;
  while (rows->Next()) {
    const CString id = rows->GetText(0);
    if (sets.empty() || sets.back().id != id) {
      CPacks::CSet set;
      set.id = id;
      set.description = rows->GetText(2);
      sets.push_back(set);
    }
    if (rows->GetValue(3)) sets.back().AddInclude(rows->GetText(4), rows->GetText(5), rows->GetText(6));
  }
  for (const CPacks::CSet& set : sets) packs.AddSet(set);
}
