/*
 * Runs a modal dialog that edits a mask raster and hands the result back on OK. The dialog works
 * on its own copy in m_mask, where null means no mask. Load and Make build a new mask from a
 * picture file or from a single grey pixel, while inverting, rotating and flipping change the copy
 * in place. After a change the preview is invalidated, and its paint callback stretches m_mask
 * into a centred rectangle. Handlers that go through Guarded report their errors there and then
 * refresh both preview and buttons.
 */
#include "editor/imagemaskdlg.h"

#include "afx/afxexception.h"
#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "controls/memdc.h"
#include "core/errorreport.h"
#include "core/utilities.h"
#include "pages/infosource/foldersettings.h"
#include "win32/resources.h"

using namespace yvoImage;

namespace {

constexpr DWORD kMaskChild = WS_CHILD | WS_VISIBLE;

const DialogTemplate kImageMaskTemplate{
    IDD_IMAGE_MASK,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    289,
    210,
    u"Set Mask",
    u"MS Shell Dlg",
    8,
    {
        {u"yvoOwnerCtl", nullptr, IDC_IMAGE_MASK_PREVIEW, kMaskChild | WS_BORDER, 7, 7, 210, 196},
        {u"BUTTON", u"&Load", IDC_IMAGE_MASK_LOAD, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 225, 7, 57, 14},
        {u"EDIT", nullptr, IDC_IMAGE_MASK_PERCENTAGE, kMaskChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
         225, 30, 40, 12},
        {u"STATIC", u"%", 0xFFFF, kMaskChild | SS_LEFT, 268, 32, 12, 8},
        {u"BUTTON", u"&Make", IDC_IMAGE_MASK_MAKE, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 225, 46, 57, 14},
        {u"BUTTON", u"&None", IDC_IMAGE_MASK_NONE, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 225, 69, 57, 14},
        {u"BUTTON", u"&Invert", IDC_IMAGE_MASK_INVERT, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 225, 86, 57,
         14},
        {u"BUTTON", u"&Rotate CW", IDC_IMAGE_MASK_ROTATE_CW, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 225,
         109, 57, 14},
        {u"BUTTON", u"Rotate &CCW", IDC_IMAGE_MASK_ROTATE_CCW, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 225,
         126, 57, 14},
        {u"BUTTON", u"Flip &X", IDC_IMAGE_MASK_FLIP_X, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 225, 143, 57,
         14},
        {u"BUTTON", u"Flip &Y", IDC_IMAGE_MASK_FLIP_Y, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 225, 160, 57,
         14},
        {u"BUTTON", u"OK", IDOK, kMaskChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 225, 189, 27, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kMaskChild | WS_TABSTOP | BS_PUSHBUTTON, 255, 189, 27, 14},
    }};

// Registered during static initialisation, because the dialog's constructor passes only the id
// IDD_IMAGE_MASK and no template.
const DialogTemplateRegistrar g_imageMaskTemplates({&kImageMaskTemplate});

const ResourceTableRegistrar g_imageMaskStrings({
    {IDS_IMAGE_MASK_ALL_FILES, u"All Files"},
    {IDS_IMAGE_MASK_BITMAP_FILES, u"Bitmap Files"},
});

// Null when the engine offers no raster; any other failure is the engine's error.
CComPtr<IRaster> MaskNewRaster() {
  CComPtr<IRaster> raster;
  const HRESULT hr = CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                      reinterpret_cast<void**>(&raster));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  return raster;
}

// The engine's two-step make-mask over a source raster, into a new raster; null when a step fails.
CComPtr<IRaster> MaskMakeMask(IRaster* source) {
  CComPtr<IRaster> mask = MaskNewRaster();
  if (!mask || FAILED(mask->SetMaskSource(source)) || FAILED(mask->BuildMask())) return nullptr;
  return mask;
}

