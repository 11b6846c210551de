// The numeric tools bar over a real design page: what a selection shows and enables, the angle
// and unit conversions, typed values reaching the page, the nudge settings, the remembered design
// size, and that a change that fails half-way is still closed for the view.
#include "editor/designtoolsdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <atomic>

#include "afx/dialoghook.h"
#include "designs/design.h"
#include "editor/designersettings.h"
#include "editor/imagecompositectrl.h"
#include "editortestenv.h"
#include "imaging/designimage.h"

namespace {

using namespace yvoImage;

// A parse item as the canvas hands it over: an object and the item that holds it.
class FakeParseItem : public IImageParseItem {
 public:
  // The count starts at 1 and belongs to whoever called new, so the pointer must be taken over
  // with Attach; assigning it to a CComPtr would add a second reference that nobody releases. The
  // item itself keeps both the object and its owner alive.
  FakeParseItem(IUnknown* object, IImageParseItem* owner) : m_object(object), m_owner(owner) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == uuidof<IImageParseItem>()) {
      *out = static_cast<IImageParseItem*>(this);
      // By COM rules a pointer handed out successfully carries its own reference, which the caller
      // releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first because m_refs no longer exists once the object has deleted
    // itself.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetOwner(IImageParseItem** owner) override {
    *owner = m_owner;
    // The caller receives a reference of its own besides the one held here. The page's item has no
    // owner and answers S_OK with a null pointer.
    if (m_owner) m_owner->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetObject(IUnknown** object) override {
    *object = m_object;
    if (m_object) m_object->AddRef();
    return S_OK;
  }
  // The geometry queries are refused, so the values the bar shows in these tests cannot have come
  // from the parse item.
  STDMETHODIMP GetFrame(void*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPlacement(void*) override { return E_NOTIMPL; }
  STDMETHODIMP GetClip(void*) override { return E_NOTIMPL; }

 private:
  // Being private, the destructor can be reached only through Release(), which rules out an
  // instance on the stack or a direct delete.
  virtual ~FakeParseItem() = default;
  std::atomic<ULONG> m_refs{1};
  CComPtr<IUnknown> m_object;
  CComPtr<IImageParseItem> m_owner;
};

// Counts message boxes and answers them at once, so a reported failure does not block the test. It
// is the active hook from construction to destruction and then restores the one before it.
struct Boxes : afx::DialogHook {
  Boxes() { old = afx::SetDialogHook(this); }
  ~Boxes() override { afx::SetDialogHook(old); }
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override {
    ++shown;
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  int shown = 0;
  afx::DialogHook* old = nullptr;
};

// Records the multiple-change events the bar fires on the design.
class Listener : public EventSink {
 public:
  // Events of other types are ignored, so the exact comparisons with Begin and End hold whatever
  // else the design fires.
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const DesignMultipleBegin*>(&event)) calls.push_back("Begin");
    if (dynamic_cast<const DesignMultipleEnd*>(&event)) calls.push_back("End");
  }
  std::vector<std::string> calls;
};

TEST(DesignToolsValues, FormattingAndReading) {
  const struct {
    double value;
    int unit;
    const char16_t* text;
  } cases[] = {{1.005, 3, u"1.00"}, {25.44, 4, u"25.4"}, {0.3333, 1, u"0.33"}, {-0.001, 3, u"0.00"},
               {-0.01, 4, u"0.0"},  {7.6, 0, u"8"},      {-1.25, 2, u"-1.2"}};
  // The unit decides the decimals: none for 0, two for 1 and 3, one for 2 and 4. As a double,
  // 1.005 lies just below its written value and so gives 1.00, and -1.25 is an exact tie that goes
  // to the even digit. A negative value that rounds to zero loses its sign.
  for (const auto& c : cases) EXPECT_EQ(FormatDesignValue(c.value, c.unit), CString(c.text)) << c.value;
  // Text without a number reads as 0 and not as an error. Leading blanks and a plus sign are
  // accepted, and reading stops at the first character that no longer fits, here the unit.
  EXPECT_EQ(ReadDesignNumber(u"abc"), 0);
  EXPECT_EQ(ReadDesignNumber(u""), 0);
  EXPECT_EQ(ReadDesignNumber(u" +2.5mm"), 2.5);
  EXPECT_EQ(ReadDesignNumber(u"-0.5"), -0.5);
}

TEST(DesignToolsValues, NudgeStepsConvertTheStoredUnit) {
  EditorApp();
  DesignerSettings& s = GetDesignerSettings();
  // This test has no fixture to reset the shared settings, so it does so itself here and again at
  // its end.
  s = DesignerSettings();
  s.NudgeAbsoluteUnits = 1;
  s.NudgeAbsoluteX = 1;
  s.NudgeAbsoluteY = 25.4;
  TYvoSize step = GetNudgeStep(Inch);
  // Unit 1 is millimetres: 1 / 25.4 is 0.0394, which is rounded to 0.04 inch, and 25.4 gives
  // exactly 1.
  EXPECT_FLOAT_EQ(float(step.width), 0.04f);
  EXPECT_FLOAT_EQ(float(step.height), 1.0f);
  step = GetNudgeStep(Millimetre);
  EXPECT_EQ(step.width, 1);
  s.NudgeAbsoluteUnits = 0;
  s.NudgeAbsoluteX = 0.04;
  // Unit 0 is inches: 0.04 * 25.4 is 1.016, which is rounded to 1.0. The rounding lets a step
  // survive the way to inches and back.
  EXPECT_DOUBLE_EQ(GetNudgeStep(Millimetre).width, 1.0);
  // An unknown stored unit yields a zero step, while the logical step comes from the separate
  // abstract setting and is unaffected.
  s.NudgeAbsoluteUnits = 7;
  EXPECT_EQ(GetNudgeStep(Inch).width, 0);
  EXPECT_EQ(GetNudgeStep(Relative).width, 0);
  EXPECT_DOUBLE_EQ(GetNudgeStep(Logical).width, s.NudgeAbstractX);
  s = DesignerSettings();
}

// Puts a real bar on a host window and plays the canvas's part. Bind() gives the bar a new design,
// AddItem() fills its page, and Select() fires the selection event on the design instance, to
// which the bar responds. Tests then type into the fields and compare the page, the settings or
// the recorded events. Settings and default design sizes are shared by the whole process, so both
// are reset around each case.
class DesignToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorApp();
    // The engine classes must be registered before AddItem() can create a fill through
    // CoCreateInstance.
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    GetDesignerSettings() = DesignerSettings();
    ClearDefaultDesignSizes();
    // New designs take their size from these defaults, which is why the strip later shows a width
    // of 8.00 and cuts the nudge at a height of 2.
    SetDefaultDesignSize(SubjectStrip, TYvoSize{Inch, 8, 2, 0});
    SetDefaultDesignSize(PackLayout, TYvoSize{Inch, 8, 10, 0});
    host = std::make_unique<CWnd>();
    ASSERT_TRUE(
        host->CreateEx(0, nullptr, u"host", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 900, 60}, nullptr, 0));
    bar = std::make_unique<CDesignToolsDlg>();
    ASSERT_TRUE(bar->Create(host.get(), IDD_DESIGN_TOOLS, CBRS_TOP, IDD_DESIGN_TOOLS));
  }
  void TearDown() override {
    // The bar was created on the host and was given the design, so it is destroyed before either
    // of them.
    bar.reset();
    design.reset();
    host->DestroyWindow();
    ClearDefaultDesignSizes();
    GetDesignerSettings() = DesignerSettings();
  }

  void Bind(int kind) {
    design = std::make_shared<CDesignProxy>(CreateNewDesign(kind));
    bar->SetDesign(design);
    page = bar->GetImage();
    // Attach drops the item of an earlier Bind() and takes over the new one's initial reference.
    // Without an owner, this item stands for the page itself.
    root.Attach(new FakeParseItem(page, nullptr));
  }
  CDesignInstance* Instance() const { return dynamic_cast<CDesignInstance*>(design->GetDesign()); }
  // The returned fill doubles as the item's identity: ItemFrame(), Select() and RemoveItem find
  // the item by this pointer.
  CComPtr<IUnknown> AddItem(const TYvoFrame<>& frame) {
    CComPtr<IUnknown> fill;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Fill, nullptr, CLSCTX_ALL, IID_IUnknown,
                                     reinterpret_cast<void**>(&fill)));
    CComQIPtr<IImageComposite> composite(page);
    VARIANT end;
    VariantInit(&end);
    EXPECT_EQ(S_OK, composite->AddItem(end, nullptr, &frame, nullptr, fill));
    return fill;
  }
  TYvoFrame<> ItemFrame(IUnknown* object) {
    CComQIPtr<IImageComposite> composite(page);
    VARIANT key;
    VariantInit(&key);
    key.vt = VT_UNKNOWN;
    // The VARIANT only borrows the pointer. It is never cleared, so no reference is added or
    // released here.
    key.punkVal = object;
    TYvoFrame<> frame;
    EXPECT_EQ(S_OK, composite->GetItemFrame(key, &frame));
    return frame;
  }
  void Select(std::initializer_list<IUnknown*> objects) {
    CImageCollection selection;
    for (IUnknown* object : objects) {
      // The page is represented by root and anything else by a new item owned by root, so the bar
      // can tell a selected page from an object on it.
      CComPtr<IImageParseItem> item;
      if (object == page.p)
        item = root;
      else
        item.Attach(new FakeParseItem(object, root));
      selection.Add(item);
    }
    Instance()->Fire(ImageCtlSelectionChange(&selection));
  }
  CString Text(int id) { return bar->GetDlgItemTextString(id); }
  bool Enabled(int id) { return bar->GetDlgItem(id)->IsWindowEnabled() != FALSE; }
  // An empty text combined with enter sends only Return and leaves the field as it was, which
  // commits a value typed earlier.
  void Type(int id, const QString& text, bool enter = false) {
    auto* edit = qobject_cast<QLineEdit*>(bar->GetDlgItem(id)->GetWidget());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    if (enter) QTest::keyClick(edit, Qt::Key_Return);
  }
  void ChooseUnit(int unit) {
    CWnd* list = bar->GetDlgItem(IDC_DESIGN_TOOLS_UNITS);
    // The unit is set in the list by message, and the change notification is then sent to the bar
    // by hand, as that is what makes it convert its fields.
    list->SendMessage(WM_USER + 1, (WPARAM)unit);
    NMHDR header{list->m_hWnd, IDC_DESIGN_TOOLS_UNITS, MLN_SELCHANGE};
    bar->SendMessage(WM_NOTIFY, IDC_DESIGN_TOOLS_UNITS, (LPARAM)&header);
  }

  std::unique_ptr<CWnd> host;
  std::unique_ptr<CDesignToolsDlg> bar;
  std::shared_ptr<CDesignProxy> design;
  CComPtr<IImage> page;
  CComPtr<IImageParseItem> root;
};

