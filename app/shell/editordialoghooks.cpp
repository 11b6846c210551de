/*
 * Passes two editor functions to setters as pointers, so their callers need not include the
 * editor.
 */
#include "shell/editordialoghooks.h"

#include "controls/bitmapmaskdlg.h"
#include "designs/designeffects.h"
#include "editor/designeffectsdlg.h"
#include "editor/imagemaskdlg.h"

void InstallEditorDialogHooks() {
  SetDesignEffectsDialog(&RunDesignEffectsDlg);
  SetImageMaskDialogRunner(&RunImageMaskDlg);
}
