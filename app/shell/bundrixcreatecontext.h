// The creation context of the print run's views: the run they show.
#pragma once

#include "afx/createcontext.h"

class CBundrix;

struct CBundrixCreateContext : CCreateContext {
  CBundrix* m_pBundrix = nullptr;
};

// The run of a print run context; null for any other context.
inline CBundrix* BundrixFromContext(CCreateContext* context) {
  auto* own = dynamic_cast<CBundrixCreateContext*>(context);
  return own ? own->m_pBundrix : nullptr;
}
