// Type information over a compiled-in table: the type library and type info views, IDispatch
// served from the same table, and the registration of a library's keys.
#include "com/typeinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "com/com.h"
#include "registry/registry.h"

namespace {

// The declaration order fixes the vtable slots. IUnknown takes 0 to 2 and IDispatch 3 to 6, so Add
// is slot 7 and Fail is slot 10. Moving or inserting a method means changing the numbers in
// kCalcFuncs as well.
struct ICalc : public IDispatch {
  STDMETHOD(Add)(LONG a, LONG b, LONG* sum) PURE;
  STDMETHOD(Scale)(DOUBLE factor, FLOAT* scaled) PURE;
  STDMETHOD(Greet)(BSTR name, BSTR* text) PURE;
  STDMETHOD(Fail)(BSTR why) PURE;

 protected:
  ~ICalc() = default;
};
VELMORA_INTERFACE_IID(ICalc, "3B1C2D4E-5F60-4A7B-8C9D-0E1F2A3B4C5D");
DEFINE_GUID_TEXT(LIBID_CalcLib, "3B1C2D4E-5F60-4A7B-8C9D-0E1F2A3B4C5E");
DEFINE_GUID_TEXT(CLSID_Calc, "3B1C2D4E-5F60-4A7B-8C9D-0E1F2A3B4C5F");

// A row gives the dispatch id, the vtable slot, the help text and the parameter names. The names
// stand in declaration order with the result last, since a name's place in the list becomes its
// id: in "a b sum", b is 1 and sum is 2.
const velmora::com::TypeFuncInfo kCalcFuncs[] = {
    TYPEINFO_METHOD(ICalc, Add, 1, 7, u"method Add", u"a b sum"),
    TYPEINFO_METHOD(ICalc, Scale, 2, 8, u"method Scale", u"factor scaled"),
    TYPEINFO_METHOD(ICalc, Greet, 3, 9, u"method Greet", u"name text"),
    TYPEINFO_METHOD(ICalc, Fail, 4, 10, u"method Fail", u"why"),
};
extern const velmora::com::TypeInterfaceInfo kCalcType;
// The final 4 is the number of rows in kCalcFuncs and must grow with it.
const velmora::com::TypeInterfaceInfo kCalcType = {IID_ICalc, u"ICalc",   u"ICalc Interface",
                                                   true,      kCalcFuncs, 4};
const velmora::com::TypeInterfaceInfo* const kCalcInterfaces[] = {&kCalcType};
const velmora::com::TypeCoclassInfo kCalcClasses[] = {
    {CLSID_Calc, u"Calc", u"Calc Class", kCalcInterfaces, 1}};
extern const velmora::com::TypeLibraryInfo kCalcLib;
// Version 1.0 and language 1033, with one class and one interface. The type infos are numbered
// with the interface first, so ICalc is index 0 and Calc is index 1.
const velmora::com::TypeLibraryInfo kCalcLib = {
    LIBID_CalcLib, u"CALCLib", 1, 0, 1033, u"Calc 1.0 Type Library", kCalcClasses, 1, kCalcInterfaces, 1};

// Implements the four methods of ICalc alone; the IDispatch side comes from IDispatchTypeImpl,
// which works from the two tables passed as template arguments. Their addresses are fixed at
// compile time, so they must be namespace-scope objects.
class CCalc : public velmora::com::CComObjectRootEx,
              public velmora::com::IDispatchTypeImpl<CCalc, ICalc, &kCalcLib, &kCalcType> {
 public:
  BEGIN_COM_MAP(CCalc)
  COM_INTERFACE_ENTRY(ICalc)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  STDMETHODIMP Scale(DOUBLE factor, FLOAT* scaled) override {
    *scaled = FLOAT(factor * 2);
    return S_OK;
  }
  // The caller owns the new string. In the dispatch test it arrives in the result VARIANT and Take
  // frees it.
  STDMETHODIMP Greet(BSTR name, BSTR* text) override {
    *text = SysAllocString((u"Hello " + std::u16string(name)).c_str());
    return S_OK;
  }
  // Leaves its text as the thread's error info and returns a failure. Called through Invoke, this
  // becomes DISP_E_EXCEPTION, with E_ACCESSDENIED in scode and the text in bstrDescription.
  STDMETHODIMP Fail(BSTR why) override {
    ICreateErrorInfo* create = nullptr;
    CreateErrorInfo(&create);
    create->SetDescription(why);
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
    return E_ACCESSDENIED;
  }
};

// Takes over the string and frees it, so a BSTR may be passed once and not used afterwards. The
// length comes from SysStringLen, which keeps embedded zero characters, and a null string is told
// apart from an empty one.
std::u16string Take(BSTR b) {
  std::u16string out = b ? std::u16string(b, SysStringLen(b)) : u"<null>";
  SysFreeString(b);
  return out;
}

// The VARIANT owns its string, so someone must clear it once: Call does so for its arguments, and
// other users do it themselves.
VARIANT Text(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

// Anything but a REG_SZ value counts as missing. The byte count includes the terminator: "1.0"
// takes 8 bytes, and 8 / 2 - 1 = 3 characters.
std::u16string ClassesValue(const std::u16string& path, const char16_t* name = nullptr) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
  char16_t buffer[512];
  DWORD bytes = sizeof buffer, type = 0;
  const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer, bytes / 2 - 1) : u"<no value>";
}

class TypeInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The object comes with a reference that belongs to the fixture and is given back in TearDown.
    // Each test gets a new object.
    m_calc = velmora::com::CComObject<CCalc>::CreateOwned();
    ASSERT_TRUE(m_calc);
  }
  void TearDown() override { m_calc->Release(); }
  IDispatch* Dispatch() { return static_cast<IDispatch*>(m_calc); }
  // Takes the arguments in the order of the declaration and frees them after the call, whether it
  // worked or not. Calls that need named arguments must build DISPPARAMS themselves, as this
  // always passes none.
  HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result, EXCEPINFO* excep = nullptr,
               UINT* argErr = nullptr) {
    // IDispatch expects the last argument first. The copies share their strings with args, so only
    // args is cleared; clearing both would free each string twice.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    const HRESULT hr = Dispatch()->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, excep, argErr);
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
  }

  CCalc* m_calc = nullptr;
};

TEST_F(TypeInfoTest, DispatchFromTheTable) {
  UINT count = 0;
  EXPECT_EQ(S_OK, Dispatch()->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  ITypeInfo* none = nullptr;
  // There is one type info, at index 0, so index 1 is out of range.
  EXPECT_EQ(DISP_E_BADINDEX, Dispatch()->GetTypeInfo(1, 0, &none));

  // The first name is the method and the rest are its parameters, matched without regard to case.
  // The result is Add's id 1, then 2 for sum and 1 for b.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"aDD"), const_cast<LPOLESTR>(u"SUM"), const_cast<LPOLESTR>(u"b")};
  DISPID ids[3] = {};
  EXPECT_EQ(S_OK, Dispatch()->GetIDsOfNames(IID_NULL, names, 3, 0, ids));
  EXPECT_EQ(1, ids[0]);
  EXPECT_EQ(2, ids[1]);
  EXPECT_EQ(1, ids[2]);
  names[1] = const_cast<LPOLESTR>(u"nope");
  EXPECT_EQ(DISP_E_UNKNOWNNAME, Dispatch()->GetIDsOfNames(IID_NULL, names, 2, 0, ids));
  // One unknown name fails the call, and its place in the array is marked so the caller can tell
  // which it was.
  EXPECT_EQ(DISPID_UNKNOWN, ids[1]);

  VARIANT result;
  VariantInit(&result);
  VARIANT two;
  VariantInit(&two);
  two.vt = VT_I4;
  two.lVal = 2;
  // The text "40" is converted to the LONG that the table declares, so 40 + 2 gives 42. The out
  // parameter is not passed; it comes back as the result.
  ASSERT_EQ(S_OK, Call(1, {Text(u"40"), two}, &result));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(42, result.lVal);
  // The text becomes the double 1.5, is doubled, and returns as a FLOAT because the declared out
  // type is FLOAT*.
  ASSERT_EQ(S_OK, Call(2, {Text(u"1.5")}, &result));
  EXPECT_EQ(VT_R4, result.vt);
  EXPECT_FLOAT_EQ(3.0f, result.fltVal);
  ASSERT_EQ(S_OK, Call(3, {Text(u"Ann")}, &result));
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_EQ(u"Hello Ann", Take(result.bstrVal));

  // Add needs two arguments, as the out parameter is not counted, so one is too few.
  EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(1, {Text(u"1")}, &result));
  UINT argErr = 99;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, Call(1, {Text(u"x"), Text(u"1")}, &result, nullptr, &argErr));
  EXPECT_EQ(1u, argErr);  // the first argument, last in rgvarg
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(9, {}, &result));
  EXCEPINFO excep{};
  EXPECT_EQ(DISP_E_EXCEPTION, Call(4, {Text(u"refused")}, &result, &excep));
  EXPECT_EQ(E_ACCESSDENIED, excep.scode);
  EXPECT_EQ(u"refused", Take(excep.bstrDescription));
  // The caller owns the strings in EXCEPINFO. SysFreeString accepts null, so the ones left unset
  // need no check.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);

  DISPID named = 0;
  VARIANT arg = Text(u"x");
  // One argument, and that one is named. The table-driven Invoke takes arguments by position only
  // and refuses it before any method runs.
  DISPPARAMS params = {&arg, &named, 1, 1};
  EXPECT_EQ(DISP_E_NONAMEDARGS,
            Dispatch()->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  VariantClear(&arg);
}

