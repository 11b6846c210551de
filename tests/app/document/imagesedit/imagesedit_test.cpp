// Poses, views, masks, retouches, orientation, status flags, paths and poses of database images.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imageseditfixture.h"
#include "win32/testhooks.h"

namespace {

using ImagesEditPropsTest = ImagesEditTest;

// Keeps the iteration order of the set, so that comparing the lists checks the order as well as
// the contents.
std::vector<std::string> ImgEditList(const CPoseSet& poses) {
  std::vector<std::string> out;
  for (const CString& pose : poses) out.push_back(CStringToUtf8(pose));
  return out;
}

TEST_F(ImagesEditPropsTest, PosesComeInNumericThenTextOrderAndSameNumbersCollapse) {
  const CObjectID id = AddImage();
  for (const char* pose : {"10", "2", "B", "a"})
    Exec("INSERT INTO ImagePoses (ImageID,Pose) VALUES (" + Text(id) + ",'" + pose + "')");
  // 2 comes before 10 because numbers compare by value, and "a" before "B" because case is
  // ignored; a comparison of bytes would reverse both pairs.
  EXPECT_EQ(ImgEditList(Impl().GetImagePoses(id)), (std::vector<std::string>{"2", "10", "a", "B"}));

  const CObjectID same = AddImage();
  for (const char* pose : {"1A", "1B"})
    Exec("INSERT INTO ImagePoses (ImageID,Pose) VALUES (" + Text(same) + ",'" + pose + "')");
  // Poses that start with the same number count as equal, so 1A and 1B share one place in the set.
  EXPECT_EQ(ImgEditList(Impl().GetImagePoses(same)), (std::vector<std::string>{"1A"}));
}

TEST_F(ImagesEditPropsTest, RemovingAnImagesPosesReadsThePoseListsAgain) {
  const CObjectID subject = Impl().AddNewItem(CString(), 0);
  const CObjectID a = AddImage(), b = AddImage();
  Exec("INSERT INTO ImagePoses (ImageID,SubjectID,Pose) VALUES (" + Text(a) + "," + Text(subject) +
       ",'Smile')");
  EXPECT_EQ(ImgEditList(Impl().GetSubjectPoses()), (std::vector<std::string>{"Smile"}));
  EXPECT_TRUE(Impl().GetImagePoses(a).count(u"Smile"));
  // Inserted by plain SQL without telling the document, so its cached list cannot know of it. That
  // makes the later appearance of "Frown" proof of a new read.
  Exec("INSERT INTO ImagePoses (ImageID,SubjectID,Pose) VALUES (" + Text(b) + "," + Text(subject) +
       ",'Frown')");
  EXPECT_EQ(Impl().GetSubjectPoses().size(), 1u);  // cached

  events.log.clear();
  Impl().RemoveImagePoses(a);
  EXPECT_EQ(events.log, "match " + Text(a) + ";");
  EXPECT_TRUE(Impl().GetImagePoses(a).empty());
  // "Smile" went with the rows of the first image, and "Frown" shows up because the removal also
  // discarded the cached list.
  EXPECT_EQ(ImgEditList(Impl().GetSubjectPoses()), (std::vector<std::string>{"Frown"}));
  EXPECT_TRUE(Impl().GetFamilyPoses().empty());
  EXPECT_TRUE(Impl().GetFolderPoses().empty());
}

TEST_F(ImagesEditPropsTest, SettingAPoseMovesItFromTheFormerHolderAndAnnouncesItFirst) {
  const CObjectID subject = Impl().AddNewItem(CString(), 0);
  const CObjectID a = AddImage(), b = AddImage(), loose = AddImage();
  // A pose is held within a subject, so both images must be matched to the same one before they
  // can compete for it.
  Impl().MatchImageToItem(a, subject);
  Impl().MatchImageToItem(b, subject);
  Impl().SetImagePose(a, u"Smile");
  events.log.clear();

  Impl().SetImagePose(b, u"Smile");
  // The former holder is announced before the new one, so a listener does not see two holders of
  // the same pose.
  EXPECT_EQ(events.log, "match " + Text(a) + ";match " + Text(b) + ";");
  // GROUP_CONCAT would list both images if the former holder had kept its row.
  EXPECT_EQ(Probe("SELECT GROUP_CONCAT(ImageID) FROM ImagePoses WHERE SubjectID=" + Text(subject)), Text(b));
  EXPECT_TRUE(Impl().GetImagePoses(a).empty());
  EXPECT_TRUE(Impl().GetImagePoses(b).count(u"Smile"));
  EXPECT_EQ(Impl().GetItemImageWithPose(subject, u"Smile"), b);

  // An unmatched image or an empty pose changes nothing.
  events.log.clear();
  Impl().SetImagePose(loose, u"Smile");
  Impl().SetImagePose(b, CString());
  EXPECT_EQ(events.log, "");
  // The one row left is the pose of b: an empty pose does not clear it, and the unmatched image
  // got none.
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImagePoses WHERE ImageID IN (" + Text(loose) + "," + Text(b) + ")"),
            "1");
}

