// The composite page as an info source: the order in which its fields are looked up, picture
// fields of named subjects and of the folder, the sources of one subject and of a row list, and
// the texts and tweaks of a composed page.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "afx/dialoghook.h"
#include "compositejob.h"
#include "core/md5.h"
#include "pages/compositepagerender.h"

namespace {

using compositejob::AddBlockDesign;
using compositejob::AddItem;
using compositejob::FillGroupedJob;
using compositejob::NewImage;
using compositejob::NewTemplate;
using yvoImage::IImage;

// The job with what picture fields read: processed pictures and backgrounds whose files may fail.
class FieldsJob : public compositejob::Job {
 public:
  CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& image) override {
    ++processedReads;
    return GetImageRendition(image, 2);
  }
  CString GetImageBackground(const CString& image) override {
    auto it = backgrounds.find(image);
    return it == backgrounds.end() ? CString() : it->second;
  }
  CComPtr<IUnknown> GetBackgroundBitmap(const CString& background, OnError& onError) override {
    for (;;) {
      ++backgroundReads;
      if (!backgroundUnreadable) return nullptr;
      if (!onError.AskRetry(u"Cannot access background image file " + background)) return nullptr;
    }
  }
  CComPtr<IUnknown> GetBackgroundImage(const CString&, int) override {
    ++backgroundReads;
    return nullptr;
  }
  CIdList FindItems(const CString& folder, const CString& text) override {
    searches.push_back(u"in " + folder + u": " + text);
    return Job::FindItems(folder, text);
  }
  CIdList FindItemsByLabel(const CString& label) override {
    searches.push_back(u"label: " + label);
    return Job::FindItemsByLabel(label);
  }

  std::map<CString, CString> backgrounds;  // image -> background
  bool backgroundUnreadable = false;
  int backgroundReads = 0;
  int processedReads = 0;
  std::vector<CString> searches;
};

// Answers message boxes from a script and counts them.
class ScriptedBoxes : public afx::DialogHook {
 public:
  explicit ScriptedBoxes(std::deque<int> answers) : m_answers(std::move(answers)) {
    m_previous = afx::SetDialogHook(this);
  }
  ~ScriptedBoxes() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT type) override {
    ++shown;
    lastText = text;
    lastType = type;
    if (m_answers.empty()) return IDIGNORE;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  int shown = 0;
  std::u16string lastText;
  UINT lastType = 0;

 private:
  std::deque<int> m_answers;
  afx::DialogHook* m_previous;
};

// A child source that answers every field, to show when the page's own rules end a lookup.
class Everything : public CInfoSource {
 public:
  bool LookupField(LPCWSTR, LPCWSTR, int, VARIANT* value, int) override {
    VariantClear(value);
    *value = _variant_t(_bstr_t(u"child")).Detach();
    return true;
  }
};

CString FieldsText(const _variant_t& value) {
  return value.vt == VT_BSTR ? CString(reinterpret_cast<const char16_t*>(value.bstrVal)) : CString(u"<none>");
}

// The identity digest of a picture field's holder.
std::array<BYTE, 16> FieldsDigest(const _variant_t& value) {
  std::array<BYTE, 16> digest{};
  CComQIPtr<IImage> image(value.vt == VT_UNKNOWN ? value.punkVal : nullptr);
  if (image) image->GetDigest(digest.data());
  return digest;
}

std::array<BYTE, 16> ImageFieldDigest(const char16_t* image, int variant, int processed) {
  CMD5 md5;
  md5.Update("image/", 7);
  md5.Update(image, std::char_traits<char16_t>::length(image) * 2);
  const uint8_t flags[8] = {uint8_t(variant), 0, 0, 0, uint8_t(processed), 0, 0, 0};
  md5.Update(flags, 8);
  std::array<BYTE, 16> digest{};
  md5.Final(digest.data());
  return digest;
}

