// "Set Mask": makes, loads or adjusts the grey mask of an image on a copy; after OK the caller
// takes the dialog's mask (none meaning no mask).
#pragma once

#include "afx/dialog.h"
#include "com/comptr.h"
#include "controls/ownerctl.h"
#include "imaging/yvoimage.h"

#define IDD_IMAGE_MASK 642
#define IDC_IMAGE_MASK_PREVIEW 3242
#define IDC_IMAGE_MASK_LOAD 3243
#define IDC_IMAGE_MASK_ROTATE_CW 3244
#define IDC_IMAGE_MASK_ROTATE_CCW 3245
#define IDC_IMAGE_MASK_FLIP_X 3246
#define IDC_IMAGE_MASK_FLIP_Y 3247
#define IDC_IMAGE_MASK_NONE 3248
#define IDC_IMAGE_MASK_PERCENTAGE 3453
#define IDC_IMAGE_MASK_MAKE 3454
#define IDC_IMAGE_MASK_INVERT 3455
#define IDS_IMAGE_MASK_ALL_FILES 576
#define IDS_IMAGE_MASK_BITMAP_FILES 580

class CImageMaskDlg : public CDialog, public COwnerCtlOwner {
 public:
  CImageMaskDlg(yvoImage::IRaster* mask, CWnd* parent = nullptr);
  ~CImageMaskDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCtlPaint(COwnerCtl* ctl, CDC* dc, const RECT* client, const RECT* update) override;

  void UpdateButtons();
  // Where the mask is drawn in the preview's client area; empty without a mask.
  CRect GetMaskRect() const;
  COwnerCtl& GetPreview() { return m_preview; }

  int m_percentage = 50;
  CComPtr<yvoImage::IRaster> m_mask;

 protected:
  void OnLoad();
  void OnMake();
  void OnNone();
  void OnInvert();
  void OnRotateCW();
  void OnRotateCCW();
  void OnFlipX();
  void OnFlipY();
  DECLARE_MESSAGE_MAP()

 private:
  template <class Work>
  void Guarded(Work work);
  void Changed(bool buttons);

  COwnerCtl m_preview{this};
};

// Runs the dialog for the bitmap mask dialog's "From file": the shell installs it at start-up.
INT_PTR RunImageMaskDlg(yvoImage::IRaster* current, CWnd* parent, CComPtr<yvoImage::IRaster>& mask);
