// A small job for composite page tests and benchmarks: one composite with versions, subjects in
// folders with labels and posed images, and composite designs made in memory. It answers the
// document's composite operations the way both back ends do and counts the look-ups that tests
// care about.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/pages/infosource/fakeinfodocument.h"
#include "com/atlbase.h"
#include "com/comdef.h"
#include "designs/design.h"
#include "designs/designs.h"
#include "document/indexedlist.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "pages/compositecontentstore.h"
#include "pages/compositepage.h"
#include "pages/compositepagerender.h"

namespace compositejob {

using yvoImage::IImage;
using Frame = yvoImage::TYvoFrame<>;

struct Subject {
  CString folder;
  CIdList moreFolders;  // the folders beside its own
  CString label;
  std::set<CString, NoCaseLess> labels;            // for the label look-ups
  std::vector<std::pair<CString, CString>> poses;  // image id, pose
  CString image;                                   // default image
};

// A failure the job raises on purpose, once.
struct InjectedFailure : std::runtime_error {
  InjectedFailure() : std::runtime_error("injected") {}
};

class Job : public CPageDocument, public CCompositePageDocument {
 public:
  // ----- CCompositePageDocument ----------------------------------------------------------
  CPageDocument* GetPageDocument() override { return this; }
  CCompositeVersions GetCompositeVersions(const CString&) override { return versions; }
  CompositeItemLists GetCompositeItems(const CString&) override { return items; }
  CCompositeDescription GetCompositeDescription(const CString&) override { return {description, u"sub"}; }
  CCompositeSubjectSets GetCompositeSubjectSets(const CString&) override {
    CCompositeSubjectSets sets;
    for (const auto& [id, subject] : subjects) sets.members.Add(id);
    sets.unavailable.Add(noPicture.begin(), noPicture.end());
    sets.withoutCopies.Add(keptOut.begin(), keptOut.end());
    return sets;
  }
  CString GetCompositeArrangement(const CString& key) override {
    auto it = arrangements.find(key);
    return it == arrangements.end() ? CString() : it->second;
  }
  void SetCompositeArrangement(const CString& key, const CString& text) override { arrangements[key] = text; }

  // Sorted by label, then by id: the order differs from the id order the page walks in. Each
  // subject's label is read once, as the document's sort asks each subject once.
  CIdList SortItems(const CIdSet& set, const CItemsSort&) override {
    ++sorts;
    if (failSortAt > 0 && sorts == failSortAt) throw InjectedFailure();
    // The keys are the subjects' own labels, compared where they are kept, as the document
    // compares its precomputed keys.
    static const CString none;
    std::vector<std::pair<const CString*, const CObjectID*>> labelled;
    labelled.reserve(set.size());
    for (const CObjectID& id : set) {
      const Subject* found = Find(id);
      labelled.emplace_back(found ? &found->label : &none, &id);
    }
    std::stable_sort(labelled.begin(), labelled.end(),
                     [](const auto& a, const auto& b) { return a.first->Compare(*b.first) < 0; });
    CIdList list;
    list.reserve(labelled.size());
    for (const auto& entry : labelled) list.push_back(*entry.second);
    return list;
  }
  CString GetItemImage(const CString& subject) override {
    const Subject* found = Find(subject);
    return found ? found->image : CString();
  }
  CString GetItemImageByPose(const CString& subject, const CString& pose) override {
    const Subject* found = Find(subject);
    if (!found) return CString();
    for (const auto& [image, imagePose] : found->poses)
      if (imagePose.CompareNoCase(pose) == 0) return image;
    return CString();
  }
  bool HasItemFolder(const CString& subject) override { return !Folder(subject).IsEmpty(); }
  CString GetItemFolder(const CString& subject) override { return Folder(subject); }
  // The subject is looked up once: the document answers from the record it reads.
  CIdList GetItemFolderList(const CString& subject) override {
    CIdList list;
    const Subject* found = Find(subject);
    if (!found) return list;
    if (!found->folder.IsEmpty()) list.push_back(found->folder);
    list.insert(list.end(), found->moreFolders.begin(), found->moreFolders.end());
    return list;
  }
  CString GetItemLabel(const CString& subject) override { return Label(subject); }
  CString GetFolderName(const CString& folder) override {
    auto it = folders.find(folder);
    return it == folders.end() ? CString() : it->second;
  }
  CIdList FindItems(const CString& folder, const CString& text) override {
    ++finds[text];
    CIdList inFolder, anywhere;
    for (const CObjectID& id : Labelled(text)) {
      anywhere.push_back(id);
      if (subjects.at(id).folder == folder) inFolder.push_back(id);
    }
    return inFolder.empty() ? anywhere : inFolder;
  }
  CIdList FindItemsByLabel(const CString& label) override {
    ++finds[label];
    return Labelled(label);
  }
  // For a job that stays as filled (the benchmarks' large ones): labels and ids are then found
  // through indexes, as the document finds them (its subject list finds an id by its hash), instead
  // of a walk over every subject or a search of the ordered map at each look-up.
  void IndexLabels() {
    labelIndex.clear();
    byId.clear();
    for (const auto& [id, subject] : subjects) {
      for (const CString& label : subject.labels) labelIndex[label].push_back(id);
      byId.emplace(id, &subject);
    }
    labelsIndexed = true;
  }
  CString GetObjectString(const CTypedObjectID& object) override { return u"object " + object.id; }
  CCompositeImageViews GetImageViews() override { return views; }

