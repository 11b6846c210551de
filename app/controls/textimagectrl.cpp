#include "controls/textimagectrl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "afx/afxexception.h"
#include "afx/caret.h"
#include "afx/clipboard.h"
#include "afx/clipboarddata.h"
#include "afx/keystate.h"
#include "afx/oledata.h"
#include "com/hglobal.h"
#include "controls/textimageclip.h"
#include "oleaut/oleauto.h"
#include "win32/codepage.h"

#ifndef VK_SELECT
#define VK_SELECT 0x29
#endif

using namespace yvoImage;

namespace {

void Check(HRESULT hr) {
  if (FAILED(hr)) AfxThrowOleException(hr);
}

// How far to shift [low, high] so that it shows inside [viewLow, viewHigh]; a span larger than
// the view is centred.
LONG ShiftIntoView(LONG low, LONG high, LONG viewLow, LONG viewHigh) {
  if (low < viewLow && high <= viewHigh) return viewLow - low;
  if (low < viewLow && high > viewHigh) return (low + high - viewLow - viewHigh) / 2;
  if (low >= viewLow && high > viewHigh) return viewHigh - high;
  return 0;
}

struct ClipboardGuard {
  bool open;
  explicit ClipboardGuard(HWND owner) : open(OpenClipboard(owner) != FALSE) {}
  ~ClipboardGuard() {
    if (open) CloseClipboard();
  }
};

struct Bstr {
  BSTR text = nullptr;
  ~Bstr() { SysFreeString(text); }
};

HGLOBAL BlockOf(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
  if (block && size) std::memcpy(block, bytes, size);
  return block;
}

bool KeyHeld(int key) { return GetKeyState(key) < 0; }

}  // namespace

// While the frame follows the caret and its text height is a fraction of the containing frame,
// the engine measures against the rectangle's pixel height instead. The item's change events for
// these two writes are the control's own and are not acted on.
class CYvoTextImageCtrl::FrameHeightScope {
 public:
  FrameHeightScope(CYvoTextImageCtrl& ctrl, LONG pixelHeight) : m_ctrl(ctrl) {
    if (!ctrl.m_frame || !ctrl.FramesFollowCaret()) return;
    TextSizeUnit measure{};
    if (FAILED(ctrl.m_frame->GetTextHeight(&measure)) || measure.units != 2) return;
    const TextSizeUnit pixels{0, pixelHeight * measure.value};
    ++m_ctrl.m_ownChanges;
    const HRESULT hr = ctrl.m_frame->SetTextHeight(&pixels);
    --m_ctrl.m_ownChanges;
    if (FAILED(hr)) return;
    m_frame = ctrl.m_frame;
    m_saved = measure;
  }
  ~FrameHeightScope() {
    if (!m_frame) return;
    ++m_ctrl.m_ownChanges;
    m_frame->SetTextHeight(&m_saved);
    --m_ctrl.m_ownChanges;
  }
  FrameHeightScope(const FrameHeightScope&) = delete;
  FrameHeightScope& operator=(const FrameHeightScope&) = delete;

 private:
  CYvoTextImageCtrl& m_ctrl;
  CComPtr<ITextItem> m_frame;
  TextSizeUnit m_saved{};
};

CYvoTextImageCtrl::CYvoTextImageCtrl() = default;

CYvoTextImageCtrl::~CYvoTextImageCtrl() {
  m_measure.reset();
  ReleaseText();
  // The item outlives the control: it must not call a sink that is gone.
  Unadvise();
}

void CYvoTextImageCtrl::Unadvise() {
  if (!m_image) return;
  CComQIPtr<IConnectionPointContainer> container(m_image.p);
  CComPtr<IConnectionPoint> point;
  if (container && SUCCEEDED(container->FindConnectionPoint(uuidof<IImageEvents>(), &point)))
    point->Unadvise(m_eventsCookie);
  m_eventsCookie = 0;
  m_image.Release();
}

UINT CYvoTextImageCtrl::ClipboardFormat() {
  static const UINT format = RegisterClipboardFormatW(u"vm_wyr_TextImage");
  return format;
}

