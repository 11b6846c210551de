// A printer's properties are its print queue's options as the server reports them: the choice
// made in the properties dialog reaches the next job on that queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>

#include "afx/printprompt.h"
#include "cupstestserver.h"
#include "output/printerselection.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printtoprinter.h"
#include "outputtestenv.h"
#include "print/winspool.h"
#include "render/rendertest.h"

namespace {

// A 4 x 6 inch page in a single colour. Its content doesn't matter here, since the test looks at
// the job's options and not at its pixels.
class PropertiesPage : public rendertest::RecordingPage {
 public:
  PropertiesPage() : RecordingPage(CPageDesignInfo{yvoImage::Inch, 4, 6, 0}) { picture = &image; }
  rendertest::ColorImage image{qRgb(30, 120, 200)};
};

class PropertiesJob : public CPrintJobDocument {
 public:
  CString GetJobName() override { return u"/jobs/Autumn.voj"; }
  CString GetPathName() override { return u"/jobs/Autumn.voj"; }
  CString GetObjectString(const CTypedObjectID&) override { return CString(); }
  CInfoSource* GetInfoSource() override { return nullptr; }
};

class PrinterPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(cupstest::Start(&error)) << error;
    outputtest::Gui();
    outputtest::ResetPrintProfile();
    SetPrintAborted(false);
    // Installed before the test calls ShowProperties, whose dialog the queued timers then drive.
    afx::InstallPrinterPropertiesPrompt();
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToPrinter;
    print.m_printer = PrinterSelection();
    print.m_printer.m_name = u"velmora-photo";
    print.m_pickBestSize = 0;  // the paper of the printer's settings
    print.m_printDpi = 30;
    print.m_cutMarksOn = false;
    print.m_align = 1;
    print.m_backprintText = CString();
  }
};

// Returns null when no modal window is open. The cast is unchecked, so call it only while the
// properties dialog is the active one.
CPrinterPropertiesDlg* OpenDialog() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? static_cast<CPrinterPropertiesDlg*>(CWnd::FromHandle((HWND)modal)) : nullptr;
}

// Finds an entry by its exact text and returns -1 when it is not in the list.
int IndexOf(CComboBox* box, const CString& text) {
  for (int i = 0; i < box->GetCount(); ++i) {
    CString item;
    box->GetLBText(i, item);
    if (item == text) return i;
  }
  return -1;
}

// Chooses the setting of the option whose line starts with the option's text.
bool ChooseSetting(CPrinterPropertiesDlg* dialog, const CString& option, const CString& setting) {
  auto* lines = static_cast<CListBox*>(dialog->GetDlgItem(IDC_PRINTER_OPTIONS));
  for (int i = 0; i < lines->GetCount(); ++i) {
    CString line;
    lines->GetText(i, line);
    // The colon is part of the search and the match must be at position 0, so an option whose name
    // merely begins with or contains the wanted one is passed over.
    if (line.Find(option + u":") != 0) continue;
    lines->SetCurSel(i);
    // Selecting by code sends no notification. The dialog has to hear of the new line before its
    // settings box is read for that option.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PRINTER_OPTIONS, LBN_SELCHANGE), (LPARAM)lines->m_hWnd);
    auto* settings = static_cast<CComboBox*>(dialog->GetDlgItem(IDC_PRINTER_SETTING));
    const int index = IndexOf(settings, setting);
    if (index < 0) return false;
    settings->SetCurSel(index);
    // Sent for the same reason: the dialog learns of the new setting only through this message.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PRINTER_SETTING, CBN_SELCHANGE), (LPARAM)settings->m_hWnd);
    return true;
  }
  return false;
}

