// Helpers shared by both back ends: height texts, random codes and pictures of the imaging engine.
#pragma once

#include "com/comptr.h"
#include "oleaut/oleauto.h"
#include "win32/cstring.h"
#include "win32/types.h"

struct IStream;
struct CHeightSettings;
namespace yvoImage {
struct IRaster;
}

// Centimetres from a height typed in centimetres or in feet and inches; 0 when unreadable.
int ParseHeightText(const CString& text);
// A single typed character is read against the job's two calibration points.
int ParseHeight(const CString& text, const CHeightSettings& calibration);
// Eight characters of "23456789ABCDEFGHJKLMNPQRSTUVWXYZ", with long letter runs broken up.
CString MakeRandomCode();

// The picture itself when it fits the byte budget (0: no budget) and no copy is asked for;
// else a copy, scaled down to fit. The given reference is released; failures give none.
CComPtr<yvoImage::IRaster> MakeBitmapWithinBudget(CComPtr<yvoImage::IRaster> raster, DWORD budget,
                                                  int bytesPerPixel, int bitsPerPixel, bool alwaysCopy);
CComPtr<yvoImage::IRaster> MakeColourBitmapWithinBudget(CComPtr<yvoImage::IRaster> raster, DWORD budget,
                                                        bool alwaysCopy);
CComPtr<yvoImage::IRaster> MakeGreyBitmapWithinBudget(CComPtr<yvoImage::IRaster> raster, DWORD budget,
                                                      bool alwaysCopy);
// None for an empty blob or one the engine cannot read; throws when no picture can be made.
CComPtr<yvoImage::IRaster> LoadBitmapFromBlob(const VARIANT& blob);
// The scaled size of MakeBitmapWithinBudget; false when the picture need not shrink.
bool FitWithinBudget(LONG width, LONG height, DWORD budget, int bytesPerPixel, LONG& newWidth,
                     LONG& newHeight);

// Copies the whole file to the sink; every Write must take all of its bytes.
bool WriteFileToSink(const CString& path, IStream* sink);
// Encodes the picture losslessly (quality 0 or a picture that asks for it) or at the quality,
// and hands the whole encoded file to the sink. False when nothing or only part arrived.
bool WriteBitmapToSink(yvoImage::IRaster* raster, IStream* sink, int quality);

// The warning shown when a job's colour spaces cannot be set up: reading the job's own
// settings failed (true) or reading the defaults failed (false).
CString ColourSpaceWarningText(bool readingJob);
