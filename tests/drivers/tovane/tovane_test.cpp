// The Tovane driver against the fake order service: what travels, what the driver chooses,
// how it retries and which messages reach the host.
#include "tovane/tovane.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "fakeservice.h"
#include "framework/driverutil.h"
#include "oleaut/oleauto.h"
#include "rpc/rpc.h"
#include "support/testsupport.h"
#include "testhost.h"

using namespace tovane;
using tovanetest::FakeService;

namespace {

BSTR TestBstr(const std::string& text) { return pixdrop::AllocBstr(text); }

// Cuts a fixed-size text field at its terminator, or at size when there is none.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Byte i is i * 13 + seed modulo 256, the same rule as in Bytes, so a test can compute what the
// service should receive after the file is gone: seed 1 gives 1, 14, 27 and so on.
void WriteBytes(const std::string& path, size_t size, std::uint8_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < size; ++i) out.put(char(std::uint8_t(i * 13 + seed)));
}

std::vector<std::uint8_t> Bytes(size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 13 + seed);
  return bytes;
}

// Puts a driver in front of a fake service and plays the host: FileFormat, StartJob, Page and
// EndJob, in that order. The helpers that answer an HRESULT keep a failing call's text in m_error.
// The environment, the identity hooks and the read hook are process-wide, so TearDown puts them
// back.
class TovaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* previous = std::getenv("TMPDIR")) m_previousTemp = previous;
    setenv("TMPDIR", m_temp.str().c_str(), 1);
    IdentityHooks& id = LocalIdentity();
    m_savedIdentity = id;
    // 25 characters, more than the record's 20-byte field holds, so that the cut shows.
    id.userName = [] { return std::string("operator-with-a-long-name"); };
    id.computerName = [] { return std::string("LABPC"); };
    id.adapterAddress = [](std::uint8_t(&a)[6]) {
      for (int i = 0; i < 6; ++i) a[i] = std::uint8_t(0xA0 + i);
      return true;
    };
    id.localAddress = [](std::uint32_t& address) {
      // On a little-endian machine this lies in memory as C0 A8 01 14, the order in which the
      // record's ipAddress bytes are checked.
      address = 0x1401A8C0;  // 192.168.1.20
      return 0;
    };
    m_service.magazines = {FakeService::Magazine(1520), FakeService::Magazine(2030, 3000, 2)};
    ASSERT_EQ(S_OK, velmora::com::CreateObject<CTovane>(nullptr, IID_IPixdrop,
                                                        reinterpret_cast<void**>(&m_driver)));
    // Borrowed from m_driver without a reference of its own, to reach members IPixdrop does not
    // offer. It must not be used after TearDown's Release.
    m_tovane = static_cast<CTovane*>(m_driver.p);
    Configure([&](TovaneSettings& s) {
      s.host = "127.0.0.1";
      s.port = m_service.Port();
    });
  }
  void TearDown() override {
    m_driver.Release();
    LocalIdentity() = m_savedIdentity;
    // The retry test installs a lambda that captures a local by reference; clearing the hook here
    // also covers a test that an ASSERT ended early.
    Hooks().readFailure = nullptr;
    if (m_previousTemp)
      setenv("TMPDIR", m_previousTemp->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // Starts from the driver's present settings, so changes add up over calls, and the host and port
  // from SetUp stay unless a change touches them.
  void Configure(const std::function<void(TovaneSettings&)>& change) {
    TovaneSettings s = m_tovane->GetSettings();
    change(s);
    m_tovane->PutSettings(s);
  }
  HRESULT FileFormat(_FILE_FORMAT* format = nullptr) {
    _FILE_FORMAT ff{};
    const HRESULT hr = m_driver->get_FileFormat(format ? format : &ff);
    // Fetched right after the failure, since the text is thread state and is cleared by reading
    // it. On success m_error keeps its earlier value.
    if (FAILED(hr)) m_error = drivertest::TakeErrorText(m_driver);
    return hr;
  }
  HRESULT StartJob() {
    BSTR application = TestBstr("Velmora Test"), document = TestBstr("Job");
    const HRESULT hr = m_driver->StartJob(application, document);
    SysFreeString(application);
    SysFreeString(document);
    if (FAILED(hr)) m_error = drivertest::TakeErrorText(m_driver);
    return hr;
  }
  HRESULT Orientation(float dim1, float dim2, _PAPER_ORIENTATION* po) {
    CComPtr<IPixdropPaperPage> paper;
    EXPECT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&paper)));
    const HRESULT hr = paper->get_PageOrientation(dim1, dim2, po);
    if (FAILED(hr)) m_error = drivertest::TakeErrorText(m_driver);
    return hr;
  }
  // One page: orientation, NewPage, the host writing size bytes, FinishedPage.
  std::string Page(float width, float height, size_t size, int copies = 1, const std::string& backprint = "",
                   bool success = true) {
    _PAPER_ORIENTATION po{};
    EXPECT_EQ(S_OK, Orientation(width, height, &po));
    BSTR text = TestBstr(backprint), description = TestBstr("page"), base = TestBstr("base"), path = nullptr;
    EXPECT_EQ(S_OK, m_driver->NewPage(description, base, text, width, height, copies, &path));
    const std::string written = pixdrop::Narrow(path);
    // The seed counts pages over the whole test, not per job, so the third page written has seed 2
    // even when it is the first of its job.
    WriteBytes(written, size, std::uint8_t(m_pages++));
    EXPECT_EQ(S_OK, m_driver->FinishedPage(path, success ? VARIANT_TRUE : VARIANT_FALSE));
    SysFreeString(text);
    SysFreeString(description);
    SysFreeString(base);
    SysFreeString(path);
    return written;
  }
  HRESULT EndJob(bool success) {
    const HRESULT hr = m_driver->EndJob(success ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr)) m_error = drivertest::TakeErrorText(m_driver);
    return hr;
  }

  velmora::test::TempDir m_temp;
  std::optional<std::string> m_previousTemp;
  FakeService m_service;
  CComPtr<IPixdrop> m_driver;
  CTovane* m_tovane = nullptr;
  IdentityHooks m_savedIdentity;
  std::string m_error;
  int m_pages = 0;
};

