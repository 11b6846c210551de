// An engine image holder for tests: named values only; everything else answers E_NOTIMPL.
#pragma once

#include <map>
#include <string>

#include "imaging/yvoimage.h"
#include "oleaut/oleauto.h"

namespace velmora::test {

// The inputs and the draw counter are public, so a test fills them in directly and reads the
// counter after the code under test has run.
class FakeEngineImage : public yvoImage::IImage, public yvoImage::IPictureHolder {
 public:
  std::map<std::u16string, VARIANT> values;
  // A failure code here makes GetNamedValue return it before the output is touched.
  HRESULT namedValueFailure = S_OK;
  // Set to false to make QueryInterface refuse IPictureHolder while IImage still answers.
  bool holder = true;
  // DrawOnDevice and Render share this counter, so it does not tell which of them was called.
  int drawn = 0;

  ~FakeEngineImage() {
    // The stored copies own what VariantCopy allocated, such as a BSTR, so they must be cleared
    // here.
    for (auto& entry : values) VariantClear(&entry.second);
  }
  IUnknown* Unknown() { return static_cast<yvoImage::IImage*>(this); }
  void Set(const std::u16string& name, const VARIANT& value) {
    VariantInit(&values[name]);
    VariantCopy(&values[name], &value);
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    // COM identity needs the same IUnknown pointer from each query, so IUnknown goes through the
    // IImage base, just as Unknown() does.
    if (iid == IID_IUnknown || iid == uuidof<yvoImage::IImage>())
      *ppv = static_cast<yvoImage::IImage*>(this);
    else if (holder && iid == uuidof<yvoImage::IPictureHolder>())
      *ppv = static_cast<yvoImage::IPictureHolder*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }  // lives on the test's stack

  STDMETHODIMP GetNamedValue(BSTR name, VARIANT* value) override {
    if (FAILED(namedValueFailure)) return namedValueFailure;
    VariantInit(value);
    auto it = values.find(std::u16string(name, SysStringLen(name)));
    // An unknown name still gives S_OK, with the value left VT_EMPTY, so callers must check the
    // type and not just the result.
    return it == values.end() ? S_OK : VariantCopy(value, &it->second);
  }
  STDMETHODIMP DrawOnDevice(HDC, void*, void*, void*) override {
    ++drawn;
    return S_OK;
  }
  STDMETHODIMP Render(HDC, void*, void*, void*, LONG) override {
    ++drawn;
    return S_OK;
  }

// A signature can hold commas because its own parentheses keep them from splitting the macro
// argument.
#define FAKE_NOTIMPL(signature) \
  STDMETHODIMP signature override { return E_NOTIMPL; }
  FAKE_NOTIMPL(GetContentKey(BYTE[16]))
  FAKE_NOTIMPL(GetSize(yvoImage::ImageSize*))
  FAKE_NOTIMPL(SetSize(const yvoImage::ImageSize*))
  FAKE_NOTIMPL(Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG))
  FAKE_NOTIMPL(Clone(yvoImage::IImage**))
  FAKE_NOTIMPL(Save(IStream*, LONG, LONG, LONG))
  FAKE_NOTIMPL(Update(LONG))
  FAKE_NOTIMPL(Draw(HDC, const RECT*, const RECT*, DWORD))
  FAKE_NOTIMPL(EnumNamedValues(IUnknown**))
  FAKE_NOTIMPL(SetNamedValue(BSTR, VARIANT))
  FAKE_NOTIMPL(Refresh(LONG))
  FAKE_NOTIMPL(Prepare(LONG))
  FAKE_NOTIMPL(ListItems(IUnknown*, const void*, const void*, LONG))
  FAKE_NOTIMPL(GetFillMode(LONG*))
  FAKE_NOTIMPL(SetFillMode(LONG))
  FAKE_NOTIMPL(Reserved20())
  FAKE_NOTIMPL(Reserved21())
  FAKE_NOTIMPL(Reserved22())
  FAKE_NOTIMPL(Reserved23())
  FAKE_NOTIMPL(Reserved24())
  FAKE_NOTIMPL(Reserved25())
  FAKE_NOTIMPL(Reserved26())
  FAKE_NOTIMPL(Reserved27())
  FAKE_NOTIMPL(GetSource(IUnknown**))
  FAKE_NOTIMPL(SetSource(IUnknown*))
#undef FAKE_NOTIMPL

 private:
  // Starts at 1 for the test that owns the object, so balanced AddRef and Release calls end at 1.
  ULONG m_refs = 1;
};

}  // namespace velmora::test