TEST_F(TypeInfoTest, LibraryAndViews) {
  CComPtr<ITypeLib> lib;
  ASSERT_EQ(S_OK, velmora::com::CreateTypeLibFromTable(&kCalcLib, &lib));
  // One interface and one class make two entries, so index 2 below is the first one out of range.
  ASSERT_EQ(2u, lib->GetTypeInfoCount());
  TYPEKIND kinds[2];
  lib->GetTypeInfoType(0, &kinds[0]);
  lib->GetTypeInfoType(1, &kinds[1]);
  EXPECT_EQ(TKIND_DISPATCH, kinds[0]);
  EXPECT_EQ(TKIND_COCLASS, kinds[1]);
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, lib->GetTypeInfoType(2, &kinds[0]));
  BSTR name = nullptr, help = nullptr;
  ASSERT_EQ(S_OK, lib->GetDocumentation(0, &name, &help, nullptr, nullptr));
  EXPECT_EQ(u"ICalc", Take(name));
  EXPECT_EQ(u"ICalc Interface", Take(help));
  EXPECT_EQ(E_NOTIMPL, lib->GetTypeComp(nullptr));

  CComPtr<ITypeInfo> dispatchView, vtableView, back;
  ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(IID_ICalc, &dispatchView));
  HREFTYPE href = 0;
  // Index 0 asks for the base interface, which kCalcType does not describe; kSlotType below sets
  // one more flag and gets an answer. Index -1 is the special value that leads from one half of a
  // dual interface to the other, and using it twice returns to the start.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, dispatchView->GetRefTypeOfImplType(0, &href));
  ASSERT_EQ(S_OK, dispatchView->GetRefTypeOfImplType(UINT(-1), &href));
  ASSERT_EQ(S_OK, dispatchView->GetRefTypeInfo(href, &vtableView));
  ASSERT_EQ(S_OK, vtableView->GetRefTypeOfImplType(UINT(-1), &href));
  ASSERT_EQ(S_OK, vtableView->GetRefTypeInfo(href, &back));

  // The two halves share identifier, flags and function count but differ in kind and vtable size.
  // The dispatch half reports the 7 slots of IDispatch; the vtable half adds the 4 own methods for
  // 11, or 88 bytes with 8-byte pointers.
  struct View {
    ITypeInfo* info;
    TYPEKIND kind;
    WORD vft;
  } views[] = {{dispatchView, TKIND_DISPATCH, WORD(7 * sizeof(void*))},
               {vtableView, TKIND_INTERFACE, WORD(11 * sizeof(void*))},
               {back, TKIND_DISPATCH, WORD(7 * sizeof(void*))}};
  for (const View& v : views) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, v.info->GetTypeAttr(&attr));
    EXPECT_EQ(IID_ICalc, attr->guid);
    EXPECT_EQ(v.kind, attr->typekind);
    EXPECT_EQ(4, attr->cFuncs);
    EXPECT_EQ(v.vft, attr->cbSizeVft);
    EXPECT_EQ(1033u, attr->lcid);
    EXPECT_EQ(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, attr->wTypeFlags);
    // A descriptor goes back to the type info that handed it out.
    v.info->ReleaseTypeAttr(attr);
  }

  // Scale(double, [out, retval] float*) in both views.
  FUNCDESC* desc = nullptr;
  // Functions are fetched by index but identified by id: index 1 is the second row, whose id is 2.
  ASSERT_EQ(S_OK, dispatchView->GetFuncDesc(1, &desc));
  EXPECT_EQ(2, desc->memid);
  EXPECT_EQ(INVOKE_FUNC, desc->invkind);
  // The dispatch view drops the trailing FLOAT* from the parameters and reports its target as the
  // return type, so one parameter is left of two.
  ASSERT_EQ(1, desc->cParams);
  EXPECT_EQ(VT_R8, desc->lprgelemdescParam[0].tdesc.vt);
  EXPECT_EQ(PARAMFLAG_FIN, desc->lprgelemdescParam[0].paramdesc.wParamFlags);
  EXPECT_EQ(VT_R4, desc->elemdescFunc.tdesc.vt);
  dispatchView->ReleaseFuncDesc(desc);
  ASSERT_EQ(S_OK, dispatchView->GetFuncDesc(3, &desc));
  // Fail has no out parameter, and a dispatch view does not show the HRESULT, so nothing is
  // returned.
  EXPECT_EQ(VT_VOID, desc->elemdescFunc.tdesc.vt);
  dispatchView->ReleaseFuncDesc(desc);
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, dispatchView->GetFuncDesc(4, &desc));

  BSTR names[3] = {};
  UINT got = 0;
  // This takes the id, not the index, so 1 means Add here and not Scale.
  ASSERT_EQ(S_OK, dispatchView->GetNames(1, names, 3, &got));
  ASSERT_EQ(3u, got);
  EXPECT_EQ(u"Add", Take(names[0]));
  EXPECT_EQ(u"a", Take(names[1]));
  EXPECT_EQ(u"b", Take(names[2]));
  MEMBERID ids[2] = {};
  LPOLESTR lookup[] = {const_cast<LPOLESTR>(u"greet"), const_cast<LPOLESTR>(u"NAME")};
  ASSERT_EQ(S_OK, vtableView->GetIDsOfNames(lookup, 2, ids));
  EXPECT_EQ(3, ids[0]);
  EXPECT_EQ(0, ids[1]);

  CComPtr<ITypeLib> containing;
  UINT index = 9;
  ASSERT_EQ(S_OK, vtableView->GetContainingTypeLib(&containing, &index));
  // Both halves belong to the same library entry, so the vtable view also reports index 0.
  EXPECT_EQ(0u, index);
  // Index -1 asks about the library itself instead of one of its types.
  ASSERT_EQ(S_OK, containing->GetDocumentation(-1, &name, &help, nullptr, nullptr));
  EXPECT_EQ(u"CALCLib", Take(name));
  EXPECT_EQ(u"Calc 1.0 Type Library", Take(help));

  // Invoke through the type info on the object's interface pointer.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = args[1].vt = VT_I4;
  args[0].lVal = 5;
  args[1].lVal = 6;
  DISPPARAMS params = {args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  // The call goes through the vtable slot from the table, so the pointer must be the ICalc
  // interface that the type info describes. Another base of the object would have a different
  // vtable at those slots.
  ASSERT_EQ(S_OK, vtableView->Invoke(static_cast<ICalc*>(m_calc), 1, DISPATCH_METHOD, &params, &result,
                                     nullptr, nullptr));
  EXPECT_EQ(11, result.lVal);

  // The non-null start value shows that the output is cleared even though the call is not
  // supported.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOTIMPL, vtableView->CreateInstance(nullptr, IID_IUnknown, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_NOTIMPL, vtableView->AddressOfMember(1, INVOKE_FUNC, &out));
  EXPECT_EQ(E_NOTIMPL, vtableView->GetTypeComp(nullptr));
}