TEST_F(TovaneTest, AWholeJobTravelsAsTheServiceExpects) {
  _FILE_FORMAT ff{};
  ASSERT_EQ(S_OK, FileFormat(&ff));
  EXPECT_EQ(ff.type, kFileFormatPng);
  EXPECT_EQ(ff.dpi, 300);
  ASSERT_EQ(S_OK, StartJob());
  const std::string longText(150, 'x');
  const std::string first = Page(6, 5.5f, 40000, 2, "Smith " + longText);
  const std::string second = Page(8, 10, 100, 1);
  EXPECT_NE(first.find(m_temp.str()), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 4), ".PNG");
  const std::uint64_t request = m_tovane->RequestNumber();
  ASSERT_EQ(S_OK, EndJob(true));

  // GetName, GetPaper with no room then with the needed count, the state, the files, the order.
  EXPECT_EQ(m_service.Opnums(), (std::vector<std::uint16_t>{0, 5, 5, 8, 1, 1, 2}));
  EXPECT_EQ(m_service.PaperCounts(), (std::vector<std::uint32_t>{0, 2}));
  const auto files = m_service.Files();
  ASSERT_EQ(files.size(), 2u);
  // 16384 + 16384 + 7232 is 40000; the empty chunk ends the pipe.
  EXPECT_EQ(files[0].chunks, (std::vector<std::uint32_t>{16384, 16384, 7232, 0}));
  EXPECT_EQ(files[0].bytes, Bytes(40000, 0));
  EXPECT_EQ(files[1].bytes, Bytes(100, 1));

  const TovaneClientInfo& client = files[0].client;
  EXPECT_EQ(Field(client.userName, 20), "operator-with-a-lon");
  EXPECT_EQ(Field(client.computerName, 20), "LABPC");
  EXPECT_EQ(std::vector<std::uint8_t>(client.adapterAddress, client.adapterAddress + 6),
            (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  EXPECT_EQ(std::vector<std::uint8_t>(client.ipAddress, client.ipAddress + 4),
            (std::vector<std::uint8_t>{192, 168, 1, 20}));
  EXPECT_EQ(client.clientVersion, 0x01000500u);

  const TovaneFileHeader& h = files[0].header;
  EXPECT_EQ(h.marker, -1);
  EXPECT_EQ(h.fileCount, 2);
  EXPECT_EQ(h.fileNumber, 1);
  EXPECT_EQ(Field(h.fileName, 18), std::filesystem::path(first).filename().string());
  EXPECT_EQ(h.fileSize, 40000);
  EXPECT_EQ(h.formatCode, std::int32_t(kServicePng));
  EXPECT_EQ(h.four, 4);
  EXPECT_EQ(h.prints, 2);
  EXPECT_EQ(h.twoFiftyFive, 255);
  // The 120-byte field keeps 119 characters and the terminator: "Smith " and 113 of the 150 x.
  EXPECT_EQ(Field(h.backprint, 120), ("Smith " + longText).substr(0, 119));
  // A 6 x 5.5 page: 1524 is close to the 1520 magazine, 1397 fits it too.
  EXPECT_EQ(h.paperWidth, 1520);
  // Lengths travel in tenths of a millimetre, 254 to the inch: 5.5 * 254 = 1397.
  EXPECT_EQ(h.pageHeight, 1397);
  EXPECT_EQ(h.surface, 1);
  EXPECT_EQ(h.requestNumber, request);
  EXPECT_EQ(files[1].header.fileNumber, 2);
  // 8 inches are 2032, close to the 2030 magazine, which leaves 10 * 254 = 2540 as the height.
  EXPECT_EQ(files[1].header.paperWidth, 2030);
  EXPECT_EQ(files[1].header.surface, 2);
  EXPECT_EQ(files[1].header.pageHeight, 2540);

  const auto orders = m_service.Orders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].marker, -1);
  EXPECT_EQ(orders[0].fileCount, 2);
  EXPECT_EQ(orders[0].constants[0], 825);
  EXPECT_EQ(orders[0].constants[2], 825);
  EXPECT_EQ(orders[0].paperFitting, 2);
  EXPECT_EQ(orders[0].colourFlag, 1);
  EXPECT_EQ(orders[0].requestNumber, request);
  // The request number: seconds in the high half.
  EXPECT_NEAR(double(request >> 32), double(std::time(nullptr)), 5);

  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_FALSE(m_tovane->Started());

  // The same bytes through an independent DCE/RPC reader.
  const auto wire = m_temp / "wire.bin";
  {
    // Each logged piece becomes a direction letter, a 4-byte size in the machine's byte order and
    // the bytes. The enclosing block closes the stream, so the data is flushed before the script
    // reads it.
    std::ofstream out(wire, std::ios::binary);
    for (const auto& r : m_service.Server().Log()) {
      const std::uint32_t size = std::uint32_t(r.bytes.size());
      out.put(r.fromClient ? 'C' : 'S');
      out.write(reinterpret_cast<const char*>(&size), 4);
      out.write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(size));
    }
  }
  auto check = [&](std::uint64_t number) {
    const std::string command = "/usr/bin/python3 " TOVANE_WIRE_CHECK " " + wire.string() + " " +
                                std::to_string(number) + " > " + (m_temp / "check.txt").string() + " 2>&1";
    return std::system(command.c_str());
  };
  EXPECT_EQ(check(request), 0) << drivertest::ReadFile(m_temp / "check.txt");
  // The reader is no rubber stamp.
  EXPECT_NE(check(request + 1), 0);
  // check.txt now holds the second run's output. Looking for this text shows that the run failed
  // over the number and not because the script could not start.
  EXPECT_NE(drivertest::ReadFile(m_temp / "check.txt").find("FAILED: request number"), std::string::npos);
}

