// A read-only byte array behind ILockBytes, so harnesses open compound files in memory.
#pragma once

#include <cstring>
#include <vector>

#include "com/objidl.h"

namespace fuzz {

class MemoryLockBytes final : public ILockBytes {
 public:
  // Copies the bytes, so the caller's array need not outlive the object.
  MemoryLockBytes(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}

  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the harness's stack; callers only borrow it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  // The fixed counts never reach zero, so no number of Release calls ends the object.
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // A read past the end succeeds with a short count: of 10 bytes, asking for 4 at offset 8 gives
  // 2, and at offset 10 gives 0. Testing the offset first keeps the unsigned subtraction from
  // wrapping.
  STDMETHODIMP ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override {
    ULONG got = 0;
    if (offset.QuadPart < m_bytes.size()) {
      got = ULONG(std::min<uint64_t>(cb, m_bytes.size() - offset.QuadPart));
      std::memcpy(pv, m_bytes.data() + offset.QuadPart, got);
    }
    if (pcbRead) *pcbRead = got;
    return S_OK;
  }
  STDMETHODIMP WriteAt(ULARGE_INTEGER, const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP Flush() override { return S_OK; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  // Clearing the whole structure also leaves the name null, so the caller has no string to free.
  STDMETHODIMP Stat(STATSTG* st, DWORD) override {
    *st = STATSTG{};
    st->type = STGTY_LOCKBYTES;
    st->cbSize.QuadPart = m_bytes.size();
    return S_OK;
  }

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace fuzz
