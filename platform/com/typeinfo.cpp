/*
 * Serves COM type information from static tables: a library object wraps one TypeLibraryInfo, and
 * short-lived type info objects each show one type of it. A type is named by a small TypeRef,
 * which also says whether a dual interface is seen as its dispatch or its vtable view, and nearly
 * every answer depends on that view. Type infos hold a reference on their library, and the library
 * holds the module its table lies in, so table pointers stay valid while either object lives. The
 * free functions at the end load such tables from module resources, look names up and invoke
 * through them, and write, read and remove the registry keys that let a library be found by
 * identifier and version.
 */
#include "com/typeinfo.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "oleaut/oleauto.h"
#include "registry/registry.h"
#include "win32/modules.h"
#include "win32/resources.h"

namespace velmora::com {

namespace {

// {00020424-0000-0000-C000-000000000046}: the marshaller of automation interfaces.
constexpr const char16_t* kAutomationProxy = u"{00020424-0000-0000-C000-000000000046}";
// The three IUnknown methods plus the four of IDispatch, so a dual interface's own methods start
// at slot 7.
constexpr SHORT kDispatchSlots = 7;
// Sizes the arrays in FuncDescBlock; GetFuncDesc refuses a method with more parameters before it
// touches them.
constexpr UINT kMaxParams = 32;

// Upper-cases ASCII and Latin-1 letters by subtracting 32, e.g. 0xE9 becomes 0xC9. 0xF7 is the
// division sign, not a letter, and 0xFF is left alone because its capital lies outside Latin-1.
char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  return c;
}

// Case-insensitive through Fold. The loop stops at the shorter name's end, so the last test is
// what keeps a mere prefix from matching.
bool SameName(std::u16string_view a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return i == a.size() && !b[i];
}

// Splits the blank-separated list into views on the table's own text, without copying, so the
// result must not outlive the table. Null text gives no names.
std::vector<std::u16string_view> ParamNames(const TypeFuncInfo& f) {
  std::vector<std::u16string_view> names;
  std::u16string_view text = f.paramNames ? f.paramNames : u"";
  while (!text.empty()) {
    const size_t blank = text.find(u' ');
    // A blank at position 0 means two blanks in a row or a leading one, and adds no empty name: "a
    // b" gives a and b. With no blank left, find answers npos and substr takes the whole rest.
    if (blank != 0) names.push_back(text.substr(0, blank));
    if (blank == std::u16string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return names;
}

// The type list has no stored length: it must end with VT_EMPTY, or the count runs past the array.
UINT ParamCount(const TypeFuncInfo& f) {
  UINT n = 0;
  while (f.paramTypes[n] != VT_EMPTY) ++n;
  return n;
}

// The first entry with the dispid wins, so a duplicate further down the table is never reached.
const TypeFuncInfo* FindFunc(const TypeInterfaceInfo& type, DISPID dispid) {
  for (UINT i = 0; i < type.funcCount; ++i)
    if (type.funcs[i].dispid == dispid) return &type.funcs[i];
  return nullptr;
}

// Null stays a null BSTR, which tells a missing help text from an empty one.
BSTR Alloc(const char16_t* text) { return text ? SysAllocString(text) : nullptr; }

// A function description and everything it points to, in one allocation. desc must stay the first
// member: callers get its address, and ReleaseFuncDesc casts that address back to the block to
// delete it.
struct FuncDescBlock {
  FUNCDESC desc;
  ELEMDESC params[kMaxParams];
  TYPEDESC pointees[kMaxParams + 1];
  TYPEDESC inner[kMaxParams];  // the pointee's pointee (void**, LPOLESTR*)
};

// IUnknown's and IDispatch's methods as their own type information describes them. Records
// passed by pointer (GUID, DISPPARAMS, EXCEPINFO) are described as untyped pointers: the
// library carries no record types.
struct BuiltinParam {
  // vt is the parameter's type; pointee counts only when vt is VT_PTR, and inner only when pointee
  // is VT_PTR as well. A void** is thus VT_PTR, VT_PTR, VT_VOID.
  const char16_t* name;
  VARTYPE vt;
  VARTYPE pointee;
  VARTYPE inner;
  USHORT flags;
};
struct BuiltinFunc {
  const char16_t* name;
  MEMBERID memid;
  SHORT slot;
  VARTYPE result;  // as the vtable view declares it
  UINT paramCount;
  BuiltinParam params[8];
};
constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOut = PARAMFLAG_FOUT;
// The order carries meaning: each entry stands at the index of its vtable slot, with IUnknown's
// three before IDispatch's four. Inherited ranges are cut out of this array by index, so inserting
// or moving an entry shifts them.
const BuiltinFunc kBuiltins[] = {
    {u"QueryInterface",
     0x60000000,
     0,
     VT_HRESULT,
     2,
     {{u"riid", VT_PTR, VT_VOID, 0, kIn}, {u"ppvObj", VT_PTR, VT_PTR, VT_VOID, kOut}}},
    {u"AddRef", 0x60000001, 1, VT_UI4, 0, {}},
    {u"Release", 0x60000002, 2, VT_UI4, 0, {}},
    {u"GetTypeInfoCount", 0x60010000, 3, VT_HRESULT, 1, {{u"pctinfo", VT_PTR, VT_UINT, 0, kOut}}},
    {u"GetTypeInfo",
     0x60010001,
     4,
     VT_HRESULT,
     3,
     {{u"itinfo", VT_UINT, 0, 0, kIn},
      {u"lcid", VT_UI4, 0, 0, kIn},
      {u"pptinfo", VT_PTR, VT_PTR, VT_VOID, kOut}}},
    {u"GetIDsOfNames",
     0x60010002,
     5,
     VT_HRESULT,
     5,
     {{u"riid", VT_PTR, VT_VOID, 0, kIn},
      {u"rgszNames", VT_PTR, VT_PTR, VT_I1, kIn},
      {u"cNames", VT_UINT, 0, 0, kIn},
      {u"lcid", VT_UI4, 0, 0, kIn},
      {u"rgdispid", VT_PTR, VT_I4, 0, kOut}}},
    {u"Invoke",
     0x60010003,
     6,
     VT_HRESULT,
     8,
     {{u"dispidMember", VT_I4, 0, 0, kIn},
      {u"riid", VT_PTR, VT_VOID, 0, kIn},
      {u"lcid", VT_UI4, 0, 0, kIn},
      {u"wFlags", VT_UI2, 0, 0, kIn},
      {u"pdispparams", VT_PTR, VT_VOID, 0, kIn},
      {u"pvarResult", VT_PTR, VT_VARIANT, 0, kOut},
      {u"pexcepinfo", VT_PTR, VT_VOID, 0, kOut},
      {u"puArgErr", VT_PTR, VT_UINT, 0, kOut}}},
};
// Prefix lengths of kBuiltins: the first 3 entries are IUnknown's, the first 7 are what an
// IDispatch-based interface inherits.
constexpr UINT kUnknownFuncs = 3;
constexpr UINT kInheritedFuncs = 7;

// Looks only at the first count entries, so the caller picks which bases are visible; count may
// not exceed the array's size.
const BuiltinFunc* FindBuiltin(MEMBERID memid, UINT count) {
  for (UINT i = 0; i < count; ++i)
    if (kBuiltins[i].memid == memid) return &kBuiltins[i];
  return nullptr;
}

// The base interfaces, which a library's own indexes never reach.
enum BaseType { kNoBase = 0, kBaseUnknown = 1, kBaseDispatch = 2 };
// Ordinary handles are the library index shifted left by one, with the low bit set for the vtable
// view. These two would decode to indexes near 0x7FFFFFF8, far above a real table's count.
constexpr HREFTYPE kHrefUnknown = 0xFFFFFFF0;
constexpr HREFTYPE kHrefDispatch = 0xFFFFFFF2;

// One view of one type of the library: an interface as dispatch or vtable view, or a coclass.
struct TypeRef {
  // Exactly one of iface, coclass and base is set in a filled reference; methods test them in turn
  // and take the remaining one as given.
  const TypeInterfaceInfo* iface = nullptr;
  const TypeCoclassInfo* coclass = nullptr;
  UINT index = 0;  // in the library: the interfaces first, then the coclasses
  bool vtableView = false;
  BaseType base = kNoBase;
};

class CTypeLib;

// One view of one type. It stores no descriptions: each call builds its answer from the table, and
// the caller hands the structure back through the matching Release method.
class CTypeInfo : public CComObjectRootEx, public ITypeInfo {
 public:
  BEGIN_COM_MAP(CTypeInfo)
  COM_INTERFACE_ENTRY(ITypeInfo)
  END_COM_MAP()

  CTypeInfo(CTypeLib* lib, const TypeRef& ref);
  // Dropping the library may unload the module that m_ref points into, so nothing may read m_ref
  // after this release.
  ~CTypeInfo();

  STDMETHODIMP GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  STDMETHODIMP GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  STDMETHODIMP GetVarDesc(UINT, VARDESC** ppVarDesc) override {
    if (ppVarDesc) *ppVarDesc = nullptr;
    // A complete type is known to have no variables, so each index is simply not found; an
    // incomplete one cannot say so and answers E_NOTIMPL.
    if (!Complete()) return E_NOTIMPL;
    return ppVarDesc ? TYPE_E_ELEMENTNOTFOUND : E_INVALIDARG;
  }
  STDMETHODIMP GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
  STDMETHODIMP GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
  STDMETHODIMP GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override {
    // The bases have no name table here, so their names come back as unknown, while a coclass does
    // not support the lookup at all.
    if (!m_ref.iface) return m_ref.base != kNoBase ? DISP_E_UNKNOWNNAME : E_NOTIMPL;
    return TypeTableGetIDsOfNames(*m_ref.iface, rgszNames, cNames, pMemId);
  }
  STDMETHODIMP Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    if (!m_ref.iface) return m_ref.base != kNoBase ? DISP_E_MEMBERNOTFOUND : E_NOTIMPL;
    // pvInstance is passed on as the object the method is called on, so it must implement the very
    // interface this type describes.
    if (!pvInstance) return E_INVALIDARG;
    return TypeTableInvoke(pvInstance, *m_ref.iface, memid, wFlags, pDispParams, pVarResult, pExcepInfo,
                           puArgErr);
  }
  STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                BSTR* pBstrHelpFile) override;
  STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName, WORD*) override {
    // Same split as for variables: a complete type can say for certain that it is no module, an
    // incomplete one answers E_NOTIMPL. AddressOfMember, CreateInstance and GetMops follow the
    // same pattern.
    if (!Complete()) return E_NOTIMPL;
    if (pBstrDllName) *pBstrDllName = nullptr;
    if (pBstrName) *pBstrName = nullptr;
    return TYPE_E_BADMODULEKIND;
  }
  STDMETHODIMP GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) override {
    if (ppv) *ppv = nullptr;
    return Complete() ? TYPE_E_BADMODULEKIND : E_NOTIMPL;
  }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, PVOID* ppvObj) override {
    if (ppvObj) *ppvObj = nullptr;
    return Complete() ? TYPE_E_WRONGTYPEKIND : E_NOTIMPL;
  }
  STDMETHODIMP GetMops(MEMBERID, BSTR* pBstrMops) override {
    if (pBstrMops) *pBstrMops = nullptr;
    return Complete() ? S_OK : E_NOTIMPL;
  }
  STDMETHODIMP GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }
  STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* pFuncDesc) override {
    // Valid only for pointers that GetFuncDesc gave out, since the whole block around the
    // description is deleted.
    delete reinterpret_cast<FuncDescBlock*>(pFuncDesc);
  }
  STDMETHODIMP_(void) ReleaseVarDesc(VARDESC*) override {}

 private:
  // Says whether the table describes the whole interface, which is needed before inherited methods
  // or a base may be listed. The two bases always count as complete, a coclass never does.
  bool Complete() const { return m_ref.base != kNoBase || (m_ref.iface && m_ref.iface->complete); }
  // The inherited methods the view lists before the interface's own.
  UINT Inherited() const {
    // Gives 3 for IUnknown, 4 for IDispatch (seven less IUnknown's three), 7 for the dispatch view
    // of a complete interface, and 0 for a vtable view, which lists only its own methods.
    if (m_ref.base == kBaseUnknown) return kUnknownFuncs;
    if (m_ref.base == kBaseDispatch) return kInheritedFuncs - kUnknownFuncs;
    return Complete() && !m_ref.vtableView ? kInheritedFuncs : 0;
  }
  // Function indexes run over the inherited methods first and then the interface's own: a complete
  // dispatch view with 5 methods has 12, and index 7 is its first own one.
  UINT FuncCount() const { return Inherited() + (m_ref.iface && !m_ref.base ? m_ref.iface->funcCount : 0); }
  // An interface's own view lists only what it adds to its base: IDispatch starts after IUnknown.
  UINT FirstInherited() const { return m_ref.base == kBaseDispatch ? kUnknownFuncs : 0; }
  // Searches the prefix up to the end of the visible range and then drops hits before its start.
  // For IDispatch that is 7 entries with the first 3 dropped, so asking it for AddRef finds
  // nothing; a vtable view searches 0 entries.
  const BuiltinFunc* InheritedFunc(MEMBERID memid) const {
    const BuiltinFunc* f = FindBuiltin(memid, FirstInherited() + Inherited());
    return f && UINT(f - kBuiltins) >= FirstInherited() ? f : nullptr;
  }
  HRESULT BuiltinFuncDesc(const BuiltinFunc& f, FUNCDESC** ppFuncDesc) const;

  // A counted reference, taken in the constructor and given back in the destructor.
  CTypeLib* m_lib;
  TypeRef m_ref;
};

