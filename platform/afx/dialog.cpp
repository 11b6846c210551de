/*
 * Builds dialogs from registered templates out of Qt widgets and gives them Win32 behaviour.
 * CreateFromTemplate makes the controls with CreateControlWidget, stores id and style on them as
 * Qt properties, and keeps a CWnd wrapper for each in m_controls; keyboard navigation and radio
 * groups depend on those properties and on template order. Clicks and edits reach the parent as
 * WM_COMMAND through Notify. OnOK copies the controls into the program's variables with UpdateData
 * before EndDialog stops the loop that DoModal runs. A template must be registered before Create
 * or DoModal looks it up by id.
 */
#include "afx/dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVariant>
#include <algorithm>
#include <map>

#include "afx/afxexception.h"
#include "afx/buttonimage.h"
#include "afx/classproc.h"
#include "afx/dialoghook.h"
#include "afx/loadimage.h"
#include "afx/qtbridge.h"
#include "afx/winapp.h"
#include "win32/resources.h"

namespace afx {
namespace {

struct RegisteredTemplate {
  const DialogTemplate* tmpl;
  HMODULE module;
};

std::map<UINT, RegisteredTemplate>& Templates() {
  static std::map<UINT, RegisteredTemplate> map;
  return map;
}

// The map is keyed by id, so the template is searched for by address. One that is not registered
// falls back to the module that its own address belongs to.
HMODULE TemplateModule(const DialogTemplate& tmpl) {
  for (const auto& [id, registered] : Templates())
    if (registered.tmpl == &tmpl) return registered.module;
  return ResourceModuleFromAddress(&tmpl);
}

// A widget without the property gives 0, since an invalid QVariant converts to 0.
int ControlId(QWidget* widget) { return widget->property("afxId").toInt(); }

// Sends to the direct parent and waits for its handler. The id goes in the low word, the code in
// the high word and the control in lParam; a window handle here is the widget pointer itself,
// hence the casts.
void Notify(QWidget* control, UINT code) {
  QWidget* parent = control->parentWidget();
  if (!parent) return;
  ::SendMessage((HWND)parent, WM_COMMAND, MAKEWPARAM((WORD)ControlId(control), (WORD)code), (LPARAM)control);
}

QString ClassName(LPCWSTR windowClass) { return ToQString(windowClass).toUpper(); }

DWORD WidgetStyle(const QWidget* widget) { return widget->property("afxStyle").toUInt(); }

// Tests isHidden rather than isVisible, because CreateFromTemplate looks for the first tab stop
// before the dialog is shown, when no child is visible yet.
bool CanFocus(const QWidget* widget) {
  return widget->isEnabled() && !widget->isHidden() && widget->focusPolicy() != Qt::NoFocus;
}

bool IsTabStop(const QWidget* widget) { return CanFocus(widget) && (WidgetStyle(widget) & WS_TABSTOP); }

// The character after a lone "&" ("&&" is a literal ampersand), lower-cased; null when none.
QChar AccessKey(const QString& text) {
  // In "&&A&b" the first pair is skipped as a whole and the result is "b". A single "&" at the
  // very end has no character after it and is never looked at.
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return text[i + 1].toLower();
    ++i;
  }
  return QChar();
}

// The control of a template that holds the widget (a combo box's own line edit, say).
int ControlIndex(const std::vector<QWidget*>& controls, QWidget* widget) {
  // Climbs from the widget through its parents until one is in the list; -1 when none is.
  for (; widget; widget = widget->parentWidget()) {
    auto it = std::find(controls.begin(), controls.end(), widget);
    if (it != controls.end()) return (int)(it - controls.begin());
  }
  return -1;
}

// The next (or previous) tab stop in template order, round the end.
QWidget* NextTabStop(const std::vector<QWidget*>& controls, int from, bool forward) {
  const int count = (int)controls.size();
  if (count == 0) return nullptr;
  // Without a current control the search starts just outside the list. With 4 controls, forward
  // goes from -1 to 0 and backward from 4 to 3. The modulo wraps the ends, so forward from 3 gives
  // 0. The last step comes back to the starting control, so a sole tab stop is found again.
  int index = from < 0 ? (forward ? -1 : count) : from;
  for (int step = 0; step < count; ++step) {
    index = ((forward ? index + 1 : index - 1) + count) % count;
    if (IsTabStop(controls[(size_t)index])) return controls[(size_t)index];
  }
  return nullptr;
}

// The next (or previous) control of the group that holds the control, round the group's end.
QWidget* NextInGroup(const std::vector<QWidget*>& controls, int from, bool forward) {
  const int count = (int)controls.size();
  // A control with WS_GROUP opens a group, and the group runs up to the next such control. The
  // caller must pass a valid index in from, not -1.
  int first = from;
  while (first > 0 && !(WidgetStyle(controls[(size_t)first]) & WS_GROUP)) --first;
  int end = from + 1;
  while (end < count && !(WidgetStyle(controls[(size_t)end]) & WS_GROUP)) ++end;
  const int size = end - first;
  for (int step = 1; step < size; ++step) {
    // Stepping back is done as size - step forward, which keeps the dividend from going negative.
    // In a group at 2 to 4, forward from 4 gives 2 + (2 + 1) % 3 = 2, and backward from 2 gives 2
    // + (0 + 2) % 3 = 4.
    const int index = first + ((from - first + (forward ? step : size - step)) % size);
    if (CanFocus(controls[(size_t)index])) return controls[(size_t)index];
  }
  return nullptr;
}

// As the dialog manager moves the focus: an edit's text is selected, so typing replaces it.
void SetDialogFocus(QWidget* widget, Qt::FocusReason reason) {
  widget->setFocus(reason);
  if (auto* edit = qobject_cast<QLineEdit*>(widget))
    edit->selectAll();
  else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
    combo->lineEdit()->selectAll();
}

// Buttons take no characters, so a plain key there is an access key.
bool WantsCharacters(const QWidget* widget) { return !qobject_cast<const QAbstractButton*>(widget); }

// Both kinds of radio button are a QRadioButton, so the stored style has to tell them apart.
bool IsAutoRadio(const QWidget* widget) {
  return qobject_cast<const QRadioButton*>(widget) &&
         (WidgetStyle(widget) & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// Runs the control whose access key is the character, searching on from the focus; a label
// hands the focus on to the tab stop that follows it. False when no control has the key.
bool RunAccessKey(const std::vector<QWidget*>& controls, int from, QChar key) {
  const int count = (int)controls.size();
  key = key.toLower();
  for (int step = 1; step <= count; ++step) {
    // The control after the focus is tried first and the focused one last, so controls that share
    // a key take turns where the focus moves. With 4 controls and the focus at 3, the first index
    // is (3 + 1 + 4) % 4 = 0.
    const int index = ((from < 0 ? -1 : from) + step + count) % count;
    QWidget* widget = controls[(size_t)index];
    if (!widget->isEnabled() || widget->isHidden()) continue;
    QString text;
    bool label = false;
    if (auto* static_ = qobject_cast<QLabel*>(widget)) {
      // With SS_NOPREFIX an "&" in the text is plain text and marks no key.
      if (WidgetStyle(widget) & SS_NOPREFIX) continue;
      text = static_->text();
      label = true;
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      text = group->title();
      label = true;
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text();
    } else {
      continue;
    }
    // Text without an access key gives a null character. It cannot match, because
    // PreTranslateMessage passes on no key below 0x20.
    if (AccessKey(text) != key) continue;
    if (label) {
      // This search does not wrap round. When no tab stop follows the label, the key still counts
      // as handled and the focus stays where it is.
      for (int next = index + 1; next < count; ++next) {
        if (IsTabStop(controls[(size_t)next])) {
          SetDialogFocus(controls[(size_t)next], Qt::ShortcutFocusReason);
          return true;
        }
      }
      return true;
    }
    auto* button = static_cast<QAbstractButton*>(widget);
    if (qobject_cast<QPushButton*>(button)) {
      // A push button is clicked without first being given the focus here.
      button->click();
    } else {
      // Check and radio boxes take the focus and are clicked, as a click with the mouse would.
      button->setFocus(Qt::ShortcutFocusReason);
      button->click();
    }
    return true;
  }
  return false;
}

}  // namespace

namespace {
// A check box without BS_AUTO*: a click only notifies the owner, who sets the check mark.
class ManualCheckBox : public AfxWidget<QCheckBox> {
 public:
  using AfxWidget<QCheckBox>::AfxWidget;

 protected:
  // Qt calls this on a click, before it emits clicked. Doing nothing keeps the mark as it was,
  // while the BN_CLICKED notification still goes out.
  void nextCheckState() override {}
};
}  // namespace

// Maps a Win32 window class and style to a Qt widget and wires its signals to Notify. The class
// name is compared in upper case, and an unknown class gets a plain widget. CreateFromTemplate and
// the CreateWidget methods of the control classes both come through here, so a control behaves
// alike however it was made.
QWidget* CreateControlWidget(LPCWSTR windowClass, DWORD style, QWidget* parent) {
  const QString name = ClassName(windowClass);
  QWidget* widget = nullptr;
  if (name == QLatin1String("BUTTON")) {
    const DWORD type = style & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
      QCheckBox* box = type == BS_CHECKBOX || type == BS_3STATE ? new ManualCheckBox(parent)
                                                                : new AfxWidget<QCheckBox>(parent);
      box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
      QObject::connect(box, &QAbstractButton::clicked, box, [box]() { Notify(box, BN_CLICKED); });
      widget = box;
    } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      auto* radio = new AfxWidget<QRadioButton>(parent);
      // Left on, Qt would make all radio buttons under one parent exclusive. CreateFromTemplate
      // forms the groups itself, so one dialog can hold several.
      radio->setAutoExclusive(false);
      QObject::connect(radio, &QAbstractButton::clicked, radio, [radio]() { Notify(radio, BN_CLICKED); });
      widget = radio;
    } else if (type == BS_GROUPBOX) {
      widget = new AfxWidget<QGroupBox>(parent);
      // The box covers the area of the controls it frames, so mouse events must pass through it to
      // reach them.
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
      auto* button = new AfxWidget<QPushButton>(parent);
      // The default flag is read by PreTranslateMessage, which decides what Enter presses. Qt's
      // own autoDefault is turned off so that it does not move the default along with the focus.
      button->setDefault(type == BS_DEFPUSHBUTTON);
      button->setAutoDefault(false);
      QObject::connect(button, &QAbstractButton::clicked, button, [button]() { Notify(button, BN_CLICKED); });
      widget = button;
    }
  } else if (name == QLatin1String("EDIT")) {
    if (style & ES_MULTILINE) {
      auto* edit = new AfxWidget<QPlainTextEdit>(parent);
      edit->setReadOnly(style & ES_READONLY);
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit]() { Notify(edit, EN_CHANGE); });
      widget = edit;
    } else {
      auto* edit = new AfxWidget<QLineEdit>(parent);
      edit->setReadOnly(style & ES_READONLY);
      if (style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
      // The pattern also accepts an empty field. Qt applies a validator to what the user enters,
      // not to text set with setText.
      if (style & ES_NUMBER)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      edit->setAlignment((style & ES_RIGHT)    ? Qt::AlignRight
                         : (style & ES_CENTER) ? Qt::AlignHCenter
                                               : Qt::AlignLeft);
      // Unlike textEdited, textChanged also fires for text set by the program, so the parent can
      // get EN_CHANGE while values are being loaded.
      QObject::connect(edit, &QLineEdit::textChanged, edit, [edit]() { Notify(edit, EN_CHANGE); });
      widget = edit;
    }
  } else if (name == QLatin1String("STATIC")) {
    auto* label = new AfxWidget<QLabel>(parent);
    const DWORD type = style & SS_TYPEMASK;
    label->setAlignment((type == SS_CENTER  ? Qt::AlignHCenter
                         : type == SS_RIGHT ? Qt::AlignRight
                                            : Qt::AlignLeft) |
                        Qt::AlignTop);
    // SS_LEFT, SS_CENTER and SS_RIGHT are 0, 1 and 2, so these three wrap their text and the other
    // static types do not.
    label->setWordWrap(type <= SS_RIGHT);
    label->setTextFormat(Qt::PlainText);
    widget = label;
  } else if (name == QLatin1String("COMBOBOX")) {
    auto* combo = new AfxWidget<QComboBox>(parent);
    // The low two bits hold the kind of combo box: 1 is CBS_SIMPLE and 2 is CBS_DROPDOWN, both
    // with an edit field, while 3 is the pure drop-down list.
    combo->setEditable((style & 0x3) == CBS_DROPDOWN || (style & 0x3) == CBS_SIMPLE);
    // Qt emits activated for a choice made by the user, so SetCurSel from the program sends no
    // CBN_SELCHANGE.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo,
                     [combo]() { Notify(combo, CBN_SELCHANGE); });
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [combo]() {
      if (combo->isEditable()) Notify(combo, CBN_EDITCHANGE);
    });
    widget = combo;
  } else if (name == QLatin1String("LISTBOX")) {
    auto* list = new AfxWidget<QListWidget>(parent);
    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
      list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (style & LBS_SORT) list->setSortingEnabled(true);
    // Without LBS_NOTIFY the list sends its parent nothing. With it, currentRowChanged also
    // reports a row changed by the program.
    if (style & LBS_NOTIFY) {
      QObject::connect(list, &QListWidget::currentRowChanged, list,
                       [list]() { Notify(list, LBN_SELCHANGE); });
      QObject::connect(list, &QListWidget::itemDoubleClicked, list, [list]() { Notify(list, LBN_DBLCLK); });
    }
    widget = list;
  } else {
    widget = new AfxWidget<QWidget>(parent);
  }
  widget->setProperty("afxStyle", (uint)style);
  widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  // Overrides the policy set just above: labels and group boxes take no focus even when their
  // style has WS_TABSTOP, which makes CanFocus reject them and the tab order pass them by.
  if (name == QLatin1String("STATIC") ||
      (name == QLatin1String("BUTTON") && (style & BS_TYPEMASK) == BS_GROUPBOX))
    widget->setFocusPolicy(Qt::NoFocus);
  return widget;
}

}  // namespace afx

