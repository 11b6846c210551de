// The mouse capture and modal dialogs: a dialog that a double-click handler runs while its window
// holds the capture (as a canvas opens an object's dialog) takes the clicks, and the first click
// after it closes reaches the window it is aimed at.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "afx/qtbridge.h"
#include "afxtestenv.h"

namespace {

constexpr UINT IDD_CAPTURE = 9131;
constexpr UINT IDC_CAPTURE_FLAG = 1001;
constexpr DWORD kCaptureChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

const DialogTemplate kCaptureTemplate{
    IDD_CAPTURE,
    WS_POPUP | WS_CAPTION | DS_SETFONT,
    0,
    0,
    160,
    80,
    u"Attributes",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"&Flag", IDC_CAPTURE_FLAG, kCaptureChild | BS_AUTOCHECKBOX, 10, 10, 80, 10},
        {u"BUTTON", u"OK", IDOK, kCaptureChild | BS_DEFPUSHBUTTON, 50, 60, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kCaptureChild, 105, 60, 50, 14},
    }};
const DialogTemplateRegistrar g_captureTemplates({&kCaptureTemplate});

QPoint CentreIn(QWidget* widget, QWidget* window) { return widget->mapTo(window, widget->rect().center()); }
// On a check box's box, at its left.
QPoint BoxOf(QWidget* widget, QWidget* window) {
  return widget->mapTo(window, QPoint(6, widget->height() / 2));
}

// Clicks the check box and then OK, as a user does, once the dialog shows; ends it with Cancel
// when those clicks went elsewhere, so that a test of the fault does not wait for ever.
class AttributesDialog : public CDialog {
 public:
  AttributesDialog() : CDialog(IDD_CAPTURE) {}
  bool flag = false;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    QTimer::singleShot(0, [this] {
      QWidget* dialog = GetWidget();
      QWindow* window = dialog->windowHandle();
      QTest::mouseClick(window, Qt::LeftButton, {}, BoxOf(GetDlgItem(IDC_CAPTURE_FLAG)->GetWidget(), dialog));
      if (m_hWnd) flag = IsDlgButtonChecked(IDC_CAPTURE_FLAG) == BST_CHECKED;
      QTest::mouseClick(window, Qt::LeftButton, {}, CentreIn(GetDlgItem(IDOK)->GetWidget(), dialog));
    });
    QTimer::singleShot(2000, [this] {
      if (m_hWnd) EndDialog(IDCANCEL);
    });
    return TRUE;
  }
};

// Takes the capture at every button down and at a double click, which opens the dialog.
class CanvasWnd : public CWnd {
 public:
  int downs = 0;
  INT_PTR result = 0;
  bool flag = false;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnLButtonDown(UINT, CPoint) {
    ++downs;
    SetCapture();
  }
  void OnLButtonUp(UINT, CPoint) { ReleaseCapture(); }
  void OnLButtonDblClk(UINT, CPoint) {
    SetCapture();
    AttributesDialog dialog;
    result = dialog.DoModal();
    flag = dialog.flag;
  }
};

BEGIN_MESSAGE_MAP(CanvasWnd, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

class TargetWnd : public CWnd {
 public:
  int downs = 0;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnLButtonDown(UINT, CPoint) { ++downs; }
};

BEGIN_MESSAGE_MAP(TargetWnd, CWnd)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TEST(AfxCapture, ADialogRunFromADoubleClickTakesClicksAndTheNextClickReachesItsTarget) {
  App();
  CWnd frame;
  ASSERT_TRUE(
      frame.Create(nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(20, 20, 420, 320), nullptr, 0));
  CanvasWnd canvas;
  TargetWnd target;
  ASSERT_TRUE(canvas.Create(nullptr, u"canvas", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 200), &frame, 1));
  ASSERT_TRUE(target.Create(nullptr, u"target", WS_CHILD | WS_VISIBLE, CRect(250, 0, 350, 50), &frame, 2));
  QWidget* top = frame.GetWidget();
  ASSERT_TRUE(ProcessUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }));
  QWindow* window = top->windowHandle();

  QTest::mouseDClick(window, Qt::LeftButton, {}, CentreIn(canvas.GetWidget(), top));
  EXPECT_EQ(canvas.result, IDOK) << "the dialog's OK button did not take the click";
  EXPECT_TRUE(canvas.flag) << "the dialog's check box did not take the click";
  EXPECT_EQ(GetCapture(), nullptr);

  const int canvasDowns = canvas.downs;
  QTest::mouseClick(window, Qt::LeftButton, {}, CentreIn(target.GetWidget(), top));
  EXPECT_EQ(target.downs, 1);
  EXPECT_EQ(canvas.downs, canvasDowns);
  frame.DestroyWindow();
}

}  // namespace
