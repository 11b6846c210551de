// Remote procedure calls as a client sees them: status codes, string bindings and binding
// handles, and the exception a failed call raises. Only "ncacn_ip_tcp" is spoken. A binding
// connects at its first call, not when it is made.
#pragma once

#include <cstdint>
#include <exception>

typedef std::int32_t RPC_STATUS;
typedef void* RPC_BINDING_HANDLE;
typedef unsigned char* RPC_CSTR;

enum : RPC_STATUS {
  RPC_S_OK = 0,
  RPC_S_OUT_OF_MEMORY = 14,
  RPC_S_INVALID_ARG = 87,
  RPC_S_INVALID_STRING_BINDING = 1700,
  RPC_S_INVALID_BINDING = 1702,
  RPC_S_PROTSEQ_NOT_SUPPORTED = 1703,
  RPC_S_INVALID_RPC_PROTSEQ = 1704,
  RPC_S_INVALID_STRING_UUID = 1705,
  RPC_S_INVALID_ENDPOINT_FORMAT = 1706,
  RPC_S_INVALID_NET_ADDR = 1707,
  RPC_S_UNKNOWN_IF = 1717,
  RPC_S_SERVER_UNAVAILABLE = 1722,
  RPC_S_SERVER_TOO_BUSY = 1723,
  RPC_S_CALL_FAILED = 1726,
  RPC_S_CALL_FAILED_DNE = 1727,
  RPC_S_PROTOCOL_ERROR = 1728,
  RPC_S_UNSUPPORTED_TRANS_SYN = 1730,
  RPC_S_PROCNUM_OUT_OF_RANGE = 1745,
  RPC_X_BAD_STUB_DATA = 1783,
};

// Composes "[object@]protseq:address[endpoint,options]"; free the text with RpcStringFreeA.
RPC_STATUS RpcStringBindingComposeA(RPC_CSTR objectUuid, RPC_CSTR protocolSequence, RPC_CSTR networkAddress,
                                    RPC_CSTR endpoint, RPC_CSTR options, RPC_CSTR* stringBinding);
RPC_STATUS RpcBindingFromStringBindingA(RPC_CSTR stringBinding, RPC_BINDING_HANDLE* binding);
RPC_STATUS RpcStringFreeA(RPC_CSTR* text);
// Closes the binding's connection; the handle becomes null.
RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding);

namespace rpc {

// A call that did not complete: a refused bind, a fault, a broken or silent connection, or a
// status raised by the caller's own code during the call (a pipe's pull routine).
class RpcException : public std::exception {
 public:
  explicit RpcException(RPC_STATUS status) : m_status(status) {}
  RPC_STATUS Status() const { return m_status; }
  const char* what() const noexcept override { return "RPC exception"; }

 private:
  RPC_STATUS m_status;
};

[[noreturn]] inline void RaiseException(RPC_STATUS status) { throw RpcException(status); }

// Waits of every binding, in milliseconds: for a connection to be made (else
// RPC_S_SERVER_UNAVAILABLE) and for the peer to take or send the next bytes of a call (else
// RPC_S_CALL_FAILED). Tests shorten them.
struct Timeouts {
  int connectMs = 10000;
  int callMs = 120000;
};
Timeouts GetTimeouts();
void SetTimeouts(const Timeouts& timeouts);

}  // namespace rpc
