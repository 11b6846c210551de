/*
 * Runs a small RPC server on loopback: one thread accepts, and each connection gets its own thread
 * that loops over PDUs, answering binds and gathering request fragments until the last one goes to
 * the handler. Both directions pass through a log that the connection threads share under m_mutex.
 * The atomic settings may change while clients are connected, but the callbacks are plain
 * std::function objects and must be set before requests arrive. InPipeReader stands apart from the
 * sockets and parses chunked pipe data from whatever pieces it is fed.
 */
#include "testserver.h"

#include <algorithm>
#include <string>

#include "rpc/ndr.h"
#include "rpc/rpc.h"

namespace rpctest {

namespace {

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order on little-endian
constexpr int kPollMs = 50;
constexpr int kPduWaitMs = 5000;

}  // namespace

std::vector<std::uint8_t> ResultStub(std::int32_t code) {
  rpc::NdrWriter w;
  w.U32(std::uint32_t(code));
  return w.Pending();
}

TestRpcServer::TestRpcServer(const rpc::SyntaxId& interfaceId, Handler handler)
    : m_interface(interfaceId), m_handler(std::move(handler)) {
  m_listener = net::socket_tcp();
  net::bind(m_listener, kLoopback, 0);
  net::listen(m_listener, 16);
  std::uint16_t port = 0;
  net::getsockname(m_listener, nullptr, &port);
  // getsockname gives the port in network order, so the bytes are swapped: port 0xC001 arrives as
  // 0x01C0 on little-endian and becomes 0xC001 again.
  m_port = std::uint16_t((port >> 8) | (port << 8));
  m_acceptor = std::thread([this] { Accept(); });
}

TestRpcServer::~TestRpcServer() {
  // The acceptor is joined first because it is what adds to m_threads; after that the vector can
  // be walked without the lock.
  m_stop = true;
  m_acceptor.join();
  for (auto& t : m_threads) t.join();
  net::closesocket(m_listener);
}

void TestRpcServer::Accept() {
  while (!m_stop) {
    if (net::select(m_listener, true, kPollMs) != 1) continue;
    const net::SOCKET s = net::accept(m_listener, nullptr, nullptr);
    if (s == net::INVALID_SOCKET) continue;
    const int connection = ++m_connections;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.emplace_back([this, connection, s] { Serve(connection, s); });
  }
}

void TestRpcServer::Record(int connection, bool fromClient, const std::vector<std::uint8_t>& bytes) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.push_back({connection, fromClient, bytes});
}

std::vector<Recorded> TestRpcServer::Log() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_log;
}

void TestRpcServer::Send(int connection, net::SOCKET s, const std::vector<std::uint8_t>& bytes) {
  // Logged before sending, so a client that already has the answer also finds it in Log().
  Record(connection, false, bytes);
  rpc::SendAll(s, bytes.data(), bytes.size(), kPduWaitMs, RPC_S_CALL_FAILED);
}

// Each pass consumes chunk data, alignment padding or count bytes, and the state lives in members,
// so a piece may end anywhere. With an offset of 6, two padding bytes are skipped, then four form
// the count.
void InPipeReader::Feed(const std::uint8_t* from, size_t size) {
  while (size > 0 && !m_done) {
    size_t step = 0;
    if (m_left > 0) {
      step = std::min<size_t>(m_left, size);
      if (m_keepBytes) bytes.insert(bytes.end(), from, from + step);
      m_left -= std::uint32_t(step);
    } else if (m_countHave == 0 && m_offset % 4 != 0) {
      // Padding is skipped only before a count's first byte. Halfway through a split count the
      // offset is unaligned too, and the rest of the count would be lost as padding.
      step = std::min<size_t>(4 - m_offset % 4, size);
    } else {
      step = std::min<size_t>(4 - m_countHave, size);
      std::copy(from, from + step, m_count + m_countHave);
      m_countHave += step;
      if (m_countHave == 4) {
        m_countHave = 0;
        m_left = rpc::NdrReader(m_count, 4, m_bigEndian).U32();
        chunks.push_back(m_left);
        m_done = m_left == 0;
      }
    }
    from += step;
    size -= step;
    m_offset += step;
  }
}

