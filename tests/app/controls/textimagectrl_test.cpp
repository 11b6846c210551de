// The text and image control over a small text item that lays characters out on a fixed grid:
// typing, selection keys, typing formats, copy and paste with formats, hostile clipboard blocks,
// missing items, Enter, keeping the caret in view, engine events and mouse hits.
#include "controls/textimagectrl.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "afx/afxexception.h"
#include "afx/caret.h"
#include "afx/clipboarddata.h"
#include "afx/keystate.h"
#include "afx/oledata.h"
#include "com/atlbase.h"
#include "com/connpt.h"
#include "com/hglobal.h"
#include "controls/textimageclip.h"
#include "controlstestenv.h"

using namespace yvoImage;

namespace {

// Stubs a method that takes no parameters; methods with parameters are stubbed by hand further
// down.
#define FAKE_NOTIMPL(name) \
  STDMETHODIMP name() override { return E_NOTIMPL; }

// The pixel numbers in the tests, such as x 36 for character 3 or 310 for the end of character 30,
// are worked out from these two sizes, so changing either one means recomputing them.
constexpr LONG kCharWidth = 10;
constexpr LONG kLineHeight = 20;

// Hands out a fixed list of runs. It deletes itself on the last Release, so it has to be created
// with new.
class FakeRuns final : public IEnumTextRuns {
 public:
  explicit FakeRuns(std::vector<TextRun> runs) : m_runs(std::move(runs)) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown && iid != uuidof<IEnumTextRuns>()) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --m_refs;
    if (!n) delete this;
    return n;
  }
  // Continues from where the last call stopped and returns S_FALSE as soon as it delivers fewer
  // runs than asked for. With three runs and a count of 2, the first call gives 2 and S_OK, the
  // second 1 and S_FALSE.
  STDMETHODIMP Next(ULONG count, TextRun* runs, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && m_next < m_runs.size()) runs[n++] = m_runs[m_next++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

 private:
  // Private, so that an instance on the stack or a delete from outside does not compile and
  // Release stays the way to end it.
  ~FakeRuns() = default;
  std::vector<TextRun> m_runs;
  size_t m_next = 0;
  // Starts at 0, not 1: whoever creates the object must call AddRef before handing it out, as
  // EnumRuns does. Without that, the caller's Release would wrap the count round instead of
  // bringing it to 0.
  ULONG m_refs = 0;
};

// Copies just the fields whose bits are set in the mask. The target's own size and mask stay as
// they are, so a merged record remains valid for GetCharFormat's size check.
void Merge(TextCharFormat& target, const TextCharFormat& source, uint32_t mask) {
  if (mask & kCharHeight) target.height = source.height;
  if (mask & kCharWeight) target.weight = source.weight;
  if (mask & kCharEffects) target.effects = source.effects;
  if (mask & kCharColor) target.color = source.color;
  if (mask & kCharCodePage) target.codePage = source.codePage;
  if (mask & kCharFace) std::memcpy(target.faceName, source.faceName, sizeof target.faceName);
}

