/*
 * Writes numbered, comma-separated batch files for the "SCR" cutter and draws the matching bar
 * marks and header page. One process-wide settings record is loaded by the constructor and saved
 * by the destructor. A batch runs from OpenBatch, which takes a number and resets the counters,
 * through BeginSubject and WriteLine to CloseBatch, which deletes the file on failure.
 * BeginSubject prepares the envelope text that the subject's first line carries, and DrawMark
 * encodes the line that WriteLine counted last.
 */
#include "output/cutter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "afx/dialoghook.h"
#include "afx/gdi.h"
#include "com/comdef.h"
#include "core/errorreport.h"
#include "core/imagepaths.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "output/cuttersetupdlg.h"
#include "pages/infosource/infosource.h"
#include "registry/profile.h"
#include "win32/codepage.h"
#include "win32/files.h"

namespace {

constexpr int kCutterEnvelopeLength = 80;

// Commas and tabs separate the batch file's fields and control characters would break its
// lines, so none of them may stand inside a value.
CString CutterCleanValue(CString value) {
  // Replacement is one for one, so after this cut the result stays within 80 UTF-16 units. "A4,
  // matt" becomes "A4_ matt".
  if (value.GetLength() > kCutterEnvelopeLength) value = value.Left(kCutterEnvelopeLength);
  std::u16string text = value.GetStdString();
  for (char16_t& c : text)
    if (c == u',' || c == u'\t' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'_';
  return CString(text.c_str());
}

CString CutterErrnoText(int error) {
  return CString(win32::MultiByteToUtf16(std::strerror(error), CP_UTF8).c_str());
}

}  // namespace

// The record is created with its defaults on first use and then shared by every cutter and the
// setup dialog.
CSCRCutter::Settings& CSCRCutter::CurrentSettings() {
  static Settings settings;
  return settings;
}

CString CSCRCutter::SettingsSection() { return CString(u"Print\\Cutter\\SCR"); }

// Each read passes the current value as its default, so an entry absent from the profile leaves
// the setting unchanged.
void CSCRCutter::LoadSettings() {
  Settings& s = CurrentSettings();
  const CString section = SettingsSection();
  s.path = CString(GetProfileStringW(section, u"Path", s.path).c_str());
  s.batchFrom = GetProfileIntW(section, u"Batch From", int(s.batchFrom));
  s.batchTo = GetProfileIntW(section, u"Batch To", int(s.batchTo));
  s.batchNext = GetProfileIntW(section, u"Batch Next", int(s.batchNext));
  s.otherSide = GetProfileIntW(section, u"Other Side", s.otherSide ? 1 : 0) != 0;
  CString joined = s.lines[0] + u'\t' + s.lines[1] + u'\t' + s.lines[2] + u'\t' + s.lines[3];
  joined = CString(GetProfileStringW(section, u"Lines", joined).c_str());
  const std::u16string all = joined.GetStdString();
  // Splits at tabs into exactly four lines. "a", tab, "b" has size 3: the first piece ends at 1,
  // the second at 3, and start becomes 4, past the end, so the last two lines are emptied.
  size_t start = 0;
  for (CString& line : s.lines) {
    if (start > all.size()) {
      line = CString();
      continue;
    }
    const size_t tab = std::min(all.find(u'\t', start), all.size());
    line = CString(all.substr(start, tab - start).c_str());
    start = tab + 1;
  }
  s.headerWidth = CString(GetProfileStringW(section, u"Header Width", s.headerWidth).c_str());
}

void CSCRCutter::SaveSettings() {
  const Settings& s = CurrentSettings();
  const CString section = SettingsSection();
  WriteProfileStringW(section, u"Path", s.path);
  WriteProfileInt(section, u"Batch From", int(s.batchFrom));
  WriteProfileInt(section, u"Batch To", int(s.batchTo));
  WriteProfileInt(section, u"Batch Next", int(s.batchNext));
  WriteProfileInt(section, u"Other Side", s.otherSide ? 1 : 0);
  // The four lines share one entry; separator and order must match the split in LoadSettings.
  const CString joined = s.lines[0] + u'\t' + s.lines[1] + u'\t' + s.lines[2] + u'\t' + s.lines[3];
  WriteProfileStringW(section, u"Lines", joined);
}

double CSCRCutter::HeaderWidthInches() {
  const std::string text = win32::Utf16ToMultiByte(CurrentSettings().headerWidth.GetStdString(), CP_UTF8);
  // std::from_chars neither skips white space nor accepts a plus sign, so both are stepped over
  // first: " +5.0" gives 5.
  const char* first = text.c_str();
  while (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r' || *first == '\f' ||
         *first == '\v')
    ++first;
  if (*first == '+') ++first;
  double value = 0.0;
  // Parsing stops at the first character that doesn't belong to the number, so "5.0 in" still
  // gives 5.
  if (std::from_chars(first, text.c_str() + text.size(), value).ec != std::errc()) return 0.0;
  return value;
}

CSCRCutter::CSCRCutter() { LoadSettings(); }

CSCRCutter::~CSCRCutter() {
  SaveSettings();
  FreeBatch();
}

void CSCRCutter::ResetCounters() {
  m_subject = 0;
  m_line = -1;
  m_subjectLines = 0;
}

// Closes without checking for write errors and leaves the file on disk; CloseBatch is the checked
// way to finish a batch.
void CSCRCutter::FreeBatch() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_open = false;
}

