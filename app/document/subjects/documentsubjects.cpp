// What the document computes itself over its back end for subjects, folders, families and
// matches: labels, sort texts, the subject order, the image of an object, and its two commands.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/shellsortorder.h"
#include "document/cropscale.h"
#include "document/detailstext.h"
#include "document/documentcommands.h"
#include "document/documentinfosourceadapter.h"
#include "document/documentruntime.h"
#include "document/sorttext.h"
#include "document/subjects/documentrecordsources.h"
#include "document/thedocument.h"
#include "pages/infosource/familyinfosource.h"
#include "pages/infosource/folderinfosource.h"
#include "pages/infosource/iteminfosource.h"
#include "win32/collatekey.h"

namespace {

// The label template is the kind's code text, the sort template its sorting code.
constexpr int kLabelTemplateTag = 1;
constexpr int kSortTemplateTag = 3;

CString TemplateTagText(const CDetailTags& tags, int entry) {
  return tags.entries[entry].IsNull ? CString() : tags.entries[entry].Text;
}

const char16_t* const kSubjectSortTokens[] = {u"{label}",  u"{image:tag}",       u"{image:no}",
                                              u"{height}", u"{relative-height}", u"{sort}"};

// Texts are compared as their collation keys, each made once for a sort's many comparisons.
// Collation keys as bytes: one memory comparison orders two of them, and the tie-break texts of a
// large job are long, with keys that agree for hundreds of bytes.
using SortTextKey = std::string;

// Up to the first zero, as the locale comparison reads the text.
SortTextKey MakeSortTextKey(const CString& text) {
  return win32::CollateKeyBytes(std::u16string_view(text.GetString()), true);
}

// A key ends a text at its first zero character.
bool HasZeroChar(const CString& text) { return text.View().find(u'\0') != std::u16string_view::npos; }

int CollateSortTexts(const SortTextKey& a, const SortTextKey& b) {
  // Within one sort equal keys are one key (ItemSortValues::Pool).
  if (&a == &b) return 0;
  const int result = a.compare(b);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

template <class T>
int CompareSortNumbers(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

CString ExpandRecordTemplate(CTheDocument& document, int kind, const CObjectID& id, const CString& text) {
  std::unique_ptr<CInfoSource> source = MakeRecordInfoSource(document, kind, id);
  return source ? source->ExpandTokens(text.GetString()) : CString();
}

// A missing image or folder sorts after a present one; two missing ones tie.
int ComparePresence(bool a, bool b) { return !a ? (b ? 1 : 0) : (!b ? -1 : 0); }

}  // namespace

// ----- subjects ------------------------------------------------------------------------------

CString CTheDocument::GetItemLabel(const CString& subject) {
  if (m_labelKeepers.load(std::memory_order_acquire) == 0 ||
      m_labelThread.load(std::memory_order_acquire) != std::this_thread::get_id())
    return MakeItemLabel(subject);
  const auto [at, added] = m_keptLabels.try_emplace(std::u16string(subject.View()));
  if (added) {
    try {
      at->second = MakeItemLabel(subject);
    } catch (...) {
      m_keptLabels.erase(at);
      throw;
    }
  }
  return at->second;
}

std::shared_ptr<void> CTheDocument::KeepItemLabels() {
  const std::thread::id self = std::this_thread::get_id();
  if (m_labelKeepers.load(std::memory_order_acquire) == 0) {
    m_keptLabels.clear();
    m_labelThread.store(self, std::memory_order_release);
  } else if (m_labelThread.load(std::memory_order_acquire) != self) {
    // Another thread keeps them; this one makes its labels as without a holder.
    return nullptr;
  }
  m_labelKeepers.fetch_add(1, std::memory_order_acq_rel);
  return std::shared_ptr<void>(nullptr, [this](void*) {
    if (m_labelKeepers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      m_labelThread.store(std::thread::id(), std::memory_order_release);
      m_keptLabels.clear();
    }
  });
}

void CTheDocument::ForgetItemLabels() {
  if (m_labelKeepers.load(std::memory_order_acquire) != 0 &&
      m_labelThread.load(std::memory_order_acquire) == std::this_thread::get_id())
    m_keptLabels.clear();
}

CString CTheDocument::MakeItemLabel(const CString& subject) {
  if (!m_impl->IsValidItem(subject)) return CString();
  CDetailsSettings& details = m_impl->GetDetailFields();
  const CString label = TemplateTagText(details.tags[CDetailsSettings::TAGS_SUBJECTS], kLabelTemplateTag);
  if (!label.IsEmpty()) return ExpandRecordTemplate(*this, OBJECT_KIND_SUBJECT, subject, label);
  const CString name;
  const CString key = m_impl->GetItemKey(subject);
  return FormatDetails(u"@<>[, ]", details.fields[CDetailsSettings::FIELDS_SUBJECTS],
                       m_impl->GetItemDetails(subject), &name, &key);
}

CString CTheDocument::GetItemFirstName(const CString& subject) {
  return GetFirstName(GetSubjectFieldSet(), m_impl->GetItemDetails(subject));
}

CString CTheDocument::GetItemLastName(const CString& subject) {
  return GetLastName(GetSubjectFieldSet(), m_impl->GetItemDetails(subject));
}

CString CTheDocument::GetItemSortText(const CString& subject, BYTE fallback, BYTE full) {
  if (!m_impl->IsValidItem(subject)) return CString();
  CDetailsSettings& details = m_impl->GetDetailFields();
  const CString sortTemplate = TemplateTagText(details.tags[CDetailsSettings::TAGS_SUBJECTS], kSortTemplateTag);
  CString value;
  if (!sortTemplate.IsEmpty()) {
    value = ExpandRecordTemplate(*this, OBJECT_KIND_SUBJECT, subject, sortTemplate);
  } else {
    const CString field = GetSortField(details.fields[CDetailsSettings::FIELDS_SUBJECTS]);
    if (!field.IsEmpty()) value = VariantToText(m_impl->GetItemExtra(subject, field));
  }
  // The label only where the text holds it: it is the dearest part to make.
  if (fallback == 0 && full == 1) {
    const CString label = GetItemLabel(subject);
    return MakeSortText(value, label, m_impl->GetItemKey(subject));
  }
  if (fallback == 0 && full == 0) return MakeSortText(value, CString(), CString());
  return MakeSortText(value.IsEmpty() ? GetItemLabel(subject) : value, CString(), CString());
}

CItemSortKeys CTheDocument::PrepareSortKeys(const CItemsSort& sort) {
  CItemSortKeys keys;
  const CDetailFields& subjectFields = GetSubjectFieldSet();
  const CDetailFields& folderFields = GetFolderFieldSet();
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const CObjectsSortKey& key = sort.keys[i];
    CItemSortKey& entry = keys[i];
    if (key.Type == CItemsSort::TYPE_SUBJECT) {
      if (!key.Field.IsEmpty() && subjectFields.HasField(key.Field)) {
        const CDetailField& field = subjectFields.GetField(key.Field);
        entry.field = field.ID;
        entry.type = field.Type;
      } else {
        for (const char16_t* token : kSubjectSortTokens)
          if (key.Field == CString(token)) entry.token = token;
      }
    } else if (key.Type == CItemsSort::TYPE_FOLDER) {
      if (!key.Field.IsEmpty() && folderFields.HasField(key.Field)) {
        const CDetailField& field = folderFields.GetField(key.Field);
        entry.field = field.ID;
        entry.type = field.Type;
      }
    }
  }
  return keys;
}

// What a comparison asks of one subject, asked once: a sort compares each subject many times, and
// each answer walks the job's records, details and templates. The document does not change during
// a comparison or a sort, so an answer kept is the answer asked again.
struct CTheDocument::ItemSortValues {
  // What the subjects of one sort share: one copy of each distinct key, so that equal keys compare
  // by their address (most subjects of a folder have the same folder text, and often the same name
  // key and label); each folder's sort text made once; an index for each distinct label.
  struct Pool {
    struct Label {
      int index = 0;
      bool hasZero = false;
    };
    std::unordered_set<SortTextKey> keys;
    std::unordered_map<std::u16string, const SortTextKey*> folderTexts;
    std::deque<CString> labelTexts;
    std::unordered_map<std::u16string_view, Label> labels;
    const SortTextKey* Add(SortTextKey&& key) { return &*keys.insert(std::move(key)).first; }
    // The folder's text is the same for each of its subjects: made for the first.
    template <class Make>
    const SortTextKey* AddFolderText(const CObjectID& folder, Make&& make) {
      const auto [at, added] = folderTexts.try_emplace(std::u16string(folder.View()), nullptr);
      if (added) {
        try {
          at->second = Add(make());
        } catch (...) {
          folderTexts.erase(at);
          throw;
        }
      }
      return at->second;
    }
    const Label& AddLabel(const CString& label) {
      if (const auto at = labels.find(label.View()); at != labels.end()) return at->second;
      const CString& kept = labelTexts.emplace_back(label);
      return labels.emplace(kept.View(), Label{int(labels.size()), HasZeroChar(kept)}).first->second;
    }
  };

