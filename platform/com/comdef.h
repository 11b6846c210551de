// Compiler COM support: _com_error, _bstr_t, _variant_t and _com_ptr_t with
// _COM_SMARTPTR_TYPEDEF. Failures are thrown as _com_error through _com_raise_error.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "com/combase.h"

// Declared ahead because _com_error returns _bstr_t, and _bstr_t takes a _variant_t, before either
// class is defined.
class _bstr_t;
class _variant_t;

// The exception type thrown by this layer: an HRESULT with an optional IErrorInfo, of which each
// object holds one counted reference.
class _com_error {
 public:
  // Takes over the caller's reference to perrinfo unless fAddRef asks for a new one.
  explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept;
  // Both objects then hold a reference of their own, as needed when an exception is copied while
  // being thrown or caught by value.
  _com_error(const _com_error& that) noexcept;
  _com_error& operator=(const _com_error& that) noexcept;
  virtual ~_com_error();

  HRESULT Error() const noexcept { return m_hresult; }
  WORD WCode() const noexcept { return HRESULTToWCode(m_hresult); }
  // A new reference (the caller releases it), or null.
  IErrorInfo* ErrorInfo() const noexcept;

  // These getters ask the error info object on each call and do not cache. Without one they answer
  // a null text or 0, so a caller has to be ready for a null pointer.
  _bstr_t Description() const;
  _bstr_t Source() const;
  _bstr_t HelpFile() const;
  DWORD HelpContext() const noexcept;
  ::GUID GUID() const noexcept;

  // The system's text for the HRESULT without its final line end; "IDispatch error #n"
  // for a dispatch exception code, else "Unknown error 0x%0lX".
  const WCHAR* ErrorMessage() const noexcept;

  // Adds the code to 0x80040200: 5 becomes 0x80040205, and 0xFDFF becomes 0x8004FFFF, the last
  // value of the range. From 0xFE00 on the sum would reach 0x80050000 and change the facility
  // bits, so these codes all map to the base value.
  static HRESULT WCodeToHRESULT(WORD wCode) noexcept {
    return wCode >= 0xFE00 ? (HRESULT)0x80040200 : (HRESULT)(0x80040200u + wCode);
  }
  // The inverse of WCodeToHRESULT: 0x80040205 gives 5, while 0x80070005 lies above the range and
  // gives 0. The base 0x80040200 gives 0 too, so 0 reads as "no dispatch code". Both bounds are
  // negative as signed numbers, yet their order is the same as unsigned.
  static WORD HRESULTToWCode(HRESULT hr) noexcept {
    return (hr >= (HRESULT)0x80040200 && hr <= (HRESULT)0x8004FFFF) ? WORD(hr - (HRESULT)0x80040200) : 0;
  }

 private:
  HRESULT m_hresult;
  IErrorInfo* m_perrinfo;
  // Mutable because ErrorMessage, a const method, fills the cache when first asked.
  mutable std::u16string m_message;
  mutable bool m_haveMessage = false;
};

// Throws _com_error(hr, perrinfo), taking over the reference, or calls the handler set
// with _set_com_error_handler.
[[noreturn]] void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = nullptr);
// Raises hr without error info; the thread's slot is not consulted.
[[noreturn]] void _com_issue_error(HRESULT hr);
// Adds the thread's error info when punk says through ISupportErrorInfo that riid sets it.
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);
// Replaces the handler for the whole process; null removes it. The previous handler is not
// returned, so a caller who wants to restore it must know it already.
void _set_com_error_handler(void(__stdcall* handler)(HRESULT hr, IErrorInfo* perrinfo));

