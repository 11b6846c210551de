/*
 * Turns typed heights into centimetres, makes random codes, and loads, shrinks and saves pictures
 * through the COM imaging engine. Shrinking first computes a target size from a byte budget and
 * then resamples a copy, so the caller's picture keeps its size. Saving goes through a temporary
 * file whose bytes are then passed on to a stream.
 */
#include "document/documentruntime.h"

#include <QRegExp>
#include <QString>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "com/comdef.h"
#include "com/objidl.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/utilities.h"
#include "document/documentvoj.h"
#include "imaging/yvoimage.h"
#include "registry/profile.h"
#include "win32/files.h"
#include "win32/resources.h"

namespace {
constexpr char16_t kCodeAlphabet[] = u"23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Reads digits up to the first other character, so "170 cm" gives 170 and a text without a leading
// number gives 0.
int LeadingInteger(const QString& text) {
  QByteArray bytes = text.toLatin1();
  return int(std::strtol(bytes.constData(), nullptr, 10));
}
}  // namespace

// The pattern may match anywhere in the text and needs an apostrophe or hyphen after the feet.
// 5'10" is 70 inches or 177.8 cm, cut to 177; 5' alone gives 152.
int ParseHeightText(const CString& text) {
  QString qtext = QString::fromUtf16(text.GetString(), text.GetLength());
  QRegExp pattern(QStringLiteral("[ ]?([0-9]+)['-]+([ ]?[0-9]+)?[\"]?"), Qt::CaseSensitive);
  if (pattern.indexIn(qtext) < 0) return LeadingInteger(qtext);
  int feet = pattern.cap(1).toInt();
  QString inchText = pattern.cap(2).trimmed();
  int inches = inchText.isEmpty() ? 0 : inchText.toInt();
  return int((feet * 12 + inches) * 2.54);
}

int ParseHeight(const CString& text, const CHeightSettings& calibration) {
  if (text.IsEmpty()) return 0;
  if (text.GetLength() == 1 && calibration.heightCode1 != 0 && calibration.heightCode2 != 0 &&
      !calibration.height1.IsEmpty() && !calibration.height2.IsEmpty()) {
    // Draws a straight line through the two calibration points. With A as 100 and K as 200, F lies
    // 5 of 10 codes along and gives 100 + 5 * 100 / 10 = 150; M lies beyond K and gives 220, since
    // nothing clamps the result.
    int32_t h1 = ParseHeightText(calibration.height1);
    int32_t h2 = ParseHeightText(calibration.height2);
    if (h1 == 0 || h2 == 0 || h1 == h2) return 0;
    int32_t e1 = uint16_t(calibration.heightCode1 - 32);
    int32_t e2 = uint16_t(calibration.heightCode2 - 32);
    int32_t c = uint16_t(text[0] - 32);
    // Equal codes would make the division below divide by zero.
    if (e1 == e2) return 0;
    return h1 + ((c - e1) * (h2 - h1)) / (e2 - e1);
  }
  return ParseHeightText(text);
}

CString MakeRandomCode() {
  uint16_t values[8];
  GetRandomBytes(values, sizeof values);
  char16_t code[9] = {};
  // The alphabet has 32 characters, which divides 65536 evenly, so the remainder favours none of
  // them.
  for (int i = 0; i < 8; ++i) code[i] = kCodeAlphabet[values[i] % 32];
  auto isLetter = [](char16_t ch) { return ch >= u'A' && ch <= u'Z'; };
  auto isConsonant = [&](char16_t ch) { return isLetter(ch) && ch != u'A' && ch != u'E' && ch != u'U'; };
  int letters = 0;
  int consonants = 0;
  for (int i = 0; i < 8; ++i) {
    if (!isLetter(code[i])) {
      letters = consonants = 0;
      continue;
    }
    ++letters;
    if (isConsonant(code[i])) ++consonants;
    // Only runs of four or more letters that hold an A, E or U are broken: BCDA is, BCDF is not.
    // The first eight alphabet entries are digits, so an index below 8 puts a digit into the run.
    if (letters > 3 && consonants < letters) {
      int r = GetRandomNumber(letters - 1);
      code[i - r] = kCodeAlphabet[GetRandomNumber(8, true)];
      letters = consonants = 0;
      i = r;  // the scan goes on at r + 1
    }
  }
  return CString(code, 8);
}

bool WriteFileToSink(const CString& path, IStream* sink) {
  if (!sink) return false;
  FILE* file = _wfopen(path, u"rb");
  if (!file) return false;
  std::unique_ptr<BYTE[]> buffer(new BYTE[0x10000]);
  bool ok = true;
  for (;;) {
    size_t got = fread(buffer.get(), 1, 0x10000, file);
    if (got == 0) {
      // A read of nothing means the end or an error, and only ferror tells them apart; an empty
      // file therefore succeeds.
      ok = !ferror(file);
      break;
    }
    ULONG written = 0;
    if (FAILED(sink->Write(buffer.get(), ULONG(got), &written)) || written != got) {
      ok = false;
      break;
    }
  }
  fclose(file);
  return ok;
}

namespace {
using yvoImage::IID_IRaster;
using yvoImage::IID_IRasterEx;
using yvoImage::IRaster;
using yvoImage::IRasterEx;

HRESULT CreateRaster(CComPtr<IRaster>& raster) {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&unknown);
  // OleRun brings a server object into the running state before its own interface is asked for.
  if (SUCCEEDED(hr)) hr = OleRun(unknown);
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IRaster, (void**)&raster);
  return hr;
}
}  // namespace

