// Writes the seeds of fuzz/metafiles/corpus that need our own writers: a vector holder saved with
// a metafile, whole and with the metafile's header claiming a record of gigabytes.
//   fuzz_metafiles_seeds <corpus folder> <metafile>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "com/atlbase.h"
#include "com/comptr.h"
#include "com/streams.h"
#include "imaging/designimage.h"
#include "imaging/vectorgraphic.h"

using namespace yvoImage;

namespace {

std::string Saved(IUnknown* object) {
  CComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(detail::WriteObject(stream, object))) return std::string();
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  stream->Read(bytes.data(), ULONG(bytes.size()), &got);
  return bytes;
}

void Write(const std::string& folder, const char* name, const std::string& bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc) << '\x01' << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <corpus folder> <metafile>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  if (FAILED(RegisterEngineClasses())) return 1;
  CComPtr<IVectorGraphic> reader;
  CoCreateInstance(CLSID_VectorGraphic, nullptr, CLSCTX_ALL, uuidof<IVectorGraphic>(),
                   reinterpret_cast<void**>(&reader));
  const QString path = QString::fromLocal8Bit(argv[2]);
  BSTR name = SysAllocString(reinterpret_cast<const OLECHAR*>(path.utf16()));
  const HRESULT loaded = reader->LoadFile(name);
  SysFreeString(name);
  if (FAILED(loaded)) return 1;
  CComPtr<IUnknown> holder;
  CoCreateInstance(CLSID_ImageHolder2, nullptr, CLSCTX_ALL, uuidof<IUnknown>(),
                   reinterpret_cast<void**>(&holder));
  CComQIPtr<IPictureHolder2>(holder)->SetSource(reader);
  const std::string saved = Saved(holder);
  Write(argv[1], "holder-metafile", saved);
  // The placeable header is 22 bytes; the largest record's size follows 12 bytes into the next.
  const size_t at = saved.find("VMF1");
  if (at == std::string::npos) return 1;
  std::string damaged = saved;
  const uint32_t largest = 0x7FFFFFFF;
  std::memcpy(damaged.data() + at + 8 + 22 + 12, &largest, 4);
  Write(argv[1], "finding-holder-metafile-largest-record-2-gb", damaged);
  return 0;
}
