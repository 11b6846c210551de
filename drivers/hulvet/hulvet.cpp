/*
 * Turns a print job into a text file of sections that a minilab reads, one section per page.
 * StartJob opens that file and writes its head, NewPage adds a section and hands the host the path
 * for the image, and EndJob passes the file, both its names and the image list on for completion.
 * These calls share the open writer, the page counter and the image prefix, so NewPage relies on a
 * StartJob that succeeded. Print channels are converted to papers and to one line of settings
 * text, and back.
 */
#include "hulvet/hulvet.h"

#include <cstdio>
#include <cstdlib>

#include "com/typeinfo.h"
#include "framework/jobtools.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/misc.h"
#include "win32/resources.h"

using namespace pixdrop;

namespace {

// The framework's paper choice reports its failure with string 205.
ResourceTableRegistrar g_strings(0x0409, {{IDS_DRIVER_NAME, u"Noritsu Hulvet"},
                                          {IDS_CATEGORY_DESCRIPTION, u"Velmora Bitmap Printers"},
                                          {IDS_NO_SIZE_FOUND, u"No channel found for %1\"x%2\""}});
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Hulvet, u"Hulvet");
// Must follow kTypeLibrary: objects in one source file are initialised in the order they are
// defined.
const pixdrop::DriverTypeLibrary g_typeLibrary(kTypeLibrary);

std::string ComputerNameText() {
  char16_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // On entry size counts the terminating zero, on return it does not, so it serves directly as the
  // text length. On failure the order name consists of the digits alone.
  if (!GetComputerNameW(name, &size)) return {};
  return win32::Utf16ToMultiByte(std::u16string_view(name, size), CP_ACP);
}

// Adding 0.5 before the cut rounds sizes from zero up to the nearest millimetre: 3.5 inches are
// 88.9 and give 89, 8 inches are 203.2 and give 203.
int Millimetres(float inches) { return int(double(inches) * 25.4 + 0.5); }

}  // namespace

// Channel 5 gets the name "05", which PaperChannel and CurrentChannel turn back into 5 with atoi.
PaperSize ChannelPaper(const PrintChannel& channel) {
  char name[32];
  std::snprintf(name, sizeof name, "%.2d", channel.channel);
  return PaperSize{name, channel.metric, channel.width, channel.height};
}

PrintChannel PaperChannel(const PaperSize& paper) {
  return PrintChannel{std::atoi(paper.name.c_str()), paper.metric, paper.width, paper.height};
}

// Going through PaperChannel writes the number without its padding: metric channel "05" of 89 by
// 127 becomes "5 1 89 127". An empty list gives empty text.
std::string WriteChannels(const PaperList& channels) {
  std::string text;
  for (const PaperSize& paper : channels) {
    const PrintChannel c = PaperChannel(paper);
    char piece[128];
    std::snprintf(piece, sizeof piece, "%d %d %g %g", c.channel, c.metric ? 1 : 0, double(c.width),
                  double(c.height));
    if (!text.empty()) text += ';';
    text += piece;
  }
  return text;
}

PaperList ParseChannels(const std::string& text) {
  PaperList channels;
  size_t start = 0;
  // Running up to and including the size lets the last piece be read without a ";" behind it.
  // Empty text or a closing ";" yields an empty piece, which fails the count of four and is
  // dropped.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    int channel = 0, metric = 0;
    float width = 0, height = 0;
    if (std::sscanf(piece.c_str(), "%d %d %f %f", &channel, &metric, &width, &height) == 4)
      channels.push_back(ChannelPaper(PrintChannel{channel, metric != 0, width, height}));
    start = end + 1;
  }
  return channels;
}

HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, ChannelList& value, IErrorLog* log) {
  std::string text;
  const HRESULT hr = pixdrop::ReadTypedProperty(bag, key, text, log);
  // Only S_OK replaces the list; with any other result the present channels stay. The assignment
  // reaches the settings record itself, as papers is a reference.
  if (hr == S_OK) value.papers = ParseChannels(text);
  return hr;
}

HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, const ChannelList& value) {
  return pixdrop::WriteTypedProperty(bag, key, WriteChannels(value.papers));
}