TEST_F(ImagesEditPropsTest, ThePrimaryImageIsTheOnlyPrimaryOfItsObject) {
  const CObjectID subject = Impl().AddNewItem(CString(), 0);
  const CObjectID a = AddImage(), b = AddImage(), c = AddImage(), loose = AddImage();
  for (const CObjectID& id : {a, b, c}) Impl().MatchImageToItem(id, subject);
  // Gives the subject another primary image first, so that SetPrimaryImage has one to take the
  // mark from.
  Impl().SetMatchPrimary(a, true);
  Impl().SetPrimaryImage(c);
  EXPECT_FALSE(Impl().IsMatchPrimary(a));
  EXPECT_FALSE(Impl().IsMatchPrimary(b));
  EXPECT_TRUE(Impl().IsMatchPrimary(c));
  // Without a match there is no object whose primary image it could be, so the call has no effect.
  Impl().SetPrimaryImage(loose);
  EXPECT_FALSE(Impl().IsMatchPrimary(loose));
}

TEST_F(ImagesEditPropsTest, ViewsAreReadAgainAfterEveryChangeOfTheSet) {
  EXPECT_TRUE(Impl().GetImageViews().empty());
  const CObjectID portrait = Impl().AddImageView(u"Portrait");
  auto views = Impl().GetImageViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[u"PORTRAIT"], portrait);  // codes without regard to case

  events.log.clear();
  Impl().RenameImageView(portrait, u"Pass");
  views = Impl().GetImageViews();
  // Looked up with count, because the index operator of a map would insert the missing code.
  EXPECT_EQ(views.count(u"Portrait"), 0u);
  EXPECT_EQ(views[u"pass"], portrait);
  Impl().RemoveImageView(portrait);
  EXPECT_TRUE(Impl().GetImageViews().empty());
  // The log was cleared after the view was added, so these two events belong to the rename and the
  // removal.
  EXPECT_EQ(events.log, "views;views;");
}

TEST_F(ImagesEditPropsTest, ARetouchRowNamesUserAtComputer) {
  // Fixed names make the expected text independent of the machine. They are process-wide and are
  // reset right after the one call that needs them.
  win32::SetUserNameForTesting(u"anna");
  win32::SetComputerNameForTesting(u"LAB-7");
  const CObjectID id = AddImage("Type,Number", "-2,1"), other = AddImage("Type,Number", "-2,2");
  Impl().AddImageRetouch(id);
  win32::SetUserNameForTesting(nullptr);
  win32::SetComputerNameForTesting(nullptr);
  EXPECT_EQ(Probe("SELECT RetouchedBy FROM ImageRetouches WHERE ImageID=" + Text(id)), "anna@LAB-7");
  EXPECT_EQ(events.log, "retouched " + Text(id) + " 1;");
  EXPECT_TRUE(Impl().IsImageRetouched(id));
  // The second image checks that the retouch counts for its own image and not for the whole list.
  EXPECT_FALSE(Impl().IsImageRetouched(other));
}

