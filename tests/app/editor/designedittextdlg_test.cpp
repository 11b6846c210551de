// The text dialog over real engine texts: what its controls show for a selection, what the size,
// opacity, effect, alignment and font commands write (recorded byte for byte), the curved text's
// copy and write-back, and the tool bar and window layout.
#include "editor/designedittextdlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <optional>
#include <vector>

#include "afx/dialoghook.h"
#include "afx/framecontrol.h"
#include "afx/syscolor.h"
#include "com/comptr.h"
#include "editortestenv.h"
#include "imaging/curvedtext.h"
#include "imaging/textobject.h"
#include "imaging/yvoimage.h"

using namespace yvoImage;

// ASSERT_OK returns from the function it stands in, so it suits helpers and lambdas that return
// nothing; a helper that returns a value has to use EXPECT_OK. Inside a timer's lambda it leaves
// the lambda and the test goes on.
#define ASSERT_OK(expr) ASSERT_TRUE(SUCCEEDED(expr)) << #expr
#define EXPECT_OK(expr) EXPECT_TRUE(SUCCEEDED(expr)) << #expr

namespace {

// A text object that records the records it is given and can deny opacity.
class CRecordingText : public CTextObject {
 public:
  // One call as it arrived: the range and a copy of the whole record. A start and count of -1 mark
  // a write of the append format, which has no range.
  struct Write {
    LONG start;
    LONG count;
    std::vector<BYTE> bytes;
  };
  std::vector<Write> runWrites;
  std::vector<Write> paraWrites;
  bool denyOpacity = false;

  // Records first and then lets the real text do the work, so a write is kept even if the engine
  // turns it down.
  STDMETHODIMP SetRunFormat(LONG start, LONG count, const TextRunFormat* format) override {
    runWrites.push_back(Write{start, count, Bytes(format)});
    return CTextObject::SetRunFormat(start, count, format);
  }
  // Append writes share runWrites with the range writes, so a test that counts entries there
  // counts both kinds.
  STDMETHODIMP SetAppendFormat(const TextRunFormat* format) override {
    runWrites.push_back(Write{-1, -1, Bytes(format)});
    return CTextObject::SetAppendFormat(format);
  }
  // The engine fills the record as usual and the opacity bit is taken out of the returned mask
  // afterwards; the caller sees a text that does not report opacity, whatever the record's opacity
  // member holds.
  STDMETHODIMP GetRunFormat(LONG start, LONG count, TextRunFormat* format) override {
    const HRESULT hr = CTextObject::GetRunFormat(start, count, format);
    if (denyOpacity) format->mask &= ~uint32_t(kRunOpacity);
    return hr;
  }
  STDMETHODIMP GetAppendFormat(TextRunFormat* format) override {
    const HRESULT hr = CTextObject::GetAppendFormat(format);
    if (denyOpacity) format->mask &= ~uint32_t(kRunOpacity);
    return hr;
  }
  STDMETHODIMP SetParaFormat(LONG start, LONG count, const TextParaFormat* format) override {
    paraWrites.push_back(Write{start, count, Bytes(format)});
    return CTextObject::SetParaFormat(start, count, format);
  }

 private:
  // Copies the record while the caller's pointer is valid. The copy spans sizeof(Record), so
  // comparisons against it also cover the members that the mask leaves out.
  template <class Record>
  static std::vector<BYTE> Bytes(const Record* record) {
    const BYTE* at = reinterpret_cast<const BYTE*>(record);
    return std::vector<BYTE>(at, at + sizeof(Record));
  }
};

// Answers dialogs at once so that no test waits for a user: a message box returns IDOK and its
// text is kept, a folder or file dialog returns no choice. TearDown turns the kept texts into
// failures.
struct QuietBoxes : afx::DialogHook {
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    shown.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    return std::nullopt;
  }
  std::vector<std::u16string> shown;
};

// Sets the mask alone; the other members keep the defaults of TextRunFormat. The byte comparisons
// rely on the dialog filling its records from the same defaults.
TextRunFormat RunRecord(uint32_t mask) {
  TextRunFormat format;
  format.mask = mask;
  return format;
}

class DesignEditTextDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorApp();
    ASSERT_OK(RegisterEngineClasses());
    afx::SetDialogHook(&m_boxes);
    // The remembered size is shared by all dialogs of the process. It is cleared here and in
    // TearDown, so a size left by one test cannot move the layout of the next; zero by zero stands
    // for the default size.
    CDesignEditTextDlg::RememberedSize() = CSize(0, 0);
    velmora::com::CComObject<CRecordingText>* made = nullptr;
    ASSERT_OK(velmora::com::CComObject<CRecordingText>::CreateInstance(&made));
    // One object seen three ways: a plain pointer for the recordings, and two smart pointers that
    // hold it as a text and as its runs. The plain pointer owns nothing and is good as long as
    // those two are.
    m_recorder = made;
    m_text = static_cast<ITextItem*>(made);
    m_runs = made;
  }
  void TearDown() override {
    // The window goes while the hook is still set, so a box shown during its destruction is caught
    // too and gets reported below.
    if (m_dlg && m_dlg->GetSafeHwnd()) m_dlg->DestroyWindow();
    m_dlg.reset();
    afx::SetDialogHook(nullptr);
    for (const std::u16string& text : m_boxes.shown)
      ADD_FAILURE() << "reported: " << QString::fromStdU16String(text).toStdString();
    CDesignEditTextDlg::RememberedSize() = CSize(0, 0);
  }

  // Text with runs of the given sizes, one character each unless a run text is given.
  void SetText(const std::u16string& text) {
    // The length is given outright rather than found from a terminator, so the text may hold any
    // character, as the carriage return in the paragraph test. The string stays the helper's to
    // free.
    BSTR chars = SysAllocStringLen(text.data(), UINT(text.size()));
    ASSERT_OK(m_text->SetText(chars, LONG(text.size())));
    SysFreeString(chars);
  }
  // A count of -1 reaches to the end of the text. The call passes through the recorder, so sizes
  // set before Open are in runWrites until Open clears it.
  void SetSize(LONG start, LONG count, double size) {
    TextRunFormat format = RunRecord(kRunHeight);
    format.height = size;
    ASSERT_OK(m_runs->SetRunFormat(start, count, &format));
  }
  // The mask goes in as the properties wanted and comes back as the text answers it, so a caller
  // can test the returned mask as well as the values.
  TextRunFormat Read(LONG start, LONG count, uint32_t mask) {
    TextRunFormat format = RunRecord(mask);
    EXPECT_OK(m_runs->GetRunFormat(start, count, &format));
    return format;
  }

  // The text is handed over before the window is created, since the controls are filled from it.
  // Writes made while the dialog sets itself up and shows are dropped, so what a test finds
  // recorded comes from its own actions.
  CDesignEditTextDlg& Open(DWORD flags = 0) {
    m_dlg = std::make_unique<CDesignEditTextDlg>(nullptr);
    m_dlg->SetTextObject(m_text, flags);
    m_recorder->runWrites.clear();
    EXPECT_TRUE(m_dlg->Create(IDD_DESIGN_EDIT_TEXT, nullptr));
    m_dlg->ShowWindow(SW_SHOW);
    PumpFor(10);
    m_recorder->runWrites.clear();
    m_recorder->paraWrites.clear();
    return *m_dlg;
  }
  // Like Open, but for an engine curved text. The recorder is not part of this path, so there is
  // nothing to clear.
  CDesignEditTextDlg& OpenCurved(ICurvedText* curved) {
    m_dlg = std::make_unique<CDesignEditTextDlg>(nullptr);
    m_dlg->SetCurvedTextObject(curved, 0);
    EXPECT_TRUE(m_dlg->Create(IDD_DESIGN_EDIT_TEXT, nullptr));
    m_dlg->ShowWindow(SW_SHOW);
    PumpFor(10);
    return *m_dlg;
  }

  // Puts the caret at start and extends the selection to end, which is not included: Select(0, 4)
  // takes characters 0 to 3. The pump lets the tool bar catch up before a test reads its fields.
  void Select(int start, int end) {
    m_dlg->GetTextControl().MoveTo(start, false);
    m_dlg->GetTextControl().MoveTo(end, true);
    PumpFor(0);
  }
  CWnd* BarControl(int id) { return m_dlg->GetToolBar().GetDlgItem(id); }
  CString FieldText(int id) { return BarControl(id)->GetWindowTextString(); }
  // Sends real key presses, with the old text selected so that the first key replaces it. No Enter
  // follows and the focus is not moved, so the dialog has to act on the text as it is typed.
  void Type(int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(BarControl(id)->GetWidget());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    PumpFor(0);
  }
  // Clicks the middle of the button as a user would. A hidden button has an empty rectangle, which
  // stops the helper before it clicks at a meaningless point.
  void Click(UINT command) {
    CToolBar& bar = m_dlg->GetToolBar();
    const CRect rect = bar.GetItemRect(bar.CommandToIndex(command));
    ASSERT_FALSE(rect.IsRectEmpty());
    QTest::mouseClick(bar.GetWidget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(rect.CenterPoint().x, rect.CenterPoint().y));
    PumpFor(0);
  }

  QuietBoxes m_boxes;
  CRecordingText* m_recorder = nullptr;
  CComPtr<ITextItem> m_text;
  CComPtr<ITextContent> m_runs;
  std::unique_ptr<CDesignEditTextDlg> m_dlg;
};

// ---- sizes, units, opacity ---------------------------------------------------------------

TEST_F(DesignEditTextDlgTest, MixedSizesShowNoSizeAndTheUpArrowStepsEachRun) {
  SetText(u"aabb");
  SetSize(0, 2, 10);
  SetSize(2, 2, 12);
  Open();
  Select(0, 4);
  EXPECT_EQ(FieldText(IDC_EDIT_TEXT_SIZE), CString(u""));
  m_dlg->GetSizeArrows().Step(1);
  PumpFor(0);
  EXPECT_DOUBLE_EQ(Read(0, 2, kRunHeight).height, 10.1);
  EXPECT_DOUBLE_EQ(Read(2, 2, kRunHeight).height, 12.1);
  // Each uniform run got its own record of the size alone.
  ASSERT_EQ(m_recorder->runWrites.size(), 2u);
  EXPECT_EQ(m_recorder->runWrites[0].start, 0);
  EXPECT_EQ(m_recorder->runWrites[0].count, 2);
  EXPECT_EQ(m_recorder->runWrites[1].start, 2);
  EXPECT_EQ(m_recorder->runWrites[1].count, 2);
  TextRunFormat expected = RunRecord(kRunHeight);
  expected.height = 10.1;
  EXPECT_EQ(0, std::memcmp(m_recorder->runWrites[0].bytes.data(), &expected, sizeof expected));
}

