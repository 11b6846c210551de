/*
 * Runs a modal text editor whose tool bar holds the font, size, colour and opacity controls. It
 * works directly on an engine text object: each command changes that object at once, and
 * UpdateFromSelection then brings the bar into line with the selection. Curved text is edited
 * through a temporary flat copy, which is made when the object is set and carried back in OnOK.
 * SetTextObject or SetCurvedTextObject must therefore come before the dialog is run, and the flags
 * they store decide which controls LayoutControls keeps. Handlers for commands, notifications and
 * selection changes run inside Guard, so a failing engine call becomes an error box.
 */
#include "editor/designedittextdlg.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "afx/afxexception.h"
#include "afx/fontenum.h"
#include "afx/framecontrol.h"
#include "afx/resexception.h"
#include "afx/syscolor.h"
#include "com/comdef.h"
#include "core/errorreport.h"
#include "core/stringutils.h"
#include "win32/resources.h"

using namespace yvoImage;

namespace {

constexpr DWORD kTextDlgChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTextDlgEdit = kTextDlgChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// Posted to itself: an emptied text starts again at size 1.0; the focus goes back to the text.
constexpr UINT kTextDlgResetSize = WM_APP + 0x188;
constexpr UINT kTextDlgFocusText = WM_APP + 0x189;
constexpr COLORREF kTextDlgGround = RGB(189, 203, 189);
// The record members the dialog shows: size, bold, italic, underline, strike-out, colour, face and
// opacity.
constexpr uint32_t kTextDlgShown =
    kRunHeight | kRunBold | kRunItalic | kRunUnderline | kRunStrikeOut | kRunColor | kRunFace | kRunOpacity;

// Only the text area and the two buttons keep positions derived from this template. The font,
// size, kerning, colour and opacity controls are moved into the tool bar by LayoutControls, so
// their overlapping coordinates here never matter; their sizes do, because the bar's gaps are cut
// to them.
const DialogTemplate kTextDlgTemplate{
    IDD_DESIGN_EDIT_TEXT,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_CENTER | WS_CLIPCHILDREN | DS_SETFONT,
    0,
    0,
    364,
    110,
    u"Text",
    u"MS Shell Dlg",
    8,
    {
        {u"EDIT", nullptr, IDC_EDIT_TEXT_CONTROL, kTextDlgEdit | ES_MULTILINE, 6, 4, 353, 83},
        {u"COMBOBOX", nullptr, IDC_EDIT_TEXT_FONTS,
         kTextDlgChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 6, 91, 96, 83},
        {u"BUTTON", nullptr, IDC_EDIT_TEXT_COLOUR, kTextDlgChild | WS_TABSTOP | BS_PUSHBUTTON, 106, 91, 30,
         12},
        {u"EDIT", nullptr, IDC_EDIT_TEXT_SIZE, kTextDlgEdit, 140, 91, 40, 12},
        {u"EDIT", nullptr, IDC_EDIT_TEXT_KERNING, kTextDlgEdit, 178, 91, 40, 12},
        {u"STATIC", u" Kerning ", IDC_EDIT_TEXT_KERNING_LABEL, kTextDlgChild | SS_LEFT, 216, 93, 32, 8},
        {u"EDIT", nullptr, IDC_EDIT_TEXT_OPACITY, kTextDlgEdit, 216, 78, 40, 12},
        {u"BUTTON", u"OK", IDOK, kTextDlgChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 255, 91, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kTextDlgChild | WS_TABSTOP | BS_PUSHBUTTON, 309, 91, 50, 14},
    }};

const DialogTemplateRegistrar g_textDialogTemplate({&kTextDlgTemplate});

// The tool bar's buttons; 0 is a separator.
const std::vector<WORD>& TextDlgBarButtons() {
  // The order here is shared: TextDlgBarBitmap draws one picture for each nonzero entry in this
  // sequence, and the tool bar resource refers to the pictures by position. The entries ending in
  // PLACE are gaps that PlaceInToolBar widens to the control set into them; they take up a picture
  // too, which stays blank.
  static const std::vector<WORD> buttons = {ID_EDIT_TEXT_FONT_PLACE,
                                            0,
                                            ID_EDIT_TEXT_FIT,
                                            ID_EDIT_TEXT_SIZE_PLACE,
                                            ID_EDIT_TEXT_KERNING_LABEL_PLACE,
                                            ID_EDIT_TEXT_KERNING_PLACE,
                                            ID_EDIT_TEXT_WRAP,
                                            0,
                                            ID_EDIT_TEXT_BOLD,
                                            ID_EDIT_TEXT_ITALIC,
                                            ID_EDIT_TEXT_UNDERLINE,
                                            0,
                                            ID_EDIT_TEXT_COLOUR_PLACE,
                                            ID_EDIT_TEXT_OPACITY_PLACE,
                                            0,
                                            ID_EDIT_TEXT_ALIGN_LEFT,
                                            ID_EDIT_TEXT_ALIGN_CENTER,
                                            ID_EDIT_TEXT_ALIGN_RIGHT,
                                            0,
                                            ID_EDIT_TEXT_TOP,
                                            ID_EDIT_TEXT_MIDDLE,
                                            ID_EDIT_TEXT_BOTTOM};
  return buttons;
}

constexpr int kTextDlgGlyphWidth = 16;
constexpr int kTextDlgGlyphHeight = 15;

// One button's picture, drawn on the light grey that the bar takes as transparent.
void TextDlgDrawGlyph(QPainter& painter, WORD id) {
  const QColor ink(0, 0, 0);
  painter.setPen(ink);
  // Draws four horizontal strokes three pixels apart; with top at 2 they lie on rows 2, 5, 8 and
  // 11.
  auto lines = [&](int top, const int(&spans)[4][2]) {
    for (int i = 0; i < 4; ++i) painter.drawLine(spans[i][0], top + 3 * i, spans[i][1], top + 3 * i);
  };
  auto letter = [&](const char* text, bool bold, bool italic, bool underline) {
    QFont font(QStringLiteral("Liberation Serif"));
    // A size in pixels keeps the letter inside the fixed 16 by 15 cell whatever the screen
    // resolution.
    font.setPixelSize(13);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, kTextDlgGlyphWidth, kTextDlgGlyphHeight), Qt::AlignCenter,
                     QString::fromLatin1(text));
  };
  switch (id) {
    case ID_EDIT_TEXT_FIT: {
      QPen dotted(ink);
      dotted.setStyle(Qt::DotLine);
      painter.setPen(dotted);
      painter.drawRect(4, 4, 7, 6);
      painter.setPen(ink);
      const QPoint corners[4][2] = {
          {{0, 0}, {3, 3}}, {{15, 0}, {12, 3}}, {{0, 14}, {3, 11}}, {{15, 14}, {12, 11}}};
      for (const auto& arrow : corners) painter.drawLine(arrow[0], arrow[1]);
      break;
    }
    case ID_EDIT_TEXT_WRAP: {
      QPainterPath path;
      path.moveTo(1, 3);
      path.lineTo(12, 3);
      // The arc starts at the end of the first line, at the top of its circle (12, 3), and turns
      // clockwise to the bottom (12, 9), where the line back to the left continues.
      path.arcTo(9, 3, 6, 6, 90, -180);
      path.lineTo(4, 9);
      path.lineTo(4, 12);
      path.lineTo(10, 12);
      painter.drawPath(path);
      painter.drawLine(8, 10, 10, 12);
      painter.drawLine(8, 14, 10, 12);
      break;
    }
    case ID_EDIT_TEXT_BOLD:
      letter("B", true, false, false);
      break;
    case ID_EDIT_TEXT_ITALIC:
      letter("I", false, true, false);
      break;
    case ID_EDIT_TEXT_UNDERLINE:
      letter("U", false, false, true);
      break;
    case ID_EDIT_TEXT_ALIGN_LEFT: {
      const int spans[4][2] = {{1, 14}, {1, 9}, {1, 14}, {1, 9}};
      lines(2, spans);
      break;
    }
    case ID_EDIT_TEXT_ALIGN_CENTER: {
      const int spans[4][2] = {{1, 14}, {4, 11}, {1, 14}, {4, 11}};
      lines(2, spans);
      break;
    }
    case ID_EDIT_TEXT_ALIGN_RIGHT: {
      const int spans[4][2] = {{1, 14}, {6, 14}, {1, 14}, {6, 14}};
      lines(2, spans);
      break;
    }
    case ID_EDIT_TEXT_TOP:
    case ID_EDIT_TEXT_MIDDLE:
    case ID_EDIT_TEXT_BOTTOM: {
      painter.drawRect(0, 0, 15, 14);
      // The four strokes are two pixels apart inside a frame 14 high: rows 2 to 8 for top, 4 to 10
      // for middle and 6 to 12 for bottom.
      const int top = id == ID_EDIT_TEXT_TOP ? 2 : id == ID_EDIT_TEXT_MIDDLE ? 4 : 6;
      for (int i = 0; i < 4; ++i) painter.drawLine(3, top + 2 * i, 12, top + 2 * i);
      break;
    }
    default:
      break;
  }
}

