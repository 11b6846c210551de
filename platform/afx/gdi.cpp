/*
 * Implements GDI contexts, bitmaps, pens, brushes, fonts and regions on top of Qt. The objects sit
 * in shared pointers in the handle table; the C functions look a handle up, check its kind and
 * work on the object, while CDC and the CGdiObject classes wrap such handles. Drawing goes through
 * DcObj::Painter, which brings a QPainter into line with the context's DcState and has to be asked
 * again after a state change. Bitmaps are plain memory that the painter writes in place, so a
 * context ends its painter before its bitmap changes. Wrappers made by FromHandle sit in temporary
 * tables and do not own their handles.
 */
#include "afx/gdi.h"
#include "afx/gditake.h"
#include "afx/printcontext.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "afx/qtbridge.h"
#include "afx/winapp.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/lasterror.h"
#include "win32/resources.h"
#include "win32/workerpool.h"

namespace afx {
namespace {

// The tag that lookups test before they cast, so it must agree with the struct that carries it.
enum class Kind { Bitmap, Pen, Brush, Font, Dc, Region };

// Handles are values of the shared handle table, never addresses: a handle that was deleted, or
// one of another kind, finds nothing instead of memory that is gone or holds something else.
struct GdiObj : win32::KernelObject {
  explicit GdiObj(Kind k) : kind(k) {}
  Kind kind;
  // Stock objects cannot be deleted, and a stock bitmap may be in several contexts at once.
  bool stock = false;
  // Counted for bitmaps. While it is above zero, DeleteObject refuses the object.
  int selectedCount = 0;
  // The object's own handle, filled in by Enter, so that Select can answer what was selected
  // before.
  HGDIOBJ handle = nullptr;
};

// Pixels of page-sized sections let go during a print run are kept for the next section of the
// same size: a run makes one canvas per page, and fresh memory (first touches, and clearing
// what calloc hands back) cost the thread that plans the pages more than drawing on it.
class PageBuffers {
 public:
  static PageBuffers& Instance() {
    // Made on the heap and not deleted, so a bitmap released during static destruction still finds
    // it.
    static PageBuffers* buffers = new PageBuffers;
    return *buffers;
  }

  // Every byte set to fill.
  uchar* Take(size_t bytes, BYTE fill) {
    // Smaller buffers go straight to the C heap and are not recorded.
    if (bytes >= kKeptFrom) {
      std::lock_guard<std::mutex> guard(m_lock);
      // Looks from the newest to the oldest and takes an exact match in size.
      for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it)
        if (it->second == bytes) {
          uchar* bits = it->first;
          // A reverse iterator's base is one element further on, so it is advanced first to erase
          // the very element found.
          m_kept.erase(std::next(it).base());
          m_keptBytes -= bytes;
          // Recorded again, because Give knows a large buffer by its entry here.
          m_sizes.emplace(bits, bytes);
          // A kept buffer still shows its old page, so it is filled even when fill is zero.
          std::memset(bits, fill, bytes);
          return bits;
        }
    }
    // With a zero fill calloc delivers cleared memory, and no second pass is needed.
    auto* bits = (uchar*)(fill ? std::malloc(bytes) : std::calloc(bytes, 1));
    if (!bits) return nullptr;
    if (fill) std::memset(bits, fill, bytes);
    if (bytes >= kKeptFrom) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_sizes.emplace(bits, bytes);
    }
    return bits;
  }

  // Called by ~BitmapObj and by the clean-up of images made in TakeBitmapRows, so it may run on
  // another thread than Take did.
  void Give(void* memory) {
    if (!memory) return;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto size = m_sizes.find(memory);
      if (size != m_sizes.end()) {
        const size_t bytes = size->second;
        // The entry goes whether the buffer is kept or freed; a freed address may come back from
        // malloc with another size.
        m_sizes.erase(size);
        // A buffer is kept just while a hold is on. As it fits the byte limit by itself, the loop
        // below ends before it would drop the buffer added last.
        if (m_holds > 0 && bytes <= kKeptBytes) {
          m_kept.emplace_back(static_cast<uchar*>(memory), bytes);
          m_keptBytes += bytes;
          // The oldest go first.
          while (m_keptBytes > kKeptBytes || m_kept.size() > kKeptCount) {
            // With eight kept, a ninth exceeds kKeptCount and the one at the front is freed.
            std::free(m_kept.front().first);
            m_keptBytes -= m_kept.front().second;
            m_kept.erase(m_kept.begin());
          }
          return;
        }
      }
    }
    std::free(memory);
  }

  // Holds nest: kept buffers stay until the last holder lets go.
  void Hold(bool hold) {
    std::vector<std::pair<uchar*, size_t>> dropped;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_holds += hold ? 1 : -1;
      if (m_holds > 0) return;
      // A release without a matching hold would leave -1 and cancel out the next hold.
      m_holds = 0;
      // Swapped out under the lock and freed after it, so other threads do not wait for the frees.
      dropped.swap(m_kept);
      m_keptBytes = 0;
    }
    for (auto& buffer : dropped) std::free(buffer.first);
  }

 private:
  // Buffers from 4 MiB up are tracked; at most 256 MiB in eight buffers are kept.
  static constexpr size_t kKeptFrom = 4 << 20;
  static constexpr size_t kKeptBytes = 256 << 20;
  static constexpr size_t kKeptCount = 8;
  // Guards the members below it, which are used from several threads.
  std::mutex m_lock;
  int m_holds = 0;
  std::vector<std::pair<uchar*, size_t>> m_kept;
  size_t m_keptBytes = 0;
  // The sizes of the large buffers handed out and not yet given back.
  std::unordered_map<void*, size_t> m_sizes;
};

struct BitmapObj : GdiObj {
  BitmapObj() : GdiObj(Kind::Bitmap) {}
  ~BitmapObj() override {
    // With an owner the pixels belong to that image, which frees them itself. Otherwise they came
    // from PageBuffers::Take and go back there; null bits are ignored.
    if (owner.isNull()) PageBuffers::Instance().Give(bits);
  }
  int width = 0;
  int height = 0;
  int bpp = 32;
  int stride = 0;
  // The first row in memory is then the lowest on screen.
  bool bottomUp = false;
  bool dib = false;
  // Null once TakeBitmapRows has moved the pixels out.
  uchar* bits = nullptr;
  QImage::Format format = QImage::Format_RGB32;
  BITMAPINFOHEADER header{};
  // A section made over an image's own pixels keeps that image; bits point into it.
  QImage owner;
  // Every pixel's alpha is known to be 0xFF: set by an opaque fill of the whole bitmap, undone by
  // whatever else may write the pixels (a painter handed out for the bitmap, its bits handed out).
  bool opaque = false;

  // The pixels in memory order, sharing the bits.
  QImage Memory() { return QImage(bits, width, height, stride, format); }
  // Gives a separate copy with the top row first, so later drawing on the bitmap does not change
  // it.
  QImage Visual() const {
    QImage view((const uchar*)bits, width, height, stride, format);
    return bottomUp ? view.mirrored(false, true) : view.copy();
  }
  // Takes screen coordinates and answers null outside the bitmap. In a bottom-up bitmap of height
  // 10, y 0 is memory row 9.
  uchar* Pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    const int row = bottomUp ? height - 1 - y : y;
    // Widening before the product keeps large offsets out of int arithmetic.
    return bits + (size_t)row * stride + (size_t)x * (bpp / 8);
  }
};

struct PenObj : GdiObj {
  PenObj() : GdiObj(Kind::Pen) {}
  QPen pen;
};

struct BrushObj : GdiObj {
  BrushObj() : GdiObj(Kind::Brush) {}
  QBrush brush;
};

struct RegionObj : GdiObj {
  RegionObj() : GdiObj(Kind::Region) {}
  QRegion region;
};

struct FontObj : GdiObj {
  FontObj() : GdiObj(Kind::Font) {}
  QFont font;
  // Kept for what the QFont does not hold: GetObject answers it, and TextOut reads its escapement.
  LOGFONT log{};
};

QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

template <class T>
std::shared_ptr<T> Enter(std::shared_ptr<T> object) {
  // The table shares ownership. An object has to pass through here before its handle can be given
  // out.
  object->handle = win32::AddHandle(win32::HandleOwner::Gdi, object);
  return object;
}

