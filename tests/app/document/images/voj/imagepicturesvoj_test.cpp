// Look-ups and pictures of a job file's images: digest keys, poses, file names, the cached and
// display pictures, and the output picture with its steps in order.
#include <gtest/gtest.h>

#include <QImage>

#include "core/bytesstream.h"
#include "core/myexception.h"
#include "imaging/raster.h"
#include "vojfixture.h"

using namespace vojtest;

namespace {

using yvoImage::IRaster;

using ImagePicturesVojTest = VojImagesTest;

// Saves the picture to memory so that two pictures can be compared as a whole instead of pixel by
// pixel.
std::string PictureBytes(IRaster* raster) {
  QByteArray bytes;
  CComPtr<IStream> stream;
  // Attach takes over the new object's reference without adding one, so the smart pointer frees
  // the stream. The byte array is declared before the stream and therefore outlives it.
  stream.Attach(new CBytes_IStream(&bytes));
  EXPECT_EQ(S_OK, raster->SaveToStream(stream));
  return bytes.toStdString();
}

// Keeps the order of the set, so the expected lists check the order as well: "2" comes before
// "10", which plain text order would reverse.
std::vector<std::string> Names(const CPoseSet& poses) {
  std::vector<std::string> out;
  for (const CString& p : poses) out.push_back(N(p));
  return out;
}

TEST_F(ImagePicturesVojTest, DigestKeysOfIds) {
  const CString id = Import(1)[0];
  // An id of this length already has the form of a key, so it serves as its own.
  ASSERT_EQ(id.GetLength(), 22);
  EXPECT_EQ(std::string(images->GetImageGID(id).GetString()), N(id));
  EXPECT_EQ(images->FindImageByGID(images->GetImageGID(id)), CObjectID(id));
  // An unknown key gives the empty id and raises nothing.
  EXPECT_EQ(images->FindImageByGID("nothing"), CObjectID());

  // Any other id gets the 22-character digest form.
  CImageFileSource source;
  source.raster = Raster(2, 2, 0x010101);
  // The source brings its own id, too short to be a key, which forces the digest.
  source.id = CObjectID(u"short-id");
  source.fileName = u"s.jpg";
  const CString shortId = images->ImportImage(kIndividualImages, -1, source, 0, IcmSettings());
  const CStringA gid = images->GetImageGID(shortId);
  EXPECT_EQ(gid.GetLength(), 22);
  EXPECT_NE(std::string(gid.GetString()), "short-id");
  // The look-up leads back from the digest to the image's real id.
  EXPECT_EQ(images->FindImageByGID(gid), CObjectID(shortId));
  EXPECT_EQ(images->GetImagesOfType(kIndividualImages), (CIdList{CObjectID(id), CObjectID(shortId)}));
}

TEST_F(ImagePicturesVojTest, PosesSplitAtTabsUpToTheFirstEmptyPiece) {
  std::vector<CString> ids = Import(3);
  // Reading stops at the first empty piece: in "A\t\tB" the piece after A is empty, so B is never
  // reached, and a leading tab leaves nothing at all. A tab at the end does no harm.
  struct Case {
    const char16_t* text;
    std::vector<std::string> poses;
  } cases[] = {{u"2\t10\tA", {"2", "10", "A"}}, {u"A\t\tB", {"A"}}, {u"B\t", {"B"}}, {u"\tA", {}}, {u"", {}}};
  const CIdList matches = job->GetAllMatches();
  ASSERT_EQ(matches.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.text));
    CMatchRecord r = job->matchTable.Lookup(matches[0]);
    // The kind must be set as well, since the query by kind passes over entries of other kinds.
    r.Kind = MATCH_SUBJECT;
    r.ExtraText = c.text;
    job->matchTable.Update(matches[0], r);
    EXPECT_EQ(Names(images->GetImagePoses(ids[0])), c.poses);
    // Only this entry has the subject kind so far, so both queries must agree.
    EXPECT_EQ(Names(images->GetPosesOfKind(MATCH_SUBJECT)), c.poses);
  }
  // Each name once over all entries of the kind; entries of other kinds do not count.
  CMatchRecord second = job->matchTable.Lookup(matches[1]);
  second.Kind = MATCH_SUBJECT;
  // "10" is already there from the first entry, so this text adds only "c" to the result.
  second.ExtraText = u"10\tc\t";
  job->matchTable.Update(matches[1], second);
  CMatchRecord third = job->matchTable.Lookup(matches[2]);
  third.Kind = MATCH_FOLDER;
  third.ExtraText = u"Z\t";
  job->matchTable.Update(matches[2], third);
  // The last case above left this entry's text empty, so it is filled again before the entries are
  // combined.
  CMatchRecord first = job->matchTable.Lookup(matches[0]);
  first.ExtraText = u"2\t10\tA";
  job->matchTable.Update(matches[0], first);
  EXPECT_EQ(Names(images->GetPosesOfKind(MATCH_SUBJECT)), (std::vector<std::string>{"2", "10", "A", "c"}));
  EXPECT_EQ(Names(images->GetPosesOfKind(MATCH_FOLDER)), (std::vector<std::string>{"Z"}));
  EXPECT_TRUE(images->GetPosesOfKind(MATCH_FAMILY).empty());
}