CString MaskLoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// The folder of a path with its trailing separator.
CString MaskFolderWithSeparator(const CString& path) {
  // Searches from the end and keeps the separator: "C:\masks\a.bmp" gives "C:\masks\", "C:a.bmp"
  // gives "C:", and a bare "a.bmp" gives an empty string.
  for (int i = path.GetLength() - 1; i >= 0; --i)
    if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') return path.Left(i + 1);
  return CString();
}

}  // namespace

// The out parameter is written only on IDOK and otherwise keeps its value. After OK it may be
// null, which means the user ended with no mask, so callers must look at the result code to tell
// that from a cancel.
INT_PTR RunImageMaskDlg(IRaster* current, CWnd* parent, CComPtr<IRaster>& mask) {
  CImageMaskDlg dialog(current, parent);
  const INT_PTR result = dialog.DoModal();
  if (result == IDOK) mask = dialog.m_mask;
  return result;
}

BEGIN_MESSAGE_MAP(CImageMaskDlg, CDialog)
ON_BN_CLICKED(IDC_IMAGE_MASK_LOAD, OnLoad)
ON_BN_CLICKED(IDC_IMAGE_MASK_MAKE, OnMake)
ON_BN_CLICKED(IDC_IMAGE_MASK_NONE, OnNone)
ON_BN_CLICKED(IDC_IMAGE_MASK_INVERT, OnInvert)
ON_BN_CLICKED(IDC_IMAGE_MASK_ROTATE_CW, OnRotateCW)
ON_BN_CLICKED(IDC_IMAGE_MASK_ROTATE_CCW, OnRotateCCW)
ON_BN_CLICKED(IDC_IMAGE_MASK_FLIP_X, OnFlipX)
ON_BN_CLICKED(IDC_IMAGE_MASK_FLIP_Y, OnFlipY)
END_MESSAGE_MAP()

CImageMaskDlg::CImageMaskDlg(IRaster* mask, CWnd* parent) : CDialog(IDD_IMAGE_MASK, parent) {
  // The template names the window class yvoOwnerCtl for the preview, so that class has to exist
  // before DoModal creates the controls.
  RegisterOwnerCtlClass();
  if (mask) {
    // A copy is needed because invert, rotate and flip work in place: the caller's raster stays as
    // it was if the dialog is cancelled.
    CComPtr<IRaster> copy = MaskNewRaster();
    if (copy) {
      const HRESULT hr = copy->CopyFrom(mask);
      if (FAILED(hr)) _com_issue_errorex(hr, copy, uuidof<IRaster>());
      m_mask = copy;
    }
  }
}

// Destroys the window while m_preview and m_mask still exist, since members are torn down only
// after this body.
CImageMaskDlg::~CImageMaskDlg() { DestroyWindow(); }

void CImageMaskDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // The exchange runs again on every UpdateData, but the control may be subclassed only once,
  // hence the handle test.
  if (!m_preview.m_hWnd) m_preview.SubclassDlgItem(IDC_IMAGE_MASK_PREVIEW, this);
  DDX_Text(dx, IDC_IMAGE_MASK_PERCENTAGE, m_percentage);
  // Must directly follow its DDX_Text, as the validation applies to the control exchanged last. A
  // value outside 0 to 100 makes UpdateData return FALSE, which stops OnMake.
  DDV_MinMaxInt(dx, m_percentage, 0, 100);
}

BOOL CImageMaskDlg::OnInitDialog() {
  // The base call comes first because its data exchange attaches the preview.
  CDialog::OnInitDialog();
  UpdateButtons();
  return TRUE;
}

// Closes without the base class's UpdateData, so an invalid percentage does not hold up OK; the
// field matters only to Make.
void CImageMaskDlg::OnOK() { EndDialog(IDOK); }

void CImageMaskDlg::UpdateButtons() {
  for (int id : {IDC_IMAGE_MASK_NONE, IDC_IMAGE_MASK_ROTATE_CW, IDC_IMAGE_MASK_ROTATE_CCW,
                 IDC_IMAGE_MASK_FLIP_X, IDC_IMAGE_MASK_FLIP_Y})
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(m_mask != nullptr);
}

