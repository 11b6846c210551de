// Job notes: one free text per job. The job file keeps it in the stream "@Notes" of its root
// storage; the document reaches it through these operations until the back-end interface
// carries them.
#pragma once

#include "win32/cstring.h"

class CTheDocument;
class CTheDocumentVOJ;

CString GetJobNotesVoj(const CTheDocumentVOJ& document);
// Replaces the notes; the job counts as modified so that a close asks to save them.
void SetJobNotesVoj(CTheDocumentVOJ& document, const CString& notes);

// The open job's notes through the document; empty, and nothing stored, when the back end
// keeps no notes here.
CString GetJobNotes(CTheDocument& document);
bool SetJobNotes(CTheDocument& document, const CString& notes);
