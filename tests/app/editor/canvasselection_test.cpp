// Picking items on the canvas with real clicks, Shift, Ctrl, the marquee and Tab; the selection
// across a new parse; attaching images.
#include <gtest/gtest.h>

#include "afx/afxexception.h"
#include "canvastestenv.h"

using namespace yvoImage;

namespace {

// A 6 x 1 inch page at 100 pixels per inch from (20, 20); A, B and C stacked over (150, 70).
class CanvasSelectionTest : public CanvasTest {
 protected:
  // Frames give the centre and the size, so A's centre of 1.0 inch lands at 20 + 100 = 120 pixels
  // and its half width of 50 gives 70 to 170. Each item goes on top of those before it, leaving D
  // highest. The record is cleared last so that a test sees only the callbacks of its own actions.
  void SetUp() override {
    CanvasTest::SetUp();
    MakeCanvas(628, 128);
    page = NewPage(Inch, 6, 1);
    a = AddItem(page, {Inch, 1.0, 0.5, 1.0, 0.8, 0});  // (70, 30) - (170, 110)
    b = AddItem(page, {Inch, 1.2, 0.5, 1.0, 0.8, 0});  // (90, 30) - (190, 110)
    c = AddItem(page, {Inch, 1.4, 0.5, 1.0, 0.8, 0});  // (110, 30) - (210, 110)
    d = AddItem(page, {Inch, 4.0, 0.5, 0.5, 0.5, 0});  // (395, 45) - (445, 95)
    canvas->SetImage(page);
    user.calls.clear();
  }
  bool PageSelected() const { return IsSelected(page); }
  // The elements are std::string, so the comparison goes by text and not by the address of the
  // literal.
  size_t Count(const char* call) const {
    return size_t(std::count(user.calls.begin(), user.calls.end(), call));
  }

