// The Qt side of windows: the widgets that back CWnds, the application object that filters
// input before Qt delivers it, and the conversions between Qt events and window messages.
// Only code that builds widgets of its own needs this header.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QRawFont>
#include <QTransform>
#include <QWidget>

#include "afx/wnd.h"

class CWinApp;

namespace afx {

// Lets the CWnd attached to a widget see the widget's events as messages. Answers true when
// the event was dealt with; false sends it on to the widget's own handling.
bool TranslateWidgetEvent(QWidget* widget, QEvent* event, bool* passToBase);
// The widget is being destroyed while a CWnd is still attached to it.
void WidgetDestroyed(QWidget* widget);
// The event being delivered straight to a widget's own Qt handling, past the translation.
QEvent* DefaultDeliveryEvent();
// The widget behind a window handle; null, with ERROR_INVALID_WINDOW_HANDLE for a handle that
// is no live window.
QWidget* WindowWidget(HWND hwnd);
// True when this copy of the window layer is a plug-in's, which may be unloaded while the program
// goes on; a copy in the program itself is never unloaded and leaves its objects to the
// application's end.
bool InPluginCopy();

// A widget of any Qt class whose events go through the attached CWnd's message map.
template <class Base>
class AfxWidget : public Base {
 public:
  template <class... Args>
  explicit AfxWidget(Args&&... args) : Base(std::forward<Args>(args)...) {}
  ~AfxWidget() override { WidgetDestroyed(this); }

 protected:
  bool event(QEvent* e) override {
    bool pass = true;
    if (e != DefaultDeliveryEvent()) {
      const bool handled = TranslateWidgetEvent(this, e, &pass);
      if (handled && !pass) return true;
    }
    return Base::event(e);
  }
};

// The Qt application of the program: input events pass the thread's message filter here.
class QMfcApp : public QApplication {
 public:
  QMfcApp(int& argc, char** argv);
  ~QMfcApp() override;
  bool notify(QObject* receiver, QEvent* event) override;

  // The Qt application of the class library's application, with its arguments; one per process.
  static QMfcApp* CreateInstance(CWinApp* app);
  // Qt's event loop, then the application's exit handling: the loop's code, or the exit
  // handling's when the loop ended with 0. A Qt application made here is deleted afterwards.
  static int Run(CWinApp* app);
};

// The modifiers held with the key being handled (Shift with Tab, Alt with a letter).
Qt::KeyboardModifiers KeyModifiers();

// Windows font names to the metric-compatible fonts that stand in for them.
QString MapFontFamily(const QString& windowsName);
// Called on the drawing thread right before glyphs of the font are drawn through a painter with
// the transform: a large text then comes out the same whatever the thread drew before (gdi.cpp).
void ForgetGlyphOffset(const QFont& font, const QTransform& transform = QTransform());
void ForgetGlyphOffset(QRawFont font, const QTransform& transform = QTransform());
// Whether glyphs of the pixel size drawn through the transform are drawn as outlines.
bool DrawnAsOutlines(double pixels, const QTransform& transform);
// The dialog font ("MS Shell Dlg" at 8 points) as Qt draws it.
QFont DialogFont(const QString& name = QString(), int pointSize = 8);
// Menus, message boxes, common dialogs and any other window without a font of its own use the
// system's 9-point interface face, mapped to the same family as the dialog fonts.
QFont SystemUiFont();
void ApplySystemFonts();

QString ToQString(LPCWSTR text);
QString ToQString(const CString& text);
CString FromQString(const QString& text);

}  // namespace afx

namespace afx {
UINT VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers);
LPARAM KeyData(const class QKeyEvent* key);
UINT MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
LPARAM PointParam(QPoint p);
UINT MouseMessage(const class QMouseEvent* mouse);
}  // namespace afx
