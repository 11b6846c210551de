/*
 * Checks how a compound layout is read from XML and how its members are joined into one strip. The
 * first fixture writes a document into a temporary folder and opens it, looking at acceptance,
 * values and defaults. The second builds on it: it saves real member designs through a replaced
 * file dialog, writes a strip document beside them, and then asks the strip for its image, size
 * and cut marks. Members are loaded late, so a wrong member shows when the image is requested and
 * not when the strip is opened. The last test covers the frame arithmetic of TransferFrame on its
 * own.
 */
#include "designs/designcompoundlayout.h"

#include <gtest/gtest.h>

#include <optional>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/myexception.h"
#include "support/testsupport.h"

namespace {

using velmora::test::TempDir;
using velmora::test::WriteFileBytes;

CString Path(const std::filesystem::path& p) { return CString(p.u16string().c_str()); }

// Both arguments go into the XML unescaped, so a case can insert unknown attributes, loose text or
// an unclosed element and still have the correct outer elements around it.
std::string Document(const std::string& compoundAttributes, const std::string& layouts) {
  return "<?xml version=\"1.0\"?>\n<VelmoraDesign Type=\"CompoundLayout\">\n  <CompoundLayout " +
         compoundAttributes + ">\n" + layouts + "  </CompoundLayout>\n</VelmoraDesign>\n";
}

class CompoundLayoutFileTest : public ::testing::Test {
 protected:
  // Open's answer for a document, and the file object for further checks.
  std::optional<DesignCompoundLayoutFile> Open(const std::string& xml) {
    // Every call overwrites the same layout.xml, and the last document stays on disk until the
    // folder goes. Tests may therefore open that path again themselves.
    WriteFileBytes(dir / "layout.xml", xml);
    DesignCompoundLayoutFile file;
    if (!file.Open(DesignReference::FromFile(Path(dir / "layout.xml")))) return std::nullopt;
    return file;
  }
  TempDir dir;
};

TEST_F(CompoundLayoutFileTest, Documents) {
  // Element names, attribute names and the Type value are matched without regard to case, and an
  // empty CompoundLayout is enough. Beyond that the reader is strict: unknown attributes, nested
  // layouts, loose text, a namespace prefix or a second CompoundLayout refuse the whole document.
  // CutAfter takes 0 or 1, not the word true.
  const struct {
    std::string xml;
    bool valid;
  } cases[] = {
      {Document("", ""), true},
      {"<velmoradesign type=\"compoundlayout\"><compoundlayout key=\"k\"><layout "
       "file=\"a\"/></compoundlayout>"
       "</velmoradesign>",
       true},  // names in small letters
      {"<VelmoraDesign Type=\"CompoundLayout\" Extra=\"1\"><CompoundLayout/></VelmoraDesign>", false},
      {"<VelmoraDesign><CompoundLayout/></VelmoraDesign>", false},
      {"<VelmoraDesign Type=\"Other\"><CompoundLayout/></VelmoraDesign>", false},
      {"<VelmoraDesign Type=\"CompoundLayout\"></VelmoraDesign>", false},
      {"<VelmoraDesign Type=\"CompoundLayout\"><CompoundLayout/><CompoundLayout/></VelmoraDesign>", false},
      {Document("", "<Layout File=\"a\" CutAfter=\"true\"/>"), false},
      {Document("", "<Layout File=\"a\" CutAfter=\"1\" Third=\"x\"/>"), false},
      {Document("", "<Layout><Layout/></Layout>"), false},
      {Document("Colour=\"red\"", ""), false},
      {Document("", "text"), false},
      {Document("", "<Layout File=\"a\">"), false},  // not well formed
      {"<x:VelmoraDesign xmlns:x=\"urn:x\" Type=\"CompoundLayout\"><CompoundLayout/></x:VelmoraDesign>",
       false},
      {"plain text", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Open(c.xml).has_value(), c.valid) << c.xml;
}

TEST_F(CompoundLayoutFileTest, ValuesLayoutsAndFolder) {
  // The paper size has a leading space and no space before its unit, and the orientation has words
  // after its keyword. Both must still be read.
  auto file =
      Open(Document("Description=\"Three strips\" Key=\"K\" PriceCode=\"P\" SizeCode=\"S\" LimitCode=\"L\" "
                    "DefaultItem=\"D\" "
                    "PaperSize=\" 203.2mm\" Orientation=\"TopDown and more\"",
                    "<Layout File=\"a.stg\" CutAfter=\"0\"/><Layout/>"));
  ASSERT_TRUE(file);
  EXPECT_EQ(std::u16string(file->Description().GetString()), u"Three strips");
  EXPECT_EQ(std::u16string(file->DefaultItem().GetString()), u"D");
  // Unit 1 is millimetres and unit 0 is inches, as the table in PaperSizes shows.
  EXPECT_EQ(file->GetPaperUnit(), 1);
  EXPECT_FLOAT_EQ(file->GetPaperSize(), 203.2f);
  EXPECT_EQ(file->GetOrientation(), DesignCompoundLayoutFile::TopDown);
  ASSERT_EQ(file->GetLayouts().size(), 2u);
  EXPECT_FALSE(file->GetLayouts()[0].CutAfter);
  EXPECT_TRUE(file->GetLayouts()[1].File.IsEmpty());  // a Layout without attributes
  // A missing CutAfter counts as true, so a layout is cut off unless the document says 0.
  EXPECT_TRUE(file->GetLayouts()[1].CutAfter);
  // The folder ends in a separator, so a file name can be appended to it directly, as the check of
  // the layout list does below.
  const std::u16string folder = dir.path().u16string() + u"/";
  EXPECT_EQ(std::u16string(file->GetFolder().GetString()), folder);
  EXPECT_EQ(std::u16string(file->GetName().GetString()), u"layout.xml");

  CDesignCompoundLayout layout;
  // This reads the document that Open left on disk above.
  ASSERT_TRUE(layout.m_file.Open(DesignReference::FromFile(Path(dir / "layout.xml"))));
  const std::vector<CString> list = layout.GetLayoutList();
  // The layout without a file name keeps its place in the list, so list positions match those in
  // GetLayouts.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(std::u16string(list[0].GetString()), folder + u"a.stg");
}

TEST_F(CompoundLayoutFileTest, PaperSizes) {
  // A size needs a number above zero and one of the units mm or inch, in any case and with or
  // without a space. A bare 12 is refused because it has no unit. The unit and size of the refused
  // rows are placeholders that are not compared.
  const struct {
    const char* text;
    bool valid;
    int unit;
    float size;
  } cases[] = {
      {"12 mm", true, 1, 12},   {"8 inch", true, 0, 8}, {"8INCH", true, 0, 8}, {"12 cm", false, 0, 0},
      {"-3 inch", false, 0, 0}, {"0 mm", false, 0, 0},  {"12", false, 0, 0},   {"mm", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto file = Open(Document(std::string("PaperSize=\"") + c.text + "\"", ""));
    EXPECT_EQ(file.has_value(), c.valid) << c.text;
    if (file && c.valid) {
      EXPECT_EQ(file->GetPaperUnit(), c.unit) << c.text;
      EXPECT_FLOAT_EQ(file->GetPaperSize(), c.size) << c.text;
    }
  }
  // An unknown orientation falls back to LeftRight, whereas a bad paper size makes Open fail.
  auto odd = Open(Document("Orientation=\"Sideways\"", ""));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->GetOrientation(), DesignCompoundLayoutFile::LeftRight);
}

TEST_F(CompoundLayoutFileTest, HeaderAndRefusals) {
  WriteFileBytes(dir / "c.xml", Document("Key=\"CK\" Description=\"Pair\"", ""));
  // The general header reader recognises a compound layout by its content and reports it as kind
  // 0. Kind -1 stands for a file that could not be read as one.
  const DesignHeader header = ReadDesignFileHeader(Path(dir / "c.xml"));
  EXPECT_EQ(header.kind, 0);
  EXPECT_EQ(std::u16string(header.Key.GetString()), u"CK");
  WriteFileBytes(dir / "bad.xml", "<nothing/>");
  EXPECT_EQ(ReadCompoundLayoutHeader(Path(dir / "bad.xml"), false).kind, -1);
  // The last argument chooses how failure is told: false gives a header of kind -1, true throws.
  // Create with false likewise returns null instead of throwing.
  EXPECT_THROW(ReadCompoundLayoutHeader(Path(dir / "bad.xml"), true), CMyException);
  EXPECT_EQ(CDesignCompoundLayout::Create(DesignReference::FromFile(Path(dir / "bad.xml")), false), nullptr);
  DesignReference memory;
  memory.source = Memory;
  // A reference to memory is a wrong call and not a bad document, so Open throws here where it
  // returns false for unreadable XML.
  try {
    DesignCompoundLayoutFile().Open(memory);
    ADD_FAILURE();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
  }
}

// Pack layouts saved through the design file, joined on a strip.
class CompoundStripTest : public CompoundLayoutFileTest {
 protected:
  // Answers the dialogs so that saving runs without a user: message boxes are confirmed, choosing
  // a folder is cancelled, and the file dialog returns whatever path the test put into answer.
  struct SaveDialog : afx::DialogHook {
    int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
    std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&,
                                                  const std::u16string&) override {
      return std::nullopt;
    }
    std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                             const std::u16string&, const std::u16string&, DWORD) override {
      return answer;
    }
    std::optional<std::u16string> answer;
  };

  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    // The hook points at a member of this fixture, so TearDown has to put the previous one back
    // before the fixture is destroyed.
    old = afx::SetDialogHook(&dialog);
  }
  void TearDown() override { afx::SetDialogHook(old); }

  // Creates a pack layout of w by h inches with one item in it, adds cut marks if there are some,
  // and saves it under the given name in the temporary folder.
  void MakeMember(const std::string& name, double w, double h, const std::vector<CCutMark>& marks = {},
                  bool alongWidth = true) {
    // CreateNewDesign takes its size from this default, so it must be set first. It is cleared
    // after saving so that it does not reach later designs.
    SetDefaultDesignSize(PackLayout, {yvoImage::Inch, w, h, 0});
    auto design = CreateNewDesign(PackLayout);
    CComPtr<yvoImage::IImageComposite> composite;
    ASSERT_EQ(S_OK, design->GetImage(false).QueryInterface(&composite));
    yvoImage::ItemFrameRecord record;
    record.kind = 1;
    // Frames are given by their centre. In a member of 4 by 6 inches this item is centred at (2,
    // 3) and measures 2 by 3.
    record.frame = {yvoImage::Relative, 0.5, 0.5, 0.5, 0.5, 0};
    ASSERT_EQ(S_OK, composite->AddItem(_variant_t(), nullptr, &record.frame, &record, nullptr));
    if (!marks.empty()) {
      CCutMarks cut = design->GetCutMarks();
      cut.marks = marks;
      cut.alongWidth = alongWidth;
      cut.unit = yvoImage::Inch;
      design->SetCutMarks(cut);
    }
    // SaveAs gets its path from the file dialog, so the answer must be in place before the call.
    dialog.answer = (dir / name).u16string();
    ASSERT_TRUE(design->SaveAs(nullptr));
    ClearDefaultDesignSizes();
  }

  std::unique_ptr<CDesign> OpenStrip(const std::string& attributes, const std::string& layouts) {
    // The strip lies in the same folder as the members, which lets its File attributes name them
    // without a path.
    WriteFileBytes(dir / "strip.xml", Document(attributes, layouts));
    return OpenDesign(DesignReference::FromFile(Path(dir / "strip.xml")));
  }

  SaveDialog dialog;
  afx::DialogHook* old = nullptr;
};

