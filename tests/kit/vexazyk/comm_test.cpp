// Order-server operations against the kit's own server side with a scripted answer.
#include <poll.h>

#include <thread>

#include "zykfixture.h"

namespace zyktest {
namespace {

namespace fs = std::filesystem;
using velmora::test::ReadFileBytes;
using velmora::test::WriteFileBytes;

// InPict compares the exact file name in the picture folder, which is where the image operations
// put their files.
class Comm : public ZykTest {
 protected:
  std::u16string W(const fs::path& p) { return gcToWString(p.string()); }
  bool InPict(const std::string& name) { return fs::exists(folders.Dir("Pict") / name); }
};

// Three frames in the first order of batch 123456 give the target names 123456-1-1, 123456-1-2 and
// 123456-1-3, so a test can tell from the name which frame was meant.
class AddImage : public Comm {
 protected:
  void SetUp() override {
    Comm::SetUp();
    batch = Batch();
    _HVEXA* order = Order(batch);
    for (int i = 0; i < 3; ++i) frames.push_back(Frame(order));
    source = folders.root.path() / "Src" / "photo.jpg";
    WriteFileBytes(source, "P1");
  }
  // The mode is an int so that a value outside the enumeration, such as 5, can be passed as well.
  // The reference returned by the call is kept in the fixture for the checks that follow.
  int Add(_HVEXA* frame, const fs::path& file, int atty, int mode, const char16_t* dir = nullptr,
          bool deleteSource = false) {
    return ZykComm::AddImage(*driver, *client, frame, W(file).c_str(), atty,
                             static_cast<VexaImageTransferMode_t>(mode), dir, reference, deleteSource);
  }
  _HVEXA* batch = nullptr;
  std::vector<_HVEXA*> frames;
  fs::path source;
  std::u16string reference;
};

TEST_F(AddImage, CopiesUnderTheGeneratedNameAndThumbnailsAlwaysGoByVrk) {
  ASSERT_EQ(0, Add(frames[2], source, kImageID, 1));
  EXPECT_EQ(reference, u"VRK://123456-1-3.jpg");
  EXPECT_EQ(Text(frames[2], kImageID), "VRK://123456-1-3.jpg");
  EXPECT_EQ(ReadFileBytes(folders.Dir("Pict") / "123456-1-3.jpg"), "P1");
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(Text(frames[2], kCustomerImageName), "photo.jpg");
  EXPECT_EQ(Text(frames[2], 11028), source.string());
  EXPECT_TRUE(clientLog.Contains("ZykComm::AddImage: Succeeded"));

  // A name that is already present must survive further calls, so it is set to a value that no
  // source file has.
  ASSERT_EQ(0, driver->SetAtty(frames[2], kCustomerImageName, u"kept"));
  // For an image, mode 0 would give a bare name and mode 2 would demand a share folder. A
  // thumbnail gets the VRK reference in both, even though no folder is passed here.
  for (int mode : {0, 2}) {
    ASSERT_EQ(0, Add(frames[2], source, kThumbnailID, mode));
    EXPECT_EQ(reference, u"VRK://123456-1-3t.jpg");
    EXPECT_EQ(Text(frames[2], kThumbnailID), "VRK://123456-1-3t.jpg");
  }
  EXPECT_TRUE(InPict("123456-1-3t.jpg"));
  EXPECT_EQ(Text(frames[2], kCustomerImageName), "kept");
}

// Mode 0 stores the bare file name as the reference. The older file of the same name is
// overwritten, and the source goes because the last argument asks for it.
TEST_F(AddImage, ReplacesAnOlderTargetAndDeletesTheSourceOnlyWhenAsked) {
  WriteFileBytes(folders.Dir("Pict") / "123456-1-1.jpg", "old");
  ASSERT_EQ(0, Add(frames[0], source, kImageID, 0, nullptr, true));
  EXPECT_EQ(reference, u"123456-1-1.jpg");
  EXPECT_EQ(ReadFileBytes(folders.Dir("Pict") / "123456-1-1.jpg"), "P1");
  EXPECT_FALSE(fs::exists(source));

  // Inside the picture folder the file is renamed, not copied.
  const fs::path inside = folders.Dir("Pict") / "scan.jpg";
  // The source disappears here although its deletion wasn't asked for, which is how a rename shows
  // itself.
  WriteFileBytes(inside, "P2");
  ASSERT_EQ(0, Add(frames[1], inside, kImageID, 1));
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_EQ(ReadFileBytes(folders.Dir("Pict") / "123456-1-2.jpg"), "P2");

  // Filed again where it already lies: the picture stays, even when the source is to go.
  ASSERT_EQ(0, Add(frames[1], folders.Dir("Pict") / "123456-1-2.jpg", kImageID, 1, nullptr, true));
  EXPECT_EQ(ReadFileBytes(folders.Dir("Pict") / "123456-1-2.jpg"), "P2");
}

// Linux names are case-sensitive: a folder whose name differs only in case is another folder.
TEST_F(AddImage, AFolderDifferingOnlyInCaseIsCopiedFrom) {
  const fs::path other = folders.root.path() / "PICT" / "x.jpg";
  WriteFileBytes(other, "P3");
  ASSERT_EQ(0, Add(frames[0], other, kImageID, 1));
  // The surviving source tells a copy from the rename done inside the picture folder.
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(ReadFileBytes(folders.Dir("Pict") / "123456-1-1.jpg"), "P3");
}

// The share folder is checked before any file is touched. A drive path, a null pointer and a share
// that can't be found all give the same code, and afterwards there is neither a picture nor an
// attribute.
TEST_F(AddImage, ShareModeNeedsAnExistingShareAndTouchesNoFileOtherwise) {
  EXPECT_EQ(Add(frames[0], source, kImageID, 2, u"C:\\share"), ZYK_E_SERVERDIR);
  EXPECT_EQ(Add(frames[0], source, kImageID, 2, nullptr), ZYK_E_SERVERDIR);
  EXPECT_EQ(Add(frames[0], source, kImageID, 2, u"\\\\nowhere\\at\\all"), ZYK_E_SERVERDIR);
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(InPict("123456-1-1.jpg"));
  EXPECT_FALSE(Has(frames[0], kImageID));

  // The Send folder is written as a share path: /tmp/x/Send becomes \tmp\x\Send, and one more
  // backslash in front makes \\tmp\x\Send.
  std::string share = folders.Dir("Send").string();
  std::replace(share.begin(), share.end(), '/', '\\');
  const std::u16string dir = u"\\" + gcToWString(share);
  ASSERT_EQ(0, Add(frames[0], source, kImageID, 2, dir.c_str()));
  // The reference names the share, but the file itself still lands in the local picture folder.
  EXPECT_EQ(reference, u"file://" + dir + u"\\123456-1-1.jpg");
  EXPECT_TRUE(InPict("123456-1-1.jpg"));

  // Each bad argument has its own code: the mode, an attribute that holds no image, a record that
  // isn't a frame, and a missing file name.
  EXPECT_EQ(Add(frames[0], source, kImageID, 5), ZYK_E_TRANSFERMODE);
  EXPECT_EQ(Add(frames[0], source, 47, 1), ZYK_E_IMAGEATTY);
  EXPECT_EQ(Add(batch, source, kImageID, 1), ZYK_E_NOTFRAME);
  EXPECT_EQ(
      ZykComm::AddImage(*driver, *client, frames[0], nullptr, kImageID, VITM_Vrk, nullptr, reference, false),
      ZYK_E_NOFILENAME);
}

// The images are fetched one after the other, and the first refusal undoes the whole call: files
// already received are deleted and both lists come back empty.
TEST_F(Comm, RequestAllImagesLeavesNothingBehindOnFailure) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  for (const char* id : {"VRK://a1.jpg", "VRK://a2.jpg", "VRK://a3.jpg"})
    ASSERT_EQ(0, driver->SetAtty(Frame(order), kImageID, id));
  ASSERT_EQ(0, driver->SetAtty(Frame(order), kThumbnailID, "VRK://t1.jpg"));
  callback.SetAnswer([](const Request& r, VexaCommMsg& reply) {
    if (r.key != "RP") return;
    if (r.Field("id") == "a3.jpg") return reply.SetKey(MSGKEY_NC);
    reply.SetKey(MSGKEY_PD);
    AddField(reply, "fd", "picture " + r.Field("id"));
  });
  // Both lists start with an entry, otherwise being empty afterwards would prove nothing.
  std::vector<std::u16string> images{u"x"}, thumbs{u"y"};
  EXPECT_NE(0, ZykComm::RequestAllImages(*driver, *client, batch, true, true, images, thumbs));
  EXPECT_TRUE(images.empty());
  EXPECT_TRUE(thumbs.empty());
  EXPECT_FALSE(InPict("a1.jpg"));
  EXPECT_FALSE(InPict("a2.jpg"));
  // Three requests and not four: after a3.jpg is refused, the thumbnail isn't asked for any more.
  EXPECT_EQ(callback.Requests("RP").size(), 3u);
  EXPECT_TRUE(clientLog.Contains("\tAn error occured. Deleting all so far received images:"));

