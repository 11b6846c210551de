// Characters typed into the main window become the document's queue key; an edit keeps its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "afx/afxwin.h"
#include "document/queues/queueevents.h"
#include "document/thedocument.h"
#include "shell/mainframe.h"
#include "shell/options.h"
#include "shell/orlenthapp.h"

namespace {

// Checks where a typed character goes, from a Qt key event to the document's event sinks. The
// fixture builds a real frame on a document and attaches a sink that turns queue key events into
// strings, ignoring other events. Typing into the frame must add such strings, while typing into a
// child edit must add none and change the edit's text instead. The sink sees only what happens
// between SetUp and TearDown, so each test starts with an empty list.
class MainFrameKeySink : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (auto* key = dynamic_cast<const QueueKeyEvent*>(&event))
      keys.push_back(std::to_string(key->Character) + (key->Shift ? " shift " : " ") +
                     std::to_string(key->Count));
  }
  std::vector<std::string> keys;
};

class MainFrameKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app.SetRegistryKey(u"Velmora");
    m_app.SetProfileName(u"Bundrix");
    m_app.CreateQtApp();
    CMainFrame_Bundrix::ResetWindowPlacement();
    COptions::JobTypes = JOBTYPES_MAINLY_SQL;
    m_frame = new CMainFrame_Bundrix(&m_document);
    ASSERT_TRUE(m_frame->CreateParts());
    m_hwnd = m_frame->m_hWnd;
    m_frame->ShowWindow(SW_SHOW);
    // Focus in Qt works within the active window, and both tests set focus before typing.
    QApplication::setActiveWindow(static_cast<QWidget*>(m_hwnd));
    // Attached last, so events raised while the frame is being built are not recorded.
    m_document.AddSink(&m_sink);
  }
  void TearDown() override {
    m_document.RemoveSink(&m_sink);
    // Goes through the handle rather than m_frame, so a window that is already gone is skipped.
    // The frame was given a pointer to m_document, so it is destroyed here, before the fixture's
    // members are.
    if (CWnd* frame = IsWindow(m_hwnd) ? CWnd::FromHandlePermanent(m_hwnd) : nullptr) frame->DestroyWindow();
  }
  // Types one character into the focused window, as the keyboard would.
  static void Type(QWidget* target, QChar ch, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The key code is upper case for either letter, so 'k' and 'K' both send 75; only the text and
    // the modifier tell them apart.
    QKeyEvent press(QEvent::KeyPress, ch.toUpper().unicode(), modifiers, QString(ch));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, ch.toUpper().unicode(), modifiers, QString(ch));
    QApplication::sendEvent(target, &release);
  }

  COrlenthApp m_app;
  CTheDocument m_document{DOCUMENT_TYPE_VOJ};
  CMainFrame_Bundrix* m_frame = nullptr;
  HWND m_hwnd = nullptr;
  MainFrameKeySink m_sink;
};

TEST_F(MainFrameKeys, ACharacterTypedIntoTheMainWindowBecomesAQueueKey) {
  auto* window = static_cast<QWidget*>(m_hwnd);
  window->setFocus();
  Type(window, 'k');
  Type(window, 'K', Qt::ShiftModifier);
  // The character code comes from the text: 107 for 'k', 75 for 'K'. The releases add no entries.
  EXPECT_EQ(m_sink.keys, (std::vector<std::string>{"107 1", "75 shift 1"}));
}

TEST_F(MainFrameKeys, ACharacterTypedIntoAnEditStaysThere) {
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(10, 40, 200, 60), m_frame, 4711));
  auto* line = qobject_cast<QLineEdit*>(static_cast<QWidget*>(edit.m_hWnd));
  ASSERT_NE(line, nullptr);
  line->setFocus();
  ASSERT_EQ(::GetFocus(), edit.m_hWnd);
  Type(line, 'k');
  EXPECT_TRUE(m_sink.keys.empty());
  EXPECT_EQ(line->text(), QString("k"));
  edit.DestroyWindow();
}

}  // namespace