// The bar's pictures side by side as a 24-bit bitmap resource (header and bottom-up rows).
std::vector<BYTE> TextDlgBarBitmap() {
  std::vector<WORD> images;
  for (WORD id : TextDlgBarButtons())
    if (id) images.push_back(id);
  QImage picture(kTextDlgGlyphWidth * int(images.size()), kTextDlgGlyphHeight, QImage::Format_RGB32);
  picture.fill(QColor(192, 192, 192));
  {
    // The inner block ends the painter before the pixels are read back from the picture.
    QPainter painter(&picture);
    for (size_t i = 0; i < images.size(); ++i) {
      painter.save();
      // Each glyph draws from its own origin, and the clip keeps it from spilling into its
      // neighbour. Save and restore undo both, so the offsets do not add up.
      painter.translate(int(i) * kTextDlgGlyphWidth, 0);
      painter.setClipRect(0, 0, kTextDlgGlyphWidth, kTextDlgGlyphHeight);
      TextDlgDrawGlyph(painter, images[i]);
      painter.restore();
    }
  }
  const int width = picture.width(), height = picture.height();
  // Bitmap rows are padded to a multiple of four bytes. The 17 pictures make 272 pixels, or 816
  // bytes, which needs no padding; a row of 5 pixels would take 15 bytes and be padded to 16.
  const int stride = ((width * 3 + 3) / 4) * 4;
  // The 40 bytes are a BITMAPINFOHEADER. A bitmap resource has no file header before it, and the
  // fields left at zero mean uncompressed pixels and no palette.
  std::vector<BYTE> bytes(40 + size_t(stride) * size_t(height), 0);
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = BYTE(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(width));
  put32(8, uint32_t(height));
  // One plane and 24 bits per pixel; both are two-byte fields whose high bytes stay zero.
  bytes[12] = 1;
  bytes[14] = 24;
  for (int row = 0; row < height; ++row) {
    BYTE* line = bytes.data() + 40 + size_t(row) * size_t(stride);
    for (int x = 0; x < width; ++x) {
      // A positive height means the bottom row comes first, so data row 0 takes the picture's last
      // row. Within a pixel the bytes run blue, green, red.
      const QRgb pixel = picture.pixel(x, height - 1 - row);
      line[x * 3 + 0] = BYTE(qBlue(pixel));
      line[x * 3 + 1] = BYTE(qGreen(pixel));
      line[x * 3 + 2] = BYTE(qRed(pixel));
    }
  }
  return bytes;
}

// The bar's resources are drawn with the application's fonts, so they are registered when the
// first dialog is made rather than at load time.
void TextDlgRegisterBar() {
  // The registrar is given pointers into the two vectors, so they are static and stand before it.
  // Being local statics, all three are made once, on the first call, and later dialogs find them
  // ready.
  static const std::vector<BYTE> bitmap = TextDlgBarBitmap();
  static const std::vector<BYTE> buttons =
      MakeToolBarResource(CToolBarData{1, kTextDlgGlyphWidth, kTextDlgGlyphHeight, TextDlgBarButtons()});
  static const ResourceTableRegistrar registrar(
      {}, {{RT_BITMAP, MAKEINTRESOURCE(IDR_DESIGN_EDIT_TEXT_BAR), bitmap.data(), bitmap.size()},
           {RT_TOOLBAR, MAKEINTRESOURCE(IDR_DESIGN_EDIT_TEXT_BAR), buttons.data(), buttons.size()}});
}

[[noreturn]] void TextDlgThrow(HRESULT hr, IUnknown* object, REFIID iid) {
  _com_issue_errorex(hr, object, iid);
}

// The interface identifier comes from the pointer's static type, so callers pass the raw pointer
// (.p) of a smart pointer; the template could not deduce it from a CComPtr.
template <class Interface>
void TextDlgCheck(HRESULT hr, Interface* object) {
  if (FAILED(hr)) TextDlgThrow(hr, object, uuidof<Interface>());
}

// Returns a usable interface or raises, never an empty pointer: a null object gives E_POINTER, and
// a refused or empty answer gives E_NOINTERFACE. Callers therefore use the result without testing
// it.
template <class Interface>
CComPtr<Interface> TextDlgRequire(IUnknown* object) {
  if (!object) TextDlgThrow(E_POINTER, nullptr, uuidof<Interface>());
  CComPtr<Interface> result;
  const HRESULT hr = object->QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(&result));
  if (FAILED(hr) || !result) TextDlgThrow(E_NOINTERFACE, object, uuidof<Interface>());
  return result;
}

// The number a text starts with, as the C library reads it; 0 when there is none.
double TextDlgLeadingNumber(const CString& text) {
  // Characters outside ASCII become a question mark, at which strtod stops. A unit behind the
  // number does no harm: 12.5% reads as 12.5, and a text starting with a letter such as x reads as
  // 0.
  std::string narrow;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t c = text[i];
    narrow.push_back(c < 128 ? char(c) : '?');
  }
  return std::strtod(narrow.c_str(), nullptr);
}

CString TextDlgPercent(double value) {
  CString text;
  text.Format(u"%g%%", value);
  return text;
}

// Makes a record whose mask names the members that matter. After a read the callers test the mask
// again: a bit that is gone means the range has no single value for that member.
TextRunFormat TextDlgRequest(uint32_t mask) {
  TextRunFormat format;
  format.mask = mask;
  return format;
}

}  // namespace

// ---- tool bar ---------------------------------------------------------------------------

BOOL CDesignEditTextDlg::CToolbar::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The font list becomes a child of the tool bar, so its messages arrive here. They are sent on
  // to the dialog, which handles the choice in its own OnCommand.
  if (LOWORD(wParam) == IDC_EDIT_TEXT_FONTS)
    if (CWnd* dialog = GetParent()) {
      dialog->SendMessage(WM_COMMAND, wParam, lParam);
      return TRUE;
    }
  return CToolBar::OnCommand(wParam, lParam);
}

// ---- set-up -----------------------------------------------------------------------------

CDesignEditTextDlg::CDesignEditTextDlg(CWnd* parent) : CDialog(IDD_DESIGN_EDIT_TEXT, parent) {
  // Has to happen before LayoutControls loads the bar by its resource identifier.
  TextDlgRegisterBar();
}

CDesignEditTextDlg::~CDesignEditTextDlg() = default;

// One value for the whole program run, shared by all these dialogs. OnSize writes it and
// LayoutControls reads it when the next one opens; 0 in a direction means nothing is remembered
// for it.
CSize& CDesignEditTextDlg::RememberedSize() {
  static CSize size(0, 0);
  return size;
}

void CDesignEditTextDlg::SetTextObject(IUnknown* text, DWORD flags) {
  // Asked for before anything is stored, so null or an object of another kind raises and leaves
  // the dialog's state alone.
  CComPtr<ITextItem> object = TextDlgRequire<ITextItem>(text);
  m_textObject = object;
  // With no curved object held, OnOK knows there is nothing to copy back.
  m_curved.Release();
  m_flags = flags;
  m_textCtrl.SetSingleLine((flags & EDIT_TEXT_NO_WRAP) != 0);
  double spacing = 0;
  TextDlgCheck(object->GetSpacing(&spacing), object.p);
  // The text is edited at spacing 1.0. Its own value waits in m_savedSpacing until OnOK restores
  // it.
  m_savedSpacing = spacing;
  TextDlgCheck(object->SetSpacing(1.0), object.p);
  m_kerningShown = false;
}

void CDesignEditTextDlg::SetCurvedTextObject(IUnknown* curved, DWORD flags) {
  CComPtr<ICurvedText> source = TextDlgRequire<ICurvedText>(curved);
  m_curved = source;
  m_textObject.Release();
  // Needs m_curved and fills m_textObject, so it stands between storing the one and using the
  // other.
  CopyFromCurvedText();
  // A curved text offers no fitting, wrapping or vertical position, whatever flags the caller
  // passes. The NO_FIT flag also makes UnitsInUse answer true, although the next calls switch the
  // copy to size mode 1.
  m_flags = flags | EDIT_TEXT_NO_FIT | EDIT_TEXT_NO_WRAP | EDIT_TEXT_NO_VERTICAL;
  m_textCtrl.SetSingleLine((m_flags & EDIT_TEXT_NO_WRAP) != 0);
  TextDlgCheck(m_textObject->SetSizeMode(1), m_textObject.p);
  CComPtr<ITextLayout> layout = TextDlgRequire<ITextLayout>(m_textObject);
  TextDlgCheck(layout->SetVerticalAlignment(1), layout.p);
  double spacing = 0;
  TextDlgCheck(source->GetSpacing(&spacing), source.p);
  // The saved spacing returns in two steps: OnOK gives it to the flat copy, and CopyToCurvedText
  // takes it from there to the curved object. A value of 1.5 thus replaces the 1.0 set here only
  // on OK.
  m_savedSpacing = spacing;
  TextDlgCheck(source->SetSpacing(1.0), source.p);
  m_kerningShown = true;
}

