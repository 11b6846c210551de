/*
 * Exercises the COM layer from its identifiers up to class objects and aggregation. Small classes
 * defined here are made through class factories and registered for the running process, so
 * creation needs no installed component. Reference counts, the module's lock count and the exact
 * HRESULT of failing calls are checked throughout, because callers depend on them for lifetime and
 * error handling. Registrations and the run counter are shared by the whole process, so tests that
 * change them compare against an earlier value or put things back.
 */
#include "com/com.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/testsupport.h"

namespace {

using velmora::com::CComObjectRootEx;

// ---- identifiers ----------------------------------------------------------------------

TEST(Guid, TextFormsRoundTrip) {
  const GUID g = velmora::com::ParseGuid("{2A701EE0-CF95-412B-9B4D-E0E6964E5D9A}");
  // CHARS_IN_GUID is 39: 38 characters with braces and dashes, and the terminating zero. The
  // returned length counts that zero, and a buffer one shorter yields 0.
  WCHAR text[CHARS_IN_GUID];
  ASSERT_EQ(CHARS_IN_GUID, StringFromGUID2(g, text, CHARS_IN_GUID));
  EXPECT_EQ(std::u16string(u"{2A701EE0-CF95-412B-9B4D-E0E6964E5D9A}"), text);
  EXPECT_EQ(0, StringFromGUID2(g, text, CHARS_IN_GUID - 1));

  CLSID back;
  ASSERT_EQ(S_OK, CLSIDFromString(u"{2a701ee0-cf95-412b-9b4d-e0e6964e5d9a}", &back));
  EXPECT_EQ(g, back);
  // One digit too few, a missing dash made up for by an extra digit so that the length is still
  // right, and a letter that is not hexadecimal.
  for (const char16_t* bad :
       {u"{2A701EE0-CF95-412B-9B4D-E0E6964E5D9}", u"{2A701EE0CF95-412B-9B4D-E0E6964E5D9AA}",
        u"{2A701EE0-CF95-412B-9B4D-E0E6964E5D9G}"})
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(bad, &back));
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(u"No.Such.ProgId", &back));
  // Bad text gives a different code here than from CLSIDFromString.
  IID iid;
  EXPECT_EQ(E_INVALIDARG, IIDFromString(u"nonsense", &iid));

  LPOLESTR allocated = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(g, &allocated));
  EXPECT_EQ(std::u16string(text), allocated);
  // The string was allocated for the caller, who frees it with the COM task allocator.
  CoTaskMemFree(allocated);
}

TEST(Guid, CreatedGuidsAreRandomVersionFour) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 64; ++i) {
    GUID g;
    ASSERT_EQ(S_OK, CoCreateGuid(&g));
    // The top four bits of Data3 hold the version, 4 for random. The top two bits of Data4[0] hold
    // the variant and must be binary 10.
    EXPECT_EQ(0x4000, g.Data3 & 0xF000);
    EXPECT_EQ(0x80, g.Data4[0] & 0xC0);
    seen.insert(velmora::com::GuidToString(g));
  }
  EXPECT_EQ(64u, seen.size());
}

// ---- error info -----------------------------------------------------------------------

CComPtr<IErrorInfo> MakeError(const char16_t* description) {
  CComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(S_OK, CreateErrorInfo(&create));
  // The setters take a non-const string, hence the casts on literals.
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(u"Test.Source"));
  // The error object is written through ICreateErrorInfo and read through IErrorInfo, so the
  // second interface is queried from the same object.
  CComQIPtr<IErrorInfo> info(create.p);
  return CComPtr<IErrorInfo>(info.p);
}

