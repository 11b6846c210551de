// A fake order service for the Tovane driver: the six procedures it calls, on 127.0.0.1 with a
// free port, scripted per test (name and version, magazines, format set, result codes per
// procedure, a connection dropped in the middle of a file) and keeping what arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../../platform/rpc/testserver.h"
#include "tovane/tovaneservice.h"

namespace tovanetest {

struct ReceivedFile {
  tovane::TovaneClientInfo client;
  tovane::TovaneFileHeader header;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> chunks;
};

struct Attempt {
  std::uint16_t opnum;
  std::chrono::steady_clock::time_point at;
};

class FakeService {
 public:
  FakeService();

  std::uint16_t Port() const { return m_server.Port(); }
  rpctest::TestRpcServer& Server() { return m_server; }

  // Script (set before the calls).
  std::string name = "NetOrder";
  std::uint32_t version = 0x01000400;
  std::vector<tovane::TovanePaperMagazine> magazines;
  std::uint32_t formats = tovane::kServiceJpeg | tovane::kServiceBmp | tovane::kServicePng;
  std::map<std::uint16_t, std::int32_t> results;  // result code per procedure number
  // Transmissions of a file (counted over all files) whose connection drops after this many
  // stub bytes arrived: the first `dropTransmissions` attempts.
  int dropTransmissions = 0;
  size_t dropAfterBytes = 20000;
  // Whether Files() keeps the bytes of every file.
  bool keepBytes = true;

  // What arrived.
  std::vector<ReceivedFile> Files() const;
  std::vector<tovane::TovaneOrderRecord> Orders() const;
  std::vector<std::pair<tovane::TovaneClientInfo, std::uint64_t>> Aborts() const;
  std::vector<std::uint32_t> PaperCounts() const;  // the n of every TovaneGetPaper
  std::vector<Attempt> Calls() const;              // every call that started, in order
  std::vector<std::uint16_t> Opnums() const;

  static tovane::TovanePaperMagazine Magazine(std::uint16_t width, std::uint16_t resolution = 3000,
                                              std::int16_t surface = 1);

 private:
  rpctest::Reply Handle(const rpctest::Call& call);
  // A file's stub as it arrives: the two records once they are whole, then its pipe.
  bool TakeFilePiece(rpctest::Call& call, const std::uint8_t* stub, size_t size);

  mutable std::mutex m_mutex;
  std::vector<ReceivedFile> m_files;
  std::vector<tovane::TovaneOrderRecord> m_orders;
  std::vector<std::pair<tovane::TovaneClientInfo, std::uint64_t>> m_aborts;
  std::vector<std::uint32_t> m_paperCounts;
  std::vector<Attempt> m_calls;
  int m_dropped = 0;
  rpctest::TestRpcServer m_server;
};

}  // namespace tovanetest
