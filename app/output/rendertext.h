// Template texts filled from an info source: "@" fields, "^" style fields, "[...]" lists over
// the records of a multiple source and "{...|...|...}" conditions, written back into the text
// object with the template's paragraph and character formats.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "com/comptr.h"
#include "imaging/textcontent.h"
#include "win32/cstring.h"

class CInfoSource;

// A text object's template as captured before it is emptied.
struct RenderTextState {
  LONG length = 0;  // the closing character included
  std::shared_ptr<const std::u16string> text;
  std::map<LONG, yvoImage::TextParaFormat> paragraphs;
  std::map<LONG, yvoImage::TextRunFormat> characters;

  char16_t At(LONG position) const;
};

struct RenderFieldToken {
  LONG start = 0;
  LONG end = 0;
  CString qualifier;
  CString name;
  bool optional = false;
  bool quoted = false;
};

struct RenderListSpan {
  LONG start = 0;
  LONG end = 0;
  LONG bodyStart = 0;
  LONG bodyEnd = 0;
  LONG separatorStart = -1;
  LONG separatorEnd = -1;
};

struct RenderConditionSpan {
  LONG start = 0;
  LONG end = 0;
  CString condition;
  LONG thenStart = -1;
  LONG thenEnd = -1;
  LONG elseStart = -1;
  LONG elseEnd = -1;
};

struct RenderStyle {
  bool any = false;
  bool colorSet = false;
  COLORREF color = 0;
  bool opacitySet = false;
  BYTE opacity = 255;
  bool faceSet = false;
  CString face;
  // +1 switches on, -1 off, 0 leaves.
  int bold = 0;
  int italic = 0;
  int underline = 0;
  int strikeout = 0;
};

// The code page written into inserted field values: the ANSI code page.
inline constexpr uint16_t kRenderFieldCodePage = 1252;

void RenderFillText(IUnknown* object, CInfoSource& source);
RenderTextState RenderCaptureText(yvoImage::ITextContent* text);
void RenderRefillText(RenderTextState& state, yvoImage::ITextContent* text, CInfoSource& source);
void RenderExpandText(RenderTextState& state, yvoImage::ITextContent* text, CInfoSource& source, LONG from,
                      LONG to, bool lists);

// terminator 0: none.
RenderFieldToken RenderScanField(const RenderTextState& state, LONG position, LONG end, char16_t terminator);
RenderListSpan RenderScanList(const RenderTextState& state, LONG position, LONG end);
RenderConditionSpan RenderScanCondition(const RenderTextState& state, LONG position, LONG end, bool lists);

void RenderCopyTextRun(const RenderTextState& state, yvoImage::ITextContent* text, LONG from, LONG to);
void RenderInsertFieldText(const RenderTextState& state, yvoImage::ITextContent* text, LONG position,
                           const CString& value);
void RenderApplyStyleField(RenderTextState& state, yvoImage::ITextContent* text, LONG position,
                           const VARIANT& value);
void RenderMarkBranchEnd(yvoImage::ITextContent* text, LONG position);

RenderStyle RenderParseStyle(const CString& text);
