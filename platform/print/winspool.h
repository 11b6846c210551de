// The print spooler as the program knows it from Windows, over CUPS: printers are CUPS queues,
// a driver's name is the queue's make and model, and its settings travel in a DEVMODE whose
// private part holds the queue's other options as UTF-8 "name=value" texts. No Qt here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// The public part in the Windows layout (220 bytes).
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  int16_t dmOrientation;
  int16_t dmPaperSize;
  int16_t dmPaperLength;
  int16_t dmPaperWidth;
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
  int16_t dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW keeps the Windows layout");
typedef DEVMODEW DEVMODE;

#define DM_ORIENTATION 0x00000001u
#define DM_PAPERSIZE 0x00000002u
#define DM_PAPERLENGTH 0x00000004u
#define DM_PAPERWIDTH 0x00000008u
#define DM_SCALE 0x00000010u
#define DM_COPIES 0x00000100u
#define DM_DEFAULTSOURCE 0x00000200u
#define DM_PRINTQUALITY 0x00000400u
#define DM_COLOR 0x00000800u
#define DM_DUPLEX 0x00001000u
#define DM_YRESOLUTION 0x00002000u
#define DM_COLLATE 0x00008000u
#define DM_FORMNAME 0x00010000u
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DM_OUT_BUFFER 2
#define DM_IN_PROMPT 4
#define DM_IN_BUFFER 8
#define DC_FIELDS 1
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_PRINT_CANCELLED 63L
#define ERROR_SPL_NO_STARTDOC 3003L

struct DRIVER_INFO_1W {
  LPWSTR pName;
};

BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, void* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 1 only; needed receives the size a call must offer.
BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                       LPDWORD needed);
// Mode 0 answers the size of the whole record. DM_IN_PROMPT asks through the prompt that the
// user interface installs (print::SetDocumentPrompt); without one the answer is IDCANCEL.
LONG DocumentPropertiesW(HWND parent, HANDLE printer, LPCWSTR device, DEVMODEW* output, const DEVMODEW* input,
                         DWORD mode);
// DC_PAPERS: WORD numbers; DC_PAPERSIZE: POINT sizes in tenths of a millimetre; DC_FIELDS: the
// DM_ bits the driver knows; DC_MIN/MAXEXTENT: width in the low, length in the high 16 bits of
// the answer (0 without a custom-size range). -1 with the last error set on failure.
int DeviceCapabilitiesW(LPCWSTR device, LPCWSTR port, WORD capability, void* output, const DEVMODEW* mode);

namespace print {

// The private escape's number and the signature that every record of it carries.
constexpr int kPrivateEscape = 0x7F00;
extern const uint8_t kEscapeSignature[16];

struct Paper {
  std::string ppdName;
  std::string text;             // the PPD's name for people, else ppdName
  int16_t id = 0;               // Windows paper number, or 256 + position
  double width = 0;             // points
  double height = 0;            // points
  double left = 0, bottom = 0;  // imageable-area margins, points
  double right = 0, top = 0;
};

// What a queue's PPD (as the scheduler serves it) and its attributes say.
struct QueueInfo {
  std::string name;
  std::string makeAndModel;
  std::vector<Paper> papers;
  int defaultPaper = -1;
  int defaultResolution = 0;  // dots per inch, 0 unknown
  double customMinWidth = 0, customMinHeight = 0, customMaxWidth = 0, customMaxHeight = 0;  // points
  bool escapeCuts = false;
  uint32_t mostCuts1 = 0, mostCuts2 = 0;
  std::string iccProfile;
  // Job options of the queue that have no public DEVMODE field.
  std::vector<std::pair<std::string, std::string>> options;

