// A connection-oriented RPC server for tests, on 127.0.0.1 with a free port, built on the
// layer's PDU code: it binds one interface (on a bind or an alter_context), reassembles requests, hands them
// to a handler and answers in fragments of the size the client accepts. It records every PDU both ways and
// can refuse binds, answer faults, stay silent or drop a connection in the middle of a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rpc/pdu.h"

namespace rpctest {

struct Call {
  int connection = 0;
  std::uint16_t opnum = 0;
  std::vector<std::uint8_t> stub;
  // The stub's integers are big-endian: read it with NdrReader(stub, bigEndian).
  bool bigEndian = false;
  // What takeStub keeps of the pieces it took; reset at a call's first fragment.
  std::shared_ptr<void> state;
};

struct Reply {
  std::vector<std::uint8_t> stub;
  std::uint32_t fault = 0;  // non-zero: a fault PDU with this status
  bool silent = false;      // no answer at all
  bool drop = false;        // close the connection instead of answering
};

struct Recorded {
  int connection;
  bool fromClient;
  std::vector<std::uint8_t> bytes;
};

class TestRpcServer {
 public:
  using Handler = std::function<Reply(const Call&)>;

  TestRpcServer(const rpc::SyntaxId& interfaceId, Handler handler);
  ~TestRpcServer();

  std::uint16_t Port() const { return m_port; }

  // Largest fragment the server takes and sends (default 5840).
  std::atomic<std::uint16_t> maxFrag{rpc::kDefaultFragment};
  // Non-zero: every bind is refused with a bind_nak of this reason.
  std::atomic<int> nakReason{0};
  // Whether Log() keeps the PDUs (a benchmark moving hundreds of megabytes turns it off).
  std::atomic<bool> record{true};
  // Called for every request fragment with the stub bytes of the call received so far; true
  // closes the connection at once.
  std::function<bool(int connection, std::uint16_t opnum, size_t stubSoFar)> dropDuringRequest;
  // Called for each request fragment's stub, in order, before the handler: true takes the piece
  // instead of gathering it into call.stub, so a call of megabytes is never held whole.
  std::function<bool(Call& call, const std::uint8_t* stub, size_t size)> takeStub;

  std::vector<Recorded> Log() const;
  int Connections() const { return m_connections; }

 private:
  void Accept();
  void Serve(int connection, net::SOCKET s);
  void Record(int connection, bool fromClient, const std::vector<std::uint8_t>& bytes);
  void Send(int connection, net::SOCKET s, const std::vector<std::uint8_t>& bytes);

  rpc::SyntaxId m_interface;
  Handler m_handler;
  net::SOCKET m_listener = net::INVALID_SOCKET;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  mutable std::mutex m_mutex;
  std::vector<Recorded> m_log;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

// An [in] pipe read piece by piece as its stub arrives: the chunk counts, the closing 0 included,
// and the bytes when kept. offset is where the pipe starts in the call's stub: the counts' alignment
// refers to the stub's start.
class InPipeReader {
 public:
  InPipeReader(size_t offset, bool bigEndian, bool keepBytes)
      : m_offset(offset), m_bigEndian(bigEndian), m_keepBytes(keepBytes) {}
  // Bytes past the closing count are not the pipe's and are passed over.
  void Feed(const std::uint8_t* bytes, size_t size);
  bool Done() const { return m_done; }

  std::vector<std::uint32_t> chunks;
  std::vector<std::uint8_t> bytes;

 private:
  size_t m_offset;
  bool m_bigEndian;
  bool m_keepBytes;
  bool m_done = false;
  std::uint32_t m_left = 0;  // bytes of the current chunk still to come
  std::uint8_t m_count[4] = {};
  size_t m_countHave = 0;
};

// Stub bytes of a 32-bit result code.
std::vector<std::uint8_t> ResultStub(std::int32_t code);

}  // namespace rpctest
