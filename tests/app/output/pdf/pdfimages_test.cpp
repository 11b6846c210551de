#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "com/comdef.h"
#include "designs/compressedbuffer.h"
#include "output/pdf/pdfwriter.h"
#include "pdftestsupport.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftest::Obj;
using pdftest::ReadAll;

// A stream that does not inflate yields a marker text, so the caller's comparison fails with a
// readable message instead of dereferencing an empty optional.
std::string Inflated(const std::string& file, uint32_t number) {
  const std::string data = pdftest::StreamData(file, number);
  const auto bytes = InflateToVector(data.data(), DWORD(data.size()), size_t(1) << 30);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<not a zlib stream>";
}

class PdfImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two pictures differ in size as well as in colour, so a mix-up shows in the written Width
    // and Height.
    pdftest::WriteJpeg(dir / "rgb.jpg", 40, 30, false);
    pdftest::WriteJpeg(dir / "grey.jpg", 20, 10, true);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Reads back out.pdf, so the writer must have been opened on that path. The check is an EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::string Finished(pdf::Writer& writer) {
    EXPECT_EQ(writer.Finish(), S_OK);
    return ReadAll(Path("out.pdf"));
  }

  velmora::test::TempDir dir;
  // Optional so that a test can drop the registration and install its own creator; std::in_place
  // builds it at once with the default one.
  std::optional<pdftest::ScopedBitmapEngine> engine{std::in_place};
};

TEST_F(PdfImages, EmbeddedImagesByColourDepthAndUse) {
  const std::string rgb = ReadAll(Path("rgb.jpg"));
  const std::string grey = ReadAll(Path("grey.jpg"));
  pdf::Writer writer(Path("out.pdf"), 1.5);
  // The image data comes from a file, so its length goes into an object of its own and each image
  // uses up two numbers.
  const pdf::ImageRef colour = writer.AddImageXObject(Path("rgb.jpg"), false);  // 1, length 2
  const pdf::ImageRef plainGrey = writer.AddImage(Path("grey.jpg"), false);     // 3, length 4
  const pdf::ImageRef mask = writer.AddMaskImage(Path("grey.jpg"));             // 5, length 6
  // The empty reference stands for no colour space: the picture stays DeviceRGB although a mask
  // follows it in the argument list.
  const pdf::ImageRef masked = writer.AddImageXObject(Path("rgb.jpg"), false, pdf::ObjectRef(), mask.number);
  EXPECT_EQ(colour.number, pdf::ObjectRef(1));
  EXPECT_EQ(colour.width, 40);
  EXPECT_EQ(colour.height, 30);
  EXPECT_EQ(plainGrey.number, pdf::ObjectRef(3));
  EXPECT_EQ(mask.number, pdf::ObjectRef(5));
  EXPECT_EQ(masked.number, pdf::ObjectRef(7));
  const std::string file = Finished(writer);

  const std::string common = "<<\r\n\t/Type /XObject\r\n\t/Subtype /Image\r\n\t/Width ";
  // Both objects are searched as one string, which also proves that the length object directly
  // follows its image. The JPEG bytes must appear unchanged between stream and endstream.
  EXPECT_NE(file.find(Obj(1, common +
                                 "40\r\n\t/Height 30\r\n\t/BitsPerComponent 8\r\n\t/Interpolate true"
                                 "\r\n\t/ColorSpace /DeviceRGB\r\n\t/Filter /DCTDecode\r\n\t/Length 2 0 R"
                                 "\r\n>>\r\nstream\r\n" +
                                 rgb + "\r\nendstream") +
                      Obj(2, std::to_string(rgb.size()))),
            std::string::npos);
  // A grey picture is no mask: it keeps its tones.
  EXPECT_NE(file.find(Obj(3, common +
                                 "20\r\n\t/Height 10\r\n\t/BitsPerComponent 8\r\n\t/Interpolate true"
                                 "\r\n\t/ColorSpace /DeviceGray\r\n\t/Filter /DCTDecode\r\n\t/Length 4 0 R"
                                 "\r\n>>\r\nstream\r\n" +
                                 grey + "\r\nendstream")),
            std::string::npos);
  // The same grey file as a mask gains /S and a /Decode of [ 1 0 ], which reverses the samples: 0
  // is read as 1 and 255 as 0, so black lets the picture show and white hides it.
  EXPECT_NE(file.find(Obj(5, common +
                                 "20\r\n\t/Height 10\r\n\t/BitsPerComponent 8\r\n\t/Interpolate true"
                                 "\r\n\t/ColorSpace /DeviceGray\r\n\t/S /Alpha\r\n\t/Decode [ 1 0 ]"
                                 "\r\n\t/Filter /DCTDecode\r\n\t/Length 6 0 R\r\n>>\r\nstream\r\n" +
                                 grey + "\r\nendstream")),
            std::string::npos);
  // 5 is the mask added before. The mask has to be written first, because its number is passed in
  // here.
  EXPECT_NE(file.find("/ColorSpace /DeviceRGB\r\n\t/SMask 5 0 R\r\n\t/Filter /DCTDecode\r\n\t/Length 8 0 R"),
            std::string::npos);
}