// The library object over one table. The table is neither copied nor freed: it lies in the module
// when there is one, and otherwise must outlive this object and its type infos.
class CTypeLib : public CComObjectRootEx, public ITypeLib {
 public:
  BEGIN_COM_MAP(CTypeLib)
  COM_INTERFACE_ENTRY(ITypeLib)
  END_COM_MAP()

  CTypeLib(const TypeLibraryInfo* table, HMODULE module) : m_table(table), m_module(module) {}
  // The table may lie in this module's resources, so it must not be read after this point.
  ~CTypeLib() {
    if (m_module) FreeLibrary(m_module);
  }

  const TypeLibraryInfo& Table() const { return *m_table; }
  UINT Count() const { return m_table->interfaceCount + m_table->coclassCount; }
  // Turns a library index into a view. Coclasses follow the interfaces: with 3 interfaces, index 3
  // is the first coclass. False means an index out of range or a vtable view asked of a coclass,
  // which has none.
  bool Ref(UINT index, bool vtableView, TypeRef& ref) const {
    if (index >= Count()) return false;
    ref = TypeRef{};
    ref.index = index;
    if (index < m_table->interfaceCount) {
      ref.iface = m_table->interfaces[index];
      // An interface that is not dual has only its vtable view, whichever one was asked for.
      ref.vtableView = vtableView || !ref.iface->dual;
    } else {
      if (vtableView) return false;
      ref.coclass = &m_table->coclasses[index - m_table->interfaceCount];
    }
    return true;
  }
  HRESULT Info(const TypeRef& ref, ITypeInfo** out) {
    auto* info = CComObject<CTypeInfo>::CreateOwned(this, ref);
    if (!info) return E_OUTOFMEMORY;
    *out = info;
    return S_OK;
  }
  // Decodes a handle from GetRefTypeOfImplType: 4 is index 2 in its default view, 5 is index 2 in
  // its vtable view.
  HRESULT InfoOf(HREFTYPE href, ITypeInfo** out) {
    TypeRef ref;
    // The bases have to be caught before decoding, since their handles name no index of the
    // library.
    if (href == kHrefUnknown || href == kHrefDispatch) {
      ref.base = href == kHrefUnknown ? kBaseUnknown : kBaseDispatch;
      ref.vtableView = true;
      return Info(ref, out);
    }
    if (!Ref(href >> 1, (href & 1) != 0, ref)) return TYPE_E_ELEMENTNOTFOUND;
    return Info(ref, out);
  }

