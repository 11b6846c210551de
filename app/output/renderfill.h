// A page's engine picture filled from its info source: texts, barcodes, QR codes, fills,
// labelled holders, page references and holders. Items of a composite belong to the shared
// design template, so they are cloned into place before they are filled.
#pragma once

#include <map>
#include <tuple>

#include "com/comdef.h"
#include "com/comptr.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

class CInfoSource;

// An object's named values by name (case counts).
using RenderNamedValues = std::map<CString, _variant_t>;

// Fill flags.
inline constexpr LONG kRenderFillTurnHolders = 0x1;  // holders in composites turn to their picture
inline constexpr LONG kRenderFillKeepPageReferences = 0x2;

struct RenderPageReferenceKey {
  int32_t kind = 0;
  CString name;
  RenderNamedValues namedValues;

  friend bool operator<(const RenderPageReferenceKey& a, const RenderPageReferenceKey& b);
};

// What one filling resolves once for all items of the page.
struct RenderFillContext {
  // Labels compared without regard to case: stored under their upper-case form.
  std::map<CString, CComPtr<yvoImage::IImage>> labels;
  std::map<RenderPageReferenceKey, CComPtr<yvoImage::IImage>> pageReferences;
};

void RenderApplyInfoSource(IUnknown* object, CInfoSource& source, bool imageSwitch, LONG flags);
void RenderFillObject(RenderFillContext& context, IUnknown* object, CInfoSource& source, bool imageSwitch,
                      LONG flags);
// The item's clone in the item's place in the composite; null without an item.
CComPtr<yvoImage::IImage> RenderSetProperties(yvoImage::IImageComposite* composite, IUnknown* item,
                                              bool copyKey);

void RenderFillBarcode(IUnknown* object, CInfoSource& source);
void RenderFillQrCode(IUnknown* object, CInfoSource& source);
void RenderFillColours(IUnknown* object, CInfoSource& source);
void RenderFillLabelledHolder(RenderFillContext& context, IUnknown* object, CInfoSource& source,
                              bool imageSwitch);
void RenderFillPageReference(RenderFillContext& context, IUnknown* object, CInfoSource& source,
                             bool imageSwitch);
void RenderFillHolder(RenderFillContext& context, yvoImage::IImageComposite* composite, IUnknown* holder,
                      CInfoSource& source, bool imageSwitch, bool turn);

RenderNamedValues RenderGetNamedValues(IUnknown* object);
// Width and height to 1/1000 inch or 1/100 mm; other units as they are.
yvoImage::TYvoFrame<> RenderRoundFrame(const yvoImage::TYvoFrame<>& frame);
