/*
 * Turns COM's HRESULTs, BSTRs and VARIANTs into C++ objects that own their contents and throw on
 * failure. Allocation and conversion failures here go through _com_issue_error to
 * _com_raise_error, which first calls the process-wide handler in g_errorHandler and then throws
 * _com_error. A _bstr_t reaches its text through a shared Data block whose destructor frees the
 * BSTR, and Own is where a finished BSTR enters such a block. A _variant_t owns what its VARIANT
 * holds, so each transfer that is not a copy sets the source to VT_EMPTY to keep a single owner.
 * Text passes between the two classes as full copies, and narrow text is converted in the ANSI
 * code page on the way in and out.
 */
#include "com/comdef.h"

#include <cstdio>
#include <cwchar>

#include "win32/codepage.h"
#include "win32/message.h"

namespace {

// One handler for the whole process; null means that _com_raise_error goes straight to the throw.
void(__stdcall* g_errorHandler)(HRESULT, IErrorInfo*) = nullptr;

// Converts in two passes: the first call only measures, the second fills a string of that size.
// The length is passed explicitly, so characters after an embedded zero are converted too and no
// terminator is counted. Null or empty input gives an empty string.
std::string ToAnsi(const WCHAR* s, size_t n) {
  if (!s || !n) return std::string();
  int len = WideCharToMultiByte(CP_ACP, 0, s, int(n), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(len > 0 ? len : 0), '\0');
  if (len > 0) WideCharToMultiByte(CP_ACP, 0, s, int(n), out.data(), len, nullptr, nullptr);
  return out;
}

// Null stays null, while "" becomes a real BSTR of length 0, because SysAllocStringLen is still
// called when the measured length is 0. The terminator is not part of n; SysAllocStringLen adds
// its own. The caller owns the result.
BSTR FromAnsi(const char* s) {
  if (!s) return nullptr;
  int n = int(std::strlen(s));
  int len = MultiByteToWideChar(CP_ACP, 0, s, n, nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, UINT(len > 0 ? len : 0));
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  if (len > 0) MultiByteToWideChar(CP_ACP, 0, s, n, b, len);
  return b;
}

// Reads up to the first zero, unlike the SysAllocStringLen copies below, which keep embedded
// zeros. SysAllocString returns null both for null input and for lack of memory, so null is
// answered first and the later test can only mean the latter.
BSTR CopyOrThrow(const WCHAR* s) {
  if (!s) return nullptr;
  BSTR b = SysAllocString(s);
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  return b;
}

}  // namespace

// ---- _com_error -----------------------------------------------------------------------------

_com_error::_com_error(HRESULT hr, IErrorInfo* perrinfo, bool fAddRef) noexcept
    : m_hresult(hr), m_perrinfo(perrinfo) {
  // Without fAddRef the caller's reference becomes this object's, and the destructor gives it
  // back.
  if (m_perrinfo && fAddRef) m_perrinfo->AddRef();
}

// The cached message is not copied; the copy formats its own on the first ErrorMessage call.
_com_error::_com_error(const _com_error& that) noexcept
    : m_hresult(that.m_hresult), m_perrinfo(that.m_perrinfo) {
  if (m_perrinfo) m_perrinfo->AddRef();
}

_com_error& _com_error::operator=(const _com_error& that) noexcept {
  if (this != &that) {
    // The new reference is taken before the old one is dropped, so nothing is destroyed early when
    // both objects hold the same error info.
    if (that.m_perrinfo) that.m_perrinfo->AddRef();
    if (m_perrinfo) m_perrinfo->Release();
    m_hresult = that.m_hresult;
    m_perrinfo = that.m_perrinfo;
    // The cached text belongs to the previous HRESULT; without this reset ErrorMessage would keep
    // answering it.
    m_haveMessage = false;
  }
  return *this;
}

_com_error::~_com_error() {
  if (m_perrinfo) m_perrinfo->Release();
}

IErrorInfo* _com_error::ErrorInfo() const noexcept {
  if (m_perrinfo) m_perrinfo->AddRef();
  return m_perrinfo;
}

