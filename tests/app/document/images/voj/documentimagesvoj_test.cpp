// Image records in a job file: properties, numbering, inserting, removing, poses and folder links.
#include <gtest/gtest.h>

#include "core/myexception.h"
#include "vojfixture.h"

using namespace vojtest;
using ::testing::ElementsAre;

namespace {

using ImageRecordsTest = VojImagesTest;

// Position 0 puts the new image in front, so the three matches move from 1, 2, 3 to 2, 3, 4. Going
// from the last down, 3 becomes 4 before 2 becomes 3, and no two share a number on the way.
TEST_F(ImageRecordsTest, ImportAtTheFrontRenumbersFromTheLastDownBeforeTheAddedEvent) {
  std::vector<CString> ids = Import(3);
  std::vector<CString> entries;
  for (const CMatchRecord& r : job->matchTable.GetEntries()) entries.push_back(r.ID);
  ASSERT_EQ(entries.size(), 3u);
  // Take() hands over the events logged so far and empties the log, so the next call returns only
  // what the import below caused.
  Take();
  CImageFileSource source;
  source.raster = Raster(2, 2, 0xFF0000);
  CString added = images->ImportImage(kIndividualImages, 0, source, 0, IcmSettings());
  std::vector<std::string> events = Take();
  // Has to be an ASSERT: with fewer than four events, begin() + 4 below would run past the end.
  ASSERT_GE(events.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(events.begin(), events.begin() + 4),
              ElementsAre("MatchChanged " + N(entries[2]), "MatchChanged " + N(entries[1]),
                          "MatchChanged " + N(entries[0]), "ImageAdded " + N(added) + " 1"));
  EXPECT_EQ(events.back(), "MatchImageAdded 1");
  EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(job->GetImageByNumber(1, kIndividualImages), added);
  EXPECT_EQ(job->GetImageByNumber(4, kIndividualImages), ids[2]);
  // The photographs slide along the matching sequence; a new entry takes the last one.
  EXPECT_THAT(MatchIndexes(), ElementsAre(1, 2, 3, 4));
  EXPECT_TRUE(job->IsModified());
}

TEST_F(ImageRecordsTest, ImportWithoutIdOrKeyMakesBoth) {
  CImageFileSource source;
  source.raster = Raster(2, 2, 0xFF0000);
  CString id = images->ImportImage(kIndividualImages, -1, source, 0, IcmSettings());
  const CImageRecord& r = images->GetRecord(id);
  // The lengths of generated ids and keys are pinned here: 22 characters for an id, 8 for a key.
  EXPECT_EQ(id.GetLength(), 22);
  EXPECT_EQ(r.Key.GetLength(), 8);
  EXPECT_EQ(r.Number, 1);
  // Compares the whole flags value, so a new record is in the lab and has no other flag set.
  EXPECT_EQ(r.Flags, CImageRecord::IsInLab);
}

TEST_F(ImageRecordsTest, RemovingImageTwoWithAndWithoutKeptNumbers) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    // Called by hand so that each pass starts from a new job. The framework's own SetUp before the
    // test and TearDown after it keep the calls in pairs.
    TearDown();
    SetUp();
    // Must follow SetUp, which makes the job anew, and must be set before the removal that reads
    // it.
    images->KeepIndividualImageNumbers = keep;
    std::vector<CString> ids = Import(4);
    const CString entry = job->GetImageMatch(ids[1]);
    Take();
    // The result tells whether the numbers were kept: true leaves the gap, false means the later
    // images moved up.
    EXPECT_EQ(images->RemoveImage(ids[1]), keep);
    // These six come in the same order with either setting. ImageRemoving comes first and
    // ImageRemoved last, both with the old number 2; the queue pages, the match entry and the
    // group links are cleared in between.
    std::vector<std::string> expected = {
        "ImageRemoving " + N(ids[1]) + " 2",  "RemoveQueuePage Q1/" + N(ids[1]),
        "RemoveQueuePage Q2/" + N(ids[1]),    "MatchRemoved " + N(entry),
        "RemoveImageFromGroups " + N(ids[1]), "ImageRemoved " + N(ids[1]) + " 2"};
    std::vector<std::string> events = Take();
    ASSERT_GE(events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 6), expected);
    std::vector<std::string> changed;
    // Picks the events that begin with ImageChanged. Without kept numbers the old images 3 and 4
    // become 2 and 3, and each is announced with its new number, lowest first.
    for (const std::string& e : events)
      if (e.rfind("ImageChanged", 0) == 0) changed.push_back(e);
    if (keep) {
      EXPECT_THAT(Numbers(), ElementsAre(1, 3, 4));
      EXPECT_TRUE(changed.empty());
      EXPECT_THAT(MatchIndexes(), ElementsAre(1, 3, 4));
    } else {
      EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3));
      EXPECT_THAT(changed,
                  ElementsAre("ImageChanged " + N(ids[2]) + " 2", "ImageChanged " + N(ids[3]) + " 3"));
      EXPECT_THAT(MatchIndexes(), ElementsAre(1, 2, 3));
    }
    EXPECT_FALSE(images->IsValidImage(ids[1]));
  }
}

