// A stream's bytes, and an engine object's saved bytes for comparing two objects by what they
// would store.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/streams.h"
#include "imaging/designimage.h"

// The stream's whole content, from its start; the stream is left at its start again.
inline std::string StreamBytes(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  stream->Read(bytes.data(), ULONG(bytes.size()), &got);
  bytes.resize(got);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return bytes;
}

inline std::string SavedBytes(IUnknown* object) {
  CComPtr<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  EXPECT_EQ(S_OK, yvoImage::detail::WriteObject(stream, object));
  return StreamBytes(stream);
}
