// What the graphics and colour-profile tests share: pictures, stream bytes, profile sources and
// sinks, thrown codes and a job file in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../thrownhresult.h"
#include "core/bytesstream.h"
#include "core/myexception.h"
#include "document/colorprofilestreams.h"
#include "document/documentvoj.h"
#include "document/searchfolders.h"
#include "document/thedocument.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"

inline std::string GfxU32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

inline CComPtr<yvoImage::IRaster> GfxPicture(int width, int height, unsigned rgb) {
  CComPtr<yvoImage::IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, (x + y) % 2 ? rgb : (rgb ^ 0x404040));
  yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

inline LONG GfxWidth(IUnknown* object) {
  CComPtr<yvoImage::IRaster> raster;
  LONG width = 0;
  if (object &&
      SUCCEEDED(object->QueryInterface(uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&raster))) &&
      raster)
    raster->get_Width(&width);
  return width;
}

// Collects what a back end sends; refuses after `accept` pieces when set.
struct GfxProfileSink : ColorProfileStreamOut {
  bool Write(const void* data, ULONG size) override {
    pieces.push_back(size);
    if (accept >= 0 && int(pieces.size()) > accept) return false;
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::vector<ULONG> pieces;
  std::string bytes;
  int accept = -1;
};

// Hands out its bytes in pieces of at most the asked size; fails after `failAfter` reads when set.
struct GfxProfileSource : ColorProfileStreamIn {
  explicit GfxProfileSource(std::string data, int failAfter = -1)
      : data(std::move(data)), failAfter(failAfter) {}
  bool Read(void* buffer, ULONG& size) override {
    if (failAfter >= 0 && reads++ >= failAfter) return false;
    size = ULONG(std::min<size_t>(size, data.size() - at));
    std::memcpy(buffer, data.data() + at, size);
    at += size;
    return true;
  }
  std::string data;
  size_t at = 0;
  int failAfter;
  int reads = 0;
};

inline std::string GfxStreamBytes(IStream* stream) {
  std::string bytes;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

inline CString GfxWide(const std::filesystem::path& path) { return CString(path.u16string().c_str()); }

// Writes a small picture file; its full path.
// Every damaged profile of the table (name and bytes), given as data and as a file, is refused by
// the back end with the invalid-profile error.
template <class BackEnd, class Profiles>
void GfxExpectDamagedProfilesRefused(BackEnd& backEnd, const std::filesystem::path& dir, const Profiles& damaged) {
  const std::filesystem::path file = dir / "damaged.icc";
  for (const auto& [name, bytes] : damaged) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    GfxProfileSource source(bytes);
    for (const auto& call : {std::function<void()>([&] { backEnd.SetColorProfileData(source, -2); }),
                             std::function<void()>([&] { backEnd.SetColorProfile(GfxWide(file), -2); })}) {
      try {
        call();
        ADD_FAILURE() << name << " was taken";
      } catch (const CMyException& e) {
        EXPECT_EQ(e.GetHResult(), HRESULT(0x800707DB)) << name;
        EXPECT_TRUE(std::string(e.what()).starts_with("The specified color profile is invalid.")) << e.what();
      }
    }
  }
}

inline CString GfxWriteImage(const std::filesystem::path& path, unsigned rgb, const char* format,
                             int width = 6) {
  QImage image(width, 4, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(QRgb(rgb)));
  EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format)) << path;
  return GfxWide(path);
}

// A job file: named in the test folder, or untitled; the program's graphics folders are the
// test's to set.
class GfxJobFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    SearchFolders::Clear(SearchFolders::Graphics, SearchFolders::ProgramSlot);
    file = dir.path() / "job.voj";
    document = std::make_unique<CTheDocument>(0);
    job = std::make_unique<CTheDocumentVOJ>(document.get());
  }
  void TearDown() override {
    SearchFolders::Clear(SearchFolders::Graphics, SearchFolders::ProgramSlot);
    if (job && job->IsOpen()) {
      job->SetModified(false);
      job->CloseDocument();
    }
  }
  bool New(bool named = true) {
    return job->NewDocument(named ? GfxWide(file).GetString() : nullptr, 0, {}, true);
  }
  bool Reopen() {
    job->SetModified(false);
    job->CloseDocument();
    return job->OpenDocument(GfxWide(file), 0);
  }

  velmora::test::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<CTheDocument> document;
  std::unique_ptr<CTheDocumentVOJ> job;
};