// A colour JPEG handed over in memory is written byte for byte as the same JPEG's file, with and
// without a colour space and a mask; the document differs only in its random identifier.
TEST_F(PdfImages, AJpegInMemoryIsWrittenAsItsFile) {
  const std::string rgb = ReadAll(Path("rgb.jpg"));
  // Indexed by inMemory: 0 holds the document made from the file, 1 the one made from memory.
  std::string written[2];
  for (const bool inMemory : {false, true}) {
    // Both rounds write to the same out.pdf, so each result has to be read back before the next
    // writer opens the path.
    pdf::Writer writer(Path("out.pdf"), 1.5);
    // The first 16 bytes of the JPEG serve as a profile; any bytes do, because only the two
    // documents are compared with each other.
    const pdf::ObjectRef space = writer.AddIccColorSpace(rgb.data(), 16);
    const pdf::ImageRef mask = writer.AddMaskImage(Path("grey.jpg"));
    // The first round passes no mask, the second the mask image; both use the colour space.
    for (const pdf::ObjectRef softMask : {pdf::ObjectRef(), mask.number}) {
      const pdf::ImageRef image =
          inMemory ? writer.AddJpegXObject(rgb.data(), rgb.size(), 40, 30, space, softMask)
                   : writer.AddImageXObject(Path("rgb.jpg"), false, space, softMask);
      EXPECT_EQ(image.width, 40);
      EXPECT_EQ(image.height, 30);
      // The short form, without colour space and mask, must also agree between the two ways.
      const pdf::ImageRef plain = inMemory ? writer.AddJpegXObject(rgb.data(), rgb.size(), 40, 30)
                                           : writer.AddImageXObject(Path("rgb.jpg"), false);
      pdf::Page page(40, 30);
      page.DrawXObject(image.number, 0, 0, 40, 30, 0);
      page.DrawXObject(plain.number, 0, 0, 20, 15, 0);
      writer.AddPage(page, 1);
    }
    written[inMemory] = Finished(writer);
  }
  // Cuts from "/ID [" up to the closing bracket, which stays. The argument is a copy, so the
  // stored documents keep their identifiers.
  const auto withoutId = [](std::string file) {
    const size_t id = file.find("/ID [");
    return id == std::string::npos ? file : file.erase(id, file.find(']', id) - id);
  };
  // Without this check two documents that both lack the picture would count as equal.
  ASSERT_NE(written[0].find(rgb), std::string::npos);
  EXPECT_EQ(withoutId(written[1]), withoutId(written[0]));
}