// ---- _bstr_t ----------------------------------------------------------------------------
// A reference-counted BSTR; copies share it. The narrow form is in the ANSI code page.
class _bstr_t {
 public:
  // Holds no Data, which is the null text and differs from an empty one: the pointer conversions
  // then answer null.
  _bstr_t() noexcept = default;
  _bstr_t(const _bstr_t& s) noexcept = default;
  _bstr_t(_bstr_t&& s) noexcept = default;
  // Both text constructors copy their input and accept null. The narrow one converts from the ANSI
  // code page.
  _bstr_t(const char* s);
  _bstr_t(const WCHAR* s);
  _bstr_t(const _variant_t& var);
  // With fCopy false the object takes over the BSTR and frees it when the last sharing copy goes.
  // It must come from the SysAllocString family, because SysFreeString releases it.
  _bstr_t(BSTR bstr, bool fCopy);
  ~_bstr_t() = default;

  _bstr_t& operator=(const _bstr_t& s) noexcept = default;
  _bstr_t& operator=(_bstr_t&& s) noexcept = default;
  _bstr_t& operator=(const char* s);
  _bstr_t& operator=(const WCHAR* s);
  _bstr_t& operator=(const _variant_t& var);

  _bstr_t& operator+=(const _bstr_t& s);
  _bstr_t operator+(const _bstr_t& s) const;
  // Lets a plain string stand on the left of +, which a member operator cannot do.
  friend _bstr_t operator+(const char* s1, const _bstr_t& s2) { return _bstr_t(s1) + s2; }
  friend _bstr_t operator+(const WCHAR* s1, const _bstr_t& s2) { return _bstr_t(s1) + s2; }

  // Answers the shared buffer without copying. It stays valid only while a _bstr_t still holds
  // that Data and the text is not replaced through GetBSTR.
  operator const WCHAR*() const noexcept { return m_data ? m_data->wstr : nullptr; }
  // Writing through this pointer changes the text for every copy that shares it.
  operator WCHAR*() const noexcept { return m_data ? m_data->wstr : nullptr; }
  operator const char*() const;
  operator char*() const;

  // True only for a null text; an empty string of length 0 answers false.
  bool operator!() const noexcept { return !m_data || !m_data->wstr; }
  // The six comparisons rest on Compare, so they agree with each other: null equals empty, and
  // order follows code units and then length.
  bool operator==(const _bstr_t& s) const noexcept { return Compare(s) == 0; }
  bool operator!=(const _bstr_t& s) const noexcept { return Compare(s) != 0; }
  bool operator<(const _bstr_t& s) const noexcept { return Compare(s) < 0; }
  bool operator>(const _bstr_t& s) const noexcept { return Compare(s) > 0; }
  bool operator<=(const _bstr_t& s) const noexcept { return Compare(s) <= 0; }
  bool operator>=(const _bstr_t& s) const noexcept { return Compare(s) >= 0; }

  // A new BSTR copy that the caller frees (fCopy false: the shared one itself).
  BSTR copy(bool fCopy = true) const;
  // Characters, not bytes, and without the terminator; 0 for null as well as for empty text.
  unsigned int length() const noexcept;
  // Copies s, so the caller keeps its BSTR. Attach takes s over instead.
  void Assign(BSTR s);
  // Reference to the BSTR held; the object stays its owner.
  BSTR& GetBSTR();
  // Frees the current text and answers the slot for an out parameter.
  BSTR* GetAddress();
  // The object becomes the owner of s; freeing it elsewhere as well would be a double free.
  void Attach(BSTR s);
  BSTR Detach();

 private:
  // The block that copies of a _bstr_t share. It owns wstr and frees it once, when the last
  // shared_ptr goes.
  struct Data {
    BSTR wstr = nullptr;
    std::string narrow;
    bool haveNarrow = false;
    ~Data();
  };
  int Compare(const _bstr_t& s) const noexcept;
  void Own(BSTR s);
  // Null stands for the null text, so methods test it before they reach wstr.
  std::shared_ptr<Data> m_data;
};

