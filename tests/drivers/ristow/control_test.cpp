// The control as a registered plug-in: its registration keys and type library, creation by
// class identifier and ProgID, aggregation, every method through the vtable and through
// IDispatch with the library's type information, and the state the methods share.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../registrytools.h"
#include "com/com.h"
#include "com/typeinfo.h"
#include "registry/registry.h"
#include "ristow/ijdscontrol.h"
#include "support/testsupport.h"

using drivertest::ClassesValue;
using drivertest::RunRegsvr;

namespace {

namespace fs = std::filesystem;

// The order is the contract here. Entry i has dispatch identifier i + 1, is function 7 + i of the
// dispatch view and sits in vtable slot 7 + i, as seven inherited methods come first.
// H_ProcessHotFolder, for example, is entry 11 with identifier 12 and slot 18. A method added in
// the middle would shift the identifiers of those after it.
const char16_t* const kMethods[] = {u"H_SetDefaultImageRes",
                                    u"H_SetDefaultCopies",
                                    u"H_SetDefaultNotchGapDistance",
                                    u"H_SetDefaultCut",
                                    u"H_SetDefaultEndOfOrderNotch",
                                    u"H_SetCustomCut",
                                    u"H_SetCustomCopy",
                                    u"H_SetCustomEndOfOrderNotch",
                                    u"H_SetCustomNotchGapDistance",
                                    u"H_SetCustomImageRes",
                                    u"H_SetCustomFieldSeparator",
                                    u"H_ProcessHotFolder",
                                    u"U_GetTotalImageCount",
                                    u"U_GetLastErrorMsg",
                                    u"U_ReadJdsFile",
                                    u"D_GetFileNameAt",
                                    u"D_GetImageResAt",
                                    u"D_GetCopiesAt",
                                    u"D_GetNotchGapDistanceAt",
                                    u"D_GetEndOfOrderNotchAt",
                                    u"D_GetCutAt",
                                    u"H_SaveToJdsFile",
                                    u"D_SetImageFileName",
                                    u"D_SetImageRes",
                                    u"D_SetCopies",
                                    u"D_SetNotchGapDistance",
                                    u"D_SetEndOfOrderNotch",
                                    u"D_SetCut",
                                    u"D_InsertDataAt",
                                    u"D_RemoveDataAt",
                                    u"D_WriteDataToJdsFile",
                                    u"U_ResetAllData",
                                    u"D_SetJobName",
                                    u"H_SetCustomJobName",
                                    u"H_SetDefaultJobName",
                                    u"D_GetJobNameAt",
                                    u"U_AppendJdsFile",
                                    u"D_SetBackprint",
                                    u"D_GetBackprintAt",
                                    u"U_IsEndOfJdsFileFound",
                                    u"Z_SetStartIndex",
                                    u"Z_SetStartCopy",
                                    u"Z_SetAbsoluteCutLength",
                                    u"Z_SetTrailLength",
                                    u"Z_GetStartIndex",
                                    u"Z_GetStartCopy",
                                    u"Z_GetAbsoluteCutLength",
                                    u"Z_GetTrailLength",
                                    u"H_SetAutoRes",
                                    u"H_SetAutoNotch",
                                    u"H_SetAutoJobName",
                                    u"H_SetBackprintOption",
                                    u"Z_SetSlice",
                                    u"Z_GetSliceCurrentIndexAt",
                                    u"Z_GetSliceEndIndexAt",
                                    u"H_SetSortOrder"};

// Each byte becomes one character, which is right for ASCII only.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Takes the string over and frees it, so the caller must not use or free it afterwards. That
// allows the out parameters to be reused from call to call. A null string gives an empty text.
std::string Text(BSTR b) {
  std::string out;
  for (UINT i = 0; b && i < SysStringLen(b); ++i) out += char(b[i]);
  SysFreeString(b);
  return out;
}

// Owns an argument string for the length of a call. As a temporary it is freed at the end of the
// full expression, after the method has returned.
struct Bstr {
  explicit Bstr(const std::string& text) {
    std::u16string w(text.begin(), text.end());
    b = SysAllocStringLen(w.data(), UINT(w.size()));
  }
  ~Bstr() { SysFreeString(b); }
  operator BSTR() const { return b; }
  BSTR b;
};

// S_OK when two results of the same type hold the same value.
HRESULT VariantCompare(const VARIANT& a, const VARIANT& b) {
  // Only the type of the first value is looked at, so the caller has to make sure beforehand that
  // both types agree.
  switch (a.vt) {
    case VT_EMPTY:
      // Methods without a result leave both values empty, and there is nothing more to compare.
      return S_OK;
    case VT_I4:
      return a.lVal == b.lVal ? S_OK : S_FALSE;
    case VT_R4:
      // Exact comparison is right here: both values come from the same calls with the same
      // arguments, so not even the last bit may differ.
      return a.fltVal == b.fltVal ? S_OK : S_FALSE;
    case VT_R8:
      return a.dblVal == b.dblVal ? S_OK : S_FALSE;
    case VT_BSTR:
      return std::u16string(a.bstrVal, SysStringLen(a.bstrVal)) ==
                     std::u16string(b.bstrVal, SysStringLen(b.bstrVal))
                 ? S_OK
                 : S_FALSE;
    default:
      // A result type that nobody has provided for shows up as a failure instead of passing
      // unnoticed.
      return E_INVALIDARG;
  }
}

// The library is registered once for the whole suite, and each test gets a new object through COM.
// A test that unregisters the library has to register it again before it ends.
class ControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitialize(nullptr);
    ASSERT_EQ(0, RunRegsvr(RISTOW_PATH));
  }
  static void TearDownTestSuite() {
    // This overload of RunRegsvr puts the quotes around the path itself.
    RunRegsvr(RISTOW_PATH, true);
    CoUninitialize();
  }
  void SetUp() override { m_control = Create(); }
  // Two of the tests push a file path and the number 3 through these setters. Left in place, such
  // values would break a later test that relies on the field name Res and the separator ~ in a
  // file name. A setter for further library-wide state needs its starting value restored here too.
  void TearDown() override {
    // The header settings live as long as the library: every test leaves them as they started.
    if (!m_control) return;
    m_control->H_SetCustomImageRes(Bstr("Res"));
    m_control->H_SetCustomCopy(Bstr("Copy"));
    m_control->H_SetCustomNotchGapDistance(Bstr("Gap"));
    m_control->H_SetCustomCut(Bstr("Cut"));
    m_control->H_SetCustomEndOfOrderNotch(Bstr("Notch"));
    m_control->H_SetCustomJobName(Bstr("Job"));
    m_control->H_SetCustomFieldSeparator(Bstr("~"));
    m_control->H_SetDefaultImageRes(200);
    m_control->H_SetDefaultCopies(1);
    m_control->H_SetDefaultNotchGapDistance(10.0f);
    m_control->H_SetDefaultCut(0);
    m_control->H_SetDefaultEndOfOrderNotch(0);
    m_control->H_SetDefaultJobName(Bstr("Job1"));
    m_control->H_SetAutoRes(0);
    m_control->H_SetAutoNotch(0);
    m_control->H_SetAutoJobName(0);
    m_control->H_SetBackprintOption(0);
  }
  // Takes the route of an outside client: class identifier, IUnknown, OleRun, and only then the
  // control's own interface. If creation fails the result is empty, which is why TearDown tests
  // the pointer.
  CComPtr<IJdsControl> Create() {
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_JdsControl, nullptr, CLSCTX_ALL, IID_IUnknown,
                                     reinterpret_cast<void**>(&unknown)));
    if (!unknown) return {};
    EXPECT_EQ(S_OK, OleRun(unknown));
    CComPtr<IJdsControl> control;
    EXPECT_EQ(S_OK, unknown->QueryInterface(IID_IJdsControl, reinterpret_cast<void**>(&control)));
    return control;
  }
  // Invoke by dispatch identifier with the arguments in call order; the result into *result.
  HRESULT Call(IDispatch* dispatch, DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    // DISPPARAMS wants the last argument first: a call with (path, 0) is passed as {0, path}. Only
    // the VARIANT structures are copied, so both vectors point to the same strings.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    UINT argErr = 0;
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, &argErr);
    // Clearing just one of the two vectors frees each string once. It also means that Call uses up
    // its arguments: a caller who needs a string again has to pass a copy.
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
  }
  static VARIANT Long(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
  }
  // The string inside belongs to whoever holds the VARIANT; handing it to Call passes on the duty
  // to free it.
  static VARIANT Str(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    std::u16string w(text.begin(), text.end());
    v.bstrVal = SysAllocStringLen(w.data(), UINT(w.size()));
    return v;
  }

  CComPtr<IJdsControl> m_control;
  velmora::test::TempDir m_dir;
};