// The field shows the stored size times the unit's factor, and typing divides by it. With factor 2
// a stored 10 shows as 20mm and a typed 12mm is stored as 6; for percent, 50% is 0.5, and 0.5 /
// 0.01 gives 50. A typed 0.05 leaves the stored 10 as it was.
TEST_F(DesignEditTextDlgTest, TypedSizesGoThroughTheTextsUnit) {
  struct Case {
    LONG units;
    double factor;
    QString typed;
    double stored;  // 0: unchanged
    const char16_t* shownBefore;
  };
  const Case cases[] = {
      {4, 2.0, "12mm", 6.0, u"20mm"}, {4, 2.0, "0.05", 0, u"20mm"},       {3, 0.5, "3\"", 6.0, u"5\""},
      {2, 0.01, "50%", 50.0, u"10%"}, {5, 20.0, "400tw", 20.0, u"200tw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    SetText(u"abc");
    SetSize(0, -1, 10);
    // Mode 0 switches the fit flag off. With the flag on, the size field ignores the unit, as the
    // next test shows.
    ASSERT_OK(m_text->SetSizeMode(0));
    const TextSizeUnit unit{c.units, c.factor};
    ASSERT_OK(m_text->SetTextHeight(&unit));
    Open();
    Select(0, 3);
    EXPECT_EQ(FieldText(IDC_EDIT_TEXT_SIZE), CString(c.shownBefore));
    Type(IDC_EDIT_TEXT_SIZE, c.typed);
    // The table's 0 falls back to 10, the size set at the top of the loop.
    EXPECT_DOUBLE_EQ(Read(0, 3, kRunHeight).height, c.stored ? c.stored : 10.0);
    // The cases share one text object, so this dialog's window goes before the next round rewrites
    // the text under it.
    m_dlg->DestroyWindow();
  }
}

// The same unit as in the table above, yet the stored 10 shows as 10.0 and not as 20mm, because a
// new text has the fit flag on. Sizing is refused for the full selection and allowed for part of
// it, where a typed 14 is stored without conversion.
TEST_F(DesignEditTextDlgTest, WithTheFitFlagOnSizesArePlainNumbersAndTheWholeTextCannotBeSized) {
  SetText(u"abc");
  SetSize(0, -1, 10);
  const TextSizeUnit unit{4, 2.0};
  ASSERT_OK(m_text->SetTextHeight(&unit));
  Open();
  EXPECT_TRUE(m_dlg->GetToolBar().IsButtonChecked(ID_EDIT_TEXT_FIT));
  Select(0, 3);
  EXPECT_EQ(FieldText(IDC_EDIT_TEXT_SIZE), CString(u"10.0"));
  EXPECT_FALSE(BarControl(IDC_EDIT_TEXT_SIZE)->IsWindowEnabled());
  Select(0, 1);
  EXPECT_TRUE(BarControl(IDC_EDIT_TEXT_SIZE)->IsWindowEnabled());
  Type(IDC_EDIT_TEXT_SIZE, "14");
  EXPECT_DOUBLE_EQ(Read(0, 1, kRunHeight).height, 14.0);
}

// The record holds 0 to 255 and the field a percentage: 128 / 255 is about 50%. A typed 150% would
// be 382.5 and is stored as 255.
TEST_F(DesignEditTextDlgTest, OpacityShowsPercentAndIsClampedToTheRecordsRange) {
  SetText(u"abcd");
  TextRunFormat half = RunRecord(kRunOpacity);
  half.opacity = 128;
  ASSERT_OK(m_runs->SetRunFormat(0, -1, &half));
  Open();
  Select(0, 4);
  EXPECT_EQ(FieldText(IDC_EDIT_TEXT_OPACITY), CString(u"50%"));
  Type(IDC_EDIT_TEXT_OPACITY, "150%");
  EXPECT_EQ(Read(0, 4, kRunOpacity).opacity, 255);
  // The field keeps what was typed although the stored value was clamped; rewriting it here would
  // disturb someone still typing. Selecting again refreshes it from the text, which gives 100%.
  EXPECT_EQ(FieldText(IDC_EDIT_TEXT_OPACITY), CString(u"150%"));
  Select(0, 4);
  EXPECT_EQ(FieldText(IDC_EDIT_TEXT_OPACITY), CString(u"100%"));
  m_recorder->runWrites.clear();
  // A step up from the full value still writes a record, but one that stays at 255 rather than
  // running past the range.
  m_dlg->GetOpacityArrows().Step(1);
  PumpFor(0);
  ASSERT_FALSE(m_recorder->runWrites.empty());
  TextRunFormat written;
  // The recording is raw bytes, so it is copied into a record before its members are read.
  std::memcpy(&written, m_recorder->runWrites.back().bytes.data(), sizeof written);
  EXPECT_EQ(written.mask, uint32_t(kRunOpacity));
  EXPECT_EQ(written.opacity, 255);
  EXPECT_EQ(Read(0, 4, kRunOpacity).opacity, 255);
}

TEST_F(DesignEditTextDlgTest, AnObjectWithoutOpacityKeepsTheDisabledHundredPercent) {
  SetText(u"abcd");
  // Set before Open, because the dialog has already decided on the field's state by the time it is
  // first shown. The later selection checks that a refresh does not enable the field or change its
  // text.
  m_recorder->denyOpacity = true;
  Open();
  CWnd* field = BarControl(IDC_EDIT_TEXT_OPACITY);
  EXPECT_FALSE(field->IsWindowEnabled());
  EXPECT_EQ(field->GetWindowTextString(), CString(u"100%"));
  Select(1, 3);
  EXPECT_EQ(field->GetWindowTextString(), CString(u"100%"));
  EXPECT_FALSE(m_dlg->GetOpacityArrows().IsWindowEnabled());
}

TEST_F(DesignEditTextDlgTest, DeletingEveryCharacterResetsTheSize) {
  SetText(u"abc");
  SetSize(0, -1, 24);
  Open();
  Select(0, 3);
  // Clearing the full selection leaves a length of 1: the engine text keeps a closing character of
  // its own. That character would otherwise carry the old 24 into whatever is typed next, hence
  // the reset to 1.
  m_dlg->GetTextControl().Clear();
  PumpFor(20);
  LONG length = 0;
  ASSERT_OK(m_text->GetLength(&length));
  EXPECT_EQ(length, 1);
  EXPECT_DOUBLE_EQ(Read(0, 1, kRunHeight).height, 1.0);
}

// ---- effects, alignment, font ------------------------------------------------------------

TEST_F(DesignEditTextDlgTest, MixedEffectsAndAlignmentsShowIndeterminateAndCommandsWriteOneMember) {
  SetText(u"ab\rcd");
  TextRunFormat bold = RunRecord(kRunBold);
  bold.effects = kRunEffectBold;
  ASSERT_OK(m_runs->SetRunFormat(0, 1, &bold));
  CComQIPtr<ITextParagraphs> paragraphs(m_text.p);
  TextParaFormat right;
  right.mask = kParaAlignment;
  right.alignment = 2;
  // This write passes through the recorder as well; Open clears it, which is why a single
  // paragraph write is expected further down.
  ASSERT_OK(paragraphs->SetParaFormat(3, 1, &right));
  Open();
  CToolBar& bar = m_dlg->GetToolBar();
  Select(0, 5);
  EXPECT_TRUE(bar.IsButtonIndeterminate(ID_EDIT_TEXT_BOLD));
  EXPECT_FALSE(bar.IsButtonIndeterminate(ID_EDIT_TEXT_ITALIC));
  for (UINT id : {ID_EDIT_TEXT_ALIGN_LEFT, ID_EDIT_TEXT_ALIGN_CENTER, ID_EDIT_TEXT_ALIGN_RIGHT})
    EXPECT_TRUE(bar.IsButtonIndeterminate(id)) << id;
  Select(0, 1);
  EXPECT_FALSE(bar.IsButtonIndeterminate(ID_EDIT_TEXT_BOLD));
  EXPECT_TRUE(bar.IsButtonChecked(ID_EDIT_TEXT_BOLD));
  EXPECT_TRUE(bar.IsButtonChecked(ID_EDIT_TEXT_ALIGN_LEFT));

  Select(0, 5);
  m_recorder->runWrites.clear();
  // On a mixed selection the button turns bold on for the whole range in one write, the paragraph
  // break included, and does not flip the runs one by one.
  Click(ID_EDIT_TEXT_BOLD);
  ASSERT_EQ(m_recorder->runWrites.size(), 1u);
  TextRunFormat expected = RunRecord(kRunBold);
  expected.effects = kRunEffectBold;
  EXPECT_EQ(m_recorder->runWrites[0].start, 0);
  EXPECT_EQ(m_recorder->runWrites[0].count, 5);
  EXPECT_EQ(0, std::memcmp(m_recorder->runWrites[0].bytes.data(), &expected, sizeof expected));
  // The bold bit is still in the returned mask because the range now has one answer.
  EXPECT_TRUE(Read(0, 5, kRunBold).mask & kRunBold);

  Click(ID_EDIT_TEXT_ALIGN_CENTER);
  ASSERT_EQ(m_recorder->paraWrites.size(), 1u);
  // The expected record is spelled out as bytes instead of being built from the struct, so a
  // change of its size or member layout fails here too.
  const BYTE para[16] = {16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(m_recorder->paraWrites[0].bytes.size(), 16u);
  EXPECT_EQ(0, std::memcmp(m_recorder->paraWrites[0].bytes.data(), para, 16));
  EXPECT_EQ(m_recorder->paraWrites[0].count, 5);
  EXPECT_TRUE(bar.IsButtonChecked(ID_EDIT_TEXT_ALIGN_CENTER));
  EXPECT_FALSE(bar.IsButtonIndeterminate(ID_EDIT_TEXT_ALIGN_LEFT));
}

// The family name has 41 characters; the first 31 end exactly after "Name". What follows them in
// the record must equal the default contents of faceName.
TEST_F(DesignEditTextDlgTest, AChosenFontWritesAtMostThirtyOneCharacters) {
  SetText(u"abc");
  Open();
  auto* list = dynamic_cast<CComboBox*>(m_dlg->GetToolBar().GetDlgItem(IDC_EDIT_TEXT_FONTS));
  ASSERT_NE(list, nullptr);
  const std::u16string longName = u"An Exceedingly Long Family Name For Fonts";
  // The index is taken from AddString because the list may place the new name anywhere.
  const int index = list->AddString(longName.c_str());
  Select(0, 3);
  m_recorder->runWrites.clear();
  list->SetCurSel(index);
  // Setting the selection from code sends no notification, so the test sends the one a user's
  // choice would cause. It goes to the tool bar, which is the combo box's parent.
  m_dlg->GetToolBar().SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EDIT_TEXT_FONTS, CBN_SELCHANGE),
                                  (LPARAM)list->GetSafeHwnd());
  ASSERT_EQ(m_recorder->runWrites.size(), 1u);
  TextRunFormat expected = RunRecord(kRunFace);
  std::copy(longName.begin(), longName.begin() + 31, expected.faceName);
  EXPECT_EQ(0, std::memcmp(m_recorder->runWrites[0].bytes.data(), &expected, sizeof expected));
  // Reading the name back as a string stops at the terminator, so this also checks that the
  // shortened name is properly ended.
  EXPECT_EQ(std::u16string(Read(0, 3, kRunFace).faceName), longName.substr(0, 31));
}

