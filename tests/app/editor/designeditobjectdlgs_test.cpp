// The fill, labelled holder and barcode dialogs driven by control identifier with typed and
// clicked input over the engine's own objects, with stand-ins that record or refuse a write.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "afx/menu.h"
#include "controls/sepiahueswatchctl.h"
#include "core/colorcorrect.h"
#include "editor/designeditattributedlg.h"
#include "editor/designeditbarcodedlg.h"
#include "editor/designeditfilldlg.h"
#include "editortestenv.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"

using namespace yvoImage;

namespace object_dialogs_test {

// Collects the text of each message box, so a test can tell a reported failure from a silent
// cancel. The former hook is restored on destruction.
struct Boxes : afx::DialogHook {
  Boxes() { old = afx::SetDialogHook(this); }
  ~Boxes() override { afx::SetDialogHook(old); }
  // Returns OK at once, so an error box cannot block the modal loop of the dialog under test.
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::u16string> texts;
  afx::DialogHook* old = nullptr;
};

// Answers every menu a list opens with the item given (1-based), recording the texts offered.
struct MenuAnswer {
  explicit MenuAnswer(UINT item) {
    // The hook captures this object by address, so the object has to stay where it is and live as
    // long as the hook is installed; the destructor takes the hook away.
    afx::SetMenuTrackHook([this, item](const CMenu& menu, POINT) {
      // Cleared on each menu, so only the texts of the latest one are kept.
      offered.clear();
      for (const MenuItem& entry : menu.Items()) offered.push_back(entry.text);
      return item;
    });
  }
  // Removes the hook altogether and does not restore an earlier one, so only one such object
  // should exist at a time.
  ~MenuAnswer() { afx::SetMenuTrackHook(nullptr); }
  std::vector<CString> offered;
};

// The engine classes must be registered first, which the fixture's SetUp does.
CComPtr<IUnknown> Make(REFCLSID clsid) {
  CComPtr<IUnknown> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
  return object;
}

// Gives a null pointer for a null object or one lacking the interface, so tests also use it to ask
// what kind of treatment a holder carries.
template <class I>
CComPtr<I> As(IUnknown* object) {
  CComPtr<I> result;
  if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  return result;
}

// Returns null for an unknown id, which lets Type and Click fail with the id in the message.
QWidget* Control(CWnd* dialog, int id) {
  CWnd* item = dialog->GetDlgItem(id);
  return item ? item->GetWidget() : nullptr;
}

void Type(CWnd* dialog, int id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(Control(dialog, id));
  ASSERT_NE(edit, nullptr) << id;
  edit->setFocus();
  edit->selectAll();
  // An empty text would send no key and leave the selected text standing, so Backspace deletes it
  // instead.
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Backspace);
  else
    QTest::keyClicks(edit, text);
}

void Click(CWnd* dialog, int id) {
  QWidget* widget = Control(dialog, id);
  ASSERT_NE(widget, nullptr) << id;
  // Clicks four pixels from the left edge at half height, where a check box or radio button has
  // its indicator; the middle of a wide control could lie beyond its caption.
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
}

// Converts through _bstr_t, so a value that is not a string is compared by its text form.
CString VariantText(const _variant_t& value) {
  _bstr_t text(value);
  return CString(static_cast<const WCHAR*>(text));
}

bool Enabled(CWnd* dialog, int id) { return dialog->GetDlgItem(id)->IsWindowEnabled(); }

// Runs the dialog with the steps given once it shows.
template <class Dialog>
INT_PTR RunDialog(Dialog& dialog, std::function<void()> steps) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    steps();
  });
  const INT_PTR result = dialog.DoModal();
  // A dialog that refuses to open returns Cancel without running the steps. With any other result
  // the steps must have run, or the test would pass without having checked anything.
  EXPECT_TRUE(ran || result == IDCANCEL);
  return result;
}

// Stands in for an engine object: answers its own interface, recording every call and refusing
// the one named, and hands every other interface to the real object behind it.
template <class I>
class Stand : public I {
 public:
  // Wraps the real object and starts with one reference, which belongs to whoever created the
  // stand.
  explicit Stand(IUnknown* real) : m_real(real) {}
  // The stand answers for its own interface and for IUnknown, so a dialog handed either pointer
  // comes back to it. Calls made through an interface of the real object are not recorded.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == uuidof<I>() || iid == IID_IUnknown) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    // Tested after the stand's own interface, so only the other interfaces can be hidden. This
    // imitates an object that lacks an optional feature.
    for (const IID& hidden : hide)
      if (iid == hidden) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
    return m_real->QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // The last release deletes the stand, so it must be created with new; the protected destructor
  // keeps it off the stack.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  std::vector<std::string> calls;
  // Names the one method that is to fail, spelled exactly as in the interface, because it is
  // compared with the stringized method name.
  std::string refuse;
  std::vector<IID> hide;

 protected:
  virtual ~Stand() = default;
  // Records the call before deciding, so a refused call still appears as an entry in the list.
  HRESULT Note(const char* name) {
    calls.push_back(name);
    return refuse == name ? E_FAIL : S_OK;
  }
  // Asks the real object for the interface on each call, so the class wrapped must support it.
  CComPtr<I> Real() { return As<I>(m_real); }

 private:
  std::atomic<ULONG> m_refs{1};
  CComPtr<IUnknown> m_real;
};