TEST_F(ImageRecordsTest, TheJobsIndexedImagesAttributeIsTheSettingThatKeepsNumbers) {
  // The job's attribute and the images' member are one setting seen from two sides: a write to
  // either is read back through the other, and group images are not touched by it.
  job->IndexedImages = true;
  EXPECT_TRUE(images->KeepsImageNumbers(kIndividualImages));
  EXPECT_FALSE(images->KeepsImageNumbers(kGroupImages));
  job->IndexedImages = false;
  EXPECT_FALSE(images->KeepsImageNumbers(kIndividualImages));
  images->KeepIndividualImageNumbers = true;
  EXPECT_TRUE(job->GetIndexedImages(kIndividualImages));
}

TEST_F(ImageRecordsTest, GroupRemovalsLeaveTheIndividualMatchesAlone) {
  images->KeepIndividualImageNumbers = true;  // applies to individual images only
  Import(3);
  std::vector<CString> groups = Import(3, kGroupImages);
  std::vector<int32_t> before = MatchIndexes();
  // Taking the first and third group image leaves the second, which becomes number 1 although the
  // setting above is on.
  images->RemoveImages({groups[0], groups[2]});
  EXPECT_EQ(MatchIndexes(), before);
  EXPECT_THAT(Numbers(kGroupImages), ElementsAre(1));
}

TEST_F(ImageRecordsTest, RemoveImagesChecksEveryIdFirstAndRenumbersEachTypeOnce) {
  std::vector<CString> ids = Import(3);
  std::vector<CString> groups = Import(2, kGroupImages);
  // The valid id stands before the unknown one, so the unchanged numbers show that every id is
  // checked before anything is removed.
  EXPECT_THROW(images->RemoveImages({ids[0], CString(u"nobody")}), CMyException);
  EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3));
  Take();
  // The group image is listed first, yet the individual images are renumbered first. Renumbering
  // therefore goes type by type after the removals, not in the order of the ids passed in.
  images->RemoveImages({groups[0], ids[0]});
  EXPECT_THAT(Numbers(), ElementsAre(1, 2));
  EXPECT_THAT(Numbers(kGroupImages), ElementsAre(1));
  std::vector<std::string> changed;
  for (const std::string& e : Take())
    if (e.rfind("ImageChanged", 0) == 0) changed.push_back(e);
  EXPECT_THAT(changed, ElementsAre("ImageChanged " + N(ids[1]) + " 1", "ImageChanged " + N(ids[2]) + " 2",
                                   "ImageChanged " + N(groups[1]) + " 1"));
}

TEST_F(ImageRecordsTest, RotationLimitsAndWraps) {
  // SetImageRotation adds its delta and refuses a sum past the limit without an event: 850 + 60
  // stays 850, while 850 + 40 gives 890. RotateImages takes off whole turns instead: 300 + 100
  // gives 40 and 850 + 60 = 910 gives 190. The sign stays, so -90 does not become 270.
  struct Case {
    bool rotate;  // RotateImages rather than SetImageRotation
    int32_t start, delta, expected;
    bool event;
  } cases[] = {{false, 850, 60, 850, false}, {false, 850, 40, 890, true}, {false, -850, -50, -850, false},
               {true, 300, 100, 40, true},   {true, 0, -90, -90, true},   {true, 850, 60, 190, true}};
  CString id = Import(1)[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start * 1000 + c.delta);
    // The setter adds to the current angle, so the start angle is reached by passing the
    // difference from it. The check below catches a start value that was itself refused.
    images->SetImageRotation(id, c.start - images->GetRecord(id).Rotate);
    ASSERT_EQ(images->GetRecord(id).Rotate, c.start);
    Take();
    if (c.rotate)
      images->RotateImages({id}, c.delta);
    else
      images->SetImageRotation(id, c.delta);
    EXPECT_EQ(images->GetRecord(id).Rotate, c.expected);
    EXPECT_EQ(Take().size(), c.event ? 1u : 0u);
  }
}