// SetTextObject itself puts the factor to 1, before any window exists. The timer looks again while
// the dialog runs, and OK puts back the 1.25 that was found at the start.
TEST_F(DesignEditTextDlgTest, TheSpacingFactorIsOneWhileTheDialogRunsAndRestoredOnOk) {
  SetText(u"abc");
  ASSERT_OK(m_text->SetSpacing(1.25));
  m_dlg = std::make_unique<CDesignEditTextDlg>(nullptr);
  m_dlg->SetTextObject(m_text, 0);
  double spacing = 0;
  ASSERT_OK(m_text->GetSpacing(&spacing));
  EXPECT_EQ(spacing, 1.0);
  INT_PTR result = 0;
  // DoModal blocks, so what the test does to the running dialog has to be queued beforehand; the
  // timer fires inside the modal loop. The locals captured by reference outlive it because the
  // call returns after OK.
  QTimer::singleShot(50, [&] {
    ASSERT_OK(m_text->GetSpacing(&spacing));
    EXPECT_EQ(spacing, 1.0);
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  result = m_dlg->DoModal();
  EXPECT_EQ(result, IDOK);
  ASSERT_OK(m_text->GetSpacing(&spacing));
  EXPECT_EQ(spacing, 1.25);
}

// ---- curved text -------------------------------------------------------------------------

class CurvedTextDlgTest : public DesignEditTextDlgTest {
 protected:
  // The base set-up comes first because it registers the engine classes that CoCreateInstance
  // needs. The three smart pointers are three interfaces of one curved text, and the values given
  // to it are what the copy and write-back tests look for.
  void SetUp() override {
    DesignEditTextDlgTest::SetUp();
    CComPtr<IUnknown> made;
    ASSERT_OK(CoCreateInstance(CLSID_CurvedText, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&made));
    m_curved = CComQIPtr<ICurvedText>(made.p);
    m_content = CComQIPtr<ITextContent>(made.p);
    m_labels = CComQIPtr<ITextLabelIndex>(made.p);
    ASSERT_TRUE(m_curved && m_content && m_labels);
    ASSERT_OK(m_content->AppendText(u"Happy day", 9));
    TextRunFormat big = RunRecord(kRunHeight | kRunBold);
    big.height = 30;
    big.effects = kRunEffectBold;
    // The first five characters, "Happy", form the large bold run; the label below covers the same
    // range.
    ASSERT_OK(m_content->SetRunFormat(0, 5, &big));
    const TextSizeUnit unit{4, 0.5};
    ASSERT_OK(m_curved->SetTextHeight(&unit));
    ASSERT_OK(m_curved->SetSpacing(1.5));
    ASSERT_OK(m_curved->SetKerning(1.2));
    ASSERT_OK(m_curved->SetAlignment(2));
    BSTR name = SysAllocString(u"First");
    ASSERT_OK(m_labels->SetLabel(0, 5, name));
    SysFreeString(name);
  }
  // Takes any object with a label index, so the dialog's copy and the curved text itself can be
  // asked alike. The enumerator is read one range at a time until it stops returning S_OK; a
  // failed search gives an empty list.
  std::vector<TextRun> LabelRanges(IUnknown* object, const char16_t* label) {
    CComQIPtr<ITextLabelIndex> index(object);
    std::vector<TextRun> ranges;
    CComPtr<IEnumTextRuns> found;
    BSTR name = SysAllocString(label);
    EXPECT_OK(index->EnumLabelRanges(0, -1, name, &found));
    SysFreeString(name);
    TextRun run{};
    while (found && found->Next(1, &run, nullptr) == S_OK) ranges.push_back(run);
    return ranges;
  }

  CComPtr<ICurvedText> m_curved;
  CComPtr<ITextContent> m_content;
  CComPtr<ITextLabelIndex> m_labels;
};

// The dialog edits an ordinary text item made from the curved text. The copy takes over the
// spacing of 1.5 while the curved text's own factor is set to 1 for the time being.
TEST_F(CurvedTextDlgTest, TheCopyCarriesTheCurvedTextAndTheBarShowsKerningOnly) {
  CDesignEditTextDlg& dlg = OpenCurved(m_curved);
  ITextItem* copy = dlg.GetTextObject();
  ASSERT_NE(copy, nullptr);
  BSTR chars = nullptr;
  ASSERT_OK(copy->GetText(&chars));
  EXPECT_EQ(std::u16string(chars, SysStringLen(chars)), u"Happy day");
  SysFreeString(chars);
  CComQIPtr<ITextContent> runs(copy);
  TextRunFormat first = RunRecord(kRunHeight | kRunBold);
  ASSERT_OK(runs->GetRunFormat(0, 5, &first));
  EXPECT_EQ(first.height, 30);
  EXPECT_EQ(first.effects, uint32_t(kRunEffectBold));
  TextSizeUnit unit{};
  ASSERT_OK(copy->GetTextHeight(&unit));
  EXPECT_EQ(unit.units, 4);
  EXPECT_EQ(unit.value, 0.5);
  double spacing = 0;
  ASSERT_OK(copy->GetSpacing(&spacing));
  EXPECT_EQ(spacing, 1.5);
  ASSERT_OK(m_curved->GetSpacing(&spacing));
  EXPECT_EQ(spacing, 1.0);
  const auto labels = LabelRanges(copy, u"First");
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].start, 0);
  EXPECT_EQ(labels[0].length, 5);
  CComQIPtr<ITextParagraphs> paragraphs(copy);
  TextParaFormat paragraph;
  ASSERT_OK(paragraphs->GetParaFormat(0, 1, &paragraph));
  EXPECT_EQ(paragraph.alignment, 2);

  CToolBar& bar = dlg.GetToolBar();
  // Two ways of being absent: these buttons still have an index but an empty rectangle, while the
  // vertical ones below are gone from the bar and have no index.
  for (UINT hidden : {ID_EDIT_TEXT_FIT, ID_EDIT_TEXT_WRAP, ID_EDIT_TEXT_ALIGN_CENTER})
    EXPECT_TRUE(bar.GetItemRect(bar.CommandToIndex(hidden)).IsRectEmpty()) << hidden;
  for (UINT deleted : {ID_EDIT_TEXT_TOP, ID_EDIT_TEXT_MIDDLE, ID_EDIT_TEXT_BOTTOM})
    EXPECT_EQ(bar.CommandToIndex(deleted), -1) << deleted;
  EXPECT_TRUE(bar.GetDlgItem(IDC_EDIT_TEXT_KERNING_LABEL)->IsWindowVisible());
  // The kerning factor of 1.2 shows as a percentage.
  EXPECT_EQ(bar.GetDlgItem(IDC_EDIT_TEXT_KERNING)->GetWindowTextString(), CString(u"120%"));
  EXPECT_TRUE(dlg.GetTextControl().IsSingleLine());
}

