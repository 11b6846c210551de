/*
 * Sends a job's page images and an order record to a Tovane host by remote procedure calls.
 * get_FileFormat connects, reads the paper magazines and settles the image format, which the later
 * calls rely on. StartJob fixes the client data and request number, get_PageOrientation picks the
 * paper, NewPage hands out a temporary file and FinishedPage queues it with that paper. No page
 * goes to the host before EndJob, which sends the files, then the order, and then deletes the
 * queued files. Errors thrown on the way become a result code with a message in
 * ExceptionToHResult.
 */
#include "tovane/tovane.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "afx/wnd.h"
#include "com/typeinfo.h"
#include "framework/driverutil.h"
#include "framework/settings.h"
#include "net/winsock.h"
#include "oleaut/oleauto.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/message.h"
#include "win32/misc.h"
#include "win32/resources.h"
#include "win32/threads.h"
#include "win32/wintime.h"

namespace tovane {

namespace {

// The inserts are numbered by argument, not by place in the text, and a bare %1 stands for a
// string. Each SetErrorMessage call has to pass its values in that numbering: the service error
// shows %2 first, yet the procedure name is passed first and the code second.
const ResourceTableRegistrar g_strings(
    0x0409,
    {{pixdrop::IDS_DRIVER_NAME, u"Noritsu Tovane/Net Order"},
     {pixdrop::IDS_CATEGORY_DESCRIPTION, u"Velmora Bitmap Printers"},
     {IDS_NOT_SET, u"Tovane host name/port has not been set"},
     {IDS_CANNOT_CONNECT, u"Unable to connect to Tovane host %1:%2\n\n%3"},
     {IDS_OLD_SERVICE,
      u"Sorry, your %1 is running NetOrder %2!u!.%3!u!.%4!u!.%5!u!. We require version 1.0.4.0 or later. "
      u"Contact Noritsu for an upgrade."},
     {IDS_DPI_MISMATCH, u"Not all paper magazines report the same DPI (%1!u!/%2!u!)!"},
     {IDS_NO_MAGAZINES, u"Printer does not have any paper magazines installed!"},
     {IDS_NO_FIXED_PAPER, u"The printer has no paper magazine with width %1mm (%2\") and surface %3!u!"},
     {IDS_SERVICE_ERROR, u"Tovane error %2!lu! (returned from %1!s!)"},
     {IDS_SERVICE_ERROR_TEXT, u"Tovane error: `%1!s!' (%2!s! returned code %3!lu!)"},
     {IDS_NO_LOCAL_IP, u"Unable to obtain local IP address (winsock error %1!s!)"},
     {IDS_RPC_ERROR_CODE, u"RPC error calling %1 (0x%2!08lX!)"},
     {IDS_RPC_ERROR_TEXT, u"RPC error: %1 (%2 failed)"}});
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Tovane, u"Tovane");
const pixdrop::DriverTypeLibrary g_typeLibrary(kTypeLibrary);

// FormatMessage takes every insert as a pointer-sized integer. Only the address is passed on, so
// the text has to live until SetErrorMessage returns.
DWORD_PTR Text(const char* text) { return reinterpret_cast<DWORD_PTR>(text); }

// The system's text for a code, empty when it has none.
std::string SystemText(DWORD code) {
  char text[512];
  // No arguments are passed, so inserts must be ignored: a system text containing %1 would
  // otherwise look for a value that isn't there. A failure returns 0 and so gives an empty string.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 text, sizeof text, nullptr);
  return std::string(text, n);
}

// Clears the whole field first, so no old bytes go out with the record, and copies at most size -
// 1 bytes, so a terminator remains. An 8-byte field takes "ABCDEFGHIJ" as "ABCDEFG". The size must
// be at least 1, or the subtraction wraps.
void CopyText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

std::string Ansi(const std::u16string& text) { return win32::Utf16ToMultiByte(text, CP_ACP); }

// Uses the stored length, so embedded zero characters survive; a null string counts as empty.
std::u16string Wide(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

// Tenths of a millimetre, rounded half up, as the service measures paper.
int Tenths(float inches) { return int(double(inches * 254.0f) + 0.5); }

// Both values are tenths of a millimetre, so the tolerance is 1 mm either way: for paper of 1016,
// a dimension of 1026 is close and 1027 is not.
bool Close(int width, int dimension) { return width - dimension <= 10 && dimension - width <= 10; }
// The page may be up to 1 mm wider than the paper and narrower by any amount, so whatever is close
// also fits.
bool Fits(int width, int dimension) { return dimension <= width + 10; }

std::string DefaultUserName() {
  char16_t name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  return GetUserNameW(name, &size) ? Ansi(name) : std::string();
}

std::string DefaultComputerName() {
  char16_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? Ansi(name) : std::string();
}

// Takes the first interface that is not loopback and has a 6-byte link address; the output is
// untouched when there is none.
bool DefaultAdapterAddress(std::uint8_t (&address)[6]) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before its family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (link->sll_halen != 6) continue;
    std::memcpy(address, link->sll_addr, 6);
    found = true;
  }
  // The loop ends through its condition instead of returning, so the list is freed whether or not
  // an address was found.
  freeifaddrs(list);
  return found;
}

