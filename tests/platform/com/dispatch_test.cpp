/*
 * Exercises the IDispatch support and the connection points of the COM layer with small objects
 * living in the test program. The dispatch tests hold a CJob only as IDispatch, so each call goes
 * through its dispatch map, which finds the entry, converts the arguments and reports failures.
 * The connection tests fire events from a CSource and read what a CSink recorded, which shows how
 * often and in what order they arrived. Raw pointers from CreateInstance go into a CComPtr that
 * keeps the object alive during the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "com/com.h"

namespace {

using velmora::com::CComObject;
using velmora::com::CComObjectRootEx;

struct IJob : public IDispatch {
  STDMETHOD(Scale)(LONG value, FLOAT factor, DOUBLE* result) PURE;
  STDMETHOD(get_Name)(BSTR* name) PURE;
  STDMETHOD(put_Name)(BSTR name) PURE;
  STDMETHOD(Fail)() PURE;

 protected:
  // Protected and not virtual: nobody can delete through the interface, since lifetime goes by
  // AddRef and Release.
  ~IJob() = default;
};
VELMORA_INTERFACE_IID(IJob, "0A11BEEF-0000-4000-8000-000000000020");

// Reading and writing Name share DISPID 2, so the flags given to Invoke decide which of the two
// entries runs.
class CJob : public CComObjectRootEx, public IDispatchImpl<CJob, IJob> {
 public:
  BEGIN_COM_MAP(CJob)
  COM_INTERFACE_ENTRY(IJob)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  BEGIN_DISPATCH_MAP(CJob)
  DISP_METHOD(u"Scale", 1, &CJob::Scale)
  DISP_PROPGET(u"Name", 2, &CJob::get_Name)
  DISP_PROPPUT(u"Name", 2, &CJob::put_Name)
  DISP_METHOD(u"Fail", 3, &CJob::Fail)
  END_DISPATCH_MAP()

  STDMETHODIMP Scale(LONG value, FLOAT factor, DOUBLE* result) override {
    *result = value * double(factor);
    return S_OK;
  }
  // Hands out a newly allocated string that the caller must free; later changes to name_ do not
  // reach it.
  STDMETHODIMP get_Name(BSTR* name) override {
    *name = SysAllocString(name_.c_str());
    return S_OK;
  }
  STDMETHODIMP put_Name(BSTR name) override {
    // A null BSTR counts as an empty string in COM, while assigning a null pointer to a
    // std::u16string is undefined.
    name_ = name ? name : u"";
    return S_OK;
  }
  // Leaves an error object in the thread's slot before returning the failure, so that Invoke can
  // copy its text into EXCEPINFO.
  STDMETHODIMP Fail() override {
    CComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(&create);
    create->SetDescription(const_cast<LPOLESTR>(u"no paper"));
    // The description is written through ICreateErrorInfo, but SetErrorInfo takes IErrorInfo, so
    // the same object is queried for it.
    CComQIPtr<IErrorInfo> info(create.p);
    SetErrorInfo(0, info);
    return E_FAIL;
  }

  std::u16string name_ = u"first";
};

CComPtr<IDispatch> NewJob() {
  CComObject<CJob>* job = nullptr;
  EXPECT_EQ(S_OK, CComObject<CJob>::CreateInstance(&job));
  return CComPtr<IDispatch>(static_cast<IJob*>(job));
}

// Folds both outcomes into one number: failure codes are negative and the ids in this map
// positive, so they cannot be confused. The odd start value exposes a success that never wrote the
// id.
DISPID IdOf(IDispatch* d, const char16_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 12345;
  HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return hr == S_OK ? id : hr;
}

TEST(DispatchTable, NamesAreFoundWithoutRegardToCase) {
  CComPtr<IDispatch> d = NewJob();
  EXPECT_EQ(1, IdOf(d, u"Scale"));
  EXPECT_EQ(1, IdOf(d, u"SCALE"));
  EXPECT_EQ(2, IdOf(d, u"name"));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, IdOf(d, u"Missing"));
  UINT count = 9;
  EXPECT_EQ(S_OK, d->GetTypeInfoCount(&count));
  EXPECT_EQ(0u, count);
}

TEST(DispatchTable, InvokeConvertsArgumentsAndResults) {
  CComPtr<IDispatch> d = NewJob();
  // Arguments come last first; text converts to the parameter's number type.
  _variant_t args[2] = {_variant_t(0.5), _variant_t(u"12")};
  // Reversed order puts the factor 0.5 at index 0 and the value "12" at index 1, so Scale computes
  // 12 * 0.5 = 6.0. The result pointer is not counted; it comes back through Invoke's result.
  DISPPARAMS params = {args, nullptr, 2, 0};
  _variant_t result;
  ASSERT_EQ(S_OK, d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  EXPECT_EQ(VT_R8, result.vt);
  EXPECT_EQ(6.0, result.dblVal);

  // Property put with its named argument, then get.
  _variant_t value(u"second");
  // A property put marks the new value with this reserved id; it counts both as an argument and as
  // a named one.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put = {&value, &named, 1, 1};
  ASSERT_EQ(S_OK, d->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // Callers that cannot tell a property read from a call without arguments set both flags, and the
  // get entry must still be chosen.
  ASSERT_EQ(S_OK, d->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &result, nullptr,
                            nullptr));
  EXPECT_EQ(_bstr_t(u"second"), _bstr_t(result));
}

TEST(DispatchTable, FailuresAnswerDispatchErrors) {
  CComPtr<IDispatch> d = NewJob();
  _variant_t result;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(DISP_E_BADPARAMCOUNT,
            d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
            d->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  // The argument count is wrong here too, so this answer shows that the interface id is checked
  // before the arguments.
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
            d->Invoke(1, IID_IJob, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));

  // "twelve" has no number value, so converting it to the LONG parameter fails.
  _variant_t args[2] = {_variant_t(0.5), _variant_t(u"twelve")};
  DISPPARAMS bad = {args, nullptr, 2, 0};
  UINT argErr = 99;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &bad, &result, nullptr, &argErr));
  EXPECT_EQ(1u, argErr);  // rgvarg index of the first argument

  DISPID named = 5;
  // The text that cannot convert is still in args, so named arguments must be refused before any
  // conversion.
  DISPPARAMS withNames = {args, &named, 2, 1};
  EXPECT_EQ(DISP_E_NONAMEDARGS,
            d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &withNames, &result, nullptr, nullptr));

  EXCEPINFO info{};
  // The method's own E_FAIL moves to scode, while Invoke itself answers that an exception
  // occurred.
  EXPECT_EQ(DISP_E_EXCEPTION, d->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &info, nullptr));
  EXPECT_EQ(E_FAIL, info.scode);
  EXPECT_EQ(std::u16string(u"no paper"), info.bstrDescription);
  // The caller owns all three strings; SysFreeString accepts null for those left unset.
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
}

// ---- connection points ----------------------------------------------------------------

struct IJobEvents : public IUnknown {
  STDMETHOD(Done)(LONG id) PURE;

 protected:
  ~IJobEvents() = default;
};
VELMORA_INTERFACE_IID(IJobEvents, "0A11BEEF-0000-4000-8000-000000000021");

class CSource : public CComObjectRootEx, public IConnectionPointContainerImpl<CSource> {
 public:
  BEGIN_COM_MAP(CSource)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  CSource() { AddConnectionPoint(IID_IJobEvents); }
  void Fire(LONG id) {
    // Results of Done are ignored, and with no sink connected nothing is called.
    ConnectionPoint(IID_IJobEvents)->ForEachSink<IJobEvents>([id](IJobEvents* s) { s->Done(id); });
  }
};

class CSink : public CComObjectRootEx, public IJobEvents {
 public:
  BEGIN_COM_MAP(CSink)
  COM_INTERFACE_ENTRY(IJobEvents)
  END_COM_MAP()
  STDMETHODIMP Done(LONG id) override {
    seen.push_back(id);
    return S_OK;
  }
  std::vector<LONG> seen;
};

TEST(ConnectionPoints, AdviseFireUnadvise) {
  CComObject<CSource>* source = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSource>::CreateInstance(&source));
  CComPtr<IConnectionPointContainer> container(source);
  CComObject<CSink>* sink = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSink>::CreateInstance(&sink));
  // This reference keeps the sink alive after the last Unadvise, when seen is still read.
  CComPtr<IUnknown> sinkUnknown(sink->GetUnknown());

  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_IJobEvents, &point));
  CComPtr<IConnectionPoint> none;
  EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IStream, &none));

  source->Fire(0);  // nobody listens yet
  DWORD cookie = 0, second = 0;
  ASSERT_EQ(S_OK, point->Advise(sinkUnknown, &cookie));
  // One sink advised twice makes two connections with their own cookies, so event 1 is recorded
  // twice.
  ASSERT_EQ(S_OK, point->Advise(sinkUnknown, &second));
  EXPECT_NE(cookie, second);
  source->Fire(1);
  EXPECT_EQ((std::vector<LONG>{1, 1}), sink->seen);

  CComPtr<IEnumConnections> connections;
  ASSERT_EQ(S_OK, point->EnumConnections(&connections));
  CONNECTDATA data[3];
  ULONG fetched = 0;
  // Three were asked for and two exist, hence S_FALSE with fetched at 2. Each entry carries a
  // reference that must be released.
  EXPECT_EQ(S_FALSE, connections->Next(3, data, &fetched));
  EXPECT_EQ(2u, fetched);
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

  EXPECT_EQ(S_OK, point->Unadvise(cookie));
  EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie));
  // The second connection is still open, so event 2 arrives once.
  source->Fire(2);
  EXPECT_EQ((std::vector<LONG>{1, 1, 2}), sink->seen);
  EXPECT_EQ(S_OK, point->Unadvise(second));
  source->Fire(3);
  // Heard again once a sink comes back after the point had none.
  ASSERT_EQ(S_OK, point->Advise(sinkUnknown, &cookie));
  source->Fire(4);
  EXPECT_EQ((std::vector<LONG>{1, 1, 2, 4}), sink->seen);
  EXPECT_EQ(S_OK, point->Unadvise(cookie));

  // A sink without the outgoing interface cannot connect.
  CComPtr<IUnknown> notASink(container.p);
  DWORD c = 0;
  EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point->Advise(notASink, &c));
}

// A source with three outgoing interfaces finds each, lists them in the order they were added, and
// adding one again gives the point it has.
TEST(ConnectionPoints, SeveralPointsAreFoundAndListedInOrder) {
  CComObject<CSource>* source = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSource>::CreateInstance(&source));
  CComPtr<IConnectionPointContainer> container(source);
  // An outgoing interface is only named by its id; CSource need not implement it.
  IConnectionPoint* second = source->AddConnectionPoint(IID_IJob);
  IConnectionPoint* third = source->AddConnectionPoint(IID_IDispatch);
  EXPECT_EQ(second, source->AddConnectionPoint(IID_IJob));
  const IID* iids[] = {&IID_IJobEvents, &IID_IJob, &IID_IDispatch};
  CComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(S_OK, container->EnumConnectionPoints(&points));
  IConnectionPoint* listed[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(S_FALSE, points->Next(4, listed, &fetched));
  ASSERT_EQ(3u, fetched);
  for (ULONG i = 0; i < fetched; ++i) {
    IID iid{};
    EXPECT_EQ(S_OK, listed[i]->GetConnectionInterface(&iid));
    EXPECT_TRUE(iid == *iids[i]) << i;
    CComPtr<IConnectionPoint> found;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(*iids[i], &found));
    EXPECT_EQ(found.p, listed[i]);
    listed[i]->Release();
  }
  // The loop gave the references back, so only addresses are compared here.
  EXPECT_EQ(listed[1], second);
  EXPECT_EQ(listed[2], third);
}

}  // namespace