// Enter reaches OK because the text control is single-line for a curved text. The edits are made
// inside the modal loop: a negative kerning, which is stored as 0, and an exclamation mark after
// character 9, outside the labelled range.
TEST_F(CurvedTextDlgTest, EnterPressesOkAndTheLabelsAndKerningAreWrittenBack) {
  m_dlg = std::make_unique<CDesignEditTextDlg>(nullptr);
  m_dlg->SetCurvedTextObject(m_curved, 0);
  QTimer::singleShot(50, [&] {
    CWnd* kerning = m_dlg->GetToolBar().GetDlgItem(IDC_EDIT_TEXT_KERNING);
    kerning->SetWindowText(u"-20%");
    CYvoTextImageCtrl& control = m_dlg->GetTextControl();
    control.SetFocus();
    control.MoveTo(9, false);
    QTest::keyClicks(control.GetWidget(), "!");
    QTest::keyClick(control.GetWidget(), Qt::Key_Return);
  });
  // A dialog that did not close on Enter is closed, failing the test rather than hanging it.
  QTimer::singleShot(3000, [&] {
    if (m_dlg->IsModal()) m_dlg->EndDialog(-2);
  });
  ASSERT_EQ(m_dlg->DoModal(), IDOK);
  BSTR chars = nullptr;
  LONG length = 0;
  ASSERT_OK(m_content->GetLength(&length));
  // The length counts the closing character, 11 here, so one less is asked for to get the ten that
  // are visible.
  ASSERT_OK(m_content->GetText(0, length - 1, &chars));
  EXPECT_EQ(std::u16string(chars, SysStringLen(chars)), u"Happy day!");
  SysFreeString(chars);
  // Starts at -1, so a call that left the value alone could not pass for the expected 0.
  double kerning = -1, spacing = 0;
  ASSERT_OK(m_curved->GetKerning(&kerning));
  EXPECT_EQ(kerning, 0.0);
  ASSERT_OK(m_curved->GetSpacing(&spacing));
  // OK puts the original factor back on the curved text, where the set-up had put 1.
  EXPECT_EQ(spacing, 1.5);
  const auto labels = LabelRanges(m_curved, u"First");
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].start, 0);
  EXPECT_EQ(labels[0].length, 5);
  LONG alignment = -1;
  ASSERT_OK(m_curved->GetAlignment(&alignment));
  EXPECT_EQ(alignment, 2);
  TextRunFormat first = RunRecord(kRunHeight);
  ASSERT_OK(m_content->GetRunFormat(0, 5, &first));
  EXPECT_EQ(first.height, 30);
}

