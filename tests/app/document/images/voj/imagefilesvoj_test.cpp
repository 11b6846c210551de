// Image files of a job file's images: the search for a moved file, loading and checking it,
// duplicates, copies from another job, turning and rebuilding the draft.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../../fakesubjects.h"
#include "core/myexception.h"
#include "document/searchfolders.h"
#include "imaging/raster.h"
#include "vojfixture.h"

using namespace vojtest;

namespace {

using yvoImage::IRaster;
namespace fs = std::filesystem;

// The path goes over as UTF-16, the form CString takes here, so folder names outside ASCII are not
// lost on the way.
CString W(const fs::path& p) { return CString(p.u16string().c_str()); }

// Found paths keep the stored form, which joins with "\"; the file system reads them with "/".
std::string Slashed(const CString& path) {
  std::string s = N(path);
  // Only the narrow copy is changed, so the stored path keeps its backslashes.
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

class ImageFilesVojTest : public VojImagesTest {
 protected:
  // The search folders are static state that outlives the job. The slot is emptied before the base
  // fixture goes down, or folders set by one test would still be searched in the next.
  void TearDown() override {
    SearchFolders::Clear(SearchFolders::Images, SearchFolders::ProgramSlot);
    VojImagesTest::TearDown();
  }

  // A small picture file; its colour tells files apart.
  void Picture(const fs::path& path, unsigned rgb, const char* format = "PNG") {
    // QImage::save makes no folders, so the parents must exist first.
    fs::create_directories(path.parent_path());
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(QRgb(rgb)));
    // The format is passed explicitly, so the content does not depend on how the extension is
    // spelt. A failed ASSERT leaves only this helper: the test is marked failed, but its body runs
    // on.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
  }

  // A linked image recorded under that path.
  CString Linked(const CString& path, const CString& maskPath = CString()) {
    // The imported raster is a dark grey that none of the picture files use, so a later pixel
    // check tells whether the picture came from the file. The path need not exist at import; tests
    // rely on that for missing files.
    CImageFileSource source;
    source.raster = Raster(4, 2, 0x101010);
    source.fileName = path;
    source.maskFileName = maskPath;
    return images->ImportImage(kIndividualImages, -1, source, IMPORT_ADJUSTED, IcmSettings());
  }

  // Turns a throw into its code so that it can be compared like a return value. S_OK means that
  // nothing was thrown; exceptions of other types pass through and fail the test.
  static HRESULT HrOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const CMyException& e) {
      return e.GetHResult();
    }
    return S_OK;
  }
};

