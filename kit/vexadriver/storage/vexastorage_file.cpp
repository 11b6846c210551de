/*
 * Keeps batches in one file in the driver's binary form. RawCreate and RawWrite convert between
 * handles and bytes, while the storagefiles helpers do the file work and the logging. The file
 * operations pass the stored name through WithName, so a name completed during one call is still
 * there for the next. The single-batch overloads wrap their handle in a list and leave the work to
 * the list overloads.
 */
#include "vexadriver/storage/vexastorage_file.h"

#include "trelby/binarybuffer.h"
#include "trelby/error.h"
#include "trelby/logif.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/storage/storagefiles.h"

namespace qel {

namespace sf = storagefiles;

namespace {

constexpr char16_t kExtension[] = u".b00";
constexpr const char* kName = "VexaStorage_File";

}  // namespace

// Null has to be replaced here, because building a std::u16string from a null pointer is
// undefined.
VexaStorage_File::VexaStorage_File(const char16_t* fileName, bool completeName)
    : m_fileName(fileName ? fileName : u""), m_completeName(completeName) {}

VexaStorage_File::VexaStorage_File(const VexaStorage_File& other) = default;
VexaStorage_File& VexaStorage_File::operator=(const VexaStorage_File& other) = default;
VexaStorage_File::~VexaStorage_File() = default;

// The completed flag is copied along with the name, so the clone does not complete a finished name
// again.
VexaStorageIF* VexaStorage_File::Clone() const { return new VexaStorage_File(*this); }

void VexaStorage_File::_HandleFilename(VexaDriver& driver) {
  sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    sf::Complete(driver, file, kExtension);
    return 0;
  });
}

// The list form takes in the whole file; this form hands out its first batch, or null when the
// list stayed empty.
int VexaStorage_File::Read(VexaDriver& driver, _HVEXA*& batch) {
  std::vector<_HVEXA*> batches;
  const int code = Read(driver, batches);
  batch = batches.empty() ? nullptr : batches.front();
  return code;
}

int VexaStorage_File::Read(VexaDriver& driver, std::vector<_HVEXA*>& batches) {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) log.Add(std::string(kName) + "::Read:");
  batches.clear();
  sf::ReadBuffer bytes = sf::TakeReadBuffer();
  int code = sf::WithName(m_fileName, m_completeName, m_completed,
                          [&](sf::FileName& file) { return sf::Read(driver, file, kExtension, *bytes); });
  if (code == 0) {
    VexaVersion version;
    code = driver.RawCreate(*bytes, version, batches);
    // Runs only after WithName has stored the completed name, so each batch gets a manager that
    // already names its file.
    if (code == 0)
      for (_HVEXA* read : batches) driver.StorageSetManager(read, *this);
  }
  sf::LogResult(driver, kName, "Read", code);
  return code;
}

int VexaStorage_File::Write(VexaDriver& driver, _HVEXA* const batch) {
  return Write(driver, std::vector<_HVEXA*>{batch});
}

// Conversion comes before any file access, so a failing RawWrite leaves the disk untouched. An
// empty list answers 0 and creates no file.
int VexaStorage_File::Write(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  sf::LogBatches(driver, kName, "Write", "\tNumber of Batches to write: ", batches);
  CBinaryBuffer buffer;
  buffer.SetCapacity(4096, false);
  int code = batches.empty() ? 0 : driver.RawWrite(batches, buffer);
  if (code == 0 && !batches.empty())
    code = sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
      // Text mode must stay off: expanding "\n" bytes to CR LF would corrupt binary data.
      return sf::Write(driver, file, kExtension, batches, buffer, false);
    });
  sf::LogResult(driver, kName, "Write", code);
  return code;
}

int VexaStorage_File::Delete(VexaDriver& driver, _HVEXA* const batch) {
  return Delete(driver, std::vector<_HVEXA*>{batch});
}

int VexaStorage_File::Delete(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  return sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    return sf::LoggedDelete(driver, file, kName, kExtension, batches);
  });
}

}  // namespace qel