// Turns the method's name into the text that is recorded and compared with refuse. A refused call
// returns E_FAIL here and never reaches the real object, which therefore keeps its old value.
#define STAND_CALL(name, ...)                                \
  if (const HRESULT hr = Note(#name); FAILED(hr)) return hr; \
  return Real()->name(__VA_ARGS__)

// Forwards the fill's own interface. Field names are read through IImage, which goes straight to
// the real fill and leaves no trace in the list.
class StandFill : public Stand<IFill> {
 public:
  using Stand::Stand;
  STDMETHODIMP get_Type(LONG* v) override { STAND_CALL(get_Type, v); }
  STDMETHODIMP put_Type(LONG v) override { STAND_CALL(put_Type, v); }
  STDMETHODIMP get_Opacity(float* v) override { STAND_CALL(get_Opacity, v); }
  STDMETHODIMP put_Opacity(float v) override { STAND_CALL(put_Opacity, v); }
  STDMETHODIMP get_Angle(float* v) override { STAND_CALL(get_Angle, v); }
  STDMETHODIMP put_Angle(float v) override { STAND_CALL(put_Angle, v); }
  STDMETHODIMP SetColors(COLORREF a, COLORREF b) override { STAND_CALL(SetColors, a, b); }
  STDMETHODIMP get_FromColor(COLORREF* v) override { STAND_CALL(get_FromColor, v); }
  STDMETHODIMP get_ToColor(COLORREF* v) override { STAND_CALL(get_ToColor, v); }
};

// Leaves out the alignment, which is a separate interface and so reaches the real barcode unless a
// test hides it.
class StandBarcode : public Stand<IBarcode> {
 public:
  using Stand::Stand;
  STDMETHODIMP get_Symbology(LONG* v) override { STAND_CALL(get_Symbology, v); }
  STDMETHODIMP put_Symbology(LONG v) override { STAND_CALL(put_Symbology, v); }
  STDMETHODIMP get_Text(BSTR* v) override { STAND_CALL(get_Text, v); }
  STDMETHODIMP put_Text(BSTR v) override { STAND_CALL(put_Text, v); }
  STDMETHODIMP get_CharsPerInch(SHORT* v) override { STAND_CALL(get_CharsPerInch, v); }
  STDMETHODIMP put_CharsPerInch(SHORT v) override { STAND_CALL(put_CharsPerInch, v); }
  STDMETHODIMP get_BarColor(COLORREF* v) override { STAND_CALL(get_BarColor, v); }
  STDMETHODIMP put_BarColor(COLORREF v) override { STAND_CALL(put_BarColor, v); }
};

// Covers the label only. The treatment is set through IFilterHost on the real holder, so a test
// checks it there and not in the recorded calls.
class StandLabelled : public Stand<ILabelledHolder> {
 public:
  using Stand::Stand;
  STDMETHODIMP get_Label(VARIANT* v) override { STAND_CALL(get_Label, v); }
  STDMETHODIMP put_Label(VARIANT v) override { STAND_CALL(put_Label, v); }
  STDMETHODIMP put_LabelText(BSTR v) override { STAND_CALL(put_LabelText, v); }
};

template <class S>
CComPtr<S> StandIn(REFCLSID real) {
  CComPtr<S> stand;
  // Attach takes over the reference the stand was created with; assigning it would add a second
  // one that nobody releases.
  stand.Attach(new S(Make(real)));
  return stand;
}

class ObjectDialogsTest : public ::testing::Test {
 protected:
  // Registration has to succeed before a test can create an engine object, hence the fatal
  // assertion.
  void SetUp() override {
    EditorApp();
    ASSERT_EQ(S_OK, RegisterEngineClasses());
  }
};

// ---- fill ---------------------------------------------------------------------------------------

CComPtr<IFill> NewFill(LONG type, float opacity, float turns, COLORREF from, COLORREF to) {
  auto fill = As<IFill>(Make(CLSID_Fill));
  fill->put_Type(type);
  fill->put_Opacity(opacity);
  // The engine keeps the angle as a share of a full turn, where the dialog shows degrees.
  fill->put_Angle(turns);
  fill->SetColors(from, to);
  return fill;
}

// A name that was never set, or was removed, comes back as an empty variant, which tests check by
// its type.
_variant_t Named(IUnknown* object, const char16_t* name) {
  _variant_t value;
  As<IImage>(object)->GetNamedValue(_bstr_t(name), &value);
  return value;
}

TEST_F(ObjectDialogsTest, FillAnglesOpenAsSignedDegreesAndTypedOnesAreWrittenAsTurns) {
  // Half a turn and above is shown as negative: 0.75 is 270 degrees, shown as -90, and 0.5 is
  // shown as -180, not 180. Typed degrees come back into one turn, so -90 is written as 270 / 360
  // = 0.75 and 200 as 200 / 360.
  const struct {
    float stored;
    const char16_t* shown;
    const char* typed;  // nothing typed: written back as read
    float written;
  } cases[] = {{0.75f, u"-90\u00B0", "", 0.75f},
               {0.5f, u"-180\u00B0", "", 0.5f},
               {0.125f, u"+45\u00B0", "", 0.125f},
               {0.0f, u"0\u00B0", "200", 200.0f / 360.0f},
               {0.0f, u"0\u00B0", "-90", 0.75f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto fill = NewFill(1, 0.555f, c.stored, RGB(1, 2, 3), RGB(4, 5, 6));
    CDesignEditFillDlg dlg(fill, nullptr);
    EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
                EXPECT_EQ(dlg.GetWindowTextString(), CString(u"Fill"));
                EXPECT_EQ(dlg.GetDlgItemTextString(IDC_FILL_ANGLE), CString(c.shown));
                // The opacity 0.555 is cut to whole percents, not rounded up to 56. OK writes the
                // shown number back, so 0.55 is stored even though nobody touched the box.
                EXPECT_EQ(dlg.GetDlgItemTextString(IDC_FILL_OPACITY), CString(u"55%"));
                if (*c.typed) Type(&dlg, IDC_FILL_ANGLE, c.typed);
                Click(&dlg, IDOK);
              }));
    // Starts at a value no case expects, so a read that failed could not pass for a result.
    float turns = -1;
    fill->get_Angle(&turns);
    EXPECT_NEAR(turns, c.written, 1e-6);
    float opacity = 0;
    fill->get_Opacity(&opacity);
    EXPECT_FLOAT_EQ(opacity, 0.55f);
  }
}