// Every case gets a folder of its own under dir/search, named after the case, so a file made for
// one case cannot satisfy another.
TEST_F(ImageFilesVojTest, MovedFileIsFoundInTheSearchOrder) {
  // Temporary folders stand in for the drives; the job file is dir/job.voj, its title "job".
  struct Case {
    const char* name;
    // An entry ending in "@+" is searched with the job's title in that place: for job.voj,
    // "<dir>/E/@+" leads to E/job.
    std::vector<std::string> folders;  // search folders; "<dir>" is the temporary folder
    // All of these are created, so where two are listed the expected one must win by search order
    // and not by being alone.
    std::vector<std::string> files;    // relative to dir
    std::string expected;              // relative to dir; empty for none
  } cases[] = {
      {"search folder with the title", {"<dir>/E/@+"}, {"E/job/a.jpg", "a.jpg"}, "E/job/a.jpg"},
      {"beside the job file", {"<dir>/E/@+"}, {"a.jpg", "job#images/a.jpg"}, "a.jpg"},
      {"the job's images folder", {"<dir>/E/@+"}, {"job#images/a.jpg"}, "job#images/a.jpg"},
      {"dot entry is the job folder's", {".\\pics"}, {"pics/a.jpg"}, "pics/a.jpg"},
      {"drive-relative entry skipped", {"C:pics"}, {"C:pics/a.jpg"}, ""},
      {"incomplete share skipped", {"\\\\server", "<dir>/F"}, {"F/a.jpg"}, "F/a.jpg"},
      {"first listed folder wins", {"<dir>/F", "<dir>/E/@+"}, {"F/a.jpg", "E/job/a.jpg"}, "F/a.jpg"},
      {"nothing anywhere", {"<dir>/E/@+"}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir / "search" / c.name;
    fs::create_directories(root);
    std::vector<CString> folders;
    for (std::string f : c.folders) {
      // rfind with start 0 matches only at the beginning, and 5 is the length of "<dir>":
      // "<dir>/F" becomes root + "/F". Entries such as ".\pics" stay as they are, because
      // resolving them is the search's task.
      if (f.rfind("<dir>", 0) == 0) f = root.string() + f.substr(5);
      folders.push_back(CString(fs::path(f).u16string().c_str()));
    }
    SearchFolders::Set(SearchFolders::Images, SearchFolders::ProgramSlot, folders);
    for (const std::string& f : c.files) Picture(root / f, 0x112233);
    // No job file is written here. Setting the path is enough to give the search its job folder
    // and title.
    job->pathName = W(root / "job.voj");
    // The recorded folder is none of those the test creates, so a hit can come only from the
    // search by name.
    const CString found = images->ResolveImagePath(u"D:\\shots\\a.jpg");
    if (c.expected.empty()) {
      EXPECT_EQ(N(found), "");
    } else {
      ASSERT_FALSE(found.IsEmpty());
      // Compared as files and not as text, because the found path may mix separators or spell the
      // same folder differently.
      EXPECT_TRUE(fs::equivalent(fs::path(Slashed(found)), root / c.expected)) << N(found);
    }
  }
}

// The recorded name has no exact match in the folder; another picture extension with the same
// title is accepted instead. Only the title counts, so the folder in "x:\old\a.jpg" does not
// matter.
TEST_F(ImageFilesVojTest, OtherPictureKindsOfTheSameTitle) {
  const fs::path pics = dir / "pics";
  SearchFolders::Set(SearchFolders::Images, SearchFolders::ProgramSlot, {W(pics)});
  Picture(pics / "a.PNG", 0x010203);
  Picture(pics / "c.JPG", 0x010203, "JPEG");
  // The title d exists both as JPG and as png, which makes the order of preference visible.
  Picture(pics / "d.JPG", 0x010203, "JPEG");
  Picture(pics / "d.png", 0x010203);
  Picture(pics / "e.Jpeg", 0x010203, "JPEG");
  struct Case {
    const char16_t* recorded;
    std::string found;  // in pics; empty for none
  } cases[] = {{u"x:\\old\\a.jpg", "a.PNG"},
               {u"c.jpeg", "c.JPG"},
               {u"d.jpeg", "d.png"},   // PNG before JPG
               {u"E.JPEG", "e.Jpeg"},  // names compare without regard to case
               {u"f.jpg", ""},
               {u"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.recorded));
    // This compares text, so the result must carry the spelling on disk: "E.JPEG" has to give
    // "e.Jpeg", not the recorded form.
    EXPECT_EQ(Slashed(images->FindImageFile(c.recorded)), c.found.empty() ? "" : (pics / c.found).string());
  }
}

TEST_F(ImageFilesVojTest, LoadingAndCheckingLinkedFiles) {
  Picture(dir / "good.png", 0x336699);
  {
    QImage half(4, 2, QImage::Format_RGB32);
    half.fill(Qt::white);
    // Only column 0 turns black, in both rows. That is why pixel (0, 0) is later expected to be
    // cut and (3, 1) to be kept.
    for (int y = 0; y < 2; ++y) half.setPixel(0, y, 0x000000);
    ASSERT_TRUE(half.save(QString::fromStdString((dir / "mask.png").string()), "PNG"));
  }
  { std::ofstream(dir / "bad.png") << "no picture here"; }
  // The five records differ only in their paths. Importing them succeeds even for absent and
  // unreadable files; the failures show up when the picture is loaded or checked.
  const CString good = Linked(W(dir / "good.png"));
  const CString missing = Linked(W(dir / "nowhere.png"));
  const CString bad = Linked(W(dir / "bad.png"));
  const CString masked = Linked(W(dir / "good.png"), W(dir / "mask.png"));
  const CString badMask = Linked(W(dir / "good.png"), W(dir / "bad.png"));

  CComPtr<IRaster> picture = images->LoadImageFromFile(good, true);
  ASSERT_TRUE(picture);
  EXPECT_EQ(PixelOf(picture), 0x336699u);
  // A file that is absent and a file that is no picture must stay distinguishable, so each has its
  // own code.
  EXPECT_EQ(HrOf([&] { images->LoadImageFromFile(missing, false); }), E_CANNOT_FIND_IMAGE_FILE);
  EXPECT_EQ(HrOf([&] { images->LoadImageFromFile(bad, false); }), E_CANNOT_OPEN_IMAGE_FILE);
  // That the call throws is already required above; this block looks only at the text, which must
  // name the code.
  try {
    images->LoadImageFromFile(missing, false);
  } catch (const CMyException& e) {
    EXPECT_NE(std::string(e.what()).find("E_CANNOT_FIND_IMAGE_FILE"), std::string::npos) << e.what();
  }
  CComPtr<IRaster> withMask = images->LoadImageFromFile(masked, false);
  ASSERT_TRUE(withMask);
  // Black in the mask cuts the pixel away, white keeps it.
  EXPECT_EQ(qAlpha(yvoImage::CRaster::FromInterface(withMask)->Pixels().pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(yvoImage::CRaster::FromInterface(withMask)->Pixels().pixel(3, 1)), 255);
  // A mask file that cannot be read is the caller's failure, not a picture without its mask.
  EXPECT_EQ(HrOf([&] { images->LoadImageFromFile(badMask, false); }), E_CANNOT_OPEN_IMAGE_FILE);

  EXPECT_EQ(images->CheckImageFile(good), S_OK);
  EXPECT_EQ(images->CheckImageFile(missing), E_CANNOT_FIND_IMAGE_FILE);
  EXPECT_EQ(images->CheckImageFile(bad), E_CANNOT_OPEN_IMAGE_FILE);
  // A stored image holds its own bitmaps, so the check succeeds although its recorded file,
  // img1.jpg, was never created.
  const CString stored = Import(1)[0];
  EXPECT_EQ(images->CheckImageFile(stored), S_OK);
}

TEST_F(ImageFilesVojTest, DuplicateIsLinkedAndPlacedByTheNumberRule) {
  std::vector<CString> ids = Import(3);
  const CString copy = images->DuplicateImage(ids[0], true);
  // The copy takes the place right after its original: image 1 is copied to 2, and the former 2
  // and 3 move up to 3 and 4.
  EXPECT_EQ(images->GetRecord(copy).Number, 2);
  EXPECT_TRUE(images->IsImageLinked(copy));
  EXPECT_TRUE(images->GetImageDuplicate(copy));
  EXPECT_EQ(images->GetRecord(copy).Path, CString(u"img1.jpg"));
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3, 4}));
  const std::vector<std::string> events = Take();
  ASSERT_FALSE(events.empty());

  // With kept numbers the duplicate goes after the image of the last match entry that has one.
  images->KeepIndividualImageNumbers = true;
  // The table now ends with image 4, so the copy becomes 5 instead of taking place 2, and no
  // existing number has to move.
  const CString kept = images->DuplicateImage(ids[0], false);
  EXPECT_EQ(images->GetRecord(kept).Number, 5);
  EXPECT_EQ(images->GetRecord(ids[0]).Number, 1);
}