// The BSTR from GetDescription belongs to the caller, so it is handed to _bstr_t with fCopy false,
// which frees it later. No error info or a failed call gives a null _bstr_t, not an exception;
// Source and HelpFile work the same way.
_bstr_t _com_error::Description() const {
  BSTR b = nullptr;
  if (m_perrinfo && FAILED(m_perrinfo->GetDescription(&b))) b = nullptr;
  return _bstr_t(b, false);
}

_bstr_t _com_error::Source() const {
  BSTR b = nullptr;
  if (m_perrinfo && FAILED(m_perrinfo->GetSource(&b))) b = nullptr;
  return _bstr_t(b, false);
}

_bstr_t _com_error::HelpFile() const {
  BSTR b = nullptr;
  if (m_perrinfo && FAILED(m_perrinfo->GetHelpFile(&b))) b = nullptr;
  return _bstr_t(b, false);
}

DWORD _com_error::HelpContext() const noexcept {
  DWORD c = 0;
  if (m_perrinfo && FAILED(m_perrinfo->GetHelpContext(&c))) c = 0;
  return c;
}

// Answers GUID_NULL when there is no error info or the call fails. The type is written ::GUID
// since the method's own name hides it inside the class.
GUID _com_error::GUID() const noexcept {
  ::GUID g = GUID_NULL;
  if (m_perrinfo && FAILED(m_perrinfo->GetGUID(&g))) g = GUID_NULL;
  return g;
}

// Formats on the first call and answers the cached text afterwards. The pointer belongs to this
// object and ends with it or with the next assignment to it.
const WCHAR* _com_error::ErrorMessage() const noexcept {
  if (m_haveMessage) return m_message.c_str();
  WCHAR buf[1024];
  // No insert arguments are passed, so IGNORE_INSERTS is needed: it leaves sequences such as %1 in
  // the text instead of looking for their values.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           DWORD(m_hresult), 0, buf, 1024, nullptr);
  char text[64];
  if (n > 0) {
    // n does not count the terminator, so the line end sits at n - 2 and n - 1. A text of 10
    // characters ending in CR LF is stored as 8.
    if (n >= 2 && buf[n - 2] == u'\r' && buf[n - 1] == u'\n') n -= 2;
    m_message.assign(buf, n);
  } else {
    // WCode answers 0 for an HRESULT outside the dispatch range, which selects the second form.
    // For example 0x80040205 gives "IDispatch error #5".
    if (WORD w = WCode())
      std::snprintf(text, sizeof text, "IDispatch error #%d", int(w));
    else
      std::snprintf(text, sizeof text, "Unknown error 0x%0X", unsigned(m_hresult));
    // Widens char by char, which is enough because both formats produce plain ASCII.
    m_message.assign(text, text + std::strlen(text));
  }
  m_haveMessage = true;
  return m_message.c_str();
}

void _set_com_error_handler(void(__stdcall* handler)(HRESULT, IErrorInfo*)) { g_errorHandler = handler; }

// A handler that returns does not suppress the error: the throw follows anyway. To replace
// _com_error, the handler must leave by an exception of its own. The thrown object takes over the
// perrinfo reference, so a handler that returns must not release it.
void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo) {
  if (g_errorHandler) g_errorHandler(hr, perrinfo);
  throw _com_error(hr, perrinfo);
}

void _com_issue_error(HRESULT hr) { _com_raise_error(hr, nullptr); }

// The thread's error info is fetched only after the object confirms that riid sets it; otherwise
// the slot could hold a leftover from an unrelated call. GetErrorInfo hands over its reference,
// which then passes on to the thrown _com_error. A null punk gives an error without info.
void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
  IErrorInfo* info = nullptr;
  if (punk) {
    ISupportErrorInfo* support = nullptr;
    if (SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
        support) {
      if (support->InterfaceSupportsErrorInfo(riid) == S_OK && GetErrorInfo(0, &info) != S_OK) info = nullptr;
      support->Release();
    }
  }
  _com_raise_error(hr, info);
}

// ---- _bstr_t --------------------------------------------------------------------------------

_bstr_t::Data::~Data() { SysFreeString(wstr); }

