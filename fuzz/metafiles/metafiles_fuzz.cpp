// The imaging engine's readers of vector pictures and key regions. The first byte picks the
// reader, the rest is its input:
//  0: a metafile's bytes (WMF or EMF) as a stream holds them, loaded twice and drawn;
//  1: a saved design object (a vector holder or the metafile reader's own saved form), drawn;
//  2: a chroma-key region text applied to a picture; the second byte picks the picture's turn.
// A metafile that loads must give the same picture both times: a converter that reads memory the
// file did not fill draws differently from one load to the next.
#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "com/comptr.h"
#include "com/streams.h"
#include "imaging/designimage.h"
#include "imaging/regions.h"
#include "imaging/vectorgraphic.h"

namespace {

using namespace yvoImage;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "metafiles fuzz: %s\n", what);
  std::abort();
}

CComPtr<IStream> Stream(const uint8_t* data, size_t size) {
  CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) Finding("no memory stream");
  ULONG written = 0;
  if (size && FAILED(stream->Write(data, ULONG(size), &written))) Finding("memory stream refuses bytes");
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// The picture drawn small, as a design's holder draws it.
QImage Draw(IUnknown* object) {
  const CVectorGraphic* graphic = CVectorGraphic::FromInterface(object);
  if (!graphic) return QImage();
  return VectorPixels(*graphic, 48, 32, FillFit);
}

void Metafile(const uint8_t* data, size_t size) {
  QByteArray first;
  for (int round = 0; round < 2; ++round) {
    CComPtr<IPersistStream> reader;
    if (FAILED(CoCreateInstance(CLSID_VectorGraphic, nullptr, CLSCTX_ALL, uuidof<IPersistStream>(),
                                reinterpret_cast<void**>(&reader))))
      Finding("no metafile reader");
    if (reader->Load(Stream(data, size)) != S_OK) {
      if (round == 1) Finding("a metafile that loaded once does not load again");
      return;
    }
    const CVectorGraphic* graphic = CVectorGraphic::FromInterface(reader);
    if (!graphic) Finding("the reader is no metafile reader");
    if (round == 0) {
      first = graphic->Svg();
      Draw(reader);
    } else if (graphic->Svg() != first) {
      Finding("a metafile converts otherwise on its second load");
    }
  }
}

void DesignObject(const uint8_t* data, size_t size) {
  CComPtr<IUnknown> object;
  if (FAILED(detail::ReadObject(Stream(data, size), &object)) || !object) return;
  CComPtr<IUnknown> source;
  if (CComQIPtr<IPictureHolder2> holder(object); holder && SUCCEEDED(holder->GetSource(&source)) && source)
    Draw(source);
  Draw(object);
}

void RegionText(const uint8_t* data, size_t size) {
  if (size < 1) return;
  static const float kTurns[] = {0.0f, 0.25f, -0.25f, 0.5f, 0.125f, 0.3f, 0.9f, -0.05f};
  const float turn = kTurns[data[0] % 8];
  static QImage picture = [] {
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(qRgba(40, 120, 200, 255));
    return image;
  }();
  QImage keyed = picture;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ApplyKeyRegions(keyed, ParseRegions(text), 0, turn);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz_metafiles";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  (void)app;
  if (FAILED(RegisterEngineClasses())) Finding("the imaging engine does not register");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  // Bytes of their own, so a reader that reads past them is seen by the sanitizers.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 3) {
    case 0:
      Metafile(bytes.data(), bytes.size());
      break;
    case 1:
      DesignObject(bytes.data(), bytes.size());
      break;
    case 2:
      RegionText(bytes.data(), bytes.size());
      break;
  }
  return 0;
}