  bool IsMarked() const { return makeAndModel.find("(Z)") != std::string::npos; }
  bool HasCustomRange() const { return customMaxWidth > 0 && customMaxHeight > 0; }
};

// False with ERROR_INVALID_PRINTER_NAME for an unknown queue.
bool LoadQueue(const std::u16string& name, QueueInfo& info);
// While the returned hold lives, each queue is read from the scheduler once and LoadQueue
// answers from what was read (a print job reads its printer at every context it makes).
std::shared_ptr<void> HoldQueues();
// The queue's default record, private part included.
std::vector<uint8_t> DefaultDevMode(const QueueInfo& info);
// The private part's options of a whole record.
std::vector<std::pair<std::string, std::string>> DevModeOptions(const DEVMODEW* mode);
// The paper a record asks for: its number, else the custom size, else the queue's default;
// width and height in points, turned for landscape. name receives the PPD name (empty for a
// custom size).
bool DevModePaper(const QueueInfo& info, const DEVMODEW& mode, double& width, double& height, Paper& margins,
                  std::string& name);
int DevModeResolution(const QueueInfo& info, const DEVMODEW& mode);

// The driver side of the private escape. A queue answers only when it is marked and its PPD
// carries the escape keyword; cut and back-print records are written as hexadecimal lines to
// recordFile when it is not empty. The answer follows ExtEscape: above 0 when answered.
int PrivateEscape(const QueueInfo& info, const std::string& recordFile, int inputSize, const void* input,
                  int outputSize, void* output);

// One job option of a queue as the scheduler reports it (cupsCopyDestInfo): its choices
// (value, text) and the queue's default. "media" lists the queue's media keywords.
struct DestOption {
  std::string name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> choices;
  std::string defaultValue;
};
// The queue's job options that offer a choice, media first; false for an unknown queue.
bool LoadDestOptions(const std::string& queue, std::vector<DestOption>& options);
// Sets name=value in options as the queue allows (cupsCopyDestConflicts): the scheduler's
// resolution replaces the options it changes; false (options unchanged) when the value
// conflicts and has no resolution.
bool SetDestOption(const std::string& queue, std::vector<std::pair<std::string, std::string>>& options,
                   const std::string& name, const std::string& value);
// The size of a PWG media name in points; false for a name that carries no size.
bool MediaSize(const std::string& media, double& width, double& height);
// The PWG media name of a paper size in points.
std::string MediaName(double width, double height);
// The private part's size in the spooler's records.
constexpr size_t kDevModePrivateBytes = 4096;
// The whole record of mode's public part with options as its private part.
std::vector<uint8_t> DevModeWithOptions(const DEVMODEW& mode,
                                        const std::vector<std::pair<std::string, std::string>>& options);

// A prompt for DocumentProperties with DM_IN_PROMPT: edits mode and the record's private
// options in place, IDOK or IDCANCEL.
using DocumentPrompt = LONG (*)(HWND parent, const QueueInfo& info, DEVMODEW& mode,
                                std::vector<std::pair<std::string, std::string>>& options);
void SetDocumentPrompt(DocumentPrompt prompt);
DocumentPrompt GetDocumentPrompt();

// One page as a spool file holds it (its header and coded rows, once per copy), made apart from
// its document so that pages can be made beside each other and added in order.
struct SpoolPage {
  std::vector<uint8_t> bytes;  // one copy
  int copies = 1;
  double paperWidth = 0, paperHeight = 0;  // points
};

// One printer document: PWG raster pages into a spool file that goes to the queue as one job
// when it ends, or into the output file when one is given.
class SpoolDocument {
 public:
  SpoolDocument() = default;
  ~SpoolDocument();
  SpoolDocument(const SpoolDocument&) = delete;
  SpoolDocument& operator=(const SpoolDocument&) = delete;

  bool Start(const QueueInfo& info, const std::u16string& title, const std::u16string& output,
             const std::vector<uint8_t>& devMode);
  // Rows of 24-bit RGB, top first; paper in points.
  bool AddPage(const uint8_t* rgb, int width, int height, int stride, int xdpi, int ydpi, double paperWidth,
               double paperHeight, const std::string& paperName, const DEVMODEW& mode);
  bool AddPage(const SpoolPage& page);
  // The page AddPage would add, on any thread; rows of 24-bit BGR with bgr. False (last error
  // set) when its header cannot be made. With bands above one its rows are coded in that many
  // stretches side by side on the worker pool, into the same bytes.
  static bool MakePage(const uint8_t* pixels, bool bgr, int width, int height, int stride, int xdpi, int ydpi,
                       double paperWidth, double paperHeight, const std::string& paperName,
                       const DEVMODEW& mode, SpoolPage& page, int bands = 1);
  // Adds the page MakePage makes, coding its rows straight into the document a stretch at a time
  // instead of holding the whole page's spool form; scratch holds the stretch and is kept for the
  // next page (its memory then already in use).
  bool WritePage(const uint8_t* pixels, bool bgr, int width, int height, int stride, int xdpi, int ydpi,
                 double paperWidth, double paperHeight, const std::string& paperName, const DEVMODEW& mode,
                 std::vector<uint8_t>& scratch);
  // Hands the file to the queue (or leaves the output file); the spool file is deleted.
  bool End();
  // Deletes what was written; nothing reaches the queue.
  void Abort();
  bool IsOpen() const { return m_fd >= 0; }
  int GetPageCount() const { return m_pages; }

 private:
  void Close();
  // The media the job is named with: the first page's.
  void NoteMedia(double paperWidth, double paperHeight);

  std::string m_queue;
  std::string m_title;
  std::string m_path;
  bool m_toOutput = false;
  int m_fd = -1;
  int m_pages = 0;
  std::vector<std::pair<std::string, std::string>> m_options;
  // The first page's media: the job's own when the options name none.
  std::string m_media;
};

// The print server the queues are on, as the spooler reaches it (a host, a host and port, or the
// local scheduler's socket).
std::string SpoolServer();

std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8Text(const std::string& text);

}  // namespace print
