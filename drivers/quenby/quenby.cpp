/*
 * Writes a keyed-text spool file per job and hands out the JPEG path for each page, for two
 * printer lines told apart by m_theta. StartJob claims a free four-digit number, opens the
 * temporary spool file and writes the header; NewPage appends one job section per page, and EndJob
 * hands everything over to be finished. StartJob must succeed first, since the later calls use its
 * writer, paths and image prefix. Settings are loaded and saved through overrides that tell
 * Persist which printer line is meant.
 */
#include "quenby/quenby.h"

#include <cstdio>

#include "com/typeinfo.h"
#include "framework/jobtools.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/misc.h"
#include "win32/resources.h"
#include "win32/wintime.h"

using namespace pixdrop;

namespace {

ResourceTableRegistrar g_strings(0x0409, {{IDS_CATEGORY_DESCRIPTION, u"Velmora Bitmap Printers"},
                                          {IDS_QUENBY_NAME, u"Durst Quenby"},
                                          {IDS_THETA_NAME, u"Durst Theta"}});
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Quenby, u"Quenby");
const pixdrop::DriverTypeLibrary g_typeLibrary(kTypeLibrary);

// Every spool name can be taken at some time; this many draws find a free one or give up.
constexpr int kSpoolDraws = 10000;

// A quoted value: without control characters (a line of its own) and without the closing quote.
std::string QuotedText(const std::string& text) {
  // Quotes are dropped, not escaped: 5" print becomes 5 print.
  std::string out;
  for (char c : DeviceText(text))
    if (c != '"') out += c;
  return out;
}

// Makes one pass over the source and never looks again at text it has put in: replacing "//" by
// "/" in "///" still leaves "//". The search text must not be empty, or the position would never
// advance.
std::string ReplaceEvery(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size())
    out.append(text, start, at - start).append(to);
  out.append(text, start, std::string::npos);
  return out;
}

// Adds a half and cuts off, which rounds positive sizes to the nearest millimetre: 8 inches are
// 203.2 and give 203, 8.5 inches are 215.9 and give 216.
int Millimetres(float inches) { return int(double(inches) * 25.4 + 0.5); }

// Mode 0 asks only whether the path exists, not whether it can be read or written.
bool Exists(const std::string& path) { return _access(path.c_str(), 0) == 0; }

}  // namespace

std::string UnixPath(const std::string& path) {
  // "\\server\jobs\a.jpg" becomes "/server/jobs/a.jpg": the leading pair shrinks to one slash. The
  // loop below is needed because one pass can leave new pairs behind; it ends because each pass
  // shortens the text.
  std::string out = ReplaceEvery(ReplaceEvery(path, "\\\\", "/"), "\\", "/");
  while (out.find("//") != std::string::npos) out = ReplaceEvery(out, "//", "/");
  return out;
}

const DriverIdentity& CQuenby::Identity() {
  static const DriverIdentity identity = {CLSID_Quenby, LIBID_Quenby, u"Velmora.Pixdrop.Quenby", u"Quenby"};
  return identity;
}

const DriverIdentity& CTheta::Identity() {
  // Theta has its own class id and program name but shares the type library with Quenby.
  static const DriverIdentity identity = {CLSID_Theta, LIBID_Quenby, u"Velmora.Pixdrop.Theta", u"Quenby"};
  return identity;
}

HRESULT CQuenbyDriver::LoadPropertyBag(IPropertyBag* bag, IErrorLog* log) {
  // Loading into a fresh object starts from the defaults, and a failed load leaves the current
  // settings untouched.
  QuenbySettings fresh;
  PropertyPass pass(bag, log, true);
  fresh.Persist(pass, m_theta, false);
  if (FAILED(pass.Result())) return pass.Result();
  m_settings = fresh;
  return S_OK;
}

HRESULT CQuenbyDriver::SaveSettings(IPropertyBag* bag) {
  // Persist serves both directions and therefore takes its fields as changeable, so saving works
  // on a copy.
  QuenbySettings copy = m_settings;
  PropertyPass pass(bag, nullptr, false);
  copy.Persist(pass, m_theta, true);
  return pass.Result();
}

