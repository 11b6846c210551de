/*
 * Checks the horizontal flip at three levels: MirrorRow on single counted rows, the COM answers of
 * the object that Create returns, and a whole raster sent through the engine's Process. Row and
 * Bytes put the count in front of the test bytes and take it off again, so that the cases can be
 * written as plain text. Pixels are three bytes wide, and the order of pixels is reversed while
 * the bytes inside each one keep theirs.
 */
#include "document/images/bmpprocflip.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "imaging/raster.h"

using namespace yvoImage;

namespace {

// A row as the engine hands it over: the 16-bit count, then the bytes.
std::vector<BYTE> Row(const std::string& bytes) {
  // Low byte first: twelve bytes of text give 0x0C, 0x00 and then the text.
  std::vector<BYTE> row{BYTE(bytes.size() & 0xFF), BYTE(bytes.size() >> 8)};
  row.insert(row.end(), bytes.begin(), bytes.end());
  return row;
}

std::string Bytes(const std::vector<BYTE>& row) { return std::string(row.begin() + 2, row.end()); }

}  // namespace

TEST(BmpProcFlip, MirrorsWholePixels) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"AAABBBCCCDDD", "DDDCCCBBBAAA"},
      {"AAABBBCCCDDDEEE", "EEEDDDCCCBBBAAA"},
      {"AAABBBCCCDDDx", "DDDCCCBBBAAAx"},  // a byte past the last pixel stays
      {"AAABBBCCCxy", "CCCBBBAAAxy"},
      {"ab", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<BYTE> row = Row(c.in);
    CBmpProcFlip::MirrorRow(row.data());
    EXPECT_EQ(c.out, Bytes(row));
  }
}

TEST(BmpProcFlip, AnswersTheEngine) {
  CComPtr<IBitmapProcess> process;
  // Create hands over a reference of its own; Attach takes it without adding another, so the
  // CComPtr releases that reference exactly once.
  process.Attach(CBmpProcFlip::Create());
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, process->GetName(&name));
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(0u, SysStringLen(name));
  SysFreeString(name);
  EXPECT_EQ(E_POINTER, process->GetName(nullptr));

  // Indexes 0 and 1 have values; one outside them, on either side, still answers S_OK but leaves
  // an empty variant.
  struct Case {
    SHORT index;
    VARTYPE vt;
    SHORT value;
  } cases[] = {{0, VT_I2, 1}, {1, VT_I2, 5}, {2, VT_EMPTY, 0}, {-1, VT_EMPTY, 0}};
  for (const Case& c : cases) {
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(S_OK, process->GetParameter(c.index, &v));
    EXPECT_EQ(c.vt, v.vt) << c.index;
    if (c.vt == VT_I2) {
      EXPECT_EQ(c.value, v.iVal);
    }
  }
  EXPECT_EQ(E_POINTER, process->GetParameter(0, nullptr));
  EXPECT_EQ(S_OK, process->Begin());
  EXPECT_EQ(S_OK, process->End());

  CComPtr<IBitmapProcessRaster> rows;
  ASSERT_EQ(S_OK, process->QueryInterface(uuidof<IBitmapProcessRaster>(), reinterpret_cast<void**>(&rows)));
  ChannelOrder order{};
  ASSERT_EQ(S_OK, rows->GetChannelOrder(&order));
  EXPECT_EQ(2, order.red);
  EXPECT_EQ(1, order.green);
  EXPECT_EQ(0, order.blue);
  LONG n = -1;
  EXPECT_EQ(S_OK, rows->GetFlags(&n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(S_OK, rows->GetBorder(&n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(E_POINTER, rows->GetFlags(nullptr));
  EXPECT_EQ(E_POINTER, rows->GetChannelOrder(nullptr));
  EXPECT_EQ(E_POINTER, rows->GetBorder(nullptr));

  // Both parts are one object.
  CComPtr<IBitmapProcess> back;
  ASSERT_EQ(S_OK, rows->QueryInterface(uuidof<IBitmapProcess>(), reinterpret_cast<void**>(&back)));
  EXPECT_EQ(process.p, back.p);
  IUnknown* other = nullptr;
  EXPECT_EQ(E_NOINTERFACE, rows->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&other)));
}

TEST(BmpProcFlip, EngineFlipsARasterWithIt) {
  ASSERT_EQ(S_OK, RegisterEngineClasses());
  CComPtr<IRaster> raster;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  // Red changes with x, green with y and blue falls with x, so a moved row, a wrong column or
  // swapped channels all alter the comparison with Qt's own mirrored image.
  QImage image(5, 2, QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) image.setPixel(x, y, qRgb(x * 50, y * 100, 255 - x));
  CRaster::FromInterface(raster)->SetPixels(image);
  CComPtr<IBitmapProcess> flip;
  flip.Attach(CBmpProcFlip::Create());
  ASSERT_EQ(S_OK, raster->Process(flip, 1));
  EXPECT_EQ(image.mirrored(true, false), CRaster::FromInterface(raster)->Pixels());
}
