// The round trip of a job file: every value set here comes back after save, close and reopen,
// read through the back end. One row per record and field; a row that fails names both.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "document/documentvoj.h"
#include "document/images/documentimagesvoj.h"
#include "document/thedocument.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

// The std::string takes its own copy of the characters, because the temporary CStringA is gone
// once the return expression ends.
std::string Text(const CString& s) { return std::string(CStringA(s).GetString()); }

// Puts a semicolon after each tag, the last one too, so the set a, b reads "a;b;" and an empty set
// gives an empty string. The text follows the order in which the set is walked.
std::string Tags(const CTagSet& tags) {
  std::string all;
  for (const CString& tag : tags) all += Text(tag) + ";";
  return all;
}

// The ids of the records the cases write to and read from.
struct Job {
  // Filled once before the writes and used again on the reopened document, so the ids themselves
  // must survive the file too.
  CObjectID folder, subject, family, set, image;
};

// Both functions get the back end as an argument, so the same row runs against the one that wrote
// the file and the one that reopened it. Whatever the field's type, read turns it into text, which
// lets a single comparison serve the whole table.
struct Case {
  const char* record;
  const char* field;
  std::function<void(CTheDocumentVOJ&, const Job&)> write;
  std::function<std::string(CTheDocumentVOJ&, const Job&)> read;
  std::string expected;
};

// Looked up anew on each call, so a row that runs on the reopened back end gets that back end's
// images and not those of the first.
CDocumentImagesVOJ& Images(CTheDocumentVOJ& job) { return CDocumentImagesVOJ::Of(job); }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"folder", "name", [](CTheDocumentVOJ& j, const Job& r) { j.RenameFolder(r.folder, u"Room 9"); },
       [](CTheDocumentVOJ& j, const Job& r) { return Text(j.GetFolderName(r.folder)); }, "Room 9"},
      {"folder", "tags",
       [](CTheDocumentVOJ& j, const Job& r) {
         j.SetFolderTags(r.folder, {u"a", u"b"});
       },
       [](CTheDocumentVOJ& j, const Job& r) { return Tags(j.GetFolderTags(r.folder)); }, "a;b;"},
      {"subject", "label", [](CTheDocumentVOJ& j, const Job& r) { j.SetItemLabels(r.subject, u"Ann Lee"); },
       [](CTheDocumentVOJ& j, const Job& r) { return Text(j.GetItemName(r.subject)); }, "Ann Lee"},
      {"subject", "key", [](CTheDocumentVOJ& j, const Job& r) { j.SetItemKeyText(r.subject, u"K1234567"); },
       [](CTheDocumentVOJ& j, const Job& r) { return Text(j.GetItemKey(r.subject)); }, "K1234567"},
      {"subject", "home folder",
       [](CTheDocumentVOJ& j, const Job& r) { j.SetItemFolder(r.subject, r.folder); },
       [](CTheDocumentVOJ& j, const Job& r) {
         // The comparison gives a bool, which to_string prints as a number: "1" when the subject's
         // folder is the one set, "0" otherwise.
         return std::to_string(j.GetItemFolder(r.subject) == r.folder);
       },
       "1"},
      {"family", "label", [](CTheDocumentVOJ& j, const Job& r) { j.SetFamilyLabels(r.family, u"Smiths"); },
       [](CTheDocumentVOJ& j, const Job& r) { return Text(j.GetFamilyRecord(r.family).Label); }, "Smiths"},
      {"family", "tags", [](CTheDocumentVOJ& j, const Job& r) { j.SetFamilyTags(r.family, {u"x"}); },
       [](CTheDocumentVOJ& j, const Job& r) { return Tags(j.GetFamilyTags(r.family)); }, "x;"},
      {"family", "member", [](CTheDocumentVOJ& j, const Job& r) { j.AddFamilyMember(r.family, r.subject); },
       [](CTheDocumentVOJ& j, const Job& r) { return std::to_string(j.GetFamilyMembers(r.family).size()); },
       "1"},
      {"family set", "name", [](CTheDocumentVOJ& j, const Job& r) { j.RenameFamilySet(r.set, u"Siblings"); },
       [](CTheDocumentVOJ& j, const Job& r) { return Text(j.GetFamilySetName(r.set)); }, "Siblings"},
      {"image", "crop",
       [](CTheDocumentVOJ& j, const Job& r) {
         // The three values are exact in binary, so they print without rounding noise, and they
         // differ from each other, so swapped fields would show.
         Images(j).SetImageCropScale(r.image, CCropScale(0.25, -0.5, 1.5), {});
       },
       [](CTheDocumentVOJ& j, const Job& r) {
         const CCropScale cs = Images(j).GetRecord(r.image).CropScale;
         return std::to_string(cs.CropX) + " " + std::to_string(cs.CropY) + " " + std::to_string(cs.Scale);
       },
       "0.250000 -0.500000 1.500000"},
      {"image", "colour correction",
       [](CTheDocumentVOJ& j, const Job& r) {
         Images(j).SetImageColorCorrect(r.image, CColorCorrect(1, 2, 3, 4, 5, 6));
       },
       [](CTheDocumentVOJ& j, const Job& r) {
         const CColorCorrect c = Images(j).GetRecord(r.image).ColorCorrect;
         // Each field gets a decimal digit of its own: 1 + 20 + 300 + 4000 + 50000 + 600000 =
         // 654321. A lost or swapped field changes the digit at its place.
         return std::to_string(c.red + 10 * c.green + 100 * c.blue + 1000 * c.intensity + 10000 * c.contrast +
                               100000 * c.saturation);
       },
       "654321"},
      {"image", "tagged and preference",
       [](CTheDocumentVOJ& j, const Job& r) {
         Images(j).SetImageTagged(r.image, true);
         Images(j).SetImagePreference(r.image, 3);
       },
       [](CTheDocumentVOJ& j, const Job& r) {
         // Two answers side by side: "01" would mean the tag was lost, "10" the preference.
         return std::to_string(Images(j).GetImageTagged(r.image)) +
                std::to_string(Images(j).IsImagePreference(r.image, 3));
       },
       "11"},
      {"image", "background",
       [](CTheDocumentVOJ& j, const Job& r) { Images(j).SetImageBackground(r.image, u"BG"); },
       [](CTheDocumentVOJ& j, const Job& r) { return Text(j.GetImageBackground(r.image)); }, "BG"},
      {"job", "kept image numbers",
       [](CTheDocumentVOJ& j, const Job&) { Images(j).KeepIndividualImageNumbers = true; },
       [](CTheDocumentVOJ& j, const Job&) {
         return std::to_string(Images(j).KeepsImageNumbers(kIndividualImages));
       },
       "1"},
  };
  return cases;
}