  STDMETHODIMP_(UINT) GetTypeInfoCount() override { return Count(); }
  STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    TypeRef ref;
    // The default view: dispatch for a dual interface. Its vtable view is reached through the
    // handle that GetRefTypeOfImplType gives for index -1.
    if (!Ref(index, false, ref)) return TYPE_E_ELEMENTNOTFOUND;
    return Info(ref, ppTInfo);
  }
  STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (!pTKind) return E_INVALIDARG;
    TypeRef ref;
    if (!Ref(index, false, ref)) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = ref.coclass ? TKIND_COCLASS : ref.vtableView ? TKIND_INTERFACE : TKIND_DISPATCH;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
    if (!ppTinfo) return E_INVALIDARG;
    *ppTinfo = nullptr;
    // Matches interface and class identifiers alike, and the first match wins. IUnknown and
    // IDispatch are found only if the table itself lists them.
    for (UINT i = 0; i < Count(); ++i) {
      TypeRef ref;
      // Cannot fail here, as i is in range and no vtable view is asked for.
      Ref(i, false, ref);
      if ((ref.iface && ref.iface->iid == guid) || (ref.coclass && ref.coclass->clsid == guid))
        return Info(ref, ppTinfo);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  STDMETHODIMP GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (!ppTLibAttr) return E_INVALIDARG;
    // Belongs to the caller until ReleaseTLibAttr deletes it.
    auto* attr = new (std::nothrow) TLIBATTR{};
    if (!attr) return E_OUTOFMEMORY;
    attr->guid = m_table->libid;
    attr->lcid = m_table->lcid;
    attr->syskind = SYS_WIN32;
    attr->wMajorVerNum = m_table->majorVersion;
    attr->wMinorVerNum = m_table->minorVersion;
    attr->wLibFlags = 0;
    *ppTLibAttr = attr;
    return S_OK;
  }
  STDMETHODIMP GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                BSTR* pBstrHelpFile) override {
    const char16_t* name = nullptr;
    const char16_t* help = nullptr;
    // -1 asks for the library itself; other negative values are refused below before the cast to
    // UINT could turn them into large indexes.
    if (index == -1) {
      name = m_table->name;
      help = m_table->help;
    } else {
      TypeRef ref;
      if (index < 0 || !Ref(UINT(index), false, ref)) return TYPE_E_ELEMENTNOTFOUND;
      name = ref.iface ? ref.iface->name : ref.coclass->name;
      help = ref.iface ? ref.iface->help : ref.coclass->help;
    }
    if (pBstrName) *pBstrName = Alloc(name);
    if (pBstrDocString) *pBstrDocString = Alloc(help);
    if (pdwHelpContext) *pdwHelpContext = 0;
    if (pBstrHelpFile) *pBstrHelpFile = nullptr;
    return S_OK;
  }
  STDMETHODIMP IsName(LPOLESTR, ULONG, BOOL* pfName) override {
    if (pfName) *pfName = FALSE;
    return E_NOTIMPL;
  }
  STDMETHODIMP FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override { return E_NOTIMPL; }
  STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }

 private:
  const TypeLibraryInfo* m_table;
  HMODULE m_module;
};

