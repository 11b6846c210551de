// The host's answer to an output driver's questions about the job, the subject, the folder, the
// product and the order of each page: fixed texts by number and texts the driver describes
// itself as "@"-token templates. The sink fills it before the driver needs it.
#pragma once

#include <atomic>
#include <initializer_list>
#include <map>

#include "framework/pixdrop.h"
#include "win32/cstring.h"

class CInfoSource;

// The field as text when the source answers it (asked as an object field).
bool LookupInfoText(CInfoSource* info, LPCWSTR object, LPCWSTR field, CString& text);

class CPixdropInfoSource final : public IPixdropInfoSource2 {
 public:
  // One reference: the creator's.
  CPixdropInfoSource() = default;
  CPixdropInfoSource(const CPixdropInfoSource&) = delete;
  CPixdropInfoSource& operator=(const CPixdropInfoSource&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP get_Value(int index, BSTR* p_value) override;
  STDMETHODIMP Require(BSTR format) override;
  STDMETHODIMP get_Value(BSTR format, BSTR* p_value) override;

  void SetText(int index, const CString& text) { m_texts[index] = text; }
  // Forgets the texts of the indexes, so that an update never passes on what an earlier
  // subject or page answered.
  void Forget(std::initializer_list<int> indexes);
  // The subject-level texts of info (job start and each subject), then the formats.
  void UpdateInfo(CInfoSource* info);
  // Every required format expanded against info.
  void UpdateFormats(CInfoSource* info);
  // Empties the texts and the formats' values; the formats stay required.
  void Clear();

  bool HasText(int index) const { return m_texts.count(index) != 0; }

 private:
  ~CPixdropInfoSource() = default;

  std::atomic<ULONG> m_refs{1};
  std::map<int, CString> m_texts;
  std::map<CString, CString> m_formats;
};
