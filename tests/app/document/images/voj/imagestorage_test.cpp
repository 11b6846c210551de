// Image storages and bitmap streams of a job file: byte formats, reading back, failing storages
// and the lists' round trip through save and reopen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/archive.h"
#include "core/myexception.h"
#include "registry/profile.h"
#include "vojfixture.h"

using namespace vojtest;

namespace {

using ImageStorageTest = VojImagesTest;

// Gives two digits per byte, high half first, so the bytes 00 01 come out as "0001" and an offset
// in the text is twice the offset in the stream.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Taken as unsigned char because a signed 0xFF would be -1, and the shift would give an index
  // before the start of the digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::u16string U16(const CString& text) { return std::u16string(text.GetString()); }

TEST_F(ImageStorageTest, BitmapStreamHeaderWithAndWithoutThePad) {
  for (bool pad : {false, true}) {
    SCOPED_TRACE(pad);
    job->padBitmaps = pad;
    CString id = Import(1, kIndividualImages, 0x336699)[0];
    // A named variable, not a temporary, since the paths below carry its c_str() and the text has
    // to outlive them.
    const std::u16string name = u"-" + U16(id);
    for (const char16_t* stream : {u"@Bitmap-Final", u"@Bitmap-Draft"}) {
      std::string bytes = Bytes({u"@Images-Individual", name.c_str(), stream});
      // The lengths are given by hand because the header has zeros inside, and a plain C string
      // would end at the first one. Five characters, a zero and the two-byte word make 8 bytes;
      // the pad makes 9.
      const std::string header =
          pad ? std::string("<yvo>\0\x00\x01\x00", 9) : std::string("<yvo>\0\x00\x01", 8);
      // Stops the test on a short stream before the substr calls below, which throw when they
      // start past the end.
      ASSERT_GT(bytes.size(), header.size() + 4);
      EXPECT_EQ(Hex(bytes.substr(0, header.size())), Hex(header));
      EXPECT_EQ(bytes.substr(header.size(), 4), "YVR1");  // the engine's own data follows at once
    }
    EXPECT_EQ(PixelOf(images->LoadImageBitmap(id, false)), 0x336699u);
    // Read with the other setting, the pad byte and the engine's data no longer line up: the
    // picture is shown empty.
    job->padBitmaps = !pad;
    EXPECT_EQ(nullptr, images->LoadImageBitmap(id, true));
    job->padBitmaps = false;
  }
}

// Swaps the header of a stored draft and reads it back. The word is written as 00 01; 05 01 is
// still read while 00 02 is refused, so the second byte decides and the first may differ.
TEST_F(ImageStorageTest, SchemaWordsAcceptedAndRefused) {
  CString id = Import(1, kIndividualImages, 0x112233)[0];
  const std::u16string name = u"-" + U16(id);
  const std::string original = Bytes({u"@Images-Individual", name.c_str(), u"@Bitmap-Draft"});
  // A refused stream is shown empty (told of once, see the damaged job files' table).
  struct Case {
    std::string header;
    bool read;
    bool cut;  // the header ends the stream
  } cases[] = {{std::string("<yvo>\0\x05\x01", 8), true, false},
               {std::string("<yvo>\0\x00\x02", 8), false, false},
               {std::string("<yvx>\0\x00\x01", 8), false, false},
               {std::string("<yvo>\0\x00", 7), false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.header));
    // The stored stream has an 8-byte header without the pad, so substr(8) is the engine's data
    // unchanged. The cut case has 7 bytes in all and ends in the middle of the schema word.
    std::string bytes = c.header + (c.cut ? "" : original.substr(8));
    PutBytes({u"@Images-Individual", name.c_str(), u"@Bitmap-Draft"}, bytes);
    // Passing false asks for the draft, the one stream replaced here; true would read the
    // untouched final bitmap and every case would pass as readable.
    EXPECT_EQ(c.read, images->LoadImageBitmap(id, false) != nullptr);
  }
}

