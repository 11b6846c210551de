// The image mask dialog over the imaging engine's rasters, driven by its buttons and the typed
// percentage: making, loading, inverting, turning and flipping masks, what OK and Cancel hand
// back, the remembered mask folder and where the preview draws the mask.
#include "editor/imagemaskdlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <filesystem>

#include "dialogdriver.h"
#include "pages/infosource/foldersettings.h"
#include "registry/profile.h"
#include "support/testsupport.h"

using namespace yvoImage;
namespace fs = std::filesystem;

namespace {

// A failed creation leaves the pointer null, which GreyRaster tests before drawing. The engine
// classes have to be registered first, as SetUp does.
CComPtr<IRaster> NewRaster() {
  CComPtr<IRaster> raster;
  CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(), reinterpret_cast<void**>(&raster));
  return raster;
}

// A raster of the given width and height whose pixels are the greys given row by row.
CComPtr<IRaster> GreyRaster(LONG width, LONG height, const std::vector<int>& greys) {
  CComPtr<IRaster> raster = NewRaster();
  if (!raster || FAILED(raster->Create(width, height, 24, 0))) return nullptr;
  HDC dc = nullptr;
  if (FAILED(raster->GetDC(&dc))) return nullptr;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      // The index is not checked, so greys must hold width x height entries. In a raster 3 wide,
      // pixel (1, 2) takes entry 2 x 3 + 1 = 7.
      const int g = greys[size_t(y * width + x)];
      SetPixel(dc, x, y, RGB(g, g, g));
    }
  raster->ReleaseDC(dc);
  return raster;
}

// The size takes part in the comparison because a quarter turn of a single row keeps the same
// levels in the same order: 3 x 1 and 1 x 3 must not count as equal.
struct Pixels {
  LONG width = 0, height = 0;
  std::vector<int> greys;  // the red channel, row by row
  bool operator==(const Pixels& o) const {
    return width == o.width && height == o.height && greys == o.greys;
  }
};

// A null raster reads as 0 x 0 without levels. When no DC can be had, the size stays but the
// levels are empty, so a comparison with real pixels still fails.
Pixels Read(IRaster* raster) {
  Pixels p;
  if (!raster) return p;
  raster->get_Width(&p.width);
  raster->get_Height(&p.height);
  HDC dc = nullptr;
  if (FAILED(raster->GetDC(&dc))) return p;
  // A COLORREF holds red in its low byte; one channel is enough because the expected pictures are
  // grey.
  for (LONG y = 0; y < p.height; ++y)
    for (LONG x = 0; x < p.width; ++x) p.greys.push_back(GetPixel(dc, x, y) & 0xFF);
  raster->ReleaseDC(dc);
  return p;
}

class ImageMaskDlgTest : public ::testing::Test {
 protected:
  // The application comes before any window and the engine classes before any raster. The mask
  // folder is a setting shared by the whole process, so it is emptied here and again in TearDown
  // to keep one test's Load out of the next.
  void SetUp() override {
    EditorApp();
    ASSERT_EQ(S_OK, RegisterEngineClasses());
    GetFolderSettings().imageMasks.Empty();
  }
  void TearDown() override { GetFolderSettings().imageMasks.Empty(); }

  static QColor PreviewPixel(CImageMaskDlg& dialog, int x, int y) {
    return dialog.GetPreview().GetWidget()->grab().toImage().pixelColor(x, y);
  }
  // Gives the preview a client area of exactly width x height, whatever its border takes. The
  // first move measures the border, the second adds it: if 200 asked for leaves a client of 196,
  // the second move asks for 2 x 200 - 196 = 204.
  static void SizePreview(CImageMaskDlg& dialog, int width, int height) {
    COwnerCtl& preview = dialog.GetPreview();
    preview.MoveWindow(0, 0, width, height);
    CRect client;
    preview.GetClientRect(&client);
    preview.MoveWindow(0, 0, 2 * width - client.Width(), 2 * height - client.Height());
    PumpFor(10);
  }

  // Files pushed here answer the dialog's file requests in turn; the messages shown and the
  // folders and filters the file dialog was opened with are collected for the checks.
  DialogAnswers answers;
  velmora::test::TempDir dir;
};