bool CSCRCutter::OpenBatch(int, bool inMemory) {
  Settings& s = CurrentSettings();
  m_batch = s.batchNext;
  // The number is taken at once, so an attempt that fails below still uses it up. After the last
  // number the count wraps: with a range of 32767 to 65530, 65530 is followed by 32767.
  s.batchNext = m_batch + 1 > s.batchTo ? s.batchFrom : m_batch + 1;

  FILE* file = nullptr;
  CString path;
  if (!inMemory) {
    path.Format(u"%s%u.TXT", AddTrailingBackslash(s.path).GetString(), m_batch);
    // A relative or empty path is refused without a report, before any file is created.
    if (!IsAbsolutePath(s.path)) return false;
    file = _wfopen(path, u"wt");
    if (!file) {
      ReportException(CMyException(HRESULT_FROM_WIN32(ERROR_CANNOT_MAKE), CutterErrnoText(errno)));
      return false;
    }
  }
  // The earlier batch is let go only once the new file is open.
  FreeBatch();
  m_file = file;
  m_batchPath = path;
  m_inMemory = inMemory;
  m_buffer = inMemory ? std::make_unique<std::string>() : nullptr;
  m_open = true;
  ResetCounters();
  return true;
}

bool CSCRCutter::WriteBatchText(const CString& line) {
  const std::string bytes = win32::Utf16ToMultiByte(line.GetStdString(), CP_ACP);
  if (m_buffer && m_inMemory) {
    // The memory buffer gets CR LF explicitly; the file is opened in text mode, where the C
    // runtime turns the single line feed into the same pair.
    m_buffer->append(bytes).append("\r\n");
    return true;
  }
  if (!m_file) return false;
  std::fputs(bytes.c_str(), m_file);
  std::fputc('\n', m_file);
  // Flushing after every line makes a write error show up at the line that caused it, where
  // WriteLine can still read errno.
  return std::fflush(m_file) == 0 && !std::ferror(m_file);
}

bool CSCRCutter::WriteLine(const CString&, float lengthInches, int copies) {
  // The first call after OpenBatch stands for the header page: it is counted but writes nothing.
  if (++m_line == 0) return true;
  CString line;
  line.Format(u"%d,%d,%d,0,1,0,0,0,0,0,0,%d,", m_line, m_subject, int(lengthInches * 100.0f + 0.5f), copies);
  for (size_t i = 0; i < m_envelope.size(); ++i) {
    if (i) line += u',';
    // Only the subject's first line carries the text; later lines keep the commas, so every line
    // has the same number of fields.
    if (m_subjectLines == 0) line += m_envelope[i];
  }
  ++m_subjectLines;
  if (!WriteBatchText(line)) {
    // errno is saved before other calls can change it, and EIO stands in when none was set.
    const int error = errno;
    throw CMyException(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), CutterErrnoText(error ? error : EIO));
  }
  return true;
}

bool CSCRCutter::CloseBatch(bool ok) {
  bool result = ok;
  if (m_file) {
    if (std::fflush(m_file) != 0 || std::ferror(m_file)) result = false;
    // The file is closed before it is deleted, since Windows refuses to delete a file the C
    // runtime still holds open. With ok false, even a file written without error is removed.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!closed || !result) {
      DeleteFileW(m_batchPath);
      result = false;
    }
  }
  // A batch kept in memory isn't discarded: GetMemoryBatch returns it until the next OpenBatch
  // replaces the buffer.
  m_open = false;
  m_headerPage.reset();
  ResetCounters();
  return result;
}