// The shared pointer keeps the object alive during the caller's work even if its handle is deleted
// meanwhile. A null handle answers null without setting an error.
std::shared_ptr<GdiObj> Lookup(HGDIOBJ handle) {
  if (!handle) return nullptr;
  auto object = std::static_pointer_cast<GdiObj>(win32::LookupHandle(win32::HandleOwner::Gdi, handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// A drawing object: bitmap, pen, brush or font.
std::shared_ptr<GdiObj> FindObject(HGDIOBJ handle) {
  auto object = Lookup(handle);
  // Contexts are turned away, as they have DeleteDC; regions pass, so DeleteObject works on them.
  if (!object || object->kind != Kind::Dc) return object;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

template <class T>
std::shared_ptr<T> FindAs(HGDIOBJ handle, Kind kind) {
  auto object = Lookup(handle);
  if (!object) return nullptr;
  // The kind is tested first, which makes the static cast valid.
  if (object->kind == kind) return std::static_pointer_cast<T>(object);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Every byte of the pixels is fill: zero (a fresh section is black) or set at once.
std::shared_ptr<BitmapObj> NewBitmap(int width, int height, int bpp, bool bottomUp, bool dib, BYTE fill = 0) {
  if (width <= 0 || height <= 0 || (bpp != 24 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rows are rounded up to 4 bytes: 5 pixels at 24 bits are 15 bytes and take 16.
  const long long stride = (((long long)width * bpp + 31) / 32) * 4;
  // Worked out in 64 bits, so that a size too large for int is seen by the test below and does not
  // wrap.
  const long long bytes = stride * height;
  // Qt addresses rows with int offsets.
  if (stride > INT32_MAX / 2 || bytes > INT32_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  uchar* bits = PageBuffers::Instance().Take((size_t)bytes, fill);
  if (!bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto bitmap = std::make_shared<BitmapObj>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bpp = bpp;
  bitmap->stride = (int)stride;
  bitmap->bottomUp = bottomUp;
  bitmap->dib = dib;
  bitmap->bits = bits;
  // 24-bit pixels lie as blue, green, red. A 32-bit section has a usable alpha channel; a
  // compatible bitmap ignores its fourth byte.
  bitmap->format = bpp == 24 ? QImage::Format_BGR888
                   : dib     ? QImage::Format_ARGB32_Premultiplied
                             : QImage::Format_RGB32;
  return bitmap;
}

// Stock objects stay in the handle table for good; the table outlives static destructors.
const std::shared_ptr<BitmapObj>& DefaultBitmap() {
  // One shared 1 by 1 bitmap stands for "nothing selected". Painter and Source compare with it and
  // then give nothing to draw on or read.
  static const auto* bitmap = new std::shared_ptr<BitmapObj>([] {
    auto b = NewBitmap(1, 1, 32, false, false);
    b->stock = true;
    return Enter(std::move(b));
  }());
  return *bitmap;
}

// Objects are made on first request and then reused, so a stock handle stays the same. Unsupported
// indices answer null.
std::shared_ptr<GdiObj> Stock(int index) {
  static auto* objects = new std::shared_ptr<GdiObj>[20];
  if (index < 0 || index >= 20) return nullptr;
  if (!objects[index]) {
    std::shared_ptr<GdiObj> made;
    switch (index) {
      case WHITE_BRUSH:
      case LTGRAY_BRUSH:
      case GRAY_BRUSH:
      case BLACK_BRUSH:
      case NULL_BRUSH: {
        auto brush = std::make_shared<BrushObj>();
        const int gray = index == WHITE_BRUSH    ? 255
                         : index == LTGRAY_BRUSH ? 192
                         : index == GRAY_BRUSH   ? 128
                                                 : 0;
        // The gray levels are 255, 192, 128 and 0; the null brush paints nothing.
        brush->brush = index == NULL_BRUSH ? QBrush(Qt::NoBrush) : QBrush(QColor(gray, gray, gray));
        made = brush;
        break;
      }
      case WHITE_PEN:
      case BLACK_PEN:
      case NULL_PEN: {
        auto pen = std::make_shared<PenObj>();
        // Width 0 is Qt's cosmetic pen, one pixel wide under any transform.
        pen->pen = index == NULL_PEN ? QPen(Qt::NoPen) : QPen(index == WHITE_PEN ? Qt::white : Qt::black, 0);
        made = pen;
        break;
      }
      case ANSI_VAR_FONT:
      case DEFAULT_GUI_FONT: {
        auto font = std::make_shared<FontObj>();
        font->font = DialogFont();
        font->log.lfHeight = -11;
        font->log.lfWeight = FW_NORMAL;
        std::u16string face = u"MS Shell Dlg";
        // The record was zeroed, so the name copied without its terminator still ends in one.
        std::copy(face.begin(), face.end(), font->log.lfFaceName);
        made = font;
        break;
      }
      default:
        return nullptr;
    }
    made->stock = true;
    objects[index] = Enter(std::move(made));
  }
  return objects[index];
}

// A context holds what is selected into it: a pen, brush or font deleted while selected stays
// usable until the context lets go of it.
struct DcState {
  std::shared_ptr<BitmapObj> bitmap;
  std::shared_ptr<PenObj> pen;
  std::shared_ptr<BrushObj> brush;
  std::shared_ptr<FontObj> font;
  // Window and viewport origins together make the shift from logical to device coordinates.
  QPoint windowOrg;
  QPoint viewportOrg;
  COLORREF textColor;
  COLORREF bkColor;
  int bkMode;
  QRegion clip;
  // Kept apart from clip, because an empty region with this set lets nothing through, while unset
  // means no clipping.
  bool clipped;
  int rop2 = R2_COPYPEN;
};

// A context draws on a memory bitmap or through a paint event's painter. With neither, it can
// still answer measurements, from its widget or the screen.
struct DcObj : GdiObj {
  DcObj() : GdiObj(Kind::Dc) {}
  // Becomes null by itself when the widget is destroyed.
  QPointer<QWidget> widget;      // a window's context
  QPainter* external = nullptr;  // the painter of a paint event
  bool memory = false;
  bool info = false;
  bool printer = false;
  int icmMode = ICM_OFF;
  // A new context starts with GDI's defaults: black pen, white brush, black text on an opaque
  // white background.
  DcState s{DefaultBitmap(),
            std::static_pointer_cast<PenObj>(Stock(BLACK_PEN)),
            std::static_pointer_cast<BrushObj>(Stock(WHITE_BRUSH)),
            std::static_pointer_cast<FontObj>(Stock(DEFAULT_GUI_FONT)),
            QPoint(),
            QPoint(),
            RGB(0, 0, 0),
            RGB(255, 255, 255),
            OPAQUE,
            QRegion(),
            false};
  // Where the next LineTo starts.
  QPoint current;
  std::vector<DcState> saved;
  // Stays active from one drawing call to the next and is ended when the bitmap changes or the
  // context goes.
  QPainter own;
  QImage target;  // the selected bitmap's pixels, shared
  // The painter whose font was last set here, the font it was set from and the font the painter
  // made of it: setting a font makes a new one each time, which cost more than all the rest of
  // handing out the painter for every picture of a page.
  QPainter* fontPainter = nullptr;
  QFont fontSource;
  QFont fontMade;

  // Members are destroyed in reverse order, so target would go before the painter that draws on
  // it; the painter is ended first.
  ~DcObj() override { End(); }

  // Needed before s.bitmap is replaced, since Painter begins on the new bitmap just when the old
  // painter is inactive.
  void End() {
    if (own.isActive()) own.end();
  }

  // Measures the bitmap, else the window, else the primary screen; without a screen the answer is
  // 0.
  int DeviceWidth() const {
    if (memory) return s.bitmap->width;
    if (widget) return widget->width();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
  }
  int DeviceHeight() const {
    if (memory) return s.bitmap->height;
    if (widget) return widget->height();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
  }

  // Logical to the device's visual coordinates.
  QPoint ToDevice(QPoint p) const { return p - s.windowOrg + s.viewportOrg; }

  // keepOpaque: for a drawing that writes only what leaves an opaque bitmap opaque.
  QPainter* Painter(bool keepOpaque = false) {
    QPainter* painter = nullptr;
    if (memory) {
      // With no real bitmap selected, drawing has no target.
      if (s.bitmap == DefaultBitmap()) return nullptr;
      // Cleared before the painter is handed out, because its user may write any alpha value.
      if (!keepOpaque) s.bitmap->opaque = false;
      if (!own.isActive()) {
        // Held in a member, since the image must live as long as the painter is active on it.
        target = s.bitmap->Memory();
        if (!own.begin(&target)) return nullptr;
      }
      painter = &own;
    } else if (external) {
      painter = external;
    } else {
      return nullptr;
    }
    // A window origin of (10, 0) with a viewport origin of (0, 0) puts logical x 10 at device x 0.
    QTransform transform =
        QTransform::fromTranslate(s.viewportOrg.x() - s.windowOrg.x(), s.viewportOrg.y() - s.windowOrg.y());
    // The rows of a bottom-up bitmap are turned over: with height 100, the strip from y 0 to 1
    // lands between 100 and 99, which is memory row 99.
    if (memory && s.bitmap->bottomUp) transform = transform * QTransform(1, 0, 0, -1, 0, s.bitmap->height);
    // The transform and the settings below are applied anew on each call. A drawing function may
    // therefore change the mode, pen or brush without restoring them, but must do so after asking
    // for the painter.
    painter->setTransform(transform);
    // Three raster modes have a Qt counterpart here; the rest draw as an ordinary pen.
    painter->setCompositionMode(s.rop2 == R2_NOT         ? QPainter::RasterOp_NotDestination
                                : s.rop2 == R2_XORPEN    ? QPainter::RasterOp_SourceXorDestination
                                : s.rop2 == R2_NOTXORPEN ? QPainter::RasterOp_NotSourceXorDestination
                                                         : QPainter::CompositionMode_SourceOver);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(s.pen->pen);
    painter->setBrush(s.brush->brush);
    // Untouched since it was set here, from the font selected now, the painter's font stays.
    if (painter != fontPainter || !fontSource.isCopyOf(s.font->font) || !painter->font().isCopyOf(fontMade)) {
      painter->setFont(s.font->font);
      fontPainter = painter;
      fontSource = s.font->font;
      // Read back from the painter, because it may adjust the font to its device and so not hold
      // the source itself.
      fontMade = painter->font();
    }
    if (s.clipped) {
      // The clip region is kept in device coordinates.
      QRegion region = s.clip;
      painter->setClipRegion(transform.inverted().map(region));
    } else {
      painter->setClipping(false);
    }
    return painter;
  }

  // Qt lights the row below a pen's point, which under the bottom-up flip is the row above it
  // on screen: outlines move one memory row down so they land where fills of that row land.
  QPainter* PenPainter() {
    // The shift added here lasts until the next call of Painter, which sets the plain transform
    // again.
    QPainter* painter = Painter();
    if (painter && memory && s.bitmap->bottomUp)
      painter->setTransform(painter->transform() * QTransform::fromTranslate(0, -1));
    return painter;
  }

  // A filled and outlined shape: the fill with the plain transform, the outline with the pen's.
  template <class Shape>
  bool FillAndOutline(Shape shape) {
    // The shape is a callback that may run twice, so it must do nothing but draw.
    QPainter* painter = Painter();
    if (!painter) return false;
    // Without a flip the two transforms are the same, and without a pen there is no outline, so
    // one pass is enough.
    if (!memory || !s.bitmap->bottomUp || painter->pen().style() == Qt::NoPen) {
      shape(painter);
      return true;
    }
    painter->setPen(Qt::NoPen);
    shape(painter);
    // Asking again brings back the context's pen, which the first pass had switched off, and also
    // its brush, which is switched off next to keep the fill from moving with the outline.
    painter = PenPainter();
    painter->setBrush(Qt::NoBrush);
    shape(painter);
    return true;
  }

  // The visible picture of a device area (device coordinates).
  QImage Source(const QRect& area) const {
    // The result is a copy, so blitting within one context reads pixels that the drawing has not
    // yet changed.
    if (memory) {
      if (s.bitmap == DefaultBitmap()) return QImage();
      return s.bitmap->Visual().copy(area);
    }
    // Has the widget render itself into a new picture, which is costly for small reads.
    if (widget) return widget->grab(area).toImage();
    return QImage();
  }
};

// The wrappers FromHandle makes for handles nobody attached. A print run's workers take their
// drawn pages out of their contexts while the sink's thread makes the next ones.
template <class Handle, class Wrapper>
class TempTable {
 public:
  // Removes the wrapper and hands it to the caller, who must clear its handle and delete it.
  Wrapper* Take(Handle handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_map.take(handle);
  }
  bool Contains(Handle handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_map.contains(handle);
  }
  // The lock covers a single call. Between a miss here and Add, another thread can add its own
  // wrapper, which is why Add answers the one that was kept.
  Wrapper* Value(Handle handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_map.value(handle);
  }
  // The wrapper kept for the handle: the one given, or one another thread added first.
  Wrapper* Add(Handle handle, Wrapper* wrapper) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The caller's own wrapper was not stored then, and the caller deletes it.
    if (Wrapper* present = m_map.value(handle)) return present;
    m_map.insert(handle, wrapper);
    return wrapper;
  }

 private:
  std::mutex m_lock;
  QHash<Handle, Wrapper*> m_map;
};

TempTable<HDC, CDC>& TempDCs() {
  static TempTable<HDC, CDC> table;
  return table;
}
TempTable<HGDIOBJ, CGdiObject>& TempObjects() {
  static TempTable<HGDIOBJ, CGdiObject> table;
  return table;
}

std::shared_ptr<DcObj> FindDc(HDC dc) { return FindAs<DcObj>(dc, Kind::Dc); }

// Answers the previous object's handle. Only bitmaps count their selections: one may be
// selected into one context at a time.
template <class T>
HGDIOBJ Select(std::shared_ptr<T>& slot, const std::shared_ptr<GdiObj>& object) {
  // Read before the slot is replaced.
  const HGDIOBJ previous = slot->handle;
  // Lowered for the old and raised for the new bitmap, so selecting the same one again leaves its
  // count as it was.
  if (slot->kind == Kind::Bitmap) --slot->selectedCount;
  slot = std::static_pointer_cast<T>(object);
  if (object->kind == Kind::Bitmap) ++object->selectedCount;
  return previous;
}

QFont FontFromLog(const LOGFONT& log) {
  QFont font(MapFontFamily(QString::fromUtf16(log.lfFaceName)));
  if (log.lfHeight < 0) {
    // A negative height is the character height, which is what Qt's pixel size means.
    font.setPixelSize(-log.lfHeight);
  } else if (log.lfHeight > 0) {
    // A positive height is the cell height (ascent plus descent).
    QFont probe(font);
    probe.setPixelSize(100);
    const QFontMetrics metrics(probe);
    const int cell = metrics.ascent() + metrics.descent();
    // If the 100-pixel probe has a cell of 115, a requested cell of 23 gives 20 pixels. The lower
    // limit is there because Qt needs a size above 0.
    font.setPixelSize(std::max(1, (int)std::lround(log.lfHeight * 100.0 / (cell ? cell : 100))));
  } else {
    // Height 0 leaves the size to the system.
    font.setPixelSize(13);
  }
  // 700 gives bold and 300 light; 0, which means no preference, and 500 give normal.
  font.setWeight(log.lfWeight >= 600                  ? QFont::Bold
                 : log.lfWeight && log.lfWeight < 350 ? QFont::Light
                                                      : QFont::Normal);
  font.setItalic(log.lfItalic);
  font.setUnderline(log.lfUnderline);
  font.setStrikeOut(log.lfStrikeOut);
  return font;
}

}  // namespace

// Answers a copy, so the bitmap stays usable and unchanged.
QImage BitmapImage(HBITMAP bitmap) {
  auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
  return b ? b->Visual() : QImage();
}

// Moves the pixels out without copying where it can and deletes the handle. Rows come in memory
// order, and bottomUp tells the caller whether the first is the lowest.
QImage TakeBitmapRows(HBITMAP bitmap, bool* bottomUp) {
  *bottomUp = false;
  auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
  if (!b) return QImage();
  // A stock bitmap or one in a context cannot give up its memory. The copy has its rows the right
  // way up, so bottomUp stays false, and DeleteObject refuses such a bitmap.
  if (b->stock || b->selectedCount > 0 || !b->bits || b->width <= 0 || b->height <= 0) {
    QImage copy = b->Visual();
    b.reset();
    ::DeleteObject(bitmap);
    return copy;
  }
  if (!b->owner.isNull()) {
    QImage image = std::move(b->owner);
    b->owner = QImage();
    // With owner now null, the destructor would hand these bits to PageBuffers, though they belong
    // to the image.
    b->bits = nullptr;
    b->width = b->height = b->stride = 0;
    b.reset();
    ::DeleteObject(bitmap);
    return image;
  }
  *bottomUp = b->bottomUp;
  uchar* bits = b->bits;
  // The image takes over the buffer; when its last copy goes, the clean-up function returns the
  // memory to PageBuffers.
  QImage image(
      bits, b->width, b->height, b->stride, b->format, [](void* memory) { PageBuffers::Instance().Give(memory); },
      bits);
  // Whoever still holds the handle finds an empty bitmap, never the memory the image owns.
  b->bits = nullptr;
  b->width = b->height = b->stride = 0;
  // Drops the local reference, so that deleting the handle can free the object at once.
  b.reset();
  ::DeleteObject(bitmap);
  return image;
}

void FlipImageRows(QImage& image) {
  if (image.isNull()) return;
  // Pixels another image shares are not changed under it.
  if (!image.isDetached()) {
    // The mirrored result is a new image and replaces the caller's.
    image = image.mirrored(false, true);
    return;
  }
  const size_t stride = size_t(image.bytesPerLine());
  uchar* const bits = image.bits();
  std::vector<uchar> row(stride);
  // Swaps rows from the outside in; with height 5 the pairs are 0 and 4, then 1 and 3, and row 2
  // stays.
  for (int top = 0, bottom = image.height() - 1; top < bottom; ++top, --bottom) {
    uchar* upper = bits + size_t(top) * stride;
    uchar* lower = bits + size_t(bottom) * stride;
    std::memcpy(row.data(), upper, stride);
    std::memcpy(upper, lower, stride);
    std::memcpy(lower, row.data(), stride);
  }
}

QImage TakeBitmapImage(HBITMAP bitmap) {
  bool bottomUp = false;
  QImage image = TakeBitmapRows(bitmap, &bottomUp);
  // Rows are reversed just for a bottom-up bitmap; the copies made above already start at the top.
  if (bottomUp) FlipImageRows(image);
  return image;
}

// The painter belongs to the context: the caller must not delete it or hold on to it across a
// change of bitmap or the end of the context.
QPainter* PainterOf(HDC dc) {
  auto d = FindDc(dc);
  return d ? d->Painter() : nullptr;
}

// The caller promises to write nothing that makes a pixel less than opaque; otherwise
// BitmapKnownOpaque would answer wrongly.
QPainter* PainterKeepingOpaque(HDC dc) {
  auto d = FindDc(dc);
  return d ? d->Painter(true) : nullptr;
}

// For code that writes pixels without asking Painter for the ordinary painter.
void ForgetOpaque(HDC dc) {
  auto d = FindDc(dc);
  if (d && d->memory) d->s.bitmap->opaque = false;
}

bool BitmapKnownOpaque(HBITMAP bitmap) {
  auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
  // 24-bit pixels have no alpha, and a bitmap without bits has no pixels, so both answer false.
  return b && b->opaque && b->bits && b->bpp == 32;
}

QPainter* PenPainterOf(HDC dc) {
  auto d = FindDc(dc);
  return d ? d->PenPainter() : nullptr;
}

void MarkPrinterContext(HDC dc) {
  // The mark changes what GetDeviceCaps answers for TECHNOLOGY.
  if (auto d = FindDc(dc)) d->printer = true;
}

bool DrawnAsOutlines(double pixels, const QTransform& transform) {
  // Glyphs up to 64 pixels are drawn from Qt's glyph cache, larger ones as outlines.
  constexpr double kCachedGlyphPixels = 64;
  // The determinant is the scale of areas, so squares are compared and no root is needed. At 40
  // pixels and scale 2 the left side is 1600 * 4 = 6400, above 4096; at scale 1 it stays below.
  return pixels * pixels * std::fabs(transform.determinant()) > kCachedGlyphPixels * kCachedGlyphPixels;
}

// Qt's FreeType engines on one thread share one face per font file. Rendering a glyph for the
// glyph cache leaves that glyph's sub-pixel offset set on the face, and glyphs drawn as outlines
// later are moved by whatever offset the face still holds: the same large text came out a few
// hundredths of a pixel apart, by what the thread had drawn before. Making an engine for the face
// sets its offset back to none; one of another size is made and let go at once.
void ForgetGlyphOffset(QRawFont font, const QTransform& transform) {
  // The font is passed by value, so the caller's keeps its size.
  if (font.isValid() && DrawnAsOutlines(font.pixelSize(), transform)) font.setPixelSize(font.pixelSize() + 1);
}

void ForgetGlyphOffset(const QFont& font, const QTransform& transform) {
  // A font set in points has no pixel size of its own, so the resolved font is asked.
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  // Tested before the raw font is made, which small text then avoids.
  if (DrawnAsOutlines(pixels, transform)) ForgetGlyphOffset(QRawFont::fromFont(font), transform);
}

// Family names go into the toolkit's process-wide font caches, which outlive a plug-in's copy of
// this code: they are made on the heap, never from a literal in the library's own data.
QString MapFontFamily(const QString& windowsName) {
  // Trimmed and lower-cased for comparing; a name that matches nothing is returned exactly as it
  // came.
  const QString name = windowsName.trimmed().toLower();
  if (name.isEmpty() || name == QLatin1String("arial") || name == QLatin1String("ms shell dlg") ||
      name == QLatin1String("ms shell dlg 2") || name == QLatin1String("ms sans serif") ||
      name == QLatin1String("microsoft sans serif") || name == QLatin1String("tahoma") ||
      name == QLatin1String("segoe ui") || name == QLatin1String("verdana") ||
      name == QLatin1String("helvetica") || name == QLatin1String("helv") || name == QLatin1String("system"))
    return QString::fromLatin1("Liberation Sans");
  if (name == QLatin1String("times new roman") || name == QLatin1String("times") ||
      name == QLatin1String("ms serif"))
    return QString::fromLatin1("Liberation Serif");
  if (name == QLatin1String("courier new") || name == QLatin1String("courier") ||
      name == QLatin1String("consolas") || name == QLatin1String("lucida console"))
    return QString::fromLatin1("Liberation Mono");
  return windowsName;
}

QFont DialogFont(const QString& name, int pointSize) {
  QFont font(MapFontFamily(name.isEmpty() ? QString::fromLatin1("MS Shell Dlg") : name));
  // Points at the system's 96 dots per inch, as the dialog manager sizes them.
  font.setPixelSize(MulDiv(pointSize, 96, 72));
  return font;
}

QFont SystemUiFont() { return DialogFont(QString::fromLatin1("Segoe UI"), 9); }

void ApplySystemFonts() {
  const QFont font = SystemUiFont();
  QApplication::setFont(font);
  // A platform theme may have given these classes fonts of their own. Controls are left to
  // inherit, so that dialogs keep their template's font.
  for (const char* cls : {"QMenu", "QMenuBar", "QMessageBox", "QToolTip", "QFileDialog"})
    QApplication::setFont(font, cls);
}

}  // namespace afx

using namespace afx;

// ---- handle forms ------------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
  // The reference context is not looked at; the new one starts on the default bitmap.
  auto d = std::make_shared<DcObj>();
  d->memory = true;
  // Counted like a selection, because Select lowers the count when the first real bitmap takes its
  // place.
  ++d->s.bitmap->selectedCount;
  return Enter(std::move(d))->handle;
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* initData) {
  // The device name is used when no driver is given.
  const QString name = ToQString(driver ? driver : device).toUpper();
  if (name != QLatin1String("DISPLAY")) return afx::CreatePrinterContext(device, initData, false);
  // A screen context has no painter, so it serves for measuring and not for drawing.
  return Enter(std::make_shared<DcObj>())->handle;
}

HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData) {
  // Tested here as well as in CreateDCW, because a printer's information context needs true as its
  // last argument.
  if (ToQString(driver ? driver : device).toUpper() != QLatin1String("DISPLAY"))
    return afx::CreatePrinterContext(device, initData, true);
  HDC dc = CreateDCW(driver, device, output, initData);
  if (auto d = FindDc(dc)) d->info = true;
  return dc;
}

BOOL DeleteDC(HDC dc) {
  // Comes first, while the handle still names the context.
  afx::ForgetPrinterContext(dc);
  auto d = FindDc(dc);
  // Taking the handle can fail if another thread deleted it after the lookup; just one call then
  // goes on.
  if (!d || !win32::TakeHandle(win32::HandleOwner::Gdi, dc)) return FALSE;
  // Ended here and not left to the destructor, as someone may still share the object.
  d->End();
  // Lets the bitmap be deleted or selected elsewhere.
  if (d->memory) --d->s.bitmap->selectedCount;
  return TRUE;
}

// Answers the handle selected before, which the caller selects again when done; null means nothing
// changed.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return nullptr;
  auto d = FindDc(dc);
  auto o = d ? FindObject(object) : nullptr;
  if (!o) return nullptr;
  switch (o->kind) {
    case Kind::Bitmap:
      if (!d->memory) return nullptr;
      // The system refuses a bitmap that another context holds.
      if (o->selectedCount > 0 && o != d->s.bitmap && !o->stock) return nullptr;
      // The active painter writes to the old bitmap's memory, so it has to end before the slot
      // changes.
      d->End();
      return Select(d->s.bitmap, o);
    // For pens, brushes and fonts the state is enough: the next call of Painter applies them.
    case Kind::Pen:
      return Select(d->s.pen, o);
    case Kind::Brush:
      return Select(d->s.brush, o);
    case Kind::Font:
      return Select(d->s.font, o);
    case Kind::Dc:
    case Kind::Region:
      break;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto o = FindObject(object);
  // Stock objects are shared by the whole process and stay.
  if (!o || o->stock) return FALSE;
  // The system refuses to delete an object that a context still holds.
  if (o->selectedCount > 0) return FALSE;
  if (!win32::TakeHandle(win32::HandleOwner::Gdi, object)) return FALSE;
  if (CGdiObject* temp = TempObjects().Take(object)) {
    // The temporary wrapper is out of the table now, so with its handle still set its destructor
    // would try to delete the object again.
    temp->m_hObject = nullptr;
    delete temp;
  }
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  auto object = Stock(index);
  return object ? object->handle : nullptr;
}

// Answers the number of bytes written, or 0 for a buffer that is too small or a kind it does not
// describe.
int GetObject(HGDIOBJ object, int size, LPVOID buffer) {
  auto o = FindObject(object);
  if (!o) return 0;
  if (o->kind == Kind::Bitmap) {
    auto* b = static_cast<BitmapObj*>(o.get());
    // Whoever has the bits may write them.
    if (b->dib) b->opaque = false;
    // The pixel address is given for sections; a compatible bitmap answers null there.
    BITMAP bm{0, b->width, b->height, b->stride, 1, (WORD)b->bpp, b->dib ? b->bits : nullptr};
    // A section fills the larger record if the buffer has room for it, and otherwise the plain
    // BITMAP below.
    if (b->dib && size >= (int)sizeof(DIBSECTION)) {
      auto* ds = (DIBSECTION*)buffer;
      *ds = DIBSECTION{bm, b->header, {0, 0, 0}, nullptr, 0};
      return sizeof(DIBSECTION);
    }
    if (size < (int)sizeof(BITMAP)) return 0;
    *(BITMAP*)buffer = bm;
    return sizeof(BITMAP);
  }
  if (o->kind == Kind::Font) {
    if (size < (int)sizeof(LOGFONT)) return 0;
    *(LOGFONT*)buffer = static_cast<FontObj*>(o.get())->log;
    return sizeof(LOGFONT);
  }
  return 0;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // The depth is 32 bits whatever the reference context has, and the pixels start at zero.
  auto bitmap = NewBitmap(width, height, 32, false, false);
  return bitmap ? Enter(std::move(bitmap))->handle : nullptr;
}

namespace {

HBITMAP NewSection(const BITMAPINFO* info, void** bits, BYTE fill) {
  // Cleared first, so the caller finds null after a failure.
  if (bits) *bits = nullptr;
  if (!info || info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG height = info->bmiHeader.biHeight;
  // A negative height means that the top row comes first: -100 gives 100 rows with bottomUp false.
  auto bitmap = NewBitmap(info->bmiHeader.biWidth, height < 0 ? -height : height, info->bmiHeader.biBitCount,
                          height > 0, true, fill);
  if (!bitmap) return nullptr;
  // Kept so that GetObject can answer it in a DIBSECTION.
  bitmap->header = info->bmiHeader;
  // The address is good until the bitmap is deleted or its pixels are taken out.
  if (bits) *bits = bitmap->bits;
  return Enter(std::move(bitmap))->handle;
}

}  // namespace

// The section handle and offset are not used; the pixels are in memory of the bitmap's own.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  return NewSection(info, bits, 0);
}

namespace afx {
void HoldPageBuffers(bool hold) { PageBuffers::Instance().Hold(hold); }

HBITMAP CreateFilledDIBSection(const BITMAPINFO* info, BYTE fill, void** bits) {
  // With fill 0xFF a 32-bit section starts as opaque white and needs no separate pass to fill it.
  return NewSection(info, bits, fill);
}

// Nothing is copied when the caller moves in its only reference to the image.
HBITMAP CreateDIBSectionOver(QImage image) {
  if (image.format() != QImage::Format_ARGB32_Premultiplied || image.width() <= 0 || image.height() <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uchar* bits = image.bits();  // its own pixels from now on, shared with no other image
  if (!bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto bitmap = std::make_shared<BitmapObj>();
  bitmap->width = image.width();
  bitmap->height = image.height();
  bitmap->bpp = 32;
  bitmap->stride = int(image.bytesPerLine());
  bitmap->bottomUp = false;
  bitmap->dib = true;
  bitmap->bits = bits;
  bitmap->format = QImage::Format_ARGB32_Premultiplied;
  bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
  bitmap->header.biWidth = image.width();
  // Negative, since an image keeps its top row first.
  bitmap->header.biHeight = -image.height();
  bitmap->header.biPlanes = 1;
  bitmap->header.biBitCount = 32;
  bitmap->header.biCompression = BI_RGB;
  // Comes after the last use of image. Moving it does not move the pixels, so bits still points at
  // them.
  bitmap->owner = std::move(image);
  return Enter(std::move(bitmap))->handle;
}
}  // namespace afx

HBRUSH CreateSolidBrush(COLORREF color) {
  auto brush = std::make_shared<BrushObj>();
  brush->brush = QBrush(ToColor(color));
  return Enter(std::move(brush))->handle;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto pen = std::make_shared<PenObj>();
  if (style == PS_NULL) {
    pen->pen = QPen(Qt::NoPen);
  } else {
    // Widths of 0 and 1 both give a cosmetic one-pixel line.
    pen->pen = QPen(ToColor(color), width <= 1 ? 0 : width);
    // A style that is none of these three stays solid.
    if (style == PS_DASH) pen->pen.setStyle(Qt::DashLine);
    if (style == PS_DOT) pen->pen.setStyle(Qt::DotLine);
    if (style == PS_DASHDOT) pen->pen.setStyle(Qt::DashDotLine);
  }
  return Enter(std::move(pen))->handle;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int mode) {
  if (!points || count < 2 || (mode != ALTERNATE && mode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  auto region = std::make_shared<RegionObj>();
  // Qt fills polygon regions as the system does: the right and bottom edges stay outside.
  region->region = QRegion(polygon, mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  return Enter(std::move(region))->handle;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  auto d = FindDc(dc);
  // Each lookup depends on the one before, so b is set just when all three handles are good.
  auto r = d ? FindAs<RegionObj>(region, Kind::Region) : nullptr;
  auto b = r ? FindAs<BrushObj>(brush, Kind::Brush) : nullptr;
  if (!b) return FALSE;
  QPainter* painter = d->Painter();
  if (!painter) return FALSE;
  // A region is a set of rectangles that do not overlap, so no pixel is filled twice.
  for (const QRect& rect : r->region) painter->fillRect(rect, b->brush);
  return TRUE;
}

HFONT CreateFontIndirect(const LOGFONT* log) {
  if (!log) return nullptr;
  auto font = std::make_shared<FontObj>();
  font->log = *log;
  font->font = FontFromLog(*log);
  return Enter(std::move(font))->handle;
}

namespace {

QPainter::CompositionMode ModeOf(DWORD rop, bool* known) {
  *known = true;
  switch (rop) {
    case SRCCOPY:
      return QPainter::CompositionMode_Source;
    case SRCAND:
      return QPainter::RasterOp_SourceAndDestination;
    case SRCPAINT:
      return QPainter::RasterOp_SourceOrDestination;
    case SRCINVERT:
      return QPainter::RasterOp_SourceXorDestination;
    default:
      *known = false;
      return QPainter::CompositionMode_Source;
  }
}

}  // namespace

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop) {
  if (!dest || !source) return FALSE;
  auto d = FindDc(dest);
  auto s = d ? FindDc(source) : nullptr;
  if (!s) return FALSE;
  // The origin is shifted to device coordinates; the size stays, as the mapping here does not
  // scale.
  const QPoint origin = s->ToDevice(QPoint(sx, sy));
  // Taken before the destination's painter is asked for, which matters when both are the same
  // context.
  const QImage image = s->Source(QRect(origin, QSize(sw, sh)));
  if (image.isNull()) return FALSE;
  QPainter* painter = d->Painter();
  if (!painter) return FALSE;
  bool known;
  // Set after Painter, which would otherwise put back the pen's mode.
  painter->setCompositionMode(ModeOf(rop, &known));
  // Each target pixel takes one source pixel without blending, so edges stay sharp and colours
  // exact.
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->drawImage(QRect(x, y, width, height), image);
  return known;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  // Operations without a source, such as BLACKNESS, go through the pattern function.
  if (!source) return PatBlt(dest, x, y, width, height, rop);
  return StretchBlt(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  QPainter* painter = d->Painter();
  if (!painter) return FALSE;
  const QRect area(x, y, width, height);
  switch (rop) {
    case WHITENESS:
      painter->setCompositionMode(QPainter::CompositionMode_Source);
      painter->fillRect(area, Qt::white);
      return TRUE;
    case BLACKNESS:
      painter->setCompositionMode(QPainter::CompositionMode_Source);
      painter->fillRect(area, Qt::black);
      return TRUE;
    case PATCOPY:
      // Source mode replaces the pixels whatever raster mode was set for the pen.
      painter->setCompositionMode(QPainter::CompositionMode_Source);
      painter->fillRect(area, d->s.brush->brush);
      return TRUE;
    case DSTINVERT:
      painter->setCompositionMode(QPainter::RasterOp_NotDestination);
      // The colour plays no part, as the operation just inverts what is there.
      painter->fillRect(area, Qt::black);
      return TRUE;
    case PATINVERT:
      painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      painter->fillRect(area, d->s.brush->brush);
      return TRUE;
    default:
      return FALSE;
  }
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!dc || !rect || !brush) return 0;
  auto d = FindDc(dc);
  auto b = d ? FindAs<BrushObj>(brush, Kind::Brush) : nullptr;
  if (!b) return 0;
  QPainter* painter = d->Painter();
  if (!painter) return 0;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  // The right and bottom edges are outside: a rectangle from 0 to 10 covers ten pixels.
  painter->fillRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
                    b->brush);
  return 1;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (previous) *previous = POINT{d->s.windowOrg.x(), d->s.windowOrg.y()};
  // The next call of Painter picks the origin up; a painter already handed out is not touched.
  d->s.windowOrg = QPoint(x, y);
  return TRUE;
}

BOOL GetWindowOrgEx(HDC dc, LPPOINT origin) {
  if (!dc || !origin) return FALSE;
  auto d = FindDc(dc);
  if (!d) return FALSE;
  *origin = POINT{d->s.windowOrg.x(), d->s.windowOrg.y()};
  return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (previous) *previous = POINT{d->s.viewportOrg.x(), d->s.viewportOrg.y()};
  d->s.viewportOrg = QPoint(x, y);
  return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, LPPOINT origin) {
  if (!dc || !origin) return FALSE;
  auto d = FindDc(dc);
  if (!d) return FALSE;
  *origin = POINT{d->s.viewportOrg.x(), d->s.viewportOrg.y()};
  return TRUE;
}

int SetICMMode(HDC dc, int mode) {
  auto d = FindDc(dc);
  if (!d) return 0;
  // The mode is stored and answered back; the drawing code here does not read it.
  if (mode == ICM_QUERY) return d->icmMode;
  d->icmMode = mode;
  return mode;
}

int GetDeviceCaps(HDC dc, int index) {
  // Without a context the answers are the screen's.
  auto d = FindDc(dc);
  // A handle that names no context differs from no handle at all and answers 0.
  if (dc && !d) return 0;
  // Printer contexts are asked first; the screen's figures follow for the rest.
  if (int printer = 0; afx::PrinterDeviceCaps(dc, index, &printer)) return printer;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case HORZRES:
      return d ? d->DeviceWidth() : 0;
    case VERTRES:
      return d ? d->DeviceHeight() : 0;
    case BITSPIXEL:
      return d && d->memory && d->s.bitmap != DefaultBitmap() ? d->s.bitmap->bpp : 32;
    case PLANES:
      return 1;
    // GDI's answer for devices with more than 8 bits per pixel.
    case NUMCOLORS:
      return -1;
    case TECHNOLOGY:
      return d && d->printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case RASTERCAPS:
      return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    default:
      return 0;
  }
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  auto d = FindDc(dc);
  if (!d) return CLR_INVALID;
  const COLORREF old = d->s.textColor;
  d->s.textColor = color;
  return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  auto d = FindDc(dc);
  if (!d) return CLR_INVALID;
  const COLORREF old = d->s.bkColor;
  d->s.bkColor = color;
  return old;
}

int SetBkMode(HDC dc, int mode) {
  auto d = FindDc(dc);
  if (!d) return 0;
  const int old = d->s.bkMode;
  d->s.bkMode = mode;
  return old;
}

int SetROP2(HDC dc, int mode) {
  auto d = FindDc(dc);
  // GDI numbers its modes from 1 to 16, so 0 can mean failure.
  if (!d || mode < 1 || mode > 16) return 0;
  const int old = d->s.rop2;
  d->s.rop2 = mode;
  return old;
}

int GetROP2(HDC dc) {
  auto d = FindDc(dc);
  return d ? d->s.rop2 : 0;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  auto d = FindDc(dc);
  if (!d) return CLR_INVALID;
  const QPoint p = d->ToDevice(QPoint(x, y));
  if (d->memory) {
    // Reads the memory directly, which is much cheaper than making a copy of the bitmap through
    // Source.
    const uchar* px = d->s.bitmap == DefaultBitmap() ? nullptr : d->s.bitmap->Pixel(p.x(), p.y());
    // Both pixel layouts start with blue, green and red in that order.
    return px ? RGB(px[2], px[1], px[0]) : CLR_INVALID;
  }
  // A window has to be rendered to read this one pixel, so loops over windows are slow.
  const QImage image = d->Source(QRect(p, QSize(1, 1)));
  return image.isNull() ? CLR_INVALID : FromColor(image.pixelColor(0, 0));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto d = FindDc(dc);
  if (!d) return CLR_INVALID;
  if (d->memory) {
    const QPoint p = d->ToDevice(QPoint(x, y));
    uchar* px = d->s.bitmap == DefaultBitmap() ? nullptr : d->s.bitmap->Pixel(p.x(), p.y());
    if (!px) return CLR_INVALID;
    d->s.bitmap->opaque = false;
    px[0] = GetBValue(color);
    px[1] = GetGValue(color);
    px[2] = GetRValue(color);
    // The fourth byte would otherwise keep an old alpha and leave the new pixel partly
    // transparent.
    if (d->s.bitmap->bpp == 32) px[3] = 0xFF;
    return color;
  }
  QPainter* painter = d->Painter();
  if (!painter) return CLR_INVALID;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->fillRect(QRect(x, y, 1, 1), ToColor(color));
  return color;
}

// ---- CGdiObject and kin --------------------------------------------------------------------------

CGdiObject::~CGdiObject() {
  // A handle found in the temporary table is not owned by its wrapper and is left alone.
  if (m_hObject && !TempObjects().Contains(m_hObject)) DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object || m_hObject || !FindObject(object)) return FALSE;
  // The temporary wrapper has to go: while the table lists the handle, this object's destructor
  // would take it for one it does not own. Pointers that FromHandle gave out earlier for it are
  // dead after this.
  if (CGdiObject* temp = TempObjects().Take(object)) {
    temp->m_hObject = nullptr;
    delete temp;
  }
  m_hObject = object;
  return TRUE;
}

// The caller now has to delete the object.
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // The wrapper is emptied first, so it no longer holds the handle even if the deletion is
  // refused.
  HGDIOBJ object = Detach();
  return ::DeleteObject(object);
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  auto o = FindObject(object);
  if (!o) return nullptr;
  // Repeated calls for one handle answer the same wrapper, which lives until DeleteObject or
  // Attach removes it.
  if (CGdiObject* temp = TempObjects().Value(object)) return temp;
  CGdiObject* wrapper;
  switch (o->kind) {
    // The class follows the object's kind, which the typed forms of CDC::SelectObject rely on when
    // they cast.
    case Kind::Bitmap:
      wrapper = new CBitmap;
      break;
    case Kind::Pen:
      wrapper = new CPen;
      break;
    case Kind::Brush:
      wrapper = new CBrush;
      break;
    default:
      wrapper = new CFont;
      break;
  }
  CGdiObject* kept = TempObjects().Add(object, wrapper);
  // Another thread was first. The new wrapper has no handle yet, so deleting it touches no object.
  if (kept != wrapper) {
    delete wrapper;
    return kept;
  }
  wrapper->m_hObject = object;
  return wrapper;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits) {
  auto bitmap = NewBitmap(width, height, bitsPerPixel == 24 ? 24 : 32, false, false);
  if (!bitmap) return FALSE;
  if (bits) {
    // Rows of the caller's bits are padded to 2 bytes, ours to 4.
    const int callerStride = ((width * bitmap->bpp + 15) / 16) * 2;
    // Three pixels at 24 bits take 10 bytes in the caller's rows and 12 in ours, so each row is
    // copied by itself.
    for (int y = 0; y < height; ++y)
      std::memcpy(bitmap->bits + (size_t)y * bitmap->stride, (const uchar*)bits + (size_t)y * callerStride,
                  (size_t)callerStride);
  }
  return Attach(Enter(std::move(bitmap))->handle);
}

// Reads a device-independent bitmap from the resources: a header, then the rows padded to 4 bytes.
BOOL CBitmap::LoadBitmap(UINT id) {
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = ::FindResource(module, MAKEINTRESOURCE(id), RT_BITMAP);
  if (!found) return FALSE;
  const BYTE* data = (const BYTE*)::LockResource(::LoadResource(module, found));
  const DWORD size = ::SizeofResource(module, found);
  // 40 bytes is the size of a BITMAPINFOHEADER, whose fields are read below.
  if (!data || size < 40) return FALSE;
  // Puts little-endian bytes together one at a time, so the data needs no alignment.
  auto read32 = [data](size_t at) {
    return (int32_t)(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | (uint32_t)data[at + 3] << 24);
  };
  const DWORD headerSize = (DWORD)read32(0);
  const int width = read32(4);
  const int rawHeight = read32(8);
  const int bpp = data[14] | data[15] << 8;
  const int height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (headerSize < 40 || width <= 0 || height <= 0 || (bpp != 24 && bpp != 32) || width > 32767 ||
      height > 32767)
    return FALSE;
  const size_t srcStride = (((size_t)width * bpp + 31) / 32) * 4;
  // Makes sure that the rows lie within the resource before they are copied.
  if (size < headerSize + srcStride * (size_t)height) return FALSE;
  // CreateBitmap expects rows padded to 2 bytes, not 4.
  const size_t dstStride = (((size_t)width * bpp + 15) / 16) * 2;
  std::vector<BYTE> rows(dstStride * (size_t)height);
  for (int y = 0; y < height; ++y) {
    // A positive height stores the lowest row first: with height 3, row 0 is read from stored row
    // 2.
    const int src = rawHeight < 0 ? y : height - 1 - y;
    // The 2-byte padding is at most as long as the 4-byte one, so the copy stays inside the source
    // row.
    std::memcpy(rows.data() + dstStride * (size_t)y, data + headerSize + srcStride * (size_t)src, dstStride);
  }
  return CreateBitmap(width, height, 1, (UINT)bpp, rows.data());
}

int CBitmap::GetBitmap(BITMAP* info) const { return ::GetObject(m_hObject, sizeof(BITMAP), info); }

CSize CBitmap::GetSize() const {
  BITMAP bm{};
  if (!GetBitmap(&bm)) return CSize();
  return CSize(bm.bmWidth, bm.bmHeight);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  return Attach(::CreatePen(style, width, color));
}
BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
// Stock brushes can be attached like others, since DeleteObject refuses them when the wrapper is
// destroyed.
BOOL CBrush::CreateStockObject(int index) { return Attach(::GetStockObject(index)); }

BOOL CFont::CreateFontIndirect(const LOGFONT* font) { return Attach(::CreateFontIndirect(font)); }

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCWSTR faceName) {
  LOGFONT log{height,    width,   escapement,   orientation,   weight,  italic,         underline,
              strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily, {}};
  if (faceName) {
    std::u16string face(faceName);
    // Cut to 31 characters, which leaves the last place of the zeroed array as the terminator.
    face.resize(std::min<size_t>(face.size(), 31));
    std::copy(face.begin(), face.end(), log.lfFaceName);
  }
  return CreateFontIndirect(&log);
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc) {
  LOGFONT log{};
  // Given in tenths of a point, which CreatePointFontIndirect turns into pixels.
  log.lfHeight = pointSize;
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = DEFAULT_CHARSET;
  if (faceName) {
    std::u16string face(faceName);
    face.resize(std::min<size_t>(face.size(), 31));
    std::copy(face.begin(), face.end(), log.lfFaceName);
  }
  return CreatePointFontIndirect(&log, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONT* font, CDC* dc) {
  LOGFONT log = *font;
  const int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
  // A height of 90 is 9 points: 90 * 96 / 720 = 12 pixels.
  const int pixels = MulDiv(log.lfHeight, dpi, 720);
  // Negative whatever sign came in, so FontFromLog reads it as a character height.
  log.lfHeight = -std::abs(pixels);
  return CreateFontIndirect(&log);
}

int CFont::GetLogFont(LOGFONT* font) const { return ::GetObject(m_hObject, sizeof(LOGFONT), font); }

QFont CFont::GetQFont() const {
  if (auto font = FindAs<FontObj>(m_hObject, Kind::Font)) return font->font;
  // Without a font of its own the wrapper answers the dialog font, so callers need no test.
  return DialogFont();
}

// ---- CDC ---------------------------------------------------------------------------------------

CDC::CDC() = default;

CDC::~CDC() {
  // A wrapper from FromHandle does not own its context and leaves it alive.
  if (m_hDC && !TempDCs().Contains(m_hDC)) DeleteDC();
}

// The wrapper stays in the table until the context is deleted, so callers must not delete it.
CDC* CDC::FromHandle(HDC dc) {
  if (!FindDc(dc)) return nullptr;
  if (CDC* temp = TempDCs().Value(dc)) return temp;
  auto* wrapper = new CDC;
  CDC* kept = TempDCs().Add(dc, wrapper);
  if (kept != wrapper) {
    delete wrapper;
    return kept;
  }
  wrapper->m_hDC = wrapper->m_hAttribDC = dc;
  return wrapper;
}

BOOL CDC::Attach(HDC dc) {
  if (!dc || m_hDC || !FindDc(dc)) return FALSE;
  m_hDC = m_hAttribDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = m_hAttribDC = nullptr;
  return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* reference) {
  return Attach(::CreateCompatibleDC(reference ? reference->m_hDC : nullptr));
}

BOOL CDC::CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData) {
  return Attach(::CreateDCW(driver, device, output, initData));
}

BOOL CDC::CreateIC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData) {
  return Attach(::CreateICW(driver, device, output, initData));
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  // Emptied first, so the destructor finds nothing more to do.
  HDC dc = Detach();
  if (CDC* temp = TempDCs().Take(dc)) {
    temp->m_hDC = temp->m_hAttribDC = nullptr;
    // When this object is itself the temporary wrapper, it is just taken out of the table.
    if (temp != this) delete temp;
  }
  return ::DeleteDC(dc);
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  if (!object) return nullptr;
  // Answers the object selected before in a wrapper, ready to be selected back; null if the
  // selection was refused.
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject));
}
// The cast holds because a selection answers the previous object of the same kind.
CBitmap* CDC::SelectObject(CBitmap* bitmap) { return (CBitmap*)SelectObject((CGdiObject*)bitmap); }
CPen* CDC::SelectObject(CPen* pen) { return (CPen*)SelectObject((CGdiObject*)pen); }
CBrush* CDC::SelectObject(CBrush* brush) { return (CBrush*)SelectObject((CGdiObject*)brush); }
CFont* CDC::SelectObject(CFont* font) { return (CFont*)SelectObject((CGdiObject*)font); }
CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CBitmap* CDC::GetCurrentBitmap() const {
  auto d = FindDc(m_hDC);
  if (!d || !d->memory) return nullptr;
  return CBitmap::FromHandle(d->s.bitmap->handle);
}

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT old{0, 0};
  // If the handle names no context, old keeps its zeros and is what the caller gets.
  SetWindowOrgEx(m_hDC, x, y, &old);
  return old;
}
CPoint CDC::GetWindowOrg() const {
  POINT p{0, 0};
  GetWindowOrgEx(m_hDC, &p);
  return p;
}
CPoint CDC::SetViewportOrg(int x, int y) {
  POINT old{0, 0};
  SetViewportOrgEx(m_hDC, x, y, &old);
  return old;
}
CPoint CDC::GetViewportOrg() const {
  POINT p{0, 0};
  GetViewportOrgEx(m_hDC, &p);
  return p;
}
void CDC::LPtoDP(LPPOINT points, int count) const {
  auto d = FindDc(m_hDC);
  if (!d) return;
  for (int i = 0; i < count; ++i) {
    // Device coordinates count from the top even on a bottom-up bitmap; the flip belongs to the
    // painter alone.
    const QPoint p = d->ToDevice(QPoint(points[i].x, points[i].y));
    points[i] = POINT{p.x(), p.y()};
  }
}
void CDC::DPtoLP(LPPOINT points, int count) const {
  auto d = FindDc(m_hDC);
  if (!d) return;
  const DcState& s = d->s;
  for (int i = 0; i < count; ++i) {
    // The reverse of ToDevice: with window origin 10 and viewport origin 0, device 0 becomes
    // logical 10.
    points[i].x += s.windowOrg.x() - s.viewportOrg.x();
    points[i].y += s.windowOrg.y() - s.viewportOrg.y();
  }
}
int CDC::SetICMMode(int mode) { return ::SetICMMode(m_hDC, mode); }
// Measurements come from the attribute context when there is one.
int CDC::GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hAttribDC ? m_hAttribDC : m_hDC, index); }

