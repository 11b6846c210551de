// Replacing an element by a copy of itself inside its parent.
#include "output/renderreplacewithcopy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compositejob.h"
#include "core/myexception.h"

namespace {

using yvoImage::IImage;

// COM gives one object the same IUnknown pointer through each of its interfaces, so comparing
// these pointers tells whether two references mean the same object. The reference taken here is
// released on return: the result is for comparison only, while something else keeps the object
// alive. Null gives null.
IUnknown* ReplaceIdentity(IUnknown* object) {
  CComPtr<IUnknown> identity;
  if (object) object->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&identity));
  return identity.p;
}

class ReplaceWithCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    parent = compositejob::NewTemplate(100, 100);
    item = compositejob::NewImage(yvoImage::CLSID_ImageHolder);
    compositejob::AddItem(parent, item, 10, 10, 20, 20);
    // Distinct non-zero bytes, so that a copied digest cannot be mistaken for the zeroed buffer
    // the test reads into.
    const BYTE digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::memcpy(stamped, digest, 16);
    CComQIPtr<yvoImage::IImageIdentity> identity(item);
    ASSERT_TRUE(identity);
    ASSERT_EQ(S_OK, identity->SetDigest(stamped));
  }

  // The object the parent shows as its only item.
  CComPtr<IUnknown> Shown() {
    CComQIPtr<yvoImage::IImageComposite> composite(parent);
    CComPtr<IUnknown> object;
    composite->GetItem(_variant_t(LONG(0)), &object);
    return object;
  }

  CComPtr<IImage> parent;
  CComPtr<IImage> item;
  BYTE stamped[16];
};

// The null item is answered before the parent is looked at, so even two nulls return nothing and
// do not throw.
TEST_F(ReplaceWithCopy, ANullItemGivesNoCopy) {
  EXPECT_FALSE(RenderReplaceWithCopy(parent, nullptr, true));
  EXPECT_FALSE(RenderReplaceWithCopy(nullptr, nullptr, true));
  EXPECT_EQ(ReplaceIdentity(Shown()), ReplaceIdentity(item));
}

TEST_F(ReplaceWithCopy, ANullParentIsUnexpected) {
  try {
    RenderReplaceWithCopy(nullptr, item, true);
    FAIL() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_UNEXPECTED);
  }
}

TEST_F(ReplaceWithCopy, TheCopyTakesTheItemsPlaceAndItsIdentityOnlyWhenAsked) {
  for (const bool keep : {true, false}) {
    // The first pass has replaced the parent's item, so each pass needs a new parent and a newly
    // stamped item.
    SetUp();
    CComPtr<IUnknown> copy = RenderReplaceWithCopy(parent, item, keep);
    ASSERT_TRUE(copy) << keep;
    EXPECT_NE(ReplaceIdentity(copy), ReplaceIdentity(item));
    EXPECT_EQ(ReplaceIdentity(Shown()), ReplaceIdentity(copy));
    CComQIPtr<IImage> image(copy);
    BYTE digest[16] = {};
    ASSERT_TRUE(image);
    ASSERT_EQ(S_OK, image->GetDigest(digest));
    // Equal digests are required when keep is true and forbidden when it is false.
    EXPECT_EQ(std::memcmp(digest, stamped, 16) == 0, keep) << keep;
  }
}

}  // namespace