ITextObject* CYvoTextImageCtrl::Text() {
  if (!m_text) AfxThrowOleException(E_POINTER);
  return m_text;
}

void CYvoTextImageCtrl::ReleaseText() {
  m_dispatch.Release();
  m_frame.Release();
  m_lines.Release();
  m_text.Release();
}

bool CYvoTextImageCtrl::FramesFollowCaret() {
  VARIANT_BOOL flag = VARIANT_FALSE;
  Check(m_frame->GetSizeMode(&flag));
  return !flag;
}

bool CYvoTextImageCtrl::MeasuringUsable() const { return m_measure && !m_layoutRect.IsRectEmpty(); }

// ---- attaching -----------------------------------------------------------------------------

void CYvoTextImageCtrl::SetTextItem(IUnknown* item) {
  if (m_text.IsEqualObject(item)) return;
  ReleaseText();
  if (!item) {
    SetImage(nullptr);
    return;
  }
  CComPtr<IImage> image;
  HRESULT hr = item->QueryInterface(IID_IDispatch, (void**)&m_dispatch);
  if (SUCCEEDED(hr)) hr = item->QueryInterface(uuidof<ITextObject>(), (void**)&m_text);
  if (SUCCEEDED(hr)) {
    item->QueryInterface(uuidof<ITextLines>(), (void**)&m_lines);
    item->QueryInterface(uuidof<ITextItem>(), (void**)&m_frame);
    hr = item->QueryInterface(uuidof<IImage>(), (void**)&image);
  }
  if (FAILED(hr)) {
    ReleaseText();
    SetImage(nullptr);
    AfxThrowOleException(hr);
  }
  SetImage(image);
  ResetCaret();
  ShowTextCaret();
  LONG c = 0, s = 0, e = 0;
  Check(m_text->GetCaret(&c));
  Check(m_text->GetSelStart(&s));
  Check(m_text->GetSelEnd(&e));
  if (c != s && c != e) {
    if (s == e) {
      Check(m_text->SetSelStart(c));
      Check(m_text->SetSelEnd(c));
    } else {
      SetCaretIndex(e);
    }
  }
}

void CYvoTextImageCtrl::SetImage(IUnknown* unknown) {
  CComQIPtr<IImage> image(unknown);
  if (m_image.IsEqualObject(image)) return;
  Unadvise();
  m_image = image;
  if (m_image) {
    CComQIPtr<IConnectionPointContainer> container(m_image.p);
    CComPtr<IConnectionPoint> point;
    if (container && SUCCEEDED(container->FindConnectionPoint(uuidof<IImageEvents>(), &point)))
      point->Advise(&m_xImageEventsSink, &m_eventsCookie);
  }
  Relayout(true);
  ResetCaret();
  ShowTextCaret();
}

int CYvoTextImageCtrl::GetCaret() {
  LONG value = 0;
  if (m_text) Check(m_text->GetCaret(&value));
  return value;
}

int CYvoTextImageCtrl::GetSelStart() {
  LONG value = 0;
  if (m_text) Check(m_text->GetSelStart(&value));
  return value;
}

int CYvoTextImageCtrl::GetSelEnd() {
  LONG value = 0;
  if (m_text) Check(m_text->GetSelEnd(&value));
  return value;
}

void CYvoTextImageCtrl::SetCaret(int index) {
  if (m_text) SetCaretIndex(index);
}

// ---- layout and painting -------------------------------------------------------------------

void CYvoTextImageCtrl::BuildPlacement(BYTE* placement, const RECT& rect) {
  std::memset(placement, 0, kPlacementSize);
  const double width = rect.right - rect.left, height = rect.bottom - rect.top;
  const double values[] = {rect.left + width / 2, rect.top + height / 2, width, height};
  std::memcpy(placement + 24, values, sizeof values);
  const double one = 1.0;
  std::memcpy(placement + 136, &one, 8);
  std::memcpy(placement + 144, &one, 8);
}

