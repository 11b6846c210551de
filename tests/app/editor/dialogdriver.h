// Driving a modal dialog by its control identifiers with real input: clicks and keys go to the
// controls' widgets, message boxes and file dialogs are answered by a hook that records them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "editortestenv.h"
#include "support/qteventpump.h"

struct DialogAnswers : afx::DialogHook {
  DialogAnswers() { m_old = afx::SetDialogHook(this); }
  ~DialogAnswers() override { afx::SetDialogHook(m_old); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    messages.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string& folder,
                                           const std::u16string&, const std::u16string& filter,
                                           DWORD) override {
    folders.push_back(folder);
    filters.push_back(filter);
    if (files.empty()) return std::nullopt;
    std::optional<std::u16string> file = files.front();
    files.pop_front();
    return file;
  }
  std::deque<std::optional<std::u16string>> files;
  std::vector<std::u16string> messages, folders, filters;
  afx::DialogHook* m_old = nullptr;
};

// Runs the dialog modally with the script once it shows; a script that leaves it open (a failed
// assertion) ends it with IDABORT, so a test never hangs.
inline INT_PTR RunScripted(CDialog& dialog, const std::function<void()>& script) {
  QTimer::singleShot(0, [&] {
    velmora::test::PumpEventsUntil([&] { return dialog.m_hWnd && dialog.IsWindowVisible(); }, 5000);
    script();
    QPointer<QWidget> window = dialog.GetWidget();
    QTimer::singleShot(500, [window, &dialog] {
      if (window && window->isVisible()) dialog.EndDialog(IDABORT);
    });
  });
  return dialog.DoModal();
}

inline QWidget* Widget(CWnd& parent, int id) {
  CWnd* control = parent.GetDlgItem(id);
  return control ? control->GetWidget() : nullptr;
}

inline bool IsEnabled(CWnd& parent, int id) {
  CWnd* control = parent.GetDlgItem(id);
  return control && control->IsWindowEnabled();
}

inline void ClickControl(CWnd& parent, int id) {
  QWidget* widget = Widget(parent, id);
  ASSERT_NE(widget, nullptr) << id;
  // A check or radio box takes clicks on its box and text only, which start at its left.
  const bool box = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                    box ? QPoint(6, widget->height() / 2) : widget->rect().center());
  PumpFor(5);
}

// Replaces the field's text with typed keys.
inline void TypeInto(CWnd& parent, int id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(Widget(parent, id));
  ASSERT_NE(edit, nullptr) << id;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
  PumpFor(5);
}

inline CString TextOf(CWnd& parent, int id) {
  CWnd* control = parent.GetDlgItem(id);
  return control ? control->GetWindowTextString() : CString();
}

// Clicks a menu list and picks the item with the text from the menu it opens; false when the
// menu did not open or had no such item.
inline bool ChooseFromMenuList(CWnd& parent, int id, const CString& text) {
  bool found = false;
  afx::SetMenuTrackHook([&](const CMenu& menu, POINT) -> UINT {
    for (const auto& item : menu.Items())
      if (item.text == text) {
        found = true;
        return item.id;
      }
    return 0;
  });
  QWidget* widget = Widget(parent, id);
  if (widget) QTest::mouseClick(widget, Qt::LeftButton);
  afx::SetMenuTrackHook(nullptr);
  PumpFor(5);
  return found;
}