  // ----- relative heights: every request is kept; one fixed crop answers them all --------------
  struct HeightCropCall {
    CString image;
    double head = 0;
    double feet = 0;
    std::vector<std::pair<CString, CString>> subjects;
  };
  CCropScale GetRelativeHeightCrop(const CString& image, double head, double feet,
                                   const std::vector<std::pair<CString, CString>>& list) override {
    if (keepHeightCrops) heightCrops.push_back({image, head, feet, list});
    return CCropScale(0.25, -0.5, 1.5);
  }
  std::vector<HeightCropCall> heightCrops;
  // A benchmark keeps none: each kept request copies the page's whole list.
  bool keepHeightCrops = true;

  // ----- fields and tweaks: the record sources read infos; no tweaks are stored ---------------
  CInfoSourceDocument& GetInfoDocument() override { return infos; }
  void ApplyCompositeTweaks(const CCompositeVersionRef& version, IUnknown* staticLayout,
                            IUnknown* rotatedLayout) override {
    tweaks.push_back({version, staticLayout != nullptr, rotatedLayout != nullptr});
  }
  struct TweakCall {
    CCompositeVersionRef version;
    bool staticLayout = false;
    bool rotatedLayout = false;
  };
  fakejob::Document infos;
  std::vector<TweakCall> tweaks;
  // None unless a test turns it on: an opened job keeps its pages' contents in one.
  std::unique_ptr<CCompositeContentStore> contentStore;
  CCompositeContentStore* GetContentStore() override { return contentStore.get(); }