TEST_F(TypeInfoTest, RegistrationWritesAndRemovesTheKeys) {
  CComPtr<ITypeLib> lib;
  ASSERT_EQ(S_OK, velmora::com::CreateTypeLibFromTable(&kCalcLib, &lib));
  // Without a help directory the folder of the library path is used, which gives "/opt/calc/"
  // below. The file does not have to exist for the keys to be written.
  ASSERT_EQ(S_OK, RegisterTypeLib(lib, u"/opt/calc/libcalc.so", nullptr));
  const std::u16string libKey = u"TypeLib\\" + velmora::com::GuidToString(LIBID_CalcLib);
  const std::u16string iface = u"Interface\\" + velmora::com::GuidToString(IID_ICalc);
  EXPECT_EQ(u"Calc 1.0 Type Library", ClassesValue(libKey + u"\\1.0"));
  EXPECT_EQ(u"0", ClassesValue(libKey + u"\\1.0\\FLAGS"));
  EXPECT_EQ(u"/opt/calc/", ClassesValue(libKey + u"\\1.0\\HELPDIR"));
  // The levels are version, language and platform. The language level is 0 although the table says
  // 1033.
  EXPECT_EQ(u"/opt/calc/libcalc.so", ClassesValue(libKey + u"\\1.0\\0\\win32"));
  EXPECT_EQ(u"ICalc", ClassesValue(iface));
  EXPECT_EQ(u"{00020424-0000-0000-C000-000000000046}", ClassesValue(iface + u"\\ProxyStubClsid32"));
  EXPECT_EQ(velmora::com::GuidToString(LIBID_CalcLib), ClassesValue(iface + u"\\TypeLib"));
  EXPECT_EQ(u"1.0", ClassesValue(iface + u"\\TypeLib", u"Version"));

  // The registered path holds no table: loading fails, and unregistering still clears the keys
  // it can reach through the library (here only the library's own).
  ITypeLib* loaded = reinterpret_cast<ITypeLib*>(1);
  // The keys are found but the file behind them cannot be loaded. Version 2.0 was never
  // registered, so that call fails earlier and with a different code.
  EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadRegTypeLib(LIBID_CalcLib, 1, 0, 0, &loaded));
  EXPECT_EQ(nullptr, loaded);
  EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_CalcLib, 2, 0, 0, &loaded));
  ASSERT_EQ(S_OK, UnRegisterTypeLib(LIBID_CalcLib, 1, 0, 0, SYS_WIN32));
  EXPECT_EQ(u"<no key>", ClassesValue(libKey));
  // The first call removed the key, so a repeat has nothing to open and reports it.
  EXPECT_EQ(TYPE_E_REGISTRYACCESS, UnRegisterTypeLib(LIBID_CalcLib, 1, 0, 0, SYS_WIN32));
  // Unregistering could not load the library to learn its interfaces, so this key is still there.
  // It has to go before the check below that the bare library writes no interface key.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, iface.c_str());

  // A library of identity alone writes the library's keys only.
  const velmora::com::TypeLibraryInfo bare = {LIBID_CalcLib, u"Bare", 1,       0, 0, u"Bare 1.0 Type Library",
                                              nullptr,       0,       nullptr, 0};
  CComPtr<ITypeLib> bareLib;
  ASSERT_EQ(S_OK, velmora::com::CreateTypeLibFromTable(&bare, &bareLib));
  // A help directory that is given is stored as it stands, not derived from the path.
  ASSERT_EQ(S_OK, RegisterTypeLib(bareLib, u"/opt/bare.so", u"/help"));
  EXPECT_EQ(u"/help", ClassesValue(libKey + u"\\1.0\\HELPDIR"));
  EXPECT_EQ(u"<no key>", ClassesValue(iface));
  ASSERT_EQ(S_OK, UnRegisterTypeLib(LIBID_CalcLib, 1, 0, 0, SYS_WIN32));
  EXPECT_EQ(u"<no key>", ClassesValue(libKey));

  EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib(u"/nonexistent/lib.so", &loaded));
  // Joining the literals turns the macro's narrow path into a char16_t string.
  EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib(u"" TEST_PLUGIN_PATH, &loaded));
}