int CDC::SaveDC() {
  auto d = FindDc(m_hDC);
  if (!d) return 0;
  d->saved.push_back(d->s);
  // The number answered counts from 1 and is what RestoreDC takes to return to this state.
  return (int)d->saved.size();
}

BOOL CDC::RestoreDC(int saved) {
  auto d = FindDc(m_hDC);
  if (!d) return FALSE;
  const int count = (int)d->saved.size();
  // With three states saved, -1 is the last (index 2), and 2 is the second (index 1).
  const int index = saved < 0 ? count + saved : saved - 1;
  if (index < 0 || index >= count) return FALSE;
  // The painter must not stay on a bitmap that the restored state does not have.
  if (d->s.bitmap != d->saved[(size_t)index].bitmap) d->End();
  d->s = d->saved[(size_t)index];
  // Drops the restored state and those saved after it.
  d->saved.resize((size_t)index);
  return TRUE;
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
  auto d = FindDc(m_hDC);
  if (!d) return 0;
  // QRect includes both corners given here, while GDI leaves out the right and bottom edges: 0 to
  // 10 becomes 0 to 9.
  const QRect device(d->ToDevice(QPoint(left, top)), d->ToDevice(QPoint(right, bottom)) - QPoint(1, 1));
  d->s.clip = d->s.clipped ? d->s.clip.intersected(device) : QRegion(device);
  d->s.clipped = true;
  // 1 is GDI's answer for an empty region and 2 for a simple one.
  return d->s.clip.isEmpty() ? 1 : 2;
}

COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
COLORREF CDC::GetTextColor() const {
  auto d = FindDc(m_hDC);
  return d ? d->s.textColor : CLR_INVALID;
}
COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
COLORREF CDC::GetBkColor() const {
  auto d = FindDc(m_hDC);
  return d ? d->s.bkColor : CLR_INVALID;
}
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}

namespace {

// Below this many pixels a fill is cheaper than handing parts of it to the workers.
constexpr qint64 kSharedFillPixels = qint64(1) << 18;

// Fills a large rectangle of an opaque colour on a 32-bit image in bands beside a worker,
// where the painter would give the same words: no clip, a whole-pixel shift at most, full
// opacity. A page's worth of pixels is written at the speed of memory. False when the painter
// must fill it; whole tells whether the fill covered every pixel of the image.
bool FillSharedRect(QPainter* painter, const QRect& rect, QRgb color, bool* whole) {
  *whole = false;
  if (qint64(rect.width()) * rect.height() < kSharedFillPixels || rect.width() <= 0 || rect.height() <= 0)
    return false;
  QPaintDevice* device = painter->device();
  if (!device || device->devType() != QInternal::Image || painter->hasClipping() || painter->opacity() != 1.0)
    return false;
  // The device type was tested above, which makes the cast valid.
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return false;
  if (image->devicePixelRatio() != 1.0) return false;
  const QTransform transform = painter->combinedTransform();
  // A bottom-up bitmap is drawn through a flip, which counts as scaling, so its fills stay with
  // the painter.
  if (transform.type() > QTransform::TxTranslate) return false;
  const qreal dx = transform.dx(), dy = transform.dy();
  // At a fractional shift the painter decides which pixels are covered.
  if (dx != std::floor(dx) || dy != std::floor(dy)) return false;
  const QRect target = rect.translated(int(dx), int(dy)) & image->rect();
  // The rectangle lies outside the image, so the fill is complete with nothing written.
  if (target.isEmpty()) return true;
  // Without workers there is nobody to share the fill with.
  if (win32::CWorkerPool::Instance().GetSize() <= 0) return false;
  *whole = target == image->rect();
  // The words the painter draws on, without the copy a shared image's bits() would make first.
  uchar* bits = const_cast<uchar*>(image->constBits());
  const qsizetype stride = image->bytesPerLine();
  // The alpha byte is full, so the same word is right for all three formats, premultiplied or not.
  const quint32 word = 0xFF000000u | color;
  win32::CWorkerPool::ForEachBand(target.height(), [&](int first, int last) {
    // Bands count from 0 within the target and exclude last, so no two of them write the same row.
    for (int y = target.top() + first; y < target.top() + last; ++y) {
      auto* row = reinterpret_cast<quint32*>(bits + stride * y) + target.left();
      quint32* const end = row + target.width();
#if defined(__SSE2__)
      // Written past the caches: a page's worth of pixels would otherwise be read in first, and
      // would push out what the drawing that follows works with.
      const __m128i words = _mm_set1_epi32(int(word));
      // Streaming stores need an address that divides by 16. Pixels are 4 bytes, so at most three
      // are written singly first.
      for (; row < end && (reinterpret_cast<uintptr_t>(row) & 15) != 0; ++row) *row = word;
      // Four words a store and four stores a step: a page is millions of pixels.
      for (; end - row >= 16; row += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(row), words);
        _mm_stream_si128(reinterpret_cast<__m128i*>(row + 4), words);
        _mm_stream_si128(reinterpret_cast<__m128i*>(row + 8), words);
        _mm_stream_si128(reinterpret_cast<__m128i*>(row + 12), words);
      }
      // Up to three groups of four words can be left after the 16-word steps.
      for (; end - row >= 4; row += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(row), words);
#endif
      // Writes the last words, at most three, or the whole row where SSE2 is not there.
      std::fill(row, end, word);
    }
#if defined(__SSE2__)
    // The band is written before the pass is done, as it would be with ordinary stores.
    _mm_sfence();
#endif
  });
  return true;
}

}  // namespace

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  // As the class library does it: through the background colour, which stays set.
  SetBkColor(color);
  auto d = FindDc(m_hDC);
  QPainter* painter = d ? d->Painter() : nullptr;
  if (!painter) return;
  // A solid fill replaces the pixels, so the raster mode chosen for pens has no effect on it.
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  const QColor fill = ToColor(color);
  // Painter has just cleared the bitmap's opaque mark; a shared fill that covers the whole image
  // may set it again.
  bool whole = false;
  if (FillSharedRect(painter, QRect(x, y, cx, cy), fill.rgb() & 0xFFFFFFu, &whole)) {
    // Every word of the bitmap is now 0xFF and the colour: until it is drawn on otherwise, giving
    // it back needs no look at its alphas.
    if (whole && d->memory && painter == &d->own) d->s.bitmap->opaque = true;
    return;
  }
  // Smaller, clipped or flipped fills come here, and the opaque mark stays cleared.
  painter->fillRect(QRect(x, y, cx, cy), fill);
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) {
  if (brush) ::FillRect(m_hDC, rect, (HBRUSH)brush->m_hObject);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  const int x = rect->left, y = rect->top, cx = rect->right - rect->left, cy = rect->bottom - rect->top;
  // The top and left strips stop one pixel short, which leaves the top-right and bottom-left
  // corners to the second colour.
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

void CDC::DrawFocusRect(LPCRECT rect) {
  QPainter* painter = afx::PenPainterOf(m_hDC);
  if (!painter) return;
  // Combined with white by exclusive or, so drawing the same rectangle again takes it away.
  painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  QPen pen(Qt::white, 0, Qt::DotLine);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRect(rect->left, rect->top, rect->right - rect->left - 1, rect->bottom - rect->top - 1));
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
  auto d = FindDc(m_hDC);
  // The outline lies inside the rectangle, which excludes its right and bottom edges.
  const QRect area(left, top, right - left - 1, bottom - top - 1);
  // The fill and the outline may be separate passes, which FillAndOutline decides.
  return d && d->FillAndOutline([&](QPainter* painter) { painter->drawRect(area); });
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom) {
  auto d = FindDc(m_hDC);
  const QRect area(left, top, right - left - 1, bottom - top - 1);
  return d && d->FillAndOutline([&](QPainter* painter) { painter->drawEllipse(area); });
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old.x, old.y);
}