TEST(Enumerator, NextSkipResetAndClone) {
  const GUID ids[3] = {velmora::com::ParseGuid("{00000001-0000-0000-0000-000000000000}"),
                       velmora::com::ParseGuid("{00000002-0000-0000-0000-000000000000}"),
                       velmora::com::ParseGuid("{00000003-0000-0000-0000-000000000000}")};
  CComPtr<IEnumGUID> e;
  ASSERT_EQ(S_OK, velmora::com::CreateGuidEnumerator(ids, 3, &e));
  GUID got[3] = {};
  // Starts at a value no call should leave behind, so the 0 checked further down proves that the
  // count is written even when nothing is fetched.
  ULONG fetched = 9;
  EXPECT_EQ(E_POINTER, e->Next(2, got, nullptr));  // more than one needs the count
  EXPECT_EQ(S_OK, e->Next(1, got, nullptr));
  EXPECT_EQ(ids[0], got[0]);
  CComPtr<IEnumGUID> clone;
  ASSERT_EQ(S_OK, e->Clone(&clone));  // at the same place, moving on its own
  // Only two entries are left, so skipping five reports S_FALSE and leaves the enumerator at its
  // end.
  EXPECT_EQ(S_FALSE, e->Skip(5));
  EXPECT_EQ(S_FALSE, e->Next(1, got, &fetched));
  EXPECT_EQ(0u, fetched);
  // The clone still stands at the second entry. Asked for three, it delivers the two that remain
  // and reports the shortfall with S_FALSE.
  EXPECT_EQ(S_FALSE, clone->Next(3, got, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(ids[1], got[0]);
  EXPECT_EQ(ids[2], got[1]);
  EXPECT_EQ(S_OK, e->Reset());
  EXPECT_EQ(S_OK, e->Skip(2));
  EXPECT_EQ(S_OK, e->Next(1, got, &fetched));
  EXPECT_EQ(ids[2], got[0]);
}

TEST(ErrorInfo, BelongsToTheThreadAndIsTakenOnce) {
  ASSERT_EQ(S_OK, SetErrorInfo(0, MakeError(u"on main")));
  std::thread other([] {
    IErrorInfo* none = nullptr;
    // The error set on the main thread is not visible here, and the out pointer stays null.
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &none));
    EXPECT_EQ(nullptr, none);
    SetErrorInfo(0, MakeError(u"on other"));  // released when the thread ends
  });
  other.join();
  CComPtr<IErrorInfo> got;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &got));
  BSTR desc = nullptr;
  ASSERT_EQ(S_OK, got->GetDescription(&desc));
  EXPECT_EQ(std::u16string(u"on main"), desc);
  SysFreeString(desc);
  IErrorInfo* again = nullptr;
  // The first GetErrorInfo took the object away, so a second call finds nothing.
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &again));

  SetErrorInfo(0, MakeError(u"cleared"));
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &again));
}

TEST(ComError, MessagesAndErrorInfo) {
  struct Case {
    HRESULT hr;
    const char16_t* message;
  } cases[] = {
      {E_INVALIDARG, u"The parameter is incorrect."},
      {(HRESULT)0x80040201, u"IDispatch error #1"},
      {(HRESULT)0x8FFF1234, u"Unknown error 0x8FFF1234"},
  };
  // Codes from 0x80040200 upwards are numbered as dispatch errors, so 0x80040201 becomes #1. A
  // code without a known text is shown in hexadecimal. With no error object attached, the
  // description is null.
  for (const Case& c : cases) {
    _com_error e(c.hr);
    EXPECT_EQ(std::u16string(c.message), e.ErrorMessage());
    EXPECT_EQ(nullptr, static_cast<const WCHAR*>(e.Description()));
  }
  // Detach gives up the smart pointer's reference without releasing it, and the exception object
  // then owns it.
  IErrorInfo* info = MakeError(u"details").Detach();
  _com_error e(E_FAIL, info);  // takes the reference
  _com_error copy = e;
  EXPECT_EQ(_bstr_t(u"details"), copy.Description());
  EXPECT_EQ(_bstr_t(u"Test.Source"), copy.Source());
  IErrorInfo* shared = copy.ErrorInfo();
  EXPECT_EQ(info, shared);
  // ErrorInfo() adds a reference for its caller, which has to be given back.
  shared->Release();
  EXPECT_THROW(_com_issue_error(E_POINTER), _com_error);
}

// ---- the runtime's own objects --------------------------------------------------------

