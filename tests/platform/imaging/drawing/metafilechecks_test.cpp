// Damaged metafiles are refused before the metafile libraries see them; whole ones still draw.
#include "imaging/metafilechecks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "../savedbytes.h"
#include "com/atlbase.h"
#include "com/comptr.h"
#include "com/streams.h"
#include "imaging/designimage.h"
#include "imaging/vectorgraphic.h"

namespace {

using namespace yvoImage;
using Bytes = std::vector<uint8_t>;

void MetaGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  (void)app;
  ASSERT_EQ(S_OK, RegisterEngineClasses());
}

Bytes MetaFile(const char* name) {
  QFile file(QString(METAFILE_DATA_DIR "/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  const QByteArray data = file.readAll();
  return Bytes(data.begin(), data.end());
}

void Put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Append32(Bytes& b, uint32_t v) {
  b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
}

CComPtr<IStream> MetaStream(const void* data, size_t size) {
  CComPtr<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ULONG written = 0;
  EXPECT_EQ(S_OK, stream->Write(data, ULONG(size), &written));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// The metafile's bytes as a stream holding only them; the reader's answer.
HRESULT LoadMetafile(const Bytes& bytes, IVectorGraphic** loaded = nullptr) {
  CComPtr<IVectorGraphic> reader;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VectorGraphic, nullptr, CLSCTX_ALL, uuidof<IVectorGraphic>(),
                                   reinterpret_cast<void**>(&reader)));
  CComQIPtr<IPersistStream> persist(reader);
  const HRESULT hr = persist->Load(MetaStream(bytes.data(), bytes.size()));
  if (loaded) *loaded = reader.Detach();
  return hr;
}

// rect.wmf: a placeable header of 22 bytes, the standard header, then records from byte 40.
constexpr size_t kWmf = 22;

TEST(MetafileChecksTest, WmfHeadersAndRecordsMustAgreeWithTheBytes) {
  MetaGui();
  const Bytes whole = MetaFile("rect.wmf");
  ASSERT_EQ(S_OK, LoadMetafile(whole));
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
  } cases[] = {
      // libwmf asked for gigabytes for the largest record of a file of a few hundred bytes.
      {"largest record past the file", [](Bytes& b) { Put32(b, kWmf + 12, 0x7FFFFFFF); }},
      {"more objects than records", [](Bytes& b) { Put16(b, kWmf + 10, 0xFFFF); }},
      {"file size past the bytes", [](Bytes& b) { Put32(b, kWmf + 6, 0x10000); }},
      {"a record longer than the largest", [](Bytes& b) { Put32(b, kWmf + 12, 4); }},
      {"a record running past the end", [](Bytes& b) { Put32(b, kWmf + 18, 0x1000); }},
      {"a record of no length", [](Bytes& b) { Put32(b, kWmf + 18, 0); }},
      {"no end record", [](Bytes& b) { b.resize(b.size() - 6); }},
  };
  for (const Case& c : cases) {
    Bytes damaged = whole;
    c.damage(damaged);
    EXPECT_FALSE(WmfFitsItsBytes(damaged.data(), damaged.size())) << c.what;
    EXPECT_EQ(E_FAIL, LoadMetafile(damaged)) << c.what;
  }
}

// An EMF of the header, the given records and the end record, its header counts made to match.
Bytes MakeEmf(const std::vector<Bytes>& records) {
  const Bytes rect = MetaFile("rect.emf");
  Bytes emf(rect.begin(), rect.begin() + 88);
  for (const Bytes& record : records) emf.insert(emf.end(), record.begin(), record.end());
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Append32(emf, v);
  Put32(emf, 48, uint32_t(emf.size()));
  Put32(emf, 52, uint32_t(records.size() + 2));
  Put16(emf, 56, 1);
  return emf;
}

// A stretched-bitmap record drawing a 2 x 2 blue bitmap over the whole picture (100 x 50).
Bytes BlueBitmapRecord() {
  Bytes r;
  for (uint32_t v :
       {81u, 136u, 0u, 0u, 99u, 49u, 0u, 0u, 0u, 0u, 2u, 2u, 80u, 40u, 120u, 16u, 0u, 0x00CC0020u, 100u, 50u})
    Append32(r, v);
  for (uint32_t v : {40u, 2u, 2u}) Append32(r, v);
  r.resize(120, 0);
  Put16(r, 92, 1);   // planes
  Put16(r, 94, 24);  // bits per pixel
  for (int row = 0; row < 2; ++row) r.insert(r.end(), {255, 0, 0, 255, 0, 0, 0, 0});
  return r;
}

