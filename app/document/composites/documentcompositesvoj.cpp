// Composites of a job file: the records of the composites list, the operator's layout tweaks
// (only the moved items), and the storage "#Composite" that keeps both.
#include "document/composites/documentcompositesvoj.h"

#include <cstring>
#include <map>

#include "com/combase.h"
#include "core/archive.h"
#include "core/convertframeunits.h"
#include "document/composites/compositesubjects.h"
#include "document/composites/compositetweakframes.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"

namespace {

// The frame of an item that the base layout lacks.
constexpr CTweakFrame kVojDefaultTweakFrame{2, 0.0, 0.0, 1.0, 1.0, 0.0};

// True when the item's frame differs from its base frame in position, size or angle. The base is
// first converted into the tweaked frame's units, so a mere change of units doesn't count as a
// move. The comparison is exact, with no tolerance, and the angle is compared without conversion.
bool VojFrameMoved(const CTweakFrame& base, const CTweakFrame& tweaked) {
  CTweakFrame compared = base;
  if (base.units != tweaked.units) {
    for (double* value : {&compared.x, &compared.y, &compared.width, &compared.height})
      *value = double(ConvertFrameUnits(*value, base.units, tweaked.units));
  }
  return compared.x != tweaked.x || compared.y != tweaked.y || compared.width != tweaked.width ||
         compared.height != tweaked.height || compared.angle != tweaked.angle;
}

// Keeps only the frames that differ from the base. An item missing from the base is measured
// against the default frame: with units 2, position 0, 0, size 1 by 1 and angle 0 it counts as
// unmoved and is left out. Items found only in the base are not reported.
CTweakMap VojTweakDifference(const CTweakMap& base, const CTweakMap& tweaked) {
  CTweakMap moved;
  for (const auto& [name, frame] : tweaked) {
    auto it = base.find(name);
    if (VojFrameMoved(it == base.end() ? kVojDefaultTweakFrame : it->second, frame))
      moved.emplace(name, frame);
  }
  return moved;
}

// Writes the count, then for each item the name, units, x, y, width, height and angle.
// VojReadTweakMap reads the same sequence without any field marks, so both must change together,
// and the stream's schema with them.
void VojWriteTweakMap(Archive& ar, const CTweakMap& map) {
  ar.WriteLong(LONG(map.size()));
  for (const auto& [name, frame] : map) {
    ar.WriteString(name).WriteLong(frame.units);
    ar.WriteDouble(frame.x).WriteDouble(frame.y).WriteDouble(frame.width).WriteDouble(frame.height);
    ar.WriteDouble(frame.angle);
  }
}

// Replaces the map's content with what the archive holds at its current position. A count of zero
// or less gives an empty map; if a name occurs twice, emplace keeps the first frame.
void VojReadTweakMap(Archive& ar, CTweakMap& map) {
  map.clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CString name;
    CTweakFrame frame;
    LONG units = 0;
    ar.ReadString(name).ReadDword(units);
    frame.units = units;
    ar.ReadQword(frame.x)
        .ReadQword(frame.y)
        .ReadQword(frame.width)
        .ReadQword(frame.height)
        .ReadQword(frame.angle);
    map.emplace(name, frame);
  }
}

// Registers the load, save and clear handlers while the program's static objects are initialised.
// The bool exists only to give the lambda something to initialise.
const bool g_compositesTopicRegistered = [] {
  RegisterJobFileTopic(JOBTOPIC_COMPOSITES,
                       CJobFileTopicHandlers{[](CTheDocumentVOJ& doc) { doc.LoadComposites(); },
                                             [](CTheDocumentVOJ& doc) { doc.SaveComposites(); },
                                             [](CTheDocumentVOJ& doc) { doc.ClearComposites(); }});
  return true;
}();

}  // namespace

// ----- records -------------------------------------------------------------------------------

std::vector<CObjectID> CTheDocumentVOJ::GetAllComposites() { return composites.GetIds(); }

