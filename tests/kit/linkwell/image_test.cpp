// Images: added under a transfer scheme, fetched, removed with their files and jobs, and sent.
#include "lwfixture.h"

namespace lwtest {
namespace {

using velmora::test::ReadFileBytes;
using velmora::test::WriteFileBytes;

class ImageTest : public LwTest {
 protected:
  // The base SetUp must come first because a batch can only be made once the library runs. A new
  // batch already brings an order, which is kept here as the expected parent of images.
  void SetUp() override {
    LwTest::SetUp();
    batch = NewBatch();
    order = List(batch, OrderSection).front();
  }
  fs::path Pict(const std::string& name) { return folders.Dir("Pict") / name; }
  std::string Name(HIMAGE image) {
    const std::string reference = Text(image, 48);
    const std::size_t slash = reference.find_last_of("/\\");
    return slash == std::string::npos ? reference : reference.substr(slash + 1);
  }
  // "\\share\folder" names a mounted folder here: the share folder of this test.
  std::u16string Share() {
    fs::create_directories(folders.Dir("Share"));
    // The leading slash of the absolute path is cut off before the two backslashes go in front, so
    // "/tmp/Share" becomes "\\tmp/Share".
    return u"\\\\" + gcToWString(folders.Dir("Share").string().substr(1));
  }

