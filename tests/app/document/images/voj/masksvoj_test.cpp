// Masks of a job file: one per picture content, turned pictures cached per orientation, the
// "@Masks" storage byte for byte, unused masks dropped on save, and failures that reach the caller.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <fstream>

#include "core/archive.h"
#include "core/base64.h"
#include "core/bytesstream.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "imaging/raster.h"
#include "vojfixture.h"

using namespace vojtest;

namespace {

using yvoImage::IRaster;

std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The Archive form of a short narrow text: its length in one byte, then its characters.
std::string Text(const CString& s) { return std::string(1, char(s.GetLength())) + N(s); }

std::string MaskEngineBytes(IRaster* raster) {
  QByteArray bytes;
  CComPtr<IStream> stream;
  stream.Attach(new CBytes_IStream(&bytes));
  EXPECT_EQ(S_OK, raster->SaveToStream(stream));
  return bytes.toStdString();
}

class MasksVojTest : public VojImagesTest {
 protected:
  // Left half red, right half blue, so that a half turn is seen at the first pixel.
  static CComPtr<IRaster> TwoTone(int width = 4, int height = 2) {
    CComPtr<IRaster> raster = Raster(width, height, 0xFF0000);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? 0xFF0000 : 0x0000FF);
    yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
    return raster;
  }