  callback.Clear();
  // With neither images nor thumbnails wanted, the call succeeds without contacting the server.
  EXPECT_EQ(0, ZykComm::RequestAllImages(*driver, *client, batch, false, false, images, thumbs));
  EXPECT_TRUE(callback.Requests().empty());
  EXPECT_EQ(ZykComm::RequestAllImages(*driver, *client, order, true, true, images, thumbs), VEXA_E_NOTBATCH);
  ASSERT_EQ(0, ZykComm::RequestAllImages(*driver, *client, batch, false, true, images, thumbs));
  ASSERT_EQ(thumbs.size(), 1u);
  // The list holds local paths that may contain backslashes, which have to become slashes before
  // the file can be opened here.
  std::string thumb = gcToString(thumbs[0]);
  std::replace(thumb.begin(), thumb.end(), '\\', '/');
  EXPECT_EQ(ReadFileBytes(thumb), "picture t1.jpg");
}

// The keys are converted before anything is sent. Both bad keys appear in the log, so the check
// goes on after the first one, and the batch handle is set to null even though the call fails this
// early.
TEST_F(Comm, RequestBatchWithAnUnconvertibleKeySendsNothing) {
  _HVEXA* batch = kBogus;
  EXPECT_EQ(ZykComm::RequestBatch(*driver, *client, nullptr, u"\u4e2d", nullptr, nullptr, u"\u4e2e", nullptr,
                                  nullptr, nullptr, batch),
            ZYK_E_KEYCONVERSION);
  EXPECT_EQ(batch, nullptr);
  EXPECT_TRUE(callback.Requests().empty());
  EXPECT_TRUE(clientLog.Contains("\nUnicode conversion error at parameter pFilmID135"));
  EXPECT_TRUE(clientLog.Contains("\nUnicode conversion error at parameter pDealerNumber"));

  // A refusing server makes the call fail only after the request has gone out, so its fields can
  // be examined.
  callback.SetAnswer([](const Request&, VexaCommMsg& reply) { reply.SetKey(MSGKEY_NC); });
  batch = kBogus;
  EXPECT_NE(0, ZykComm::RequestBatch(*driver, *client, 4711, batch));
  EXPECT_EQ(batch, nullptr);
  // The batch number is padded with zeros to six digits, so 4711 travels as 004711.
  EXPECT_EQ(callback.Requests("RB").at(0).Field("bn"), "004711");
}

// Sending adds a finished event to the batch before it is packed, and the caller's handle is null
// afterwards. The bytes the server received are unpacked again, so the check covers what was
// really sent: the loaded event followed by one of type 2.
TEST_F(Comm, SendBatchSendsItMarkedFinished) {
  _HVEXA* batch = Batch();
  Order(batch);
  _HVEXA* handle = batch;
  ASSERT_EQ(0, ZykComm::SendBatch(*driver, *client, handle, false));
  EXPECT_EQ(handle, nullptr);
  const auto sent = callback.Requests("BD");
  ASSERT_EQ(sent.size(), 1u);
  CBinaryBuffer raw = commtest::Buffer(sent[0].Field("fd"));
  VexaVersion version;
  std::vector<_HVEXA*> back;
  ASSERT_EQ(0, driver->RawCreate(raw, version, back));
  ASSERT_EQ(back.size(), 1u);
  const auto events = List(back[0], BatchEventRecord);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Int(events[1], kEventType), 2);
  EXPECT_TRUE(clientLog.Contains("ZykComm::SendBatch: Succeeded"));
}

