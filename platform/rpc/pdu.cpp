/*
 * Builds and parses connection-oriented RPC PDUs as byte vectors and moves them over a socket.
 * Going out, an encoder writes header and body through one NdrWriter, so alignment counts from the
 * PDU's first byte, and Finish patches the length in; requests instead go through AppendRequest,
 * which fills a fixed head by offset. Coming in, PduReceiver::Receive reads the length, gathers
 * that many bytes and has DecodePdu check the header; the body decoder for that type then runs
 * inside Decoding, within the body's bounds and in the sender's byte order. Encoding is
 * little-endian, decoding takes either order.
 */
#include "rpc/pdu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rpc/ndr.h"
#include "rpc/rpc.h"

namespace rpc {

namespace {

// Answers -1 for a character that is no hex digit, so Parse can test the sign.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 20 bytes in all, a multiple of 4, so syntaxes written one after another from a 4-byte boundary
// need no padding. data4 goes as plain bytes because byte order does not apply to it.
void PutSyntax(NdrWriter& w, const SyntaxId& id) {
  w.U32(id.uuid.data1);
  w.U16(id.uuid.data2);
  w.U16(id.uuid.data3);
  w.Bytes(id.uuid.data4, 8);
  w.U16(id.major);
  w.U16(id.minor);
}

SyntaxId GetSyntax(NdrReader& r) {
  SyntaxId id;
  id.uuid.data1 = r.U32();
  id.uuid.data2 = r.U16();
  id.uuid.data3 = r.U16();
  r.Bytes(id.uuid.data4, 8);
  id.major = r.U16();
  id.minor = r.U16();
  return id;
}

// Header with the fragment length left to Finish.
NdrWriter Start(std::uint8_t type, std::uint8_t flags, std::uint32_t callId) {
  NdrWriter w;
  const PduHeader h;
  w.U8(h.versionMajor);
  w.U8(h.versionMinor);
  w.U8(type);
  w.U8(flags);
  w.Bytes(h.drep, 4);
  w.U16(0);
  w.U16(0);
  w.U32(callId);
  return w;
}

// The writer has no sink, so its pending bytes are the whole PDU from offset 0. Bytes 8 and 9 are
// the header's fragment length, low byte first as the default drep announces: 5840 (0x16D0)
// becomes D0 16. The field has 16 bits, hence the limit.
std::vector<std::uint8_t> Finish(NdrWriter& w) {
  std::vector<std::uint8_t> bytes;
  w.TakePending(bytes);
  if (bytes.size() > 0xFFFF) RaiseException(RPC_S_PROTOCOL_ERROR);
  bytes[8] = std::uint8_t(bytes.size());
  bytes[9] = std::uint8_t(bytes.size() >> 8);
  return bytes;
}

// Body offsets count from the start of the PDU, where the header's alignment holds; the
// authentication trailer is no part of the body.
template <class F>
auto Decoding(const Pdu& pdu, std::uint8_t type, F f, std::uint8_t otherType = 0xFF) {
  if (pdu.header.type != type && pdu.header.type != otherType) RaiseException(RPC_S_PROTOCOL_ERROR);
  // authLength counts only the authentication value; 8 more bytes of fixed fields stand before it.
  // An authLength of 16 thus takes 24 bytes off the end of the body.
  const size_t trailer = pdu.header.authLength ? pdu.header.authLength + 8u : 0u;
  // The subtraction cannot wrap for a Pdu from DecodePdu, which refuses anything shorter than a
  // header.
  if (trailer > pdu.bytes.size() - kHeaderSize) RaiseException(RPC_S_PROTOCOL_ERROR);
  const size_t end = pdu.bytes.size() - trailer;
  NdrReader r(pdu.bytes.data(), end, pdu.header.BigEndian());
  try {
    // Reading the header away, rather than starting the reader behind it, makes Position() an
    // offset into pdu.bytes, which the decoders use to find stub data and text.
    std::uint8_t skip[kHeaderSize];
    r.Bytes(skip, kHeaderSize);
    return f(r, end);
  } catch (const RpcException&) {
    // The reader reports a short body as RPC_X_BAD_STUB_DATA; here that means a malformed PDU, not
    // bad parameters.
    RaiseException(RPC_S_PROTOCOL_ERROR);
  }
}

}  // namespace

bool Uuid::Parse(const std::string& text, Uuid& out) {
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  std::uint8_t b[16];
  size_t k = 0;
  for (size_t i = 0; i < 36;) {
    if (t[i] == '-') {
      ++i;
      continue;
    }
    const int hi = HexDigit(t[i]), lo = HexDigit(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    b[k++] = std::uint8_t(hi * 16 + lo);
    i += 2;
  }
  // The text gives each integer's high digits first: "8A885D04" is read as 8A 88 5D 04 and makes
  // 0x8A885D04. out is written only from here on, so a false answer leaves it as it was.
  out.data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  out.data2 = std::uint16_t((b[4] << 8) | b[5]);
  out.data3 = std::uint16_t((b[6] << 8) | b[7]);
  std::memcpy(out.data4, b + 8, 8);
  return true;
}

// Upper case without braces: 36 characters and the terminator, which fit the 40 bytes.
std::string Uuid::Text() const {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3,
                data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

// Built once at the first call and shared from then on; minor keeps its default 0.
const SyntaxId& NdrSyntax() {
  static const SyntaxId ndr = [] {
    SyntaxId id;
    Uuid::Parse("8A885D04-1CEB-11C9-9FE8-08002B104860", id.uuid);
    id.major = 2;
    return id;
  }();
  return ndr;
}

std::vector<std::uint8_t> EncodeBind(std::uint32_t callId, const BindPdu& bind) {
  NdrWriter w = Start(kBind, kFirstFrag | kLastFrag, callId);
  w.U16(bind.maxXmitFrag);
  w.U16(bind.maxRecvFrag);
  w.U32(bind.assocGroup);
  w.U8(1);  // one presentation context
  w.U8(0);
  w.U16(0);
  // The context starts at offset 28 (16 of header, 8 of sizes and group, 4 of context count), and
  // its 4 bytes before the syntaxes put the first of those at 32.
  w.U16(bind.contextId);
  w.U8(std::uint8_t(bind.transferSyntaxes.size()));
  w.U8(0);
  PutSyntax(w, bind.abstractSyntax);
  for (const SyntaxId& t : bind.transferSyntaxes) PutSyntax(w, t);
  return Finish(w);
}

std::vector<std::uint8_t> EncodeBindAck(std::uint32_t callId, const BindAckPdu& ack, PduType type) {
  NdrWriter w = Start(type, kFirstFrag | kLastFrag, callId);
  w.U16(ack.maxXmitFrag);
  w.U16(ack.maxRecvFrag);
  w.U32(ack.assocGroup);
  // An alter_context_resp names no secondary address unless it has one: length 0, no bytes.
  const size_t address =
      type == kAlterContextResp && ack.secondaryAddress.empty() ? 0 : ack.secondaryAddress.size() + 1;
  // The length counts the terminating null: "135" is sent as 4 bytes, and an empty address in a
  // bind_ack as 1.
  w.U16(std::uint16_t(address));
  w.Bytes(ack.secondaryAddress.c_str(), address);
  // The address can end anywhere, but the result list starts on a 4-byte boundary. With "135" the
  // address ends at offset 30 and two zero bytes lead to 32.
  w.Align(4);
  w.U8(std::uint8_t(ack.results.size()));
  w.U8(0);
  w.U16(0);
  for (const auto& r : ack.results) {
    w.U16(r.result);
    w.U16(r.reason);
    PutSyntax(w, r.transferSyntax);
  }
  return Finish(w);
}

std::vector<std::uint8_t> EncodeBindNak(std::uint32_t callId, std::uint16_t reason) {
  NdrWriter w = Start(kBindNak, kFirstFrag | kLastFrag, callId);
  w.U16(reason);
  w.U8(1);  // versions supported: 5.0
  w.U8(5);
  w.U8(0);
  return Finish(w);
}

// Leaves the layout to AppendRequest, so single requests and appended ones cannot differ.
std::vector<std::uint8_t> EncodeRequest(std::uint32_t callId, std::uint8_t flags, const RequestPdu& request) {
  std::vector<std::uint8_t> bytes;
  AppendRequest(bytes, callId, flags, request.allocHint, request.contextId, request.opnum,
                request.stub.data(), request.stub.size());
  return bytes;
}

void AppendRequest(std::vector<std::uint8_t>& out, std::uint32_t callId, std::uint8_t flags,
                   std::uint32_t allocHint, std::uint16_t contextId, std::uint16_t opnum,
                   const std::uint8_t* stub, size_t size) {
  // Checked before out is touched, so a refused request leaves the PDUs already in out intact. The
  // largest stub is 65535 - 24 = 65511 bytes.
  const size_t length = kRequestHeaderSize + size;
  if (length > 0xFFFF) RaiseException(RPC_S_PROTOCOL_ERROR);
  const PduHeader h;
  std::uint8_t head[kRequestHeaderSize] = {h.versionMajor, h.versionMinor, kRequest,  flags,
                                           h.drep[0],      h.drep[1],      h.drep[2], h.drep[3]};
  // Writes the low bytes of value at a fixed offset, low byte first. Offsets 10 and 11, the
  // authentication length, are not set and stay zero from the array's initialization.
  auto put = [&head](size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) head[at + size_t(i)] = std::uint8_t(value >> (8 * i));
  };
  put(8, length, 2);
  put(12, callId, 4);
  put(16, allocHint, 4);
  put(20, contextId, 2);
  put(22, opnum, 2);
  out.insert(out.end(), head, head + kRequestHeaderSize);
  out.insert(out.end(), stub, stub + size);
}

std::vector<std::uint8_t> EncodeResponse(std::uint32_t callId, std::uint8_t flags,
                                         const ResponsePdu& response) {
  NdrWriter w = Start(kResponse, flags, callId);
  w.U32(response.allocHint);
  w.U16(response.contextId);
  w.U8(response.cancelCount);
  w.U8(0);
  // The stub starts at offset 24, a multiple of 8, so data aligned within the stub is aligned
  // within the PDU too.
  w.Bytes(response.stub.data(), response.stub.size());
  return Finish(w);
}

std::vector<std::uint8_t> EncodeFault(std::uint32_t callId, const FaultPdu& fault) {
  // The flags are fixed: each fault made here is a single fragment and tells the client that the
  // call did not execute.
  NdrWriter w = Start(kFault, kFirstFrag | kLastFrag | kDidNotExecute, callId);
  w.U32(fault.allocHint);
  w.U16(fault.contextId);
  w.U8(0);
  w.U8(0);
  w.U32(fault.status);
  w.U32(0);
  return Finish(w);
}

Pdu DecodePdu(const std::uint8_t* bytes, size_t size) {
  if (size < kHeaderSize) RaiseException(RPC_S_PROTOCOL_ERROR);
  Pdu pdu;
  PduHeader& h = pdu.header;
  h.versionMajor = bytes[0];
  h.versionMinor = bytes[1];
  h.type = bytes[2];
  h.flags = bytes[3];
  // drep has to be in place before the reader is made, since it decides how the lengths and the
  // call id are read.
  std::memcpy(h.drep, bytes + 4, 4);
  NdrReader r(bytes + 8, 8, h.BigEndian());
  h.fragLength = r.U16();
  h.authLength = r.U16();
  h.callId = r.U32();
  // Integers either way round; ASCII characters and IEEE floats only.
  if (h.versionMajor != 5 || ((h.drep[0] & 0xF0) != 0x10 && (h.drep[0] & 0xF0) != 0) ||
      (h.drep[0] & 0x0F) != 0 || h.drep[1] != 0 || h.fragLength != size || h.fragLength < kHeaderSize)
    RaiseException(RPC_S_PROTOCOL_ERROR);
  // The bytes are copied, so the Pdu outlives the buffer it was read from.
  pdu.bytes.assign(bytes, bytes + size);
  return pdu;
}

BindPdu DecodeBind(const Pdu& pdu) {
  return Decoding(
      pdu, kBind,
      [](NdrReader& r, size_t) {
        BindPdu b;
        b.maxXmitFrag = r.U16();
        b.maxRecvFrag = r.U16();
        b.assocGroup = r.U32();
        const std::uint8_t contexts = r.U8();
        r.U8();
        r.U16();
        if (contexts == 0) RaiseException(RPC_S_PROTOCOL_ERROR);
        // The first context is the one a client of this layer offers; others are read past.
        for (std::uint8_t c = 0; c < contexts; ++c) {
          const std::uint16_t id = r.U16();
          const std::uint8_t transfers = r.U8();
          r.U8();
          const SyntaxId abstract = GetSyntax(r);
          std::vector<SyntaxId> syntaxes;
          // Syntaxes of later contexts are read as well, so a bind cut short in any context is
          // refused, not just one cut short in the first.
          for (std::uint8_t t = 0; t < transfers; ++t) syntaxes.push_back(GetSyntax(r));
          if (c == 0) {
            b.contextId = id;
            b.abstractSyntax = abstract;
            b.transferSyntaxes = syntaxes;
          }
        }
        return b;
      },
      kAlterContext);
}

BindAckPdu DecodeBindAck(const Pdu& pdu) {
  return Decoding(
      pdu, kBindAck,
      [&pdu](NdrReader& r, size_t) {
        BindAckPdu a;
        a.maxXmitFrag = r.U16();
        a.maxRecvFrag = r.U16();
        a.assocGroup = r.U32();
        const std::uint16_t length = r.U16();
        // Must come before strnlen, which reads pdu.bytes directly and not through the reader's
        // own bounds check.
        if (length > r.Left()) RaiseException(RPC_S_PROTOCOL_ERROR);
        const auto* text = reinterpret_cast<const char*>(pdu.bytes.data() + r.Position());
        // Stops at the first null or at length, so the terminator counted in the length is
        // dropped: 4 bytes of "135" and a null give "135".
        a.secondaryAddress.assign(text, strnlen(text, length));
        std::vector<std::uint8_t> skip(length);
        r.Bytes(skip.data(), length);
        r.Align(4);
        const std::uint8_t results = r.U8();
        r.U8();
        r.U16();
        for (std::uint8_t i = 0; i < results; ++i) {
          BindAckPdu::Result result;
          result.result = r.U16();
          result.reason = r.U16();
          result.transferSyntax = GetSyntax(r);
          a.results.push_back(result);
        }
        return a;
      },
      kAlterContextResp);
}

std::uint16_t DecodeBindNak(const Pdu& pdu) {
  return Decoding(pdu, kBindNak, [](NdrReader& r, size_t) { return r.U16(); });
}

RequestPdu DecodeRequest(const Pdu& pdu) {
  return Decoding(pdu, kRequest, [&pdu](NdrReader& r, size_t end) {
    RequestPdu q;
    q.allocHint = r.U32();
    q.contextId = r.U16();
    q.opnum = r.U16();
    // With this flag 16 bytes of object UUID stand between opnum and stub, which then starts at
    // offset 40 instead of 24. The UUID is read past and not reported.
    if (pdu.header.flags & kObjectUuid) {
      std::uint8_t object[16];
      r.Bytes(object, 16);
    }
    // Ends at end, not at the last byte, so an authentication trailer never passes for parameters.
    // Position() cannot exceed end, as the reader is bounded by it; an empty stub is valid.
    q.stub.assign(pdu.bytes.begin() + std::ptrdiff_t(r.Position()), pdu.bytes.begin() + std::ptrdiff_t(end));
    return q;
  });
}

ResponsePdu DecodeResponse(const Pdu& pdu) {
  return Decoding(pdu, kResponse, [&pdu](NdrReader& r, size_t end) {
    ResponsePdu s;
    s.allocHint = r.U32();
    s.contextId = r.U16();
    s.cancelCount = r.U8();
    r.U8();
    s.stub.assign(pdu.bytes.begin() + std::ptrdiff_t(r.Position()), pdu.bytes.begin() + std::ptrdiff_t(end));
    return s;
  });
}

FaultPdu DecodeFault(const Pdu& pdu) {
  return Decoding(pdu, kFault, [](NdrReader& r, size_t) {
    FaultPdu f;
    f.allocHint = r.U32();
    f.contextId = r.U16();
    r.U8();
    r.U8();
    // Reading stops here; the 4 reserved bytes that EncodeFault writes after the status are not
    // required.
    f.status = r.U32();
    return f;
  });
}

std::int32_t FaultStatus(std::uint32_t ncaStatus) {
  switch (ncaStatus) {
    case 0x1C010002:  // operation number out of range
      return RPC_S_PROCNUM_OUT_OF_RANGE;
    case 0x1C010003:  // unknown interface
      return RPC_S_UNKNOWN_IF;
    case 0x1C01000B:  // protocol error
      return RPC_S_PROTOCOL_ERROR;
    case 0x1C00001B:  // remote out of memory
      return RPC_S_OUT_OF_MEMORY;
    case 0x1C000008:  // unspecific rejection
    case 0x1C00000D:  // cannot perform
      return RPC_S_CALL_FAILED_DNE;
    default:
      // Other codes pass through unchanged, so a fault status of 5 stays 5. Zero becomes
      // RPC_S_CALL_FAILED, because as a status it would read as RPC_S_OK.
      return ncaStatus ? std::int32_t(ncaStatus) : RPC_S_CALL_FAILED;
  }
}

// Tries to send first and waits only when the socket would block. timeoutMs bounds each such wait,
// not the whole transfer, so a slow peer that keeps taking bytes is not cut off. Pieces of at most
// 1 MiB keep the size within send's int.
void SendAll(net::SOCKET s, const std::uint8_t* bytes, size_t size, int timeoutMs, std::int32_t status) {
  while (size > 0) {
    const int n =
        net::send(s, reinterpret_cast<const char*>(bytes), int(size > (1 << 20) ? 1 << 20 : size), 0);
    if (n < 0 && net::WSAGetLastError() == net::WSAEWOULDBLOCK) {
      if (net::select(s, false, timeoutMs) != 1) RaiseException(status);
      continue;
    }
    if (n <= 0) RaiseException(status);
    bytes += n;
    size -= size_t(n);
  }
}

// Makes at least needed bytes available from m_start on. It may move or replace the buffer, so
// pointers into it do not survive a call.
void PduReceiver::Fill(size_t needed, int timeoutMs, std::int32_t status) {
  constexpr size_t kPiece = 1 << 16;
  if (m_end - m_start >= needed) return;
  // What waits moves to the front, and the buffer holds a PDU and a piece behind it.
  if (m_start > 0) {
    std::memmove(m_buffer.get(), m_buffer.get() + m_start, m_end - m_start);
    m_end -= m_start;
    m_start = 0;
  }
  // The extra 64 KiB lets one recv take the following PDUs along. It also keeps the room offered
  // to recv above zero while bytes are missing, since a zero-length read would look like a closed
  // connection.
  if (m_capacity < needed + kPiece) {
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(needed + kPiece);
    if (m_end) std::memcpy(grown.get(), m_buffer.get(), m_end);
    m_buffer = std::move(grown);
    m_capacity = needed + kPiece;
  }
  // m_start is 0 by now, so m_end alone is the number of bytes waiting. Each pass waits anew for
  // up to timeoutMs; when it raises, the bytes received so far stay in the buffer.
  while (m_end < needed) {
    if (net::select(m_socket, true, timeoutMs) != 1) RaiseException(status);
    const int n = net::recv(m_socket, reinterpret_cast<char*>(m_buffer.get() + m_end),
                            int(std::min(m_capacity - m_end, size_t(1) << 30)), 0);
    if (n < 0 && net::WSAGetLastError() == net::WSAEWOULDBLOCK) continue;
    if (n <= 0) RaiseException(status);
    m_end += size_t(n);
  }
}

Pdu PduReceiver::Receive(int timeoutMs, std::int32_t status, size_t maxLength) {
  Fill(kHeaderSize, timeoutMs, status);
  const std::uint8_t* header = m_buffer.get() + m_start;
  // The length's byte order must be known before the PDU is complete, so the drep byte is examined
  // here ahead of DecodePdu. A length of 5840 arrives as D0 16 or, big-endian, as 16 D0.
  const bool bigEndian = (header[4] & 0xF0) == 0;
  const size_t length =
      bigEndian ? size_t((header[8] << 8) | header[9]) : size_t(header[8] | (header[9] << 8));
  // Refused before the second Fill, which would otherwise wait for bytes on the word of a bad
  // length.
  if (length < kHeaderSize || length > maxLength) RaiseException(RPC_S_PROTOCOL_ERROR);
  Fill(length, timeoutMs, status);
  // Taken after Fill, which may have moved the PDU to the front. m_start advances before decoding,
  // so a PDU that DecodePdu refuses is already consumed.
  const size_t at = m_start;
  m_start += length;
  return DecodePdu(m_buffer.get() + at, length);
}

}  // namespace rpc
