/*
 * Turns kind codes, references and paths into designs or headers, builds text objects, and keeps
 * default page sizes per kind. Opening tries the template format first and the compound layout
 * second, and asks neither to throw for a wrong format, so the second attempt can happen. The
 * sizes live in one process-wide map: loading fills it from the profile, reading converts to the
 * user's units, saving writes it back. The profile and the metric source are shared too and have
 * to be installed before the sizes can follow the user's settings.
 */
#include "designs/design.h"

#include <cstdio>
#include <functional>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/myexception.h"
#include "designs/designcompoundlayout.h"
#include "registry/profile.h"
#include "win32/lasterror.h"
#include "win32/resources.h"

namespace {

constexpr UINT IDS_UNFEATURED = 1400;
const ResourceTableRegistrar g_strings({{IDS_UNFEATURED, u"Unfeatured"},
                                        {562, u"Open job"},
                                        {563, u"Save job"}});

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed object.
std::function<bool()>& MetricSource() {
  static std::function<bool()> source;
  return source;
}

bool UseMetricUnits() {
  // Until a source is installed the function is empty and calling it would throw, so an empty one
  // counts as inches.
  const auto& metric = MetricSource();
  return metric && metric();
}

// Only the user-interface thread uses it.
std::map<int32_t, TYvoSize>& DefaultDesignSizes() {
  static std::map<int32_t, TYvoSize> sizes;
  return sizes;
}

// Borrowed, never deleted here: it has to outlive its use or be reset to null through
// SetDesignProfile.
CWinAppProfile* g_profile = nullptr;

std::string Narrow(const CString& text) {
  std::string s;
  for (char16_t c : std::u16string(text.GetString())) s.push_back(c < 128 ? char(c) : '?');
  return s;
}

// The C conversion: leading blanks, a sign, then digits up to the first other character.
int WToI(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Pins the running value one above INT32_MAX so that a long digit string cannot overflow 64
    // bits. 3000000000 becomes 2147483648 here; the clamp then gives 2147483647, or exactly
    // INT32_MIN after a minus sign.
    if (value > INT32_MAX) value = int64_t(INT32_MAX) + 1;
  }
  value = negative ? -value : value;
  return int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

CComPtr<yvoImage::ITextObject> NewTextObject(int line) {
  // The object is taken as IUnknown and put through OleRun before it is asked for ITextObject. A
  // missing interface becomes CMyException with the caller's line; other creation failures are
  // raised as _com_error.
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Text, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown));
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !unknown))
    throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", __FILE__, line);
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(unknown);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<yvoImage::ITextObject> text;
  hr = unknown.QueryInterface(&text);
  if (hr == E_NOINTERFACE || !text) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", __FILE__, line);
  return text;
}

// The variant decides between three outcomes: an empty value gives the fallback, a value that is
// no string gives a new blank text object, and a string is treated as the raw bytes of a persisted
// object.
CComPtr<yvoImage::ITextObject> GetNamedTextObject(yvoImage::IImage* image, const char16_t* name,
                                                  const CComPtr<yvoImage::ITextObject>& fallback) {
  if (!image) _com_issue_error(E_POINTER);
  _bstr_t key(reinterpret_cast<const WCHAR*>(name));
  _variant_t value;
  HRESULT hr = image->GetNamedValue(key, &value);
  if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<yvoImage::IImage>());
  if (value.vt == VT_EMPTY) return fallback;
  CComPtr<yvoImage::ITextObject> text = NewTextObject(__LINE__);
  if (value.vt != VT_BSTR) return text;
  CComPtr<IPersistStream> persist;
  if (FAILED(text.QueryInterface(&persist)))
    throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", __FILE__, __LINE__);
  // The string is a byte container, so its length comes from the BSTR prefix; a search for a
  // terminator could stop inside the data.
  const UINT bytes = SysStringByteLen(value.bstrVal);
  // A movable block of 0 bytes is created discarded and cannot be locked, so an empty value still
  // asks for 1 byte.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes ? bytes : 1);
  if (!memory) _com_issue_error(HRESULT_FROM_WIN32(GetLastError()));
  if (void* p = GlobalLock(memory)) {
    std::memcpy(p, value.bstrVal, bytes);
    GlobalUnlock(memory);
  }
  CComPtr<IStream> stream;
  hr = CreateStreamOnHGlobal(memory, FALSE, &stream);
  if (SUCCEEDED(hr)) {
    ULARGE_INTEGER size{};
    size.QuadPart = bytes;
    // The allocator may round the block up, and the stream takes the block's size as its own; this
    // trims it back to the stored bytes.
    stream->SetSize(size);
    CComPtr<yvoImage::ITextObject> loaded;
    hr = OleLoadFromStream(stream, uuidof<yvoImage::ITextObject>(), reinterpret_cast<void**>(&loaded));
    if (SUCCEEDED(hr)) text = loaded;
  }
  // The stream was created not to free the block, so it goes first and GlobalFree follows. Both
  // happen before hr is raised, since no destructor would free the raw handle.
  stream.Release();
  GlobalFree(memory);
  if (FAILED(hr)) _com_issue_error(hr);
  return text;
}

