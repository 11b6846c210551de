/*
 * Sends a small raster through the static picture functions of CTheDocumentSQL, using streams held
 * in memory, and checks that it comes back with its size. An empty stream, unreadable bytes and a
 * null picture must each be turned down by a null or false result.
 */
#include <gtest/gtest.h>

#include "com/streams.h"
#include "document/thedocumentsql.h"
#include "imaging/yvoimage.h"

namespace {

CComPtr<IStream> MemoryStream() {
  CComPtr<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  return stream;
}

// Writing leaves the position behind the last byte, so a stream must be wound back before it is
// read.
void Rewind(IStream* stream) {
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

ULONGLONG Size(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  return stat.cbSize.QuadPart;
}

}  // namespace

TEST(SqlPictures, StoredPicturesLoadBackAndEmptyStreamsGiveNone) {
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  CComPtr<yvoImage::IRaster> raster;
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                   reinterpret_cast<void**>(&raster)));
  // Width and height differ, so a swap of the two would show in the checks below.
  ASSERT_EQ(S_OK, raster->Create(12, 7, 24, 0));

  EXPECT_EQ(CTheDocumentSQL::LoadBitmapFromStream(MemoryStream()), nullptr);

  CComPtr<IStream> stored = MemoryStream();
  ASSERT_TRUE(CTheDocumentSQL::SaveImageToStream(raster, stored, 0));
  ASSERT_GT(Size(stored), 0u);
  Rewind(stored);
  CComPtr<yvoImage::IRaster> loaded = CTheDocumentSQL::LoadBitmapFromStream(stored);
  ASSERT_TRUE(loaded);
  LONG w = 0, h = 0;
  loaded->get_Width(&w);
  loaded->get_Height(&h);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 7);

  CComPtr<IStream> sink = MemoryStream();
  EXPECT_TRUE(CTheDocumentSQL::SaveImageThroughTempFile(raster, sink));
  EXPECT_GT(Size(sink), 0u);

  CComPtr<IStream> garbage = MemoryStream();
  // The 13 bytes are the text without its terminator.
  garbage->Write("not a picture", 13, nullptr);
  Rewind(garbage);
  EXPECT_EQ(CTheDocumentSQL::LoadBitmapFromStream(garbage), nullptr);
  EXPECT_FALSE(CTheDocumentSQL::SaveImageToStream(nullptr, sink, 0));
}