  ItemSortValues(const CString& subject, Pool& shared) : id(subject), pool(shared) {}
  template <class T, class Make>
  static const T& Kept(std::optional<T>& slot, Make&& make) {
    if (!slot) slot.emplace(make());
    return *slot;
  }
  template <class Make>
  const SortTextKey& KeptKey(const SortTextKey*& slot, Make&& make) {
    if (!slot) slot = pool.Add(make());
    return *slot;
  }

  // What most comparisons read comes first.
  const CString& id;
  Pool& pool;
  const SortTextKey *folderSortText = nullptr, *nameSortKey = nullptr, *sortTextValue = nullptr;
  // The full sort text's label (its index in the pool) and key, and whether the value's sort text
  // and they hold no zero; made when tailKey is set.
  const SortTextKey* tailKey = nullptr;
  int labelIndex = -1;
  bool tailPlain = false;
  bool valuePlain = false;
  std::optional<bool> hasFolder, known;
  std::optional<CObjectID> folder;
  const SortTextKey *name = nullptr, *sortText = nullptr, *imageName = nullptr;
  std::optional<SortTextKey> sortTextFull;
  std::optional<CObjectID> image;
  std::optional<bool> hasImage;
  std::optional<int> imageIndex, height;
  std::optional<double> imageScale;
  std::array<std::optional<_variant_t>, CObjectsSort::KeyCount> extras, folderExtras;
};

int CTheDocument::CompareItems(const CString& a, const CString& b, const CItemsSort& sort,
                               CItemsComparator* comparator, bool exact) {
  return CompareItemsWithKeys(a, b, sort, PrepareSortKeys(sort), comparator, exact);
}

int CTheDocument::CompareItemsWithKeys(const CString& a, const CString& b, const CItemsSort& sort,
                                       const CItemSortKeys& keys, CItemsComparator* comparator, bool exact) {
  ItemSortValues::Pool pool;
  ItemSortValues valuesA(a, pool), valuesB(b, pool);
  return CompareItemValues(valuesA, valuesB, sort, keys, comparator, exact);
}

int CTheDocument::CompareItemValues(ItemSortValues& va, ItemSortValues& vb, const CItemsSort& sort,
                                    const CItemSortKeys& keys, CItemsComparator* comparator, bool exact) {
  using V = ItemSortValues;
  const CString& a = va.id;
  const CString& b = vb.id;
  const auto nameSortKey = [this](V& v) -> const SortTextKey& {
    return v.KeptKey(v.nameSortKey, [&] { return MakeSortTextKey(m_impl->GetItemNameSortKey(v.id)); });
  };
  const auto image = [this](V& v) -> const CObjectID& {
    return V::Kept(v.image, [&] { return m_impl->GetItemImage(v.id); });
  };
  const auto hasImage = [&](V& v) { return V::Kept(v.hasImage, [&] { return IsValidImage(image(v)); }); };
  const auto folder = [this](V& v) -> const CObjectID& {
    return V::Kept(v.folder, [&] { return m_impl->GetItemFolder(v.id); });
  };
  const auto hasFolder = [&](V& v) {
    return V::Kept(v.hasFolder, [&] { return !folder(v).IsEmpty() && m_impl->IsValidFolder(folder(v)); });
  };
  bool namesCompared = false;
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const CObjectsSortKey& key = sort.keys[i];
    const CItemSortKey& entry = keys[i];
    int result = 0;
    if (key.Type == CItemsSort::TYPE_SUBJECT) {
      if (entry.token.IsEmpty() && entry.field.IsEmpty()) {
        result = CollateSortTexts(nameSortKey(va), nameSortKey(vb));
        namesCompared = true;
      } else if (entry.token.IsEmpty()) {
        const auto extra = [&](V& v) -> const _variant_t& {
          return V::Kept(v.extras[i], [&] { return m_impl->GetItemExtra(v.id, entry.field); });
        };
        result = CompareFieldValues(extra(va), extra(vb), entry.type);
      } else if (entry.token == CString(u"{label}")) {
        const auto name = [this](V& v) -> const SortTextKey& {
          return v.KeptKey(v.name, [&] { return MakeSortTextKey(m_impl->GetItemName(v.id)); });
        };
        result = CollateSortTexts(name(va), name(vb));
      } else if (entry.token == CString(u"{image:tag}") || entry.token == CString(u"{image:no}") ||
                 entry.token == CString(u"{relative-height}")) {
        const bool hasA = hasImage(va);
        const bool hasB = hasImage(vb);
        if (!hasA || !hasB) {
          result = ComparePresence(hasA, hasB);
        } else if (entry.token == CString(u"{image:tag}")) {
          const auto imageName = [&](V& v) -> const SortTextKey& {
            return v.KeptKey(v.imageName, [&] { return MakeSortTextKey(GetImageDisplayName(image(v), 0)); });
          };
          result = CollateSortTexts(imageName(va), imageName(vb));
        } else if (entry.token == CString(u"{image:no}")) {
          const auto imageIndex = [&](V& v) {
            return V::Kept(v.imageIndex, [&] { return GetImageIndex(image(v)); });
          };
          result = CompareSortNumbers(imageIndex(va), imageIndex(vb));
        } else {
          const auto imageScale = [&](V& v) {
            return V::Kept(v.imageScale, [&] { return double(GetImageBaseCropScale(image(v)).Scale); });
          };
          result = CompareSortNumbers(imageScale(va), imageScale(vb));
        }
      } else if (entry.token == CString(u"{height}")) {
        const auto height = [this](V& v) {
          return V::Kept(v.height, [&] { return ParseHeight(m_impl->GetItemHeight(v.id)); });
        };
        result = CompareSortNumbers(height(va), height(vb));
      } else if (entry.token == CString(u"{sort}")) {
        const auto sortText = [this](V& v) -> const SortTextKey& {
          return v.KeptKey(v.sortText, [&] { return MakeSortTextKey(GetItemSortText(v.id, 1, 0)); });
        };
        result = CollateSortTexts(sortText(va), sortText(vb));
      }
    } else if (key.Type == CItemsSort::TYPE_FOLDER) {
      const bool hasA = hasFolder(va);
      const bool hasB = hasFolder(vb);
      if (!hasA || !hasB) {
        result = ComparePresence(hasA, hasB);
      } else if (entry.field.IsEmpty()) {
        const auto folderSortText = [&](V& v) -> const SortTextKey& {
          if (v.folderSortText) return *v.folderSortText;
          return *(v.folderSortText = v.pool.AddFolderText(
                       folder(v), [&] { return MakeSortTextKey(GetFolderSortText(folder(v), 0)); }));
        };
        result = CollateSortTexts(folderSortText(va), folderSortText(vb));
      } else {
        const auto folderExtra = [&](V& v) -> const _variant_t& {
          return V::Kept(v.folderExtras[i], [&] { return m_impl->GetFolderExtra(folder(v), entry.field); });
        };
        result = CompareFieldValues(folderExtra(va), folderExtra(vb), entry.type);
      }
    } else if (key.Type >= 256 && comparator) {
      result = comparator->Compare(a, b, key.Type - 256, key.Field);
    }
    if (result != 0) return key.Ascending ? result : -result;
  }