// In the job above, with both flags at their defaults, the order carried paperFitting 2 and
// colourFlag 1; setting the flags turns both into 0. A job whose one page failed still sends an
// order, with fileCount 0 and no files.
TEST_F(TovaneTest, FlagsAndAnEmptyJob) {
  Configure([](TovaneSettings& s) {
    s.cutFlag = true;
    s.cmsFlag = true;
  });
  ASSERT_EQ(S_OK, FileFormat());
  ASSERT_EQ(S_OK, StartJob());
  // A refused second StartJob leaves the running job as it is: the page and EndJob below still
  // work.
  EXPECT_EQ(E_UNEXPECTED, StartJob());
  const std::string dropped = Page(4, 6, 10, 1, "", false);
  ASSERT_EQ(S_OK, EndJob(true));
  EXPECT_TRUE(m_service.Files().empty());
  const auto orders = m_service.Orders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].fileCount, 0);
  EXPECT_EQ(orders[0].paperFitting, 0);
  EXPECT_EQ(orders[0].colourFlag, 0);
  // A page that failed keeps its file until someone removes it.
  EXPECT_TRUE(std::filesystem::exists(dropped));
  EXPECT_EQ(S_FALSE, EndJob(true));
}

// FileFormat alone does not open a job, so page calls are refused until StartJob succeeds.
TEST_F(TovaneTest, OutOfOrderCallsAnswerUnexpected) {
  ASSERT_EQ(S_OK, FileFormat());
  _PAPER_ORIENTATION po{};
  EXPECT_EQ(E_UNEXPECTED, Orientation(4, 6, &po));
  BSTR path = nullptr;
  EXPECT_EQ(E_UNEXPECTED, m_driver->NewPage(nullptr, nullptr, nullptr, 4, 6, 1, &path));
  ASSERT_EQ(S_OK, StartJob());
  // The job is open now, but NewPage has not been called.
  EXPECT_EQ(E_UNEXPECTED, m_driver->FinishedPage(nullptr, VARIANT_TRUE));
  EXPECT_EQ(S_FALSE, m_driver->StartOrder(nullptr, 1));
  EXPECT_EQ(S_FALSE, m_driver->EndOrder(VARIANT_TRUE));
}

