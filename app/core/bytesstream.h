// COM views of an in-memory byte array: as lock bytes (for compound files opened in memory), as a
// stream, and as a stream that digests what was written to it.
#pragma once

#include <QByteArray>
#include <array>
#include <atomic>
#include <cstdint>

#include "com/objidl.h"

class CBytes_ILockBytes : public ILockBytes {
 public:
  // The caller owns the array and keeps it alive.
  explicit CBytes_ILockBytes(QByteArray* bytes) : m_bytes(bytes) {}
  CBytes_ILockBytes(const CBytes_ILockBytes&) = delete;
  CBytes_ILockBytes& operator=(const CBytes_ILockBytes&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(ReadAt)(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override;
  STDMETHOD(WriteAt)(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override;
  STDMETHOD(Flush)() override;
  STDMETHOD(SetSize)(ULARGE_INTEGER size) override;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override;

 protected:
  virtual ~CBytes_ILockBytes() = default;

 private:
  QByteArray* m_bytes;
  std::atomic<ULONG> m_refs{1};
};

class CBytes_IStream : public IStream {
 public:
  // Over the caller's array, which the caller keeps alive.
  explicit CBytes_IStream(QByteArray* bytes) : m_bytes(bytes) {}
  // Over an array of its own.
  CBytes_IStream() : m_bytes(&m_own) {}
  CBytes_IStream(const CBytes_IStream&) = delete;
  CBytes_IStream& operator=(const CBytes_IStream&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(Read)(void* buffer, ULONG count, ULONG* read) override;
  STDMETHOD(Write)(const void* buffer, ULONG count, ULONG* written) override;
  // Never beyond the end of the array.
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  STDMETHOD(SetSize)(ULARGE_INTEGER size) override;
  STDMETHOD(CopyTo)
  (IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  STDMETHOD(Commit)(DWORD flags) override;
  STDMETHOD(Revert)() override;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override;
  STDMETHOD(Clone)(IStream** clone) override;

  const QByteArray& Bytes() const { return *m_bytes; }

 protected:
  virtual ~CBytes_IStream() = default;

 private:
  QByteArray* m_bytes;
  QByteArray m_own;
  uint32_t m_position = 0;
  std::atomic<ULONG> m_refs{1};
};

class CMD5_IStream : public CBytes_IStream {
 public:
  CMD5_IStream() = default;
  // The digest of everything written, wherever the position stands.
  std::array<uint8_t, 16> GetDigest() const;

 protected:
  ~CMD5_IStream() override = default;
};
