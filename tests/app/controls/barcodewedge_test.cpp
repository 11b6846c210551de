// Keystrokes typed as a keyboard-wedge scanner types them, through the message filter.
#include "controls/barcodewedge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <string>
#include <typeinfo>
#include <vector>

#include "controlstestenv.h"

namespace {

// The defaulted comparison lets a whole list of scans be checked with one EXPECT_EQ.
struct Scan {
  std::string kind;
  std::u16string text;
  bool operator==(const Scan&) const = default;
};

// Keeps the bar code events in order of arrival and passes over events of other kinds.
class ScanSink : public EventSink {
 public:
  std::vector<Scan> scans;
  void OnEvent(EventSource*, const Event& event) override {
    const auto* code = dynamic_cast<const BCEvent*>(&event);
    if (!code) return;
    std::string kind = typeid(event).name();
    // The class name without its mangling prefix.
    kind = kind.substr(kind.find("BC") + 2);
    // For example 14BCSubjectEvent becomes SubjectEvent by the cut after BC, then Subject by this
    // one.
    kind = kind.substr(0, kind.find("Event"));
    scans.push_back({kind, code->m_text.GetStdString()});
  }
};

// Both cases of a letter give the same key, as on a keyboard; the case survives only in the
// event's text. Qt's codes for digits and ASCII punctuation equal the characters, so those pass
// unchanged.
int KeyOf(char16_t ch) {
  if (ch >= u'a' && ch <= u'z') return Qt::Key_A + (ch - u'a');
  if (ch >= u'A' && ch <= u'Z') return Qt::Key_A + (ch - u'A');
  if (ch == u'\r') return Qt::Key_Return;
  return ch;
}

class BarcodeWedge : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ProcessFor(200);  // whatever an earlier test left held times out
    window = new QWidget;
    window->resize(200, 60);
    edit = new QLineEdit(window);
    window->show();
    // Type() sends to whatever widget has the focus, so the edit must have it first.
    SetFocus((HWND)edit);
    App().AddSink(&sink);
  }
  void TearDown() override {
    // The sink is a member of the fixture and must be off the application's list before the
    // fixture is destroyed.
    App().RemoveSink(&sink);
    delete window;
  }
  // Typed fast: no timer runs between the keys.
  void Type(const std::u16string& keys, quint32 scanCode = 0) {
    for (char16_t ch : keys) {
      QKeyEvent press(QEvent::KeyPress, KeyOf(ch), Qt::NoModifier, scanCode, 0, 0, QString(QChar(ch)));
      // sendEvent delivers before it returns, without going through the event loop.
      QApplication::sendEvent(QApplication::focusWidget(), &press);
    }
  }
  std::u16string Text() const { return edit->text().toStdU16String(); }

  QWidget* window = nullptr;
  QLineEdit* edit = nullptr;
  ScanSink sink;
};

struct Case {
  const char16_t* typed;
  std::vector<Scan> scans;
  const char16_t* delivered;
};

// A code is a slash, a percent sign, a kind character (letters in either case) and text up to
// Enter or the next prefix. The rows share one window and one filter, so each must end with
// nothing held, or it would spill into the next.
TEST_F(BarcodeWedge, CodesBecomeEventsAndEverythingElseIsTyped) {
  const Case cases[] = {
      {u"/%S1234\r", {{"Subject", u"1234"}}, u""},
      {u"/%s1234\r", {{"Subject", u"1234"}}, u""},
      {u"/%S\r", {{"Subject", u""}}, u""},
      {u"/%S12/%I34\r", {{"Subject", u"12"}, {"Image", u"34"}}, u""},
      // Right after the kind character the pair is only two characters of text.
      {u"/%S/%AB\r", {{"Subject", u"/%AB"}}, u""},
      {u"/%K7\r/%.9\r/%H1\r", {{"Key", u"7"}, {"Customer", u"9"}, {"Height", u"1"}}, u""},
      {u"/%X", {}, u"/%X"},
      {u"/a", {}, u"/a"},
      {u"ab/%O5\rcd", {{"Order", u"5"}}, u"abcd"},
      // Enter while only the prefix is held is typed; the held characters come first.
      {u"/%\r", {}, u"/%"},
  };
  for (const Case& c : cases) {
    sink.scans.clear();
    edit->clear();
    Type(c.typed);
    EXPECT_EQ(sink.scans, c.scans) << QString::fromStdU16String(c.typed).toStdString();
    EXPECT_EQ(Text(), std::u16string(c.delivered)) << QString::fromStdU16String(c.typed).toStdString();
  }
}

TEST_F(BarcodeWedge, ALoneSlashArrivesWhenTheTimerRunsOut) {
  Type(u"/");
  // Checked before the event loop runs again: the slash is held, not lost.
  EXPECT_EQ(Text(), u"");
  ASSERT_TRUE(ProcessUntil([&] { return Text() == u"/"; }));
  EXPECT_TRUE(sink.scans.empty());
  // And typing goes on as usual afterwards.
  Type(u"x");
  EXPECT_EQ(Text(), u"/x");
}

TEST_F(BarcodeWedge, AHeldSlashKeepsItsKeyData) {
  class Recorder : public CWnd {
   public:
    std::vector<std::pair<UINT, LPARAM>> chars;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_CHAR) chars.emplace_back((UINT)wParam, lParam);
      return CWnd::WindowProc(message, wParam, lParam);
    }
  } recorder;
  ASSERT_TRUE(recorder.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20),
                              CWnd::FromHandle((HWND)window), 1));
  recorder.GetWidget()->setFocusPolicy(Qt::StrongFocus);
  SetFocus(recorder.m_hWnd);
  Type(u"/", 53);
  ASSERT_TRUE(ProcessUntil([&] { return !recorder.chars.empty(); }));
  // The low word is the repeat count 1 and the scan code starts at bit 16: 53 gives 0x350001. The
  // held character must arrive with the data of its own key press.
  EXPECT_EQ(recorder.chars[0], std::make_pair((UINT)u'/', (LPARAM)(1 | (53 << 16))));
}

TEST_F(BarcodeWedge, APauseInsideACodeDropsItSilently) {
  Type(u"/%S12");
  // The pause must outlast the filter's wait; otherwise the 3 would join the code and Enter would
  // report 123.
  ProcessFor(400);
  Type(u"3\r");
  EXPECT_TRUE(sink.scans.empty());
  EXPECT_EQ(Text(), u"3");
}

}  // namespace