// With true as the last argument the picture is only referred to: the object names the file and
// holds no data.
TEST_F(PdfImages, ReferencedImagesNameTheirFile) {
  // The stand-in engine reads the fixture; the written path is what the caller gave.
  fs::copy_file(Path("rgb.jpg"), Path("C:\\dir\\a.jpg"));
  // Backslashes are ordinary characters in file names here, so this makes one oddly named file in
  // the temporary folder and no subfolders.
  fs::copy_file(Path("rgb.jpg"), Path("\\\\srv\\share\\b (1.jpg"));
  pdf::Writer writer(Path("out.pdf"), 1.5);
  // Joining with an empty name leaves a slash at the end, so the Windows-style names can be
  // appended as they are.
  const std::string prefix = (dir / "").string();
  writer.AddImageXObject(prefix + "C:\\dir\\a.jpg", true);
  writer.AddImageXObject(prefix + "\\\\srv\\share\\b (1.jpg", true);
  const std::string file = Finished(writer);
  // The filter is given as /FFilter, which applies to the external file, and the length is a
  // direct 0, so no length object is needed.
  EXPECT_NE(file.find(Obj(1,
                          "<<\r\n\t/Type /XObject\r\n\t/Subtype /Image\r\n\t/Width 40\r\n\t/Height 30"
                          "\r\n\t/BitsPerComponent 8\r\n\t/Interpolate true\r\n\t/ColorSpace /DeviceRGB"
                          "\r\n\t/FFilter /DCTDecode\r\n\t/F <<\r\n\t\t/Type /Filespec\r\n\t\t/F (" +
                              prefix + "C:/dir/a.jpg)\r\n\t>>\r\n\t/Length 0\r\n>>\r\nstream\r\nendstream")),
            std::string::npos);
  // The leading pair of backslashes comes out as one slash after the prefix's own, the single ones
  // as one slash each, and the open parenthesis is escaped.
  EXPECT_NE(file.find("/F (" + prefix + "/srv/share/b \\(1.jpg)"), std::string::npos);
}

TEST_F(PdfImages, WhatTheEngineCannotReadAddsNothing) {
  velmora::test::WriteFileBytes(dir / "text.jpg", "not a picture");
  pdf::Writer writer(Path("out.pdf"), 1.5);
  for (const char* name : {"text.jpg", "missing.jpg"}) {
    const pdf::ImageRef image = writer.AddImageXObject(Path(name), false);
    EXPECT_EQ(image.number, pdf::ObjectRef()) << name;
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
  }
  // The next free number is still 1, so the failed calls have not used any up.
  EXPECT_EQ(writer.ReserveNumber(), pdf::ObjectRef(1));
}

TEST_F(PdfImages, EngineCreationFailures) {
  using Creator = velmora::com::CreatorFunc;
  // Creators clear the out pointer before failing, as COM expects of a call that returns no
  // object.
  const Creator noInterface = [](IUnknown*, REFIID, void** ppv) -> HRESULT {
    *ppv = nullptr;
    return E_NOINTERFACE;
  };
  const Creator outOfMemory = [](IUnknown*, REFIID, void** ppv) -> HRESULT {
    *ppv = nullptr;
    return E_OUTOFMEMORY;
  };
  // The working engine has to be revoked first, or its registration would stand beside the failing
  // ones set up below.
  engine.reset();
  pdf::Writer writer(Path("out.pdf"), 1.5);
  {
    pdftest::ScopedBitmapEngine missing(noInterface);
    // A missing interface is treated like an unreadable picture: an empty reference and no
    // exception.
    EXPECT_EQ(writer.AddImage(Path("rgb.jpg"), false).number, pdf::ObjectRef());
  }
  {
    // Any other outcome than success or a missing engine is not swallowed: here the HRESULT
    // reaches the caller inside a _com_error.
    pdftest::ScopedBitmapEngine failing(outOfMemory);
    try {
      writer.AddImage(Path("rgb.jpg"), false);
      // Reached only when AddImage returns normally, which would hide the failure.
      ADD_FAILURE() << "no COM error";
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), E_OUTOFMEMORY);
    }
  }
}

TEST_F(PdfImages, IccColourSpace) {
  const std::string profile = "profile-bytes";
  pdf::Writer writer(Path("out.pdf"), 1.5);
  // Takes two numbers, 1 for the colour space array and 2 for the profile stream. The 13 bytes are
  // in memory, so their length is written directly.
  const pdf::ObjectRef space = writer.AddIccColorSpace(profile.data(), profile.size());
  EXPECT_EQ(space, pdf::ObjectRef(1));
  writer.AddImageXObject(Path("rgb.jpg"), false, space);
  const std::string file = Finished(writer);
  EXPECT_NE(file.find(Obj(1, "[ /ICCBased 2 0 R ]") +
                      Obj(2, "<<\r\n\t/N 3\r\n\t/Alternate /DeviceRGB\r\n\t/Length 13\r\n>>\r\nstream\r\n" +
                                 profile + "\r\nendstream")),
            std::string::npos);
  // The image refers to the array's number in place of a device colour space name.
  EXPECT_NE(file.find("/ColorSpace 1 0 R\r\n"), std::string::npos);
}

