/*
 * Turns one version of a composite into a class-photo page: its settings, the subjects it shows,
 * the rows they stand in and the arrangements of their blocks. The constructor reads settings and
 * then subjects, and both only mark the page as needing a build; HasFeatured and GetImage run
 * Build when that mark is set. Build starts the arrangements from the templates and block design,
 * and a version selected before it is parked and applied at its end. The splitting of members into
 * rows leans on m_buildMemo and m_subjectPlaces, which hold sorts, pictures and pointers that are
 * good only until the subjects are loaded again or a build ends.
 */
#include "pages/compositepage.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "com/comdef.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "core/stringutils.h"
#include "designs/design.h"
#include "designs/designs.h"
#include "pages/pagedigest.h"

namespace {

// The budget is shared out among the subjects and then clamped: 400 subjects get 8388608 / 400 =
// 20971 each, 16 or fewer stop at the upper bound of 524288, and 2048 or more stay at the lower
// bound of 4096.
constexpr int kCompositePageBudget = 8388608;
constexpr int kCompositePageMinBudget = 4096;
constexpr int kCompositePageMaxBudget = 524288;

// Runs in the base class initializer, before the constructor's body has checked the document, so
// it has to accept null; the check in the body then throws E_POINTER.
CPageDocument* CompositePageBaseDocument(CCompositePageDocument* document) {
  return document ? document->GetPageDocument() : nullptr;
}

bool CompositePageContains(const CSharedIDSet& set, const CObjectID& id) {
  return !set.Get().empty() && set.Get().count(id) != 0;
}

}  // namespace

CCompositePage::CCompositePage(CCompositePageDocument* document, const KEYS& keys, const CString& options,
                               int unused)
    : CCompositePage(document, CTypedObjectID(), keys, options, unused) {}

CCompositePage::CCompositePage(CCompositePageDocument* document, const CTypedObjectID&, const KEYS& keys,
                               const CString& options, int)
    : CPage(CompositePageBaseDocument(document)),
      m_composites(document),
      m_compositeKey(keys.composite),
      m_versionKey(keys.version),
      m_arrangementCache(document),
      m_arrangement(&m_arrangementCache),
      m_featuredArrangement(&m_arrangementCache) {
  if (!m_composites) throw CMyException(E_POINTER, "E_POINTER", __FILE__, __LINE__);
  m_imageViews = m_composites->GetImageViews();
  const CCompositeVersions versions = m_composites->GetCompositeVersions(m_compositeKey);
  // A key the composite does not hold would print the default layout under another version's
  // name; callers turn names into keys when they make the page, so this is their mistake.
  if (!m_versionKey.IsEmpty() && !versions.map.contains(m_versionKey))
    throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  m_version = versions.GetVersion(m_versionKey);
  m_imagePose = m_version.Image.first;
  m_imageView = m_version.Image.second;
  m_imagePoseMain = m_version.MainImage.first;
  m_imageViewMain = m_version.MainImage.second;
  m_randomizeSeed = m_version.RandomizeSeed;
  ApplySettings(m_version);
  // Must follow the assignment of m_imagePose, by which the subjects are matched, and sets the
  // build mark whatever ApplySettings found.
  LoadSubjects(m_version);
  // The option overrides the version's own size, so it has to come after ApplySettings, which
  // writes m_pageResize from the version.
  const CString resize = GetTaggedText(options, u"resize");
  if (!resize.IsEmpty()) m_pageResize = resize;
  // Set only when there is exactly one included folder; with none or several it stays empty, and
  // GetRowGroupChoices then asks the document for a label without naming a folder.
  if (m_items.IncludedFolders.size() == 1) m_folderKey = m_items.IncludedFolders.front();
}

CCompositePage::~CCompositePage() {
  StopArrangements();
  for (auto& entry : m_pageImageStates) ReleaseImageState(entry.second);
  m_pageImageStates.clear();
}

// ----- settings and subjects ------------------------------------------------------------------

