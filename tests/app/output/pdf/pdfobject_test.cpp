/*
 * Checks the text that pdf::Object and pdf::Dictionary write for each kind of value. The text
 * checks go through Written, whose indent picks the layout: 0 keeps a dictionary on one line, 1
 * gives each entry its own line.
 */
#include "output/pdf/pdfobject.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string Written(const pdf::Object& object, int indent = 0) {
  std::ostringstream out;
  object.Write(out, indent);
  return out.str();
}

TEST(PdfObject, ValuesOfEveryKind) {
  // The integers are cast to int32_t to pick that kind of value explicitly, apart from bool.
  const struct {
    pdf::Object object;
    const char* text;
  } cases[] = {
      {pdf::Object(), ""},
      {true, "true"},
      {false, "false"},
      {int32_t(-42), "-42"},
      {int32_t(0), "0"},
      {"a\\b", "(a\\\\b)"},
      // An unbalanced parenthesis must not end the string early.
      {"C:/x(1/a.jpg", "(C:/x\\(1/a.jpg)"},
      {"(ok)", "(\\(ok\\))"},
      {std::vector<uint8_t>{0x00, 0xAB}, "<00ab>"},
      {std::vector<uint8_t>{}, "<>"},
      {std::vector<pdf::Object>{int32_t(1), int32_t(0)}, "[ 1 0 ]"},
      {std::vector<pdf::Object>{}, "[ ]"},
      {pdf::Name("DCTDecode"), "/DCTDecode"},
      {pdf::ObjectRef(12), "12 0 R"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.object), c.text) << c.text;
}

TEST(PdfObject, DictionaryKeepsFirstPositionAndLastValue) {
  pdf::Dictionary d("Catalog");
  d["Pages"] = pdf::ObjectRef(1);
  // Looking up a new key is enough to create it; its empty value leaves just the name and a space.
  d["Empty"];
  // Replaces the 1 but leaves Pages ahead of Empty.
  d["Pages"] = pdf::ObjectRef(7);
  EXPECT_EQ(Written(d, 1), "<<\r\n\t/Type /Catalog\r\n\t/Pages 7 0 R\r\n\t/Empty \r\n>>");
  EXPECT_EQ(Written(d, 0), "<< /Type /Catalog /Pages 7 0 R /Empty  >>");

  pdf::Dictionary untyped("");
  // An empty type name adds no /Type entry.
  EXPECT_TRUE(untyped.GetEntries().empty());
}

TEST(PdfObject, NestedDictionariesIndentOneTabDeeperButStayOnOneLineInArrays) {
  pdf::Dictionary inner("Filespec");
  inner["F"] = "a.jpg";
  pdf::Dictionary outer;
  outer["F"] = inner;
  outer["A"] = std::vector<pdf::Object>{pdf::Object(inner)};
  EXPECT_EQ(Written(outer, 1),
            "<<\r\n\t/F <<\r\n\t\t/Type /Filespec\r\n\t\t/F (a.jpg)\r\n\t>>"
            "\r\n\t/A [ << /Type /Filespec /F (a.jpg) >> ]\r\n>>");
}

}  // namespace
