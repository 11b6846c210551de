// Edits a barcode object of a design, linear or two-dimensional: its symbology, the text it
// encodes, its density, its bar colour and, for linear codes, its alignment.
#pragma once

#include "afx/afxwin.h"
#include "com/comptr.h"
#include "controls/colourpicker.h"
#include "controls/menulist.h"
#include "imaging/designitems.h"

#define IDD_DESIGN_EDIT_BARCODE 548
#define IDC_BARCODE_TYPE 3041
#define IDC_BARCODE_TEXT 3042
#define IDC_BARCODE_DENSITY 3043
#define IDC_BARCODE_COLOR 3277
#define IDC_BARCODE_LEFT 3415
#define IDC_BARCODE_CENTER 3416
#define IDC_BARCODE_RIGHT 3417

class CDesignEditBarcodeDlg : public CDialog {
 public:
  explicit CDesignEditBarcodeDlg(CWnd* parent = nullptr);
  // A linear or a two-dimensional barcode, told apart by its interfaces.
  CDesignEditBarcodeDlg(IUnknown* barcode, CWnd* parent);
  ~CDesignEditBarcodeDlg() override;

  // Raises the engine's error when the object fails to answer for its alignment; an object
  // without alignment leaves the alignment buttons off. Null releases both.
  void SetLinearObject(IUnknown* barcode);
  void Set2DObject(IUnknown* barcode);

  CString m_text;
  int m_charsPerInch = 0;
  int m_symbology = -1;
  COLORREF m_colour = 0;
  int m_alignment = -1;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void ReadLinear();
  void Read2D();
  void WriteLinear();
  void Write2D();

  CMenuList m_symbologyList;
  CColourPicker m_picker;
  CComPtr<yvoImage::IBarcode> m_linear;
  CComPtr<yvoImage::IBarcodeAlignment> m_alignmentObject;
  CComPtr<yvoImage::IBarcode2D> m_2d;
};
