/*
 * Shows a modal dialog with two picture buttons and reports the one pressed through m_kind. The
 * dialog template and two bitmaps drawn in code are registered by static objects at program start,
 * so the constructor can load them by id like ordinary resources. OnInitDialog hands the loaded
 * pictures to the buttons, a click records the kind and ends the dialog with IDOK, and the
 * destructor frees the pictures once the window is gone.
 */
#include "editor/designnewdlg.h"

#include <vector>

#include "afx/buttonimage.h"
#include "afx/loadimage.h"
#include "designs/design.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kNewChild = WS_CHILD | WS_VISIBLE;

const DialogTemplate kNewDesign{
    IDD_DESIGN_NEW,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    260,
    110,
    u"New Template Design",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Subject", IDC_DESIGN_NEW_SUBJECT, kNewChild | WS_TABSTOP | BS_PUSHBUTTON, 7, 7, 50, 40},
        {u"STATIC",
         u"Subject Strip - a template to define the strip that is optionally printed for each subject along "
         u"with their package",
         0xFFFF, kNewChild | SS_LEFT, 64, 9, 189, 36},
        {u"BUTTON", u"Folder", IDC_DESIGN_NEW_FOLDER, kNewChild | WS_TABSTOP | BS_PUSHBUTTON, 7, 52, 50, 40},
        {u"STATIC",
         u"Folder Header - a template to define the header that is optionally printed at the change of a "
         u"folder",
         0xFFFF, kNewChild | SS_LEFT, 64, 54, 189, 36},
        {u"BUTTON", u"Cancel", IDCANCEL, kNewChild | WS_TABSTOP | BS_PUSHBUTTON, 203, 93, 50, 14},
    }};

const DialogTemplateRegistrar g_newTemplates({&kNewDesign});

// 32 x 32, 24 bits, bottom-up; the background is the grey 192 that loading maps to the face colour.
std::vector<BYTE> DrawButtonBitmap(bool folder) {
  // At 24 bits a row takes 32 * 3 = 96 bytes, already a multiple of four, so it needs none of the
  // padding that DIB rows otherwise require. A width of 30 would give 90 bytes and need two more.
  const int size = 32;
  const int stride = size * 3;
  // Header and pixels share one block of 40 + 96 * 32 = 3112 bytes. The fill with 192 covers the
  // header too, which is why its 40 bytes are cleared before the fields are set.
  std::vector<BYTE> bytes(40 + (size_t)stride * size, 192);
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (BYTE)(v >> (8 * i));
  };
  for (int i = 0; i < 40; ++i) bytes[i] = 0;
  put32(0, 40);
  put32(4, size);
  put32(8, size);
  bytes[12] = 1;
  bytes[14] = 24;
  auto pixel = [&](int x, int y, BYTE r, BYTE g, BYTE b) {
    // Callers count y from the top, so the row is flipped: y = 0 starts at 40 + 31 * 96 = 3016 and
    // y = 31 at 40. Both x and y must stay within 0 to 31.
    BYTE* p = bytes.data() + 40 + (size_t)(size - 1 - y) * stride + x * 3;
    p[0] = b;
    p[1] = g;
    p[2] = r;
  };
  if (folder) {
    // A folder: tab above a body, with a dark outline.
    for (int y = 6; y < 27; ++y)
      for (int x = 3; x < 29; ++x) {
        const bool tab = y < 10 && x < 14;
        const bool body = y >= 10;
        if (!tab && !body) continue;
        const bool edge = x == 3 || x == 28 || y == 26 || (tab && y == 6) || (body && y == 10 && x >= 14);
        if (edge)
          pixel(x, y, 96, 64, 0);
        else
          pixel(x, y, 240, 200, 80);
      }
  } else {
    // A strip: a white band with three heads and shoulders along it.
    for (int y = 9; y < 23; ++y)
      for (int x = 1; x < 31; ++x)
        pixel(x, y, y == 9 || y == 22 ? 0 : 255, y == 9 || y == 22 ? 0 : 255, y == 9 || y == 22 ? 0 : 255);
    for (int c : {6, 16, 26})
      for (int y = 11; y < 22; ++y)
        for (int x = c - 4; x <= c + 4; ++x) {
          // The head is a disc around row 14. The shoulders reach 2 pixels to each side at y = 18
          // (4 <= 4 + 4), 3 at y = 19 and 4 from y = 20, where the loop bounds cut them off.
          const int dx = x - c, dy = y - 14;
          const bool head = dx * dx + dy * dy <= 6;
          const bool shoulders = y >= 18 && dx * dx <= (y - 16) * (y - 16) + 4;
          if (head || shoulders) pixel(x, y, 32, 64, 128);
        }
  }
  return bytes;
}

const std::vector<BYTE>& SubjectBitmap() {
  // A local static is built on first use, so the bytes exist before g_newBitmaps takes their
  // address, and they are destroyed after it.
  static const std::vector<BYTE> bytes = DrawButtonBitmap(false);
  return bytes;
}

const std::vector<BYTE>& FolderBitmap() {
  static const std::vector<BYTE> bytes = DrawButtonBitmap(true);
  return bytes;
}

const ResourceTableRegistrar g_newBitmaps(
    {}, {{RT_BITMAP, MAKEINTRESOURCE(IDB_DESIGN_NEW_SUBJECT), SubjectBitmap().data(), SubjectBitmap().size()},
         {RT_BITMAP, MAKEINTRESOURCE(IDB_DESIGN_NEW_FOLDER), FolderBitmap().data(), FolderBitmap().size()}});

HANDLE LoadButtonBitmap(UINT id) {
  return LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDesignNewDlg, CDialog)
ON_BN_CLICKED(IDC_DESIGN_NEW_SUBJECT, OnSubject)
ON_BN_CLICKED(IDC_DESIGN_NEW_FOLDER, OnFolder)
END_MESSAGE_MAP()

CDesignNewDlg::CDesignNewDlg(CWnd* parent)
    : CDialog(IDD_DESIGN_NEW, parent),
      m_subjectBitmap(LoadButtonBitmap(IDB_DESIGN_NEW_SUBJECT)),
      m_folderBitmap(LoadButtonBitmap(IDB_DESIGN_NEW_FOLDER)) {}

CDesignNewDlg::~CDesignNewDlg() {
  // The buttons do not own their pictures.
  DestroyWindow();
  if (m_subjectBitmap) DeleteObject(m_subjectBitmap);
  if (m_folderBitmap) DeleteObject(m_folderBitmap);
}

BOOL CDesignNewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWnd* subject = GetDlgItem(IDC_DESIGN_NEW_SUBJECT))
    subject->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)m_subjectBitmap);
  if (CWnd* folder = GetDlgItem(IDC_DESIGN_NEW_FOLDER))
    folder->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)m_folderBitmap);
  return TRUE;
}

void CDesignNewDlg::OnSubject() {
  // Set before the dialog ends, because the caller reads it after DoModal returns. Cancel leaves
  // it at -1.
  m_kind = SubjectStrip;
  EndDialog(IDOK);
}

void CDesignNewDlg::OnFolder() {
  m_kind = FolderHeader;
  EndDialog(IDOK);
}
