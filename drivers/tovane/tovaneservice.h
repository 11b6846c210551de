// The order service's remote interface as the Tovane driver calls it: the records that travel,
// the six procedures it uses, the failures they raise, and the two steps with their own rules
// (reading the magazines, sending a file with its retries).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "rpc/client.h"
#include "rpc/pdu.h"
#include "rpc/rpc.h"

namespace tovane {

static_assert(std::endian::native == std::endian::little, "records travel in their memory form");

struct TovaneClientInfo {
  char userName[20];
  char computerName[20];
  std::uint8_t adapterAddress[6];
  std::uint8_t ipAddress[4];
  std::int16_t reserved50;
  std::uint32_t clientVersion;
  std::int16_t reserved56;
  char reserved58[38];
};
static_assert(sizeof(TovaneClientInfo) == 96 && alignof(TovaneClientInfo) == 4);
static_assert(offsetof(TovaneClientInfo, adapterAddress) == 40 &&
              offsetof(TovaneClientInfo, ipAddress) == 46 &&
              offsetof(TovaneClientInfo, clientVersion) == 52 &&
              offsetof(TovaneClientInfo, reserved58) == 58);

struct TovaneNameInfo {
  char name[20];
  std::uint32_t version;
  char reserved24[4];
  char reserved28[36];
};
static_assert(sizeof(TovaneNameInfo) == 64 && alignof(TovaneNameInfo) == 4);

struct TovanePaperMagazine {
  std::uint16_t paperWidth;  // tenths of a millimetre
  std::uint16_t resolution;  // tenths of a dot per inch
  std::int16_t field4;
  std::int32_t field8;
  std::int16_t surface;
  std::int16_t field14;
  std::int16_t field16;
  char field18[48];
};
static_assert(sizeof(TovanePaperMagazine) == 68 && alignof(TovanePaperMagazine) == 4);
static_assert(offsetof(TovanePaperMagazine, surface) == 12 && offsetof(TovanePaperMagazine, field18) == 18);

struct TovanePrinterState {
  std::int16_t field0, field2, field4;
  TovanePaperMagazine magazine8;
  TovanePaperMagazine magazine76;
  std::uint32_t formats;
  std::int64_t field152;
  std::int16_t field160[6];
  std::int64_t field176;
  char field184[26];
};
static_assert(sizeof(TovanePrinterState) == 216 && alignof(TovanePrinterState) == 8);
static_assert(offsetof(TovanePrinterState, magazine76) == 76 &&
              offsetof(TovanePrinterState, formats) == 144 && offsetof(TovanePrinterState, field176) == 176 &&
              offsetof(TovanePrinterState, field184) == 184);

struct TovaneFileHeader {
  std::int16_t marker;
  std::int16_t fileCount;
  std::int16_t fileNumber;
  char fileName[18];
  std::int32_t fileSize;
  std::int32_t formatCode;
  std::int16_t four;
  std::int16_t prints;
  std::int16_t twoFiftyFive;
  char backprint[120];
  char reserved158[120];
  std::int16_t reserved278;
  std::uint16_t paperWidth;
  std::uint16_t pageHeight;
  std::int16_t surface;
  std::int16_t reserved286[5];
  std::uint64_t requestNumber;
  std::int16_t reserved304[4];
  char reserved312[8];
};
static_assert(sizeof(TovaneFileHeader) == 320 && alignof(TovaneFileHeader) == 8);
static_assert(offsetof(TovaneFileHeader, fileSize) == 24 && offsetof(TovaneFileHeader, backprint) == 38 &&
              offsetof(TovaneFileHeader, paperWidth) == 280 &&
              offsetof(TovaneFileHeader, requestNumber) == 296 &&
              offsetof(TovaneFileHeader, reserved312) == 312);

struct TovaneOrderRecord {
  std::int16_t marker;
  std::int16_t fileCount;
  std::int16_t reserved4;
  std::int16_t constants[3];
  std::int16_t reserved12[5];
  std::int16_t paperFitting;
  std::int16_t reserved24, reserved26;
  std::int16_t colourFlag;
  std::int16_t reserved30;
  std::uint64_t requestNumber;
  std::int16_t reserved40;
  char reserved42[22];
};
static_assert(sizeof(TovaneOrderRecord) == 64 && alignof(TovaneOrderRecord) == 8);
static_assert(offsetof(TovaneOrderRecord, paperFitting) == 22 &&
              offsetof(TovaneOrderRecord, colourFlag) == 28 &&
              offsetof(TovaneOrderRecord, requestNumber) == 32 &&
              offsetof(TovaneOrderRecord, reserved42) == 42);

struct TovaneErrorEntry {
  std::int16_t field0, field2, field4;
  char16_t text[256];
  char field518[26];
};
static_assert(sizeof(TovaneErrorEntry) == 544 && alignof(TovaneErrorEntry) == 2);

// Image-format codes of the service.
enum : std::uint32_t {
  kServiceJpeg = 1,
  kServiceBmp = 2,
  kServicePcx = 0x400,
  kServicePng = 0x2000,
  kServiceTarga = 0x8000,
};

// Procedure numbers.
enum : std::uint16_t {
  kOpGetName = 0,
  kOpTransmitFile = 1,
  kOpSetOrder = 2,
  kOpGetPaper = 5,
  kOpGetError = 6,
  kOpGetPrinterState = 8,
  kOpAbortRefId = 14,
};

// The result code 24: more data than the array held.
inline constexpr std::int32_t kMoreData = 24;

// {6B4E94FE-5FC7-40A0-ACF3-BAE3063C9CFE} 1.0.
const rpc::SyntaxId& TovaneInterface();

// The text of a result code, or null.
const char* ResultCodeText(std::int32_t code);

// Failures inside the driver, turned into codes at each interface method.
class tovane_error : public std::runtime_error {
 public:
  tovane_error(const char* procedure, std::int32_t code)
      : std::runtime_error("tovane_error"), procedure(procedure), code(code) {}
  const char* procedure;
  std::int32_t code;
};

class rpc_error : public std::runtime_error {
 public:
  rpc_error(const char* procedure, RPC_STATUS code)
      : std::runtime_error("rpc_error"), procedure(procedure), code(code) {}
  const char* procedure;
  RPC_STATUS code;
};

class win32_error : public std::runtime_error {
 public:
  explicit win32_error(std::uint32_t code) : std::runtime_error("win32_error"), code(code) {}
  std::uint32_t code;
};

class getlocalip_error : public std::runtime_error {
 public:
  explicit getlocalip_error(int code) : std::runtime_error("getlocalip_error"), code(code) {}
  int code;
};

// The binding to the service and its procedures. The raw procedures raise rpc::RpcException
// and answer the service's result code.
class RpcBinder {
 public:
  RpcBinder() = default;
  ~RpcBinder();
  RpcBinder(const RpcBinder&) = delete;
  RpcBinder& operator=(const RpcBinder&) = delete;