bool CSCRCutter::BeginSubject(CInfoSource* subject) {
  ++m_subject;
  // Zero marks the next written line as the subject's first. The text is expanded once here, and a
  // null subject gives four empty values.
  m_subjectLines = 0;
  const Settings& s = CurrentSettings();
  for (size_t i = 0; i < m_envelope.size(); ++i)
    m_envelope[i] = CutterCleanValue(subject ? subject->ExpandTokens(s.lines[i]) : CString());
  return true;
}

CString CSCRCutter::GetSubjectLine() {
  CString line;
  line.Format(u"%d", m_subject);
  // Tabs can separate the fields because CutterCleanValue has already replaced any tab inside a
  // value.
  for (const CString& value : m_envelope) line += u'\t' + value;
  return line;
}

CString CSCRCutter::GetParameters() {
  const Settings& s = CurrentSettings();
  // Takes over the number that the next OpenBatch will use, without advancing batchNext.
  m_batch = s.batchNext;
  char width[32];
  // to_chars writes a decimal point in every locale and adds no terminator, so written.ptr marks
  // the end. A width of 5.0 becomes "5".
  const auto written =
      std::to_chars(width, width + sizeof width, HeaderWidthInches(), std::chars_format::general, 6);
  const CString widthText(
      win32::MultiByteToUtf16(std::string_view(width, size_t(written.ptr - width)), CP_ACP).c_str());
  CString path = s.path;
  // Equals signs and bars delimit the parameters, so those inside the path are replaced by names.
  path.Replace(u"=", u"&equals;");
  path.Replace(u"|", u"&upright;");
  CString text;
  text.Format(u"other-side=%d|header-width=%s|path=%s|batch=%u", s.otherSide ? 1 : 0, widthText.GetString(),
              path.GetString(), m_batch);
  return text;
}

void CSCRCutter::DrawMark(CDC* dc, const RECT& page, double widthInches, double heightInches, int side) {
  if (!dc || side < 6 || side > 9 || widthInches <= 0.0 || heightInches <= 0.0) return;
  // The header page's mark carries the batch number, the others their line number, cut to 16 bits.
  const unsigned value = unsigned(m_line == 0 ? int(m_batch) : m_line) & 0xFFFF;
  // One module is 0.05 inch in device pixels, worked out separately for each axis: at 300 pixels
  // per inch it is 15, and the 32 modules span 480.
  const int m = int(0.05 * int((page.right - page.left) / widthInches));
  const int n = int(0.05 * int((page.bottom - page.top) / heightInches));
  const int midX = (page.left + page.right) / 2;
  const int midY = (page.top + page.bottom) / 2;
  for (int i = 0; i < 32; ++i) {
    bool black;
    if (i < 8)
      black = i % 2 == 0;
    else if (i < 24)
      black = (value >> (15 - (i - 8)) & 1) == 0;
    else
      black = i % 2 == 1;
    if (!black) continue;
    RECT module;
    // Bars lie just outside the page: 6 left, 7 right, 8 above, 9 below. Module 0 starts so that
    // the sequence runs counterclockwise round the page on every side.
    switch (side) {
      case 6:
        module = RECT{page.left - m, midY - 16 * n + i * n, page.left, midY - 16 * n + (i + 1) * n};
        break;
      case 7:
        module = RECT{page.right, midY + 16 * n - (i + 1) * n, page.right + m, midY + 16 * n - i * n};
        break;
      case 8:
        module = RECT{midX + 16 * m - (i + 1) * m, page.top - n, midX + 16 * m - i * m, page.top};
        break;
      default:
        module = RECT{midX - 16 * m + i * m, page.bottom, midX - 16 * m + (i + 1) * m, page.bottom + n};
        break;
    }
    dc->FillSolidRect(&module, RGB(0, 0, 0));
  }
}

CPage* CSCRCutter::GetHeaderPage(float width) {
  // The cutter owns the page and drops it at the next call or in CloseBatch, so the returned
  // pointer is only borrowed. A width of 0 selects the one from the settings.
  m_headerPage.reset();
  m_headerPage = MakePage<CHeaderPage>(m_batch, width == 0.0f ? HeaderWidthInches() : double(width));
  return m_headerPage.get();
}

