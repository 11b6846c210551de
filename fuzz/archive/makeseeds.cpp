// Writes the archive harness's seeds with the program's own writers: one input per reader for an
// empty value, and filled values for the readers that carry most of a job file.
//   fuzz_archive_seeds <corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archivereaders.h"

namespace {

// Produces seed files for the archive readers in two passes, both ending in Save. The first pass
// walks the table from ArchiveReaders() and writes a default-made value per entry; the second
// names readers by string, and Filled looks up the index, fills a value and saves it. A seed is
// one byte with the reader's table position followed by the bytes the value's own Write produced.
// Reordering the table therefore changes the byte written for a reader. g_folder must be set by
// main before the first Save.
std::filesystem::path g_folder;

// Returns the position of the first entry with this name. An unknown name ends the program with
// status 2, so a renamed reader stops the run instead of getting a seed with a wrong first byte.
size_t IndexOf(const char* name) {
  const auto& readers = fuzz::ArchiveReaders();
  for (size_t i = 0; i < readers.size(); ++i)
    if (std::string(readers[i].first) == name) return i;
  std::fprintf(stderr, "no reader %s\n", name);
  std::exit(2);
}

// The value is serialized in memory before the file is opened, so a Write that throws leaves no
// file behind; the empty pass in main relies on this. The index is stored in one byte, which
// limits it to 0 to 255.
void Save(const std::string& file, size_t reader, const fuzz::ArchiveValue& value) {
  ArchiveMemory ar(4096);
  ar.WriteByte(BYTE(reader));
  value.Write(ar);
  std::ofstream out(g_folder / file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(ar.GetData()), std::streamsize(ar.GetSize()));
}

// V has to be the value type that belongs to the named reader. The type and the name are passed
// separately and nothing here compares them, so change them together.
template <class V, class Fill>
void Filled(const char* reader, const std::string& file, Fill&& fill) {
  V value;
  fill(value);
  Save(file, IndexOf(reader), value);
}

// Each bound is a count followed by a lower bound: 3 elements from 0, then 2 elements from 1,
// which makes the 6 cells filled below. They hold -3, 4, 11, 18, 25 and 32, so a negative number
// is included. The caller owns the returned array.
SAFEARRAY* IntegerGrid() {
  SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 1}};
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  LONG* cells = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&cells));
  for (int i = 0; i < 6; ++i) cells[i] = i * 7 - 3;
  SafeArrayUnaccessData(array);
  return array;
}