TEST_F(PrinterPropertiesTest, ChosenMediaAndOptionsReachTheNextJob) {
  PrinterSelection& printer = CPrint::Settings().m_printer;
  ASSERT_TRUE(printer.FetchDefaults(nullptr));
  // A copy, so the record can be compared after the dialog has been cancelled.
  const std::vector<uint8_t> defaults = printer.m_devMode;

  // Cancel keeps the record as it was.
  QTimer::singleShot(0, [] {
    if (CPrinterPropertiesDlg* dialog = OpenDialog()) dialog->EndDialog(IDCANCEL);
  });
  EXPECT_FALSE(printer.ShowProperties(nullptr));
  EXPECT_EQ(printer.m_devMode, defaults);

  // A failed ASSERT inside the timer's lambda leaves only the lambda. This flag shows that the
  // steps ran through to the OK button.
  bool driven = false;
  QTimer::singleShot(0, [&] {
    CPrinterPropertiesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    auto* media = static_cast<CComboBox*>(dialog->GetDlgItem(IDC_PRINTER_PAPER));
    // The queue's media as the server lists them, named as the printer's description names them.
    EXPECT_EQ(media->GetCurSel(), IndexOf(media, u"4x6"));
    const int large = IndexOf(media, u"8x10");
    ASSERT_GE(large, 0);
    media->SetCurSel(large);
    EXPECT_TRUE(ChooseSetting(dialog, u"print-color-mode", u"monochrome"));
    CString line;
    static_cast<CListBox*>(dialog->GetDlgItem(IDC_PRINTER_OPTIONS))
        ->GetText(static_cast<CListBox*>(dialog->GetDlgItem(IDC_PRINTER_OPTIONS))->GetCurSel(), line);
    // The line in the list must follow the choice made in the settings box.
    EXPECT_EQ(line, CString(u"print-color-mode: monochrome"));
    driven = true;
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  ASSERT_TRUE(printer.ShowProperties(nullptr));
  ASSERT_TRUE(driven);
  // The record is a byte buffer viewed as a DEVMODEW, so this pointer holds only until the
  // selection is replaced further down.
  const auto* mode = reinterpret_cast<const DEVMODEW*>(printer.m_devMode.data());
  const auto options = print::DevModeOptions(mode);
  EXPECT_NE(std::find(options.begin(), options.end(),
                      std::make_pair(std::string("print-color-mode"), std::string("monochrome"))),
            options.end());

  // The record, kept with the settings, makes the next job.
  CPrint::Settings().Save();
  // The selection is emptied before loading, so the choice can come back only from the saved
  // settings. The reference taken at the top refers to this same object and sees the change.
  CPrint::Settings().m_printer = PrinterSelection();
  CPrint::Settings().Load();
  // The queue may already list jobs, so the new one is recognised by the count rising by one.
  const size_t before = cupstest::Jobs("velmora-photo").size();
  CPrintToPrinterOne sink(nullptr, std::make_shared<PropertiesJob>(), false);
  PropertiesPage page;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, 0));
  ASSERT_TRUE(sink.Stop(true));
  ASSERT_TRUE(cupstest::WaitIdle("velmora-photo"));
  const auto jobs = cupstest::Jobs("velmora-photo");
  ASSERT_EQ(jobs.size(), before + 1);
  double width = 0, height = 0;
  ASSERT_TRUE(print::MediaSize(cupstest::JobText(jobs.back().id, "media"), width, height))
      << cupstest::JobText(jobs.back().id, "media");
  // 8 x 10 inches at 72 points to the inch is 576 x 720. One point of tolerance covers rounding in
  // the media's size.
  EXPECT_NEAR(width, 576, 1);
  EXPECT_NEAR(height, 720, 1);
  EXPECT_EQ(cupstest::JobText(jobs.back().id, "print-color-mode"), "monochrome");

  // Reopened, the dialog shows what was chosen.
  QTimer::singleShot(0, [&] {
    CPrinterPropertiesDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    auto* media = static_cast<CComboBox*>(dialog->GetDlgItem(IDC_PRINTER_PAPER));
    EXPECT_EQ(media->GetCurSel(), IndexOf(media, u"8x10"));
    dialog->EndDialog(IDCANCEL);
  });
  // The dialog is cancelled again, so the call reports no change.
  EXPECT_FALSE(CPrint::Settings().m_printer.ShowProperties(nullptr));
}

}  // namespace
