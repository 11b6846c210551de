/*
 * Hands a list of value names out through COM. CreateValueNameEnum moves the caller's names into a
 * new enumerator object, and Next copies them out from a cursor that only moves forward, so one
 * enumerator serves one pass.
 */
#include "imaging/valuenames.h"

#include <algorithm>

#include "com/atlbase.h"

namespace yvoImage {

namespace {

class CValueNameEnum : public velmora::com::CComObjectRootEx, public IEnumValueNames {
 public:
  BEGIN_COM_MAP(CValueNameEnum)
  COM_INTERFACE_ENTRY(IEnumValueNames)
  END_COM_MAP()

  STDMETHODIMP Next(ULONG count, LPOLESTR* names, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (count > 0 && !names) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_next < m_names.size()) {
      const std::u16string& name = m_names[m_next];
      auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(char16_t)));
      if (!copy) return E_OUTOFMEMORY;
      std::copy(name.begin(), name.end(), copy);
      copy[name.size()] = u'\0';
      names[n++] = copy;
      ++m_next;
    }
    if (fetched) *fetched = n;
    // With two names left, a count of 3 delivers both and answers S_FALSE; a count of 0 answers
    // S_OK.
    return n == count ? S_OK : S_FALSE;
  }

  std::vector<std::u16string> m_names;
  size_t m_next = 0;
};

}  // namespace

HRESULT CreateValueNameEnum(std::vector<std::u16string> names, IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  velmora::com::CComObject<CValueNameEnum>* created = nullptr;
  const HRESULT hr = velmora::com::CComObject<CValueNameEnum>::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  created->m_names = std::move(names);
  // This reference is the one the caller receives and has to release.
  created->AddRef();
  *enumerator = static_cast<IEnumValueNames*>(created);
  return S_OK;
}

}  // namespace yvoImage