// Builds a flat text with the same characters, sizes, run formats, labels and alignment. It
// becomes m_textObject in the last line, so a failure half-way never leaves a partial copy to be
// edited.
void CDesignEditTextDlg::CopyFromCurvedText() {
  ICurvedText* curved = m_curved;
  if (!curved) TextDlgThrow(E_POINTER, nullptr, uuidof<ICurvedText>());
  CComPtr<IUnknown> created;
  HRESULT hr = CoCreateInstance(CLSID_Text, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&created);
  // A creation that reports success without an object is turned into a failure; otherwise the
  // calls below would go through a null pointer. OleRun then puts the object into its running
  // state before its interfaces are asked for.
  if (SUCCEEDED(hr) && !created) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = OleRun(created);
  if (FAILED(hr)) TextDlgThrow(hr, created, uuidof<ITextItem>());
  CComPtr<ITextLayout> layout;
  if (FAILED(created->QueryInterface(uuidof<ITextLayout>(), (void**)&layout)) || !layout)
    AfxThrowOleException(E_NOINTERFACE);
  CComPtr<ITextItem> copy = TextDlgRequire<ITextItem>(created);
  CComPtr<ITextContent> copyRuns = TextDlgRequire<ITextContent>(created);
  CComPtr<ITextParagraphs> copyParagraphs = TextDlgRequire<ITextParagraphs>(created);
  CComPtr<ITextContent> content;
  if (FAILED(curved->QueryInterface(uuidof<ITextContent>(), (void**)&content)) || !content)
    AfxThrowOleException(E_NOINTERFACE);

  LONG length = 0;
  TextDlgCheck(content->GetLength(&length), content.p);
  BSTR chars = nullptr;
  // The length is taken to include one closing character, so a length of 6 asks for positions 0 to
  // 5. The maximum keeps a length of 0 from giving -1.
  TextDlgCheck(content->GetText(0, std::max<LONG>(0, length - 1), &chars), content.p);
  const LONG count = chars ? LONG(SysStringLen(chars)) : 0;
  // The result is kept and tested only after the string is freed, because the check raises and
  // would skip the release.
  hr = copy->SetText(chars, count);
  SysFreeString(chars);
  TextDlgCheck(hr, copy.p);
  TextDlgCheck(copy->SetSizeMode(0), copy.p);

  TextSizeUnit unit{0, 0.0};
  TextDlgCheck(curved->GetTextHeight(&unit), curved);
  TextDlgCheck(copy->SetTextHeight(&unit), copy.p);
  double spacing = 1.0;
  TextDlgCheck(curved->GetSpacing(&spacing), curved);
  TextDlgCheck(copy->SetSpacing(spacing), copy.p);

  // Formats are addressed by character position, so the characters have to be in the copy already.
  // The full mask asks for every member of each run, and the record goes on with the mask the read
  // returned.
  CComPtr<IEnumTextRuns> runs;
  TextDlgCheck(content->EnumRuns(0, -1, -1, &runs), content.p);
  TextRun run{};
  while (runs->Next(1, &run, nullptr) == S_OK) {
    TextRunFormat format = TextDlgRequest(0xFFFFFFFFu);
    TextDlgCheck(content->GetRunFormat(run.start, run.length, &format), content.p);
    TextDlgCheck(copyRuns->SetRunFormat(run.start, run.length, &format), copyRuns.p);
  }

  CComPtr<ITextLabelIndex> labels = TextDlgRequire<ITextLabelIndex>(curved);
  CComPtr<IEnumTextNames> names;
  TextDlgCheck(labels->EnumLabelNames(0, -1, &names), labels.p);
  LPOLESTR name = nullptr;
  while (names->Next(1, &name, nullptr) == S_OK) {
    // The enumerator hands over memory from the COM task allocator. The owner frees it on each
    // pass, also when a call below raises.
    std::unique_ptr<char16_t, void (*)(void*)> owned(name, CoTaskMemFree);
    BSTR label = SysAllocString(name);
    CComPtr<IEnumTextRuns> ranges;
    hr = labels->EnumLabelRanges(0, -1, label, &ranges);
    TextRun range{};
    // One label can cover several separate ranges, and each is set in the copy. A failure ends the
    // loop through hr, so that the label string is freed before the error is raised.
    while (SUCCEEDED(hr) && ranges->Next(1, &range, nullptr) == S_OK)
      hr = copy->SetLabel(range.start, range.length, label);
    SysFreeString(label);
    if (FAILED(hr)) TextDlgThrow(hr, labels, uuidof<ITextLabelIndex>());
  }

  // The append format belongs to no existing run, so the loop above does not carry it; it governs
  // text added later.
  TextRunFormat defaults = TextDlgRequest(0xFFFFFFFFu);
  TextDlgCheck(content->GetAppendFormat(&defaults), content.p);
  TextDlgCheck(copyRuns->SetAppendFormat(&defaults), copyRuns.p);

  // Curved text has a single alignment, which is given to all paragraphs of the copy.
  LONG alignment = 0;
  TextDlgCheck(curved->GetAlignment(&alignment), curved);
  TextParaFormat paragraph;
  paragraph.mask = kParaAlignment;
  paragraph.alignment = alignment;
  TextDlgCheck(copyParagraphs->SetParaFormat(0, -1, &paragraph), copyParagraphs.p);
  m_textObject = copy;
}

// The way back from CopyFromCurvedText. The curved object is changed in place step by step, so an
// error part of the way leaves the steps before it done.
void CDesignEditTextDlg::CopyToCurvedText() {
  ICurvedText* curved = m_curved;
  ITextItem* text = Text();
  if (!curved) TextDlgThrow(E_POINTER, nullptr, uuidof<ICurvedText>());
  CComPtr<ITextContent> content;
  if (FAILED(curved->QueryInterface(uuidof<ITextContent>(), (void**)&content)) || !content)
    AfxThrowOleException(E_NOINTERFACE);
  CComPtr<ITextContent> runsOf = Runs();

  LONG length = 0;
  TextDlgCheck(text->GetLength(&length), text);
  BSTR chars = nullptr;
  TextDlgCheck(text->GetText(0, std::max<LONG>(0, length - 1), &chars), text);
  const LONG count = chars ? LONG(SysStringLen(chars)) : 0;
  // The old text is removed, the caret is set to the start and the new text is appended, each only
  // if the step before succeeded. An empty text stops after the removal. The string is freed
  // before hr is tested.
  HRESULT hr = content->DeleteRange(0, -1);
  if (SUCCEEDED(hr)) hr = content->SetCaret(0);
  if (SUCCEEDED(hr) && count > 0) hr = content->AppendText(chars, count);
  SysFreeString(chars);
  TextDlgCheck(hr, content.p);

  TextSizeUnit unit{0, 0.0};
  TextDlgCheck(text->GetTextHeight(&unit), text);
  TextDlgCheck(curved->SetTextHeight(&unit), curved);
  double spacing = 1.0;
  TextDlgCheck(text->GetSpacing(&spacing), text);
  TextDlgCheck(curved->SetSpacing(spacing), curved);

  // Positions in the flat text match those in the curved one, because the same characters were
  // appended just above.
  CComPtr<IEnumTextRuns> runs;
  TextDlgCheck(text->EnumRuns(0, -1, -1, &runs), text);
  TextRun run{};
  while (runs->Next(1, &run, nullptr) == S_OK) {
    TextRunFormat format = TextDlgRequest(0xFFFFFFFFu);
    TextDlgCheck(runsOf->GetRunFormat(run.start, run.length, &format), runsOf.p);
    TextDlgCheck(content->SetRunFormat(run.start, run.length, &format), content.p);
  }

  // The labels go back through the label index, replacing those the curved text had.
  CComPtr<ITextLabelIndex> labels = TextDlgRequire<ITextLabelIndex>(curved);
  TextDlgCheck(labels->SetLabel(0, -1, nullptr), labels.p);
  CComPtr<IEnumTextNames> names;
  TextDlgCheck(text->EnumLabelNames(0, -1, &names), text);
  LPOLESTR name = nullptr;
  while (names->Next(1, &name, nullptr) == S_OK) {
    std::unique_ptr<char16_t, void (*)(void*)> owned(name, CoTaskMemFree);
    BSTR label = SysAllocString(name);
    CComPtr<IEnumTextRuns> ranges;
    hr = text->EnumLabelRanges(0, -1, label, &ranges);
    TextRun range{};
    while (SUCCEEDED(hr) && ranges->Next(1, &range, nullptr) == S_OK)
      hr = labels->SetLabel(range.start, range.length, label);
    SysFreeString(label);
    if (FAILED(hr)) TextDlgThrow(hr, labels, uuidof<ITextLabelIndex>());
  }

  TextRunFormat defaults = TextDlgRequest(0xFFFFFFFFu);
  TextDlgCheck(runsOf->GetAppendFormat(&defaults), runsOf.p);
  TextDlgCheck(content->SetAppendFormat(&defaults), content.p);

  CComPtr<ITextParagraphs> paragraphs = TextDlgRequire<ITextParagraphs>(text);
  TextParaFormat paragraph;
  paragraph.mask = kParaAlignment;
  // The flat copy may hold several paragraphs but the curved text takes one alignment, so the one
  // at the start of the text is used. If it can't be told, the curved object keeps its own.
  TextDlgCheck(paragraphs->GetParaFormat(0, 1, &paragraph), paragraphs.p);
  if (paragraph.mask & kParaAlignment) TextDlgCheck(curved->SetAlignment(paragraph.alignment), curved);
}