TEST(MetafileChecksTest, EmfRecordsAndTheirBitmapsMustLieInside) {
  MetaGui();
  const Bytes rect = MetaFile("rect.emf");
  ASSERT_EQ(S_OK, LoadMetafile(rect));
  const Bytes bitmap = BlueBitmapRecord();
  CComPtr<IVectorGraphic> loaded;
  ASSERT_EQ(S_OK, LoadMetafile(MakeEmf({bitmap}), &loaded));
  // The bitmap drawn whole: blue everywhere.
  const QImage drawn = VectorPixels(*CVectorGraphic::FromInterface(loaded), 40, 20, FillStretch);
  EXPECT_EQ(qRgb(0, 0, 255), drawn.pixel(10, 5));
  EXPECT_EQ(qRgb(0, 0, 255), drawn.pixel(30, 15));

  struct Case {
    const char* what;
    bool whole;  // the damage is in the records the header lists, not in the header
    void (*damage)(Bytes&);
  } cases[] = {
      // The converter read rows the record did not hold.
      {"bitmap taller than its pixels", false, [](Bytes& b) { Put32(b, 88, 200); }},
      {"bitmap wider than its pixels", false, [](Bytes& b) { Put32(b, 84, 3); }},
      {"pixels past the record", false, [](Bytes& b) { Put32(b, 56, 128); }},
      {"header past the record", false, [](Bytes& b) { Put32(b, 48, 120); }},
      {"more colours than the bits allow", false,
       [](Bytes& b) {
         Put16(b, 94, 8);
         Put32(b, 112, 300);
       }},
      {"run-length pixels", false, [](Bytes& b) { Put32(b, 96, 1); }},
      {"record shorter than its fixed part", false, [](Bytes& b) { Put32(b, 4, 40); }},
  };
  for (const Case& c : cases) {
    Bytes record = bitmap;
    c.damage(record);
    const Bytes damaged = MakeEmf({record});
    EXPECT_FALSE(EmfFitsItsBytes(damaged.data(), damaged.size())) << c.what;
    EXPECT_EQ(E_FAIL, LoadMetafile(damaged)) << c.what;
  }

  // The header's own claims.
  struct HeaderCase {
    const char* what;
    void (*damage)(Bytes&);
  } headers[] = {
      {"a handle table of 65535 objects", [](Bytes& b) { Put16(b, 56, 0xFFFF); }},
      {"file length past the bytes", [](Bytes& b) { Put32(b, 48, 0x100000); }},
      {"description past the header",
       [](Bytes& b) {
         Put32(b, 60, 1000);
         Put32(b, 64, 88);
       }},
      {"no end record", [](Bytes& b) { b.resize(b.size() - 20); }},
  };
  for (const HeaderCase& c : headers) {
    Bytes damaged = rect;
    c.damage(damaged);
    EXPECT_FALSE(EmfFitsItsBytes(damaged.data(), damaged.size())) << c.what;
    EXPECT_EQ(E_FAIL, LoadMetafile(damaged)) << c.what;
  }
}

// A design's picture holder saved with a metafile; the metafile's header damaged inside the saved
// object refuses the object instead of reaching libwmf.
TEST(MetafileChecksTest, AHolderWithADamagedMetafileIsRefused) {
  MetaGui();
  CComPtr<IVectorGraphic> reader;
  ASSERT_EQ(S_OK, LoadMetafile(MetaFile("rect.wmf"), &reader));
  CComPtr<IUnknown> holder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ImageHolder2, nullptr, CLSCTX_ALL, uuidof<IUnknown>(),
                                   reinterpret_cast<void**>(&holder)));
  CComQIPtr<IPictureHolder2> picture(holder);
  ASSERT_EQ(S_OK, picture->SetSource(reader));
  const std::string saved = SavedBytes(holder);
  {
    CComPtr<IUnknown> back;
    EXPECT_EQ(S_OK, detail::ReadObject(MetaStream(saved.data(), saved.size()), &back));
  }
  const size_t at = saved.find("VMF1");
  ASSERT_NE(std::string::npos, at);
  std::string damaged = saved;
  const uint32_t largest = 0x7FFFFFFF;
  std::memcpy(damaged.data() + at + 8 + kWmf + 12, &largest, 4);
  CComPtr<IUnknown> back;
  EXPECT_NE(S_OK, detail::ReadObject(MetaStream(damaged.data(), damaged.size()), &back));
}

}  // namespace