STDMETHODIMP CQuenbyDriver::get_Description(BSTR* p_description) {
  if (!p_description) return E_POINTER;
  const auto name = LoadStringThreadLocale(m_theta ? IDS_THETA_NAME : IDS_QUENBY_NAME);
  if (!name) return E_FAIL;
  *p_description = SysAllocStringLen(name->data(), UINT(name->size()));
  return *p_description ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CQuenbyDriver::get_FileFormat(_FILE_FORMAT* p_ff) {
  if (!p_ff) return E_POINTER;
  p_ff->type = kFileFormatJpeg;
  // Any resolution other than 400 counts as 200. StartJob makes the same choice for "DPT RES", so
  // the spool file and the images agree.
  p_ff->dpi = m_settings.dpi == 400 ? 400 : 200;
  p_ff->quality = short(m_settings.imageQuality);
  return S_OK;
}

STDMETHODIMP CQuenbyDriver::StartJob(BSTR application, BSTR document) {
  const QuenbySettings& s = m_settings;
  SeedJobRandom();
  HANDLE file = INVALID_HANDLE_VALUE;
  int number = 0;
  std::string finalPath, tempPath;
  // Draws numbers until one is free. The members are set only after the loop, so a failed start
  // keeps the paths of the job before.
  for (int draw = 0; draw < kSpoolDraws && file == INVALID_HANDLE_VALUE; ++draw) {
    number = ms_rand() % 10000;
    char name[32];
    std::snprintf(name, sizeof name, "autospool%04d", number);
    finalPath = AppendPathSeparator(s.pathBatch) + name + ".mrk";
    tempPath = AppendPathSeparator(s.pathBatch) + name + ".~mrk";
    // A name is taken while either form of it exists: a published spool file or one being written.
    if (Exists(finalPath)) {
      // Gives LastErrorResult a fitting error to report if the last draw also ends here.
      SetLastError(ERROR_FILE_EXISTS);
      continue;
    }
    file = CreateOutputFile(tempPath, CREATE_NEW, GENERIC_WRITE);
    // Only a taken name is worth another draw. An error such as a missing folder would come back
    // every time, so it ends the job at once.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return LastErrorResult();
  }
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  m_finalPath = finalPath;
  m_tempPath = tempPath;
  char prefix[16];
  // The images carry the spool file's number: 42 gives "autospool0042.mrk" and image names that
  // begin with "0042_".
  std::snprintf(prefix, sizeof prefix, "%04d_", number);
  m_imagePrefix = prefix;
  m_spool.Attach(file);

  SYSTEMTIME now{};
  GetLocalTime(&now);
  char time[64];
  std::snprintf(time, sizeof time, "%04d.%02d.%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  CFileWriter& w = m_spool;
  w.WriteLine("[HDR]");
  w.WriteLine("GEN REV=V 1.0");
  w.WriteLine(std::string("GEN DTM=\"") + time + "\"");
  w.WriteLine("DPT ORD=\"" + QuotedText(Narrow(application) + " - " + Narrow(document)) + "\"");
  w.WriteLine(std::string("DPT RES=") + (s.dpi == 400 ? "400" : "200"));
  w.WriteLine(std::string("DPT HDR=") + (s.header ? "ON" : "OFF"));
  w.WriteLine(std::string("DPT PLO=") + (s.lengthOffset ? "ON" : "OFF"));
  if (m_theta) w.WriteLine("DPT BAR=OFF");
  m_pages = 0;
  if (FAILED(w.Status())) return ClearErrorInfo(w.Status());
  return S_OK;
}

STDMETHODIMP CQuenbyDriver::NewPage(BSTR description, BSTR, BSTR, float width, float height, int copies,
                                    BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  const QuenbySettings& s = m_settings;
  const std::string imagePath =
      AppendPathSeparator(s.pathImages) + m_imagePrefix + DecimalText(++m_pages) + ".jpg";
  CFileWriter& w = m_spool;
  w.WriteLineEnds();
  w.WriteLine("[JOB]");
  w.WriteLine("PRT PID=\"" + QuotedText(Narrow(description)) + "\"");
  // Only the spool entry is rewritten with slashes; the caller gets the unchanged path, because it
  // is the one used on this PC.
  w.WriteLine("IMG SRC=" + (s.uncPaths ? imagePath : UnixPath(imagePath)));
  w.WriteLine("PRT QTY=" + DecimalText(copies));
  if (m_theta) w.WriteLine(std::string("DPT PAP=") + (s.media == 1 ? "1" : s.media == 2 ? "2" : "A"));
  if (s.lengthWidth != 0) {
    // For a page 4 inches wide and 6 high, setting 1 writes length 102 and width 152; any other
    // non-zero setting swaps them.
    const bool alongX = s.lengthWidth == 1;
    w.WriteLine("DPT LGT=" + DecimalText(Millimetres(alongX ? width : height)));
    w.WriteLine("DPT WDT=" + DecimalText(Millimetres(alongX ? height : width)));
  }
  if (!s.saturation.empty()) w.WriteLine("DPT SAT=" + DeviceText(s.saturation));
  if (!s.contrast.empty()) w.WriteLine("DPT CON=" + DeviceText(s.contrast));
  if (FAILED(w.Status())) return ClearErrorInfo(w.Status());
  return HandOutImage(imagePath, m_images, p_filename);
}

STDMETHODIMP CQuenbyDriver::EndJob(VARIANT_BOOL success) {
  return FinishJobOutput(success, m_spool, m_tempPath, m_finalPath, m_images);
}