// Streams, enumerators, error objects and the category manager: one identity behind all
// their interfaces, a single reference for their creator, and no part in the module's
// count, which decides whether a plug-in may be unloaded.
TEST(RuntimeObjects, IdentityReferencesAndModuleCount) {
  // Taken before any of the objects is created, so that the comparison below shows they add
  // nothing to the count.
  const LONG lockCount = velmora::com::Module().GetLockCount();
  velmora::test::TempDir dir;
  const std::string path = (dir / "s.bin").string();
  const GUID ids[1] = {IID_IUnknown};

  CComPtr<IStream> memory, memoryClone, file;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &memory));
  ASSERT_EQ(S_OK, memory->Clone(&memoryClone));
  ASSERT_EQ(S_OK, SHCreateStreamOnFileEx(std::u16string(path.begin(), path.end()).c_str(),
                                         STGM_CREATE | STGM_READWRITE, 0, FALSE, nullptr, &file));
  CComPtr<IEnumGUID> guids, guidsClone;
  ASSERT_EQ(S_OK, velmora::com::CreateGuidEnumerator(ids, 1, &guids));
  ASSERT_EQ(S_OK, guids->Clone(&guidsClone));
  CComPtr<ICreateErrorInfo> error;
  ASSERT_EQ(S_OK, CreateErrorInfo(&error));
  CComPtr<ICatRegister> categories;
  ASSERT_EQ(S_OK,
            categories.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER));
  EXPECT_EQ(lockCount, velmora::com::Module().GetLockCount());

  const struct {
    const char* name;
    // A borrowed pointer. The smart pointers above own the single reference to each object, which
    // the count check at the end of the loop relies on.
    IUnknown* object;
    std::vector<IID> answers;
  } cases[] = {
      {"memory stream", memory, {IID_IStream, IID_ISequentialStream}},
      {"memory stream clone", memoryClone, {IID_IStream, IID_ISequentialStream}},
      {"file stream", file, {IID_IStream, IID_ISequentialStream}},
      {"enumerator", guids, {IID_IEnumGUID}},
      {"enumerator clone", guidsClone, {IID_IEnumGUID}},
      {"error info", error, {IID_IErrorInfo, IID_ICreateErrorInfo}},
      {"category manager", categories, {IID_ICatRegister, IID_ICatInformation}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, c.object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    // Goes from each interface back to IUnknown. COM defines identity by that pointer, so it must
    // equal the one obtained directly.
    for (const IID& iid : c.answers) {
      CComPtr<IUnknown> answer, back;
      ASSERT_EQ(S_OK, c.object->QueryInterface(iid, reinterpret_cast<void**>(&answer)));
      ASSERT_EQ(S_OK, answer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
      EXPECT_EQ(identity.p, back.p);
    }
    // Must be released before the counts are read, or AddRef below would give 3 instead of 2.
    identity.Release();
    // Starts non-null so that the check below proves a failed query clears the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, c.object->QueryInterface(IID_IDispatch, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, c.object->QueryInterface(IID_IUnknown, nullptr));
    // Held by its smart pointer alone.
    EXPECT_EQ(2u, c.object->AddRef());
    EXPECT_EQ(1u, c.object->Release());
  }
}

// ---- smart pointers and wrappers ------------------------------------------------------

TEST(Wrappers, BstrAndVariant) {
  _bstr_t a(u"Gr\u00fc\u00dfe");
  _bstr_t b = a;  // shares
  // Equal addresses show that the copy shares one buffer rather than holding equal text.
  EXPECT_EQ(static_cast<const WCHAR*>(a), static_cast<const WCHAR*>(b));
  EXPECT_STREQ(
      "Gr\xfc\xdf"
      "e",
      static_cast<const char*>(a));  // the ANSI code page
  // Appending gives b a buffer of its own, so a keeps its five characters while b has seven.
  b += " 1";
  EXPECT_EQ(_bstr_t(u"Gr\u00fc\u00dfe 1"), b);
  EXPECT_EQ(_bstr_t(u"Gr\u00fc\u00dfe"), a);
  EXPECT_EQ(7u, b.length());
  EXPECT_TRUE(!_bstr_t());
  // Detach passes ownership of the raw string to the caller, who frees it.
  BSTR raw = b.Detach();
  EXPECT_EQ(7u, SysStringLen(raw));
  SysFreeString(raw);

  _variant_t v(u"12");
  EXPECT_EQ(12L, long(v));
  EXPECT_EQ(12.0, double(v));
  _variant_t n(int(-7));
  EXPECT_EQ(_bstr_t(u"-7"), _bstr_t(n));
  _variant_t word(u"not a number");
  try {
    (void)long(word);
    ADD_FAILURE() << "converted text to a number";
  } catch (const _com_error& e) {
    EXPECT_EQ(DISP_E_TYPEMISMATCH, e.Error());
  }
  _variant_t copy = v;
  EXPECT_TRUE(copy == v);
  // Converts in place, so the copy turns from text into an integer.
  copy.ChangeType(VT_I4);
  EXPECT_EQ(VT_I4, copy.vt);
}

// The protected destructor stops callers from deleting through the interface; lifetime goes
// through Release.
struct IThing : public IUnknown {
  STDMETHOD_(int, Value)() PURE;

 protected:
  ~IThing() = default;
};
VELMORA_INTERFACE_IID(IThing, "0A11BEEF-0000-4000-8000-000000000001");
struct IOther : public IUnknown {
  STDMETHOD_(int, Other)() PURE;

 protected:
  ~IOther() = default;
};
VELMORA_INTERFACE_IID(IOther, "0A11BEEF-0000-4000-8000-000000000002");
_COM_SMARTPTR_TYPEDEF(IThing, __uuidof(IThing));
_COM_SMARTPTR_TYPEDEF(IOther, __uuidof(IOther));

DEFINE_GUID_TEXT(CLSID_Thing, "0A11BEEF-0000-4000-8000-000000000010");

// Shared by all CThing objects, so tests compare it with an earlier reading. Once one object has
// run, IsRunning answers true for all of them.
int g_runs = 0;

class CThing : public CComObjectRootEx, public IThing, public IRunnableObject {
 public:
  DECLARE_AGGREGATABLE(CThing)
  BEGIN_COM_MAP(CThing)
  COM_INTERFACE_ENTRY(IThing)
  COM_INTERFACE_ENTRY(IRunnableObject)
  END_COM_MAP()

  STDMETHODIMP_(int) Value() override { return 42; }
  STDMETHODIMP GetRunningClass(LPCLSID) override { return E_NOTIMPL; }
  STDMETHODIMP Run(IBindCtx*) override {
    ++g_runs;
    return S_OK;
  }
  STDMETHODIMP_(BOOL) IsRunning() override { return g_runs > 0; }
  STDMETHODIMP LockRunning(BOOL, BOOL) override { return S_OK; }
  STDMETHODIMP SetContainedObject(BOOL) override { return S_OK; }
};

// An outer object that aggregates a CThing and answers IOther itself.
class COuter : public CComObjectRootEx, public IOther {
 public:
  BEGIN_COM_MAP(COuter)
  COM_INTERFACE_ENTRY(IOther)
  END_COM_MAP()
  HRESULT FinalConstruct() {
    // Passes this object as the outer one and asks for IUnknown, the one interface an aggregating
    // creator may request. The pointer received is the inner object's own IUnknown, which controls
    // its lifetime.
    return CoCreateInstance(CLSID_Thing, GetUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&inner_));
  }
  void FinalRelease() {
    if (inner_) inner_->Release();
  }
  // Its own map answers first, and only an unsupported interface is passed on. A query for IThing
  // fails here with E_NOINTERFACE and is then answered by the inner object, while other errors go
  // back unchanged.
  HRESULT _InternalQueryInterfaceOuter(REFIID iid, void** ppv) {
    HRESULT hr = _InternalQueryInterface(iid, ppv);
    return hr == E_NOINTERFACE && inner_ ? inner_->QueryInterface(iid, ppv) : hr;
  }
  STDMETHODIMP_(int) Other() override { return 7; }
  // Owns one reference, taken in FinalConstruct and dropped in FinalRelease.
  IUnknown* inner_ = nullptr;
};