int DefaultLocalAddress(std::uint32_t& address) {
  // The last byte is kept out of the call and stays zero, so a name that is cut off is still
  // terminated.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return net::WSAENETDOWN;
  if (!net::resolvehost(host, &address)) return net::WSAGetLastError();
  return 0;
}

}  // namespace

// Hands out one shared, changeable set of functions. A replaced hook takes effect at the next
// StartJob, and MakeClientInfo copes with a null one.
IdentityHooks& LocalIdentity() {
  static IdentityHooks hooks{&DefaultUserName, &DefaultComputerName, &DefaultAdapterAddress,
                             &DefaultLocalAddress};
  return hooks;
}

HRESULT SetErrorMessage(HRESULT code, UINT id, std::initializer_list<DWORD_PTR> inserts) {
  const auto format = pixdrop::LoadStringThreadLocaleA(id);
  std::vector<DWORD_PTR> args(inserts);
  // The extra zero keeps the array non-empty, so its pointer is valid for messages without inserts
  // too.
  args.push_back(0);
  char text[2048];
  const DWORD n =
      format ? FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format->c_str(), 0,
                              0, text, sizeof text, reinterpret_cast<va_list*>(args.data()))
             : 0;
  // If formatting fails, the unformatted string is used as the message, or an empty one if the
  // string could not be loaded.
  return pixdrop::SetErrorText(code, n ? std::string(text, n) : format.value_or(std::string()));
}

std::string WinsockErrorName(int code) {
  switch (code) {
    case 10004:
      return "WSAEINTR";
    case 10014:
      return "WSAEFAULT";
    case 10036:
      return "WSAEINPROGRESS";
    case 10050:
      return "WSAENETDOWN";
    case 10093:
      return "WSANOTINITIALISED";
    case 11001:
      return "WSAHOST_NOT_FOUND";
    case 11002:
      return "WSATRY_AGAIN";
    case 11003:
      return "WSANO_RECOVERY";
    case 11004:
      return "WSANO_DATA";
    default: {
      // Codes without a name here are shown in hexadecimal: 10060 becomes "0x0000274C".
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", unsigned(code));
      return text;
    }
  }
}