void CYvoTextImageCtrl::Relayout(bool invalidate) {
  if (invalidate && m_hWnd) Invalidate(TRUE);
  if (m_image) {
    if (!m_measure) {
      m_measure = std::make_unique<CDC>();
      m_measure->CreateIC(u"DISPLAY", nullptr, nullptr, nullptr);
    }
    CRect client(0, 0, 0, 0);
    if (m_hWnd) GetClientRect(&client);
    m_layoutRect = client;
    ComputePlacement(m_measure->GetSafeHdc(), m_layoutRect, m_placement);
  } else {
    std::memset(m_placement, 0, sizeof m_placement);
    m_layoutRect.SetRectEmpty();
    m_measure.reset();
  }
}

void CYvoTextImageCtrl::ComputePlacement(HDC dc, const CRect& rect, BYTE* placement) {
  BuildPlacement(placement, rect);
  if (!m_frame || !FramesFollowCaret()) return;
  LONG caret = 0;
  Check(Text()->GetCaret(&caret));
  if (!FramesFollowCaret()) return;
  if (!m_lines) AfxThrowOleException(E_POINTER);
  RECT character{};
  Check(m_lines->GetCharRect(dc, placement, placement + 16, m_renderMode, caret, &character));
  const LONG dx = ShiftIntoView(character.left, character.right, rect.left, rect.right);
  LONG line = 0;
  RECT lineRect{};
  Check(m_lines->GetCharLineRect(dc, placement, placement + 16, m_renderMode, caret, &line, &lineRect));
  const LONG dy = ShiftIntoView(lineRect.top, lineRect.bottom, rect.top, rect.bottom);
  if (!dx && !dy) return;
  CRect bounds;
  Check(m_frame->GetBounds(dc, placement, placement + 16, m_renderMode, &bounds));
  bounds.OffsetRect(dx, dy);
  BuildPlacement(placement, bounds);
}

void CYvoTextImageCtrl::Render(HDC dc, const BYTE* placement, const CRect& update) {
  BYTE record[kPlacementSize + 16 + 2] = {};
  std::memcpy(record, placement, kPlacementSize);
  const int32_t corners[] = {update.left, update.top, update.right, update.bottom};
  std::memcpy(record + kPlacementSize, corners, sizeof corners);
  BYTE parameters[8 + 48] = {};
  const int32_t one = 1;
  std::memcpy(parameters, &one, 4);
  std::memcpy(parameters + 8, placement + 16, 48);
  Check(m_image->Render(dc, record, record + 16, parameters, m_renderMode));
}

