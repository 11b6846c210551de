/*
 * Calls the order service over RPC, turning its failures into exceptions and streaming page files
 * into a pipe. Each RpcBinder procedure marshals its inputs, invokes, then reads the reply in wire
 * order with the result code last, so Bind must have succeeded first. Guarded wraps such a call
 * and converts what it raises or answers. SendFile opens the file, fills a FileSource and passes
 * it to TovaneTransmitFile as a pipe, whose callbacks AllocBuffer and PullFile draw from one
 * read-ahead buffer. Those callbacks depend on each other: the first makes sure the bytes wait,
 * the second consumes them.
 */
#include "tovane/tovaneservice.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "rpc/client.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/threads.h"

namespace tovane {

const rpc::SyntaxId& TovaneInterface() {
  // Parsed once, on the first call; the static outlives every caller, so the returned reference
  // stays valid.
  static const rpc::SyntaxId id = [] {
    rpc::SyntaxId s;
    rpc::Uuid::Parse("6B4E94FE-5FC7-40A0-ACF3-BAE3063C9CFE", s.uuid);
    s.major = 1;
    s.minor = 0;
    return s;
  }();
  return id;
}

const char* ResultCodeText(std::int32_t code) {
  // Codes not listed, 0 among them, give null, so a caller must test the pointer before using it
  // as text.
  switch (code) {
    case 11:
    case 36:
      return "Invalid Request number";
    case 12:
    case 16:
      return "Invalid frame number";
    case 13:
      return "Image format not supported";
    case 14:
      return "Invalid repeat number";
    case 15:
      return "Insufficient free disk space in spool region";
    case 17:
      return "Invalid paper";
    case 18:
      return "Invalid white border size";
    case 19:
      return "Invalid index print size";
    case 20:
      return "Invalid paper fitting";
    case 21:
      return "No authority to delete";
    case 22:
      return "Order not found";
    case 23:
      return "PU not installed";
    case 24:
      return "There is data not yet acquired";
    case 25:
      return "Not Net Order mode";
    case 26:
      return "Invalid paper advance length";
    case 27:
      return "Order rejected";
    case 28:
      return "Profile defined does not exist";
    case 29:
      return "Printer setup data size illegal";
    case 30:
      return "Illegal information in printer setup data";
    case 31:
      return "Tovane setup is not completed";
    case 32:
      return "Could not register due to order in spool or print operation being performed";
    case 33:
      return "Invalid host name";
    case 34:
      return "Invalid user name";
    case 35:
      return "Invalid parameter";
    case 37:
      return "Could not connect with Client";
    case 38:
      return "The magazine finishing a paper specification registration setup is not set";
    case 39:
      return "Setup procedure is not division processing";
    case 40:
      return "Other setup prints remain";
    case 41:
      return "Not registed to host";
    case 42:
      return "The file of bkdata.all exists";
    case 50:
      return "Busy";
    case 51:
      return "No support to interface";
    default:
      return nullptr;
  }
}

RpcBinder::~RpcBinder() {
  // RpcBindingFree takes the handle's address and sets it to null.
  if (m_handle) RpcBindingFree(&m_handle);
}

RPC_STATUS RpcBinder::Bind(const std::string& host, const std::string& port) {
  // Binding again releases the earlier handle first. As that also nulls it, a failed compose below
  // leaves HasHandle false instead of pointing at the old service.
  if (m_handle) RpcBindingFree(&m_handle);
  RPC_CSTR text = nullptr;
  RPC_STATUS status = RpcStringBindingComposeA(nullptr, (RPC_CSTR) "ncacn_ip_tcp", (RPC_CSTR)host.c_str(),
                                               (RPC_CSTR)port.c_str(), nullptr, &text);
  if (status != RPC_S_OK) return status;
  status = RpcBindingFromStringBindingA(text, &m_handle);
  // The text belongs to the RPC runtime and is released whether or not the conversion worked;
  // status still holds the conversion's outcome.
  RpcStringFreeA(&text);
  return status;
}

std::int32_t RpcBinder::TovaneGetName(TovaneNameInfo& info) {
  rpc::ClientCall call(m_handle, TovaneInterface(), kOpGetName);
  const auto out = call.Invoke();
  rpc::NdrReader r(out, call.BigEndianReply());
  // The out record comes before the return value in the reply, so these two reads cannot change
  // places.
  r.Record(&info, sizeof info, alignof(TovaneNameInfo));
  return r.I32();
}

std::int32_t RpcBinder::TovaneTransmitFile(const TovaneClientInfo& client, const rpc::BytePipe& file,
                                           const TovaneFileHeader& header) {
  rpc::ClientCall call(m_handle, TovaneInterface(), kOpTransmitFile);
  // The pipe's bytes follow every other [in] parameter, whatever the order of declaration.
  call.In().Record(&client, sizeof client, alignof(TovaneClientInfo));
  call.In().Record(&header, sizeof header, alignof(TovaneFileHeader));
  rpc::MarshalInPipe(call.In(), file);
  const auto out = call.Invoke();
  rpc::NdrReader r(out, call.BigEndianReply());
  return r.I32();
}

std::int32_t RpcBinder::TovaneSetOrder(const TovaneClientInfo& client, const TovaneOrderRecord& order) {
  rpc::ClientCall call(m_handle, TovaneInterface(), kOpSetOrder);
  call.In().Record(&client, sizeof client, alignof(TovaneClientInfo));
  call.In().Record(&order, sizeof order, alignof(TovaneOrderRecord));
  const auto out = call.Invoke();
  rpc::NdrReader r(out, call.BigEndianReply());
  return r.I32();
}

namespace {

// [out] count needed, [out, size_is(count)] array of records, result.
template <class Entry>
std::int32_t ReadCountedArray(rpc::ClientCall& call, std::uint32_t count, std::uint32_t& needed,
                              Entry* entries) {
  // The caller must have written all inputs by now, count included, since this sends the request.
  const auto out = call.Invoke();
  rpc::NdrReader r(out, call.BigEndianReply());
  needed = r.U32();
  const std::uint32_t conformance = r.U32();
  // The entries array has room for exactly the count that was sent. A reply of another length is
  // refused before any record is written; all records are then read even on a failing result,
  // because the result code lies behind them.
  if (conformance != count) rpc::RaiseException(RPC_X_BAD_STUB_DATA);
  for (std::uint32_t i = 0; i < count; ++i) r.Record(&entries[i], sizeof(Entry), alignof(Entry));
  return r.I32();
}

}  // namespace

std::int32_t RpcBinder::TovaneGetPaper(std::int16_t selector, std::uint32_t count, std::uint32_t& needed,
                                       TovanePaperMagazine* magazines) {
  rpc::ClientCall call(m_handle, TovaneInterface(), kOpGetPaper);
  // The cast keeps the sixteen bits as they are: -1 would travel as 0xFFFF.
  call.In().U16(std::uint16_t(selector));
  call.In().U32(count);
  return ReadCountedArray(call, count, needed, magazines);
}

std::int32_t RpcBinder::TovaneGetError(std::int16_t selector, std::uint32_t count, std::uint32_t& needed,
                                       TovaneErrorEntry* entries) {
  rpc::ClientCall call(m_handle, TovaneInterface(), kOpGetError);
  call.In().U16(std::uint16_t(selector));
  call.In().U32(count);
  return ReadCountedArray(call, count, needed, entries);
}

std::int32_t RpcBinder::TovaneGetPrinterState(TovanePrinterState& state) {
  rpc::ClientCall call(m_handle, TovaneInterface(), kOpGetPrinterState);
  const auto out = call.Invoke();
  rpc::NdrReader r(out, call.BigEndianReply());
  r.Record(&state, sizeof state, alignof(TovanePrinterState));
  return r.I32();
}

std::int32_t RpcBinder::TovaneAbortRefId(const TovaneClientInfo& client, std::uint64_t requestNumber) {
  rpc::ClientCall call(m_handle, TovaneInterface(), kOpAbortRefId);
  call.In().Record(&client, sizeof client, alignof(TovaneClientInfo));
  call.In().U64(requestNumber);
  const auto out = call.Invoke();
  rpc::NdrReader r(out, call.BigEndianReply());
  return r.I32();
}

// Only RpcException is translated; any other exception passes through unchanged. With checkResult
// false the caller gets the service's code and must judge it itself.
std::int32_t Guarded(const char* procedure, const std::function<std::int32_t()>& call, bool checkResult) {
  std::int32_t result;
  try {
    result = call();
  } catch (const rpc::RpcException& e) {
    throw rpc_error(procedure, e.Status());
  }
  if (checkResult && result != 0) throw tovane_error(procedure, result);
  return result;
}

std::vector<TovanePaperMagazine> QueryPaperMagazines(RpcBinder& binder) {
  std::vector<TovanePaperMagazine> magazines;
  // The first round asks with a count of 0. If the service answers 24 and needs 3, the vector
  // grows to 3 blank records and the second round asks with 3; a result of 0 then ends the loop.
  for (;;) {
    std::uint32_t needed = 0;
    const std::int32_t result = Guarded(
        "TovaneGetPaper",
        [&] { return binder.TovaneGetPaper(0, std::uint32_t(magazines.size()), needed, magazines.data()); },
        false);
    if (result == 0) return magazines;
    if (result != kMoreData) throw tovane_error("TovaneGetPaper", result);
    // A service that keeps asking for the same count would never end the loop.
    if (needed == magazines.size() || needed > 0xFFFF) throw tovane_error("TovaneGetPaper", result);
    magazines.assign(needed, TovanePaperMagazine{});
  }
}

ServiceHooks& Hooks() {
  static ServiceHooks hooks;
  return hooks;
}

namespace {

constexpr std::uint32_t kPipeBuffer = 16384;
// The file is read in pieces this large and handed to the pipe a chunk at a time: the chunks on
// the wire stay as they are, with a sixty-fourth of the reads.
constexpr std::size_t kReadAhead = 1 << 20;

// The bytes from aheadAt up to aheadEnd are read but not yet sent. offset counts bytes given to
// the pipe, so it trails the file's own position by the bytes still waiting. The buffer behind
// ahead is borrowed from SendFile's caller.
struct FileSource {
  HANDLE file;
  std::string path;
  std::uint64_t offset = 0;
  unsigned char* ahead = nullptr;
  std::size_t aheadAt = 0, aheadEnd = 0;
  bool ended = false;