using namespace afx;

// ---- templates ---------------------------------------------------------------------------------

DialogTemplateRegistrar::DialogTemplateRegistrar(std::initializer_list<const DialogTemplate*> templates)
    : DialogTemplateRegistrar(ResourceModuleFromAddress(this), templates) {}

// The map stores pointers, so the templates must live as long as they are registered. A template
// whose id is already taken replaces the earlier one.
DialogTemplateRegistrar::DialogTemplateRegistrar(HMODULE module,
                                                 std::initializer_list<const DialogTemplate*> templates)
    : m_templates(templates) {
  for (const DialogTemplate* t : m_templates) Templates()[t->id] = RegisteredTemplate{t, module};
}

DialogTemplateRegistrar::~DialogTemplateRegistrar() {
  for (const DialogTemplate* t : m_templates) {
    auto it = Templates().find(t->id);
    // Another registrar may have taken over the id since, and its entry must stay, so the
    // template's address is compared as well.
    if (it != Templates().end() && it->second.tmpl == t) Templates().erase(it);
  }
}

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : it->second.tmpl;
}

// Gives the average letter width, rounded, and the font height. The text has 52 letters, so
// dividing by 26, adding 1 and halving rounds to the nearest pixel: a width of 390 gives 15, then
// 16 / 2 = 8, for an average of 7.5.
SIZE AfxDialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return SIZE{(width / 26 + 1) / 2, metrics.height()};
}