// ---- _variant_t -------------------------------------------------------------------------
class _variant_t : public tagVARIANT {
 public:
  // The class adds no data to VARIANT, so an object can be passed wherever a VARIANT pointer is
  // expected, and copying the bytes of the base moves the whole value.
  _variant_t() noexcept { VariantInit(this); }
  _variant_t(const VARIANT& varSrc);
  // Null throws E_POINTER; it does not make an empty variant.
  _variant_t(const VARIANT* pSrc);
  _variant_t(const _variant_t& varSrc);
  // fCopy false empties varSrc and moves its contents here, which is why the parameter is not
  // const.
  _variant_t(VARIANT& varSrc, bool fCopy);
  _variant_t(_variant_t&& varSrc) noexcept;
  // vtSrc chooses the tag among the few that fit the argument; another value throws E_INVALIDARG.
  _variant_t(short sSrc, VARTYPE vtSrc = VT_I2);
  _variant_t(int iSrc, VARTYPE vtSrc = VT_I4);
  _variant_t(long lSrc, VARTYPE vtSrc = VT_I4);
  _variant_t(float fltSrc) noexcept;
  _variant_t(double dblSrc, VARTYPE vtSrc = VT_R8);
  _variant_t(const CY& cySrc) noexcept;
  _variant_t(const _bstr_t& bstrSrc);
  _variant_t(const WCHAR* pSrc);
  _variant_t(const char* pSrc);
  // By default the variant adds its own reference. Pass false to give away one the caller already
  // holds, such as a fresh result of QueryInterface.
  _variant_t(IDispatch* pSrc, bool fAddRef = true) noexcept;
  _variant_t(bool boolSrc) noexcept;
  _variant_t(IUnknown* pSrc, bool fAddRef = true) noexcept;
  _variant_t(const DECIMAL& decSrc) noexcept;
  _variant_t(BYTE bSrc) noexcept;
  _variant_t(char cSrc) noexcept;
  _variant_t(unsigned short usSrc) noexcept;
  _variant_t(unsigned int uiSrc, VARTYPE vtSrc = VT_UI4);
  _variant_t(unsigned long ulSrc) noexcept;
  _variant_t(long long i8Src) noexcept;
  _variant_t(unsigned long long ui8Src) noexcept;
  // Frees the BSTR or array, or releases the interface, according to vt. A vt set by hand must
  // therefore match the stored value.
  ~_variant_t() noexcept { VariantClear(this); }

  // Conversions go through VariantChangeType and throw _com_error on failure.
  operator short() const;
  operator int() const;
  operator long() const;
  operator float() const;
  operator double() const;
  operator CY() const;
  operator _bstr_t() const;
  // Answers a new reference that the caller must release; a raw pointer assigned from it does not
  // do so by itself. The same holds for the IUnknown conversion.
  operator IDispatch*() const;
  operator bool() const;
  operator IUnknown*() const;
  operator DECIMAL() const;
  operator BYTE() const;
  operator char() const;
  operator unsigned short() const;
  operator unsigned int() const;
  operator unsigned long() const;
  operator long long() const;
  operator unsigned long long() const;

  _variant_t& operator=(const VARIANT& varSrc);
  _variant_t& operator=(const VARIANT* pSrc);
  _variant_t& operator=(const _variant_t& varSrc);
  _variant_t& operator=(_variant_t&& varSrc) noexcept;
  _variant_t& operator=(short sSrc);
  _variant_t& operator=(int iSrc);
  _variant_t& operator=(long lSrc);
  _variant_t& operator=(float fltSrc);
  _variant_t& operator=(double dblSrc);
  _variant_t& operator=(const _bstr_t& bstrSrc);
  _variant_t& operator=(const WCHAR* pSrc);
  _variant_t& operator=(const char* pSrc);
  _variant_t& operator=(IDispatch* pSrc);
  _variant_t& operator=(bool boolSrc);
  _variant_t& operator=(IUnknown* pSrc);
  _variant_t& operator=(BYTE bSrc);
  _variant_t& operator=(unsigned int uiSrc);
  _variant_t& operator=(unsigned long ulSrc);
  _variant_t& operator=(long long i8Src);
  _variant_t& operator=(unsigned long long ui8Src);