BOOL CDC::LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (previous) *previous = POINT{d->current.x(), d->current.y()};
  // The position is kept in logical coordinates, so a later change of origin moves the start of
  // the next line too.
  d->current = QPoint(x, y);
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  QPainter* painter = d->PenPainter();
  if (painter) {
    // The end point is not drawn.
    const QPoint from = d->current, to(x, y);
    // A line of no length draws nothing.
    if (from != to) {
      // The step is the sign of the movement on each axis: from (0, 0) to (5, 0) it is (1, 0), and
      // the line ends at (4, 0).
      const QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
      if (from.x() == to.x() || from.y() == to.y())
        painter->drawLine(from, to - step);
      else
        painter->drawLine(from, to);
    }
  }
  // The position moves even when nothing could be drawn; the result tells the two cases apart.
  d->current = QPoint(x, y);
  return painter != nullptr;
}

// Neither reads nor moves the position that LineTo uses.
BOOL CDC::Polyline(const POINT* points, int count) {
  QPainter* painter = afx::PenPainterOf(m_hDC);
  if (!painter || count < 2) return FALSE;
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  painter->drawPolyline(polygon);
  return TRUE;
}

BOOL CDC::Polygon(const POINT* points, int count) {
  auto d = FindDc(m_hDC);
  if (!d || count < 2) return FALSE;
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  // The last point is joined to the first, so the caller need not repeat it.
  return d->FillAndOutline([&](QPainter* painter) { painter->drawPolygon(polygon); });
}

