/*
 * Writes a print job as a folder of images with a text file describing them. StartJob creates the
 * folder and opens the condition file, NewPage hands out an image path and remembers a record for
 * it, and EndJob either writes the records out and completes the folder or removes what was made.
 * The calls share the folder path, the open writer, the page counter and the lists, so they must
 * come in that order.
 */
#include "wemble/wemble.h"

#include <cstdio>

#include "com/typeinfo.h"
#include "framework/jobtools.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/resources.h"

using namespace pixdrop;

namespace {

DriverStringTable g_strings(u"Fuji Wemble");
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Wemble, u"Wemble");
const DriverTypeLibrary g_typeLibrary(kTypeLibrary);

}  // namespace

const DriverIdentity& CWemble::Identity() {
  static const DriverIdentity identity = {CLSID_Wemble, LIBID_Wemble, u"Velmora.Pixdrop.Wemble", u"Wemble"};
  return identity;
}

STDMETHODIMP CWemble::StartJob(BSTR, BSTR document) {
  const WembleSettings& s = m_settings;
  SeedJobRandom();
  char name[64];
  // Any value but 1 gives the purely numeric name. With the number 42, a document "Holiday 2020"
  // is cut to ten characters, giving "Holiday 200042" if PathSafeName changes nothing.
  if (s.folderFormat == 1) {
    const int digits = NextRandom4();
    // The folder is named after the document: it must not name another place.
    std::snprintf(name, sizeof name, "%s%04d", PathSafeName(Narrow(document).substr(0, 10)).c_str(), digits);
  } else {
    // Drawn in two statements because the evaluation order of function arguments is not fixed. 7
    // and 1234 give "00071234".
    const int first = NextRandom4();
    const int second = NextRandom4();
    std::snprintf(name, sizeof name, "%04d%04d", first, second);
  }
  const std::string folder = AppendPathSeparator(s.path) + name;
  // Fails when the folder exists, so a job never writes into another's folder.
  if (!CreateDirectoryA(folder.c_str(), nullptr)) return LastErrorResult();
  m_jobFolder = folder;
  m_conditionPath = AppendPathSeparator(m_jobFolder) + "condition.txt";
  HANDLE file = CreateOutputFile(m_conditionPath, CREATE_NEW, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) {
    // CREATE_NEW made no file, so EndJob must have no path to discard.
    m_conditionPath.clear();
    return LastErrorResult();
  }
  m_condition.Attach(file);
  m_condition.WriteLine("[OutDevice]");
  m_condition.WriteLine("DeviceName=" + DeviceText(s.deviceName));
  m_pages = 0;
  if (FAILED(m_condition.Status())) return ClearErrorInfo(m_condition.Status());
  return S_OK;
}

STDMETHODIMP CWemble::NewPage(BSTR, BSTR, BSTR backprint, float, float, int copies, BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  // Counted up first, so the images are numbered from 1.
  const int page = ++m_pages;
  const std::string fileName = DecimalText(page) + ImageExtension(m_settings.imageFormat);
  const std::string imagePath = AppendPathSeparator(m_jobFolder) + fileName;
  const auto [line1, line2] = SplitBackprint(DeviceText(Narrow(backprint)));
  const HRESULT hr = HandOutImage(imagePath, m_images, p_filename);
  // Only a page whose path was handed out gets a record and thus a section in the condition file.
  if (hr == S_OK)
    m_records.push_back(ImageRecord{fileName, DeviceText(m_currentPaper), copies, line1, line2});
  return hr;
}

STDMETHODIMP CWemble::EndJob(VARIANT_BOOL success) {
  if (success) {
    CFileWriter& w = m_condition;
    w.WriteLine("[ImageList]");
    w.WriteLine("ImageCnt=" + DecimalText(m_pages));
    for (size_t i = 0; i < m_records.size(); ++i)
      w.WriteLine(DecimalText(static_cast<long long>(i + 1)) + "=" + m_records[i].fileName);
    for (const ImageRecord& r : m_records) {
      w.WriteLine("[" + r.fileName + "]");
      w.WriteLine("SizeName=" + r.sizeName);
      w.WriteLine("PrintCnt=" + DecimalText(r.copies));
      w.WriteLine("BackPrint=FREE");
      w.WriteLine("BackPrintLine1=" + r.backprint1);
      w.WriteLine("BackPrintLine2=" + r.backprint2);
      w.WriteLine("Resize=NONE");
      w.WriteLine(std::string("DSC_Chk=") + (m_settings.dscColourSpace ? "TRUE" : "FALSE"));
    }
    w.Close();
    // A truncated condition file must not be completed by an end file.
    if (FAILED(w.Status())) return ClearErrorInfo(w.Status());
    HANDLE end = CreateOutputFile(AppendPathSeparator(m_jobFolder) + "end.txt", CREATE_NEW, GENERIC_WRITE);
    if (end == INVALID_HANDLE_VALUE) return LastErrorResult();
    CloseHandle(end);
    // The files now belong to the device; forgetting them keeps a later call from deleting them.
    m_images.clear();
    m_records.clear();
    m_conditionPath.clear();
    m_jobFolder.clear();
    return S_FALSE;
  }
  DiscardOutput(m_condition, m_conditionPath);
  DeleteFiles(m_images);
  m_records.clear();
  // Comes after the deletions, because RemoveDirectoryA removes only an empty folder.
  if (!m_jobFolder.empty()) RemoveDirectoryA(m_jobFolder.c_str());
  m_jobFolder.clear();
  return S_FALSE;
}