// Supplies the reference counting and deletion that COuter leaves open, and holds a module lock
// for as long as it lives. The creator must call AddRef and then FinalConstruct itself, as the
// constructor does neither.
class COuterObject final : public COuter {
 public:
  COuterObject() { velmora::com::Module().Lock(); }
  ~COuterObject() {
    FinalRelease();
    velmora::com::Module().Unlock();
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    return _InternalQueryInterfaceOuter(iid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InternalAddRef(); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object may no longer exist when it is returned.
    ULONG n = InternalRelease();
    if (!n) delete this;
    return n;
  }
};

// Registers a factory for CThing in this process before each test. A test that revokes the
// registration must register again and store the new cookie, since TearDown revokes whatever
// cookie_ holds.
class InProcessClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, velmora::com::CreateClassFactory(&velmora::com::CreateObject<CThing>, IID_IUnknown,
                                                     reinterpret_cast<void**>(&factory_)));
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_Thing, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &cookie_));
  }
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    factory_->Release();
  }
  IUnknown* factory_ = nullptr;
  DWORD cookie_ = 0;
};

TEST_F(InProcessClasses, CreatedBeforeTheRegistryIsAsked) {
  IThingPtr thing;
  ASSERT_EQ(S_OK, thing.CreateInstance(CLSID_Thing));
  EXPECT_EQ(42, thing->Value());
  int before = g_runs;
  // OleRun finds IRunnableObject on the object and calls Run once.
  EXPECT_EQ(S_OK, OleRun(thing));
  EXPECT_EQ(before + 1, g_runs);

  IOtherPtr other(thing);  // no such interface: null, no throw
  EXPECT_FALSE(other);
  EXPECT_EQ(E_NOINTERFACE, thing.QueryInterface(IID_IOther, &other));
  EXPECT_TRUE(IUnknownPtr(thing) == thing.GetInterfacePtr());
  // Calling through an empty smart pointer throws instead of following a null pointer.
  EXPECT_THROW(IOtherPtr()->Other(), _com_error);
  IOtherPtr fromNull = NULL;  // NULL and 0 are null pointers, other integers are not
  EXPECT_FALSE(fromNull);
  EXPECT_THROW(IOtherPtr(5), _com_error);
  CComPtr<IThing> held(thing);
  held = NULL;
  EXPECT_TRUE(held == nullptr);

  // Only in-process contexts find it.
  IUnknown* p = nullptr;
  // The fixture registered the class for in-process use, so a request for a local server does not
  // match.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                                  reinterpret_cast<void**>(&p)));
}

