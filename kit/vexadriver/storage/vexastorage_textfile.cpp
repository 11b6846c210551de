/*
 * Keeps batches in a file as a readable text dump. The name, its completion flag and the extension
 * travel through WithName into the shared ReadDump, WriteDump and LoggedDelete, which do the file
 * work and log the steps. Only the conversion is supplied from here, as a callback that the dump
 * helpers run. What a helper makes of the name is stored back in the object, so later calls go on
 * with it.
 */
#include "vexadriver/storage/vexastorage_textfile.h"

#include "trelby/binarybuffer.h"
#include "trelby/logif.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/storage/storagefiles.h"

namespace qel {

namespace sf = storagefiles;

namespace {

constexpr char16_t kTextFileExtension[] = u".txt";
// Log lines start with this class name, as in "VexaStorage_TextFile::Read"; it is not a name on
// disk.
constexpr const char* kTextFileName = "VexaStorage_TextFile";

}  // namespace

// Leaves the name empty and completion on, so a first write takes the name from the batch number.
VexaStorage_TextFile::VexaStorage_TextFile() = default;

VexaStorage_TextFile::VexaStorage_TextFile(const char16_t* fileName, bool completeName)
    : m_fileName(fileName ? fileName : u""), m_completeName(completeName) {}

VexaStorage_TextFile::VexaStorage_TextFile(const VexaStorage_TextFile& other) = default;
VexaStorage_TextFile& VexaStorage_TextFile::operator=(const VexaStorage_TextFile& other) = default;
VexaStorage_TextFile::~VexaStorage_TextFile() = default;

VexaStorageIF* VexaStorage_TextFile::Clone() const { return new VexaStorage_TextFile(*this); }

void VexaStorage_TextFile::_HandleFilename(VexaDriver& driver) {
  sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    sf::Complete(driver, file, kTextFileExtension);
    return 0;
  });
}

// The caller's handle is overwritten even on failure: it becomes null whenever the list form
// yields no batch.
int VexaStorage_TextFile::Read(VexaDriver& driver, _HVEXA*& batch) {
  std::vector<_HVEXA*> batches;
  const int code = Read(driver, batches);
  batch = batches.empty() ? nullptr : batches.front();
  return code;
}

// The helper and the callback share the caller's vector by reference. That is sound because
// WithName runs the step before it returns, so no reference outlives the call.
int VexaStorage_TextFile::Read(VexaDriver& driver, std::vector<_HVEXA*>& batches) {
  return sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    return sf::ReadDump(driver, file, kTextFileName, kTextFileExtension, batches,
                        [&](const CBinaryBuffer& bytes) { return _Text2Vexa(driver, batches, bytes); });
  });
}

// A null handle becomes a list of one null entry, not an empty list, and is treated by the list
// form as such.
int VexaStorage_TextFile::Write(VexaDriver& driver, _HVEXA* const batch) {
  return Write(driver, std::vector<_HVEXA*>{batch});
}

int VexaStorage_TextFile::Write(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  return sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    return sf::WriteDump(driver, file, kTextFileName, kTextFileExtension, batches,
                         [&](CBinaryBuffer& buffer) { return _Vexa2Text(driver, batches, buffer); });
  });
}

int VexaStorage_TextFile::Delete(VexaDriver& driver, _HVEXA* const batch) {
  return Delete(driver, std::vector<_HVEXA*>{batch});
}

int VexaStorage_TextFile::Delete(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  // Puts an empty line ahead of the delete's own log lines; the binary storage does not do this.
  if (driver.GetLogger().IsActive()) driver.GetLogger().Add(u"");
  return sf::WithName(m_fileName, m_completeName, m_completed, [&](sf::FileName& file) {
    return sf::LoggedDelete(driver, file, kTextFileName, kTextFileExtension, batches);
  });
}

// The last argument selects plain text instead of XML. A code other than 0 names the first
// attribute that could not be turned into text.
int VexaStorage_TextFile::_Vexa2Text(VexaDriver& driver, const std::vector<_HVEXA*>& batches,
                                     CBinaryBuffer& buffer) {
  return sf::Dump(driver, batches, buffer, false);
}

int VexaStorage_TextFile::_Text2Vexa(VexaDriver&, std::vector<_HVEXA*>&, const CBinaryBuffer&) { return 0; }

int VexaStorage_TextFile::_collectAttiesOfLevel(VexaDriver& driver, const _HVEXA* record,
                                                CBinaryBuffer& buffer, int indent) {
  return sf::AttributeLines(driver, record, buffer, indent, false);
}

}  // namespace qel