TEST_F(ObjectDialogsTest, FillEmptiedFieldsWriteFullOpacityAndMinus45Degrees) {
  auto fill = NewFill(1, 0.3f, 0.25f, 0, 0);
  CDesignEditFillDlg dlg(fill, nullptr);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              // An emptied box does not keep the former value: opacity falls back to 100 percent.
              Type(&dlg, IDC_FILL_OPACITY, "");
              Type(&dlg, IDC_FILL_ANGLE, "");
              Click(&dlg, IDOK);
            }));
  float opacity = 0, turns = 0;
  fill->get_Opacity(&opacity);
  fill->get_Angle(&turns);
  EXPECT_FLOAT_EQ(opacity, 1.0f);
  // The fallback of -45 degrees is stored as 360 - 45 = 315 degrees, or 0.875 of a turn.
  EXPECT_FLOAT_EQ(turns, 315.0f / 360.0f);
}

TEST_F(ObjectDialogsTest, FillNormalTypeDisablesTheSecondColourYetOkWritesItAndFieldNamesFollowTheBoxes) {
  // Type 0 is the normal fill and 1 the fountain one. The second colour, its field name and the
  // angle matter only for a fountain.
  auto fill = NewFill(0, 1, 0.25f, RGB(10, 20, 30), RGB(40, 50, 60));
  As<IImage>(fill)->SetNamedValue(_bstr_t(u"color1field"), _variant_t(u"First"));
  As<IImage>(fill)->SetNamedValue(_bstr_t(u"color2field"), _variant_t(u"Second"));
  CDesignEditFillDlg dlg(fill, nullptr);
  MenuAnswer menu(1);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_FILL_FIELD_FROM), CString(u"First"));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_FILL_FIELD_TO), CString(u"Second"));
              for (int id : {IDC_FILL_ANGLE, IDC_FILL_ANGLE_LABEL, IDC_FILL_COLOR_TO, IDC_FILL_FIELD_TO,
                             IDC_FILL_COLOR_TO_LABEL, IDC_FILL_FIELD_TO_BEFORE, IDC_FILL_FIELD_TO_AFTER})
                EXPECT_FALSE(Enabled(&dlg, id)) << id;
              for (int id : {IDC_FILL_TYPE, IDC_FILL_OPACITY, IDC_FILL_COLOR_FROM, IDC_FILL_FIELD_FROM})
                EXPECT_TRUE(Enabled(&dlg, id)) << id;
              // Choosing "normal" again keeps the rule; the list offers both types.
              Click(&dlg, IDC_FILL_TYPE);
              EXPECT_EQ(menu.offered, (std::vector<CString>{u"normal", u"fountain"}));
              EXPECT_FALSE(Enabled(&dlg, IDC_FILL_COLOR_TO));
              // Emptying the box removes the name from the fill instead of storing an empty text,
              // as the type check after OK shows.
              Type(&dlg, IDC_FILL_FIELD_FROM, "");
              Click(&dlg, IDOK);
            }));
  COLORREF to = 0;
  fill->get_ToColor(&to);
  // Greyed controls still hold what was read, so changing back to a fountain later finds the old
  // second colour and angle.
  EXPECT_EQ(to, RGB(40, 50, 60));
  float turns = 0;
  fill->get_Angle(&turns);
  EXPECT_FLOAT_EQ(turns, 0.25f);
  EXPECT_EQ(Named(fill, u"color1field").vt, VT_EMPTY);
  EXPECT_EQ(VariantText(Named(fill, u"color2field")), CString(u"Second"));
}

TEST_F(ObjectDialogsTest, FillFountainChosenFromTheListEnablesTheSecondColourAndPickedColoursAreWritten) {
  auto fill = NewFill(0, 1, 0, RGB(0, 0, 0), RGB(0, 0, 0));
  CDesignEditFillDlg dlg(fill, nullptr);
  // Answers with the second entry, the fountain type.
  MenuAnswer menu(2);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              Click(&dlg, IDC_FILL_TYPE);
              EXPECT_TRUE(Enabled(&dlg, IDC_FILL_COLOR_TO));
              EXPECT_TRUE(Enabled(&dlg, IDC_FILL_ANGLE));
              // From black, one step right in the palette is the next named colour.
              auto* picker = dynamic_cast<CColourPicker*>(dlg.GetDlgItem(IDC_FILL_COLOR_TO));
              ASSERT_NE(picker, nullptr);
              Click(&dlg, IDC_FILL_COLOR_TO);
              // The palette must be open before its widget can be sent keys.
              ASSERT_NE(picker->GetPopup(), nullptr);
              QTest::keyClick(picker->GetPopup()->GetWidget(), Qt::Key_Right);
              QTest::keyClick(picker->GetPopup()->GetWidget(), Qt::Key_Return);
              Type(&dlg, IDC_FILL_FIELD_TO, "Ink");
              Click(&dlg, IDOK);
            }));
  LONG type = 0;
  fill->get_Type(&type);
  EXPECT_EQ(type, 1);
  COLORREF to = 0;
  fill->get_ToColor(&to);
  // The walk starts at black, the first entry, so one step right and Enter give the entry at index
  // 1.
  EXPECT_EQ(to, CColourPicker::kColours[1].colour);
  EXPECT_EQ(VariantText(Named(fill, u"color2field")), CString(u"Ink"));
}

