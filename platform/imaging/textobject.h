// The engine's text object: a design's text element with its base font, characters, format runs,
// caret and selection, sizing (size mode, text height, scale) and effects. It is an image of its
// own, so pages clone it, stamp it with an identity and place it as an item. Sinks of IImageEvents
// hear OnChanged once after each change of what it shows (characters, formats, sizing, layout),
// while the call that made it still runs; caret and selection moves are no such change.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "com/comptr.h"
#include "com/connpt.h"
#include "imaging/effects.h"
#include "imaging/textcontent.h"
#include "imaging/textitem.h"
#include "imaging/textlayout.h"
#include "imaging/yvoimage.h"

#ifndef YVO_RESERVED
#define YVO_RESERVED(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
#endif

namespace yvoImage {

class CTextObject : public velmora::com::CComObjectRootEx,
                    public ITextItem,
                    public IImageTextFit,
                    public ITextParagraphs,
                    public IImage,
                    public IImageIdentity,
                    public IPersistStream,
                    public IImageObjectId,
                    public IEffectList,
                    public ITextContent,
                    public ITextLayout,
                    public IContentKey,
                    public ITextLabelIndex,
                    public IDispatch,
                    public IConnectionPointContainerImpl<CTextObject> {
 public:
  CTextObject() { AddConnectionPoint(uuidof<IImageEvents>()); }

  BEGIN_COM_MAP(CTextObject)
  COM_INTERFACE_ENTRY2(IUnknown, ITextObject)
  COM_INTERFACE_ENTRY(ITextObject)
  COM_INTERFACE_ENTRY(ITextLines)
  COM_INTERFACE_ENTRY(ITextItem)
  COM_INTERFACE_ENTRY(IImageTextFit)
  COM_INTERFACE_ENTRY(ITextParagraphs)
  COM_INTERFACE_ENTRY(IImage)
  COM_INTERFACE_ENTRY(IImageIdentity)
  COM_INTERFACE_ENTRY(IPersistStream)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
  COM_INTERFACE_ENTRY(IImageObjectId)
  COM_INTERFACE_ENTRY(IEffectList)
  COM_INTERFACE_ENTRY(ITextContent)
  COM_INTERFACE_ENTRY(ITextLayout)
  COM_INTERFACE_ENTRY(IContentKey)
  COM_INTERFACE_ENTRY(ITextLabelIndex)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // The automation interface by which the text editing control takes the object; it names no
  // members of its own.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  YVO_ITEM_EFFECT_LIST(m_effects)

  // ITextObject
  STDMETHODIMP GetLength(LONG* length) override;
  STDMETHODIMP GetCaret(LONG* index) override;
  STDMETHODIMP SetCaret(LONG index) override;
  STDMETHODIMP GetSelStart(LONG* index) override;
  STDMETHODIMP SetSelStart(LONG index) override;
  STDMETHODIMP GetSelEnd(LONG* index) override;
  STDMETHODIMP SetSelEnd(LONG index) override;
  STDMETHODIMP SetFont(const TextFontRecord* font) override;
  STDMETHODIMP GetFont(TextFontRecord* font) override;
  STDMETHODIMP SetText(BSTR text, LONG length) override;
  STDMETHODIMP SetTypingFormat(const TextCharFormat* format) override;
  STDMETHODIMP InsertText(const WCHAR* text, LONG count) override;
  STDMETHODIMP DeleteRange(LONG start, LONG count) override;
  STDMETHODIMP GetText(LONG start, LONG count, BSTR* text) override;
  STDMETHODIMP GetText(BSTR* text) override;
  YVO_RESERVED(18)
  STDMETHODIMP GetCharFormat(LONG start, LONG count, TextCharFormat* format) override;
  STDMETHODIMP SetCharFormat(LONG start, LONG count, const TextCharFormat* format) override;
  // Editing geometry: the placement record's frame (its centre and size at byte 24) laid out as
  // drawing lays it out, in the context's pixels.
  STDMETHODIMP GetLineCount(HDC dc, const void* placement, const void*, LONG, LONG* count) override;
  YVO_RESERVED(22)
  STDMETHODIMP GetCharLine(HDC dc, const void* placement, const void*, LONG, LONG index, LONG* line,
                           LONG* lineHeight) override;
  STDMETHODIMP GetCharRect(HDC dc, const void* placement, const void*, LONG, LONG index, RECT* rect) override;
  STDMETHODIMP HitTest(HDC dc, const void* placement, const void*, LONG, POINT point, LONG* index,
                       RECT* charRect) override;
  YVO_RESERVED(26)
  // ITextLines
  STDMETHODIMP GetCharLineRect(HDC dc, const void* placement, const void*, LONG, LONG index, LONG* line,
                               RECT* lineRect) override;
  // ITextItem and IImageTextFit share the sizing operations.
  STDMETHODIMP GetSizeMode(VARIANT_BOOL* automatic) override;
  STDMETHODIMP SetSizeMode(LONG mode) override;
  STDMETHODIMP GetTextHeight(TextSizeUnit* height) override;
  STDMETHODIMP SetTextHeight(const TextSizeUnit* height) override;
  STDMETHODIMP GetScale(double* scale) override;
  STDMETHODIMP SetScale(double scale) override;
  STDMETHODIMP GetBounds(HDC dc, const void* placement, const void*, LONG, RECT* bounds) override;
  STDMETHODIMP EnumRuns(LONG start, LONG count, LONG flags, IEnumTextRuns** runs) override;
  STDMETHODIMP GetSpacing(double* factor) override;
  STDMETHODIMP SetSpacing(double factor) override;
  // Shared with ITextLabelIndex.
  STDMETHODIMP EnumLabelNames(LONG start, LONG count, IEnumTextNames** names) override;
  STDMETHODIMP EnumLabelRanges(LONG start, LONG count, BSTR name, IEnumTextRuns** ranges) override;
  STDMETHODIMP SetLabel(LONG start, LONG count, BSTR name) override;
  STDMETHODIMP MeasureFit(HDC dc, const RECT* device, const void* frame, LONG flags, double* height) override;
  STDMETHODIMP GetFitMode(LONG* mode) override;
  STDMETHODIMP SetFitMode(LONG mode) override;
  // ITextParagraphs
  STDMETHODIMP GetParaFormat(LONG position, LONG count, TextParaFormat* format) override;
  STDMETHODIMP SetParaFormat(LONG position, LONG count, const TextParaFormat* format) override;

  // IImage
  STDMETHODIMP GetContentKey(BYTE key[16]) override;
  STDMETHODIMP GetSize(ImageSize* size) override;
  STDMETHODIMP SetSize(const ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Clone(IImage** copy) override;
  STDMETHODIMP Save(IStream* stream, LONG format, LONG reserved, LONG flags) override;
  STDMETHODIMP Update(LONG) override { return S_OK; }
  STDMETHODIMP Draw(HDC, const RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
  // The text in the placement record's frame.
  STDMETHODIMP Render(HDC dc, void* record, void*, void*, LONG) override;
  STDMETHODIMP EnumNamedValues(IUnknown** names) override;
  STDMETHODIMP SetNamedValue(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP GetNamedValue(BSTR name, VARIANT* value) override;
  STDMETHODIMP Refresh(LONG) override { return S_OK; }
  STDMETHODIMP Prepare(LONG) override { return S_OK; }
  STDMETHODIMP ListItems(IUnknown*, const void*, const void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetFillMode(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFillMode(LONG) override { return E_NOTIMPL; }
  YVO_RESERVED(20)
  YVO_RESERVED(21)
  YVO_RESERVED(23)
  YVO_RESERVED(24)
  YVO_RESERVED(25)
  YVO_RESERVED(27)
  STDMETHODIMP DrawOnDevice(HDC, void*, void*, void*) override { return E_NOTIMPL; }

  // IImageIdentity
  STDMETHODIMP SetDigest(const BYTE digest[16]) override;

  // IPersistStream
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override { return S_OK; }
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

  STDMETHODIMP GetObjectId(CHAR id[16]) override;

  // ITextContent (textcontent.cpp); its length, text, run, removal and caret operations are
  // the text interface's.
  STDMETHODIMP GetRunFormat(LONG start, LONG count, TextRunFormat* format) override;
  STDMETHODIMP SetRunFormat(LONG start, LONG count, const TextRunFormat* format) override;
  STDMETHODIMP SetAppendFormat(const TextRunFormat* format) override;
  STDMETHODIMP AppendText(const WCHAR* text, LONG count) override;
  STDMETHODIMP GetAppendFormat(TextRunFormat* format) override;
  // ITextLayout
  STDMETHODIMP GetVerticalAlignment(LONG* alignment) override;
  STDMETHODIMP SetVerticalAlignment(LONG alignment) override;
  STDMETHODIMP GetWrapMode(LONG* mode) override;
  STDMETHODIMP SetWrapMode(LONG mode) override;
  STDMETHODIMP SetRecordLayout(LONG option) override;
  STDMETHODIMP GetRecordLayout(LONG* option) override;
  // IContentKey
  STDMETHODIMP SetContentKey(const BYTE key[16]) override { return SetDigest(key); }

  // The formats from each position on, the first from 0 (drawing).
  std::map<LONG, TextCharFormat> FormatRuns() const;
  const std::u16string& Characters() const { return m_text; }
  // Paragraph formats by paragraph index (paragraphs end at carriage returns).
  const std::map<LONG, TextParaFormat>& Paragraphs() const { return m_paragraphs; }
  // Sizing, alignment, wrapping and fitting for a layout.
  void LayoutSettings(TextLayoutSource& source) const;

  struct Label {
    LONG start;
    LONG end;
    std::u16string name;
  };
  const std::vector<Label>& Labels() const { return m_labels; }

 private:
  void FireChanged();
  // Splits the runs at start and end and hands each run inside to change.
  template <class Change>
  void ChangeRuns(LONG start, LONG end, Change change);

  // Character positions: the text, then the closing paragraph mark.
  LONG Positions() const { return LONG(m_text.size()) + 1; }
  TextCharFormat BaseFormat() const;
  TextCharFormat FormatAt(LONG position) const;
  void ApplyFormat(LONG start, LONG end, const TextCharFormat& format);
  void Coalesce();
  // The run word (opacity and attributes) of the characters in [start, end).
  void SetRunWord(LONG start, LONG end, uint16_t word);
  // The end of a range read: a negative count runs to the closing mark.
  LONG RangeEnd(LONG start, LONG count) const;
  void ShiftLabels(LONG at, LONG inserted, LONG removed);
  bool HasDefaultSizing() const;
  bool HasDefaultLayout() const;
  LONG ParagraphAt(LONG position) const;

  TextFontRecord m_font;
  std::u16string m_text;
  // Format from each position on; empty while the whole text has the base font's format.
  std::map<LONG, TextCharFormat> m_runs;
  LONG m_sizeMode = 1;
  TextSizeUnit m_textHeight{0, 0.0};
  double m_scale = 0.0;
  ItemEffects m_effects;
  // Editing state: neither saved nor cloned.
  LONG m_caret = 0;
  LONG m_selStart = 0;
  LONG m_selEnd = 0;
  std::optional<TextCharFormat> m_typingFormat;
  std::optional<std::array<BYTE, 16>> m_identity;
  LONG m_verticalAlignment = 0;
  LONG m_wrapMode = 0;
  LONG m_recordLayout = 0;
  LONG m_fitMode = 0;
  std::map<LONG, TextParaFormat> m_paragraphs;
  // The run word (opacity and attributes) of appended text, which the typing format lacks.
  uint16_t m_appendWord = 0;
  double m_spacing = 1.0;
  // Sorted by start; ranges never overlap.
  std::vector<Label> m_labels;
};

}  // namespace yvoImage
