// Design files whose image sets are damaged: the design must refuse them with the file-invalid
// error rather than hand out an empty page image that cannot be shown or saved.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "afx/dialoghook.h"
#include "app/designs/designtestfiles.h"
#include "com/comdef.h"
#include "com/streams.h"
#include "core/myexception.h"
#include "designs/design.h"
#include "support/testsupport.h"

namespace {

using SaveDialog = velmora::test::DesignFileAnswer;
using velmora::test::TempDir;

CString Path(const std::filesystem::path& p) { return CString(p.u16string().c_str()); }

class DamagedImageSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    ClearDefaultDesignSizes();
    SetDefaultDesignSize(SubjectStrip, TYvoSize{yvoImage::Inch, 8, 2, 0});
  }
  void TearDown() override { ClearDefaultDesignSizes(); }

  // A new design saved to file, then its default image entry replaced by damage.
  template <class Damage>
  std::filesystem::path DamagedFile(const char* name, Damage&& damage) {
    const std::filesystem::path file = dir / name;
    auto design = CreateNewDesign(SubjectStrip);
    dialog.answer = file.u16string();
    EXPECT_TRUE(design->SaveAs(nullptr));
    design.reset();
    CComPtr<IStorage> root;
    EXPECT_EQ(S_OK, StgOpenStorage(file.u16string().c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                   nullptr, 0, &root));
    damage(root.p);
    EXPECT_EQ(S_OK, root->Commit(STGC_DEFAULT));
    return file;
  }

  static void ExpectInvalid(const std::function<void()>& step) {
    try {
      step();
      ADD_FAILURE() << "the damaged image set was accepted";
    } catch (const CMyException& e) {
      EXPECT_EQ(e.GetHResult(), E_FILE_INVALID);
    }
  }

  TempDir dir;
  SaveDialog dialog;
};

TEST_F(DamagedImageSetTest, AnEntryThatHoldsNoImageIsRefused) {
  const auto noObject = DamagedFile("none.sst", [](IStorage* root) {
    CComPtr<IStorage> images;
    ASSERT_EQ(S_OK, root->OpenStorage(u"@Images", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                      &images));
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, images->CreateStream(u"Default", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                         0, &stream));
    const CLSID none{};
    ASSERT_EQ(S_OK, WriteClassStm(stream, none));
  });
  const auto otherObject = DamagedFile("text.sst", [](IStorage* root) {
    CComPtr<yvoImage::IImageSets> sets = OpenImageSets(root, false);
    CComPtr<yvoImage::ITextObject> text = CreateTextObject(u"not a page");
    ASSERT_EQ(S_OK, sets->Add(_variant_t(reinterpret_cast<const WCHAR*>(u"Default")), text, nullptr));
  });

  for (const auto& file : {noObject, otherObject}) {
    SCOPED_TRACE(file.filename().string());
    auto design = OpenDesignTemplate(DesignReference::FromFile(Path(file)), false, true);
    ASSERT_TRUE(design);
    ExpectInvalid([&] { design->GetImage(true); });
    // Saving a copy reads the image it never loaded: the same refusal, not a half-written file.
    dialog.answer = (dir / "copy.sst").u16string();
    ExpectInvalid([&] { design->SaveAs(nullptr); });
  }
}

}  // namespace
