// A small job for the pages filled from their own designs: a folder tree, subjects with labels
// and families, images with sizes, numbers and tags, a group with name rows and versions, queue
// entries for collages, and design sets holding small designs made here.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <map>
#include <utility>
#include <vector>

#include "app/pages/infosource/fakeinfodocument.h"
#include "app/pages/page/fakepagedocument.h"
#include "designs/designs.h"
#include "imaging/designimage.h"
#include "imaging/holderfaces.h"
#include "imaging/nameselement.h"
#include "imaging/textobject.h"
#include "pages/grouppagedocument.h"
#include "pages/grouppagerender.h"
#include "pages/page.h"

namespace designjob {

// A process may hold only one QApplication, so it is created on the first call and shared by later
// ones. Qt keeps referring to argc and argv, so they are static as well and outlive the call.
inline QApplication& Gui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Creates an engine object by its class id. The classes have to be registered first, which the Job
// constructor does, so make a Job before calling NewText or NewDesign. A failed creation is
// reported as a test failure and returns an empty pointer.
template <class I>
CComPtr<I> Create(REFCLSID clsid) {
  CComPtr<I> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<I>(), reinterpret_cast<void**>(&object)));
  return object;
}

inline CComPtr<yvoImage::ITextObject> NewText(const std::u16string& text) {
  CComPtr<yvoImage::ITextObject> object = Create<yvoImage::ITextObject>(yvoImage::CLSID_Text);
  yvoImage::TextFontRecord font;
  font.height = 12;
  font.weight = 400;
  const std::u16string_view face(u"Arial");
  std::copy(face.begin(), face.end(), font.faceName);
  EXPECT_EQ(S_OK, object->SetFont(&font));
  // The length is passed on explicitly, so the text does not depend on a terminator. The string
  // still belongs to this function after SetText and is freed here.
  BSTR chars = SysAllocStringLen(text.data(), UINT(text.size()));
  EXPECT_EQ(S_OK, object->SetText(chars, LONG(text.size())));
  SysFreeString(chars);
  return object;
}

inline CString TextOf(IUnknown* object) {
  CComQIPtr<yvoImage::ITextContent> text(object);
  // The marker keeps an object that is no text apart from a text that is empty.
  if (!text) return u"<no text>";
  LONG length = 0;
  text->GetLength(&length);
  BSTR chars = nullptr;
  // The range is given by its first and last position, so a text of six characters is asked for as
  // 0 to 5.
  text->GetText(0, length - 1, &chars);
  // The result may still be null here and then counts as an empty text. Otherwise the length comes
  // from the string itself, so embedded zeros survive.
  CString result(chars ? chars : u"", chars ? int(SysStringLen(chars)) : 0);
  SysFreeString(chars);
  return result;
}

// Objects that are not images, null included, give sixteen zero bytes. Two such keys compare
// equal, so check that there is an image before relying on equal keys.
inline std::array<BYTE, 16> KeyOf(IUnknown* object) {
  std::array<BYTE, 16> key{};
  CComQIPtr<yvoImage::IImage> image(object);
  if (image) {
    EXPECT_EQ(S_OK, image->GetContentKey(key.data()));
  }
  return key;
}

// What the stand-in filling was asked: the design's fill flags, and each picture element's answer.
struct FillLog {
  // One pair per call of FakeFill: the image switch first, then the flags.
  std::vector<std::pair<bool, LONG>> fills;
  // One value per picture element in the order of filling, running on across several fills.
  std::vector<bool> pictureAnswers;
};
// The log is shared by the whole test program, because the filling is a plain function with no
// object to keep it in. Each new Job empties it.
inline FillLog& Fills() {
  static FillLog log;
  return log;
}

