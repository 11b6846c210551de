// The text object's rich content: characters with their run records, as fillers read a
// template text and write the filled one back. Its records carry what a run shows (effects,
// colour, opacity, face, size) under mask bits of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/textitem.h"

namespace yvoImage {

enum TextRunMask : uint32_t {
  kRunBold = 0x0002,
  kRunItalic = 0x0004,
  kRunUnderline = 0x0008,
  kRunStrikeOut = 0x0010,
  kRunColor = 0x0020,
  kRunCodePage = 0x0040,
  kRunHeight = 0x0080,
  kRunFace = 0x0100,
  kRunAttributes = 0x0200,
  kRunOpacity = 0x0400,
};
enum TextRunEffects : uint32_t {
  kRunEffectBold = 0x01,
  kRunEffectItalic = 0x02,
  kRunEffectUnderline = 0x04,
  kRunEffectStrikeOut = 0x08,
};
// Bit 0 of the attribute word marks the last character of a list body or condition branch.
inline constexpr uint16_t kRunBranchEnd = 0x0001;

// 96 bytes; the reader sets the size before every query. Fields the mask leaves out are zero
// in every record the engine hands out, so records can be digested as they are.
struct TextRunFormat {
  uint32_t size = 96;
  uint32_t mask = 0;
  uint32_t effects = 0;
  COLORREF color = 0;
  uint16_t codePage = 0;
  uint16_t attributes = 0;
  uint16_t opacity = 0;
  uint16_t reserved = 0;
  double height = 0;  // the run's size in points
  char16_t faceName[32] = {};
};
static_assert(sizeof(TextRunFormat) == 96, "run records are 96 bytes");
static_assert(offsetof(TextRunFormat, faceName) == 32, "the face name starts at byte 32");

struct ITextContent : public IUnknown {
  STDMETHOD(GetLength)(LONG* length) PURE;                                             // 3
  STDMETHOD(GetText)(LONG start, LONG count, BSTR* text) PURE;                         // 4
  STDMETHOD(EnumRuns)(LONG start, LONG count, LONG flags, IEnumTextRuns** runs) PURE;  // 5
  STDMETHOD(GetRunFormat)(LONG start, LONG count, TextRunFormat* format) PURE;         // 6
  STDMETHOD(SetRunFormat)(LONG start, LONG count, const TextRunFormat* format) PURE;   // 7
  STDMETHOD(DeleteRange)(LONG start, LONG count) PURE;                                 // 8
  STDMETHOD(SetCaret)(LONG index) PURE;                                                // 9
  // The format the next appended characters take (whole: its mask says nothing here).
  STDMETHOD(SetAppendFormat)(const TextRunFormat* format) PURE;  // 10
  STDMETHOD(AppendText)(const WCHAR* text, LONG count) PURE;     // 11: at the caret
  // The format typed or appended characters take, under the mask the caller sets.
  STDMETHOD(GetAppendFormat)(TextRunFormat* format) { return format ? E_NOTIMPL : E_POINTER; }  // 12

 protected:
  ~ITextContent() = default;
};
VELMORA_INTERFACE_IID(ITextContent, "369B7630-027D-44F5-BB9C-C074C57C7E63");

// The labels of a rich content: named character ranges.
struct ITextLabelIndex : public IUnknown {
  STDMETHOD(EnumLabelNames)(LONG start, LONG count, IEnumTextNames** names) PURE;              // 3
  STDMETHOD(EnumLabelRanges)(LONG start, LONG count, BSTR name, IEnumTextRuns** ranges) PURE;  // 4
  // The range takes the label; an empty name takes every label off it.
  STDMETHOD(SetLabel)(LONG start, LONG count, BSTR name) PURE;  // 5

 protected:
  ~ITextLabelIndex() = default;
};
VELMORA_INTERFACE_IID(ITextLabelIndex, "369B7632-027D-44F5-BB9C-C074C57C7E63");

struct ITextLayout : public IUnknown {
  STDMETHOD(GetVerticalAlignment)(LONG* alignment) PURE;  // 3: 0 top, 1 middle, 2 bottom
  STDMETHOD(SetVerticalAlignment)(LONG alignment) PURE;   // 4
  STDMETHOD(GetWrapMode)(LONG* mode) PURE;                // 5
  STDMETHOD(SetWrapMode)(LONG mode) PURE;                 // 6
  // 1 when the text was filled from a source of several records.
  STDMETHOD(SetRecordLayout)(LONG option) PURE;   // 7
  STDMETHOD(GetRecordLayout)(LONG* option) PURE;  // 8

 protected:
  ~ITextLayout() = default;
};
VELMORA_INTERFACE_IID(ITextLayout, "AAEEDBF6-AE0A-4081-9AE3-A5F8380AF3D7");

}  // namespace yvoImage
