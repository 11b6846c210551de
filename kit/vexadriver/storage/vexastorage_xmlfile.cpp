#include "vexadriver/storage/vexastorage_xmlfile.h"

#include "trelby/binarybuffer.h"
#include "trelby/error.h"
#include "trelby/logif.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/storage/storagefiles.h"

namespace qel {

namespace sf = storagefiles;

namespace {

constexpr char16_t kExtension[] = u".xml";
constexpr const char* kName = "VexaStorage_XmlFile";

// Runs a storage step on the storage's name and keeps what the step made of it.
template <class Step>
int WithName(std::u16string& name, bool completeName, bool& completed, Step step) {
  sf::FileName file{name, completeName, completed};
  const int code = step(file);
  name = file.name;
  completed = file.completed;
  return code;
}

}  // namespace

VexaStorage_XmlFile::VexaStorage_XmlFile() = default;

VexaStorage_XmlFile::VexaStorage_XmlFile(const char16_t* fileName, bool completeName)
    : m_fileName(fileName ? fileName : u""), m_completeName(completeName) {}

VexaStorage_XmlFile::VexaStorage_XmlFile(const VexaStorage_XmlFile& other) = default;
VexaStorage_XmlFile& VexaStorage_XmlFile::operator=(const VexaStorage_XmlFile& other) = default;
VexaStorage_XmlFile::~VexaStorage_XmlFile() = default;

VexaStorageIF* VexaStorage_XmlFile::Clone() const { return new VexaStorage_XmlFile(*this); }

void VexaStorage_XmlFile::_HandleFilename(VexaDriver& driver) {
  WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    sf::Complete(driver, file, kExtension);
    return 0;
  });
}

int VexaStorage_XmlFile::Read(VexaDriver& driver, _HVEXA*& batch) {
  std::vector<_HVEXA*> batches;
  const int code = Read(driver, batches);
  batch = batches.empty() ? nullptr : batches.front();
  return code;
}

int VexaStorage_XmlFile::Read(VexaDriver& driver, std::vector<_HVEXA*>& batches) {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) log.Add(u"");
  if (log.IsActive()) log.Add(std::string(kName) + "::Read:");
  batches.clear();
  CBinaryBuffer bytes;
  int code = WithName(m_fileName, m_completeName, m_completed,
                      [&](sf::FileName& file) { return sf::Read(driver, file, kExtension, bytes); });
  if (code == 0) code = _Xml2Vexa(driver, batches, bytes);
  sf::LogResult(driver, std::string(kName) + "::Read", code);
  return code;
}

int VexaStorage_XmlFile::Write(VexaDriver& driver, _HVEXA* const batch) {
  return Write(driver, std::vector<_HVEXA*>{batch});
}

int VexaStorage_XmlFile::Write(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  if (driver.GetLogger().IsActive()) driver.GetLogger().Add(u"");
  sf::LogBatches(driver, std::string(kName) + "::Write:", "\tNumber of Batches to write: ", batches);
  CBinaryBuffer buffer;
  buffer.SetCapacity(4096, false);
  int code = 0;
  try {
    code = _Vexa2Xml(driver, batches, buffer);
  } catch (const CError& e) {
    // An empty list is no failure and writes nothing.
    sf::LogResult(driver, std::string(kName) + "::Write", e.GetErrorCode());
    return e.GetErrorCode();
  }
  if (code == 0)
    code = WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
      return sf::Write(driver, file, kExtension, batches, buffer, true);
    });
  sf::LogResult(driver, std::string(kName) + "::Write", code);
  return code;
}

int VexaStorage_XmlFile::Delete(VexaDriver& driver, _HVEXA* const batch) {
  return Delete(driver, std::vector<_HVEXA*>{batch});
}

int VexaStorage_XmlFile::Delete(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  if (driver.GetLogger().IsActive()) driver.GetLogger().Add(u"");
  sf::LogBatches(driver, std::string(kName) + "::Delete:", "\tNumber of Batches to delete: ", batches);
  const int code = WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    return sf::Delete(driver, file, kExtension, batches);
  });
  sf::LogResult(driver, std::string(kName) + "::Delete", code);
  return code;
}

int VexaStorage_XmlFile::_Vexa2Xml(VexaDriver& driver, const std::vector<_HVEXA*>& batches,
                                   CBinaryBuffer& buffer) {
  return sf::Dump(driver, batches, buffer, true);
}

int VexaStorage_XmlFile::_Xml2Vexa(VexaDriver&, std::vector<_HVEXA*>&, const CBinaryBuffer&) { return 0; }

int VexaStorage_XmlFile::_collectAttiesOfLevel(VexaDriver& driver, const _HVEXA* record,
                                               CBinaryBuffer& buffer, int indent) {
  return sf::AttributeLines(driver, record, buffer, indent, true);
}

}  // namespace qel
