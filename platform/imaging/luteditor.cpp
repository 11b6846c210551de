/*
 * Edits 1024 table bytes that live in the curve widget while there is one and in the control
 * object otherwise; CLutEditor::Tables picks the right copy. put_Lut copies a LUT's tables in,
 * mouse strokes pass through ToTable and DrawTo to change the chosen curve, and get_Lut packs the
 * result into a new LUT. The mode is only carried along, never edited here.
 */
#include "imaging/luteditor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "com/comptr.h"
#include "com/streams.h"
#include "imaging/lut.h"

namespace yvoImage {

namespace {

void LutEditIdentity(std::array<BYTE, 1024>& tables) {
  for (size_t k = 0; k < 4; ++k)
    for (size_t i = 0; i < 256; ++i) tables[k * 256 + i] = BYTE(i);
}

// The mode of a LUT from its stream form (a 16-bit version, then the 32-bit mode).
LONG LutEditModeOf(ILut* lut) {
  CComPtr<IPersistStream> persist;
  if (FAILED(lut->QueryInterface(IID_IPersistStream, (void**)&persist)) || !persist) return 1;
  CComPtr<IStream> stream;
  // Saving with FALSE leaves the LUT's own dirty mark as it was. The stream frees its memory on
  // release.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || FAILED(persist->Save(stream, FALSE))) return 1;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  BYTE head[6] = {};
  ULONG read = 0;
  if (FAILED(stream->Read(head, sizeof head, &read)) || read != sizeof head) return 1;
  const LONG mode = LONG(head[2] | head[3] << 8 | head[4] << 16 | uint32_t(head[5]) << 24);
  // Folding every other value to 1 means put_Mode in get_Lut is handed only a mode that CLut
  // accepts.
  return mode == 2 ? 2 : 1;
}

const QColor kLutEditColours[4] = {Qt::black, QColor(200, 0, 0), QColor(0, 150, 0), QColor(0, 0, 200)};

}  // namespace

LutCurveWidget::LutCurveWidget(QWidget* parent) : QWidget(parent) {
  LutEditIdentity(m_tables);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(64, 64);
}

void LutCurveWidget::SetChannel(int channel) {
  m_channel = std::clamp(channel, 0, 3);
  update();
}

QRect LutCurveWidget::Plot() const {
  // A strip at the top names the channels.
  return QRect(4, 18, std::max(1, width() - 8), std::max(1, height() - 22));
}

// Scales the pixel span to 0..255 and turns y over, since pixels count downwards and values
// upwards. In a widget 200 wide the plot runs from x 4 to 195, so x 100 gives 96 * 255 / 191 =
// 128. The clamps hold a drag that leaves the plot at its edge.
QPoint LutCurveWidget::ToTable(const QPoint& at) const {
  const QRect plot = Plot();
  const int index = std::clamp((at.x() - plot.left()) * 255 / std::max(1, plot.width() - 1), 0, 255);
  const int value = std::clamp((plot.bottom() - at.y()) * 255 / std::max(1, plot.height() - 1), 0, 255);
  return QPoint(index, value);
}

// A fast drag skips indices, so the entries from the last point to this one are interpolated, both
// ends included. From (10, 100) to (14, 120), index 12 gets 100 + 20 * 2 / 4 = 110; leftwards, the
// negative span gives the same line. A zero span takes the new value and avoids dividing by zero.
void LutCurveWidget::DrawTo(int index, int value, bool start) {
  index = std::clamp(index, 0, 255);
  value = std::clamp(value, 0, 255);
  BYTE* table = m_tables.data() + size_t(m_channel) * 256;
  if (start || m_lastIndex < 0) {
    table[index] = BYTE(value);
  } else {
    const int from = m_lastIndex, to = index;
    const int step = to >= from ? 1 : -1;
    for (int i = from;; i += step) {
      const int span = to - from;
      const int v = span == 0 ? value : m_lastValue + (value - m_lastValue) * (i - from) / span;
      table[i] = BYTE(std::clamp(v, 0, 255));
      if (i == to) break;
    }
  }
  m_lastIndex = index;
  m_lastValue = value;
  update();
}

void LutCurveWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const char* names[4] = {"Tone", "Red", "Green", "Blue"};
  for (int k = 0; k < 4; ++k) {
    const QRect tab(4 + k * (width() - 8) / 4, 2, (width() - 8) / 4 - 2, 14);
    painter.fillRect(tab, k == m_channel ? QColor(220, 220, 220) : QColor(245, 245, 245));
    painter.setPen(kLutEditColours[k]);
    painter.drawText(tab, Qt::AlignCenter, QString::fromLatin1(names[k]));
  }
  const QRect plot = Plot();
  painter.setPen(QColor(210, 210, 210));
  for (int q = 1; q < 4; ++q) {
    painter.drawLine(plot.left() + plot.width() * q / 4, plot.top(), plot.left() + plot.width() * q / 4,
                     plot.bottom());
    painter.drawLine(plot.left(), plot.top() + plot.height() * q / 4, plot.right(),
                     plot.top() + plot.height() * q / 4);
  }
  painter.setPen(Qt::gray);
  painter.drawRect(plot.adjusted(0, 0, -1, -1));
  // With channel 1 chosen, the passes draw 0, 2, 3 and then 1.
  for (int pass = 0; pass < 4; ++pass) {
    // The chosen curve last, so it lies on top.
    const int k = pass == 3 ? m_channel : (pass >= m_channel ? pass + 1 : pass);
    QPen pen(kLutEditColours[k], k == m_channel ? 2 : 1);
    painter.setPen(pen);
    QPolygon curve;
    for (int i = 0; i < 256; ++i)
      curve << QPoint(plot.left() + i * (plot.width() - 1) / 255,
                      plot.bottom() - m_tables[size_t(k) * 256 + i] * (plot.height() - 1) / 255);
    painter.drawPolyline(curve);
  }
}

