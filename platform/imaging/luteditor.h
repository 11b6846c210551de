// The engine's LUT editing control: shows the four curves of a LUT (tone, red, green, blue) and
// lets the mouse draw the chosen one. It edits a copy: the LUT handed in stays as it was, and
// get_Lut answers a new LUT with the handed-in mode and the edited tables.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "afx/olecontrolsite.h"
#include "com/atlbase.h"
#include "imaging/yvoimage.h"

namespace yvoImage {

// The curve view; the tables are the LUT's 4 × 256 bytes, tone table first.
class LutCurveWidget : public QWidget {
 public:
  explicit LutCurveWidget(QWidget* parent);
  std::array<BYTE, 1024>& Tables() { return m_tables; }
  // 0 tone, 1 red, 2 green, 3 blue.
  void SetChannel(int channel);
  int Channel() const { return m_channel; }
  // Sets the chosen curve from the last point to (index, value), filling the indices between.
  void DrawTo(int index, int value, bool start);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRect Plot() const;
  QPoint ToTable(const QPoint& at) const;

  std::array<BYTE, 1024> m_tables{};
  int m_channel = 0;
  int m_lastIndex = -1;
  int m_lastValue = 0;
  bool m_drawing = false;
};

class CLutEditor : public velmora::com::CComObjectRootEx, public ILutEditor, public IAfxControlWindow {
 public:
  BEGIN_COM_MAP(CLutEditor)
  COM_INTERFACE_ENTRY2(IUnknown, ILutEditor)
  COM_INTERFACE_ENTRY(ILutEditor)
  COM_INTERFACE_ENTRY(IAfxControlWindow)
  END_COM_MAP()

  CLutEditor();

#define YVO_LUTEDIT_RESERVED(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
  YVO_LUTEDIT_RESERVED(3)
  YVO_LUTEDIT_RESERVED(4)
  YVO_LUTEDIT_RESERVED(5)
  YVO_LUTEDIT_RESERVED(6)
  YVO_LUTEDIT_RESERVED(7)
  YVO_LUTEDIT_RESERVED(8)
  YVO_LUTEDIT_RESERVED(9)
  YVO_LUTEDIT_RESERVED(10)
  YVO_LUTEDIT_RESERVED(11)
  YVO_LUTEDIT_RESERVED(12)
  YVO_LUTEDIT_RESERVED(13)
  YVO_LUTEDIT_RESERVED(14)
  YVO_LUTEDIT_RESERVED(15)
  YVO_LUTEDIT_RESERVED(16)
  YVO_LUTEDIT_RESERVED(17)
  YVO_LUTEDIT_RESERVED(18)
  YVO_LUTEDIT_RESERVED(19)
  YVO_LUTEDIT_RESERVED(20)
#undef YVO_LUTEDIT_RESERVED
  STDMETHODIMP get_Lut(ILut** lut) override;
  STDMETHODIMP put_Lut(ILut* lut) override;

  STDMETHODIMP CreateControlWindow(QWidget* site, QWidget** window) override;

  // The tables being edited (the window's when there is one).
  std::array<BYTE, 1024>& Tables();

 private:
  QPointer<LutCurveWidget> m_window;
  std::array<BYTE, 1024> m_tables{};
  LONG m_mode = 1;
};

}  // namespace yvoImage