TEST(PdfContent, PlacementOperators) {
  // The angle is in whole turns, counter-clockwise: 0.25 gives the matrix 0 1 -1 0, and 0.125
  // gives 0.707107, the sine and cosine of 45 degrees. Scale with shift and rotation are separate
  // cm operators, each left out when it changes nothing; with neither, q and Q go too. Half a turn
  // must print a clean 0 although the computed sine of pi is not quite zero.
  const struct {
    double x, y, sx, sy, turns;
    const char* text;
  } cases[] = {
      {0, 0, 1, 1, 0, "/Img1 Do\r\n"},
      {0, 0, 612, 792, 0, "q\r\n612 0 0 792 0 0 cm\r\n/Img1 Do\r\nQ\r\n"},
      {10.5, -2, 0.5, 1e-05, 0, "q\r\n0.5 0 0 1e-05 10.5 -2 cm\r\n/Img1 Do\r\nQ\r\n"},
      {0, 0, 1, 1, 0.25, "q\r\n0 1 -1 0 0 0 cm\r\n/Img1 Do\r\nQ\r\n"},
      {0, 0, 1, 1, 0.5, "q\r\n-1 0 0 -1 0 0 cm\r\n/Img1 Do\r\nQ\r\n"},
      {0, 0, 2, 3, 0.75, "q\r\n2 0 0 3 0 0 cm\r\n0 -1 1 0 0 0 cm\r\n/Img1 Do\r\nQ\r\n"},
      {0, 0, 1, 1, 0.125, "q\r\n0.707107 0.707107 -0.707107 0.707107 0 0 cm\r\n/Img1 Do\r\nQ\r\n"},
  };
  for (const auto& c : cases) {
    pdf::Page page(612, 792);
    // A new page for each case keeps the name at Img1; the number 9 does not appear in the
    // content.
    page.DrawXObject(pdf::ObjectRef(9), c.x, c.y, c.sx, c.sy, c.turns);
    EXPECT_EQ(page.GetText(), c.text);
  }
}

TEST(PdfContent, NamesArePerContentInOrderOfFirstUse) {
  pdf::Page page(612, 792);
  EXPECT_EQ(page.XObjectName(pdf::ObjectRef(7)), "Img1");
  EXPECT_EQ(page.XObjectName(pdf::ObjectRef(3)), "Img2");
  // Asking again for 7 returns its first name and does not move the count on.
  EXPECT_EQ(page.XObjectName(pdf::ObjectRef(7)), "Img1");
  pdf::Page other(612, 792);
  EXPECT_EQ(other.XObjectName(pdf::ObjectRef(3)), "Img1");
}

TEST_F(PdfImages, CopiesShareOneContentStream) {
  pdf::Writer writer(Path("out.pdf"), 1.5);
  const pdf::ImageRef image = writer.AddImage(Path("rgb.jpg"), false);  // 1, length 2
  pdf::Page page(595, 842);
  page.DrawXObject(image.number, 0, 0, 595, 842, 0);
  writer.AddPage(page, 3);  // tree 3, contents 4, pages 5 6 7
  pdf::Page none(100, 100);
  // Zero copies still write the content stream, which is why the catalog below is object 9 and not
  // 8.
  writer.AddPage(none, 0);  // contents 8, no page
  const std::string file = Finished(writer);
  const std::string pageBody =
      "<<\r\n\t/Type /Page\r\n\t/Parent 3 0 R\r\n\t/MediaBox [ 0.0 0.0 595.0 842.0 ]\r\n\t/Resources <<"
      "\r\n\t\t/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\r\n\t\t/XObject <<\r\n\t\t\t/Img1 1 0 "
      "R\r\n\t\t>>"
      "\r\n\t>>\r\n\t/Contents 4 0 R\r\n>>";
  // The three page objects are identical and adjacent, and each points at content stream 4.
  EXPECT_NE(file.find(Obj(5, pageBody) + Obj(6, pageBody) + Obj(7, pageBody)), std::string::npos);
  // The pages already name 3 as their parent, so the tree's number is fixed by the first AddPage,
  // while its list of kids is complete only after the last.
  EXPECT_NE(file.find(Obj(3, "<<\r\n\t/Type /Pages\r\n\t/Kids [ 5 0 R 6 0 R 7 0 R ]\r\n\t/Count 3\r\n>>")),
            std::string::npos);
  EXPECT_EQ(Inflated(file, 4), "q\r\n595 0 0 842 0 0 cm\r\n/Img1 Do\r\nQ\r\n");
  EXPECT_NE(file.find(Obj(9, "<<\r\n\t/Type /Catalog\r\n\t/Pages 3 0 R\r\n>>")), std::string::npos);
}

