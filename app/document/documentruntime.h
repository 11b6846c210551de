// Helpers shared by both back ends: height texts, random codes and pictures of the imaging engine.
#pragma once

#include "win32/cstring.h"
#include "win32/types.h"

struct IStream;
struct IRaster;
struct CHeightSettings;

// Centimetres from a height typed in centimetres or in feet and inches; 0 when unreadable.
int ParseHeightText(const CString& text);
// A single typed character is read against the job's two calibration points.
int ParseHeight(const CString& text, const CHeightSettings& calibration);
// Eight characters of "23456789ABCDEFGHJKLMNPQRSTUVWXYZ", with long letter runs broken up.
CString MakeRandomCode();

// Copies the whole file to the sink; every Write must take all of its bytes.
bool WriteFileToSink(const CString& path, IStream* sink);
// Encodes the picture losslessly (quality 0 or a picture that asks for it) or at the quality,
// and hands the whole encoded file to the sink. False when nothing or only part arrived.
bool WriteBitmapToSink(IRaster* raster, IStream* sink, int quality);