TEST_F(ImageFilesVojTest, DuplicateTakesTheMatchDetailsAndSettings) {
  std::vector<CString> ids = Import(2);
  // The match belongs to the table entry and not to the image, so it is set through the entry that
  // holds the image.
  job->MatchImageToItem(job->GetImageMatch(ids[0]), u"S1");
  images->SetImageRotation(ids[0], 120);
  CColorCorrect cc;
  cc.red = 5;
  images->SetImageColorCorrect(ids[0], cc);
  const CString mask = job->AddMask(Raster(2, 2, 0x808080), u"m.png");
  images->SetImageMask(ids[0], mask);
  images->SetImageMaskOn(ids[0], true);
  // Drops the events of the preparation, so that those read below come from the duplication alone.
  Take();
  const CString copy = images->DuplicateImage(ids[0], true);
  const std::vector<std::string> events = Take();
  // Searched for anywhere in the list, since taking over the match and the settings may log events
  // of its own around it.
  EXPECT_NE(std::find(events.begin(), events.end(), "ImageAdded " + N(copy) + " 2"), events.end());
  EXPECT_EQ(job->GetMatchSubject(job->GetImageMatch(copy)), CObjectID(u"S1"));
  EXPECT_EQ(images->GetRecord(copy).Rotate, 120);
  EXPECT_EQ(images->GetRecord(copy).ColorCorrect.red, 5);
  // The copy refers to the same mask id, so the original and the copy share one mask of the job.
  EXPECT_EQ(images->GetImageMask(copy), CObjectID(mask));
  EXPECT_TRUE(images->GetImageMaskOn(copy));
  // Without details and match the copy stays unmatched.
  const CString plain = images->DuplicateImage(ids[0], false);
  EXPECT_FALSE(job->IsMatched(job->GetImageMatch(plain)));
}