TEST_F(ImageMaskDlgTest, WithoutAMaskThePreviewIsPlainGreyAndOnlyLoadMakeAndInvertWork) {
  CImageMaskDlg dialog(nullptr);
  RunScripted(dialog, [&] {
    EXPECT_EQ(TextOf(dialog, IDC_IMAGE_MASK_PERCENTAGE), CString(u"50"));
    for (int id : {IDC_IMAGE_MASK_NONE, IDC_IMAGE_MASK_ROTATE_CW, IDC_IMAGE_MASK_ROTATE_CCW,
                   IDC_IMAGE_MASK_FLIP_X, IDC_IMAGE_MASK_FLIP_Y})
      EXPECT_FALSE(IsEnabled(dialog, id)) << id;
    for (int id : {IDC_IMAGE_MASK_LOAD, IDC_IMAGE_MASK_MAKE, IDC_IMAGE_MASK_INVERT})
      EXPECT_TRUE(IsEnabled(dialog, id)) << id;
    // Two opposite corners, just inside the client area, and the middle are sampled, so a mask
    // drawn at any usual place would show against the grey.
    CRect client;
    dialog.GetPreview().GetClientRect(&client);
    const QImage shown = dialog.GetPreview().GetWidget()->grab().toImage();
    for (QPoint p : {QPoint(2, 2), QPoint(client.Width() / 2, client.Height() / 2),
                     QPoint(client.Width() - 3, client.Height() - 3)})
      EXPECT_EQ(shown.pixelColor(p), QColor(192, 192, 192)) << p.x() << "," << p.y();
    ClickControl(dialog, IDCANCEL);
  });
  EXPECT_FALSE(dialog.m_mask);
}