TEST_F(ImagesEditPropsTest, OrientationStaysWithinZeroToThreeAndTurnsTheThumbnail) {
  struct {
    // The turn is added and wrapped into 0 to 3: 0 + 5 = 5 gives 1, and 1 - 6 = -5 gives 3. A
    // plain C++ remainder would not do, since -5 % 4 is -1.
    int start, turn, want;
  } cases[] = {{0, -1, 3}, {0, 5, 1}, {3, 1, 0}, {1, -6, 3}, {2, 4, 2}};
  // Every row first: the type's list is read once.
  std::vector<CObjectID> ids;
  for (const auto& c : cases)
    ids.push_back(AddImage("Type,Number,Orientation",
                           "-2," + std::to_string(ids.size() + 1) + "," + std::to_string(c.start)));
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto& c = cases[i];
    const CObjectID& id = ids[i];
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.turn));
    // The picture is not square, so that a quarter turn shows in its size.
    ASSERT_TRUE(Impl().StoreImageThumbnail(id, Picture(40, 20)));
    events.log.clear();
    Impl().SetImageOrientation(id, c.turn);
    EXPECT_EQ(Probe("SELECT Orientation FROM Images WHERE ImageID=" + Text(id)), std::to_string(c.want));
    EXPECT_EQ(Impl().LoadImageRecord(id).StoredBlock.Value, DWORD(c.want));
    // What is stored reads back as the record holds it.
    Impl().DropImageRecord(id);
    EXPECT_EQ(Impl().LoadImageRecord(id).StoredBlock.Value, DWORD(c.want));
    // Compared with zero because a negative odd turn leaves -1. Only the turn matters, not the
    // start: from 1 by -6 the orientation becomes 3, yet the size stays 40 by 20.
    const bool odd = (c.turn % 2) != 0;
    EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(id, false)),
              odd ? std::make_pair(LONG(20), LONG(40)) : std::make_pair(LONG(40), LONG(20)));
    EXPECT_EQ(events.log, "changed " + Text(id) + " " + std::to_string(i + 1) + ";");
  }
}

TEST_F(ImagesEditPropsTest, OrientationWithoutThumbnailOrWithARefusedWriteChangesNothing) {
  const CObjectID bare = AddImage();
  // With no thumbnail to turn, the orientation is not written either, so the two cannot drift
  // apart.
  Impl().SetImageOrientation(bare, 1);
  EXPECT_EQ(Probe("SELECT Orientation FROM Images WHERE ImageID=" + Text(bare)), "0");

  const CObjectID id = AddImage();
  ASSERT_TRUE(Impl().StoreImageThumbnail(id, Picture(40, 20)));
  // Puts the record into the cache, so that the check after the refusal sees whether the cached
  // value was changed too early.
  Impl().LoadImageRecord(id);
  events.log.clear();
  RefuseWrites("BEFORE UPDATE ON Images", id);
  EXPECT_ANY_THROW(Impl().SetImageOrientation(id, 1));
  DropRefusal();
  EXPECT_EQ(Probe("SELECT Orientation FROM Images WHERE ImageID=" + Text(id)), "0");
  EXPECT_EQ(Impl().LoadImageRecord(id).StoredBlock.Value, 0u);
  // Row, record and thumbnail must all be as before; a thumbnail turned without its orientation
  // would show here as 20 by 40.
  EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(id, false)), std::make_pair(LONG(40), LONG(20)));
  EXPECT_EQ(events.log, "");
}

TEST_F(ImagesEditPropsTest, StatusSettersWriteOnlyChangesAndAnnounceThem) {
  using Setter = std::function<void(CTheDocumentSQL&, const CString&)>;
  struct {
    const char* name;
    Setter set;
    const char* column;
    const char* stored;
    int32_t flags;
    // Off, tagged, in lab and preference are announced as "status", the mask and background
    // switches as the general "changed".
    const char* event;
  } cases[] = {
      {"off", [](auto& b, auto& id) { b.SetImageOff(id, true); }, "IsOff", "1", CImageRecord::IsOff,
       "status"},
      {"tagged", [](auto& b, auto& id) { b.SetImageTagged(id, true); }, "IsTagged", "1",
       CImageRecord::IsTagged, "status"},
      {"in lab", [](auto& b, auto& id) { b.SetImageInLab(id, true); }, "IsInLab", "1", CImageRecord::IsInLab,
       "status"},
      {"preference 2", [](auto& b, auto& id) { b.SetImagePreference2(id); }, "Preference", "2", 0x20,
       "status"},
      {"mask on", [](auto& b, auto& id) { b.SetImageMaskOn(id, true); }, "MaskOn", "1", CImageRecord::MaskOn,
       "changed"},
      {"background on", [](auto& b, auto& id) { b.SetImageBackgroundOn(id, true); }, "BackgroundOn", "1",
       CImageRecord::BackgroundOn, "changed"},
  };
  std::vector<CObjectID> ids;
  for (size_t i = 0; i < std::size(cases); ++i)
    ids.push_back(AddImage("Type,Number", "-2," + std::to_string(i + 1)));
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto& c = cases[i];
    const CObjectID& id = ids[i];
    SCOPED_TRACE(c.name);
    // Record and index are fetched before counting starts, so that the one execution expected
    // below is the update itself.
    Impl().LoadImageRecord(id);
    Impl().GetImageIndex(id);
    events.log.clear();
    const int64_t before = Executions();
    c.set(Impl(), id);
    // The second, equal call must find the value in the record and send neither a statement nor an
    // event.
    c.set(Impl(), id);
    EXPECT_EQ(Executions() - before, 1);
    EXPECT_EQ(Probe(std::string("SELECT ") + c.column + " FROM Images WHERE ImageID=" + Text(id)), c.stored);
    // Bits outside the mask are not compared. Of those inside it, the setter may have set its own
    // and no other.
    EXPECT_EQ(Impl().LoadImageRecord(id).Flags & 0x0736, c.flags);
    EXPECT_EQ(events.log, std::string(c.event) + " " + Text(id) + " " + std::to_string(i + 1) + ";");
  }
}

