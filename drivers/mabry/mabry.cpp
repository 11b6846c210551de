/*
 * Writes a print job as an order folder with a command file and numbered images. StartJob creates
 * the folder under a ".n" name and opens the command file, get_PageOrientation picks a roll and
 * leaves its width in m_chosenWidth, NewPage writes a frame section with that width, and EndJob
 * commits the folder as ".r" or discards the output. The roll must be chosen before the page it is
 * for, since NewPage takes the paper width from that member alone. Page sizes arrive in inches,
 * while roll widths and the command file use millimetres.
 */
#include "mabry/mabry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "com/typeinfo.h"
#include "framework/jobtools.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/misc.h"
#include "win32/resources.h"
#include "win32/wintime.h"

using namespace pixdrop;

namespace {

constexpr UINT IDS_NO_PAPER_WIDTH = 203;

ResourceTableRegistrar g_strings(0x0409, {{IDS_DRIVER_NAME, u"Noritsu Hot Folder"},
                                          {IDS_CATEGORY_DESCRIPTION, u"Velmora Bitmap Printers"},
                                          {IDS_NO_PAPER_WIDTH, u"No paper size found for %1\"x%2\""}});
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Mabry, u"Mabry");
const pixdrop::DriverTypeLibrary g_typeLibrary(kTypeLibrary);

std::string FloatText(float value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

std::string ComputerNameText() {
  char16_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // On failure the name is empty and the order folder's name simply ends in "_". On success size
  // holds the length without the terminating zero.
  if (!GetComputerNameW(name, &size)) return {};
  return win32::Utf16ToMultiByte(std::u16string_view(name, size), CP_ACP);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string WritePaperWidths(const PaperWidths& widths) {
  std::string text;
  for (float width : widths.values) {
    if (!text.empty()) text += ' ';
    text += FloatText(width);
  }
  return text;
}

// Stops at the first item that is not wholly a number and keeps those before it; zeros are
// skipped. "152 0 203" gives 152 and 203, while "152 20x 203" gives 152 alone.
PaperWidths ParsePaperWidths(const std::string& text) {
  PaperWidths widths;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    char* end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    if (end == item.c_str() || *end != 0) break;
    if (value != 0) widths.values.push_back(float(value));
  }
  return widths;
}

HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, PaperWidths& value, IErrorLog* log) {
  std::string text;
  const HRESULT hr = pixdrop::ReadTypedProperty(bag, key, text, log);
  // Any result but S_OK leaves the caller's widths as they were.
  if (hr == S_OK) value = ParsePaperWidths(text);
  return hr;
}

HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, const PaperWidths& value) {
  return pixdrop::WriteTypedProperty(bag, key, WritePaperWidths(value));
}

// Packs day of the year, hour, minute, second and tenth into one number that grows through the
// year. Each factor is larger than its field's highest value, so fields cannot run into each
// other. The first tenth of 1 January gives 1 * 25 * 61 * 61 * 11 = 1023275, and the last one of
// day 366 gives 375500310, which fits 32 bits. The year is left out, so numbers recur.
unsigned long MabryJobNumber(const SYSTEMTIME& utc) {
  static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int month = utc.wMonth >= 1 && utc.wMonth <= 12 ? utc.wMonth : 1;
  unsigned long day = kDaysBefore[month - 1] + utc.wDay;
  // The table is for a common year; 1 March of a leap year is 59 + 1 + 1 = day 61.
  if (month > 2 && IsLeapYear(utc.wYear)) ++day;
  return (((day * 25 + utc.wHour) * 61 + utc.wMinute) * 61 + utc.wSecond) * 11 + utc.wMilliseconds / 100;
}

std::string MillimetreText(double mm) {
  std::ostringstream out;
  // The classic locale writes a point and no digit grouping, whatever the program's locale: 8
  // inches become "203.2".
  out.imbue(std::locale::classic());
  out << mm;
  std::string text = out.str();
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text[comma] = '.';
  return text;
}

const DriverIdentity& CMabry::Identity() {
  static const DriverIdentity identity = {CLSID_Mabry, LIBID_Mabry, u"Velmora.Pixdrop.Mabry", u"Mabry"};
  return identity;
}

STDMETHODIMP CMabry::get_FileFormat(_FILE_FORMAT* p_ff) { return JpegOrTiffFileFormat(m_settings, p_ff); }

