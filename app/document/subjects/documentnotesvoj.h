// Job notes: one free text per job. The job file keeps it in the stream "@Notes" of its root
// storage: a schema word 0x0100 and one Archive string.
#pragma once

#include "win32/cstring.h"

class CTheDocument;
class CTheDocumentVOJ;

CString GetJobNotesVoj(const CTheDocumentVOJ& document);
// Replaces the notes; the job counts as modified so that a close asks to save them.
void SetJobNotesVoj(CTheDocumentVOJ& document, const CString& notes);

// The open job's notes through the document's back end, whichever kind holds the job; empty,
// and nothing stored, while no job is open.
CString GetJobNotes(CTheDocument& document);
bool SetJobNotes(CTheDocument& document, const CString& notes);