// Rethrows the caught exception to sort it by type, so the COM methods can share one catch-all
// handler. The texts passed to SetErrorMessage are locals or belong to the exception, which stays
// alive until the handler ends.
HRESULT ExceptionToHResult(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const getlocalip_error& e) {
    const std::string name = WinsockErrorName(e.code);
    return SetErrorMessage(E_TOVANE, IDS_NO_LOCAL_IP, {Text(name.c_str())});
  } catch (const tovane_error& e) {
    // A code with a known text gets the fuller message; any other shows just the procedure and the
    // number.
    if (const char* text = ResultCodeText(e.code))
      return SetErrorMessage(E_TOVANE, IDS_SERVICE_ERROR_TEXT,
                             {Text(text), Text(e.procedure), DWORD_PTR(e.code)});
    return SetErrorMessage(E_TOVANE, IDS_SERVICE_ERROR, {Text(e.procedure), DWORD_PTR(e.code)});
  } catch (const rpc_error& e) {
    // Code 0 would give the system's text for success, so it is treated like a code without text
    // and shown in hexadecimal.
    const std::string text = e.code ? SystemText(DWORD(e.code)) : std::string();
    if (!text.empty())
      return SetErrorMessage(E_TOVANE, IDS_RPC_ERROR_TEXT, {Text(text.c_str()), Text(e.procedure)});
    return SetErrorMessage(E_TOVANE, IDS_RPC_ERROR_CODE, {Text(e.procedure), DWORD_PTR(DWORD(e.code))});
  } catch (const win32_error& e) {
    // Packs the low 16 bits of a Windows error into a failure result: error 5, access denied,
    // becomes 0x80070005.
    return pixdrop::ClearErrorInfo(HRESULT(0x80070000u | (e.code & 0xFFFF)));
  } catch (const std::bad_alloc&) {
    return pixdrop::ClearErrorInfo(E_OUTOFMEMORY);
  } catch (...) {
    return pixdrop::ClearErrorInfo(E_FAIL);
  }
}

const pixdrop::DriverIdentity& CTovane::Identity() {
  static const pixdrop::DriverIdentity identity = {CLSID_Tovane, LIBID_Tovane, u"Velmora.Pixdrop.Tovane",
                                                   u"Tovane"};
  return identity;
}

STDMETHODIMP CTovane::get_Description(BSTR* p_description) {
  if (!p_description) return E_POINTER;
  const auto name = pixdrop::LoadStringThreadLocale(pixdrop::IDS_DRIVER_NAME);
  if (!name) return pixdrop::ClearErrorInfo(E_FAIL);
  *p_description = SysAllocStringLen(name->data(), UINT(name->size()));
  return *p_description ? S_OK : E_OUTOFMEMORY;
}

// Returns S_OK for a new connection and S_FALSE for one that is still open, so callers must test
// with FAILED and not compare with S_OK.
HRESULT CTovane::EnsureBinding() {
  char port[16];
  std::snprintf(port, sizeof port, "%u", m_settings.port);
  if (m_settings.host.empty()) return SetErrorMessage(E_TOVANE, IDS_NOT_SET, {});
  if (m_binder && m_binder->HasHandle()) return S_FALSE;
  m_binder.reset(new (std::nothrow) RpcBinder);
  if (!m_binder) return pixdrop::ClearErrorInfo(E_OUTOFMEMORY);
  const RPC_STATUS status = m_binder->Bind(m_settings.host, port);
  if (status == RPC_S_OK) return S_OK;
  // A binder that failed to connect is discarded, so the next call starts with a new one.
  m_binder.reset();
  // The status is looked up in its HRESULT form: 1722, server unavailable, becomes 0x800706BA.
  const std::string text = SystemText(0x80070000u | DWORD(status));
  return SetErrorMessage(E_TOVANE, IDS_CANNOT_CONNECT,
                         {Text(m_settings.host.c_str()), Text(port), Text(text.c_str())});
}

