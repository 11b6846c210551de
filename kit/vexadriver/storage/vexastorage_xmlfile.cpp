/*
 * Keeps batches in a file as a readable XML dump. It follows the same path as the text storage:
 * WithName lends the stored name to a shared helper, the helper does the file work and logging,
 * and a callback supplies the conversion. The differences are the extension, the name used in the
 * log and the XML flag given to the dump. The object's own state is just the name and its two
 * completion flags.
 */
#include "vexadriver/storage/vexastorage_xmlfile.h"

#include "trelby/binarybuffer.h"
#include "trelby/logif.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/storage/storagefiles.h"

namespace qel {

namespace sf = storagefiles;

namespace {

// Added only to a name that has no extension, so a caller's own extension is kept.
constexpr char16_t kXmlFileExtension[] = u".xml";
constexpr const char* kXmlFileName = "VexaStorage_XmlFile";

}  // namespace

VexaStorage_XmlFile::VexaStorage_XmlFile() = default;

// The completed flag starts false, so the name is stored as given and completed only when an
// operation first needs it.
VexaStorage_XmlFile::VexaStorage_XmlFile(const char16_t* fileName, bool completeName)
    : m_fileName(fileName ? fileName : u""), m_completeName(completeName) {}

VexaStorage_XmlFile::VexaStorage_XmlFile(const VexaStorage_XmlFile& other) = default;
VexaStorage_XmlFile& VexaStorage_XmlFile::operator=(const VexaStorage_XmlFile& other) = default;
VexaStorage_XmlFile::~VexaStorage_XmlFile() = default;

// The clone has its own copy of the name; completing one object's name later does not change the
// other's.
VexaStorageIF* VexaStorage_XmlFile::Clone() const { return new VexaStorage_XmlFile(*this); }

void VexaStorage_XmlFile::_HandleFilename(VexaDriver& driver) {
  sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    sf::Complete(driver, file, kXmlFileExtension);
    return 0;
  });
}

// Uses a local list, so the caller sees one handle even when the file gives several; the code
// returned is that of the whole read.
int VexaStorage_XmlFile::Read(VexaDriver& driver, _HVEXA*& batch) {
  std::vector<_HVEXA*> batches;
  const int code = Read(driver, batches);
  batch = batches.empty() ? nullptr : batches.front();
  return code;
}

int VexaStorage_XmlFile::Read(VexaDriver& driver, std::vector<_HVEXA*>& batches) {
  return sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    return sf::ReadDump(driver, file, kXmlFileName, kXmlFileExtension, batches,
                        [&](const CBinaryBuffer& bytes) { return _Xml2Vexa(driver, batches, bytes); });
  });
}

int VexaStorage_XmlFile::Write(VexaDriver& driver, _HVEXA* const batch) {
  return Write(driver, std::vector<_HVEXA*>{batch});
}

// The batches are passed twice for two uses: the helper needs them for logging and for naming the
// file, the callback for producing the bytes.
int VexaStorage_XmlFile::Write(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  return sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    return sf::WriteDump(driver, file, kXmlFileName, kXmlFileExtension, batches,
                         [&](CBinaryBuffer& buffer) { return _Vexa2Xml(driver, batches, buffer); });
  });
}

int VexaStorage_XmlFile::Delete(VexaDriver& driver, _HVEXA* const batch) {
  return Delete(driver, std::vector<_HVEXA*>{batch});
}

// The blank log line is written before the name is handled, so it separates this delete from
// earlier entries whatever the outcome.
int VexaStorage_XmlFile::Delete(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  if (driver.GetLogger().IsActive()) driver.GetLogger().Add(u"");
  return sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    return sf::LoggedDelete(driver, file, kXmlFileName, kXmlFileExtension, batches);
  });
}

// True selects the XML form of the shared dump, in which markup characters have to be written as
// references.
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