TEST_F(ImageRecordsTest, ColourCorrectionPastARangeKeepsAllSixAndStillAnnounces) {
  std::vector<CString> ids = Import(2);
  images->SetImageColorCorrect(ids[0], CColorCorrect(1, 2, 3, 4, 18, 5));
  Take();
  CColorCorrect delta;
  delta.red = 1;
  delta.contrast = 4;
  // A contrast of 18 + 4 = 22 is out of range for the first image, so its red does not move
  // either: the six values change together or not at all. The second image starts from zero and
  // takes both changes. Both are announced, the unchanged one too.
  images->AdjustImagesColorCorrect(ids, delta);
  EXPECT_EQ(images->GetRecord(ids[0]).ColorCorrect, CColorCorrect(1, 2, 3, 4, 18, 5));
  EXPECT_EQ(images->GetRecord(ids[1]).ColorCorrect, CColorCorrect(1, 0, 0, 0, 4, 0));
  EXPECT_THAT(Take(), ElementsAre("ImageColorCorrectChange " + N(ids[0]) + " -1",
                                  "ImageColorCorrectChange " + N(ids[1]) + " -1"));
}

TEST_F(ImageRecordsTest, FlagSettersAnnounceOnlyChanges) {
  CString id = Import(1)[0];
  // The import marked the job as modified; clearing that lets the check below speak for the two
  // setters alone.
  job->SetModified(false);
  Take();
  images->SetImageInLab(id, true);  // inserted records are in the lab already
  images->SetImageMaskOn(id, false);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(job->IsModified());
  images->SetImagePreference(id, 3);
  images->SetImageTagged(id, true);
  // The new preference replaces the old one instead of being combined with it: after 3 (0x30) the
  // bits must read 0x20.
  images->SetImagePreference(id, 2);
  images->SetImageMaskOn(id, true);
  EXPECT_THAT(Take(), ElementsAre("ImageStatus " + N(id) + " 1", "ImageStatus " + N(id) + " 1",
                                  "ImageStatus " + N(id) + " 1", "ImageChanged " + N(id) + " 1"));
  EXPECT_EQ(images->GetRecord(id).Flags,
            CImageRecord::IsInLab | CImageRecord::IsTagged | 0x20 | CImageRecord::MaskOn);
  EXPECT_TRUE(images->IsImagePreference(id, 2));
  EXPECT_TRUE(job->IsModified());
}

TEST_F(ImageRecordsTest, CropScaleOfAViewIsStoredRelativeToTheBase) {
  CString id = Import(1)[0];
  CCropScale base(0.2, -0.1, 2.0);
  images->SetImageCropScale(id, base, CString());
  Take();
  // The caller passes the crop as it should look, and what is stored is its difference from the
  // base: 0.5 - 0.2 = 0.3, 0.3 + 0.1 = 0.4 and 3.0 / 2.0 = 1.5. The base itself stays as it was.
  images->SetImageCropScale(id, CCropScale(0.5, 0.3, 3.0), u"Portrait");
  EXPECT_EQ(images->GetRecord(id).CropScale, base);
  EXPECT_EQ(images->GetImageViewCropScale(id, u"Portrait"), CCropScale(0.3, 0.4, 1.5));
  EXPECT_THAT(Take(), ElementsAre("ImageViewChange " + N(id) + " Portrait",
                                  "ImageCropScaleChange " + N(id) + " Portrait"));
  // A shift of 0.004 is too small to register, so CropX still equals 0.2 exactly.
  images->AdjustImagesCropScale({id}, 0.004, 0, 1);
  EXPECT_EQ(images->GetRecord(id).CropScale.CropX, 0.2);
  images->AdjustImagesCropScale({id}, 0, 0, 3);  // scale 6 is out of range: kept
  EXPECT_EQ(images->GetRecord(id).CropScale.Scale, 2.0);
  // Both adjustments announce themselves although neither changed the record.
  EXPECT_EQ(Take().size(), 2u);
}

