// "Set Bitmap Mask": the user clicks the colour of a bitmap element that becomes transparent,
// takes a mask from a file through the image mask dialog, or resets the mask. Every choice is
// tried on a preview copy; the bitmap itself changes only on OK.
#pragma once

#include <functional>
#include <vector>

#include "afx/dialog.h"
#include "com/comptr.h"
#include "controls/ownerctl.h"
#include "imaging/yvoimage.h"

#define IDD_BITMAP_MASK 615
#define IDC_BITMAP_MASK_VIEW 3135
#define IDC_BITMAP_MASK_RESET 3136
#define IDC_BITMAP_MASK_FILE 3249

// The design editor's image mask dialog, run modally over the current mask. On IDOK `mask`
// holds the chosen mask, or null for none. Without a runner installed the dialog is cancelled.
using ImageMaskDialogRunner =
    std::function<INT_PTR(yvoImage::IRaster* current, CWnd* parent, CComPtr<yvoImage::IRaster>& mask)>;
void SetImageMaskDialogRunner(ImageMaskDialogRunner runner);
INT_PTR RunImageMaskDialog(yvoImage::IRaster* current, CWnd* parent, CComPtr<yvoImage::IRaster>& mask);

// The colour (0x00BBGGRR) of the 24-bit pixel at x, y (top-down) of a packed device-independent
// bitmap; false for a point or a layout that the block does not hold.
bool PackedDibPixel(const std::vector<BYTE>& dib, int x, int y, COLORREF* colour);

class CBitmapMaskDlg : public CDialog, public COwnerCtlOwner {
 public:
  enum Mode { kNothing = 0, kColour = 1, kFile = 2, kReset = 3 };

  CBitmapMaskDlg(yvoImage::IRaster* source, CWnd* parent);
  ~CBitmapMaskDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnReset();
  void OnFromFile();

  void OnCtlPaint(COwnerCtl* ctl, CDC* dc, const RECT* client, const RECT* update) override;
  void OnCtlLButtonDown(COwnerCtl* ctl, UINT flags, int x, int y) override;
  void OnCtlMouseMove(COwnerCtl*, UINT, int, int) override {}

  int GetMode() const { return m_mode; }
  COLORREF GetPickedColour() const { return m_picked; }
  CRect GetPreviewRect() const { return m_previewRect; }
  yvoImage::IRaster* GetPreview() const { return m_preview; }
  yvoImage::IRaster* GetFileMask() const { return m_fileMask; }
  const std::vector<BYTE>& GetPreviewBits() const { return m_previewBits; }
  COwnerCtl& GetView() { return m_view; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  bool MakePreview();
  void Changed(int mode);

  COwnerCtl m_view{this};
  CComPtr<yvoImage::IRaster> m_source;
  CComPtr<yvoImage::IRaster> m_preview;
  CComPtr<yvoImage::IRaster> m_fileMask;
  std::vector<BYTE> m_previewBits;
  CRect m_previewRect{0, 0, 0, 0};
  int m_mode = kNothing;
  COLORREF m_picked = 0;
};
