/*
 * Carries data by clipboard format between the program and Qt's clipboard and drag events. A
 * source turns its blocks into a QMimeData, with text as Qt text and other formats under a name
 * that holds the format number; a data object reads such a QMimeData back into blocks of its own.
 * The drop target installs an event filter on a window's widget, which wraps each drag or drop in
 * a temporary data object, calls the target's virtual callbacks and reports their answer to Qt.
 * The clipboard functions need a running application object.
 */
#include "afx/oledata.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>
#include <cstring>

#include "afx/qtbridge.h"

namespace {

// Marks clipboard data this process put there, so a flush knows what is its own.
const char* const kOwnMark = "application/x-velmora-own";

// Adds a zero unit as terminator: "ab" gives (2 + 1) * 2 = 6 bytes, the last two zero.
std::vector<BYTE> UnicodeBytes(const QString& text) {
  std::vector<BYTE> bytes(((size_t)text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.utf16(), (size_t)text.size() * 2);
  return bytes;
}

// One byte per character plus a zero terminator; characters outside Latin-1 do not survive.
std::vector<BYTE> AnsiBytes(const QString& text) {
  const QByteArray latin = text.toLatin1();
  std::vector<BYTE> bytes((size_t)latin.size() + 1, 0);
  std::memcpy(bytes.data(), latin.constData(), (size_t)latin.size());
  return bytes;
}

// The text of a block up to its first zero.
QString UnicodeText(const std::vector<BYTE>& bytes) {
  // The count is bounded by the block's size, so a block without a terminator is read to its end
  // and an odd last byte is ignored.
  const auto* units = (const char16_t*)bytes.data();
  size_t count = 0;
  while (count < bytes.size() / 2 && units[count]) ++count;
  return QString::fromUtf16(units, (int)count);
}

DWORD KeyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  return afx::MouseKeyFlags(buttons, modifiers);
}

}  // namespace

void COleDataSource::CacheData(CLIPFORMAT format, const void* bytes, size_t size) {
  std::vector<BYTE> copy(size);
  // An empty block is still stored, so its format counts as present; a block already held for the
  // format is replaced.
  if (size) std::memcpy(copy.data(), bytes, size);
  m_data[format] = std::move(copy);
}

// The pointer leads into the map: it goes stale when the source is emptied or destroyed, and its
// contents change when the format is cached again.
const std::vector<BYTE>* COleDataSource::Data(CLIPFORMAT format) const {
  const auto it = m_data.find(format);
  return it == m_data.end() ? nullptr : &it->second;
}

QMimeData* COleDataSource::ToMimeData() const {
  auto* mime = new QMimeData;
  // Unicode text is preferred, as Latin-1 text may have lost characters; CF_TEXT serves only when
  // there is no Unicode block.
  if (const auto* unicode = Data(CF_UNICODETEXT))
    mime->setText(UnicodeText(*unicode));
  else if (const auto* ansi = Data(CF_TEXT))
    mime->setText(QString::fromLatin1((const char*)ansi->data()));
  for (const auto& [format, bytes] : m_data) {
    if (format == CF_TEXT || format == CF_UNICODETEXT) continue;
    // The format number goes into the name in decimal, so format 49161 becomes
    // application/x-clipformat-49161, which Attach parses back.
    mime->setData(QStringLiteral("application/x-clipformat-%1").arg(format),
                  QByteArray((const char*)bytes.data(), (int)bytes.size()));
  }
  return mime;
}

void COleDataSource::SetClipboard() {
  // Takes ownership of this object, which must therefore come from new and must not be used after
  // the call. It is deleted on the early return too; the clipboard gets copies of the bytes.
  std::unique_ptr<COleDataSource> owned(this);
  if (!QCoreApplication::instance()) return;
  QMimeData* mime = ToMimeData();
  mime->setData(kOwnMark, QByteArray("1"));
  QApplication::clipboard()->setMimeData(mime);
}

bool COleDataSource::IsOwnDataOnClipboard() {
  if (!QCoreApplication::instance()) return false;
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  return mime && mime->hasFormat(kOwnMark);
}

void COleDataSource::FlushClipboard() {
  // Qt keeps what is on the clipboard for as long as the application runs; the data no longer
  // depends on the object that offered it.
}

void COleDataObject::Attach(const QMimeData* data) {
  // Cleared before the null check, so attaching null leaves an object that offers nothing.
  m_data.clear();
  if (!data) return;
  if (data->hasText()) {
    const QString text = data->text();
    // Both text blocks are built from the same Qt text, whichever format the source held.
    m_data[CF_UNICODETEXT] = UnicodeBytes(text);
    m_data[CF_TEXT] = AnsiBytes(text);
  }
  for (const QString& name : data->formats()) {
    static const QString prefix = QStringLiteral("application/x-clipformat-");
    if (!name.startsWith(prefix)) continue;
    const QByteArray bytes = data->data(name);
    m_data[(CLIPFORMAT)name.mid(prefix.size()).toUInt()] = std::vector<BYTE>(bytes.begin(), bytes.end());
  }
}