  CComPtr<IImage> page;
  // These are the fill objects behind the items, not the canvas's own parse items; IsSelected
  // looks them up by COM identity, which is why they stay usable after the canvas has parsed the
  // page again.
  CComPtr<IUnknown> a, b, c, d;
};

// The point (300, 70) lies between C's right edge at 210 and D's left edge at 395, so only the
// page is under it.
TEST_F(CanvasSelectionTest, APageClickSelectsThePageOutlineOnlyAndStartsAMarquee) {
  Press({300, 70});
  EXPECT_TRUE(PageSelected());
  EXPECT_EQ(canvas->GetDragFrameStyle(), 2);
  EXPECT_EQ(canvas->GetDragFrameOutline().GetHandleStyle(), 0);
  EXPECT_EQ(canvas->GetTrackingState(), 2);
  Release({300, 70});
  EXPECT_EQ(canvas->GetTrackingState(), 0);
  // The whole list is compared, so this also proves that releasing without a move neither tells a
  // second selection change nor drops the page picked by the press.
  EXPECT_EQ(user.calls, (std::vector<std::string>{"MouseDown", "SelectionChanged"}));
  EXPECT_FALSE(canvas->CanDeleteSelection());
  // A click in the grey margin empties the selection.
  user.calls.clear();
  // The page begins at (20, 20), so this point is outside it.
  Click({10, 10});
  EXPECT_TRUE(canvas->GetSelection().IsEmpty());
  EXPECT_EQ(Count("SelectionChanged"), 1u);
}

TEST_F(CanvasSelectionTest, TheMarqueePicksByCentresAndNeverThePage) {
  // The press at x = 60 is left of A's edge at 70 and so hits the bare page, which is what starts
  // a marquee. The rectangle reaches x = 250 and holds the centres at 120, 140 and 160, but not
  // D's at 420.
  Drag({60, 25}, {{150, 60}, {250, 115}});
  EXPECT_EQ(SelectedObjects().size(), 3u);
  EXPECT_TRUE(IsSelected(a) && IsSelected(b) && IsSelected(c));
  EXPECT_FALSE(PageSelected());
  EXPECT_EQ(canvas->GetDragFrameStyle(), 1);
  // Touching D but not its centre selects nothing; the change is still told.
  user.calls.clear();
  // D spans 395 to 445 with its centre at 420; the marquee stops at 410, so it overlaps D without
  // reaching the centre.
  Drag({300, 25}, {{410, 115}});
  EXPECT_TRUE(canvas->GetSelection().IsEmpty());
  EXPECT_EQ(Count("SelectionChanged"), 2u);  // the page click, then the marquee's end
}

TEST_F(CanvasSelectionTest, ShiftTogglesAndIsRefusedAcrossThePage) {
  Click({420, 70});
  Click({80, 70}, Qt::ShiftModifier);
  EXPECT_TRUE(IsSelected(a) && IsSelected(d));
  // Inside the selection's frame a press moves instead; the click itself toggles.
  EXPECT_TRUE(canvas->SelectAt(MK_SHIFT, 80, 70));
  EXPECT_EQ(SelectedObjects().size(), 1u);
  EXPECT_TRUE(IsSelected(d));
  // The page cannot join a selection of items.
  user.calls.clear();
  // With only D selected, this point is outside the selection's frame and reaches the page.
  Press({300, 70}, Qt::ShiftModifier);
  EXPECT_EQ(SelectedObjects().size(), 1u);
  EXPECT_EQ(Count("SelectionChanged"), 0u);
  Release({300, 70}, Qt::ShiftModifier);
  // Nor an item a selected page.
  Click({300, 70});
  ASSERT_TRUE(PageSelected());
  user.calls.clear();
  Click({420, 70}, Qt::ShiftModifier);
  EXPECT_EQ(SelectedObjects().size(), 1u);
  EXPECT_TRUE(PageSelected());
  EXPECT_EQ(Count("SelectionChanged"), 0u);
  // Shift+click on the only selected item leaves no frames.
  Click({420, 70});
  // D's own frame covers the point, so this again calls SelectAt directly instead of sending a
  // press.
  canvas->SelectAt(MK_SHIFT, 420, 70);
  EXPECT_TRUE(canvas->GetSelection().IsEmpty());
  EXPECT_TRUE(canvas->GetSelectionFrames().empty());
  EXPECT_EQ(canvas->GetSelectionUnion().units, Relative);
}

TEST_F(CanvasSelectionTest, CtrlClickCyclesDownTheStackThroughThePage) {
  // At x = 200 only C is hit, since B ends at 190. That gives the cycle a known start at the top
  // of the stack over (150, 70); D is higher still but does not cover that point.
  Click({200, 70});
  ASSERT_TRUE(IsSelected(c));
  // From C the search goes down to B and A, then to the page as the lowest entry, and wraps to C.
  // The page is an IImage pointer here, which works because IsSelected compares identities and not
  // raw pointers.
  const std::vector<IUnknown*> expected = {b, a, page, c};
  for (IUnknown* next : expected) {
    Click({150, 70}, Qt::ControlModifier);
    ASSERT_EQ(SelectedObjects().size(), 1u);
    EXPECT_TRUE(IsSelected(next));
  }
  // Ctrl+Shift adds the next item down.
  EXPECT_TRUE(canvas->SelectBeneath(MK_SHIFT, 150, 70));
  EXPECT_TRUE(IsSelected(b) && IsSelected(c));
  // Where only a selected item holds the point (over the margin), the search comes back to it:
  // Ctrl+Shift refuses it, with no callback.
  auto e = AddItem(page, {Inch, 5.9, 0.5, 0.5, 0.5, 0});  // (585, 45) - (635, 95)
  Click({600, 70});
  ASSERT_TRUE(IsSelected(e));
  user.calls.clear();
  EXPECT_FALSE(canvas->SelectBeneath(MK_SHIFT, 624, 70));
  EXPECT_EQ(SelectedObjects().size(), 1u);
  EXPECT_TRUE(user.calls.empty());
  // Without Shift it selects the same item again.
  EXPECT_TRUE(canvas->SelectBeneath(0, 624, 70));
  EXPECT_TRUE(IsSelected(e));
}

TEST_F(CanvasSelectionTest, TabWalksTheStackAndCtrlTabSkipsThePage) {
  // Nothing is selected yet, and the first Tab then picks the page.
  Key(Qt::Key_Tab);
  EXPECT_TRUE(PageSelected());
  Key(Qt::Key_Tab);
  EXPECT_TRUE(IsSelected(d));  // down from the page wraps to the top
  Key(Qt::Key_Tab);
  EXPECT_TRUE(IsSelected(c));
  // Shift is part of how a back tab arrives; the walk goes up from C to D.
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(IsSelected(d));
  Click({80, 70});
  ASSERT_TRUE(IsSelected(a));
  // Below A comes the page. Ctrl passes over it, wraps to D at the top and adds D to the selection
  // instead of replacing A.
  Key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(SelectedObjects().size(), 2u);
  EXPECT_TRUE(IsSelected(a) && IsSelected(d));
  EXPECT_FALSE(PageSelected());
}

TEST_F(CanvasSelectionTest, ANewParseDropsVanishedItemsWithOneCallback) {
  Click({420, 70});
  Click({80, 70}, Qt::ShiftModifier);
  user.calls.clear();
  CComQIPtr<IImageComposite> composite(page);
  _variant_t key;
  key.vt = VT_UNKNOWN;
  key.punkVal = d;
  // The _variant_t releases its pointer when it goes out of scope, so it needs a reference of its
  // own; without this the count of D would drop once too often.
  d.p->AddRef();
  // The item is removed through the engine and not through the canvas, so the canvas learns of it
  // from the image's change. The user hears of the image first and of the smaller selection after
  // it.
  ASSERT_EQ(S_OK, composite->RemoveItem(key));
  EXPECT_EQ(user.calls, (std::vector<std::string>{"ImageChanged", "SelectionChanged"}));
  EXPECT_EQ(SelectedObjects().size(), 1u);
  EXPECT_TRUE(IsSelected(a));
}

TEST_F(CanvasSelectionTest, DeletingNeedsNoPageAndTellsOnce) {
  // The page together with an item.
  CImageCollection both;
  // The list holds the page as well as its four items, so its indices run from 0 to 4.
  for (LONG i : {0L, 4L}) {
    CComPtr<IUnknown> entry;
    canvas->GetItemList()->GetItem(_variant_t(i), &entry);
    CComQIPtr<IImageParseItem> item(entry);
    both.Add(item);
  }
  // SetSelection accepts the mixture that Shift+click refuses, so CanDeleteSelection has to check
  // for the page itself.
  canvas->SetSelection(&both);
  EXPECT_EQ(SelectedObjects().size(), 2u);
  EXPECT_FALSE(canvas->CanDeleteSelection());
  canvas->SetSelection(nullptr);
  Click({80, 70});
  Click({420, 70}, Qt::ShiftModifier);
  ASSERT_TRUE(canvas->CanDeleteSelection());
  user.calls.clear();
  canvas->DeleteSelection();
  // Two items go, yet the user is told of one image change.
  EXPECT_EQ(Count("ImageChanged"), 1u);
  CComQIPtr<IImageComposite> composite(page);
  LONG count = 0;
  composite->GetItemCount(&count);
  // Four items less two; this count leaves out the page.
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(canvas->GetSelection().IsEmpty());
}

TEST_F(CanvasSelectionTest, SetImageKeepsTheSameObjectAndClearsForANewOne) {
  Click({420, 70});
  user.calls.clear();
  CComPtr<IUnknown> other;
  page->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other));
  // The page passed as a plain IUnknown still counts as the attached image, so D stays selected.
  canvas->SetImage(other);
  EXPECT_TRUE(IsSelected(d));
  auto next = NewPage(Inch, 6, 1);
  canvas->SetImage(next);
  EXPECT_TRUE(canvas->GetSelection().IsEmpty());
  // This covers both calls: a new page empties the selection without telling the user.
  EXPECT_TRUE(user.calls.empty());
  // An image that cannot be advised is not attached.
  CComPtr<IUnknown> fill;
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_Fill, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&fill)));
  bool thrown = false;
  try {
    canvas->SetImage(fill);
  } catch (CException* e) {
    thrown = true;
    // An MFC exception is thrown by pointer, and whoever catches it must delete it.
    e->Delete();
  }
  EXPECT_TRUE(thrown);
  // The failed call does not go back to the page attached before. The canvas is left without an
  // image, and its page rectangle falls back to the whole available area.
  EXPECT_EQ(canvas->GetImage(), nullptr);
  EXPECT_EQ(canvas->GetLayoutRect(CImageCompositeCtrl::PageRect),
            canvas->GetLayoutRect(CImageCompositeCtrl::AvailableArea));
}

