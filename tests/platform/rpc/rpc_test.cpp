/*
 * Tests the RPC client from its lowest layer up: PDU encoding, NDR marshalling, string bindings,
 * and then whole calls over a socket to a TestRpcServer in the same process. In the call tests a
 * Bound holds a binding handle, and its Call makes a ClientCall that sends the stub and returns
 * the reply's stub. The server passes each request to the test's lambda, whose Reply sets the
 * answer or the way to fail. That lambda runs on the server's thread, so data it shares with the
 * test needs a completed call or a lock between the accesses. Errors arrive as RpcException, which
 * StatusOf turns into a status to compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "rpc/client.h"
#include "testserver.h"
#include "win32/message.h"

using namespace rpc;
using rpctest::Reply;
using rpctest::TestRpcServer;

namespace {

SyntaxId Interface() {
  SyntaxId id;
  Uuid::Parse("{6B4E94FE-5FC7-40A0-ACF3-BAE3063C9CFE}", id.uuid);
  id.major = 1;
  return id;
}

// Spaces may stand between bytes but not inside a pair of digits: "0500 0b" gives 05 00 0B. A
// single digit left at the end is ignored.
std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// Returns RPC_S_OK if nothing is thrown. Exceptions of other types pass through and fail the test
// instead of being mistaken for a status.
RPC_STATUS StatusOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RpcException& e) {
    return e.Status();
  }
  return RPC_S_OK;
}

// A binding to the test server.
struct Bound {
  explicit Bound(std::uint16_t port, const char* host = "127.0.0.1") {
    RPC_CSTR text = nullptr;
    const std::string endpoint = std::to_string(port);
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(RpcStringBindingComposeA(nullptr, (RPC_CSTR) "ncacn_ip_tcp", (RPC_CSTR)host,
                                       (RPC_CSTR)endpoint.c_str(), nullptr, &text),
              RPC_S_OK);
    EXPECT_EQ(RpcBindingFromStringBindingA(text, &handle), RPC_S_OK);
    RpcStringFreeA(&text);
  }
  ~Bound() { RpcBindingFree(&handle); }
  // The ClientCall lasts for one call while the handle stays, so a connection that serves several
  // calls must be kept with the handle.
  std::vector<std::uint8_t> Call(std::uint16_t opnum, const std::vector<std::uint8_t>& stub) {
    ClientCall call(handle, Interface(), opnum);
    call.In().Bytes(stub.data(), stub.size());
    return call.Invoke();
  }
  RPC_BINDING_HANDLE handle = nullptr;
};

}  // namespace

// SetTimeouts takes no handle, so its values would carry over into later tests; TearDown therefore
// restores the defaults.
class ShortTimeouts : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeouts({2000, 2000}); }
  void TearDown() override { SetTimeouts(Timeouts{}); }
};

TEST(RpcPdu, BindBytesNameTheInterfaceAndNdr) {
  BindPdu bind;
  bind.abstractSyntax = Interface();
  bind.transferSyntaxes = {NdrSyntax()};
  // The length 0x48 is 72 bytes: 16 of common header, 8 for the fragment sizes and group, 4 for
  // the context count, 4 for the context's own header, and 20 for each of the two syntaxes. The
  // first three UUID fields are little-endian, so 6B4E94FE is sent as fe944e6b, while the last
  // eight bytes keep their written order.
  EXPECT_EQ(EncodeBind(1, bind), Hex("05000b03 10000000 4800 0000 01000000"
                                     "d016 d016 00000000 01 00 0000 0000 01 00"
                                     "fe944e6b c75f a040 acf3bae3063c9cfe 0100 0000"
                                     "045d888a eb1c c911 9fe808002b104860 0200 0000"));
  const auto bytes = EncodeBind(7, bind);
  const BindPdu back = DecodeBind(DecodePdu(bytes.data(), bytes.size()));
  EXPECT_EQ(back.abstractSyntax, Interface());
  ASSERT_EQ(back.transferSyntaxes.size(), 1u);
  EXPECT_EQ(back.transferSyntaxes[0], NdrSyntax());
}

TEST(RpcPdu, RoundTripsAndRejectsDamagedPdus) {
  BindAckPdu ack;
  ack.maxRecvFrag = 4280;
  ack.secondaryAddress = "5000";
  ack.results.push_back({0, 0, NdrSyntax()});
  // With one result the list takes 4 bytes for its count and padding and 24 for the entry: 2 for
  // the result, 2 for the reason and 20 for the syntax.
  auto bytes = EncodeBindAck(3, ack);
  // The secondary address "5000\0" ends at 29; the result list starts aligned at 32.
  EXPECT_EQ(bytes.size(), 32u + 4u + 24u);
  const BindAckPdu back = DecodeBindAck(DecodePdu(bytes.data(), bytes.size()));
  EXPECT_EQ(back.maxRecvFrag, 4280);
  EXPECT_EQ(back.secondaryAddress, "5000");
  ASSERT_EQ(back.results.size(), 1u);
  EXPECT_EQ(back.results[0].transferSyntax, NdrSyntax());

  FaultPdu fault;
  // This is the status as it travels in the PDU; FaultStatus maps it to the Win32 code that
  // callers see.
  fault.status = 0x1C010002;
  bytes = EncodeFault(9, fault);
  EXPECT_EQ(bytes.size(), kFaultHeaderSize);
  EXPECT_EQ(FaultStatus(DecodeFault(DecodePdu(bytes.data(), bytes.size())).status),
            RPC_S_PROCNUM_OUT_OF_RANGE);

  // Wrong length, big-endian data, truncated bodies.
  auto wrongLength = bytes;
  // Byte 8 is the low byte of the fragment length, which now says 40 for a PDU of 32 bytes.
  wrongLength[8] = 40;
  EXPECT_EQ(StatusOf([&] { DecodePdu(wrongLength.data(), wrongLength.size()); }), RPC_S_PROTOCOL_ERROR);
  // Big-endian integers are read as such (the length 0x2000 is then wrong); EBCDIC is refused.
  auto bigEndian = bytes;
  // Byte 4 gives the sender's data format: its high half the integer order, its low half the
  // character set. Zero means big-endian and ASCII.
  bigEndian[4] = 0x00;
  EXPECT_EQ(StatusOf([&] { DecodePdu(bigEndian.data(), bigEndian.size()); }), RPC_S_PROTOCOL_ERROR);
  // Turning round the length and the four bytes of the call id makes the header consistent with
  // its big-endian mark, so it decodes and gives call id 9 again.
  std::swap(bigEndian[8], bigEndian[9]);
  std::swap(bigEndian[12], bigEndian[15]);
  std::swap(bigEndian[13], bigEndian[14]);
  EXPECT_EQ(DecodePdu(bigEndian.data(), bigEndian.size()).header.callId, 9u);
  auto ebcdic = bytes;
  ebcdic[4] = 0x11;
  EXPECT_EQ(StatusOf([&] { DecodePdu(ebcdic.data(), ebcdic.size()); }), RPC_S_PROTOCOL_ERROR);
  // The length field is set to the true size, so the common header is accepted. The body has only
  // 4 bytes left, and it is DecodeBindAck that must notice.
  std::vector<std::uint8_t> shortAck(bytes.begin(), bytes.begin() + 20);
  shortAck[2] = kBindAck;
  shortAck[8] = 20;
  EXPECT_EQ(StatusOf([&] { DecodeBindAck(DecodePdu(shortAck.data(), shortAck.size())); }),
            RPC_S_PROTOCOL_ERROR);
}

TEST(RpcNdr, AlignsFromTheStubStartAndRefusesShortData) {
  NdrWriter w;
  w.U8(1);
  w.U16(0x0203);
  w.U8(4);
  w.U64(0x0807060504030201ull);
  w.U32(9);
  // Each value is aligned to its own size from the start of the stub: the U16 at 2 after one pad
  // byte, the U64 at 8 after three, and the U32 at 16.
  EXPECT_EQ(w.Pending(), Hex("01 00 0302 04 000000 0102030405060708 09000000"));
  NdrReader r(w.Pending());
  EXPECT_EQ(r.U8(), 1);
  EXPECT_EQ(r.U16(), 0x0203);
  EXPECT_EQ(r.U8(), 4);
  EXPECT_EQ(r.U64(), 0x0807060504030201ull);
  EXPECT_EQ(r.U32(), 9u);
  EXPECT_EQ(StatusOf([&] { r.U8(); }), RPC_X_BAD_STUB_DATA);

  // The same values from a big-endian sender; a record, whose fields are unknown here, is refused.
  const auto big = Hex("01 00 0203 04 000000 0807060504030201 00000009 00000000");
  NdrReader b(big, true);
  EXPECT_EQ(b.U8(), 1);
  EXPECT_EQ(b.U16(), 0x0203);
  EXPECT_EQ(b.U8(), 4);
  EXPECT_EQ(b.U64(), 0x0807060504030201ull);
  EXPECT_EQ(b.U32(), 9u);
  std::uint32_t record = 0;
  EXPECT_EQ(StatusOf([&] { b.Record(&record, 4, 4); }), RPC_X_BAD_STUB_DATA);
}

// A writer that hands its bytes to a sink in fragments gives the sink, and leaves pending, the
// same bytes as one that keeps them, whatever the runs written and whatever the sink takes; each
// fragment it is offered is at least the flush size, and alignment counts from the stub's start.
TEST(RpcNdr, SinkGetsTheSameBytesInFragments) {
  struct Case {
    size_t flushAt;
    size_t takes;  // what the sink takes of an offer, at most; 0: a multiple of 8 below the offer
    std::vector<size_t> runs;
  };
  const Case cases[] = {
      {9, 8, {1, 3, 8, 9, 17, 100, 2}},     {5817, 5816, {16384, 16384, 7, 16384, 3}},
      {5817, 5816, {5816, 5817, 1, 11633}}, {64, 0, {1, 200, 63, 64, 65, 1000}},
      {100, 24, {99, 1, 250, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flushAt);
    std::vector<std::uint8_t> sent;
    NdrWriter w(
        [&](const std::uint8_t* bytes, size_t size) {
          EXPECT_GE(size, c.flushAt);
          // With takes at 0 the sink accepts the largest multiple of 8 strictly below the offer,
          // for example 56 of 64 or 64 of 65, so something is left over every time.
          const size_t taken = c.takes ? std::min(c.takes, size) : (size - 1) & ~size_t(7);
          sent.insert(sent.end(), bytes, bytes + taken);
          return taken;
        },
        c.flushAt);
    NdrWriter kept;
    std::uint8_t next = 0;
    for (size_t run : c.runs) {
      std::vector<std::uint8_t> bytes(run);
      for (auto& b : bytes) b = next++;
      for (NdrWriter* writer : {&w, &kept}) {
        // After a run of odd length the next U32 needs padding, so pad bytes too fall at varying
        // places in the fragments.
        writer->U32(std::uint32_t(run));
        writer->Bytes(bytes.data(), bytes.size());
      }
      // The position counts from the start of the stub, including what the sink has already taken.
      // If it restarted with each fragment, the padding would differ between the two writers.
      EXPECT_EQ(w.Position(), kept.Position());
    }
    // The end of the stub is not pushed to the sink; it stays pending and is added here before
    // comparing.
    sent.insert(sent.end(), w.Pending().begin(), w.Pending().end());
    EXPECT_EQ(sent, kept.Pending());
  }
}

// A peer speaking big-endian NDR binds, moves to a second presentation context with
// alter_context and calls: the server reads its integers the right way round and answers each
// PDU. The peer's bytes are written out by hand from the protocol's layouts.
TEST(RpcServer, BigEndianPeerIsAnsweredAndAlterContextIsAccepted) {
  std::uint32_t seen = 0;
  bool seenBigEndian = false;
  TestRpcServer server(Interface(), [&](const rpctest::Call& call) {
    NdrReader r(call.stub, call.bigEndian);
    seenBigEndian = call.bigEndian;
    seen = r.U32();
    Reply reply;
    reply.stub = rpctest::ResultStub(std::int32_t(seen + 1));
    return reply;
  });
  const net::SOCKET s = net::socket_tcp();
  ASSERT_EQ(net::connect(s, 0x0100007F, std::uint16_t((server.Port() >> 8) | (server.Port() << 8))), 0);
  PduReceiver receiver(s);
  auto exchange = [&](const std::vector<std::uint8_t>& bytes) {
    SendAll(s, bytes.data(), bytes.size(), 2000, RPC_S_CALL_FAILED);
    return receiver.Receive(2000, RPC_S_CALL_FAILED);
  };
  // Presentation context: id, one transfer syntax, the interface 1.0, NDR 2.0.
  auto context = [](const char* id) {
    // The UUID fields appear here in their printed order, 6b4e94fe, because this sender is
    // big-endian; in the little-endian bind the same field is fe944e6b. The version is likewise
    // 0001 0000.
    return std::string(id) +
           "01 00 6b4e94fe 5fc7 40a0 acf3bae3063c9cfe 0001 0000 8a885d04 1ceb 11c9 9fe808002b104860 0002 "
           "0000";
  };
  const Pdu ack =
      exchange(Hex("05000b03 00000000 0048 0000 00000001 16d0 16d0 00000000 01 00 0000" + context("0000")));
  ASSERT_EQ(ack.header.type, kBindAck);
  ASSERT_EQ(DecodeBindAck(ack).results.at(0).result, 0);

  // The body is laid out like the bind's, but the PDU type is 0e and the context id is 1, which
  // the request below then uses.
  const Pdu altered =
      exchange(Hex("05000e03 00000000 0048 0000 00000002 16d0 16d0 00000000 01 00 0000" + context("0001")));
  EXPECT_EQ(altered.header.type, kAlterContextResp);
  EXPECT_EQ(altered.header.callId, 2u);
  const BindAckPdu alterAck = DecodeBindAck(altered);
  ASSERT_EQ(alterAck.results.size(), 1u);
  EXPECT_EQ(alterAck.results[0].result, 0);
  EXPECT_EQ(alterAck.results[0].transferSyntax, NdrSyntax());

  // Request: alloc hint 4, context 1, operation 5, stub U32 0x01020304.
  const Pdu answer = exchange(Hex("05000003 00000000 001c 0000 00000003 00000004 0001 0005 01020304"));
  ASSERT_EQ(answer.header.type, kResponse);
  EXPECT_EQ(answer.header.callId, 3u);
  EXPECT_TRUE(seenBigEndian);
  EXPECT_EQ(seen, 0x01020304u);
  const ResponsePdu response = DecodeResponse(answer);
  // The answer is read in the order its own header states, as the server need not reply in the
  // peer's order.
  NdrReader result(response.stub, answer.header.BigEndian());
  EXPECT_EQ(result.I32(), 0x01020305);
  net::closesocket(s);
}

TEST(RpcBinding, StringBindingsComposeAndParse) {
  RPC_CSTR text = nullptr;
  ASSERT_EQ(RpcStringBindingComposeA(nullptr, (RPC_CSTR) "ncacn_ip_tcp", (RPC_CSTR) "lab-host",
                                     (RPC_CSTR) "5000", nullptr, &text),
            RPC_S_OK);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ncacn_ip_tcp:lab-host[5000]");
  RpcStringFreeA(&text);
  EXPECT_EQ(text, nullptr);

  // A known protocol that is not supported (ncacn_np) and an unknown one (bogus) have different
  // statuses. Ports must be numbers from 1 to 65535, so 0, 65536 and "http" are bad endpoints, and
  // so is a missing one.
  const struct {
    const char* binding;
    RPC_STATUS status;
  } cases[] = {
      {"ncacn_ip_tcp:lab-host[5000]", RPC_S_OK},
      {"ncacn_ip_tcp:10.0.0.7[65535]", RPC_S_OK},
      {"ncacn_np:lab-host[\\pipe\\x]", RPC_S_PROTSEQ_NOT_SUPPORTED},
      {"bogus:lab-host[5000]", RPC_S_INVALID_RPC_PROTSEQ},
      {"lab-host", RPC_S_INVALID_STRING_BINDING},
      {"ncacn_ip_tcp:lab-host[5000", RPC_S_INVALID_STRING_BINDING},
      {"ncacn_ip_tcp:lab-host[0]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {"ncacn_ip_tcp:lab-host[65536]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {"ncacn_ip_tcp:lab-host[http]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {"ncacn_ip_tcp:lab-host", RPC_S_INVALID_ENDPOINT_FORMAT},
      {"nonsense@ncacn_ip_tcp:lab-host[5000]", RPC_S_INVALID_STRING_UUID},
  };
  for (const auto& c : cases) {
    RPC_BINDING_HANDLE handle = nullptr;
    EXPECT_EQ(RpcBindingFromStringBindingA((RPC_CSTR)c.binding, &handle), c.status) << c.binding;
    // The handle is set exactly when the call succeeds; after a failure it is still null and there
    // is nothing to free.
    EXPECT_EQ(handle != nullptr, c.status == RPC_S_OK) << c.binding;
    if (handle) {
      EXPECT_EQ(RpcBindingFree(&handle), RPC_S_OK);
    }
  }
}

TEST(RpcBinding, StatusesHaveSystemTexts) {
  for (DWORD status : {1700u, 1703u, 1706u, 1717u, 1722u, 1726u, 1728u, 1783u})
    EXPECT_NE(win32::FindSystemMessage(status), nullptr) << status;
  // The system text includes its closing line break, which code that embeds the message has to
  // allow for.
  EXPECT_EQ(std::u16string(win32::FindSystemMessage(1722)), u"The RPC server is unavailable.\r\n");
}

TEST(RpcClient, BindsAtTheFirstCallAndReassemblesFragments) {
  TestRpcServer server(Interface(), [](const rpctest::Call& call) {
    Reply reply;
    reply.stub = call.stub;  // echo
    return reply;
  });
  // 1024 bytes less the 24-byte request header leave 1000 for the stub. That is a multiple of 8,
  // so 10000 bytes fill exactly ten fragments.
  server.maxFrag = 1024;
  Bound bound(server.Port());
  EXPECT_EQ(server.Connections(), 0);  // making the handle contacts nobody

  std::vector<std::uint8_t> big(10000);
  // The pattern repeats every 256 bytes and fragments start 1000 bytes apart, so no two of the ten
  // carry the same bytes, and a lost or swapped one shows up in the echo.
  for (size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
  EXPECT_EQ(bound.Call(3, big), big);
  EXPECT_EQ(bound.Call(4, {1, 2, 3}), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(server.Connections(), 1);

  // Requests: fragments no longer than the server takes, whole multiples of 8 before the last.
  int requests = 0, responses = 0, binds = 0;
  for (const auto& r : server.Log()) {
    // The log holds PDUs of both directions, which is why requests and responses can be counted in
    // one pass.
    const Pdu pdu = DecodePdu(r.bytes.data(), r.bytes.size());
    EXPECT_LE(r.bytes.size(), 1024u);
    if (pdu.header.type == kBind) ++binds;
    if (pdu.header.type == kRequest) {
      ++requests;
      if (!(pdu.header.flags & kLastFrag)) {
        EXPECT_EQ((r.bytes.size() - kRequestHeaderSize) % 8, 0u);
      }
    }
    if (pdu.header.type == kResponse) ++responses;
  }
  EXPECT_EQ(binds, 1);
  EXPECT_EQ(requests, 10 + 1);  // 10000 bytes in 1000-byte pieces, then the small call
  EXPECT_EQ(responses, 10 + 1);
}

TEST_F(ShortTimeouts, FailuresRaiseTheirStatus) {
  // The server's thread reads the reply it is to give while this one sets the next: after a call
  // that got no answer, nothing else orders the two.
  std::mutex lock;
  Reply next;
  auto answer = [&](Reply reply) {
    std::lock_guard<std::mutex> guard(lock);
    next = std::move(reply);
  };
  TestRpcServer server(Interface(), [&](const rpctest::Call&) {
    std::lock_guard<std::mutex> guard(lock);
    return next;
  });
  Bound bound(server.Port());

  Reply reply;
  reply.fault = 0x1C010002;
  answer(reply);
  EXPECT_EQ(StatusOf([&] { bound.Call(60, {}); }), RPC_S_PROCNUM_OUT_OF_RANGE);
  reply = Reply{};
  reply.fault = RPC_X_BAD_STUB_DATA;
  answer(reply);
  EXPECT_EQ(StatusOf([&] { bound.Call(1, {}); }), RPC_X_BAD_STUB_DATA);
  EXPECT_EQ(server.Connections(), 1);  // a fault leaves the connection usable

  reply = Reply{};
  reply.drop = true;
  answer(reply);
  EXPECT_EQ(StatusOf([&] { bound.Call(1, {}); }), RPC_S_CALL_FAILED);
  reply = Reply{};
  reply.silent = true;
  answer(reply);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(StatusOf([&] { bound.Call(1, {}); }), RPC_S_CALL_FAILED);
  // The silent server is given up after the 2000 ms set by the fixture. The lower bound of 1500
  // shows that the client really waited and leaves room for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

  // The next call connects and binds again.
  reply = Reply{};
  reply.stub = {5, 0, 0, 0};
  answer(reply);
  EXPECT_EQ(bound.Call(1, {}), reply.stub);
  // The first connection served both faults and was dropped in the third call, the second was
  // abandoned after the silent call, and the third carried this answer.
  EXPECT_EQ(server.Connections(), 3);

  server.nakReason = 4;
  // The first binding already has a bound connection and would send no new bind, so a fresh handle
  // is needed to meet the refusal.
  Bound refused(server.Port());
  EXPECT_EQ(StatusOf([&] { refused.Call(1, {}); }), RPC_S_PROTOCOL_ERROR);
}

TEST_F(ShortTimeouts, RefusedInterfaceAndUnreachableServer) {
  TestRpcServer server(Interface(), [](const rpctest::Call&) { return Reply{}; });
  Bound bound(server.Port());
  SyntaxId other = Interface();
  // The UUID is the same and only the major version differs, which is enough for the server to
  // refuse the interface.
  other.major = 2;
  EXPECT_EQ(StatusOf([&] { ClientCall(bound.handle, other, 0).Invoke(); }), RPC_S_UNKNOWN_IF);

  // A port nobody listens on: the listener of a server that has gone.
  std::uint16_t closedPort;
  {
    TestRpcServer gone(Interface(), [](const rpctest::Call&) { return Reply{}; });
    // The server lends its port number for the test; it is destroyed at the end of this block,
    // before anything connects to that port.
    closedPort = gone.Port();
  }
  Bound nobody(closedPort);
  EXPECT_EQ(StatusOf([&] { nobody.Call(0, {}); }), RPC_S_SERVER_UNAVAILABLE);
  // The top-level name "invalid" is reserved and does not resolve, so this fails at the name
  // lookup and not at the connection.
  Bound unknownHost(5000, "no-such-host.invalid");
  EXPECT_EQ(StatusOf([&] { unknownHost.Call(0, {}); }), RPC_S_SERVER_UNAVAILABLE);
  // No Invoke is needed here: the constructor itself rejects a null handle.
  EXPECT_EQ(StatusOf([] { ClientCall(nullptr, Interface(), 0); }), RPC_S_INVALID_BINDING);
}

TEST(RpcClient, PipesTravelAsCountedChunksAndAPullFailureEndsTheCall) {
  std::vector<std::uint32_t> chunks;
  std::vector<std::uint8_t> received;
  std::uint64_t tail = 0;
  std::optional<rpctest::InPipeReader> pieces;
  TestRpcServer server(Interface(), [&](const rpctest::Call& call) {
    NdrReader r(call.stub);
    chunks.clear();
    received = UnmarshalInPipe(r, &chunks);
    tail = r.U64();
    // The same stub read as it would arrive, in pieces that split counts and their padding.
    pieces.emplace(0, false, true);
    for (size_t at = 0; at < call.stub.size(); at += 3)
      pieces->Feed(call.stub.data() + at, std::min<size_t>(3, call.stub.size() - at));
    Reply reply;
    reply.stub = rpctest::ResultStub(0);
    return reply;
  });
  Bound bound(server.Port());

  struct Source {
    std::vector<std::uint8_t> data;
    size_t at = 0;
    int failAt = -1;  // pull number that fails
    int pulls = 0;
    unsigned char buffer[3000];
  } source;
  // 7001 bytes with a 3000-byte buffer give chunks of 3000, 3000 and 1001. The pull after that
  // returns 0, and this empty chunk marks the end of the pipe.
  source.data.resize(7001);
  for (size_t i = 0; i < source.data.size(); ++i) source.data[i] = std::uint8_t(i);
  const BytePipe pipe{&source,
                      [](void* state, unsigned char* buffer, std::uint32_t size, std::uint32_t* count) {
                        auto* s = static_cast<Source*>(state);
                        // Pulls are counted from 0, so failAt = 2 raises in the third one, after
                        // two full chunks. The default of -1 matches no pull.
                        if (s->pulls++ == s->failAt) RaiseException(30);
                        *count = std::uint32_t(std::min<size_t>(size, s->data.size() - s->at));
                        std::memcpy(buffer, s->data.data() + s->at, *count);
                        s->at += *count;
                      },
                      [](void* state, std::uint32_t, unsigned char** buffer, std::uint32_t* size) {
                        *buffer = static_cast<Source*>(state)->buffer;
                        *size = 3000;
                      }};
  {
    ClientCall call(bound.handle, Interface(), 1);
    MarshalInPipe(call.In(), pipe);
    // A value after the pipe shows that the reader stops at the empty chunk and finds the next
    // 8-byte boundary, which 1001 bytes of data have shifted.
    call.In().U64(0x1122334455667788ull);
    call.Invoke();
  }
  EXPECT_EQ(chunks, (std::vector<std::uint32_t>{3000, 3000, 1001, 0}));
  EXPECT_EQ(received, source.data);
  EXPECT_EQ(tail, 0x1122334455667788ull);
  ASSERT_TRUE(pieces && pieces->Done());
  EXPECT_EQ(pieces->chunks, chunks);
  EXPECT_EQ(pieces->bytes, source.data);

  source.at = 0;
  source.pulls = 0;
  source.failAt = 2;
  // The exception leaves the pull function through MarshalInPipe, before Invoke, and its status 30
  // reaches the caller unchanged.
  EXPECT_EQ(StatusOf([&] {
              ClientCall call(bound.handle, Interface(), 1);
              MarshalInPipe(call.In(), pipe);
              call.Invoke();
            }),
            30);
  // The broken call's connection is gone; the next call gets a fresh one.
  source.at = 0;
  source.failAt = -1;
  {
    ClientCall call(bound.handle, Interface(), 1);
    MarshalInPipe(call.In(), pipe);
    call.In().U64(1);
    call.Invoke();
  }
  EXPECT_EQ(received, source.data);
  // One connection for the first call and the broken one, and a second for the call that followed.
  EXPECT_EQ(server.Connections(), 2);
}