void COleDataObject::Attach(const COleDataSource& source) {
  // Goes through the same Qt form as the clipboard, so a source with only CF_TEXT offers
  // CF_UNICODETEXT here as well.
  std::unique_ptr<QMimeData> mime(source.ToMimeData());
  Attach(mime.get());
}

BOOL COleDataObject::AttachClipboard() {
  m_data.clear();
  if (!QCoreApplication::instance()) return FALSE;
  // TRUE is returned even when the clipboard holds nothing; FALSE means only that there is no
  // application.
  Attach(QApplication::clipboard()->mimeData());
  return TRUE;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const { return m_data.count(format) != 0; }

bool COleDataObject::GetData(CLIPFORMAT format, std::vector<BYTE>& bytes) const {
  const auto it = m_data.find(format);
  if (it == m_data.end()) return false;
  bytes = it->second;
  return true;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  COleDataObject data;
  // The result can be ignored: after a failure the object is empty and no format is available.
  data.AttachClipboard();
  return data.IsDataAvailable((CLIPFORMAT)format);
}

// Turns the widget's drag events into the target's callbacks.
class COleDropTarget::Filter : public QObject {
 public:
  explicit Filter(COleDropTarget* target) : m_target(target) {}

  // Returning true ends the event here, so the widget's own drag handlers do not see it; other
  // events pass through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    CWnd* wnd = m_target->m_wnd;
    if (!wnd || watched != wnd->GetWidget()) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Lives only for this event, so a callback must not keep the pointer to it.
        COleDataObject data;
        data.Attach(drag->mimeData());
        const DWORD keys = KeyStateOf(drag->mouseButtons(), drag->keyboardModifiers());
        const CPoint point(drag->pos().x(), drag->pos().y());
        // Called before the enter or over callback on each of these events; its result is not
        // used.
        m_target->OnDragScroll(wnd, keys, point);
        const DROPEFFECT effect = event->type() == QEvent::DragEnter
                                      ? m_target->OnDragEnter(wnd, &data, keys, point)
                                      : m_target->OnDragOver(wnd, &data, keys, point);
        Apply(drag, effect);
        return true;
      }
      case QEvent::DragLeave:
        m_target->OnDragLeave(wnd);
        return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        COleDataObject data;
        data.Attach(drop->mimeData());
        // The target is told of either copy or move: whatever Qt action is not a copy arrives as a
        // move.
        const DROPEFFECT effect = (drop->dropAction() == Qt::CopyAction) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
        const BOOL done = m_target->OnDrop(wnd, &data, effect, CPoint(drop->pos().x(), drop->pos().y()));
        if (done) {
          drop->setDropAction(effect == DROPEFFECT_COPY ? Qt::CopyAction : Qt::MoveAction);
          drop->accept();
        } else {
          drop->ignore();
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  static void Apply(QDragMoveEvent* drag, DROPEFFECT effect) {
    // Copy is tested first, so an effect of 3 (copy and move) is accepted as a copy. An effect
    // with neither bit, such as a link alone, refuses the drag.
    if (effect & DROPEFFECT_COPY) {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
    } else if (effect & DROPEFFECT_MOVE) {
      drag->setDropAction(Qt::MoveAction);
      drag->accept();
    } else {
      drag->ignore();
    }
  }
  COleDropTarget* m_target;
};

COleDropTarget::COleDropTarget() = default;

// During destruction the call reaches this class's Revoke, not an override in a derived class.
COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* wnd) {
  // One target serves one window at a time; Revoke must come before another Register.
  if (m_wnd || !wnd || !wnd->GetWidget()) return FALSE;
  m_wnd = wnd;
  auto* filter = new Filter(this);
  m_filter = filter;
  QWidget* widget = wnd->GetWidget();
  widget->setAcceptDrops(true);
  widget->installEventFilter(filter);
  // The filter goes with the widget when the window is destroyed first.
  filter->setParent(widget);
  return TRUE;
}

void COleDropTarget::Revoke() {
  if (!m_wnd) return;
  // Without a widget the filter has already been deleted as its child, so only the pointers are
  // cleared. Otherwise it is deleted here, which also takes it off its parent.
  if (QWidget* widget = m_wnd->GetWidget()) {
    widget->removeEventFilter(m_filter);
    widget->setAcceptDrops(false);
    delete m_filter;
  }
  m_filter = nullptr;
  m_wnd = nullptr;
}

// The default callbacks refuse every drag and drop; a derived target overrides those it needs.
DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
void COleDropTarget::OnDragLeave(CWnd*) {}
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
DROPEFFECT COleDropTarget::OnDragScroll(CWnd*, DWORD, CPoint) { return DROPEFFECT_NONE; }