TEST_F(ImageRecordsTest, EqualChromaKeysAndExtrasChangeNothing) {
  std::vector<CString> ids = Import(2);
  CChromaKey key;
  key.On = true;
  images->SetImageChromaKey(ids[0], key);
  job->SetModified(false);
  Take();
  // The first image already has an equal key and is passed over, so only the second is announced.
  images->SetImagesChromaKey(ids, key);
  EXPECT_THAT(Take(), ElementsAre("ImageChromaKeyChange " + N(ids[1]) + " -1"));
  _variant_t grade(u"5");
  images->SetImageExtra(ids[0], u"Grade", grade);
  // The same value a second time is no change, which is why a single event is expected below.
  images->SetImageExtra(ids[0], u"Grade", grade);
  EXPECT_THAT(Take(), ElementsAre("ImageChanged " + N(ids[0]) + " 1"));
  EXPECT_TRUE(job->IsModified());
}

TEST_F(ImageRecordsTest, UnknownIdsFailWithoutChangingTheJob) {
  Import(1);
  job->SetModified(false);
  Take();
  const CString nobody = u"nobody";
  // Failure takes two forms: most setters throw on an unknown id, while SetImagePath and
  // IsValidImage return false. In both, the job must stay unmodified and the log empty.
  EXPECT_THROW(images->SetImageKey(nobody), CMyException);
  EXPECT_THROW(images->SetImageOff(nobody, true), CMyException);
  EXPECT_THROW(images->SetImageRotation(nobody, 5), CMyException);
  EXPECT_THROW(images->SetImageMask(nobody, u"M"), CMyException);
  EXPECT_FALSE(images->SetImagePath(nobody, u"x.jpg", nullptr));
  EXPECT_FALSE(images->IsValidImage(nobody));
  EXPECT_FALSE(job->IsModified());
  EXPECT_TRUE(Take().empty());
}

TEST_F(ImageRecordsTest, NewKeysAndPathsAreFoundByTheirNewValues) {
  CString id = Import(1)[0];
  // Held by reference, so the lookups below see the list after each change. The list finds images
  // by key and by name, and both lookups must follow the record when its key or path changes.
  const CImagesList& list = job->GetImagesList(kIndividualImages);
  const CString oldKey = images->GetRecord(id).Key;
  CString key = images->SetImageKey(id);
  EXPECT_TRUE(list.ExistsKey(key));
  EXPECT_FALSE(list.ExistsKey(oldKey));
  ASSERT_TRUE(images->SetImagePath(id, u"renamed.jpg", nullptr));
  EXPECT_THAT(list.FindByName(u"renamed.jpg", kIndividualImages), ElementsAre(id));
  EXPECT_TRUE(list.FindByName(u"img1.jpg", kIndividualImages).empty());
}

TEST_F(ImageRecordsTest, RenamingAViewOntoANameOfAnotherCaseLeavesOneViewSet) {
  job->imageViews[u"portrait"] = u"V1";
  job->imageViews[u"Other"] = u"V2";
  // V2 takes the name and V1 is dropped, as names differing only in case count as one. The name
  // must read Portrait, so the old entry has to go; overwriting its value would leave the old
  // spelling.
  images->RenameImageView(u"V2", u"Portrait");
  ASSERT_EQ(job->imageViews.size(), 1u);
  EXPECT_EQ(job->imageViews.begin()->first, CString(u"Portrait"));
  EXPECT_EQ(job->imageViews.begin()->second, CObjectID(u"V2"));
}