// Characters on a grid of 10 by 20 pixels from the placement's top left; a carriage return ends
// a line. The last position is the closing paragraph mark.
class FakeTextItem : public velmora::com::CComObjectRootEx,
                     public ITextItem,
                     public ITextParagraphs,
                     public IImage,
                     public IDispatch,
                     public IConnectionPointContainerImpl<FakeTextItem> {
 public:
  // Several bases derive from IUnknown, so the map names the ITextObject branch for it; one fixed
  // branch also gives the object a single identity.
  BEGIN_COM_MAP(FakeTextItem)
  COM_INTERFACE_ENTRY2(IUnknown, ITextObject)
  COM_INTERFACE_ENTRY(ITextObject)
  COM_INTERFACE_ENTRY(ITextLines)
  COM_INTERFACE_ENTRY(ITextItem)
  COM_INTERFACE_ENTRY(ITextParagraphs)
  COM_INTERFACE_ENTRY(IImage)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  FakeTextItem() { AddConnectionPoint(uuidof<IImageEvents>()); }

  // Starts a new text with default formats, the caret at 0 and the closing mark appended, so
  // "abcdef" is stored as 7 characters. The typing format is left alone and no sink is told, so a
  // test that needs either has to see to it itself.
  void Reset(const std::u16string& text) {
    chars = text + u'\r';
    formats.assign(chars.size(), TextCharFormat{});
    paras.assign(chars.size(), TextParaFormat{});
    caret = selStart = selEnd = 0;
  }
  size_t Sinks() { return ConnectionPoint(uuidof<IImageEvents>())->Sinks().size(); }
  std::u16string Text() const { return chars.substr(0, chars.size() - 1); }

  // The closing mark is kept in the text itself, so an empty text has length 1. This string,
  // formats and paras run in parallel, one entry per character, and whatever inserts or erases
  // must do so in all three.
  std::u16string chars = u"\r";
  // The 1 is a count: one default entry, for the closing mark.
  std::vector<TextCharFormat> formats{1};
  std::vector<TextParaFormat> paras{1};
  // The format that InsertText gives to new characters. Tests also read it to see what the control
  // passed to SetTypingFormat.
  TextCharFormat typing;
  // The selection's two ends are not sorted: selStart is the anchor and may be the larger, as in
  // the click test, where it is 4 while selEnd is 1.
  LONG caret = 0, selStart = 0, selEnd = 0;
  VARIANT_BOOL automatic = VARIANT_TRUE;
  int renders = 0;

  // ITextObject
  STDMETHODIMP GetLength(LONG* length) override { return *length = (LONG)chars.size(), S_OK; }
  // The comma stores the value first and leaves S_OK as the result; the other one-line getters and
  // setters work the same way.
  STDMETHODIMP GetCaret(LONG* index) override { return *index = caret, S_OK; }
  STDMETHODIMP SetCaret(LONG index) override { return caret = Clamp(index), S_OK; }
  STDMETHODIMP GetSelStart(LONG* index) override { return *index = selStart, S_OK; }
  STDMETHODIMP SetSelStart(LONG index) override { return selStart = Clamp(index), S_OK; }
  STDMETHODIMP GetSelEnd(LONG* index) override { return *index = selEnd, S_OK; }
  STDMETHODIMP SetSelEnd(LONG index) override { return selEnd = Clamp(index), S_OK; }
  STDMETHODIMP SetFont(const TextFontRecord*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFont(TextFontRecord*) override { return E_NOTIMPL; }
  STDMETHODIMP SetText(BSTR, LONG) override { return E_NOTIMPL; }
  // Merges by mask, so a field the control did not name keeps its old value and a test can tell
  // the two apart.
  STDMETHODIMP SetTypingFormat(const TextCharFormat* format) override {
    Merge(typing, *format, format->mask);
    return S_OK;
  }
  // Inserts at the caret and does not look at the selection, so replacing a selection takes a
  // DeleteRange first. For "abcdef" with 1 to 4 selected, the delete leaves "aef" with the caret
  // at 1, and inserting X gives "aXef" with the caret at 2.
  STDMETHODIMP InsertText(const WCHAR* text, LONG count) override {
    chars.insert((size_t)caret, (const char16_t*)text, (size_t)count);
    formats.insert(formats.begin() + caret, (size_t)count, typing);
    paras.insert(paras.begin() + caret, (size_t)count, paras[(size_t)caret]);
    caret += count;
    selStart = selEnd = caret;
    // Comes last because the sinks are called from inside it and may read the text, caret and
    // selection straight away.
    Changed();
    return S_OK;
  }
  STDMETHODIMP DeleteRange(LONG start, LONG count) override {
    // The closing mark cannot be deleted. "abcdef" is stored as 7 characters, so start 0 with
    // count 6 passes, while start 6 with count 1 reaches 7 and is refused.
    if (start < 0 || count < 0 || start + count > (LONG)chars.size() - 1) return E_INVALIDARG;
    chars.erase((size_t)start, (size_t)count);
    formats.erase(formats.begin() + start, formats.begin() + start + count);
    paras.erase(paras.begin() + start, paras.begin() + start + count);
    caret = selStart = selEnd = start;
    Changed();
    return S_OK;
  }
  STDMETHODIMP GetText(LONG start, LONG count, BSTR* text) override {
    *text = SysAllocStringLen((const OLECHAR*)chars.data() + start, (UINT)count);
    return S_OK;
  }
  // The whole text goes out without the closing mark; the ranged overload includes it if the range
  // does.
  STDMETHODIMP GetText(BSTR* text) override { return GetText(0, (LONG)chars.size() - 1, text); }
  FAKE_NOTIMPL(Reserved18)
  STDMETHODIMP GetCharFormat(LONG start, LONG, TextCharFormat* format) override {
    if (format->size != 96) return E_INVALIDARG;
    // The assignment below overwrites the whole record, so the caller's mask is saved and put
    // back. A record that a test stored directly, such as one from Bold, can carry a narrower
    // mask.
    const uint32_t mask = format->mask;
    *format = formats[(size_t)start];
    format->mask = mask;
    return S_OK;
  }
  // Changes the masked fields of each character in the range and, unlike InsertText and
  // DeleteRange, does not notify the sinks.
  STDMETHODIMP SetCharFormat(LONG start, LONG count, const TextCharFormat* format) override {
    for (LONG i = start; i < start + count; ++i) Merge(formats[(size_t)i], *format, format->mask);
    return S_OK;
  }
  STDMETHODIMP GetLineCount(HDC, const void*, const void*, LONG, LONG* count) override {
    *count = 1;
    // Counts one line more than there are carriage returns, leaving out the closing mark, so
    // "ab\rcd" has 2 lines and an empty text has 1.
    for (char16_t c : chars.substr(0, chars.size() - 1)) *count += c == u'\r';
    return S_OK;
  }
  FAKE_NOTIMPL(Reserved22)
  STDMETHODIMP GetCharLine(HDC, const void*, const void*, LONG, LONG index, LONG* line,
                           LONG* height) override {
    *line = LineOf(index).first + 1;
    *height = kLineHeight;
    return S_OK;
  }
  // The closing mark has a cell of its own, so the rectangle of the last position is valid too:
  // after 30 characters it is [300, 310) from the left edge.
  STDMETHODIMP GetCharRect(HDC, const void* placement, const void*, LONG, LONG index, RECT* rect) override {
    const POINT origin = Origin(placement);
    const auto [line, column] = LineOf(index);
    *rect = RECT{origin.x + column * kCharWidth, origin.y + line * kLineHeight,
                 origin.x + (column + 1) * kCharWidth, origin.y + (line + 1) * kLineHeight};
    return S_OK;
  }
  // Gives the character whose cell holds the point, without rounding to the nearer edge. For x 36
  // it answers index 3 with the cell [30, 40); moving on to 4 past the cell's middle is the
  // control's doing.
  STDMETHODIMP HitTest(HDC dc, const void* placement, const void* tail, LONG mode, POINT point, LONG* index,
                       RECT* rect) override {
    const POINT origin = Origin(placement);
    // Points above or to the left of the text count as the first line or column.
    const LONG line = std::max<LONG>(0, (point.y - origin.y) / kLineHeight);
    LONG column = std::max<LONG>(0, (point.x - origin.x) / kCharWidth);
    LONG i = 0;
    for (LONG l = 0; l < line && i < (LONG)chars.size() - 1; ++i)
      if (chars[(size_t)i] == u'\r') ++l;
    // Stopping at the carriage return keeps a point to the right of a short line on that line
    // instead of running into the next.
    for (; column > 0 && i < (LONG)chars.size() - 1 && chars[(size_t)i] != u'\r'; --column) ++i;
    *index = i;
    return GetCharRect(dc, placement, tail, mode, i, rect);
  }
  FAKE_NOTIMPL(Reserved26)
  STDMETHODIMP GetCharLineRect(HDC, const void* placement, const void*, LONG, LONG index, LONG* line,
                               RECT* rect) override {
    const POINT origin = Origin(placement);
    // LineOf counts lines from 0, while the interface reports them from 1. The rectangle is 200
    // wide whatever the line holds, which is the width of the control made in SetUp.
    const LONG l = LineOf(index).first;
    *line = l + 1;
    *rect = RECT{origin.x, origin.y + l * kLineHeight, origin.x + 200, origin.y + (l + 1) * kLineHeight};
    return S_OK;
  }
  STDMETHODIMP GetSizeMode(VARIANT_BOOL* value) override { return *value = automatic, S_OK; }
  STDMETHODIMP SetSizeMode(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetTextHeight(TextSizeUnit* height) override { return *height = TextSizeUnit{0, 12}, S_OK; }
  STDMETHODIMP SetTextHeight(const TextSizeUnit*) override { return S_OK; }
  STDMETHODIMP GetScale(double*) override { return E_NOTIMPL; }
  STDMETHODIMP SetScale(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetBounds(HDC, const void* placement, const void*, LONG, RECT* bounds) override {
    double values[4];
    // The four doubles at byte 24 are the centre's x and y, then width and height: 60, 40, 100, 40
    // stands for the rectangle from (10, 20) to (110, 60). They are copied out because a byte
    // buffer need not be aligned for doubles.
    std::memcpy(values, (const BYTE*)placement + 24, sizeof values);
    *bounds = RECT{(LONG)(values[0] - values[2] / 2), (LONG)(values[1] - values[3] / 2),
                   (LONG)(values[0] + values[2] / 2), (LONG)(values[1] + values[3] / 2)};
    return S_OK;
  }
  // Splits the range wherever two neighbouring format records differ in any byte, the mask
  // included. With "ab\rcd" and a different record at 1, a range of 5 from 0 gives runs at 0, 1
  // and 2 of lengths 1, 1 and 3.
  STDMETHODIMP EnumRuns(LONG start, LONG count, LONG, IEnumTextRuns** runs) override {
    std::vector<TextRun> found;
    for (LONG i = start; i < start + count; ++i) {
      // The test for the first position opens the first run and also keeps the comparison from
      // looking at the character before the range.
      if (i == start || std::memcmp(&formats[(size_t)i], &formats[(size_t)i - 1], 96) != 0)
        found.push_back(TextRun{i, 1});
      else
        ++found.back().length;
    }
    *runs = new FakeRuns(found);
    (*runs)->AddRef();
    return S_OK;
  }
  // ITextParagraphs
  STDMETHODIMP GetParaFormat(LONG position, LONG, TextParaFormat* format) override {
    *format = paras[(size_t)position];
    return S_OK;
  }
  // Replaces the whole record and ignores its mask, unlike SetCharFormat.
  STDMETHODIMP SetParaFormat(LONG position, LONG count, const TextParaFormat* format) override {
    for (LONG i = position; i < position + count; ++i) paras[(size_t)i] = *format;
    return S_OK;
  }
  // IImage
  STDMETHODIMP GetContentKey(BYTE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSize(ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(const ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Clone(IImage**) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Update(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Draw(HDC, const RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
  // Paints nothing; the count is how tests learn that the control asked the item to draw.
  STDMETHODIMP Render(HDC, void*, void*, void*, LONG) override { return ++renders, S_OK; }
  STDMETHODIMP EnumNamedValues(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP SetNamedValue(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP GetNamedValue(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP Refresh(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Prepare(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP ListItems(IUnknown*, const void*, const void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetFillMode(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFillMode(LONG) override { return E_NOTIMPL; }
  FAKE_NOTIMPL(Reserved20)
  FAKE_NOTIMPL(Reserved21)
  FAKE_NOTIMPL(Reserved23)
  FAKE_NOTIMPL(Reserved24)
  FAKE_NOTIMPL(Reserved25)
  FAKE_NOTIMPL(Reserved27)
  STDMETHODIMP DrawOnDevice(HDC, void*, void*, void*) override { return E_NOTIMPL; }
  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

 private:
  // The upper bound is the closing mark's index, so the caret can stand before the mark but not
  // after it.
  LONG Clamp(LONG index) const { return std::clamp<LONG>(index, 0, (LONG)chars.size() - 1); }
  static POINT Origin(const void* placement) {
    double values[4];
    std::memcpy(values, (const BYTE*)placement + 24, sizeof values);
    return POINT{(LONG)(values[0] - values[2] / 2), (LONG)(values[1] - values[3] / 2)};
  }
  std::pair<LONG, LONG> LineOf(LONG index) const {
    LONG line = 0, column = 0;
    for (LONG i = 0; i < index && i < (LONG)chars.size(); ++i) {
      if (chars[(size_t)i] == u'\r') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return {line, column};
  }
  // The sinks run before the insert or delete that caused this returns, so a test can check the
  // control's reaction on its next line.
  void Changed() {
    ConnectionPoint(uuidof<IImageEvents>())->ForEachSink<IImageEvents>([](IImageEvents* s) {
      s->OnChanged(1);
    });
  }
};

// The mask names weight and colour alone, so merging this record leaves height, face and code page
// as they were. The weight is the caller's and need not be a bold one.
TextCharFormat Bold(int weight, COLORREF colour) {
  TextCharFormat format;
  format.mask = kCharWeight | kCharColor;
  format.weight = weight;
  format.color = colour;
  return format;
}

// Each test gets a visible host window, a 200 by 100 control in it and a fake item holding
// "abcdef". The item is not attached yet, so a test can first change its formats or go without it.
class TextImageCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(m_host.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
    m_host.ShowWindow(SW_SHOW);
    ASSERT_TRUE(m_ctrl.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 110), &m_host, 3001));
    // Records each selection signal as caret, start, end, in the order they arrive.
    QObject::connect(&m_ctrl, &CYvoTextImageCtrlSignals::selChanged,
                     [this](int c, int s, int e) { m_heard.emplace_back(c, s, e); });
    ASSERT_TRUE(SUCCEEDED(velmora::com::CComObject<FakeTextItem>::CreateInstance(&m_object)));
    // This pointer holds the reference that keeps the fake alive; m_object is a plain pointer for
    // looking inside it.
    m_item = static_cast<ITextObject*>(m_object);
    m_object->Reset(u"abcdef");
  }
  void TearDown() override {
    // The windows go while the fixture's members still exist. The check is for tests that destroy
    // the host themselves.
    if (m_host.m_hWnd) m_host.DestroyWindow();
  }
  void Attach() {
    m_ctrl.SetTextItem(m_item);
    m_ctrl.SetFocus();
    // Focus may arrive through the event loop, so the helper waits for it; the caret checks depend
    // on it.
    ProcessUntil([&] { return CWnd::GetFocus() == &m_ctrl; }, 2000);
  }
  // Calls the window procedure directly, so no WM_CHAR follows from a key; characters have to be
  // sent with Type.
  void Key(UINT key) { m_ctrl.WindowProc(WM_KEYDOWN, key, 0); }
  void Type(const std::u16string& text) {
    for (char16_t c : text) m_ctrl.WindowProc(WM_CHAR, c, 0);
  }
  // Writes the fake's fields behind the control's back, so ResetCaret is needed for the control to
  // take up the new position.
  void Select(LONG start, LONG end) {
    m_object->selStart = start;
    m_object->selEnd = end;
    m_object->caret = end;
    m_ctrl.ResetCaret();
  }

  CWnd m_host;
  CYvoTextImageCtrl m_ctrl;
  velmora::com::CComObject<FakeTextItem>* m_object = nullptr;
  CComPtr<ITextObject> m_item;
  std::vector<std::tuple<int, int, int>> m_heard;
};

TEST_F(TextImageCtrlTest, TypingReplacesTheSelectionAndReportsOneIndex) {
  Attach();
  Select(1, 4);
  Type(u"X");
  EXPECT_EQ(m_object->Text(), u"aXef");
  ASSERT_FALSE(m_heard.empty());
  EXPECT_EQ(m_heard.back(), std::make_tuple(2, 2, 2));
  // The fake's typing format starts with code page 0, so this value was set by the control while
  // typing.
  EXPECT_EQ(m_object->typing.codePage, 1252);
  EXPECT_TRUE(afx::IsCaretShown());
  m_ctrl.Invalidate();
  EXPECT_TRUE(ProcessUntil([&] { return m_object->renders > 0; }, 2000)) << "an attached item is drawn";
}

TEST_F(TextImageCtrlTest, SelectionKeys) {
  Attach();
  Type(u"\x01");  // Ctrl+A
  EXPECT_EQ(m_ctrl.GetSelStart(), 0);
  EXPECT_EQ(m_ctrl.GetSelEnd(), 6);  // the paragraph mark stays out
  EXPECT_EQ(m_ctrl.GetCaret(), 6);

  Key(VK_RIGHT);  // already at the last position
  EXPECT_EQ(m_ctrl.GetCaret(), 6);

  Select(2, 2);
  m_heard.clear();
  {
    // The braces release the key before the next one is sent; otherwise Left would extend the
    // selection instead of collapsing it.
    afx::ScopedKeysHeld shift{VK_SHIFT};
    Key(VK_RIGHT);
  }
  EXPECT_EQ(m_object->selStart, 2);
  EXPECT_EQ(m_object->selEnd, 3);
  // Comparing the whole list also proves that one key press sends one signal.
  EXPECT_EQ(m_heard, (std::vector<std::tuple<int, int, int>>{{3, 2, 3}}));

  Key(VK_LEFT);  // collapses at the caret moved one back
  EXPECT_EQ(m_heard.back(), std::make_tuple(2, 2, 2));
  {
    afx::ScopedKeysHeld control{VK_CONTROL};
    Key(VK_END);
  }
  EXPECT_EQ(m_ctrl.GetCaret(), 6);
  Key(VK_BACK);
  EXPECT_EQ(m_object->Text(), u"abcde");
  Select(0, 0);
  Key(VK_DELETE);
  EXPECT_EQ(m_object->Text(), u"bcde");
}

TEST_F(TextImageCtrlTest, OneStepRightTakesThePassedCharactersFormat) {
  m_object->formats[2] = Bold(700, RGB(200, 0, 0));
  // Differs from the default so that it would show if the control copied the code page along with
  // the rest.
  m_object->formats[2].codePage = 1250;
  Attach();
  Select(2, 2);
  Key(VK_RIGHT);
  EXPECT_EQ(m_object->typing.weight, 700);
  EXPECT_EQ(m_object->typing.color, RGB(200, 0, 0));
  EXPECT_EQ(m_object->typing.codePage, 0) << "the code page is not taken from the character";
  // Z lands at index 3, just after the character that was passed, and must carry its weight.
  Type(u"Z");
  EXPECT_EQ(m_object->formats[3].weight, 700);

  // Any other move keeps the typing format.
  m_object->typing = TextCharFormat{};
  // The characters passed here, Z and the one before it, both have weight 700, so the typing
  // format would show it if a move to the left copied a format.
  Key(VK_LEFT);
  Key(VK_LEFT);
  {
    afx::ScopedKeysHeld control{VK_CONTROL};
    Key(VK_HOME);
  }
  EXPECT_EQ(m_object->typing.weight, 0);
}

TEST_F(TextImageCtrlTest, CopyAndPasteKeepRunsAndParagraphs) {
  m_object->Reset(u"ab\rcd");
  m_object->formats[1] = Bold(700, RGB(0, 0, 255));
  TextParaFormat centred{16, (uint32_t)-1, 1, 0};
  // The break gets alignment 2 and the characters after it 1, so the 2 found after pasting shows
  // that the control reads the paragraph's format at the break.
  for (size_t i = 3; i < m_object->paras.size(); ++i) m_object->paras[i] = centred;
  m_object->paras[2] = TextParaFormat{16, (uint32_t)-1, 2, 0};
  Attach();
  Select(0, 5);
  Type(u"\x03");  // Ctrl+C

  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard keeps owning this handle, so the test only reads it, and does so before
  // CloseClipboard. For 5 characters, 3 runs and 2 paragraph records the block takes 10 + 10 + 300
  // + 40 = 360 bytes.
  HANDLE block = GetClipboardData(CYvoTextImageCtrl::ClipboardFormat());
  ASSERT_NE(block, nullptr);
  // Runs at 0, 1, 2; paragraphs at 0 and at the carriage return.
  EXPECT_EQ(GlobalSize(block), 2u * 5 + 10 + 100 * 3 + 20 * 2);
  HANDLE plain = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(std::u16string((const char16_t*)GlobalLock(plain)), u"ab\rcd");
  GlobalUnlock(plain);
  CloseClipboard();

  m_object->Reset(u"xy");
  Select(1, 1);
  Type(u"\x16");  // Ctrl+V
  EXPECT_EQ(m_object->Text(), u"xab\rcdy");
  // The text was pasted after the x, so the clip's offsets 0, 1 and 2 are found at 1, 2 and 3.
  EXPECT_EQ(m_object->formats[1].weight, 0);
  EXPECT_EQ(m_object->formats[2].weight, 700);
  EXPECT_EQ(m_object->formats[2].color, RGB(0, 0, 255));
  EXPECT_EQ(m_object->formats[3].weight, 0);
  // The first record applies only at the text's start; the one at the break carries on.
  EXPECT_EQ(m_object->paras[1].alignment, 0);
  EXPECT_EQ(m_object->paras[4].alignment, 2);
  EXPECT_EQ(m_heard.back(), std::make_tuple(6, 6, 6));

  Select(0, 2);
  Type(u"\x18");  // Ctrl+X
  EXPECT_EQ(m_object->Text(), u"b\rcdy");
}

void PutOnClipboard(const std::vector<uint8_t>& block, const std::u16string& plain) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Drops what the previous case left, so its plain text cannot stand in for a block that fails.
  EmptyClipboard();
  // With GMEM_FIXED the handle is the address itself, so the bytes can be copied in without
  // GlobalLock.
  HGLOBAL memory = GlobalAlloc(GMEM_FIXED, block.size());
  std::memcpy(memory, block.data(), block.size());
  // On success the clipboard owns the memory, which is why it is not freed here.
  SetClipboardData(CYvoTextImageCtrl::ClipboardFormat(), memory);
  // Without plain text the clipboard holds nothing but the block, so whatever is pasted must have
  // come from it.
  if (!plain.empty()) {
    HGLOBAL text = GlobalAlloc(GMEM_FIXED, (plain.size() + 1) * 2);
    std::memcpy(text, plain.c_str(), (plain.size() + 1) * 2);
    SetClipboardData(CF_UNICODETEXT, text);
  }
  CloseClipboard();
}

TEST_F(TextImageCtrlTest, HostileBlocksPasteAsPlainText) {
  TextImageClip clip;
  clip.text = u"hello";
  clip.runs.emplace_back(0u, Bold(700, 0));
  clip.runs.emplace_back(3u, Bold(400, 0));
  clip.paragraphs.emplace_back(0u, TextParaFormat{16, (uint32_t)-1, 1, 0});
  const std::vector<uint8_t> good = EncodeTextImageClip(clip);
  // Five characters and the 0 take 2 * 6 = 12 bytes.
  const size_t runCount = 12;  // directly after the text and its 0

  auto truncated = good;
  // The whole block is 12 + 4 + 200 + 4 + 20 = 240 bytes. Cut to 210, it ends inside the second
  // run's record, which would run to 216, while the text is still complete.
  truncated.resize(good.size() - 30);
  auto lyingCount = good;
  const uint32_t huge = 0x7FFFFFFF;
  std::memcpy(lyingCount.data() + runCount, &huge, 4);
  auto lyingOffset = good;
  const uint32_t far = 4000;
  // Skips the count and the first run's 100 bytes to reach the second run's offset, which then
  // points far past the 5 characters.
  std::memcpy(lyingOffset.data() + runCount + 4 + 100, &far, 4);
  // Six bytes hold "hel" with no 0 after it, so the control has to fall back on the separate plain
  // text.
  std::vector<uint8_t> unterminated(good.begin(), good.begin() + 6);

  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    std::u16string plain;
    std::u16string pasted;
  };
  const std::vector<Case> cases = {
      {"truncated", truncated, u"", u"hello"},
      {"lying run count", lyingCount, u"", u"hello"},
      {"offset beyond the text", lyingOffset, u"", u"hello"},
      {"no terminated text", unterminated, u"plain", u"plain"},
  };
  Attach();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_object->Reset(u"");
    // Weight 300 appears in neither run, so finding it on each pasted character proves that no
    // format came from the damaged block. Reset does not touch the typing format, so it is set
    // again for each case.
    m_object->typing = Bold(300, RGB(1, 2, 3));
    PutOnClipboard(c.block, c.plain);
    m_ctrl.Paste();
    EXPECT_EQ(m_object->Text(), c.pasted);
    for (size_t i = 0; i < c.pasted.size(); ++i) EXPECT_EQ(m_object->formats[i].weight, 300) << i;
  }

  // A sound block keeps its runs.
  m_object->Reset(u"");
  PutOnClipboard(good, u"");
  m_ctrl.Paste();
  EXPECT_EQ(m_object->Text(), u"hello");
  // Indexes 2 and 3 lie on either side of the second run's start, so an offset wrong by one would
  // show.
  EXPECT_EQ(m_object->formats[2].weight, 700);
  EXPECT_EQ(m_object->formats[3].weight, 400);
  EXPECT_EQ(m_object->paras[0].alignment, 1);
}

TEST_F(TextImageCtrlTest, WithoutAnItemNothingIsDrawnAndEditingRaises) {
  m_ctrl.SetFocus();
  ProcessUntil([&] { return CWnd::GetFocus() == &m_ctrl; }, 2000);
  EXPECT_FALSE(afx::IsCaretShown());
  EXPECT_EQ(m_ctrl.GetCaret(), 0);
  for (auto [message, code] :
       {std::pair<UINT, UINT>{WM_KEYDOWN, VK_LEFT}, {WM_KEYDOWN, VK_DELETE}, {WM_CHAR, 'a'}}) {
    try {
      m_ctrl.WindowProc(message, code, 0);
      ADD_FAILURE() << "no exception for " << code;
    } catch (COleException* e) {
      EXPECT_EQ(e->m_sc, E_POINTER);
      // The exception is thrown as a pointer, and whoever catches it must release it with Delete.
      e->Delete();
    }
  }
  m_ctrl.RedrawWindow();
  EXPECT_EQ(m_object->renders, 0);
}

TEST_F(TextImageCtrlTest, EnterIsTheControlsOwn) {
  Attach();
  // WM_GETDLGCODE carries the pending message in its LPARAM. The control claims every key for
  // Enter, while for Tab it asks for arrows and characters alone, which leaves Tab to the dialog.
  MSG enter{m_ctrl.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_EQ(m_ctrl.SendMessage(WM_GETDLGCODE, VK_RETURN, (LPARAM)&enter), DLGC_WANTALLKEYS);
  MSG other{m_ctrl.m_hWnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_EQ(m_ctrl.SendMessage(WM_GETDLGCODE, VK_TAB, (LPARAM)&other), DLGC_WANTARROWS | DLGC_WANTCHARS);
  Select(3, 3);
  Type(u"\r");
  EXPECT_EQ(m_object->Text(), u"abc\rdef");
  // Backspace also arrives as a character after its key press. The deletion belongs to VK_BACK, so
  // acting on the character as well would delete twice.
  Type(u"\x02\x1f\b");  // ignored controls
  EXPECT_EQ(m_object->Text(), u"abc\rdef");
}

TEST_F(TextImageCtrlTest, ThePlacementFollowsTheCaretIntoView) {
  BYTE placement[CYvoTextImageCtrl::kPlacementSize];
  CYvoTextImageCtrl::BuildPlacement(placement, CRect(10, 20, 110, 60));
  double values[4], scales[2];
  std::memcpy(values, placement + 24, sizeof values);
  std::memcpy(scales, placement + 136, sizeof scales);
  EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{60, 40, 100, 40}));
  EXPECT_EQ(scales[0], 1.0);
  EXPECT_EQ(scales[1], 1.0);
  // Bytes 24 to 55 and 136 to 151 hold the values checked above; these samples lie outside both
  // ranges and must be cleared.
  for (size_t i : {size_t(0), size_t(16), size_t(64), size_t(152), size_t(183)})
    EXPECT_EQ(placement[i], 0) << i;

  m_object->Reset(std::u16string(30, u'w'));  // 300 pixels in a 200-pixel control
  m_object->automatic = VARIANT_FALSE;
  Attach();
  // Works out the left edge from the centre and width in the control's current placement; it turns
  // negative once the text is shifted left.
  auto left = [&] {
    double v[4];
    std::memcpy(v, m_ctrl.GetPlacement() + 24, sizeof v);
    return (LONG)(v[0] - v[2] / 2);
  };
  EXPECT_EQ(left(), 0);
  {
    afx::ScopedKeysHeld control{VK_CONTROL};
    Key(VK_END);
  }
  // The caret character [300, 310) is shifted to end at the right edge.
  EXPECT_EQ(left(), 200 - 310);
  POINT caret{};
  GetCaretPos(&caret);
  // The caret's position 300 in the text, shifted by -110, is 190 in the control.
  EXPECT_EQ(caret.x, 190);
}

TEST_F(TextImageCtrlTest, AControlDeletedWithItsWindowLeavesTheItemNoSink) {
  // A control of its own rather than the fixture's, so that it can be destroyed while the host and
  // the item live on.
  auto ctrl = std::make_unique<CYvoTextImageCtrl>();
  ASSERT_TRUE(ctrl->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 50), &m_host, 3002));
  ctrl->SetTextItem(m_item);
  EXPECT_EQ(m_object->Sinks(), 1u);
  ctrl.reset();
  EXPECT_EQ(m_object->Sinks(), 0u);
  // The item's next change calls nobody.
  m_object->InsertText(u"Q", 1);
}

TEST_F(TextImageCtrlTest, ClicksAndEngineEvents) {
  Attach();
  EXPECT_EQ(m_object->Sinks(), 1u);
  // x 36 is right of the middle of character 3 ([30, 40)), so the caret goes before 4.
  m_ctrl.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(36, 5));
  EXPECT_EQ(m_ctrl.GetCaret(), 4);
  m_ctrl.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(12, 5));
  // The anchor stays where the caret was; the selection's end follows the pointer.
  EXPECT_EQ(m_object->selStart, 4);
  EXPECT_EQ(m_object->selEnd, 1);
  // x 24 lies left of the middle of [20, 30), so the end goes to 2, just as x 12 in [10, 20) gave
  // 1.
  m_ctrl.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(24, 5));
  EXPECT_EQ(m_object->selStart, 4);
  EXPECT_EQ(m_object->selEnd, 2);
  EXPECT_EQ(m_ctrl.GetCaret(), 2);
  m_ctrl.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(50, 5));  // no button held
  EXPECT_EQ(m_ctrl.GetCaret(), 2);

  // The item changing on its own re-lays out and shows the caret again.
  m_ctrl.ResetCaret();
  m_object->InsertText(u"Q", 1);
  EXPECT_EQ(m_ctrl.GetCaretState(), 2);
  EXPECT_TRUE(afx::IsCaretShown());

  // Destroying the parent takes the control's window with it, and the control must then withdraw
  // its sink although the object itself still exists.
  m_host.DestroyWindow();
  EXPECT_EQ(m_object->Sinks(), 0u);
}

// A text control in a window of its own over an engine text in Arial, with the given characters.
struct EngineTextShown {
  // Uses EXPECT throughout because the ASSERT macros return from the function, which a constructor
  // does not allow.
  explicit EngineTextShown(const std::u16string& characters) {
    EXPECT_TRUE(host.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
    host.ShowWindow(SW_SHOW);
    EXPECT_TRUE(ctrl.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 250, 110), &host, 3001));
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Text, nullptr, CLSCTX_ALL, uuidof<ITextObject>(),
                                     reinterpret_cast<void**>(&text)));
    TextFontRecord font;
    font.height = 256;
    const std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), font.faceName);
    EXPECT_EQ(S_OK, text->SetFont(&font));
    BSTR chars = SysAllocStringLen(characters.data(), UINT(characters.size()));
    EXPECT_EQ(S_OK, text->SetText(chars, LONG(characters.size())));
    SysFreeString(chars);
    // Puts the caret at the end, where typing the same characters would have left it.
    EXPECT_EQ(S_OK, text->SetCaret(LONG(characters.size())));
    ctrl.SetBackgroundColour(RGB(255, 255, 255));
    ctrl.SetTextItem(text);
    // Lets the event loop run so that the first painting can reach the screen before Shown grabs
    // it.
    ProcessFor(20);
  }
  ~EngineTextShown() { host.DestroyWindow(); }
  // What the screen holds of the control: what was painted, not what painting it now would give.
  QImage Shown() {
    QWidget* widget = ctrl.GetWidget();
    // The grab takes coordinates relative to the top-level window, so the control's corner is
    // mapped to it first.
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  CWnd host;
  CYvoTextImageCtrl ctrl;
  CComPtr<ITextObject> text;
};

