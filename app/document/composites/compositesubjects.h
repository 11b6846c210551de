// Who a composite page covers, resolved against the subjects topic of either back end.
#pragma once

#include "document/composites/compositetypes.h"

class CTheDocumentImpl;

// Members: the included folders' and subjects' subjects less the excluded ones; unavailable:
// the members not photographed; withoutCopies: the members that a copies override names.
CCompositeSubjectSets ResolveCompositeSubjects(CTheDocumentImpl& impl, const CompositeItemLists& items);
