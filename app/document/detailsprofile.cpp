#include "document/detailsprofile.h"

#include <memory>

#include "core/archive.h"
#include "document/detailsfields.h"
#include "document/detailstags.h"
#include "registry/profile.h"

namespace {

template <class Target, class Reader>
bool LoadFromProfile(LPCWSTR section, LPCWSTR entry, Target& target, Reader read) {
  LPBYTE data = nullptr;
  UINT bytes = 0;
  GetProfileBinary(section, entry, &data, &bytes);
  std::unique_ptr<BYTE[]> owned(data);
  if (!data || bytes == 0) return false;
  // Read into a copy: a value that does not read in full leaves the target as it was.
  Target loaded = target;
  try {
    ArchiveMemory ar(data, int(bytes));
    read(ar, loaded);
  } catch (...) {
    return false;
  }
  target = loaded;
  return true;
}

}  // namespace

bool LoadDetailFieldsFromProfile(LPCWSTR section, LPCWSTR entry, CDetailFields& fields) {
  return LoadFromProfile(section, entry, fields, ReadDetailFields);
}

bool LoadDetailTagsFromProfile(LPCWSTR section, LPCWSTR entry, CDetailTags& tags) {
  return LoadFromProfile(section, entry, tags, ReadDetailTags);
}