BOOL CDC::TextOut(int x, int y, const CString& text) {
  auto d = FindDc(m_hDC);
  QPainter* painter = d ? d->Painter() : nullptr;
  if (!painter) return FALSE;
  const DcState& s = d->s;
  const QString t = ToQString(text);
  const QFontMetrics metrics(s.font->font);
  const QRect box(0, 0, metrics.horizontalAdvance(t), metrics.height());
  // The escapement turns the text counter-clockwise about its reference point, in tenths of a degree.
  const LONG escapement = s.font->log.lfEscapement % 3600;
  // The shift, the rotation and the text colour are undone by the restore below.
  painter->save();
  // Moving the origin to the reference point makes the rotation turn about it.
  painter->translate(x, y);
  // Qt turns clockwise for positive angles, hence the sign: an escapement of 900 is a rotation by
  // -90 degrees.
  if (escapement) painter->rotate(-escapement / 10.0);
  // Filled in the turned coordinates, so the background follows the text.
  if (s.bkMode == OPAQUE) painter->fillRect(box, ToColor(s.bkColor));
  painter->setPen(ToColor(s.textColor));
  // The reference point is the top of the text, while Qt draws from the baseline, one ascent
  // lower.
  painter->drawText(QPoint(0, metrics.ascent()), t);
  painter->restore();
  return TRUE;
}