// Creates the record under a fresh GUID, announces it, then fills it through the three setters.
// Each of this class's setters fires CompositeChangedEvent and one event of its own, so listeners
// get one add event followed by six others.
CObjectID CTheDocumentVOJ::AddComposite(const CCompositeDescription& description,
                                        const CompositeItemLists& items, const CCompositeVersions& versions) {
  (void)g_compositesTopicRegistered;
  GUID guid{};
  CoCreateGuid(&guid);
  BYTE bytes[16];
  memcpy(bytes, &guid, sizeof bytes);
  const CObjectID id(CString(FormatGID(bytes)));
  CCompositeHolder record;
  record.Description = description.first;
  record.SubType = description.second;
  // The record must be in the list before the add event, and before the setters, which fetch it by
  // its identifier. At the add event it has its description and subtype but no items or versions
  // yet.
  composites.Set(id, record);
  Fire(AddCompositeEvent(id));
  // Through the interface, so that their events follow the new composite's.
  CTheDocumentImpl& impl = *this;
  impl.SetCompositeDescription(id, description);
  impl.SetCompositeItems(id, items);
  impl.SetCompositeVersions(id, versions);
  SetModified();
  return id;
}

void CTheDocumentVOJ::RemoveComposite(const CString& page) {
  composites.Remove(page);
  Fire(RemoveCompositeEvent(page));
  SetModified();
}

// Returns the existing key, or makes and stores one on first use. Unlike GetCompositeKey, it tells
// listeners when it had to make one; an existing key causes no event and no modification.
CString CTheDocumentVOJ::EnsureCompositeKey(const CString& page) {
  CCompositeHolder record = composites.Get(page);
  if (!record.Key.IsEmpty()) return record.Key;
  record.Key = MakeRandomCode();
  // The record is a copy, so the new key reaches the list only through this call.
  composites.Set(page, record);
  Fire(CompositeChangedEvent(page));
  SetModified();
  return record.Key;
}

// Makes a new key even when there is one already; the old key is overwritten and
// FindCompositeByKey has only the new one to match.
CString CTheDocumentVOJ::SetCompositeKey(const CString& page) {
  CCompositeHolder record = composites.Get(page);
  record.Key = MakeRandomCode();
  composites.Set(page, record);
  Fire(CompositeChangedEvent(page));
  SetModified();
  return record.Key;
}

// Although a getter, it can change the document: a composite without a key gets one here and the
// job is marked modified, but no event is fired.
CString CTheDocumentVOJ::GetCompositeKey(const CString& page) {
  CCompositeHolder record = composites.Get(page);
  if (!record.Key.IsEmpty()) return record.Key;
  record.Key = MakeRandomCode();
  composites.Set(page, record);
  SetModified();
  return record.Key;
}

CObjectID CTheDocumentVOJ::FindCompositeByKey(const CString& key) {
  return CObjectID(composites.FindByKey(key));
}

CCompositeDescription CTheDocumentVOJ::GetCompositeDescription(const CString& page) {
  const CCompositeHolder& record = composites.Get(page);
  return {record.Description, record.SubType};
}

// Stores the record before firing, so that a listener which reads the composite back sees the new
// text. The general change event comes before the specific one, as in the other setters.
void CTheDocumentVOJ::SetCompositeDescription(const CString& page, const CCompositeDescription& description) {
  CCompositeHolder record = composites.Get(page);
  record.Description = description.first;
  record.SubType = description.second;
  composites.Set(page, record);
  Fire(CompositeChangedEvent(page));
  Fire(CompositeNameChangedEvent(page));
  SetModified();
}

CompositeItemLists CTheDocumentVOJ::GetCompositeItems(const CString& page) {
  return composites.Get(page).Items;
}

void CTheDocumentVOJ::SetCompositeItems(const CString& page, const CompositeItemLists& items) {
  CCompositeHolder record = composites.Get(page);
  record.Items = items;
  composites.Set(page, record);
  Fire(CompositeChangedEvent(page));
  Fire(CompositeItemsChangedEvent(page, items));
  SetModified();
}