  // ----- CPageDocument: nothing of images is read by these tests ------------------------
  bool IsValidImage(const CString& image) override { return pictures.count(image) != 0; }
  CString GetImageName(const CString&) override { return {}; }
  int32_t GetImageType(const CString& image) override { return pictures.count(image) ? 7 : 0; }
  int32_t GetImageMatchKind(const CString&) override { return 0; }
  bool IsImageReference(const CString&) override { return false; }
  CString GetImageReference(const CString&) override { return {}; }
  CComPtr<yvoImage::IRaster> OpenImage(const CString&) override { return nullptr; }
  // A small picture for the images given one: a new one at each ask, or, where renditions are
  // kept, the one made at the first ask, as the document's image cache hands out a held one.
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int) override {
    auto it = pictures.find(image);
    if (it == pictures.end()) return nullptr;
    ++renditions;
    if (keepRenditions)
      if (auto kept = keptRenditions.find(image); kept != keptRenditions.end()) return kept->second;
    CComPtr<yvoImage::IRaster> raster;
    if (FAILED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                reinterpret_cast<void**>(&raster))))
      return nullptr;
    raster->Create(30, 40, 24, 0);
    if (keepRenditions) keptRenditions.emplace(image, raster);
    return raster;
  }
  bool keepRenditions = false;
  std::unordered_map<CString, CComPtr<yvoImage::IRaster>> keptRenditions;
  CComPtr<yvoImage::IRaster> GetCachedImageRendition(const CString&, int) override { return nullptr; }
  CComPtr<IUnknown> GetImageMask(const CString&, bool) override { return nullptr; }
  CString GetImageBackground(const CString&) override { return {}; }
  CCropScale GetImageCropScale(const CString&, const CString&) override { return {}; }
  CPageImageRecord GetImageRecord(const CString&) override { return {}; }
  int32_t GetImageRecordValue(const CString&) override { return 0; }
  CColorCorrect GetImageCorrections(const CString&) override { return {}; }
  CPageChromaKey GetImageChromaKey(const CString&) override { return {}; }
  CComPtr<IUnknown> GetBackgroundImage(const CString&, int) override { return nullptr; }
  CComPtr<IUnknown> GetBackgroundBitmap(const CString&, OnError&) override { return nullptr; }
  bool IsValidFolder(const CString& folder) override { return folders.count(folder) != 0; }
  bool IsValidItem(const CString& subject) override { return Find(subject) != nullptr; }
  const CDetailFields& GetFolderFieldSet() override { return fields; }
  const CDetailFields& GetSubjectFieldSet() override { return fields; }
  const CDetailFields& GetImageFieldSet() override { return fields; }
  CDetailValues GetFolderDetails(const CString&) override { return {}; }
  CDetailValues GetItemDetails(const CString&) override { return {}; }
  CDetailValues GetImageDetails(const CString&) override { return {}; }
  CDesignSets* GetDesignSets() override { return &designs; }

  // ----- building the job ---------------------------------------------------------------
  Subject& AddSubject(const CString& id, const CString& folder, const CString& label) {
    Subject& subject = subjects[id];
    subject.folder = folder;
    subject.label = label;
    subject.image = u"img-" + id;
    subject.poses.push_back({u"img-" + id, u"Portrait"});
    return subject;
  }
  CComposite& Version() { return versions.base; }

  const Subject* Find(const CString& subject) const {
    if (labelsIndexed) {
      auto it = byId.find(subject);
      return it == byId.end() ? nullptr : it->second;
    }
    auto it = subjects.find(subject);
    return it == subjects.end() ? nullptr : &it->second;
  }
  CString Folder(const CString& subject) const {
    const Subject* found = Find(subject);
    return found ? found->folder : CString();
  }
  // In id order, the order of a walk.
  CIdList Labelled(const CString& label) const {
    if (labelsIndexed) {
      auto it = labelIndex.find(label);
      return it == labelIndex.end() ? CIdList() : it->second;
    }
    CIdList found;
    for (const auto& [id, subject] : subjects)
      if (subject.labels.count(label)) found.push_back(id);
    return found;
  }
  CString Label(const CString& subject) const {
    const Subject* found = Find(subject);
    return found ? found->label : CString();
  }

  CCompositeVersions versions;
  CompositeItemLists items;
  CString description = u"Class 4b";
  std::map<CObjectID, Subject> subjects;
  std::map<CString, CString> folders;
  std::set<CObjectID> noPicture;
  std::set<CObjectID> keptOut;
  CCompositeImageViews views;
  std::map<CString, CString> arrangements;
  CDetailFields fields;
  CDesignSets designs;
  // Image id -> colour, found by a hash of the id as the document's images list finds an image.
  std::unordered_map<CString, COLORREF> pictures;
  int renditions = 0;
  int sorts = 0;
  int failSortAt = 0;  // the call that throws; 0 never
  std::map<CString, int, NoCaseLess> finds;
  std::map<CString, CIdList, NoCaseLess> labelIndex;
  // Ids as the ordered map tells them apart: numeric ones by their value, others by their text;
  // hashed and compared as the document's subject list does.
  std::unordered_map<CObjectID, const Subject*, ObjectIDHash, ObjectIDEqual> byId;
  bool labelsIndexed = false;
};

// ----- designs made in memory -------------------------------------------------------------------

inline CComPtr<IImage> NewImage(REFCLSID clsid) {
  CComPtr<IImage> image;
  if (FAILED(
          CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<IImage>(), reinterpret_cast<void**>(&image))))
    throw std::runtime_error("engine class missing");
  return image;
}

// A template of the size in millimetres.
inline CComPtr<IImage> NewTemplate(double width, double height, int32_t units = yvoImage::Millimetre) {
  CComPtr<IImage> image = NewImage(yvoImage::CLSID_DesignTemplate);
  const yvoImage::ImageSize size{units, width, height, 0};
  image->SetSize(&size);
  return image;
}

inline void SetValue(IImage* image, const char16_t* name, const _variant_t& value) {
  image->SetNamedValue(_bstr_t(reinterpret_cast<const WCHAR*>(name)), value);
}

// Adds an item whose frame is given by its top-left corner and size, in millimetres.
inline void AddItem(IImage* image, IUnknown* object, double left, double top, double width, double height,
                    int32_t recordKind = 0, int32_t units = yvoImage::Millimetre) {
  CComQIPtr<yvoImage::IImageComposite> composite(image);
  yvoImage::ItemFrameRecord record;
  record.kind = recordKind;
  record.frame = Frame{units, left + width / 2, top + height / 2, width, height, 0};
  VARIANT end;
  VariantInit(&end);
  composite->AddItem(end, nullptr, &record.frame, &record, object);
}

inline CComPtr<IImage> BlockArea(const CString& grouping = CString(), bool board = false) {
  CComPtr<IImage> area = NewImage(yvoImage::CLSID_BlockArea);
  if (!grouping.IsEmpty())
    SetValue(area, u"Grouping", _variant_t(reinterpret_cast<const WCHAR*>(grouping.GetString())));
  if (board) SetValue(area, u"Board", _variant_t(true));
  return area;
}

inline CComPtr<IImage> TextItem(const CString& text) {
  CComPtr<yvoImage::ITextObject> object = CreateTextObject(text);
  CComQIPtr<IImage> image(object);
  return CComPtr<IImage>(image);
}