TEST_F(Comm, DeleteServerImagesDeletesShareFilesLocallyAndOnlyThose) {
  std::vector<std::u16string> none;
  EXPECT_EQ(0, ZykComm::DeleteServerImages(*driver, *client, none));
  EXPECT_TRUE(callback.Requests().empty());

  const fs::path a = folders.Dir("Send") / "a.jpg", b = folders.Dir("Send") / "b.jpg";
  const fs::path outside = folders.root.path() / "keep.jpg";
  for (const fs::path& p : {a, b, outside}) WriteFileBytes(p, "x");
  // Without write permission for its owner, this file shows that the deletion doesn't stop at a
  // read-only file.
  fs::permissions(a, fs::perms::owner_read);
  // The path begins in the Send folder but leads to keep.jpg beside it, so comparing the beginning
  // of the text alone would let it through.
  const std::string climbing = (folders.Dir("Send") / ".." / "keep.jpg").string();
  const std::vector<std::u16string> refs{u"file://" + W(a), u"FILE://" + W(b), u"file://keep.jpg",
                                         u"file://" + gcToWString(climbing)};
  ASSERT_EQ(0, ZykComm::DeleteServerImages(*driver, *client, refs));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(outside));
  // A number is fetched for the dummy batch before it is known whether anything is left to send.
  // Nothing is, so no batch goes out and none stays in the engine.
  EXPECT_EQ(callback.Requests("RI").size(), 1u);  // the dummy batch's number
  EXPECT_TRUE(callback.Requests("BD").empty());
  EXPECT_TRUE(List(nullptr, BatchSection).empty());
}

