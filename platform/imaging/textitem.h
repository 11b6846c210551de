// The engine's text items: the text interface (characters, caret, selection, character formats,
// lines), its line and frame extensions, paragraph formats, the enumeration of format runs and
// the caption-fitting interface. Slots are numbered from 0 with IUnknown's three; callers such as
// the text editing control reach the operations by these numbers. An operation the engine does
// not carry out yet answers E_NOTIMPL.
//
// Layout, hit-test and line operations take the 184-byte placement record twice: a pointer to
// the record and a pointer to its byte 16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/combase.h"
#include "oleaut/oleauto.h"
#include "win32/types.h"

namespace yvoImage {

// {32-bit 96, then the font description of a Windows LOGFONTW}: the text object's base font.
struct TextFontRecord {
  int32_t size = 96;
  LONG height = 0;
  LONG width = 0;
  LONG escapement = 0;
  LONG orientation = 0;
  LONG weight = 0;
  BYTE italic = 0;
  BYTE underline = 0;
  BYTE strikeOut = 0;
  BYTE charSet = 0;
  BYTE outPrecision = 0;
  BYTE clipPrecision = 0;
  BYTE quality = 0;
  BYTE pitchAndFamily = 0;
  char16_t faceName[32] = {};
};
static_assert(sizeof(TextFontRecord) == 96, "text font records are 96 bytes");

// The 96-byte character format of a run, also its metrics record. The mask names the members
// a reader wants filled or a writer wants applied; -1 is every member.
enum TextCharFormatMask : uint32_t {
  kCharHeight = 0x0001,
  kCharWeight = 0x0002,
  kCharEffects = 0x0004,
  kCharColor = 0x0008,
  kCharCodePage = 0x0040,
  kCharFace = 0x0100,
};
enum TextCharEffects : uint32_t {
  kCharItalic = 0x01,
  kCharUnderline = 0x02,
  kCharStrikeOut = 0x04,
};
#pragma pack(push, 4)
struct TextCharFormat {
  uint32_t size = 96;
  uint32_t mask = 0;
  double height = 0;  // in the text's units: the base font's height units
  int32_t weight = 0;
  uint32_t effects = 0;
  uint16_t codePage = 0;
  uint16_t reserved = 0;  // the rich content's run word: 255 - opacity, attribute bit 0 at bit 8
  COLORREF color = 0;
  char16_t faceName[32] = {};
};
#pragma pack(pop)
static_assert(sizeof(TextCharFormat) == 96, "character formats are 96 bytes");
static_assert(offsetof(TextCharFormat, height) == 8, "a run's height is the double at byte 8");
static_assert(offsetof(TextCharFormat, codePage) == 24, "the code page is the 16-bit value at byte 24");
static_assert(offsetof(TextCharFormat, faceName) == 32, "the face name starts at byte 32");

// The 16-byte paragraph format.
enum TextParaFormatMask : uint32_t {
  kParaAlignment = 0x0001,
  kParaLineSpacing = 0x0002,
};
struct TextParaFormat {
  uint32_t size = 16;
  uint32_t mask = 0;
  int32_t alignment = 0;    // 0 left, 1 centre, 2 right, 3 justified
  int32_t lineSpacing = 0;  // percent of the line height; 0 is single
};
static_assert(sizeof(TextParaFormat) == 16, "paragraph formats are 16 bytes");

// A length in a frame unit (the FrameUnits codes), such as a text height.
struct TextSizeUnit {
  LONG units;
  double value;
};

// A run of one character format.
struct TextRun {
  LONG start;
  LONG length;
};

struct IEnumTextRuns : public IUnknown {
  // S_OK while runs are delivered; fetched may be null.
  STDMETHOD(Next)(ULONG count, TextRun* runs, ULONG* fetched) PURE;  // 3