TEST_F(TovaneTest, FormatFollowsSettingAndPrinter) {
  // setting goes to the driver as imageFormat; formats is what the service reports. Setting 0
  // prefers BMP and falls back to Targa, but stays at BMP when neither is reported. Setting 1
  // prefers PNG and falls back to PCX. Setting 2 gives JPEG even when the service reports no
  // formats.
  const struct {
    std::uint32_t setting, formats;
    short type, quality;
    const char* extension;
    std::uint32_t code;
  } cases[] = {
      {0, kServiceTarga, kFileFormatTarga, 0, ".TGA", kServiceTarga},
      {0, kServiceTarga | kServiceBmp, kFileFormatBmp, 0, ".BMP", kServiceBmp},
      {0, 0, kFileFormatBmp, 0, ".BMP", kServiceBmp},
      {1, kServicePcx, kFileFormatPcx, 0, ".PCX", kServicePcx},
      {1, kServicePcx | kServicePng, kFileFormatPng, 0, ".PNG", kServicePng},
      {2, 0, kFileFormatJpeg, 2, ".JPG", kServiceJpeg},
  };
  // One driver serves the whole table; get_FileFormat asks the service again, so the changed
  // format set takes effect before StartJob.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    m_service.formats = c.formats;
    Configure([&](TovaneSettings& s) { s.imageFormat = c.setting; });
    _FILE_FORMAT ff{};
    ASSERT_EQ(S_OK, FileFormat(&ff));
    EXPECT_EQ(ff.type, c.type);
    EXPECT_EQ(ff.quality, c.quality);
    ASSERT_EQ(S_OK, StartJob());
    const std::string path = Page(4, 6, 10);
    EXPECT_EQ(path.substr(path.size() - 4), c.extension);
    ASSERT_EQ(S_OK, EndJob(true));
    EXPECT_EQ(std::uint32_t(m_service.Files().back().header.formatCode), c.code);
  }
}

TEST_F(TovaneTest, FileFormatFailuresCarryTheirMessages) {
  const struct {
    // Runs after the working host and port are filled in, so a case changes just what must fail.
    std::function<void(FakeService&, TovaneSettings&)> script;
    const char* text;
  } cases[] = {
      {[](FakeService& f, TovaneSettings&) { f.version = 0x01000309; },
       "Sorry, your NetOrder is running NetOrder 1.0.3.9. We require version 1.0.4.0 or later. Contact "
       "Noritsu for "
       "an upgrade."},
      {[](FakeService& f, TovaneSettings&) {
         f.magazines = {FakeService::Magazine(1520, 3000), FakeService::Magazine(2030, 4000)};
       },
       "Not all paper magazines report the same DPI (3000/4000)!"},
      {[](FakeService& f, TovaneSettings&) { f.magazines.clear(); },
       "Printer does not have any paper magazines installed!"},
      {[](FakeService& f, TovaneSettings&) { f.results[kOpGetPaper] = 99; },
       "Tovane error 99 (returned from TovaneGetPaper)"},
      {[](FakeService& f, TovaneSettings&) { f.results[kOpGetName] = 25; },
       "Tovane error: `Not Net Order mode' (TovaneGetName returned code 25)"},
      {[](FakeService&, TovaneSettings& s) { s.host.clear(); }, "Tovane host name/port has not been set"},
      {[](FakeService&, TovaneSettings& s) { s.port = 0; },
       "Unable to connect to Tovane host 127.0.0.1:0\r\n\r\nThe endpoint format is invalid.\r\n"},
      {[](FakeService&, TovaneSettings& s) { s.port = 70000; },
       "Unable to connect to Tovane host 127.0.0.1:70000\r\n\r\nThe endpoint format is invalid.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Service and driver are new in each round, so a scripted failure does not carry over. The
    // driver is declared later and therefore goes first.
    FakeService service;
    service.magazines = {FakeService::Magazine(1520)};
    CComPtr<IPixdrop> driver;
    ASSERT_EQ(S_OK,
              velmora::com::CreateObject<CTovane>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver)));
    TovaneSettings s;
    s.host = "127.0.0.1";
    s.port = service.Port();
    c.script(service, s);
    static_cast<CTovane*>(driver.p)->PutSettings(s);
    _FILE_FORMAT ff{};
    EXPECT_EQ(E_TOVANE, driver->get_FileFormat(&ff));
    EXPECT_EQ(drivertest::TakeErrorText(driver), c.text);
  }
}