// Answers the text's height, or 0 if it has no rectangle or nothing to draw on.
int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
  auto d = rect ? FindDc(m_hDC) : nullptr;
  if (!d) return 0;
  const DcState& s = d->s;
  QString t = ToQString(text);
  int flags = 0;
  flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  // Vertical centring and bottom alignment count for single-line text; several lines start at the
  // top.
  if (format & DT_SINGLELINE)
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  else
    flags |= Qt::AlignTop;
  if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  // Without DT_NOPREFIX an ampersand underlines the next character and is not shown.
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  // A single line shows its line feeds as spaces and drops the carriage returns.
  if (format & DT_SINGLELINE) t.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
  const QFontMetrics metrics(s.font->font);
  const QRect area(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  // Shortened before measuring, so the bounds are those of the text really drawn.
  if (format & DT_END_ELLIPSIS) t = metrics.elidedText(t, Qt::ElideRight, area.width(), flags);
  // Wrapped text is measured within the rectangle's width, other text in a space so large that it
  // sets no limit. Alignment is left out, since inside that space it would move the result far
  // away.
  const QRect bounds = metrics.boundingRect(
      area.width() > 0 && (format & DT_WORDBREAK) ? area : QRect(area.topLeft(), QSize(1 << 20, 1 << 20)),
      flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), t);
  // Measuring changes the rectangle and ends here, so it works without a painter too.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + bounds.width();
    rect->bottom = rect->top + bounds.height();
    return bounds.height();
  }
  QPainter* painter = d->Painter();
  if (!painter) return 0;
  if (s.bkMode == OPAQUE) {
    // The background covers the text's own box, placed as the text will be, and not the whole
    // rectangle.
    QRect box = QStyle::alignedRect(
        Qt::LeftToRight, Qt::Alignment(flags & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)),
        bounds.size(), area);
    painter->fillRect(box, ToColor(s.bkColor));
  }
  painter->setPen(ToColor(s.textColor));
  // The clip narrows the painter just for this call, as Painter sets the clipping anew next time.
  if (!(format & DT_NOCLIP)) painter->setClipRect(area, Qt::IntersectClip);
  painter->drawText(area, flags, t);
  return bounds.height();
}

