// The info sources of one subject, family or folder, against which the job's label and sort
// templates are expanded: by default the pages subsystem's record sources over the document; a
// factory installed here replaces them (tests, or a document with more topics behind it).
#pragma once

#include <functional>
#include <memory>

#include "core/objectid.h"
#include "pages/infosource/infosource.h"

class CTheDocument;

// kind: 1 folder, 2 subject, 4 family.
using RecordInfoSourceFactory =
    std::function<std::unique_ptr<CInfoSource>(CTheDocument& document, int kind, const CObjectID& id)>;

// Installs the factory (empty: the plain sources) and answers the one it replaces.
RecordInfoSourceFactory SetRecordInfoSourceFactory(RecordInfoSourceFactory factory);
std::unique_ptr<CInfoSource> MakeRecordInfoSource(CTheDocument& document, int kind, const CObjectID& id);
