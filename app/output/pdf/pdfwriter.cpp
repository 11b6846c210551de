/*
 * Writes a PDF front to back into one output stream. ReserveNumber hands out object numbers, so an
 * object can be referred to before it is written, and the write methods note each object's byte
 * offset in m_positions, whose index is the object number. Finish turns those offsets into the
 * cross-reference table, so it has to come after the last object. Failures do not stop the
 * writing: the first one stays in m_error and Finish answers it.
 */
#include "output/pdf/pdfwriter.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <locale>

#include "core/utilities.h"
#include "win32/codepage.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace pdf {
namespace {

std::string PdfWriterOsPath(const std::string& utf8) { return win32::ToOsPath(win32::Utf8ToUtf16(utf8)); }

HRESULT PdfWriterErrnoResult(int err, const std::string& osPath = std::string()) {
  // errno can still be 0 after a stream has failed; EIO stands in then, because a result built
  // from 0 would read as success.
  win32::SetLastErrorFromErrno(err ? err : EIO, osPath.empty() ? nullptr : osPath.c_str());
  return HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace

Writer::Writer(const std::string& fileName, double version) : m_fileName(fileName), m_version(version) {
  // Slot 0 belongs to the free-list head, so the first reserved number is 1.
  m_positions.push_back(0);
  const std::string os = PdfWriterOsPath(fileName);
  errno = 0;
  m_out.open(os, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!m_out) {
    RecordError(PdfWriterErrnoResult(errno, os));
    return;
  }
  m_created = true;
  // Numbers in the file never follow the user's locale.
  m_out.imbue(std::locale::classic());
  // One fixed decimal: a version of 1.4 prints as 1.4 and 2 as 2.0.
  m_out.setf(std::ios::fixed, std::ios::floatfield);
  m_out.setf(std::ios::showpoint);
  m_out.precision(1);
  m_out << "%PDF-" << m_version << "\r\n%\x7F\x80\x81\x82\r\n\r\n";
  CheckOutput();
}

Writer::~Writer() {
  if (!m_finished) {
    try {
      Finish();
    } catch (...) {
    }
  }
}

void Writer::RecordError(HRESULT hr) {
  if (SUCCEEDED(m_error)) m_error = hr;
}

void Writer::CheckOutput() {
  if (!m_out) RecordError(PdfWriterErrnoResult(errno));
}

ObjectRef Writer::ReserveNumber() {
  m_positions.push_back(0);
  return ObjectRef(uint32_t(m_positions.size() - 1));
}

ObjectRef Writer::WriteObject(ObjectRef number, const Object& object) {
  const std::streamoff at = m_out.tellp();
  m_out << number.number << " 0 obj\r\n";
  object.Write(m_out, 1);
  m_out << "\r\nendobj\r\n\r\n";
  CheckOutput();
  if (number.number < m_positions.size()) m_positions[number.number] = at;
  return number;
}

ObjectRef Writer::AddObject(const Object& object) { return WriteObject(ReserveNumber(), object); }

ObjectRef Writer::WriteStream(ObjectRef number, Dictionary dictionary, const StreamObject& stream) {
  const int64_t length = stream.GetLength();
  ObjectRef lengthNumber;
  // A length of -1 means it is unknown until the data is written. Length then refers to a second
  // object: stream 7 gets "8 0 R", and object 8, written after it, holds the counted bytes.
  if (length == -1) {
    lengthNumber = ReserveNumber();
    dictionary["Length"] = lengthNumber;
  } else {
    if (length > std::numeric_limits<int32_t>::max()) RecordError(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    dictionary["Length"] = int32_t(length);
  }
  if (stream.IsCompressed()) dictionary["Filter"] = Name("FlateDecode");

  const std::streamoff at = m_out.tellp();
  m_out << number.number << " 0 obj\r\n";
  dictionary.Write(m_out, 1);
  m_out << "\r\nstream\r\n";
  const std::streamoff start = m_out.tellp();
  if (!stream.WriteData(m_out)) RecordError(STG_E_READFAULT);
  CheckOutput();
  const int64_t count = m_out ? int64_t(m_out.tellp() - start) : 0;
  // This line break comes after count was taken, so it is not part of Length.
  if (count != 0) m_out << "\r\n";
  m_out << "endstream\r\nendobj\r\n\r\n";
  CheckOutput();
  if (lengthNumber) {
    if (count > std::numeric_limits<int32_t>::max()) RecordError(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    WriteObject(lengthNumber, Object(int32_t(count)));
  }
  if (number.number < m_positions.size()) m_positions[number.number] = at;
  return number;
}

HRESULT Writer::Finish() {
  if (m_finished) return m_error;
  // Without pages the tree still needs a number of its own: 0 is the free-list head.
  if (!m_pageTree) m_pageTree = ReserveNumber();
  Dictionary tree("Pages");
  std::vector<Object> kids;
  kids.reserve(m_pages.size());
  for (ObjectRef page : m_pages) kids.emplace_back(page);
  tree["Kids"] = std::move(kids);
  tree["Count"] = int32_t(m_pages.size());
  WriteObject(m_pageTree, tree);

  Dictionary catalog("Catalog");
  catalog["Pages"] = m_pageTree;
  const ObjectRef root = AddObject(catalog);

  m_out << "\r\n";
  const std::streamoff xref = m_out.tellp();
  m_out << "xref\r\n0 " << m_positions.size() << "\r\n";
  // Each entry has to be exactly 20 bytes, because readers seek straight to entry n: 10 digits, a
  // space, 5 digits, a space, the letter, CR and LF.
  for (size_t i = 0; i < m_positions.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld %05d %c\r\n", static_cast<long long>(m_positions[i]),
                  i == 0 ? 65535 : 0, i == 0 ? 'f' : 'n');
    m_out << line;
  }

  std::vector<uint8_t> id(16);
  GetRandomBytes(id.data(), id.size());
  Dictionary trailer;
  trailer["Size"] = int32_t(m_positions.size());
  trailer["Root"] = root;
  trailer["ID"] = std::vector<Object>{Object(id), Object(id)};
  m_out << "trailer\r\n";
  trailer.Write(m_out, 1);
  m_out << "\r\nstartxref\r\n" << xref << "\r\n%%EOF";
  m_out.flush();
  CheckOutput();

  m_finished = true;
  if (m_out.is_open()) {
    m_out.close();
    CheckOutput();
  }
  return m_error;
}

void Writer::Abort() {
  // Keeps the destructor from finishing an abandoned document.
  m_finished = true;
  if (m_out.is_open()) m_out.close();
  // m_created stays set after Finish, so a finished document can be deleted too. Clearing it makes
  // a second call leave the path alone.
  if (m_created) {
    std::remove(PdfWriterOsPath(m_fileName).c_str());
    m_created = false;
  }
}

}  // namespace pdf