void CCompositePage::ApplySettings(const CCompositeVersion& version) {
  // Each layout is compared with the one held, and a change releases just the images made from
  // that layout, so that the others need not be fetched again by the next build.
  if (version.PageLayout != m_pageLayout || version.PageResize != m_pageResize) {
    m_pageLayout = version.PageLayout;
    m_pageResize = version.PageResize;
    for (auto& resized : m_pageImages)
      for (auto& kind : resized)
        for (auto& image : kind) image.Release();
    m_needsBuild = true;
  }
  if (version.BlockLayout != m_blockLayout) {
    m_blockLayout = version.BlockLayout;
    for (auto& image : m_blockImages) image.Release();
    m_needsBuild = true;
  }
  if (version.MainBlockLayout != m_mainBlockLayout) {
    m_mainBlockLayout = version.MainBlockLayout;
    for (auto& image : m_mainBlockImages) image.Release();
    m_needsBuild = true;
  }
  if (version.BoardLayout != m_boardLayout) {
    m_boardLayout = version.BoardLayout;
    for (auto& image : m_boardImages) image.Release();
    m_needsBuild = true;
  }
  if (version.BoardPlace != m_boardPlace) {
    m_boardPlace = version.BoardPlace;
    m_needsBuild = true;
  }
  if (version.RowOptions != m_rowFlags) {
    m_rowFlags = version.RowOptions;
    m_needsBuild = true;
  }
  // Written so that a NaN never compares equal and always asks for a build.
  if (!(version.OverlapX == m_overlapX) || !(version.OverlapY == m_overlapY)) {
    m_overlapX = version.OverlapX;
    m_overlapY = version.OverlapY;
    m_needsBuild = true;
  }
  m_keepRotatedWithRest = (version.Options & CComposite::KEEP_ROTATED_WITH_REST) != 0;
  m_placeBottomUp = (version.Options & CComposite::PLACE_BOTTOM_UP) != 0;
  m_noImageBackground = (version.Options & CComposite::NO_IMAGE_BACKGROUND) != 0;
  m_relativeHeights = (version.Options & CComposite::RELATIVE_HEIGHTS) != 0;
  m_randomize = (version.Options & CComposite::RANDOMIZE) != 0;
  // Kept as the complement: 0.1 in the version becomes 0.9 here, whereas the value for the feet is
  // kept as given.
  m_placeHead = 1.0 - version.PlaceHead;
  m_placeFeet = version.PlaceFeet;
  m_randomizeMaxX = version.RandomizeMaxX;
  m_randomizeMaxY = version.RandomizeMaxY;
}

void CCompositePage::LoadSubjects(const CCompositeVersion& version) {
  m_subjects.clear();
  m_subjectsDigest.reset();
  m_unmatchedSubjects.clear();
  m_featuredSubjects.clear();
  m_subjectsByFolderName.clear();
  m_items = m_composites->GetCompositeItems(m_compositeKey);
  const CCompositeSubjectSets sets = m_composites->GetCompositeSubjectSets(m_compositeKey);
  const CSharedIDSet& noPicture = sets.unavailable;
  const CSharedIDSet& keptOut = sets.withoutCopies;
  m_buildMemo = {};
  // The places hold pointers to the ids inside m_subjectSet, which is replaced below, so they have
  // to be dropped with it and made again by SubjectPlaces.
  m_subjectPlaces = {};
  const CIdSet& members = sets.members.Get();
  // The order refers into the memo, so the memo must not be reset while the loop below runs. The
  // entry is kept under "loading", which the start of a build does not clear, so the first build
  // after a load can reuse this sort; the end of the build drops it.
  const CIdList& order =
      m_buildMemo.loading.emplace_back(sets.members, m_composites->SortItems(members, version.Settings.sort))
          .second;
  // Each folder's name is asked once, and its list found by its key, which compares exactly.
  std::map<CString, std::set<CString>*> folderLists;
  // The pointers lead to the lists in m_subjectsByFolderName, which are found by name: two folders
  // of the same name therefore share one list, and subjects without a folder share the list under
  // the empty name.
  std::set<CString>* withoutFolder = nullptr;
  m_subjects.reserve(order.size());
  m_featuredSubjects.reserve(order.size());
  for (const CObjectID& subject : order) {
    bool matched;
    if (CompositePageContains(noPicture, subject))
      matched = false;
    else if (m_imagePose.IsEmpty())
      matched = true;
    else
      matched = !m_composites->GetItemImageByPose(subject, m_imagePose).IsEmpty();
    // UnmatchedWhat decides about a subject without a fitting picture: 0 leaves it out and lists
    // it as unmatched, 1 shows it all the same, and any other value leaves it out without listing
    // it.
    if (!matched) {
      if (version.Settings.UnmatchedWhat == 0)
        m_unmatchedSubjects.push_back(subject);
      else if (version.Settings.UnmatchedWhat == 1)
        matched = true;
    }
    if (matched) {
      m_subjects.push_back(subject);
      std::set<CString>* list = nullptr;
      // A subject has a folder when its folder is not empty: one question to the document.
      if (CString folder = m_composites->GetItemFolder(subject); !folder.IsEmpty()) {
        const auto [known, added] = folderLists.try_emplace(std::move(folder), nullptr);
        if (added) known->second = &m_subjectsByFolderName[m_composites->GetFolderName(known->first)];
        list = known->second;
      } else {
        if (!withoutFolder) withoutFolder = &m_subjectsByFolderName[CString()];
        list = withoutFolder;
      }
      list->insert(subject);
    }
    // A subject the page leaves out still gets its featured version.
    if (!CompositePageContains(keptOut, subject)) m_featuredSubjects.push_back(subject);
  }
  // The sort answers the members in another order, so when every one of them is shown the set
  // is the members' own.
  if (order.size() == members.size() && m_subjects.size() == order.size()) {
    m_subjectSet = sets.members;
  } else {
    // Starts from an empty set, or subjects of an earlier load would stay in it.
    m_subjectSet = CSharedIDSet();
    m_subjectSet.Add(m_subjects.begin(), m_subjects.end());
  }
  m_nextSubject = -1;
  m_needsBuild = true;
}

