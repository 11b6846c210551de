/*
 * Client side of RPC calls over TCP. A string binding is parsed into a Binding, which holds host,
 * port and one connection but stays unconnected until a ClientCall is constructed on it. The call
 * then connects and binds to its interface if needed, sends its arguments as request fragments
 * while they are being written, and Invoke sends the last fragment and joins the response
 * fragments into one stub. Errors inside namespace rpc are raised as exceptions, while the Rpc
 * functions at the end return status codes. Calls on one binding share its socket, receiver and
 * send buffer, so they must not overlap.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rpc/client.h"

namespace rpc {

namespace {

// Process-wide, and read again at each wait, so a change also reaches calls already running. The
// two are stored separately: a reader racing with SetTimeouts may get one old and one new value.
std::atomic<int> g_connectMs{Timeouts{}.connectMs};
std::atomic<int> g_callMs{Timeouts{}.callMs};

// Bytes the run time asks a pipe's alloc routine for.
constexpr std::uint32_t kPipeRequest = 65536;
// Request fragments sent together: one system call for a megabyte of them.
constexpr size_t kBatch = 1 << 20;

}  // namespace

Timeouts GetTimeouts() { return {g_connectMs.load(), g_callMs.load()}; }

void SetTimeouts(const Timeouts& timeouts) {
  g_connectMs = timeouts.connectMs;
  g_callMs = timeouts.callMs;
}

struct Binding {
  std::string host;
  std::uint16_t port = 0;
  net::SOCKET socket = net::INVALID_SOCKET;
  PduReceiver receiver;
  bool bound = false;
  SyntaxId boundInterface;
  std::uint16_t xmitFrag = kDefaultFragment;
  // Binds and requests draw from the same counter, and Close leaves it alone, so numbering
  // continues across reconnects.
  std::uint32_t nextCallId = 1;
  // The send batch of the last call, lent to the next: a call of a megabyte or more then finds
  // its memory faulted in already.
  std::vector<std::uint8_t> spareOut;

  // May be called repeatedly. Host and port survive, which lets Ensure connect again later.
  void Close() {
    if (socket != net::INVALID_SOCKET) net::closesocket(socket);
    socket = net::INVALID_SOCKET;
    bound = false;
  }

  void Connect() {
    std::uint32_t address = 0;
    if (!net::resolvehost(host.c_str(), &address)) RaiseException(RPC_S_SERVER_UNAVAILABLE);
    socket = net::socket_tcp();
    if (socket == net::INVALID_SOCKET) RaiseException(RPC_S_OUT_OF_MEMORY);
    receiver.Reset(socket);
    unsigned long on = 1;
    // Non-blocking mode makes connect return at once, so that the select below can limit the wait
    // to g_connectMs.
    net::ioctlsocket(socket, net::FIONBIO, &on);
    // Fragments follow each other closely: waiting for the previous one's acknowledgement would
    // stall every call that spans several.
    const int noDelay = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // The port is kept as a plain number and its bytes are swapped here: 135 is 0x0087 and becomes
    // 0x8700.
    if (net::connect(socket, address, std::uint16_t((port >> 8) | (port << 8))) != 0) {
      const int error = net::WSAGetLastError();
      int pending = 0;
      // A connect still in progress is the normal case. A finished wait does not prove success,
      // since a refused connection ends it too, so the socket's pending error decides.
      if ((error != net::WSAEWOULDBLOCK && error != net::WSAEINPROGRESS) ||
          net::select(socket, false, g_connectMs) != 1 || net::getsockerror(socket, &pending) != 0 ||
          pending != 0) {
        Close();
        RaiseException(RPC_S_SERVER_UNAVAILABLE);
      }
    }
  }

  // Offers one interface with NDR as the only transfer syntax, so only the first result of the
  // answer matters. The binding counts as bound only after all checks have passed.
  void Bind(const SyntaxId& interfaceId) {
    BindPdu bind;
    bind.abstractSyntax = interfaceId;
    bind.transferSyntaxes = {NdrSyntax()};
    const std::uint32_t callId = nextCallId++;
    const auto bytes = EncodeBind(callId, bind);
    SendAll(socket, bytes.data(), bytes.size(), g_callMs, RPC_S_SERVER_UNAVAILABLE);
    const Pdu answer = receiver.Receive(g_callMs, RPC_S_SERVER_UNAVAILABLE);
    if (answer.header.callId != callId) RaiseException(RPC_S_PROTOCOL_ERROR);
    if (answer.header.type == kBindNak) {
      switch (DecodeBindNak(answer)) {
        case 1:  // temporary congestion
        case 2:  // local limit exceeded
          RaiseException(RPC_S_SERVER_TOO_BUSY);
        case 4:  // protocol version not supported
          RaiseException(RPC_S_PROTOCOL_ERROR);
        default:
          RaiseException(RPC_S_CALL_FAILED_DNE);
      }
    }
    const BindAckPdu ack = DecodeBindAck(answer);
    if (ack.results.empty()) RaiseException(RPC_S_PROTOCOL_ERROR);
    const auto& result = ack.results.front();
    if (result.result != 0) {
      // Provider rejection: 1 abstract syntax, 2 transfer syntaxes not supported.
      RaiseException(result.reason == 1   ? RPC_S_UNKNOWN_IF
                     : result.reason == 2 ? RPC_S_UNSUPPORTED_TRANS_SYN
                                          : RPC_S_CALL_FAILED_DNE);
    }
    if (!(result.transferSyntax == NdrSyntax())) RaiseException(RPC_S_UNSUPPORTED_TRANS_SYN);
    // ClientCall subtracts the request header from this size and rounds down to a multiple of 8. A
    // tiny value would leave no room for payload or wrap around.
    if (ack.maxRecvFrag < 64) RaiseException(RPC_S_PROTOCOL_ERROR);
    xmitFrag = ack.maxRecvFrag < kDefaultFragment ? ack.maxRecvFrag : kDefaultFragment;
    bound = true;
    boundInterface = interfaceId;
  }

  // Reuses the connection only for the same interface; another interface costs a new connection
  // and bind. A failure halfway closes the socket, so the next call starts afresh.
  void Ensure(const SyntaxId& interfaceId) {
    if (socket != net::INVALID_SOCKET && bound && boundInterface == interfaceId) return;
    Close();
    try {
      Connect();
      Bind(interfaceId);
    } catch (...) {
      Close();
      throw;
    }
  }
};

// Ensure has to come first: it may settle a new xmitFrag, from which the payload size follows, and
// its bind takes a call id of its own.
ClientCall::ClientCall(RPC_BINDING_HANDLE binding, const SyntaxId& interfaceId, std::uint16_t opnum)
    : m_binding(static_cast<Binding*>(binding)), m_opnum(opnum) {
  if (!m_binding) RaiseException(RPC_S_INVALID_BINDING);
  m_binding->Ensure(interfaceId);
  m_out.swap(m_binding->spareOut);
  m_out.clear();
  m_callId = m_binding->nextCallId++;
  // Whole multiples of 8 keep the stub's alignment the same in every fragment.
  m_payload = (m_binding->xmitFrag - kRequestHeaderSize) & ~size_t(7);
  // The callback takes m_payload bytes whatever size it is offered, relying on the writer's limit
  // for that many to be there. It captures this, so the object must stay at its address.
  m_in =
      NdrWriter([this](const std::uint8_t* bytes, size_t) { return SendFragment(bytes, m_payload, false); },
                m_payload + 1);
}

// A call that did not finish may leave part of a request or reply on the connection, which the
// next call would trip over, so the connection is closed. The send buffer goes back to the binding
// either way.
ClientCall::~ClientCall() {
  if (!m_binding) return;
  if (!m_done) m_binding->Close();
  m_binding->spareOut.swap(m_out);
}

size_t ClientCall::SendFragment(const std::uint8_t* bytes, size_t size, bool last) {
  const std::uint8_t flags = std::uint8_t((m_first ? kFirstFrag : 0) | (last ? kLastFrag : 0));
  m_first = false;
  // Fragments leave in batches: one system call for many of them.
  if (m_out.capacity() < kBatch + m_binding->xmitFrag) m_out.reserve(kBatch + m_binding->xmitFrag);
  AppendRequest(m_out, m_callId, flags, last ? std::uint32_t(size) : 0, 0, m_opnum, bytes, size);
  // The check follows the append, so a batch can pass kBatch by up to a fragment, which the
  // reserve above leaves room for. The last fragment flushes whatever has gathered.
  if (last || m_out.size() >= kBatch) {
    SendAll(m_binding->socket, m_out.data(), m_out.size(), g_callMs, RPC_S_CALL_FAILED);
    m_out.clear();
  }
  return size;
}

// Sends what the writer still holds as the last fragment, even when that is empty, because the
// last-fragment flag ends the request. A short call thus goes out as one fragment flagged both
// first and last.
std::vector<std::uint8_t> ClientCall::Invoke() {
  std::vector<std::uint8_t> rest;
  m_in.TakePending(rest);
  SendFragment(rest.data(), rest.size(), true);
  std::vector<std::uint8_t> stub;
  for (bool first = true;; first = false) {
    const Pdu pdu = m_binding->receiver.Receive(g_callMs, RPC_S_CALL_FAILED);
    if (pdu.header.callId != m_callId) RaiseException(RPC_S_PROTOCOL_ERROR);
    if (pdu.header.type == kFault) {
      const FaultPdu fault = DecodeFault(pdu);
      // The connection stays usable after a fault that ends a whole call.
      m_done = (pdu.header.flags & kLastFrag) != 0;
      RaiseException(FaultStatus(fault.status));
    }
    const ResponsePdu response = DecodeResponse(pdu);
    // The first flag must be set on the opening fragment and on no later one; otherwise fragments
    // were lost or mixed up.
    if (first != ((pdu.header.flags & kFirstFrag) != 0)) RaiseException(RPC_S_PROTOCOL_ERROR);
    // One stub in one representation: fragments that change it cannot be put together.
    if (first)
      m_bigEndianReply = pdu.header.BigEndian();
    else if (m_bigEndianReply != pdu.header.BigEndian())
      RaiseException(RPC_S_PROTOCOL_ERROR);
    stub.insert(stub.end(), response.stub.begin(), response.stub.end());
    if (pdu.header.flags & kLastFrag) break;
  }
  // Reached only once the last fragment is in. The errors raised above leave m_done false, except
  // for a complete fault, and so make the destructor drop the connection.
  m_done = true;
  return stub;
}

// Writes the pipe as chunks, each a count followed by its bytes, and ends it with a zero count.
// With full 65536-byte buffers, 100000 bytes become chunks of 65536 and 34464, then 0.
void MarshalInPipe(NdrWriter& w, const BytePipe& pipe) {
  for (;;) {
    // A buffer for every chunk: a source may lend the bytes where they already lie.
    unsigned char* buffer = nullptr;
    std::uint32_t size = 0;
    pipe.alloc(pipe.state, kPipeRequest, &buffer, &size);
    // An empty buffer could only yield a count of 0, which would look like the end of the pipe and
    // cut the data short.
    if (!buffer || size == 0) RaiseException(RPC_S_OUT_OF_MEMORY);
    std::uint32_t count = 0;
    pipe.pull(pipe.state, buffer, size, &count);
    if (count > size) RaiseException(RPC_S_INVALID_ARG);
    w.U32(count);
    if (count == 0) return;
    w.Bytes(buffer, count);
  }
}

std::vector<std::uint8_t> UnmarshalInPipe(NdrReader& r, std::vector<std::uint32_t>* chunkSizes,
                                          bool keepBytes) {
  std::vector<std::uint8_t> bytes;
  if (keepBytes) {
    // Sized once from the chunk counts, so the bytes are copied once and never zeroed first.
    NdrReader scan = r;
    // The scan runs on a copy, so r stays at the first chunk. It stops quietly at a count larger
    // than the bytes left, which keeps a false count from reserving huge memory; the loop below
    // raises the error.
    size_t total = 0;
    for (std::uint32_t count; (count = scan.U32()) != 0 && count <= scan.Left(); scan.View(count))
      total += count;
    bytes.reserve(total);
  }
  for (;;) {
    const std::uint32_t count = r.U32();
    // The closing zero is recorded too.
    if (chunkSizes) chunkSizes->push_back(count);
    if (count == 0) return bytes;
    if (count > r.Left()) RaiseException(RPC_X_BAD_STUB_DATA);
    const std::uint8_t* from = r.View(count);
    if (keepBytes) bytes.insert(bytes.end(), from, from + count);
  }
}

}  // namespace rpc

using rpc::Binding;

namespace {

// Uses malloc because RpcStringFreeA releases the text with free.
char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

std::string Text(RPC_CSTR text) { return text ? reinterpret_cast<const char*>(text) : ""; }

}  // namespace

// Joins the parts given and skips empty ones: "ncacn_ip_tcp", "server" and "135" give
// "ncacn_ip_tcp:server[135]". The caller releases the result with RpcStringFreeA.
RPC_STATUS RpcStringBindingComposeA(RPC_CSTR objectUuid, RPC_CSTR protocolSequence, RPC_CSTR networkAddress,
                                    RPC_CSTR endpoint, RPC_CSTR options, RPC_CSTR* stringBinding) {
  if (!stringBinding) return RPC_S_INVALID_ARG;
  *stringBinding = nullptr;
  std::string text;
  if (!Text(objectUuid).empty()) text += Text(objectUuid) + "@";
  if (!Text(protocolSequence).empty()) text += Text(protocolSequence) + ":";
  text += Text(networkAddress);
  if (!Text(endpoint).empty() || !Text(options).empty()) {
    text += "[" + Text(endpoint);
    if (!Text(options).empty()) text += "," + Text(options);
    text += "]";
  }
  *stringBinding = reinterpret_cast<RPC_CSTR>(CopyText(text));
  return *stringBinding ? RPC_S_OK : RPC_S_OUT_OF_MEMORY;
}

// Takes the string apart from left to right: object UUID, protocol sequence, address, then the
// bracketed endpoint. It opens no connection, so an unreachable host shows up only at the first
// call.
RPC_STATUS RpcBindingFromStringBindingA(RPC_CSTR stringBinding, RPC_BINDING_HANDLE* binding) {
  if (!binding) return RPC_S_INVALID_ARG;
  *binding = nullptr;
  std::string text = Text(stringBinding);
  const size_t at = text.find('@');
  if (at != std::string::npos) {
    rpc::Uuid object;
    // The UUID is checked for form only; the binding does not keep it.
    if (!rpc::Uuid::Parse(text.substr(0, at), object)) return RPC_S_INVALID_STRING_UUID;
    text = text.substr(at + 1);
  }
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return RPC_S_INVALID_STRING_BINDING;
  const std::string protseq = text.substr(0, colon);
  // Known families of protocol sequences get a different error from unknown names.
  if (protseq != "ncacn_ip_tcp")
    return protseq.rfind("ncacn_", 0) == 0 || protseq.rfind("ncalrpc", 0) == 0 ||
                   protseq.rfind("ncadg_", 0) == 0
               ? RPC_S_PROTSEQ_NOT_SUPPORTED
               : RPC_S_INVALID_RPC_PROTSEQ;
  std::string address = text.substr(colon + 1), endpoint;
  const size_t open = address.find('[');
  if (open != std::string::npos) {
    if (address.back() != ']') return RPC_S_INVALID_STRING_BINDING;
    // Drops both brackets: in "host[135]" open is 4 and the size 9, leaving 3 characters.
    endpoint = address.substr(open + 1, address.size() - open - 2);
    address.resize(open);
    // Options after the comma are ignored, and the endpoint may be written as "135" or
    // "endpoint=135".
    const size_t comma = endpoint.find(',');
    if (comma != std::string::npos) endpoint.resize(comma);
    if (endpoint.rfind("endpoint=", 0) == 0) endpoint = endpoint.substr(9);
  }
  if (address.find_first_of("[]@,") != std::string::npos) return RPC_S_INVALID_STRING_BINDING;
  // A TCP endpoint is a port number.
  if (endpoint.empty() || endpoint.size() > 5 ||
      endpoint.find_first_not_of("0123456789") != std::string::npos)
    return RPC_S_INVALID_ENDPOINT_FORMAT;
  // Five digits at most cannot overflow; the range check then rejects 0 and 65536 to 99999.
  const unsigned long port = std::strtoul(endpoint.c_str(), nullptr, 10);
  if (port == 0 || port > 65535) return RPC_S_INVALID_ENDPOINT_FORMAT;
  auto* made = new (std::nothrow) Binding;
  if (!made) return RPC_S_OUT_OF_MEMORY;
  made->host = address.empty() ? "localhost" : address;
  made->port = std::uint16_t(port);
  *binding = made;
  return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR* text) {
  if (!text) return RPC_S_INVALID_ARG;
  std::free(*text);
  *text = nullptr;
  return RPC_S_OK;
}

// No ClientCall may still exist on the binding, as its destructor hands the buffer back to it.
RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding) {
  if (!binding || !*binding) return RPC_S_INVALID_BINDING;
  auto* b = static_cast<Binding*>(*binding);
  b->Close();
  delete b;
  *binding = nullptr;
  return RPC_S_OK;
}