  // Equal only when type and value both match; nothing is converted. A null pointer in the
  // overload below compares unequal.
  bool operator==(const VARIANT& varSrc) const noexcept;
  bool operator==(const VARIANT* pSrc) const noexcept;
  bool operator!=(const VARIANT& varSrc) const noexcept { return !(*this == varSrc); }
  bool operator!=(const VARIANT* pSrc) const noexcept { return !(*this == pSrc); }

  void Clear();
  void Attach(VARIANT& varSrc);
  VARIANT Detach();
  // Gives access in place: nothing is cleared and ownership stays here, unlike GetAddress and
  // Detach.
  VARIANT& GetVARIANT() noexcept { return *this; }
  VARIANT* GetAddress();
  // Converts pSrc into this object, or this object in place when pSrc is null. Failure throws.
  void ChangeType(VARTYPE vartype, const _variant_t* pSrc = nullptr);
  void SetString(const char* pSrc);

 private:
  _variant_t Converted(VARTYPE vt) const;
};

// ---- _com_ptr_t -------------------------------------------------------------------------
template <class Interface, const IID* piid>
struct _com_IIID {
  // Binds an interface type to its IID at compile time. The IID is a pointer template argument, so
  // it must name an object with static storage.
  typedef Interface Interface_t;
  static constexpr const IID& GetIID() noexcept { return *piid; }
};

template <class IIID>
class _com_ptr_t {
 public:
  typedef IIID ThisIIID;
  typedef typename IIID::Interface_t Interface;

  static constexpr const IID& GetIID() noexcept { return IIID::GetIID(); }