// Keeps the library, and with it the table behind m_ref, alive for as long as this object exists.
CTypeInfo::CTypeInfo(CTypeLib* lib, const TypeRef& ref) : m_lib(lib), m_ref(ref) { m_lib->AddRef(); }
CTypeInfo::~CTypeInfo() { m_lib->Release(); }

// Fills one attribute block for one of three kinds: a base, a coclass or an interface. The caller
// returns it through ReleaseTypeAttr.
STDMETHODIMP CTypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_INVALIDARG;
  auto* attr = new (std::nothrow) TYPEATTR{};
  if (!attr) return E_OUTOFMEMORY;
  const TypeLibraryInfo& lib = m_lib->Table();
  attr->lcid = lib.lcid;
  attr->memidConstructor = MEMBERID_NIL;
  attr->memidDestructor = MEMBERID_NIL;
  attr->cbAlignment = sizeof(void*);
  attr->wMajorVerNum = lib.majorVersion;
  attr->wMinorVerNum = lib.minorVersion;
  attr->tdescAlias.vt = VT_EMPTY;
  if (m_ref.base != kNoBase) {
    attr->guid = m_ref.base == kBaseUnknown ? IID_IUnknown : IID_IDispatch;
    attr->typekind = TKIND_INTERFACE;
    attr->cFuncs = WORD(FuncCount());
    attr->cImplTypes = m_ref.base == kBaseDispatch ? 1 : 0;
    attr->cbSizeInstance = sizeof(void*);
    // The function count leaves out what IDispatch inherits, but the vtable holds it: (3 + 4)
    // slots for IDispatch, (0 + 3) for IUnknown.
    attr->cbSizeVft = WORD((FirstInherited() + FuncCount()) * sizeof(void*));
    attr->wTypeFlags = m_ref.base == kBaseDispatch ? TYPEFLAG_FOLEAUTOMATION : 0;
  } else if (m_ref.coclass) {
    attr->guid = m_ref.coclass->clsid;
    attr->typekind = TKIND_COCLASS;
    attr->cImplTypes = WORD(m_ref.coclass->interfaceCount);
    attr->wTypeFlags = TYPEFLAG_FCANCREATE;
  } else {
    const TypeInterfaceInfo& type = *m_ref.iface;
    attr->guid = type.iid;
    attr->typekind = m_ref.vtableView ? TKIND_INTERFACE : TKIND_DISPATCH;
    attr->cFuncs = WORD(FuncCount());
    // Announces the one base that GetRefTypeOfImplType answers for index 0; an incomplete type
    // names no base and keeps 0.
    if (type.complete) attr->cImplTypes = 1;
    attr->cbSizeInstance = sizeof(void*);
    // The table need not be sorted by slot, so the size comes from the highest slot, with seven as
    // the minimum. A highest slot of 9 gives 10 slots, or 80 bytes with 8-byte pointers. The
    // dispatch view reports just IDispatch's seven.
    SHORT slots = kDispatchSlots;
    for (UINT i = 0; i < type.funcCount; ++i)
      if (type.funcs[i].vtableSlot + 1 > slots) slots = SHORT(type.funcs[i].vtableSlot + 1);
    attr->cbSizeVft = WORD((m_ref.vtableView ? slots : kDispatchSlots) * sizeof(void*));
    // These flags are also what AutomationInterfaces looks for when it picks the interfaces to
    // register.
    if (type.dual) attr->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
  }
  *ppTypeAttr = attr;
  return S_OK;
}

