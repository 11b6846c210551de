#include "document/folderslist.h"

#include "core/archive.h"
#include "document/indexedlistform.h"

// The shared list code reports this list's failures from these lines.
const ListSites CFoldersList::sites = {LIST_SITE,   // no folder has the identifier
                                       LIST_SITE};  // the position is not valid, or its kind is not walked

Archive& ReadFoldersList(Archive& ar, CFoldersList& list) {
  return ReadIndexedList(ar, list, LIST_SITE, [](Archive& ar, CFolderRecord& folder) {
    const int major = HIBYTE(ar.ReadSchema());
    if (major != 1 && major != 2) throw Archive::BadSchema(__FILE__, __LINE__);
    ReadRecordHead(ar, folder.ID, folder.Name, folder.Details, folder.OwnDetails);
    if (major == 2) {
      ar.ReadString(folder.Key);
      ar.ReadString(folder.Tags);
    }
  });
}

Archive& WriteFoldersList(Archive& ar, const CFoldersList& list) {
  return WriteIndexedList(ar, list, [](Archive& ar, const CFolderRecord& folder) {
    const bool v2 = !folder.Key.IsEmpty() || !folder.Tags.IsEmpty();
    ar.WriteSchema(v2 ? 0x0200 : 0x0100);
    WriteRecordHead(ar, folder.ID, folder.Name, folder.Details, folder.OwnDetails);
    if (v2) {
      ar.WriteString(folder.Key);
      ar.WriteString(folder.Tags);
    }
  });
}