// The clearing happens in the copy and Cancel does not write it back, so the text, kerning and
// label stay. The spacing was changed on the curved text itself when the dialog took it over, and
// it remains 1.
TEST_F(CurvedTextDlgTest, CancelLeavesTheCurvedTextButForItsSpacingFactor) {
  m_dlg = std::make_unique<CDesignEditTextDlg>(nullptr);
  m_dlg->SetCurvedTextObject(m_curved, 0);
  QTimer::singleShot(50, [&] {
    CYvoTextImageCtrl& control = m_dlg->GetTextControl();
    control.SetFocus();
    control.MoveTo(0, false);
    control.MoveTo(9, true);
    control.Clear();
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  EXPECT_EQ(m_dlg->DoModal(), IDCANCEL);
  LONG length = 0;
  ASSERT_OK(m_content->GetLength(&length));
  // Nine characters and the closing one.
  EXPECT_EQ(length, 10);
  double spacing = 0, kerning = 0;
  ASSERT_OK(m_curved->GetSpacing(&spacing));
  EXPECT_EQ(spacing, 1.0);
  ASSERT_OK(m_curved->GetKerning(&kerning));
  EXPECT_EQ(kerning, 1.2);
  EXPECT_EQ(LabelRanges(m_curved, u"First").size(), 1u);
}

// A curved text whose content cannot be had: nothing else of it is asked for.
class CContentlessCurved : public velmora::com::CComObjectRootEx, public ICurvedText {
 public:
  // The map offers ICurvedText alone, so a query for the content answers E_NOINTERFACE. The
  // methods fail with a different code, which keeps the two kinds of failure apart.
  BEGIN_COM_MAP(CContentlessCurved)
  COM_INTERFACE_ENTRY(ICurvedText)
  END_COM_MAP()
  STDMETHODIMP GetKerning(double*) override { return E_UNEXPECTED; }
  STDMETHODIMP SetKerning(double) override { return E_UNEXPECTED; }
  STDMETHODIMP GetTextHeight(TextSizeUnit*) override { return E_UNEXPECTED; }
  STDMETHODIMP SetTextHeight(const TextSizeUnit*) override { return E_UNEXPECTED; }
  STDMETHODIMP GetSpacing(double*) override { return E_UNEXPECTED; }
  STDMETHODIMP SetSpacing(double) override { return E_UNEXPECTED; }
  STDMETHODIMP GetAlignment(LONG*) override { return E_UNEXPECTED; }
  STDMETHODIMP SetAlignment(LONG) override { return E_UNEXPECTED; }
};

// The exception has to carry the code of the failed query. If nothing is thrown, raised stays
// S_OK, and a different exception type gives E_FAIL; both miss the expected value.
TEST_F(DesignEditTextDlgTest, ACurvedTextWithoutContentEndsTheSetUpWithAnOleError) {
  velmora::com::CComObject<CContentlessCurved>* made = nullptr;
  ASSERT_OK(velmora::com::CComObject<CContentlessCurved>::CreateInstance(&made));
  CComPtr<ICurvedText> curved(made);
  CDesignEditTextDlg dlg(nullptr);
  SCODE raised = S_OK;
  try {
    dlg.SetCurvedTextObject(curved, 0);
  } catch (COleException* e) {
    raised = e->m_sc;
    // MFC exceptions are thrown by pointer, and the handler that ends them has to delete them.
    e->Delete();
  } catch (...) {
    raised = E_FAIL;
  }
  EXPECT_EQ(raised, E_NOINTERFACE);
}

// ---- tool bar and layout -----------------------------------------------------------------

TEST_F(DesignEditTextDlgTest, FlagsHideTheirButtons) {
  struct Case {
    DWORD flags;
    std::vector<UINT> hidden;
  };
  // Each case checks this whole list, so a flag that hides a button beyond its own row fails as
  // well.
  const std::vector<UINT> all = {ID_EDIT_TEXT_FIT,          ID_EDIT_TEXT_WRAP,        ID_EDIT_TEXT_BOLD,
                                 ID_EDIT_TEXT_ITALIC,       ID_EDIT_TEXT_UNDERLINE,   ID_EDIT_TEXT_ALIGN_LEFT,
                                 ID_EDIT_TEXT_ALIGN_CENTER, ID_EDIT_TEXT_ALIGN_RIGHT, ID_EDIT_TEXT_TOP,
                                 ID_EDIT_TEXT_MIDDLE,       ID_EDIT_TEXT_BOTTOM};
  const Case cases[] = {
      {0, {}},
      {EDIT_TEXT_NO_FIT, {ID_EDIT_TEXT_FIT}},
      {EDIT_TEXT_NO_WRAP, {ID_EDIT_TEXT_WRAP}},
      {EDIT_TEXT_NO_VERTICAL, {ID_EDIT_TEXT_TOP, ID_EDIT_TEXT_ALIGN_CENTER, ID_EDIT_TEXT_BOTTOM}},
  };
  SetText(u"abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Open(c.flags);
    CToolBar& bar = m_dlg->GetToolBar();
    for (UINT id : all) {
      const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
      // A flag hides a button without removing it: its index stays valid and its rectangle becomes
      // empty.
      EXPECT_EQ(bar.GetItemRect(bar.CommandToIndex(id)).IsRectEmpty(), hidden) << id;
    }
    // For an ordinary text the two places for kerning are taken out of the bar. The kerning
    // controls themselves still exist, as hidden children of the dialog, so they are looked up
    // there and not in the bar.
    EXPECT_EQ(bar.CommandToIndex(ID_EDIT_TEXT_KERNING_PLACE), -1);
    EXPECT_EQ(bar.CommandToIndex(ID_EDIT_TEXT_KERNING_LABEL_PLACE), -1);
    ASSERT_NE(m_dlg->GetDlgItem(IDC_EDIT_TEXT_KERNING), nullptr);
    EXPECT_FALSE(m_dlg->GetDlgItem(IDC_EDIT_TEXT_KERNING)->IsWindowVisible());
    EXPECT_FALSE(m_dlg->GetDlgItem(IDC_EDIT_TEXT_KERNING_LABEL)->IsWindowVisible());
    for (int id : {IDC_EDIT_TEXT_FONTS, IDC_EDIT_TEXT_SIZE, IDC_EDIT_TEXT_COLOUR, IDC_EDIT_TEXT_OPACITY})
      EXPECT_TRUE(bar.GetDlgItem(id) && bar.GetDlgItem(id)->IsWindowVisible()) << id;
    EXPECT_EQ(bar.GetButtonStyle(bar.CommandToIndex(ID_EDIT_TEXT_BOLD)), TBBS_CHECKBOX);
    EXPECT_EQ(bar.GetButtonStyle(bar.CommandToIndex(ID_EDIT_TEXT_ALIGN_RIGHT)), TBBS_CHECKGROUP);
    // Without wrapping the text control becomes single-line, the same state a curved text gives
    // it.
    EXPECT_EQ(m_dlg->GetTextControl().IsSingleLine(), (c.flags & EDIT_TEXT_NO_WRAP) != 0);
    EXPECT_EQ(m_dlg->GetTextControl().GetBackgroundColour(), RGB(189, 203, 189));
    m_dlg->DestroyWindow();
  }
}

TEST_F(DesignEditTextDlgTest, AtItsDefaultSizeTheWholeToolBarAndEveryFieldsTextShow) {
  SetText(u"abc");
  Open();
  CToolBar& bar = m_dlg->GetToolBar();
  CRect client;
  m_dlg->GetClientRect(&client);
  // The width the bar needs when its buttons are laid out in one row.
  EXPECT_GE(client.Width(), bar.CalcFixedLayout(TRUE, TRUE).cx);
  for (UINT id : {ID_EDIT_TEXT_TOP, ID_EDIT_TEXT_MIDDLE, ID_EDIT_TEXT_BOTTOM}) {
    const CRect button = bar.GetItemRect(bar.CommandToIndex(id));
    EXPECT_LE(button.right, client.right) << id;
  }
  // OK and Cancel stay inside, at the right, with the text control above them.
  CRect text, ok, cancel;
  m_dlg->GetTextControl().GetWindowRect(&text);
  m_dlg->GetDlgItem(IDOK)->GetWindowRect(&ok);
  m_dlg->GetDlgItem(IDCANCEL)->GetWindowRect(&cancel);
  // Window rectangles come in screen coordinates and are brought into the client area's before
  // they are compared with it.
  m_dlg->ScreenToClient(&text);
  m_dlg->ScreenToClient(&ok);
  m_dlg->ScreenToClient(&cancel);
  EXPECT_LE(cancel.right, client.right);
  EXPECT_LT(ok.right, cancel.left);
  EXPECT_LE(text.right, client.right);
  EXPECT_LE(text.bottom, ok.top);

  // The widest text each field takes fits in it, with no digit scrolled out of sight.
  const std::pair<int, QString> widest[] = {{IDC_EDIT_TEXT_OPACITY, "100%"}, {IDC_EDIT_TEXT_SIZE, "100.5"}};
  for (const auto& [id, sample] : widest) {
    auto* field = qobject_cast<QLineEdit*>(bar.GetDlgItem(id)->GetWidget());
    ASSERT_NE(field, nullptr) << id;
    field->setText(sample);
    // With the cursor at the end, a field that is too narrow would scroll its first digits away.
    // The check below wants the text to fit with four pixels to spare.
    field->setCursorPosition(sample.size());
    EXPECT_LE(field->fontMetrics().horizontalAdvance(sample), field->contentsRect().width() - 4) << id;
  }
  m_dlg->DestroyWindow();
}

TEST_F(DesignEditTextDlgTest, TheToolBarIsPartedFromTheTextByALineAlongItsBottom) {
  SetText(u"abc");
  Open();
  CToolBar& bar = m_dlg->GetToolBar();
  CRect area;
  bar.GetClientRect(&area);
  const CRect bold = bar.GetItemRect(bar.CommandToIndex(ID_EDIT_TEXT_BOLD));
  // Below the buttons lie four rows of pixels; the last one is the line in the shadow colour, and
  // the row above it still has the face colour.
  EXPECT_EQ(area.bottom - bold.bottom, 4);
  // The bar is drawn into an image and sampled under the middle of the bold button.
  const QImage shot = bar.GetWidget()->grab().toImage();
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(shot.pixelColor(bold.CenterPoint().x, area.bottom - 1),
            QColor(GetRValue(shadow), GetGValue(shadow), GetBValue(shadow)));
  EXPECT_EQ(shot.pixelColor(bold.CenterPoint().x, area.bottom - 2),
            QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
  m_dlg->DestroyWindow();
}

TEST_F(DesignEditTextDlgTest, AResizedSizeIsRememberedAndTheControlsFollowTheCorner) {
  SetText(u"abc");
  Open();
  // The client area in screen coordinates, so that both its size and its place can be compared
  // between dialogs.
  auto placement = [this] {
    CRect area;
    m_dlg->GetClientRect(&area);
    m_dlg->ClientToScreen(&area);
    return area;
  };
  CRect first = placement(), text, ok;
  m_dlg->GetTextControl().GetWindowRect(&text);
  m_dlg->GetDlgItem(IDOK)->GetWindowRect(&ok);
  QWidget* window = m_dlg->GetWidget();
  // The text control takes up the growth in both directions, while OK keeps its size and moves by
  // the same 40 and 30.
  window->resize(window->width() + 40, window->height() + 30);
  PumpFor(10);
  CRect grownText, movedOk;
  m_dlg->GetTextControl().GetWindowRect(&grownText);
  m_dlg->GetDlgItem(IDOK)->GetWindowRect(&movedOk);
  EXPECT_EQ(grownText.Width(), text.Width() + 40);
  EXPECT_EQ(grownText.Height(), text.Height() + 30);
  EXPECT_EQ(movedOk.left - first.left, ok.left - first.left + 40);
  EXPECT_EQ(movedOk.top - first.top, ok.top - first.top + 30);
  // What is remembered is the size of the client area, not of the window with its frame.
  EXPECT_EQ(CDesignEditTextDlg::RememberedSize(), CSize(first.Width() + 40, first.Height() + 30));

  // The grip's square answers the bottom-right sizing border.
  CRect client;
  m_dlg->GetClientRect(&client);
  // Three pixels inside the corner lies within the grip; the centre serves as the counter-check.
  // The hit test takes screen coordinates, hence the conversion.
  CPoint corner(client.right - 3, client.bottom - 3), middle(client.CenterPoint());
  m_dlg->ClientToScreen(&corner);
  m_dlg->ClientToScreen(&middle);
  EXPECT_EQ(m_dlg->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTBOTTOMRIGHT);
  EXPECT_NE(m_dlg->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(middle.x, middle.y)), HTBOTTOMRIGHT);
  m_dlg->DestroyWindow();

  // A new dialog opens at 800 x 400 around the centre the default size would have had.
  CDesignEditTextDlg::RememberedSize() = CSize(0, 0);
  Open();
  const CRect plain = placement();
  m_dlg->DestroyWindow();
  CDesignEditTextDlg::RememberedSize() = CSize(800, 400);
  Open();
  const CRect sized = placement();
  EXPECT_EQ(sized.Width(), 800);
  EXPECT_EQ(sized.Height(), 400);
  // Half of the extra width goes to each side: were the default 600 wide, the larger dialog would
  // start 100 further left. The same holds for the height.
  EXPECT_EQ(sized.left, plain.left - (800 - plain.Width()) / 2);
  EXPECT_EQ(sized.top, plain.top - (400 - plain.Height()) / 2);
}

}  // namespace