const DriverIdentity& CHulvet::Identity() {
  static const DriverIdentity identity = {CLSID_Hulvet, LIBID_Hulvet, u"Velmora.Pixdrop.Hulvet", u"Hulvet"};
  return identity;
}

// Before a paper is chosen the name is empty and atoi gives 0, so NewPage writes "CH=00".
int CHulvet::CurrentChannel() const { return std::atoi(m_currentPaper.c_str()); }

HRESULT CHulvet::SaveSettings(IPropertyBag* bag) {
  HulvetSettings copy = m_settings;
  PropertyPass pass(bag, nullptr, false);
  // Passing true selects the saving order of the values; working on a copy keeps the live settings
  // out of the pass.
  copy.Persist(pass, true);
  return pass.Result();
}

STDMETHODIMP CHulvet::get_FileFormat(_FILE_FORMAT* p_ff) { return JpegOrTiffFileFormat(m_settings, p_ff); }

STDMETHODIMP CHulvet::StartJob(BSTR, BSTR) {
  const HulvetSettings& s = m_settings;
  const std::string computer = ComputerNameText();
  // The seeding has to come before the draw below, which picks the four digits of the order name:
  // computer "LAB1" and 42 give "LAB10042".
  SeedJobRandom();
  char number[16];
  std::snprintf(number, sizeof number, "%04d", ms_rand() % 10000);
  const std::string orderName = computer + number;
  const std::string finalPath = AppendPathSeparator(s.pathBatch) + orderName + ".hulvet";
  const std::string tempPath = AppendPathSeparator(s.pathBatch) + orderName + ".~hulvet";
  // CREATE_NEW fails when the name is taken, so an existing file is not overwritten. The members
  // are set only after this succeeds, so a failed start leaves them as they were.
  HANDLE file = CreateOutputFile(tempPath, CREATE_NEW, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  m_orderName = orderName;
  m_finalPath = finalPath;
  m_tempPath = tempPath;
  m_imagePrefix = orderName + "_";
  m_order.Attach(file);
  m_order.WriteLine("[NETORDER]");
  m_order.WriteLine("PRIORITY=3");
  m_pages = 0;
  m_currentPaper.clear();
  if (FAILED(m_order.Status())) return ClearErrorInfo(m_order.Status());
  return S_OK;
}

STDMETHODIMP CHulvet::NewPage(BSTR, BSTR, BSTR backprint, float width, float height, int copies,
                              BSTR* p_filename) {
  // The result is cleared before any work, so the host gets no stale pointer when a write fails.
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  const HulvetSettings& s = m_settings;
  const int page = ++m_pages;
  // The order name in the prefix keeps jobs apart in a shared image folder: page 1 of "LAB10042"
  // is "LAB10042_1.jpg". The same page number heads the section.
  const std::string imagePath = AppendPathSeparator(s.pathImages) + m_imagePrefix + DecimalText(page) +
                                (s.imageFormat == 1 ? ".tif" : ".jpg");
  // Control characters would start lines of their own in the order file.
  const auto [line1, line2] = SplitBackprint(DeviceText(Narrow(backprint)), 38);
  char text[64];
  CFileWriter& w = m_order;
  w.WriteLine("[ATT" + DecimalText(page) + "]");
  w.WriteLine("FILENAME=" + imagePath);
  std::snprintf(text, sizeof text, "CH=%.2d", CurrentChannel());
  w.WriteLine(text);
  // The host's sizes count as inches here; 8 by 10 gives "PRINTSIZE=203x254mm".
  std::snprintf(text, sizeof text, "PRINTSIZE=%dx%dmm", Millimetres(width), Millimetres(height));
  w.WriteLine(text);
  w.WriteLine("SURFASE=" + DecimalText(s.surface));
  w.WriteLine("COPY=" + DecimalText(copies));
  w.WriteLine("CVP1=" + line1);
  w.WriteLine("CVP2=" + line2);
  // Status is asked once for the whole section, and the image path is handed out only if the order
  // was written.
  if (FAILED(w.Status())) return ClearErrorInfo(w.Status());
  return HandOutImage(imagePath, m_images, p_filename);
}

STDMETHODIMP CHulvet::EndJob(VARIANT_BOOL success) {
  return FinishJobOutput(success, m_order, m_tempPath, m_finalPath, m_images);
}