TEST_F(ControlTest, RegistrationKeysAndRemoval) {
  const std::u16string clsid = velmora::com::GuidToString(CLSID_JdsControl);
  const std::u16string libid = velmora::com::GuidToString(LIBID_RISTOWLib);
  const std::u16string iid = velmora::com::GuidToString(IID_IJdsControl);
  const std::u16string path = Widen(RISTOW_PATH);
  // Each key is paired with its default value. Programmable is a bare marker, so the key must
  // exist and have no value, which ClassesValue tells apart from a missing key. The
  // ProxyStubClsid32 entry names the marshaler of OLE Automation, which works from the type
  // library. HELPDIR is the folder of the library with a closing slash.
  const std::pair<std::u16string, std::u16string> keys[] = {
      {u"Ristow.JdsControl.1", u"JdsControl Class"},
      {u"Ristow.JdsControl.1\\CLSID", clsid},
      {u"Ristow.JdsControl", u"JdsControl Class"},
      {u"Ristow.JdsControl\\CLSID", clsid},
      {u"Ristow.JdsControl\\CurVer", u"Ristow.JdsControl.1"},
      {u"CLSID\\" + clsid, u"JdsControl Class"},
      {u"CLSID\\" + clsid + u"\\ProgID", u"Ristow.JdsControl.1"},
      {u"CLSID\\" + clsid + u"\\VersionIndependentProgID", u"Ristow.JdsControl"},
      {u"CLSID\\" + clsid + u"\\Programmable", u"<no value>"},
      {u"CLSID\\" + clsid + u"\\InprocServer32", path},
      {u"CLSID\\" + clsid + u"\\TypeLib", libid},
      {u"TypeLib\\" + libid + u"\\1.0", u"Ristow 1.0 Type Library"},
      {u"TypeLib\\" + libid + u"\\1.0\\FLAGS", u"0"},
      {u"TypeLib\\" + libid + u"\\1.0\\HELPDIR", fs::path(RISTOW_PATH).parent_path().u16string() + u"/"},
      {u"TypeLib\\" + libid + u"\\1.0\\0\\win32", path},
      {u"Interface\\" + iid, u"IJdsControl"},
      {u"Interface\\" + iid + u"\\ProxyStubClsid32", u"{00020424-0000-0000-C000-000000000046}"},
      {u"Interface\\" + iid + u"\\TypeLib", libid},
  };
  for (const auto& [key, value] : keys)
    EXPECT_EQ(value, ClassesValue(key)) << std::string(key.begin(), key.end());
  // These two are named values, which the table of default values cannot cover.
  EXPECT_EQ(u"Apartment", ClassesValue(u"CLSID\\" + clsid + u"\\InprocServer32", u"ThreadingModel"));
  EXPECT_EQ(u"1.0", ClassesValue(u"Interface\\" + iid + u"\\TypeLib", u"Version"));

  CLSID byProgId{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"Ristow.JdsControl", &byProgId));
  EXPECT_EQ(CLSID_JdsControl, byProgId);

  CComPtr<ITypeLib> lib;
  ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_RISTOWLib, 1, 0, 1033, &lib));
  // The two descriptions are the interface and the class that implements it.
  EXPECT_EQ(2u, lib->GetTypeInfoCount());

  ASSERT_EQ(0, RunRegsvr(RISTOW_PATH, true));
  for (const auto& [key, value] : keys)
    EXPECT_EQ(u"<no key>", ClassesValue(key)) << std::string(key.begin(), key.end());
  // The identifier's own key must go as well, not just the version below it.
  EXPECT_EQ(u"<no key>", ClassesValue(u"TypeLib\\" + libid));
  // The parent that all classes share must survive the removal.
  EXPECT_NE(u"<no key>", ClassesValue(u"CLSID"));
  // The suite registers only once, so the tests that follow depend on this.
  ASSERT_EQ(0, RunRegsvr(RISTOW_PATH));
}