// ---- engine access ----------------------------------------------------------------------

ITextItem* CDesignEditTextDlg::Text() {
  // Lends the object without adding a reference. It raises when none is set, so callers need no
  // null test.
  if (!m_textObject) TextDlgThrow(E_POINTER, nullptr, uuidof<ITextItem>());
  return m_textObject;
}

CComPtr<ITextContent> CDesignEditTextDlg::Runs() { return TextDlgRequire<ITextContent>(Text()); }

// An empty range has no characters to ask, so the format for text about to be typed is read
// instead. The returned mask tells which of the wanted members have one value over the whole
// range.
TextRunFormat CDesignEditTextDlg::ReadFormat(LONG start, LONG end, uint32_t mask) {
  CComPtr<ITextContent> runs = Runs();
  TextRunFormat format = TextDlgRequest(mask);
  if (start == end)
    TextDlgCheck(runs->GetAppendFormat(&format), runs.p);
  else
    TextDlgCheck(runs->GetRunFormat(start, end - start, &format), runs.p);
  return format;
}

// Start and end come in the order of selecting. Dragging back from 8 to 3 gives lo 3 and hi 8, so
// that hi - lo is never negative.
void CDesignEditTextDlg::Selection(LONG& lo, LONG& hi) {
  const int start = m_textCtrl.GetSelStart(), end = m_textCtrl.GetSelEnd();
  lo = std::min(start, end);
  hi = std::max(start, end);
}

// Keeps exceptions from passing through the window procedure or a signal. The handler stops where
// it raised, and what it had already changed in the text stays changed.
template <class Handler>
void CDesignEditTextDlg::Guard(Handler handler) {
  try {
    handler();
  } catch (CException* e) {
    e->ReportError(MB_OK | MB_TOPMOST | MB_SETFOREGROUND | MB_ICONERROR);
    e->Delete();
  } catch (const _com_error& e) {
    ReportComError(e);
  } catch (const std::exception& e) {
    ReportException(e);
  } catch (...) {
    ReportUnknownException();
  }
}

// ---- opening ----------------------------------------------------------------------------

BOOL CDesignEditTextDlg::OnInitDialog() {
  // Layout and filling are guarded separately, so an error in one is shown and the other is still
  // tried. The order matters: the tool bar and the text control must exist before the second step
  // sets them.
  CDialog::OnInitDialog();
  Guard([this] { LayoutControls(); });
  Guard([this] {
    ITextItem* text = m_textObject;
    m_textCtrl.SetTextItem(text);
    CComPtr<ITextLayout> layout;
    if (text) text->QueryInterface(uuidof<ITextLayout>(), (void**)&layout);
    // Three outcomes: a setting that was read enables the button and shows its state; a text that
    // can't answer leaves it grey and undecided; with no text at all it is just disabled.
    auto showToggle = [&](UINT id, HRESULT hr, bool on) {
      if (SUCCEEDED(hr)) {
        m_toolbar.EnableButton(id, true);
        m_toolbar.CheckButton(id, on);
      } else if (text) {
        m_toolbar.Indeterminate(id, true);
        m_toolbar.EnableButton(id, false);
      } else {
        m_toolbar.EnableButton(id, false);
      }
    };
    if (!(m_flags & EDIT_TEXT_NO_FIT)) {
      VARIANT_BOOL fit = VARIANT_FALSE;
      const HRESULT hr = text ? text->GetSizeMode(&fit) : E_POINTER;
      showToggle(ID_EDIT_TEXT_FIT, hr, fit != VARIANT_FALSE);
    }
    if (!(m_flags & EDIT_TEXT_NO_WRAP)) {
      LONG wrap = 0;
      const HRESULT hr = layout ? layout->GetWrapMode(&wrap) : E_NOINTERFACE;
      showToggle(ID_EDIT_TEXT_WRAP, hr, wrap != 0);
    }
    // Middle is the fallback, both when the text gives no answer and for any value other than 0
    // and 2.
    LONG vertical = 1;
    if (!layout || FAILED(layout->GetVerticalAlignment(&vertical))) vertical = 1;
    m_toolbar.CheckButton(ID_EDIT_TEXT_TOP, vertical == 0);
    m_toolbar.CheckButton(ID_EDIT_TEXT_MIDDLE, vertical != 0 && vertical != 2);
    m_toolbar.CheckButton(ID_EDIT_TEXT_BOTTOM, vertical == 2);
    if (m_kerningShown) {
      // Starting from not-a-number catches a call that succeeds without giving a value. All such
      // cases show as 100%.
      double kerning = std::nan("");
      if (!m_curved || FAILED(m_curved->GetKerning(&kerning)) || !std::isfinite(kerning)) kerning = 1.0;
      m_kerning.SetWindowText(TextDlgPercent(kerning * 100));
    }
    // Asks the start of the text whether it has an opacity at all. If not, the field stays
    // disabled for good, and UpdateFromSelection, which tests for that, leaves it alone.
    const TextRunFormat opacity = ReadFormat(0, 1, kRunOpacity);
    if (!(opacity.mask & kRunOpacity)) {
      m_opacity.EnableWindow(FALSE);
      m_opacityArrows.EnableWindow(FALSE);
      m_opacity.SetWindowText(TextDlgPercent(100));
    }
    // Typing continues in the look of the character after the caret. A negative caret position
    // counts as the start of the text.
    const LONG at = std::max(0, m_textCtrl.GetCaret());
    const TextRunFormat typing = ReadFormat(at, at + 1, kTextDlgShown);
    CComPtr<ITextContent> runs = Runs();
    TextDlgCheck(runs->SetAppendFormat(&typing), runs.p);
    UpdateFromSelection(m_textCtrl.GetSelStart(), m_textCtrl.GetSelEnd());
  });
  // FALSE tells the dialog manager that the focus has already been placed.
  m_textCtrl.SetFocus();
  return FALSE;
}

CRect CDesignEditTextDlg::Placement() const {
  // The frame a window system draws around a top-level window is its own, and may come only when
  // the window is shown: sizes are the window's area inside it.
  CRect area;
  GetClientRect(&area);
  ClientToScreen(&area);
  return area;
}

// Turns the button's slot into a gap as wide as the control and moves the control into it,
// centred: a control 12 high in a slot 22 high starts 5 lower. The gap is widened before its
// rectangle is asked for, and the parent is changed before the move, so that the coordinates are
// the tool bar's. The extra height serves a dropped-down list and does not take part in the
// centring.
void CDesignEditTextDlg::PlaceInToolBar(CWnd& control, UINT button, int extraHeight) {
  CRect own;
  control.GetWindowRect(&own);
  const int index = m_toolbar.CommandToIndex(button);
  m_toolbar.SetButtonInfo(index, button, TBBS_SEPARATOR, own.Width());
  CRect place = m_toolbar.GetItemRect(index);
  place.OffsetRect(0, (place.Height() - own.Height()) / 2);
  place.bottom = place.top + own.Height() + extraHeight;
  control.SetParent(&m_toolbar);
  control.MoveWindow(&place);
}