CCompositeVersions CTheDocumentVOJ::GetCompositeVersions(const CString& page) {
  return composites.Get(page).Versions;
}

void CTheDocumentVOJ::SetCompositeVersions(const CString& page, const CCompositeVersions& versions) {
  CCompositeHolder record = composites.Get(page);
  record.Versions.base = versions.base;
  record.Versions.versions = versions.versions;
  record.Versions.map = versions.map;
  composites.Set(page, record);
  Fire(CompositeChangedEvent(page));
  Fire(CompositeVersionsChangedEvent(page, versions));
  SetModified();
}

CCompositeSubjectSets CTheDocumentVOJ::GetCompositeSubjectSets(const CString& page) {
  const CompositeItemLists items = composites.Get(page).Items;
  return ResolveCompositeSubjects(*this, items);
}

// ----- tweaks --------------------------------------------------------------------------------

void CTheDocumentVOJ::SetCompositeTweaks(const CCompositeVersionRef& version, CComPtr<IUnknown> staticBase,
                                         CComPtr<IUnknown> staticTweaked, CComPtr<IUnknown> rotatedBase,
                                         CComPtr<IUnknown> rotatedTweaked) {
  // Index 0 is the static layout and index 1 the rotated one; the stored maps,
  // ApplyCompositeTweaks and the file use the same order.
  IUnknown* bases[2] = {staticBase, rotatedBase};
  IUnknown* tweaked[2] = {staticTweaked, rotatedTweaked};
  for (int layout : {0, 1}) {
    // A layout that isn't passed keeps the tweaks stored for it earlier.
    if (!tweaked[layout]) continue;
    CTweakMap moved =
        VojTweakDifference(BuildTweakFrameMap(bases[layout]), BuildTweakFrameMap(tweaked[layout]));
    // The new difference replaces the layout's earlier tweaks as a whole. An empty difference is
    // stored too, so HasCompositeTweaks answers true even when nothing was moved; only
    // ClearCompositeTweaks takes a single entry out.
    compositeTweaks[version][layout] = std::move(moved);
  }
  Fire(CompositeChangedEvent(version.page));
  SetModified();
}

void CTheDocumentVOJ::ApplyCompositeTweaks(const CCompositeVersionRef& version,
                                           CComPtr<IUnknown> staticLayout, CComPtr<IUnknown> rotatedLayout) {
  // Uses find rather than the index operator, which would create an empty entry and make
  // HasCompositeTweaks answer true.
  auto it = compositeTweaks.find(version);
  if (it == compositeTweaks.end()) return;
  if (staticLayout) ApplyTweakFrames(it->second[0], staticLayout);
  if (rotatedLayout) ApplyTweakFrames(it->second[1], rotatedLayout);
}

bool CTheDocumentVOJ::HasCompositeTweaks(const CCompositeVersionRef& version) {
  return compositeTweaks.count(version) != 0;
}

void CTheDocumentVOJ::ClearCompositeTweaks(const CCompositeVersionRef& version) {
  auto it = compositeTweaks.find(version);
  if (it == compositeTweaks.end()) return;
  compositeTweaks.erase(it);
  Fire(CompositeChangedEvent(version.page));
  SetModified();
}

std::vector<CObjectID> CTheDocumentVOJ::GetItemComposites(const CString&, const CString&) { return {}; }

std::vector<CObjectID> CTheDocumentVOJ::GetItemCompositesAllTypes(const CString&) { return {}; }

// ----- the storage "#Composite" --------------------------------------------------------------