// Answers from the order made while loading, then from sorts made earlier, and asks the document
// only when neither covers the same members. The reference leads into the memo, so use it up
// before the next call or a reset of the memo.
const CIdList& CCompositePage::SortSubjects(const CIdSet& members) {
  static const CIdList none;
  if (members.empty()) return none;
  for (const auto& [set, order] : m_buildMemo.loading)
    if (&set.Get() == &members || set.Get() == members) return order;
  // The kept ids were copied in the set's own order, so equal sets compare equal element by
  // element; the sizes are compared first because std::equal is given no end for the members.
  for (const auto& [set, order] : m_buildMemo.sorts)
    if (set.size() == members.size() && std::equal(set.begin(), set.end(), members.begin())) return order;
  m_buildMemo.sorts.emplace_back(CIdList(members.begin(), members.end()),
                                 m_composites->SortItems(members, m_version.Settings.sort));
  return m_buildMemo.sorts.back().second;
}

// Gathers everyone the name can mean: the subjects of a folder so named, the labels already read
// with the items, and the document's own label searches. These answers may overlap and may name
// subjects that are not on offer, so only candidates are taken, and the set holds each of them
// once.
CIdSet CCompositePage::GetRowGroupChoices(const CIdSet& candidates, const CString& name) {
  CIdSet result;
  const auto take = [&](const auto& ids) {
    for (const auto& id : ids)
      if (candidates.count(CObjectID(id))) result.insert(CObjectID(id));
  };
  if (auto it = m_subjectsByFolderName.find(name); it != m_subjectsByFolderName.end()) take(it->second);
  take(m_items.Labels.FindByLabel(name).Get());
  if (m_folderKey.IsEmpty())
    take(m_composites->FindItemsByLabel(name));
  else
    take(m_composites->FindItems(m_folderKey, name));
  for (const CObjectID& folder : m_items.IncludedFolders) take(m_composites->FindItems(folder, name));
  return result;
}

namespace {

// FNV-1a over the code units: ids are short, and a table of them is made for every page.
size_t CompositePageTextHash(std::u16string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char16_t c : text) hash = (hash ^ c) * 1099511628211ull;
  // The table's index is taken from the low bits, so the upper half is folded into them.
  return size_t(hash ^ (hash >> 32));
}

}  // namespace

// Finds the place of exactly this text, or -1. The table is probed linearly; an entry is the place
// plus one, so 5 means ids[4] and 0 means a free slot, which ends the search. The loop relies on
// there being a free slot, and the mask on the size being a power of two; SubjectPlaces sees to
// both.
int CCompositePage::SUBJECT_PLACES::Own(std::u16string_view text) const {
  if (table.empty()) return -1;
  const size_t mask = table.size() - 1;
  for (size_t at = CompositePageTextHash(text) & mask;; at = (at + 1) & mask) {
    const int entry = table[at];
    if (entry == 0) return -1;
    if (ids[size_t(entry - 1)]->View() == text) return entry - 1;
  }
}

