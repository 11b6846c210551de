/*
 * Writes a print job as a text file of tagged lines and hands out the image paths named in it.
 * StartJob fixes the job's name, opens the temporary file and writes the order's head; NewPage
 * then appends one numbered block per page, and EndJob gives both file paths and the image list to
 * FinishJobOutput. The calls share the open writer, the image prefix and the page counter, so
 * NewPage depends on a StartJob that succeeded.
 */
#include "sorrin/sorrin.h"

#include <cstdio>

#include "com/typeinfo.h"
#include "framework/jobtools.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/misc.h"
#include "win32/resources.h"

using namespace pixdrop;

// The settings dialog lists these texts in this order and falls back to the first entry for a
// stored text it doesn't find, so "Any" has to stay first in both arrays. The chosen text itself,
// not its index, goes into the job file.
const char* const kSorrinMaterials[12] = {"Any",   "Clear",    "Flex",      "Glossy",  "Luster", "Matte",
                                          "Trans", "Metallic", "Day/Night", "Special", "Pearl",  "B&W"};
const char* const kSorrinManufacturers[9] = {"Any",    "Kormac",  "Fuji",    "Ilford",    "Kodak",
                                             "Konica", "Tetenal", "Generic", "Mitsubishi"};

namespace {

ResourceTableRegistrar g_strings(0x0409, {{IDS_DRIVER_NAME, u"Sorrin"},
                                          {IDS_CATEGORY_DESCRIPTION, u"Velmora Bitmap Printers"}});
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Sorrin, u"Sorrin");
const pixdrop::DriverTypeLibrary g_typeLibrary(kTypeLibrary);

std::string ComputerNameText() {
  // GetComputerNameW replaces size with the length without the terminator, so the view covers just
  // the name. On failure the text is empty and the job name gets two underscores in a row, as in
  // "Smith__0042".
  char16_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return win32::Utf16ToMultiByte(std::u16string_view(name, size), CP_ACP);
}

// A tag's text: without control characters (a line of its own) and without "<", which would
// close the tag early.
std::string TagText(const std::string& text) {
  std::string out;
  for (char c : DeviceText(text))
    if (c != '<') out += c;
  return out;
}

// Inserts the text as it is. The document, customer, material and manufacturer texts therefore
// pass through TagText first.
std::string Tagged(const char* tag, const std::string& text) {
  return std::string("<") + tag + ">" + text + "</" + tag + ">";
}

std::string Number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

const DriverIdentity& CSorrin::Identity() {
  static const DriverIdentity identity = {CLSID_Sorrin, LIBID_Sorrin, u"Velmora.Pixdrop.Sorrin", u"Sorrin"};
  return identity;
}

STDMETHODIMP CSorrin::get_FileFormat(_FILE_FORMAT* p_ff) { return JpegOrTiffFileFormat(m_settings, p_ff); }

STDMETHODIMP CSorrin::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IPixdrop || riid == IID_IPixdropSettings ? S_OK : S_FALSE;
}

STDMETHODIMP CSorrin::StartJob(BSTR, BSTR document) {
  const SorrinSettings& s = m_settings;
  const std::string computer = ComputerNameText();
  // The random number keeps jobs for the same document apart; it is padded to four digits, so 42
  // becomes "_0042".
  SeedJobRandom();
  const int number = NextRandom4();
  const std::string documentName = Narrow(document);
  char digits[16];
  std::snprintf(digits, sizeof digits, "_%04d", number);
  // The document name names the job file and every image: it must not steer where they go.
  const std::string jobName = PathSafeName(documentName) + "_" + computer + digits;
  // Both paths lie in the same folder and differ only in the extension, so the finished file needs
  // no move between folders.
  const std::string finalPath = AppendPathSeparator(s.pathBatch) + jobName + ".hof";
  const std::string tempPath = AppendPathSeparator(s.pathBatch) + jobName + ".~hof";
  // CREATE_NEW fails if the name exists, so another job's unfinished file is not overwritten. The
  // members are set only after this succeeds.
  HANDLE file = CreateOutputFile(tempPath, CREATE_NEW, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  m_jobName = jobName;
  m_finalPath = finalPath;
  m_tempPath = tempPath;
  m_imagePrefix = jobName + "_";
  m_file.Attach(file);
  m_file.WriteLine(Tagged("OrderID", TagText(documentName)));
  if (!s.customer.empty()) m_file.WriteLine(Tagged("Customer", TagText(s.customer)));
  m_file.WriteLine(Tagged("SubmitOnHold", s.submitOnHold ? "1" : "0"));
  m_file.WriteLine(Tagged("PrintJobs", s.printJobs ? "1" : "0"));
  m_file.WriteLineEnds();
  m_pages = 0;
  if (FAILED(m_file.Status())) return ClearErrorInfo(m_file.Status());
  return S_OK;
}

STDMETHODIMP CSorrin::NewPage(BSTR, BSTR, BSTR, float width, float height, int copies, BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  const SorrinSettings& s = m_settings;
  char element[32];
  // Numbering starts at 0 in each job, and the element name serves as both tag and file name: the
  // first page is "Print 0" and its image ends in "_Print 0.jpg".
  std::snprintf(element, sizeof element, "Print %d", m_pages++);
  const std::string imagePath =
      AppendPathSeparator(s.pathImages) + m_imagePrefix + element + (s.imageFormat == 1 ? ".tif" : ".jpg");
  CFileWriter& w = m_file;
  w.WriteLine(std::string("<") + element + ">");
  w.WriteLine("\t" + Tagged("ImagePath", imagePath));
  w.WriteLine("\t" + Tagged("Units", "0"));
  w.WriteLine("\t" + Tagged("Width", Number("%g", width)));
  w.WriteLine("\t" + Tagged("Height", Number("%g", height)));
  w.WriteLine("\t" + Tagged("DeleteAfterPrinting", "1"));
  w.WriteLine("\t" + Tagged("Copies", DecimalText(copies)));
  w.WriteLine("\t" + Tagged("Profiling", DecimalText(s.profiling)));
  w.WriteLine("\t" + Tagged("Material", TagText(s.material)));
  w.WriteLine("\t" + Tagged("Manufacturer", TagText(s.manufacturer)));
  w.WriteLine(std::string("</") + element + ">");
  w.WriteLineEnds();
  // The lines above are not checked one by one; the status is read once after the block. The image
  // path is handed out only if the block was written.
  if (FAILED(w.Status())) return ClearErrorInfo(w.Status());
  return HandOutImage(imagePath, m_images, p_filename);
}

STDMETHODIMP CSorrin::EndJob(VARIANT_BOOL success) {
  return FinishJobOutput(success, m_file, m_tempPath, m_finalPath, m_images);
}