TEST_F(ImageStorageTest, ListsOfBothTypesAreWrittenAndListedByAnIndependentReader) {
  CString id = Import(1)[0];
  ASSERT_TRUE(job->SaveDocument());
  // An empty list: schema word, the list's own schema word, two zeros and a count of 0.
  EXPECT_EQ(Hex(Bytes({u"@Images-Group", u"@List"})), "00010001" + std::string(24, '0'));
  std::string list = Bytes({u"@Images-Individual", u"@List"});
  // Same 16-byte head as the empty list, but the count at offset 12 is now 1. It is stored low
  // byte first, hence 01000000.
  EXPECT_EQ(Hex(list.substr(0, 16)), "00010001000000000000000001000000");
  // The job is closed before the file is handed to another process, which reads it from disk.
  job->SetModified(false);
  job->CloseDocument();

  const auto out = dir / "listing.txt";
  // Needs python3 with the olefile package at this path. listdir gives streams and not bare
  // storages, so the listing has one full stream path per line.
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join('/'.join(e) for e in sorted(o.listdir())))\" '" +
      file.string() + "' > '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string storage = "@Images-Individual/-" + N(id);
  // The line end is part of the search text, so a longer stream name that merely starts the same
  // way does not count as found.
  for (const std::string& name : {std::string("@Images-Individual/@List"), std::string("@Images-Group/@List"),
                                  storage + "/@Bitmap-Final", storage + "/@Bitmap-Draft"})
    EXPECT_NE(listing.find(name + "\n"), std::string::npos) << name << "\n" << listing;
  EXPECT_EQ(listing.find("~"), std::string::npos) << listing;  // nothing left aside
}

// Rotation and crop are set first so that the list carries values other than the defaults through
// the round trip. Streams are compared with their own earlier bytes, which catches a field that is
// read but written back differently.
TEST_F(ImageStorageTest, SaveReopenSaveGivesIdenticalImageStreams) {
  std::vector<CString> ids = Import(2);
  Import(1, kGroupImages);
  images->SetImageRotation(ids[0], 45);
  images->SetImageCropScale(ids[1], CCropScale(0.1, 0.1, 1.5), u"Wallet");
  ASSERT_TRUE(job->SaveDocument());
  const std::u16string name = u"-" + U16(ids[0]);
  const std::vector<std::vector<const char16_t*>> streams = {
      {u"@Images-Individual", u"@List"},
      {u"@Images-Group", u"@List"},
      {u"@Images-Individual", name.c_str(), u"@Bitmap-Draft"},
      {u"@Details", u"@Match", u"@Table"}};
  std::vector<std::string> before;
  for (const auto& path : streams) before.push_back(Bytes(path));
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(images->GetRecord(ids[0]).Rotate, 45);
  // Three images were imported but two entries are expected: the group image has none in the match
  // table.
  EXPECT_EQ(job->matchTable.GetCount(), 2);
  ASSERT_TRUE(job->SaveDocument());
  for (size_t i = 0; i < streams.size(); ++i) EXPECT_EQ(Hex(Bytes(streams[i])), Hex(before[i])) << i;
}

TEST_F(ImageStorageTest, ListSchemaWords) {
  Import(2);
  ASSERT_TRUE(job->SaveDocument());
  std::string list = Bytes({u"@Images-Individual", u"@List"});
  // A word of another version in a file whose header is of this one: the list is damaged, and
  // the file is refused naming it (read as empty, its images would go at the next save).
  job->SetModified(false);
  job->CloseDocument();
  const std::filesystem::path good = file.string() + ".good";
  std::filesystem::copy_file(file, good);
  // The list starts with two schema words of two bytes. The first case changes bytes 0 and 1, the
  // second leaves those and changes bytes 2 and 3, so both checks are reached in turn.
  for (const std::string& damaged : {std::string("\x00\x02", 2) + list.substr(2),
                                     list.substr(0, 2) + std::string("\x00\x02", 2) + list.substr(4)}) {
    // The turn before committed its damage to the file, so each turn starts again from the good
    // copy. Otherwise the second case would also carry the first one's fault.
    std::filesystem::copy_file(good, file, std::filesystem::copy_options::overwrite_existing);
    job = std::make_unique<TestJob>(document.get(), &log);
    ASSERT_TRUE(job->OpenDocument(CString(file.u16string().c_str()), 0));
    PutBytes({u"@Images-Individual", u"@List"}, damaged);
    // PutBytes writes to the open storage without committing; this is what takes the damaged list
    // into the file for the next open.
    job->storage->Commit(STGC_DEFAULT);
    job->SetModified(false);
    job->CloseDocument();
    job = std::make_unique<TestJob>(document.get(), &log);
    // A try block instead of EXPECT_THROW because the message is compared too: it has to name the
    // storage and the stream.
    try {
      job->OpenDocument(CString(file.u16string().c_str()), 0);
      ADD_FAILURE() << "a damaged list opened";
    } catch (const CMyException& e) {
      EXPECT_EQ(
          std::string(e.what()),
          "Cannot open file as it is invalid.\nThe stream \"@Images-Individual/@List\" could not be read.");
    }
  }
}