void CDesignEditTextDlg::LayoutControls() {
  CRect window = Placement();
  CWnd* placeholder = GetDlgItem(IDC_EDIT_TEXT_CONTROL);
  CRect textRect(0, 0, 0, 0);
  if (placeholder) {
    placeholder->GetWindowRect(&textRect);
    ScreenToClient(&textRect);
    // The text control takes the placeholder's place and identifier.
    placeholder->ShowWindow(SW_HIDE);
    placeholder->EnableWindow(FALSE);
    placeholder->SetDlgCtrlID(0xFFFF);
  }
  m_textCtrl.Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, textRect, this, IDC_EDIT_TEXT_CONTROL);
  CRect ok(0, 0, 0, 0), cancel(0, 0, 0, 0);
  if (CWnd* button = GetDlgItem(IDOK)) {
    button->GetWindowRect(&ok);
    ScreenToClient(&ok);
  }
  if (CWnd* button = GetDlgItem(IDCANCEL)) {
    button->GetWindowRect(&cancel);
    ScreenToClient(&cancel);
  }

  m_toolbar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM, AFX_IDW_TOOLBAR);
  m_toolbar.ModifyStyle(0, TBSTYLE_FLAT);
  // Raises when the bar's resource can't be loaded, which ends the layout here and reaches the
  // operator through Guard.
  if (!m_toolbar.LoadToolBar(IDR_DESIGN_EDIT_TEXT_BAR)) AfxThrowResourceException();
  if (m_flags & EDIT_TEXT_NO_FIT) m_toolbar.HideButton(ID_EDIT_TEXT_FIT, true);
  if (m_flags & EDIT_TEXT_NO_WRAP) m_toolbar.HideButton(ID_EDIT_TEXT_WRAP, true);
  if (m_flags & EDIT_TEXT_NO_VERTICAL) {
    m_toolbar.HideButton(ID_EDIT_TEXT_TOP, true);
    m_toolbar.HideButton(ID_EDIT_TEXT_ALIGN_CENTER, true);
    m_toolbar.HideButton(ID_EDIT_TEXT_BOTTOM, true);
  }

  // The controls are looked up among the dialog's children, so all are attached before the first
  // one moves into the tool bar.
  m_fonts.SubclassDlgItem(IDC_EDIT_TEXT_FONTS, this);
  m_size.SubclassDlgItem(IDC_EDIT_TEXT_SIZE, this);
  m_kerning.SubclassDlgItem(IDC_EDIT_TEXT_KERNING, this);
  m_kerningLabel.SubclassDlgItem(IDC_EDIT_TEXT_KERNING_LABEL, this);
  m_opacity.SubclassDlgItem(IDC_EDIT_TEXT_OPACITY, this);
  m_colour.SubclassDlgItem(IDC_EDIT_TEXT_COLOUR, this);
  m_colour.Fit();

  // The dropped-down list's height: the template's height of the list beyond the field.
  CRect list(0, 0, 96, 83);
  MapDialogRect(&list);
  CRect field;
  m_fonts.GetWindowRect(&field);
  PlaceInToolBar(m_fonts, ID_EDIT_TEXT_FONT_PLACE, std::max(0, list.Height() - field.Height()));
  // Without UDS_SETBUDDYINT the arrows write nothing into their fields themselves. Each click
  // arrives as UDN_DELTAPOS in OnNotify, where the step is worked out with its unit.
  const DWORD arrows = WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
  PlaceInToolBar(m_size, ID_EDIT_TEXT_SIZE_PLACE);
  m_sizeArrows.Create(arrows, CRect(0, 0, 0, 0), &m_toolbar, IDC_EDIT_TEXT_SIZE_ARROWS);
  if (m_kerningShown) {
    PlaceInToolBar(m_kerningLabel, ID_EDIT_TEXT_KERNING_LABEL_PLACE);
    PlaceInToolBar(m_kerning, ID_EDIT_TEXT_KERNING_PLACE);
    m_kerningArrows.Create(arrows, CRect(0, 0, 0, 0), &m_toolbar, IDC_EDIT_TEXT_KERNING_ARROWS);
  } else {
    m_kerningLabel.ShowWindow(SW_HIDE);
    m_kerning.ShowWindow(SW_HIDE);
    // The unused gaps are removed so the bar shows no hole. The index is looked up anew each time,
    // because a deletion shifts the buttons behind it.
    m_toolbar.DeleteButton(m_toolbar.CommandToIndex(ID_EDIT_TEXT_KERNING_LABEL_PLACE));
    m_toolbar.DeleteButton(m_toolbar.CommandToIndex(ID_EDIT_TEXT_KERNING_PLACE));
  }
  for (UINT id : {ID_EDIT_TEXT_BOLD, ID_EDIT_TEXT_ITALIC, ID_EDIT_TEXT_UNDERLINE})
    m_toolbar.SetButtonStyle(m_toolbar.CommandToIndex(id), TBBS_CHECKBOX);
  PlaceInToolBar(m_colour, ID_EDIT_TEXT_COLOUR_PLACE);
  PlaceInToolBar(m_opacity, ID_EDIT_TEXT_OPACITY_PLACE);
  m_opacityArrows.Create(arrows, CRect(0, 0, 0, 0), &m_toolbar, IDC_EDIT_TEXT_OPACITY_ARROWS);
  // In a check group pressing one button releases the others, so exactly one alignment can be
  // down.
  for (UINT id : {ID_EDIT_TEXT_ALIGN_LEFT, ID_EDIT_TEXT_ALIGN_CENTER, ID_EDIT_TEXT_ALIGN_RIGHT})
    m_toolbar.SetButtonStyle(m_toolbar.CommandToIndex(id), TBBS_CHECKGROUP);
  if (m_kerningShown) {
    // The separator in front goes together with the top button. In the full list top is at index
    // 19 and the separator at 18, and deleting 19 first leaves 18 where it was.
    const int top = m_toolbar.CommandToIndex(ID_EDIT_TEXT_TOP);
    m_toolbar.DeleteButton(top);
    m_toolbar.DeleteButton(top - 1);
    m_toolbar.DeleteButton(m_toolbar.CommandToIndex(ID_EDIT_TEXT_MIDDLE));
    m_toolbar.DeleteButton(m_toolbar.CommandToIndex(ID_EDIT_TEXT_BOTTOM));
  } else {
    for (UINT id : {ID_EDIT_TEXT_TOP, ID_EDIT_TEXT_MIDDLE, ID_EDIT_TEXT_BOTTOM})
      m_toolbar.SetButtonStyle(m_toolbar.CommandToIndex(id), TBBS_CHECKGROUP);
  }
  if (!(m_flags & EDIT_TEXT_NO_FIT))
    m_toolbar.SetButtonStyle(m_toolbar.CommandToIndex(ID_EDIT_TEXT_FIT), TBBS_CHECKBOX);
  if (!(m_flags & EDIT_TEXT_NO_WRAP))
    m_toolbar.SetButtonStyle(m_toolbar.CommandToIndex(ID_EDIT_TEXT_WRAP), TBBS_CHECKBOX);
  // Controls placed before a later button was deleted move with their separators; the arrows join
  // their fields only then, since joining narrows the field each time.
  for (auto [control, button] : {std::pair<CWnd*, UINT>{&m_size, ID_EDIT_TEXT_SIZE_PLACE},
                                 {&m_colour, ID_EDIT_TEXT_COLOUR_PLACE},
                                 {&m_opacity, ID_EDIT_TEXT_OPACITY_PLACE}}) {
    CRect own;
    control->GetWindowRect(&own);
    CRect place = m_toolbar.GetItemRect(m_toolbar.CommandToIndex(button));
    place.OffsetRect(0, (place.Height() - own.Height()) / 2);
    control->MoveWindow(place.left, place.top, own.Width(), own.Height());
  }
  m_sizeArrows.SetBuddy(&m_size);
  m_opacityArrows.SetBuddy(&m_opacity);
  if (m_kerningShown) m_kerningArrows.SetBuddy(&m_kerning);

  // Measured only now, with all deletions and widths settled. OnSize keeps using this height.
  const CSize bar = m_toolbar.CalcFixedLayout(TRUE, TRUE);
  m_toolbar.MoveWindow(0, 0, bar.cx, bar.cy);
  m_toolbarHeight = bar.cy;
  // The window opens wide enough for the whole tool bar (a modal run centres it afterwards); the
  // text control takes the extra width and the buttons keep their place at the right, as in a
  // resize.
  CRect client;
  GetClientRect(&client);
  // A bar of 600 pixels over a client area of 560 makes the window 40 wider; a narrower bar
  // changes nothing.
  const int wider = std::max(0, int(bar.cx) - client.Width());
  window.right += wider;
  window.bottom += bar.cy;
  MoveWindow(&window);
  textRect.right += wider;
  textRect.OffsetRect(0, bar.cy);
  ok.OffsetRect(wider, bar.cy);
  cancel.OffsetRect(wider, bar.cy);
  m_textCtrl.MoveWindow(&textRect);
  if (CWnd* button = GetDlgItem(IDOK)) button->MoveWindow(&ok);
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->MoveWindow(&cancel);
  // These rectangles and m_reference describe one and the same state of the window. OnSize
  // computes each later position from them, and does nothing until m_reference is set.
  m_textRect = textRect;
  m_okRect = ok;
  m_cancelRect = cancel;
  window = Placement();
  m_reference = CSize(window.Width(), window.Height());

  const CSize remembered = RememberedSize();
  if (remembered.cx != 0 || remembered.cy != 0) {
    CRect sized = window;
    if (remembered.cx != 0) {
      // The change is split evenly, so the window keeps its centre: left 100 and width 400 with a
      // remembered 500 becomes left 50 and right 550.
      sized.left = window.left - (remembered.cx - window.Width()) / 2;
      sized.right = sized.left + remembered.cx;
    }
    if (remembered.cy != 0) {
      sized.top = window.top - (remembered.cy - window.Height()) / 2;
      sized.bottom = sized.top + remembered.cy;
    }
    MoveWindow(&sized);
    // Lays the children out for the restored size before the method goes on.
    OnSize();
  }

  FillFontList();
  m_textCtrl.SetBackgroundColour(kTextDlgGround);
  // The text control reports each change of selection here, which keeps the bar in step with the
  // mouse and the keyboard. The sender is a member of the dialog, so the connection can't outlive
  // it.
  QObject::connect(&m_textCtrl, &CYvoTextImageCtrlSignals::selChanged, [this](int, int start, int end) {
    Guard([this, start, end] { UpdateFromSelection(start, end); });
  });
}