class CompositeFields : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    // Subjects a, b, c in F1 (below P1, below P0) and d in F2, each with a picture.
    job.folders = {{u"F1", u"Class 1"}, {u"F2", u"Class 2"}};
    for (const char16_t* id : {u"a", u"b", u"c", u"d"}) {
      const CString folder = CString(id) == u"d" ? u"F2" : u"F1";
      job.AddSubject(id, folder, CString(u"Label ") + id).labels.insert(CString(u"Label ") + id);
      job.pictures[CString(u"img-") + id] = 0xFF0000;
      fakejob::Subject& subject = job.infos.subjects[id];
      subject.alternate = CString(u"Name ") + id;
      subject.folder = folder;
      subject.details = {{u"images", CString(u"pictures of ") + id}};
    }
    const auto folder = [&](const CString& id, const CString& name, const CString& parent,
                            const CString& image, fakejob::Details details) {
      fakejob::Folder& record = job.infos.folders[id];
      record.name = name;
      record.parent = parent;
      record.image = image;
      record.details = std::move(details);
    };
    folder(u"F1", u"Class 1", u"P1", u"img-f", {{u"teacher", u""}, {u"room", u"12"}});
    folder(u"P1", u"Year 1", u"P0", u"", {{u"teacher", u"Ms Year"}});
    folder(u"P0", u"School", u"", u"", {{u"teacher", u"Mr School"}, {u"motto", u"Learn"}});
    folder(u"F2", u"Class 2", u"P1", u"", {{u"room", u"14"}});
    job.infos.job = {{u"season", u"Spring"}};
    job.pictures[u"img-f"] = 0x00FF00;
    job.items.IncludedFolders = {CObjectID(u"F1")};
  }

  std::shared_ptr<CCompositePage> Page() {
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", CString()}, CString(), 0);
  }

  FieldsJob job;
};

TEST_F(CompositeFields, FieldsAreLookedUpInTheirOrder) {
  struct Case {
    const char16_t* folders[2];
    const char16_t* qualifier;
    const char16_t* name;
    const char16_t* expected;  // null: no answer
    const char16_t* labelOfB = nullptr;
  };
  const Case cases[] = {
      // The composite's own texts.
      {{u"F1"}, nullptr, u"name", u"Class 4b"},
      {{u"F1"}, nullptr, u"composite", u"Class 4b"},
      {{u"F1"}, nullptr, u"folder", u"Class 1"},
      // The only folder's details; on a two-folder composite there is no folder to ask, and the
      // child sources are not asked either.
      {{u"F1"}, u"folder", u"room", u"12"},
      {{u"F1", u"F2"}, u"folder", u"room", nullptr},
      // Up the folder chain, the nearest non-empty value wins.
      {{u"F1"}, u"folders", u"teacher", u"Ms Year"},
      {{u"F1"}, u"folders", u"motto", u"Learn"},
      {{u"F1"}, nullptr, u"teacher", u"Ms Year"},
      // The job's details, the document's own fields, then the child sources.
      {{u"F1"}, u"file", u"season", u"Spring"},
      {{u"F1"}, nullptr, u"season", u"Spring"},
      {{u"F1"}, nullptr, u"jobname", u"Spring 26"},
      {{u"F1"}, nullptr, u"unknown", u"child"},
      {{u"F1"}, u"other", u"unknown", u"child"},
      // A subject named by the qualifier answers before the folder rules.
      {{u"F1"}, u"Label a", u"name", u"Name a"},
      {{u"F1"}, u"Folder", u"name", u"Name b", u"folder"},
  };
  for (const Case& c : cases) {
    job.subjects.at(u"b").labels = {u"Label b"};
    if (c.labelOfB) job.subjects.at(u"b").labels.insert(c.labelOfB);
    job.items.IncludedFolders.clear();
    for (const char16_t* folder : c.folders)
      if (folder) job.items.IncludedFolders.push_back(CObjectID(folder));
    auto page = Page();
    page->AddInfoSource(std::make_shared<Everything>());
    _variant_t value;
    const bool answered = page->LookupField(c.qualifier, c.name, 0, &value, kFieldModeText);
    const std::string what = QString::fromUtf16(c.name).toStdString();
    EXPECT_EQ(answered, c.expected != nullptr) << what;
    if (c.expected) {
      EXPECT_EQ(FieldsText(value), CString(c.expected)) << what;
    }
  }
}