TEST_F(ControlTest, InterfacesAndAggregation) {
  ASSERT_TRUE(m_control);
  // The control reports its errors through U_GetLastErrorMsg, and does not claim to support COM
  // error information.
  const std::pair<const IID*, bool> table[] = {{&IID_IUnknown, true},
                                               {&IID_IJdsControl, true},
                                               {&IID_IDispatch, true},
                                               {&IID_ISupportErrorInfo, false}};
  for (const auto& [iid, answered] : table) {
    CComPtr<IUnknown> answer;
    EXPECT_EQ(answered ? S_OK : E_NOINTERFACE,
              m_control->QueryInterface(*iid, reinterpret_cast<void**>(&answer)));
  }

  // An outer object that counts its references: the inner object's interfaces go through it.
  struct Outer : IUnknown {
    // The first reference is the test's own. The object lives on the stack, so Release only counts
    // and deletes nothing.
    ULONG refs = 1;
    IUnknown* inner = nullptr;
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
      // The outer object answers for IUnknown itself, which gives the pair a single identity.
      // Everything else is passed to the inner object.
      if (iid == IID_IUnknown) {
        *ppv = this;
        ++refs;
        return S_OK;
      }
      return inner->QueryInterface(iid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
  } outer;
  // When aggregating, IUnknown has to be the interface asked for. What comes back is the inner
  // object's private IUnknown, whose count is separate from that of the outer object.
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_JdsControl, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&outer.inner)));
  IJdsControl* control = nullptr;
  ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IJdsControl, reinterpret_cast<void**>(&control)));
  // The interface came from the inner object, but its reference was counted on the outer one,
  // which went from 1 to 2.
  EXPECT_EQ(2u, outer.refs);
  LONG count = -1;
  EXPECT_EQ(S_OK, control->U_GetTotalImageCount(&count));
  EXPECT_EQ(0, count);
  IUnknown* back = nullptr;
  ASSERT_EQ(S_OK, control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
  // Asking the inner interface for IUnknown must lead to the outer object, or a client would take
  // the two for different objects.
  EXPECT_EQ(&outer, back);
  back->Release();
  control->Release();
  EXPECT_EQ(1u, outer.refs);
  // The inner object's own reference goes last, after the interfaces handed out have been given
  // back. Zero shows that nothing else held on to it.
  EXPECT_EQ(0u, outer.inner->Release());
}

