/*
 * Reports an internal error in two places, a text file on the desktop and a modal dialog.
 * ShowInternalErrorReport shapes the source position and message into one line of details and
 * passes it to ShowInternalError, which appends it to the file and then opens CBugDialog with the
 * same text. The file step may be skipped when there is no desktop folder or the file does not
 * open; the dialog is shown either way.
 */
#include "dialogs/bugdialog.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/appname.h"
#include "dialogs/dialogs_resource.h"
#include "win32/files.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr const char16_t* kSupportAddress = u"support@velmora.com";

// The caption is empty because OnInitDialog sets it. Close carries IDCANCEL, so the button and
// Escape end the dialog alike. The details are a read-only edit rather than a static, so that
// their text can be selected and copied.
const DialogTemplate kBug{
    IDD_BUG,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    320,
    177,
    u"",
    u"Microsoft Sans Serif",
    8,
    {
        {u"STATIC", nullptr, IDB_BUG, kChild | SS_BITMAP, 6, 6, 48, 48},
        {u"STATIC", nullptr, IDC_BUG_MESSAGE, kChild, 49, 6, 263, 56},
        {u"EDIT", nullptr, IDC_BUG_DETAILS,
         kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 7, 69, 305, 84},
        {u"BUTTON", u"Close", IDCANCEL, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 263, 158, 50, 14},
    }};
const DialogTemplateRegistrar g_templates({&kBug});

// The picture beside the message: a warning sign, drawn rather than stored.
void MakeWarningBitmap(CBitmap& bitmap, int size) {
  // Every pixel starts as background, and those outside the circle are left so by the continue
  // below.
  std::vector<uint32_t> pixels((size_t)size * size, 0x00F0F0F0u);
  const double centre = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double dx = x - centre, dy = y - centre;
      const double distance = dx * dx + dy * dy;
      const double radius = size / 2.0 - 1;
      if (distance > radius * radius) continue;
      uint32_t colour = distance > (radius - 2) * (radius - 2) ? 0x00806000u : 0x00FFCC00u;
      // The bar and the dot form an exclamation mark scaled to the size. At size 16 the centre is
      // 7.5 and the radius 7: both are columns 7 and 8, the bar rows 4 to 8 and the dot rows 10
      // and 11.
      const bool bar = std::abs(dx) < size / 14.0 && dy > -radius * 0.6 && dy < radius * 0.2;
      const bool dot = std::abs(dx) < size / 14.0 && dy > radius * 0.35 && dy < radius * 0.55;
      if (bar || dot) colour = 0x00202020u;
      pixels[(size_t)y * size + x] = colour;
    }
  bitmap.CreateBitmap(size, size, 1, 32, pixels.data());
}

}  // namespace

CBugDialog::CBugDialog(const CString& title, const CString& message, const CString& details, CWnd* parent)
    : CDialog(IDD_BUG, parent), m_title(title), m_message(message), m_details(details) {}

CBugDialog::~CBugDialog() = default;

BOOL CBugDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_title);
  SetDlgItemText(IDC_BUG_MESSAGE, m_message);
  SetDlgItemText(IDC_BUG_DETAILS, m_details);
  if (m_picture.SubclassDlgItem(IDB_BUG, this)) {
    RECT rect{0, 0, 48, 48};
    // Turns 48 dialog units into pixels for the dialog's font, so the drawn picture fits its
    // control. The bitmap is a member because the control does not take it over and shows it until
    // the window closes.
    MapDialogRect(&rect);
    MakeWarningBitmap(m_bitmap, std::max<int>(16, rect.right));
    m_picture.SetBitmap(m_bitmap);
  }
  return TRUE;
}

bool GetDesktopFolder(CString& folder) {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // Qt can name a location that does not exist on disk, so the folder is checked too. The out
  // parameter is written only on success.
  if (path.isEmpty() || !QDir(path).exists()) return false;
  folder = CString(path.toStdU16String().c_str());
  return true;
}

INT_PTR ShowInternalError(const CString& title, const CString& message, const CString& details,
                          const CString& fileName) {
  CString folder;
  if (GetDesktopFolder(folder)) {
    const CString path = folder + u"\\" + fileName;
    // Appended in text mode; other writers wait until the line is complete.
    if (FILE* file = _wfsopen(path, u"a", _SH_DENYWR)) {
      // Stays an empty string if the local time cannot be had, so the heading line is still
      // written.
      char stamp[128] = "";
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
      std::fprintf(file, "--- %s --- Internal Error ---\n", stamp);
      const CStringA line(details);
      // fputs writes the details as they are; passed as a format, a percent sign in them would be
      // misread.
      std::fputs(line.GetString(), file);
      std::fputs("\n", file);
      std::fclose(file);
    }
  }
  CBugDialog dialog(title, message, details);
  return dialog.DoModal();
}

void ShowInternalErrorReport(const char* sourceFile, unsigned line, const CString& message) {
  const CString application = ApplicationName();
  const CString fileName = application + u" Internal Error.txt";
  CString source(sourceFile ? sourceFile : "");
  // The later of the two separators wins, and -1 means neither occurs. In "a\b/save.cpp" they
  // stand at 1 and 3, so Mid(4) leaves "save.cpp".
  const int slash = std::max(source.ReverseFind(u'\\'), source.ReverseFind(u'/'));
  if (slash >= 0) source = source.Mid(slash + 1);
  CString details;
  details.Format(u"%s(%u): %s", source.GetString(), line, message.GetString());
  const CString text =
      CString(
          u"Sorry! An internal error occurred saving this file.\n\nThe information below has "
          u"been saved to `") +
      fileName + u"' on your Desktop. Please email this to " + kSupportAddress +
      u" asap.\n\nYou should do File - Save to try again as soon as possible.";
  ShowInternalError(application, text, details, fileName);
}