// Takes ownership of s and replaces only this object's link to its Data; other _bstr_t copies keep
// the old text. Null is stored as no Data at all.
void _bstr_t::Own(BSTR s) {
  if (!s) {
    m_data.reset();
    return;
  }
  auto d = std::make_shared<Data>();
  d->wstr = s;
  m_data = std::move(d);
}

_bstr_t::_bstr_t(const char* s) { Own(FromAnsi(s)); }
_bstr_t::_bstr_t(const WCHAR* s) { Own(CopyOrThrow(s)); }
_bstr_t::_bstr_t(const _variant_t& var) {
  // A variant that already holds a BSTR is copied directly, so the variant keeps its own text.
  if (var.vt == VT_BSTR) {
    *this = _bstr_t(var.bstrVal, true);
    return;
  }
  _variant_t v;
  HRESULT hr = VariantChangeType(&v, &var, 0, VT_BSTR);
  if (FAILED(hr)) _com_issue_error(hr);
  Own(v.bstrVal);
  // The BSTR now belongs to m_data. Marking v empty stops its destructor from freeing the same
  // string.
  v.vt = VT_EMPTY;
}
_bstr_t::_bstr_t(BSTR bstr, bool fCopy) {
  // The copy goes by stored length, so embedded zeros survive. Without fCopy, or for null, the
  // pointer itself is taken over and the caller must no longer free it.
  if (fCopy && bstr) {
    BSTR b = SysAllocStringLen(bstr, SysStringLen(bstr));
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    Own(b);
  } else {
    Own(bstr);
  }
}

_bstr_t& _bstr_t::operator=(const char* s) {
  Own(FromAnsi(s));
  return *this;
}
_bstr_t& _bstr_t::operator=(const WCHAR* s) {
  // Assigning the object's own buffer to itself is skipped. For other input the copy is made
  // before Own drops the old Data, so s may point into the current text.
  if (!m_data || s != m_data->wstr) Own(CopyOrThrow(s));
  return *this;
}
_bstr_t& _bstr_t::operator=(const _variant_t& var) { return *this = _bstr_t(var); }

// Builds a new BSTR and does not touch the old one, so copies that shared the text are unaffected
// and s may be this same object. Two null operands give an empty, non-null text.
_bstr_t& _bstr_t::operator+=(const _bstr_t& s) {
  UINT a = length(), b = s.length();
  BSTR joined = SysAllocStringLen(nullptr, a + b);
  if (!joined) _com_issue_error(E_OUTOFMEMORY);
  if (a) std::memcpy(joined, m_data->wstr, a * sizeof(WCHAR));
  if (b) std::memcpy(joined + a, s.m_data->wstr, b * sizeof(WCHAR));
  Own(joined);
  return *this;
}

_bstr_t _bstr_t::operator+(const _bstr_t& s) const {
  _bstr_t r(*this);
  r += s;
  return r;
}

_bstr_t::operator const char*() const {
  if (!m_data) return nullptr;
  // The narrow form is made once and kept in Data, so all copies that share the text share it too.
  // The pointer stays valid as long as that Data and its narrow string do.
  if (!m_data->haveNarrow) {
    m_data->narrow = ToAnsi(m_data->wstr, SysStringLen(m_data->wstr));
    m_data->haveNarrow = true;
  }
  return m_data->narrow.c_str();
}

_bstr_t::operator char*() const { return const_cast<char*>(static_cast<const char*>(*this)); }

BSTR _bstr_t::copy(bool fCopy) const {
  if (!m_data) return nullptr;
  // This is the shared pointer itself; the caller must not free it.
  if (!fCopy) return m_data->wstr;
  BSTR b = SysAllocStringLen(m_data->wstr, SysStringLen(m_data->wstr));
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  return b;
}

unsigned int _bstr_t::length() const noexcept { return m_data ? SysStringLen(m_data->wstr) : 0; }

void _bstr_t::Assign(BSTR s) { *this = _bstr_t(s, true); }

// Creates an empty Data when there is none, so that a reference can be returned. A BSTR written
// through it is freed by ~Data and is seen by every copy that shares the block.
BSTR& _bstr_t::GetBSTR() {
  if (!m_data) m_data = std::make_shared<Data>();
  return m_data->wstr;
}