// Made on first use and kept until LoadSubjects resets it. A place is a subject's position in
// m_subjectSet, and the ids are pointers into that set, so the set must not change while the
// places are in use.
const CCompositePage::SUBJECT_PLACES& CCompositePage::SubjectPlaces() {
  if (m_subjectPlaces.ready) return m_subjectPlaces;
  const CIdSet& subjects = m_subjectSet.Get();
  m_subjectPlaces.ids.reserve(subjects.size());
  for (const CObjectID& id : subjects) m_subjectPlaces.ids.push_back(&id);
  // At most half full, so that a miss ends soon; the set's texts differ, so each goes in once.
  size_t size = 16;
  while (size < 2 * subjects.size()) size *= 2;
  // For 300 subjects the size has doubled from 16 to 1024, the first power of two that is not
  // below 600.
  m_subjectPlaces.table.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t place = 0; place < m_subjectPlaces.ids.size(); ++place) {
    size_t at = CompositePageTextHash(m_subjectPlaces.ids[place]->View()) & mask;
    while (m_subjectPlaces.table[at] != 0) at = (at + 1) & mask;
    m_subjectPlaces.table[at] = int(place) + 1;
  }
  // Lists the places by exact text, an order that can differ from the set's own.
  m_subjectPlaces.byText.resize(m_subjectPlaces.ids.size());
  std::iota(m_subjectPlaces.byText.begin(), m_subjectPlaces.byText.end(), 0);
  const auto& ids = m_subjectPlaces.ids;
  std::sort(m_subjectPlaces.byText.begin(), m_subjectPlaces.byText.end(),
            [&](int a, int b) { return ids[size_t(a)]->View() < ids[size_t(b)]->View(); });
  m_subjectPlaces.ready = true;
  return m_subjectPlaces;
}

// The answer carries two facts in one number. Zero or more is the place of a subject with exactly
// this text; -1 means no such subject; -2 or less means the set finds the subject under a
// different text, with its place as -2 minus the answer. So place 3 comes back as 3 for its own
// text and as -5 for another. Answers other than exact ones are remembered, so the set is searched
// once for each such text.
int CCompositePage::SubjectPlace(const CString& text) {
  const SUBJECT_PLACES& places = SubjectPlaces();
  if (const int own = places.Own(text.View()); own >= 0) return own;
  const auto [known, added] = m_subjectPlaces.other.try_emplace(text, -1);
  if (added) {
    const CIdSet& subjects = m_subjectSet.Get();
    if (const auto found = subjects.find(CObjectID(text)); found != subjects.end())
      known->second = -2 - places.Own(found->View());
  }
  return known->second;
}

// Undoes the coding of SubjectPlace: 3 gives place 3 marked as own, -5 gives place 3 not marked,
// and -1 stays -1. The list points to the ids in the given set and must not outlive it.
std::vector<CCompositePage::MEMBER> CCompositePage::MembersOf(const CIdSet& members) {
  std::vector<MEMBER> list;
  list.reserve(members.size());
  for (const CObjectID& id : members) {
    const int place = SubjectPlace(id);
    list.push_back({&id, place >= -1 ? place : -2 - place, place >= 0});
  }
  return list;
}

bool CCompositePage::HasRowGroups() const {
  return !m_version.BottomRowImage.group.IsEmpty() || !m_version.TopRowImage.group.IsEmpty();
}

RowSplit CCompositePage::SplitRows(const CIdSet& members) { return SplitRows(members, MembersOf(members)); }

RowSplit CCompositePage::SplitRows(const CIdSet& members, const std::vector<MEMBER>& list) {
  // Row groups claim members by name before any picture is looked at, which SortMembers does not
  // do, so they take the path by text.
  if (HasRowGroups()) return SplitRowsByText(members);
  const std::vector<SPLIT_ENTRY> entries = SortMembers(members, list);
  RowSplit split;
  split.rest.reserve(entries.size());
  for (const SPLIT_ENTRY& entry : entries)
    (entry.part == ROW_REST ? split.rest : entry.part == ROW_TOP ? split.top : split.bottom)
        .emplace_back(*entry.id, entry.picture->poseUsed, entry.picture->viewCodeUsed);
  return split;
}

