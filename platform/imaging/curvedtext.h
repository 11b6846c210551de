// The curved text: a rich text content with labels, drawn along the upper arc of the ellipse its
// frame holds, with its own text height, spacing factor, kerning and alignment along the arc.
#pragma once

#include "com/comptr.h"
#include "imaging/designitems.h"
#include "imaging/textcontent.h"

namespace yvoImage {

// A declaration is enough here because the class is only used through pointers; code that calls
// into Content() needs imaging/textobject.h.
class CTextObject;

// Returned by ClassId as the identity of this kind of item.
DEFINE_GUID_TEXT(CLSID_CurvedText, "A0B1F360-20F9-4ECC-8825-45F31B5D257F");

// The order of the methods is part of the binary contract: the numbers are vtable slots, counted
// after the three of IUnknown. Reordering or inserting methods would break callers built against
// this layout.
struct ICurvedText : public IUnknown {
  // The factor of each character's advance: 1.0 is the font's own spacing.
  STDMETHOD(GetKerning)(double* factor) PURE;                  // 3
  // The implementation refuses negative and non-finite factors with E_INVALIDARG, here and in
  // SetSpacing.
  STDMETHOD(SetKerning)(double factor) PURE;                   // 4
  STDMETHOD(GetTextHeight)(TextSizeUnit* height) PURE;         // 5
  STDMETHOD(SetTextHeight)(const TextSizeUnit* height) PURE;   // 6
  STDMETHOD(GetSpacing)(double* factor) PURE;                  // 7
  STDMETHOD(SetSpacing)(double factor) PURE;                   // 8
  STDMETHOD(GetAlignment)(LONG* alignment) PURE;               // 9: 0 left, 1 centre, 2 right
  STDMETHOD(SetAlignment)(LONG alignment) PURE;                // 10

 protected:
  // Protected and not virtual, so nobody can delete the object through the interface; its life is
  // ended by Release.
  ~ICurvedText() = default;
};
VELMORA_INTERFACE_IID(ICurvedText, "A0B1F361-20F9-4ECC-8825-45F31B5D257F");

// Four bases meet in one object: the design item supplies the common part and its persistence
// hooks, ICurvedText the settings of its own, and the two text interfaces are answered by the
// inner text object.
class CCurvedText : public CDesignItem, public ICurvedText, public ITextContent, public ITextLabelIndex {
 public:
  BEGIN_COM_MAP(CCurvedText)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(ICurvedText)
  COM_INTERFACE_ENTRY(ITextContent)
  COM_INTERFACE_ENTRY(ITextLabelIndex)
  END_COM_MAP()

  HRESULT FinalConstruct();

  // ICurvedText
  STDMETHODIMP GetKerning(double* factor) override;
  STDMETHODIMP SetKerning(double factor) override;
  STDMETHODIMP GetTextHeight(TextSizeUnit* height) override;
  STDMETHODIMP SetTextHeight(const TextSizeUnit* height) override;
  STDMETHODIMP GetSpacing(double* factor) override;
  STDMETHODIMP SetSpacing(double factor) override;
  STDMETHODIMP GetAlignment(LONG* alignment) override;
  STDMETHODIMP SetAlignment(LONG alignment) override;

  // ITextContent: the characters and runs of the content.
  STDMETHODIMP GetLength(LONG* length) override;
  STDMETHODIMP GetText(LONG start, LONG count, BSTR* text) override;
  STDMETHODIMP EnumRuns(LONG start, LONG count, LONG flags, IEnumTextRuns** runs) override;
  STDMETHODIMP GetRunFormat(LONG start, LONG count, TextRunFormat* format) override;
  STDMETHODIMP SetRunFormat(LONG start, LONG count, const TextRunFormat* format) override;
  STDMETHODIMP DeleteRange(LONG start, LONG count) override;
  STDMETHODIMP SetCaret(LONG index) override;
  STDMETHODIMP SetAppendFormat(const TextRunFormat* format) override;
  STDMETHODIMP AppendText(const WCHAR* text, LONG count) override;
  STDMETHODIMP GetAppendFormat(TextRunFormat* format) override;

  // ITextLabelIndex
  STDMETHODIMP EnumLabelNames(LONG start, LONG count, IEnumTextNames** names) override;
  STDMETHODIMP EnumLabelRanges(LONG start, LONG count, BSTR name, IEnumTextRuns** ranges) override;
  STDMETHODIMP SetLabel(LONG start, LONG count, BSTR name) override;

  // For drawing.
  const CTextObject* Content() const;
  // These return the stored values directly, with no pointer to test and no HRESULT.
  TextSizeUnit Height() const { return m_height; }
  double Kerning() const { return m_kerning; }
  double Spacing() const { return m_spacing; }
  LONG Alignment() const { return m_alignment; }

 protected:
  const CLSID& ClassId() const override { return CLSID_CurvedText; }
  // SaveOwn and LoadOwn cover the settings and the inner text; a field added to one has to be
  // added to the other at the same place.
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;

 private:
  // Owns the inner text object. It is set once, in FinalConstruct, and must not be replaced
  // without updating m_content.
  CComPtr<ITextObject> m_text;
  // Holds no reference of its own and is null until FinalConstruct has run.
  CTextObject* m_content = nullptr;  // m_text's object
  double m_kerning = 1.0;
  // The unit code comes first, then the value, which is never negative.
  TextSizeUnit m_height{0, 0.0};
  double m_spacing = 1.0;
  // Stays within 0 to 2, as both SetAlignment and LoadOwn check.
  LONG m_alignment = 0;
};

}  // namespace yvoImage
