// Writes the icc harness's seeds: small profiles made by LittleCMS (versions 2 and 4, whole and
// cut short), their description tags on their own, and LUT lists and records written by our own
// writers.
//   fuzz_icc_seeds <corpus folder>
#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/archive.h"
#include "document/images/lut.h"
#include "icc/iccfuzz.h"

namespace {

using namespace fuzz::icc;

// Makes each input in memory and saves it behind the byte that picks the harness's reader. Profile
// builds whole profiles, StoredTag cuts single tags out of them, and Record with Written turns LUT
// objects into stored bytes. The profile bytes are reused for the walk seeds, the shortened ones
// and two tag seeds. main sets the folder before the first Save and registers the engine classes
// before the first Record.
std::filesystem::path g_folder;

void Save(const std::string& file, unsigned char first, const std::vector<BYTE>& bytes) {
  std::ofstream out(g_folder / file, std::ios::binary | std::ios::trunc);
  out.put(char(first));
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<BYTE> Profile(double version, const char* description) {
  cmsCIExyY white{0.3127, 0.329, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // One curve serves all three channels, so it is freed once, after the profile has taken its
  // data.
  cmsFreeToneCurve(curve);
  // Has to precede the text tags: LittleCMS picks the description's stored type by version, giving
  // desc for 2.1 and mluc for 4.3.
  cmsSetProfileVersion(profile, version);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 2);
  cmsMLUsetASCII(mlu, "en", "US", description);
  cmsMLUsetASCII(mlu, "de", "DE", "Testraum");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsWriteTag(profile, cmsSigCopyrightTag, mlu);
  cmsMLUfree(mlu);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<BYTE> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// The stored bytes of a tag, found through the profile's own tag table.
std::vector<BYTE> StoredTag(const std::vector<BYTE>& profile, const char (&signature)[5]) {
  auto be32 = [&](size_t at) {
    return uint32_t(profile[at]) << 24 | uint32_t(profile[at + 1]) << 16 | uint32_t(profile[at + 2]) << 8 |
           profile[at + 3];
  };
  // The tag count follows the 128-byte header. Counts and offsets are used as stored, so the
  // profile must be whole.
  const uint32_t count = be32(128);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries take 12 bytes: signature, offset, size. For i = 2 the entry starts at 156, with its
    // offset at 160 and its size at 164.
    const size_t entry = 132 + size_t(i) * 12;
    if (std::memcmp(&profile[entry], signature, 4) == 0)
      return std::vector<BYTE>(profile.begin() + be32(entry + 4),
                               profile.begin() + be32(entry + 4) + be32(entry + 8));
  }
  std::fprintf(stderr, "no tag %s\n", signature);
  std::exit(2);
}

CLutRecord Record(const char16_t* id, BYTE seed, bool modeTwo) {
  CLutRecord record;
  record.id = id;
  record.name = CString(u"LUT ") + id;
  if (modeTwo) record.SetModeTwo();
  SAFEARRAYBOUND bounds[2] = {{256, 0}, {4, 0}};
  VARIANT tables;
  VariantInit(&tables);
  tables.vt = VT_ARRAY | VT_UI1;
  tables.parray = SafeArrayCreate(VT_UI1, 2, bounds);
  BYTE* cells = nullptr;
  SafeArrayAccessData(tables.parray, reinterpret_cast<void**>(&cells));
  // The first 256 cells fall from 255 to 0; the other 768 rise from the seed and wrap. With seed
  // 9, cell 256 holds 9 and cell 503 wraps to 0.
  for (int i = 0; i < 1024; ++i) cells[i] = i < 256 ? BYTE(255 - i) : BYTE((i + seed) % 256);
  // Must come before VariantClear, which cannot destroy an array that is still locked.
  SafeArrayUnaccessData(tables.parray);
  record.EnsureObject()->put_Data(tables);
  VariantClear(&tables);
  return record;
}

template <class Write>
std::vector<BYTE> Written(Write&& write) {
  ArchiveMemory ar(4096);
  write(ar);
  return std::vector<BYTE>(ar.GetData(), ar.GetData() + ar.GetSize());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_folder = argv[1];
  std::filesystem::create_directories(g_folder);
  if (FAILED(yvoImage::RegisterEngineClasses())) return 1;

  const std::vector<BYTE> v2 = Profile(2.1, "Test RGB");
  const std::vector<BYTE> v4 = Profile(4.3, "Test RGB four");
  Save("profile-v2", WalkByte(0), v2);
  Save("profile-v4", WalkByte(0), v4);
  // Options 1 and 4 give the byte 5 << 2 = 20; the harness gets back reader 20 % 4 = 0 and options
  // 20 >> 2 = 5.
  Save("profile-v2-host-order-skipping", WalkByte(kHostOrder | kSkipSome), v2);
  Save("profile-v4-buffers", WalkByte(kWantsBuffer), v4);
  // Cut inside the tag data: the table names bytes the source does not have.
  Save("profile-v2-truncated", WalkByte(0), std::vector<BYTE>(v2.begin(), v2.begin() + v2.size() / 2));
  Save("profile-header-only", WalkByte(kWantsBuffer), std::vector<BYTE>(v4.begin(), v4.begin() + 128));

  Save("tag-desc", kTextTag, StoredTag(v2, "desc"));
  Save("tag-mluc", kTextTag, StoredTag(v4, "desc"));
  // Signature and four zero bytes, then nine letters and a terminator: 18 bytes in all.
  std::vector<BYTE> text = {'t', 'e', 'x', 't', 0, 0, 0, 0};
  for (char c : std::string("Copyright")) text.push_back(BYTE(c));
  text.push_back(0);
  Save("tag-text", kTextTag, text);

  CLutList empty;
  Save("lut-list-empty", kLutList, Written([&](Archive& ar) { CLutList::Write(ar, empty); }));
  CLutList list;
  list.Add(Record(u"a1", 1, false));
  list.Add(Record(u"b2", 9, true));
  CLutRecord plain;
  plain.id = u"c3";
  plain.name = u"No tables";
  list.Add(plain);
  Save("lut-list", kLutList, Written([&](Archive& ar) { CLutList::Write(ar, list); }));
  Save("lut-record", kLutRecord, Written([&](Archive& ar) { CLutRecord::Write(ar, list.GetAt(0)); }));
  Save("lut-record-empty", kLutRecord, Written([&](Archive& ar) { CLutRecord::Write(ar, plain); }));
  CLutList::ReleaseAll();
  return 0;
}