TEST(JobFileRoundTrip, EveryValueComesBackAfterSaveAndReopen) {
  // The classes have to be registered before CoCreateInstance is asked for a raster further down.
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  CDocumentImagesVOJ::Register();
  // Chosen before the first profile write, so that the setting below lands under the tests' own
  // key.
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  // Declared before the document and its back ends, so it is destroyed after them and the
  // directory outlives their use of the job file.
  velmora::test::TempDir dir;
  const CString file((dir / "roundtrip.voj").u16string().c_str());
  CTheDocument document(0);
  auto impl = std::make_shared<CTheDocumentVOJ>(&document);
  document.SetImpl(impl);
  ASSERT_TRUE(impl->NewDocument(file.GetString(), 0, {}, true));

  Job ids;
  ids.folder = impl->AddFolderWithDetails(CString(), u"F", CDetailValues());
  ids.subject = impl->AddItemWithDetails(CString(), u"S", CDetailValues());
  // The set comes before the family, which needs its id.
  ids.set = impl->AddFamilySetNamed(u"Set");
  ids.family = impl->AddFamilyWithDetails(ids.set, CString(), u"Fam", CDetailValues());
  CImageFileSource source;
  CComPtr<yvoImage::IRaster> raster;
  CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                   reinterpret_cast<void**>(&raster));
  QImage pixels(4, 3, QImage::Format_RGB32);
  pixels.fill(Qt::gray);
  yvoImage::CRaster::FromInterface(raster)->SetPixels(pixels);
  source.raster = raster;
  source.fileName = u"a.jpg";
  ids.image = Images(*impl).ImportImage(kIndividualImages, -1, source, 0, IcmSettings());

  // All values are written before the first is read, so a write that disturbs another row's field
  // is noticed as well.
  for (const Case& c : Cases()) c.write(*impl, ids);
  // Stops at the first wrong value: after a setter that failed in memory, the comparison after
  // reopening would say nothing about the file.
  for (const Case& c : Cases())
    ASSERT_EQ(c.read(*impl, ids), c.expected) << c.record << " " << c.field << " as set";
  ASSERT_TRUE(impl->SaveDocument());
  ASSERT_TRUE(impl->CloseDocument());

  // A fresh back end takes over, so nothing the first one still holds in memory can answer the
  // reads below; the values have to come from the file.
  auto reopened = std::make_shared<CTheDocumentVOJ>(&document);
  document.SetImpl(reopened);
  ASSERT_TRUE(reopened->OpenDocument(file, 0));
  // EXPECT rather than ASSERT here, so one run lists every field that was lost.
  for (const Case& c : Cases())
    EXPECT_EQ(c.read(*reopened, ids), c.expected) << c.record << " " << c.field << " after reopening";
  reopened->SetModified(false);
  reopened->CloseDocument();
}

}  // namespace