// Gives each member a row part and a picture, then puts the entries in sort order. The list must
// be the one MembersOf makes from the same members. Subjects with their own text go through arrays
// indexed by place, and only the others need a map. The entries point into the members and the
// memo, so they are good only as long as both are left alone.
std::vector<CCompositePage::SPLIT_ENTRY> CCompositePage::SortMembers(const CIdSet& members,
                                                                      const std::vector<MEMBER>& list) {
  const CCompositeRowImage& topRow = m_version.TopRowImage;
  const CCompositeRowImage& bottomRow = m_version.BottomRowImage;
  // The pictures found are remembered by subject alone, and rowPictures is shared with
  // SplitRowsByText, so both methods have to offer the same choices; otherwise one would get an
  // answer made for the other's.
  const std::vector<HOLDER_KEY> choices{
      {bottomRow.pose, bottomRow.view}, {topRow.pose, topRow.view}, {m_imagePose, m_imageView}};
  // A row that names neither pose nor view must not take part, or it would claim every picture
  // whose pose and view are both empty.
  const bool topPair = !topRow.pose.IsEmpty() || !topRow.view.IsEmpty();
  const bool bottomPair = !bottomRow.pose.IsEmpty() || !bottomRow.view.IsEmpty();
  const SUBJECT_PLACES& places = SubjectPlaces();
  std::vector<std::optional<PICTURE>>& pictures = m_buildMemo.placePictures;
  if (pictures.size() != places.ids.size()) pictures.assign(places.ids.size(), std::nullopt);
  // Each member's part and picture; the sort's answers find them by exact text, through the
  // places for the subjects' own texts.
  std::vector<SPLIT_ENTRY> entries;
  entries.reserve(list.size());
  std::vector<int> entryAt(places.ids.size(), -1);
  std::unordered_map<CString, size_t> others;
  for (const MEMBER& member : list) {
    const CObjectID& s = *member.id;
    const PICTURE* choice;
    if (member.own) {
      std::optional<PICTURE>& known = pictures[size_t(member.place)];
      if (!known) known = ResolveSubjectImage(s, choices);
      choice = &*known;
    } else {
      auto known = m_buildMemo.rowPictures.find(s);
      if (known == m_buildMemo.rowPictures.end())
        known = m_buildMemo.rowPictures.emplace(s, ResolveSubjectImage(s, choices)).first;
      choice = &known->second;
    }
    ROW_PART part = ROW_REST;
    // The top row is tested first, so when both rows name the same pose and view the member goes
    // to the top. Case is ignored.
    if (topPair && choice->poseUsed.CompareNoCase(topRow.pose) == 0 &&
        choice->viewCodeUsed.CompareNoCase(topRow.view) == 0)
      part = ROW_TOP;
    else if (bottomPair && choice->poseUsed.CompareNoCase(bottomRow.pose) == 0 &&
             choice->viewCodeUsed.CompareNoCase(bottomRow.view) == 0)
      part = ROW_BOTTOM;
    // Notes the index the entry is about to get, so this has to come before the push_back.
    if (member.own)
      entryAt[size_t(member.place)] = int(entries.size());
    else
      others.insert_or_assign(s, entries.size());
    entries.push_back({part, &s, choice});
  }
  std::vector<SPLIT_ENTRY> sorted;
  sorted.reserve(entries.size());
  // The sort's answer leads: an id that matches no entry is skipped, and a used entry is struck
  // out, so an id answered twice is placed once.
  for (const CObjectID& s : SortSubjects(members)) {
    size_t index;
    if (const int own = places.Own(s.View()); own >= 0) {
      int& at = entryAt[size_t(own)];
      if (at < 0) continue;
      index = size_t(at);
      at = -1;
    } else {
      const auto other = others.find(s);
      if (other == others.end()) continue;
      index = other->second;
      others.erase(other);
    }
    sorted.push_back(entries[index]);
  }
  return sorted;
}

// Works in three steps: the bottom group takes its members, the top group takes from those left,
// and pictures decide about the remainder. A subject that belongs to both groups therefore ends up
// at the bottom. Members taken by a group get the main pose and view without a picture being
// resolved for them.
RowSplit CCompositePage::SplitRowsByText(const CIdSet& members) {
  // Each member goes to one part; the parts then take their members in sort order.
  enum Part { Top, Bottom, Rest };
  // By exact text: the members are one set's, so no two of them name one subject differently.
  std::unordered_map<CString, std::pair<Part, RowSubject>> parts;
  parts.reserve(members.size());
  const CCompositeRowImage& topRow = m_version.TopRowImage;
  const CCompositeRowImage& bottomRow = m_version.BottomRowImage;
  // Only row groups take members out before the pictures decide.
  CIdSet candidates;
  const bool rowGroups = !bottomRow.group.IsEmpty() || !topRow.group.IsEmpty();
  if (rowGroups) candidates = members;
  if (!bottomRow.group.IsEmpty()) {
    // The choices are a set of their own, so candidates can be erased while they are walked.
    for (const CObjectID& s : GetRowGroupChoices(candidates, bottomRow.group)) {
      parts.insert_or_assign(s, std::pair{Bottom, RowSubject{s, m_imagePoseMain, m_imageViewMain}});
      candidates.erase(s);
    }
  }
  if (!topRow.group.IsEmpty()) {
    for (const CObjectID& s : GetRowGroupChoices(candidates, topRow.group)) {
      parts.insert_or_assign(s, std::pair{Top, RowSubject{s, m_imagePoseMain, m_imageViewMain}});
      candidates.erase(s);
    }
  }
  const std::vector<HOLDER_KEY> choices{
      {bottomRow.pose, bottomRow.view}, {topRow.pose, topRow.view}, {m_imagePose, m_imageView}};
  const bool topPair = !topRow.pose.IsEmpty() || !topRow.view.IsEmpty();
  const bool bottomPair = !bottomRow.pose.IsEmpty() || !bottomRow.view.IsEmpty();
  // Without row groups the candidates were never filled, so the members themselves are walked and
  // no copy of the set is made.
  for (const CObjectID& s : rowGroups ? candidates : members) {
    auto known = m_buildMemo.rowPictures.find(s);
    if (known == m_buildMemo.rowPictures.end())
      known = m_buildMemo.rowPictures.emplace(s, ResolveSubjectImage(s, choices)).first;
    const PICTURE& choice = known->second;
    Part part = Rest;
    if (topPair && choice.poseUsed.CompareNoCase(topRow.pose) == 0 &&
        choice.viewCodeUsed.CompareNoCase(topRow.view) == 0)
      part = Top;
    else if (bottomPair && choice.poseUsed.CompareNoCase(bottomRow.pose) == 0 &&
             choice.viewCodeUsed.CompareNoCase(bottomRow.view) == 0)
      part = Bottom;
    parts.insert_or_assign(s, std::pair{part, RowSubject{s, choice.poseUsed, choice.viewCodeUsed}});
  }
  RowSplit split;
  split.rest.reserve(parts.size());
  for (const CObjectID& s : SortSubjects(members)) {
    const auto it = parts.find(s);
    if (it == parts.end()) continue;
    // The entry is moved out here and then erased, so that an id repeated in the sort cannot place
    // an emptied entry.
    auto& [part, entry] = it->second;
    (part == Rest ? split.rest : part == Top ? split.top : split.bottom).push_back(std::move(entry));
    parts.erase(it);
  }
  return split;
}