BSTR* _bstr_t::GetAddress() {
  // A fresh Data gives the callee a null slot and leaves other copies with the old text, which is
  // freed only when the last of them goes.
  m_data = std::make_shared<Data>();
  return &m_data->wstr;
}

void _bstr_t::Attach(BSTR s) { Own(s); }

// The caller frees the result. A sole owner gives its BSTR away and nulls wstr so that ~Data frees
// nothing; a shared text is copied, since the other holders still need theirs.
BSTR _bstr_t::Detach() {
  if (!m_data) return nullptr;
  BSTR b;
  if (m_data.use_count() == 1) {
    b = m_data->wstr;
    m_data->wstr = nullptr;
  } else {
    b = copy();
  }
  m_data.reset();
  return b;
}

// Compares UTF-16 code units, without locale rules, and then lengths: "ab" sorts before "abc", and
// "B" before "a". Null counts as length 0 and therefore equals an empty text.
int _bstr_t::Compare(const _bstr_t& s) const noexcept {
  const WCHAR* a = m_data ? m_data->wstr : nullptr;
  const WCHAR* b = s.m_data ? s.m_data->wstr : nullptr;
  if (a == b) return 0;
  UINT la = a ? SysStringLen(const_cast<BSTR>(a)) : 0, lb = b ? SysStringLen(const_cast<BSTR>(b)) : 0;
  for (UINT i = 0; i < la && i < lb; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

// ---- _variant_t -----------------------------------------------------------------------------

namespace {
void CopyVariant(VARIANT* dst, const VARIANT* src) {
  HRESULT hr = VariantCopy(dst, src);
  if (FAILED(hr)) _com_issue_error(hr);
}
}  // namespace

_variant_t::_variant_t(const VARIANT& varSrc) {
  // VariantCopy clears its destination first, so the destination needs a valid vt; with
  // uninitialised memory it could try to free garbage.
  VariantInit(this);
  CopyVariant(this, &varSrc);
}
_variant_t::_variant_t(const VARIANT* pSrc) {
  VariantInit(this);
  if (!pSrc) _com_issue_error(E_POINTER);
  CopyVariant(this, pSrc);
}
_variant_t::_variant_t(const _variant_t& varSrc) : tagVARIANT() {
  VariantInit(this);
  CopyVariant(this, &varSrc);
}
_variant_t::_variant_t(VARIANT& varSrc, bool fCopy) {
  VariantInit(this);
  if (fCopy) {
    CopyVariant(this, &varSrc);
  } else {
    // Moves the bits without copying the string or adding a reference. The source becomes
    // VT_EMPTY, so only this object clears the contents.
    std::memcpy(static_cast<VARIANT*>(this), &varSrc, sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
  }
}
_variant_t::_variant_t(_variant_t&& varSrc) noexcept : tagVARIANT() {
  std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
  varSrc.vt = VT_EMPTY;
}
_variant_t::_variant_t(short sSrc, VARTYPE vtSrc) {
  VariantInit(this);
  // Other types are refused rather than converted. For VT_BOOL a nonzero value becomes
  // VARIANT_TRUE, which is -1 and not 1.
  if (vtSrc != VT_I2 && vtSrc != VT_BOOL) _com_issue_error(E_INVALIDARG);
  if (vtSrc == VT_BOOL) {
    vt = VT_BOOL;
    boolVal = sSrc ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    vt = VT_I2;
    iVal = sSrc;
  }
}
// Accepts VT_I4, VT_INT, VT_ERROR and VT_BOOL. VT_ERROR keeps its SCODE in the same 32-bit slot as
// lVal, so both share one branch.
_variant_t::_variant_t(int iSrc, VARTYPE vtSrc) {
  VariantInit(this);
  if (vtSrc == VT_INT) {
    vt = VT_INT;
    intVal = iSrc;
  } else if (vtSrc == VT_I4 || vtSrc == VT_ERROR) {
    vt = vtSrc;
    lVal = iSrc;
  } else if (vtSrc == VT_BOOL) {
    vt = VT_BOOL;
    boolVal = iSrc ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    _com_issue_error(E_INVALIDARG);
  }
}
// Delegates, so the same four types are accepted as for int.
_variant_t::_variant_t(long lSrc, VARTYPE vtSrc) : _variant_t(int(lSrc), vtSrc) {}
_variant_t::_variant_t(float fltSrc) noexcept {
  VariantInit(this);
  vt = VT_R4;
  fltVal = fltSrc;
}
// VT_DATE is also stored as a double, so only these two tags are possible and the value is taken
// unchanged.
_variant_t::_variant_t(double dblSrc, VARTYPE vtSrc) {
  VariantInit(this);
  if (vtSrc != VT_R8 && vtSrc != VT_DATE) _com_issue_error(E_INVALIDARG);
  vt = vtSrc;
  if (vtSrc == VT_DATE)
    date = dblSrc;
  else
    dblVal = dblSrc;
}
_variant_t::_variant_t(const CY& cySrc) noexcept {
  VariantInit(this);
  vt = VT_CY;
  cyVal = cySrc;
}
_variant_t::_variant_t(const _bstr_t& bstrSrc) {
  VariantInit(this);
  BSTR b = bstrSrc.copy();
  if (!b) b = SysAllocString(u"");  // a null text travels as an empty one
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  vt = VT_BSTR;
  bstrVal = b;
}
// Null text becomes an empty BSTR, as in the _bstr_t constructor, so the variant is VT_BSTR either
// way.
_variant_t::_variant_t(const WCHAR* pSrc) {
  VariantInit(this);
  BSTR b = SysAllocString(pSrc ? pSrc : u"");
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  vt = VT_BSTR;
  bstrVal = b;
}
_variant_t::_variant_t(const char* pSrc) {
  VariantInit(this);
  SetString(pSrc);
}
// With fAddRef false the variant adopts the caller's reference and releases it when cleared. A
// null pointer is kept as a VT_DISPATCH holding null.
_variant_t::_variant_t(IDispatch* pSrc, bool fAddRef) noexcept {
  VariantInit(this);
  vt = VT_DISPATCH;
  pdispVal = pSrc;
  if (pSrc && fAddRef) pSrc->AddRef();
}
_variant_t::_variant_t(bool boolSrc) noexcept {
  VariantInit(this);
  vt = VT_BOOL;
  boolVal = boolSrc ? VARIANT_TRUE : VARIANT_FALSE;
}
_variant_t::_variant_t(IUnknown* pSrc, bool fAddRef) noexcept {
  VariantInit(this);
  vt = VT_UNKNOWN;
  punkVal = pSrc;
  if (pSrc && fAddRef) pSrc->AddRef();
}
_variant_t::_variant_t(const DECIMAL& decSrc) noexcept {
  VariantInit(this);
  decVal = decSrc;
  vt = VT_DECIMAL;  // after decVal, which overlays vt
}
_variant_t::_variant_t(BYTE bSrc) noexcept {
  VariantInit(this);
  vt = VT_UI1;
  bVal = bSrc;
}
_variant_t::_variant_t(char cSrc) noexcept {
  VariantInit(this);
  vt = VT_I1;
  cVal = cSrc;
}
_variant_t::_variant_t(unsigned short usSrc) noexcept {
  VariantInit(this);
  vt = VT_UI2;
  uiVal = usSrc;
}
_variant_t::_variant_t(unsigned int uiSrc, VARTYPE vtSrc) {
  VariantInit(this);
  if (vtSrc == VT_UINT) {
    vt = VT_UINT;
    uintVal = uiSrc;
  } else if (vtSrc == VT_UI4) {
    vt = VT_UI4;
    ulVal = uiSrc;
  } else {
    _com_issue_error(E_INVALIDARG);
  }
}
_variant_t::_variant_t(unsigned long ulSrc) noexcept {
  VariantInit(this);
  vt = VT_UI4;
  ulVal = ULONG(ulSrc);
}
_variant_t::_variant_t(long long i8Src) noexcept {
  VariantInit(this);
  vt = VT_I8;
  llVal = i8Src;
}
_variant_t::_variant_t(unsigned long long ui8Src) noexcept {
  VariantInit(this);
  vt = VT_UI8;
  ullVal = ui8Src;
}

// Answers a separate variant and leaves this one unchanged. A matching type skips
// VariantChangeType and is only copied. The conversion operators below read one field of this
// temporary.
_variant_t _variant_t::Converted(VARTYPE type) const {
  if (vt == type) return *this;
  _variant_t v;
  HRESULT hr = VariantChangeType(&v, this, 0, type);
  if (FAILED(hr)) _com_issue_error(hr);
  return v;
}

_variant_t::operator short() const { return Converted(VT_I2).iVal; }
_variant_t::operator int() const { return Converted(VT_I4).lVal; }
_variant_t::operator long() const { return Converted(VT_I4).lVal; }
_variant_t::operator float() const { return Converted(VT_R4).fltVal; }
_variant_t::operator double() const { return Converted(VT_R8).dblVal; }
_variant_t::operator CY() const { return Converted(VT_CY).cyVal; }
_variant_t::operator _bstr_t() const {
  _variant_t v = Converted(VT_BSTR);
  // v frees its BSTR at the end of the function, so the text has to be copied.
  return _bstr_t(v.bstrVal, true);
}
_variant_t::operator IDispatch*() const {
  _variant_t v = Converted(VT_DISPATCH);
  // v releases its reference when it is destroyed; the extra one belongs to the caller, who must
  // release it. The IUnknown conversion follows the same rule.
  if (v.pdispVal) v.pdispVal->AddRef();
  return v.pdispVal;
}
_variant_t::operator bool() const { return Converted(VT_BOOL).boolVal != VARIANT_FALSE; }
_variant_t::operator IUnknown*() const {
  _variant_t v = Converted(VT_UNKNOWN);
  if (v.punkVal) v.punkVal->AddRef();
  return v.punkVal;
}
_variant_t::operator DECIMAL() const { return Converted(VT_DECIMAL).decVal; }
_variant_t::operator BYTE() const { return Converted(VT_UI1).bVal; }
_variant_t::operator char() const { return Converted(VT_I1).cVal; }
_variant_t::operator unsigned short() const { return Converted(VT_UI2).uiVal; }
_variant_t::operator unsigned int() const { return Converted(VT_UI4).ulVal; }
_variant_t::operator unsigned long() const { return Converted(VT_UI4).ulVal; }
_variant_t::operator long long() const { return Converted(VT_I8).llVal; }
_variant_t::operator unsigned long long() const { return Converted(VT_UI8).ullVal; }

_variant_t& _variant_t::operator=(const VARIANT& varSrc) {
  // VariantCopy clears the old contents before copying, so assigning an object to itself is left
  // out.
  if (&varSrc != this) CopyVariant(this, &varSrc);
  return *this;
}
_variant_t& _variant_t::operator=(const VARIANT* pSrc) {
  if (!pSrc) _com_issue_error(E_POINTER);
  return *this = *pSrc;
}
_variant_t& _variant_t::operator=(const _variant_t& varSrc) {
  // The cast selects the VARIANT overload; without it this operator would call itself without end.
  return *this = static_cast<const VARIANT&>(varSrc);
}
_variant_t& _variant_t::operator=(_variant_t&& varSrc) noexcept {
  if (this != &varSrc) {
    // The old contents are released first, because the memcpy overwrites the only pointer to them.
    VariantClear(this);
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
  }
  return *this;
}

// Builds the new value in a temporary and moves it in, so a constructor that throws leaves the old
// value intact. The temporary also holds its own copy or reference before the old contents are
// cleared, so assigning the variant's own bstrVal or punkVal works. The type becomes the
// constructor's default, whatever it was before: assigning an int gives VT_I4.
#define VELMORA_VARIANT_ASSIGN(T)            \
  _variant_t& _variant_t::operator=(T src) { \
    _variant_t tmp(src);                     \
    return *this = std::move(tmp);           \
  }
VELMORA_VARIANT_ASSIGN(short)
VELMORA_VARIANT_ASSIGN(int)
VELMORA_VARIANT_ASSIGN(long)
VELMORA_VARIANT_ASSIGN(float)
VELMORA_VARIANT_ASSIGN(double)
VELMORA_VARIANT_ASSIGN(const _bstr_t&)
VELMORA_VARIANT_ASSIGN(const WCHAR*)
VELMORA_VARIANT_ASSIGN(const char*)
VELMORA_VARIANT_ASSIGN(IDispatch*)
VELMORA_VARIANT_ASSIGN(bool)
VELMORA_VARIANT_ASSIGN(IUnknown*)
VELMORA_VARIANT_ASSIGN(BYTE)
VELMORA_VARIANT_ASSIGN(unsigned int)
VELMORA_VARIANT_ASSIGN(unsigned long)
VELMORA_VARIANT_ASSIGN(long long)
VELMORA_VARIANT_ASSIGN(unsigned long long)
#undef VELMORA_VARIANT_ASSIGN

bool _variant_t::operator==(const VARIANT& v) const noexcept {
  if (&v == this) return true;
  // No conversion takes place: a VT_I2 holding 5 differs from a VT_I4 holding 5.
  if (vt != v.vt) return false;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_BOOL:
      return boolVal == v.boolVal;
    case VT_I1:
    case VT_UI1:
      // Signed and unsigned members of one width share storage, so comparing either gives the same
      // answer.
      return bVal == v.bVal;
    case VT_I2:
    case VT_UI2:
      return iVal == v.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return lVal == v.lVal;
    case VT_I8:
    case VT_UI8:
      return llVal == v.llVal;
    case VT_R4:
      return fltVal == v.fltVal;
    case VT_R8:
    case VT_DATE:
      return dblVal == v.dblVal;
    case VT_CY:
      return std::memcmp(&cyVal, &v.cyVal, sizeof(CY)) == 0;
    case VT_DECIMAL:
      // Compares the representation, not the number: 1 with scale 0 and 10 with scale 1 both mean
      // 1 but are unequal here.
      return std::memcmp(&decVal, &v.decVal, sizeof(DECIMAL)) == 0;
    case VT_BSTR: {
      UINT a = SysStringLen(bstrVal), b = SysStringLen(v.bstrVal);
      // Null and empty BSTRs both have length 0 and are equal. Lengths are compared first, so
      // memcmp stays inside both texts.
      return a == b && (a == 0 || std::memcmp(bstrVal, v.bstrVal, a * sizeof(WCHAR)) == 0);
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // Compares the stored pointers without QueryInterface, so two different interface pointers
      // to one object count as unequal.
      return punkVal == v.punkVal;
    default:
      // Other types, such as arrays and by-reference values, are compared as raw bytes: the
      // pointers count, not the data behind them.
      return std::memcmp(static_cast<const VARIANT*>(this), &v, sizeof(VARIANT)) == 0;
  }
}
bool _variant_t::operator==(const VARIANT* pSrc) const noexcept { return pSrc && *this == *pSrc; }

void _variant_t::Clear() {
  HRESULT hr = VariantClear(this);
  if (FAILED(hr)) _com_issue_error(hr);
}

// Releases the present contents and then takes over varSrc, which is left VT_EMPTY so that
// clearing it later frees nothing.
void _variant_t::Attach(VARIANT& varSrc) {
  Clear();
  std::memcpy(static_cast<VARIANT*>(this), &varSrc, sizeof(VARIANT));
  varSrc.vt = VT_EMPTY;
}

// The caller becomes the owner and has to call VariantClear on the result.
VARIANT _variant_t::Detach() {
  VARIANT v;
  std::memcpy(&v, static_cast<VARIANT*>(this), sizeof(VARIANT));
  vt = VT_EMPTY;
  return v;
}

VARIANT* _variant_t::GetAddress() {
  // A callee that writes into the variant would overwrite the old BSTR or pointer without freeing
  // it, so the contents are released first.
  Clear();
  return this;
}

void _variant_t::ChangeType(VARTYPE type, const _variant_t* pSrc) {
  if (!pSrc) pSrc = this;
  // Only an in-place change to the same type can be skipped; with another source the value still
  // has to be brought over.
  if (pSrc == this && vt == type) return;
  HRESULT hr = VariantChangeType(this, pSrc, 0, type);
  if (FAILED(hr)) _com_issue_error(hr);
}

void _variant_t::SetString(const char* pSrc) {
  // The conversion comes before Clear, so a failed allocation leaves the old value in place. Null
  // is treated as "".
  BSTR b = FromAnsi(pSrc ? pSrc : "");
  Clear();
  vt = VT_BSTR;
  bstrVal = b;
}