void CYvoTextImageCtrl::Paint() {
  CPaintDC dc(this);
  if (!m_image) return;
  try {
    CRect client;
    GetClientRect(&client);
    const CRect update(dc.m_ps.rcPaint);
    FrameHeightScope scope(*this, client.Height());
    if (MeasuringUsable() && dc.GetDeviceCaps(TECHNOLOGY) == DT_RASDISPLAY && client == m_layoutRect) {
      CDC memory;
      memory.CreateCompatibleDC(&dc);
      CBitmap bitmap;
      bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
      CBitmap* old = memory.SelectObject(&bitmap);
      memory.FillSolidRect(&update, m_background);
      BYTE placement[kPlacementSize];
      std::memcpy(placement, m_placement, kPlacementSize);
      Render(memory.GetSafeHdc(), placement, update);
      dc.BitBlt(client.left, client.top, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
      memory.SelectObject(old);
    } else {
      BYTE placement[kPlacementSize];
      ComputePlacement(dc.GetSafeHdc(), client, placement);
      dc.FillSolidRect(&update, m_background);
      Render(dc.GetSafeHdc(), placement, update);
    }
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}

// ---- caret ---------------------------------------------------------------------------------

void CYvoTextImageCtrl::ShowTextCaret() {
  if (!m_image || !m_text || !m_hWnd || CWnd::GetFocus() != this || m_caretState >= 2) return;
  LONG index = 0;
  Check(m_text->GetCaret(&index));
  CRect character(0, 0, 0, 0);
  if (MeasuringUsable()) {
    FrameHeightScope scope(*this, m_layoutRect.Height());
    Check(m_text->GetCharRect(m_measure->GetSafeHdc(), m_placement, m_placement + 16, m_renderMode, index,
                              &character));
  }
  if (character.left >= m_layoutRect.right) character.OffsetRect(-2, 0);
  CreateCaret(m_hWnd, nullptr, 0, character.Height());
  SetCaretPos(character.left, character.top);
  ShowCaret(m_hWnd);
  m_caretPos = index;
  m_caretHeight = character.Height();
  m_caretX = character.left;
  m_caretY = character.top;
  m_caretState = 2;
}

void CYvoTextImageCtrl::ResetCaret() {
  if (m_caretState == 2) DestroyCaret();
  m_caretState = 0;
  m_caretHeight = m_caretX = m_caretY = 0;
}

void CYvoTextImageCtrl::SetCaretIndex(int index) {
  ITextObject* text = Text();
  const int before = m_caretState;
  LONG cached = m_caretPos;
  if (before == 0) Check(text->GetCaret(&cached));
  m_caretState = 0;
  if (index == cached) {
    // Nothing moves: the shown caret stays as it is.
    m_caretState = before == 0 ? 1 : before;
    m_caretPos = cached;
    return;
  }
  if (index == cached + 1) {
    // Typing goes on in the format of the character just passed.
    TextCharFormat format;
    format.mask = (uint32_t)-65;
    Check(text->GetCharFormat(cached, 1, &format));
    Check(text->SetCaret(index));
    m_caretPos = index;
    m_caretState = 1;
    Check(text->SetTypingFormat(&format));
  } else {
    Check(text->SetCaret(index));
    m_caretPos = index;
    m_caretState = 1;
  }
  if (m_frame && FramesFollowCaret()) Relayout(true);
  if (before == 2) ShowTextCaret();
}

// ---- moving --------------------------------------------------------------------------------

void CYvoTextImageCtrl::MoveTo(int index, bool extend) {
  ITextObject* text = Text();
  LONG length = 0, c = 0, s = 0, e = 0;
  Check(text->GetLength(&length));
  Check(text->GetCaret(&c));
  Check(text->GetSelStart(&s));
  Check(text->GetSelEnd(&e));
  const LONG t = (LONG)std::min((ULONG)index, (ULONG)(length - 1));
  LONG newStart = s, newEnd = e;
  bool changed = false;
  auto setStart = [&](LONG value) {
    Check(text->SetSelStart(value));
    newStart = value;
    changed = true;
  };
  auto setEnd = [&](LONG value) {
    Check(text->SetSelEnd(value));
    newEnd = value;
    changed = true;
  };
  auto report = [&] {
    if (!changed) return;
    emit selChanged(t, newStart, newEnd);
    const bool selectionChanged = newStart != s || newEnd != e;
    if (selectionChanged && (s != e || newStart != newEnd) && m_hWnd) Invalidate(TRUE);
  };
  try {
    if (t != c) {
      if (!extend) {
        if (s != t) setStart(t);
        if (e != t) setEnd(t);
      } else if (c == e) {
        setEnd(t);
      } else if (c == s) {
        setStart(t);
      } else {
        setStart(c);
        if (e != t) setEnd(t);
      }
      changed = true;
      SetCaretIndex(t);
    } else if (!extend) {
      if (s != t) setStart(t);
      if (e != t) setEnd(t);
    }
  } catch (...) {
    report();
    throw;
  }
  report();
}

void CYvoTextImageCtrl::MoveBy(int delta, bool extend) {
  ITextObject* text = Text();
  LONG length = 0, c = 0;
  Check(text->GetLength(&length));
  Check(text->GetCaret(&c));
  if (delta >= 0)
    MoveTo(c + std::min<LONG>(delta, length - c - 1), extend);
  else
    MoveTo(c - std::min<LONG>(c, -(LONG)delta), extend);
}

void CYvoTextImageCtrl::MoveToPoint(CPoint point, bool extend) {
  ITextObject* text = Text();
  LONG index = 0;
  Check(text->GetCaret(&index));
  if (MeasuringUsable()) {
    FrameHeightScope scope(*this, m_layoutRect.Height());
    RECT character{};
    Check(text->HitTest(m_measure->GetSafeHdc(), m_placement, m_placement + 16, m_renderMode, point, &index,
                        &character));
    const LONG width = character.right - character.left;
    if (width > 0 && point.x > character.left + width / 2) ++index;
  }
  MoveTo(index, extend);
}

// ---- editing -------------------------------------------------------------------------------

void CYvoTextImageCtrl::InsertChar(UINT codePage, WCHAR ch) {
  ITextObject* text = Text();
  LONG s = 0, e = 0;
  Check(text->GetSelStart(&s));
  Check(text->GetSelEnd(&e));
  if (s != e) Check(text->DeleteRange(std::min(s, e), std::abs(e - s)));
  TextCharFormat format;
  format.mask = kCharCodePage;
  format.codePage = (uint16_t)codePage;
  Check(text->SetTypingFormat(&format));
  ResetCaret();
  Check(text->InsertText(&ch, 1));
  LONG c = 0;
  Check(text->GetCaret(&c));
  Check(text->SetSelStart(c));
  Check(text->SetSelEnd(c));
  emit selChanged(c, c, c);
}

void CYvoTextImageCtrl::Backspace() {
  ITextObject* text = Text();
  ResetCaret();
  LONG s = 0, e = 0;
  Check(text->GetSelStart(&s));
  Check(text->GetSelEnd(&e));
  if (s == e) {
    if (e > 0) Check(text->DeleteRange(e - 1, 1));
  } else {
    Check(text->DeleteRange(std::min(s, e), std::abs(e - s)));
  }
  LONG start = 0, c = 0;
  Check(text->GetSelStart(&start));
  Check(text->GetCaret(&c));
  if (start != c) SetCaretIndex(start);
  emit selChanged(start, start, start);
}

void CYvoTextImageCtrl::Clear() {
  ITextObject* text = Text();
  ResetCaret();
  LONG s = 0, e = 0;
  Check(text->GetSelStart(&s));
  Check(text->GetSelEnd(&e));
  if (s != e)
    Check(text->DeleteRange(std::min(s, e), std::abs(e - s)));
  else
    Check(text->DeleteRange(s, 1));
  LONG c = 0;
  Check(text->GetCaret(&c));
  emit selChanged(c, c, c);
}

void CYvoTextImageCtrl::Copy() {
  ITextObject* text = Text();
  LONG s = 0, e = 0;
  Check(text->GetSelStart(&s));
  Check(text->GetSelEnd(&e));
  if (s >= e) return;
  CComQIPtr<ITextItem> frame(text);
  if (!frame) return;
  ClipboardGuard clipboard(m_hWnd);
  if (!clipboard.open) return;
  EmptyClipboard();

  TextImageClip clip;
  Bstr selected;
  Check(text->GetText(s, e - s, &selected.text));
  clip.text.assign((const char16_t*)selected.text, SysStringLen(selected.text));
  const LONG n = (LONG)clip.text.size();

  std::map<uint32_t, TextCharFormat> runs;
  CComPtr<IEnumTextRuns> enumerator;
  Check(frame->EnumRuns(s, e - s, -1, &enumerator));
  TextRun run{};
  ULONG fetched = 0;
  while (enumerator && enumerator->Next(1, &run, &fetched) == S_OK && fetched == 1) {
    // A run that began before the selection counts from its start.
    const LONG at = std::max(run.start, s);
    if (at - s >= n) continue;
    TextCharFormat format;
    format.mask = (uint32_t)-1;
    Check(text->GetCharFormat(at, 1, &format));
    runs[(uint32_t)(at - s)] = format;
  }
  clip.runs.assign(runs.begin(), runs.end());

  if (CComQIPtr<ITextParagraphs> paragraphs(text); paragraphs) {
    for (LONG i = 0; i < n; ++i) {
      if (i != 0 && clip.text[(size_t)i] != 13) continue;
      TextParaFormat format;
      format.mask = (uint32_t)-1;
      Check(paragraphs->GetParaFormat(s + i, 1, &format));
      clip.paragraphs.emplace_back((uint32_t)i, format);
    }
  }

  const std::vector<uint8_t> block = EncodeTextImageClip(clip);
  if (HGLOBAL memory = BlockOf(block.data(), block.size());
      memory && !SetClipboardData(ClipboardFormat(), memory))
    GlobalFree(memory);
  std::u16string plain = clip.text;
  plain.push_back(0);
  if (HGLOBAL memory = BlockOf(plain.data(), plain.size() * 2);
      memory && !SetClipboardData(CF_UNICODETEXT, memory))
    GlobalFree(memory);
}

void CYvoTextImageCtrl::Paste() {
  ITextObject* text = Text();
  TextImageClip clip;
  {
    ClipboardGuard clipboard(m_hWnd);
    if (!clipboard.open) return;
    bool decoded = false;
    if (HANDLE memory = GetClipboardData(ClipboardFormat())) {
      if (const auto* bytes = (const uint8_t*)GlobalLock(memory)) {
        decoded = DecodeTextImageClip(bytes, GlobalSize(memory), clip);
        GlobalUnlock(memory);
      }
    }
    if (!decoded) {
      clip = TextImageClip{};
      if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = (const char16_t*)GlobalLock(memory)) {
          const size_t count = GlobalSize(memory) / 2;
          clip.text.assign(units, std::find(units, units + count, u'\0'));
          GlobalUnlock(memory);
        }
      }
    }
  }
  if (clip.text.empty()) return;
  CComQIPtr<ITextItem> frame(text);
  if (!frame) return;

  LONG s = 0, e = 0;
  Check(text->GetSelStart(&s));
  Check(text->GetSelEnd(&e));
  const LONG p = std::min(s, e);
  if (s != e) Check(text->DeleteRange(p, std::abs(e - s)));
  ResetCaret();
  LONG c = 0;
  Check(text->GetCaret(&c));
  if (c != p) Check(text->SetCaret(p));
  const LONG n = (LONG)clip.text.size();
  Check(text->InsertText((const WCHAR*)clip.text.data(), n));
  for (size_t k = 0; k < clip.runs.size(); ++k) {
    const LONG from = p + (LONG)clip.runs[k].first;
    const LONG to = p + (k + 1 < clip.runs.size() ? (LONG)clip.runs[k + 1].first : n);
    Check(text->SetCharFormat(from, to - from, &clip.runs[k].second));
  }
  if (CComQIPtr<ITextParagraphs> paragraphs(text); paragraphs) {
    for (size_t k = 0; k < clip.paragraphs.size(); ++k) {
      const LONG offset = (LONG)clip.paragraphs[k].first;
      if (offset <= 0 && p != 0) continue;
      const LONG from = p + offset;
      const LONG to = p + (k + 1 < clip.paragraphs.size() ? (LONG)clip.paragraphs[k + 1].first : n);
      Check(paragraphs->SetParaFormat(from, to - from, &clip.paragraphs[k].second));
    }
  }
  Check(text->GetCaret(&c));
  Check(text->SetSelStart(c));
  Check(text->SetSelEnd(c));
  emit selChanged(c, c, c);
}