// The design filling as pages see it, in small: texts get their tokens expanded, picture layouts
// the object answer for their "index", "fill" and "poses" values.
inline void FakeFill(IUnknown* object, CInfoSource& source, bool imageSwitch, LONG flags) {
  // The call is logged before the object is looked at, so a fill of something that is no composite
  // still counts.
  Fills().fills.push_back({imageSwitch, flags});
  CComQIPtr<yvoImage::IImageComposite> package(object);
  if (!package) return;
  LONG count = 0;
  EXPECT_EQ(S_OK, package->GetItemCount(&count));
  // Only the direct elements are visited; a composite inside the design is not opened.
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> element;
    EXPECT_EQ(S_OK, package->GetItem(_variant_t(i), &element));
    if (CComQIPtr<yvoImage::ITextObject> text(element); text) {
      // The page or source expands the tokens. In a collage of pictures 5 and 6, "@imageno"
      // becomes "5, 6", and the result overwrites the token in the element.
      const CString expanded = source.ExpandTokens(TextOf(element).GetString());
      BSTR chars = SysAllocStringLen(expanded.GetString(), UINT(expanded.GetLength()));
      EXPECT_EQ(S_OK, text->SetText(chars, LONG(expanded.GetLength())));
      SysFreeString(chars);
      continue;
    }
    CComQIPtr<yvoImage::IImageHolder> layout(element);
    CComQIPtr<yvoImage::ILabelledHolder> labelled(element);
    // Only plain picture holders are filled. Labelled holders and other elements are left as they
    // are and add nothing to pictureAnswers.
    if (!layout || labelled) continue;
    std::map<CString, _variant_t> attributes;
    CComQIPtr<yvoImage::IImage> image(element);
    for (const char16_t* name : {u"index", u"fill", u"poses"}) {
      _variant_t value;
      // A value that is not set stays out of the map instead of going in empty. The collage page
      // depends on the difference: without "index" it hands out its next image.
      if (image && SUCCEEDED(image->GetNamedValue(_bstr_t(name), &value)) && value.vt != VT_EMPTY)
        attributes[CString(name)] = value;
    }
    _variant_t answer;
    // The image switch reaches the source as the kFieldObject flag. The last argument is the same
    // mode that the collage tests use when they ask for a picture.
    const bool answered =
        source.GetValue(&attributes, nullptr, u"", imageSwitch ? kFieldObject : 0, &answer, 1);
    Fills().pictureAnswers.push_back(answered);
    // A refused question, or an answer that is no object, sets null, so the holder is written to
    // in each case.
    EXPECT_EQ(S_OK, layout->SetContent(answered && answer.vt == VT_UNKNOWN ? answer.punkVal : nullptr));
  }
}

// A design with a landscape and a portrait form.
class FakeDesign : public CDesign {
 public:
  DesignKind GetType() const override { return PackLayout; }
  int RefusesBarcodes() const override { return 0; }
  int IsTraitB() const override { return 0; }
  bool IsPlate() const override { return false; }
  bool IsPageLayout() const override { return false; }
  bool GetDefaultImageSetFlag() override { return true; }
  // The plain image is the portrait form, and the bool arguments are ignored. Both forms may be
  // the same image, as in the collage fixture.
  CComPtr<yvoImage::IImage> GetImage(bool) override { return portrait; }
  CComPtr<yvoImage::IImage> GetHorizontalImageEx(bool) override { return landscape; }
  CComPtr<yvoImage::IImage> GetVerticalImageEx(bool) override { return portrait; }
  CCutMarks& GetCutMarks() override { return cutMarks; }

  // Tests can set these directly through the pointer that Job::AddDesign returns.
  CComPtr<yvoImage::IImage> landscape, portrait;
  CCutMarks cutMarks;
};

// Makes an empty design of the given size, in inches unless other units are passed. Millimetre
// designs serve to exercise the conversion in GetPackDesignSize.
inline CComPtr<yvoImage::IImage> NewDesign(double width, double height, int32_t units = yvoImage::Inch) {
  CComPtr<yvoImage::IImage> design = Create<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate);
  const yvoImage::ImageSize size{units, width, height, 0};
  EXPECT_EQ(S_OK, design->SetSize(&size));
  return design;
}

inline void AddElement(yvoImage::IImage* design, IUnknown* element,
                       const yvoImage::TYvoFrame<>& frame = {yvoImage::Inch, 1, 1, 1, 1, 0}) {
  CComQIPtr<yvoImage::IImageComposite> package(design);
  // ASSERT_TRUE returns from the function on failure, which is only possible because this helper
  // returns void. The helpers below return values and use a plain if instead.
  ASSERT_TRUE(package);
  EXPECT_EQ(S_OK, package->AddItem(_variant_t(), nullptr, &frame, nullptr, element));
}

// Indexes count from zero. A design that is no composite gives an empty pointer without a test
// failure, and TextAt then reads "<no text>".
inline CComPtr<IUnknown> ElementAt(yvoImage::IImage* design, LONG index) {
  CComQIPtr<yvoImage::IImageComposite> package(design);
  CComPtr<IUnknown> element;
  if (package) {
    EXPECT_EQ(S_OK, package->GetItem(_variant_t(index), &element));
  }
  return element;
}

