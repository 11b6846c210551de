/*
 * Describes each print job in a text order file and hands the caller a path for every page image.
 * StartJob picks the order name, creates the file under its temporary name and resets the page
 * count; NewPage appends one block of lines per page, and EndJob passes the writer, both paths and
 * the image list on to be finished. The calls must come in that order, because NewPage depends on
 * the open writer and the image prefix left by StartJob.
 */
#include "posk/posk.h"

#include <cstdio>

#include "com/typeinfo.h"
#include "framework/jobtools.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/resources.h"

using namespace pixdrop;

namespace {

DriverStringTable g_strings(u"Fuji Posk / Pic Pro 2");
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Posk, u"Posk");
const DriverTypeLibrary g_typeLibrary(kTypeLibrary);

}  // namespace

const DriverIdentity& CPosk::Identity() {
  static const DriverIdentity identity = {CLSID_Posk, LIBID_Posk, u"Velmora.Pixdrop.Posk", u"Posk"};
  return identity;
}

STDMETHODIMP CPosk::StartJob(BSTR, BSTR document) {
  const PoskSettings& s = m_settings;
  SeedJobRandom();
  char digits[16];
  // Pads the number to four digits: 42 becomes "_0042".
  std::snprintf(digits, sizeof digits, "_%04d", NextRandom4());
  // The order name names the order file and every image: the document name must not steer them.
  m_orderName = PathSafeName(Narrow(document).substr(0, 9)) + digits;
  m_orderPath = AppendPathSeparator(s.pathBatch) + m_orderName + ".TXT";
  m_tempOrderPath = AppendPathSeparator(s.pathBatch) + m_orderName + ".~TXT";
  // CREATE_NEW fails if the temporary file already exists, so two jobs never write into the same
  // order. There is no second draw: the job then fails with that error.
  HANDLE file = CreateOutputFile(m_tempOrderPath, CREATE_NEW, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) {
    // EndJob must not be left with the name of a file this job did not create.
    m_tempOrderPath.clear();
    return LastErrorResult();
  }
  m_order.Attach(file);
  m_imagePrefix = m_orderName + "_";
  if (s.surfaceEnabled && !s.surface.empty()) m_order.WriteLine("Surface=" + DeviceText(s.surface));
  m_pages = 0;
  if (FAILED(m_order.Status())) return ClearErrorInfo(m_order.Status());
  return S_OK;
}

STDMETHODIMP CPosk::NewPage(BSTR, BSTR, BSTR backprint, float, float, int copies, BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  // StartJob sets the count to 0, so the first page is number 1 in its image name.
  const int page = ++m_pages;
  const std::string imagePath = AppendPathSeparator(m_settings.pathImages) + m_imagePrefix +
                                DecimalText(page) + ImageExtension(m_settings.imageFormat);
  const auto [line1, line2] = SplitBackprint(DeviceText(Narrow(backprint)));
  m_order.WriteLine("Qty=" + DecimalText(copies));
  m_order.WriteLine("Size=" + DeviceText(m_currentPaper));
  // An empty backprint line gets no entry at all, not an entry without a value.
  if (!line1.empty()) m_order.WriteLine("Backprint=" + line1);
  if (!line2.empty()) m_order.WriteLine("Backprint2=" + line2);
  m_order.WriteLine("Filepath=" + imagePath);
  if (FAILED(m_order.Status())) return ClearErrorInfo(m_order.Status());
  return HandOutImage(imagePath, m_images, p_filename);
}

STDMETHODIMP CPosk::EndJob(VARIANT_BOOL success) {
  return FinishJobOutput(success, m_order, m_tempOrderPath, m_orderPath, m_images);
}