// Equal pictures but for the columns of the caret and one beside it on each side.
bool SameBesideTheCaret(const QImage& shown, const QImage& expected) {
  if (shown.size() != expected.size()) return false;
  // This is the position of the current caret, so the control under test must have the focus when
  // this is called.
  POINT at{};
  GetCaretPos(&at);
  // The caret may be painted in one picture and not in the other. The rectangle runs from one
  // column left of it to one column right, hence the 2 added to its width.
  const QRect caret(at.x - 1, at.y, afx::CaretSize().cx + 2, afx::CaretSize().cy);
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (!caret.contains(x, y) && shown.pixel(x, y) != expected.pixel(x, y)) return false;
  return true;
}

TEST(TextImageCtrlEngineTest, WhatIsTypedIntoTheEnginesTextShowsAsItIsTypedWithTheCaret) {
  App();
  // Must come before the first EngineTextShown, which creates the text through CoCreateInstance.
  ASSERT_EQ(S_OK, RegisterEngineClasses());
  // Each step typed as the keyboard gives it, with nothing else asking for a repaint, against a
  // control that showed the same characters from the start.
  const std::pair<UINT, std::u16string> steps[] = {
      {WM_CHAR, u"W"}, {WM_CHAR, u"Wm"}, {WM_KEYDOWN, u"W"}, {WM_CHAR, u"W5"}};
  // Runs in parallel with steps: VK_BACK belongs to the one WM_KEYDOWN and takes "Wm" back to "W".
  const WPARAM keys[] = {u'W', u'm', VK_BACK, u'5'};
  std::vector<QImage> pictures;
  // Each temporary lives until the end of its statement, so its window is gone before the next one
  // opens and before the typed control appears.
  for (const auto& step : steps) pictures.push_back(EngineTextShown(step.second).Shown());
  EngineTextShown typed(u"");
  typed.ctrl.SetFocus();
  ASSERT_TRUE(ProcessUntil([&] { return CWnd::GetFocus() == &typed.ctrl; }, 2000));
  // Lets the painting caused by opening and focusing finish, so that what changes later comes from
  // typing.
  ProcessFor(50);
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& [message, characters] = steps[i];
    typed.ctrl.SendMessage(message, keys[i], 0);
    // Painting follows through the event loop, so the screen is compared again and again until it
    // matches or the time runs out.
    EXPECT_TRUE(ProcessUntil([&] { return SameBesideTheCaret(typed.Shown(), pictures[i]); }, 2000))
        << "\"" << QString::fromStdU16String(characters).toStdString() << "\" is not what shows";
    EXPECT_TRUE(afx::IsCaretShown());
    EXPECT_EQ(afx::CaretOwner(), typed.ctrl.m_hWnd);
  }
}

}  // namespace
