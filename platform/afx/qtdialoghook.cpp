/*
 * Answers requests for message boxes, folder pickers and file dialogs with modal Qt dialogs,
 * translating Windows flags, button codes and filter strings on the way in and Qt's results on the
 * way out. File requests go through FileDialogWithTemplate, which first has MakeFileDialogSetup
 * turn the arguments into plain settings without touching a widget, then applies them to a
 * QFileDialog. Strings cross as UTF-16, and a cancelled picker is reported as an empty optional.
 * InstallQtDialogHook has to run before requests reach this implementation, and it yields to a
 * hook already set.
 */
#include "afx/qtdialoghook.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "afx/qtbridge.h"
#include "afx/winapp.h"

namespace afx {

int QtDialogHook::MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                             UINT type) {
  // Without an owner the box attaches to the main window; if there is none either, it is a
  // top-level window.
  QWidget* parent = owner ? WindowWidget(owner) : (AfxGetMainWnd() ? AfxGetMainWnd()->GetWidget() : nullptr);
  QMessageBox box(parent);
  box.setText(QString::fromStdU16String(text));
  box.setWindowTitle(caption.empty() ? ToQString(AfxGetAppName()) : QString::fromStdU16String(caption));
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONASTERISK:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int answer;
  };
  // The order here is the Windows button order, because the MB_DEFBUTTON flags pick their button
  // by position in this list.
  std::vector<Choice> choices;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      choices = {
          {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_RETRYCANCEL:
      choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      choices = {{QMessageBox::Ok, IDOK}};
      break;
  }
  // Qt receives a set of buttons, so their order on screen is Qt's and may differ from the list
  // above.
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  // MB_YESNOCANCEL with MB_DEFBUTTON2 gives index 1, the No button. An index past the end, such as
  // MB_DEFBUTTON3 with only Yes and No, leaves the choice of default to Qt.
  const size_t defaultIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex < choices.size()) box.setDefaultButton(choices[defaultIndex].button);
  const int result = box.exec();
  for (const Choice& c : choices)
    if (result == c.button) return c.answer;
  // Closed without a button: the answer of Esc.
  return (type & MB_TYPEMASK) == MB_OK ? IDOK : (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
}

std::optional<std::u16string> QtDialogHook::BrowseForFolder(HWND owner, const std::u16string& initialFolder,
                                                            const std::u16string& title) {
  const QString folder = QFileDialog::getExistingDirectory(
      WindowWidget(owner), QString::fromStdU16String(title), QString::fromStdU16String(initialFolder));
  // Qt reports a cancelled picker as an empty string.
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdU16String();
}

namespace {

// Strips blanks only, not tabs. Text of nothing but blanks becomes empty; for "  ab " first is 2
// and the last non-blank is 3, so 2 characters are kept.
std::u16string Trimmed(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// "*.a;*.b" as Qt's blank-separated patterns. "*.*" matches every file, as the program means it,
// and not only names with a dot.
std::u16string QtPatterns(const std::u16string& patterns) {
  std::u16string result;
  size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop; empty input makes one pass and
  // yields an empty result.
  while (start <= patterns.size()) {
    size_t end = patterns.find(u';', start);
    if (end == std::u16string::npos) end = patterns.size();
    std::u16string pattern = Trimmed(patterns.substr(start, end - start));
    // Cuts "*.*" down to "*".
    if (pattern == u"*.*") pattern.erase(1);
    if (!pattern.empty()) {
      if (!result.empty()) result += u' ';
      result += pattern;
    }
    start = end + 1;
  }
  return result;
}

// The description without the pattern list it usually shows itself, which Qt adds again.
std::u16string Description(const std::u16string& text) {
  std::u16string description = Trimmed(text);
  if (!description.empty() && description.back() == u')') {
    const size_t open = description.rfind(u'(');
    // "Text files (*.txt)" becomes "Text files". "Report (old)" stays whole as its brackets hold
    // no star, and "(*.txt)" stays because nothing would be left before the bracket.
    if (open != std::u16string::npos && open > 0 && description.find(u'*', open) != std::u16string::npos)
      description = Trimmed(description.substr(0, open));
  }
  return description;
}

}  // namespace

FileDialogSetup MakeFileDialogSetup(bool save, const std::u16string& initialFolder,
                                    const std::u16string& defaultExtension, const std::u16string& filter,
                                    DWORD flags) {
  FileDialogSetup setup;
  setup.save = save;
  setup.directory = initialFolder;
  for (char16_t& c : setup.directory)
    if (c == u'\\') c = u'/';
  setup.defaultSuffix = defaultExtension;
  while (!setup.defaultSuffix.empty() && setup.defaultSuffix.front() == u'.') setup.defaultSuffix.erase(0, 1);
  // Each of these two flags counts in one mode only: must-exist when opening, the overwrite prompt
  // when saving.
  setup.existingFileOnly = !save && (flags & OFN_FILEMUSTEXIST);
  setup.confirmOverwrite = save && (flags & OFN_OVERWRITEPROMPT);
  // Pairs up to the empty field that ends the list; a description without patterns is dropped.
  std::vector<std::u16string> fields;
  size_t start = 0;
  for (size_t bar; (bar = filter.find(u'|', start)) != std::u16string::npos; start = bar + 1) {
    // An even count means a description is due here, so an empty field ends the list. At an odd
    // count it is an empty pattern field and is kept, so that the pairs stay aligned.
    if (bar == start && fields.size() % 2 == 0) break;
    fields.push_back(filter.substr(start, bar - start));
  }
  // Accepts a list without closing bars: "Text|*.txt" leaves "*.txt" after the loop. A trailing
  // description with no patterns is not added.
  if (start < filter.size() && fields.size() % 2 == 1) fields.push_back(filter.substr(start));
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    const std::u16string patterns = QtPatterns(fields[i + 1]);
    if (patterns.empty()) continue;
    std::u16string description = Description(fields[i]);
    // "Text (*.txt)|*.txt|All|*.*||" ends up as "Text (*.txt)" and "All (*)".
    setup.nameFilters.push_back(description.empty() ? patterns : description + u" (" + patterns + u")");
  }
  return setup;
}

