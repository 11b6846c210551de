/*
 * Holds the abort flag as one plain, unsynchronised variable behind two functions.
 */
#include "output/printprogress.h"

namespace {

bool g_printAborted = false;

}  // namespace

bool IsPrintAborted() { return g_printAborted; }

void SetPrintAborted(bool aborted) { g_printAborted = aborted; }