void TestRpcServer::Serve(int connection, net::SOCKET s) {
  std::uint16_t clientRecv = rpc::kDefaultFragment;
  Call call;
  size_t stubSoFar = 0;
  call.connection = connection;
  rpc::PduReceiver receiver(s);
  try {
    while (!m_stop) {
      // select sees only the socket, so bytes the receiver has already buffered must be checked
      // first or a waiting PDU would go unnoticed.
      if (!receiver.Buffered() && net::select(s, true, kPollMs) != 1) continue;
      const rpc::Pdu pdu = receiver.Receive(kPduWaitMs, RPC_S_CALL_FAILED);
      Record(connection, true, pdu.bytes);
      if (pdu.header.type == rpc::kBind || pdu.header.type == rpc::kAlterContext) {
        const bool alter = pdu.header.type == rpc::kAlterContext;
        const rpc::BindPdu bind = rpc::DecodeBind(pdu);
        if (nakReason && !alter) {
          Send(connection, s, rpc::EncodeBindNak(pdu.header.callId, std::uint16_t(nakReason.load())));
          continue;
        }
        clientRecv = bind.maxRecvFrag;
        rpc::BindAckPdu ack;
        ack.maxXmitFrag = maxFrag;
        ack.maxRecvFrag = maxFrag;
        ack.assocGroup = 0x1234;
        if (!alter) ack.secondaryAddress = std::to_string(m_port);
        rpc::BindAckPdu::Result result;
        const bool ndr = !bind.transferSyntaxes.empty() && bind.transferSyntaxes[0] == rpc::NdrSyntax();
        // The interface is checked first, so a bind wrong in both respects gets reason 1. Only the
        // first transfer syntax offered counts.
        if (!(bind.abstractSyntax == m_interface)) {
          result.result = 2;
          result.reason = 1;
        } else if (!ndr) {
          result.result = 2;
          result.reason = 2;
        } else {
          result.transferSyntax = rpc::NdrSyntax();
        }
        ack.results.push_back(result);
        Send(connection, s,
             rpc::EncodeBindAck(pdu.header.callId, ack, alter ? rpc::kAlterContextResp : rpc::kBindAck));
        continue;
      }
      if (pdu.header.type != rpc::kRequest) break;
      const rpc::RequestPdu request = rpc::DecodeRequest(pdu);
      if (pdu.header.flags & rpc::kFirstFrag) {
        call.stub.clear();
        call.state.reset();
        stubSoFar = 0;
      }
      call.opnum = request.opnum;
      call.bigEndian = pdu.header.BigEndian();
      // Counts bytes that takeStub keeps out of call.stub as well, so dropDuringRequest sees the
      // true progress.
      stubSoFar += request.stub.size();
      if (!takeStub || !takeStub(call, request.stub.data(), request.stub.size()))
        call.stub.insert(call.stub.end(), request.stub.begin(), request.stub.end());
      if (dropDuringRequest && dropDuringRequest(connection, request.opnum, stubSoFar)) break;
      if (!(pdu.header.flags & rpc::kLastFrag)) continue;
      // Runs on the connection's thread without a lock, so handlers of different connections can
      // overlap.
      const Reply reply = m_handler(call);
      if (reply.drop) break;
      if (reply.silent) continue;
      if (reply.fault) {
        rpc::FaultPdu fault;
        fault.status = reply.fault;
        Send(connection, s, rpc::EncodeFault(pdu.header.callId, fault));
        continue;
      }
      // Rounded down to a multiple of 8: room for 4259 bytes gives 4256.
      const size_t payload = (std::min<size_t>(clientRecv, maxFrag) - rpc::kResponseHeaderSize) & ~size_t(7);
      size_t at = 0;
      // The body runs once even for an empty stub, giving one response with both flags. With a
      // payload of 4000, a 9000-byte stub goes out as 4000, 4000 and 1000, with hints 9000, 5000
      // and 1000.
      do {
        const size_t n = std::min(payload, reply.stub.size() - at);
        rpc::ResponsePdu response;
        response.allocHint = std::uint32_t(reply.stub.size() - at);
        response.stub.assign(reply.stub.begin() + std::ptrdiff_t(at),
                             reply.stub.begin() + std::ptrdiff_t(at + n));
        const std::uint8_t flags = std::uint8_t((at == 0 ? rpc::kFirstFrag : 0) |
                                                (at + n == reply.stub.size() ? rpc::kLastFrag : 0));
        Send(connection, s, rpc::EncodeResponse(pdu.header.callId, flags, response));
        at += n;
      } while (at < reply.stub.size());
    }
  } catch (const rpc::RpcException&) {
    // The client went away or sent something unreadable: the connection ends.
  }
  net::closesocket(s);
}

}  // namespace rpctest