TYvoSize ReadDefaultDesignSize(const CWinAppProfile* profile, int32_t kind, const TYvoSize& fallback) {
  if (!profile) return fallback;
  CString key;
  key.Format(u"Size%d", kind);
  const std::string text = Narrow(profile->GetProfileString(u"Design", key.GetString()));
  if (text.empty()) return fallback;
  int unit = 0;
  double width = 0, height = 0;
  if (std::sscanf(text.c_str(), " %d %lf %lf", &unit, &width, &height) != 3) return fallback;
  // Logical sizes cannot be converted to physical ones, so the stored unit has to be on the same
  // side as the fallback's. With an inch fallback a millimetre entry passes and a logical one is
  // dropped.
  if (unit == 0 || (unit == yvoImage::Logical) != (fallback.units == yvoImage::Logical)) return fallback;
  return TYvoSize{unit, width, height, 0};
}

}  // namespace

// ---- CDesign ---------------------------------------------------------------------------
CComPtr<yvoImage::IImage> CDesign::GetHorizontalImageEx(bool) { _com_issue_error(E_FAIL); }
CComPtr<yvoImage::IImage> CDesign::GetVerticalImageEx(bool) { _com_issue_error(E_FAIL); }

// ---- CDesignTemplate -------------------------------------------------------------------
CDesignTemplate::CDesignTemplate() { m_cutMarks.SetDefaults(); }

CDesignTemplate::~CDesignTemplate() = default;

void CDesignTemplate::SetCutMarks(const CCutMarks& marks) {
  if (marks == m_cutMarks) return;
  // The fields are copied one by one because assigned is set here and not taken from the argument.
  m_cutMarks.alongWidth = marks.alongWidth;
  m_cutMarks.marks = marks.marks;
  m_cutMarks.unit = marks.unit;
  m_cutMarks.assigned = true;
  SetModified(true);
}

// ---- factory and opening ---------------------------------------------------------------
std::unique_ptr<CDesignTemplate> CreateDesignTemplate(int32_t kind) {
  // A new kind needs a case here besides its class; without one it falls to the null result, as
  // does the -1 of an unrecognised header.
  switch (kind) {
    case PackLayout:
      return std::make_unique<CDesignPackLayout>();
    case PackPlate:
      return std::make_unique<CDesignPackPlate>();
    case PackPlateSized:
      return std::make_unique<CDesignPackPlateSized>();
    case Group:
      return std::make_unique<CDesignGroup>();
    case CompositePage:
      return std::make_unique<CDesignCompositePage>();
    case CompositeBlock:
      return std::make_unique<CDesignCompositeBlock>();
    case CompositeBoard:
      return std::make_unique<CDesignCompositeBoard>();
    case SubjectStrip:
      return std::make_unique<CDesignSubjectStrip>();
    case FolderHeader:
      return std::make_unique<CDesignFolderHeader>();
    case SheetLayout:
      return std::make_unique<CDesignSheetLayout>();
    case OrderItemStrip:
      return std::make_unique<CDesignOrderItemStrip>();
    case OrderHeader:
      return std::make_unique<CDesignOrderHeader>();
    case Package:
      return std::make_unique<CDesignPackage>();
    default:
      return nullptr;
  }
}

std::unique_ptr<CDesign> OpenDesign(const DesignReference& reference) {
  if (auto design = OpenDesignTemplate(reference, false, false)) return design;
  if (auto layout = CDesignCompoundLayout::Create(reference, false)) return layout;
  CString text;
  if (reference.source == File && !reference.path.IsEmpty())
    text.Format(u"Cannot open template file %s.", reference.path.GetString());
  else
    text = u"Cannot open template file.";
  throw CMyException(E_FILE_INVALID, text);
}

DesignHeader ReadDesignFileHeader(const CString& path) {
  const DesignReference reference = DesignReference::FromFile(path);
  // A storage that opens but yields kind -1 is not final: the path is still tried as a compound
  // layout.
  if (CComPtr<IStorage> storage = OpenDesignStorage(reference, false, false)) {
    DesignHeader header = ReadDesignHeader(storage, false);
    if (header.kind != -1) return header;
  }
  DesignHeader header = ReadCompoundLayoutHeader(path, false);
  if (header.kind != -1) return header;
  return DesignHeader{};
}

