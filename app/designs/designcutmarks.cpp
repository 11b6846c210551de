/*
 * Loads and saves a template's cut marks as one named stream inside its structured storage.
 * Loading falls back to defaults when the stream is absent, and saving creates it.
 */
#include "com/comdef.h"
#include "core/archive.h"
#include "core/myexception.h"
#include "designs/design.h"

namespace {
const char16_t* const kCutMarks = u"@CutMarks";
}

void CDesignTemplate::LoadCutMarks(IStorage* storage) {
  if (!storage) _com_issue_error(E_POINTER);
  CComPtr<IStream> stream;
  const HRESULT hr = storage->OpenStream(kCutMarks, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (hr == STG_E_FILENOTFOUND) {
    m_cutMarks.SetDefaults();
    return;
  }
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
  ArchiveStream ar(stream);
  ReadCutMarks(ar, m_cutMarks);
}

void CDesignTemplate::SaveCutMarks(IStorage* storage, bool force) {
  // This comes before the null check, so a null storage is an error only when there is something
  // to write.
  if (!m_cutMarks.assigned && !force) return;
  if (!storage) _com_issue_error(E_POINTER);
  CComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(
      kCutMarks, nullptr, (m_readOnly ? STGM_READ : STGM_READWRITE) | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (hr == STG_E_FILENOTFOUND)
    hr = storage->CreateStream(kCutMarks, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
  ArchiveStream ar(stream);
  WriteCutMarks(ar, m_cutMarks);
  // Cleared only after the write, so marks whose save throws stay pending.
  m_cutMarks.assigned = false;
}
