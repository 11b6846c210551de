// A small fixed job for page tests: images with masks, backgrounds, crops and views, one whose
// bitmap file is missing and one whose file cannot be opened, a folder and a subject with details.
// Every picture load is counted.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "com/atlbase.h"
#include "com/comdef.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "imaging/holderfaces.h"
#include "imaging/raster.h"
#include "pages/pagedocument.h"

namespace pagetest {

// A width or height of zero or less gives a raster on which Create was never called. EXPECT does
// not leave the function, so after a failed CoCreateInstance the caller gets a null pointer.
inline CComPtr<yvoImage::IRaster> MakeRaster(LONG width, LONG height) {
  CComPtr<yvoImage::IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                   reinterpret_cast<void**>(&raster)));
  if (raster && width > 0 && height > 0) {
    EXPECT_EQ(S_OK, raster->Create(width, height, 24, 0));
  }
  return raster;
}

// A raster that cannot save itself into a stream.
class CRasterWithoutPersist : public yvoImage::CRaster {
 public:
  BEGIN_COM_MAP(CRasterWithoutPersist)
  COM_INTERFACE_ENTRY2(IUnknown, yvoImage::IRasterEx)
  COM_INTERFACE_ENTRY2(yvoImage::IRaster, yvoImage::IRasterEx)
  COM_INTERFACE_ENTRY(yvoImage::IRasterEx)
  END_COM_MAP()
};

// The defaults describe an image that opens and has renditions but no mask or background. Tests
// change single fields to reach the other paths.
struct FakeImage {
  CString name;  // file name in prompts
  int32_t type = 1;
  int32_t match = 2;
  bool reference = false;
  CString referenceText;
  CString background;  // switched-on background id
  bool mask = false;
  std::map<CString, CCropScale> views;  // "" the default view
  CPageImageRecord record;
  int32_t recordValue = 0;
  CColorCorrect corrections;
  CPageChromaKey chroma;
  CDetailValues details;
  // Checked before persistable, so an image with both set raises the failure.
  HRESULT openFailure = S_OK;  // raised by OpenImage
  // When false, both rendition getters return null, yet still count the call.
  bool renditions = true;      // the processed-image cache has it
  // Looked at by OpenImage alone; the rendition getters return an ordinary raster either way.
  bool persistable = true;
  LONG width = 40;
  LONG height = 30;
};

// The getters read the public maps and fields at the time of the call, so a test can change the
// job between two calls. The counters rise before a call can fail or return null: they count
// requests, not successes.
class FakePageDocument : public CPageDocument {
 public:
  FakePageDocument() {
    FakeImage plain;
    plain.name = u"plain.jpg";
    plain.views[u""] = CCropScale();
    // The fields hold different values, so code that mixes up two of them, such as CropX and
    // CropY, gives a visibly different result.
    CCropScale close;
    close.CropX = 0.25;
    close.CropY = -0.5;
    close.Scale = 1.5;
    close.Flag = true;
    close.Value1 = 7;
    close.Value2 = 9;
    plain.views[u"Close"] = close;
    images[u"IMG1"] = plain;

    // Copied from plain, so it has the same size and the same two views, default and Close; only
    // what is set below differs.
    FakeImage keyed = plain;
    keyed.name = u"keyed.jpg";
    keyed.background = u"BG1";
    keyed.mask = true;
    keyed.type = 3;
    keyed.reference = true;
    keyed.referenceText = u"\\\\server\\photos\\keyed.jpg";
    images[u"IMG2"] = keyed;

    FakeImage missing = plain;
    missing.name = u"missing.jpg";
    // Only OpenImage raises this. The name, views and renditions of the image still answer as for
    // IMG1.
    missing.openFailure = E_CANNOT_FIND_IMAGE_FILE;
    images[u"MISSING"] = missing;

    FakeImage broken = plain;
    broken.name = u"broken.jpg";
    broken.openFailure = E_CANNOT_OPEN_IMAGE_FILE;
    images[u"BROKEN"] = broken;

    backgrounds[u"BG1"] = u"blue.jpg";
    backgrounds[u"BG2"] = u"green.jpg";

    CDetailField name;
    name.ID = u"1";
    name.Name = u"Class";
    folderFields.Add(name);
    CDetailField teacher;
    teacher.ID = u"2";
    teacher.Name = u"Teacher";
    folderFields.Add(teacher);
    folderDetails.SetValue(u"1", _variant_t(u"4b"));
    folderDetails.SetValue(u"2", _variant_t(LONG(12)));
    // The field with id 1 is in both the folder's and the subject's set, but its value is 4b for
    // the folder and Ann for the subject, so an answer shows whose details were read.
    subjectFields.Add(name);
    subjectDetails.SetValue(u"1", _variant_t(u"Ann"));
  }