  _com_ptr_t() noexcept = default;
  _com_ptr_t(std::nullptr_t) noexcept {}
  // Only 0 (or NULL) is accepted as an integer; anything else is E_POINTER.
  template <class Int, std::enable_if_t<std::is_integral_v<Int>, int> = 0>
  _com_ptr_t(Int null) {
    // Throws instead of treating a number as an address; 0 leaves the null set by the member's
    // initialiser.
    if (null != 0) _com_issue_error(E_POINTER);
  }
  _com_ptr_t(Interface* pInterface) noexcept : m_pInterface(pInterface) { _AddRef(); }
  // fAddRef false adopts a reference the caller already owns.
  _com_ptr_t(Interface* pInterface, bool fAddRef) noexcept : m_pInterface(pInterface) {
    if (fAddRef) _AddRef();
  }
  _com_ptr_t(const _com_ptr_t& cp) noexcept : m_pInterface(cp.m_pInterface) { _AddRef(); }
  // The reference changes hands without AddRef or Release, and cp is left null.
  _com_ptr_t(_com_ptr_t&& cp) noexcept : m_pInterface(std::exchange(cp.m_pInterface, nullptr)) {}
  // From a pointer to another interface: QueryInterface; E_NOINTERFACE leaves it null,
  // other failures throw.
  template <class OtherIID>
  _com_ptr_t(const _com_ptr_t<OtherIID>& p) {
    _QueryFrom(p.GetInterfacePtr());
  }
  // Takes only pointers that do not convert to Interface* by themselves. A derived interface goes
  // to the Interface* constructor and is only AddRef'ed, without a QueryInterface.
  template <class Other, typename = std::enable_if_t<!std::is_convertible_v<Other*, Interface*>>>
  _com_ptr_t(Other* p) {
    _QueryFrom(p);
  }
  _com_ptr_t(const _variant_t& varSrc) {
    // Works on a copy, so the caller's variant keeps its type. punkVal may be read for VT_DISPATCH
    // too, as both pointers share storage and IDispatch derives from IUnknown. The copy drops its
    // reference at the end; _QueryFrom has taken a separate one.
    _variant_t v(varSrc);
    if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) v.ChangeType(VT_UNKNOWN);
    _QueryFrom(v.punkVal);
  }
  // Creates an instance of the class; throws on failure.
  explicit _com_ptr_t(const CLSID& clsid, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) {
    HRESULT hr = CreateInstance(clsid, pOuter, dwClsContext);
    // E_NOINTERFACE does not throw but leaves the pointer null, so test it after construction.
    if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  }
  // The text may be a braced CLSID or a ProgID, since CLSIDFromString takes both. A null text
  // throws E_INVALIDARG.
  explicit _com_ptr_t(LPCWSTR str, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) {
    HRESULT hr = CreateInstance(str, pOuter, dwClsContext);
    if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  }
  ~_com_ptr_t() noexcept { _Release(); }

  _com_ptr_t& operator=(Interface* pInterface) noexcept {
    if (m_pInterface != pInterface) {
      Interface* old = m_pInterface;
      m_pInterface = pInterface;
      // The new pointer is referenced before the old one is released, because that Release may
      // destroy an object which holds the last other reference to the new one.
      _AddRef();
      if (old) old->Release();
    }
    return *this;
  }
  _com_ptr_t& operator=(const _com_ptr_t& cp) noexcept { return operator=(cp.m_pInterface); }
  _com_ptr_t& operator=(_com_ptr_t&& cp) noexcept {
    // std::addressof is required: the overloaded operator& would release cp's pointer and set it
    // to null.
    if (this != std::addressof(cp)) {
      _Release();
      m_pInterface = std::exchange(cp.m_pInterface, nullptr);
    }
    return *this;
  }
  _com_ptr_t& operator=(std::nullptr_t) noexcept {
    _Release();
    m_pInterface = nullptr;
    return *this;
  }
  template <class Int, std::enable_if_t<std::is_integral_v<Int>, int> = 0>
  _com_ptr_t& operator=(Int null) {
    if (null != 0) _com_issue_error(E_POINTER);
    return operator=(nullptr);
  }
  template <class OtherIID>
  _com_ptr_t& operator=(const _com_ptr_t<OtherIID>& p) {
    // The query runs in a temporary, so if it throws, the present pointer is untouched. If the
    // interface is not supported, the temporary is null and so is this pointer afterwards.
    _com_ptr_t tmp(p);
    return operator=(std::move(tmp));
  }
  template <class Other, typename = std::enable_if_t<!std::is_convertible_v<Other*, Interface*>>>
  _com_ptr_t& operator=(Other* p) {
    _com_ptr_t tmp(p);
    return operator=(std::move(tmp));
  }

  // Takes over the caller's reference without AddRef, after releasing the pointer held so far.
  void Attach(Interface* pInterface) noexcept {
    _Release();
    m_pInterface = pInterface;
  }
  void Attach(Interface* pInterface, bool fAddRef) noexcept {
    _Release();
    m_pInterface = pInterface;
    if (fAddRef) _AddRef();
  }
  // The caller receives the reference and must release it; the destructor then has nothing to do.
  Interface* Detach() noexcept { return std::exchange(m_pInterface, nullptr); }

  // Adds no reference. The result is valid only as long as something holds the object, so do not
  // keep one taken from a temporary.
  operator Interface*() const noexcept { return m_pInterface; }
  Interface& operator*() const {
    if (!m_pInterface) _com_issue_error(E_POINTER);
    return *m_pInterface;
  }
  // The slot for an out parameter; the pointer held so far is released.
  Interface** operator&() noexcept {
    _Release();
    m_pInterface = nullptr;
    return &m_pInterface;
  }
  Interface* operator->() const {
    // A call through a null pointer becomes a _com_error with E_POINTER instead of a crash.
    if (!m_pInterface) _com_issue_error(E_POINTER);
    return m_pInterface;
  }
  explicit operator bool() const noexcept { return m_pInterface != nullptr; }
  bool operator!() const noexcept { return m_pInterface == nullptr; }

  // Tests whether both pointers lead to the same COM object, even through different interfaces;
  // see _CompareUnknown.
  template <class Other>
  bool operator==(Other* p) const {
    return _CompareUnknown(p) == 0;
  }
  template <class OtherIID>
  bool operator==(const _com_ptr_t<OtherIID>& p) const {
    return _CompareUnknown(p.GetInterfacePtr()) == 0;
  }
  bool operator==(std::nullptr_t) const noexcept { return m_pInterface == nullptr; }

  // Adds a reference this object does not keep track of. The destructor releases one only, so the
  // extra one has to be released through another pointer.
  void AddRef() {
    if (!m_pInterface) _com_issue_error(E_POINTER);
    m_pInterface->AddRef();
  }
  // Also sets the pointer to null, so a second call throws E_POINTER rather than releasing twice.
  void Release() {
    if (!m_pInterface) _com_issue_error(E_POINTER);
    m_pInterface->Release();
    m_pInterface = nullptr;
  }
  Interface* GetInterfacePtr() const noexcept { return m_pInterface; }
  // Gives the slot itself on a non-const object. Writing to it neither releases the old pointer
  // nor adds a reference to the new one.
  Interface*& GetInterfacePtr() noexcept { return m_pInterface; }

  HRESULT CreateInstance(const CLSID& rclsid, IUnknown* pOuter = nullptr,
                         DWORD dwClsContext = CLSCTX_ALL) noexcept {
    // The old pointer goes first, so after a failed creation this object is null and does not fall
    // back to its former value.
    _Release();
    m_pInterface = nullptr;
    if (pOuter) {
      // An aggregated object hands out its inner IUnknown only.
      IUnknown* inner = nullptr;
      HRESULT hr =
          CoCreateInstance(rclsid, pOuter, dwClsContext, IID_IUnknown, reinterpret_cast<void**>(&inner));
      if (FAILED(hr)) return hr;
      // The object is put into the running state before the wanted interface is requested. If this
      // fails, m_pInterface stays null and the error is returned.
      hr = OleRun(inner);
      if (SUCCEEDED(hr)) hr = inner->QueryInterface(GetIID(), reinterpret_cast<void**>(&m_pInterface));
      inner->Release();
      return hr;
    }
    return CoCreateInstance(rclsid, nullptr, dwClsContext, GetIID(), reinterpret_cast<void**>(&m_pInterface));
  }
  HRESULT CreateInstance(LPCWSTR clsidString, IUnknown* pOuter = nullptr,
                         DWORD dwClsContext = CLSCTX_ALL) noexcept {
    // A null or unreadable text returns before the held pointer is touched; only the CLSID
    // overload releases it.
    if (!clsidString) return E_INVALIDARG;
    CLSID clsid;
    HRESULT hr = CLSIDFromString(clsidString, &clsid);
    if (FAILED(hr)) return hr;
    return CreateInstance(clsid, pOuter, dwClsContext);
  }

  template <class Q>
  HRESULT QueryInterface(const IID& iid, Q& p) noexcept {
    if (!m_pInterface) return E_POINTER;
    // For a raw pointer &p is its plain address. When Q is itself a _com_ptr_t, its operator&
    // releases the old pointer and yields the inner slot, so both kinds can be passed.
    return m_pInterface->QueryInterface(iid, reinterpret_cast<void**>(&p));
  }
  template <class Q>
  HRESULT QueryInterface(const IID& iid, Q** p) noexcept {
    if (!m_pInterface) return E_POINTER;
    return m_pInterface->QueryInterface(iid, reinterpret_cast<void**>(p));
  }

 private:
  void _AddRef() noexcept {
    if (m_pInterface) m_pInterface->AddRef();
  }
  // Leaves m_pInterface unchanged, so each caller except the destructor must store a new value at
  // once; otherwise the same reference would be released again.
  void _Release() noexcept {
    if (m_pInterface) m_pInterface->Release();
  }
  template <class Other>
  void _QueryFrom(Other* p) {
    // Overwrites the pointer without releasing it, so this is for constructors only, where nothing
    // is held yet.
    m_pInterface = nullptr;
    if (!p) return;
    HRESULT hr = p->QueryInterface(GetIID(), reinterpret_cast<void**>(&m_pInterface));
    if (FAILED(hr)) {
      // Keeps the destructor from releasing whatever a failed QueryInterface left in the slot.
      m_pInterface = nullptr;
      if (hr != E_NOINTERFACE) _com_issue_error(hr);
    }
  }
  template <class Other>
  int _CompareUnknown(Other* p) const {
    // Equal addresses, including two nulls, need no query.
    if (static_cast<void*>(m_pInterface) == static_cast<void*>(p)) return 0;
    // Exactly one side is null here; null sorts before any object.
    if (!m_pInterface || !p) return m_pInterface ? 1 : -1;
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    // One object may answer different addresses for different interfaces, but COM requires it to
    // return the same pointer each time IUnknown is requested. That pointer is its identity, so
    // both sides are reduced to it before comparing.
    m_pInterface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    int r = a == b ? 0 : (a < b ? -1 : 1);
    if (a) a->Release();
    if (b) b->Release();
    return r;
  }

  Interface* m_pInterface = nullptr;
};