// ---- header page -------------------------------------------------------------------------
namespace {

// A missing engine class leaves the page empty; any other failure raises.
template <class T>
CComPtr<T> CutterCreate(REFCLSID clsid) {
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (hr == E_NOINTERFACE || hr == REGDB_E_CLASSNOTREG) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  // Brings the object into the running state before its interface is requested.
  hr = OleRun(object);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<T> result;
  hr = object->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  return result;
}

}  // namespace

CSCRCutter::CHeaderPage::CHeaderPage(uint32_t batch, double widthInches)
    : CPage(nullptr), m_batch(batch), m_frame{yvoImage::Inch, widthInches, 3.5, 0.0} {
  CComPtr<yvoImage::IImageComposite> design =
      CutterCreate<yvoImage::IImageComposite>(yvoImage::CLSID_DesignTemplate);
  if (!design) return;
  CComPtr<yvoImage::IImage> image;
  HRESULT hr = design->QueryInterface(uuidof<yvoImage::IImage>(), reinterpret_cast<void**>(&image));
  if (FAILED(hr)) _com_issue_errorex(hr, design, uuidof<yvoImage::IImage>());
  hr = image->SetSize(&m_frame);
  if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<yvoImage::IImage>());
  // Stored before the text is created, so a missing text class still leaves a blank page of the
  // right size.
  m_design = image;

  CComPtr<yvoImage::ITextObject> text = CutterCreate<yvoImage::ITextObject>(yvoImage::CLSID_Text);
  if (!text) return;
  // The caption stands centred in its frame.
  CComPtr<yvoImage::ITextParagraphs> paragraphs;
  hr = text->QueryInterface(uuidof<yvoImage::ITextParagraphs>(), reinterpret_cast<void**>(&paragraphs));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_errorex(hr, text, uuidof<yvoImage::ITextParagraphs>());
  if (paragraphs) {
    yvoImage::TextParaFormat centred;
    centred.mask = yvoImage::kParaAlignment;
    centred.alignment = 1;
    hr = paragraphs->SetParaFormat(0, 1, &centred);
    if (FAILED(hr)) _com_issue_errorex(hr, paragraphs, uuidof<yvoImage::ITextParagraphs>());
  }
  yvoImage::TextFontRecord font;
  font.height = 290;
  // Twelve characters are the eleven of the name plus its terminator.
  std::char_traits<char16_t>::copy(font.faceName, u"Courier New", 12);
  hr = text->SetFont(&font);
  if (FAILED(hr)) _com_issue_errorex(hr, text, uuidof<yvoImage::ITextObject>());
  CString caption;
  caption.Format(u"Batch %u", m_batch);
  hr = text->InsertText(caption.GetString(), caption.GetLength());
  if (FAILED(hr)) _com_issue_errorex(hr, text, uuidof<yvoImage::ITextObject>());
  const yvoImage::TYvoFrame<> place{yvoImage::Relative, 0.5, 0.5, 0.2, 0.75, 0.0};
  VARIANT position;
  VariantInit(&position);
  BSTR name = SysAllocString(u"");
  hr = design->AddItem(position, name, &place, nullptr, text);
  // Freed before the result is checked, because raising the error would skip it.
  SysFreeString(name);
  if (FAILED(hr)) _com_issue_errorex(hr, design, uuidof<yvoImage::IImageComposite>());
}

CPageDigest CSCRCutter::CHeaderPage::GetDigest() {
  CMD5 md5;
  // Fourteen bytes include the terminating zero. The batch number follows low byte first, so the
  // digest doesn't depend on the machine's byte order.
  md5.Update("cutterheader/", 14);
  const uint8_t batch[4] = {uint8_t(m_batch), uint8_t(m_batch >> 8), uint8_t(m_batch >> 16),
                            uint8_t(m_batch >> 24)};
  md5.Update(batch, sizeof batch);
  CPageDigest digest;
  md5.Final(digest.data());
  return digest;
}

CString CSCRCutter::CHeaderPage::GetTitle() {
  CString title;
  title.Format(u"Cutter batch %u", m_batch);
  return title;
}

// OK changes only the shared settings in memory; they reach the profile when a cutter is
// destroyed.
bool CSCRCutter::Setup(CWnd* parent) {
  CSCRCutterSetupDlg dialog(parent);
  return dialog.DoModal() == IDOK;
}