TEST_F(CompoundStripTest, TwoMembersSideBySide) {
  MakeMember("a.stg", 4, 6);
  auto strip = OpenStrip("PaperSize=\"6 inch\"",
                         "<Layout File=\"a.stg\" CutAfter=\"1\"/><Layout File=\"a.stg\" CutAfter=\"1\"/>");
  auto* layout = dynamic_cast<CDesignCompoundLayout*>(strip.get());
  ASSERT_TRUE(layout);
  CComPtr<yvoImage::IImage> image = layout->GetImage(false);
  ASSERT_TRUE(image);
  ASSERT_EQ(layout->Members().size(), 2u);
  EXPECT_FALSE(layout->Members()[0].heightAlong);  // A = B = 24: width along
  yvoImage::ImageSize size{};
  ASSERT_EQ(S_OK, image->GetSize(&size));
  // Two widths of 4 inches lie end to end along the strip.
  EXPECT_EQ(size.width, 8);
  EXPECT_EQ(size.height, 6);
  CComPtr<yvoImage::IImageComposite> composite;
  ASSERT_EQ(S_OK, image.QueryInterface(&composite));
  LONG count = 0;
  ASSERT_EQ(S_OK, composite->GetItemCount(&count));
  ASSERT_EQ(count, 2);
  yvoImage::TYvoFrame<> second;
  ASSERT_EQ(S_OK, composite->GetItemFrame(_variant_t(1L), &second));
  EXPECT_EQ(second.units, yvoImage::Inch);
  // The second member starts at 4, and its item is centred halfway across a width of 4, so x is 4
  // + 2 = 6. The relative frame has become inches on the strip.
  EXPECT_DOUBLE_EQ(second.x, 6);  // the second member's centre
  EXPECT_DOUBLE_EQ(second.y, 3);
  EXPECT_DOUBLE_EQ(second.width, 2);
  // A cut between two equal members that both cut after: second flag set; none after the last.
  const CCutMarks& marks = layout->GetCutMarks();
  // Both members ask for a cut after them, but the one at the end of the strip gives no mark. The
  // remaining one sits at 4, where the first member ends.
  ASSERT_EQ(marks.marks.size(), 1u);
  EXPECT_EQ(marks.marks[0].offset, 4);
  EXPECT_TRUE(marks.marks[0].hard);
  EXPECT_TRUE(marks.marks[0].second);
}