TEST_F(ObjectDialogsTest, FillWithoutAFillObjectCancelsAndAFailingWriteIsReportedAndCancels) {
  Boxes boxes;
  {
    CDesignEditFillDlg none;
    EXPECT_EQ(IDCANCEL, none.DoModal());
    // A labelled holder is not a fill, and the dialog treats it like no object at all: it cancels
    // without opening or reporting.
    CDesignEditFillDlg other(Make(CLSID_LabelledHolder), nullptr);
    EXPECT_EQ(IDCANCEL, other.DoModal());
  }
  EXPECT_TRUE(boxes.texts.empty());
  auto stand = StandIn<StandFill>(CLSID_Fill);
  stand->refuse = "put_Angle";
  CDesignEditFillDlg dlg(stand, nullptr);
  EXPECT_EQ(IDCANCEL, RunDialog(dlg, [&] {
              Type(&dlg, IDC_FILL_OPACITY, "40");
              Click(&dlg, IDOK);
            }));
  EXPECT_EQ(boxes.texts.size(), 1u);
  // Nothing follows the refused angle, so the colours were never written, whereas type and opacity
  // already were.
  EXPECT_EQ(stand->calls.back(), "put_Angle");
  // Written up to the refused call, which the operator was told of.
  EXPECT_EQ((std::vector<std::string>(stand->calls.end() - 3, stand->calls.end())),
            (std::vector<std::string>{"put_Type", "put_Opacity", "put_Angle"}));
}

// ---- labelled holder ------------------------------------------------------------------------------

CComPtr<IUnknown> NewHolder(const char16_t* label) {
  auto holder = Make(CLSID_LabelledHolder);
  // Every holder test starts from a label, because the dialog does not allow OK without one.
  As<ILabelledHolder>(holder)->put_LabelText(_bstr_t(label));
  return holder;
}

// Null means the holder has no treatment. The object must support IFilterHost.
CComPtr<IUnknown> Treatment(IUnknown* holder) {
  CComPtr<IUnknown> filter;
  As<IFilterHost>(holder)->get_Filter(&filter);
  return filter;
}

TEST_F(ObjectDialogsTest, HolderWithoutTreatmentOpensWithSepiaHueAndBlackWhiteClearsSepia) {
  auto holder = NewHolder(u"Portrait");
  CDesignEditAttributeDlg dlg(holder, nullptr);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              EXPECT_EQ(dlg.GetWindowTextString(), CString(u"Labeled Holder"));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_ATTRIBUTE_LABEL), CString(u"Portrait"));
              // Hue opens at 30 although no sepia is set, ready for the moment the box is ticked;
              // the other numbers open at 0.
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_ATTRIBUTE_HUE), CString(u"30"));
              for (int id : {IDC_ATTRIBUTE_INTENSITY, IDC_ATTRIBUTE_CONTRAST, IDC_ATTRIBUTE_SATURATION})
                EXPECT_EQ(dlg.GetDlgItemTextString(id), CString(u"0")) << id;
              for (int id : {IDC_ATTRIBUTE_BLACK_WHITE, IDC_ATTRIBUTE_CROSS_PROCESS, IDC_ATTRIBUTE_SEPIA})
                EXPECT_EQ(dlg.IsDlgButtonChecked(id), UINT(BST_UNCHECKED)) << id;
              for (int id : {IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_LABEL, IDC_ATTRIBUTE_HUE_SWATCH,
                             IDC_ATTRIBUTE_SATURATION, IDC_ATTRIBUTE_SATURATION_LABEL})
                EXPECT_FALSE(Enabled(&dlg, id)) << id;
              EXPECT_TRUE(Enabled(&dlg, IDC_ATTRIBUTE_INTENSITY));
              Click(&dlg, IDC_ATTRIBUTE_SEPIA);
              EXPECT_TRUE(Enabled(&dlg, IDC_ATTRIBUTE_HUE));
              EXPECT_TRUE(Enabled(&dlg, IDC_ATTRIBUTE_HUE_SWATCH));
              // The treatments exclude each other: ticking black and white clears sepia and greys
              // the hue controls with it.
              Click(&dlg, IDC_ATTRIBUTE_BLACK_WHITE);
              EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ATTRIBUTE_SEPIA), UINT(BST_UNCHECKED));
              EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ATTRIBUTE_BLACK_WHITE), UINT(BST_CHECKED));
              EXPECT_FALSE(Enabled(&dlg, IDC_ATTRIBUTE_HUE));
              Type(&dlg, IDC_ATTRIBUTE_CONTRAST, "5");
              Click(&dlg, IDOK);
            }));
  auto treatment = Treatment(holder);
  // The identity interface tells which treatment was stored, and the numbers are then read through
  // the filter's own interface.
  ASSERT_TRUE(As<IBlackWhiteIdentity>(treatment));
  float density = 0, contrast = 0;
  As<IBlackWhiteFilter>(treatment)->get_Density(&density);
  As<IBlackWhiteFilter>(treatment)->get_Contrast(&contrast);
  // Intensity is stored as a density through GainFactor. It was left at 0, while contrast 5 goes
  // through ContrastFactor.
  EXPECT_FLOAT_EQ(density, GainFactor(0));
  EXPECT_FLOAT_EQ(contrast, ContrastFactor(5));
}