TEST_F(CompositeFields, SubjectsNamedInFieldsAreFoundInTheSelectionFirst) {
  // Two subjects filed under one name in the selection: neither is meant, though the job would
  // find one subject by that label.
  job.items.Labels.SetLabel(u"a", u"Twin");
  job.items.Labels.SetLabel(u"b", u"Twin");
  job.subjects.at(u"c").labels.insert(u"Twin");
  job.items.Labels.SetLabel(u"c", u"Solo");
  auto page = Page();
  _variant_t twin, solo;
  EXPECT_FALSE(page->LookupField(u"Twin", u"image", 0, &twin, kFieldModeObject));
  EXPECT_EQ(twin.vt, VT_EMPTY);
  ASSERT_TRUE(page->LookupField(u"Solo", u"image", 0, &solo, kFieldModeObject));
  EXPECT_EQ(FieldsDigest(solo), ImageFieldDigest(u"img-c", 0, 0));
  EXPECT_TRUE(job.searches.empty());
}

TEST_F(CompositeFields, WithAFolderKeyOnlyItsSubjectsAreSearched) {
  job.subjects.at(u"a").labels.insert(u"Ben");
  job.subjects.at(u"d").labels.insert(u"Ben");
  {
    auto page = Page();
    _variant_t value;
    ASSERT_TRUE(page->LookupField(u"Ben", u"image", 0, &value, kFieldModeObject));
    EXPECT_EQ(FieldsDigest(value), ImageFieldDigest(u"img-a", 0, 0));
    EXPECT_EQ(job.searches, (std::vector<CString>{u"in F1: Ben"}));
  }
  // Without a folder the whole job is searched, and two subjects answer nothing.
  job.items.IncludedFolders.clear();
  job.searches.clear();
  auto page = Page();
  _variant_t value;
  EXPECT_FALSE(page->LookupField(u"Ben", u"image", 0, &value, kFieldModeObject));
  EXPECT_EQ(job.searches, (std::vector<CString>{u"label: Ben"}));
}

TEST_F(CompositeFields, TheImageFieldInAnyCaseIsTheSubjectsPicture) {
  job.items.Labels.SetLabel(u"b", u"Bea");
  auto page = Page();
  const auto expected = ImageFieldDigest(u"img-b", 0, 0);
  for (const char16_t* field : {u"image", u"IMAGE", u"Image", u""}) {
    _variant_t value;
    ASSERT_TRUE(page->LookupField(u"Bea", field, 0, &value, kFieldModeObject));
    EXPECT_EQ(value.vt, VT_UNKNOWN);
    EXPECT_EQ(FieldsDigest(value), expected);
  }
  // A field named like the subject asks for its picture with an empty field name.
  _variant_t named;
  ASSERT_TRUE(page->LookupField(nullptr, u"Bea", 0, &named, kFieldModeObject));
  EXPECT_EQ(FieldsDigest(named), expected);
  // A longer name is the subject's own field.
  _variant_t images;
  ASSERT_TRUE(page->LookupField(u"Bea", u"images", 0, &images, kFieldModeObject));
  EXPECT_EQ(FieldsText(images), CString(u"object:pictures of b"));
  // The folder's picture, processed when asked.
  _variant_t folder;
  ASSERT_TRUE(page->LookupField(nullptr, u"folder", kFieldObject, &folder, kFieldModeObject));
  EXPECT_EQ(FieldsDigest(folder), ImageFieldDigest(u"img-f", 0, 1));
  std::set<CString> used;
  page->GetImageIDs(used);
  EXPECT_EQ(used, (std::set<CString>{u"img-b", u"img-f"}));
}