namespace {
// Called once for each font and character set, so the same face can arrive repeatedly; the exact
// search keeps it single in the list. Symbol fonts and fonts without outlines are left out.
// Returning nonzero continues the enumeration.
int CALLBACK TextDlgAddFontFamily(const LOGFONTW* font, const TEXTMETRIC* metrics, DWORD fontType,
                                  LPARAM lParam) {
  auto* list = reinterpret_cast<CComboBox*>(lParam);
  const auto* extended = reinterpret_cast<const NEWTEXTMETRICEXW*>(metrics);
  const DWORD outlines = NTM_PS_OPENTYPE | NTM_TT_OPENTYPE | NTM_TYPE1;
  if (font->lfCharSet != SYMBOL_CHARSET &&
      ((fontType & TRUETYPE_FONTTYPE) || (extended->ntmTm.ntmFlags & outlines)) &&
      list->FindStringExact(-1, font->lfFaceName) == CB_ERR)
    list->AddString(font->lfFaceName);
  return 1;
}
}  // namespace

void CDesignEditTextDlg::FillFontList() {
  // An information context is enough, since nothing is drawn. DEFAULT_CHARSET with an empty face
  // name asks for all faces in all character sets.
  HDC context = ::CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
  LOGFONTW request{};
  request.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(context, &request, TextDlgAddFontFamily, reinterpret_cast<LPARAM>(&m_fonts), 0);
  if (context) ::DeleteDC(context);
}

// ---- updating ---------------------------------------------------------------------------

bool CDesignEditTextDlg::UnitsInUse() {
  // Tells whether a run's height is shown as a multiple of the text's own height unit or as a bare
  // factor. The flag is tested first because a curved text's copy is in size mode 1 and would
  // otherwise answer no.
  if (m_flags & EDIT_TEXT_NO_FIT) return true;
  VARIANT_BOOL fit = VARIANT_FALSE;
  TextDlgCheck(Text()->GetSizeMode(&fit), Text());
  return fit == VARIANT_FALSE;
}

CString CDesignEditTextDlg::SizeText(double size) {
  if (!UnitsInUse()) return FormatNumber(size);
  TextSizeUnit unit{0, 0.0};
  TextDlgCheck(Text()->GetTextHeight(&unit), Text());
  // A run stores a factor on the text height. Factor 1.5 on a height of 0.5 inches shows as 0.75",
  // and on a height of 0.1 in unit 2 as 15%.
  const double shown = size * unit.value;
  CString text;
  switch (unit.units) {
    case 2:
      text.Format(u"%g%%", shown * 100);
      return text;
    case 3:
      text.Format(u"%g\"", shown);
      return text;
    case 4:
      text.Format(u"%gmm", shown);
      return text;
    case 5:
      text.Format(u"%gtw", shown);
      return text;
    default:
      return FormatNumber(size);
  }
}

// The reverse of SizeText: 0.75 typed over a height of 0.5 gives factor 1.5, and so does 15 over
// 0.1 in unit 2. The unit is taken from the text object; whatever is typed behind the number is
// ignored.
double CDesignEditTextDlg::SizeFromText(const CString& text, bool& valid) {
  valid = false;
  const double value = TextDlgLeadingNumber(text);
  // Written as a negation so that not-a-number is refused as well as small values.
  if (!(value >= 0.1)) return 0;
  double size = value;
  if (UnitsInUse()) {
    TextSizeUnit unit{0, 0.0};
    TextDlgCheck(Text()->GetTextHeight(&unit), Text());
    size = unit.units == 2 ? value / (unit.value * 100) : value / unit.value;
  }
  // The factor is tested again after the division, which can make it too small, or infinite when
  // the unit's value is 0.
  valid = std::isfinite(size) && size >= 0.1;
  return size;
}

// Shows the format of the given range in the bar. A member that differs within the range is shown
// as undecided or left blank. It also runs after most commands, so the bar shows what the text
// really took on.
void CDesignEditTextDlg::UpdateFromSelection(int start, int end) {
  const LONG lo = std::min(start, end), hi = std::max(start, end);
  ITextItem* text = Text();
  LONG length = 0;
  TextDlgCheck(text->GetLength(&length), text);
  const LONG n = std::max<LONG>(0, length - 1);
  // Posted, so the size is reset only after the current handling has finished.
  if (n == 0) PostMessage(kTextDlgResetSize);

  const TextRunFormat format = ReadFormat(lo, hi, kTextDlgShown);
  int font = CB_ERR;
  // A mixed or unlisted face leaves CB_ERR, that is -1, which clears the choice in the list.
  if ((format.mask & kRunFace) && format.faceName[0]) font = m_fonts.FindStringExact(-1, format.faceName);
  m_fonts.SetCurSel(font);

  // Text put in while the field is disabled is not typing.
  m_size.EnableWindow(FALSE);
  // A selection with several sizes shows an empty field.
  m_size.SetWindowText((format.mask & kRunHeight) ? SizeText(format.height) : CString());
  m_size.EnableWindow(TRUE);
  // While the text is fitted, a size makes sense only for a part of it. With 10 characters the
  // range 0 to 10 is the whole and locks the field, while 2 to 5, or a mere caret, leaves it open.
  const bool strictPart = n > 0 && (lo > 0 || hi < n);
  const bool sizeEnabled = strictPart || !m_toolbar.IsButtonChecked(ID_EDIT_TEXT_FIT) ||
                           m_toolbar.IsButtonHidden(ID_EDIT_TEXT_FIT);
  m_size.EnableWindow(sizeEnabled);
  m_sizeArrows.EnableWindow(sizeEnabled);

  const std::pair<UINT, std::pair<uint32_t, uint32_t>> effects[] = {
      {ID_EDIT_TEXT_BOLD, {kRunBold, kRunEffectBold}},
      {ID_EDIT_TEXT_ITALIC, {kRunItalic, kRunEffectItalic}},
      {ID_EDIT_TEXT_UNDERLINE, {kRunUnderline, kRunEffectUnderline}}};
  for (const auto& [id, bits] : effects) {
    const bool known = (format.mask & bits.first) != 0;
    m_toolbar.Indeterminate(id, !known);
    m_toolbar.CheckButton(id, known && (format.effects & bits.second));
  }

  // Mixed colours show as the plain button colour.
  m_colour.SetColour((format.mask & kRunColor) ? format.color : ::GetSysColor(COLOR_BTNFACE));

  if (m_opacity.IsWindowEnabled()) {
    m_opacity.EnableWindow(FALSE);
    // Stored as 0 to 255 and rounded to whole percent here. This evens out the cut made on
    // storing: 50% is kept as 127, or 49.8%, and shows as 50% again.
    m_opacity.SetWindowText((format.mask & kRunOpacity)
                                ? TextDlgPercent(std::floor(format.opacity / 255.0 * 100 + 0.5))
                                : CString());
    m_opacity.EnableWindow(TRUE);
  }

  CComPtr<ITextParagraphs> paragraphs = TextDlgRequire<ITextParagraphs>(text);
  TextParaFormat paragraph;
  paragraph.mask = kParaAlignment;
  // With no selection a length of 1 asks for the paragraph at the caret. The engine numbers
  // alignments 0, 1 and 2 in the order of the array below.
  TextDlgCheck(paragraphs->GetParaFormat(lo, lo == hi ? 1 : hi - lo, &paragraph), paragraphs.p);
  const UINT aligns[3] = {ID_EDIT_TEXT_ALIGN_LEFT, ID_EDIT_TEXT_ALIGN_CENTER, ID_EDIT_TEXT_ALIGN_RIGHT};
  for (int i = 0; i < 3; ++i) {
    if (!(paragraph.mask & kParaAlignment)) {
      m_toolbar.Indeterminate(aligns[i], true);
    } else {
      m_toolbar.Indeterminate(aligns[i], false);
      m_toolbar.CheckButton(aligns[i], paragraph.alignment == i);
    }
  }
}

