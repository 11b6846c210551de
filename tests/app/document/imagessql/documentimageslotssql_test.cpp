// The document's image operations on a real database job: each reached through CTheDocument,
// and each change read back from the job database on a second connection.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document/cropscale.h"
#include "document/documentvoj.h"
#include "imagessqlfixture.h"

namespace {

using DocImageSlotsSqlTest = ImagesSqlTest;

// Quotes an identifier for SQL text without escaping it, so it suits identifiers that contain no
// quotes.
std::string Id(const CString& id) { return "'" + CStringToUtf8(id) + "'"; }

TEST_F(DocImageSlotsSqlTest, ListsKeysAndLookupsAnswerFromTheJob) {
  // Image keys are unique over every job of the database.
  const CString keyA = MakeRandomCode(), keyB = MakeRandomCode();
  // Two images of type -2 and one of type -1 show that counts and lists keep the types apart,
  // while GetAllImages returns both, here with the -2 images first.
  const CObjectID a = AddImage("Type,Number,ImageKey", "-2,1,'" + CStringToUtf8(keyA) + "'");
  const CObjectID b = AddImage("Type,Number,ImageKey", "-2,2,'" + CStringToUtf8(keyB) + "'");
  const CObjectID g = AddImage("Type,Number", "-1,1");
  EXPECT_EQ(document->GetImageCount(-2), 2);
  EXPECT_EQ(document->GetAllImages(), (CIdList{a, b, g}));
  EXPECT_EQ(document->GetImagesOfType(-1), CIdList{g});
  EXPECT_TRUE(document->IsValidImage(a));
  EXPECT_FALSE(document->IsValidImage(u"999999999"));
  EXPECT_EQ(document->GetImageKey(b), keyB);
  // An image that already has a key keeps it; EnsureImageKey hands back the same one.
  EXPECT_EQ(document->EnsureImageKey(b), keyB);
  EXPECT_EQ(document->FindImageByKey(keyB), b);
  EXPECT_TRUE(document->GetImageFolder(a).IsEmpty()) << "only the job file files images in folders";
  EXPECT_EQ(document->GetObjectString(CTypedObjectID(OBJECT_KIND_IMAGE, a)), document->GetImageLabel(a));

  // SetImageKey takes no key but makes one and returns it. Comparing the row with the returned
  // value shows that the document and the database agree on it.
  const CString renewed = document->SetImageKey(a);
  EXPECT_NE(renewed, keyA);
  EXPECT_EQ(Probe("SELECT ImageKey FROM Images WHERE ImageID=" + Id(a)), CStringToUtf8(renewed));
}

// One change and the place where it must show: `change` runs on a fresh image, then `column` of
// its row is read as text and must equal `stored`.
struct SqlWriteCase {
  const char* name;
  std::function<void(CTheDocument&, const CObjectID&)> change;
  // Pasted into the SELECT as it stands, so it has to be a valid column name or expression.
  std::string column;
  std::string stored;
};

TEST_F(DocImageSlotsSqlTest, ChangesReachTheJobDatabase) {
  const std::vector<SqlWriteCase> cases = {
      {"off", [](CTheDocument& d, const CObjectID& i) { d.SetImageOff(i, true); }, "IsOff", "1"},
      {"tagged", [](CTheDocument& d, const CObjectID& i) { d.SetImageTagged(i, true); }, "IsTagged", "1"},
      {"in lab", [](CTheDocument& d, const CObjectID& i) { d.SetImageInLab(i, true); }, "IsInLab", "1"},
      {"preference 2", [](CTheDocument& d, const CObjectID& i) { d.SetImagePreference2(i); }, "Preference",
       "2"},
      {"mask on", [](CTheDocument& d, const CObjectID& i) { d.SetImageMaskOn(i, true); }, "MaskOn", "1"},
      {"background on", [](CTheDocument& d, const CObjectID& i) { d.SetImageBackgroundOn(i, true); },
       "BackgroundOn", "1"},
      {"rotation", [](CTheDocument& d, const CObjectID& i) { d.SetImageRotation(i, 40); }, "Rotate", "40"},
      {"rotate images", [](CTheDocument& d, const CObjectID& i) { d.RotateImages({i}, -90); }, "Rotate",
       "-90"},
      {"crop",
       [](CTheDocument& d, const CObjectID& i) { d.SetImageCropScale(i, CCropScale(0.1, 0.2, 1.5), u""); },
       "Scale", "1.5"},
      {"colour",
       [](CTheDocument& d, const CObjectID& i) {
         // Just the first argument differs from zero, so the 7 shows which column it lands in.
         d.SetImageColorCorrect(i, CColorCorrect(7, 0, 0, 0, 0, 0));
       },
       "CcRed", "7"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Every case has its own image, numbered from 1, so a value left by an earlier case cannot
    // satisfy a later one. Both rotation cases read the same column, and the turn by -90 is stored
    // with its sign, not as 270.
    const CObjectID image = AddImage("Type,Number", "-2," + std::to_string(i + 1));
    cases[i].change(*document, image);
    // Adjustments are written by the deferred writer, one image per tick.
    while (Impl().HasPendingImageWrites()) Impl().FlushPendingImageWrite();
    // The loop above must finish first: this query runs on a second connection and would find the
    // old value while a write is still waiting.
    EXPECT_EQ(Probe("SELECT " + cases[i].column + " FROM Images WHERE ImageID=" + Id(image)),
              cases[i].stored);
  }
}

TEST_F(DocImageSlotsSqlTest, ViewsAndRemovalReachTheJobDatabase) {
  const CObjectID a = AddImage("Type,Number", "-2,1"), b = AddImage("Type,Number", "-2,2");
  const CObjectID view = document->AddImageView(u"Portrait");
  // Added as "Portrait" but found as "portrait", so the lookup does not depend on the capitals
  // used. The column read below keeps them, as "Square" shows.
  EXPECT_EQ(document->GetImageViews().at(u"portrait"), view);
  document->RenameImageView(view, u"Square");
  EXPECT_EQ(Probe("SELECT Code FROM ImageViewSets WHERE ImageViewID=" + Id(view)), "Square");
  document->RemoveImageView(view);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageViewSets WHERE ImageViewID=" + Id(view)), "0");

  document->RemoveImages({a, b});
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Images WHERE JobID=" + Job()), "0");
  // The document's own count must follow the deletion too, not just the table.
  EXPECT_EQ(document->GetImageCount(-2), 0);
}

TEST_F(DocImageSlotsSqlTest, DuplicatesPathsAndWhatTheJobDatabaseKeepsNone) {
  const CObjectID a = AddImage("Type,Number,Path,Filename,Name", "-2,1,'/shots','a.jpg','a'");
  EXPECT_EQ(document->FindImageByFilename(u"a.jpg", -2), CIdList{a});
  // A database job answers this with false and has no subject poses; callers must cope with both
  // answers.
  EXPECT_FALSE(document->KeepsImageNumbers(-2));
  EXPECT_TRUE(document->GetSubjectPoses().empty());
  // A document without content is enough as the source, because the copy is expected to return an
  // empty identifier anyway.
  CTheDocumentVOJ other(nullptr);
  EXPECT_TRUE(document->CopyImageFromJob(-1, other, u"x", false).IsEmpty()) << "the job database copies none";
  EXPECT_TRUE(document->SetImagePath(a, u"/elsewhere/b.jpg", nullptr));
  // A full path goes in, and its last part must arrive in the Filename column.
  EXPECT_EQ(Probe("SELECT Filename FROM Images WHERE ImageID=" + Id(a)), "b.jpg");
  const CString copy = document->DuplicateImage(a, false);
  // Stops the test here, since the check of the duplicate below needs a real identifier.
  ASSERT_FALSE(copy.IsEmpty());
  // The two rows are a and its duplicate, which also shows that the attempted copy from the other
  // job left no row behind.
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Images WHERE JobID=" + Job()), "2");
  EXPECT_TRUE(document->IsImageDuplicate(copy));
}

}  // namespace
