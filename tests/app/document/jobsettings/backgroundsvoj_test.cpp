// Backgrounds of a job file: the "@Backgrounds" storage byte for byte, one stream per picture
// content, removal that waits for the save, and failures that reach the caller.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "core/archive.h"
#include "core/base64.h"
#include "core/bytesstream.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "document/details.h"
#include "document/documentvoj.h"
#include "document/masks.h"
#include "document/thedocument.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"
#include "thrownhresult.h"

namespace {

using yvoImage::IRaster;

// Puts the low byte first whatever the byte order of the host: 0x0102 gives 02 01 00 00. The
// braces build a four-character string, so zero bytes count as content and do not end it.
std::string BgU32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Collects what the picture writes about itself, for use both as the digest's input and as the
// picture part of the expected record. The byte array is declared before the stream and so
// outlives it, which matters because the stream writes through a pointer to it.
std::string BgEngineBytes(IRaster* raster) {
  QByteArray bytes;
  CComPtr<IStream> stream;
  // Attach adopts the new object without a further AddRef; a plain assignment would add one.
  stream.Attach(new CBytes_IStream(&bytes));
  EXPECT_EQ(S_OK, raster->SaveToStream(stream));
  return bytes.toStdString();
}

// Each test works on a new job file in a temporary directory. Member order matters: the job keeps
// company with a raw pointer to the document and is declared after it, so it is destroyed first,
// and the directory, declared before both, goes last.
class BackgroundsVojTest : public ::testing::Test {
 protected:
  // The engine classes are registered first because Picture creates its raster through
  // CoCreateInstance. A failed ASSERT returns at once and can leave the job null.
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    // Written after the registry key is set, so that the value goes under the key of the tests.
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    file = dir.path() / "job.voj";
    document = std::make_unique<CTheDocument>(0);
    job = std::make_unique<CTheDocumentVOJ>(document.get());
    ASSERT_TRUE(job->NewDocument(Path().GetString(), 0, {}, true));
  }
  // The job is null when SetUp stopped early, and closed when a test closed it last. Clearing the
  // modified mark first means that closing meets no unsaved changes.
  void TearDown() override {
    if (job && job->IsOpen()) {
      job->SetModified(false);
      job->CloseDocument();
    }
  }

  CString Path() const { return CString(file.u16string().c_str()); }

  // Clears the modified mark before closing, so whatever was not saved is given up on purpose; the
  // file is then read afresh from Path. A test that wants its changes back has to call
  // SaveDocument first.
  bool Reopen(DWORD flags = 0) {
    job->SetModified(false);
    job->CloseDocument();
    return job->OpenDocument(Path(), flags);
  }

  // Makes a picture of one colour, with rgb read as 0xRRGGBB. Two calls with equal arguments give
  // separate objects with equal pixels, which is what the content key is tested with.
  static CComPtr<IRaster> Picture(int width, int height, unsigned rgb) {
    CComPtr<IRaster> raster;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                     reinterpret_cast<void**>(&raster)));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(QRgb(rgb)));
    yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
    return raster;
  }

  // Probes for the folder before opening it, so a job that has no "@Backgrounds" yet answers false
  // and OpenStorage is not asked for something absent.
  bool HasElement(const char16_t* name) {
    if (!job->ProbeStorage(job->storage, u"@Backgrounds")) return false;
    CComPtr<IStorage> folder = job->OpenStorage(job->storage, u"@Backgrounds", false);
    return job->ProbeStream(folder, name);
  }

  // Reads in pieces of up to 4096 bytes until a read fails or brings nothing. Appending by count
  // keeps zero bytes, which the binary records contain.
  std::string StreamBytes(const CString& name) {
    CComPtr<IStorage> folder = job->OpenStorage(job->storage, u"@Backgrounds", false);
    CComPtr<IStream> stream = job->OpenStream(folder, name.GetString(), false);
    std::string bytes;
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
    return bytes;
  }

  velmora::test::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<CTheDocument> document;
  std::unique_ptr<CTheDocumentVOJ> job;
};

