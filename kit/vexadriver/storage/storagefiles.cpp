/*
 * Moves batches between files and memory for the storages built on these helpers, and renders
 * batches as indented text or XML. A name is derived from the first batch where none is given,
 * then completed once in place, so the caller sees the final path afterwards. ReadDump and
 * WriteDump wrap the raw file steps around a parser or dumper passed in by the caller and log the
 * outcome. Names are held with backslashes and turned to slashes only where the system opens a
 * file. Results travel as int codes with 0 for success; the check of a batch list throws CError
 * instead, which WriteDump turns back into a code.
 */
#include "vexadriver/storage/storagefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "trelby/binarybuffer.h"
#include "trelby/error.h"
#include "trelby/logif.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexadriver/driver/vexadriver.h"

namespace qel::storagefiles {

namespace {

// The line is already built when the logger is asked, so callers that loop or convert much check
// IsActive themselves first.
void Log(VexaDriver& driver, const std::string& line) {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) log.Add(line);
}

std::u16string Backslashed(std::u16string path) {
  for (char16_t& c : path)
    if (c == u'/') c = u'\\';
  return path;
}

std::string Quoted(const std::u16string& name) { return "\"" + gcToString(name) + "\""; }

// The name as the operating system takes it (UTF-8). A name of ASCII characters alone, as kit
// names mostly are, is the same bytes and skips the conversion a reload would make per batch.
std::string SystemPath(const std::u16string& path) {
  std::string text;
  // Below 0x80 one UTF-16 unit is one UTF-8 byte, so the plain narrowing copy loses nothing.
  if (std::all_of(path.begin(), path.end(), [](char16_t c) { return c < 0x80; }))
    text.assign(path.begin(), path.end());
  else
    text = std::filesystem::path(path).string();
  // Replacing after the conversion cannot hit part of another character: in UTF-8 the bytes of a
  // multibyte character are all 0x80 or above.
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A name beside the target that no other write of this process uses at the same time.
std::u16string TemporaryName(const std::u16string& target) {
  // The process number keeps processes apart and the atomic counter keeps threads apart: process
  // 812 writing its first file gets the target's name plus ".~812_0.tmp". The target's path stays
  // in front, so the later rename remains within one directory.
  static std::atomic<unsigned int> counter{0};
  return target + u".~" + gcToWString(os_pid()) + u"_" + gcToWString(counter.fetch_add(1)) + u".tmp";
}

// A name already given wins and the batches are not looked at. Otherwise the first batch alone
// supplies it. This must run before Complete, which puts the data path only before names without a
// separator, as a name of digits is.
int NameFromBatch(VexaDriver& driver, FileName& file, const std::vector<_HVEXA*>& batches) {
  if (!file.name.empty()) return 0;
  std::u16string number;
  if (batches.empty() || driver.GetAtty(batches.front(), kBatchNumber, number) != 0) return kNoName;
  // A batch read from outside keeps a batch number that is no number; only digits may become a
  // name, so that no such number reaches a file outside the data folder.
  if (number.empty() || number.find_first_not_of(u"0123456789") != std::u16string::npos) return kNoName;
  file.name = number;
  return 0;
}

const char* const kIndent = "    ";

// An element name of the dump's ISO-8859-1 text: a letter or '_' first, then letters, digits,
// '-', '.' and '_'.
bool IsXmlName(const std::string& name) {
  // Takes unsigned char because the range from 0xC0 up would be negative in a signed char. 0xD7
  // and 0xF7 are the multiplication and division signs, which lie among the Latin-1 letters; 0xB7,
  // the middle dot, is accepted below only after the first character.
  auto letter = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  };
  if (name.empty() || !letter(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != 0xB7) return false;
  return true;
}

void Line(CBinaryBuffer& buffer, int indent, const std::string& text) {
  for (int i = 0; i < indent; ++i) buffer.Append(kIndent, 4);
  buffer.Append(text.data(), static_cast<unsigned int>(text.size()));
  buffer.Append("\n", 1);
}

// One kind of child record and the name its dump line or tag gets. The order of the entries in the
// tables below is the order in which the kinds appear in a dump.
struct Level {
  VexaRecordID_t kind;
  const char* name;
};

const Level kBatchChildren[] = {
    {BatchEventRecord, "BatchEvent"}, {BatchWorkRecord, "BatchWork"}, {OrderSection, "Roll"}};
const Level kOrderChildren[] = {
    {OrderEventRecord, "RollEvent"}, {OrderWorkRecord, "RollWork"}, {FrameSection, "Frame"}};
const Level kFrameChildren[] = {{FrameWorkRecord, "FrameWork"}};

// The record's name line (or start tag), its attribute lines, its children and, for XML, its end tag.
int Record(VexaDriver& driver, const _HVEXA* record, const char* name, CBinaryBuffer& buffer, int indent,
           bool xml) {
  Line(buffer, indent, xml ? std::string("<") + name + ">" : std::string(name));
  int code = AttributeLines(driver, record, buffer, indent + 1, xml);
  const VexaRecordID_t kind = driver.GetRecordID(record);
  const Level* begin = nullptr;
  const Level* end = nullptr;
  // Kinds without a table leave both pointers null, so the loop below runs no round and the
  // recursion ends there. Batches have no case here because Dump walks kBatchChildren itself.
  if (kind == OrderSection) begin = std::begin(kOrderChildren), end = std::end(kOrderChildren);
  if (kind == FrameSection) begin = std::begin(kFrameChildren), end = std::end(kFrameChildren);
  for (const Level* level = begin; code == 0 && level != end; ++level) {
    std::vector<_HVEXA*> children;
    driver.GetChildList(record, level->kind, children, nullptr);
    for (size_t i = 0; code == 0 && i < children.size(); ++i)
      code = Record(driver, children[i], level->name, buffer, indent + 1, xml);
  }
  // Written even after a failure; the code returned tells the caller that the buffer is
  // incomplete, and WriteDump then writes no file.
  if (xml) Line(buffer, indent, std::string("</") + name + ">");
  return code;
}

}  // namespace

// Does nothing for a name to be used as it stands or one completed before, so a second call cannot
// add another path or extension.
void Complete(VexaDriver& driver, FileName& file, const char16_t* extension) {
  if (!file.completeName || file.completed) return;
  Log(driver, "\tHandleFilename: from " + Quoted(file.name));
  std::u16string name = Backslashed(file.name);
  if (name.find(u'\\') == std::u16string::npos) name = driver.GetFixedOptions().GetDataPath() + u"\\" + name;
  // A separator is certain to exist by now, and only a dot behind the last one counts as an
  // extension: "a.b/12" becomes "a.b\12" and still gets the extension, while "12.x" keeps its own.
  const size_t slash = name.rfind(u'\\');
  if (name.find(u'.', slash) == std::u16string::npos) name += extension;
  file.name = Backslashed(name);
  Log(driver, "\tHandleFilename: to   " + Quoted(file.name));
  file.completed = true;
}

void LogBatches(VexaDriver& driver, const char* storage, const char* operation, const char* countLine,
                const std::vector<_HVEXA*>& batches) {
  if (!driver.GetLogger().IsActive()) return;
  Log(driver, std::string(storage) + "::" + operation + ":");
  Log(driver, countLine + std::to_string(batches.size()));
  for (size_t i = 0; i < batches.size(); ++i)
    Log(driver, "\t\t" + std::to_string(i + 1) + ": " + driver.ToStringID(batches[i]));
}

void LogResult(VexaDriver& driver, const char* storage, const char* operation, int code) {
  if (!driver.GetLogger().IsActive()) return;
  const std::string step = std::string(storage) + "::" + operation;
  Log(driver, code == 0 ? step + ": Succeeded" : step + ": Failed, ErrorCode=" + std::to_string(code));
}

// Fills the buffer with the file's bytes and sets its size to the count actually read. A missing
// name is an error at once, since there is no batch yet to take one from. An empty file gives
// kReadNothing.
int Read(VexaDriver& driver, FileName& file, const char16_t* extension, CBinaryBuffer& bytes) {
  if (file.name.empty()) return kNoName;
  Complete(driver, file, extension);
  // One open, status, read and close: a reload of many small batch files is mostly these calls.
  const int fd = ::open(SystemPath(file.name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  // Closes the descriptor on each of the returns below.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return kNoFile;
  // A file no buffer can hold is refused, not read cut short.
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The bound is checked first so that size + 1 still fits in 32 bits: the largest size admitted,
  // 0xFFFFFFFE, asks for 0xFFFFFFFF.
  if (size >= 0xFFFFFFFFu || !bytes.SetCapacity(static_cast<unsigned int>(size) + 1, false)) return kNoBuffer;
  std::size_t read = 0;
  // One read may deliver less than asked, so it goes on behind what has arrived; a signal only
  // repeats the call. The size taken above is the limit, so bytes appended to the file meanwhile
  // do not overrun the buffer.
  while (read < size) {
    const ssize_t n = ::read(fd, bytes.GetData() + read, size - read);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    read += static_cast<std::size_t>(n);
  }
  if (read == 0) return kReadNothing;
  bytes.SetSize(static_cast<unsigned int>(read));
  return 0;
}

namespace {

// Larger buffers are not kept: one large reload should not hold its memory for good.
constexpr unsigned int kLargestKeptBuffer = 1u << 20;

// A single slot shared by all threads. Whoever exchanges the pointer out owns the buffer alone, so
// no lock is needed.
std::atomic<CBinaryBuffer*> g_spareReadBuffer{nullptr};

struct SpareReadBufferOwner {
  ~SpareReadBufferOwner() { delete g_spareReadBuffer.exchange(nullptr); }
} g_spareReadBufferOwner;

}  // namespace

// Parks the buffer if it is small enough and the slot is empty, else deletes it. The release here
// pairs with the acquire in TakeReadBuffer, so the next thread sees the buffer as this one left
// it.
void ReadBufferReturn::operator()(CBinaryBuffer* buffer) const {
  CBinaryBuffer* none = nullptr;
  if (buffer && buffer->GetCapacity() <= kLargestKeptBuffer &&
      g_spareReadBuffer.compare_exchange_strong(none, buffer, std::memory_order_release))
    return;
  delete buffer;
}

// A reused buffer is not reset here and may still hold the size and bytes of its last use; Read
// sets both when it succeeds.
ReadBuffer TakeReadBuffer() {
  CBinaryBuffer* buffer = g_spareReadBuffer.exchange(nullptr, std::memory_order_acquire);
  return ReadBuffer(buffer ? buffer : new CBinaryBuffer);
}

// Writes a temporary file beside the target and renames it over the target only when every byte
// has been accepted, so a failed write leaves the earlier file's content in place. The result of
// os_chmod is ignored, as the target need not exist yet.
int Write(VexaDriver& driver, FileName& file, const char16_t* extension, const std::vector<_HVEXA*>& batches,
          const CBinaryBuffer& bytes, bool textMode) {
  if (const int code = NameFromBatch(driver, file, batches); code != 0) return code;
  Complete(driver, file, extension);
  os_chmod(file.name.c_str(), 0x180);
  std::string data(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
  if (textMode) {
    std::string lines;
    lines.reserve(data.size() + data.size() / 16);
    // Each line feed gets a carriage return before it: "a\nb" is written as "a\r\nb". The work is
    // done on a copy, so the caller's buffer keeps its plain line feeds.
    for (char c : data) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    data.swap(lines);
  }
  const std::u16string temporary = TemporaryName(file.name);
  const std::string path = SystemPath(temporary);
  File out(std::fopen(path.c_str(), "wb"));
  if (!out) return kNoFile;
  bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), out.get()) == data.size();
  written = std::fflush(out.get()) == 0 && written;
  // The call stands before "&& written" so that the file is closed even when an earlier step
  // failed. release() takes it from FileCloser, which would otherwise close it a second time.
  written = std::fclose(out.release()) == 0 && written;
  if (!written || os_rename(temporary.c_str(), file.name.c_str()) != 0) {
    os_unlink(temporary.c_str());
    return kWriteFailed;
  }
  return 0;
}

// With TrashMode on the file is removed for good; with it off it moves to the delete path under
// its last name part. The code of that final unlink or rename is the result.
int Delete(VexaDriver& driver, FileName& file, const char16_t* extension,
           const std::vector<_HVEXA*>& batches) {
  if (const int code = NameFromBatch(driver, file, batches); code != 0) return code;
  Complete(driver, file, extension);
  os_chmod(file.name.c_str(), 0x180);
  if (driver.GetVariableOptions().GetTrashMode()) {
    Log(driver, "\tTrashMode=ON");
    Log(driver, "\tDeleting " + Quoted(file.name));
    return os_unlink(file.name.c_str());
  }
  Log(driver, "\tTrashMode=OFF");
  Log(driver, "\tMoving " + gcToString(file.name));
  const size_t slash = file.name.rfind(u'\\');
  const std::u16string target = driver.GetFixedOptions().GetDeletePath() + u"\\" +
                                (slash == std::u16string::npos ? file.name : file.name.substr(slash + 1));
  // Makes room for the move by dropping a file of the same name deleted earlier. Usually there is
  // none, so the result is ignored.
  os_unlink(target.c_str());
  return os_rename(file.name.c_str(), target.c_str());
}

// Returns the one version all batches share, or throws. The empty list throws with code 0, on
// which WriteDump relies to report success without writing a file.
VexaVersion CheckBatches(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  if (batches.empty()) throw CError(__FILE__, __LINE__, 0, "no batch to write");
  VexaVersion first;
  for (size_t i = 0; i < batches.size(); ++i) {
    _HVEXA* const batch = batches[i];
    if (driver.GetRecordID(batch) != BatchSection || driver.LockBatch(batch, true) != 0)
      throw CError(__FILE__, __LINE__, VEXA_E_BADHANDLE, "not a registered batch");
    VexaVersion version;
    // The code is kept and judged only after UnlockBatch, so a failing version query does not
    // leave the batch locked.
    const int code = driver.GetVersion(batch, version);
    driver.UnlockBatch(batch);
    if (code != 0) throw CError(__FILE__, __LINE__, VEXA_E_BADHANDLE, "not a registered batch");
    if (i == 0) first = version;
    if (version != first)
      throw CError(__FILE__, __LINE__, VEXA_E_VERSIONMISMATCH, "batches of different versions");
  }
  return first;
}

// Replaces whatever the buffer held. The version text is built once, which is right only because
// CheckBatches has refused mixed versions. Version 7.1 appears as an attribute of the Batch tag in
// XML and as a line "VexaVersion=7.1" in text.
int Dump(VexaDriver& driver, const std::vector<_HVEXA*>& batches, CBinaryBuffer& buffer, bool xml) {
  const VexaVersion version = CheckBatches(driver, batches);
  buffer.SetCapacity(0x200000, false);
  buffer.SetSize(0);
  const std::string versionText =
      std::to_string(version.GetMajor()) + "." + std::to_string(version.GetMinor());
  if (xml) Line(buffer, 0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
  int code = 0;
  for (size_t b = 0; code == 0 && b < batches.size(); ++b) {
    if (xml) {
      Line(buffer, 0, "<Batch VexaVersion=\"" + versionText + "\">");
    } else {
      Line(buffer, 0, "Batch");
      Line(buffer, 1, "VexaVersion=" + versionText);
    }
    code = AttributeLines(driver, batches[b], buffer, 1, xml);
    for (const Level& level : kBatchChildren) {
      std::vector<_HVEXA*> children;
      if (code == 0) driver.GetChildList(batches[b], level.kind, children, nullptr);
      for (size_t i = 0; code == 0 && i < children.size(); ++i)
        code = Record(driver, children[i], level.name, buffer, 1, xml);
    }
    if (xml) Line(buffer, 0, "</Batch>");
  }
  return code;
}

// Writes one line per attribute, in the order GetAttyList gives, and stops at the first value that
// cannot be fetched. An attribute with id 17 and no usable name appears as "Atty_17", so its value
// is not lost.
int AttributeLines(VexaDriver& driver, const _HVEXA* record, CBinaryBuffer& buffer, int indent, bool xml) {
  VexaVersion version;
  // Only a batch has a version; the others take the names of the default version.
  if (xml) driver.GetVersion(record, version);
  std::vector<int> ids;
  driver.GetAttyList(record, ids);
  for (int id : ids) {
    std::string name = driver.GetAttyVersionManager().GetAttyName(version, id);
    // A name no element may carry would make the whole dump unreadable.
    if (name.empty() || (xml && !IsXmlName(name))) name = "Atty_" + std::to_string(id);
    std::string value;
    if (const int code = driver.GetAtty(record, id, value); code != 0) return code;
    Line(buffer, indent, xml ? "<" + name + ">" + XmlEscape(value) + "</" + name + ">" : name + "=" + value);
  }
  return 0;
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 has no way to carry these control characters, not even escaped, so each becomes
        // '?'. The cast keeps bytes from 0x80 up, negative in a signed char, from being taken for
        // control characters.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : c;
    }
  }
  return out;
}

int LoggedDelete(VexaDriver& driver, FileName& file, const char* storage, const char16_t* extension,
                 const std::vector<_HVEXA*>& batches) {
  LogBatches(driver, storage, "Delete", "\tNumber of Batches to delete: ", batches);
  const int code = Delete(driver, file, extension, batches);
  LogResult(driver, storage, "Delete", code);
  return code;
}

// The list is emptied before the file is opened, so a failed read does not leave the caller with
// handles from an earlier one. The parser runs only on bytes read successfully, and its code
// becomes the result.
int ReadDump(VexaDriver& driver, FileName& file, const char* storage, const char16_t* extension,
             std::vector<_HVEXA*>& batches, const std::function<int(const CBinaryBuffer&)>& parse) {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) log.Add(u"");
  if (log.IsActive()) log.Add(std::string(storage) + "::Read:");
  batches.clear();
  CBinaryBuffer bytes;
  int code = Read(driver, file, extension, bytes);
  if (code == 0) code = parse(bytes);
  LogResult(driver, storage, "Read", code);
  return code;
}

int WriteDump(VexaDriver& driver, FileName& file, const char* storage, const char16_t* extension,
              const std::vector<_HVEXA*>& batches, const std::function<int(CBinaryBuffer&)>& dump) {
  if (driver.GetLogger().IsActive()) driver.GetLogger().Add(u"");
  LogBatches(driver, storage, "Write", "\tNumber of Batches to write: ", batches);
  CBinaryBuffer buffer;
  buffer.SetCapacity(4096, false);
  int code = 0;
  // Only CError is turned into a code; other exceptions pass on to the caller. Returning from the
  // handler skips Write, so an empty list is logged as succeeded instead of failing there for want
  // of a name.
  try {
    code = dump(buffer);
  } catch (const CError& e) {
    // An empty list is no failure and writes nothing.
    code = e.GetErrorCode();
    LogResult(driver, storage, "Write", code);
    return code;
  }
  if (code == 0) code = Write(driver, file, extension, batches, buffer, true);
  LogResult(driver, storage, "Write", code);
  return code;
}

}  // namespace qel::storagefiles