TEST_F(CompositeFields, APictureFieldCarriesTypeAndIdentity) {
  auto page = Page();
  for (const bool processed : {false, true}) {
    _variant_t value;
    ASSERT_TRUE(page->MakeImageValue(u"img-a", true, processed, &value));
    ASSERT_EQ(value.vt, VT_UNKNOWN);
    CComQIPtr<IImage> holder(value.punkVal);
    ASSERT_TRUE(holder);
    _variant_t type;
    ASSERT_EQ(S_OK, holder->GetNamedValue(_bstr_t(reinterpret_cast<const WCHAR*>(u"_Orlenth_IcmTransform")),
                                          &type));
    EXPECT_EQ(type.vt, VT_I4);
    EXPECT_EQ(type.lVal, 7);
    EXPECT_EQ(FieldsDigest(value), ImageFieldDigest(u"img-a", 1, processed ? 1 : 0));
  }
  EXPECT_EQ(job.processedReads, 1);
}

TEST_F(CompositeFields, AnEmptyOrMissingPictureAnswersNothing) {
  auto page = Page();
  _variant_t value;
  EXPECT_FALSE(page->MakeImageValue(u"", false, true, &value));
  std::set<CString> used;
  EXPECT_TRUE(page->GetImageIDs(used).empty());
  // No processed picture: no answer, but the image was asked for.
  EXPECT_FALSE(page->MakeImageValue(u"img-none", false, true, &value));
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(page->GetImageIDs(used), (std::set<CString>{u"img-none"}));
}

TEST_F(CompositeFields, AnUnreadableBackgroundAsksAbortRetryOrIgnore) {
  job.backgrounds[u"img-a"] = u"BG1";
  job.backgroundUnreadable = true;
  {
    // Retry reads again; Ignore goes on without the background.
    ScriptedBoxes boxes({IDRETRY, IDIGNORE});
    auto page = Page();
    _variant_t value;
    EXPECT_TRUE(page->MakeImageValue(u"img-a", false, true, &value));
    EXPECT_EQ(boxes.shown, 2);
    EXPECT_EQ(job.backgroundReads, 2);
    EXPECT_EQ(boxes.lastType & MB_TYPEMASK, MB_ABORTRETRYIGNORE);
    EXPECT_EQ(boxes.lastType & MB_ICONMASK, MB_ICONWARNING);
  }
  {
    ScriptedBoxes boxes({IDABORT});
    auto page = Page();
    _variant_t value;
    try {
      page->MakeImageValue(u"img-a", false, true, &value);
      ADD_FAILURE() << "abort went on";
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), E_ABORT);
    }
    std::set<CString> used;
    EXPECT_EQ(page->GetImageIDs(used), (std::set<CString>{u"img-a"}));
  }
  {
    // Leaving backgrounds out reads none and so can ask nothing.
    job.Version().Options |= CComposite::NO_IMAGE_BACKGROUND;
    job.backgroundReads = 0;
    ScriptedBoxes boxes({IDABORT});
    auto page = Page();
    _variant_t value;
    EXPECT_TRUE(page->MakeImageValue(u"img-a", false, true, &value));
    EXPECT_TRUE(page->MakeImageValue(u"img-a", false, false, &value));
    EXPECT_EQ(job.backgroundReads, 0);
    EXPECT_EQ(boxes.shown, 0);
  }
}