  // Resets only the bookkeeping; the file pointer must be moved back as well. Without clearing
  // ended, an attempt after a fully read file would send nothing.
  void Rewind() {
    offset = 0;
    aheadAt = aheadEnd = 0;
    ended = false;
  }
};

// Reads ahead until size bytes wait, or the file has ended.
void ReadAhead(FileSource* source, std::size_t size) {
  // Loops because one read may return less than asked. size must not exceed kReadAhead, the whole
  // room of the buffer.
  while (!source->ended && source->aheadEnd - source->aheadAt < size) {
    // Moves the waiting bytes to the front so the rest of the buffer is free. With aheadAt 1040000
    // and aheadEnd 1048576, 8576 bytes move and the next read may ask for 1040000. The ranges can
    // overlap, hence memmove.
    if (source->aheadAt > 0) {
      std::memmove(source->ahead, source->ahead + source->aheadAt, source->aheadEnd - source->aheadAt);
      source->aheadEnd -= source->aheadAt;
      source->aheadAt = 0;
    }
    DWORD read = 0;
    if (!ReadFile(source->file, source->ahead + source->aheadEnd, DWORD(kReadAhead - source->aheadEnd), &read,
                  nullptr))
      rpc::RaiseException(RPC_STATUS(GetLastError()));
    if (read == 0) source->ended = true;
    source->aheadEnd += read;
  }
}

// The chunk's buffer is the read-ahead itself, where the next bytes lie, so the pull copies none.
void AllocBuffer(void* state, std::uint32_t, unsigned char** buffer, std::uint32_t* size) {
  auto* source = static_cast<FileSource*>(state);
  // After this a pull of up to kPipeBuffer bytes has enough waiting, or the file has ended, so
  // PullFile's own ReadAhead moves nothing and the pointer handed out here stays right.
  ReadAhead(source, kPipeBuffer);
  *buffer = source->ahead + source->aheadAt;
  *size = kPipeBuffer;
}

void PullFile(void* state, unsigned char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* source = static_cast<FileSource*>(state);
  *count = 0;
  // Asked before any byte is taken, so a failing pull leaves offset and the waiting bytes
  // unchanged.
  if (Hooks().readFailure) {
    if (const std::uint32_t code = Hooks().readFailure(source->path, source->offset))
      rpc::RaiseException(RPC_STATUS(code));
  }
  // As much as one read would have given: the size asked for, less only at the file's end.
  ReadAhead(source, size);
  // At the file's end this is 0, and a count of 0 closes the pipe. Pulled 16384 bytes at a time, a
  // file of 40000 goes out as 16384, 16384, 7232 and then 0.
  const std::size_t taken = std::min<std::size_t>(size, source->aheadEnd - source->aheadAt);
  // A buffer from AllocBuffer already is the source, and memcpy must not be given overlapping
  // ranges; only a foreign buffer needs the copy.
  if (buffer != source->ahead + source->aheadAt) std::memcpy(buffer, source->ahead + source->aheadAt, taken);
  source->aheadAt += taken;
  source->offset += taken;
  *count = std::uint32_t(taken);
}

// Closes the handle on every way out of SendFile, exceptions included. It must not be copied, or
// the handle would be closed twice.
class FileCloser {
 public:
  explicit FileCloser(HANDLE file) : m_file(file) {}
  ~FileCloser() { CloseHandle(m_file); }

