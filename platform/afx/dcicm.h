// The colour-management state of device contexts: the input colour space, the device profile
// and colour matching to a target context, which drawing of pictures honours while the
// context's ICM mode (SetICMMode) is on.
#pragma once

#include "afx/gdi.h"
#include "icm/icm.h"

class QImage;

// A context starts with the standard sRGB colour space and the standard profile.
HCOLORSPACE SetColorSpace(HDC dc, HCOLORSPACE colorSpace);
HCOLORSPACE GetColorSpace(HDC dc);
// A bare file name is looked up in the colour directory.
BOOL SetICMProfileW(HDC dc, LPCWSTR fileName);
// size counts characters, terminator included.
BOOL GetICMProfileW(HDC dc, LPDWORD size, LPWSTR fileName);
// CS_ENABLE proofs what is drawn on dc through the profile target has now; CS_DISABLE and
// CS_DELETE_TRANSFORM end it.
BOOL ColorMatchToTarget(HDC dc, HDC target, DWORD action);

namespace afx {

// Colour-manages pixels about to be drawn on the context: from its colour space (at the
// colour space's intent) through its target's profile when matching is on, to its profile.
// False, with the pixels untouched, while ICM is off or when the profiles do not join.
bool IcmTransformImage(HDC dc, QImage& image);
// The transform IcmTransformImage would apply now; null while ICM is off or the profiles do not
// join. Shared: it may be applied on any thread, after the context's state has moved on.
std::shared_ptr<icm::Transform> IcmTransformOf(HDC dc);
void IcmApplyTransform(const icm::Transform& transform, QImage& image);
// Draws a picture into a rectangle of the context, colour-managed as above.
BOOL IcmDrawImage(HDC dc, const RECT& target, const QImage& image);
// Opens and checks, on any thread, the profile SetICMProfileW would set under that name, so that
// a context set to it soon after finds it open; false when it cannot be opened.
bool PrepareIcmProfile(const std::u16string& fileName);

}  // namespace afx