TEST_F(TovaneTest, AnUnreachableServiceFailsTheFirstCall) {
  std::uint16_t port;
  {
    // Its destructor gives the port back at the end of the block, leaving a number on which
    // nothing listens.
    FakeService gone;
    port = gone.Port();
  }
  Configure([&](TovaneSettings& s) { s.port = port; });
  EXPECT_EQ(E_TOVANE, FileFormat());
  EXPECT_EQ(m_error, "RPC error: The RPC server is unavailable.\r\n (TovaneGetName failed)");
}

// A service whose host takes no more connections: the connect waits out its time-out and the
// first call fails as for a service that is not there.
TEST_F(TovaneTest, AConnectThatNeverCompletesTimesOut) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  // Backlog 0 asks for the shortest queue, so that a few connections are enough to fill it.
  ASSERT_EQ(0, listen(listener, 0));
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
  // Connections nobody accepts fill the queue; the next one's handshake is not answered.
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect the queue has no room for would otherwise hold up the test
    // itself.
    waiting.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(waiting.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  const rpc::Timeouts saved = rpc::GetTimeouts();
  // The time-outs are not tied to this driver, so the saved ones are put back below for the tests
  // that follow.
  rpc::SetTimeouts({300, 2000});
  Configure([&](TovaneSettings& s) { s.port = ntohs(address.sin_port); });
  EXPECT_EQ(E_TOVANE, FileFormat());
  EXPECT_EQ(m_error, "RPC error: The RPC server is unavailable.\r\n (TovaneGetName failed)");
  rpc::SetTimeouts(saved);
  for (int fd : waiting) close(fd);
  close(listener);
}

// A magazine is close when it nearly equals a page dimension at 254 to the inch: 6 inches are 1524
// against 1520, 8 are 2032 against 2030. If none is close, the dimension that fits decides: 4
// inches (1016) fit on 1270 and 6 (1524) do not, so size becomes the magazine's 1270 / 254 = 5.
TEST_F(TovaneTest, MagazineChoice) {
  const struct {
    std::vector<std::uint16_t> widths;
    float dim1, dim2;
    float size;
    std::uint16_t paper;
  } cases[] = {
      {{1520, 2030}, 6, 8, 8, 2030},        // both close: the wider magazine
      {{890, 1270}, 4, 6, 5, 1270},         // neither close: the dimension that fits
      {{1270, 890}, 6, 4, 5, 1270},         // the same, turned
      {{1520, 2030, 1270}, 4, 6, 6, 1520},  // 6 is close to 1520
      {{2540}, 4, 6, 10, 2540},             // one wide magazine: the page sits on it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dim1);
    m_service.magazines.clear();
    for (auto w : c.widths) m_service.magazines.push_back(FakeService::Magazine(w));
    ASSERT_EQ(S_OK, FileFormat());
    ASSERT_EQ(S_OK, StartJob());
    _PAPER_ORIENTATION po{};
    ASSERT_EQ(S_OK, Orientation(c.dim1, c.dim2, &po));
    // A close match answers the page's own dimension: 1520 / 254 is 5.984, which would miss the
    // expected 6 by more than 0.01.
    EXPECT_NEAR(po.size, c.size, 0.01);
    EXPECT_EQ(po.runs, psUpDown);
    Page(c.dim1, c.dim2, 10);
    EXPECT_EQ(m_tovane->Pages().back().paperWidth, c.paper);
    ASSERT_EQ(S_OK, EndJob(false));
  }
}