TEST_F(ImagePicturesVojTest, FileNamesOfStoredAndLinkedImages) {
  CImageFileSource source;
  source.raster = Raster(2, 2, 0x010101);
  source.fileName = u"C:\\shots\\photo.jpg";
  source.maskFileName = u"C:\\masks\\cut.png";
  // The same source is imported twice: flag 0 makes a stored image, IMPORT_ADJUSTED a linked one.
  // The differences below come from that alone.
  const CString stored = images->ImportImage(kIndividualImages, -1, source, 0, IcmSettings());
  const CString linked = images->ImportImage(kIndividualImages, -1, source, IMPORT_ADJUSTED, IcmSettings());
  struct Case {
    const CString* id;
    // Matters for linked images only. A stored image gives its title without extension either way,
    // and its mask name exactly as recorded.
    bool withExtension;
    const char* image;
    const char* mask;
  } cases[] = {{&stored, true, "photo", "C:\\masks\\cut.png"},
               {&stored, false, "photo", "C:\\masks\\cut.png"},
               {&linked, true, "photo.jpg", "cut.png"},
               {&linked, false, "photo", "cut"}};
  for (const Case& c : cases) {
    const auto [image, mask] = images->GetImageFileNames(*c.id, c.withExtension);
    EXPECT_EQ(N(image), c.image);
    EXPECT_EQ(N(mask), c.mask);
  }
  EXPECT_EQ(images->GetImageFileNames(u"unknown", true), (std::pair<CString, CString>()));
  // The plain look-ups of an id of no list answer empty instead of failing.
  EXPECT_EQ(job->GetImageName(u"unknown"), CString());
  EXPECT_EQ(job->GetImageIndex(u"unknown"), 0);
  EXPECT_EQ(job->GetImageType(u"unknown"), 0);
  // The plain name is the full recorded path, unlike the shortened name from GetImageFileNames.
  EXPECT_EQ(N(job->GetImageName(stored)), "C:\\shots\\photo.jpg");
}

TEST_F(ImagePicturesVojTest, BaseCropTakesTheJobsFixedAspectRatio) {
  const CString id = Import(1)[0];
  // The empty view name stands for the image's base crop; named views such as "Wallet" have values
  // of their own.
  images->SetImageCropScale(id, CCropScale(0.1, 0.2, 1.5), CString());
  EXPECT_FALSE(images->GetImageViewCropScale(id, CString()).Flag);
  job->aspectRatios.trimOn = true;
  job->aspectRatios.trimX = 5;
  job->aspectRatios.trimY = 7;
  // The image is not touched between the two queries, so the ratio is taken from the job's
  // settings at each call, while the scale remains the image's own.
  const CCropScale own = images->GetImageViewCropScale(id, CString());
  EXPECT_TRUE(own.Flag);
  EXPECT_EQ(std::make_pair(own.Value1, own.Value2), std::make_pair(5, 7));
  EXPECT_EQ(own.Scale, 1.5);
  // A view without values, and an image of no list, give the defaults.
  EXPECT_EQ(images->GetImageViewCropScale(id, u"Wallet"), CCropScale());
  EXPECT_EQ(images->GetImageViewCropScale(u"unknown", CString()), CCropScale());
}