// Builds the description in the shape of this view. For parameter types VT_I4, VT_BSTR with a
// result value, the dispatch view shows one VT_I4 parameter and a VT_BSTR result; the vtable view
// shows VT_I4 and a pointer to VT_BSTR, and returns VT_HRESULT.
STDMETHODIMP CTypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (!ppFuncDesc) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  if (index >= FuncCount()) return TYPE_E_ELEMENTNOTFOUND;
  // For IDispatch index 0 is entry 3, GetTypeInfoCount, because its own view skips IUnknown's
  // methods.
  if (index < Inherited()) return BuiltinFuncDesc(kBuiltins[FirstInherited() + index], ppFuncDesc);
  const TypeFuncInfo& f = m_ref.iface->funcs[index - Inherited()];
  const UINT all = ParamCount(f);
  // The block's arrays have a fixed size, so this must come before the loop that fills them.
  if (all > kMaxParams) return E_UNEXPECTED;
  auto* block = new (std::nothrow) FuncDescBlock{};
  if (!block) return E_OUTOFMEMORY;
  FUNCDESC& d = block->desc;
  d.memid = f.dispid;
  d.invkind = INVOKE_FUNC;
  d.callconv = CC_STDCALL;
  // A byte offset, not a slot number: slot 7 is 56 with 8-byte pointers.
  d.oVft = SHORT(f.vtableSlot * SHORT(sizeof(void*)));
  d.lprgelemdescParam = block->params;
  // The dispatch view answers the result value as the function's value; the vtable view
  // keeps it as the last parameter and answers the HRESULT.
  const bool dispatchView = !m_ref.vtableView;
  // A method marked hasRetval must list at least one type, the result's, or all - 1 would wrap
  // around.
  const UINT shown = dispatchView && f.hasRetval ? all - 1 : all;
  d.funckind = dispatchView ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
  d.cParams = SHORT(shown);
  for (UINT i = 0; i < shown; ++i) {
    ELEMDESC& e = block->params[i];
    // True only in the vtable view, since the dispatch view's loop ends before the last type. The
    // table stores the value's own type, so the pointer around it is added here.
    const bool retval = f.hasRetval && i == all - 1;
    if (retval) {
      block->pointees[i].vt = f.paramTypes[i];
      e.tdesc.vt = VT_PTR;
      e.tdesc.lptdesc = &block->pointees[i];
      e.paramdesc.wParamFlags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    } else {
      e.tdesc.vt = f.paramTypes[i];
      e.paramdesc.wParamFlags = PARAMFLAG_FIN;
    }
  }
  if (dispatchView)
    d.elemdescFunc.tdesc.vt = f.hasRetval ? f.paramTypes[all - 1] : VARTYPE(VT_VOID);
  else
    d.elemdescFunc.tdesc.vt = VT_HRESULT;
  *ppFuncDesc = &block->desc;
  return S_OK;
}

// Does for the fixed methods what GetFuncDesc does for the table's own, with the parameter flags
// taken from kBuiltins instead of worked out.
HRESULT CTypeInfo::BuiltinFuncDesc(const BuiltinFunc& f, FUNCDESC** ppFuncDesc) const {
  auto* block = new (std::nothrow) FuncDescBlock{};
  if (!block) return E_OUTOFMEMORY;
  FUNCDESC& d = block->desc;
  const bool dispatchView = !m_ref.vtableView;
  d.memid = f.memid;
  d.invkind = INVOKE_FUNC;
  d.callconv = CC_STDCALL;
  d.funckind = dispatchView ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
  d.oVft = SHORT(f.slot * SHORT(sizeof(void*)));
  d.wFuncFlags = FUNCFLAG_FRESTRICTED;
  d.cParams = SHORT(f.paramCount);
  d.lprgelemdescParam = block->params;
  for (UINT i = 0; i < f.paramCount; ++i) {
    const BuiltinParam& p = f.params[i];
    ELEMDESC& e = block->params[i];
    e.tdesc.vt = p.vt;
    // Pointer types are chained through the block's own arrays, one entry per parameter: ppvObj
    // becomes VT_PTR to pointees[1], VT_PTR to inner[1], VT_VOID. Deleting the block therefore
    // frees the whole chain.
    if (p.vt == VT_PTR) {
      e.tdesc.lptdesc = &block->pointees[i];
      block->pointees[i].vt = p.pointee;
      if (p.pointee == VT_PTR) {
        block->pointees[i].lptdesc = &block->inner[i];
        block->inner[i].vt = p.inner;
      }
    }
    e.paramdesc.wParamFlags = p.flags;
  }
  // Through IDispatch an HRESULT is the call's outcome, not its value.
  d.elemdescFunc.tdesc.vt = dispatchView && f.result == VT_HRESULT ? VARTYPE(VT_VOID) : f.result;
  *ppFuncDesc = &block->desc;
  return S_OK;
}