// 5 inches are 1270, and that magazine has surface 1; the one with surface 2 is 1520 wide. Width
// and surface have to match in the same magazine.
TEST_F(TovaneTest, FixedPaperNeedsItsMagazine) {
  m_service.magazines = {FakeService::Magazine(1270, 3000, 1), FakeService::Magazine(1520, 3000, 2)};
  Configure([](TovaneSettings& s) {
    s.autoPaper = false;
    s.paperWidth = 5;
    s.paperSurface = 2;
  });
  ASSERT_EQ(S_OK, FileFormat());
  ASSERT_EQ(S_OK, StartJob());
  _PAPER_ORIENTATION po{};
  EXPECT_EQ(E_TOVANE, Orientation(4, 6, &po));
  EXPECT_EQ(m_error, "The printer has no paper magazine with width 127.0mm (5.00\") and surface 2");
  // The running job picks up the new setting at the next orientation query, without another
  // FileFormat or StartJob.
  Configure([](TovaneSettings& s) { s.paperSurface = 1; });
  ASSERT_EQ(S_OK, Orientation(4, 6, &po));
  EXPECT_FLOAT_EQ(po.size, 5.0f);
}

// The file has travelled but the order is refused, so the job has to stay open: EndJob(false)
// needs its request number to withdraw it, and the page file is deleted then and not before.
TEST_F(TovaneTest, AFailedEndJobKeepsTheJobForItsWithdrawal) {
  m_service.results[kOpSetOrder] = 27;
  ASSERT_EQ(S_OK, FileFormat());
  ASSERT_EQ(S_OK, StartJob());
  const std::string path = Page(4, 6, 100);
  EXPECT_EQ(E_TOVANE, EndJob(true));
  EXPECT_EQ(m_error, "Tovane error: `Order rejected' (TovaneSetOrder returned code 27)");
  EXPECT_TRUE(m_tovane->Started());
  EXPECT_TRUE(std::filesystem::exists(path));
  m_service.results[kOpAbortRefId] = 22;  // not looked at
  EXPECT_EQ(S_OK, EndJob(false));
  const auto aborts = m_service.Aborts();
  ASSERT_EQ(aborts.size(), 1u);
  EXPECT_EQ(aborts[0].second, m_tovane->RequestNumber());
  EXPECT_EQ(Field(aborts[0].first.computerName, 20), "LABPC");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(m_tovane->Started());
}