inline LONG ElementCount(yvoImage::IImage* design) {
  CComQIPtr<yvoImage::IImageComposite> package(design);
  LONG count = 0;
  if (package) {
    EXPECT_EQ(S_OK, package->GetItemCount(&count));
  }
  return count;
}

// Returns what a picture holder currently contains. The pointer is empty both for an empty holder
// and for an element that is no holder.
inline CComPtr<IUnknown> ContentOf(IUnknown* element) {
  CComQIPtr<yvoImage::IImageHolder> layout(element);
  CComPtr<IUnknown> content;
  if (layout) {
    EXPECT_EQ(S_OK, layout->GetContent(&content));
  }
  return content;
}

inline CString NamesLog(IUnknown* element) {
  CComQIPtr<yvoImage::INamesElementLog> log(element);
  _variant_t calls;
  if (log) {
    EXPECT_EQ(S_OK, log->GetCallLog(&calls));
  }
  // Anything but a string counts as an empty log, including an element that keeps no log.
  return calls.vt == VT_BSTR ? CString(calls.bstrVal) : CString();
}

// The temporary pointer from ElementAt keeps the element alive until TextOf has read it.
inline CString TextAt(yvoImage::IImage* design, LONG index) { return TextOf(ElementAt(design, index)); }

// The page seam with subjects that carry first and last names, and the job's design sets.
class Pages : public pagetest::FakePageDocument {
 public:
  // The ids f1 and f2 are also the keys under which Job::AddSubject stores the name values. Change
  // them in both places, or the names are no longer found by their fields.
  Pages() {
    CDetailField first;
    first.ID = u"f1";
    first.Name = u"firstname";
    names.Add(first);
    CDetailField last;
    last.ID = u"f2";
    last.Name = u"lastname";
    names.Add(last);
  }
  // A subject counts as valid once it has detail values, which Job::AddSubject stores even when
  // the names are empty.
  bool IsValidItem(const CString& subject) override { return values.count(subject) != 0; }
  const CDetailFields& GetSubjectFieldSet() override { return names; }
  CDetailValues GetItemDetails(const CString& subject) override {
    auto it = values.find(subject);
    return it == values.end() ? CDetailValues() : it->second;
  }
  CDesignSets* GetDesignSets() override { return sets; }

  CDetailFields names;
  std::map<CString, CDetailValues> values;
  // Points to sets that belong to someone else; the Job constructor sets it to the Job's own
  // designs.
  CDesignSets* sets = nullptr;
};

// Serves both document interfaces from one object: pages answers for pictures and subject values,
// infos for folders, subjects and image records. Use AddImage and AddSubject to add to them, since
// these keep the two sides in step. Most other answers come from the public maps below, which
// tests fill directly.
class Job : public CGroupPageDocument {
 public:
  struct Group {
    CString folder, title, name;
    std::map<int32_t, CGroupPageVersionInfo> versions;
    std::vector<CString> images;
    CGroupNames names;
  };

  Job() {
    // The application comes first and the engine classes next, before a test can create text or
    // design objects.
    Gui();
    EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    // The filling function is set for the whole program, not per Job, so each Job puts FakeFill in
    // place again and starts with an empty log.
    SetGroupPageApplyInfoSource(&FakeFill);
    Fills() = FillLog();
    pages.sets = &designs;
    // Drops the images that the base page document may bring along, so only those added by the
    // test exist.
    pages.images.clear();
  }

