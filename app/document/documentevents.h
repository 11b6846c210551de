// Events of the job's lifecycle, raised through the document's event source.
#pragma once

#include "core/eventbus.h"
#include "win32/cstring.h"

// Common base of the lifecycle events; carries nothing.
class FileEvent : public Event {};
class FileNewEvent : public FileEvent {};
class FileOpenEvent : public FileEvent {};
class FileClosingEvent : public FileEvent {};
class FileCloseEvent : public FileEvent {};
class FileSavingEvent : public FileEvent {};
class FileSavedEvent : public FileEvent {};
class FileSavingAsEvent : public FileEvent {};
// Only the outermost freeze and unfreeze are announced.
class FileFreezeEvent : public FileEvent {};
class FileUnfreezeEvent : public FileEvent {};

class TemplateFolderEvent : public Event {
 public:
  explicit TemplateFolderEvent(const CString& folder) : Folder(folder) {}
  CString Folder;
};

// The aspect ratios, image trims or head guides of the job changed; carries nothing.
class AspectRatiosChangeEvent : public Event {};

// The operator changed the job's properties; carries nothing.
class PropertiesChangeEvent : public Event {};
// A print command is about to ask what to print; carries nothing.
class PrePrintEvent : public Event {};
// A print command that went ahead has ended; carries nothing.
class PostPrintEvent : public Event {};