// Measures the application font, so the result can differ from the units of a dialog, which come
// from the font in its template.
LONG GetDialogBaseUnits() {
  const SIZE base = AfxDialogBaseUnits(QApplication::font());
  return (LONG)MAKELONG(base.cx, base.cy);
}

// ---- data exchange -----------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
  // Remembers the control so that a Fail that follows can put the focus back on it. A missing
  // control clears the memory, so Fail does not go to the one before.
  CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
  m_lastControl = control ? control->m_hWnd : nullptr;
  return m_lastControl;
}

// Does not return: the exception leaves DoDataExchange, and UpdateData turns it into FALSE. Code
// after a call to Fail, such as the assignment in ExchangeNumber, is therefore skipped.
void CDataExchange::Fail() {
  if (m_lastControl && m_bSaveAndValidate) {
    ::SetFocus(m_lastControl);
    if (auto* edit = qobject_cast<QLineEdit*>(WindowWidget(m_lastControl))) edit->selectAll();
  }
  throw CUserException();
}

namespace {

QWidget* Control(CDataExchange* dx, int id) { return (QWidget*)dx->PrepareCtrl(id); }

// Shared by the numeric DDX_Text overloads, which supply the parser, the formatter and the
// message. The text is parsed into a local, so a bad entry leaves value as it was; fields
// exchanged earlier in the same pass keep their new values. The message must come before Fail,
// which throws.
template <class T>
void ExchangeNumber(CDataExchange* dx, int id, T& value, const char16_t* prompt,
                    bool (*parse)(const QString&, T&), QString (*format)(T)) {
  QWidget* control = Control(dx, id);
  CWnd* wnd = CWnd::FromHandle((HWND)control);
  if (!wnd) return;
  if (dx->m_bSaveAndValidate) {
    T parsed{};
    if (!parse(ToQString(wnd->GetWindowTextString()).trimmed(), parsed)) {
      AfxMessageBox(prompt, MB_ICONEXCLAMATION);
      dx->Fail();
    }
    value = parsed;
  } else {
    wnd->SetWindowText(FromQString(format(value)));
  }
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  CWnd* wnd = CWnd::FromHandle(dx->PrepareCtrl(id));
  if (!wnd) return;
  if (dx->m_bSaveAndValidate)
    value = wnd->GetWindowTextString();
  else
    wnd->SetWindowText(value);
}

// The whole trimmed text has to be a number: an empty field or "12a" brings up the message.
void DDX_Text(CDataExchange* dx, int id, int& value) {
  ExchangeNumber<int>(
      dx, id, value, u"Please enter an integer.",
      [](const QString& t, int& v) {
        bool ok = false;
        v = t.toInt(&ok);
        return ok;
      },
      [](int v) { return QString::number(v); });
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  ExchangeNumber<UINT>(
      dx, id, value, u"Please enter a positive integer.",
      [](const QString& t, UINT& v) {
        bool ok = false;
        v = t.toUInt(&ok);
        return ok;
      },
      [](UINT v) { return QString::number(v); });
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
  ExchangeNumber<double>(
      dx, id, value, u"Please enter a number.",
      [](const QString& t, double& v) {
        bool ok = false;
        v = t.toDouble(&ok);
        return ok;
      },
      [](double v) { return QString::number(v, 'g', 15); });
}

// A float holds 6 decimal digits reliably. With the 15 used for double, a float of 0.1 would show
// as 0.100000001490116.
void DDX_Text(CDataExchange* dx, int id, float& value) {
  ExchangeNumber<float>(
      dx, id, value, u"Please enter a number.",
      [](const QString& t, float& v) {
        bool ok = false;
        v = t.toFloat(&ok);
        return ok;
      },
      [](float v) { return QString::number(double(v), 'g', 6); });
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  auto* button = qobject_cast<QAbstractButton*>(Control(dx, id));
  if (!button) return;
  auto* box = qobject_cast<QCheckBox*>(button);
  if (dx->m_bSaveAndValidate) {
    // isChecked is also true for a partially checked box, so the partial state has to be tested
    // first.
    value = box && box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
            : button->isChecked()                            ? BST_CHECKED
                                                             : BST_UNCHECKED;
  } else if (box && value == BST_INDETERMINATE) {
    box->setCheckState(Qt::PartiallyChecked);
  } else {
    button->setChecked(value == BST_CHECKED);
  }
}

// Exchanges the zero-based position of the checked button within its group, where id names the
// group's first radio button; -1 means that none is checked. Other controls between the buttons
// are not counted.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  QWidget* first = Control(dx, id);
  if (!first || !first->parentWidget()) return;
  // The group runs from the first radio button to the next control that starts a group.
  std::vector<QAbstractButton*> group;
  bool inGroup = false;
  // children() gives the widgets in the order they were made, and CreateFromTemplate makes them in
  // template order, on which the group rule depends.
  for (QObject* child : first->parentWidget()->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget) continue;
    // Tested before the style, because the first button normally carries WS_GROUP itself and would
    // otherwise end its own group.
    if (widget == first) {
      inGroup = true;
    } else if (inGroup && (widget->property("afxStyle").toUInt() & WS_GROUP)) {
      break;
    }
    if (!inGroup) continue;
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) group.push_back(radio);
  }
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (group[i]->isChecked()) value = (int)i;
  } else {
    for (size_t i = 0; i < group.size(); ++i) group[i]->setChecked((int)i == value);
  }
}