// Answers the method's name and then its parameters' names, cut off at cMaxNames; pcNames tells
// how many were written. The caller frees the strings.
STDMETHODIMP CTypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (!rgBstrNames || !pcNames) return E_INVALIDARG;
  *pcNames = 0;
  std::vector<std::u16string> names;
  if (const BuiltinFunc* inherited = InheritedFunc(memid)) {
    names.emplace_back(inherited->name);
    for (UINT i = 0; i < inherited->paramCount; ++i) names.emplace_back(inherited->params[i].name);
    for (UINT i = 0; i < cMaxNames && i < names.size(); ++i) {
      rgBstrNames[i] = SysAllocStringLen(names[i].data(), UINT(names[i].size()));
      ++*pcNames;
    }
    return S_OK;
  }
  // Own methods are searched after the inherited ones, so a table entry that reuses an inherited
  // member id is hidden in a dispatch view.
  const TypeFuncInfo* f = m_ref.iface && !m_ref.base ? FindFunc(*m_ref.iface, memid) : nullptr;
  if (!f) return TYPE_E_ELEMENTNOTFOUND;
  names.emplace_back(f->name);
  const auto params = ParamNames(*f);
  // The dispatch view gives the result as the function's value, so its name, taken to be the last
  // in the list, is dropped to match the parameters GetFuncDesc shows.
  const size_t shown =
      !m_ref.vtableView && f->hasRetval && !params.empty() ? params.size() - 1 : params.size();
  for (size_t i = 0; i < shown; ++i) names.emplace_back(params[i]);
  for (UINT i = 0; i < cMaxNames && i < names.size(); ++i) {
    rgBstrNames[i] = SysAllocStringLen(names[i].data(), UINT(names[i].size()));
    ++*pcNames;
  }
  return S_OK;
}

// For a coclass, index picks one of its interfaces; for an interface, 0 is its base and -1 the
// other view. The dispatch view at library index 2 answers 5 for -1, and the vtable view answers
// 4.
STDMETHODIMP CTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (!pRefType) return E_INVALIDARG;
  if (m_ref.coclass) {
    if (index >= m_ref.coclass->interfaceCount) return TYPE_E_ELEMENTNOTFOUND;
    const TypeLibraryInfo& lib = m_lib->Table();
    // Compares addresses, not identifiers: a coclass must point at the same interface records as
    // the library's list, or the interface is not found.
    for (UINT i = 0; i < lib.interfaceCount; ++i)
      if (lib.interfaces[i] == m_ref.coclass->interfaces[index]) {
        *pRefType = HREFTYPE(i << 1);
        return S_OK;
      }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  if (index == 0 && Complete()) {
    // IUnknown is the root and has no base. Below, a dual interface names IDispatch, while other
    // interfaces and IDispatch itself name IUnknown.
    if (m_ref.base == kBaseUnknown) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = m_ref.base == kNoBase && m_ref.iface->dual ? kHrefDispatch : kHrefUnknown;
    return S_OK;
  }
  // -1 on a dual interface: its other view.
  if (index == UINT(-1) && m_ref.iface && !m_ref.base && m_ref.iface->dual) {
    *pRefType = HREFTYPE((m_ref.index << 1) | (m_ref.vtableView ? 0 : 1));
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

STDMETHODIMP CTypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (!pImplTypeFlags) return E_INVALIDARG;
  // The single base of an interface carries no flags. For a coclass, the first interface in the
  // table is its default one, so the order there matters.
  if (!m_ref.coclass && index == 0 && Complete() && m_ref.base != kBaseUnknown) {
    *pImplTypeFlags = 0;
    return S_OK;
  }
  if (!m_ref.coclass || index >= m_ref.coclass->interfaceCount) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : 0;
  return S_OK;
}

STDMETHODIMP CTypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                         DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const char16_t* name = nullptr;
  const char16_t* help = nullptr;
  // Must be tested before the plain MEMBERID_NIL case, which would go through a null coclass
  // pointer for a base.
  if (memid == MEMBERID_NIL && m_ref.base != kNoBase) {
    name = m_ref.base == kBaseUnknown ? u"IUnknown" : u"IDispatch";
  } else if (memid == MEMBERID_NIL) {
    name = m_ref.iface ? m_ref.iface->name : m_ref.coclass->name;
    help = m_ref.iface ? m_ref.iface->help : m_ref.coclass->help;
  } else if (const BuiltinFunc* inherited = InheritedFunc(memid)) {
    name = inherited->name;
  } else {
    // Reached only for ids that are not inherited in this view; a coclass has no members, so each
    // id fails there.
    const TypeFuncInfo* f = m_ref.iface && !m_ref.base ? FindFunc(*m_ref.iface, memid) : nullptr;
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    name = f->name;
    help = f->help;
  }
  if (pBstrName) *pBstrName = Alloc(name);
  if (pBstrDocString) *pBstrDocString = Alloc(help);
  if (pdwHelpContext) *pdwHelpContext = 0;
  if (pBstrHelpFile) *pBstrHelpFile = nullptr;
  return S_OK;
}

