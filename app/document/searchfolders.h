// The process-wide folders where images, graphics, backgrounds and templates are looked for:
// slot 0 from the program's settings, slot 1 the open job's folders.
#pragma once

#include <vector>

#include "win32/cstring.h"

class SearchFolders {
 public:
  enum Table { Images, Graphics, Backgrounds, Templates, TableCount };
  enum Slot { ProgramSlot, JobSlot, SlotCount };

  static const std::vector<CString>& Get(Table table, Slot slot);
  static void Set(Table table, Slot slot, std::vector<CString> folders);
  static void Clear(Table table, Slot slot) { Set(table, slot, {}); }
};