TEST_F(ImageFilesVojTest, NewBitmapOfALinkedImageRewritesTheDraftOnly) {
  Picture(dir / "linked.png", 0x445566);
  const CString id = Linked(W(dir / "linked.png"));
  // An individual image's storage is named "-" followed by its id and lies under
  // @Images-Individual.
  const std::u16string storage = u"-" + std::u16string(id.GetString());
  // A linked image has no final bitmap stream. This is checked before the replacement, which must
  // then work with the draft alone.
  EXPECT_FALSE(job->ProbeStream(
      job->OpenStorage(job->OpenStorage(job->storage, u"@Images-Individual", false), storage.c_str(), false),
      u"@Bitmap-Final"));
  Take();
  images->SetImageBitmap(id, Raster(4, 2, 0x00AA00));
  // The second argument selects the bitmap: false loads the draft, true the final one.
  EXPECT_EQ(PixelOf(images->LoadImageBitmap(id, false)), 0x00AA00u);
  // Comparing the whole list also shows that the replacement logs exactly one event and renumbers
  // nothing.
  EXPECT_EQ(Take(), (std::vector<std::string>{"ImageReplaced " + N(id) + " 1"}));
  // An unknown id is an error here, because there is no record whose bitmap could be replaced.
  EXPECT_THROW(images->SetImageBitmap(u"unknown", Raster(1, 1, 0)), CMyException);
}

TEST_F(ImageFilesVojTest, CopyFromAnotherJobAppendsOrRenumbers) {
  std::vector<CString> ours = Import(2);
  CTheDocument otherDocument(0);
  // Both jobs write to the same log, so events of the other job would show up in Take as well.
  TestJob other(&otherDocument, &log);
  ASSERT_TRUE(other.NewDocument(W(dir / "other.voj").GetString(), 0, {}, true));
  CDocumentImagesVOJ& theirImages = CDocumentImagesVOJ::Of(other);
  std::vector<CString> theirs;
  for (unsigned rgb : {0xAA0000u, 0x00AA00u}) {
    CImageFileSource source;
    source.raster = Raster(2, 2, rgb);
    source.fileName = u"theirs.jpg";
    theirs.push_back(theirImages.ImportImage(kIndividualImages, -1, source, 0, IcmSettings()));
  }
  // Position -1 appends: after our two images the copy becomes number 3. It keeps its id, and in
  // this call its key too.
  EXPECT_EQ(images->CopyImageFromJob(-1, other, theirs[0], false), theirs[0]);
  EXPECT_EQ(images->GetRecord(theirs[0]).Number, 3);
  EXPECT_EQ(images->GetRecord(theirs[0]).Key, theirImages.GetRecord(theirs[0]).Key);
  EXPECT_EQ(PixelOf(images->LoadImageBitmap(theirs[0], true)), 0xAA0000u);

  // Position 0 puts the copy in front as number 1, so ours[0] moves from 1 to 2 and the earlier
  // copy from 3 to 4. In this call the copy gets a key of its own.
  EXPECT_EQ(images->CopyImageFromJob(0, other, theirs[1], true), theirs[1]);
  EXPECT_EQ(images->GetRecord(theirs[1]).Number, 1);
  EXPECT_NE(images->GetRecord(theirs[1]).Key, theirImages.GetRecord(theirs[1]).Key);
  EXPECT_EQ(images->GetRecord(ours[0]).Number, 2);
  EXPECT_EQ(images->GetRecord(theirs[0]).Number, 4);
  EXPECT_EQ(MatchIndexes().size(), 4u);
  // The same image twice would put two records on one storage.
  EXPECT_THROW(images->CopyImageFromJob(-1, other, theirs[1], false), CMyException);

  // A source that is not a job file is no error: the answer is an empty id and nothing is thrown.
  CTheDocument databaseDocument(0);
  CFakeSubjectsBackEnd database(&databaseDocument, true);
  EXPECT_EQ(N(images->CopyImageFromJob(-1, database, theirs[0], false)), "");
  // The imports changed the other job and nothing here saves it, so its modified mark is cleared
  // before the close.
  other.SetModified(false);
  other.CloseDocument();
}

