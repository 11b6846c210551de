// The connection-oriented protocol data units (protocol version 5.0) and their transport over
// a TCP socket: the common header, bind / bind_ack / bind_nak, request, response and fault.
// Both sides use these: the client in binding.cpp, a server such as a test's service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/winsock.h"

namespace rpc {

struct Uuid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0, data3 = 0;
  std::uint8_t data4[8] = {};

  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces; false when malformed.
  static bool Parse(const std::string& text, Uuid& out);
  std::string Text() const;
  bool operator==(const Uuid&) const = default;
};

struct SyntaxId {
  Uuid uuid;
  std::uint16_t major = 0, minor = 0;
  bool operator==(const SyntaxId&) const = default;
};

// NDR 2.0.
const SyntaxId& NdrSyntax();

enum PduType : std::uint8_t {
  kRequest = 0,
  kResponse = 2,
  kFault = 3,
  kBind = 11,
  kBindAck = 12,
  kBindNak = 13,
  kAlterContext = 14,
  kAlterContextResp = 15,
  kShutdown = 17,
  kCoCancel = 18,
  kOrphaned = 19,
};

enum PduFlags : std::uint8_t {
  kFirstFrag = 0x01,
  kLastFrag = 0x02,
  kPendingCancel = 0x04,
  kConcMpx = 0x10,
  kDidNotExecute = 0x20,
  kMaybe = 0x40,
  kObjectUuid = 0x80,
};

inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kRequestHeaderSize = 24;
inline constexpr size_t kResponseHeaderSize = 24;
inline constexpr size_t kFaultHeaderSize = 32;
// Fragment sizes a client offers; every implementation must accept fragments of this size.
inline constexpr std::uint16_t kDefaultFragment = 5840;
inline constexpr std::uint16_t kMinFragment = 1432;

struct PduHeader {
  std::uint8_t versionMajor = 5, versionMinor = 0;
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint8_t drep[4] = {0x10, 0, 0, 0};
  std::uint16_t fragLength = 0;
  std::uint16_t authLength = 0;
  std::uint32_t callId = 0;

  // The sender's integers, in the header's own fields and in the whole body, are big-endian.
  bool BigEndian() const { return (drep[0] & 0xF0) == 0; }
};

// A whole PDU as read from the wire: its header decoded and all its bytes (header, body,
// authentication trailer). Decoding checks the version, the data representation and the lengths.
struct Pdu {
  PduHeader header;
  std::vector<std::uint8_t> bytes;
};

struct BindPdu {
  std::uint16_t maxXmitFrag = kDefaultFragment, maxRecvFrag = kDefaultFragment;
  std::uint32_t assocGroup = 0;
  std::uint16_t contextId = 0;
  SyntaxId abstractSyntax;
  std::vector<SyntaxId> transferSyntaxes;
};

struct BindAckPdu {
  std::uint16_t maxXmitFrag = kDefaultFragment, maxRecvFrag = kDefaultFragment;
  std::uint32_t assocGroup = 0;
  std::string secondaryAddress;
  // Results of the presentation contexts: 0 acceptance, 1 user rejection, 2 provider rejection.
  struct Result {
    std::uint16_t result = 0, reason = 0;
    SyntaxId transferSyntax;
  };
  std::vector<Result> results;
};

struct RequestPdu {
  std::uint32_t allocHint = 0;
  std::uint16_t contextId = 0;
  std::uint16_t opnum = 0;
  std::vector<std::uint8_t> stub;
};

struct ResponsePdu {
  std::uint32_t allocHint = 0;
  std::uint16_t contextId = 0;
  std::uint8_t cancelCount = 0;
  std::vector<std::uint8_t> stub;
};

struct FaultPdu {
  std::uint32_t allocHint = 0;
  std::uint16_t contextId = 0;
  std::uint32_t status = 0;
};

// Encoders give complete PDUs with the fragment length filled in.
std::vector<std::uint8_t> EncodeBind(std::uint32_t callId, const BindPdu& bind);
// type kAlterContextResp answers an alter_context, whose body is a bind's.
std::vector<std::uint8_t> EncodeBindAck(std::uint32_t callId, const BindAckPdu& ack, PduType type = kBindAck);
std::vector<std::uint8_t> EncodeBindNak(std::uint32_t callId, std::uint16_t reason);
std::vector<std::uint8_t> EncodeRequest(std::uint32_t callId, std::uint8_t flags, const RequestPdu& request);
// EncodeRequest of the stub's size bytes, appended to out without a copy of its own.
void AppendRequest(std::vector<std::uint8_t>& out, std::uint32_t callId, std::uint8_t flags,
                   std::uint32_t allocHint, std::uint16_t contextId, std::uint16_t opnum,
                   const std::uint8_t* stub, size_t size);
std::vector<std::uint8_t> EncodeResponse(std::uint32_t callId, std::uint8_t flags,
                                         const ResponsePdu& response);
std::vector<std::uint8_t> EncodeFault(std::uint32_t callId, const FaultPdu& fault);

// Decoders raise RPC_S_PROTOCOL_ERROR on a body that does not hold what its type says. They read
// the integers in the order the PDU's data representation gives, little- or big-endian.
Pdu DecodePdu(const std::uint8_t* bytes, size_t size);
// A bind or an alter_context.
BindPdu DecodeBind(const Pdu& pdu);
// A bind_ack or an alter_context_resp.
BindAckPdu DecodeBindAck(const Pdu& pdu);
std::uint16_t DecodeBindNak(const Pdu& pdu);
RequestPdu DecodeRequest(const Pdu& pdu);
ResponsePdu DecodeResponse(const Pdu& pdu);
FaultPdu DecodeFault(const Pdu& pdu);

// The Win32 status a fault's status stands for (NCA codes are mapped, others kept).
std::int32_t FaultStatus(std::uint32_t ncaStatus);

// Socket transport with a bound wait per step; failures raise RpcException with status (a
// peer that closed, failed or stayed silent).
void SendAll(net::SOCKET s, const std::uint8_t* bytes, size_t size, int timeoutMs, std::int32_t status);

// Whole PDUs from one connection, read in large pieces; bytes past a PDU wait for the next.
class PduReceiver {
 public:
  explicit PduReceiver(net::SOCKET s = net::INVALID_SOCKET) : m_socket(s) {}
  void Reset(net::SOCKET s) {
    m_socket = s;
    m_end = 0;
    m_start = 0;
  }
  // Whether bytes of a next PDU wait already.
  bool Buffered() const { return m_end > m_start; }
  // One PDU of at most maxLength bytes.
  Pdu Receive(int timeoutMs, std::int32_t status, size_t maxLength = 65535);

 private:
  void Fill(size_t needed, int timeoutMs, std::int32_t status);

  net::SOCKET m_socket;
  // Received bytes [m_start, m_end) of a buffer that is never zeroed before a read fills it.
  std::unique_ptr<std::uint8_t[]> m_buffer;
  size_t m_capacity = 0;
  size_t m_end = 0;
  size_t m_start = 0;
};

}  // namespace rpc