TEST_F(ControlTest, TypeInformationNamesEveryMethod) {
  CComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, m_control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  UINT count = 0;
  EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  CComPtr<ITypeInfo> info;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, 1033, &info));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
  EXPECT_EQ(IID_IJdsControl, attr->guid);
  // A dual interface is described twice, and the object hands out the dispatch side. The vtable
  // side is fetched from it further down.
  EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
  // The dispatch view lists IUnknown's three and IDispatch's four methods before its own.
  EXPECT_EQ(7 + 56, attr->cFuncs);
  EXPECT_EQ(1, attr->cImplTypes);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  // The structure is on loan from the type information and has to be returned to the same object.
  info->ReleaseTypeAttr(attr);

  BSTR name = nullptr, help = nullptr;
  ASSERT_EQ(S_OK, info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr));
  EXPECT_EQ("IJdsControl", Text(name));
  EXPECT_EQ("IJdsControl Interface", Text(help));

  CComPtr<ITypeInfo> vtable;
  HREFTYPE href = 0;
  // The index -1 is the conventional way to get from the dispatch side of a dual interface to its
  // vtable side.
  ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(UINT(-1), &href));
  ASSERT_EQ(S_OK, info->GetRefTypeInfo(href, &vtable));

  const char16_t* const inherited[] = {u"QueryInterface", u"AddRef",        u"Release", u"GetTypeInfoCount",
                                       u"GetTypeInfo",    u"GetIDsOfNames", u"Invoke"};
  for (UINT i = 0; i < 7; ++i) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(S_OK, info->GetFuncDesc(i, &desc));
    // The identifier is copied out because the description may not be touched once it has been
    // released.
    const MEMBERID id = desc->memid;
    info->ReleaseFuncDesc(desc);
    ASSERT_EQ(S_OK, info->GetDocumentation(id, &name, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(inherited[i]), Widen(Text(name)));
  }
  // Both views lead to IDispatch as their base.
  for (ITypeInfo* view : {info.p, vtable.p}) {
    CComPtr<ITypeInfo> base;
    // Index 0 is the interface that the view inherits from.
    ASSERT_EQ(S_OK, view->GetRefTypeOfImplType(0, &href));
    ASSERT_EQ(S_OK, view->GetRefTypeInfo(href, &base));
    ASSERT_EQ(S_OK, base->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
    EXPECT_EQ("IDispatch", Text(name));
  }

  for (UINT i = 0; i < 56; ++i) {
    const std::u16string expected = kMethods[i];
    SCOPED_TRACE(std::string(expected.begin(), expected.end()));
    FUNCDESC* desc = nullptr;
    // The dispatch view counts the inherited methods, so the control's own start at 7. The vtable
    // view lists only the control's own, which is why the same method is fetched with plain i
    // below.
    ASSERT_EQ(S_OK, info->GetFuncDesc(7 + i, &desc));
    EXPECT_EQ(MEMBERID(i + 1), desc->memid);
    EXPECT_EQ(FUNC_DISPATCH, desc->funckind);
    const MEMBERID id = desc->memid;
    info->ReleaseFuncDesc(desc);
    ASSERT_EQ(S_OK, info->GetDocumentation(id, &name, &help, nullptr, nullptr));
    EXPECT_EQ(expected, Widen(Text(name)));
    // Three methods carry a help text with a name that differs from their own. Clients can see
    // these texts, so they are pinned as they are.
    const std::string odd = id == 1    ? "H_SetFolderImageRes"
                            : id == 2  ? "H_SetFolderImageCopies"
                            : id == 15 ? "U_OpenJdsFile"
                                       : "";
    EXPECT_EQ("method " + (odd.empty() ? std::string(expected.begin(), expected.end()) : odd), Text(help));
    // The interface asks for non-const strings though it only reads them, hence the cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(kMethods[i])};
    DISPID byName = 0;
    EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &byName));
    EXPECT_EQ(id, byName);

    ASSERT_EQ(S_OK, vtable->GetFuncDesc(i, &desc));
    EXPECT_EQ(FUNC_PUREVIRTUAL, desc->funckind);
    // The offset is in bytes and includes the seven inherited slots: for entry 11 on a 64-bit
    // machine it is 18 x 8 = 144.
    EXPECT_EQ(SHORT((7 + i) * sizeof(void*)), desc->oVft);
    EXPECT_EQ(VT_HRESULT, desc->elemdescFunc.tdesc.vt);
    vtable->ReleaseFuncDesc(desc);
  }

  // H_ProcessHotFolder: two inputs and the result, named; the vtable view keeps the result.
  FUNCDESC* desc = nullptr;
  ASSERT_EQ(S_OK, info->GetFuncDesc(7 + 11, &desc));
  EXPECT_EQ(2, desc->cParams);
  EXPECT_EQ(VT_BSTR, desc->lprgelemdescParam[0].tdesc.vt);
  EXPECT_EQ(VT_I4, desc->lprgelemdescParam[1].tdesc.vt);
  // In the dispatch view the result is the return value, while the vtable view below has it as a
  // third parameter, a pointer marked as out and retval, and returns an HRESULT.
  EXPECT_EQ(VT_I4, desc->elemdescFunc.tdesc.vt);
  info->ReleaseFuncDesc(desc);
  ASSERT_EQ(S_OK, vtable->GetFuncDesc(11, &desc));
  ASSERT_EQ(3, desc->cParams);
  EXPECT_EQ(VT_PTR, desc->lprgelemdescParam[2].tdesc.vt);
  EXPECT_EQ(VT_I4, desc->lprgelemdescParam[2].tdesc.lptdesc->vt);
  EXPECT_EQ(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, desc->lprgelemdescParam[2].paramdesc.wParamFlags);
  vtable->ReleaseFuncDesc(desc);
  // H_SetBackprintOption takes an int, which both views give as VT_INT rather than VT_I4.
  ASSERT_EQ(S_OK, info->GetFuncDesc(7 + 51, &desc));
  ASSERT_EQ(1, desc->cParams);
  EXPECT_EQ(VT_INT, desc->lprgelemdescParam[0].tdesc.vt);
  info->ReleaseFuncDesc(desc);
  ASSERT_EQ(S_OK, vtable->GetFuncDesc(51, &desc));
  ASSERT_EQ(1, desc->cParams);
  EXPECT_EQ(VT_INT, desc->lprgelemdescParam[0].tdesc.vt);
  vtable->ReleaseFuncDesc(desc);
  BSTR names[4] = {};
  UINT got = 0;
  // The name of the method comes first, then the parameters in order. Each string is the caller's
  // to free, which Text does below.
  ASSERT_EQ(S_OK, vtable->GetNames(12, names, 4, &got));
  ASSERT_EQ(4u, got);
  EXPECT_EQ("H_ProcessHotFolder", Text(names[0]));
  EXPECT_EQ("strHotFolderPath", Text(names[1]));
  EXPECT_EQ("bAppendToExisting", Text(names[2]));
  EXPECT_EQ("bOk", Text(names[3]));

  CComPtr<ITypeLib> lib;
  // An index that the library does not have, so that the 0 expected below must have been written
  // by the call.
  UINT index = 99;
  ASSERT_EQ(S_OK, info->GetContainingTypeLib(&lib, &index));
  EXPECT_EQ(0u, index);
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(S_OK, lib->GetLibAttr(&libAttr));
  EXPECT_EQ(LIBID_RISTOWLib, libAttr->guid);
  EXPECT_EQ(1033u, libAttr->lcid);
  EXPECT_EQ(1, libAttr->wMajorVerNum);
  EXPECT_EQ(0, libAttr->wMinorVerNum);
  lib->ReleaseTLibAttr(libAttr);
  // The index -1 stands for the library as a whole rather than one of its types.
  ASSERT_EQ(S_OK, lib->GetDocumentation(-1, &name, &help, nullptr, nullptr));
  EXPECT_EQ("RISTOWLib", Text(name));
  EXPECT_EQ("Ristow 1.0 Type Library", Text(help));
  CComPtr<ITypeInfo> coclass;
  ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(CLSID_JdsControl, &coclass));
  ASSERT_EQ(S_OK, coclass->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr));
  EXPECT_EQ("JdsControl", Text(name));
  EXPECT_EQ("JdsControl Class", Text(help));
  INT flags = 0;
  EXPECT_EQ(S_OK, coclass->GetImplTypeFlags(0, &flags));
  // The default flag is what lets a scripting client find the interface from the class alone.
  EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT, flags);
  CComPtr<ITypeInfo> fromCoclass;
  ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(0, &href));
  ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(href, &fromCoclass));
  ASSERT_EQ(S_OK, fromCoclass->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
  EXPECT_EQ("IJdsControl", Text(name));

  // ITypeInfo::Invoke on the interface pointer reaches the object.
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // Here the type information makes the call itself, by way of the vtable. It therefore needs a
  // pointer to exactly the interface it describes. Identifier 14 is U_GetLastErrorMsg.
  ASSERT_EQ(S_OK, info->Invoke(static_cast<IJdsControl*>(m_control), 14, DISPATCH_METHOD, &none, &result,
                               nullptr, nullptr));
  ASSERT_EQ(VT_BSTR, result.vt);
  // Text frees the string inside the result, so the VARIANT must not be cleared as well.
  EXPECT_EQ("No Error Yet.  You are doing just fine :)", Text(result.bstrVal));
  VARDESC* var = nullptr;
  // The interface consists of methods only and has no variables to describe.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, info->GetVarDesc(0, &var));
}