// An image whose size cannot be read yet; like the engine, it leaves a description of the failure.
class CUnsizedImage : public velmora::com::CComObjectRootEx, public IImage, public ISupportErrorInfo {
 public:
  // Both base interfaces derive from IUnknown, so a plain cast to it would be ambiguous. Going
  // through IImage settles which one is used and gives the object one fixed identity.
  BEGIN_COM_MAP(CUnsizedImage)
  COM_INTERFACE_ENTRY2(IUnknown, IImage)
  COM_INTERFACE_ENTRY(IImage)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
    // COM error support asks this before it uses the thread's error object; without S_OK for
    // IImage the description would be ignored.
    return iid == uuidof<IImage>() ? S_OK : S_FALSE;
  }
  // Leaves an error object on the calling thread and then fails. The failure code is returned even
  // when the error object could not be made.
  STDMETHODIMP GetSize(ImageSize*) override {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
      create->SetGUID(uuidof<IImage>());
      create->SetDescription(const_cast<LPOLESTR>(u"The page has no size yet"));
      IErrorInfo* info = nullptr;
      if (SUCCEEDED(create->QueryInterface(uuidof<IErrorInfo>(), reinterpret_cast<void**>(&info))) && info) {
        // SetErrorInfo takes its own reference, so both local ones are released here.
        SetErrorInfo(0, info);
        info->Release();
      }
      create->Release();
    }
    return E_UNEXPECTED;
  }
  // The remaining methods fail without leaving an error object, so a description that reaches the
  // test can only come from GetSize.
  STDMETHODIMP GetContentKey(BYTE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(const ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IImage**) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Update(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Draw(HDC, const RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Render(HDC, void*, void*, void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP EnumNamedValues(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP SetNamedValue(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP GetNamedValue(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP Refresh(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Prepare(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP ListItems(IUnknown*, const void*, const void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetFillMode(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFillMode(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Reserved20() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved21() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved22() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved23() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved24() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved25() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved26() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved27() override { return E_NOTIMPL; }
  STDMETHODIMP DrawOnDevice(HDC, void*, void*, void*) override { return E_NOTIMPL; }
};

TEST_F(CanvasSelectionTest, AFailingEngineCallCarriesTheEnginesDescription) {
  velmora::com::CComObject<CUnsizedImage>* made = nullptr;
  ASSERT_EQ(S_OK, velmora::com::CComObject<CUnsizedImage>::CreateInstance(&made));
  CComPtr<IImage> unsized(static_cast<IImage*>(made));
  // Starts as success so that the last check fails if SetImage does not throw.
  HRESULT raised = S_OK;
  try {
    canvas->SetImage(unsized);
  } catch (const _com_error& e) {
    raised = e.Error();
    const _bstr_t description = e.Description();
    // An empty _bstr_t may convert to a null pointer, from which a string must not be built; the
    // length is therefore tested first.
    EXPECT_EQ(std::u16string(description.length() ? static_cast<const char16_t*>(description) : u""),
              u"The page has no size yet");
    EXPECT_EQ(e.GUID(), uuidof<IImage>());
  }
  EXPECT_EQ(raised, E_UNEXPECTED);
}

}  // namespace