// A dual interface described whole, with an INT parameter the signature alone would report as
// a LONG, read back the way a scripting client walks it.
struct ISlot : public IDispatch {
  STDMETHOD(Pick)(INT option, LONG* chosen) PURE;
  STDMETHOD(Name)(BSTR* text) PURE;

 protected:
  ~ISlot() = default;
};
VELMORA_INTERFACE_IID(ISlot, "3B1C2D4E-5F60-4A7B-8C9D-0E1F2A3B4C60");
DEFINE_GUID_TEXT(LIBID_SlotLib, "3B1C2D4E-5F60-4A7B-8C9D-0E1F2A3B4C61");

// One type for each parameter, closed by VT_EMPTY. The out parameter is listed by what it points
// to, so LONG* is VT_I4. VT_INT is the entry that matters, as it replaces the type deduced from
// the signature.
constexpr VARTYPE kPickTypes[] = {VT_INT, VT_I4, VT_EMPTY};
const velmora::com::TypeFuncInfo kSlotFuncs[] = {
    TYPEINFO_METHOD_TYPED(ISlot, Pick, 1, 7, u"method Pick", u"option chosen", kPickTypes),
    TYPEINFO_METHOD(ISlot, Name, 2, 8, u"method Name", u"text"),
};
// The last flag, which kCalcType leaves out, makes the description complete: the dispatch view
// then also lists the inherited methods, and the bases can be reached. The 2 counts the own rows
// only.
const velmora::com::TypeInterfaceInfo kSlotType = {IID_ISlot, u"ISlot", u"ISlot Interface", true, kSlotFuncs,
                                                   2,         true};