  // Uses at(), which throws std::out_of_range for an unknown id instead of adding an image. Ask
  // IsValidImage first when the id may be unknown.
  FakeImage& Image(const CString& id) { return images.at(id); }

  bool IsValidImage(const CString& image) override { return images.count(image) != 0; }
  CString GetImageName(const CString& image) override { return Image(image).name; }
  int32_t GetImageType(const CString& image) override { return Image(image).type; }
  int32_t GetImageMatchKind(const CString& image) override { return Image(image).match; }
  bool IsImageReference(const CString& image) override { return Image(image).reference; }
  CString GetImageReference(const CString& image) override { return Image(image).referenceText; }
  CComPtr<yvoImage::IRaster> OpenImage(const CString& image) override {
    ++opens;
    const FakeImage& i = Image(image);
    if (FAILED(i.openFailure)) throw CMyException(i.openFailure, "open", __FILE__, __LINE__);
    if (!i.persistable) {
      velmora::com::CComObject<CRasterWithoutPersist>* raster = nullptr;
      velmora::com::CComObject<CRasterWithoutPersist>::CreateInstance(&raster);
      // The cast goes through IRasterEx, the interface that the class's COM map also uses for
      // IUnknown and IRaster.
      CComPtr<yvoImage::IRaster> held(static_cast<yvoImage::IRasterEx*>(raster));
      held->Create(i.width, i.height, 24, 0);
      return held;
    }
    return MakeRaster(i.width, i.height);
  }
  // Counted per code and apart from the cached getter below, so a test can tell which of the two
  // paths was taken.
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int code) override {
    ++renditions[code];
    return Image(image).renditions ? MakeRaster(Image(image).width, Image(image).height) : nullptr;
  }
  CComPtr<yvoImage::IRaster> GetCachedImageRendition(const CString& image, int code) override {
    ++cachedRenditions[code];
    return Image(image).renditions ? MakeRaster(Image(image).width, Image(image).height) : nullptr;
  }
  // The mask is 4 by 4 whatever the size of the image. The explicit CComPtr<IUnknown> lets the
  // conditional take nullptr as its other branch.
  CComPtr<IUnknown> GetImageMask(const CString& image, bool) override {
    ++masks;
    return Image(image).mask ? CComPtr<IUnknown>(MakeRaster(4, 4)) : nullptr;
  }
  CString GetImageBackground(const CString& image) override { return Image(image).background; }
  // An unknown view gives a default CCropScale, not an error: for IMG1, Close has Scale 1.5, while
  // a view not in the map gets the default. An unknown image still throws.
  CCropScale GetImageCropScale(const CString& image, const CString& view) override {
    const auto& views = Image(image).views;
    auto it = views.find(view);
    return it == views.end() ? CCropScale() : it->second;
  }
  CPageImageRecord GetImageRecord(const CString& image) override { return Image(image).record; }
  int32_t GetImageRecordValue(const CString& image) override { return Image(image).recordValue; }
  CColorCorrect GetImageCorrections(const CString& image) override { return Image(image).corrections; }
  CPageChromaKey GetImageChromaKey(const CString& image) override { return Image(image).chroma; }

  // Ignores backgroundMissing; only an id that is not in backgrounds gives null.
  CComPtr<IUnknown> GetBackgroundImage(const CString& background, int) override {
    ++backgroundImages;
    if (!backgrounds.count(background)) return nullptr;
    return CComPtr<IUnknown>(MakeRaster(8, 8));
  }
  CComPtr<IUnknown> GetBackgroundBitmap(const CString& background, OnError& onError) override {
    ++backgroundBitmaps;
    if (!backgrounds.count(background)) return nullptr;
    // Asks at most once per call. A refused retry returns null; an accepted one goes on to the
    // raster although backgroundMissing stays true, as if the file had turned up.
    if (backgroundMissing &&
        !onError.AskRetry(u"Cannot access background image file " + backgrounds[background]))
      return nullptr;
    return CComPtr<IUnknown>(MakeRaster(8, 8));
  }

  // Only the validity checks look at the id. The name and detail getters for folders and subjects
  // answer the same for every id.
  bool IsValidFolder(const CString& folder) override { return folder == u"F1"; }
  CString GetFolderName(const CString&) override { return u"Year 4"; }
  bool IsValidItem(const CString& subject) override { return subject == u"S1"; }
  const CDetailFields& GetFolderFieldSet() override { return folderFields; }
  const CDetailFields& GetSubjectFieldSet() override { return subjectFields; }
  const CDetailFields& GetImageFieldSet() override { return imageFields; }
  CDetailValues GetFolderDetails(const CString&) override { return folderDetails; }
  CDetailValues GetItemDetails(const CString&) override { return subjectDetails; }
  CDetailValues GetImageDetails(const CString& image) override { return Image(image).details; }
  CDesignSets* GetDesignSets() override { return nullptr; }

  // Sums opens and both kinds of rendition over all codes; masks and backgrounds are left out. One
  // open, two renditions with code 1 and one cached rendition give 4.
  int PictureLoads() const {
    int total = opens;
    for (const auto& [code, n] : renditions) total += n;
    for (const auto& [code, n] : cachedRenditions) total += n;
    return total;
  }

  std::map<CString, FakeImage> images;
  std::map<CString, CString> backgrounds;
  bool backgroundMissing = false;
  CDetailFields folderFields, subjectFields, imageFields;
  CDetailValues folderDetails, subjectDetails;
  int opens = 0;
  std::map<int, int> renditions;
  std::map<int, int> cachedRenditions;
  int masks = 0;
  int backgroundImages = 0;
  int backgroundBitmaps = 0;
};