TEST_F(CompoundStripTest, TurnsAMemberThatFitsBetterAndShiftsItsMarks) {
  MakeMember("wide.stg", 10, 5);
  MakeMember("marked.stg", 3, 2, {{1.0, true, true}});
  // Neither member asks for a cut after it, so the one mark found below must come from marked.stg
  // itself.
  auto strip =
      OpenStrip("PaperSize=\"8 inch\"",
                "<Layout File=\"wide.stg\" CutAfter=\"0\"/><Layout File=\"marked.stg\" CutAfter=\"0\"/>");
  auto* layout = dynamic_cast<CDesignCompoundLayout*>(strip.get());
  ASSERT_TRUE(layout);
  const CCutMarks& marks = layout->GetCutMarks();
  ASSERT_EQ(layout->Members().size(), 2u);
  EXPECT_FALSE(layout->Members()[0].heightAlong);  // A = 40 < T ~ 49.4 <= B = 50
  // Both members lie with their width along the strip: 10 + 3 = 13.
  EXPECT_DOUBLE_EQ(layout->Length(), 13);
  ASSERT_EQ(marks.marks.size(), 1u);
  EXPECT_DOUBLE_EQ(marks.marks[0].offset, 11);  // 1 inch into the member that starts at 10
  EXPECT_FALSE(marks.marks[0].second);
}