// Registers the design under the title, already open, so the set never looks for its file.
inline void AddDesign(CDesignSet& set, const CString& title, std::shared_ptr<CDesign> design) {
  set.Add(title, DesignReference::FromFile(u"/nowhere/" + title), u"Design " + title, u"", u"", u"", u"",
          u"");
  for (const DesignEntry& entry : set.Entries())
    if (entry.title == title) const_cast<DesignEntry&>(entry).design = std::move(design);
}

// Replaces an element by its engine copy, as the rendering library does for the pages; the pages'
// tests may not link that library.
inline CComPtr<IUnknown> CopyElement(IUnknown* parent, IUnknown* object, bool) {
  CComQIPtr<yvoImage::IImageComposite> composite(parent);
  CComQIPtr<IImage> original(object);
  CComPtr<IImage> copy;
  if (!composite || !original || FAILED(original->Clone(&copy))) _com_issue_error(E_POINTER);
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_UNKNOWN;
  at.punkVal = object;
  if (FAILED(composite->ReplaceItem(at, copy))) _com_issue_error(E_FAIL);
  return CComPtr<IUnknown>(static_cast<IUnknown*>(copy.p));
}

// The rendering library's two services for the pages: texts stay unfilled, elements are copied
// through the engine.
inline void InstallPlainRenderHooks() {
  CompositePageRenderHooks hooks;
  hooks.applyInfoSource = [](IUnknown*, CInfoSource&, bool, LONG) {};
  hooks.replaceWithCopy = &CopyElement;
  SetCompositePageRenderHooks(hooks);
}

// A composite page design: one template, or the main and featured templates as its two versions.
inline void AddPageDesign(Job& job, const CString& title, IImage* main, IImage* featured = nullptr) {
  std::shared_ptr<CDesignTemplate> design = CreateDesignTemplate(CompositePage);
  CDesignTemplate::ImageSetEntry& entry = design->ImageSets[Default];
  entry.image = main;
  if (featured) {
    entry.orientation = 1;
    entry.vertical = main;
    entry.horizontal = featured;
  }
  AddDesign(job.designs.CompositePageDesigns(), title, design);
}

inline void AddSingleDesign(CDesignSet& set, DesignKind kind, const CString& title, IImage* image) {
  std::shared_ptr<CDesignTemplate> design = CreateDesignTemplate(kind);
  design->ImageSets[Default].image = image;
  AddDesign(set, title, design);
}

inline void AddBlockDesign(Job& job, const CString& title, IImage* image) {
  AddSingleDesign(job.designs.CompositeBlockDesigns(), CompositeBlock, title, image);
}

// A block design "portrait" showing one picture holder and a main block design "main", named by
// the version.
inline void AddPortraitDesigns(Job& job) {
  CComPtr<IImage> portrait = NewTemplate(30, 40);
  AddItem(portrait, NewImage(yvoImage::CLSID_ImageHolder), 2, 2, 26, 30);
  AddBlockDesign(job, u"portrait", portrait);
  job.Version().BlockLayout = u"portrait";
  AddBlockDesign(job, u"main", NewTemplate(40, 60));
  job.Version().MainBlockLayout = u"main";
}

// A job of n subjects in the given number of folders ("Group 1" ...), each subject labelled by
// its folder's name, with a page design "page" of one block area per folder group on the featured
// template, a block design "block" and the version naming them.
inline void FillGroupedJob(Job& job, int subjects, int groups) {
  for (int g = 0; g < groups; ++g) {
    CString folder, name;
    folder.Format(u"F%d", g + 1);
    name.Format(u"Group %d", g + 1);
    job.folders[folder] = name;
  }
  for (int i = 0; i < subjects; ++i) {
    CString id, label, folder;
    id.Format(u"%d", i + 1);
    label.Format(u"Subject %05d", (i * 7919) % subjects);
    folder.Format(u"F%d", i % groups + 1);
    job.AddSubject(id, folder, label).labels.insert(job.folders[folder]);
  }
  CComPtr<IImage> main = NewTemplate(200, 280);
  AddItem(main, BlockArea(), 10, 10, 180, 260);
  CComPtr<IImage> featured = NewTemplate(200, 280);
  for (int g = 0; g < groups; ++g) {
    CString name;
    name.Format(u"Group %d", g + 1);
    AddItem(featured, BlockArea(name), 10, 10 + g * (260.0 / groups), 180, 260.0 / groups);
  }
  AddItem(featured, NewImage(yvoImage::CLSID_MainBlockArea), 80, 5, 40, 50);
  AddPageDesign(job, u"page", main, featured);
  CComPtr<IImage> block = NewTemplate(30, 40);
  AddBlockDesign(job, u"block", block);
  job.Version().PageLayout = u"page";
  job.Version().BlockLayout = u"block";
}

}  // namespace compositejob