CSize CDC::GetTextExtent(const CString& text) const {
  auto d = FindDc(m_hDC);
  if (!d) return CSize();
  const QFontMetrics metrics(d->s.font->font);
  // The width is the advance, which includes trailing spaces and is where text placed after this
  // one would begin.
  return CSize(metrics.horizontalAdvance(ToQString(text)), metrics.height());
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
  auto d = tm ? FindDc(m_hDC) : nullptr;
  if (!d) return FALSE;
  const QFont& font = d->s.font->font;
  const QFontMetrics metrics(font);
  tm->tmAscent = metrics.ascent();
  tm->tmDescent = metrics.descent();
  tm->tmHeight = metrics.ascent() + metrics.descent();
  // What the cell has beyond the character height: a cell of 23 at 20 pixels gives 3.
  tm->tmInternalLeading = std::max(0, tm->tmHeight - font.pixelSize());
  tm->tmExternalLeading = std::max(0, metrics.leading());
  tm->tmAveCharWidth = metrics.averageCharWidth();
  tm->tmMaxCharWidth = metrics.maxWidth();
  // Reports two weights; a light font answers normal.
  tm->tmWeight = font.bold() ? FW_BOLD : FW_NORMAL;
  return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
  // A null source is passed on as a null handle, which the global function takes as a pattern
  // operation.
  return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh,
                     DWORD rop) {
  return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, sw, sh, rop);
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
  return ::PatBlt(m_hDC, x, y, width, height, rop);
}
COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
COLORREF CDC::SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
QPainter* CDC::GetPainter() const { return PainterOf(m_hDC); }

// ---- window contexts -----------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd) {
  // The local shared pointer lets the constructor set up the context while the table already holds
  // it.
  auto d = Enter(std::make_shared<DcObj>());
  d->widget = wnd ? wnd->GetWidget() : nullptr;
  if (d->widget && d->widget->testAttribute(Qt::WA_WState_InPaintEvent)) {
    // Only a paint event lets a widget be painted; outside one this context draws nothing.
    auto* painter = new QPainter;
    if (painter->begin(d->widget)) {
      d->external = painter;
    } else {
      delete painter;
    }
  }
  // The handle has to be attached before WM_ERASEBKGND goes out, because the message carries it.
  Attach(d->handle);
  m_ps.hdc = m_hDC;
  m_ps.fErase = TRUE;
  RECT client{0, 0, 0, 0};
  if (d->widget) ::GetClientRect((HWND)d->widget.data(), &client);
  m_ps.rcPaint = client;
  // The background is erased through this same context, and just when its painter could begin.
  if (wnd && d->external) wnd->SendMessage(WM_ERASEBKGND, (WPARAM)m_hDC, 0);
}

CPaintDC::~CPaintDC() {
  // Detached first, so the base class destructor finds no handle to delete.
  HDC dc = Detach();
  auto d = FindDc(dc);
  if (!d) return;
  if (d->external) {
    // The painter must end before the paint event does. The context does not own it, so it is
    // deleted here.
    d->external->end();
    delete d->external;
    d->external = nullptr;
  }
  // Code called during painting may have made a wrapper for this handle through FromHandle; it
  // goes with the context.
  if (CDC* temp = TempDCs().Take(dc)) {
    temp->m_hDC = temp->m_hAttribDC = nullptr;
    delete temp;
  }
  ::DeleteDC(dc);
}

CClientDC::CClientDC(CWnd* wnd) : m_pWnd(wnd) {
  auto d = Enter(std::make_shared<DcObj>());
  // The context knows its widget but gets no painter: it can measure and read the window, while
  // Painter answers null.
  d->widget = wnd ? wnd->GetWidget() : nullptr;
  Attach(d->handle);
}

CClientDC::~CClientDC() {
  HDC dc = Detach();
  if (!dc) return;
  // Clears the wrapper's handle before deleting it, so the context is deleted once, below.
  if (CDC* temp = TempDCs().Take(dc)) {
    temp->m_hDC = temp->m_hAttribDC = nullptr;
    delete temp;
  }
  ::DeleteDC(dc);
}