// On loading, an index outside the list clears the selection instead of leaving the old one.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  auto* combo = qobject_cast<QComboBox*>(Control(dx, id));
  if (!combo) return;
  if (dx->m_bSaveAndValidate)
    index = combo->currentIndex();
  else
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  auto* combo = qobject_cast<QComboBox*>(Control(dx, id));
  if (!combo) return;
  if (dx->m_bSaveAndValidate) {
    value = FromQString(combo->currentText());
  } else {
    // Takes the first item that begins with the text, so "Ar" can select "Arial". Selecting an
    // item also fills an editable field, so the exact text is written after it and the field ends
    // up with "Ar".
    const int found = combo->findText(ToQString(value), Qt::MatchStartsWith);
    if (found >= 0) combo->setCurrentIndex(found);
    if (combo->isEditable()) combo->setEditText(ToQString(value));
  }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  auto* list = qobject_cast<QListWidget*>(Control(dx, id));
  if (!list) return;
  if (dx->m_bSaveAndValidate)
    index = list->currentRow();
  else
    list->setCurrentRow(index);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Each UpdateData runs the exchange again, so a control that already has its window is left
  // alone after the first pass.
  if (control.m_hWnd) return;
  control.SubclassDlgItem((UINT)id, dx->m_pDlgWnd);
}

// Both bounds are allowed values. Call it right after the DDX function of the same control, since
// Fail puts the focus on the control that was prepared last.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue) {
  if (!dx->m_bSaveAndValidate || (value >= minValue && value <= maxValue)) return;
  CString prompt;
  prompt.Format(u"Please enter an integer between %d and %d.", minValue, maxValue);
  AfxMessageBox(prompt.GetStdString(), MB_ICONEXCLAMATION);
  dx->Fail();
}

// ---- CDialog -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_WM_CLOSE()
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::~CDialog() {
  DestroyWindow();
  // CreateFromTemplate allocated these wrappers and the dialog owns them. They are deleted after
  // the window has been destroyed.
  for (CWnd* control : m_controls) delete control;
}

QWidget* CDialog::CreateWidget(QWidget* parent, DWORD style) {
  auto* widget = new AfxWidget<QWidget>(parent);
  // A child dialog (a property page, a pane of another dialog) lives inside its parent.
  if (!(style & WS_CHILD)) widget->setWindowFlags(Qt::Dialog);
  return widget;
}

// Converts dialog units to pixels: a horizontal unit is a quarter of the base width, a vertical
// one an eighth of the base height. MulDiv rounds, so with a base width of 7 a left of 10 becomes
// 70 / 4 = 17.5, then 18. CreateFromTemplate must have set the base units before.
void CDialog::MapDialogRect(LPRECT rect) const {
  rect->left = MulDiv(rect->left, m_baseX, 4);
  rect->right = MulDiv(rect->right, m_baseX, 4);
  rect->top = MulDiv(rect->top, m_baseY, 8);
  rect->bottom = MulDiv(rect->bottom, m_baseY, 8);
}

