// The modeless dialog shown while a print job runs: destination, output file, page title, a
// small preview of the page and the progress, with Abort to stop the job.
#pragma once

#include "afx/dialog.h"
#include "afx/gdi.h"
#include "afx/progressctrl.h"
#include "controls/ownerctl.h"
#include "imaging/yvoframe.h"
#include "output/printprogress.h"

class CPage;

class CPrintingDlg : public CDialog, public CPrintProgress {
 public:
  // Keeps the last preview drawn into it and paints it.
  class CImageCtl : public COwnerCtl {
   public:
    void OnCtlPaint(CDC* dc, const RECT* client, const RECT* update) override;
    // Takes the bitmap over; the previous one goes.
    void SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const { return m_bitmap.GetSafeHandle(); }

   private:
    CBitmap m_bitmap;
  };

  explicit CPrintingDlg(CWnd* parent = nullptr);

  using CDialog::Create;
  BOOL Create(CWnd* parent);
  void SetPageText(const CString& text) override;
  // Shows only the file name of the path.
  void SetFileText(const CString& path) override;
  void SetProgress(int percent) override;
  // A failing preview leaves the previous one. While previews come from the output it only
  // keeps the size record for the drawn page.
  void DrawPreview(CPage& page, const yvoImage::TYvoSize& shown);
  void SetDrawnPreviews(bool on) override { m_drawnPreviews = on; }
  void ShowDrawnPage(CPage& page, const QImage& drawn, const QRect& area, bool mirrored) override;

  CProgressCtrl m_progress;
  CString m_destination;
  CString m_pageText;
  CString m_fileText;
  CImageCtl m_preview;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

 protected:
  DECLARE_MESSAGE_MAP()
  // The page's own preview, or with a drawing, the preview made from it.
  void Preview(CPage& page, const yvoImage::TYvoSize& shown, const QImage* drawn, const QRect& area,
               bool mirrored);
  bool m_drawnPreviews = false;
  yvoImage::TYvoSize m_shown{2, 1.0, 1.0, 0.0};

  // Sets the print abort flag (IsPrintAborted), which the dialog clears when it opens.
  void OnAbort();
};
