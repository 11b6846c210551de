/*
 * Keeps one process-wide pointer to the installed user interface and falls back to a do-nothing
 * object while it is null.
 */
#include "document/documentui.h"

namespace {
CDocumentUi*& Installed() {
  static CDocumentUi* ui = nullptr;
  return ui;
}
}  // namespace

CDocumentUi& DocumentUi() {
  static CDocumentUi silent;
  CDocumentUi* ui = Installed();
  return ui ? *ui : silent;
}

CDocumentUi* SetDocumentUi(CDocumentUi* ui) {
  CDocumentUi* previous = Installed();
  Installed() = ui;
  return previous;
}