TEST_F(PdfImages, OneSoftMaskStatePerMaskImage) {
  pdf::Writer writer(Path("out.pdf"), 1.5);
  const pdf::ImageRef mask = writer.AddMaskImage(Path("grey.jpg"));   // 1, length 2
  const pdf::ObjectRef state = writer.GetSoftMaskState(mask.number);  // form 3, state 4
  // The second request returns the stored state instead of writing another form and state.
  EXPECT_EQ(writer.GetSoftMaskState(mask.number), state);
  pdf::Page page(100, 100);
  // The key is the mask image, not the state; AddPage looks up the state for it and writes GS1 as
  // 4 0 R in the page's resources.
  page.SoftMaskNames()[mask.number] = "GS1";
  page.Stream() << "/GS1 gs\r\n";
  writer.AddPage(page, 1);
  const std::string file = Finished(writer);
  const std::string form = pdftest::StreamData(file, 3);
  // The compressed form is read back from the file, since its size depends on the compressor. The
  // state then uses the form's luminosity as the mask, over a black backdrop.
  EXPECT_NE(file.find(Obj(3,
                          "<<\r\n\t/Type /XObject\r\n\t/Subtype /Form\r\n\t/FormType 1"
                          "\r\n\t/BBox [ 0.0 0.0 1.0 1.0 ]\r\n\t/Group <<\r\n\t\t/Type /Group"
                          "\r\n\t\t/S /Transparency\r\n\t\t/CS /DeviceRGB\r\n\t>>\r\n\t/Resources <<"
                          "\r\n\t\t/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\r\n\t\t/XObject <<"
                          "\r\n\t\t\t/Img1 1 0 R\r\n\t\t>>\r\n\t>>\r\n\t/Length " +
                              std::to_string(form.size()) + "\r\n\t/Filter /FlateDecode\r\n>>\r\nstream\r\n" +
                              form + "\r\nendstream") +
                      Obj(4,
                          "<<\r\n\t/Type /ExtGState\r\n\t/SMask <<\r\n\t\t/Type /Mask\r\n\t\t/S /Luminosity"
                          "\r\n\t\t/G 3 0 R\r\n\t\t/BC [ 0.0 0.0 0.0 ]\r\n\t>>\r\n>>")),
            std::string::npos);
  // The form's box is the unit square that an image fills by itself, so no cm is needed.
  EXPECT_EQ(Inflated(file, 3), "/Img1 Do\r\n");
  EXPECT_NE(file.find("/ExtGState <<\r\n\t\t\t/GS1 4 0 R\r\n\t\t>>"), std::string::npos);
  EXPECT_EQ(file.find("5 0 obj\r\n<<\r\n\t/Type /ExtGState"), std::string::npos);
}

TEST_F(PdfImages, FormMatrixOnlyWhenNotIdentity) {
  pdf::Writer writer(Path("out.pdf"), 1.5);
  // The bounds come as an x range and then a y range: 0, 10, 0, 20 is written as the box 0 0 10
  // 20.
  pdf::TransparencyGroup plain(0, 10, 0, 20);
  pdf::TransparencyGroup turned(0, 10, 0, 20, {0, 1, -1, 0, 5, 0});
  writer.AddForm(plain);
  writer.AddForm(turned);
  const std::string file = Finished(writer);
  // /Group right after /BBox proves that the identity matrix was left out.
  EXPECT_NE(file.find("/BBox [ 0.0 0.0 10.0 20.0 ]\r\n\t/Group"), std::string::npos);
  EXPECT_NE(file.find("/BBox [ 0.0 0.0 10.0 20.0 ]\r\n\t/Matrix [ 0.0 1.0 -1.0 0.0 5.0 0.0 ]\r\n\t/Group"),
            std::string::npos);
}

}  // namespace