BOOL CDialog::CreateFromTemplate(const DialogTemplate& tmpl, CWnd* parent) {
  const QFont font = DialogFont(ToQString(tmpl.fontName), tmpl.pointSize ? tmpl.pointSize : 8);
  const SIZE base = AfxDialogBaseUnits(font);
  m_baseX = base.cx;
  m_baseY = base.cy;
  RECT client{tmpl.x, tmpl.y, tmpl.x + tmpl.cx, tmpl.y + tmpl.cy};
  MapDialogRect(&client);
  // WS_VISIBLE is taken out so that the window does not show while it is still being filled.
  // Create and DoModal show it later.
  const DWORD style = (tmpl.style & ~(WS_VISIBLE | WS_CHILD)) | (tmpl.style & WS_CHILD);
  if (!CreateEx(tmpl.exStyle, u"#32770", tmpl.caption, style, RECT{0, 0, 0, 0}, parent, 0)) return FALSE;
  QWidget* dialog = GetWidget();
  dialog->setFont(font);
  // A child dialog takes its position from the template. A top-level one takes just the size, and
  // DoModal centres it.
  if (tmpl.style & WS_CHILD)
    dialog->setGeometry(client.left, client.top, client.right - client.left, client.bottom - client.top);
  else
    dialog->resize(client.right - client.left, client.bottom - client.top);
  if (!(tmpl.style & WS_CHILD) && !(tmpl.style & WS_CAPTION) && (tmpl.style & WS_POPUP))
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  QButtonGroup* radioGroup = nullptr;
  const HMODULE module = TemplateModule(tmpl);
  for (const DialogItemTemplate& item : tmpl.items) {
    QWidget* widget = CreateControlWidget(item.windowClass, item.style, dialog);
    widget->setProperty("afxId", (int)item.id);
    widget->setProperty("afxExStyle", (uint)item.exStyle);
    RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(&r);
    int height = r.bottom - r.top;
    // A combo box's template height is that of its dropped list.
    if (qobject_cast<QComboBox*>(widget)) height = std::min(height, widget->sizeHint().height());
    widget->setGeometry(r.left, r.top, r.right - r.left, height);
    // A WS_GROUP control of any kind closes the current radio group. For radio, radio, check box
    // with WS_GROUP, radio, the first two exclude each other and the last gets a group of its own.
    if (item.style & WS_GROUP) radioGroup = nullptr;
    if (auto* radio = qobject_cast<QRadioButton*>(widget);
        radio && (item.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
      if (!radioGroup) {
        radioGroup = new QButtonGroup(dialog);
        radioGroup->setExclusive(true);
      }
      radioGroup->addButton(radio);
    }
    CWnd* wrapper;
    const QString name = ToQString(item.windowClass).toUpper();
    if (name == QLatin1String("BUTTON"))
      wrapper = new CButton;
    else if (name == QLatin1String("EDIT"))
      wrapper = new CEdit;
    else if (name == QLatin1String("STATIC"))
      wrapper = new CStatic;
    else if (name == QLatin1String("COMBOBOX"))
      wrapper = new CComboBox;
    else if (name == QLatin1String("LISTBOX"))
      wrapper = new CListBox;
    else
      wrapper = new CWnd;
    wrapper->Attach((HWND)widget);
    // The order of this list is the template order that Tab, the arrow keys and access keys follow
    // through ControlWidgets.
    m_controls.push_back(wrapper);
    if (WNDPROC proc = AfxGetClassWndProc(item.windowClass)) {
      // The structure lists height before width and y before x, so the values must stay in this
      // order.
      CREATESTRUCT cs{
          nullptr, module, (HMENU)(UINT_PTR)item.id, (HWND)dialog, height,           r.right - r.left,
          r.top,   r.left, (LONG)item.style,         item.text,    item.windowClass, item.exStyle};
      // As in Win32, -1 from WM_CREATE refuses the control. With DS_NOFAILCREATE the dialog goes
      // on without it; otherwise the whole creation fails.
      if (CallWindowProc(proc, (HWND)widget, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        // Taken off the list before it is deleted, so that the destructor does not delete the
        // wrapper a second time.
        m_controls.pop_back();
        wrapper->Detach();
        delete wrapper;
        delete widget;
        if (tmpl.style & DS_NOFAILCREATE) continue;
        DestroyWindow();
        return FALSE;
      }
    } else if (item.text) {
      wrapper->SetWindowText(item.text);
    }
    widget->setEnabled(!(item.style & WS_DISABLED));
    widget->setVisible(item.style & WS_VISIBLE);
  }
  // A label shows its access key underlined (and not its "&") when it has a buddy: the tab stop
  // that its access key moves to.
  const std::vector<QWidget*> controls = ControlWidgets();
  for (size_t i = 0; i < controls.size(); ++i) {
    auto* label = qobject_cast<QLabel*>(controls[i]);
    if (!label || (WidgetStyle(label) & SS_NOPREFIX)) continue;
    for (size_t next = i + 1; next < controls.size(); ++next) {
      // Looks at the style alone, so a tab stop that is disabled for now still becomes the buddy.
      // RunAccessKey checks the actual state when the key is pressed.
      if (WidgetStyle(controls[next]) & WS_TABSTOP) {
        label->setBuddy(controls[next]);
        break;
      }
    }
  }
  // A nonzero answer from OnInitDialog asks for the default focus; zero means that the handler has
  // placed the focus itself. The handler may also have destroyed the window, so m_hWnd is tested
  // again here and in the return value.
  if (SendMessage(WM_INITDIALOG, 0, 0) && m_hWnd)
    if (QWidget* first = NextTabStop(ControlWidgets(), -1, true)) SetDialogFocus(first, Qt::OtherFocusReason);
  return m_hWnd != nullptr;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  const DialogTemplate* tmpl = AfxFindDialogTemplate(templateId);
  if (!tmpl) return FALSE;
  // EndDialog reads this flag: a modeless dialog is hidden by it, not destroyed, so its owner has
  // to destroy the window.
  m_modal = false;
  if (!CreateFromTemplate(*tmpl, parent)) return FALSE;
  if (tmpl->style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return TRUE;
}

// Returns the value given to EndDialog, or -1 when the template is unknown or the window cannot be
// made. The template id is taken from m_nIDHelp.
INT_PTR CDialog::DoModal() {
  const DialogTemplate* tmpl = AfxFindDialogTemplate(m_nIDHelp);
  if (!tmpl) return -1;
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  // Set before the window is made, because OnInitDialog may already call EndDialog. That clears
  // m_modal, so the block with the loop is skipped and m_result is returned straight away.
  m_modal = true;
  m_result = -1;
  QEventLoop loop;
  m_loop = nullptr;
  if (!CreateFromTemplate(*tmpl, parent)) {
    m_modal = false;
    return -1;
  }
  if (m_hWnd && m_modal) {
    QWidget* dialog = GetWidget();
    dialog->setWindowModality(Qt::ApplicationModal);
    CenterWindow(parent);
    // Where initialisation put the focus; showing and activating the window must not move it.
    QPointer<QWidget> initial = dialog->focusWidget();
    auto* edit = qobject_cast<QLineEdit*>(initial.data());
    // Giving an edit the focus again can change what is selected in it, so the selection is noted
    // here and set again below. Qt reports a start of -1 when nothing is selected, and then
    // nothing is restored.
    const int selStart = edit ? edit->selectionStart() : -1;
    const int selLength = edit ? edit->selectedText().size() : 0;
    dialog->show();
    SetFocus();
    if (initial && initial != dialog) {
      initial->setFocus(Qt::ActiveWindowFocusReason);
      if (edit && selStart >= 0) edit->setSelection(selStart, selLength);
    }
    // The loop is a local of this call, so the pointer is set just for the time exec runs and
    // cleared before the local goes away.
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
  }
  // The controls go with the window, so their contents must have been read by now; OnOK does that
  // before it ends the dialog.
  DestroyWindow();
  m_modal = false;
  return m_result;
}

// Ends a modal dialog by stopping its loop; DoModal then destroys the window and returns m_result.
// The flag is cleared first, so a second call before DoModal resumes just replaces the result and
// hides the window.
void CDialog::EndDialog(int result) {
  m_result = result;
  if (m_modal) {
    m_modal = false;
    if (m_loop) static_cast<QEventLoop*>(m_loop)->exit(result);
  } else if (QWidget* widget = GetWidget()) {
    widget->hide();
  }
}

// Runs DoDataExchange in one direction: TRUE reads the controls into the variables, FALSE fills
// the controls. A CUserException, which Fail throws, becomes FALSE; other exceptions pass through
// to the caller.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void CDialog::NextDlgCtrl() const {
  if (QWidget* focus = QApplication::focusWidget()) focus->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (!control || !control->GetWidget()) return;
  control->GetWidget()->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(control->GetWidget())) edit->selectAll();
}

// Fills the controls from the variables. Returning TRUE lets CreateFromTemplate focus the first
// tab stop.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  // When a value is refused the dialog stays open, with the focus on the control that Fail chose.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Closing the window goes out as the Cancel command, so a derived class that handles IDCANCEL also
// gets this case.
void CDialog::OnClose() { SendMessage(WM_COMMAND, IDCANCEL, 0); }

// Wrappers whose widget is gone are left out, so an index into this list need not match one into
// m_controls.
std::vector<QWidget*> CDialog::ControlWidgets() const {
  std::vector<QWidget*> widgets;
  for (CWnd* control : m_controls)
    if (QWidget* widget = control->GetWidget()) widgets.push_back(widget);
  return widgets;
}

// Sees keyboard messages before the control does; TRUE means the key is used up. A top-level
// dialog first handles Tab, the arrow keys and access keys, and what is left goes on to Escape and
// Enter.
BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd) return FALSE;
  const UINT message = msg->message;
  if (message != WM_KEYDOWN && message != WM_CHAR && message != WM_SYSCHAR) return FALSE;
  QWidget* dialog = GetWidget();
  QWidget* focus = QApplication::focusWidget();
  // When the application's focus is missing or lies outside the dialog, the window that the
  // message is addressed to stands in for it, provided it is inside.
  if (!focus || !dialog->isAncestorOf(focus)) {
    QWidget* target = WindowWidget(msg->hwnd);
    if (target && dialog->isAncestorOf(target)) focus = target;
  }
  // Dialogs inside other windows leave navigation to the window around them.
  if (dialog->isWindow() && focus && (focus == dialog || dialog->isAncestorOf(focus))) {
    const std::vector<QWidget*> controls = ControlWidgets();
    const int index = ControlIndex(controls, focus);
    QWidget* control = index >= 0 ? controls[(size_t)index] : nullptr;
    const Qt::KeyboardModifiers modifiers = KeyModifiers();
    if (message == WM_KEYDOWN && msg->wParam == VK_TAB && !(modifiers & Qt::ControlModifier)) {
      // A control of the program's own that asks for Tab (a grid moving between its cells)
      // takes it; at its end it hands the focus on itself.
      for (QWidget* asked : {focus, control})
        if (asked && asked != dialog && CWnd::FromHandlePermanent((HWND)asked) &&
            (::SendMessage((HWND)asked, WM_GETDLGCODE, msg->wParam, (LPARAM)msg) &
             (DLGC_WANTTAB | DLGC_WANTALLKEYS)))
          return FALSE;
      // When index is -1, because no control has the focus, Tab goes to the first tab stop and
      // Shift+Tab to the last.
      const bool back = modifiers & Qt::ShiftModifier;
      if (QWidget* next = NextTabStop(controls, index, !back))
        SetDialogFocus(next, back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return TRUE;
    }
    // Applies to buttons alone, so edits and lists keep the arrow keys for themselves. On a button
    // the key is used up even when its group has no other control that can take the focus.
    if (message == WM_KEYDOWN && control && qobject_cast<QAbstractButton*>(control) &&
        (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT || msg->wParam == VK_UP ||
         msg->wParam == VK_DOWN)) {
      const bool forward = msg->wParam == VK_RIGHT || msg->wParam == VK_DOWN;
      if (QWidget* next = NextInGroup(controls, index, forward)) {
        SetDialogFocus(next, Qt::TabFocusReason);
        // An automatic radio button is chosen as the focus arrives.
        if (IsAutoRadio(next)) static_cast<QAbstractButton*>(next)->click();
      }
      return TRUE;
    }
    // A window inside the dialog that is none of its controls (a grid's cell editor, made when
    // editing starts) takes its characters as text, not as access keys.
    QWidget* typing = control ? control : (focus != dialog ? focus : nullptr);
    // With Alt held the character is an access key wherever the focus is. Without Alt it counts as
    // one just when the focus is on a button or on the dialog itself, where it cannot be text.
    if (message == WM_SYSCHAR || (message == WM_CHAR && (!typing || !WantsCharacters(typing)))) {
      const QChar key((char16_t)msg->wParam);
      // Enter, Tab and Escape also arrive as characters (0x0D, 0x09 and 0x1B) and are no access
      // keys.
      if (key.unicode() < 0x20) return FALSE;
      if (RunAccessKey(controls, index, key)) return TRUE;
      // An Alt+key that no control has must not reach an edit as text.
      return message == WM_SYSCHAR;
    }
  }
  if (message != WM_KEYDOWN) return FALSE;
  // The window of a focused widget in an embedded dialog is the outer one, so Escape and Enter are
  // left to that window.
  if (focus && focus->window() != dialog) return FALSE;
  if (msg->wParam == VK_ESCAPE) {
    // While the list of a combo box is open, Escape must close the list and not the dialog.
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->view() && combo->view()->isVisible())
      return FALSE;
    CWnd* cancel = GetDlgItem(IDCANCEL);
    // A disabled Cancel button blocks Escape, and the key is still used up. A dialog without such
    // a button gets the command all the same, with a null control.
    if (cancel && !cancel->IsWindowEnabled()) return TRUE;
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), cancel ? (LPARAM)cancel->m_hWnd : 0);
    return TRUE;
  }
  if (msg->wParam == VK_RETURN) {
    // A multi-line edit keeps Enter for a new line if it has ES_WANTRETURN; otherwise Enter
    // presses a button as it does elsewhere in the dialog.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus);
        plain && (plain->property("afxStyle").toUInt() & ES_WANTRETURN))
      return FALSE;
    // A control of the program's own that asks for every key takes Enter itself.
    if (focus && focus != dialog && CWnd::FromHandlePermanent((HWND)focus) &&
        (::SendMessage((HWND)focus, WM_GETDLGCODE, msg->wParam, (LPARAM)msg) & DLGC_WANTALLKEYS))
      return FALSE;
    // A focused push button wins, then the default button, then IDOK. With the focus on Cancel,
    // Enter therefore cancels even though OK is the default.
    int id = IDOK;
    if (auto* button = qobject_cast<QPushButton*>(focus)) {
      id = ControlId(button);
    } else {
      for (CWnd* control : m_controls)
        if (auto* button = qobject_cast<QPushButton*>(control->GetWidget()); button && button->isDefault())
          id = ControlId(button);
    }
    CWnd* target = GetDlgItem(id);
    // A disabled button blocks Enter in the same way, so a dialog cannot be confirmed by key while
    // its OK is greyed.
    if (target && !target->IsWindowEnabled()) return TRUE;
    SendMessage(WM_COMMAND, MAKEWPARAM((WORD)id, BN_CLICKED), target ? (LPARAM)target->m_hWnd : 0);
    return TRUE;
  }
  return FALSE;
}