  // An image in both seams: its picture's size, number, tag, file and folder.
  void AddImage(const CString& id, LONG width, LONG height, int index, const CString& tag,
                const CString& file, const CString& folder) {
    pagetest::FakeImage picture;
    picture.name = file;
    picture.width = width;
    picture.height = height;
    picture.views[u""] = CCropScale();
    pages.images[id] = picture;
    fakejob::Image record;
    record.index = index;
    record.tag = tag;
    // The record holds the file in two forms: a full path with a drive, and the relative path that
    // comes back as "photos/one.jpg" for imagepathfilename.
    record.file = u"C:\\photos\\" + file;
    record.path = u"photos/" + file;
    record.folder = folder;
    infos.images[id] = record;
  }
  // The names are stored twice: by field name for the info source and by the ids f1 and f2 for the
  // pages. An empty image means a subject without a picture. The family is only referred to here;
  // its own name and picture are set in infos.families.
  void AddSubject(const CString& id, const CString& folder, const CString& label, const CString& first,
                  const CString& last, const CString& image = CString(), const CString& family = CString()) {
    fakejob::Subject subject;
    subject.folder = folder;
    subject.image = image;
    subject.family = family;
    subject.details = fakejob::Details{{u"firstname", first}, {u"lastname", last}};
    infos.subjects[id] = subject;
    labels[id] = label;
    CDetailValues values;
    values.SetValue(u"f1", _variant_t(first.GetString()));
    values.SetValue(u"f2", _variant_t(last.GetString()));
    pages.values[id] = values;
  }
  // A design of a set with its two forms.
  std::shared_ptr<FakeDesign> AddDesign(CDesignSet& set, const CString& key, yvoImage::IImage* landscape,
                                        yvoImage::IImage* portrait, const CString& name = u"Design name") {
    EXPECT_TRUE(
        set.Add(key, DesignReference::FromFile(u"/d/" + key + u".yvd"), name, u"", u"", u"", u"", u""));
    auto design = std::make_shared<FakeDesign>();
    design->landscape = landscape;
    design->portrait = portrait;
    // Puts the fake straight into the entry whose title equals the key. Entries() gives only read
    // access, hence the cast. The set and the caller share the same design object, so a test can
    // still change it afterwards.
    for (const DesignEntry& entry : set.Entries())
      if (entry.title == key) const_cast<DesignEntry&>(entry).design = design;
    return design;
  }

  CPageDocument& GetPageDocument() override { return pages; }
  CInfoSourceDocument& GetInfoDocument() override { return infos; }

  bool IsImageLandscape(const CString& image) override {
    auto it = pages.images.find(image);
    // A square image does not count as landscape, and neither does an unknown one.
    return it != pages.images.end() && it->second.width > it->second.height;
  }
  CComPtr<IUnknown> GetImageBackgroundImage(const CString&) override { return nullptr; }
  CComPtr<IUnknown> GetImageBackgroundRecord(const CString&, OnError&) override { return nullptr; }
  CString GetImageForFolder(const CString& folder) override { return Get(folderChosen, folder); }
  bool IsImageForFolder(const CString& image) override {
    // The map leads from folder to image, so the reverse question has to search its values.
    for (const auto& [folder, chosen] : folderChosen)
      if (chosen == image) return true;
    return false;
  }

  CString GetFolderLabel(const CString& folder) override { return u"Folder " + infos.folders[folder].name; }
  CString GetItemLabel(const CString& subject) override { return Get(labels, subject); }
  CString GetObjectString(const CTypedObjectID& object) override {
    // Only subjects have labels here; objects of other kinds give "?".
    return object.kind == OBJECT_KIND_SUBJECT ? Get(labels, object.id) : CString(u"?");
  }
  // Compares the whole label without regard to case and stays within one folder, while
  // FindItemsByLabel searches them all. Both raise finds, so a test can tell how often a page
  // searched.
  std::vector<CString> FindItems(const CString& folder, const CString& text) override {
    std::vector<CString> found;
    for (const auto& [id, subject] : infos.subjects)
      if (subject.folder == folder && Get(labels, id).CompareNoCase(text.GetString()) == 0)
        found.push_back(id);
    ++finds;
    return found;
  }
  std::vector<CString> FindItemsByLabel(const CString& label) override {
    std::vector<CString> found;
    for (const auto& [id, subject] : infos.subjects)
      if (Get(labels, id).CompareNoCase(label.GetString()) == 0) found.push_back(id);
    ++finds;
    return found;
  }
  bool GetDocumentInfoValue(LPCWSTR name, int, VARIANT* value, int mode) override {
    auto it = documentValues.find(CString(name));
    // Only mode 0 is answered. On a refusal the caller's value is left untouched.
    if (mode != 0 || it == documentValues.end()) return false;
    // Clearing first releases what the caller's variant held. Detach then hands over the new
    // string, so the temporary does not free it.
    VariantClear(value);
    *value = _variant_t(it->second.GetString()).Detach();
    return true;
  }
  // Folders, subjects and families share one map with keys such as "FA|smile". Their ids must
  // therefore differ from each other, or one kind would find the pose of another.
  CString GetFolderPoseImage(const CString& folder, const CString& pose) override {
    return Get(poseImages, folder + u"|" + pose);
  }
  CString GetItemPoseImage(const CString& subject, const CString& pose) override {
    return Get(poseImages, subject + u"|" + pose);
  }
  CString GetFamilyPoseImage(const CString& family, const CString& pose) override {
    return Get(poseImages, family + u"|" + pose);
  }
  // The key is family, bar, subject, as in "FA|S1". The position stays text, and a missing one is
  // empty; turning it into a number is left to the page.
  CString GetFamilyMemberPosition(const CString& family, const CString& subject) override {
    return Get(positions, family + u"|" + subject);
  }
  CString FormatSubjectName(const CString& subject, int form) override {
    // Any form other than 1 is answered from nameForm256.
    return form == 1 ? Get(nameForm1, subject) : Get(nameForm256, subject);
  }
  CString GetSubjectNameKey(const CString& subject) override { return Get(nameKeys, subject); }