const velmora::com::TypeInterfaceInfo* const kSlotInterfaces[] = {&kSlotType};
// There is no class in this library, only the interface.
const velmora::com::TypeLibraryInfo kSlotLib = {
    LIBID_SlotLib, u"SLOTLib", 1, 0, 1033, u"Slot 1.0 Type Library", nullptr, 0, kSlotInterfaces, 1};

// A copy of one function's description that stays valid after the FUNCDESC is released, so whole
// lists can be compared.
struct Described {
  std::u16string name;
  MEMBERID memid;
  FUNCKIND kind;
  std::vector<VARTYPE> params;  // a pointer followed by its pointee
  VARTYPE result;
};

// Walks the functions by index as a client would. A failure ends the walk early and returns what
// was read so far, so callers check the size before they index the result.
std::vector<Described> Functions(ITypeInfo* info) {
  std::vector<Described> out;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return out;
  // Copied out because attr may not be used after it is released.
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(i, &desc))) break;
    Described d{{}, desc->memid, desc->funckind, {}, desc->elemdescFunc.tdesc.vt};
    // Follows a pointer down to its target, one entry for each step, so void** becomes VT_PTR,
    // VT_PTR, VT_VOID. lptdesc shares its storage with other members and may be read only when vt
    // is VT_PTR.
    for (SHORT p = 0; p < desc->cParams; ++p)
      for (const TYPEDESC* t = &desc->lprgelemdescParam[p].tdesc; t;
           t = t->vt == VT_PTR ? t->lptdesc : nullptr)
        d.params.push_back(t->vt);
    BSTR name = nullptr;
    UINT got = 0;
    // With room for one string, only the function's own name is returned and the parameter names
    // stay out. This runs before the descriptor is released because it needs its id.
    if (SUCCEEDED(info->GetNames(desc->memid, &name, 1, &got)) && got) d.name = Take(name);
    info->ReleaseFuncDesc(desc);
    out.push_back(d);
  }
  return out;
}