// ---- controls ----------------------------------------------------------------------------------

QWidget* CStatic::CreateWidget(QWidget* parent, DWORD style) {
  return CreateControlWidget(u"STATIC", style, parent);
}
// WS_CHILD is added here, as in the other controls' Create methods, so callers may leave it out.
BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"STATIC", text, style | WS_CHILD, rect, parent, id);
}
HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
  return (HBITMAP)SendMessage(STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
}
HBITMAP CStatic::GetBitmap() const { return (HBITMAP)::SendMessage(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0); }
// The image messages that SetBitmap and GetBitmap send are handed to the window procedure
// registered for the Static class; the rest takes the usual way through CWnd.
LRESULT CStatic::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == STM_SETIMAGE || message == STM_GETIMAGE)
    return CallWindowProc(AfxGetClassWndProc(u"Static"), m_hWnd, message, wParam, lParam);
  return CWnd::DefWindowProc(message, wParam, lParam);
}

QWidget* CButton::CreateWidget(QWidget* parent, DWORD style) {
  return CreateControlWidget(u"BUTTON", style, parent);
}
BOOL CButton::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"BUTTON", text, style | WS_CHILD, rect, parent, id);
}
// A widget that is missing or is no button counts as unchecked. The partial state is tested first
// because isChecked is true for it too.
int CButton::GetCheck() const {
  auto* button = qobject_cast<QAbstractButton*>(GetWidget());
  if (!button) return BST_UNCHECKED;
  if (auto* box = qobject_cast<QCheckBox*>(button); box && box->checkState() == Qt::PartiallyChecked)
    return BST_INDETERMINATE;
  return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}