  if (a == b || exact) return 0;
  // Ids the job does not know come first, in object-id order, then by their text, so that the
  // comparison stays antisymmetric for every sort that uses it.
  const auto known = [this](V& v) { return V::Kept(v.known, [&] { return m_impl->IsValidItem(v.id); }); };
  const bool knownA = known(va);
  const bool knownB = known(vb);
  if (!knownA) {
    if (knownB) return -1;
    if (CObjectID(a) < CObjectID(b)) return -1;
    if (CObjectID(b) < CObjectID(a)) return 1;
    const int text = a.Compare(b.GetString());
    return text < 0 ? -1 : text > 0 ? 1 : 0;
  }
  if (!knownB) return 1;
  const auto sortTextValue = [this](V& v) -> const SortTextKey& {
    return v.KeptKey(v.sortTextValue, [&] {
      const CString text = GetItemSortText(v.id, 0, 0);
      v.valuePlain = !HasZeroChar(text);
      return MakeSortTextKey(text);
    });
  };
  if (int result = CollateSortTexts(sortTextValue(va), sortTextValue(vb)); result != 0) return result;
  if (!namesCompared) {
    if (int result = CollateSortTexts(nameSortKey(va), nameSortKey(vb)); result != 0) return result;
  }
  // The full texts are the value's sort text, which tied above, then the label and the key. After
  // equal leading characters a collation order is that of the rest, so between two equal labels
  // the keys decide: the keys alone are compared, not two long texts that agree up to their last
  // characters (as when the labels are every detail value and many subjects share them).
  const auto tail = [this](V& v) {
    if (v.tailKey) return;
    // The label as GetItemLabel gives it; a kept one is read in place rather than copied.
    CString made;
    const CString* label = &made;
    if (m_labelKeepers.load(std::memory_order_acquire) != 0 &&
        m_labelThread.load(std::memory_order_acquire) == std::this_thread::get_id()) {
      const auto [at, added] = m_keptLabels.try_emplace(std::u16string(v.id.View()));
      if (added) {
        try {
          at->second = MakeItemLabel(v.id);
        } catch (...) {
          m_keptLabels.erase(at);
          throw;
        }
      }
      label = &at->second;
    } else {
      made = GetItemLabel(v.id);
    }
    const V::Pool::Label& kept = v.pool.AddLabel(*label);
    const CString key = m_impl->GetItemKey(v.id);
    v.labelIndex = kept.index;
    v.tailPlain = v.valuePlain && !kept.hasZero && !HasZeroChar(key);
    v.tailKey = v.pool.Add(MakeSortTextKey(key));
  };
  tail(va);
  tail(vb);
  if (va.tailPlain && vb.tailPlain && va.labelIndex == vb.labelIndex)
    return CollateSortTexts(*va.tailKey, *vb.tailKey);
  const auto sortTextFull = [this](V& v) -> const SortTextKey& {
    return V::Kept(v.sortTextFull, [&] { return MakeSortTextKey(GetItemSortText(v.id, 0, 1)); });
  };
  return CollateSortTexts(sortTextFull(va), sortTextFull(vb));
}

