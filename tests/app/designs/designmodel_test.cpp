/*
 * Checks the design model without saving or opening a design file. CreateDesignTemplate turns a
 * kind number into an object whose fixed answers are compared with a table, and such an object is
 * also used as a framework document. Default sizes are followed from profile text through
 * LoadDefaultDesignSizes to GetDefaultDesignSize and out again through SaveDefaultDesignSizes;
 * these settings outlive a test, so the DefaultSizes fixture clears them on both sides. The
 * remaining tests parse size texts and read the text objects kept as named values of an image.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <typeinfo>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/myexception.h"
#include "designs/design.h"
#include "designs/designcompoundlayout.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace designmodel_test {

using yvoImage::Inch;
using yvoImage::Millimetre;

// The table has one row per kind that can be created; 3, 14 and -1 give null. A kind whose answers
// change needs its row changed too.
TEST(DesignModel, KindsAndTheirAnswers) {
  const struct {
    int kind;
    int barcodes, traitB;
    bool plate, page, holes, orientation, preview, customer;
  } table[] = {
      {0, 0, 1, false, true, true, false, true, true},
      {1, 1, 0, true, false, true, true, false, false},
      {2, 0, 0, true, false, true, true, false, false},
      {4, 0, 0, false, true, true, true, false, false},
      {5, 0, 0, false, true, true, true, false, false},
      {6, 1, 0, true, false, true, false, false, false},
      {7, 1, 0, true, false, true, false, false, false},
      {8, 0, 1, false, true, true, false, false, false},
      {9, 0, 1, false, true, false, false, false, false},
      {10, 0, 0, false, true, false, false, false, false},
      {11, 0, 1, false, true, true, false, false, false},
      {12, 0, 1, false, true, true, false, false, false},
      {13, 1, 0, false, false, true, false, false, false},
  };
  for (const auto& c : table) {
    auto design = CreateDesignTemplate(c.kind);
    ASSERT_TRUE(design) << c.kind;
    EXPECT_EQ(design->GetType(), c.kind);
    EXPECT_EQ(design->RefusesBarcodes(), c.barcodes) << c.kind;
    EXPECT_EQ(design->IsTraitB(), c.traitB) << c.kind;
    EXPECT_EQ(design->IsPlate(), c.plate) << c.kind;
    EXPECT_EQ(design->IsPageLayout(), c.page) << c.kind;
    EXPECT_EQ(design->CanHoldHoles(), c.holes) << c.kind;
    EXPECT_EQ(design->SupportsOrientationVersions(), c.orientation) << c.kind;
    EXPECT_EQ(design->SupportsPreviewVersion(), c.preview) << c.kind;
    EXPECT_EQ(design->SupportsCustomerVersion(), c.customer) << c.kind;
    EXPECT_FALSE(design->IsTraitG());
    EXPECT_FALSE(design->IsOpen());
    EXPECT_TRUE(design->IsTemplate());
  }
  EXPECT_EQ(CreateDesignTemplate(3), nullptr);
  EXPECT_EQ(CreateDesignTemplate(14), nullptr);
  EXPECT_EQ(CreateDesignTemplate(-1), nullptr);
  EXPECT_EQ(typeid(*CreateDesignTemplate(10)), typeid(CDesignSheetLayout));
  // Built directly, this class reports the kind PackLayout but no preview version, so GetType
  // alone does not settle what a design supports.
  CDesignCompoundLayout compound;
  EXPECT_EQ(compound.GetType(), PackLayout);
  EXPECT_FALSE(compound.SupportsPreviewVersion());
  EXPECT_THROW(compound.GetHorizontalImageEx(false), _com_error);
}

// The framework sees a template as a document; both views share the template's modified flag.
TEST(DesignModel, TheTemplateIsADocumentWithOneModifiedFlag) {
  auto design = CreateDesignTemplate(SubjectStrip);
  CDocument* document = design.get();
  EXPECT_FALSE(document->IsModified());
  CCutMarks marks = design->GetCutMarks();
  marks.marks.push_back({2.5, true, false});
  design->SetCutMarks(marks);
  EXPECT_TRUE(document->IsModified());
  document->SetModifiedFlag(FALSE);
  EXPECT_FALSE(design->IsModified());
  document->SetModifiedFlag();
  // Asking through a const reference makes sure that the const form of IsModified sees the flag
  // set through the document.
  EXPECT_TRUE(static_cast<const CDesignTemplate&>(*design).IsModified());

  // The title is what follows the last separator, backslash and slash alike.
  document->SetPathName(u"C:\\Designs\\Strip.sst");
  EXPECT_EQ(std::u16string(document->GetTitle().GetString()), u"Strip.sst");
  document->SetPathName(u"/designs/Folder.fht");
  EXPECT_EQ(std::u16string(document->GetTitle().GetString()), u"Folder.fht");
}

class DefaultSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    profile.SetRegistryKey(u"Velmora Design Tests");
    ClearDefaultDesignSizes();
  }
  void TearDown() override {
    ClearDefaultDesignSizes();
    SetDesignMetricSource(nullptr);
    // A null entry name removes the whole Design section, so sizes written by one test do not
    // reach the next.
    profile.WriteProfileString(u"Design", nullptr, nullptr);
  }
  CWinAppProfile profile;
};

TEST_F(DefaultSizes, ProfileEntries) {
  // An entry is units, width and height, with 3 for inches and 4 for millimetres. One that lacks a
  // part or has units that do not fit falls back to 8 by 2 inches; a leading blank and trailing
  // words do no harm.
  const struct {
    const char16_t* text;  // null: no entry
    TYvoSize expected;
  } cases[] = {
      {u"3 8.5 2.5", {Inch, 8.5, 2.5, 0}},
      {u"1 8.5 2.5", {Inch, 8, 2, 0}},  // Logical against an inch default
      {u"0 8.5 2.5", {Inch, 8, 2, 0}},
      {u"4 210", {Inch, 8, 2, 0}},
      {u"", {Inch, 8, 2, 0}},
      {nullptr, {Inch, 8, 2, 0}},
      {u" 4 210 297 extra", {Millimetre, 210, 297, 0}},
  };
  for (const auto& c : cases) {
    // A null text deletes the entry. The second case follows an accepted 8.5 by 2.5 and expects 8
    // by 2, so loading must go back to the default and not keep the size from the pass before.
    profile.WriteProfileString(u"Design", u"Size8", c.text);
    LoadDefaultDesignSizes(&profile);
    const TYvoSize size = GetDefaultDesignSize(SubjectStrip);
    // With no metric source the answer is in inches: 210 by 297 millimetres comes back as 210 /
    // 25.4, about 8.27, by 297 / 25.4, about 11.69.
    const TYvoSize inInches{Inch, yvoImage::ConvertFrameUnits(c.expected.width, c.expected.units, Inch),
                            yvoImage::ConvertFrameUnits(c.expected.height, c.expected.units, Inch), 0};
    EXPECT_EQ(size.units, Inch);
    EXPECT_DOUBLE_EQ(size.width, inInches.width) << (c.text ? std::string(c.text, c.text + 3) : "none");
    EXPECT_DOUBLE_EQ(size.height, inInches.height);
  }
}

TEST_F(DefaultSizes, MetricAndUnsetKinds) {
  LoadDefaultDesignSizes(&profile);
  SetDesignMetricSource([] { return true; });
  const TYvoSize strip = GetDefaultDesignSize(SubjectStrip);
  EXPECT_EQ(strip.units, Millimetre);
  // The default of 8 by 2 inches is converted: 8 * 25.4 is 203.2 and 2 * 25.4 is 50.8.
  EXPECT_DOUBLE_EQ(strip.width, 203.2);
  EXPECT_DOUBLE_EQ(strip.height, 50.8);
  const TYvoSize unset = GetDefaultDesignSize(Group);
  EXPECT_EQ(unset.units, Millimetre);
  EXPECT_EQ(unset.width, 0);
  SetDefaultDesignSize(CompositePage, {yvoImage::Logical, 3, 4, 0});
  EXPECT_EQ(GetDefaultDesignSize(CompositePage).units, yvoImage::Logical);
  // Sizes are saved as they are held, not as they are answered: the strip stays 3 8 2, in inches,
  // while the metric source is on.
  SaveDefaultDesignSizes(&profile);
  EXPECT_EQ(std::u16string(profile.GetProfileString(u"Design", u"Size4").GetString()), u"0 0 0");
  EXPECT_EQ(std::u16string(profile.GetProfileString(u"Design", u"Size8").GetString()), u"3 8 2");
  EXPECT_EQ(std::u16string(profile.GetProfileString(u"Design", u"Size5").GetString()), u"1 3 4");
}

TEST(DesignModel, ParseDesignSizeText) {
  // The 77 is a marker: empty text must leave number alone, whereas the last text below, which has
  // no third part, sets it to 0.
  int32_t number = 77;
  TYvoSize size = ParseDesignSizeText(u"", number);
  EXPECT_EQ(size.units, yvoImage::Relative);
  EXPECT_EQ(size.width, 1.0);
  EXPECT_EQ(number, 77);
  // Width and height are given in hundredths of a millimetre, so 21000 becomes 210.
  size = ParseDesignSizeText(u"21000:29700:3", number);
  EXPECT_EQ(size.units, Millimetre);
  EXPECT_DOUBLE_EQ(size.width, 210);
  EXPECT_DOUBLE_EQ(size.height, 297);
  EXPECT_EQ(number, 3);
  // Reading skips the blank and stops at the x, so 1050 gives 10.5; abc has no digits and gives 0.
  size = ParseDesignSizeText(u" 1050x:abc", number);
  EXPECT_DOUBLE_EQ(size.width, 10.5);
  EXPECT_EQ(size.height, 0);
  EXPECT_EQ(number, 0);
}

TEST(DesignModel, TextObjectsOfADesignImage) {
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  // The caller owns the BSTR from GetText and must free it; a null one counts as empty text.
  auto text = [](yvoImage::ITextObject* object) {
    BSTR b = nullptr;
    EXPECT_EQ(S_OK, object->GetText(&b));
    std::u16string s(b ? b : u"");
    SysFreeString(b);
    return s;
  };
  CComPtr<yvoImage::IImage> image;
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL,
                                   uuidof<yvoImage::IImage>(), reinterpret_cast<void**>(&image)));
  // The new image has had no named values set here, so these are the built-in texts.
  EXPECT_EQ(text(GetFeaturedTextObject(image)), u"[@name|, ]");
  EXPECT_EQ(text(GetUnfeaturedTextObject(image)), u"Unfeatured: [@name|, ].");
  yvoImage::TextFontRecord font;
  ASSERT_EQ(S_OK, CreateTextObject(u"x")->GetFont(&font));
  EXPECT_EQ(font.height, 256);
  EXPECT_EQ(std::u16string(font.faceName), u"Times New Roman");

  // A stored text object: its persisted form kept as the bytes of a text value.
  CComPtr<yvoImage::ITextObject> stored = CreateTextObject(u"[@first] [@last]");
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  CComPtr<IPersistStream> persist;
  ASSERT_EQ(S_OK, stored.QueryInterface(&persist));
  ASSERT_EQ(S_OK, OleSaveToStream(persist, stream));
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
  // Saving left the position at the end of the stream; without the seek, Read would deliver
  // nothing.
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  stream->Read(bytes.data(), ULONG(bytes.size()), &got);
  _variant_t value;
  value.vt = VT_BSTR;
  // The byte-length form copies the raw bytes, zeros included, and keeps their exact count. The
  // variant owns the string and frees it.
  value.bstrVal = SysAllocStringByteLen(bytes.data(), UINT(bytes.size()));
  ASSERT_EQ(S_OK, image->SetNamedValue(_bstr_t(u"featured-text"), value));
  EXPECT_EQ(text(GetFeaturedTextObject(image)), u"[@first] [@last]");
  ASSERT_EQ(S_OK, image->SetNamedValue(_bstr_t(u"unfeatured-text"), _variant_t(5L)));
  EXPECT_EQ(text(GetUnfeaturedTextObject(image)), u"");  // another type: a fresh, empty object
  EXPECT_THROW(GetFeaturedTextObject(nullptr), _com_error);
}

}  // namespace designmodel_test
