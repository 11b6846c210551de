// The engine's look-up table object and the raster's sharpening.
#include "imaging/lut.h"

#include <gtest/gtest.h>

#include "com/streams.h"
#include "rasterfixture.h"

namespace {

using namespace yvoImage;

// Builds four tables of 256 bytes. The first dimension of a SAFEARRAY varies fastest, so each
// table lies in one piece. The caller frees the array with VariantClear.
VARIANT Tables(BYTE seed) {
  SAFEARRAYBOUND bounds[2] = {{256, 0}, {4, 0}};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreate(VT_UI1, 2, bounds);
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  // The cast wraps at 256: with seed 3, entry 37 is 262 and is stored as 6.
  for (int i = 0; i < 1024; ++i) static_cast<BYTE*>(data)[i] = BYTE(i * 7 + seed);
  SafeArrayUnaccessData(v.parray);
  return v;
}

std::vector<BYTE> Bytes(const VARIANT& v) {
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  std::vector<BYTE> out(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + 1024);
  SafeArrayUnaccessData(v.parray);
  return out;
}

// Reads the stream from its start whatever its position, and leaves it at the start again, so that
// the test can load an object from it straight afterwards.
std::vector<BYTE> StreamBytes(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<BYTE> out(size_t(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(out.data(), ULONG(out.size()), &read);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return out;
}

class LutTest : public RasterTest {};

TEST_F(LutTest, TablesModeAndStreamForm) {
  CComPtr<ILut> lut;
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_Lut, nullptr, CLSCTX_ALL, uuidof<ILut>(), reinterpret_cast<void**>(&lut)));
  VARIANT identity;
  ASSERT_EQ(S_OK, lut->GetData(&identity));
  EXPECT_EQ(VT_ARRAY | VT_UI1, identity.vt);
  EXPECT_EQ(2u, SafeArrayGetDim(identity.parray));
  // Entry 200 of the third table, which an identity table maps to itself.
  EXPECT_EQ(200, Bytes(identity)[512 + 200]);
  VariantClear(&identity);

  VARIANT tables = Tables(3);
  ASSERT_EQ(S_OK, lut->put_Data(tables));
  EXPECT_EQ(E_INVALIDARG, lut->put_Mode(3));
  ASSERT_EQ(S_OK, lut->put_Mode(2));

  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ASSERT_EQ(S_OK, OleSaveToStream(As<IPersistStream>(lut), stream));
  const std::vector<BYTE> saved = StreamBytes(stream);
  ASSERT_EQ(16u + 2 + 4 + 1024, saved.size());
  // Byte 18 comes after 16 bytes of class identifier and 2 of version; it is the low byte of the
  // four-byte mode.
  EXPECT_EQ(2, saved[18]) << "the mode follows the class identifier and the version";

  CComPtr<ILut> loaded;
  ASSERT_EQ(S_OK, OleLoadFromStream(stream, uuidof<ILut>(), reinterpret_cast<void**>(&loaded)));
  VARIANT back;
  ASSERT_EQ(S_OK, loaded->GetData(&back));
  EXPECT_EQ(Bytes(tables), Bytes(back));
  CComPtr<IStream> again;
  CreateStreamOnHGlobal(nullptr, TRUE, &again);
  ASSERT_EQ(S_OK, OleSaveToStream(As<IPersistStream>(loaded), again));
  // Equal streams show that the mode came back too, which the comparison of the tables alone would
  // not.
  EXPECT_EQ(saved, StreamBytes(again));

  // A short stream is refused.
  CComPtr<IStream> shortStream;
  CreateStreamOnHGlobal(nullptr, TRUE, &shortStream);
  // The 100 bytes hold the whole class identifier, so the object can be created and the failure
  // comes from its cut tables.
  shortStream->Write(saved.data(), 100, nullptr);
  LARGE_INTEGER zero{};
  shortStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  CComPtr<ILut> none;
  EXPECT_TRUE(FAILED(OleLoadFromStream(shortStream, uuidof<ILut>(), reinterpret_cast<void**>(&none))));
  VariantClear(&tables);
  VariantClear(&back);
}

TEST_F(LutTest, SharpenRaisesEdgesAndKeepsFlatAreas) {
  auto raster =
      MakeRaster(8, 8, [](int x, int) { return x < 4 ? qRgb(100, 100, 100) : qRgb(150, 150, 150); });
  auto tools = As<IImageTools>(raster);
  EXPECT_EQ(E_INVALIDARG, tools->Sharpen(4, 100));
  ASSERT_EQ(S_OK, tools->Sharpen(3, 100));
  const QImage& p = Pixels(raster);
  EXPECT_EQ(qRgb(100, 100, 100), p.pixel(0, 4));
  EXPECT_EQ(qRgb(150, 150, 150), p.pixel(7, 4));
  // The edge runs between columns 3 and 4. Sharpening overshoots on both sides: the darker column
  // falls below its 100 and the lighter one rises above its 150, while columns 0 and 7 have only
  // equal neighbours and stay exact.
  EXPECT_LT(qRed(p.pixel(3, 4)), 100);
  EXPECT_GT(qRed(p.pixel(4, 4)), 150);
}

}  // namespace