TEST(CompleteTypeInfo, ReadsAsAScriptingClientExpects) {
  CComPtr<ITypeInfo> info;
  ASSERT_EQ(S_OK, velmora::com::CreateTypeInfoFromTable(&kSlotLib, IID_ISlot, &info));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
  EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
  // Three methods from IUnknown, four from IDispatch and two of its own make 9.
  EXPECT_EQ(9, attr->cFuncs);
  EXPECT_EQ(1, attr->cImplTypes);
  info->ReleaseTypeAttr(attr);

  const auto funcs = Functions(info);
  ASSERT_EQ(9u, funcs.size());
  // Inherited methods have ids made of a level and a running number: 0x60000000 onwards for
  // IUnknown, 0x60010000 onwards for IDispatch. The own methods keep the ids from the table.
  // Return values follow the dispatch view, so an HRESULT shows as VT_VOID while AddRef keeps its
  // VT_UI4. A GUID pointer is reported as a pointer to void.
  const std::vector<Described> expected = {
      {u"QueryInterface", 0x60000000, FUNC_DISPATCH, {VT_PTR, VT_VOID, VT_PTR, VT_PTR, VT_VOID}, VT_VOID},
      {u"AddRef", 0x60000001, FUNC_DISPATCH, {}, VT_UI4},
      {u"Release", 0x60000002, FUNC_DISPATCH, {}, VT_UI4},
      {u"GetTypeInfoCount", 0x60010000, FUNC_DISPATCH, {VT_PTR, VT_UINT}, VT_VOID},
      {u"GetTypeInfo", 0x60010001, FUNC_DISPATCH, {VT_UINT, VT_UI4, VT_PTR, VT_PTR, VT_VOID}, VT_VOID},
      {u"GetIDsOfNames",
       0x60010002,
       FUNC_DISPATCH,
       {VT_PTR, VT_VOID, VT_PTR, VT_PTR, VT_I1, VT_UINT, VT_UI4, VT_PTR, VT_I4},
       VT_VOID},
      {u"Invoke",
       0x60010003,
       FUNC_DISPATCH,
       {VT_I4, VT_PTR, VT_VOID, VT_UI4, VT_UI2, VT_PTR, VT_VOID, VT_PTR, VT_VARIANT, VT_PTR, VT_VOID, VT_PTR,
        VT_UINT},
       VT_VOID},
      {u"Pick", 1, FUNC_DISPATCH, {VT_INT}, VT_I4},
      {u"Name", 2, FUNC_DISPATCH, {}, VT_BSTR},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].name, funcs[i].name);
    EXPECT_EQ(expected[i].memid, funcs[i].memid);
    EXPECT_EQ(expected[i].kind, funcs[i].kind);
    EXPECT_EQ(expected[i].params, funcs[i].params);
    EXPECT_EQ(expected[i].result, funcs[i].result);
  }

  // The bases: ISlot -> IDispatch -> IUnknown, and nothing below.
  const GUID bases[] = {IID_IDispatch, IID_IUnknown};
  const WORD baseFuncs[] = {4, 3};  // each lists what it adds to its base
  CComPtr<ITypeInfo> at = info;
  // Each round asks for the base of at and then moves down to it, so the second round starts from
  // IDispatch.
  for (int level = 0; level < 2; ++level) {
    SCOPED_TRACE(level);
    HREFTYPE href = 0;
    INT flags = -1;
    // Index 0 is the base interface, unlike -1, which switches to the other half of the same
    // interface.
    ASSERT_EQ(S_OK, at->GetRefTypeOfImplType(0, &href));
    ASSERT_EQ(S_OK, at->GetImplTypeFlags(0, &flags));
    EXPECT_EQ(0, flags);
    CComPtr<ITypeInfo> base;
    ASSERT_EQ(S_OK, at->GetRefTypeInfo(href, &base));
    ASSERT_EQ(S_OK, base->GetTypeAttr(&attr));
    EXPECT_EQ(bases[level], attr->guid);
    EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
    EXPECT_EQ(baseFuncs[level], attr->cFuncs);
    base->ReleaseTypeAttr(attr);
    const auto own = Functions(base);
    ASSERT_EQ(size_t(baseFuncs[level]), own.size());
    // The first entry is GetTypeInfoCount and then QueryInterface, and both return HRESULT. As
    // vtable views the bases show it, where the dispatch view above hides it. AddRef and Release
    // would not match.
    EXPECT_EQ(FUNC_PUREVIRTUAL, own[0].kind);
    EXPECT_EQ(VT_HRESULT, own[0].result);
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, base->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
    EXPECT_EQ(level == 0 ? u"IDispatch" : u"IUnknown", Take(name));
    // The assignment takes its own reference, which keeps the type info alive after base goes out
    // of scope.
    at = base;
  }
  HREFTYPE href = 0;
  // The walk has reached IUnknown, which has no base.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, at->GetRefTypeOfImplType(0, &href));

  // The vtable view lists only its own methods, the result value as a last pointer.
  CComPtr<ITypeInfo> vtable;
  ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(UINT(-1), &href));
  ASSERT_EQ(S_OK, info->GetRefTypeInfo(href, &vtable));
  const auto own = Functions(vtable);
  ASSERT_EQ(2u, own.size());
  // The same Pick that the dispatch view shows as one VT_INT returning VT_I4: here LONG* stays a
  // parameter, and the return type is the HRESULT.
  EXPECT_EQ((std::vector<VARTYPE>{VT_INT, VT_PTR, VT_I4}), own[0].params);
  EXPECT_EQ(VT_HRESULT, own[0].result);
  // The vtable view has a base at index 0 as well, so a client can climb from either half.
  ASSERT_EQ(S_OK, vtable->GetRefTypeOfImplType(0, &href));

  // Members that have nothing to give say why instead of E_NOTIMPL.
  VARDESC* var = nullptr;
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, info->GetVarDesc(0, &var));
  BSTR dll = nullptr, entry = nullptr, mops = nullptr;
  WORD ordinal = 0;
  EXPECT_EQ(TYPE_E_BADMODULEKIND, info->GetDllEntry(1, INVOKE_FUNC, &dll, &entry, &ordinal));
  void* address = nullptr;
  EXPECT_EQ(TYPE_E_BADMODULEKIND, info->AddressOfMember(1, INVOKE_FUNC, &address));
  EXPECT_EQ(TYPE_E_WRONGTYPEKIND, info->CreateInstance(nullptr, IID_IUnknown, &address));
  // Having no marshalling text is not an error: the call succeeds and hands back null.
  EXPECT_EQ(S_OK, info->GetMops(1, &mops));
  EXPECT_EQ(nullptr, mops);
  BSTR name = nullptr;
  // The ids of inherited methods work here too, not just those from the table.
  ASSERT_EQ(S_OK, info->GetDocumentation(0x60010003, &name, nullptr, nullptr, nullptr));
  EXPECT_EQ(u"Invoke", Take(name));
}

}  // namespace