TEST_F(TovaneTest, TransmissionsAreRetriedOnlyAfterRpcFailures) {
  ASSERT_EQ(S_OK, FileFormat());
  // The first two attempts fail reading at 16384 bytes; the third goes through whole.
  int failures = 0;
  Hooks().readFailure = [&](const std::string&, std::uint64_t offset) -> std::uint32_t {
    // 0 lets the read go on. The comma expression counts the failure and yields 30, the error to
    // report. Offset 16384 is where the second chunk starts, so the transmission is already under
    // way when it breaks.
    return offset == 16384 && failures < 2 ? (++failures, 30u) : 0u;
  };
  ASSERT_EQ(S_OK, StartJob());
  Page(4, 6, 40000);
  ASSERT_EQ(S_OK, EndJob(true));
  ASSERT_EQ(m_service.Files().size(), 1u);
  EXPECT_EQ(m_service.Files()[0].bytes, Bytes(40000, 0));
  EXPECT_EQ(failures, 2);

  // Always failing: four attempts 500 ms apart, then the fourth failure.
  Hooks().readFailure = [](const std::string&, std::uint64_t offset) -> std::uint32_t {
    return offset == 16384 ? 30u : 0u;
  };
  ASSERT_EQ(S_OK, StartJob());
  Page(4, 6, 40000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(E_TOVANE, EndJob(true));
  // Four attempts have three pauses between them: 3 * 500 ms, less 50 ms of slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1450));
  EXPECT_EQ(m_error,
            "RPC error: The system cannot read from the specified device.\r\n (TovaneTransmitFile failed)");
  // The failed job is still open and would make the next StartJob answer E_UNEXPECTED.
  ASSERT_EQ(S_OK, EndJob(false));
  Hooks().readFailure = nullptr;

  // A connection dropped in the middle of the pipe: the file goes again from its first byte.
  m_service.dropTransmissions = 3;
  ASSERT_EQ(S_OK, StartJob());
  Page(4, 6, 40000);
  ASSERT_EQ(S_OK, EndJob(true));
  ASSERT_EQ(m_service.Files().size(), 2u);
  EXPECT_EQ(m_service.Files()[1].bytes, Bytes(40000, 2));
  std::vector<std::chrono::steady_clock::time_point> attempts;
  for (const auto& call : m_service.Calls())
    if (call.opnum == kOpTransmitFile) attempts.push_back(call.at);
  // The attempts broken by the read hook are missing from Calls(), which logs a transmission once
  // it is whole or when the fake drops it.
  ASSERT_EQ(attempts.size(), 1u + 3u + 1u);  // the earlier good one, 3 dropped, 1 whole
  // attempts[1] is the first dropped one, so the pauses between retries begin at index 2.
  for (size_t i = 2; i < attempts.size(); ++i)
    EXPECT_GE(attempts[i] - attempts[i - 1], std::chrono::milliseconds(450));

  // A result code is the service's answer: no second attempt.
  m_service.results[kOpTransmitFile] = 13;
  ASSERT_EQ(S_OK, StartJob());
  Page(4, 6, 10);
  EXPECT_EQ(E_TOVANE, EndJob(true));
  EXPECT_EQ(m_error, "Tovane error: `Image format not supported' (TovaneTransmitFile returned code 13)");
  // Two files from before and this one. The fake keeps a file even when it answers an error, so a
  // second attempt would show as a fourth.
  EXPECT_EQ(m_service.Files().size(), 3u);
}

TEST_F(TovaneTest, LocalIdentityAndFileFailures) {
  ASSERT_EQ(S_OK, FileFormat());
  // A result other than 0 is a winsock error. 11001 appears by name in the message; 12345 below
  // has no name there and appears in hex, as 0x00003039.
  LocalIdentity().localAddress = [](std::uint32_t&) { return 11001; };
  EXPECT_EQ(E_TOVANE, StartJob());
  EXPECT_EQ(m_error, "Unable to obtain local IP address (winsock error WSAHOST_NOT_FOUND)");
  EXPECT_FALSE(m_tovane->Started());
  LocalIdentity().localAddress = [](std::uint32_t&) { return 12345; };
  EXPECT_EQ(E_TOVANE, StartJob());
  EXPECT_EQ(m_error, "Unable to obtain local IP address (winsock error 0x00003039)");

  // No adapter address: zeros.
  LocalIdentity().localAddress = [](std::uint32_t& a) { return a = 1, 0; };
  LocalIdentity().adapterAddress = [](std::uint8_t(&)[6]) { return false; };
  ASSERT_EQ(S_OK, StartJob());
  const std::string path = Page(4, 6, 10);
  // The finished page's file disappears before EndJob can send it. That gives 0x80070002, the
  // HRESULT for the Win32 error "file not found", and not E_TOVANE.
  std::filesystem::remove(path);
  // A marker: it turns empty when EndJob fails and TakeErrorText finds no text, so the check below
  // cannot pass on a leftover.
  m_error = "none";
  EXPECT_EQ(HRESULT(0x80070002), EndJob(true));
  EXPECT_EQ(m_error, "");
  ASSERT_EQ(S_OK, EndJob(false));
  const auto aborts = m_service.Aborts();
  ASSERT_EQ(aborts.size(), 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(aborts[0].first.adapterAddress, aborts[0].first.adapterAddress + 6),
            std::vector<std::uint8_t>(6, 0));
}

// Records the keys in order with their types, and answers reads from a map.
class RecordingBag : public IPropertyBag {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    // Hands out the pointer without counting, and AddRef and Release answer fixed numbers, since
    // the bag lives on the test's stack and must not free itself.
    if (iid == IID_IUnknown || iid == IID_IPropertyBag) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    // Logged before the lookup, so a key that is absent is recorded as well.
    reads.push_back(name);
    const auto found = stored.find(name);
    if (found == stored.end()) return E_INVALIDARG;
    return VariantCopy(value, &found->second);
  }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
    writes.emplace_back(name, value->vt);
    VARIANT copy;
    VariantInit(&copy);
    // The caller keeps and frees its own value, so the bag needs a separate copy of the text.
    VariantCopy(&copy, value);
    stored[name] = copy;
    return S_OK;
  }
  std::vector<std::u16string> reads;
  std::vector<std::pair<std::u16string, VARTYPE>> writes;
  std::map<std::u16string, VARIANT> stored;
};

