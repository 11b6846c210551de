// A rebar: a strip at the top of a frame that holds other bars as bands side by side. A band
// shows a gripper before its bar unless it is added without one; the last band takes the rest
// of the width.
#pragma once

#include <utility>
#include <vector>

#include "afx/frame.h"

#define AFX_IDW_REBAR 0xE804
#define RBS_BANDBORDERS 0x0400u
#define RBBS_BREAK 0x0001u
#define RBBS_FIXEDSIZE 0x0002u
#define RBBS_CHILDEDGE 0x0004u
#define RBBS_HIDDEN 0x0008u
#define RBBS_FIXEDBMP 0x0020u
#define RBBS_GRIPPERALWAYS 0x0080u
#define RBBS_NOGRIPPER 0x0100u

class CReBar : public CWnd {
 public:
  static constexpr int kGripperWidth = 8;
  static constexpr int kBandBorder = 2;

  BOOL Create(CWnd* parent, DWORD rebarStyle = RBS_BANDBORDERS,
              DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_REBAR);
  // The bar becomes the child of a new band; a frame parent keeps only its shown state.
  BOOL AddBar(CWnd* bar, LPCWSTR text = nullptr, CBitmap* background = nullptr,
              DWORD bandStyle = RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP);

  int GetBandCount() const { return (int)m_bands.size(); }
  bool HasGripper(int band) const;
  CWnd* GetBandChild(int band) const;
  // The band's place in the rebar's client area, gripper included.
  CRect GetBandRect(int band) const;
  // Places the bands along the current width; a band that does not fit after another starts a
  // new row.
  void LayoutBands();
  // The height of the rows of shown bands.
  int GetBarHeight() const;

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  void OnSize(UINT type, int cx, int cy) override;
  DECLARE_MESSAGE_MAP()

 private:
  struct Band {
    CWnd* child;
    CString text;
    DWORD style;
    CRect rect;
    // The bar's own width when it joined: the last band stretches its bar, which must not
    // become the band's width once another band follows.
    int width;
  };
  // The tallest shown band's bar.
  int GetBandHeight() const;
  // The shown bands with the row each goes in.
  std::vector<std::pair<Band*, int>> PlaceRows() const;

  std::vector<Band> m_bands;
  DWORD m_rebarStyle = 0;
};