STDMETHODIMP CTovane::get_FileFormat(_FILE_FORMAT* p_ff) {
  if (!p_ff) return E_POINTER;
  const HRESULT hr = EnsureBinding();
  if (FAILED(hr)) return hr;
  try {
    TovaneNameInfo name{};
    Guarded("TovaneGetName", [&] { return m_binder->TovaneGetName(name); });
    if (name.version < 0x01000400) {
      // The length is bounded by the field, because a name that fills it has no terminator.
      const std::string service(name.name, strnlen(name.name, sizeof name.name));
      const std::uint32_t v = name.version;
      return SetErrorMessage(E_TOVANE, IDS_OLD_SERVICE,
                             {Text(service.c_str()), v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF});
    }
    m_magazines = QueryPaperMagazines(*m_binder);
    if (m_magazines.empty()) return SetErrorMessage(E_TOVANE, IDS_NO_MAGAZINES, {});
    TovanePrinterState state{};
    Guarded("TovaneGetPrinterState", [&] { return m_binder->TovaneGetPrinterState(state); });
    // Zero means that no resolution has been taken yet. The first magazine sets the reference and
    // the others must equal it, since the whole job is rendered at one resolution.
    unsigned reference = 0;
    for (const TovanePaperMagazine& m : m_magazines) {
      if (reference == 0)
        reference = m.resolution;
      else if (m.resolution != reference)
        return SetErrorMessage(E_TOVANE, IDS_DPI_MISMATCH, {reference, m.resolution});
    }
    const std::uint32_t formats = state.formats;
    short quality = 0;
    // Format 2 is JPEG, 0 is BMP and any other value is PNG. BMP gives way to Targa, and PNG to
    // PCX, only if the host lacks the first and offers the second. The extension and service code
    // kept here are used later by NewPage and SendJob.
    if (m_settings.imageFormat == 2) {
      m_hostType = kFileFormatJpeg, m_serviceFormat = kServiceJpeg, m_extension = "JPG";
      quality = 2;
    } else if (m_settings.imageFormat == 0) {
      if (!(formats & kServiceBmp) && (formats & kServiceTarga))
        m_hostType = kFileFormatTarga, m_serviceFormat = kServiceTarga, m_extension = "TGA";
      else
        m_hostType = kFileFormatBmp, m_serviceFormat = kServiceBmp, m_extension = "BMP";
    } else {
      if (!(formats & kServicePng) && (formats & kServicePcx))
        m_hostType = kFileFormatPcx, m_serviceFormat = kServicePcx, m_extension = "PCX";
      else
        m_hostType = kFileFormatPng, m_serviceFormat = kServicePng, m_extension = "PNG";
    }
    p_ff->type = m_hostType;
    // The magazines report tenths of a dot per inch, so 3000 becomes 300 dpi.
    p_ff->dpi = short(reference / 10);
    p_ff->quality = quality;
    return S_OK;
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
}

// Fills a local record and stores it at the end, so a failure leaves m_client as it was. A missing
// user name, computer name or adapter address is sent as empty or zero; only a missing IP address
// stops the job.
void CTovane::MakeClientInfo() {
  TovaneClientInfo client{};
  IdentityHooks& id = LocalIdentity();
  CopyText(client.userName, sizeof client.userName, id.userName ? id.userName() : std::string());
  CopyText(client.computerName, sizeof client.computerName,
           id.computerName ? id.computerName() : std::string());
  std::uint8_t adapter[6] = {};
  // A hook that fails may have written part of the address, so the bytes are cleared again.
  if (!id.adapterAddress || !id.adapterAddress(adapter)) std::memset(adapter, 0, sizeof adapter);
  std::memcpy(client.adapterAddress, adapter, 6);
  std::uint32_t address = 0;
  if (const int error = id.localAddress ? id.localAddress(address) : net::WSANO_DATA)
    throw getlocalip_error(error);
  // The bytes are copied as they lie in memory, so the hook has to deliver the address in the byte
  // order the record needs.
  std::memcpy(client.ipAddress, &address, 4);
  client.clientVersion = 0x01000500;
  m_client = client;
}

STDMETHODIMP CTovane::StartJob(BSTR, BSTR) {
  // A job has to be closed by EndJob before another can start.
  if (m_started) return pixdrop::ClearErrorInfo(E_UNEXPECTED);
  const HRESULT hr = EnsureBinding();
  if (FAILED(hr)) return hr;
  try {
    MakeClientInfo();
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
  if (m_settings.autoRequest) {
    // The start time in seconds fills the upper half and the tick count the lower, so two jobs
    // started within one second still differ once the tick count has moved.
    m_requestNumber = (std::uint64_t(std::time(nullptr)) << 32) + GetTickCount();
  } else {
    CWnd* active = CWnd::GetActiveWindow();
    std::uint64_t number = 0;
    if (!AskRequestNumber(active ? active->GetSafeHwnd() : nullptr, number)) {
      // A cancelled prompt takes back the client data, and since m_started is still false there is
      // no job to end.
      m_client = TovaneClientInfo{};
      return pixdrop::ClearErrorInfo(E_TOVANE_CANCELLED);
    }
    m_requestNumber = number;
  }
  // Set last, so that every failure above leaves no job open.
  m_started = true;
  return S_OK;
}

// Returns the narrowest magazine that fits, or the widest if none does; the list must not be
// empty. While nothing fits the search moves to wider paper, and after the first fit to narrower
// paper that still fits. For widths 1016, 2032 and 1524 and a dimension of 1270, it goes from 1016
// to 2032, which fits, and then to 1524. Of equal widths the earlier one stays.
size_t CTovane::BestMagazine(const std::vector<TovanePaperMagazine>& magazines, int dimension) {
  size_t best = 0;
  bool fits = Fits(magazines[0].paperWidth, dimension);
  for (size_t i = 1; i < magazines.size(); ++i) {
    const int width = magazines[i].paperWidth;
    if (!fits) {
      if (width > magazines[best].paperWidth) {
        best = i;
        fits = Fits(width, dimension);
      }
    } else if (width < magazines[best].paperWidth && Fits(width, dimension)) {
      best = i;
    }
  }
  return best;
}

// The width may differ by 1 mm but the surface must be the same; the first match wins, and -1
// means there is none.
int CTovane::FixedMagazine(const std::vector<TovanePaperMagazine>& magazines, int width,
                           std::uint32_t surface) {
  for (size_t i = 0; i < magazines.size(); ++i)
    if (Close(magazines[i].paperWidth, width) && std::uint32_t(magazines[i].surface) == surface)
      return int(i);
  return -1;
}

STDMETHODIMP CTovane::get_PageOrientation(float dim1, float dim2, _PAPER_ORIENTATION* p_po) {
  if (!p_po) return E_POINTER;
  if (!m_started) return pixdrop::ClearErrorInfo(E_UNEXPECTED);
  // The list is filled by get_FileFormat and stays empty until that has run.
  if (m_magazines.empty()) return SetErrorMessage(E_TOVANE, IDS_NO_MAGAZINES, {});
  const int d1 = Tenths(dim1), d2 = Tenths(dim2);
  size_t i1, i2;
  // With automatic paper each page dimension gets its own best magazine. With fixed paper both
  // share one, and only the choice of dimension across it remains.
  if (m_settings.autoPaper) {
    i1 = BestMagazine(m_magazines, d1);
    i2 = BestMagazine(m_magazines, d2);
  } else {
    const int fixed =
        FixedMagazine(m_magazines, int(m_settings.paperWidth * 254.0f), m_settings.paperSurface);
    if (fixed < 0) {
      char mm[32], inches[32];
      std::snprintf(mm, sizeof mm, "%.1f", double(m_settings.paperWidth) * 25.4);
      std::snprintf(inches, sizeof inches, "%.2f", double(m_settings.paperWidth));
      return SetErrorMessage(E_TOVANE, IDS_NO_FIXED_PAPER, {Text(mm), Text(inches), m_settings.paperSurface});
    }
    i1 = i2 = size_t(fixed);
  }
  const int w1 = m_magazines[i1].paperWidth, w2 = m_magazines[i2].paperWidth;
  const bool c1 = Close(w1, d1), c2 = Close(w2, d2);
  const bool f1 = Fits(w1, d1), f2 = Fits(w2, d2);
  bool second;
  // A close match beats one that isn't; if neither is close, one that fits beats one that doesn't;
  // otherwise the wider paper wins, and the first dimension on a tie. A page of 4 by 6 inches with
  // magazines 1016 and 1524 is close both ways, so the wider one is taken and the 6-inch side lies
  // across the paper.
  if (c1 != c2)
    second = c2;
  else if (!c1 && f1 != f2)
    second = f2;
  else
    second = w2 > w1;
  const TovanePaperMagazine& taken = m_magazines[second ? i2 : i1];
  // Kept for FinishedPage, which stamps the paper on the page it queues.
  m_chosenSurface = taken.surface;
  m_chosenWidth = taken.paperWidth;
  // Converts tenths of a millimetre to inches, so 1016 gives 4.
  const float paper = float(taken.paperWidth * 0.003937007874015748);
  const float dimension = second ? dim2 : dim1;
  // Accepted paper can be slightly narrower than the page, so the larger value is reported and the
  // size never falls below the page's own dimension.
  p_po->size = paper > dimension ? paper : dimension;
  p_po->runs = psUpDown;
  p_po->rotate180 = 0;
  p_po->rotate90 = 0;
  return S_OK;
}

STDMETHODIMP CTovane::NewPage(BSTR, BSTR, BSTR backprint, float width, float height, int copies,
                              BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  if (!m_started) return pixdrop::ClearErrorInfo(E_UNEXPECTED);
  try {
    char folder[MAX_PATH + 1] = {};
    if (!GetTempPathA(sizeof folder, folder)) throw win32_error(GetLastError());
    std::string path;
    // CREATE_NEW tests and reserves the name in one step, so two processes can't get the same
    // file. If the name is taken, the pause lets the tick count move on to a new one; any other
    // error ends the loop.
    for (;;) {
      char name[MAX_PATH + 64];
      std::snprintf(name, sizeof name, "%s%08X.%s", folder, unsigned(GetTickCount()), m_extension.c_str());
      HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        // Closed at once: the empty file only holds the name until the image is written to that
        // path.
        CloseHandle(file);
        path = name;
        break;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) throw win32_error(error);
      Sleep(1000);
    }
    *p_filename = pixdrop::AllocBstr(path);
    if (!*p_filename) return pixdrop::ClearErrorInfo(E_OUTOFMEMORY);
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
  // The page's data waits here until FinishedPage, which refuses to run without it.
  m_pending = true;
  m_pendingBackprint = Wide(backprint);
  m_pendingWidth = width;
  m_pendingHeight = height;
  m_pendingCopies = copies;
  return S_OK;
}

STDMETHODIMP CTovane::FinishedPage(BSTR p_filename, VARIANT_BOOL success) {
  if (!m_started || !m_pending) return pixdrop::ClearErrorInfo(E_UNEXPECTED);
  // A page that failed is not queued, but the call still succeeds and the job goes on.
  if (success) {
    TovanePage page;
    page.path = Wide(p_filename);
    page.backprint = m_pendingBackprint;
    page.width = m_pendingWidth;
    page.height = m_pendingHeight;
    page.copies = m_pendingCopies;
    // Copied into the page because the next get_PageOrientation overwrites the chosen paper.
    page.surface = m_chosenSurface;
    page.paperWidth = m_chosenWidth;
    try {
      m_pages.push_back(std::move(page));
    } catch (...) {
      return ExceptionToHResult(std::current_exception());
    }
  }
  m_pending = false;
  return S_OK;
}

// Sends the queued pages in order and throws on the first failure, so the order record goes out
// only after every file has been sent.
void CTovane::SendJob() {
  const auto count = std::int16_t(m_pages.size());
  // Declared outside the loop and passed by reference, so SendFile can keep the buffer from one
  // file to the next; it is freed on return or on an exception.
  std::unique_ptr<unsigned char[]> readAhead;
  for (size_t k = 0; k < m_pages.size(); ++k) {
    const TovanePage& page = m_pages[k];
    const std::string path = Ansi(page.path);
    // Keeps what follows the last colon or slash of either kind, so "C:\TEMP\0A1B2C3D.PNG" is sent
    // as "0A1B2C3D.PNG". A path without one is used whole.
    const size_t cut = path.find_last_of(":/\\");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    TovaneFileHeader header{};
    header.marker = -1;
    header.fileCount = count;
    // Numbers start at 1, so three files go out as 1, 2 and 3 of 3.
    header.fileNumber = std::int16_t(k + 1);
    CopyText(header.fileName, sizeof header.fileName, name);
    header.formatCode = std::int32_t(m_serviceFormat);
    header.four = 4;
    header.prints = std::int16_t(page.copies);
    header.twoFiftyFive = 255;
    CopyText(header.backprint, sizeof header.backprint, Ansi(page.backprint));
    // The width sent is that of the chosen magazine, not the page's; the height comes from the
    // page, so 6 inches becomes 1524.
    header.paperWidth = page.paperWidth;
    header.pageHeight = std::uint16_t(Tenths(page.height));
    header.surface = page.surface;
    header.requestNumber = m_requestNumber;
    SendFile(*m_binder, m_client, path, header, readAhead);
  }
  TovaneOrderRecord order{};
  order.marker = -1;
  order.fileCount = count;
  order.constants[0] = order.constants[1] = order.constants[2] = 825;
  // Both flags are sent in the opposite sense: a setting that is on gives 0. The request number is
  // the one in the file headers and ties them to this order.
  order.paperFitting = m_settings.cutFlag ? 0 : 2;
  order.colourFlag = m_settings.cmsFlag ? 0 : 1;
  order.requestNumber = m_requestNumber;
  Guarded("TovaneSetOrder", [&] { return m_binder->TovaneSetOrder(m_client, order); });
}

STDMETHODIMP CTovane::EndJob(VARIANT_BOOL success) {
  if (!m_started) return S_FALSE;
  if (!success) {
    // ResetJob blanks m_client, so the abort call needs this copy; the request number survives the
    // reset. Resetting first closes the job here even if the host can't be reached.
    const TovaneClientInfo client = m_client;
    ResetJob();
    try {
      if (!m_binder) throw rpc_error("TovaneAbortRefId", RPC_S_INVALID_BINDING);
      Guarded(
          "TovaneAbortRefId", [&] { return m_binder->TovaneAbortRefId(client, m_requestNumber); }, false);
    } catch (...) {
      return ExceptionToHResult(std::current_exception());
    }
    return S_OK;
  }
  // A failed send leaves the job open with its pages and files, so EndJob can be called again to
  // retry or to abort.
  try {
    SendJob();
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
  ResetJob();
  return S_OK;
}

// Ends the job and deletes the temporary files of the queued pages, so it must not run before they
// are sent. The connection, magazines and image format stay for the next job.
void CTovane::ResetJob() {
  for (const TovanePage& page : m_pages) DeleteFileA(Ansi(page.path).c_str());
  m_pages.clear();
  m_started = false;
  m_pending = false;
  m_client = TovaneClientInfo{};
}

// Forgets everything learned from the host as well as the job, so get_FileFormat has to run again
// before the next page can be placed.
void CTovane::DropConnection() {
  ResetJob();
  m_chosenSurface = 0;
  m_chosenWidth = 0;
  m_hostType = 0;
  m_serviceFormat = 0;
  m_extension.clear();
  m_magazines.clear();
  m_binder.reset();
}

STDMETHODIMP CTovane::DoSettingsDialog(unsigned long hParentWnd) {
  // The dialog edits a copy, so cancelling changes neither the settings nor the connection. After
  // OK the connection is dropped, because the host or port may have changed.
  TovaneSettings copy = m_settings;
  if (!RunSettingsDialog(copy, reinterpret_cast<HWND>(hParentWnd))) return S_FALSE;
  DropConnection();
  m_settings = copy;
  return S_OK;
}

STDMETHODIMP CTovane::get_ICMProfile(BSTR* p_link) {
  if (!p_link) return E_POINTER;
  *p_link = pixdrop::AllocBstr(m_settings.icmProfile);
  return *p_link ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTovane::put_ICMProfile(BSTR link) {
  m_settings.icmProfile = pixdrop::Narrow(link);
  return S_OK;
}

STDMETHODIMP CTovane::get_Sharpen(_SHARPEN* p_sharpen) {
  if (!p_sharpen) return E_POINTER;
  p_sharpen->on = m_settings.sharpenOn ? 1 : 0;
  p_sharpen->kernel = m_settings.sharpenKernel;
  p_sharpen->strength = m_settings.sharpenStrength;
  // The values are filled in even when sharpening is off; S_FALSE only tells the caller that they
  // are not in use.
  return m_settings.sharpenOn ? S_OK : S_FALSE;
}

STDMETHODIMP CTovane::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Tovane;
  return S_OK;
}

STDMETHODIMP CTovane::InitNew() {
  m_settings = TovaneSettings();
  return S_OK;
}

namespace {

// One pass over the thirteen keys in their order.
template <class Step>
HRESULT EachKey(TovaneSettings& s, Step step) {
  // The step reads or writes one field by reference. After the first failure the remaining keys
  // are skipped and that result is returned.
  HRESULT hr = S_OK;
  auto run = [&](const char16_t* key, auto& field) {
    if (SUCCEEDED(hr)) hr = step(key, field);
  };
  // The unsigned fields travel as LONG and the width as text, so they pass through locals and are
  // copied back below.
  LONG port = LONG(s.port), format = LONG(s.imageFormat), surface = LONG(s.paperSurface);
  char width[64];
  std::snprintf(width, sizeof width, "%g", double(s.paperWidth));
  std::string widthText = width;
  run(u"Tovane Host", s.host);
  run(u"Tovane Port", port);
  run(u"Auto Request", s.autoRequest);
  run(u"Image Format", format);
  run(u"Auto Paper", s.autoPaper);
  run(u"Paper Width", widthText);
  run(u"Paper Surface", surface);
  run(u"Cut Flag", s.cutFlag);
  run(u"CMS Flag", s.cmsFlag);
  run(u"ICMProfile", s.icmProfile);
  run(u"Sharpen On", s.sharpenOn);
  run(u"Sharpen Kernel", s.sharpenKernel);
  run(u"Sharpen Strength", s.sharpenStrength);
  s.port = std::uint32_t(port);
  s.imageFormat = std::uint32_t(format);
  s.paperSurface = std::uint32_t(surface);
  // The text carries only six significant digits, so the width is parsed again only if the step
  // changed the text; otherwise the exact value stays. Text that is not a number gives 0.
  if (widthText != width) s.paperWidth = float(std::atof(widthText.c_str()));
  return hr;
}

}  // namespace

STDMETHODIMP CTovane::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  // Reads into a fresh set of defaults, so a failure halfway leaves the current settings
  // untouched.
  TovaneSettings fresh;
  const HRESULT hr = EachKey(fresh, [&](const char16_t* key, auto& field) {
    return pixdrop::ReadTypedProperty(bag, key, field, log);
  });
  if (FAILED(hr)) return hr;
  m_settings = fresh;
  return S_OK;
}

STDMETHODIMP CTovane::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  // EachKey writes back to the settings it is given, so saving works on a copy.
  TovaneSettings copy = m_settings;
  return EachKey(
      copy, [&](const char16_t* key, auto& field) { return pixdrop::WriteTypedProperty(bag, key, field); });
}

STDMETHODIMP CTovane::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IPixdrop || riid == IID_IPixdropPaperPage || riid == IID_IPixdropSettings ? S_OK
                                                                                               : S_FALSE;
}

}  // namespace tovane
