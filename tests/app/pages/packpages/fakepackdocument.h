// A small job for pack page tests: subjects with posed images, families and folders, views,
// queue entries with page texts, pre-order sets, packs over design sets made in the test, and
// a design filling that asks the page for the elements a test lists per design.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "com/combase.h"
#include "com/comdef.h"
#include "designs/designs.h"
#include "fakeinfodocument.h"
#include "imaging/raster.h"
#include "imaging/yvoimage.h"
#include "orders/packs.h"
#include "pages/infosource/infosource.h"
#include "pages/packpagedocument.h"

namespace packtest {

// A design whose images are made by the test: one engine design template per orientation.
class TestDesign : public CDesign {
 public:
  // Width and height are in inches, as Make passes them on. The images are not stored: a new
  // template is built for each request, so changing one does not affect the next.
  TestDesign(LONG width, LONG height) : m_width(width), m_height(height) {}
  DesignKind GetType() const override { return DesignKind(0); }
  int RefusesBarcodes() const override { return 0; }
  int IsTraitB() const override { return 0; }
  bool IsPlate() const override { return false; }
  bool IsPageLayout() const override { return true; }
  CComPtr<yvoImage::IImage> GetImage(bool) override { return Make(m_width, m_height); }
  // The longer side becomes the width, whatever order the design was given: 4 by 6 yields 6 by 4.
  // The vertical version below does the reverse.
  CComPtr<yvoImage::IImage> GetHorizontalImageEx(bool) override {
    return Make(std::max(m_width, m_height), std::min(m_width, m_height));
  }
  CComPtr<yvoImage::IImage> GetVerticalImageEx(bool) override {
    return Make(std::min(m_width, m_height), std::max(m_width, m_height));
  }
  // The default image set is present without being listed; another kind exists only if the test
  // puts it into sets.
  bool HasImageSet(ImageSetKind kind) override { return kind == Default || sets.count(kind) != 0; }
  bool GetImageSetFlag(ImageSetKind) override { return orientations; }
  bool GetDefaultImageSetFlag() override { return orientations; }
  CCutMarks& GetCutMarks() override { return cutMarks; }

  // Builds an engine template of the given size and attaches three empty named templates to it.
  // The expectations record a failure but do not stop the test, so the pointers are checked before
  // use and the result can be null.
  static CComPtr<yvoImage::IImage> Make(LONG width, LONG height) {
    CComPtr<yvoImage::IImage> image;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL,
                                     yvoImage::IID_IImage, reinterpret_cast<void**>(&image)));
    const yvoImage::ImageSize size{yvoImage::Inch, double(width), double(height), 0};
    if (image) {
      EXPECT_EQ(S_OK, image->SetSize(&size));
    }
    // The named layouts the packs give layout and plate frames.
    CComQIPtr<yvoImage::IImageComposite> composite(image);
    // Each name gets its own template, so the three layouts do not share one image.
    for (const char16_t* name : {u"default", u"bitmap", u"image"}) {
      CComPtr<yvoImage::IImage> named;
      EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL,
                                       yvoImage::IID_IImage, reinterpret_cast<void**>(&named)));
      if (composite && named) {
        EXPECT_EQ(S_OK, composite->SetNamedImage(_variant_t(name), 0, named));
      }
    }
    return image;
  }

  // Tests fill this and the next two members directly to change what the design reports. One flag,
  // orientations, answers for the default set and the others alike.
  std::set<ImageSetKind> sets;
  bool orientations = false;
  CCutMarks cutMarks;

 private:
  LONG m_width, m_height;
};

// Design sets that start without any source behind them; designs get in through Add.
class TestDesignSets : public CDesigns {
 public:
  TestDesignSets() : CDesigns(nullptr) {}
  // Registers a design of that size in the set under the title.
  std::shared_ptr<TestDesign> Add(CDesignSet& set, const CString& title, LONG width = 4, LONG height = 6) {
    // The reference stays at its default because the design is not loaded from anywhere; the loop
    // below puts the object straight into the entry.
    DesignReference reference;
    EXPECT_TRUE(set.Add(title, reference, title, CString(), CString(), CString(), CString(), CString()));
    auto design = std::make_shared<TestDesign>(width, height);
    // Entries are exposed as const, hence the cast. An entry that already had the same title would
    // receive the new design too, so titles should be unique within a set.
    for (const DesignEntry& entry : set.Entries())
      if (entry.title == title) const_cast<DesignEntry&>(entry).design = design;
    // The caller gets the same object the entry holds and can change its flags or cut marks after
    // registering it.
    return design;
  }
};