TEST_F(ImagePicturesVojTest, FolderImageListEndsWithTheFoldersOwnImage) {
  std::vector<CString> ids = Import(3);
  // The third image is put into the folder before the first, and the list is expected in that
  // order and not by image number.
  images->SetImageFolder(ids[2], u"F1");
  images->SetImageFolder(ids[0], u"F1");
  images->SetImageFolder(ids[1], u"F2");
  EXPECT_EQ(images->GetFolderImageList(u"F1"), (CIdList{CObjectID(ids[2]), CObjectID(ids[0])}));
  // This image belongs to F2, and still it closes the list of F1 once it is that folder's own
  // image.
  images->SetImageForFolder(u"F1", ids[1]);
  EXPECT_EQ(images->GetFolderImageList(u"F1"),
            (CIdList{CObjectID(ids[2]), CObjectID(ids[0]), CObjectID(ids[1])}));
  EXPECT_TRUE(images->GetFolderImageList(u"F3").empty());
}

TEST_F(ImagePicturesVojTest, CachedKindsAndTheDisplayPicture) {
  const CString id = Import(1, kIndividualImages, 0x204060)[0];
  // Asking the cache makes no picture: every valid kind, 0 to 4, is still null after the import.
  for (int kind = 0; kind <= 4; ++kind) EXPECT_EQ(images->GetCachedImage(id, kind), nullptr) << kind;
  try {
    // 5 is the first kind past the range. The failure line after it is reached only if nothing is
    // thrown.
    images->GetCachedImage(id, 5);
    ADD_FAILURE() << "kind 5 was accepted";
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_UNEXPECTED);
  }
  // One request for kind 2 fills the cache for all five kinds, as the loop below shows.
  CComPtr<IRaster> shown = images->GetDisplayImage(id, 2);
  ASSERT_TRUE(shown);
  EXPECT_EQ(PixelOf(shown), 0x204060u);
  for (int kind = 0; kind <= 4; ++kind) EXPECT_NE(images->GetCachedImage(id, kind), nullptr) << kind;
  EXPECT_EQ(images->GetImageSize(id, false), (std::pair<int32_t, int32_t>(4, 3)));
}

TEST_F(ImagePicturesVojTest, OutputPictureSteps) {
  // Neutral settings give the final bitmap unchanged.
  const CString id = Import(1, kIndividualImages, 0x808080)[0];
  CComPtr<IRaster> final = images->LoadImageBitmap(id, true);
  CComPtr<IRaster> output = images->GetOutputImage(id);
  ASSERT_TRUE(output);
  EXPECT_NE(output.p, final.p);  // a new picture each time
  // The full saved form is compared, so a change to any pixel would show, not just one at a
  // sampled position.
  EXPECT_EQ(PictureBytes(output), PictureBytes(final));

  // Each step seen on its own picture: the turn widens the box, the correction lightens, the key
  // makes the keyed hue transparent.
  const CString turned = Import(1, kIndividualImages, 0x808080)[0];
  images->SetImageRotation(turned, 450);
  // For an image that is not turned the same query gives 4 by 3, so the growth on both sides comes
  // from the turn.
  const auto [width, height] = images->GetImageSize(turned, true);
  EXPECT_GT(width, 4);
  EXPECT_GT(height, 3);

  CColorCorrect brighter;
  brighter.intensity = 20;
  images->SetImageColorCorrect(id, brighter);
  CComPtr<IRaster> corrected = images->GetOutputImage(id);
  ASSERT_TRUE(corrected);
  EXPECT_GT(qRed(yvoImage::CRaster::FromInterface(corrected)->Pixels().pixel(1, 1)), 0x80);

  // This key works by its own numbers, without a profile name.
  CChromaKey key;
  key.On = true;
  key.Param1 = 1;  // around hue 120, green
  key.Param2 = 0;
  key.Param3 = 60;
  key.Param4 = 10;
  // A separate image, because the first one already carries a colour correction that would mix
  // with the key.
  const CString green = Import(1, kIndividualImages, 0x00FF00)[0];
  images->SetImageChromaKey(green, key);
  CComPtr<IRaster> keyed = images->GetOutputImage(green);
  ASSERT_TRUE(keyed);
  // Any loss of opacity is enough; the test does not fix how transparent the keyed colour becomes.
  EXPECT_LT(qAlpha(yvoImage::CRaster::FromInterface(keyed)->Pixels().pixel(1, 1)), 255);
}