TEST_F(DesignToolsTest, OneObjectShowsItsFrameTwoEmptyAndDisableTheFields) {
  Bind(SubjectStrip);
  EXPECT_EQ(bar->GetMode(), 0);
  // With nothing selected the bar is in mode 0 and offers no field, not even the nudge.
  for (int id : {IDC_DESIGN_TOOLS_UNITS, IDC_DESIGN_TOOLS_X, IDC_DESIGN_TOOLS_WIDTH, IDC_DESIGN_TOOLS_APPLY,
                 IDC_DESIGN_TOOLS_ANGLE, IDC_DESIGN_TOOLS_NUDGE_X})
    EXPECT_FALSE(Enabled(id)) << id;
  TYvoFrame<> frame{Millimetre, 40, 20, 20, 10, 0};
  // Detach leaves the reference in the raw pointer, so both are released by hand at the end of the
  // test.
  IUnknown* a = AddItem(frame).Detach();
  frame.x = 100;
  IUnknown* b = AddItem(frame).Detach();
  Select({a});
  EXPECT_EQ(bar->GetMode(), 1);
  // A frame stores its centre while the bar shows the left and top edges: 40 - 20 / 2 = 30 and 20
  // - 10 / 2 = 15.
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_X), CString(u"30.0"));
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_Y), CString(u"15.0"));
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_WIDTH), CString(u"20.0"));
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_HEIGHT), CString(u"10.0"));
  // The default step of 0.1 inch is 2.54 mm, shown with one decimal.
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_NUDGE_X), CString(u"2.5"));
  EXPECT_EQ(bar->m_unit, Millimetre);
  for (int id : {IDC_DESIGN_TOOLS_UNITS, IDC_DESIGN_TOOLS_X, IDC_DESIGN_TOOLS_Y, IDC_DESIGN_TOOLS_WIDTH,
                 IDC_DESIGN_TOOLS_HEIGHT, IDC_DESIGN_TOOLS_ANGLE, IDC_DESIGN_TOOLS_NUDGE_X})
    EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_FALSE(Enabled(IDC_DESIGN_TOOLS_APPLY));
  Select({a, b});
  EXPECT_EQ(bar->GetMode(), 0);
  for (int id : {IDC_DESIGN_TOOLS_X, IDC_DESIGN_TOOLS_Y, IDC_DESIGN_TOOLS_WIDTH, IDC_DESIGN_TOOLS_HEIGHT}) {
    EXPECT_TRUE(Text(id).IsEmpty()) << id;
    EXPECT_FALSE(Enabled(id)) << id;
  }
  EXPECT_FALSE(Enabled(IDC_DESIGN_TOOLS_ANGLE));
  // No unit is chosen while two objects are selected, yet the nudge field keeps its last text.
  EXPECT_EQ(bar->m_unit, -1);
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_NUDGE_X), CString(u"2.5"));
  a->Release();
  b->Release();
}