TEST_F(ObjectDialogsTest, HolderHueKeepsItsRemainderAndIntensityIsClampedOnOk) {
  // Hue is reduced by 360 with the sign kept: 400 leaves 40, -30 stays -30 and 359 is unchanged.
  // Intensity is held within -40 to 40, so 55 becomes 40 and -41 becomes -40.
  const struct {
    const char* hue;
    const char* intensity;
    SHORT engineHue;
    int engineIntensity;
  } cases[] = {{"400", "55", 40, 40}, {"-30", "-12", -30, -12}, {"359", "-41", 359, -40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hue);
    auto holder = NewHolder(u"Label");
    CDesignEditAttributeDlg dlg(holder, nullptr);
    EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
                Click(&dlg, IDC_ATTRIBUTE_SEPIA);
                Type(&dlg, IDC_ATTRIBUTE_HUE, c.hue);
                Type(&dlg, IDC_ATTRIBUTE_INTENSITY, c.intensity);
                Click(&dlg, IDOK);
              }));
    EXPECT_EQ(dlg.m_hue, c.engineHue);
    auto treatment = Treatment(holder);
    SHORT hue = 0;
    ASSERT_TRUE(As<ISepiaHue>(treatment));
    As<ISepiaHue>(treatment)->get_Hue(&hue);
    // The 16-bit pattern the engine was given: 0xFFE2 for -30.
    EXPECT_EQ(USHORT(hue), USHORT(c.engineHue));
    float density = 0;
    As<ISepiaFilter>(treatment)->get_Density(&density);
    EXPECT_FLOAT_EQ(density, GainFactor(c.engineIntensity));
  }
}

TEST_F(ObjectDialogsTest, HolderHueEditAndSwatchFollowEachOther) {
  auto holder = NewHolder(u"Label");
  CDesignEditAttributeDlg dlg(holder, nullptr);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              auto* swatch = dynamic_cast<CSepiaHueSwatchCtl*>(dlg.GetDlgItem(IDC_ATTRIBUTE_HUE_SWATCH));
              ASSERT_NE(swatch, nullptr);
              EXPECT_EQ(swatch->m_hue, 30);
              Click(&dlg, IDC_ATTRIBUTE_SEPIA);
              Type(&dlg, IDC_ATTRIBUTE_HUE, "120");
              // The swatch follows while typing, without waiting for OK or for the edit to lose
              // the focus.
              EXPECT_EQ(swatch->m_hue, 120);
              QWidget* strip = Control(&dlg, IDC_ATTRIBUTE_HUE_SWATCH);
              // A point three quarters along the strip, well away from hue 120. The expected
              // number is asked of the swatch, since it depends on the strip's width.
              const int x = strip->width() * 3 / 4;
              QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(x, strip->height() / 2));
              QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(x, strip->height() / 2));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_ATTRIBUTE_HUE),
                        CString(std::to_string(swatch->HueAt(x)).c_str()));
              EXPECT_NE(swatch->m_hue, 120);
              Click(&dlg, IDOK);
            }));
  SHORT hue = 0;
  As<ISepiaHue>(Treatment(holder))->get_Hue(&hue);
  EXPECT_EQ(hue, dlg.m_hue);
  // OK must store the hue picked on the strip, not the one typed before it.
  EXPECT_NE(hue, 120);
}

// The ways an operator can step a number: arrow keys in the edit box, or clicks on the arrows
// beside it.
enum class Step { KeyUp, KeyDown, ClickUp, ClickDown };

void StepArrows(CWnd* dialog, int edit, int arrows, Step step) {
  if (step == Step::KeyUp || step == Step::KeyDown) {
    // Keys go to the edit and not to the arrows control, so this tests that the edit passes them
    // on to its arrows.
    QWidget* box = Control(dialog, edit);
    box->setFocus();
    QTest::keyClick(box, step == Step::KeyUp ? Qt::Key_Up : Qt::Key_Down);
    return;
  }
  QWidget* widget = Control(dialog, arrows);
  ASSERT_NE(widget, nullptr) << arrows;
  // The up arrow fills the upper half and the down arrow the lower, so a control 20 high is
  // clicked at 5 or at 15.
  const int y = step == Step::ClickUp ? widget->height() / 4 : widget->height() * 3 / 4;
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, y));
}

TEST_F(ObjectDialogsTest, HolderArrowsStepTheirNumberWithinItsRange) {
  // The ranges are 0 to 359 for hue, -40 to 40 for intensity, -20 to 20 for contrast and -20 to 40
  // for saturation. A step at a limit stays there and does not wrap. A number outside is brought
  // to the limit first: 55 becomes 40, and one step down gives 39. An empty box counts as 0.
  const struct {
    int edit;
    int arrows;
    const char* typed;
    Step step;
    const char16_t* shown;
  } cases[] = {
      {IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_SPIN, "30", Step::ClickUp, u"31"},
      {IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_SPIN, "359", Step::KeyUp, u"359"},
      {IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_SPIN, "0", Step::ClickDown, u"0"},
      {IDC_ATTRIBUTE_INTENSITY, IDC_ATTRIBUTE_INTENSITY_SPIN, "5", Step::KeyDown, u"4"},
      {IDC_ATTRIBUTE_INTENSITY, IDC_ATTRIBUTE_INTENSITY_SPIN, "40", Step::ClickUp, u"40"},
      {IDC_ATTRIBUTE_INTENSITY, IDC_ATTRIBUTE_INTENSITY_SPIN, "55", Step::KeyDown, u"39"},
      {IDC_ATTRIBUTE_CONTRAST, IDC_ATTRIBUTE_CONTRAST_SPIN, "-19", Step::KeyDown, u"-20"},
      {IDC_ATTRIBUTE_CONTRAST, IDC_ATTRIBUTE_CONTRAST_SPIN, "20", Step::KeyUp, u"20"},
      {IDC_ATTRIBUTE_SATURATION, IDC_ATTRIBUTE_SATURATION_SPIN, "-20", Step::ClickDown, u"-20"},
      {IDC_ATTRIBUTE_SATURATION, IDC_ATTRIBUTE_SATURATION_SPIN, "40", Step::KeyUp, u"40"},
      {IDC_ATTRIBUTE_SATURATION, IDC_ATTRIBUTE_SATURATION_SPIN, "", Step::ClickUp, u"1"},
  };
  auto holder = NewHolder(u"Label");
  CDesignEditAttributeDlg dlg(holder, nullptr);
  EXPECT_EQ(IDCANCEL, RunDialog(dlg, [&] {
              for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << c.edit << " " << c.typed);
                // Saturation can be edited only under cross process and hue only under sepia.
                // Intensity and contrast need neither, so they simply stay with sepia.
                const int group =
                    c.edit == IDC_ATTRIBUTE_SATURATION ? IDC_ATTRIBUTE_CROSS_PROCESS : IDC_ATTRIBUTE_SEPIA;
                // Clicked only when clear, since a click on a ticked box would untick it and grey
                // the number under test.
                if (dlg.IsDlgButtonChecked(group) != BST_CHECKED) Click(&dlg, group);
                Type(&dlg, c.edit, c.typed);
                StepArrows(&dlg, c.edit, c.arrows, c.step);
                EXPECT_EQ(dlg.GetDlgItemTextString(c.edit), CString(c.shown));
              }
              Click(&dlg, IDCANCEL);
            }));
}