TEST_F(ControlTest, EveryMethodThroughInvoke) {
  CComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, m_control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  CComPtr<ITypeInfo> info;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, 0, &info));
  const std::string folder = m_dir.str() + "/";
  for (UINT i = 0; i < 56; ++i) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(S_OK, info->GetFuncDesc(7 + i, &desc));
    SCOPED_TRACE(desc->memid);
    // Every argument travels as text that converts to the parameter's type.
    std::vector<VARIANT> args;
    // The parameter list comes from the type information, so this loop adapts to each method.
    // Numbers travel as the text 3, which Invoke has to convert.
    for (SHORT p = 0; p < desc->cParams; ++p)
      args.push_back(Str(desc->lprgelemdescParam[p].tdesc.vt == VT_BSTR ? folder + "x.jds" : "3"));
    VARIANT result;
    VariantInit(&result);
    std::vector<VARIANT> tooMany = args;
    // Call frees the strings it is given, and args is needed for the second call. Each string is
    // therefore duplicated, and the shallow copy in the vector is overwritten with the new one.
    for (VARIANT& v : tooMany) {
      VARIANT copy;
      VariantInit(&copy);
      VariantCopy(&copy, &v);
      v = copy;
    }
    tooMany.push_back(Long(1));
    // One argument too many must be refused before the method is reached with proper ones.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(dispatch, desc->memid, tooMany, &result));
    EXPECT_EQ(S_OK, Call(dispatch, desc->memid, args, &result));
    // A method declared without a result has to leave the VARIANT empty rather than, say, holding
    // a zero.
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt == VT_VOID ? VARTYPE(VT_EMPTY) : desc->elemdescFunc.tdesc.vt,
              result.vt);
    VariantClear(&result);
    info->ReleaseFuncDesc(desc);
  }
  // Identifiers run from 1 to 56, so 57 is the first that does not exist.
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(dispatch, 57, {}));

  // Names are matched without regard to case, as scripting languages expect.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"d_getfilenameAT")};
  DISPID id = 0;
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  EXPECT_EQ(16, id);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"NoSuchMethod")};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id));

  // A record built through Invoke reads back through the vtable, and the other way round.
  ASSERT_EQ(S_OK, m_control->U_ResetAllData());
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(S_OK, Call(dispatch, 24, {Str("300")}, &result));
  EXPECT_EQ(VT_I4, result.vt);
  // This setter answers 0 although it has stored the value, as the 300 read back below shows.
  EXPECT_EQ(0, result.lVal);
  ASSERT_EQ(S_OK, Call(dispatch, 23, {Str("a.jpg")}, &result));
  // Identifier 29 is D_InsertDataAt. The setters only fill in a record in the making; this call
  // puts it into the list at position 0, where the getters can find it.
  ASSERT_EQ(S_OK, Call(dispatch, 29, {Long(0)}, &result));
  LONG res = 0;
  ASSERT_EQ(S_OK, m_control->D_GetImageResAt(0, &res));
  EXPECT_EQ(300, res);
  ASSERT_EQ(S_OK, Call(dispatch, 16, {Long(0)}, &result));
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_EQ("a.jpg", Text(result.bstrVal));
}