TEST_F(DesignToolsTest, TurnsShowAsDegreesFromMinus180) {
  Bind(SubjectStrip);
  // Angles are stored as fractions of a full turn and shown from -180 up to, but not including,
  // +180. So 0.75 is 270 degrees and appears as -90, and 0.5 appears as -180. Positive angles
  // carry a plus sign, zero carries none.
  const std::pair<double, const char16_t*> cases[] = {
      {0.75, u"-90\u00B0"}, {0.5, u"-180\u00B0"}, {0.25, u"+90\u00B0"}, {0.0, u"0\u00B0"}};
  for (const auto& [turn, shown] : cases) {
    CComPtr<IUnknown> item = AddItem(TYvoFrame<>{Millimetre, 40, 20, 20, 10, turn});
    Select({item});
    EXPECT_EQ(Text(IDC_DESIGN_TOOLS_ANGLE), CString(shown)) << turn;
  }
}

TEST_F(DesignToolsTest, SwitchingUnitsConvertsTheFieldsAndTheNudge) {
  Bind(SubjectStrip);
  GetDesignerSettings().NudgeAbsoluteUnits = 1;
  GetDesignerSettings().NudgeAbsoluteX = 1;
  GetDesignerSettings().NudgeAbsoluteY = 1;
  CComPtr<IUnknown> item = AddItem(TYvoFrame<>{Millimetre, 40, 20, 25.4, 10, 0});
  Select({item});
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_NUDGE_X), CString(u"1"));
  ChooseUnit(Inch);
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_WIDTH), CString(u"1.00"));
  // 1 mm is 0.0394 inch and shows as 0.04; switching back gives 1.016 mm, which shows as 1 again.
  // The nudge drops trailing zeros, unlike the width beside it.
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_NUDGE_X), CString(u"0.04"));
  EXPECT_EQ(bar->GetNudgeUnit(), Inch);
  ChooseUnit(Millimetre);
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_WIDTH), CString(u"25.4"));
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_NUDGE_X), CString(u"1"));
  // Nothing reaches the page before Apply.
  EXPECT_DOUBLE_EQ(ItemFrame(item).width, 25.4);
}