bool FitWithinBudget(LONG width, LONG height, DWORD budget, int bytesPerPixel, LONG& newWidth,
                     LONG& newHeight) {
  // Area falls with the square of the scale, hence the root: 4000 x 3000 at 3 bytes is 36,000,000,
  // and a budget of 9,000,000 gives 0.5, so 2000 x 1500. The product is taken in double because it
  // could overflow a LONG. Both sides must be above zero.
  double scale = std::sqrt(double(budget) / (double(width) * double(height) * bytesPerPixel));
  newWidth = LONG(width * scale);
  newHeight = LONG(height * scale);
  // A picture that is not square stays so.
  if (newWidth == newHeight && width != height) {
    if (width > height)
      ++newWidth;
    else
      ++newHeight;
  }
  return newWidth < width && newHeight < height;
}

CComPtr<IRaster> MakeBitmapWithinBudget(CComPtr<IRaster> raster, DWORD budget, int bytesPerPixel,
                                        int bitsPerPixel, bool alwaysCopy) {
  try {
    if (!raster) return nullptr;
    LONG width = 0, height = 0, newWidth = 0, newHeight = 0;
    bool shrink = false;
    if (budget != 0) {
      if (FAILED(raster->get_Width(&width)) || FAILED(raster->get_Height(&height)) || width <= 0 ||
          height <= 0)
        return nullptr;
      shrink = FitWithinBudget(width, height, budget, bytesPerPixel, newWidth, newHeight);
    }
    // This hands back the same object, so changes made through the result show in the original.
    if (!shrink && !alwaysCopy) return raster;
    CComPtr<IRaster> copy;
    if (FAILED(CreateRaster(copy)) || FAILED(copy->Clear(0)) || FAILED(copy->CopyFrom(raster)))
      return nullptr;
    if (shrink) {
      bool draft = GetProfileIntW(u"Settings", u"ResizeDraftOnly", 0) != 0;
      HRESULT hr = draft ? copy->ResampleDraft(newWidth, newHeight, bitsPerPixel)
                         : copy->Resample(newWidth, newHeight, bitsPerPixel);
      if (FAILED(hr)) return nullptr;
    }
    return copy;
  } catch (...) {
    return nullptr;
  }
}

CComPtr<IRaster> MakeColourBitmapWithinBudget(CComPtr<IRaster> raster, DWORD budget, bool alwaysCopy) {
  return MakeBitmapWithinBudget(std::move(raster), budget, 3, 24, alwaysCopy);
}

CComPtr<IRaster> MakeGreyBitmapWithinBudget(CComPtr<IRaster> raster, DWORD budget, bool alwaysCopy) {
  return MakeBitmapWithinBudget(std::move(raster), budget, 1, 8, alwaysCopy);
}

CComPtr<IRaster> LoadBitmapFromBlob(const VARIANT& blob) {
  if (blob.vt == VT_EMPTY || blob.vt == VT_NULL) return nullptr;
  if ((blob.vt & VT_ARRAY) && blob.parray && blob.parray->rgsabound[0].cElements == 0) return nullptr;
  CComPtr<IRaster> raster;
  HRESULT hr = CreateRaster(raster);
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
  CComPtr<IRasterEx> ex;
  if (FAILED(raster->QueryInterface(IID_IRasterEx, (void**)&ex))) return nullptr;
  if (FAILED(ex->Clear(0)) || FAILED(ex->LoadBlob(blob, 0))) return nullptr;
  return raster;
}

bool WriteBitmapToSink(IRaster* raster, IStream* sink, int quality) {
  if (!raster) return false;
  VARIANT_BOOL lossless = VARIANT_FALSE;
  bool losslessFormat =
      quality == 0 || (SUCCEEDED(raster->get_ForceLossless(&lossless)) && lossless != VARIANT_FALSE);
  LONG format = losslessFormat ? yvoImage::kFormatPng : yvoImage::kFormatJpeg;
  // JPEG gets the quality plus one: 89 is passed as 90.
  LONG parameter = losslessFormat ? 0 : quality + 1;
  CString temp;
  if (!MakeTempFileName(CString(), u"~vm", 0, temp)) return false;
  BSTR name = SysAllocString(temp);
  if (!name) {
    // The name may already stand for a file on disk, so this exit deletes it too.
    DeleteFileW(temp);
    _com_issue_error(E_OUTOFMEMORY);
  }
  HRESULT hr = raster->SaveFile(name, format, 24, parameter);
  SysFreeString(name);
  // A failed save skips the copy, so the sink then receives nothing.
  bool ok = SUCCEEDED(hr) && WriteFileToSink(temp, sink);
  DeleteFileW(temp);
  return ok;
}

namespace {
constexpr UINT IDS_COLOR_SPACE_READ_FAILED = 1809;
constexpr UINT IDS_COLOR_SPACE_DEFAULT_FAILED = 1810;
const ResourceTableRegistrar g_colourSpaceStrings({
    {IDS_COLOR_SPACE_READ_FAILED,
     u"Unable to read the color space information from this job. Color managagement has been temporarily "
     u"disabled. Please go to File - Color Management and set the color space."},
    {IDS_COLOR_SPACE_DEFAULT_FAILED,
     u"An error occurred reading the default color space information. Color managagement has been temporarily "
     u"disabled. Please go to File - Color Management and set the color space."},
});
}  // namespace

CString ColourSpaceWarningText(bool readingJob) {
  CString text;
  text.LoadString(readingJob ? IDS_COLOR_SPACE_READ_FAILED : IDS_COLOR_SPACE_DEFAULT_FAILED);
  return text;
}
