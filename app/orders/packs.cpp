// The pack and plate lists with their look-ups, and the reader of the stored pack sets.
#include "orders/packs.h"

#include <stdexcept>
#include <string>

#include "core/archive.h"
#include "core/storedkey.h"
#include "win32/comparestring.h"
#include "win32/locale.h"

namespace {

// Compares by the user's locale without regard to case. Only CSTR_EQUAL counts as a match, so a
// comparison that fails reads as two different names.
bool PacksSameName(const CString& a, const CString& b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.GetString(), a.GetLength(), b.GetString(),
                        b.GetLength()) == CSTR_EQUAL;
}

template <class T>
int PacksIndexByName(const std::vector<T>& list, const PackRef& ref) {
  // A name takes precedence over the index. Without one the index is handed back unchecked, and
  // PacksAt does the range check when the record is fetched.
  if (ref.name.IsEmpty()) return ref.index;
  for (size_t i = 0; i < list.size(); ++i)
    if (PacksSameName(list[i].name, ref.name)) return int(i);
  return -1;
}

template <class T>
const T& PacksAt(const std::vector<T>& list, int index) {
  // Also catches the -1 of a failed name search, so an unknown name ends in the same exception as
  // a position past the end.
  if (index < 0 || size_t(index) >= list.size()) throw std::out_of_range("invalid vector<T> subscript");
  return list[size_t(index)];
}

}  // namespace

bool PackRefHasNoName(const PackRef& ref) { return ref.name.IsEmpty(); }

CPacks::CPacks(CDesigns* owner) : designs(owner) {}

// Reading needs no allocation: an object that was never filled shows one shared empty record.
const CPacks::DATA& CPacks::Data() const {
  static const DATA empty;
  return data ? *data : empty;
}

// Every change goes through here. Data held by this object alone is changed in place; data shared
// with a copy is duplicated first, so the other holder keeps its lists. After that, references
// taken earlier from this object point into the old data.
CPacks::DATA& CPacks::OwnData() {
  if (!data)
    data = std::make_shared<DATA>();
  else if (data.use_count() != 1)
    data = std::make_shared<DATA>(*data);
  return *data;
}

int CPacks::IndexOfPack(const PackRef& ref) const { return PacksIndexByName(Data().packs, ref); }

const CPacks::Pack& CPacks::GetPack(const PackRef& ref) const {
  return PacksAt(Data().packs, IndexOfPack(ref));
}

int CPacks::IndexOfNamedEntry(const PackRef& ref) const { return PacksIndexByName(Data().namedEntries, ref); }

bool CPacks::HasNamedEntry(const PackRef& ref) const {
  if (ref.index == -1 && ref.name.IsEmpty()) return true;
  return IndexOfNamedEntry(ref) != -1;
}

const CPacks::NamedEntry& CPacks::GetNamedEntry(const PackRef& ref) const {
  static const NamedEntry none;
  // Tested before the search, which would give -1 for this reference and make PacksAt throw;
  // HasNamedEntry accepts the same reference.
  if (ref.index == -1 && ref.name.IsEmpty()) return none;
  return PacksAt(Data().namedEntries, IndexOfNamedEntry(ref));
}

void CPacks::SetPack(const Pack& pack) {
  // A pack of the same name is replaced where it stands, so position references to the others
  // still hold. An empty name gives index -1 and is appended. The index found here survives
  // OwnData, because a duplicated list keeps its order.
  const int index = IndexOfPack(PackRef{-1, pack.name});
  auto& packs = OwnData().packs;
  if (index == -1)
    packs.push_back(pack);
  else
    packs[size_t(index)] = pack;
}

void CPacks::SetNamedEntry(const NamedEntry& entry) {
  const int index = IndexOfNamedEntry(PackRef{-1, entry.name});
  auto& entries = OwnData().namedEntries;
  if (index == -1)
    entries.push_back(entry);
  else
    entries[size_t(index)] = entry;
}