// One value set shared by the detail, folder and item seeds, mixing a string, a double, a long and
// an array.
CDetailValues SomeValues() {
  CDetailValues values;
  values.SetValue(u"F1", _variant_t(u"Grade 4"));
  values.SetValue(u"F2", _variant_t(2.5));
  values.SetValue(u"F3", _variant_t(LONG(42)));
  VARIANT grid;
  VariantInit(&grid);
  // The tag has to match the VT_I4 elements of the array. From here grid owns the array, and
  // VariantClear destroys it once SetValue has returned.
  grid.vt = VT_ARRAY | VT_I4;
  grid.parray = IntegerGrid();
  values.SetValue(u"F4", grid);
  VariantClear(&grid);
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_folder = argv[1];
  std::filesystem::create_directories(g_folder);

  const auto& readers = fuzz::ArchiveReaders();
  // Here the loop index is itself the reader byte, so no name lookup is needed. The "-empty"
  // suffix keeps these files apart from the filled ones.
  for (size_t i = 0; i < readers.size(); ++i) {
    auto value = readers[i].second();
    try {
      Save(std::string(readers[i].first) + "-empty", i, *value);
    } catch (const std::exception&) {
      // Values without an empty stored form (an absent array) get only filled seeds.
    }
  }

  // 70000 is above 65535, so this count does not fit in 16 bits.
  Filled<fuzz::Count>("count", "count-long", [](auto& v) { v.value = 70000; });
  Filled<fuzz::String>("string", "string-narrow", [](auto& v) { v.value = u"Class 4B"; });
  // Mixes Latin letters with a Chinese character, which lies outside Latin-1, in contrast to the
  // plain ASCII text of the seed before.
  Filled<fuzz::String>("string", "string-wide", [](auto& v) { v.value = u"Gr\u00fc\u00dfe \u4e2d"; });
  Filled<fuzz::NarrowString>("narrow-string", "narrow-string", [](auto& v) { v.value = "AB-12"; });
  // Detach hands the string over to v.value; without it the temporary would free the string at the
  // end of the statement.
  Filled<fuzz::Variant>("variant", "variant-bstr", [](auto& v) { v.value = _variant_t(u"Smith").Detach(); });
  Filled<fuzz::Variant>("variant", "variant-double", [](auto& v) { v.value = _variant_t(3.25).Detach(); });
  Filled<fuzz::Variant>("variant", "variant-array", [](auto& v) {
    v.value.vt = VT_ARRAY | VT_I4;
    v.value.parray = IntegerGrid();
  });
  Filled<fuzz::SafeArray>("safearray", "safearray-grid", [](auto& v) { v.value = IntegerGrid(); });
  // Two elements from index 0 that are never assigned. SafeArrayCreate zeroes its data, so both
  // strings are null.
  Filled<fuzz::SafeArray>("safearray", "safearray-bstr", [](auto& v) {
    SAFEARRAYBOUND bound{2, 0};
    v.value = SafeArrayCreate(VT_BSTR, 1, &bound);
  });
  Filled<fuzz::Notes>("notes", "notes", [](auto& v) { v.text = u"Retake on Friday"; });
  using Values = fuzz::Model<CDetailValues, ReadDetailValues, WriteDetailValues>;
  Filled<Values>("detail-values", "detail-values", [](auto& v) { v.value = SomeValues(); });
  using Folders = fuzz::Model<CFoldersList, ReadFoldersList, WriteFoldersList>;
  Filled<Folders>("folders-list", "folders-list", [](auto& v) {
    CFolderRecord folder;
    folder.ID = u"1";
    folder.Name = u"Class 1";
    folder.Key = u"K1";
    folder.Details = SomeValues();
    v.value.Insert(folder);
  });
  using Items = fuzz::Model<CItemsList, ReadItemsList, WriteItemsList>;
  Filled<Items>("items-list", "items-list", [](auto& v) {
    CItemRecord subject;
    subject.ID = u"10";
    subject.Label = u"Ann";
    subject.Values = SomeValues();
    v.value.Insert(subject);
  });
  using Ratios = fuzz::Model<CAspectRatios, ReadAspectRatios, WriteAspectRatios>;
  Filled<Ratios>("aspect-ratios", "aspect-ratios", [](auto& v) {
    CAspectRatio ratio;
    ratio.description = u"Wallet";
    ratio.x = 5;
    ratio.y = 7;
    v.value.Add(ratio);
    v.value.trimOn = true;
  });
  using Colour = fuzz::Model<CColorCorrect, ReadColorCorrect, WriteColorCorrect>;
  Filled<Colour>("color-correct", "color-correct",
                 [](auto& v) { v.value = CColorCorrect(3, -4, 5, 0, 2, 7); });
  using Marks = fuzz::Model<CCutMarks, ReadCutMarks, WriteCutMarks>;
  // The two marks carry opposite flags, so swapped flags would show up as a difference.
  Filled<Marks>("cut-marks", "cut-marks", [](auto& v) {
    v.value.marks = {{1.5, true, false}, {3.0, false, true}};
  });
  using Backgrounds = fuzz::Model<CGraphics, ReadGraphics, WriteBackgrounds>;
  Filled<Backgrounds>("graphics", "graphics", [](auto& v) { v.value.Set(u"G1", {u"Logo", u"logo.png", 3}); });
  using OneMany = fuzz::Model<CObjectLinksOneMany, ReadObjectLinksOneMany, WriteObjectLinksOneMany>;
  // Two different first ids, 10 and 11, share the second id 1; the many-to-many seed below gives
  // the single id 10 two partners instead.
  Filled<OneMany>("links-one-many", "links-one-many", [](auto& v) {
    v.value.SetLink(u"10", u"1");
    v.value.SetLink(u"11", u"1");
  });
  using ManyMany = fuzz::Model<CObjectLinksManyMany, ReadObjectLinksManyMany, WriteObjectLinksManyMany>;
  Filled<ManyMany>("links-many-many", "links-many-many", [](auto& v) {
    v.value.Add(u"10", u"1");
    v.value.Add(u"10", u"2");
  });
  Filled<fuzz::ImageRecord<false>>("image-record", "image-record", [](auto& v) {
    v.value.ID = u"500";
    v.value.Number = 7;
    v.value.Path = u"/lab/in/0007.jpg";
    v.value.MaskFile = u"mask.png";
  });
  Filled<fuzz::ImagesList<false>>("images-list", "images-list", [](auto& v) {
    CImageRecord record;
    record.ID = u"500";
    record.Number = 7;
    record.Key = u"0007";
    v.value.Insert(record, 0);
  });
  return 0;
}