void LutCurveWidget::mousePressEvent(QMouseEvent* event) {
  // A press on the strip picks a channel and starts no stroke. The sum matches the tabs painted
  // above: at width 200, x 100 gives 96 * 4 / 192 = 2, the tab that starts there.
  if (event->pos().y() < Plot().top()) {
    SetChannel((event->pos().x() - 4) * 4 / std::max(1, width() - 8));
    return;
  }
  m_drawing = true;
  const QPoint at = ToTable(event->pos());
  DrawTo(at.x(), at.y(), true);
}

void LutCurveWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!m_drawing) return;
  const QPoint at = ToTable(event->pos());
  DrawTo(at.x(), at.y(), false);
}

void LutCurveWidget::mouseReleaseEvent(QMouseEvent*) {
  m_drawing = false;
  m_lastIndex = -1;
}

void LutCurveWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_3)
    SetChannel(event->key() - Qt::Key_0);
  else
    QWidget::keyPressEvent(event);
}

CLutEditor::CLutEditor() { LutEditIdentity(m_tables); }

// The QPointer turns null when the widget is deleted, so a dead window is never read. Don't keep
// the reference across CreateControlWindow, after which the tables live elsewhere.
std::array<BYTE, 1024>& CLutEditor::Tables() { return m_window ? m_window->Tables() : m_tables; }

STDMETHODIMP CLutEditor::put_Lut(ILut* lut) {
  std::array<BYTE, 1024> tables;
  LutEditIdentity(tables);
  m_mode = 1;
  if (lut) {
    VARIANT data;
    VariantInit(&data);
    const HRESULT hr = lut->GetData(&data);
    if (FAILED(hr)) return hr;
    void* bytes = nullptr;
    if (data.vt == (VT_ARRAY | VT_UI1) && data.parray &&
        SUCCEEDED(SafeArrayAccessData(data.parray, &bytes))) {
      std::memcpy(tables.data(), bytes, tables.size());
      SafeArrayUnaccessData(data.parray);
    }
    // Frees the array GetData handed over; it has to be unlocked first, because a locked SAFEARRAY
    // can't be destroyed.
    VariantClear(&data);
    m_mode = LutEditModeOf(lut);
  }
  Tables() = tables;
  if (m_window) m_window->update();
  return S_OK;
}

STDMETHODIMP CLutEditor::get_Lut(ILut** lut) {
  if (!lut) return E_POINTER;
  *lut = nullptr;
  ILut* made = nullptr;
  HRESULT hr = velmora::com::CreateObject<CLut>(nullptr, IID_ILut, (void**)&made);
  if (FAILED(hr)) return hr;
  hr = made->put_Mode(m_mode);
  SAFEARRAYBOUND bounds[2] = {{256, 0}, {4, 0}};
  SAFEARRAY* array = SUCCEEDED(hr) ? SafeArrayCreate(VT_UI1, 2, bounds) : nullptr;
  if (SUCCEEDED(hr) && !array) hr = E_OUTOFMEMORY;
  void* bytes = nullptr;
  if (SUCCEEDED(hr)) hr = SafeArrayAccessData(array, &bytes);
  if (SUCCEEDED(hr)) {
    std::memcpy(bytes, Tables().data(), 1024);
    SafeArrayUnaccessData(array);
    VARIANT data;
    VariantInit(&data);
    data.vt = VT_ARRAY | VT_UI1;
    data.parray = array;
    // The variant owns the array from here and VariantClear frees it; the null keeps the cleanup
    // below from freeing it twice. That cleanup serves the case where access to the array failed.
    array = nullptr;
    hr = made->put_Data(data);
    VariantClear(&data);
  }
  if (array) SafeArrayDestroy(array);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *lut = made;
  return S_OK;
}

STDMETHODIMP CLutEditor::CreateControlWindow(QWidget* site, QWidget** window) {
  if (!window) return E_POINTER;
  // Copied before m_window changes, because Tables() would then answer the new widget's own
  // identity tables. A second call carries over the edits of a window that still exists.
  const std::array<BYTE, 1024> tables = Tables();
  m_window = new LutCurveWidget(site);
  m_window->Tables() = tables;
  *window = m_window;
  return S_OK;
}

}  // namespace yvoImage
