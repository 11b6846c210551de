/*
 * Plays the service side of the driver's RPC calls: answers come from scripted values, and what
 * arrives is kept for the tests to read. A file transmission is taken piece by piece through
 * TakeFilePiece into state that hangs on its call, and Handle then checks that it ended and stores
 * it. For the other procedures Handle reads the whole stub itself. The logs are shared between the
 * server's callbacks and the test, so both sides reach them under m_mutex, and the accessors
 * answer copies.
 */
#include "fakeservice.h"

#include <cstring>
#include <optional>

#include "rpc/client.h"
#include "rpc/ndr.h"

using namespace tovane;

namespace tovanetest {

namespace {

// A file being received: its records gathered until whole, then its pipe read as it comes.
struct IncomingFile {
  ReceivedFile file;
  std::vector<std::uint8_t> head;
  // Empty until both records are parsed, which decides where the next piece goes: into head before
  // that, into the pipe afterwards.
  std::optional<rpctest::InPipeReader> pipe;
};

// The client information at 0 and the file header at the next multiple of 8.
constexpr size_t kHeadBytes = (sizeof(TovaneClientInfo) + 7) / 8 * 8 + sizeof(TovaneFileHeader);

// Reads the records (raising on a stub too short for them) and starts the pipe behind them.
void ReadHead(IncomingFile& in, bool bigEndian, bool keepBytes) {
  rpc::NdrReader r(in.head, bigEndian);
  r.Record(&in.file.client, sizeof in.file.client, 4);
  r.Record(&in.file.header, sizeof in.file.header, 8);
  in.pipe.emplace(r.Position(), bigEndian, keepBytes);
  // The piece that completed the records may already carry pipe data. It is passed on here, as
  // later pieces go straight to Feed.
  in.pipe->Feed(in.head.data() + r.Position(), in.head.size() - r.Position());
  in.head = {};
}

}  // namespace

// The callbacks capture this and use the other members, so m_server is declared last: it is built
// after them and destroyed before them.
FakeService::FakeService()
    : m_server(TovaneInterface(), [this](const rpctest::Call& call) { return Handle(call); }) {
  m_server.takeStub = [this](rpctest::Call& call, const std::uint8_t* stub, size_t size) {
    return TakeFilePiece(call, stub, size);
  };
  m_server.dropDuringRequest = [this](int, std::uint16_t opnum, size_t stubSoFar) {
    if (opnum != kOpTransmitFile || dropTransmissions == 0) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_dropped counts over the service's life, so with dropTransmissions at 3 the fourth attempt
    // goes through. A dropped call does not get to Handle, which is why it is logged here.
    if (opnum != kOpTransmitFile || m_dropped >= dropTransmissions || stubSoFar < dropAfterBytes)
      return false;
    ++m_dropped;
    m_calls.push_back({opnum, std::chrono::steady_clock::now()});
    return true;
  };
}

TovanePaperMagazine FakeService::Magazine(std::uint16_t width, std::uint16_t resolution,
                                          std::int16_t surface) {
  TovanePaperMagazine m{};
  m.paperWidth = width;
  m.resolution = resolution;
  m.surface = surface;
  return m;
}

// Answers false for the other procedures, whose stub Handle then reads from call.stub. The state
// belongs to one call, so a repeated transmission starts with an empty IncomingFile.
bool FakeService::TakeFilePiece(rpctest::Call& call, const std::uint8_t* stub, size_t size) {
  if (call.opnum != kOpTransmitFile) return false;
  if (!call.state) call.state = std::make_shared<IncomingFile>();
  auto& in = *static_cast<IncomingFile*>(call.state.get());
  if (in.pipe) {
    in.pipe->Feed(stub, size);
    return true;
  }
  in.head.insert(in.head.end(), stub, stub + size);
  if (in.head.size() >= kHeadBytes) ReadHead(in, call.bigEndian, keepBytes);
  return true;
}

rpctest::Reply FakeService::Handle(const rpctest::Call& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back({call.opnum, std::chrono::steady_clock::now()});
  const auto scripted = results.find(call.opnum);
  const std::int32_t result = scripted == results.end() ? 0 : scripted->second;
  rpc::NdrReader in(call.stub, call.bigEndian);
  rpc::NdrWriter out;
  switch (call.opnum) {
    case kOpGetName: {
      TovaneNameInfo info{};
      std::strncpy(info.name, name.c_str(), sizeof info.name - 1);
      info.version = version;
      out.Record(&info, sizeof info, 4);
      break;
    }
    case kOpTransmitFile: {
      auto& file = *static_cast<IncomingFile*>(call.state.get());
      // No pipe here means the stub ended before the records were whole; ReadHead then raises.
      if (!file.pipe) ReadHead(file, call.bigEndian, keepBytes);
      if (!file.pipe->Done()) rpc::RaiseException(RPC_X_BAD_STUB_DATA);
      file.file.chunks = std::move(file.pipe->chunks);
      file.file.bytes = std::move(file.pipe->bytes);
      // Stored whatever result code is scripted, so Files() also counts transmissions answered
      // with an error.
      m_files.push_back(std::move(file.file));
      break;
    }
    case kOpSetOrder: {
      TovaneClientInfo client;
      TovaneOrderRecord order;
      in.Record(&client, sizeof client, 4);
      in.Record(&order, sizeof order, 8);
      m_orders.push_back(order);
      break;
    }
    case kOpGetPaper: {
      in.U16();
      const std::uint32_t n = in.U32();
      m_paperCounts.push_back(n);
      out.U32(std::uint32_t(magazines.size()));
      // The array is n records long whatever the service has. With two magazines, n = 0 gets the
      // count 2, no records and kMoreData; n = 2 gets both; n = 3 gets a zeroed third.
      out.U32(n);
      const bool enough = n >= magazines.size();
      for (std::uint32_t i = 0; i < n; ++i) {
        const TovanePaperMagazine m = enough && i < magazines.size() ? magazines[i] : TovanePaperMagazine{};
        out.Record(&m, sizeof m, 4);
      }
      // A scripted result code wins over the more-data answer, even when it is 0.
      if (!enough && scripted == results.end()) {
        out.U32(std::uint32_t(kMoreData));
        return {out.Pending()};
      }
      break;
    }
    case kOpGetPrinterState: {
      TovanePrinterState state{};
      state.formats = formats;
      out.Record(&state, sizeof state, 8);
      break;
    }
    case kOpAbortRefId: {
      TovaneClientInfo client;
      in.Record(&client, sizeof client, 4);
      m_aborts.emplace_back(client, in.U64());
      break;
    }
    default: {
      rpctest::Reply fault;
      fault.fault = 0x1C010002;
      return fault;
    }
  }
  out.U32(std::uint32_t(result));
  return {out.Pending()};
}

std::vector<ReceivedFile> FakeService::Files() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_files;
}

std::vector<TovaneOrderRecord> FakeService::Orders() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_orders;
}

std::vector<std::pair<TovaneClientInfo, std::uint64_t>> FakeService::Aborts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_aborts;
}

std::vector<std::uint32_t> FakeService::PaperCounts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_paperCounts;
}

std::vector<Attempt> FakeService::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

// Takes no lock of its own: Calls() locks m_mutex, and one thread cannot lock a std::mutex twice.
std::vector<std::uint16_t> FakeService::Opnums() const {
  std::vector<std::uint16_t> ops;
  for (const Attempt& a : Calls()) ops.push_back(a.opnum);
  return ops;
}

}  // namespace tovanetest