// A large sort's comparisons mostly end at its first keys, and there each compared two texts.
// Leading keys that order subjects by their name key or their folder's text are ranked first,
// each distinct text once, so that those comparisons compare two numbers; where every ranked key
// ties, the whole comparison decides. A key is looked up only for subjects that tie with another
// on the keys before it: the sort compares those on it too. A look-up that throws leaves the order
// to the whole comparisons, which meet it as they always did.
CTheDocument::ItemSortRanks CTheDocument::RankLeadingItemKeys(std::vector<ItemSortValues>& values,
                                                              const CItemsSort& sort,
                                                              const CItemSortKeys& keys,
                                                              CItemsComparator* comparator) {
  using V = ItemSortValues;
  ItemSortRanks result;
  const size_t n = values.size();
  if (n < 3) return result;
  const auto folder = [this](V& v) -> const CObjectID& {
    return V::Kept(v.folder, [&] { return m_impl->GetItemFolder(v.id); });
  };
  const auto hasFolder = [&](V& v) {
    return V::Kept(v.hasFolder, [&] { return !folder(v).IsEmpty() && m_impl->IsValidFolder(folder(v)); });
  };
  std::vector<std::array<int, CObjectsSort::KeyCount>> kept(n);
  size_t ranked = 0;
  try {
    // Subjects that tie on every key ranked so far share a group.
    std::vector<int> group(n, 0);
    std::vector<int> groupSize{int(n)};
    std::vector<const SortTextKey*> texts(n);
    for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
      const CObjectsSortKey& key = sort.keys[i];
      const CItemSortKey& entry = keys[i];
      const bool byName =
          key.Type == CItemsSort::TYPE_SUBJECT && entry.token.IsEmpty() && entry.field.IsEmpty();
      const bool byFolder = key.Type == CItemsSort::TYPE_FOLDER && entry.field.IsEmpty();
      if (!byName && !byFolder) {
        // A key of no kind the comparison knows ties every two subjects.
        if (key.Type == CItemsSort::TYPE_SUBJECT || key.Type == CItemsSort::TYPE_FOLDER ||
            (key.Type >= 256 && comparator))
          break;
        continue;
      }
      std::unordered_map<const SortTextKey*, int> distinct;
      for (size_t s = 0; s < n; ++s) {
        texts[s] = nullptr;
        if (groupSize[size_t(group[s])] < 2) continue;
        V& v = values[s];
        if (byName) {
          texts[s] =
              &v.KeptKey(v.nameSortKey, [&] { return MakeSortTextKey(m_impl->GetItemNameSortKey(v.id)); });
        } else if (hasFolder(v)) {
          if (!v.folderSortText)
            v.folderSortText = v.pool.AddFolderText(
                folder(v), [&] { return MakeSortTextKey(GetFolderSortText(folder(v), 0)); });
          texts[s] = v.folderSortText;
        }
        if (texts[s]) distinct.emplace(texts[s], 0);
      }
      std::vector<const SortTextKey*> byText;
      byText.reserve(distinct.size());
      for (const auto& [text, rank] : distinct) byText.push_back(text);
      std::sort(byText.begin(), byText.end(),
                [](const SortTextKey* a, const SortTextKey* b) { return *a < *b; });
      for (size_t r = 0; r < byText.size(); ++r) distinct[byText[r]] = int(r);
      // A subject without a folder comes after those with one; two without tie.
      const int missing = int(byText.size());
      std::unordered_map<uint64_t, int> groups;
      groups.reserve(groupSize.size());
      std::vector<int> sizes;
      for (size_t s = 0; s < n; ++s) {
        int rank = 0;
        if (groupSize[size_t(group[s])] >= 2) rank = texts[s] ? distinct[texts[s]] : missing;
        if (!key.Ascending) rank = -rank;
        kept[s][ranked] = rank;
        const uint64_t both = (uint64_t(uint32_t(group[s])) << 32) | uint32_t(rank);
        const auto [at, added] = groups.try_emplace(both, int(sizes.size()));
        if (added) sizes.push_back(0);
        group[s] = at->second;
        ++sizes[size_t(at->second)];
      }
      groupSize = std::move(sizes);
      ++ranked;
      if (groupSize.size() == n) break;
    }
  } catch (...) {
    return result;
  }
  result.ranked = ranked;
  result.ranks.resize(n * ranked);
  for (size_t s = 0; s < n; ++s)
    for (size_t k = 0; k < ranked; ++k) result.ranks[s * ranked + k] = kept[s][k];
  return result;
}