// VRK references can't be deleted locally, so they travel to the server inside a batch made just
// for them.
TEST_F(Comm, DeleteServerImagesSendsADummyBatchAndReportsAFailedSend) {
  const std::vector<std::u16string> refs{u"VRK://old.jpg"};
  ASSERT_EQ(0, ZykComm::DeleteServerImages(*driver, *client, refs));
  const auto sent = callback.Requests("BD");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].Field("fd").find("VRK://old.jpg"), std::string::npos);

  // This script has to hand out batch numbers itself, continuing the fixture's counter through the
  // captured pointer. Without a number the dummy batch couldn't be created, and the failure would
  // come before the send under test.
  auto next = numbers;
  callback.SetAnswer([next](const Request& r, VexaCommMsg& reply) {
    if (r.key == "RI") AddField(reply, "bn", std::to_string(++*next));
    if (r.key == "BD") reply.SetKey(MSGKEY_NC);
  });
  EXPECT_NE(0, ZykComm::DeleteServerImages(*driver, *client, refs));
  EXPECT_TRUE(LogHas("\t sending dummy batch failed."));
}

// Without force an existing definition file stays as it is. With force the file of each version is
// fetched and replaced; the version is sent as six digits, 000402 for 4.2 and 000405 for 4.5.
TEST_F(Comm, UpdateAttyDefWithForceReplacesEveryVersionsFile) {
  callback.SetAnswer([](const Request& r, VexaCommMsg& reply) {
    if (r.key == "RI") AddField(reply, "fd", "definitions " + r.Field("v@"));
  });
  ASSERT_EQ(0, ZykComm::UpdateAttyDef(*driver, *client, false));
  EXPECT_TRUE(LogHas("ZykComm:: local atty definition left"));
  EXPECT_NE(ReadFileBytes(folders.Dir("Version") / "atty_4_2.txt"), "definitions 000402");

  log.Clear();
  ASSERT_EQ(0, ZykComm::UpdateAttyDef(*driver, *client, true));
  EXPECT_EQ(ReadFileBytes(folders.Dir("Version") / "atty_4_2.txt"), "definitions 000402");
  EXPECT_EQ(ReadFileBytes(folders.Dir("Version") / "atty_4_5.txt"), "definitions 000405");
  const auto lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ZykComm::UpdateAttyDef:  local atty definition replaced"),
            2);
  // The engine keeps the definitions it loaded.
  unsigned int type = 0;
  // The file on disk now holds the scripted text, which defines nothing, yet the lookup still
  // works because the loaded definitions are in memory.
  EXPECT_EQ(0, ZykAtty::GetAttyDefinition(*driver, kWorkNumber, &type, nullptr, nullptr));

  // With the server gone, a forced update can't fetch the files and has to report that.
  StopServer();
  EXPECT_EQ(ZykComm::UpdateAttyDef(*driver, *client, true), ZYK_E_ATTYDEFS);
}

