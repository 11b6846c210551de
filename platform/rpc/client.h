// The client side of one call, for hand-written stubs: the caller writes the [in] parameters
// into In() (they leave in request fragments as they grow), Invoke() answers the [out] stub
// data. Every failure raises rpc::RpcException; an unfinished call closes the connection, and
// the binding connects and binds again at its next call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rpc/ndr.h"
#include "rpc/pdu.h"
#include "rpc/rpc.h"

namespace rpc {

class ClientCall {
 public:
  ClientCall(RPC_BINDING_HANDLE binding, const SyntaxId& interfaceId, std::uint16_t opnum);
  ~ClientCall();
  ClientCall(const ClientCall&) = delete;
  ClientCall& operator=(const ClientCall&) = delete;

  NdrWriter& In() { return m_in; }
  std::vector<std::uint8_t> Invoke();
  // Whether the stub Invoke gave holds big-endian integers, as the server's data representation
  // may have it; read it with NdrReader(stub, BigEndianReply()).
  bool BigEndianReply() const { return m_bigEndianReply; }

 private:
  size_t SendFragment(const std::uint8_t* bytes, size_t size, bool last);

  struct Binding* m_binding;
  std::uint16_t m_opnum;
  std::uint32_t m_callId = 0;
  size_t m_payload = 0;
  bool m_first = true;
  bool m_done = false;
  bool m_bigEndianReply = false;
  std::vector<std::uint8_t> m_out;
  NdrWriter m_in;
};

// An [in] pipe of bytes as a stub sees it: before every chunk the run time asks alloc for a
// buffer of about bsize bytes (it may give another size) and has pull fill it; a pull that gives
// no bytes ends the pipe. Either may raise an RpcException, which ends the call.
struct BytePipe {
  void* state;
  void (*pull)(void* state, unsigned char* buffer, std::uint32_t size, std::uint32_t* count);
  void (*alloc)(void* state, std::uint32_t bsize, unsigned char** buffer, std::uint32_t* bcount);
};

// The pipe's chunks (a count, then that many bytes) ended by an empty chunk.
void MarshalInPipe(NdrWriter& w, const BytePipe& pipe);
// The reverse on the server side: every chunk's bytes in order, or none when keepBytes is false
// (a receiver that only checks the chunks).
std::vector<std::uint8_t> UnmarshalInPipe(NdrReader& r, std::vector<std::uint32_t>* chunkSizes = nullptr,
                                          bool keepBytes = true);

}  // namespace rpc