CIdList CTheDocument::SortItems(const CIdSet& subjects, const CItemsSort& sort, CItemsComparator* comparator,
                                CIdList* folders) {
  const CItemSortKeys keys = PrepareSortKeys(sort);
  CIdList list(subjects.begin(), subjects.end());
  // The positions are sorted, each with what the comparisons asked of its subject so far.
  ItemSortValues::Pool pool;
  std::vector<ItemSortValues> values;
  values.reserve(list.size());
  for (const CObjectID& subject : list) values.emplace_back(subject, pool);
  std::vector<int> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  const ItemSortRanks ranks = RankLeadingItemKeys(values, sort, keys, comparator);
  const size_t ranked = ranks.ranked;
  ShellSortOrder(order, [&](int a, int b) {
    const int* ra = ranks.ranks.data() + size_t(a) * ranked;
    const int* rb = ranks.ranks.data() + size_t(b) * ranked;
    for (size_t k = 0; k < ranked; ++k)
      if (ra[k] != rb[k]) return ra[k] < rb[k] ? -1 : 1;
    return CompareItemValues(values[size_t(a)], values[size_t(b)], sort, keys, comparator, false);
  });
  CIdList sorted;
  sorted.reserve(list.size());
  for (int position : order) sorted.push_back(list[size_t(position)]);
  if (folders) {
    // A sort by folder has them all; what it did not ask for is looked up here.
    folders->clear();
    folders->reserve(list.size());
    try {
      for (int position : order) {
        ItemSortValues& v = values[size_t(position)];
        folders->push_back(ItemSortValues::Kept(v.folder, [&] { return m_impl->GetItemFolder(v.id); }));
      }
    } catch (...) {
      // The caller meets it when it asks for that folder.
    }
  }
  return sorted;
}