STDMETHODIMP CMabry::StartJob(BSTR, BSTR document) {
  const MabrySettings& s = m_settings;
  const std::string computer = ComputerNameText();
  SYSTEMTIME now{};
  GetSystemTime(&now);
  char number[32];
  std::snprintf(number, sizeof number, "%lu", MabryJobNumber(now));
  // The document name becomes part of a folder name: it must not name another place.
  const std::string folderName =
      std::string(number) + "_" + PathSafeName(Narrow(document)) + "_" + computer;
  const std::string basePath = AppendPathSeparator(s.path) + folderName;
  const std::string orderFolder = basePath + ".n";
  // Fails if the folder exists already, so two jobs with the same number, document and computer
  // cannot share one.
  if (!CreateDirectoryA(orderFolder.c_str(), nullptr)) return LastErrorResult();
  const std::string commandPath = orderFolder + "\\command.mabry";
  HANDLE file = CreateOutputFile(commandPath, CREATE_NEW, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  // The members change after both the folder and the file exist, so a failed start does not
  // overwrite the paths of the job before.
  m_basePath = basePath;
  m_orderFolder = orderFolder;
  m_commandPath = commandPath;
  m_command.Attach(file);
  m_command.WriteLine("[Order]");
  m_command.WriteLine(std::string("JobID=") + number);
  if (s.paperFitting) m_command.WriteLine("PaperFittingFlag=CROP");
  m_command.WriteLine(std::string("CmsFlag=") + (s.cms ? "ON" : "OFF"));
  m_command.WriteLineEnds();
  m_pages = 0;
  m_chosenWidth = 0;
  // The writes above are not tested one by one; the writer's status is asked once after the last.
  if (FAILED(m_command.Status())) return ClearErrorInfo(m_command.Status());
  return S_OK;
}

// Picks the roll for a page and reports which side goes across it. A 6 x 8 page measures 152.4 x
// 203.2 mm, so a 152 mm roll matches within the 1 mm tolerance and size becomes 6.
STDMETHODIMP CMabry::get_PageOrientation(float dim1, float dim2, _PAPER_ORIENTATION* p_po) {
  if (!p_po) return E_POINTER;
  p_po->runs = psUpDown;
  p_po->rotate180 = 0;
  p_po->rotate90 = 0;
  const std::vector<float>& widths = m_settings.paperWidths.values;
  const double side1 = double(dim1) * 25.4, side2 = double(dim2) * 25.4;
  auto choose = [&](double width, float across) {
    m_chosenWidth = width;
    p_po->size = across;
    return S_OK;
  };
  // The widths are in order of preference: the first that matches either side wins.
  for (float width : widths) {
    if (std::fabs(width - side1) <= 1) return choose(width, dim1);
    if (std::fabs(width - side2) <= 1) return choose(width, dim2);
  }
  // No roll matches a side: the roll that uses the least paper for the page, with the page
  // turned so that its longer fitting side goes across.
  int best = -1;
  float bestAcross = 0;
  double bestUse = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    const double width = widths[i];
    const bool fits1 = side1 <= width + 1, fits2 = side2 <= width + 1;
    if (!fits1 && !fits2) continue;
    // Side 1 goes across if it alone fits or is at least as long as side 2. For a 4 x 6 page both
    // sides fit a 210 mm roll, so 6 goes across and the use is 210 * 101.6 = 21336 square mm; a
    // 254 mm roll would need 25806.4 and loses.
    const bool acrossIs1 = fits1 && (!fits2 || side2 <= side1);
    const double along = acrossIs1 ? side2 : side1;
    const double use = width * along;
    // The strict comparison leaves a tie with the earlier, preferred roll.
    if (best < 0 || use < bestUse) {
      best = int(i);
      bestUse = use;
      bestAcross = acrossIs1 ? dim1 : dim2;
    }
  }
  if (best >= 0) return choose(widths[size_t(best)], bestAcross);
  // Reached when neither side fits any roll, or when no widths are set; the message names the page
  // in inches.
  char first[64], second[64];
  std::snprintf(first, sizeof first, "%g", double(dim1));
  std::snprintf(second, sizeof second, "%g", double(dim2));
  return SetErrorFromResource(E_PIXDROP_NOSIZE, IDS_NO_PAPER_WIDTH, {first, second});
}

STDMETHODIMP CMabry::NewPage(BSTR, BSTR, BSTR backprint, float, float height, int copies, BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  // In these settings 1 stands for TIFF, whereas Kelto's use 1 for JPEG.
  const bool tiff = m_settings.imageFormat == 1;
  char name[32];
  // The counter goes up before it is used, so the first image is "0001" and FrameNum below agrees
  // with it.
  std::snprintf(name, sizeof name, "%.4d%s", ++m_pages, tiff ? ".tif" : ".jpg");
  const std::string imagePath = m_orderFolder + "\\" + name;
  // Control characters would start lines of their own in the command file.
  const auto [line1, line2] = SplitBackprint(DeviceText(Narrow(backprint)), 38);
  CFileWriter& w = m_command;
  w.WriteLine("[Frame]");
  w.WriteLine("FrameNum=" + DecimalText(m_pages));
  w.WriteLine(std::string("FileName=") + name);
  w.WriteLine(std::string("ImageFormat=") + (tiff ? "TIFF" : "JPEG"));
  w.WriteLine("RepeatNum=" + DecimalText(copies));
  w.WriteLine("BackPrint1=" + line1);
  w.WriteLine("BackPrint2=" + line2);
  w.WriteLine("PaperWidth=" + MillimetreText(m_chosenWidth));
  w.WriteLine("PaperLength=" + MillimetreText(double(height) * 25.4));
  w.WriteLine("Surface=" + DecimalText(m_settings.surface));
  w.WriteLineEnds();
  if (FAILED(w.Status())) return ClearErrorInfo(w.Status());
  return HandOutImage(imagePath, m_images, p_filename);
}

STDMETHODIMP CMabry::EndJob(VARIANT_BOOL success) {
  if (success) {
    // The minilab only takes ".r" folders: a failed rename must fail the job, not pass as done.
    std::string folder = m_orderFolder;
    const HRESULT hr = CommitOutput(m_command, folder, m_basePath + ".r");
    // The paths and the image list are still in place on this return, so a following EndJob(FALSE)
    // can discard the output.
    if (FAILED(hr)) return hr;
    // Once the folder is handed over its names are forgotten, so that a later EndJob(FALSE) finds
    // none of this job's files to delete.
    m_images.clear();
    m_commandPath.clear();
    m_orderFolder.clear();
    return S_FALSE;
  }
  DiscardOutput(m_command, m_commandPath);
  DeleteFiles(m_images);
  return S_FALSE;
}