TEST_F(CompositeFields, AListOfSubjectsIsWalkedRowByRow) {
  auto page = Page();
  CCompositePage::CMultipleItemsInfoSource source(page.get(), {u"a", u"b", u"", u"c"}, {u"Front", u"Back"});
  EXPECT_TRUE(source.IsMultiple());
  // Before the first entry the page answers.
  _variant_t outside;
  ASSERT_TRUE(source.LookupField(nullptr, u"name", 0, &outside, kFieldModeText));
  EXPECT_EQ(FieldsText(outside), CString(u"Class 4b"));
  std::vector<CString> walk;
  source.MoveFirst();
  while (source.MoveNext()) {
    if (source.IsRowBreak()) {
      _variant_t none;
      EXPECT_FALSE(source.LookupField(nullptr, u"name", 0, &none, kFieldModeText));
      walk.push_back(u"|");
      continue;
    }
    _variant_t name;
    ASSERT_TRUE(source.LookupField(nullptr, u"name", 0, &name, kFieldModeText));
    walk.push_back(FieldsText(name) + u"/" + source.GetRowCaption());
  }
  EXPECT_EQ(walk, (std::vector<CString>{u"Name a/Front", u"Name b/Front", u"|", u"Name c/Back"}));
  // The end of the list moved the row on once more, past the captions.
  EXPECT_EQ(source.GetRowCaption(), CString());
}

TEST_F(CompositeFields, ASubjectsSourceAnswersBeforeThePage) {
  auto page = Page();
  CCompositePage::CPageItemInfoSource source(page.get(), &job.infos, CObjectID(u"a"));
  _variant_t name, folder;
  ASSERT_TRUE(source.LookupField(nullptr, u"name", 0, &name, kFieldModeText));
  EXPECT_EQ(FieldsText(name), CString(u"Name a"));
  ASSERT_TRUE(source.LookupField(nullptr, u"composite", 0, &folder, kFieldModeText));
  EXPECT_EQ(FieldsText(folder), CString(u"Class 4b"));
}

// ----- a composed page --------------------------------------------------------------------------

// What the text fill was given: each object's "name" answer.
std::map<IUnknown*, CString>& FilledNames() {
  static std::map<IUnknown*, CString> names;
  return names;
}

IUnknown* FieldsIdentity(IUnknown* object) {
  CComPtr<IUnknown> identity;
  if (object) object->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&identity));
  return identity.p;
}

class CompositeFieldsComposed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CompositePageRenderHooks hooks;
    hooks.applyInfoSource = [](IUnknown* object, CInfoSource& source, bool, LONG) {
      _variant_t name;
      if (!source.IsMultiple() && source.LookupField(nullptr, u"name", 0, &name, kFieldModeText))
        FilledNames()[FieldsIdentity(object)] = FieldsText(name);
    };
    hooks.replaceWithCopy = &compositejob::CopyElement;
    SetCompositePageRenderHooks(hooks);
    FilledNames().clear();
    FillGroupedJob(job, 6, 2);
    for (const auto& [id, subject] : job.subjects) job.infos.subjects[id].alternate = u"Name " + id;
    compositejob::AddPortraitDesigns(job);
    job.versions.AddVersion(u"v2", job.Version());
  }

  compositejob::Job job;
};

TEST_F(CompositeFieldsComposed, EveryBlockTakesItsSubjectsTextsAndTheTweaksTheirLayout) {
  auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u"v2"}, CString(), 0);
  ASSERT_TRUE(page->GetImage(0));
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
  ASSERT_EQ(state.subjectContents.size(), 6u);
  for (const auto& [subject, content] : state.subjectContents)
    EXPECT_EQ(FilledNames()[FieldsIdentity(content.blockImage)], u"Name " + subject);
  // Without a selected version the page answers the page's texts.
  EXPECT_EQ(FilledNames()[FieldsIdentity(state.image)], CString(u"Class 4b"));
  ASSERT_EQ(job.tweaks.size(), 1u);
  EXPECT_EQ(job.tweaks[0].version.page, CObjectID(u"C1"));
  EXPECT_EQ(job.tweaks[0].version.version, CString(u"v2"));
  EXPECT_TRUE(job.tweaks[0].staticLayout);
  EXPECT_FALSE(job.tweaks[0].rotatedLayout);

  // A selected version's subject answers the page's texts, and its tweaks are the featured ones.
  page->SelectVersion(1);
  const CString subject = page->GetFeaturedSubjects()[1];
  ASSERT_TRUE(page->GetImage(0));
  EXPECT_EQ(FilledNames()[FieldsIdentity(state.image)], u"Name " + subject);
  ASSERT_EQ(job.tweaks.size(), 2u);
  EXPECT_EQ(job.tweaks[1].version.version, CString(u"v2"));
  EXPECT_FALSE(job.tweaks[1].staticLayout);
  EXPECT_TRUE(job.tweaks[1].rotatedLayout);
}