// Saves changed settings, resets the driver and loads them back from the same bag. Flags are
// stored as numbers and the paper width as text.
TEST_F(TovaneTest, SettingsLoadAndSaveTheirKeysInOrder) {
  CComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)));
  Configure([](TovaneSettings& s) {
    s.host = "lab";
    s.paperWidth = 5.5f;
    s.autoRequest = false;
  });
  RecordingBag bag;
  ASSERT_EQ(S_OK, persist->Save(&bag, TRUE, TRUE));
  const std::vector<std::pair<std::u16string, VARTYPE>> expected = {
      {u"Tovane Host", VT_BSTR},   {u"Tovane Port", VT_I4}, {u"Auto Request", VT_I4},
      {u"Image Format", VT_I4},    {u"Auto Paper", VT_I4},  {u"Paper Width", VT_BSTR},
      {u"Paper Surface", VT_I4},   {u"Cut Flag", VT_I4},    {u"CMS Flag", VT_I4},
      {u"ICMProfile", VT_BSTR},    {u"Sharpen On", VT_I4},  {u"Sharpen Kernel", VT_I4},
      {u"Sharpen Strength", VT_I4}};
  EXPECT_EQ(bag.writes, expected);
  EXPECT_EQ(pixdrop::Narrow(bag.stored[u"Paper Width"].bstrVal), "5.5");
  EXPECT_EQ(bag.stored[u"Auto Request"].lVal, 0);

  // Clears the host first, so that "lab" afterwards must have come from the bag.
  ASSERT_EQ(S_OK, persist->InitNew());
  EXPECT_EQ(m_tovane->GetSettings().host, "");
  ASSERT_EQ(S_OK, persist->Load(&bag, nullptr));
  EXPECT_EQ(bag.reads.size(), 13u);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(bag.reads[i], expected[i].first);
  EXPECT_EQ(m_tovane->GetSettings().host, "lab");
  EXPECT_FLOAT_EQ(m_tovane->GetSettings().paperWidth, 5.5f);
  EXPECT_FALSE(m_tovane->GetSettings().autoRequest);

  VariantClear(&bag.stored[u"Paper Width"]);
  bag.stored[u"Paper Width"].vt = VT_BSTR;
  bag.stored[u"Paper Width"].bstrVal = TestBstr("wide");
  ASSERT_EQ(S_OK, persist->Load(&bag, nullptr));
  // Text that is no number loads as 0; it neither fails Load nor keeps the earlier 5.5.
  EXPECT_FLOAT_EQ(m_tovane->GetSettings().paperWidth, 0.0f);
  // VARIANT has no destructor, so the map would not free the texts it holds.
  for (auto& [name, value] : bag.stored) VariantClear(&value);

  // Absent keys keep the defaults.
  RecordingBag empty;
  ASSERT_EQ(S_OK, persist->Load(&empty, nullptr));
  // The loads before this one brought the fake service's port from the saved bag. Getting 5000
  // shows that Load starts from the defaults and not from the values in place.
  EXPECT_EQ(m_tovane->GetSettings().port, 5000u);
  EXPECT_EQ(m_tovane->GetSettings().icmProfile, "sRGB Color Space Profile.icm");
  EXPECT_EQ(m_tovane->GetSettings().imageFormat, 1u);
}

TEST_F(TovaneTest, DescriptionAndErrorInfoSupport) {
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, m_driver->get_Description(&name));
  EXPECT_EQ(pixdrop::Narrow(name), "Noritsu Tovane/Net Order");
  SysFreeString(name);
  CComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IPixdropSettings));
  // Goes with the E_NOINTERFACE check below: the driver offers IPixdropPaperPage but not
  // IPixdropPaper.
  EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IPixdropPaper));
  CComPtr<IUnknown> none;
  EXPECT_EQ(E_NOINTERFACE, m_driver->QueryInterface(IID_IPixdropPaper, reinterpret_cast<void**>(&none)));
}

}  // namespace