TEST_F(InProcessClasses, AggregationAndRevocation) {
  // The inner object answers through the outer one, which holds the only reference to it.
  auto* outer = new COuterObject;
  // The count must be above zero before the inner object is built. Otherwise a reference taken and
  // released during construction would bring it back to zero and delete the outer object too
  // early.
  outer->AddRef();
  ASSERT_EQ(S_OK, outer->FinalConstruct());
  IThingPtr thing(static_cast<IOther*>(outer));
  ASSERT_TRUE(thing);
  EXPECT_EQ(42, thing->Value());
  IOtherPtr back(thing);  // QueryInterface on the inner object's interface reaches the outer
  ASSERT_TRUE(back);
  EXPECT_EQ(7, back->Other());
  // Both pointers lead to the outer object's IUnknown, so the pair looks like a single object from
  // outside.
  EXPECT_TRUE(IUnknownPtr(back) == IUnknownPtr(thing));
  // An outer object must ask for IUnknown.
  IUnknown* p = nullptr;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_Thing, static_cast<IOther*>(outer), CLSCTX_ALL,
                                                    IID_IThing, reinterpret_cast<void**>(&p)));
  // Both smart pointers hold references to the outer object, so they are cleared first and the
  // Release below can be the last.
  thing = nullptr;
  back = nullptr;
  outer->Release();

  ASSERT_EQ(S_OK, CoRevokeClassObject(cookie_));
  // A cookie is good for one revocation.
  EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie_));
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&p)));
  ASSERT_EQ(S_OK,
            CoRegisterClassObject(CLSID_Thing, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
}

// Fails in its constructor, so creating it shows how a factory treats an exception. Its error also
// marks which factory answered in the registration test further down.
class CThrows : public CComObjectRootEx, public IThing {
 public:
  BEGIN_COM_MAP(CThrows)
  COM_INTERFACE_ENTRY(IThing)
  END_COM_MAP()
  CThrows() { throw std::runtime_error("no"); }
  STDMETHODIMP_(int) Value() override { return 0; }
};

TEST(Runtime, ExceptionsStayInsideTheFactory) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, velmora::com::CreateClassFactory(&velmora::com::CreateObject<CThrows>, IID_IClassFactory,
                                                   reinterpret_cast<void**>(&factory)));
  // A made-up non-null value, so that finding null afterwards shows the factory cleared it when
  // creation failed.
  IThing* thing = reinterpret_cast<IThing*>(1);
  EXPECT_EQ(E_UNEXPECTED, factory->CreateInstance(nullptr, IID_IThing, reinterpret_cast<void**>(&thing)));
  EXPECT_EQ(nullptr, thing);
  LONG before = velmora::com::Module().GetLockCount();
  factory->Release();
  EXPECT_EQ(before - 1, velmora::com::Module().GetLockCount());  // the factory counted while alive
}