// The id follows from the pixels, not from the file name: the second add, with another name,
// returns the first id, writes nothing and leaves the first name in place.
TEST_F(BackgroundsVojTest, SamePictureTwiceIsOneStreamUnderItsContentKey) {
  CComPtr<IRaster> picture = Picture(4, 2, 0x336699);
  const CString id = job->AddBackgroundImage(picture, u"C:\\bg\\sky.png", nullptr);
  // The digest of the picture's stream form, which is not the database's key of the rows.
  const std::string engine = BgEngineBytes(picture);
  BYTE digest[16];
  MD5Digest(digest, engine.data(), engine.size());
  EXPECT_EQ(std::string(CStringA(id).GetString()), std::string(FormatGID(digest).GetString()));
  EXPECT_NE(std::string(CStringA(id).GetString()), std::string(ComputeBitmapKey(picture).GetString()));
  EXPECT_TRUE(job->IsModified());

  // Reduced copy and full picture, each behind its exact length.
  const std::string expected = std::string("\x00\x01", 2) + BgU32(uint32_t(engine.size())) + engine +
                               BgU32(uint32_t(engine.size())) + engine;
  const CString stream = CString(u"-") + id;
  // A picture of 4 by 2 needs no reduction, so the same bytes stand in both places: for n engine
  // bytes the stream is 2 + 4 + n + 4 + n long.
  EXPECT_EQ(StreamBytes(stream), expected);

  // Cleared so that the check two lines on shows whether the second add marks the job by itself.
  job->SetModified(false);
  EXPECT_EQ(job->AddBackgroundImage(Picture(4, 2, 0x336699), u"again.png", nullptr), id);
  EXPECT_FALSE(job->IsModified());
  EXPECT_EQ(StreamBytes(stream), expected);
  EXPECT_EQ(job->GetAllBackgrounds(), CIdList{CObjectID(id)});
  EXPECT_EQ(job->GetBackgroundCode(id), CString(u"C:\\bg\\sky.png"));
  // In a job file the key of a background is its id, so the map pairs the id with itself, and
  // GetBackgroundKey hands back even an unknown argument unchanged.
  EXPECT_EQ(job->GetBackgroundKeys(), (std::map<CString, CString>{{id, id}}));
  EXPECT_EQ(job->GetBackgroundKey(u"anything"), CString(u"anything"));
  EXPECT_EQ(job->FindBackgroundByKey(id), CObjectID(id));
  // A key the job lacks is not found.
  EXPECT_TRUE(job->FindBackgroundByKey(u"absent").IsEmpty());
  EXPECT_EQ(job->GetBackgroundCode(u"absent"), CString());

  // The shared writer: no picture is the schema word and two zero lengths.
  QByteArray none;
  CComPtr<IStream> memory;
  memory.Attach(new CBytes_IStream(&none));
  WriteBitmapRecord(memory, false, nullptr, 0);
  EXPECT_EQ(none.toStdString(), std::string("\x00\x01", 2) + BgU32(0) + BgU32(0));
}

// At three bytes a pixel, 1000 by 600 makes 1,800,000 bytes, above the 524,288 checked below, so
// the stored copy has to be smaller than the full picture.
TEST_F(BackgroundsVojTest, StoredPictureKindsAndFullPictures) {
  const CString id = job->AddBackgroundImage(Picture(1000, 600, 0xFF0000), u"big.png", nullptr);
  ASSERT_TRUE(job->SaveDocument());
  ASSERT_TRUE(Reopen());
  // Uncached, any kind reads the stored picture; once cached, kind 1 is refused.
  CComPtr<IRaster> stored = job->GetBackgroundImage(id, 1);
  ASSERT_TRUE(stored);
  LONG width = 0, height = 0;
  stored->get_Width(&width);
  stored->get_Height(&height);
  EXPECT_LT(width, 1000);
  EXPECT_LE(double(width) * height * 3, 524288.0);
  EXPECT_EQ(ThrownHResult([&] { job->GetBackgroundImage(id, 1); }), E_UNEXPECTED);
  // Comparing pointers shows that the held object itself is returned, where equal sizes would also
  // fit a second decoding.
  EXPECT_EQ(job->GetBackgroundImage(id, 0).p, stored.p);
  EXPECT_EQ(job->GetBackgroundImage(id, 2).p, stored.p);
  // The full picture comes by a separate call and keeps its width of 1000; the repeated request
  // must again give the same object.
  CComPtr<IRaster> full = job->GetBackgroundBitmap(id);
  ASSERT_TRUE(full);
  full->get_Width(&width);
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(job->GetBackgroundBitmap(id).p, full.p);
  EXPECT_EQ(job->GetBackgroundImage(u"absent", 3), nullptr);
  EXPECT_EQ(job->GetBackgroundBitmap(u"absent"), nullptr);
}

