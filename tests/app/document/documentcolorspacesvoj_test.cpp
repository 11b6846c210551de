// The default colour spaces of a job file's images, through new and open and when the
// colour-profile topic fails.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "afx/dialoghook.h"
#include "core/colormanagement.h"
#include "document/documentvoj.h"
#include "support/testsupport.h"

namespace {

// Widens the path to the UTF-16 text that the document calls take.
CString U(const std::filesystem::path& p) { return CString(p.u16string().c_str()); }

// Installs itself as the dialog hook on construction and puts the previous hook back on
// destruction, so it must not outlive a hook installed after it. Each message box is answered with
// IDOK at once and its text kept, in order, for the test to compare.
struct Warnings : afx::DialogHook {
  Warnings() { old = afx::SetDialogHook(this); }
  ~Warnings() override { afx::SetDialogHook(old); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::u16string> texts;
  afx::DialogHook* old = nullptr;
};

// The colour-profile entries of one job as a stand-in topic keeps them.
class ColourSpacesTest : public ::testing::Test {
 protected:
  // Replaces the document's access to its colour entries with a map, so a test can preset a type,
  // read back what was written and make either direction throw.
  void SetUp() override {
    CTheDocumentVOJ::SetColourSpaceAccess({[this](CTheDocumentVOJ&, int type) {
                                             if (failGet) throw std::runtime_error("unreadable");
                                             // Indexing inserts 0 for a type that is missing, so a
                                             // mere read can add a key. The tests preset both
                                             // types, -2 and -1, which keeps the whole-map
                                             // comparisons exact.
                                             return entries[type];
                                           },
                                           [this](CTheDocumentVOJ&, int type, int space) {
                                             // Only positive spaces are refused. Storing -1, the
                                             // mark for a type left without colour management,
                                             // still succeeds while failSet is on.
                                             if (failSet && space > 0) throw std::runtime_error("no default");
                                             entries[type] = space;
                                           }});
    ColorManagementSettings::Current().enabled = 1;
  }
  void TearDown() override {
    // The two functions capture this fixture, so they must be cleared before it is destroyed.
    CTheDocumentVOJ::SetColourSpaceAccess({});
    ColorManagementSettings::Current().enabled = 0;
  }

  std::map<int, int> entries;
  bool failGet = false;
  bool failSet = false;
  Warnings warnings;
  velmora::test::TempDir dir;
};

// Compared whole with the recorded message text, so a change of wording in the application has to
// be made here too.
constexpr char16_t kUnreadable[] =
    u"Unable to read the color space information from this job. Color managagement has been temporarily "
    u"disabled. Please go to File - Color Management and set the color space.";
constexpr char16_t kNoDefault[] =
    u"An error occurred reading the default color space information. Color managagement has been temporarily "
    u"disabled. Please go to File - Color Management and set the color space.";

TEST_F(ColourSpacesTest, NewJobsGetTheDefaultAndOpenedJobsOnlyWhereNoneIsSet) {
  const CString file = U(dir / "job.voj");
  ColorManagementSettings::Current().enabled = 0;
  {
    CTheDocumentVOJ doc(nullptr);
    // Neither value is the default 1, so finding 1 in both afterwards shows that the new job wrote
    // them.
    entries = {{-2, 7}, {-1, 0}};
    ASSERT_TRUE(doc.NewDocument(file.GetString(), 0, {}, true));
    // A new job takes the default even where an entry was set, and with colour management off.
    EXPECT_EQ(entries, (std::map<int, int>{{-2, 1}, {-1, 1}}));
    // The file has to exist on disk for the opens below.
    ASSERT_TRUE(doc.SaveDocument());
  }
  CTheDocumentVOJ doc(nullptr);
  entries = {{-2, 5}, {-1, 0}};
  ASSERT_TRUE(doc.OpenDocument(file, 0));
  EXPECT_EQ(entries, (std::map<int, int>{{-2, 5}, {-1, 0}}));  // colour management is off

  ColorManagementSettings::Current().enabled = 1;
  // Closed before each reopening, because the defaults are applied while a job is opened.
  ASSERT_TRUE(doc.CloseDocument());
  ASSERT_TRUE(doc.OpenDocument(file, 4));  // asks to leave the spaces alone
  EXPECT_EQ(entries, (std::map<int, int>{{-2, 5}, {-1, 0}}));
  ASSERT_TRUE(doc.CloseDocument());
  ASSERT_TRUE(doc.OpenDocument(file, 0));
  // Type -2 already holds 5 and keeps it; type -1 holds 0, which counts as unset, and becomes 1.
  EXPECT_EQ(entries, (std::map<int, int>{{-2, 5}, {-1, 1}}));
  EXPECT_TRUE(warnings.texts.empty());
}

TEST_F(ColourSpacesTest, FailuresWarnAndSwitchColourManagementOffForTheUnsetTypes) {
  CTheDocumentVOJ doc(nullptr);
  entries = {{-2, 3}, {-1, 0}};
  failGet = true;
  doc.ApplyDefaultColorSpaces(false);
  EXPECT_EQ(entries, (std::map<int, int>{{-2, 3}, {-1, 0}}));  // nothing could be read, so nothing is changed
  failGet = false;
  failSet = true;
  doc.ApplyDefaultColorSpaces(false);
  // Type -2 reads as 3 and needs no write. Type -1 reads as 0, storing the default 1 throws, and
  // the type is marked -1 instead.
  EXPECT_EQ(entries, (std::map<int, int>{{-2, 3}, {-1, -1}}));
  entries = {{-2, 0}, {-1, 0}};
  doc.ApplyDefaultColorSpaces(true);
  EXPECT_EQ(entries, (std::map<int, int>{{-2, 0}, {-1, 0}}));  // a new job is not marked
  // One warning for each of the three calls, even for the last one, where both types were unset.
  EXPECT_EQ(warnings.texts, (std::vector<std::u16string>{kUnreadable, kNoDefault, kNoDefault}));
}

}  // namespace