TEST_F(ControlTest, StateAndAnswers) {
  BSTR text = nullptr;
  // A value that none of the calls below is expected to answer, so an answer that was not written
  // would be noticed.
  LONG n = -7;
  ASSERT_EQ(S_OK, m_control->U_GetLastErrorMsg(&text));
  EXPECT_EQ("No Error Yet.  You are doing just fine :)", Text(text));
  ASSERT_EQ(S_OK, m_control->U_GetTotalImageCount(&n));
  EXPECT_EQ(0, n);

  // Out of range answers.
  FLOAT gap = 0;
  EXPECT_EQ(S_OK, m_control->D_GetCutAt(-1, &n));
  EXPECT_EQ(-1, n);
  EXPECT_EQ(S_OK, m_control->D_GetFileNameAt(3, &text));
  EXPECT_EQ("", Text(text));
  EXPECT_EQ(S_OK, m_control->D_GetNotchGapDistanceAt(3, &gap));
  // Outside the list a number reads as -1 and a text as empty. The HRESULT stays S_OK, so a caller
  // has to look at the value itself.
  EXPECT_FLOAT_EQ(-1.0f, gap);
  EXPECT_EQ(S_OK, m_control->Z_GetSliceEndIndexAt(0, &n));
  EXPECT_EQ(-1, n);
  EXPECT_EQ(S_OK, m_control->Z_SetSlice(3, 7, &n));
  // Both ends of the slice count: 7 - 3 + 1 = 5.
  EXPECT_EQ(5, n);

  // An empty write leaves its error in place after a later success.
  const std::string path = m_dir.str() + "/out.jds";
  EXPECT_EQ(S_OK, m_control->D_WriteDataToJdsFile(Bstr(path), &n));
  // Here too the failure is in the answer, 0 for not written, and not in the HRESULT.
  EXPECT_EQ(0, n);
  m_control->D_SetImageFileName(Bstr("a.jpg"), &n);
  EXPECT_EQ(1, n);
  // The record in the making survives its insertion, so inserting twice without setting anything
  // in between gives the two records that are read back below.
  m_control->D_InsertDataAt(0, &n);
  m_control->D_InsertDataAt(1, &n);
  EXPECT_EQ(S_OK, m_control->H_SaveToJdsFile(Bstr(path), &n));
  EXPECT_EQ(1, n);
  ASSERT_EQ(S_OK, m_control->U_GetLastErrorMsg(&text));
  // This is the message of the first, empty write. The successful save did not clear it, so a
  // message by itself does not mean that the last call failed.
  EXPECT_EQ("JDS Error: There are no data to write to file.", Text(text));

  // Inserts do not change the total count; a read does.
  m_control->U_GetTotalImageCount(&n);
  EXPECT_EQ(0, n);
  // A second object starts with a list of its own and gets the records only through the file.
  CComPtr<IJdsControl> other = Create();
  ASSERT_EQ(S_OK, other->U_ReadJdsFile(Bstr(path), &n));
  EXPECT_EQ(1, n);
  other->U_GetTotalImageCount(&n);
  EXPECT_EQ(2, n);
  other->U_IsEndOfJdsFileFound(Bstr(path), &n);
  EXPECT_EQ(1, n);
  other->U_IsEndOfJdsFileFound(Bstr(path + ".none"), &n);
  // A file that does not exist counts as having no end mark, and no error message is left for it.
  EXPECT_EQ(0, n);
  ASSERT_EQ(S_OK, other->U_GetLastErrorMsg(&text));
  EXPECT_EQ("", Text(text));
  // A read that fails has emptied the list it was to replace.
  ASSERT_EQ(S_OK, other->U_ReadJdsFile(Bstr(path + ".none"), &n));
  EXPECT_EQ(0, n);
  other->U_GetTotalImageCount(&n);
  EXPECT_EQ(0, n);
  other->D_GetImageResAt(0, &n);
  // The two records read earlier are gone, so position 0 is now out of range.
  EXPECT_EQ(-1, n);
  ASSERT_EQ(S_OK, other->U_GetLastErrorMsg(&text));
  EXPECT_EQ("JDS Error: Failed to open " + path + ".none", Text(text));
  other->U_ResetAllData();
  other->U_GetTotalImageCount(&n);
  EXPECT_EQ(0, n);
  other->D_SetImageRes(1, &n);
  EXPECT_EQ(0, n);

  // A custom field name set through one object steers another's reads.
  fs::create_directories(m_dir / "hot");
  // The file name carries its own settings: after the separator ~ comes the field name Res with
  // the value 300 directly behind it.
  std::ofstream(m_dir / "hot" / "p~Res300.jpg") << "x";
  // Set through m_control but felt by the other object, because field names belong to the library
  // and not to the object. The file has no Dpi field, so processing fails and names the field and
  // the file.
  m_control->H_SetCustomImageRes(Bstr("Dpi"));
  ASSERT_EQ(S_OK, other->H_ProcessHotFolder(Bstr(m_dir.str() + "/hot/"), 0, &n));
  EXPECT_EQ(0, n);
  ASSERT_EQ(S_OK, other->U_GetLastErrorMsg(&text));
  EXPECT_EQ(
      "JDS Error: Custom [Image Resolution] field not found in file: \n" + m_dir.str() + "/hot/p~Res300.jpg",
      Text(text));
  m_control->H_SetCustomImageRes(Bstr("Res"));
  ASSERT_EQ(S_OK, other->H_ProcessHotFolder(Bstr(m_dir.str() + "/hot/"), 0, &n));
  EXPECT_EQ(1, n);
  other->D_GetImageResAt(0, &n);
  // With the name back to Res, the 300 is taken from the file name rather than from the default of
  // 200.
  EXPECT_EQ(300, n);
}