// ---- commands ---------------------------------------------------------------------------

void CDesignEditTextDlg::ApplyCharFormat(const TextRunFormat& format) {
  // A selection is changed directly; with only a caret the format is kept for the text typed next.
  // Only the members named in the mask take part. The control is laid out again because the text
  // object was changed behind its back.
  LONG lo = 0, hi = 0;
  Selection(lo, hi);
  CComPtr<ITextContent> runs = Runs();
  if (lo < hi)
    TextDlgCheck(runs->SetRunFormat(lo, hi - lo, &format), runs.p);
  else
    TextDlgCheck(runs->SetAppendFormat(&format), runs.p);
  m_textCtrl.Relayout(true);
}

void CDesignEditTextDlg::OnSizeChanged() {
  // The field is disabled while UpdateFromSelection fills it, so this test tells such a change
  // from typing. Without it, showing a size would apply it to the selection.
  if (!m_size.IsWindowEnabled()) return;
  bool valid = false;
  const double size = SizeFromText(m_size.GetWindowTextString(), valid);
  // Half-typed input such as 0. is passed over, and the text keeps its last size.
  if (!valid) return;
  TextRunFormat format = TextDlgRequest(kRunHeight);
  format.height = size;
  ApplyCharFormat(format);
}

void CDesignEditTextDlg::OnOpacityChanged() {
  if (!m_opacity.IsWindowEnabled()) return;
  // Limits the input to 0 to 100 percent: 150 counts as fully opaque.
  const double value = std::clamp(TextDlgLeadingNumber(m_opacity.GetWindowTextString()) / 100, 0.0, 1.0);
  TextRunFormat format = TextDlgRequest(kRunOpacity);
  format.opacity = uint16_t(value * 255);
  ApplyCharFormat(format);
}

void CDesignEditTextDlg::StepSize(int delta) {
  // One step of the arrows is a tenth of the text height, whatever unit is shown.
  const double step = 0.1 * delta;
  LONG lo = 0, hi = 0;
  Selection(lo, hi);
  CComPtr<ITextContent> runs = Runs();
  if (lo == hi) {
    TextRunFormat format = ReadFormat(lo, hi, kRunHeight);
    // Set again because the read may have cleared the bit, and without it the new height would be
    // ignored.
    format.mask = kRunHeight;
    format.height = std::max(0.1, format.height + step);
    TextDlgCheck(runs->SetAppendFormat(&format), runs.p);
  } else {
    const LONG end = hi;
    // Steps each stretch of equal size by itself, so that differences of size survive. For a
    // selection 0 to 10 with factor 1.0 up to 4 and 2.0 after it, the first read is mixed and hi
    // shrinks to 4; that part becomes 1.1. Then lo moves to 4 and hi back to 10, the rest becomes
    // 2.1, and the loop ends.
    for (;;) {
      TextRunFormat format = TextDlgRequest(kRunHeight);
      TextDlgCheck(runs->GetRunFormat(lo, hi - lo, &format), runs.p);
      while (!(format.mask & kRunHeight)) {
        // A single character that still reports no height can't be divided further, so the step
        // ends here.
        if (hi - lo < 2) return;
        --hi;
        format = TextDlgRequest(kRunHeight);
        TextDlgCheck(runs->GetRunFormat(lo, hi - lo, &format), runs.p);
      }
      TextRunFormat changed = TextDlgRequest(kRunHeight);
      changed.height = std::max(0.1, format.height + step);
      TextDlgCheck(runs->SetRunFormat(lo, hi - lo, &changed), runs.p);
      if (hi == end) break;
      lo = hi;
      hi = end;
    }
  }
  m_textCtrl.Relayout(true);
  UpdateFromSelection(m_textCtrl.GetSelStart(), m_textCtrl.GetSelEnd());
}

void CDesignEditTextDlg::StepOpacity(int delta) {
  double value = std::clamp(TextDlgLeadingNumber(m_opacity.GetWindowTextString()) / 100, 0.0, 1.0);
  value += 0.01 * delta;
  // Written into the field, the value is applied as typing is.
  m_opacity.SetWindowText(TextDlgPercent(value * 100));
  // Replaces the text by the stored value: one step above 100% writes 101%, which is applied as
  // 100%, and the field shows 100% again.
  UpdateFromSelection(m_textCtrl.GetSelStart(), m_textCtrl.GetSelEnd());
}

void CDesignEditTextDlg::StepKerning(int delta) {
  // The kerning lives only in its field while the dialog is open. The steps of 5 percent change
  // that text, and OnOK hands the number to the curved object.
  double value = std::max(0.0, TextDlgLeadingNumber(m_kerning.GetWindowTextString()) / 100);
  value += 0.05 * delta;
  m_kerning.SetWindowText(TextDlgPercent(value * 100));
  UpdateFromSelection(m_textCtrl.GetSelStart(), m_textCtrl.GetSelEnd());
}

void CDesignEditTextDlg::OnCommandButton(UINT id) {
  ITextItem* text = Text();
  LONG lo = 0, hi = 0;
  Selection(lo, hi);
  switch (id) {
    case ID_EDIT_TEXT_ALIGN_LEFT:
    case ID_EDIT_TEXT_ALIGN_CENTER:
    case ID_EDIT_TEXT_ALIGN_RIGHT: {
      // A mixed selection leaves all three undecided, so all three are cleared once one alignment
      // is chosen.
      for (UINT button : {ID_EDIT_TEXT_ALIGN_LEFT, ID_EDIT_TEXT_ALIGN_CENTER, ID_EDIT_TEXT_ALIGN_RIGHT})
        m_toolbar.Indeterminate(button, false);
      TextParaFormat paragraph;
      paragraph.mask = kParaAlignment;
      paragraph.alignment = id == ID_EDIT_TEXT_ALIGN_LEFT ? 0 : id == ID_EDIT_TEXT_ALIGN_CENTER ? 1 : 2;
      CComPtr<ITextParagraphs> paragraphs = TextDlgRequire<ITextParagraphs>(text);
      TextDlgCheck(paragraphs->SetParaFormat(lo, lo == hi ? 1 : hi - lo, &paragraph), paragraphs.p);
      m_textCtrl.Relayout(true);
      break;
    }
    case ID_EDIT_TEXT_BOLD:
    case ID_EDIT_TEXT_ITALIC:
    case ID_EDIT_TEXT_UNDERLINE: {
      // The undecided look is removed before the button's checked state decides whether the effect
      // goes on or off.
      m_toolbar.Indeterminate(id, false);
      const uint32_t mask = id == ID_EDIT_TEXT_BOLD     ? kRunBold
                            : id == ID_EDIT_TEXT_ITALIC ? kRunItalic
                                                        : kRunUnderline;
      const uint32_t effect = id == ID_EDIT_TEXT_BOLD     ? kRunEffectBold
                              : id == ID_EDIT_TEXT_ITALIC ? kRunEffectItalic
                                                          : kRunEffectUnderline;
      // The mask names the attribute and effects gives its value, so a set mask bit with effects 0
      // removes the attribute and leaves the others alone.
      TextRunFormat format = TextDlgRequest(mask);
      format.effects = m_toolbar.IsButtonChecked(id) ? effect : 0;
      ApplyCharFormat(format);
      break;
    }
    case ID_EDIT_TEXT_FIT:
      TextDlgCheck(text->SetSizeMode(m_toolbar.IsButtonChecked(id) ? 1 : 0), text);
      m_textCtrl.Relayout(true);
      break;
    case ID_EDIT_TEXT_WRAP: {
      CComPtr<ITextLayout> layout = TextDlgRequire<ITextLayout>(text);
      // Any nonzero mode shows as a pressed button when the dialog opens.
      TextDlgCheck(layout->SetWrapMode(m_toolbar.IsButtonChecked(id) ? 3 : 0), layout.p);
      m_textCtrl.Relayout(true);
      break;
    }
    case ID_EDIT_TEXT_TOP:
    case ID_EDIT_TEXT_MIDDLE:
    case ID_EDIT_TEXT_BOTTOM: {
      CComPtr<ITextLayout> layout = TextDlgRequire<ITextLayout>(text);
      TextDlgCheck(layout->SetVerticalAlignment(id == ID_EDIT_TEXT_TOP      ? 0
                                                : id == ID_EDIT_TEXT_MIDDLE ? 1
                                                                            : 2),
                   layout.p);
      // Moving the position away and back makes the control lay the text out again.
      const int caret = m_textCtrl.GetCaret();
      m_textCtrl.Relayout(true);
      m_textCtrl.SetCaret(caret);
      break;
    }
    default:
      return;
  }
  m_textCtrl.Invalidate();
  UpdateFromSelection(m_textCtrl.GetSelStart(), m_textCtrl.GetSelEnd());
}