  std::string Listing() {
    const auto out = dir / "masks-listing.txt";
    const std::string command =
        "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
        "print('\\n'.join('/'.join(e) for e in sorted(o.listdir())))\" '" +
        file.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(MasksVojTest, SamePictureTwiceGivesTheSameIdAndWritesNothingMore) {
  const CString id = job->AddMask(TwoTone(), u"C:\\masks\\first.png");
  EXPECT_EQ(id.GetLength(), 22);
  EXPECT_TRUE(job->IsModified());
  job->SetModified(false);
  // Another raster with the same pixels is the same mask, whatever its file.
  EXPECT_EQ(job->AddMask(TwoTone(), u"second.png"), id);
  EXPECT_FALSE(job->IsModified());
  EXPECT_EQ(job->GetMaskCode(id), CString(u"C:\\masks\\first.png"));
  EXPECT_EQ(job->GetAllMasks(), CIdList{CObjectID(id)});
  // Other pixels make another mask.
  EXPECT_NE(job->AddMask(Raster(4, 2, 0x00FF00), u"green.png"), id);
  EXPECT_EQ(job->GetAllMasks().size(), 2u);
  EXPECT_EQ(job->GetMaskCode(u"unknown"), CString());
  EXPECT_EQ(job->GetMaskImage(u"unknown", 0, true), nullptr);
}

TEST_F(MasksVojTest, BitmapStreamHoldsTheReducedThenTheFullPicture) {
  job->DraftSize = 3 * 8;  // 8 pixels: the 8 x 4 picture is halved
  CComPtr<IRaster> picture = TwoTone(8, 4);
  const CString id = job->AddMask(picture, u"m.png");
  const std::u16string name = u"-" + std::u16string(id.GetString());
  const std::string bytes = Bytes({u"@Masks", name.c_str()});
  CComPtr<IRaster> reduced = CreateBitmapV(picture, job->DraftSize, true);
  const std::string small = MaskEngineBytes(reduced), full = MaskEngineBytes(picture);
  ASSERT_NE(small, full);
  EXPECT_EQ(bytes, std::string("\x00\x01", 2) + U32(uint32_t(small.size())) + small +
                       U32(uint32_t(full.size())) + full);

  CComPtr<IRaster> readSmall = job->GetMaskImage(id, 0, false), readFull = job->GetMaskImage(id, 0, true);
  ASSERT_TRUE(readSmall && readFull);
  EXPECT_EQ(MaskEngineBytes(readSmall), small);
  EXPECT_EQ(MaskEngineBytes(readFull), full);

  // A record without a picture is the schema word and two zero lengths.
  QByteArray empty;
  CComPtr<IStream> stream;
  stream.Attach(new CBytes_IStream(&empty));
  WriteBitmapRecord(stream, false, nullptr, 0);
  EXPECT_EQ(empty.toStdString(), std::string("\x00\x01", 2) + U32(0) + U32(0));
}

TEST_F(MasksVojTest, ContentKeysOfPictures) {
  // The rows' pixels as the engine hands them out, red, green and blue in turn.
  CComPtr<IRaster> small = Raster(2, 1, 0x102030);
  const BYTE rows[6] = {0x10, 0x20, 0x30, 0x10, 0x20, 0x30};
  BYTE digest[16];
  MD5Digest(digest, rows, sizeof rows);
  EXPECT_EQ(std::string(ComputeBitmapKey(small).GetString()),
            std::string(Base64UrlEncode16(digest).GetString()));
  // Rows too long for the walk: the digest of the picture's stream form instead.
  CComPtr<IRaster> wide = Raster(22000, 1, 0x102030);
  const std::string bytes = MaskEngineBytes(wide);
  MD5Digest(digest, bytes.data(), bytes.size());
  EXPECT_EQ(std::string(ComputeBitmapKey(wide).GetString()),
            std::string(Base64UrlEncode16(digest).GetString()));
  EXPECT_EQ(ComputeBitmapKey(nullptr).GetLength(), 0);
}

TEST_F(MasksVojTest, OrientationsAreTurnedAndCachedApart) {
  const CString id = job->AddMask(TwoTone(), u"m.png");
  CComPtr<IRaster> half = job->GetMaskImage(id, 2, false);
  ASSERT_TRUE(half);
  EXPECT_EQ(PixelOf(half), 0x0000FFu);
  CComPtr<IRaster> plain = job->GetMaskImage(id, 0, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(PixelOf(plain), 0xFF0000u);
  LONG width = 0;
  CComPtr<IRaster> quarter = job->GetMaskImage(id, 1, false);
  ASSERT_TRUE(quarter);
  quarter->get_Width(&width);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(job->reducedMaskPictures.GetCount(), 3u);
  // Any other orientation is the picture as stored, and the same cache entry.
  EXPECT_EQ(job->GetMaskImage(id, 7, false).p, plain.p);
  EXPECT_EQ(job->GetMaskImage(id, 2, false).p, half.p);
}

TEST_F(MasksVojTest, ListAndLinksStreamsByteForByteAndUnusedMasksDroppedOnSave) {
  const CString image = Import(1)[0];
  const CString used = job->AddMask(TwoTone(), u"used.png");
  const CString unused = job->AddMask(Raster(3, 3, 0x00FF00), u"unused.png");
  images->SetImageMask(image, used);
  ASSERT_TRUE(job->SaveDocument());

  EXPECT_EQ(job->GetAllMasks(), CIdList{CObjectID(used)});
  const std::string idRecord = std::string("\x00\x01", 2) + Text(used);
  EXPECT_EQ(Bytes({u"@Masks", u"@List"}), std::string("\x00\x01\x00\x01", 4) + U32(1) + idRecord +
                                              std::string("\x00\x01", 2) + Text(u"used.png") +
                                              std::string(1, '\0') + U32(0) + U32(0));
  EXPECT_EQ(Bytes({u"@Masks", u"@Links"}), std::string("\x00\x01\x00\x01", 4) + U32(1) +
                                               std::string("\x00\x01", 2) + Text(image) + idRecord);
  job->SetModified(false);
  job->CloseDocument();
  const std::string listing = Listing();
  EXPECT_NE(listing.find("@Masks/-" + N(used) + "\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("@Masks/-" + N(unused)), std::string::npos) << listing;
  EXPECT_NE(listing.find("@Masks/@List\n"), std::string::npos) << listing;

  ASSERT_TRUE(Reopen());
  EXPECT_EQ(job->GetAllMasks(), CIdList{CObjectID(used)});
  EXPECT_EQ(job->GetMaskCode(used), CString(u"used.png"));
  EXPECT_EQ(job->GetMaskLinks().GetLink(image), CObjectID(used));
  CComPtr<IRaster> picture = job->GetMaskImage(used, 0, true);
  ASSERT_TRUE(picture);
  EXPECT_EQ(MaskEngineBytes(picture), MaskEngineBytes(TwoTone()));
}

TEST_F(MasksVojTest, LinksOfRemovedImagesGoOnSave) {
  std::vector<CString> ids = Import(2);
  const CString mask = job->AddMask(TwoTone(), u"m.png");
  images->SetImageMask(ids[0], mask);
  images->SetImageMask(ids[1], mask);
  // Links to images that are no longer there are purged, and the mask stays while one uses it.
  job->GetMaskLinks().SetLink(CObjectID(u"gone"), mask);
  images->RemoveImage(ids[0]);
  job->PurgeUnusedMasks();
  EXPECT_FALSE(job->GetMaskLinks().HasKey(CObjectID(u"gone")));
  EXPECT_EQ(job->GetAllMasks(), CIdList{CObjectID(mask)});
  images->RemoveImage(ids[1]);
  job->PurgeUnusedMasks();
  EXPECT_TRUE(job->GetAllMasks().empty());
}

TEST_F(MasksVojTest, RemoveMaskDropsStreamAndPicturesButKeepsLinks) {
  const CString image = Import(1)[0];
  const CString mask = job->AddMask(TwoTone(), u"m.png");
  images->SetImageMask(image, mask);
  ASSERT_TRUE(job->GetMaskImage(mask, 2, true));
  job->RemoveMask(mask);
  EXPECT_TRUE(job->GetAllMasks().empty());
  EXPECT_EQ(job->fullMaskPictures.GetCount(), 0u);
  EXPECT_FALSE(job->ProbeStream(job->OpenStorage(job->storage, u"@Masks", false),
                                (u"-" + std::u16string(mask.GetString())).c_str()));
  EXPECT_EQ(job->GetMaskLinks().GetLink(image), CObjectID(mask));
  EXPECT_EQ(job->GetMaskImage(mask, 0, true), nullptr);
  job->RemoveMask(mask);  // a second time: nothing to do
}

TEST_F(MasksVojTest, SchemaWordsOfListAndBitmapRecord) {
  const CString mask = job->AddMask(TwoTone(), u"m.png");
  // A bitmap record of another major version gives no picture and no error.
  const std::u16string name = u"-" + std::u16string(mask.GetString());
  std::string record = Bytes({u"@Masks", name.c_str()});
  record[1] = 2;
  PutBytes({u"@Masks", name.c_str()}, record);
  EXPECT_EQ(job->GetMaskImage(mask, 0, false), nullptr);

  // A list of another major version refuses the file as newer.
  for (const char* word : {"\x00\x02", "\x00\x01\x00\x02"}) {
    SCOPED_TRACE(word[1] == 2 ? "stream word" : "list word");
    PutBytes({u"@Masks", u"@List"}, std::string(word, word[1] == 2 ? 2 : 4) + U32(0));
    EXPECT_THROW(job->ReadMasks(), Archive::BadSchema);
  }
  PutBytes({u"@Masks", u"@List"}, std::string("\x00\x01\x00\x01\x01", 5));
  EXPECT_THROW(job->ReadMasks(), Archive::EndOfFile);
}

TEST_F(MasksVojTest, StorageAndEngineFailuresReachTheCaller) {
  const CString kept = job->AddMask(TwoTone(), u"kept.png");
  images->SetImageMask(Import(1)[0], kept);
  ASSERT_TRUE(job->SaveDocument());
  auto refuse = std::make_shared<std::vector<std::string>>();
  CComPtr<IStorage> real = job->storage;
  job->storage = RefusingStorage::Wrap(real, refuse);

  refuse->assign({"CreateStream"});
  job->SetModified(false);
  EXPECT_THROW(job->AddMask(Raster(2, 2, 0x123456), u"new.png"), CMyException);
  EXPECT_EQ(job->GetAllMasks(), CIdList{CObjectID(kept)});  // no id of a mask that was not stored
  EXPECT_FALSE(job->IsModified());

  refuse->assign({"DestroyElement"});
  EXPECT_THROW(job->RemoveMask(kept), CMyException);

  refuse->clear();
  job->storage = real;
  // A damaged bitmap stream is an error, not a picture without its mask.
  const CString other = job->AddMask(Raster(2, 2, 0x654321), u"other.png");
  const std::u16string name = u"-" + std::u16string(other.GetString());
  PutBytes({u"@Masks", name.c_str()}, std::string("\x00\x01", 2) + U32(4) + "junk" + U32(4) + "junk");
  EXPECT_THROW(job->GetMaskImage(other, 0, false), _com_error);
  EXPECT_FALSE(job->reducedMaskPictures.Contains(other, 0));  // nothing cached for the failure
}

}  // namespace