TEST_F(CompoundStripTest, EmptyStripAndWrongMembers) {
  // A strip without layouts is valid and gives an image of zero width, not a null image or an
  // error.
  auto strip = OpenStrip("", "");
  CComPtr<yvoImage::IImage> image = strip->GetImage(false);
  yvoImage::ImageSize size{};
  ASSERT_EQ(S_OK, image->GetSize(&size));
  EXPECT_EQ(size.units, yvoImage::Inch);
  EXPECT_EQ(size.width, 0);
  EXPECT_TRUE(strip->GetCutMarks().marks.empty());

  SetDefaultDesignSize(SubjectStrip, {yvoImage::Inch, 8, 2, 0});
  auto notPack = CreateNewDesign(SubjectStrip);
  dialog.answer = (dir / "strip.sst").u16string();
  ASSERT_TRUE(notPack->SaveAs(nullptr));
  ClearDefaultDesignSizes();
  // The member is a proper design file but not a pack layout. Opening the strip succeeds, and the
  // error comes from GetImage.
  auto wrong = OpenStrip("", "<Layout File=\"strip.sst\"/>");
  try {
    wrong->GetImage(false);
    ADD_FAILURE();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_FILE_INVALID);
  }
}

TEST(TransferFrame, RelativeAndPhysicalFrames) {
  using namespace yvoImage;
  const TYvoFrame<> d{Inch, 10, 10, 4, 2, 0};
  // The relative child is scaled by the target frame of 4 by 2: width 0.5 * 4 = 2 and height 1 * 2
  // = 2. Its centre falls on the target's centre at 10.
  const TYvoFrame<> r = TransferFrame({Relative, 0.5, 0.5, 0.5, 1, 0}, {Inch, 8, 4, 0}, d);
  EXPECT_DOUBLE_EQ(r.x, 10);
  EXPECT_DOUBLE_EQ(r.width, 2);
  EXPECT_DOUBLE_EQ(r.height, 2);
  const TYvoFrame<> mm =
      TransferFrame({Millimetre, 0, 0, 25.4, 25.4, 0.75}, {Inch, 2, 2, 0}, {Inch, 0, 0, 2, 2, 0.5});
  EXPECT_NEAR(mm.x, 1, 1e-12);  // (-1, -1) half turned about the origin
  EXPECT_NEAR(mm.y, 1, 1e-12);
  // Angles count full turns and wrap at one: 0.75 + 0.5 = 1.25 becomes 0.25.
  EXPECT_EQ(mm.angle, 0.25);
  // A parent without width gives no scale to work with. The answer is a frame in relative units,
  // not a division by zero or an exception.
  const TYvoFrame<> empty = TransferFrame({Inch, 1, 1, 1, 1, 0}, {Inch, 0, 2, 0}, d);
  EXPECT_EQ(empty.units, Relative);
  // Units without a physical size are refused, with separate exceptions for the child and for the
  // parent.
  EXPECT_THROW(TransferFrame({Device, 1, 1, 1, 1, 0}, {Inch, 2, 2, 0}, d), IllegalChildFrameUnits);
  EXPECT_THROW(TransferFrame({Inch, 1, 1, 1, 1, 0}, {Logical, 2, 2, 0}, d), IllegalParentFrameUnits);
}

}  // namespace