TEST_F(DesignToolsTest, ATypedAngleAppliesAtOnceAWidthOnEnter) {
  Bind(SubjectStrip);
  Listener listener;
  // The sink is a local object registered by its address, so it has to be removed again before the
  // test ends.
  Instance()->AddSink(&listener);
  CComPtr<IUnknown> item = AddItem(TYvoFrame<>{Millimetre, 40, 20, 20, 10, 0});
  Select({item});
  // Each key takes effect as it is typed, so 9 may be applied before 90. For that reason only the
  // first and last events are checked here, not an exact pair.
  Type(IDC_DESIGN_TOOLS_ANGLE, "90");
  EXPECT_NEAR(ItemFrame(item).angle, 0.25, 1e-6);
  EXPECT_FALSE(listener.calls.empty());
  EXPECT_EQ(listener.calls.front(), "Begin");
  EXPECT_EQ(listener.calls.back(), "End");
  listener.calls.clear();
  // Unlike the angle, a width only marks the bar as changed and enables Apply; the page and the
  // listener see nothing yet.
  Type(IDC_DESIGN_TOOLS_WIDTH, "30");
  EXPECT_TRUE(bar->IsChanged());
  EXPECT_TRUE(Enabled(IDC_DESIGN_TOOLS_APPLY));
  EXPECT_DOUBLE_EQ(ItemFrame(item).width, 20);
  EXPECT_TRUE(listener.calls.empty());
  Type(IDC_DESIGN_TOOLS_WIDTH, "", true);
  const TYvoFrame<> frame = ItemFrame(item);
  EXPECT_DOUBLE_EQ(frame.width, 30);
  // The left edge stays where the bar showed it.
  EXPECT_DOUBLE_EQ(frame.x - frame.width / 2, 30);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"Begin", "End"}));
  Instance()->RemoveSink(&listener);
}

