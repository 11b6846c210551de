/*
 * Turns a print job into a text script of order commands plus the image files those commands name.
 * StartJob fixes the order name and the paths and opens a temporary script, NewPage appends one
 * page's commands and hands out its image path, and EndJob commits the script or discards it with
 * the images. The later two rely on members that StartJob sets, so it has to run first. The paper
 * name written for a page is whatever m_currentPaper holds at that moment, which
 * get_PageOrientation in the base class sets.
 */
#include "fenrow/fenrow.h"

#include <cstdio>

#include "com/typeinfo.h"
#include "framework/jobtools.h"
#include "oleaut/oleauto.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/resources.h"

using namespace pixdrop;

namespace {

DriverStringTable g_strings(u"Kodak Fenrow");
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Fenrow, u"Fenrow");
const DriverTypeLibrary g_typeLibrary(kTypeLibrary);

// Texts between "~" in the script: a "~" or a line break inside one would start a command.
std::string ScriptText(const std::string& text) { return DeviceText(text, true); }

}  // namespace

const DriverIdentity& CFenrow::Identity() {
  static const DriverIdentity identity = {CLSID_Fenrow, LIBID_Fenrow, u"Velmora.Pixdrop.Fenrow", u"Fenrow"};
  return identity;
}

// Takes the result and the last error before DiscardOutput, whose own work could overwrite them,
// and puts the error back for a caller that reads it afterwards.
HRESULT CFenrow::FailJobStart() {
  const HRESULT hr = LastErrorResult();
  const DWORD error = GetLastError();
  DiscardOutput(m_script, m_tempScriptPath);
  SetLastError(error);
  return hr;
}

STDMETHODIMP CFenrow::StartJob(BSTR, BSTR document) {
  const FenrowSettings& s = m_settings;
  const std::string documentName = Narrow(document);
  SeedJobRandom();
  char digits[16];
  // Pads to four digits, so 42 becomes "_0042"; prefix "A-" and document "Album" then give the
  // order name "A-Album_0042".
  std::snprintf(digits, sizeof digits, "_%04d", NextRandom4());
  // The order name becomes part of file names: the document name must not steer them.
  m_orderName = ScriptText(s.orderPrefix + PathSafeName(documentName)) + digits;
  m_scriptPath = AppendPathSeparator(s.pathBatch) + m_orderName + ".TXT";

  char tempFolder[MAX_PATH + 1], tempFile[MAX_PATH + 1];
  if (!GetTempPathA(sizeof tempFolder, tempFolder) || !GetTempFileNameA(tempFolder, "yvo", 0, tempFile))
    return FailJobStart();
  m_tempScriptPath = tempFile;
  // GetTempFileNameA has already created the file because its number argument is 0, so this must
  // be CREATE_ALWAYS; CREATE_NEW would fail.
  HANDLE file = CreateOutputFile(m_tempScriptPath, CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return FailJobStart();
  m_script.Attach(file);

  m_imagesFolder = AppendPathSeparator(s.pathImages);
  if (s.imagesInFolder) m_imagesFolder += m_orderName;
  // The order name goes into either the folder or the file name. For order A_0042, page 1
  // described as Front is A_0042\Front_1 with a folder per job and A_0042_Front_1 without.
  m_imagePrefix = s.imagesInFolder ? std::string() : m_orderName + "_";
  if (!CreateDirectoryPath(m_imagesFolder)) return FailJobStart();

  m_script.WriteLine("include: Cmds;").WriteLineEnds();
  m_script.WriteText("AddOrder(")
      .WriteQuoted(m_orderName)
      .WriteChar(',')
      .WriteQuoted(ScriptText(documentName))
      .WriteLine(");")
      .WriteLineEnds();
  m_pages = 0;
  if (FAILED(m_script.Status())) {
    const HRESULT hr = ClearErrorInfo(m_script.Status());
    DiscardOutput(m_script, m_tempScriptPath);
    return hr;
  }
  return S_OK;
}

STDMETHODIMP CFenrow::NewPage(BSTR description, BSTR, BSTR, float, float, int copies, BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  // Counts from 1 and goes into the file name, so two pages with the same description still get
  // different files.
  const int page = ++m_pages;
  const std::string imageName = m_imagePrefix + ScriptText(SanitizeFileName(Narrow(description))) + "_" +
                                DecimalText(page) + ImageExtension(m_settings.imageFormat);
  const std::string imagePath = AppendPathSeparator(m_imagesFolder) + imageName;
  const std::string number = DecimalText(page);
  m_script.WriteText("AddImage(").WriteQuoted(m_orderName).WriteText(",1,").WriteText(number).WriteChar(',');
  m_script.WriteQuoted(imagePath).WriteLine(");");
  m_script.WriteText("CreateOrderItemAndJob(").WriteQuoted(m_orderName).WriteChar(',').WriteText(number);
  m_script.WriteChar(',')
      .WriteText(number)
      .WriteChar(',')
      .WriteQuoted(ScriptText(m_currentPaper))
      .WriteChar(',');
  m_script.WriteText(DecimalText(copies)).WriteText(",Image,").WriteQuoted(imagePath).WriteLine(");");
  if (FAILED(m_script.Status())) return ClearErrorInfo(m_script.Status());
  return HandOutImage(imagePath, m_images, p_filename);
}

STDMETHODIMP CFenrow::EndJob(VARIANT_BOOL success) {
  if (success) {
    if (m_settings.runOrder) {
      m_script.WriteLineEnds();
      m_script.WriteText("RunJobsForOrder(").WriteQuoted(m_orderName).WriteLine(");").WriteLineEnds();
    }
    // A failed commit returns before m_images is cleared, so the list is still there for a later
    // EndJob that reports failure.
    const HRESULT hr = CommitOutput(m_script, m_tempScriptPath, m_scriptPath);
    if (FAILED(hr)) return hr;
    // The order is the device's now; nothing of it is ours to clean up.
    m_images.clear();
    return S_FALSE;
  }
  DiscardOutput(m_script, m_tempScriptPath);
  DeleteFiles(m_images);
  // RemoveDirectoryA removes only empty folders, so the images have to go first. Without the
  // per-job option this path is the shared image folder and must stay.
  if (m_settings.imagesInFolder && !m_imagesFolder.empty()) RemoveDirectoryA(m_imagesFolder.c_str());
  return S_FALSE;
}

bool CFenrow::PaperFallback() {
  if (m_settings.defaultLayout.empty()) return false;
  m_currentPaper = m_settings.defaultLayout;
  return true;
}
