// The design filling that pages filled from their own designs hand their designs to. It lives in
// the output library above the pages, which installs it at start-up.
#pragma once

#include "com/comptr.h"
#include "core/colorcorrect.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

class CInfoSource;

// The same form as the output library's RenderApplyInfoSource.
using GroupPageApplyInfoSource = void (*)(IUnknown* object, CInfoSource& source, bool imageSwitch,
                                          LONG flags);

// Installs the filler (null: none). Without one, filling raises CMyException E_NOTIMPL.
void SetGroupPageApplyInfoSource(GroupPageApplyInfoSource apply);
void GroupPageApplyInfoSourceTo(IUnknown* object, CInfoSource& source, bool imageSwitch, LONG flags);

// A private copy of an element put in its place inside the design package; the copy does not
// take the original's digest. Raises E_POINTER without a package or element.
CComPtr<yvoImage::IImage> GroupPageCloneElement(yvoImage::IImageComposite* package, IUnknown* element);

class CPage;
class CGroupPageDocument;

// The picture holder of an image for an image kind (0 the processed form 4, 1 form 2, 2 the
// final picture with its background record asked under Abort, Retry, Ignore), marked with the
// image's type for colour management; final goes to the holder. Null when the image has no raster; landscape
// tells whether the raster is wider than high.
CComPtr<yvoImage::IImage> GroupPageMakeHolder(CPage& page, CGroupPageDocument& document, const CString& image,
                                              int kind, bool final, bool& landscape);

// Sets the named value; failures raise a COM error.
void GroupPageSetNamedValue(yvoImage::IImage* image, const char16_t* name, const VARIANT& value);

// "I", intensity, "/C", contrast, "/R", red, "/G", green, "/B", blue, "/S", saturation, each
// number with a plus sign when above 0.
CString GroupPageCorrectionsText(const CColorCorrect& corrections);