 protected:
  ~IEnumTextRuns() = default;
};
VELMORA_INTERFACE_IID(IEnumTextRuns, "F5535FEE-9C56-45C7-AC41-A913A6AB4DA5");

// Label names, one at a time; the caller frees each with CoTaskMemFree.
struct IEnumTextNames : public IUnknown {
  STDMETHOD(Next)(ULONG count, LPOLESTR* names, ULONG* fetched) PURE;  // 3

 protected:
  ~IEnumTextNames() = default;
};
VELMORA_INTERFACE_IID(IEnumTextNames, "369B7633-027D-44F5-BB9C-C074C57C7E63");

// The text interface. The length counts the character positions, the last of which (the
// closing paragraph mark) the caret cannot pass.
struct ITextObject : public IUnknown {
  STDMETHOD(GetLength)(LONG* length) PURE;                        // 3
  STDMETHOD(GetCaret)(LONG* index) PURE;                          // 4
  STDMETHOD(SetCaret)(LONG index) PURE;                           // 5
  STDMETHOD(GetSelStart)(LONG* index) PURE;                       // 6
  STDMETHOD(SetSelStart)(LONG index) PURE;                        // 7
  STDMETHOD(GetSelEnd)(LONG* index) PURE;                         // 8
  STDMETHOD(SetSelEnd)(LONG index) PURE;                          // 9
  STDMETHOD(SetFont)(const TextFontRecord* font) PURE;            // 10
  STDMETHOD(GetFont)(TextFontRecord* font) PURE;                  // 11
  STDMETHOD(SetText)(BSTR text, LONG length) PURE;                // 12: replaces text and formats
  STDMETHOD(SetTypingFormat)(const TextCharFormat* format) PURE;  // 13
  STDMETHOD(InsertText)(const WCHAR* text, LONG count) PURE;      // 14: at the caret
  STDMETHOD(DeleteRange)(LONG start, LONG count) PURE;            // 15
  STDMETHOD(GetText)(LONG start, LONG count, BSTR* text) PURE;    // 16: count -1 runs to the end
  STDMETHOD(GetText)(BSTR* text) PURE;                            // 17: the whole text
  STDMETHOD(Reserved18)() PURE;
  // The format of the range's first character; the record's size must be 96.
  STDMETHOD(GetCharFormat)(LONG start, LONG count, TextCharFormat* format) PURE;        // 19
  STDMETHOD(SetCharFormat)(LONG start, LONG count, const TextCharFormat* format) PURE;  // 20
  STDMETHOD(GetLineCount)
  (HDC dc, const void* placement, const void* placementTail, LONG mode, LONG* count) PURE;  // 21
  STDMETHOD(Reserved22)() PURE;
  STDMETHOD(GetCharLine)
  (HDC dc, const void* placement, const void* placementTail, LONG mode, LONG index, LONG* line,
   LONG* lineHeight) PURE;  // 23
  STDMETHOD(GetCharRect)
  (HDC dc, const void* placement, const void* placementTail, LONG mode, LONG index, RECT* rect) PURE;  // 24
  STDMETHOD(HitTest)
  (HDC dc, const void* placement, const void* placementTail, LONG mode, POINT point, LONG* index,
   RECT* charRect) PURE;  // 25
  STDMETHOD(Reserved26)() PURE;

 protected:
  ~ITextObject() = default;
};
VELMORA_INTERFACE_IID(ITextObject, "305D0C9F-B6B2-11D0-B5D8-A0332E90214F");

// The extended text interface: line information with the line's rectangle.
struct ITextLines : public ITextObject {
  STDMETHOD(GetCharLineRect)
  (HDC dc, const void* placement, const void* placementTail, LONG mode, LONG index, LONG* line,
   RECT* lineRect) PURE;  // 27