TEST_F(CompositeFieldsComposed, AFeaturedVersionShowsItsOwnSubjectsFilledMainBlock) {
  auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u"v2"}, CString(), 0);
  ASSERT_TRUE(page->GetImage(0));
  for (int version : {1, 2}) {
    page->SelectVersion(version);
    const CString subject = page->GetFeaturedSubjects()[size_t(version)];
    ASSERT_TRUE(page->GetImage(0));
    CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
    CComPtr<IUnknown> shown;
    ASSERT_EQ(S_OK, state.image->GetItem(_variant_t(u"main-block/0"), &shown));
    const CComPtr<IImage>& main = state.subjectContents.at(CObjectID(subject)).mainBlockImage;
    ASSERT_TRUE(main);
    EXPECT_EQ(FieldsIdentity(shown), FieldsIdentity(main)) << version;
    EXPECT_EQ(FilledNames()[FieldsIdentity(main)], u"Name " + subject) << version;
  }
}

// ----- the fill of a block's picture holder -----------------------------------------------------

// The rendering library's fill as far as picture holders go: a holder, met on its own or among
// the items of a design, asks the source for its picture field; what it asks is what counts here.
void FillHolders(IUnknown* object, CInfoSource& source, bool processed, LONG) {
  if (CComQIPtr<yvoImage::IImageHolder>(object)) {
    _variant_t answer;
    source.EvaluateField(&answer, nullptr, processed, nullptr);
    return;
  }
  CComQIPtr<yvoImage::IImageComposite> composite(object);
  LONG count = 0;
  if (!composite || FAILED(composite->GetItemCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> item;
    composite->GetItem(_variant_t(i), &item);
    if (CComQIPtr<yvoImage::IImageHolder>(item)) FillHolders(item, source, processed, 0);
  }
}

class CompositeHolderFill : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CompositePageRenderHooks hooks;
    hooks.applyInfoSource = &FillHolders;
    hooks.replaceWithCopy = &compositejob::CopyElement;
    SetCompositePageRenderHooks(hooks);
    FillGroupedJob(job, 6, 2);
    compositejob::AddPortraitDesigns(job);
    // A holder's field has no name: the one subject filed under an empty label answers it, with a
    // picture that nothing else on the page shows.
    compositejob::Subject& unnamed = job.subjects.at(CObjectID(u"4"));
    unnamed.labels.insert(CString());
    unnamed.image = u"img-unnamed";
    job.pictures[u"img-unnamed"] = 0x00FF00;
  }
  void TearDown() override { compositejob::InstallPlainRenderHooks(); }

  FieldsJob job;
};

TEST_F(CompositeHolderFill, WhatTheBlockHoldersFieldsAskIsRecordedByThePage) {
  auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
  ASSERT_TRUE(page->GetImage(0));
  std::set<CString> images;
  page->GetImageIDs(images);
  EXPECT_EQ(images.count(u"img-unnamed"), 1u);
  // Each subject's block holder asked once, with that subject's source before the page's.
  EXPECT_EQ(std::count(job.searches.begin(), job.searches.end(), CString(u"label: ")), 6);
}

}  // namespace