// Each vtable slot, called directly, answers what Invoke answers for its dispatch identifier:
// two objects take the same calls in step, one through each way in.
TEST_F(ControlTest, EveryMethodThroughTheVtableAsThroughInvoke) {
  using VtableCall = HRESULT (*)(IJdsControl*, BSTR, VARIANT*);
  // One entry for each method, in the order of kMethods, so that index i can be matched with
  // dispatch identifier i + 1. The arguments are the path for texts and 3 for numbers, the same
  // values the loop below gives to Invoke. A call with a result sets the type of the VARIANT and
  // lets the method write into the matching member; one without leaves it empty.
  const VtableCall calls[] = {
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        // The defaults belong to the library, so both objects set the same ones. That does no harm
        // to the comparison, since the second call only repeats the value of the first.
        return c->H_SetDefaultImageRes(3);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetDefaultCopies(3);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetDefaultNotchGapDistance(3.0f);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetDefaultCut(3);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetDefaultEndOfOrderNotch(3);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetCustomCut(path);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetCustomCopy(path);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetCustomEndOfOrderNotch(path);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetCustomNotchGapDistance(path);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetCustomImageRes(path);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        // A whole path becomes the separator here. It is an unlikely one, but it is the same for
        // both objects, and TearDown puts ~ back.
        return c->H_SetCustomFieldSeparator(path);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->H_ProcessHotFolder(path, 3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->U_GetTotalImageCount(&out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_BSTR;
        // The method allocates the string. With the type set to VT_BSTR, the VariantClear at the
        // end of the loop frees it.
        return c->U_GetLastErrorMsg(&out->bstrVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        // No save has been called yet at this point of the sequence, and the folder is new for
        // each test, so there is no file of that name from an earlier run.
        return c->U_ReadJdsFile(path, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_BSTR;
        return c->D_GetFileNameAt(3, &out->bstrVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_GetImageResAt(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_GetCopiesAt(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_R4;
        // A gap is a single precision number, so it goes into fltVal; the lengths further down are
        // doubles and use dblVal.
        return c->D_GetNotchGapDistanceAt(3, &out->fltVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_GetEndOfOrderNotchAt(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_GetCutAt(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->H_SaveToJdsFile(path, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_SetImageFileName(path, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_SetImageRes(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_SetCopies(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_SetNotchGapDistance(3.0f, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_SetEndOfOrderNotch(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_SetCut(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        // What was set by the six calls before this one goes in here, at a position beyond the
        // start of the list. The point is not which answer comes back but that both objects give
        // the same.
        return c->D_InsertDataAt(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_RemoveDataAt(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_WriteDataToJdsFile(path, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        // Has no result to compare. Its effect shows in the later calls, which go on from the
        // emptied state in both objects.
        return c->U_ResetAllData();
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_SetJobName(path, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetCustomJobName(path);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetDefaultJobName(path);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_BSTR;
        return c->D_GetJobNameAt(3, &out->bstrVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->U_AppendJdsFile(path, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->D_SetBackprint(path, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_BSTR;
        return c->D_GetBackprintAt(3, &out->bstrVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->U_IsEndOfJdsFileFound(path, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->Z_SetStartIndex(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->Z_SetStartCopy(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        // Unlike the start index and start copy above, the two lengths are set without an answer,
        // so no type is given to the VARIANT.
        return c->Z_SetAbsoluteCutLength(3.0);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->Z_SetTrailLength(3.0);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->Z_GetStartIndex(&out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->Z_GetStartCopy(&out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_R8;
        // Reads back what was set two entries after the start copy, so a setter that lost its
        // value on one of the two ways in would show here.
        return c->Z_GetAbsoluteCutLength(&out->dblVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_R8;
        return c->Z_GetTrailLength(&out->dblVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetAutoRes(3);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetAutoNotch(3);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetAutoJobName(3);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetBackprintOption(3);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        // A slice of a single position, with 3 as both its first and its last index.
        return c->Z_SetSlice(3, 3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->Z_GetSliceCurrentIndexAt(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT* out) {
        (void)path;
        out->vt = VT_I4;
        return c->Z_GetSliceEndIndexAt(3, &out->lVal);
      },
      [](IJdsControl* c, BSTR path, VARIANT*) {
        (void)path;
        return c->H_SetSortOrder(3);
      },
  };
  // The loop below indexes the table up to 56, so an entry left out or added by mistake stops the
  // build.
  static_assert(sizeof calls / sizeof calls[0] == 56);
  // Both objects are new, and neither is m_control, so they begin in the same state.
  CComPtr<IJdsControl> byVtable = Create(), byInvoke = Create();
  CComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, byInvoke->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  CComPtr<ITypeInfo> info;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, 0, &info));
  const std::string path = m_dir.str() + "/v.jds";
  const Bstr pathText(path);
  for (UINT i = 0; i < 56; ++i) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(S_OK, info->GetFuncDesc(7 + i, &desc));
    SCOPED_TRACE(desc->memid);
    std::vector<VARIANT> args;
    for (SHORT p = 0; p < desc->cParams; ++p) {
      VARIANT v;
      VariantInit(&v);
      // The argument gets exactly the type the parameter declares, so unlike in the previous test
      // no conversion takes place. What is compared is the call alone.
      v.vt = desc->lprgelemdescParam[p].tdesc.vt;
      // Each argument gets a string of its own, because Call frees what it is given. The direct
      // calls borrow pathText, which lasts for the whole loop.
      if (v.vt == VT_BSTR) v = Str(path);
      if (v.vt == VT_I4) v.lVal = 3;
      if (v.vt == VT_INT) v.intVal = 3;
      if (v.vt == VT_R4) v.fltVal = 3.0f;
      if (v.vt == VT_R8) v.dblVal = 3.0;
      args.push_back(v);
    }
    const DISPID id = desc->memid;
    info->ReleaseFuncDesc(desc);
    VARIANT direct, invoked;
    VariantInit(&direct);
    VariantInit(&invoked);
    // For each method the direct call comes first and the one through Invoke right after it. The
    // two objects thus stay in step: whatever one call leaves in the library's shared settings,
    // the other leaves again before the next method is tried.
    ASSERT_EQ(S_OK, calls[i](byVtable, pathText, &direct));
    ASSERT_EQ(S_OK, Call(dispatch, id, args, &invoked));
    // Must come before the comparison, which goes by the type of the first value alone. A mismatch
    // ends the test, as later answers depend on the state built up so far.
    ASSERT_EQ(direct.vt, invoked.vt);
    EXPECT_EQ(S_OK, VariantCompare(direct, invoked));
    VariantClear(&direct);
    VariantClear(&invoked);
  }
}

}  // namespace