  // The binding for host and port text; 0 or the status of the failed step.
  RPC_STATUS Bind(const std::string& host, const std::string& port);
  bool HasHandle() const { return m_handle != nullptr; }

  std::int32_t TovaneGetName(TovaneNameInfo& info);
  std::int32_t TovaneTransmitFile(const TovaneClientInfo& client, const rpc::BytePipe& file,
                                  const TovaneFileHeader& header);
  std::int32_t TovaneSetOrder(const TovaneClientInfo& client, const TovaneOrderRecord& order);
  std::int32_t TovaneGetPaper(std::int16_t selector, std::uint32_t count, std::uint32_t& needed,
                              TovanePaperMagazine* magazines);
  std::int32_t TovaneGetError(std::int16_t selector, std::uint32_t count, std::uint32_t& needed,
                              TovaneErrorEntry* entries);
  std::int32_t TovaneGetPrinterState(TovanePrinterState& state);
  std::int32_t TovaneAbortRefId(const TovaneClientInfo& client, std::uint64_t requestNumber);

 private:
  RPC_BINDING_HANDLE m_handle = nullptr;
};

// Runs one procedure under the exception guard: an RPC exception becomes rpc_error, a
// non-zero result tovane_error (unless allowed), both with the procedure's name.
std::int32_t Guarded(const char* procedure, const std::function<std::int32_t()>& call,
                     bool checkResult = true);

// The magazines, asking again with the needed count while the service answers 24.
std::vector<TovanePaperMagazine> QueryPaperMagazines(RpcBinder& binder);

// Sends one file with its header (size filled in here), trying an RPC failure four times in
// all, 500 ms apart, from the file's first byte each time. The file is read through readAhead,
// made here when empty: a caller sending many files keeps it for the next one, so each file does
// not fault a megabyte of fresh memory in.
void SendFile(RpcBinder& binder, const TovaneClientInfo& client, const std::string& path,
              TovaneFileHeader header, std::unique_ptr<unsigned char[]>& readAhead);

// Test seams.
struct ServiceHooks {
  // Called before every read of a page file; a non-zero answer fails that read with the code.
  std::function<std::uint32_t(const std::string& path, std::uint64_t offset)> readFailure;
  // The pause between two attempts of a file.
  int retryDelayMs = 500;
};
ServiceHooks& Hooks();

}  // namespace tovane
