// Writes the composites harness's seeds with the program's own writers: a compressed blob, an
// arrangement text with and without fill order, composite records of the legacy and the versioned
// form, and a composites list.
//   fuzz_composites_seeds <corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/archive.h"
#include "designs/compositearrangement.h"
#include "designs/compressedbuffer.h"
#include "document/compositeholder.h"
#include "document/compositeslist.h"

namespace {

// Builds seed inputs for the composites harness: a reader byte, then the data for that reader.
// Blobs and arrangement texts go straight to Save, while composites and lists pass through
// SaveRecord, which serializes them into memory first. Legacy and Versioned supply the sample
// records, and the list seed reuses both. main has to set g_folder before anything is saved.
std::filesystem::path g_folder;

// These numbers must agree with the cases of the harness's switch, which takes the first byte
// modulo 4. A mismatch would send a seed to another reader without any error.
enum Reader : BYTE { Inflate = 0, Arrangement = 1, Composite = 2, CompositesList = 3 };

void Save(const std::string& file, Reader reader, const void* data, size_t size) {
  std::ofstream out(g_folder / file, std::ios::binary | std::ios::trunc);
  out.put(char(reader));
  out.write(static_cast<const char*>(data), std::streamsize(size));
}

// The writer is a template argument, so one body serves both composites and lists.
template <class T, auto WriteFn>
void SaveRecord(const std::string& file, Reader reader, const T& value) {
  ArchiveMemory ar(4096);
  WriteFn(ar, value);
  Save(file, reader, ar.GetData(), ar.GetSize());
}

CCompositeHolder Legacy() {
  CCompositeHolder composite;
  composite.Key = u"C1";
  composite.Description = u"Class 4B";
  composite.SubType = u"Panel";
  composite.Items.IncludedFolders.push_back(CObjectID(u"12"));
  composite.Items.ExcludedSubjects.push_back(CObjectID(u"77"));
  composite.Versions.base.PageLayout = u"3";
  composite.Versions.base.Image.first = u"Pose 1";
  composite.Versions.base.MainImage.first = u"Pose 2";
  composite.Versions.base.OverlapX = 0.25;
  composite.Details.SetValue(u"F1", _variant_t(u"Grade 4"));
  return composite;
}

// Starts from Legacy and so keeps its key, description and item lists, while the details are
// replaced by an empty set.
CCompositeHolder Versioned() {
  CCompositeHolder composite = Legacy();
  composite.Details = CDetailValues();
  CComposite& base = composite.Versions.base;
  base.Code = u"A";
  base.Image.second = u"Front";
  base.Options = CComposite::RANDOMIZE;
  base.RandomizeMaxX = 1.5;
  base.TopRowImage = {u"Pose 3", u"Side", u"Staff"};
  // Copied only after base is complete, so the added version inherits the randomize option, the
  // 1.5 and the top row image. It differs from base just in Code and PageResize.
  CComposite other = base;
  other.Code = u"B";
  other.PageResize = u"8x10";
  composite.Versions.AddVersion(u"v1", other);
  return composite;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_folder = argv[1];
  std::filesystem::create_directories(g_folder);

  // The repeated phrase gives the compressor earlier text to refer back to.
  const std::string text = "Class 4B, Class 4B, Class 4B: the composite page of the year";
  const auto packed = DeflateToVector(text.data(), DWORD(text.size()));
  Save("inflate", Inflate, packed->data(), packed->size());
  // Covers a blob that expands to nothing. The harness stops only when there is no expansion at
  // all, so an empty one still goes through compressing and expanding again.
  const auto empty = DeflateToVector(nullptr, 0);
  Save("inflate-empty", Inflate, empty->data(), empty->size());

  using FRAME = CCompositeArrangement::FRAME;
  // The two placements differ in unit, number of frames and board: inches with two frames and a
  // board, then millimetres with one frame and no board.
  std::vector<CCompositeArrangement::PLACEMENT> placements(2);
  placements[0].blockSize = {yvoImage::Inch, 1.25, 1.75, 0};
  placements[0].blockFrames = {FRAME{yvoImage::Inch, 1, 1, 1.25, 1.75, 0},
                               FRAME{yvoImage::Inch, 2.5, 1, 1.25, 1.75, 0}};
  placements[0].board = true;
  placements[0].boardFrame = FRAME{yvoImage::Inch, 4, 5, 3, 1, 0};
  placements[1].blockSize = {yvoImage::Millimetre, 30, 40, 0};
  placements[1].blockFrames = {FRAME{yvoImage::Millimetre, 20, 25, 30, 40, 0}};
  // Converted to narrow characters because the harness takes its bytes as narrow text and widens
  // them itself.
  const CStringA plain(ArrangementToText(placements));
  Save("arrangement", Arrangement, plain.GetString(), size_t(plain.GetLength()));
  // Set only after the first text was made, so the two seeds differ in the order alone. Each order
  // has one index per block frame: {1, 0} for two frames, {0} for one.
  placements[0].order = {1, 0};
  placements[1].order = {0};
  const CStringA ordered(ArrangementToText(placements));
  Save("arrangement-order", Arrangement, ordered.GetString(), size_t(ordered.GetLength()));

  SaveRecord<CCompositeHolder, WriteComposite>("composite-empty", Composite, CCompositeHolder());
  SaveRecord<CCompositeHolder, WriteComposite>("composite-legacy", Composite, Legacy());
  SaveRecord<CCompositeHolder, WriteComposite>("composite-versioned", Composite, Versioned());

  // Both records carry the key C1, so the ids 1 and 2 are what sets them apart here.
  CCompositesList list;
  list.Set(u"1", Legacy());
  list.Set(u"2", Versioned());
  SaveRecord<CCompositesList, WriteCompositesList>("composites-list", CompositesList, list);
  SaveRecord<CCompositesList, WriteCompositesList>("composites-list-empty", CompositesList,
                                                   CCompositesList());
  return 0;
}