// ---- input ---------------------------------------------------------------------------------

void CYvoTextImageCtrl::KeyDown(UINT key) {
  const bool extend = KeyHeld(VK_SHIFT) || KeyHeld(VK_SELECT);
  const bool control = KeyHeld(VK_CONTROL);
  switch (key) {
    case VK_BACK:
      Backspace();
      Default();
      return;
    case VK_END:
      if (control) {
        MoveTo(0x7FFFFFFF, extend);
      } else {
        CRect client;
        GetClientRect(&client);
        MoveToPoint(CPoint(client.right - 1, m_caretY), extend);
      }
      return;
    case VK_HOME:
      if (control)
        MoveTo(0, extend);
      else
        MoveToPoint(CPoint(0, m_caretY), extend);
      return;
    case VK_LEFT:
      MoveBy(-1, extend);
      return;
    case VK_RIGHT:
      MoveBy(1, extend);
      return;
    case VK_UP:
    case VK_DOWN: {
      ITextObject* text = Text();
      if (!MeasuringUsable()) return;
      LONG caret = 0, line = 0, lineHeight = 0;
      RECT lineRect{};
      Check(text->GetCaret(&caret));
      FrameHeightScope scope(*this, m_layoutRect.Height());
      const HDC dc = m_measure->GetSafeHdc();
      if (m_lines)
        Check(m_lines->GetCharLineRect(dc, m_placement, m_placement + 16, m_renderMode, caret, &line,
                                       &lineRect));
      else
        Check(text->GetCharLine(dc, m_placement, m_placement + 16, m_renderMode, caret, &line, &lineHeight));
      if (key == VK_UP) {
        if (line <= 1) return;
        if (m_lines)
          MoveToPoint(CPoint(m_caretX, lineRect.top - 1), extend);
        else
          MoveToPoint(CPoint(m_caretX, m_caretY + m_caretHeight - lineHeight - 1), extend);
      } else {
        LONG lines = 0;
        Check(text->GetLineCount(dc, m_placement, m_placement + 16, m_renderMode, &lines));
        if (line >= lines) return;
        if (m_lines)
          MoveToPoint(CPoint(m_caretX, lineRect.bottom + 1), extend);
        else
          MoveToPoint(CPoint(m_caretX, m_caretY + lineHeight), extend);
      }
      return;
    }
    case VK_DELETE:
      Clear();
      return;
    default:
      Default();
      return;
  }
}