TEST_F(DesignToolsTest, ATypedNudgeIsStoredAsItsSizeInTheShownUnit) {
  Bind(SubjectStrip);
  CComPtr<IUnknown> item = AddItem(TYvoFrame<>{Millimetre, 40, 20, 20, 10, 0});
  Select({item});
  Type(IDC_DESIGN_TOOLS_NUDGE_X, "-0.5");
  Type(IDC_DESIGN_TOOLS_NUDGE_Y, "abc");
  const DesignerSettings& s = GetDesignerSettings();
  // The sign is dropped and text that is not a number is stored as 0. The stored unit becomes 1
  // because the bar was showing millimetres.
  EXPECT_EQ(s.NudgeAbsoluteUnits, 1);
  EXPECT_DOUBLE_EQ(s.NudgeAbsoluteX, 0.5);
  EXPECT_DOUBLE_EQ(s.NudgeAbsoluteY, 0);
}

TEST_F(DesignToolsTest, ANewDesignsSizeIsRememberedForItsKindButNotFromOtherVersions) {
  Bind(SubjectStrip);
  Select({page.p});
  // Mode 2 is the page itself: it has a size, but no position or angle to edit.
  EXPECT_EQ(bar->GetMode(), 2);
  EXPECT_TRUE(Text(IDC_DESIGN_TOOLS_X).IsEmpty());
  EXPECT_FALSE(Enabled(IDC_DESIGN_TOOLS_X));
  EXPECT_FALSE(Enabled(IDC_DESIGN_TOOLS_ANGLE));
  EXPECT_TRUE(Enabled(IDC_DESIGN_TOOLS_WIDTH));
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_WIDTH), CString(u"8.00"));
  auto* list =
      static_cast<CMenuList*>(CWnd::FromHandlePermanent(bar->GetDlgItem(IDC_DESIGN_TOOLS_UNITS)->m_hWnd));
  ASSERT_EQ(list->Items().size(), 2u);
  EXPECT_EQ(list->Items()[1].text, CString(u"mm"));
  Type(IDC_DESIGN_TOOLS_WIDTH, "7.5", true);
  TYvoSize size{};
  ASSERT_EQ(S_OK, page->GetSize(&size));
  EXPECT_DOUBLE_EQ(size.width, 7.5);
  // Besides the page, the default for this kind of design takes the new width, so the next new
  // strip would start at 7.5.
  EXPECT_DOUBLE_EQ(GetDefaultDesignSize(SubjectStrip).width, 7.5);

  Bind(PackLayout);
  bar->MakePreviewVersion();
  // The bar now shows a different image, so the page and the item wrapping it have to be fetched
  // again; the ones from Bind() belong to the first version.
  page = bar->GetImage();
  root.Attach(new FakeParseItem(page, nullptr));
  Select({page.p});
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_WIDTH), CString(u"8.00"));
  Type(IDC_DESIGN_TOOLS_WIDTH, "5", true);
  ASSERT_EQ(S_OK, page->GetSize(&size));
  EXPECT_DOUBLE_EQ(size.width, 5);
  // The preview page itself became 5 wide, but the remembered width stays at the 8 from SetUp.
  EXPECT_DOUBLE_EQ(GetDefaultDesignSize(PackLayout).width, 8);
}