TEST_F(ObjectDialogsTest, HolderArrowsFollowTheirGroupAndTheirStepReachesTheEngine) {
  auto holder = NewHolder(u"Label");
  CDesignEditAttributeDlg dlg(holder, nullptr);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              EXPECT_FALSE(Enabled(&dlg, IDC_ATTRIBUTE_HUE_SPIN));
              EXPECT_FALSE(Enabled(&dlg, IDC_ATTRIBUTE_SATURATION_SPIN));
              EXPECT_TRUE(Enabled(&dlg, IDC_ATTRIBUTE_INTENSITY_SPIN));
              EXPECT_TRUE(Enabled(&dlg, IDC_ATTRIBUTE_CONTRAST_SPIN));
              // The arrows are disabled here, so these clicks must not change the numbers checked
              // next.
              StepArrows(&dlg, IDC_ATTRIBUTE_SATURATION, IDC_ATTRIBUTE_SATURATION_SPIN, Step::ClickUp);
              StepArrows(&dlg, IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_SPIN, Step::ClickUp);
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_ATTRIBUTE_SATURATION), CString(u"0"));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_ATTRIBUTE_HUE), CString(u"30"));
              Click(&dlg, IDC_ATTRIBUTE_SEPIA);
              EXPECT_TRUE(Enabled(&dlg, IDC_ATTRIBUTE_HUE_SPIN));
              StepArrows(&dlg, IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_SPIN, Step::ClickUp);
              StepArrows(&dlg, IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_SPIN, Step::KeyUp);
              auto* swatch = dynamic_cast<CSepiaHueSwatchCtl*>(dlg.GetDlgItem(IDC_ATTRIBUTE_HUE_SWATCH));
              ASSERT_NE(swatch, nullptr);
              // One click and one key press take the hue from 30 to 32, and the swatch goes along
              // with the arrows as it does with typing.
              EXPECT_EQ(swatch->m_hue, 32);
              StepArrows(&dlg, IDC_ATTRIBUTE_INTENSITY, IDC_ATTRIBUTE_INTENSITY_SPIN, Step::ClickDown);
              Click(&dlg, IDC_ATTRIBUTE_CROSS_PROCESS);
              EXPECT_FALSE(Enabled(&dlg, IDC_ATTRIBUTE_HUE_SPIN));
              EXPECT_TRUE(Enabled(&dlg, IDC_ATTRIBUTE_SATURATION_SPIN));
              // Going to cross process and back greys the hue for a while but must not reset it:
              // 32 is expected in the engine below.
              Click(&dlg, IDC_ATTRIBUTE_SEPIA);
              Click(&dlg, IDOK);
            }));
  auto treatment = Treatment(holder);
  ASSERT_TRUE(As<ISepiaHue>(treatment));
  SHORT hue = 0;
  As<ISepiaHue>(treatment)->get_Hue(&hue);
  EXPECT_EQ(hue, 32);
  float density = 0;
  As<ISepiaFilter>(treatment)->get_Density(&density);
  // One click down took the intensity from 0 to -1, and it applies to sepia although cross process
  // was ticked in between.
  EXPECT_FLOAT_EQ(density, GainFactor(-1));
}

TEST_F(ObjectDialogsTest, HolderTreatmentIsReadBackAndOkWithNoneRemovesIt) {
  auto holder = NewHolder(u"Label");
  {
    auto cross = Make(CLSID_CrossProcessFilter);
    // The filter is filled through the same conversions that OK uses, so the dialog has to turn
    // them back into exactly -10, 7 and 20.
    As<ICrossProcessFilter>(cross)->put_Saturation(SaturationFactor(-10));
    As<ICrossProcessFilter>(cross)->put_Contrast(ContrastFactor(7));
    As<ICrossProcessFilter>(cross)->put_Density(GainFactor(20));
    As<IFilterHost>(holder)->put_Filter(cross);
  }
  CDesignEditAttributeDlg dlg(holder, nullptr);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ATTRIBUTE_CROSS_PROCESS), UINT(BST_CHECKED));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_ATTRIBUTE_SATURATION), CString(u"-10"));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_ATTRIBUTE_CONTRAST), CString(u"7"));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_ATTRIBUTE_INTENSITY), CString(u"20"));
              EXPECT_TRUE(Enabled(&dlg, IDC_ATTRIBUTE_SATURATION));
              EXPECT_FALSE(Enabled(&dlg, IDC_ATTRIBUTE_HUE));
              // Unticking the only treatment leaves none, and OK then takes the filter off the
              // holder instead of leaving it with neutral numbers.
              Click(&dlg, IDC_ATTRIBUTE_CROSS_PROCESS);
              Type(&dlg, IDC_ATTRIBUTE_LABEL, "Other");
              Click(&dlg, IDOK);
            }));
  EXPECT_FALSE(Treatment(holder));
  _variant_t label;
  As<ILabelledHolder>(holder)->get_Label(&label);
  EXPECT_EQ(VariantText(label), CString(u"Other"));
}

