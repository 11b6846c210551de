// The text dialog's font list over a private font set: outline families once each, however many
// faces and character sets they have; symbol and bitmap fonts not at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "afx/dialoghook.h"
#include "afx/fontenum.h"
#include "editor/designedittextdlg.h"
#include "editortestenv.h"
#include "imaging/yvoimage.h"

namespace {

// Packs character set and font type into one int so that a family and both traits compare as a
// single pair. RUSSIAN_CHARSET (204) with TRUETYPE_FONTTYPE (4) becomes 204 << 8 | 4 = 52228.
// Returning nonzero keeps the enumeration going; 0 would stop it after the first font.
int CALLBACK CollectFamilies(const LOGFONTW* font, const TEXTMETRIC*, DWORD fontType, LPARAM lParam) {
  auto* seen = reinterpret_cast<std::vector<std::pair<QString, int>>*>(lParam);
  seen->emplace_back(QString::fromUtf16(font->lfFaceName), int(font->lfCharSet) << 8 | int(fontType));
  return 1;
}

// Points fontconfig at a temporary directory holding only the copied fonts, so the expected names
// don't depend on what else the machine has installed. The variable is process-wide, so TearDown
// puts back what was there.
class DesignEditTextFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorApp();
    ASSERT_TRUE(m_dir.isValid());
    const QString fonts = m_dir.filePath("fonts");
    ASSERT_TRUE(QDir().mkpath(fonts));
    const QString sources[] = {
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
        "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
        "/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1",
        // Symbol faces whose character map claims Latin letters: their letters are pictures.
        "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
        "/usr/share/fonts/opentype/urw-base35/D050000L.otf",
        EDITOR_FONT_FIXTURES "/fixturesymbol.ttf",
        EDITOR_FONT_FIXTURES "/fixturebitmap.bdf",
    };
    // A source font that can't be copied fails the set-up with its path, instead of surfacing
    // later as a family missing from the results.
    for (const QString& source : sources)
      ASSERT_TRUE(QFile::copy(source, fonts + "/" + QFileInfo(source).fileName())) << source.toStdString();
    QFile config(m_dir.filePath("fonts.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The copied fonts are the only directory listed, and the cache lives beside them, so nothing
    // is read from or left in the user's own font cache.
    config.write(
        QString("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
            .arg(fonts, m_dir.filePath("cache"))
            .toUtf8());
    config.close();
    const char* previous = std::getenv("FONTCONFIG_FILE");
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes the variable. The separate flag tells an unset variable from one set to an empty
    // value.
    if (previous) m_previous = previous;
    m_hadPrevious = previous != nullptr;
    setenv("FONTCONFIG_FILE", m_dir.filePath("fonts.conf").toUtf8().constData(), 1);
  }
  void TearDown() override {
    if (m_hadPrevious)
      setenv("FONTCONFIG_FILE", m_previous.c_str(), 1);
    else
      unsetenv("FONTCONFIG_FILE");
  }

  QTemporaryDir m_dir;
  std::string m_previous;
  bool m_hadPrevious = false;
};

TEST_F(DesignEditTextFontsTest, TheEnumerationReportsKindsAndCharacterSets) {
  std::vector<std::pair<QString, int>> seen;
  LOGFONTW request{};
  // DEFAULT_CHARSET with an empty face name asks for every family in every character set it
  // supports, so one family can reach the callback several times.
  request.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(nullptr, &request, CollectFamilies, reinterpret_cast<LPARAM>(&seen), 0);
  // Exactly one match is required: regular and bold files of one family must not yield the same
  // character set twice.
  auto has = [&](const char* family, int charSet, int fontType) {
    return std::count(seen.begin(), seen.end(), std::make_pair(QString(family), charSet << 8 | fontType)) ==
           1;
  };
  EXPECT_TRUE(has("Liberation Sans", ANSI_CHARSET, TRUETYPE_FONTTYPE));
  EXPECT_TRUE(has("Liberation Sans", RUSSIAN_CHARSET, TRUETYPE_FONTTYPE));
  // Type 0 is neither raster nor TrueType; the .t1 and .otf families are expected to report it.
  EXPECT_TRUE(has("Nimbus Sans", ANSI_CHARSET, 0));
  EXPECT_TRUE(has("Fixture Symbol", SYMBOL_CHARSET, TRUETYPE_FONTTYPE));
  EXPECT_FALSE(has("Fixture Symbol", ANSI_CHARSET, TRUETYPE_FONTTYPE));
  EXPECT_TRUE(has("Fixture Bitmap", ANSI_CHARSET, RASTER_FONTTYPE));
  for (const char* symbol : {"Standard Symbols PS", "D050000L"}) {
    EXPECT_TRUE(has(symbol, SYMBOL_CHARSET, 0)) << symbol;
    EXPECT_FALSE(has(symbol, ANSI_CHARSET, 0)) << symbol;
  }
}

TEST_F(DesignEditTextFontsTest, TheListHoldsEachOutlineFamilyOnceAndNoSymbolOrBitmapFont) {
  // The engine classes must be registered before CoCreateInstance can find CLSID_Text.
  ASSERT_TRUE(SUCCEEDED(yvoImage::RegisterEngineClasses()));
  CComPtr<IUnknown> text;
  ASSERT_TRUE(SUCCEEDED(
      CoCreateInstance(yvoImage::CLSID_Text, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&text)));
  CDesignEditTextDlg dlg(nullptr);
  dlg.SetTextObject(text, 0);
  ASSERT_TRUE(dlg.Create(IDD_DESIGN_EDIT_TEXT, nullptr));
  auto* list = dynamic_cast<CComboBox*>(dlg.GetToolBar().GetDlgItem(IDC_EDIT_TEXT_FONTS));
  ASSERT_NE(list, nullptr);
  std::vector<QString> names;
  for (int i = 0; i < list->GetCount(); ++i) {
    CString name;
    list->GetLBText(i, name);
    names.push_back(QString::fromUtf16(name.GetString()));
  }
  // Two files, regular and bold, and several character sets still have to collapse into one entry.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Liberation Sans"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Nimbus Sans"), 1);
  for (const char* symbol : {"Fixture Symbol", "Standard Symbols PS", "D050000L"})
    EXPECT_EQ(std::count(names.begin(), names.end(), symbol), 0) << symbol;
  EXPECT_EQ(std::count(names.begin(), names.end(), "Fixture Bitmap"), 0);
  // "Times New Roman", the face of new texts, is not in the list and selects nothing.
  EXPECT_EQ(list->GetCurSel(), -1);
  dlg.DestroyWindow();
}

}  // namespace