STDMETHODIMP CTypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  // Handles are valid across the whole library, so any type info of it can resolve one that
  // another gave out.
  return m_lib->InfoOf(hRefType, ppTInfo);
}

STDMETHODIMP CTypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib) {
    *ppTLib = m_lib;
    m_lib->AddRef();
  }
  if (pIndex) *pIndex = m_ref.index;
  return S_OK;
}

// Takes over the module in both outcomes: the new library frees it in its destructor, and on
// failure it is freed here. Callers must not free it afterwards. A null module means a table that
// needs no unloading.
HRESULT MakeLib(const TypeLibraryInfo* table, HMODULE module, ITypeLib** lib) {
  auto* object = CComObject<CTypeLib>::CreateOwned(table, module);
  if (!object) {
    if (module) FreeLibrary(module);
    return E_OUTOFMEMORY;
  }
  *lib = object;
  return S_OK;
}

// Both parts are written in hexadecimal, as type library keys are: version 1.10 becomes "1.a". The
// longest text, "ffff.ffff", fits the buffer.
std::u16string Version(WORD major, WORD minor) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%x", major, minor);
  return std::u16string(text, text + std::strlen(text));
}

// Creates the key if needed and writes one string value; a null name sets the key's default value.
// Returns the first registry error.
LONG SetText(const std::u16string& path, const char16_t* name, const std::u16string& value) {
  HKEY key;
  LONG rc =
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size is in bytes and includes the terminating null: "1.0" takes (3 + 1) * 2 = 8.
  rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      DWORD((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc;
}

// Reads a key's default value. A missing key, another value type, a text too long for the buffer
// and an empty text all give an empty string, so callers treat empty as not there.
std::u16string ReadText(const std::u16string& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  char16_t buffer[1024];
  // Holds back one character so that the terminator below fits even when the value fills the rest
  // and was stored without its own null.
  DWORD bytes = sizeof buffer - sizeof(char16_t), type = 0;
  const LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
  buffer[bytes / sizeof(char16_t)] = 0;
  return buffer;
}

// Keeps the trailing separator, "C:\a\b.dll" giving "C:\a\", and answers an empty string for a
// bare file name.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The dual interfaces of the library (automation interfaces get the marshaller's keys).
std::vector<std::pair<GUID, std::u16string>> AutomationInterfaces(ITypeLib* lib) {
  std::vector<std::pair<GUID, std::u16string>> out;
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    // A type that cannot be read is passed over, so the remaining interfaces are still listed.
    if (FAILED(lib->GetTypeInfo(i, &info))) continue;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      if ((attr->typekind == TKIND_DISPATCH || attr->typekind == TKIND_INTERFACE) &&
          (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION))) {
        BSTR name = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        // The identifier and name are copied, as the attribute block and the string are released
        // right after.
        out.emplace_back(attr->guid, name ? std::u16string(name, SysStringLen(name)) : std::u16string());
        SysFreeString(name);
      }
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
  }
  return out;
}

// Empty means without subkeys; values on the key itself do not keep it alive.
void DeleteIfEmpty(const std::u16string& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char16_t name[256];
  DWORD length = 256;
  const bool empty =
      RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS;
  // Closed first, so the key is not deleted while a handle of ours is still open on it.
  RegCloseKey(key);
  if (empty) RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
}

}  // namespace

// Looks only under language 0 and win32, where RegisterTypeLib writes the path, and gives an empty
// string if nothing is registered there.
std::u16string RegisteredTypeLibPath(REFGUID libid, WORD major, WORD minor) {
  return ReadText(u"TypeLib\\" + GuidToString(libid) + u"\\" + Version(major, minor) + u"\\0\\win32");
}

HRESULT CreateTypeLibFromTable(const TypeLibraryInfo* table, ITypeLib** lib) {
  if (!lib) return E_POINTER;
  *lib = nullptr;
  if (!table) return E_INVALIDARG;
  // With no module to hold, the table itself must stay valid for as long as the library or one of
  // its type infos is in use.
  return MakeLib(table, nullptr, lib);
}