int CTheDocument::ParseHeight(const CString& text) {
  if (text.IsEmpty()) return 0;
  return ::ParseHeight(text, m_impl->GetHeightSettings());
}

// ----- folders and families ------------------------------------------------------------------

CString CTheDocument::GetFolderLabel(const CString& folder) {
  if (!m_impl->IsValidFolder(folder)) return CString();
  CDetailsSettings& details = m_impl->GetDetailFields();
  const CString label = TemplateTagText(details.tags[CDetailsSettings::TAGS_FOLDERS], kLabelTemplateTag);
  const CString name = m_impl->GetFolderName(folder);
  if (label.IsEmpty()) return name;
  const CString key = m_impl->GetFolderKey(folder);
  return FormatDetails(label, details.fields[CDetailsSettings::FIELDS_FOLDERS],
                       m_impl->GetFolderDetails(folder), &name, &key);
}

CString CTheDocument::GetFolderSortText(const CString& folder, BYTE full) {
  if (!m_impl->IsValidFolder(folder)) return CString();
  CDetailsSettings& details = m_impl->GetDetailFields();
  const CString sortTemplate = TemplateTagText(details.tags[CDetailsSettings::TAGS_FOLDERS], kSortTemplateTag);
  CString value;
  if (!sortTemplate.IsEmpty()) {
    value = ExpandRecordTemplate(*this, OBJECT_KIND_FOLDER, folder, sortTemplate);
  } else {
    const CString field = GetSortField(details.fields[CDetailsSettings::FIELDS_FOLDERS]);
    if (!field.IsEmpty()) value = VariantToText(m_impl->GetFolderExtra(folder, field));
  }
  const CString label = GetFolderLabel(folder);
  if (full != 0) return MakeSortText(value, label, m_impl->GetFolderKey(folder));
  return MakeSortText(value.IsEmpty() ? label : value, CString(), CString());
}

