// Protocol data units from the wire: any bytes decode or raise the protocol error, nothing else;
// a unit that decodes encodes again to a unit that decodes to the same values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rpc/pdu.h"
#include "rpc/rpc.h"

namespace {

// Aborts instead of throwing, so a finding raised inside CheckBody cannot be swallowed by the
// handler around it in the entry point.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// Makes a finding of a decode failure on freshly encoded bytes. An RpcException let out of here
// would look to the entry point like an ordinary refusal of a damaged body.
rpc::Pdu Redecode(const std::vector<std::uint8_t>& bytes) {
  try {
    return rpc::DecodePdu(bytes.data(), bytes.size());
  } catch (const rpc::RpcException&) {
    Finding("an encoded unit does not decode");
  }
}

// Decodes the body by the header's type, encodes it under the same call id, decodes that and
// compares fields. The first decode may throw, since a good header can precede a damaged body;
// that exception is left to the caller.
void CheckBody(const rpc::Pdu& pdu) {
  const std::uint32_t callId = pdu.header.callId;
  switch (pdu.header.type) {
    case rpc::kBind: {
      const rpc::BindPdu bind = rpc::DecodeBind(pdu);
      const rpc::BindPdu again = rpc::DecodeBind(Redecode(rpc::EncodeBind(callId, bind)));
      if (again.abstractSyntax != bind.abstractSyntax || again.transferSyntaxes != bind.transferSyntaxes ||
          again.contextId != bind.contextId || again.maxRecvFrag != bind.maxRecvFrag)
        Finding("bind changes on the way round");
      break;
    }
    case rpc::kBindAck: {
      const rpc::BindAckPdu ack = rpc::DecodeBindAck(pdu);
      const rpc::BindAckPdu again = rpc::DecodeBindAck(Redecode(rpc::EncodeBindAck(callId, ack)));
      // Of the results only their number is compared.
      if (again.secondaryAddress != ack.secondaryAddress || again.results.size() != ack.results.size())
        Finding("bind acknowledgement changes on the way round");
      break;
    }
    case rpc::kBindNak: {
      const std::uint16_t reason = rpc::DecodeBindNak(pdu);
      if (rpc::DecodeBindNak(Redecode(rpc::EncodeBindNak(callId, reason))) != reason)
        Finding("bind refusal changes on the way round");
      break;
    }
    case rpc::kRequest: {
      const rpc::RequestPdu request = rpc::DecodeRequest(pdu);
      // In DCE RPC this flag announces an object UUID ahead of the stub. It is cleared and the
      // other flags kept, so the request is rebuilt as one without that field, and opnum and stub
      // must still agree.
      const rpc::RequestPdu again =
          rpc::DecodeRequest(Redecode(rpc::EncodeRequest(callId, pdu.header.flags & ~rpc::kObjectUuid, request)));
      if (again.opnum != request.opnum || again.stub != request.stub)
        Finding("request changes on the way round");
      break;
    }
    case rpc::kResponse: {
      const rpc::ResponsePdu response = rpc::DecodeResponse(pdu);
      const rpc::ResponsePdu again =
          rpc::DecodeResponse(Redecode(rpc::EncodeResponse(callId, pdu.header.flags, response)));
      if (again.stub != response.stub) Finding("response changes on the way round");
      break;
    }
    case rpc::kFault: {
      const rpc::FaultPdu fault = rpc::DecodeFault(pdu);
      if (rpc::DecodeFault(Redecode(rpc::EncodeFault(callId, fault))).status != fault.status)
        Finding("fault changes on the way round");
      break;
    }
    // Units of other types have been through DecodePdu only; their bodies are not decoded here.
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  rpc::Pdu pdu;
  try {
    pdu = rpc::DecodePdu(data, size);
  } catch (const rpc::RpcException&) {
    return 0;
  }
  // Input left over behind the unit is allowed, so fewer bytes than size is no finding.
  if (pdu.bytes.size() > size) Finding("a unit holds more bytes than were read");
  try {
    CheckBody(pdu);
  } catch (const rpc::RpcException&) {
  }
  return 0;
}