TEST_F(BackgroundsVojTest, RemovalTakesTheStreamOnlyWithTheSave) {
  const CString id = job->AddBackgroundImage(Picture(4, 2, 0x00FF00), u"green.png", nullptr);
  ASSERT_TRUE(job->SaveDocument());
  // Loads the full picture into its cache; without this step the Contains check after the removal
  // would have nothing to find.
  ASSERT_TRUE(job->GetBackgroundBitmap(id));
  job->SetModified(false);
  job->RemoveBackground(id);
  EXPECT_TRUE(job->IsModified());
  // The full-picture cache still holds it, yet the removed background answers nothing.
  EXPECT_TRUE(job->fullBackgroundPictures.Contains(id, 0));
  EXPECT_EQ(job->GetBackgroundBitmap(id), nullptr);
  EXPECT_EQ(job->GetBackgroundImage(id, 0), nullptr);
  EXPECT_TRUE(job->GetAllBackgrounds().empty());

  // Closed without saving: the saved list still names the background, and its stream is there.
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(job->GetAllBackgrounds(), CIdList{CObjectID(id)});
  // Loading the picture, beyond finding its id in the list, proves that the stream outlived the
  // unsaved removal.
  EXPECT_TRUE(job->GetBackgroundBitmap(id));
  job->RemoveBackground(id);
  ASSERT_TRUE(job->SaveDocument());
  // Probed while the job is still open, so the stream is gone as soon as the save returns; the
  // reopening then checks the list.
  EXPECT_FALSE(HasElement((CString(u"-") + id).GetString()));
  ASSERT_TRUE(Reopen());
  EXPECT_TRUE(job->GetAllBackgrounds().empty());
}

TEST_F(BackgroundsVojTest, ListAndLinksAreSavedAndReadBack) {
  // A new job file has no "@Backgrounds"; the save makes both streams, also when empty.
  EXPECT_FALSE(job->ProbeStorage(job->storage, u"@Backgrounds"));
  ASSERT_TRUE(job->SaveDocument());
  EXPECT_TRUE(HasElement(u"@List"));
  EXPECT_TRUE(HasElement(u"@Links"));
  // An empty list takes eight bytes: four of header and a 32-bit zero.
  EXPECT_EQ(StreamBytes(u"@List"), std::string("\x00\x01\x00\x01", 4) + BgU32(0));

  const CString id = job->AddBackgroundImage(Picture(3, 3, 0x808080), u"grey.png", nullptr);
  // The link is set straight in the cache, and the save has to pick it up from there.
  job->GetBackgroundsCache().SetLink(u"IMG1", id);
  ASSERT_TRUE(job->SaveDocument());
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(job->GetAllBackgrounds(), CIdList{CObjectID(id)});
  EXPECT_EQ(job->GetBackgroundCode(id), CString(u"grey.png"));
  EXPECT_EQ(job->GetBackgroundsCache().GetLink(u"IMG1"), CObjectID(id));
  // Closing must empty the list and the links, or the next file opened by the same object would
  // show them.
  job->CloseDocument();
  EXPECT_TRUE(job->GetAllBackgrounds().empty());
  EXPECT_FALSE(job->GetBackgroundsCache().HasKey(u"IMG1"));
}

TEST_F(BackgroundsVojTest, AddingFromBytesAndFailuresThatAddNothing) {
  QImage image(5, 4, QImage::Format_RGB32);
  image.fill(QColor(10, 20, 30));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  const std::vector<BYTE> bytes(png.begin(), png.end());
  // The key is taken as it is given, even empty.
  EXPECT_EQ(job->AddBackground(u"given", u"five.png", u"/ignored", bytes), CString(u"given"));
  // An empty result is ambiguous: here it is the given key, for the junk bytes below it means
  // failure. The count tells them apart, 2 after this add and still 2 after the junk.
  EXPECT_EQ(job->AddBackground(CString(), u"empty.png", u"", bytes), CString());
  EXPECT_EQ(job->GetAllBackgrounds().size(), 2u);
  EXPECT_EQ(job->AddBackground(u"junk", u"junk.png", u"", std::vector<BYTE>{1, 2, 3}), CString());
  EXPECT_EQ(job->GetAllBackgrounds().size(), 2u);
  EXPECT_EQ(ThrownHResult([&] { job->AddBackgroundImage(nullptr, u"none.png", nullptr); }), E_POINTER);

  // A job file opened read-only cannot take the picture: the failure comes through, nothing is added.
  ASSERT_TRUE(job->SaveDocument());
  job->CloseDocument();
  std::filesystem::path other = dir.path() / "plain.voj";
  {
    // The maker lives in its own block, so it has closed the file and is gone before the job opens
    // it.
    CTheDocumentVOJ maker(document.get());
    ASSERT_TRUE(maker.NewDocument(CString(other.u16string().c_str()).GetString(), 0, {}, true));
    ASSERT_TRUE(maker.SaveDocument());
    maker.CloseDocument();
  }
  // Path reads this member, so it has to change before OpenDocument is called.
  file = other;
  ASSERT_TRUE(job->OpenDocument(Path(), 2));
  ASSERT_TRUE(job->IsReadOnly());
  EXPECT_NE(ThrownHResult([&] { job->AddBackgroundImage(Picture(2, 2, 0x123456), u"ro.png", nullptr); }),
            S_OK);
  EXPECT_TRUE(job->GetAllBackgrounds().empty());
}

}  // namespace