void CDesignEditTextDlg::OnFontChosen() {
  // The focus returns to the text first, also when nothing was chosen, so typing can go on at
  // once.
  m_textCtrl.SetFocus();
  const int chosen = m_fonts.GetCurSel();
  if (chosen < 0) return;
  CString face;
  m_fonts.GetLBText(chosen, face);
  TextRunFormat format = TextDlgRequest(kRunFace);
  // At most 31 characters are copied, which leaves room for the closing zero of a Windows face
  // name of 32.
  const int n = std::min(face.GetLength(), 31);
  for (int i = 0; i < n; ++i) format.faceName[i] = face[i];
  ApplyCharFormat(format);
  UpdateFromSelection(m_textCtrl.GetSelStart(), m_textCtrl.GetSelEnd());
}

void CDesignEditTextDlg::OnColourChosen(COLORREF colour) {
  m_textCtrl.SetFocus();
  TextRunFormat format = TextDlgRequest(kRunColor);
  format.color = colour;
  ApplyCharFormat(format);
  UpdateFromSelection(m_textCtrl.GetSelStart(), m_textCtrl.GetSelEnd());
}

BOOL CDesignEditTextDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  switch (id) {
    case IDC_EDIT_TEXT_FONTS:
      if (code == CBN_SELCHANGE) Guard([this] { OnFontChosen(); });
      // Other codes from the known fields count as handled too, so they don't reach the base
      // class.
      return TRUE;
    case IDC_EDIT_TEXT_SIZE:
      if (code == EN_CHANGE) Guard([this] { OnSizeChanged(); });
      return TRUE;
    case IDC_EDIT_TEXT_OPACITY:
      if (code == EN_CHANGE) Guard([this] { OnOpacityChanged(); });
      return TRUE;
    case ID_EDIT_TEXT_ALIGN_LEFT:
    case ID_EDIT_TEXT_ALIGN_CENTER:
    case ID_EDIT_TEXT_ALIGN_RIGHT:
    case ID_EDIT_TEXT_BOLD:
    case ID_EDIT_TEXT_ITALIC:
    case ID_EDIT_TEXT_UNDERLINE:
    case ID_EDIT_TEXT_FIT:
    case ID_EDIT_TEXT_WRAP:
    case ID_EDIT_TEXT_TOP:
    case ID_EDIT_TEXT_MIDDLE:
    case ID_EDIT_TEXT_BOTTOM:
      // Accepts a command from the tool bar itself, or one without a control, as a menu or an
      // accelerator sends it. The same identifier from another window is swallowed.
      if (lParam == (LPARAM)m_toolbar.GetSafeHwnd() || lParam == 0)
        Guard([this, id] { OnCommandButton(id); });
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

BOOL CDesignEditTextDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (!header) return CDialog::OnNotify(wParam, lParam, result);
  if (header->code == UDN_DELTAPOS) {
    const auto* step = reinterpret_cast<const NMUPDOWN*>(lParam);
    const int delta = step->iDelta;
    switch (header->idFrom) {
      case IDC_EDIT_TEXT_SIZE_ARROWS:
        Guard([this, delta] { StepSize(delta); });
        break;
      case IDC_EDIT_TEXT_OPACITY_ARROWS:
        Guard([this, delta] { StepOpacity(delta); });
        break;
      case IDC_EDIT_TEXT_KERNING_ARROWS:
        Guard([this, delta] { StepKerning(delta); });
        break;
      default:
        return CDialog::OnNotify(wParam, lParam, result);
    }
    // Posted, so the arrows finish handling their click before the focus leaves them. The zero
    // result lets the up-down control go on with its own change.
    PostMessage(kTextDlgFocusText);
    *result = 0;
    return TRUE;
  }
  if (header->idFrom == IDC_EDIT_TEXT_COLOUR && header->code == CPN_SELENDOK) {
    const COLORREF colour = reinterpret_cast<const NMCOLOURPICKER*>(lParam)->colour;
    Guard([this, colour] { OnColourChosen(colour); });
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// ---- closing ----------------------------------------------------------------------------

void CDesignEditTextDlg::OnOK() {
  ITextItem* text = Text();
  TextDlgCheck(text->SetSpacing(m_savedSpacing), text);
  if (m_curved) {
    CopyToCurvedText();
    // The field shows percent and the engine takes a factor: 105% becomes 1.05, and negative input
    // becomes 0.
    m_curved->SetKerning(std::max(0.0, TextDlgLeadingNumber(m_kerning.GetWindowTextString()) / 100));
  }
  EndDialog(IDOK);
}

// ---- window -----------------------------------------------------------------------------

void CDesignEditTextDlg::OnSize() {
  // Size messages arrive while the window is still being created, when there is nothing to lay out
  // yet and no size worth remembering.
  if (m_reference.cx == 0) return;
  const CRect window = Placement();
  RememberedSize() = CSize(window.Width(), window.Height());
  // Differences are taken from the reference state and not from the previous size, so repeated
  // resizing adds up no error. At 420 wide against a reference of 400 the text grows by 20 and
  // both buttons move right by 20.
  const int dw = window.Width() - m_reference.cx, dh = window.Height() - m_reference.cy;
  m_textCtrl.MoveWindow(m_textRect.left, m_textRect.top, m_textRect.Width() + dw, m_textRect.Height() + dh);
  CRect ok = m_okRect, cancel = m_cancelRect;
  ok.OffsetRect(dw, dh);
  cancel.OffsetRect(dw, dh);
  if (CWnd* button = GetDlgItem(IDOK)) button->MoveWindow(&ok);
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->MoveWindow(&cancel);
  CRect client;
  GetClientRect(&client);
  m_toolbar.MoveWindow(0, 0, client.Width(), m_toolbarHeight);
  // The grip is drawn again at the new corner.
  const int side = ::GetSystemMetrics(SM_CXVSCROLL);
  const CRect grip(client.right - side, client.bottom - side, client.right, client.bottom);
  InvalidateRect(&grip, FALSE);
}

void CDesignEditTextDlg::PaintGrip() {
  // The paint context marks the area as painted; without it the system would keep sending
  // WM_PAINT. The dialog draws only the grip itself, as its children paint themselves.
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const int side = ::GetSystemMetrics(SM_CXVSCROLL);
  CRect grip(client.right - side, client.bottom - side, client.right, client.bottom);
  ::DrawFrameControl(dc.GetSafeHdc(), &grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}

LRESULT CDesignEditTextDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kTextDlgResetSize:
      Guard([this] {
        CComPtr<ITextContent> runs = Runs();
        TextRunFormat format = TextDlgRequest(kRunHeight);
        format.height = 1.0;
        // The largest LONG as length covers the text whatever it holds by the time the posted
        // message arrives. The append format is set as well, so the next typed character starts at
        // 1.0 too.
        TextDlgCheck(runs->SetRunFormat(0, 0x7FFFFFFF, &format), runs.p);
        TextRunFormat typing = TextDlgRequest(kRunHeight);
        typing.height = 1.0;
        TextDlgCheck(runs->SetAppendFormat(&typing), runs.p);
      });
      return 0;
    case kTextDlgFocusText:
      m_textCtrl.SetFocus();
      return 0;
    case WM_SIZE: {
      // The base class handles the new size first, then the children are moved to match it.
      const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
      OnSize();
      return result;
    }
    case WM_PAINT:
      PaintGrip();
      return 0;
    case WM_NCHITTEST: {
      // The coordinates are read as signed values, since a screen to the left of or above the main
      // one has negative ones.
      CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      ScreenToClient(&point);
      CRect client;
      GetClientRect(&client);
      const int side = ::GetSystemMetrics(SM_CXVSCROLL);
      const CRect grip(client.right - side, client.bottom - side, client.right, client.bottom);
      // Claiming the corner as a sizing border lets the system do the resizing when the drawn grip
      // is dragged. The square is the same one PaintGrip draws.
      if (grip.PtInRect(point)) return HTBOTTOMRIGHT;
      return CDialog::WindowProc(message, wParam, lParam);
    }
    default:
      return CDialog::WindowProc(message, wParam, lParam);
  }
}