TEST_F(ImageFilesVojTest, OrientationStaysWithinFourQuarterTurns) {
  struct Case {
    int32_t start, turn;
    uint32_t stored;
  } cases[] = {{0, -1, 3}, {0, 5, 1}, {3, 1, 0}, {1, -6, 3}, {2, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.turn));
    const CString id = Import(1)[0];
    // A fresh image starts at 0, so one turn by the start value brings it there. The size is
    // measured afterwards, because the draft has then been turned already.
    if (c.start) images->SetImageOrientation(id, c.start);
    CComPtr<IRaster> before = images->LoadImageBitmap(id, false);
    LONG startWidth = 0, startHeight = 0;
    before->get_Width(&startWidth);
    before->get_Height(&startHeight);
    images->SetImageOrientation(id, c.turn);
    EXPECT_EQ(IcmSettings::Get(images->GetRecord(id)).orientation, c.stored);
    CComPtr<IRaster> draft = images->LoadImageBitmap(id, false);
    LONG width = 0;
    draft->get_Width(&width);
    // An odd number of quarter turns swaps the sides: a 4 by 3 draft turned by 5 is 3 wide. For
    // negative odd turns the remainder is -1, which still counts as true.
    EXPECT_EQ(width, (c.turn % 2) ? startHeight : startWidth);
  }
  // The stored orientation survives a save and a reopen unchanged.
  const CString id = Import(1)[0];
  images->SetImageOrientation(id, -1);
  ASSERT_TRUE(job->SaveDocument());
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(IcmSettings::Get(images->GetRecord(id)).orientation, 3u);
  // An image whose draft does not load is left alone.
  images->SetImageOrientation(u"no such image", 1);
}

TEST_F(ImageFilesVojTest, ReprocessAndReloadTheNewestFile) {
  SearchFolders::Set(SearchFolders::Images, SearchFolders::ProgramSlot, {W(dir.path())});
  Picture(dir / "photo.JPG", 0x0000FF, "JPEG");
  // Recorded without a folder, so the file is reached through the search folder set above.
  const CString id = Linked(u"photo.JPG");
  const CString stored = Import(1)[0];
  // A stored image is not rebuilt from a file, so the call reports that nothing was done.
  EXPECT_FALSE(images->ReprocessImage(stored));
  EXPECT_FALSE(images->ReloadNewestImageFile(id));  // nothing newer

  const auto old = fs::last_write_time(dir / "photo.JPG");
  Picture(dir / "photo.png", 0x00FF00);
  // Two files written in quick succession can get the same time stamp, so the second is set ten
  // seconds ahead of the first.
  fs::last_write_time(dir / "photo.png", old + std::chrono::seconds(10));
  // The newer file wins although its extension differs from the recorded one. The record takes
  // over its name and the draft its pixels.
  EXPECT_TRUE(images->ReloadNewestImageFile(id));
  EXPECT_EQ(images->GetRecord(id).Path, CString(u"photo.png"));
  EXPECT_EQ(PixelOf(images->LoadImageBitmap(id, false)), 0x00FF00u);
  // The record now points to the newest file itself, so a repeated call has nothing to do.
  EXPECT_FALSE(images->ReloadNewestImageFile(id));

  // A mask named by the record but not found leaves the draft as it was.
  const CString masked = Linked(u"photo.png", u"gone-mask.png");
  // The picture file is green while the imported draft is dark grey, so rebuilding without the
  // mask would change these bytes.
  const std::string before =
      Bytes({u"@Images-Individual", (u"-" + std::u16string(masked.GetString())).c_str(), u"@Bitmap-Draft"});
  EXPECT_FALSE(images->ReprocessImage(masked));
  EXPECT_EQ(
      Bytes({u"@Images-Individual", (u"-" + std::u16string(masked.GetString())).c_str(), u"@Bitmap-Draft"}),
      before);
}

}  // namespace