CString CTheDocument::GetFamilyLabel(const CString& family) {
  if (!m_impl->IsValidFamily(family)) return CString();
  CDetailsSettings& details = m_impl->GetDetailFields();
  const CString label = TemplateTagText(details.tags[CDetailsSettings::TAGS_FAMILIES], kLabelTemplateTag);
  if (!label.IsEmpty()) return ExpandRecordTemplate(*this, OBJECT_KIND_FAMILY, family, label);
  const CString name = m_impl->GetFamilyName(family);
  const CString key = m_impl->GetFamilyKey(family);
  return FormatDetails(u"@<>[, ]", details.fields[CDetailsSettings::FIELDS_FAMILIES],
                       m_impl->GetFamilyDetails(family), &name, &key);
}

// ----- images and matches --------------------------------------------------------------------

CCropScale CTheDocument::GetImageBaseCropScale(const CString& image) {
  return m_impl->GetImageBaseCropScale(image);
}

CObjectID CTheDocument::GetImageForObject(const CTypedObjectID& object, const CString& pose) {
  switch (object.kind) {
    case OBJECT_KIND_FOLDER:
      return GetFolderImage(object.id);
    case OBJECT_KIND_SUBJECT:
      return pose.IsEmpty() ? GetItemImage(object.id) : GetItemImageWithPose(object.id, pose);
    case OBJECT_KIND_FAMILY:
      return pose.IsEmpty() ? GetFamilyImage(object.id) : GetFamilyImageWithPose(object.id, pose);
    case OBJECT_KIND_IMAGE:
      return object.id;
    default:
      throw std::invalid_argument("Invalid object type in GetImageForObject()");
  }
}