// One element the filling asks for: an image element's attribute table, or a named request.
struct FillAsk {
  // Passed along with a named object request as well; a text request ignores it.
  CPackAttributes attributes;
  CString name;       // non-empty: an object request by name
  bool text = false;  // a text request (mode 0) by name
};

// What one filling of a design answered.
struct FillRecord {
  CComPtr<IUnknown> design;
  bool final = false;
  LONG flags = 0;
  std::vector<CComPtr<IUnknown>> answers;
  std::vector<CString> texts;
};

// Serves the page code from plain maps that a test fills, and keeps track of what the page asked
// for: fillings, renditions, crop views and pose lookups. Subjects, families, folders and images
// live in info, which is also handed out as the info source document, so both views agree on the
// same records.
class FakePackDocument : public CPackPageDocument {
 public:
  // The engine classes have to be registered before the first CoCreateInstance for a template or
  // raster, so this is done when the document is made. No job is filled in here; the test adds its
  // own records to info.
  FakePackDocument() : packs(&designs) {
    EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    info.database = true;
  }

  // Returns a new raster on each call, 40 by 30 if the image is listed in landscape and 30 by 40
  // otherwise, so a test can tell the orientation from the size alone.
  CComPtr<yvoImage::IRaster> MakeRaster(const CString& image) {
    CComPtr<yvoImage::IRaster> raster;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                     reinterpret_cast<void**>(&raster)));
    const bool wide = landscape.count(image) != 0;
    if (raster) raster->Create(wide ? 40 : 30, wide ? 30 : 40, 24, 0);
    return raster;
  }

  // ----- CPageDocument --------------------------------------------------------------------
  bool IsValidImage(const CString& image) override { return info.images.count(image) != 0; }
  CString GetImageName(const CString& image) override { return info.images[image].path; }
  int32_t GetImageType(const CString& image) override { return info.images[image].type; }
  int32_t GetImageMatchKind(const CString&) override { return 2; }
  bool IsImageReference(const CString&) override { return false; }
  CString GetImageReference(const CString&) override { return CString(); }
  CComPtr<yvoImage::IRaster> OpenImage(const CString& image) override { return MakeRaster(image); }
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int) override {
    // Cached and uncached requests add to the same count, and the requested size is ignored.
    ++renditions[image];
    return MakeRaster(image);
  }
  CComPtr<yvoImage::IRaster> GetCachedImageRendition(const CString& image, int) override {
    ++renditions[image];
    return MakeRaster(image);
  }
  CComPtr<IUnknown> GetImageMask(const CString&, bool) override { return nullptr; }
  CString GetImageBackground(const CString& image) override { return info.images[image].background; }
  CCropScale GetImageCropScale(const CString& image, const CString& view) override {
    // Kept as image and view joined by a bar, in the order of the calls, so a test can see which
    // view a crop was requested for. The scale returned is the default one.
    cropViews.push_back(image + u"|" + view);
    return CCropScale();
  }
  CPageImageRecord GetImageRecord(const CString&) override { return {}; }
  int32_t GetImageRecordValue(const CString&) override { return 0; }
  CColorCorrect GetImageCorrections(const CString& image) override { return info.images[image].corrections; }
  CPageChromaKey GetImageChromaKey(const CString&) override { return {}; }
  CComPtr<IUnknown> GetBackgroundImage(const CString&, int) override { return nullptr; }
  CComPtr<IUnknown> GetBackgroundBitmap(const CString&, OnError&) override { return nullptr; }
  bool IsValidFolder(const CString& folder) override { return info.folders.count(folder) != 0; }
  CString GetFolderName(const CString& folder) override { return info.folders[folder].name; }
  bool IsValidItem(const CString& subject) override { return info.subjects.count(subject) != 0; }
  const CDetailFields& GetFolderFieldSet() override { return fields; }
  const CDetailFields& GetSubjectFieldSet() override { return fields; }
  const CDetailFields& GetImageFieldSet() override { return fields; }
  CDetailValues GetFolderDetails(const CString&) override { return {}; }
  CDetailValues GetItemDetails(const CString&) override { return {}; }
  CDetailValues GetImageDetails(const CString&) override { return {}; }
  CDesignSets* GetDesignSets() override { return &designs; }

  // ----- CPackPageDocument ----------------------------------------------------------------
  CInfoSourceDocument* GetInfoDocument() override { return &info; }
  // An unknown page throws std::out_of_range, so a test has to add the entry before a page with
  // that id asks for it.
  CQueueEntry GetQueueEntry(const CObjectID& page) override {
    auto it = entries.find(page);
    if (it == entries.end()) throw std::out_of_range("no such page");
    return it->second;
  }
  CPacks* GetPacks() override { return &packs; }
  // The ids come out in the sorted order of the map, not in the order the test added them.
  std::vector<CObjectID> GetOrderSets() override {
    std::vector<CObjectID> ids;
    for (const auto& [id, name] : orderSets) ids.push_back(id);
    return ids;
  }
  // Looks the set up with find, so asking for an unknown one gives an empty name and adds nothing
  // to the map.
  CString GetOrderSetName(const CObjectID& set) override {
    auto it = orderSets.find(set);
    return it == orderSets.end() ? CString() : it->second;
  }
  CString GetOrderSummaryText(const CString& key) override { return u"summary " + key; }
  std::vector<CPackImageView> GetImageViews() override { return views; }
  bool IsImageLandscape(const CObjectID& image) override { return landscape.count(image) != 0; }
  CString GetImageLabel(const CObjectID& image) override { return info.images[image].tag; }
  CString GetEmptyImageLabel() override { return u"-"; }
  // An image stands for itself and a subject for its assigned image. Other kinds throw, so a test
  // that uses a family or folder here fails loudly. The second argument has no effect.
  CObjectID GetImageForObject(const CTypedObjectID& object, const CString&) override {
    if (object.kind == OBJECT_KIND_IMAGE) return object.id;
    if (object.kind == OBJECT_KIND_SUBJECT) return info.subjects[object.id].image;
    throw std::invalid_argument("object kind");
  }
  // Combines the number of the kind with the id: a kind of value 2 and the id S1 give "2/S1".
  CString GetObjectString(const CTypedObjectID& object) override {
    CString text;
    text.Format(u"%d/", int(object.kind));
    return text + object.id;
  }
  CString GetItemLabel(const CObjectID& subject) override { return info.subjects[subject].key; }
  CString GetFamilyLabel(const CObjectID& family) override { return info.families[family].name; }
  CString GetFolderLabel(const CObjectID& folder) override { return info.folders[folder].name; }

  // The set removes duplicates, so a pose that occurs on several images is listed once, in sorted
  // order.
  std::set<CString> Poses(const std::vector<CString>& images) {
    std::set<CString> poses;
    for (const CString& image : images)
      for (const CString& pose : info.images[image].poses) poses.insert(pose);
    return poses;
  }
  // The first image in the list that has the pose wins, and an empty id means none has it. The
  // call is counted before the search, so failed lookups count too.
  CObjectID PoseImage(const std::vector<CString>& images, const CString& pose) {
    ++poseAsks;
    for (const CString& image : images)
      for (const CString& p : info.images[image].poses)
        if (p == pose) return image;
    return CObjectID();
  }
  // Builds the owner key from one digit and the id: kind 2 and owner S1 give "2:S1", the form used
  // in imageOwners. This works for kinds 0 to 9.
  std::vector<CString> OwnerImages(int kind, const CString& owner) {
    std::vector<CString> found;
    // An image that no test has given owners gets an empty set from the map and so matches nobody.
    for (const auto& [id, image] : info.images)
      if (imageOwners[id].count(CString(char16_t(u'0' + kind)) + u":" + owner)) found.push_back(id);
    return found;
  }
  // The digits have to match the keys in imageOwners: 2 for subjects, 1 for folders and 4 for
  // families.
  std::set<CString> GetItemPoses(const CObjectID& s) override { return Poses(OwnerImages(2, s)); }
  std::set<CString> GetFolderPoses(const CObjectID& f) override { return Poses(OwnerImages(1, f)); }
  std::set<CString> GetFamilyPoses(const CObjectID& f) override { return Poses(OwnerImages(4, f)); }
  CObjectID GetItemPoseImage(const CObjectID& s, const CString& p) override {
    return PoseImage(OwnerImages(2, s), p);
  }
  CObjectID GetFolderPoseImage(const CObjectID& f, const CString& p) override {
    return PoseImage(OwnerImages(1, f), p);
  }
  CObjectID GetFamilyPoseImage(const CObjectID& f, const CString& p) override {
    return PoseImage(OwnerImages(4, f), p);
  }
  // The folder has to match exactly, while the key is compared without regard to case. More than
  // one subject can match, and the caller gets them all.
  std::vector<CObjectID> FindItems(const CObjectID& folder, const CString& text) override {
    std::vector<CObjectID> found;
    for (const auto& [id, s] : info.subjects)
      if (s.folder == folder && s.key.CompareNoCase(text.GetString()) == 0) found.push_back(id);
    return found;
  }
  // Same comparison as FindItems, but over the subjects of every folder.
  std::vector<CObjectID> FindItemsByLabel(const CString& text) override {
    std::vector<CObjectID> found;
    for (const auto& [id, s] : info.subjects)
      if (s.key.CompareNoCase(text.GetString()) == 0) found.push_back(id);
    return found;
  }
  std::vector<CObjectID> FindFamilies(const CObjectID& folder, const CString& text) override {
    std::vector<CObjectID> found;
    for (const auto& [id, f] : info.families)
      if (f.folder == folder && f.name.CompareNoCase(text.GetString()) == 0) found.push_back(id);
    return found;
  }
  std::vector<CObjectID> FindFamiliesByLabel(const CString& text) override {
    return FindFamilies(CString(), text);
  }
  std::vector<CObjectID> GetItemComposites(const CObjectID& s, const CString& name) override {
    return Named(composites, s, name);
  }
  std::vector<CObjectID> GetItemGroups(const CObjectID& s, const CString& name) override {
    return Named(groups, s, name);
  }
  // Looks up "subject|name" in the composite or group table. The table holds one id per key, so
  // the result has one element or none.
  std::vector<CObjectID> Named(const std::map<CString, CString>& table, const CString& subject,
                               const CString& name) {
    auto it = table.find(subject + u"|" + name);
    if (it == table.end()) return {};
    return {CObjectID(it->second)};
  }
  // Only the exact name "Second" gives index 1; other names, the empty one included, give 0.
  int32_t GetGroupVersionIndex(const CObjectID&, const CString& version) override {
    return version == u"Second" ? 1 : 0;
  }
  CString GetCompositeVersionKey(const CObjectID&, const CString& version) override {
    return u"key-" + version;
  }
  void GetViewSize(double& width, double& height) override {
    width = viewWidth;
    height = viewHeight;
  }
  bool CorrectTemplateHolePlacement() override { return holePlacement; }
  CGroupPageDocument* GetGroupPageDocument() override { return nullptr; }
  CCompositePageDocument* GetCompositePageDocument() override { return nullptr; }

  // The filling asks the source for the elements listed for the design's title (by the
  // design's size as the tests make them unique) and records the answers.
  void ApplyInfoSource(IUnknown* design, CInfoSource& source, bool final, LONG flags) override {
    FillRecord record{design, final, flags, {}, {}};
    CString title;
    yvoImage::ImageSize size{};
    // If the design is not an image, the size stays zero, no registered size fits and the title
    // stays empty.
    CComQIPtr<yvoImage::IImage> image(design);
    if (image) image->GetSize(&size);
    // A size fits in either orientation, so a design registered as 4 by 6 is also recognised when
    // its horizontal image of 6 by 4 is passed. If two titles had the same pair of sides the last
    // one in the map would win, which is why sizes need to be unique. Comparing doubles exactly
    // works because the sizes start as whole numbers.
    for (const auto& [name, s] : sizes)
      if ((s.first == size.width && s.second == size.height) ||
          (s.first == size.height && s.second == size.width))
        title = name;
    // An index is kept instead of a reference: if a question leads to another filling, that call
    // appends to fills, and the vector may move its elements. It also means an outer filling is
    // listed before the ones nested in it.
    const size_t index = fills.size();
    fills.push_back(record);
    for (const FillAsk& ask : elements[title]) {
      _variant_t value;
      if (ask.text) {
        source.GetValue(nullptr, nullptr, ask.name.GetString(), 0, &value, 0);
        fills[index].texts.push_back(value.vt == VT_BSTR ? CString(value.bstrVal) : CString(u"<none>"));
        continue;
      }
      CComPtr<IUnknown> answer;
      // GetValue takes a pointer it could write through, so a copy is passed and the test's list
      // stays the same for the next filling.
      CPackAttributes attributes = ask.attributes;
      // An empty name is sent as null, so the request rests on the attributes alone. Only an
      // answer of type VT_UNKNOWN is accepted; the smart pointer takes its own reference before
      // the variant releases its one.
      if (source.GetValue(&attributes, nullptr, ask.name.IsEmpty() ? nullptr : ask.name.GetString(),
                          final ? 16 : 0, &value, 1) &&
          value.vt == VT_UNKNOWN)
        answer = value.punkVal;
      // A null is stored as well, so the answers stay in step with the object questions.
      fills[index].answers.push_back(answer);
    }
  }
  std::vector<CPackNestedNode> ReadNestedNodes(yvoImage::IImage*) override { return nestedNodes; }

  // Designs registered with a size the filling tells them apart by.
  void AddLayout(const CString& title, const CString& description, LONG width, LONG height) {
    // Registers the design, its size for ApplyInfoSource and the pack that names it. For the title
    // A the pack gets the file C:\designs\packs\A.sst and the value K-A. The design is kept in
    // layouts so that a test can change it later.
    layouts[title] = designs.Add(designs.PackLayoutDesigns(), title, width, height);
    sizes[title] = {double(width), double(height)};
    packs.SetPack(CPacks::Pack{u"C:\\designs\\packs\\" + title + u".sst", title, description, u"K-" + title,
                               u"P5", u"S6", CString()});
  }
  // Plates are recognised by size in the same way, so their sizes must differ from those of the
  // layouts too. They are added as a named entry, not as a pack, and are not kept in layouts.
  void AddPlate(const CString& title, const CString& description, LONG width, LONG height) {
    designs.Add(designs.PlateDesigns(), title, width, height);
    sizes[title] = {double(width), double(height)};
    packs.SetNamedEntry(CPacks::NamedEntry{CString(), title, description, CString(), CString(), CString()});
  }

  fakejob::Document info;
  // Has to be declared before packs, which receives its address in the constructor; members are
  // built in this order and destroyed in reverse.
  TestDesignSets designs;
  CPacks packs;
  std::map<CString, std::shared_ptr<TestDesign>> layouts;
  std::map<CString, CQueueEntry> entries;
  std::map<CString, CString> orderSets;
  std::vector<CPackImageView> views;
  // Ids of the images that count as landscape, both for IsImageLandscape and for the shape of the
  // rasters.
  std::set<CString> landscape;
  std::map<CString, std::set<CString>> imageOwners;  // image -> {"2:S1", "1:F1", ...}
  std::map<CString, CString> composites, groups;     // "subject|name" -> id
  std::map<CString, std::vector<FillAsk>> elements;  // design title -> elements asked
  // Width and height by title as registered; AddLayout and AddPlate write it and ApplyInfoSource
  // searches it.
  std::map<CString, std::pair<double, double>> sizes;
  std::vector<CPackNestedNode> nestedNodes;
  // In the order the fillings began, with the preliminary and the final ones in one list, told
  // apart by the final flag.
  std::vector<FillRecord> fills;
  std::map<CString, int> renditions;
  std::vector<CString> cropViews;
  CDetailFields fields;
  double viewWidth = 11, viewHeight = 8;
  bool holePlacement = false;
  // Counts PoseImage calls for subjects, folders and families together, so a test can check how
  // often the page looks a pose up.
  int poseAsks = 0;
};

}  // namespace packtest
