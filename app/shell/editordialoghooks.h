// The design editor's dialogs that libraries below the editor wait for.
#pragma once

// The effects sheet for the designs library and the image mask dialog for the bitmap mask
// dialog's "From file"; called once at start-up.
void InstallEditorDialogHooks();