// Answers message boxes from a list (then with the last answer) and records what they showed.
class ScriptedDialogs : public afx::DialogHook {
 public:
  // Installs itself at once and keeps the hook it replaced for the destructor to restore. Nested
  // instances must therefore end in reverse order of their creation.
  explicit ScriptedDialogs(std::deque<int> answers) : m_answers(std::move(answers)) {
    m_previous = afx::SetDialogHook(this);
  }
  ~ScriptedDialogs() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT type) override {
    texts.push_back(text);
    types.push_back(type);
    // With no answers at all, each box returns IDIGNORE.
    if (m_answers.empty()) return IDIGNORE;
    const int answer = m_answers.front();
    // The last answer is never removed: from the list IDRETRY, IDCANCEL the first box gets IDRETRY
    // and all later ones IDCANCEL.
    if (m_answers.size() > 1) m_answers.pop_front();
    return answer;
  }
  // Acts as if no folder was chosen, and records nothing.
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }

  std::vector<std::u16string> texts;
  std::vector<UINT> types;

 private:
  std::deque<int> m_answers;
  afx::DialogHook* m_previous;
};

// MD5 over bytes built by hand.
inline std::array<BYTE, 16> Md5Of(const std::string& bytes) {
  std::array<BYTE, 16> digest{};
  // The length comes from size(), since the hand-made input contains zero bytes that would end a C
  // string early.
  MD5Digest(digest.data(), bytes.data(), bytes.size());
  return digest;
}

// Builders of hand-made digest input.
inline std::string Narrow(const char* text) { return std::string(text) + '\0'; }
// Writes the low byte of each unit first and, unlike Narrow, adds no terminator: "A" becomes 41 00
// in hex.
inline std::string Wide(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}
inline std::string Int32(int32_t value) {
  std::string out;
  // The cast to unsigned makes the shifts well defined for negative values too. The low byte comes
  // first: 258 gives 02 01 00 00, and -1 gives four FF bytes.
  for (int i = 0; i < 4; ++i) out += char((uint32_t(value) >> (8 * i)) & 0xFF);
  return out;
}
inline std::string Real(double value) {
  std::string out(8, '\0');
  // Copies the double's bytes in the machine's own order, whereas Int32 fixes the order itself.
  std::memcpy(out.data(), &value, 8);
  return out;
}

// The holder's own identity where the engine offers it (its content key also covers the
// background, mask and filters); else the content key.
inline std::array<BYTE, 16> IdentityOf(yvoImage::IImage* image) {
  std::array<BYTE, 16> key{};
  CComPtr<yvoImage::IHolderIdentity> holder;
  // A failed query is an expected case and selects the content key; only a failure of the chosen
  // getter is reported.
  if (SUCCEEDED(image->QueryInterface(yvoImage::IID_IHolderIdentity, (void**)&holder)))
    EXPECT_EQ(S_OK, holder->GetIdentity(key.data()));
  else
    EXPECT_EQ(S_OK, image->GetContentKey(key.data()));
  return key;
}

inline _variant_t NamedValue(yvoImage::IImage* image, const char16_t* name) {
  _variant_t value;
  // A failure is recorded but does not stop the test here, so the caller still receives the
  // variant, which starts out empty.
  EXPECT_EQ(S_OK, image->GetNamedValue(_bstr_t(name), &value));
  return value;
}

}  // namespace pagetest
