/*
 * Keeps a single caret record and draws it as a blinking child widget of the owner window.
 * CreateCaret leaves the new caret hidden at 0, 0, so ShowCaret must follow. Changes to position
 * or hide count end in Update, which moves the widget and starts or stops its blinking. Qt deletes
 * the widget together with its parent; the QPointer then reads null and Update does nothing,
 * though the record stays until DestroyCaret.
 */
#include "afx/caret.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "afx/qtbridge.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

class CaretWidget : public QWidget {
 public:
  explicit CaretWidget(QWidget* owner) : QWidget(owner) {
    // Clicks on the bar reach the window beneath it, and the keyboard focus stays where it was.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Milliseconds for each half of the blink, so a full cycle takes 1060.
    m_blink.setInterval(530);
    QObject::connect(&m_blink, &QTimer::timeout, this, [this] {
      m_on = !m_on;
      update();
    });
  }
  // Restarts the blink in its visible half, so a caret that is moved again and again stays visible
  // instead of vanishing mid-cycle.
  void Start() {
    m_on = true;
    m_blink.start();
    show();
    raise();
    update();
  }
  void Stop() {
    m_blink.stop();
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!m_on) return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
  }

 private:
  QTimer m_blink;
  bool m_on = true;
};

struct Caret {
  HWND owner = nullptr;
  QPointer<CaretWidget> widget;
  int width = 1;
  int height = 0;
  POINT position{0, 0};
  int hides = 1;  // a new caret starts hidden
};

Caret& TheCaret() {
  static Caret caret;
  return caret;
}

void Update() {
  Caret& caret = TheCaret();
  if (!caret.widget) return;
  caret.widget->setGeometry(caret.position.x, caret.position.y, caret.width, caret.height);
  if (caret.hides == 0)
    caret.widget->Start();
  else
    caret.widget->Stop();
}

bool OwnedBy(HWND owner) {
  if (TheCaret().owner && TheCaret().owner == owner) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

}  // namespace

BOOL CreateCaret(HWND owner, HBITMAP bitmap, int width, int height) {
  QWidget* widget = afx::WindowWidget(owner);
  if (!widget || bitmap) {
    if (widget) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Comes after the argument checks, so a refused call leaves the earlier caret in place.
  DestroyCaret();
  Caret& caret = TheCaret();
  caret.owner = owner;
  caret.width = width > 0 ? width : 1;
  caret.height = height > 0 ? height : widget->fontMetrics().height();
  caret.position = POINT{0, 0};
  caret.hides = 1;
  caret.widget = new CaretWidget(widget);
  Update();
  return TRUE;
}

BOOL DestroyCaret() {
  Caret& caret = TheCaret();
  if (!caret.owner) return FALSE;
  // The pointer is null if the owner's widget has already taken the caret's with it; deleting null
  // does nothing.
  delete caret.widget.data();
  caret = Caret{};
  return TRUE;
}

// A null owner means whichever window owns the caret. Shows are not saved up: with the count
// already at 0 the call fails and changes nothing.
BOOL ShowCaret(HWND owner) {
  if (!OwnedBy(owner ? owner : TheCaret().owner)) return FALSE;
  Caret& caret = TheCaret();
  if (caret.hides == 0) return FALSE;
  --caret.hides;
  Update();
  return TRUE;
}

// Hides add up: after one show the count is 0, two hides make it 2, and two shows are needed to
// see the caret again.
BOOL HideCaret(HWND owner) {
  if (!OwnedBy(owner ? owner : TheCaret().owner)) return FALSE;
  ++TheCaret().hides;
  Update();
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  Caret& caret = TheCaret();
  if (!caret.owner) return FALSE;
  caret.position = POINT{x, y};
  Update();
  return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
  if (!point) return FALSE;
  *point = TheCaret().position;
  return TRUE;
}

namespace afx {
HWND CaretOwner() { return TheCaret().owner; }
bool IsCaretShown() { return TheCaret().owner && TheCaret().hides == 0; }
SIZE CaretSize() { return SIZE{TheCaret().width, TheCaret().height}; }
}  // namespace afx