 private:
  HANDLE m_file;
};

}  // namespace

// header is taken by value, so filling in the size leaves the caller's copy alone and it can serve
// for the next file.
void SendFile(RpcBinder& binder, const TovaneClientInfo& client, const std::string& path,
              TovaneFileHeader header, std::unique_ptr<unsigned char[]>& readAhead) {
  auto source = std::make_unique<FileSource>();
  // Left uninitialised on purpose: ReadAhead writes the bytes before anything takes them.
  if (!readAhead) readAhead = std::make_unique_for_overwrite<unsigned char[]>(kReadAhead);
  source->ahead = readAhead.get();
  source->path = path;
  source->file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source->file == INVALID_HANDLE_VALUE) throw win32_error(GetLastError());
  FileCloser closer(source->file);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(source->file, &size)) throw win32_error(GetLastError());
  header.fileSize = std::int32_t(size.QuadPart);
  const rpc::BytePipe pipe{source.get(), &PullFile, &AllocBuffer};
  for (int attempt = 1;; ++attempt) {
    // Goes together with Rewind: a failed attempt may have left the file pointer anywhere.
    if (SetFilePointer(source->file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      throw win32_error(GetLastError());
    source->Rewind();
    try {
      // Only rpc_error is retried. A result code from the service becomes tovane_error, which is
      // not caught here and ends the sending at once.
      Guarded("TovaneTransmitFile", [&] { return binder.TovaneTransmitFile(client, pipe, header); });
      return;
    } catch (const rpc_error&) {
      // The fourth failure goes to the caller as it came, so at most three pauses happen, 1500 ms
      // in all at the default delay.
      if (attempt == 4) throw;
    }
    Sleep(DWORD(Hooks().retryDelayMs));
  }
}

}  // namespace tovane