HRESULT CreateTypeInfoFromTable(const TypeLibraryInfo* table, REFIID iid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ITypeLib* lib = nullptr;
  HRESULT hr = CreateTypeLibFromTable(table, &lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(iid, info);
  // The type info holds its own reference on the library, so this leaves the library alive exactly
  // when a type info was found.
  lib->Release();
  return hr;
}

// names[0] is the method, the others its parameters. Unmatched entries stay DISPID_UNKNOWN and
// make the call fail, but the ids that were found are still filled in. For a method with
// parameters "left right", asking for it and "right" gives its dispid and 1.
HRESULT TypeTableGetIDsOfNames(const TypeInterfaceInfo& type, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const TypeFuncInfo* found = nullptr;
  // A null first name skips the search and ends as an unknown name.
  for (UINT i = 0; i < type.funcCount && names[0]; ++i)
    if (SameName(type.funcs[i].name, names[0])) {
      found = &type.funcs[i];
      break;
    }
  if (!found) return DISP_E_UNKNOWNNAME;
  ids[0] = found->dispid;
  HRESULT hr = S_OK;
  // Parameters answer their position.
  const auto params = ParamNames(*found);
  for (UINT i = 1; i < count; ++i) {
    for (size_t p = 0; p < params.size() && names[i]; ++p)
      if (SameName(params[p], names[i])) ids[i] = DISPID(p);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Checks the call against the table, then lets DispatchCall run the entry's invoke function on
// self. self must be an object of the interface that type describes.
HRESULT TypeTableInvoke(void* self, const TypeInterfaceInfo& type, DISPID dispid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  // Stands in for a null params so that the checks and the call see an empty argument list.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  const TypeFuncInfo* f = FindFunc(type, dispid);
  // Every member is a method; callers that do not know ask for a method or a property get.
  if (!f || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  // Parameter positions can be looked up by name, but arguments are accepted by position only.
  if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
  // Initialises without clearing, so a value the caller left in result is overwritten and not
  // freed.
  if (result) VariantInit(result);
  return DispatchCall(f->invoke, self, params, result, excepInfo, argErr);
}

}  // namespace velmora::com

using velmora::com::TypeLibraryInfo;

// Takes the library table straight from resource 1 of the module. The data is used in place, so
// the module stays loaded and passes to the library object.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
  if (!pptlib) return E_POINTER;
  *pptlib = nullptr;
  if (!szFile || !*szFile) return E_INVALIDARG;
  const HMODULE module = LoadLibraryW(szFile);
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCE(1), velmora::com::kTypeLibResourceType);
  const void* data = found ? LockResource(LoadResource(module, found)) : nullptr;
  // The resource must be exactly one TypeLibraryInfo; a different size means a different layout
  // and is refused before a field is read.
  if (!data || SizeofResource(module, found) != sizeof(TypeLibraryInfo)) {
    FreeLibrary(module);
    return TYPE_E_CANTLOADLIBRARY;
  }
  return velmora::com::MakeLib(static_cast<const TypeLibraryInfo*>(data), module, pptlib);
}

// Needs the exact version: there is no fallback to another minor version, and the language is
// ignored.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID, ITypeLib** pptlib) {
  if (!pptlib) return E_POINTER;
  *pptlib = nullptr;
  const std::u16string path = velmora::com::RegisteredTypeLibPath(rguid, wVerMajor, wVerMinor);
  if (path.empty()) return TYPE_E_LIBNOTREGISTERED;
  return LoadTypeLib(path.c_str(), pptlib);
}

// Writes the library's keys and then those of its automation interfaces. The first registry error
// stops the rest; keys written up to then stay.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  using namespace velmora::com;
  if (!ptlib || !szFullPath) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = ptlib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // Copied because the attribute block goes back to the library before the keys are written.
  const GUID libid = attr->guid;
  const std::u16string version = Version(attr->wMajorVerNum, attr->wMinorVerNum);
  // Keeps the low three flag bits so that the text is one digit from 0 to 7.
  const std::u16string flags = std::u16string(1, char16_t(u'0' + (attr->wLibFlags & 7)));
  ptlib->ReleaseTLibAttr(attr);
  BSTR help = nullptr;
  ptlib->GetDocumentation(-1, nullptr, &help, nullptr, nullptr);
  const std::u16string helpText = help ? std::u16string(help, SysStringLen(help)) : std::u16string();
  SysFreeString(help);

  const std::u16string path = szFullPath;
  const std::u16string libText = GuidToString(libid);
  const std::u16string key = u"TypeLib\\" + libText + u"\\" + version;
  LONG rc = SetText(key, nullptr, helpText);
  if (!rc) rc = SetText(key + u"\\FLAGS", nullptr, flags);
  if (!rc) rc = SetText(key + u"\\HELPDIR", nullptr, szHelpDir ? std::u16string(szHelpDir) : FolderOf(path));
  // The value that RegisteredTypeLibPath reads back, stored as the caller gave it.
  if (!rc) rc = SetText(key + u"\\0\\win32", nullptr, path);
  for (const auto& [iid, name] : AutomationInterfaces(ptlib)) {
    if (rc) break;
    const std::u16string iface = u"Interface\\" + GuidToString(iid);
    rc = SetText(iface, nullptr, name);
    if (!rc) rc = SetText(iface + u"\\ProxyStubClsid32", nullptr, kAutomationProxy);
    // UnRegisterTypeLib compares this text to decide whether the interface key still belongs to
    // the library, so both must format the identifier alike.
    if (!rc) rc = SetText(iface + u"\\TypeLib", nullptr, libText);
    if (!rc) rc = SetText(iface + u"\\TypeLib", u"Version", version);
  }
  return rc == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Removes one version of a library. A version without a key answers TYPE_E_REGISTRYACCESS before
// anything is changed.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND) {
  using namespace velmora::com;
  const std::u16string libText = GuidToString(libID);
  const std::u16string libKey = u"TypeLib\\" + libText;
  const std::u16string key = libKey + u"\\" + Version(wVerMajor, wVerMinor);
  HKEY probe;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  RegCloseKey(probe);
  ITypeLib* lib = nullptr;
  // The interfaces are known only from the library itself, so it is loaded while the key with its
  // path still exists. If it cannot be loaded, the interface keys stay and just the library's own
  // key goes.
  if (SUCCEEDED(LoadRegTypeLib(libID, wVerMajor, wVerMinor, lcid, &lib))) {
    // Only interface keys that still name this library: another may have taken one over.
    for (const auto& entry : AutomationInterfaces(lib)) {
      const std::u16string iface = u"Interface\\" + GuidToString(entry.first);
      if (ReadText(iface + u"\\TypeLib") == libText) RegDeleteTreeW(HKEY_CLASSES_ROOT, iface.c_str());
    }
    lib->Release();
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  // Other registered versions are subkeys here, so the library's key goes only with the last of
  // them.
  DeleteIfEmpty(libKey);
  return S_OK;
}