CTypedObjectID CTheDocument::GetImageMatchObject(const CString& image) {
  if (!m_impl->IsImageMatched(image)) return CTypedObjectID();
  const CObjectID m = m_impl->GetImageMatch(image);
  if (m_impl->IsMatchSubject(m)) return CTypedObjectID(OBJECT_KIND_SUBJECT, m_impl->GetMatchSubject(m));
  if (m_impl->IsMatchFamily(m)) return CTypedObjectID(OBJECT_KIND_FAMILY, m_impl->GetMatchFamily(m));
  if (m_impl->IsMatchFolder(m)) return CTypedObjectID(OBJECT_KIND_FOLDER, m_impl->GetMatchFolder(m));
  if (m_impl->IsMatchMiscellaneous(m)) return CTypedObjectID(MATCH_MISC, CObjectID());
  return CTypedObjectID();
}

// ----- commands ------------------------------------------------------------------------------

void CTheDocument::OnNotes() {
  if (!IsOpen()) return;
  const NotesDialogHook& show = GetNotesDialogHook();
  if (!show) return;
  CString notes = m_impl->GetJobNotes();
  if (show(notes, true)) m_impl->SetJobNotes(notes);
}

void CTheDocument::OnLookupSubject() {
  if (m_impl) m_impl->SelectObjects();
}

bool CTheDocument::OnUpdateLookupSubject() { return m_impl && m_impl->CanSelectObjects(); }

// ----- hooks ---------------------------------------------------------------------------------

namespace {

NotesDialogHook& InstalledNotesHook() {
  static NotesDialogHook hook;
  return hook;
}

RecordInfoSourceFactory& InstalledRecordSources() {
  static RecordInfoSourceFactory factory;
  return factory;
}

// The pages subsystem's record source over the document, with the adapter it reads through.
class COwnedRecordInfoSource : public CInfoSource {
 public:
  COwnedRecordInfoSource(CTheDocument& document, int kind, const CObjectID& id) : m_adapter(document) {
    if (kind == OBJECT_KIND_FOLDER) m_source = std::make_unique<CFolderInfoSource>(&m_adapter, id);
    if (kind == OBJECT_KIND_SUBJECT) m_source = std::make_unique<CItemInfoSource>(&m_adapter, id);
    if (kind == OBJECT_KIND_FAMILY) m_source = std::make_unique<CFamilyInfoSource>(&m_adapter, id);
  }

  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                int mode) override {
    return m_source && m_source->GetValue(context, qualifier, name, flags, value, mode);
  }
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    return m_source && m_source->LookupField(qualifier, name, flags, value, mode);
  }

 private:
  CDocumentInfoSourceAdapter m_adapter;
  std::unique_ptr<CInfoSource> m_source;
};

}  // namespace

NotesDialogHook SetNotesDialogHook(NotesDialogHook hook) {
  return std::exchange(InstalledNotesHook(), std::move(hook));
}
const NotesDialogHook& GetNotesDialogHook() { return InstalledNotesHook(); }

RecordInfoSourceFactory SetRecordInfoSourceFactory(RecordInfoSourceFactory factory) {
  return std::exchange(InstalledRecordSources(), std::move(factory));
}

std::unique_ptr<CInfoSource> MakeRecordInfoSource(CTheDocument& document, int kind, const CObjectID& id) {
  if (const RecordInfoSourceFactory& factory = InstalledRecordSources()) return factory(document, kind, id);
  return std::make_unique<COwnedRecordInfoSource>(document, kind, id);
}