void CTheDocumentVOJ::LoadComposites() {
  IStorage* root = GetStorage();
  if (!root || !ProbeStorage(root, u"#Composite")) return;
  CComPtr<IStorage> storage = OpenStorage(root, u"#Composite", false);
  // A stream of another major version is refused rather than skipped: skipped, the next save
  // would write an empty list or no tweaks over composites this program cannot read.
  if (ProbeStream(storage, u"@List")) {
    ArchiveStream ar(OpenStream(storage, u"@List", false));
    // The high byte is the major version: 0x0100 gives 1 and is accepted, as is 0x0101, while
    // 0x0200 is refused.
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ReadCompositesList(ar, composites);
  }
  // SaveComposites removes this stream when there are no tweaks, so its absence means none and the
  // map is emptied.
  if (!ProbeStream(storage, u"@Tweaks")) {
    compositeTweaks.clear();
    return;
  }
  ArchiveStream ar(OpenStream(storage, u"@Tweaks", false));
  // Two schema words stand before the count, because SaveComposites writes two. Reading only one
  // would take the second for part of the count.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  // Cleared only after both schema checks, so a refused stream leaves the tweaks in memory as they
  // were.
  compositeTweaks.clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CCompositeVersionRef version;
    CString key;
    ReadObjectID(ar, version.page);
    ar.ReadString(key);
    // Files of older programs hold an empty key here: their tweaks belong to the main version.
    version.version = key;
    CTweakMaps maps;
    VojReadTweakMap(ar, maps[0]);
    VojReadTweakMap(ar, maps[1]);
    compositeTweaks[version] = std::move(maps);
  }
}

void CTheDocumentVOJ::SaveComposites() {
  IStorage* root = GetStorage();
  if (!root) return;
  CComPtr<IStorage> storage = OpenStorage(root, u"#Composite", true);
  {
    // The inner block ends the list's archive before work on the tweaks begins.
    ArchiveStream ar(OpenStream(storage, u"@List", true));
    ar.Seek(0, 0);
    ar.WriteSchema(0x0100);
    WriteCompositesList(ar, composites);
    // The stream is rewritten from its start, so a list shorter than the last one would otherwise
    // leave old bytes behind it.
    ar.Truncate();
  }
  // Each entry keeps its version's key as the next read will give it (the list stores none), so
  // that every version's tweaks come back. Tweaks of a version the composite no longer lists are
  // unreachable, and stored under their old key they could name another version at the next read.
  std::map<CCompositeVersionRef, const CTweakMaps*> stored;
  for (const auto& [version, maps] : compositeTweaks) {
    CCompositeVersionRef key = version;
    // An entry with an empty version, or whose composite isn't in the list, keeps its key
    // unchanged.
    if (!version.version.IsEmpty() && composites.Has(version.page)) {
      const auto& listed = composites.Get(version.page).Versions.versions;
      int place = 0;
      while (place < listed.size() && listed[place].first != version.version) ++place;
      if (place == listed.size()) continue;
      // The key is derived from the version's place in the list. For a composite listing versions
      // A, B and C, tweaks of C are stored under CompositeVersionKey(page, 2). The keys in memory
      // stay as they are.
      key.version = CompositeVersionKey(version.page, place);
    }
    // Only a pointer is kept, so compositeTweaks must not change until the entries below are
    // written.
    stored[key] = &maps;
  }
  if (stored.empty()) {
    DestroyChildElement(storage, u"@Tweaks");
    return;
  }
  ArchiveStream ar(OpenStream(storage, u"@Tweaks", true));
  ar.Seek(0, 0);
  ar.WriteSchema(0x0100);
  ar.WriteSchema(0x0100);
  // Counts the entries that passed the filter, not all those in memory; the reader loops exactly
  // this often.
  ar.WriteLong(LONG(stored.size()));
  for (const auto& [version, maps] : stored) {
    WriteObjectID(ar, version.page);
    ar.WriteString(version.version);
    VojWriteTweakMap(ar, (*maps)[0]);
    VojWriteTweakMap(ar, (*maps)[1]);
  }
  ar.Truncate();
}

// Empties both tables without firing events or marking the job modified.
void CTheDocumentVOJ::ClearComposites() {
  composites.Clear();
  compositeTweaks.clear();
}