TEST_F(ObjectDialogsTest, HolderEmptyLabelDisablesOk) {
  auto holder = NewHolder(u"Label");
  CDesignEditAttributeDlg dlg(holder, nullptr);
  EXPECT_EQ(IDCANCEL, RunDialog(dlg, [&] {
              EXPECT_TRUE(Enabled(&dlg, IDOK));
              Type(&dlg, IDC_ATTRIBUTE_LABEL, "");
              // OK follows the label while it is typed: empty greys it and a single character
              // brings it back.
              EXPECT_FALSE(Enabled(&dlg, IDOK));
              Type(&dlg, IDC_ATTRIBUTE_LABEL, "x");
              EXPECT_TRUE(Enabled(&dlg, IDOK));
              Click(&dlg, IDCANCEL);
            }));
  _variant_t label;
  As<ILabelledHolder>(holder)->get_Label(&label);
  // The box held x when Cancel was pressed, so the holder must still have its first label.
  EXPECT_EQ(VariantText(label), CString(u"Label"));
}

TEST_F(ObjectDialogsTest, HolderWithoutFilterHostCancelsSilentlyAndAFailingWriteIsReportedAndCancels) {
  Boxes boxes;
  {
    CDesignEditAttributeDlg none;
    EXPECT_EQ(IDCANCEL, none.DoModal());
    // A fill exists but cannot carry a treatment, so the dialog cancels without opening and
    // without a message.
    CDesignEditAttributeDlg fill(Make(CLSID_Fill), nullptr);
    EXPECT_EQ(IDCANCEL, fill.DoModal());
  }
  EXPECT_TRUE(boxes.texts.empty());
  auto stand = StandIn<StandLabelled>(CLSID_LabelledHolder);
  stand->refuse = "put_LabelText";
  CDesignEditAttributeDlg dlg(stand, nullptr);
  EXPECT_EQ(IDCANCEL, RunDialog(dlg, [&] {
              Click(&dlg, IDC_ATTRIBUTE_BLACK_WHITE);
              Type(&dlg, IDC_ATTRIBUTE_LABEL, "New");
              Click(&dlg, IDOK);
            }));
  EXPECT_EQ(boxes.texts.size(), 1u);
  // The label is read once on opening. On OK put_Label succeeds, put_LabelText is refused, and
  // nothing comes after it.
  EXPECT_EQ(stand->calls, (std::vector<std::string>{"get_Label", "put_Label", "put_LabelText"}));
  // The treatment step never ran.
  EXPECT_FALSE(Treatment(stand));
}

// ---- barcode --------------------------------------------------------------------------------------

TEST_F(ObjectDialogsTest, LinearBarcodeListsFiveSymbologiesAndWritesWhatWasTypedAndChosen) {
  // The barcode gets values that differ from what the steps enter later, so each read after OK
  // proves a write.
  auto barcode = As<IBarcode>(Make(CLSID_Barcode));
  barcode->put_Text(_bstr_t(u"123"));
  barcode->put_CharsPerInch(12);
  barcode->put_BarColor(RGB(1, 2, 3));
  CDesignEditBarcodeDlg dlg(barcode, nullptr);
  // Picks the third entry, Code 128.
  MenuAnswer menu(3);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              EXPECT_EQ(dlg.GetWindowTextString(), CString(u"Barcode"));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_BARCODE_TEXT), CString(u"123"));
              EXPECT_EQ(dlg.GetDlgItemTextString(IDC_BARCODE_DENSITY), CString(u"12"));
              EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_BARCODE_LEFT), UINT(BST_CHECKED));
              for (int id : {IDC_BARCODE_DENSITY, IDC_BARCODE_LEFT, IDC_BARCODE_CENTER, IDC_BARCODE_RIGHT})
                EXPECT_TRUE(Enabled(&dlg, id)) << id;
              EXPECT_EQ(QApplication::focusWidget(), Control(&dlg, IDC_BARCODE_TEXT));
              Click(&dlg, IDC_BARCODE_TYPE);
              EXPECT_EQ(menu.offered, (std::vector<CString>{u"Code 39", u"Extended Code 39", u"Code 128",
                                                            u"Interleaved 2 of 5", u"Codabar"}));
              Type(&dlg, IDC_BARCODE_TEXT, "A-42");
              // More than 16 bits can hold, so only the low half reaches the engine: 70000 - 65536
              // = 4464.
              Type(&dlg, IDC_BARCODE_DENSITY, "70000");
              Click(&dlg, IDC_BARCODE_RIGHT);
              Click(&dlg, IDOK);
            }));
  LONG code = -1, alignment = -1;
  barcode->get_Symbology(&code);
  As<IBarcodeAlignment>(barcode)->get_Alignment(&alignment);
  // The symbology code follows the position in the list counted from 0, so the third entry is 2.
  // Alignment likewise runs left 0, centre 1, right 2.
  EXPECT_EQ(code, 2);
  EXPECT_EQ(alignment, 2);
  BSTR text = nullptr;
  barcode->get_Text(&text);
  EXPECT_EQ(CString(text), CString(u"A-42"));
  // The string returned by get_Text belongs to the caller, who has to free it.
  SysFreeString(text);
  SHORT density = 0;
  barcode->get_CharsPerInch(&density);
  EXPECT_EQ(density, SHORT(70000 & 0xFFFF));
}

