// What the three batch storages share: the file name, the file itself and the readable dumps
// (not installed API).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexadriver/driver/vexaversion.h"

namespace qel {

class CBinaryBuffer;
class VexaDriver;
struct _HVEXA;

namespace storagefiles {

constexpr int kNoFile = 1100;
constexpr int kWriteFailed = 1101;
constexpr int kReadNothing = 1102;
constexpr int kNoName = 1108;
constexpr int kNoBuffer = 1200;
constexpr int kBatchNumber = 11;

// One storage's name and how it is completed.
struct FileName {
  std::u16string name;
  bool completeName = true;
  bool completed = false;
};

// Runs a storage step on a storage's name and keeps what the step made of it.
template <class Step>
int WithName(std::u16string& name, bool completeName, bool& completed, Step step) {
  FileName file{name, completeName, completed};
  const int code = step(file);
  name = file.name;
  completed = file.completed;
  return code;
}

// Completes the name once: the data folder when it has no folder, the extension when it has none.
void Complete(VexaDriver& driver, FileName& file, const char16_t* extension);

// The list form's log lines: heading, the count and one line per batch.
// Lines name the storage's step as "storage::operation"; nothing is formatted while the log is off.
void LogBatches(VexaDriver& driver, const char* storage, const char* operation, const char* countLine,
                const std::vector<_HVEXA*>& batches);
void LogResult(VexaDriver& driver, const char* storage, const char* operation, int code);

// The file's bytes; 1108 without a name, 1100, 1102 or 1200.
int Read(VexaDriver& driver, FileName& file, const char16_t* extension, CBinaryBuffer& bytes);

// A buffer for a file's bytes: the one the last reader gave back when no other thread took it, so
// that reloading many batches does not allocate one each time.
struct ReadBufferReturn {
  void operator()(CBinaryBuffer* buffer) const;
};
using ReadBuffer = std::unique_ptr<CBinaryBuffer, ReadBufferReturn>;
ReadBuffer TakeReadBuffer();

// Writes the bytes under the name (taken from the first batch's number when empty). The bytes go
// to a fresh file beside the target that then replaces it, so a failed write leaves the file that
// was there. Text mode writes every "\n" as CR LF.
int Write(VexaDriver& driver, FileName& file, const char16_t* extension, const std::vector<_HVEXA*>& batches,
          const CBinaryBuffer& bytes, bool textMode);

// Deletes the file, or moves it into the delete folder while trash mode is off.
int Delete(VexaDriver& driver, FileName& file, const char16_t* extension,
           const std::vector<_HVEXA*>& batches);

// Delete with the log lines of the storage class `storage`.
int LoggedDelete(VexaDriver& driver, FileName& file, const char* storage, const char16_t* extension,
                 const std::vector<_HVEXA*>& batches);

// Read and Write of the two readable dumps, which differ only in name, extension and form: `parse`
// makes batches of the file's bytes, `dump` the bytes of the batches (a CError from it is the result).
int ReadDump(VexaDriver& driver, FileName& file, const char* storage, const char16_t* extension,
             std::vector<_HVEXA*>& batches, const std::function<int(const CBinaryBuffer&)>& parse);
int WriteDump(VexaDriver& driver, FileName& file, const char* storage, const char16_t* extension,
              const std::vector<_HVEXA*>& batches, const std::function<int(CBinaryBuffer&)>& dump);

// Raises 0 for an empty list, 10031 for a handle that is no registered batch and 10069 for batches
// of different versions; the version of the batches otherwise.
VexaVersion CheckBatches(VexaDriver& driver, const std::vector<_HVEXA*>& batches);

// The readable dump of the batches; the code of the first attribute that cannot be read as text.
int Dump(VexaDriver& driver, const std::vector<_HVEXA*>& batches, CBinaryBuffer& buffer, bool xml);

// Appends one record's attribute lines at the indent (in units of four blanks).
int AttributeLines(VexaDriver& driver, const _HVEXA* record, CBinaryBuffer& buffer, int indent, bool xml);

// '<', '>', '&' and both quotes as references; control characters XML cannot carry as '?'.
std::string XmlEscape(const std::string& text);

}  // namespace storagefiles
}  // namespace qel