  CGroupPageVersionInfo GetGroupVersion(const CString& group, int32_t index) override {
    // Indexing with an unknown group adds an empty one to the map, so asking never fails but
    // leaves an entry behind. The other group getters behave the same way.
    const auto& versions = groups[group].versions;
    auto it = versions.find(index);
    return it == versions.end() ? CGroupPageVersionInfo() : it->second;
  }
  std::vector<CString> GetGroupImages(const CString& group) override { return groups[group].images; }
  CGroupNames GetGroupNames(const CString& group) override { return groups[group].names; }
  CString GetGroupFolder(const CString& group) override { return groups[group].folder; }
  CString GetGroupTitle(const CString& group) override { return groups[group].title; }
  CString GetGroupName(const CString& group) override { return groups[group].name; }

  // The entry is returned by value, so later changes to the map reach only pages that ask again.
  // An unknown key adds and returns a default entry.
  CCollageEntry GetCollageEntry(const CString& page) override { return entries[page]; }
  std::vector<CString> GetPackTexts(const CString& layout) override { return Get(packs, layout); }
  std::vector<CString> GetNamedEntryTexts(const CString& item) override { return Get(namedEntries, item); }
  CDesignOptions GetPackDesignOptions(const CString&) override { return CDesignOptions{}; }
  yvoImage::ImageSize GetPackDesignSize(const CString& designKey) override {
    // An unknown key gives a zero size in inches, which lets a page with a missing design report
    // width 0.
    if (!designs.PackLayoutDesigns().Contains(designKey)) return {yvoImage::Inch, 0, 0, 0};
    CComPtr<yvoImage::IImage> design = designs.PackLayoutDesigns().GetDesignImage(designKey, false);
    yvoImage::ImageSize size;
    EXPECT_EQ(S_OK, design->GetSize(&size));
    // Sizes are reported in inches: a width of 203.2 mm becomes 8. Units other than millimetres
    // pass through unchanged.
    if (size.units == yvoImage::Millimetre) return {yvoImage::Inch, size.width / 25.4, size.height / 25.4, 0};
    return size;
  }
  bool CorrectTemplateHolePlacement() override { return correctHoles; }

  // Looks a key up without adding it, unlike the index operator, and gives an empty value when it
  // is missing.
  template <class T>
  static T Get(const std::map<CString, T>& map, const CString& key) {
    auto it = map.find(key);
    return it == map.end() ? T() : it->second;
  }

  Pages pages;
  fakejob::Document infos;
  CDesigns designs{nullptr};
  std::map<CString, CString> labels;
  std::map<CString, Group> groups;
  std::map<CString, CCollageEntry> entries;
  std::map<CString, std::vector<CString>> packs, namedEntries;
  // Poses use the key "owner|pose" and positions "family|subject". The name maps use the subject
  // id alone, and folderChosen the folder id.
  std::map<CString, CString> poseImages, positions, nameForm1, nameForm256, nameKeys, folderChosen;
  std::map<CString, CString> documentValues;
  bool correctHoles = false;
  int finds = 0;
};

// A text answer as text; "<none>" when there is none.
inline CString Ask(CInfoSource& source, LPCWSTR qualifier, LPCWSTR name, int flags = 0, int mode = 0) {
  _variant_t value;
  if (!source.LookupField(qualifier, name, flags, &value, mode)) return u"<none>";
  if (value.vt == VT_BSTR) return CString(value.bstrVal);
  if (value.vt == VT_EMPTY) return u"<empty>";
  _variant_t text;
  // Numbers and other simple values are converted, so a test can compare them as text too.
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return u"<object>";
  return CString(text.bstrVal);
}

}  // namespace designjob
