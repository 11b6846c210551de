// An engine object's saved bytes, for comparing two objects by what they would store.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/streams.h"
#include "imaging/designimage.h"

inline std::string SavedBytes(IUnknown* object) {
  CComPtr<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  EXPECT_EQ(S_OK, yvoImage::detail::WriteObject(stream, object));
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  stream->Read(bytes.data(), ULONG(bytes.size()), &got);
  return bytes;
}