// ----- build ------------------------------------------------------------------------------------

void CCompositePage::StopArrangements() {
  m_arrangement.Stop();
  m_featuredArrangement.Stop();
  for (auto& entry : m_groupArrangements) entry.second->Stop();
}

// Made on the first request for the group and then kept by the page across builds. All
// arrangements of the page share one cache.
CCompositePage::ARRANGEMENT& CCompositePage::GroupArrangement(int group) {
  std::unique_ptr<ARRANGEMENT>& arrangement = m_groupArrangements[group];
  if (!arrangement) arrangement = std::make_unique<ARRANGEMENT>(&m_arrangementCache);
  return *arrangement;
}

// The marks are set to "not built" first, so a build that fails midway leaves the page asking for
// another. With rethrow the caller gets the exception; without it the failure shows only as false.
// The memo is dropped either way.
bool CCompositePage::Build(bool rethrow) {
  m_built = false;
  m_needsBuild = true;
  // Sorts and pictures asked outside a build may be out of date by now.
  m_buildMemo.sorts.clear();
  m_buildMemo.rowPictures.clear();
  m_buildMemo.placePictures.clear();
  try {
    StopArrangements();
    // A build retried after a failure starts its subject lists afresh; appending would list
    // every subject again and shift the later ones into other cells.
    m_subjectLists.clear();
    // The operator must learn which design to add, not that something failed.
    CComPtr<yvoImage::IImage> block = GetBlockImage(false);
    if (!block)
      throw CMyException(E_FAIL, m_blockLayout.IsEmpty()
                                     ? CString(u"The composite has no block design.")
                                     : CString(u"The composite's block design \"") + m_blockLayout +
                                           u"\" is not among the job's composite designs.");
    CDesignSets* designs = GetDesignSets();
    // A board image is fetched only when the page has a board and holds no image from an earlier
    // build; ApplySettings releases it when the layout changes.
    if (m_boardPlace != 0 && !m_boardImages[0]) {
      if (!designs || !designs->CompositeBoardDesigns().Contains(m_boardLayout))
        throw CMyException(E_FAIL, CString(u"The composite's board design \"") + m_boardLayout +
                                       u"\" is not among the job's composite designs.");
      CComPtr<yvoImage::IImage> board = designs->CompositeBoardDesigns().GetDesignImage(m_boardLayout, false);
      m_boardImages[0] = board;
      if (!m_boardImages[0]) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
    }
    m_hasFeatured = designs && designs->CompositePageDesigns().Contains(m_pageLayout) &&
                    designs->CompositePageDesigns().GetImageSetFlag(m_pageLayout, Default);
    m_hasMainPicture = false;
    ARRANGEMENT_INPUTS inputs = ReadTemplates();
    // Without subjects the budget is -1, which also keeps the division from being made with zero.
    const int n = int(m_subjects.size());
    m_pixelBudget =
        n == 0 ? -1 : std::clamp(kCompositePageBudget / n, kCompositePageMinBudget, kCompositePageMaxBudget);
    yvoImage::ImageSize blockSize{};
    HRESULT hr = block->GetSize(&blockSize);
    if (FAILED(hr)) _com_issue_errorex(hr, block, uuidof<yvoImage::IImage>());
    // Without a board this relative size of 1 by 1 is what the arrangements get.
    yvoImage::ImageSize boardSize{yvoImage::Relative, 1.0, 1.0, 0};
    if (m_boardPlace != 0) {
      hr = m_boardImages[0]->GetSize(&boardSize);
      if (FAILED(hr)) _com_issue_errorex(hr, m_boardImages[0], uuidof<yvoImage::IImage>());
    }
    m_arrangement.Run(std::move(inputs.inputs[0]), blockSize, n, m_rowFlags, m_overlapX, m_overlapY, boardSize,
                      {}, std::move(inputs.digests[0]));
    if (m_hasFeatured) {
      // The featured subject is taken out of the rest unless it is to be kept there as well: of 30
      // subjects, 29 are arranged in the first case and 30 in the second.
      const int m = m_keepRotatedWithRest ? n : n - 1;
      // The featured arrangement and those of its groups run on one input, kept and digested once.
      const std::shared_ptr<const ARRANGEMENT::INPUT> shared = std::move(inputs.inputs[1]);
      const std::shared_ptr<ARRANGEMENT::INPUT_DIGEST> digest = std::move(inputs.digests[1]);
      m_featuredArrangement.Run(shared, blockSize, m, m_rowFlags, m_overlapX, m_overlapY, boardSize, {},
                                digest);
      // Each group of the template gets an arrangement of its own, run with that group's keys
      // where the general one has none. This is needed only when the featured subject leaves the
      // rest.
      if (!m_keepRotatedWithRest && !shared->groups.empty()) {
        for (const auto& [keys, group] : shared->groups)
          GroupArrangement(group.id).Run(shared, blockSize, m, m_rowFlags, m_overlapX, m_overlapY, boardSize,
                                         keys, digest);
      }
    }
    m_versionIndex = -1;
    // Has to be cleared before the parked version is applied, because SelectVersion would
    // otherwise just park it again.
    m_needsBuild = false;
    if (m_pendingVersion != -1) {
      SelectVersion(m_pendingVersion);
      m_pendingVersion = -1;
    }
    m_built = true;
    m_buildMemo = {};
    return true;
  } catch (...) {
    m_buildMemo = {};
    if (rethrow) throw;
    return false;
  }
}