// A raw loopback peer that answers the connection test with fixed bytes, or keeps silent.
class RawPeer {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back. Listening
  // starts before the thread does, so a client can connect as soon as the constructor returns. The
  // peer serves a single connection.
  explicit RawPeer(std::string reply, bool silent = false) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = std::to_string(ntohs(sa.sin_port));
    ::listen(m_listen, 1);
    m_thread = std::thread([this, reply, silent] {
      // The wait is limited to ten seconds, so the join in the destructor still ends if no client
      // ever connects.
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      const int c = ::accept(m_listen, nullptr, nullptr);
      char buf[64];
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 10000) > 0)
        m_received.assign(buf, std::max<ssize_t>(0, ::recv(c, buf, sizeof buf, 0)));
      if (!silent) {
        ::send(c, reply.data(), reply.size(), 0);
        ::shutdown(c, SHUT_WR);  // a short answer ends here
      }
      // The socket stays open until the client hangs up or the time is over. A silent peer holds
      // on for 40 seconds, so that the client has to end the wait by its own limit.
      pollfd r{c, POLLIN, 0};
      ::poll(&r, 1, silent ? 40000 : 10000);  // until the client has gone
      ::close(c);
    });
  }
  // The thread uses the listening socket, so it must have ended before that socket is closed.
  ~RawPeer() {
    m_thread.join();
    ::close(m_listen);
  }
  const std::string& Port() const { return m_port; }
  // Filled by the thread before it sends its answer; the test reads it after the client's call has
  // returned.
  std::string m_received;

 private:
  int m_listen = -1;
  std::string m_port;
  std::thread m_thread;
};

// The start of the answer decides: CM and nc both count as a working server, while XY is an answer
// of the wrong kind. A single byte followed by the end of the stream is a failed exchange. Each
// case needs a new peer, since a peer serves one connection.
TEST(CheckConnection, StandAloneTestOfAnOrderServer) {
  const struct {
    std::string reply;
    int code;
  } cases[] = {{"CMEM", 0}, {"ncEM", 0}, {"XYEM", VEXACOMM_E_CONNTEST}, {"C", VEXACOMM_E_EXCHANGE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    RawPeer peer(c.reply);
    EXPECT_EQ(ZykComm::CheckConnection(u"127.0.0.1", gcToWString(peer.Port()).c_str(), 5), c.code);
  }
  {
    RawPeer peer("CMEM");
    EXPECT_EQ(0, ZykComm::CheckConnection(u"127.0.0.1", gcToWString(peer.Port()).c_str(), 0));
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the C of "ConnectionTest" and the E of "EM" would become part of \x1E.
    EXPECT_EQ(peer.m_received, std::string("ERst\x1E") + "ConnectionTest\x1E" + "EM");
  }
  EXPECT_EQ(ZykComm::CheckConnection(nullptr, u"1", 1), ZYK_E_NOFILENAME);
  EXPECT_EQ(ZykComm::CheckConnection(u"127.0.0.1", nullptr, 1), ZYK_E_NOSERVICE);
  // A free port has no listener, so the connection itself fails.
  EXPECT_NE(0, ZykComm::CheckConnection(u"127.0.0.1", gcToWString(commtest::FreePort()).c_str(), 2));
}

// The connection succeeds but no answer comes, so the end depends on the client's read time-out.
// The five seconds added to that limit leave room for connecting and for a slow machine.
TEST(CheckConnection, ASilentServerEndsWithinTheSocketsLimit) {
  RawPeer peer("", true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ZykComm::CheckConnection(u"127.0.0.1", gcToWString(peer.Port()).c_str(), 5), VEXACOMM_E_EXCHANGE);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(CSocket::kDefaultReadTimeOutMs / 1000 + 5));
}

}  // namespace
}  // namespace zyktest
