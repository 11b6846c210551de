// The text dialog of the designer: edits a text object (or a copy of a curved text object) in a
// text control, with the font, size, effects, colour, opacity, alignment, fit, word wrap and
// kerning controls in a tool bar across its top. Every change is made on the object at once; OK
// writes the spacing factor back and, for a curved text, the copy into the curved text.
#pragma once

#include "afx/dialog.h"
#include "afx/toolbar.h"
#include "afx/updown.h"
#include "com/comptr.h"
#include "controls/colourpicker.h"
#include "controls/textimagectrl.h"
#include "imaging/curvedtext.h"
#include "imaging/textcontent.h"
#include "imaging/textitem.h"

#define IDD_DESIGN_EDIT_TEXT 130
#define IDR_DESIGN_EDIT_TEXT_BAR 546
#define IDC_EDIT_TEXT_CONTROL 3182
#define IDC_EDIT_TEXT_FONTS 3183
#define IDC_EDIT_TEXT_COLOUR 3184
#define IDC_EDIT_TEXT_SIZE 3215
#define IDC_EDIT_TEXT_SIZE_ARROWS 3216
#define IDC_EDIT_TEXT_KERNING 3217
#define IDC_EDIT_TEXT_KERNING_LABEL 3218
#define IDC_EDIT_TEXT_KERNING_ARROWS 3219
#define IDC_EDIT_TEXT_OPACITY 3424
#define IDC_EDIT_TEXT_OPACITY_ARROWS 3425
#define ID_EDIT_TEXT_ALIGN_LEFT 33301
#define ID_EDIT_TEXT_ALIGN_RIGHT 33302
#define ID_EDIT_TEXT_ALIGN_CENTER 33303
#define ID_EDIT_TEXT_BOLD 33304
#define ID_EDIT_TEXT_ITALIC 33305
#define ID_EDIT_TEXT_UNDERLINE 33306
#define ID_EDIT_TEXT_FONT_PLACE 33307
#define ID_EDIT_TEXT_COLOUR_PLACE 33310
#define ID_EDIT_TEXT_FIT 33312
#define ID_EDIT_TEXT_SIZE_PLACE 33314
#define ID_EDIT_TEXT_WRAP 33315
#define ID_EDIT_TEXT_TOP 33316
#define ID_EDIT_TEXT_BOTTOM 33317
#define ID_EDIT_TEXT_MIDDLE 33318
#define ID_EDIT_TEXT_KERNING_PLACE 33319
#define ID_EDIT_TEXT_KERNING_LABEL_PLACE 33320
#define ID_EDIT_TEXT_OPACITY_PLACE 33321

// Flags of the set-up operations.
#define EDIT_TEXT_NO_FIT 0x1u
#define EDIT_TEXT_NO_WRAP 0x2u
#define EDIT_TEXT_NO_VERTICAL 0x4u

class CDesignEditTextDlg : public CDialog {
 public:
  // The dialog's tool bar: the font list's notifications go to the dialog.
  class CToolbar : public CToolBar {
   protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  };

  explicit CDesignEditTextDlg(CWnd* parent);
  ~CDesignEditTextDlg() override;

  // Edits the text object in place. Raises the engine's failures as _com_error.
  void SetTextObject(IUnknown* text, DWORD flags);
  // Edits a copy of the curved text object, written back on OK. Raises as SetTextObject does.
  void SetCurvedTextObject(IUnknown* curved, DWORD flags);

  // The size (pixels, inside the window system's frame) the last resized text dialog had; 0 until
  // one was resized.
  static CSize& RememberedSize();

  CToolbar& GetToolBar() { return m_toolbar; }
  CYvoTextImageCtrl& GetTextControl() { return m_textCtrl; }
  CSpinButtonCtrl& GetSizeArrows() { return m_sizeArrows; }
  CSpinButtonCtrl& GetKerningArrows() { return m_kerningArrows; }
  CSpinButtonCtrl& GetOpacityArrows() { return m_opacityArrows; }
  CColourPicker& GetColourPicker() { return m_colour; }
  DWORD GetFlags() const { return m_flags; }
  bool IsKerningShown() const { return m_kerningShown; }
  // The text object the control shows: the given one, or the curved text's copy.
  yvoImage::ITextItem* GetTextObject() const { return m_textObject; }

  void CopyFromCurvedText();
  void CopyToCurvedText();
  // Steps the selection's sizes by delta tenths.
  void StepSize(int delta);
  void UpdateFromSelection(int start, int end);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void LayoutControls();
  CRect Placement() const;
  void PlaceInToolBar(CWnd& control, UINT button, int extraHeight = 0);
  void FillFontList();
  void OnSize();
  void PaintGrip();
  void ApplyCharFormat(const yvoImage::TextRunFormat& format);
  void OnSizeChanged();
  void OnOpacityChanged();
  void StepOpacity(int delta);
  void StepKerning(int delta);
  void OnCommandButton(UINT id);
  void OnFontChosen();
  void OnColourChosen(COLORREF colour);
  void Selection(LONG& lo, LONG& hi);
  CString SizeText(double size);
  double SizeFromText(const CString& text, bool& valid);
  bool UnitsInUse();
  yvoImage::TextRunFormat ReadFormat(LONG start, LONG end, uint32_t mask);
  yvoImage::ITextItem* Text();
  CComPtr<yvoImage::ITextContent> Runs();
  template <class Handler>
  void Guard(Handler handler);

  CComPtr<yvoImage::ITextItem> m_textObject;
  CComPtr<yvoImage::ICurvedText> m_curved;
  DWORD m_flags = 0;
  bool m_kerningShown = false;
  double m_savedSpacing = 0;

  CToolbar m_toolbar;
  CYvoTextImageCtrl m_textCtrl;
  CComboBox m_fonts;
  CColourPicker m_colour;
  CEdit m_size;
  CEdit m_kerning;
  CStatic m_kerningLabel;
  CEdit m_opacity;
  CSpinButtonCtrl m_sizeArrows;
  CSpinButtonCtrl m_kerningArrows;
  CSpinButtonCtrl m_opacityArrows;

  CSize m_reference{0, 0};
  CRect m_textRect;
  CRect m_okRect;
  CRect m_cancelRect;
  int m_toolbarHeight = 0;
};