TEST_F(ImagePicturesVojTest, OutputTurnsOnTheProfilesBackgroundThenKeysThenCorrects) {
  const CString id = Import(1, kIndividualImages, 0x808080)[0];
  // The turn must come first: it uncovers the corners that the key then has to remove. If the key
  // ran earlier, they would stay filled.
  images->SetImageRotation(id, 450);
  CChromaKey key;
  key.On = true;
  // With this mode the key is taken from the named profile, which also supplies the background for
  // the turn.
  key.Mode = 1;
  key.Profile = "Green";
  images->SetImageChromaKey(id, key);
  CColorCorrect brighter;
  brighter.intensity = 20;
  images->SetImageColorCorrect(id, brighter);
  CComPtr<IRaster> output = images->GetOutputImage(id);
  ASSERT_TRUE(output);
  // This refers to pixels inside the output raster, so output must stay alive while they are read.
  const QImage& pixels = yvoImage::CRaster::FromInterface(output)->Pixels();
  // The corners the turn uncovered took the profile's green and were keyed away with it.
  EXPECT_EQ(qAlpha(pixels.pixel(0, 0)), 0);
  // The centre is grey and not the key's green, so it stays opaque, and its red above 0x80 shows
  // that the correction was applied.
  const QRgb centre = pixels.pixel(pixels.width() / 2, pixels.height() / 2);
  EXPECT_EQ(qAlpha(centre), 255);
  EXPECT_GT(qRed(centre), 0x80);  // corrected last, on what the key left

  // A key the engine refuses gives no picture, as an unusable image does; nothing is raised.
  key.Profile = "no such profile";
  // The other settings stay as they are, so the missing picture below is due to the key alone.
  images->SetImageChromaKey(id, key);
  EXPECT_EQ(images->GetOutputImage(id), nullptr);
}

TEST_F(ImagePicturesVojTest, TheBackEndInterfaceAnswersThroughTheTopic) {
  const CString id = Import(1, kIndividualImages, 0x336699)[0];
  // The calls below go through the base type, as those of a caller that does not know the job file
  // class.
  CTheDocumentImpl& backEnd = *job;
  EXPECT_EQ(backEnd.CheckImageSource(id), S_OK);
  EXPECT_EQ(backEnd.GetCachedThumbnail(id, 0), nullptr);
  CComPtr<IRaster> shown = backEnd.GetProcessedThumbnail(id, 1);
  ASSERT_TRUE(shown);
  // The very same object comes back, so the thumbnail just made is the one the cache holds, not a
  // copy.
  EXPECT_EQ(backEnd.GetCachedThumbnail(id, 1).p, shown.p);
  CComPtr<IRaster> output = backEnd.GetProcessedImage(id);
  ASSERT_TRUE(output);
  EXPECT_EQ(PixelOf(output), 0x336699u);
  EXPECT_EQ(backEnd.GetImageSize(id, true), (std::pair<int32_t, int32_t>(4, 3)));
  // An empty path does not contradict the good source check above: the stored bitmaps are enough
  // for that one.
  EXPECT_EQ(N(backEnd.GetImageFilePath(id)), "");  // img1.jpg is nowhere
}

TEST_F(ImagePicturesVojTest, MaskPictureOfAnImageFollowsItsOrientation) {
  const CString id = Import(1)[0];
  QImage image(4, 2, QImage::Format_RGB32);
  // The left half is red and the right half blue, so a half turn can be seen from a single pixel.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) image.setPixel(x, y, x < 2 ? 0xFF0000 : 0x0000FF);
  // The helper makes a picture of one colour, so its pixels are replaced by the two-coloured ones.
  CComPtr<IRaster> picture = Raster(4, 2, 0);
  yvoImage::CRaster::FromInterface(picture)->SetPixels(image);
  const CString mask = job->AddMask(picture, u"m.png");
  images->SetImageMask(id, mask);
  EXPECT_EQ(images->GetImageMask(id), CObjectID(mask));
  EXPECT_EQ(images->GetImageMaskImage(id, true), nullptr);  // the mask is off
  images->SetImageMaskOn(id, true);
  // Two quarter turns keep the size and exchange the halves, which is why the pixel read below is
  // blue.
  images->SetImageOrientation(id, 2);
  CComPtr<IRaster> turned = images->GetImageMaskImage(id, true);
  ASSERT_TRUE(turned);
  EXPECT_EQ(PixelOf(turned), 0x0000FFu);
}

}  // namespace