  HBATCH batch = nullptr;
  _HVEXA* order = nullptr;
};

TEST_F(ImageTest, TransferSchemes) {
  struct Case {
    const char16_t* scheme;
    int code;
    std::string prefix;
  };
  const std::string number = std::to_string(BatchNumber(batch));
  int frames = 0;
  // Scheme names match in any case and are stored in capitals; null and empty mean no scheme, and
  // the reference then starts with the batch number. Incomplete or unknown schemes give 602.
  for (const Case& c :
       {Case{u"VRK://", 0, "VRK://"}, Case{u"vrk://", 0, "VRK://"}, Case{u"vRk://", 0, "VRK://"},
        Case{nullptr, 0, number}, Case{u"", 0, number}, Case{u"vrk:/", 602, ""}, Case{u"vrk:", 602, ""},
        Case{u"ftp://", 602, ""}, Case{u"itp://", 2, ""}}) {
    const std::u16string file = Source("in.jpg");
    // Reset for every case, so that a handle from the round before cannot pass for a result of
    // this one.
    HIMAGE image = nullptr;
    EXPECT_EQ(c.code, AddImage(batch, file.c_str(), nullptr, nullptr, c.scheme, 4, false, &image))
        << gcToString(c.scheme ? c.scheme : u"null");
    if (c.code == 602) {
      EXPECT_EQ(nullptr, image);
      EXPECT_EQ(static_cast<size_t>(frames), List(order, FrameSection).size());
      continue;
    }
    ++frames;
    ASSERT_NE(nullptr, image);  // "itp://" leaves its frame behind
    if (c.code != 0) continue;
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(0, Text(image, 48).rfind(c.prefix, 0)) << Text(image, 48);
    EXPECT_EQ(4, Int(image, 286));
    EXPECT_EQ(Int(image, 217), Int(image, 98));
    EXPECT_EQ("in.jpg", Text(image, 344));
    EXPECT_EQ("picture in.jpg", ReadFileBytes(Pict(Name(image))));
    EXPECT_EQ("<none>", Text(image, 11004));
  }
  EXPECT_EQ(static_cast<size_t>(frames), List(order, FrameSection).size());
}

TEST_F(ImageTest, FilesThatAreMissingOrNotGiven) {
  const std::u16string thumb = Source("t.jpg");
  HIMAGE image = nullptr;
  // A thumbnail alone does not do: without the picture the code is 9, as for a picture that does
  // not exist. With neither given it is 601.
  EXPECT_EQ(9, AddImage(batch, nullptr, thumb.c_str(), nullptr, u"VRK://", 4, false, &image));
  EXPECT_EQ(601, AddImage(batch, nullptr, nullptr, nullptr, u"VRK://", 4, false, &image));
  EXPECT_EQ(9, AddImage(batch, u"/no/such/file.jpg", nullptr, nullptr, u"VRK://", 4, false, &image));
  // An order handle in place of a batch is recognized and refused with 100.
  EXPECT_EQ(100, AddImage(reinterpret_cast<HBATCH>(order), thumb.c_str(), nullptr, nullptr, nullptr, 4, false,
                          &image));
  // None of the four refused calls may leave a half-made frame under the order.
  EXPECT_TRUE(List(order, FrameSection).empty());
  EXPECT_TRUE(LogHas("AddImage /no/such/file.jpg"));
}

TEST_F(ImageTest, TheImageGoesToTheFirstOrderOrToANewOne) {
  _HVEXA* second = nullptr;
  // The second order is made through the mirror, because NewBatch yields a batch with just one.
  ASSERT_EQ(0, ZykRecords::CreateOrder(*mirror, R(batch), second));
  HIMAGE image = NewImage(batch);
  EXPECT_EQ(order, mirror->GetParent(R(image)));
  EXPECT_TRUE(List(second, FrameSection).empty());

  HBATCH bare = NewBatch();
  _HVEXA* only = List(bare, OrderSection).front();
  // With its only order deleted, the batch forces AddImage to create one. The list is read again
  // afterwards since the old record pointer is no longer valid.
  ASSERT_EQ(0, mirror->DeleteRecord(only));
  HIMAGE placed = NewImage(bare);
  ASSERT_EQ(1u, List(bare, OrderSection).size());
  EXPECT_EQ(List(bare, OrderSection).front(), mirror->GetParent(R(placed)));
}

TEST_F(ImageTest, ThumbnailsAndTheirPaths) {
  const std::u16string file = Source("p.jpg"), thumb = Source("p_t.jpg");
  HIMAGE with = nullptr, without = nullptr;
  ASSERT_EQ(0, AddImage(batch, file.c_str(), thumb.c_str(), nullptr, nullptr, 1, false, &with));
  // An empty thumbnail path counts as none: attribute 11004 stays absent and GetThumbnail later
  // answers 601.
  ASSERT_EQ(0, AddImage(batch, file.c_str(), u"", nullptr, nullptr, 1, false, &without));
  EXPECT_EQ(0, Text(with, 11004).rfind("VRK://", 0));
  EXPECT_EQ("<none>", Text(without, 11004));
  EXPECT_EQ(Text(with, 11028), gcToString(thumb));

  // Picture requests ("RP") are answered with a "PD" reply carrying data, so that GetImage and
  // GetThumbnail have something to fetch.
  callback.SetAnswer([](const Request& r, VexaCommMsg& reply) {
    if (r.key != "RP") return;
    reply.SetKey(MSGKEY_PD);
    AddField(reply, "fd", "served " + r.Field("id"));
  });
  const std::u16string expected = folders.Path("Pict") + u"\\" + gcToWString(Name(with));
  // The size counts the terminating zero, so one character more than the path is exactly enough.
  std::vector<char16_t> buffer(expected.size() + 1, u'x');
  EXPECT_EQ(0, GetImage(with, buffer.data(), static_cast<unsigned>(buffer.size())));
  EXPECT_EQ(expected, std::u16string(buffer.data()));
  // One character too few gives 6, and the whole buffer is zeroed, so no cut-off path can be
  // mistaken for a result.
  buffer.assign(expected.size(), u'x');
  EXPECT_EQ(6, GetImage(with, buffer.data(), static_cast<unsigned>(buffer.size())));
  EXPECT_EQ(std::u16string(expected.size(), u'\0'), std::u16string(buffer.begin(), buffer.end()));
  buffer.assign(512, u'x');
  EXPECT_EQ(0, GetThumbnail(with, buffer.data(), 512));
  EXPECT_EQ(601, GetThumbnail(without, buffer.data(), 512));
  // The refused call also empties the buffer, which still held the thumbnail path of the call
  // before.
  EXPECT_EQ(u'\0', buffer[0]);
  EXPECT_EQ(600, GetImage(reinterpret_cast<HIMAGE>(batch), buffer.data(), 512));
  EXPECT_TRUE(LogHas("GetThumbnail, Imagehandle: 0x"));
}

TEST_F(ImageTest, RemoveImageDeletesLocalCopiesByScheme) {
  const std::u16string share = Share();
  const std::u16string file = Source("s.jpg");
  for (bool deleteCopies : {false, true}) {
    HIMAGE shared = nullptr;
    ASSERT_EQ(0, AddImage(batch, file.c_str(), nullptr, share.c_str(), u"file://", 4, false, &shared));
    // The path has to be worked out before the removal, since RemoveImage sets the handle to null.
    const fs::path copy = Pict(Name(shared));
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(0, RemoveImage(batch, deleteCopies, &shared));
    EXPECT_EQ(nullptr, shared);
    EXPECT_EQ(!deleteCopies, fs::exists(copy));
  }
  for (bool deleteCopies : {false, true}) {
    HIMAGE odd = NewImage(batch);
    const std::string name = Name(odd);
    // No function of the interface stores such a scheme, so the mirror writes it. For an unknown
    // scheme the local file stays even when copies are to be deleted.
    ASSERT_EQ(0, mirror->SetAtty(R(odd), 48, ("abc://" + name).c_str()));
    EXPECT_EQ(0, RemoveImage(batch, deleteCopies, &odd));
    EXPECT_TRUE(fs::exists(Pict(name)));
  }
  // Without a scheme the local file is deleted although deleteCopies is false.
  HIMAGE plain = NewImage(batch, "q.jpg", nullptr);
  const fs::path copy = Pict(Name(plain));
  EXPECT_EQ(0, RemoveImage(batch, false, &plain));
  EXPECT_FALSE(fs::exists(copy));
  // The first call has nulled the handle, so the repeat is answered as an invalid image.
  EXPECT_EQ(600, RemoveImage(batch, false, &plain));
  EXPECT_TRUE(List(order, FrameSection).empty());
}

TEST_F(ImageTest, AReferenceLeadingOutOfThePictureFolderDeletesNothing) {
  WriteFileBytes(folders.Dir("Data") / "keep.txt", "kept");
  HIMAGE image = NewImage(batch);
  // Seen from the Pict folder, this reference points to the neighbouring Data folder. The image
  // record is still removed with code 0, but the file it names must stay.
  ASSERT_EQ(0, mirror->SetAtty(R(image), 48, "VRK://../Data/keep.txt"));
  EXPECT_EQ(0, RemoveImage(batch, true, &image));
  EXPECT_TRUE(fs::exists(folders.Dir("Data") / "keep.txt"));
}

TEST_F(ImageTest, RemoveImageTakesTheJobOnlyWithItsLastImage) {
  HIMAGE first = NewImage(batch, "a.jpg"), second = NewImage(batch, "b.jpg");
  HJOB job = nullptr;
  ASSERT_EQ(0, AddImageJob(first, 1, 3, 1024, 2, &job));
  ASSERT_EQ(0, AddImageJob(second, 1, 3, 1024, 2, &job));
  // Both images share one batch work and one order work and have a frame work each. The first
  // removal takes only its own frame work; the second leaves the shared records without images,
  // and they go too.
  EXPECT_EQ(0, RemoveImage(batch, false, &first));
  EXPECT_EQ(1u, List(batch, BatchWorkRecord).size());
  EXPECT_EQ(1u, List(batch, OrderWorkRecord).size());
  EXPECT_EQ(1u, List(batch, FrameWorkRecord).size());
  EXPECT_EQ(0, RemoveImage(batch, false, &second));
  EXPECT_TRUE(List(batch, BatchWorkRecord).empty());
  EXPECT_TRUE(List(batch, OrderWorkRecord).empty());
  EXPECT_TRUE(List(batch, FrameWorkRecord).empty());
}

TEST_F(ImageTest, ANewImageAfterARemovalGetsANameOfItsOwn) {
  std::vector<HIMAGE> images;
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) images.push_back(NewImage(batch, name));
  std::vector<std::string> kept{Name(images[1]), Name(images[2])};
  // Two of three images remain, so a name built from the number of frames would repeat that of the
  // third image and overwrite its file. The contents are compared to rule that out.
  ASSERT_EQ(0, RemoveImage(batch, false, &images[0]));
  HIMAGE added = NewImage(batch, "4.jpg");
  EXPECT_EQ(kept.end(), std::find(kept.begin(), kept.end(), Name(added)));
  EXPECT_EQ("picture 2.jpg", ReadFileBytes(Pict(kept[0])));
  EXPECT_EQ("picture 3.jpg", ReadFileBytes(Pict(kept[1])));
  EXPECT_EQ("picture 4.jpg", ReadFileBytes(Pict(Name(added))));
}

TEST_F(ImageTest, SendImageSendsPictureAndThumbnailAndNeedsTheLocalCopy) {
  const std::u16string file = Source("p.jpg", "picture bytes"), thumb = Source("t.jpg", "thumb bytes");
  HIMAGE image = nullptr;
  ASSERT_EQ(0, AddImage(batch, file.c_str(), thumb.c_str(), nullptr, u"VRK://", 4, false, &image));
  const std::string name = Name(image);
  EXPECT_EQ(0, SendImage(image));
  // One SendImage makes two "PD" requests, the picture first and the thumbnail second.
  const auto sent = callback.Requests("PD");
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(name, sent[0].Field("id"));
  EXPECT_EQ("picture bytes", sent[0].Field("fd"));
  EXPECT_EQ("thumb bytes", sent[1].Field("fd"));
  EXPECT_FALSE(fs::exists(Pict(name)));  // the client deletes what it sent

  callback.Clear();
  // The local copy went with the first sending, so a repeat answers 603 and does not contact the
  // server with a picture.
  EXPECT_EQ(603, SendImage(image));
  EXPECT_TRUE(callback.Requests("PD").empty());
  EXPECT_EQ(600, SendImage(reinterpret_cast<HIMAGE>(batch)));
  StopLW();
  // Counted after StopLW, so that lines written by the stop itself do not matter. A call to the
  // stopped library answers 4 and logs nothing.
  const auto lines = LogLines().size();
  EXPECT_EQ(4, SendImage(image));
  EXPECT_EQ(lines, LogLines().size());
}

}  // namespace
}  // namespace lwtest

namespace lwtest {
namespace {

class TrashTest : public ImageTest {
 protected:
  // Must happen in the constructor, because SetUp passes the value on to SetClientOptions.
  TrashTest() { noTrash = false; }
};

TEST_F(TrashTest, ARemovedPictureGoesToTodaysTrashFirst) {
  HIMAGE image = NewImage(batch, "kept.jpg");
  const std::string name = Name(image);
  ASSERT_EQ(0, RemoveImage(batch, false, &image));
  EXPECT_FALSE(fs::exists(Pict(name)));
  bool found = false;
  // The name of the day's folder is not assumed: every folder under Delete is searched for the
  // file with its original bytes.
  for (const auto& day : fs::directory_iterator(folders.Dir("Delete")))
    found = found || ReadFileBytes(day.path() / name) == "picture kept.jpg";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace lwtest