// Removing the second of three images leaves two, and the rebuilt entries are expected to count 1,
// 2 and not 1, 3.
TEST_F(ImageStorageTest, AJobWithoutAStoredMatchTableOpensWithOneEntryPerImage) {
  Import(3);
  images->RemoveImage(job->GetImageByNumber(2, kIndividualImages));
  ASSERT_TRUE(job->SaveDocument());
  CComPtr<IStorage> details = job->OpenStorage(job->storage, u"@Details", false);
  // "@Match" is the storage around the table's stream, so the table goes with it.
  ASSERT_EQ(S_OK, details->DestroyElement(u"@Match"));
  // Let go before the commit and the reopening, so that no handle of the test's own stays on a
  // part of the file being closed.
  details.Release();
  job->storage->Commit(STGC_DEFAULT);
  ASSERT_TRUE(Reopen());
  std::vector<int32_t> indexes;
  for (const CMatchRecord& r : job->matchTable.GetEntries()) {
    indexes.push_back(r.ImageNumber);
    EXPECT_EQ(r.ID.GetLength(), 22);
    EXPECT_EQ(r.Kind, MATCH_NONE);
  }
  EXPECT_EQ(indexes, (std::vector<int32_t>{1, 2}));
}

// Each case refuses one storage call in the middle of an operation, then checks that the error
// reaches the caller and that both images still show their first pictures.
TEST_F(ImageStorageTest, RefusedStorageStepsRaiseAndKeepThePreviousBitmaps) {
  struct Case {
    const char* refused;
    const char* operation;
  } cases[] = {{"RenameElement", "replace"},
               {"CreateStorage", "replace"},
               {"MoveElementTo", "duplicate"},
               {"RenameElement", "duplicate"},
               {"CopyTo", "copy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.refused);
    // Called by hand to give each case a new job, so nothing left by an earlier failure can help
    // or spoil the next one.
    TearDown();
    SetUp();
    // Import adds the position to the colour, so the two pictures are 0x0000AA and 0x0000AB and
    // can be told apart below.
    std::vector<CString> ids = Import(2, kIndividualImages, 0x0000AA);
    ASSERT_TRUE(job->SaveDocument());
    auto refuse = std::make_shared<std::vector<std::string>>();
    // Keeps the unwrapped storage so it can be put back at the end of the turn, before the job is
    // closed by the next TearDown.
    CComPtr<IStorage> real = job->storage;
    job->storage = RefusingStorage::Wrap(real, refuse);
    refuse->push_back(c.refused);
    // Made a std::string so that == compares the text; on two const char pointers it would compare
    // addresses.
    const std::string operation = c.operation;
    if (operation == "replace") {
      CImageFileSource source;
      source.raster = Raster(2, 2, 0xBB0000);
      source.fileName = u"other.jpg";
      EXPECT_THROW(images->ReplaceImage(kIndividualImages, 0, source, 0, IcmSettings()), CMyException);
      // The record must not run ahead of the storage: after the failed replacement it still has
      // the first image's file name, not other.jpg.
      EXPECT_EQ(images->GetRecord(ids[0]).Path, CString(u"img1.jpg"));
    } else if (operation == "duplicate") {
      EXPECT_THROW(images->CopyImageStorage(ids[1], ids[0]), CMyException);
    } else {
      CTheDocument otherDocument(0);
      TestJob other(&otherDocument, &log);
      ASSERT_TRUE(
          other.NewDocument(CString((dir / "other.voj").u16string().c_str()).GetString(), 0, {}, true));
      CImageFileSource theirs;
      theirs.raster = Raster(2, 2, 0xCC0000);
      // The other job's image has the same id but another colour, so a copy that got through in
      // part would show as 0xCC0000 in the check of ids[1].
      theirs.id = ids[1];
      CDocumentImagesVOJ::Of(other).ImportImage(kIndividualImages, -1, theirs, 0, IcmSettings());
      CComPtr<IStorage> theirsReal = other.storage;
      // Both jobs' storages are wrapped over one list, so CopyTo is refused whichever side it is
      // called on.
      other.storage = RefusingStorage::Wrap(theirsReal, refuse);
      EXPECT_THROW(images->CopyImageStorageFromJob(other, ids[1]), CMyException);
      other.storage = theirsReal;
      other.SetModified(false);
      other.CloseDocument();
    }
    // The reads below still go through the wrapper, so the list is emptied first.
    refuse->clear();
    EXPECT_EQ(PixelOf(images->LoadImageBitmap(ids[0], true)), 0x0000AAu);
    EXPECT_EQ(PixelOf(images->LoadImageBitmap(ids[1], true)), 0x0000ABu);
    job->storage = real;
  }
}

TEST_F(ImageStorageTest, LinkedImagesHaveNoFinalBitmap) {
  CString id = Import(1)[0];
  CImageFileSource source;
  source.raster = Raster(2, 2, 0x123456);
  // The same id as the image imported above, so the storage examined below has the name of the one
  // that was first given a final bitmap.
  source.id = id;
  IcmSettings turned;
  turned.orientation = 1;
  images->ImportImageAt(kIndividualImages, 1, source, IMPORT_ADJUSTED, turned);
  const std::u16string name = u"-" + U16(id);
  CComPtr<IStorage> group = job->OpenStorage(job->storage, u"@Images-Individual", false);
  CComPtr<IStorage> image = job->OpenStorage(group, reinterpret_cast<const char16_t*>(name.c_str()), false);
  EXPECT_FALSE(job->ProbeStream(image, u"@Bitmap-Final"));
  EXPECT_TRUE(job->ProbeStream(image, u"@Bitmap-Draft"));
  EXPECT_TRUE(images->IsImageLinked(id));
}

TEST_F(ImageStorageTest, RemovingAnImageWhoseStorageIsMissing) {
  std::vector<CString> ids = Import(2);
  CComPtr<IStorage> group = job->OpenStorage(job->storage, u"@Images-Individual", false);
  ASSERT_EQ(S_OK, group->DestroyElement(CString(u"-") + ids[0]));
  // The test's own handle on the group is dropped before RemoveImage works on the same storage.
  group.Release();
  // Throws away the events of the import, so that front() below is the first event of the removal.
  Take();
  images->RemoveImage(ids[0]);
  std::vector<std::string> events = Take();
  // The index in the event counts from 1: ids[0] is reported as 1. Other events may come between
  // this one and ImageRemoved, which is therefore searched for.
  EXPECT_EQ(events.front(), "ImageRemoving " + N(ids[0]) + " 1");
  EXPECT_NE(std::find(events.begin(), events.end(), "ImageRemoved " + N(ids[0]) + " 1"), events.end());
  EXPECT_FALSE(images->IsValidImage(ids[0]));
}

TEST_F(ImageStorageTest, FindImageStoreSearchesTheTypesInOrder) {
  // The image is in the group list alone, so the store found has to be that list, and
  // FindImageType has to agree.
  CString group = Import(1, kGroupImages)[0];
  auto [doc, store] = job->FindImageStore(group);
  EXPECT_EQ(doc, job.get());
  EXPECT_EQ(store, &job->GetImagesList(kGroupImages));
  EXPECT_EQ(job->FindImageStore(u"nobody").second, nullptr);
  EXPECT_EQ(job->FindImageType(group), kGroupImages);
}

TEST_F(ImageStorageTest, ANewJobTakesTheProgramsDraftSizeAndTheDraftFitsIt) {
  // The fixture's job was created before this setting was written, so a second new job is made to
  // pick it up.
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"DefaultDraftSize", 300));
  job->SetModified(false);
  job->CloseDocument();
  job = std::make_unique<TestJob>(document.get(), &log);
  images = &CDocumentImagesVOJ::Of(*job);
  ASSERT_TRUE(job->NewDocument(CString(file.u16string().c_str()).GetString(), 0, {}, true));
  EXPECT_EQ(job->DraftSize, 300u);
  CImageFileSource source;
  source.raster = Raster(20, 10, 0x808080);  // 600 bytes at 3 a pixel
  CString id = images->ImportImage(kIndividualImages, -1, source, 0, IcmSettings());
  CComPtr<yvoImage::IRaster> draft = images->LoadImageBitmap(id, false);
  LONG width = 0, height = 0;
  draft->get_Width(&width);
  draft->get_Height(&height);
  // 300 bytes at 3 a pixel allow 100 pixels, and the picture has 200, so the draft must be smaller
  // while the final bitmap keeps its width of 20.
  EXPECT_LE(width * height * 3, 300);
  CComPtr<yvoImage::IRaster> final = images->LoadImageBitmap(id, true);
  final->get_Width(&width);
  EXPECT_EQ(width, 20);
  ASSERT_TRUE(job->SaveDocument());
  // Changed between save and reopening: a job that took the size from the settings again would now
  // show 999, so 300 proves it came from the file.
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"DefaultDraftSize", 999));
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(job->DraftSize, 300u);
  EXPECT_THROW(images->GetDraftSize(0), CMyException);
}

}  // namespace