// BST_INDETERMINATE has a meaning for check boxes alone; on another button it unchecks, like any
// value but BST_CHECKED.
void CButton::SetCheck(int check) {
  auto* button = qobject_cast<QAbstractButton*>(GetWidget());
  if (!button) return;
  if (auto* box = qobject_cast<QCheckBox*>(button); box && check == BST_INDETERMINATE)
    box->setCheckState(Qt::PartiallyChecked);
  else
    button->setChecked(check == BST_CHECKED);
}
HBITMAP CButton::SetBitmap(HBITMAP bitmap) {
  return (HBITMAP)SendMessage(BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
}

QWidget* CEdit::CreateWidget(QWidget* parent, DWORD style) {
  return CreateControlWidget(u"EDIT", style, parent);
}
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"EDIT", nullptr, style | WS_CHILD, rect, parent, id);
}
// Selects from start up to, not including, end; a negative end means the end of the text. With 5
// characters, (0, -1) selects all and (9, -1) puts the caret at 5. A negative start removes the
// selection in a single-line edit, while in a multi-line one it is raised to 0.
void CEdit::SetSel(int start, int end, BOOL) {
  if (auto* edit = qobject_cast<QLineEdit*>(GetWidget())) {
    const int length = edit->text().size();
    if (start < 0) {
      edit->deselect();
      return;
    }
    if (end < 0 || end > length) end = length;
    start = std::min(start, length);
    edit->setSelection(start, end - start);
    if (start == end) edit->setCursorPosition(start);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(GetWidget())) {
    QTextCursor cursor = plain->textCursor();
    const int length = plain->toPlainText().size();
    cursor.setPosition(std::clamp(start, 0, length));
    cursor.setPosition(end < 0 ? length : std::min(end, length), QTextCursor::KeepAnchor);
    plain->setTextCursor(cursor);
  }
}
// Without a selection both values are the caret position, and both are 0 when there is no edit
// widget.
void CEdit::GetSel(int& start, int& end) const {
  start = end = 0;
  if (auto* edit = qobject_cast<QLineEdit*>(GetWidget())) {
    if (edit->hasSelectedText()) {
      start = edit->selectionStart();
      end = start + edit->selectedText().size();
    } else {
      start = end = edit->cursorPosition();
    }
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(GetWidget())) {
    start = plain->textCursor().selectionStart();
    end = plain->textCursor().selectionEnd();
  }
}
void CEdit::ReplaceSel(LPCWSTR text, BOOL) {
  // Both editors record an insertion as one undo step.
  if (auto* edit = qobject_cast<QLineEdit*>(GetWidget()))
    edit->insert(ToQString(text));
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(GetWidget()))
    plain->insertPlainText(ToQString(text));
}
// Zero restores 32767, the default of QLineEdit. Larger values are capped at the biggest int,
// because the cast would otherwise make them negative.
void CEdit::SetLimitText(UINT max) {
  if (auto* edit = qobject_cast<QLineEdit*>(GetWidget()))
    edit->setMaxLength(max ? (int)std::min<UINT>(max, 0x7FFFFFFF) : 32767);
}
void CEdit::SetReadOnly(BOOL readOnly) {
  if (auto* edit = qobject_cast<QLineEdit*>(GetWidget())) edit->setReadOnly(readOnly);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(GetWidget())) plain->setReadOnly(readOnly);
}
// TRUE means that there is an edit to undo in, not that something was undone.
BOOL CEdit::Undo() {
  if (auto* edit = qobject_cast<QLineEdit*>(GetWidget())) {
    edit->undo();
    return TRUE;
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(GetWidget())) {
    plain->undo();
    return TRUE;
  }
  return FALSE;
}

