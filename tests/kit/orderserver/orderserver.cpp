// A stand-in order server for end-to-end tests of the kit's clients. It listens on a free port of
// 127.0.0.1, prints that port as the first line of its output, answers requests as its script
// says and writes everything it receives into the output folder:
//   messages.log        one line per request: sequence number, key and fields
//                       (a field's bytes as text, "fd" as its byte count)
//   pictures/<id>       every "PD" picture, byte for byte, under its reference name
//   batches/<bn>.b00    every "BD" batch as received, and <bn>.txt as the kit's text dump
//                       (when --versions names the definition files)
// It ends when its standard input closes, on SIGTERM or SIGINT, or after --lifetime seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../vexacomm/commtest.h"
#include "trelby/binarybuffer.h"
#include "trelby/logif.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommmsg.h"
#include "vexacomm/vexacommserver.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/storage/vexastorage_textfile.h"

namespace fs = std::filesystem;
using commtest::FreePort;
using commtest::QuietLog;
using namespace qel;

namespace {

const char kUsage[] =
    "usage: orderserver --out DIR [--versions DIR] [--script FILE] [--answer LINE]... [--lifetime SECONDS]\n"
    "\n"
    "Listens on a free port of 127.0.0.1 and prints it as the first output line.\n"
    "Answer lines (from --script, one per line, '#' starts a comment, or from --answer):\n"
    "  RI bn|id|or FIRST   hand out batch, image or order numbers counting up from FIRST\n"
    "  RW N...             the batch numbers listed for any work type\n"
    "  RB FILE             answer batch requests with this binary batch file\n"
    "  RP FILE             answer picture requests with this file (default: the picture\n"
    "                      received under the requested name, else refused)\n"
    "  KEY cm|nc           confirm (default) or refuse every request of this key (ER, RB,\n"
    "                      RP, RW, UB, PD, BD, RI, ...)\n";

// The signal handler does nothing but set this flag; the loop in main looks at it about every 100
// ms and does the real shutdown.
std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

// The explicit length keeps zero bytes inside binary fields, which a plain C string would end at.
std::string Bytes(const CBinaryBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// Uses the first two characters of key. An empty value still adds the field, with an empty buffer.
void AddField(VexaCommMsg& m, const char* key, const std::string& value) {
  CBinaryBuffer data;
  if (!value.empty()) data.Append(value.data(), static_cast<unsigned>(value.size()));
  VexaCommDataField f;
  f.SetSwapped(VexaCommDataField::MakeKey(key[0], key[1]), data);
  m.AddDataFieldSwap(f);
}

// ok tells whether the file could be opened, so an empty file gives an empty string with ok true,
// unlike a missing one.
std::string ReadFile(const fs::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A name from the wire becomes a file name: it must stay inside its folder.
bool IsPlainName(const std::string& name) {
  // Both kinds of separator are refused, and so is a zero byte, at which the system calls would
  // cut the name short. "." and ".." have no separator but name folders, so they need their own
  // test.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Script fills in the answers before the server starts, and ProcessMessage then serves requests
// from them. Both hold m_lock throughout their use of the counters, lists and log, so requests are
// handled one at a time and log lines stay whole.
class OrderServer : public ServerCallbackIF {
 public:
  OrderServer(const fs::path& out, const fs::path& versions) : m_out(out) {
    fs::create_directories(m_out / "pictures");
    fs::create_directories(m_out / "batches");
    // QueryPictureDir reports this folder. It lies in the same output folder as pictures, because
    // the rename for a "PD" request can't cross file systems.
    fs::create_directories(m_out / "spool");
    // Appending keeps the lines of an earlier run in the same folder, though the sequence numbers
    // start at 1 again.
    m_log.open(m_out / "messages.log", std::ios::app);
    // The next number to hand out for each kind: the first "bn" request gets 100001, the second
    // 100002. An RI line in the script replaces the start value.
    m_numbers = {{"bn", 100001}, {"id", 1}, {"or", 1}};
    // The driver serves only to decode batches. Without it BatchNumberOf answers "1" and Dump
    // writes nothing, while raw batches are still stored.
    if (!versions.empty()) {
      VexaDriverFixedOptions options;
      const std::u16string v = gcToWString(versions.string());
      options.SetVersionPath(v);
      const std::u16string b = gcToWString((m_out / "batches").string());
      options.SetDataPath(b);
      options.SetPictPath(b);
      options.SetDeletePath(b);
      options.SetProtPath(b);
      options.SetRecvPath(b);
      options.SetSendPath(b);
      options.SetSerializePath(b);
      int code = -1;
      m_driver.reset(VexaDriver::Create(options, VexaDriverVariableOptions(), m_quiet, code));
      // A driver that reports an error is dropped, and the server goes on as if no definition
      // files had been named.
      if (code != 0) m_driver.reset();
    }
  }

  // False for a line it does not understand.
  bool Script(const std::string& line) {
    // Without a '#', find gives npos and substr keeps the whole line. A blank or comment-only line
    // has no key left and counts as understood.
    std::istringstream in(line.substr(0, line.find('#')));
    std::string key, what;
    if (!(in >> key)) return true;
    if (key.size() != 2 || !(in >> what)) return false;
    std::lock_guard<std::mutex> g(m_lock);
    // Tested before the keys, so "RB nc" refuses batch requests and isn't taken for a file named
    // nc. A later "cm" line lifts the refusal again.
    if (what == "cm" || what == "nc") {
      m_refused[key] = what == "nc";
    } else if (key == "RI") {
      long first = 0;
      if (!(in >> first)) return false;
      m_numbers[what] = first;
    } else if (key == "RW") {
      m_workList.clear();
      for (std::istringstream all(line.substr(3)); all >> what;) m_workList.push_back(what);
    } else if (key == "RB" || key == "RP") {
      // The file is read once, here, so later changes to it don't show in the answers. An
      // unreadable one fails the line, and main then exits with status 2.
      bool ok = false;
      std::string bytes = ReadFile(what, ok);
      if (!ok) return false;
      (key == "RB" ? m_batchAnswer : m_pictureAnswer) = bytes;
    } else {
      return false;
    }
    return true;
  }

  // The return value is 0 for refusals too: the client learns the outcome from the reply's key, CM
  // or PD for success and NC with an "ec" text for refusal. Keys with no branch below, such as ER,
  // are logged and confirmed.
  int ProcessMessage(VexaCommMsg& request, VexaCommMsg& reply) override {
    const std::string key = VexaCommMsg::Key2String(request.GetKey());
    std::map<std::string, std::string> fields;
    std::ostringstream line;
    std::lock_guard<std::mutex> g(m_lock);
    line << ++m_sequence << ' ' << key;
    for (int i = 0; i < request.GetDataFieldCount(); ++i) {
      const VexaCommDataField& f = request.GetDataField(static_cast<unsigned>(i));
      const std::string name = VexaCommDataField::Key2String(f.GetKey());
      std::string data = Bytes(f.GetData());
      // If a field name occurs twice, the map keeps the last value while the log line shows both.
      fields[name] = data;
      // In a "PD" request this field holds the path of a file with the picture, not the picture
      // itself, so the log gets that file's size. For other keys the bytes are in the field.
      if (name == "fd")
        line << " fd=<" << (key == "PD" ? FileSize(data) : data.size()) << " bytes>";
      else
        line << ' ' << name << '=' << data;
    }
    // Logged before the refusal check, so refused requests appear as well. endl flushes, which
    // makes the line readable while the server still runs.
    m_log << line.str() << std::endl;

    reply.SetKey(MSGKEY_CM);
    // Looking up a key the script never named inserts false, so confirming is the default.
    if (m_refused[key]) return Refuse(reply, "0:refused by script");
    if (key == "RI") {
      auto what = fields.find("st");
      if (what != fields.end() && m_numbers.count(what->second))
        AddField(reply, what->second.c_str(), std::to_string(m_numbers[what->second]++));
      else
        return Refuse(reply, "0:no such information");
    } else if (key == "RW") {
      // The list isn't used up: each "RW" request gets all its numbers, one "bn" field apiece, and
      // an empty list gives a confirmation without fields.
      for (const std::string& n : m_workList) AddField(reply, "bn", n);
    } else if (key == "RB") {
      if (m_batchAnswer.empty()) return Refuse(reply, "0:no batch");
      AddField(reply, "bn", BatchNumberOf(m_batchAnswer));
      AddField(reply, "fd", m_batchAnswer);
    } else if (key == "RP") {
      // The scripted picture wins over a stored one. If it is empty, the "id" field picks a
      // picture received earlier; a missing or unusable id leaves ok false and ends in the
      // refusal.
      std::string picture = m_pictureAnswer;
      if (picture.empty()) {
        bool ok = false;
        if (IsPlainName(fields["id"])) picture = ReadFile(m_out / "pictures" / fields["id"], ok);
        if (!ok) return Refuse(reply, "0:no such picture");
      }
      // Success is answered with PD in place of CM, and here "fd" carries the picture's bytes, not
      // a path.
      reply.SetKey(MSGKEY_PD);
      AddField(reply, "fd", picture);
    } else if (key == "PD") {
      const std::string& id = fields["id"];
      if (!IsPlainName(id)) return Refuse(reply, "0:bad image name");
      std::error_code ec;
      // Moves the received file under its reference name, replacing an earlier picture of that
      // name. The error_code form reports failure without throwing, so it becomes a refusal.
      fs::rename(fields["fd"], m_out / "pictures" / id, ec);
      if (ec) return Refuse(reply, "0: write picture data");
    } else if (key == "BD") {
      const std::string bn = fields["bn"];
      if (!IsPlainName(bn)) return Refuse(reply, "0:bad batch number");
      // The raw bytes are stored before decoding, so a batch that can't be decoded still leaves
      // its .b00 file and is confirmed. The temporary stream closes at the end of the statement.
      std::ofstream(m_out / "batches" / (bn + ".b00"), std::ios::binary) << fields["fd"];
      Dump(fields["fd"], m_out / "batches" / (bn + ".txt"));
    }
    return 0;
  }

  void Trace(const char*, int) override {}
  std::u16string QueryPictureDir() override { return gcToWString((m_out / "spool").string()); }

 private:
  // Gives 0 for a file that can't be examined instead of throwing, so the request is still logged.
  static std::size_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
  }

  // Overwrites the CM key set beforehand. Returning 0 lets ProcessMessage leave with a single
  // return statement.
  int Refuse(VexaCommMsg& reply, const std::string& text) {
    reply.SetKey(MSGKEY_NC);
    AddField(reply, "ec", text);
    return 0;
  }

  // Decodes the batch file to find attribute 11 of its first batch; "1" stands in when there is no
  // driver or decoding gives no batch.
  std::string BatchNumberOf(const std::string& raw) {
    if (!m_driver) return "1";
    CBinaryBuffer buffer;
    buffer.Append(raw.data(), static_cast<unsigned>(raw.size()));
    VexaVersion version;
    std::vector<_HVEXA*> batches;
    std::string number = "1";
    if (m_driver->RawCreate(buffer, version, batches) == 0 && !batches.empty())
      m_driver->GetAtty(batches.front(), 11, number);
    // The records belong to the caller of RawCreate, so they are all deleted, whether or not the
    // call succeeded.
    for (_HVEXA* b : batches) m_driver->DeleteRecord(b);
    return number;
  }

  // Best effort: without a driver or a decodable batch no text file appears, and the "BD" request
  // is confirmed all the same.
  void Dump(const std::string& raw, const fs::path& target) {
    if (!m_driver) return;
    CBinaryBuffer buffer;
    buffer.Append(raw.data(), static_cast<unsigned>(raw.size()));
    VexaVersion version;
    std::vector<_HVEXA*> batches;
    if (m_driver->RawCreate(buffer, version, batches) == 0 && !batches.empty()) {
      const std::u16string name = gcToWString(target.string());
      VexaStorage_TextFile storage(name.c_str(), false);
      storage.Write(*m_driver, batches);
    }
    for (_HVEXA* b : batches) m_driver->DeleteRecord(b);
  }

  fs::path m_out;
  std::ofstream m_log;
  std::mutex m_lock;
  long m_sequence = 0;
  std::map<std::string, long> m_numbers;
  std::map<std::string, bool> m_refused;
  std::vector<std::string> m_workList;
  std::string m_batchAnswer;
  std::string m_pictureAnswer;
  // Has to stay declared before m_driver. Members are destroyed in reverse order, so the driver,
  // created with this log, goes first.
  QuietLog m_quiet;
  std::unique_ptr<VexaDriver> m_driver;
};

}  // namespace

// Exit status is 0 after a normal end or --help, 1 when no port could be opened, and 2 for bad
// arguments or script lines.
int main(int argc, char** argv) {
  fs::path out, versions;
  std::vector<std::string> answers;
  int lifetime = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches no branch and ends in the usage text.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--out" && hasValue) {
      out = argv[++i];
    } else if (arg == "--versions" && hasValue) {
      versions = argv[++i];
    } else if (arg == "--answer" && hasValue) {
      answers.push_back(argv[++i]);
    } else if (arg == "--script" && hasValue) {
      std::ifstream in(argv[++i]);
      if (!in) {
        std::cerr << "orderserver: cannot read " << argv[i] << "\n";
        return 2;
      }
      // Script lines and --answer lines share one list in command-line order, so where two set the
      // same thing, the later one holds.
      for (std::string line; std::getline(in, line);) answers.push_back(line);
    } else if (arg == "--lifetime" && hasValue) {
      lifetime = std::atoi(argv[++i]);
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // atoi gives 0 for text that isn't a number, so this also catches a malformed lifetime.
  if (out.empty() || lifetime <= 0) {
    std::cerr << kUsage;
    return 2;
  }
  OrderServer callback(out, versions);
  for (const std::string& line : answers)
    if (!callback.Script(line)) {
      std::cerr << "orderserver: cannot use the answer line: " << line << "\n";
      return 2;
    }

  VexaCommServer* server = nullptr;
  // Another process can take the port between FreePort and the server's own bind. GetPort then
  // gives 0, and the next attempt asks for a fresh port.
  for (int attempt = 0; attempt < 20 && !server; ++attempt) {
    server = new VexaCommServer(FreePort().c_str(), "127.0.0.1");
    if (server->GetPort() == 0) {
      server->DeleteObject();
      server = nullptr;
    }
  }
  if (!server) {
    std::cerr << "orderserver: no port to listen on\n";
    return 1;
  }
  // The callback is set before the thread starts, and the port is printed last, so a client that
  // has read the port finds a server ready to answer.
  server->SetServerCallbackIF(&callback);
  server->StartThread();
  // The flush of endl is needed: output to a pipe is buffered, and the parent waits for this line.
  std::cout << server->GetPort() << std::endl;

  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  // Writing to a client that has hung up then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  // Turns false when standard input can't be read. From then on only a signal or the lifetime ends
  // the loop.
  bool input = true;
  while (!g_stop && std::chrono::steady_clock::now() < end) {
    if (!input) {
      usleep(100000);
      continue;
    }
    // select changes both the set and, on Linux, the timeout, so they are built anew each round.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(0, &set);
    timeval tv{0, 100000};
    // The first argument is the highest descriptor plus one, here 0 + 1. A signal makes select
    // fail with EINTR, which leaves the input in use; the loop condition then sees g_stop.
    const int ready = select(1, &set, nullptr, nullptr, &tv);
    if (ready > 0) {
      // What arrives is thrown away; only the end of the input matters.
      char c[256];
      const ssize_t n = read(0, c, sizeof c);
      if (n == 0) break;  // the caller closed our input: done
      if (n < 0) input = false;
    } else if (ready < 0 && errno != EINTR) {
      input = false;
    }
  }
  // The server has to end before callback, a local of main, is destroyed on return.
  server->TerminateAndWaitForEnd(10000);
  server->DeleteObject();
  return 0;
}