namespace {

// Readers that fill an object the job already holds empty it first, so a refused stream does
// not leave an earlier job's records behind.
TEST(JobFileReaders, ARefusedStreamLeavesTheObjectEmpty) {
  // Starts with the word 00 02, whose second byte is not the accepted 1. The bytes after it keep
  // the stream from simply ending there, which would be EndOfFile and not BadSchema.
  const BYTE refused[] = {0x00, 0x02, 0, 0, 0, 0};
  {
    CItemsList subjects;
    CItemRecord subject;
    subject.ID = u"S1";
    // One record goes in beforehand; without it the count of 0 below would hold even if the reader
    // never emptied the object.
    subjects.Insert(subject);
    ArchiveMemory ar(refused, int(sizeof refused));
    EXPECT_THROW(ReadItemsList(ar, subjects), Archive::BadSchema);
    EXPECT_EQ(subjects.GetCount(), 0);
  }
  {
    CItemRelationships relationships;
    relationships.Set(u"S1", u"F1");
    ArchiveMemory ar(refused, int(sizeof refused));
    EXPECT_THROW(ReadItemRelationships(ar, relationships), Archive::BadSchema);
    EXPECT_TRUE(relationships.IsEmpty());
  }
  {
    CImagesList images;
    CImageRecord image;
    image.ID = u"I1";
    image.Number = 1;
    images.Insert(image, kIndividualImages);
    ArchiveMemory ar(refused, int(sizeof refused));
    EXPECT_THROW(ReadImagesList(ar, images, false, kIndividualImages), Archive::BadSchema);
    // Counted for the type the record was inserted under and the reader was called with; a count
    // for another type would be 0 from the start.
    EXPECT_EQ(images.GetCount(kIndividualImages), 0);
  }
  {
    CMatchTable table;
    CMatchRecord match;
    match.ID = u"M1";
    table.Add(match);
    ArchiveMemory ar(refused, int(sizeof refused));
    EXPECT_THROW(ReadMatchTable(ar, table), Archive::BadSchema);
    EXPECT_EQ(table.GetCount(), 0);
  }
}

}  // namespace