TEST_F(ImageRecordsTest, ImportAtANumberInsertsOrReplaces) {
  std::vector<CString> ids = Import(2);
  CImageFileSource free;
  free.raster = Raster(2, 2, 0x00FF00);
  free.fileName = u"five.jpg";
  // Number 5 is free, so the image is added there and the gap at 3 and 4 stays open.
  CString five = images->ImportImageAt(kIndividualImages, 5, free, 0, IcmSettings());
  EXPECT_THAT(Numbers(), ElementsAre(1, 2, 5));
  images->SetImageColorCorrect(ids[1], CColorCorrect(1, 1, 1, 1, 1, 1));
  images->SetImageRotation(ids[1], 30);
  const CString key = images->GetRecord(ids[1]).Key;
  Take();
  CImageFileSource used;
  used.raster = Raster(2, 2, 0x0000FF);
  used.fileName = u"new.jpg";
  used.maskFileName = u"new-mask.png";
  // Number 2 is taken, so its record is reused. Id, key, number and rotation stay, path, mask file
  // and picture come from the source, and the colour correction goes back to its default.
  EXPECT_EQ(images->ImportImageAt(kIndividualImages, 2, used, 0, IcmSettings()), ids[1]);
  const CImageRecord& r = images->GetRecord(ids[1]);
  EXPECT_EQ(r.Key, key);
  EXPECT_EQ(r.Number, 2);
  EXPECT_EQ(r.Path, CString(u"new.jpg"));
  EXPECT_EQ(r.MaskFile, CString(u"new-mask.png"));
  EXPECT_EQ(r.ColorCorrect, CColorCorrect());
  EXPECT_EQ(r.Rotate, 30);
  EXPECT_EQ(PixelOf(images->LoadImageBitmap(ids[1], true)), 0x0000FFu);
  std::vector<std::string> events = Take();
  EXPECT_NE(std::find(events.begin(), events.end(), "ImageReplaced " + N(ids[1]) + " 2"), events.end());
  EXPECT_EQ(images->GetRecord(five).Path, CString(u"five.jpg"));
}

TEST_F(ImageRecordsTest, ReplacingWithTheRecordsOwnIdKeepsTheNewBitmaps) {
  CString id = Import(1)[0];
  images->SetImageTagged(id, true);
  images->SetImageMarks(id, CImageMark{0.25, true}, CImageMark(), CImageMark());
  CImageFileSource source;
  source.raster = Raster(2, 2, 0x00FFFF);
  // The source names the very record it replaces, so new pictures are stored under the id of the
  // old ones. Clearing out the old ones must not take the new ones along.
  source.id = id;
  source.key = images->GetRecord(id).Key;
  source.fileName = u"again.jpg";
  // The index counts from 0, unlike image numbers. Index 7 below is past the end and throws.
  EXPECT_EQ(images->ReplaceImage(kIndividualImages, 0, source, 0, IcmSettings()), id);
  EXPECT_EQ(PixelOf(images->LoadImageBitmap(id, false)), 0x00FFFFu);
  const CImageRecord& r = images->GetRecord(id);
  EXPECT_TRUE(r.Flags & CImageRecord::IsTagged);
  EXPECT_EQ(r.Head.Value, 0.25);
  EXPECT_EQ(r.Path, CString(u"again.jpg"));
  EXPECT_THROW(images->ReplaceImage(kIndividualImages, 7, source, 0, IcmSettings()), CMyException);
}

TEST_F(ImageRecordsTest, AddingAnImageFromAnotherJobCopiesItsStorageAndMarksTheJob) {
  CString id = Import(1, kIndividualImages, 0x445566)[0];
  // A copy, not a reference: it goes to the other job together with the source job, from which
  // AddImage fetches the pictures.
  CImageRecord record = images->GetRecord(id);
  ASSERT_TRUE(job->SaveDocument());

  CTheDocument otherDocument(0);
  // otherDocument is declared first because this job keeps a pointer to it, so the document must
  // be destroyed later. Both jobs write to the same log.
  TestJob other(&otherDocument, &log);
  ASSERT_TRUE(other.NewDocument(CString((dir / "other.voj").u16string().c_str()).GetString(), 0, {}, true));
  CDocumentImagesVOJ& target = CDocumentImagesVOJ::Of(other);
  // Cleared so that the check after AddImage shows that the call itself marks the job.
  other.SetModified(false);
  EXPECT_EQ(target.AddImage(*job, record), id);
  EXPECT_TRUE(other.IsModified());
  EXPECT_EQ(PixelOf(target.LoadImageBitmap(id, true)), 0x445566u);
  EXPECT_THAT(std::vector<int32_t>({other.matchTable.GetEntries().front().ImageNumber}), ElementsAre(1));
  other.SetModified(false);
  other.CloseDocument();
}