// A build that fails here is swallowed, and the answer is then whatever m_hasFeatured held last.
bool CCompositePage::HasFeatured() {
  if (m_needsBuild) Build(false);
  return m_hasFeatured;
}

// The featured and group arrangements are started only for a page with featured versions, so they
// are waited for only then.
void CCompositePage::WaitForArrangements() {
  m_arrangement.Wait();
  if (!m_hasFeatured) return;
  m_featuredArrangement.Wait();
  for (auto& entry : m_groupArrangements) entry.second->Wait();
}

// ----- versions ---------------------------------------------------------------------------------

int CCompositePage::GetVersionCount() { return m_hasFeatured ? int(m_featuredSubjects.size()) : 1; }

// An index of -1 means that no featured subject is chosen. Neither this nor GetVersionCount starts
// a build, so call HasFeatured first if the page may still need one.
int CCompositePage::GetVersionIndex() { return m_hasFeatured ? m_versionIndex : -1; }

void CCompositePage::SelectVersion(int index) {
  if (m_needsBuild) {
    // Parking -1 cancels a version parked earlier, since -1 is also the value for nothing pending.
    // The range is checked only when Build applies the index.
    m_pendingVersion = index;
    return;
  }
  if ((!m_hasFeatured && index != -1) || index == m_versionIndex) return;
  // An index outside the featured subjects would leave the page naming no subject.
  if (index < -1 || index >= int(m_featuredSubjects.size())) return;
  m_versionIndex = index;
  // Only stage 2 is taken back, and only by one step, so image states at an earlier stage are kept
  // as they are when the version changes.
  for (auto& entry : m_pageImageStates)
    if (entry.second.stage == 2) entry.second.stage = 1;
}

// The name is compared with the subjects' ids, not with the labels shown in titles. A name that is
// not among the featured subjects leaves the selection unchanged.
void CCompositePage::SelectVersionByName(const CString& name) {
  for (size_t i = 0; i < m_featuredSubjects.size(); ++i) {
    if (m_featuredSubjects[i] == name) {
      SelectVersion(int(i));
      return;
    }
  }
}

// The kind may stay, because GetTitle asks for both a kind and a key before it names the subject.
void CCompositePage::ClearSubject() {
  m_subjectKey.Empty();
  SelectVersion(-1);
}

void CCompositePage::SetSubject(const CString& subject) {
  m_subjectKind = OBJECT_KIND_SUBJECT;
  m_subjectKey = subject;
  SelectVersion(-1);
}