 protected:
  ~ITextLines() = default;
};
VELMORA_INTERFACE_IID(ITextLines, "305D0CA0-B6B2-11D0-B5D8-A0332E90214F");

// A text element of a design as its frame sees it: the sizing of the text and its format runs.
// Size mode 1 sizes the text automatically from its runs' heights; mode 0 gives it the explicit
// text height, which a Relative length sets as a fraction of the frame's height.
struct ITextItem : public ITextLines {
  STDMETHOD(GetSizeMode)(VARIANT_BOOL* automatic) PURE;        // 28
  STDMETHOD(SetSizeMode)(LONG mode) PURE;                      // 29
  STDMETHOD(GetTextHeight)(TextSizeUnit* height) PURE;         // 30
  STDMETHOD(SetTextHeight)(const TextSizeUnit* height) PURE;   // 31
  STDMETHOD(GetScale)(double* scale) PURE;                     // 32
  STDMETHOD(SetScale)(double scale) PURE;                      // 33
  STDMETHOD(GetBounds)
  (HDC dc, const void* placement, const void* placementTail, LONG mode, RECT* bounds) PURE;  // 34
  STDMETHOD(EnumRuns)(LONG start, LONG count, LONG flags, IEnumTextRuns** runs) PURE;        // 35
  // The spacing factor (1.0 unless set) and the labels: named ranges of characters, which follow
  // the characters as text is inserted and removed. Objects without them answer E_NOTIMPL.
  STDMETHOD(GetSpacing)(double* factor) { return factor ? E_NOTIMPL : E_POINTER; }  // 36
  STDMETHOD(SetSpacing)(double) { return E_NOTIMPL; }                               // 37
  // The names of the labels that meet the range, in order of their names.
  STDMETHOD(EnumLabelNames)(LONG, LONG, IEnumTextNames** names) {  // 38
    return names ? E_NOTIMPL : E_POINTER;
  }
  // The ranges of one label that meet the range, in text order, as {start, length}.
  STDMETHOD(EnumLabelRanges)(LONG, LONG, BSTR, IEnumTextRuns** ranges) {  // 39
    return ranges ? E_NOTIMPL : E_POINTER;
  }
  // The range takes the label; an empty name takes every label off it.
  STDMETHOD(SetLabel)(LONG, LONG, BSTR) { return E_NOTIMPL; }  // 40

  // Design code's name for the character format of a run's first character: its metrics.
  HRESULT GetRunMetrics(LONG position, LONG count, TextCharFormat* record) {
    return GetCharFormat(position, count, record);
  }

 protected:
  ~ITextItem() = default;
};
VELMORA_INTERFACE_IID(ITextItem, "305D0CA1-B6B2-11D0-B5D8-A0332E90214F");

// Paragraph formats by character range.
struct ITextParagraphs : public IUnknown {
  STDMETHOD(GetParaFormat)(LONG position, LONG count, TextParaFormat* format) PURE;        // 3
  STDMETHOD(SetParaFormat)(LONG position, LONG count, const TextParaFormat* format) PURE;  // 4

 protected:
  ~ITextParagraphs() = default;
};
VELMORA_INTERFACE_IID(ITextParagraphs, "369B7631-027D-44F5-BB9C-C074C57C7E63");

// Captions that fit their text to the frame they are placed in.
struct IImageTextFit : public IUnknown {
  // The text height at which the current text fits the device rectangle, in its units.
  STDMETHOD(MeasureFit)(HDC dc, const RECT* device, const void* frame, LONG flags, double* height) PURE;  // 3
  STDMETHOD(SetTextHeight)(const TextSizeUnit* height) PURE;                                              // 4
  STDMETHOD(SetSizeMode)(LONG mode) PURE;                                                                 // 5
  STDMETHOD(SetScale)(double scale) PURE;                                                                 // 6
  // How the drawn text meets its frame: 0 as sized, 1 shrunk until it fits, 2 the largest size
  // that fits.
  STDMETHOD(GetFitMode)(LONG* mode) PURE;  // 7
  STDMETHOD(SetFitMode)(LONG mode) PURE;   // 8

 protected:
  ~IImageTextFit() = default;
};
// Callers reach this interface only through the engine's objects and never store its
// identifier, so the engine picks it.
VELMORA_INTERFACE_IID(IImageTextFit, "ACC48E3A-9CBE-4A2D-B877-FECEC4E5CE0C");

}  // namespace yvoImage