TEST_F(ImageRecordsTest, PosesMoveBetweenImagesOfOneSubject) {
  std::vector<CString> ids = Import(3);
  for (const CString& id : ids) job->MatchImageToItem(job->GetImageMatch(id), u"S1");
  CString first = job->GetImageMatch(ids[0]), second = job->GetImageMatch(ids[1]);
  CMatchRecord r = job->matchTable.Lookup(first);
  // ExtraText holds the poses, each closed by a tab. Setting Smile on the second image takes it
  // from the first whatever its case, leaving "Frown" and a tab, and the entry that loses the pose
  // is announced first.
  r.ExtraText = u"Frown\tsmile\t";
  job->matchTable.Update(first, r);
  Take();
  images->SetImagePose(ids[1], u"Smile");
  EXPECT_EQ(job->matchTable.Lookup(first).ExtraText, CString(u"Frown\t"));
  EXPECT_EQ(job->matchTable.Lookup(second).ExtraText, CString(u"Smile\t"));
  EXPECT_THAT(Take(), ElementsAre("MatchChanged " + N(first), "MatchChanged " + N(second)));
  // Already held: the first pass stops at this image's entry.
  r = job->matchTable.Lookup(first);
  // Written straight into the table so that both entries hold the pose at once. The empty log
  // below also shows that such a direct update announces nothing.
  r.ExtraText = u"SMILE\t";
  job->matchTable.Update(first, r);
  images->SetImagePose(ids[0], u"smile");
  EXPECT_EQ(job->matchTable.Lookup(second).ExtraText, CString(u"Smile\t"));
  EXPECT_TRUE(Take().empty());

  images->MakeImagePrimary(ids[2]);
  // A subject has one primary image, so this call also takes the flag from ids[2].
  images->MakeImagePrimary(ids[0]);
  EXPECT_TRUE(job->IsMatchPrimary(first));
  EXPECT_FALSE(job->IsMatchPrimary(job->GetImageMatch(ids[2])));
  images->RemoveImagePoses(ids[1]);
  EXPECT_TRUE(job->matchTable.Lookup(second).ExtraText.IsEmpty());
}

TEST_F(ImageRecordsTest, MiscellaneousAndUnmatchedImagesKeepTheirPosesAndPrimaryFlag) {
  std::vector<CString> ids = Import(1);
  Take();
  images->MakeImagePrimary(ids[0]);
  images->SetImagePose(ids[0], u"Smile");
  job->MatchImageToMiscellaneous(job->GetImageMatch(ids[0]), u"misc");
  Take();
  // Once the image is matched to a miscellaneous entry instead of a subject, both calls return
  // without an event and without setting the flag.
  images->MakeImagePrimary(ids[0]);
  images->SetImagePose(ids[0], u"Smile");
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(job->IsMatchPrimary(job->GetImageMatch(ids[0])));
}

TEST_F(ImageRecordsTest, FolderLinks) {
  Take();
  images->SetImageFolder(u"I1", u"F1");
  EXPECT_TRUE(images->HasImageFolder(u"I1"));
  // An empty folder id removes the link. It is still announced, with nothing after the image id.
  images->SetImageFolder(u"I1", CString());
  EXPECT_FALSE(images->HasImageFolder(u"I1"));
  images->SetImageForFolder(u"F1", u"I1");
  // Repeating the same link is announced again, unlike the flag setters, which stay silent when
  // nothing changes.
  images->SetImageForFolder(u"F1", u"I1");
  // A folder has one such image, so I2 takes the place of I1.
  images->SetImageForFolder(u"F1", u"I2");
  EXPECT_TRUE(images->IsImageForFolder(u"I2"));
  EXPECT_FALSE(images->IsImageForFolder(u"I1"));
  EXPECT_THAT(Take(), ElementsAre("ImageFolder I1 F1", "ImageFolder I1 ", "ImageForFolder F1 I1",
                                  "ImageForFolder F1 I1", "ImageForFolder F1 I2"));
}

}  // namespace