TEST_F(InProcessClasses, TheLatestRegistrationForTheContextAnswersUntilRevoked) {
  IUnknown* throwing = nullptr;
  ASSERT_EQ(S_OK, velmora::com::CreateClassFactory(&velmora::com::CreateObject<CThrows>, IID_IUnknown,
                                                   reinterpret_cast<void**>(&throwing)));
  DWORD once = 0, local = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_Thing, throwing, CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &once));
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_Thing, throwing, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &local));
  // Returns only the outcome and releases what was created. E_UNEXPECTED means the throwing
  // factory answered, S_OK the fixture's.
  const auto create = [](DWORD context) {
    IUnknown* p = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_Thing, nullptr, context, IID_IUnknown, reinterpret_cast<void**>(&p));
    if (p) p->Release();
    return hr;
  };
  // The later single-use registration shadows the fixture's once; the one for another context
  // answers only that context.
  EXPECT_EQ(E_UNEXPECTED, create(CLSCTX_INPROC_SERVER));
  // The single-use registration was spent by the previous call, so the fixture's factory answers
  // again.
  EXPECT_EQ(S_OK, create(CLSCTX_INPROC_SERVER));
  EXPECT_EQ(E_UNEXPECTED, create(CLSCTX_LOCAL_SERVER));
  EXPECT_EQ(S_OK, CoRevokeClassObject(local));
  EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(local));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, create(CLSCTX_LOCAL_SERVER));
  // A spent registration still has a valid cookie and has to be revoked like the others.
  EXPECT_EQ(S_OK, CoRevokeClassObject(once));
  EXPECT_EQ(S_OK, create(CLSCTX_INPROC_SERVER));
  // Another class is not found through this one's registrations.
  IUnknown* p = nullptr;
  // An interface id serves here simply as a class id that nobody registered.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(IID_IThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                                  reinterpret_cast<void**>(&p)));
  throwing->Release();
}

TEST(Runtime, InitialisationCountsPerThread) {
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // The thread already has the other mode, so this call fails and is not counted. Two calls to
  // CoUninitialize therefore balance the two that succeeded.
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  CoUninitialize();
  CoUninitialize();
  // Succeeds as a first initialisation because the count is back at zero. OleInitialize needs an
  // apartment thread, so a leftover multithreaded state would make it fail.
  EXPECT_EQ(S_OK, OleInitialize(nullptr));
  OleUninitialize();
}

}  // namespace