void CYvoTextImageCtrl::Char(UINT ch) {
  switch (ch) {
    case 1:
      MoveTo(0, false);
      {
        LONG length = 0;
        Check(Text()->GetLength(&length));
        MoveTo(length, true);
      }
      return;
    case 3:
      Copy();
      return;
    case 22:
      Paste();
      return;
    case 24:
      Copy();
      Clear();
      return;
    default:
      break;
  }
  if ((ch == 13 && !m_singleLine) || ch >= 32) {
    // The keyboard layout's code page is the system's here.
    InsertChar(GetACP(), (WCHAR)ch);
  }
}

LRESULT CYvoTextImageCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN:
      KeyDown((UINT)wParam);
      return 0;
    case WM_CHAR:
      Char((UINT)wParam);
      return 0;
    case WM_GETDLGCODE: {
      const auto* msg = (const MSG*)lParam;
      // Single-line, Enter is left to the dialog, which presses its default button.
      if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && !m_singleLine)
        return DLGC_WANTALLKEYS;
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    }
    case WM_LBUTTONDOWN: {
      SetFocus();
      if (CWnd::GetFocus() == this)
        MoveToPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), (wParam & MK_SHIFT) != 0);
      return 0;
    }
    case WM_MOUSEMOVE:
      if ((wParam & MK_LBUTTON) && CWnd::GetFocus() == this)
        MoveToPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), true);
      return 0;
    case WM_RBUTTONDOWN:
      return 0;
    case WM_SETCURSOR:
      ::SetCursor(LoadCursor(nullptr, IDC_IBEAM));
      return TRUE;
    case WM_SETFOCUS: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      ShowTextCaret();
      return result;
    }
    case WM_KILLFOCUS: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      ResetCaret();
      return result;
    }
    case WM_SIZE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      Relayout(true);
      ResetCaret();
      ShowTextCaret();
      return result;
    }
    case WM_DESTROY:
      ResetCaret();
      SetImage(nullptr);
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ---- engine events -------------------------------------------------------------------------

STDMETHODIMP CYvoTextImageCtrl::XImageEventsSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == uuidof<IImageEvents>()) {
    *object = static_cast<IImageEvents*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The sink lives as long as its control, which counts its references.
STDMETHODIMP_(ULONG) CYvoTextImageCtrl::XImageEventsSink::AddRef() { return ++m_owner->m_refs; }
STDMETHODIMP_(ULONG) CYvoTextImageCtrl::XImageEventsSink::Release() { return --m_owner->m_refs; }

STDMETHODIMP CYvoTextImageCtrl::XImageEventsSink::OnChanged(LONG) {
  CYvoTextImageCtrl* ctrl = m_owner;
  if (ctrl->m_ownChanges) return S_OK;
  try {
    ctrl->Relayout(true);
    ctrl->ResetCaret();
    ctrl->ShowTextCaret();
  } catch (CException* e) {
    const HRESULT hr = COleException::Process(e);
    e->Delete();
    return hr;
  }
  return S_OK;
}