// Where the mask appears in the preview, in client pixels; empty when there is no mask, no preview
// window or no readable size.
CRect CImageMaskDlg::GetMaskRect() const {
  LONG width = 0, height = 0;
  if (!m_mask || !m_preview.m_hWnd || FAILED(m_mask->get_Width(&width)) ||
      FAILED(m_mask->get_Height(&height)))
    return CRect(0, 0, 0, 0);
  CRect client;
  m_preview.GetClientRect(&client);
  // Leaves a margin of a twentieth on each side: a 200 pixel wide client loses 10 left and 10
  // right, leaving 180.
  client.DeflateRect(client.Width() / 20, client.Height() / 20);
  const FitRect fit =
      FitCentered(FitRect{client.left, client.top, client.Width(), client.Height()}, width, height);
  return CRect(fit.left, fit.top, fit.left + fit.width, fit.top + fit.height);
}

void CImageMaskDlg::OnCtlPaint(COwnerCtl*, CDC* dc, const RECT* client, const RECT*) {
  // Everything is drawn into memory and copied across once at the end, which avoids flicker;
  // without a mask the plain grey background is still copied.
  CMemDC memory(dc, client);
  memory.FillSolidRect(client, RGB(192, 192, 192));
  if (m_mask) {
    const CRect target = GetMaskRect();
    LONG width = 0, height = 0;
    HDC source = nullptr;
    if (!target.IsRectEmpty() && SUCCEEDED(m_mask->get_Width(&width)) &&
        SUCCEEDED(m_mask->get_Height(&height)) && SUCCEEDED(m_mask->GetDC(&source)) && source) {
      StretchBlt(memory.GetSafeHdc(), target.left, target.top, target.Width(), target.Height(), source, 0, 0,
                 width, height, SRCCOPY);
      // Each device context obtained from the raster is given back before painting ends.
      m_mask->ReleaseDC(source);
    }
  }
  memory.CopyToTarget();
}