QWidget* CComboBox::CreateWidget(QWidget* parent, DWORD style) {
  return CreateControlWidget(u"COMBOBOX", style, parent);
}
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"COMBOBOX", nullptr, style | WS_CHILD, rect, parent, id);
}
// Declares combo in the calling function and leaves that function with ret when there is no combo
// box, so it has to stand where a declaration is allowed.
#define AFX_COMBO(ret)                                 \
  auto* combo = qobject_cast<QComboBox*>(GetWidget()); \
  if (!combo) return ret;
// With CBS_SORT the text goes before the first item that sorts after it, ignoring case: "b" added
// to "a", "c" gets index 1. Equal texts keep the order in which they were added. The search relies
// on the items already being in order, and InsertString does not see to that.
int CComboBox::AddString(LPCWSTR text) {
  AFX_COMBO(CB_ERR)
  if (GetStyle() & CBS_SORT) {
    const QString t = ToQString(text);
    int index = 0;
    while (index < combo->count() && QString::compare(combo->itemText(index), t, Qt::CaseInsensitive) <= 0)
      ++index;
    combo->insertItem(index, t);
    return index;
  }
  combo->addItem(ToQString(text));
  return combo->count() - 1;
}
// An index outside the list, -1 included, appends the item, and the position actually used is
// returned.
int CComboBox::InsertString(int index, LPCWSTR text) {
  AFX_COMBO(CB_ERR)
  if (index < 0 || index > combo->count()) index = combo->count();
  combo->insertItem(index, ToQString(text));
  return index;
}
int CComboBox::DeleteString(UINT index) {
  AFX_COMBO(CB_ERR)
  if ((int)index >= combo->count()) return CB_ERR;
  combo->removeItem((int)index);
  return combo->count();
}
void CComboBox::ResetContent() {
  if (auto* combo = qobject_cast<QComboBox*>(GetWidget())) combo->clear();
}
int CComboBox::GetCount() const {
  auto* combo = qobject_cast<QComboBox*>(GetWidget());
  return combo ? combo->count() : CB_ERR;
}
int CComboBox::GetCurSel() const {
  auto* combo = qobject_cast<QComboBox*>(GetWidget());
  return combo ? combo->currentIndex() : CB_ERR;
}
// An index out of range clears the selection and returns CB_ERR, so SetCurSel(-1) returns CB_ERR
// although it did clear it.
int CComboBox::SetCurSel(int index) {
  AFX_COMBO(CB_ERR)
  if (index < 0 || index >= combo->count()) {
    combo->setCurrentIndex(-1);
    return CB_ERR;
  }
  combo->setCurrentIndex(index);
  return index;
}
void CComboBox::GetLBText(int index, CString& text) const {
  auto* combo = qobject_cast<QComboBox*>(GetWidget());
  text = combo ? FromQString(combo->itemText(index)) : CString();
}
// Starts after start and wraps round, so start itself is compared last: with 3 items and start 1
// the order is 2, 0, 1. Pass -1 to begin at the first item. An empty list never enters the loop,
// so the modulo cannot divide by zero.
int CComboBox::FindStringExact(int start, LPCWSTR text) const {
  auto* combo = qobject_cast<QComboBox*>(GetWidget());
  if (!combo) return CB_ERR;
  const QString t = ToQString(text);
  for (int i = 0; i < combo->count(); ++i) {
    const int index = (start + 1 + i) % combo->count();
    if (QString::compare(combo->itemText(index), t, Qt::CaseInsensitive) == 0) return index;
  }
  return CB_ERR;
}
// The value is kept as a 64-bit number, wide enough for a pointer. GetItemData gives 0 for an item
// without data and for a bad index alike.
int CComboBox::SetItemData(int index, DWORD_PTR data) {
  AFX_COMBO(CB_ERR)
  if (index < 0 || index >= combo->count()) return CB_ERR;
  combo->setItemData(index, QVariant::fromValue((qulonglong)data));
  return 0;
}
DWORD_PTR CComboBox::GetItemData(int index) const {
  auto* combo = qobject_cast<QComboBox*>(GetWidget());
  return combo ? (DWORD_PTR)combo->itemData(index).toULongLong() : 0;
}
#undef AFX_COMBO

QWidget* CListBox::CreateWidget(QWidget* parent, DWORD style) {
  return CreateControlWidget(u"LISTBOX", style, parent);
}
BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"LISTBOX", nullptr, style | WS_CHILD, rect, parent, id);
}
int CListBox::AddString(LPCWSTR text) {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  if (!list) return LB_ERR;
  auto* item = new QListWidgetItem(ToQString(text));
  list->addItem(item);
  // Asked for after the insertion, because a list with LBS_SORT may have placed the item somewhere
  // other than at the end.
  return list->row(item);
}
int CListBox::InsertString(int index, LPCWSTR text) {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  if (!list) return LB_ERR;
  if (index < 0 || index > list->count()) index = list->count();
  list->insertItem(index, ToQString(text));
  return index;
}
int CListBox::DeleteString(UINT index) {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  if (!list || (int)index >= list->count()) return LB_ERR;
  // takeItem hands the item over to the caller, so it has to be deleted here.
  delete list->takeItem((int)index);
  return list->count();
}
void CListBox::ResetContent() {
  if (auto* list = qobject_cast<QListWidget*>(GetWidget())) list->clear();
}
int CListBox::GetCount() const {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  return list ? list->count() : LB_ERR;
}
int CListBox::GetCurSel() const {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  return list ? list->currentRow() : LB_ERR;
}
// An index out of range leaves no current row and returns LB_ERR, so -1 serves to clear the
// selection.
int CListBox::SetCurSel(int index) {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  if (!list) return LB_ERR;
  list->setCurrentRow(index);
  return index >= 0 && index < list->count() ? index : LB_ERR;
}
void CListBox::GetText(int index, CString& text) const {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  QListWidgetItem* item = list ? list->item(index) : nullptr;
  text = item ? FromQString(item->text()) : CString();
}
// Stored under Qt::UserRole, apart from the item's text. The item carries it along, so the value
// stays with its text when a sorted list moves rows.
int CListBox::SetItemData(int index, DWORD_PTR data) {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  QListWidgetItem* item = list ? list->item(index) : nullptr;
  if (!item) return LB_ERR;
  item->setData(Qt::UserRole, QVariant::fromValue((qulonglong)data));
  return 0;
}
DWORD_PTR CListBox::GetItemData(int index) const {
  auto* list = qobject_cast<QListWidget*>(GetWidget());
  QListWidgetItem* item = list ? list->item(index) : nullptr;
  return item ? (DWORD_PTR)item->data(Qt::UserRole).toULongLong() : 0;
}