std::optional<std::u16string> QtDialogHook::FileDialog(HWND owner, bool save, const std::u16string& title,
                                                       const std::u16string& initialFolder,
                                                       const std::u16string& defaultExtension,
                                                       const std::u16string& filter, DWORD flags) {
  return FileDialogWithTemplate(owner, save, title, initialFolder, defaultExtension, filter, flags, nullptr);
}

std::optional<std::u16string> QtDialogHook::FileDialogWithTemplate(
    HWND owner, bool save, const std::u16string& title, const std::u16string& initialFolder,
    const std::u16string& defaultExtension, const std::u16string& filter, DWORD flags, HWND templateWindow) {
  const FileDialogSetup setup = MakeFileDialogSetup(save, initialFolder, defaultExtension, filter, flags);
  QWidget* parent = owner ? WindowWidget(owner) : (AfxGetMainWnd() ? AfxGetMainWnd()->GetWidget() : nullptr);
  QFileDialog dialog(parent);
  if (!title.empty()) dialog.setWindowTitle(QString::fromStdU16String(title));
  dialog.setAcceptMode(setup.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(setup.save || !setup.existingFileOnly ? QFileDialog::AnyFile
                                                           : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !setup.confirmOverwrite);
  if (!setup.directory.empty()) dialog.setDirectory(QString::fromStdU16String(setup.directory));
  if (!setup.defaultSuffix.empty()) dialog.setDefaultSuffix(QString::fromStdU16String(setup.defaultSuffix));
  QStringList filters;
  for (const std::u16string& f : setup.nameFilters) filters << QString::fromStdU16String(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // The template's controls go below the standard ones, which only Qt's own dialog can hold.
  QPointer<QWidget> extension = WindowWidget(templateWindow);
  // Saved before setParent below replaces them, so that the window can get them back afterwards.
  const Qt::WindowFlags extensionFlags = extension ? extension->windowFlags() : Qt::WindowFlags();
  if (extension) {
    // Must come before layout() is asked for: a native dialog has no Qt grid to extend.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      extension->setParent(&dialog, Qt::Widget);
      // Keeps the layout from squeezing the template below its designed size.
      extension->setMinimumSize(extension->size());
      // A new last row across the full width: in a grid of 4 rows and 3 columns it takes row 4,
      // columns 0 to 2.
      grid->addWidget(extension, grid->rowCount(), 0, 1, grid->columnCount());
      // setParent hides a widget, so it has to be shown again.
      extension->show();
    }
  }
  const int result = dialog.exec();
  // The caller owns the template's window and reads it after the dialog is gone.
  if (extension && extension->parentWidget() == &dialog) {
    // The dialog deletes its children when it goes out of scope, so the template must be detached
    // before any return. The QPointer is null if the window was destroyed while the dialog ran.
    dialog.layout()->removeWidget(extension);
    extension->hide();
    extension->setParent(nullptr, extensionFlags);
  }
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdU16String();
}

void InstallQtDialogHook() {
  // Static because SetDialogHook is given its address, which has to outlive this call.
  static QtDialogHook hook;
  if (!GetDialogHook()) SetDialogHook(&hook);
}

}  // namespace afx