// Drops the packs and plates that came from one design file; the sets stay. Later entries move up,
// so positions taken before the call may no longer fit.
void CPacks::RemoveDesign(const CString& designReference) {
  DATA& own = OwnData();
  std::erase_if(own.packs, [&](const Pack& p) { return PacksSameName(p.designReference, designReference); });
  std::erase_if(own.namedEntries,
                [&](const NamedEntry& e) { return PacksSameName(e.designReference, designReference); });
}

void CPacks::ClearPacks() { OwnData().packs.clear(); }
void CPacks::ClearNamedEntries() { OwnData().namedEntries.clear(); }
void CPacks::ClearSets() { OwnData().sets.clear(); }
void CPacks::AddSet(const CSet& set) { OwnData().sets.push_back(set); }

void CPacks::AddLayoutDefinition(const CString& path, const CString& title, const CString& name,
                                 const CString& key, const CString& priceCode, const CString& sizeCode,
                                 const CString& defaultItem) {
  SetPack(Pack{path, title, name, key, priceCode, sizeCode, defaultItem});
}

void CPacks::AddPlateDefinition(const CString& path, const CString& title, const CString& name,
                                const CString& key, const CString& priceCode, const CString& sizeCode) {
  SetNamedEntry(NamedEntry{path, title, name, key, priceCode, sizeCode});
}

CPacks& JobPacks(CDesigns& owner, std::shared_ptr<CPacks>& packs, bool& setsLoaded,
                 const std::function<void(CPacks&)>& loadSets) {
  // The collection must point back at exactly this object; a new collection does not, and then
  // packs are built again even though the old ones still exist.
  if (!packs || owner.Packs() != packs.get()) {
    packs = std::make_shared<CPacks>(&owner);
    packs->AttachTo(owner);
    setsLoaded = false;
  }
  if (!setsLoaded) {
    loadSets(*packs);
    // Set only after loadSets returns, so a load that throws is tried again on the next call.
    setsLoaded = true;
  }
  return *packs;
}

void CPacks::AttachTo(CDesigns& owner) {
  designs = &owner;
  // Both lists are emptied first, so designs the registry no longer has do not linger.
  ClearPacks();
  ClearNamedEntries();
  // The design's title becomes the pack's name, the key for look-ups, and its name becomes the
  // description. Only designs from a file carry a path, which RemoveDesign matches. Of two designs
  // with the same title, the later one replaces the earlier.
  for (const DesignEntry& e : owner.PackLayoutDesigns().Entries())
    AddLayoutDefinition(e.reference.source == File ? e.reference.path : CString(), e.title, e.name, e.key,
                        e.priceCode, e.sizeCode, e.defaultItem);
  for (const DesignEntry& e : owner.PlateDesigns().Entries())
    AddPlateDefinition(e.reference.source == File ? e.reference.path : CString(), e.title, e.name, e.key,
                       e.priceCode, e.sizeCode);
  owner.SetPacks(this);
}

Archive& ReadPacks(Archive& ar, CPacks& packs) {
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  packs.ClearSets();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CPacks::CSet set;
    // Seeking by 0 from the current place only reports the position, which marks where this set's
    // bytes begin.
    const int start = ar.Seek(0, 1);
    ReadPackSet(ar, set);
    // The stored form names no id for some sets; a selected set, and the set of a saved queue,
    // must still exist after a restart.
    if (set.id.IsEmpty()) {
      const int end = ar.Seek(0, 1);
      std::vector<BYTE> bytes(size_t(end > start ? end - start : 0));
      if (!bytes.empty()) {
        // Goes back and reads the set again as raw bytes, then returns to its end so that the next
        // set starts in the right place. A set stored from 120 to 200 gives 80 bytes.
        ar.Seek(start, 0);
        ar.Read(bytes.data(), int(bytes.size()));
        ar.Seek(end, 0);
      }
      // The key depends only on the set's place in the list and its stored bytes, so reading the
      // same data again yields the same id.
      set.id = DeriveStoredKey(int32_t(i), bytes);
    }
    packs.AddSet(set);
  }
  return ar;
}