TEST_F(DesignToolsTest, AnAbstractDesignOffersOnlyTheAbstractUnit) {
  Bind(PackPlate);
  Select({page.p});
  auto* list =
      static_cast<CMenuList*>(CWnd::FromHandlePermanent(bar->GetDlgItem(IDC_DESIGN_TOOLS_UNITS)->m_hWnd));
  ASSERT_NE(list, nullptr);
  // Such a design has no physical size, so neither inches nor millimetres are offered.
  ASSERT_EQ(list->Items().size(), 1u);
  EXPECT_EQ(list->Items()[0].text, CString(u"abstract"));
}

TEST_F(DesignToolsTest, TheShownImageSetsTheNudgeWithinItsSize) {
  Bind(SubjectStrip);
  GetDesignerSettings().NudgeAbsoluteUnits = 0;
  GetDesignerSettings().NudgeAbsoluteX = 0.5;
  GetDesignerSettings().NudgeAbsoluteY = 3;
  // Showing an image sets the nudge without any selection, so the mode stays 0 while both nudge
  // fields are filled.
  Instance()->Fire(ImageCtlSet(page));
  EXPECT_EQ(bar->GetNudgeUnit(), Inch);
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_NUDGE_X), CString(u"0.5"));
  // A step beyond the 2-inch height is cut to it.
  EXPECT_EQ(Text(IDC_DESIGN_TOOLS_NUDGE_Y), CString(u"2"));
  EXPECT_EQ(bar->GetMode(), 0);
  // With no image there is nothing to take a step size from, and both nudge fields become empty.
  Instance()->Fire(ImageCtlSet(nullptr));
  EXPECT_TRUE(Text(IDC_DESIGN_TOOLS_NUDGE_X).IsEmpty());
  EXPECT_TRUE(Text(IDC_DESIGN_TOOLS_NUDGE_Y).IsEmpty());
}

TEST_F(DesignToolsTest, AFailingApplyIsReportedAndStillEndsTheChange) {
  Bind(SubjectStrip);
  Boxes boxes;
  Listener listener;
  Instance()->AddSink(&listener);
  CComPtr<IUnknown> item = AddItem(TYvoFrame<>{Millimetre, 40, 20, 20, 10, 0});
  Select({item});
  // The object leaves the page behind the bar's back: setting its frame fails.
  CComQIPtr<IImageComposite> composite(page);
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_UNKNOWN;
  key.punkVal = item;
  // No selection event follows the removal, so the bar still believes the object is selected. The
  // test's own reference keeps the pointer valid.
  ASSERT_EQ(S_OK, composite->RemoveItem(key));
  // Return starts the apply, which opens the change, fails to set the frame, shows one box and
  // still fires End. A view that waits for End would otherwise stay in the middle of a change.
  Type(IDC_DESIGN_TOOLS_WIDTH, "30", true);
  EXPECT_EQ(boxes.shown, 1);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"Begin", "End"}));
  // The failure does not drop the selection: the bar is still in the mode for one object.
  EXPECT_EQ(bar->GetMode(), 1);
  Instance()->RemoveSink(&listener);
}

}  // namespace