TEST_F(ObjectDialogsTest, TwoDimensionalBarcodeOffersOnlyQrCodeAndTheAutomaticColourIsWrittenBlack) {
  auto barcode = As<IBarcode2D>(Make(CLSID_Barcode2D));
  // Starts red, so the black read back at the end must have been written by the dialog.
  barcode->put_BarColor(RGB(200, 0, 0));
  CDesignEditBarcodeDlg dlg(barcode, nullptr);
  MenuAnswer menu(1);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              // Density and alignment apply to linear barcodes only and are greyed for this kind.
              for (int id : {IDC_BARCODE_DENSITY, IDC_BARCODE_LEFT, IDC_BARCODE_CENTER, IDC_BARCODE_RIGHT})
                EXPECT_FALSE(Enabled(&dlg, id)) << id;
              auto* list = dynamic_cast<CMenuList*>(dlg.GetDlgItem(IDC_BARCODE_TYPE));
              ASSERT_NE(list, nullptr);
              ASSERT_EQ(list->Items().size(), 1u);
              EXPECT_EQ(list->Items()[0].text, CString(u"QR code"));
              Type(&dlg, IDC_BARCODE_TEXT, "https://example.org");
              auto* picker = dynamic_cast<CColourPicker*>(dlg.GetDlgItem(IDC_BARCODE_COLOR));
              ASSERT_NE(picker, nullptr);
              Click(&dlg, IDC_BARCODE_COLOR);
              ASSERT_NE(picker->GetPopup(), nullptr);
              // The palette opens on no named colour; Left from there wraps to the last, then the
              // automatic box precedes the first row.
              CColourPopup* popup = picker->GetPopup();
              while (popup->GetHot() != CColourPopup::kAuto)
                QTest::keyClick(popup->GetWidget(), Qt::Key_Left);
              QTest::keyClick(popup->GetWidget(), Qt::Key_Return);
              // The picker keeps its marker for the automatic colour; it is turned into a real
              // colour, black, only when written on OK.
              EXPECT_EQ(picker->GetColour(), CLR_DEFAULT);
              Click(&dlg, IDOK);
            }));
  COLORREF colour = 1;
  barcode->get_BarColor(&colour);
  EXPECT_EQ(colour, 0u);
  BSTR text = nullptr;
  barcode->get_Text(&text);
  EXPECT_EQ(CString(text), CString(u"https://example.org"));
  SysFreeString(text);
}

TEST_F(ObjectDialogsTest, BarcodeDensityThatIsNoIntegerIsRefusedBeforeTheEngineIsTouched) {
  Boxes boxes;
  auto stand = StandIn<StandBarcode>(CLSID_Barcode);
  CDesignEditBarcodeDlg dlg(stand, nullptr);
  EXPECT_EQ(IDCANCEL, RunDialog(dlg, [&] {
              // Opening the dialog reads from the barcode, so the list is emptied here to leave
              // only what OK would do.
              stand->calls.clear();
              Type(&dlg, IDC_BARCODE_TEXT, "X");
              // Past the box's digit filter, as a paste of other text would be.
              dlg.SetDlgItemText(IDC_BARCODE_DENSITY, u"abc");
              // OK reports the bad number and leaves the dialog open, which is why the steps can
              // go on and close it with Cancel. The changed text is not written either, as the
              // check comes before the first write.
              Click(&dlg, IDOK);
              EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Please enter an integer."});
              EXPECT_TRUE(stand->calls.empty());
              Click(&dlg, IDCANCEL);
            }));
  EXPECT_TRUE(stand->calls.empty());
}

TEST_F(ObjectDialogsTest, LinearBarcodeWithoutAlignmentDisablesTheButtonsAndWritesTheRest) {
  auto stand = StandIn<StandBarcode>(CLSID_Barcode);
  // Makes the barcode look like one without alignment; its other interfaces still answer.
  stand->hide.push_back(uuidof<IBarcodeAlignment>());
  CDesignEditBarcodeDlg dlg(stand, nullptr);
  EXPECT_EQ(IDOK, RunDialog(dlg, [&] {
              for (int id : {IDC_BARCODE_LEFT, IDC_BARCODE_CENTER, IDC_BARCODE_RIGHT})
                EXPECT_FALSE(Enabled(&dlg, id)) << id;
              EXPECT_TRUE(Enabled(&dlg, IDC_BARCODE_DENSITY));
              Type(&dlg, IDC_BARCODE_TEXT, "77");
              Click(&dlg, IDOK);
            }));
  // Only the last four calls are compared, because the reads from opening the dialog come before
  // them.
  EXPECT_EQ((std::vector<std::string>(stand->calls.end() - 4, stand->calls.end())),
            (std::vector<std::string>{"put_Symbology", "put_Text", "put_CharsPerInch", "put_BarColor"}));
}

TEST_F(ObjectDialogsTest, BarcodeWithoutAnObjectCancelsAndAFailingWriteIsReportedAndCancels) {
  Boxes boxes;
  {
    CDesignEditBarcodeDlg none;
    EXPECT_EQ(IDCANCEL, none.DoModal());
  }
  auto stand = StandIn<StandBarcode>(CLSID_Barcode);
  // The refused write comes early on purpose, so the test can see whether the alignment is still
  // attempted.
  stand->refuse = "put_Text";
  CDesignEditBarcodeDlg dlg(stand, nullptr);
  EXPECT_EQ(IDCANCEL, RunDialog(dlg, [&] {
              Click(&dlg, IDC_BARCODE_CENTER);
              Click(&dlg, IDOK);
            }));
  EXPECT_EQ(boxes.texts.size(), 1u);
  // The alignment is still written: only the refused step is missing.
  LONG alignment = -1;
  As<IBarcodeAlignment>(stand)->get_Alignment(&alignment);
  // Read through the stand, which passes this interface to the real barcode; 1 is centre, the
  // button clicked above.
  EXPECT_EQ(alignment, 1);
}

}  // namespace object_dialogs_test
