/*
 * Passes reads, writes, seeks and resizes straight to a COM stream, which keeps the position, and
 * turns a failed HRESULT into an Archive exception. One reference is held from construction to
 * destruction. No write room is lent, so writes are not gathered here first.
 */
#include "com/objidl.h"
#include "core/archive.h"

ArchiveStream::ArchiveStream(IStream* stream) : m_stream(stream) {
  // A throw here skips the destructor, so a null pointer is never released.
  if (!m_stream) throw Exception(E_POINTER, __FILE__, __LINE__);
  m_stream->AddRef();
}

ArchiveStream::~ArchiveStream() { m_stream->Release(); }

int ArchiveStream::Read(void* buffer, int count) {
  ULONG done = 0;
  const HRESULT hr = m_stream->Read(buffer, ULONG(count), &done);
  if (FAILED(hr)) throw Exception(hr, __FILE__, __LINE__);
  return int(done);
}

int ArchiveStream::Write(const void* buffer, int count) {
  ULONG done = 0;
  const HRESULT hr = m_stream->Write(buffer, ULONG(count), &done);
  if (FAILED(hr)) throw Exception(hr, __FILE__, __LINE__);
  // A stream that takes fewer bytes without an error has run out of room.
  if (count > 0 && done < ULONG(count)) throw Exception(STG_E_MEDIUMFULL, __FILE__, __LINE__);
  return int(done);
}

int ArchiveStream::Seek(int offset, int origin) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER position;
  position.QuadPart = 0;
  // The origins 0, 1 and 2 equal STREAM_SEEK_SET, STREAM_SEEK_CUR and STREAM_SEEK_END, so they
  // pass unchanged.
  const HRESULT hr = m_stream->Seek(move, DWORD(origin), &position);
  if (FAILED(hr)) throw Exception(hr, __FILE__, __LINE__);
  return int(position.u.LowPart);
}

unsigned ArchiveStream::SetSize(unsigned size) {
  ULARGE_INTEGER newSize;
  newSize.QuadPart = size;
  const HRESULT hr = m_stream->SetSize(newSize);
  if (FAILED(hr)) throw Exception(hr, __FILE__, __LINE__);
  return size;
}