template <class Work>
void CImageMaskDlg::Guarded(Work work) {
  // MFC exceptions arrive as pointers and must be deleted after reporting; the others are caught
  // by reference. None leaves the message handler.
  try {
    work();
  } catch (CException* e) {
    e->ReportError(MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
    e->Delete();
  } catch (const _com_error& e) {
    ReportComError(e);
  } catch (const std::exception& e) {
    ReportException(e);
  } catch (...) {
    ReportUnknownException();
  }
  // Reached after success, after an early return inside the work and after a reported error, so
  // the buttons match m_mask in each case.
  Changed(true);
}

void CImageMaskDlg::Changed(bool buttons) {
  m_preview.Invalidate();
  if (buttons) UpdateButtons();
}

void CImageMaskDlg::OnLoad() {
  Guarded([this] {
    const CString filter = MaskLoadText(IDS_IMAGE_MASK_BITMAP_FILES) +
                           u" (*.bmp;*.png;*.jpg;*.tif)|*.bmp;*.png;*.jpg;*.tif|" +
                           MaskLoadText(IDS_IMAGE_MASK_ALL_FILES) + u" (*.*)|*.*||";
    const auto chosen = AfxFileDialog(
        GetSafeHwnd(), false, u"", GetFolderSettings().imageMasks.GetStdString(), u"", filter.GetStdString(),
        OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_ENABLESIZING);
    if (!chosen) return;
    const CString path(chosen->c_str());
    // Stored before the file is loaded, so the folder is remembered even if the picture turns out
    // to be unreadable.
    GetFolderSettings().imageMasks = MaskFolderWithSeparator(path);
    // Built aside: a file that does not load keeps the mask the dialog had.
    CComPtr<IRaster> picture = MaskNewRaster();
    if (!picture) return;
    if (FAILED(picture->LoadFile(_bstr_t(path.GetString())))) return;
    if (CComPtr<IRaster> made = MaskMakeMask(picture)) m_mask = made;
  });
}

void CImageMaskDlg::OnMake() {
  Guarded([this] {
    if (!UpdateData(TRUE)) return;
    CComPtr<IRaster> fill = MaskNewRaster();
    if (!fill || FAILED(fill->Create(1, 1, 24, 0))) return;
    // Higher percentages give darker grey, in integer arithmetic: 0 gives 255, 50 gives 255 - 127
    // = 128, and 100 gives 0.
    const int grey = 255 - m_percentage * 255 / 100;
    HDC dc = nullptr;
    if (FAILED(fill->GetDC(&dc)) || !dc) return;
    const RECT pixel{0, 0, 1, 1};
    HBRUSH brush = CreateSolidBrush(RGB(grey, grey, grey));
    FillRect(dc, &pixel, brush);
    DeleteObject(brush);
    // The context is returned before the raster is used as the mask source.
    fill->ReleaseDC(dc);
    if (CComPtr<IRaster> made = MaskMakeMask(fill)) m_mask = made;
  });
}

void CImageMaskDlg::OnNone() {
  // Release also sets the pointer to null, which the button update that follows relies on.
  m_mask.Release();
  Changed(true);
}

void CImageMaskDlg::OnInvert() {
  Guarded([this] {
    if (!m_mask) return;
    CComQIPtr<ILutApply> lut(m_mask);
    if (!lut) _com_issue_error(E_NOINTERFACE);
    // The master table turns the levels over; the three channel tables keep them.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4 * 256);
    if (!array) _com_issue_error(E_OUTOFMEMORY);
    BYTE* tables = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&tables));
    for (int i = 0; i < 256; ++i) {
      tables[i] = BYTE(255 - i);
      tables[256 + i] = tables[512 + i] = tables[768 + i] = BYTE(i);
    }
    SafeArrayUnaccessData(array);
    _variant_t value;
    value.vt = VT_ARRAY | VT_UI1;
    // From here the variant owns the array and frees it on leaving the scope, also when the
    // failure below throws.
    value.parray = array;
    const HRESULT hr = lut->ApplyLut(value);
    if (FAILED(hr)) _com_issue_errorex(hr, lut, uuidof<ILutApply>());
  });
}

void CImageMaskDlg::OnRotateCW() {
  if (!m_mask) return;
  // The argument is a fraction of a full turn counted counter-clockwise, so three quarters that
  // way equal one quarter clockwise.
  const HRESULT hr = m_mask->RotateTurns(0.75f);
  if (FAILED(hr)) _com_issue_errorex(hr, m_mask, uuidof<IRaster>());
  // Turning never adds or removes the mask, so the buttons need no update.
  Changed(false);
}

void CImageMaskDlg::OnRotateCCW() {
  if (!m_mask) return;
  const HRESULT hr = m_mask->RotateTurns(0.25f);
  if (FAILED(hr)) _com_issue_errorex(hr, m_mask, uuidof<IRaster>());
  Changed(false);
}

void CImageMaskDlg::OnFlipX() {
  if (!m_mask) return;
  CComQIPtr<IImageTools> tools(m_mask);
  if (!tools) _com_issue_error(E_NOINTERFACE);
  const HRESULT hr = tools->Flip(VARIANT_FALSE, VARIANT_TRUE);
  if (FAILED(hr)) _com_issue_errorex(hr, tools, uuidof<IImageTools>());
  Changed(false);
}

void CImageMaskDlg::OnFlipY() {
  if (!m_mask) return;
  CComQIPtr<IImageTools> tools(m_mask);
  if (!tools) _com_issue_error(E_NOINTERFACE);
  const HRESULT hr = tools->Flip(VARIANT_TRUE, VARIANT_FALSE);
  if (FAILED(hr)) _com_issue_errorex(hr, tools, uuidof<IImageTools>());
  Changed(false);
}