TEST_F(ImagesEditPropsTest, EmptyReferencesAreStoredAsNullAndCached) {
  const CObjectID id = AddImage();
  Impl().SetImageMask(id, CString());
  Impl().SetImageBackground(id, CString());
  // CONCAT_WS drops nulls but keeps empty strings, so two nulls give "-" whereas two empty strings
  // would give ",,-".
  EXPECT_EQ(Probe("SELECT CONCAT_WS(',',MaskID,BackgroundID,'-') FROM Images WHERE ImageID=" + Text(id)),
            "-");
  const int64_t before = Executions();
  EXPECT_EQ(Impl().GetImageMask(id), CString());
  EXPECT_TRUE(Impl().GetImageBackground(id).IsEmpty());
  // An empty reference is a known answer: the getters must not ask the database again because the
  // cached value is empty.
  EXPECT_EQ(Executions(), before);
  EXPECT_EQ(Impl().GetImageMaskImage(id, false), nullptr);
}

TEST_F(ImagesEditPropsTest, APathIsSplitIntoFolderNameAndTitle) {
  const CObjectID id = AddImage();
  // The path is split at the last backslash, and Name is the file name without its extension. A
  // null mask pointer means that no mask is given, so no ImageMasks row appears.
  Impl().SetImagePath(id, u"C:\\Photos\\Day 1\\IMG_0001.JPG", nullptr);
  EXPECT_EQ(Probe("SELECT CONCAT_WS('|',Path,Filename,Name) FROM Images WHERE ImageID=" + Text(id)),
            "C:\\Photos\\Day 1|IMG_0001.JPG|IMG_0001");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageMasks WHERE ImageID=" + Text(id)), "0");
  EXPECT_EQ(Impl().LoadImageRecord(id).Path, CString(u"C:\\Photos\\Day 1\\IMG_0001.JPG"));

  // A bare name has an empty folder, stored as such rather than as none.
  Impl().SetImagePath(id, u"IMG_0002.JPG", nullptr);
  // IFNULL tells an empty folder from a null one, which CONCAT_WS would drop together with its
  // separator.
  EXPECT_EQ(
      Probe("SELECT CONCAT_WS('|',IFNULL(Path,'NULL'),Filename,Name) FROM Images WHERE ImageID=" + Text(id)),
      "|IMG_0002.JPG|IMG_0002");

  const CString noName;
  // A pointer to an empty name differs from a null pointer: it does create the mask row, with a
  // null Filename.
  Impl().SetImagePath(id, u"C:\\Photos\\Day 1\\IMG_0001.JPG", &noName);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageMasks WHERE ImageID=" + Text(id) + " AND Filename IS NULL"),
            "1");
}

TEST_F(ImagesEditPropsTest, ClearingThePathsAlsoClearsTheCachedOnes) {
  const CObjectID id = AddImage();
  const CString mask(u"D:\\m\\mask.png");
  Impl().SetImagePath(id, u"D:\\x\\a.jpg", &mask);
  // Takes no image, so it applies to the whole job. The folders go and the file names stay.
  Impl().ClearImagePaths();
  EXPECT_EQ(Probe("SELECT Path FROM Images WHERE ImageID=" + Text(id)), "NULL");
  // The cached record must be cut down to the bare name as well, or it would go on giving the
  // folder that the row has lost.
  EXPECT_EQ(Impl().LoadImageRecord(id).Path, CString(u"a.jpg"));
  EXPECT_EQ(Impl().LoadImageRecord(id).MaskFile, CString(u"mask.png"));
  // As a reload reads it.
  Impl().DropImageRecord(id);
  EXPECT_EQ(Impl().LoadImageRecord(id).Path, CString(u"a.jpg"));
  EXPECT_EQ(Impl().LoadImageRecord(id).MaskFile, CString(u"mask.png"));
}

}  // namespace