// ---- text objects ----------------------------------------------------------------------
CComPtr<yvoImage::ITextObject> CreateTextObject(const CString& text) {
  CComPtr<yvoImage::ITextObject> object = NewTextObject(__LINE__);
  yvoImage::TextFontRecord font;
  font.height = 256;
  font.charSet = 0;
  const std::u16string face = u"Times New Roman";
  std::copy(face.begin(), face.end(), font.faceName);
  HRESULT hr = object->SetFont(&font);
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<yvoImage::ITextObject>());
  _bstr_t value(text.GetString());
  hr = object->SetText(value, text.GetLength());
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<yvoImage::ITextObject>());
  return object;
}

CComPtr<yvoImage::ITextObject> GetFeaturedTextObject(yvoImage::IImage* designImage) {
  // The fallback is created before the lookup, so its errors are raised even when the image
  // carries its own text.
  return GetNamedTextObject(designImage, u"featured-text", CreateTextObject(u"[@name|, ]"));
}

CComPtr<yvoImage::ITextObject> GetUnfeaturedTextObject(yvoImage::IImage* designImage) {
  CString label;
  label.LoadString(IDS_UNFEATURED);
  return GetNamedTextObject(designImage, u"unfeatured-text", CreateTextObject(label + u": [@name|, ]."));
}

// ---- default page sizes ----------------------------------------------------------------
void SetDesignMetricSource(std::function<bool()> source) { MetricSource() = std::move(source); }

void SetDesignProfile(CWinAppProfile* profile) { g_profile = profile; }
CWinAppProfile* GetDesignProfile() { return g_profile; }

void LoadDefaultDesignSizes(const CWinAppProfile* profile) {
  if (!profile) profile = g_profile;
  // These two kinds are read from the profile; a missing or refused entry gives 8 by 2 inches.
  // Loading overwrites what SetDefaultDesignSize put there for them.
  for (int32_t kind : {SubjectStrip, FolderHeader})
    DefaultDesignSizes()[kind] = ReadDefaultDesignSize(profile, kind, TYvoSize{yvoImage::Inch, 8.0, 2.0, 0});
}

void SaveDefaultDesignSizes(CWinAppProfile* profile) {
  if (!profile) profile = g_profile;
  if (!profile) return;
  for (const auto& [kind, size] : DefaultDesignSizes()) {
    CString key, value;
    key.Format(u"Size%d", kind);
    char text[96];
    std::snprintf(text, sizeof text, "%d %g %g", size.units, size.width, size.height);
    value = CString(std::u16string(text, text + std::strlen(text)).c_str());
    profile->WriteProfileString(u"Design", key.GetString(), value.GetString());
  }
}

void SetDefaultDesignSize(int32_t kind, const TYvoSize& size) { DefaultDesignSizes()[kind] = size; }

void ClearDefaultDesignSizes() { DefaultDesignSizes().clear(); }

TYvoSize GetDefaultDesignSize(int32_t kind) {
  const TYvoSize stored = DefaultDesignSizes()[kind];
  // Logical sizes have no physical measure and are returned as stored. Others follow the user's
  // option: 8 by 2 inches becomes 203.2 by 50.8 millimetres.
  if (stored.units == yvoImage::Logical) return stored;
  const int32_t to = UseMetricUnits() ? yvoImage::Millimetre : yvoImage::Inch;
  return TYvoSize{to, yvoImage::ConvertFrameUnits(stored.width, stored.units, to),
                  yvoImage::ConvertFrameUnits(stored.height, stored.units, to), stored.angle};
}

TYvoSize ParseDesignSizeText(const CString& text, int32_t& number) {
  if (text.IsEmpty()) return TYvoSize{yvoImage::Relative, 1.0, 1.0, 0};
  const std::u16string s = text.GetString();
  // The text is width:height:number with lengths in hundredths of a millimetre: 20320:5080:3 gives
  // 203.2 by 50.8 and number 3. A missing field reads as 0, because WToI finds no digits in an
  // empty string.
  const size_t first = s.find(u':');
  const std::u16string widthField = s.substr(0, first);
  std::u16string rest = first == std::u16string::npos ? std::u16string() : s.substr(first + 1);
  const size_t second = rest.find(u':');
  const std::u16string heightField = rest.substr(0, second);
  rest = second == std::u16string::npos ? std::u16string() : rest.substr(second + 1);
  number = WToI(rest);
  return TYvoSize{yvoImage::Millimetre, WToI(widthField) / 100.0, WToI(heightField) / 100.0, 0};
}