// ----- identity and texts -----------------------------------------------------------------------

CPageDigest CCompositePage::GetDigest() {
  // Covers the composite and version keys, the page size and the selected index, but not the
  // subjects or settings themselves: two pages that differ only in those have the same digest.
  CMD5 md5;
  PageDigestPrefix(md5, "compositepage/");
  for (const CString* text : {&m_compositeKey, &m_versionKey, &m_pageResize}) {
    PageDigestText(md5, *text);
    PageDigestByte(md5, ',');
  }
  PageDigestInt(md5, m_versionIndex);
  PageDigestByte(md5, ',');
  CPageDigest digest{};
  md5.Final(digest.data());
  return digest;
}

const CPageDigest& CCompositePage::ElementDigest() {
  // The composite and version keys are not compared, so changing one after construction would
  // leave the old digest in use. The qualified call takes this class's digest even where a derived
  // page overrides GetDigest.
  if (!m_digestCache.valid || m_digestCache.versionIndex != m_versionIndex ||
      m_digestCache.pageResize != m_pageResize)
    m_digestCache = {true, m_versionIndex, m_pageResize, CCompositePage::GetDigest()};
  return m_digestCache.digest;
}

std::set<int32_t> CCompositePage::GetKindSet() { return {OBJECT_KIND_SUBJECT}; }

// An object set on the page comes before the selected featured subject; with neither, the key is
// empty.
CTypedObjectID CCompositePage::GetTypedKey() {
  if (m_objectKind != 0 && !m_objectKey.IsEmpty()) return {m_objectKind, m_objectKey};
  if (m_hasFeatured && m_versionIndex != -1)
    return {OBJECT_KIND_SUBJECT, m_featuredSubjects[size_t(m_versionIndex)]};
  return {};
}

CTypedObjectID CCompositePage::GetSourceKey() { return GetTypedKey(); }

// A set subject stands before the description ("subject: description") and wins over a selected
// version, which stands after it ("description - label").
CString CCompositePage::GetTitle() {
  const CString description = m_composites->GetCompositeDescription(m_compositeKey).first;
  if (m_subjectKind != 0 && !m_subjectKey.IsEmpty())
    return m_composites->GetObjectString({m_subjectKind, m_subjectKey}) + u": " + description;
  if (m_hasFeatured && m_versionIndex != -1)
    return description + u" - " + m_composites->GetItemLabel(m_featuredSubjects[size_t(m_versionIndex)]);
  return description;
}

CString CCompositePage::GetKey() { return m_pageLayout; }

CString CCompositePage::GetDesignName() {
  CDesignSets* designs = GetDesignSets();
  if (!designs) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  return designs->CompositePageDesigns().GetName(m_pageLayout);
}

CString CCompositePage::GetKindTag() { return u"[composite]"; }

// Always answers in inches. A page size text wins over the design and is read as millimetres, so a
// width of 254 gives 10. A design's own size is converted from its units, with 1440 twips to the
// inch; a missing design or a relative size gives 0 by 0.
CPageDesignInfo CCompositePage::GetDesignInfo() {
  float width = 0, height = 0;
  if (!m_pageResize.IsEmpty()) {
    int32_t mode = 0;
    const TYvoSize size = ParseDesignSizeText(m_pageResize, mode);
    width = float(size.width) / 25.4f;
    height = float(size.height) / 25.4f;
  } else if (CDesignSets* designs = GetDesignSets();
             designs && designs->CompositePageDesigns().Contains(m_pageLayout)) {
    CComPtr<yvoImage::IImage> image = designs->CompositePageDesigns().GetImage(m_pageLayout, false, false);
    yvoImage::ImageSize size{};
    const HRESULT hr = image->GetSize(&size);
    if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<yvoImage::IImage>());
    if (size.units == yvoImage::Inch) {
      width = float(size.width);
      height = float(size.height);
    } else if (size.units == yvoImage::Millimetre) {
      width = float(size.width) / 25.4f;
      height = float(size.height) / 25.4f;
    } else if (size.units == yvoImage::Twip) {
      // A twip design is as real a size as an inch one; answering 0 would print it at no size.
      width = float(size.width) / 1440.0f;
      height = float(size.height) / 1440.0f;
    }
  }
  return CPageDesignInfo{yvoImage::Inch, double(width), double(height), 0};
}

// A failed build is not reported from here; the page goes on to compose, and the build is tried
// again on the next call.
CComPtr<yvoImage::IImage> CCompositePage::GetImage(int kind) {
  if (m_needsBuild) Build(false);
  return Compose(GetPageImage(kind), true);
}