// Declares the pointer type under the interface's name with Ptr added: IStream with IID_IStream
// gives IStreamPtr. The second argument must be a variable, since its address is taken.
#define _COM_SMARTPTR_TYPEDEF(Interface, iid) typedef _com_ptr_t<_com_IIID<Interface, &(iid)>> Interface##Ptr

_COM_SMARTPTR_TYPEDEF(IUnknown, IID_IUnknown);
_COM_SMARTPTR_TYPEDEF(IDispatch, IID_IDispatch);
_COM_SMARTPTR_TYPEDEF(IErrorInfo, IID_IErrorInfo);
_COM_SMARTPTR_TYPEDEF(ICreateErrorInfo, IID_ICreateErrorInfo);
_COM_SMARTPTR_TYPEDEF(ISupportErrorInfo, IID_ISupportErrorInfo);
_COM_SMARTPTR_TYPEDEF(IClassFactory, IID_IClassFactory);
_COM_SMARTPTR_TYPEDEF(ISequentialStream, IID_ISequentialStream);
_COM_SMARTPTR_TYPEDEF(IStream, IID_IStream);
_COM_SMARTPTR_TYPEDEF(IPersist, IID_IPersist);
_COM_SMARTPTR_TYPEDEF(IPersistStream, IID_IPersistStream);
_COM_SMARTPTR_TYPEDEF(IPersistStreamInit, IID_IPersistStreamInit);
_COM_SMARTPTR_TYPEDEF(IPropertyBag, IID_IPropertyBag);
_COM_SMARTPTR_TYPEDEF(IPersistPropertyBag, IID_IPersistPropertyBag);
_COM_SMARTPTR_TYPEDEF(IErrorLog, IID_IErrorLog);
_COM_SMARTPTR_TYPEDEF(IRunnableObject, IID_IRunnableObject);
_COM_SMARTPTR_TYPEDEF(IConnectionPoint, IID_IConnectionPoint);
_COM_SMARTPTR_TYPEDEF(IConnectionPointContainer, IID_IConnectionPointContainer);
_COM_SMARTPTR_TYPEDEF(ICatRegister, IID_ICatRegister);
_COM_SMARTPTR_TYPEDEF(ICatInformation, IID_ICatInformation);
_COM_SMARTPTR_TYPEDEF(IEnumGUID, IID_IEnumGUID);