// The engine's mask keeps the level that hides: Make at p percent gives p x 255 / 100.
TEST_F(ImageMaskDlgTest, MakeGivesAOnePixelMaskOfThePercentageAndRefusesMoreThan100) {
  struct Case {
    const char* typed;
    int level;
  };
  // 50 percent comes to 127.5 and the level expected is 127, so the fraction is dropped; 0 and 100
  // are the two ends of the range that Make accepts.
  for (const Case& c : {Case{"50", 127}, Case{"0", 0}, Case{"100", 255}}) {
    SCOPED_TRACE(c.typed);
    CImageMaskDlg dialog(nullptr);
    const INT_PTR result = RunScripted(dialog, [&] {
      TypeInto(dialog, IDC_IMAGE_MASK_PERCENTAGE, c.typed);
      ClickControl(dialog, IDC_IMAGE_MASK_MAKE);
      // A mask now exists, even at 0 percent, so the buttons that need one are enabled.
      EXPECT_TRUE(IsEnabled(dialog, IDC_IMAGE_MASK_NONE));
      EXPECT_TRUE(IsEnabled(dialog, IDC_IMAGE_MASK_FLIP_Y));
      ClickControl(dialog, IDOK);
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(Read(dialog.m_mask), (Pixels{1, 1, {c.level}}));
  }

  CImageMaskDlg dialog(nullptr);
  RunScripted(dialog, [&] {
    // 101 is the first whole number past the limit: Make must leave the dialog without a mask and
    // its mask buttons disabled.
    TypeInto(dialog, IDC_IMAGE_MASK_PERCENTAGE, "101");
    ClickControl(dialog, IDC_IMAGE_MASK_MAKE);
    EXPECT_FALSE(dialog.m_mask);
    EXPECT_FALSE(IsEnabled(dialog, IDC_IMAGE_MASK_NONE));
    ClickControl(dialog, IDCANCEL);
  });
  // The answers are shared by the whole test, so a single message also proves that the three
  // accepted percentages raised none.
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_NE(answers.messages[0].find(u"100"), std::u16string::npos);
}

TEST_F(ImageMaskDlgTest, InvertTurnsTheLevelsOver) {
  CImageMaskDlg dialog(nullptr);
  RunScripted(dialog, [&] {
    // 20 percent gives level 51, which Invert turns into 255 - 51 = 204.
    TypeInto(dialog, IDC_IMAGE_MASK_PERCENTAGE, "20");
    ClickControl(dialog, IDC_IMAGE_MASK_MAKE);
    ClickControl(dialog, IDC_IMAGE_MASK_INVERT);
    ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(Read(dialog.m_mask), (Pixels{1, 1, {255 - 51}}));
}

TEST_F(ImageMaskDlgTest, TurnsAndFlipsOfAThreePixelRow) {
  struct Case {
    int button;
    Pixels expected;
  };
  const CComPtr<IRaster> row = GreyRaster(3, 1, {0, 100, 200});
  ASSERT_TRUE(row);
  // Three different levels show the direction of each change. Clockwise, the left end of the row
  // becomes the top; counter-clockwise, the right end does. Flip X swaps left and right, while
  // flip Y leaves a single row as it was.
  for (const Case& c : {Case{IDC_IMAGE_MASK_ROTATE_CW, {1, 3, {0, 100, 200}}},
                        Case{IDC_IMAGE_MASK_ROTATE_CCW, {1, 3, {200, 100, 0}}},
                        Case{IDC_IMAGE_MASK_FLIP_X, {3, 1, {200, 100, 0}}},
                        Case{IDC_IMAGE_MASK_FLIP_Y, {3, 1, {0, 100, 200}}}}) {
    SCOPED_TRACE(c.button);
    CImageMaskDlg dialog(row);
    RunScripted(dialog, [&] {
      ClickControl(dialog, c.button);
      ClickControl(dialog, IDOK);
    });
    EXPECT_EQ(Read(dialog.m_mask), c.expected);
  }
  // The caller's mask is never the one turned.
  EXPECT_EQ(Read(row), (Pixels{3, 1, {0, 100, 200}}));
}

TEST_F(ImageMaskDlgTest, CancelLeavesTheCallersMaskAndOkAfterNoneHandsBackNone) {
  const fs::path picture = dir / "mask.png";
  QImage grey(4, 2, QImage::Format_RGB32);
  grey.fill(QColor(40, 40, 40));
  ASSERT_TRUE(grey.save(QString::fromStdString(picture.string())));
  const CComPtr<IRaster> given = GreyRaster(2, 1, {10, 20});
  for (int button : {IDC_IMAGE_MASK_LOAD, IDC_IMAGE_MASK_MAKE, IDC_IMAGE_MASK_NONE}) {
    SCOPED_TRACE(button);
    // Queued on each round though only Load asks for a file; what Make and None leave over is
    // cleared after the loop.
    answers.files.push_back(picture.u16string());
    CComPtr<IRaster> mask = given;
    INT_PTR result = 0;
    CWnd* parent = nullptr;
    // RunImageMaskDlg builds its own dialog and blocks until it closes, so the clicks are
    // scheduled before the call and find the dialog as the active modal window.
    QTimer::singleShot(0, [&] {
      velmora::test::PumpEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
      CWnd* shown = CWnd::FromHandle((HWND)QApplication::activeModalWidget());
      ASSERT_NE(shown, nullptr);
      ClickControl(*shown, button);
      ClickControl(*shown, IDCANCEL);
    });
    result = RunImageMaskDlg(given, parent, mask);
    EXPECT_EQ(result, IDCANCEL);
    // The pointer and the pixels are both checked: the first shows that no other raster was handed
    // back, the second that the given one was not changed in place.
    EXPECT_EQ(mask, given);
    EXPECT_EQ(Read(given), (Pixels{2, 1, {10, 20}}));
  }
  answers.files.clear();

  CComPtr<IRaster> mask = given;
  QTimer::singleShot(0, [&] {
    velmora::test::PumpEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
    CWnd* shown = CWnd::FromHandle((HWND)QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    ClickControl(*shown, IDC_IMAGE_MASK_NONE);
    ClickControl(*shown, IDOK);
  });
  // IDOK with a null mask means that the mask was removed, so a caller has to go by the button
  // returned and not by whether a mask came back.
  EXPECT_EQ(RunImageMaskDlg(given, nullptr, mask), IDOK);
  EXPECT_FALSE(mask);
}

// A file that is no picture keeps the mask the dialog had; a picture becomes the mask, and its
// folder is where the next Load starts, also after the settings were saved and read again.
TEST_F(ImageMaskDlgTest, LoadKeepsTheMaskOnAFailureAndRemembersTheFolder) {
  const fs::path folder = dir / "masks";
  fs::create_directories(folder);
  // The name carries a picture's extension, so it is the content that makes the load fail.
  const fs::path text = folder / "notes.png";
  velmora::test::WriteFileBytes(text, "not a picture");
  const fs::path picture = folder / "oval.png";
  QImage grey(6, 3, QImage::Format_RGB32);
  grey.fill(QColor(255, 255, 255));
  ASSERT_TRUE(grey.save(QString::fromStdString(picture.string())));
  const CString expectedFolder = CString((folder.u16string() + u"/").c_str());

  CImageMaskDlg dialog(GreyRaster(2, 2, {1, 2, 3, 4}));
  RunScripted(dialog, [&] {
    IRaster* before = dialog.m_mask;
    answers.files.push_back(text.u16string());
    ClickControl(dialog, IDC_IMAGE_MASK_LOAD);
    // The very same raster must still be held, not just an equal one.
    EXPECT_EQ(dialog.m_mask.p, before);
    EXPECT_EQ(Read(dialog.m_mask), (Pixels{2, 2, {1, 2, 3, 4}}));
    EXPECT_TRUE(IsEnabled(dialog, IDC_IMAGE_MASK_NONE));
    // The folder is remembered once a file is chosen, even if that file does not load.
    EXPECT_EQ(GetFolderSettings().imageMasks, expectedFolder);
    answers.files.push_back(picture.u16string());
    ClickControl(dialog, IDC_IMAGE_MASK_LOAD);
    ClickControl(dialog, IDOK);
  });
  // The first Load started with no folder, since SetUp emptied the setting; the second started in
  // the folder left by the failed load.
  ASSERT_EQ(answers.folders.size(), 2u);
  EXPECT_EQ(answers.folders[0], u"");
  EXPECT_EQ(CString(answers.folders[1].c_str()), expectedFolder);
  EXPECT_EQ(answers.filters[0],
            u"Bitmap Files (*.bmp;*.png;*.jpg;*.tif)|*.bmp;*.png;*.jpg;*.tif|All Files (*.*)|*.*||");
  const Pixels loaded = Read(dialog.m_mask);
  EXPECT_EQ(loaded.width, 6);
  EXPECT_EQ(loaded.height, 3);

  CWinAppProfile profile;
  profile.SetRegistryKey(u"Velmora");
  profile.SetProfileName(u"ImageMaskDlgTest");
  SaveFolderSettings(profile);
  // Emptying the setting between saving and loading makes sure that the folder seen next can only
  // come from the profile.
  GetFolderSettings().imageMasks.Empty();
  LoadFolderSettings(profile);
  CImageMaskDlg again(nullptr);
  RunScripted(again, [&] {
    // No file is queued here; the folder the file dialog was opened in is all that counts.
    ClickControl(again, IDC_IMAGE_MASK_LOAD);
    ClickControl(again, IDCANCEL);
  });
  ASSERT_EQ(answers.folders.size(), 3u);
  EXPECT_EQ(CString(answers.folders[2].c_str()), expectedFolder);
}

TEST_F(ImageMaskDlgTest, AWideMaskIsDrawnFittedAndCentredInsideTheMargin) {
  std::vector<int> greys(300 * 100, 0);
  CImageMaskDlg dialog(GreyRaster(300, 100, greys));
  RunScripted(dialog, [&] {
    SizePreview(dialog, 200, 200);
    // A margin of 10 leaves 180 x 180 of the 200 x 200 client area. The width limits the scale to
    // 180 / 300 = 0.6, so the mask is drawn 180 x 60, and centring puts its top at (200 - 60) / 2
    // = 70.
    EXPECT_EQ(dialog.GetMaskRect(), CRect(10, 70, 190, 130));
    const QImage shown = dialog.GetPreview().GetWidget()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(0, 0, 0));
    // One pixel inside the top left corner of the mask; the grey points that follow lie just
    // beyond its top, left and bottom edges.
    EXPECT_EQ(shown.pixelColor(11, 71), QColor(0, 0, 0));
    EXPECT_EQ(shown.pixelColor(100, 68), QColor(192, 192, 192));
    EXPECT_EQ(shown.pixelColor(8, 100), QColor(192, 192, 192));
    EXPECT_EQ(shown.pixelColor(100, 131), QColor(192, 192, 192));
#ifdef ARTEFACTS_DIR
    QDir().mkpath(ARTEFACTS_DIR "/imagemask");
    shown.save(ARTEFACTS_DIR "/imagemask/wide_mask_preview.png");
#endif
    ClickControl(dialog, IDCANCEL);
  });
}

}  // namespace
