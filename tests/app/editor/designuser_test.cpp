// The shared edited version and orientation: what a new proxy shows, how requests for sets the
// design lacks fall back, that every change is announced once to every user, and who owns the
// design.
#include "editor/designuser.h"

#include <gtest/gtest.h>

#include "designs/design.h"
#include "imaging/designimage.h"

namespace {

// Tests of design users that share one proxy, run against real designs made at fixed default
// sizes. A counting user tallies connects, disconnects and version-change events, so a test can
// check both the state it reads back and how often it was told. The fixture sets the sizes before
// a design is created, wraps the design in a proxy and hands that to one or more users. Version
// and orientation are read through one user after another has changed them, which shows that they
// live in the proxy.
class CountingUser : public CDesignUser {
 public:
  using CDesignUser::CDesignUser;
  void OnConnect(EventSource*) override { ++connects; }
  void OnDisconnect(EventSource*) override { ++disconnects; }
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const DesignEditVersionChanged*>(&event)) ++changes;
  }
  int connects = 0, disconnects = 0, changes = 0;
};

class DyingStrip : public CDesignSubjectStrip {
 public:
  explicit DyingStrip(bool* died) : m_died(died) {}
  // Writes through the pointer, so the flag must outlive the strip; the test declares it before
  // any holder of the design.
  ~DyingStrip() override { *m_died = true; }

 private:
  bool* m_died;
};

class DesignUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    ClearDefaultDesignSizes();
    // 8 by 2 inches is far from square, so Wide can tell the horizontal set from the vertical one.
    for (int kind : {PackLayout, Group, SubjectStrip})
      SetDefaultDesignSize(kind, TYvoSize{yvoImage::Inch, 8, 2, 0});
  }
  void TearDown() override { ClearDefaultDesignSizes(); }

  static std::shared_ptr<CDesignProxy> Proxy(int kind, bool orientationVersions = false) {
    auto design = CreateNewDesign(kind);
    // Split before the proxy takes the design, so the proxy finds both orientations when it is
    // built.
    if (orientationVersions) design->MakeOrientationVersions(Default);
    return std::make_shared<CDesignProxy>(std::move(design));
  }
  // A null image fails the test here as well as returning false, so EXPECT_FALSE(Wide(...)) cannot
  // pass for lack of an image.
  static bool Wide(const CComPtr<yvoImage::IImage>& image) {
    yvoImage::ImageSize size{};
    EXPECT_TRUE(image);
    if (!image) return false;
    EXPECT_EQ(S_OK, image->GetSize(&size));
    return size.width > size.height;
  }
};

TEST_F(DesignUserTest, ANewProxyShowsThePrintableSetHorizontalWhenItHasVersions) {
  CountingUser single(Proxy(Group));
  EXPECT_EQ(single.GetVersion(), 0);
  EXPECT_EQ(single.GetOrientation(), 0);
  EXPECT_EQ(single.Sources().size(), 1u);
  CountingUser split(Proxy(Group, true));
  EXPECT_EQ(split.GetOrientation(), 1);
  EXPECT_TRUE(split.HasOrientationVersions());
  EXPECT_TRUE(Wide(split.GetImage()));
  split.ShowOrientation(2);
  EXPECT_EQ(split.GetOrientation(), 2);
  EXPECT_FALSE(Wide(split.GetImage()));
  // A request for neither shows the horizontal one while the set has both.
  split.ShowOrientation(0);
  EXPECT_EQ(split.GetOrientation(), 1);
  single.ShowOrientation(2);
  EXPECT_EQ(single.GetOrientation(), 0);
  EXPECT_TRUE(single.GetImage());
  // The request that fell back to 0 is still announced once.
  EXPECT_EQ(single.changes, 1);
}

TEST_F(DesignUserTest, VersionsTheDesignLacksFallBackToPrintable) {
  CountingUser user(Proxy(PackLayout));
  user.ShowVersion(2);
  EXPECT_EQ(user.GetVersion(), 0);
  user.ShowVersion(1);
  EXPECT_EQ(user.GetVersion(), 0);
  user.MakeCustomerVersion();
  EXPECT_EQ(user.GetVersion(), 2);
  user.ShowVersion(0);
  user.ShowVersion(2);
  EXPECT_EQ(user.GetVersion(), 2);
  EXPECT_TRUE(user.IsOrientationSettable());
  // Five calls, five announcements: the two requests that fell back count as well as the creation
  // and the two switches.
  EXPECT_EQ(user.changes, 5);
}

TEST_F(DesignUserTest, DroppingTheShownPreviewReturnsToPrintableWithOneAnnouncementToEveryUser) {
  auto proxy = Proxy(PackLayout);
  CountingUser frame(proxy), view(proxy);
  frame.MakePreviewVersion();
  EXPECT_EQ(view.GetVersion(), 1);
  EXPECT_TRUE(proxy->GetDesign()->HasPreviewImageSet());
  // The orientation follows the set: the preview is split, the printable one is not.
  view.MakeOrientationVersions();
  EXPECT_EQ(frame.GetOrientation(), 1);
  // Making the preview and splitting it were announced too, so the counts restart just before the
  // drop.
  frame.changes = view.changes = 0;
  // Version goes from 1 to 0 and orientation from 1 to 0, yet each user gets a single event.
  view.DropPreviewVersion();
  EXPECT_EQ(frame.GetVersion(), 0);
  EXPECT_EQ(frame.GetOrientation(), 0);
  EXPECT_FALSE(proxy->GetDesign()->HasPreviewImageSet());
  EXPECT_EQ(frame.changes, 1);
  EXPECT_EQ(view.changes, 1);
}

TEST_F(DesignUserTest, DroppingOrientationVersionsKeepsTheVerticalOneAndKeepingTheHorizontalOneThatOne) {
  for (int shown : {1, 2}) {
    SCOPED_TRACE(shown);
    CountingUser user(Proxy(Group, true));
    user.ShowOrientation(shown);
    user.DropOrientationVersions();
    EXPECT_EQ(user.GetOrientation(), 0);
    EXPECT_FALSE(user.HasOrientationVersions());
    EXPECT_FALSE(Wide(user.GetImage()));
  }
  CountingUser user(Proxy(Group, true));
  // Shows the vertical one first, so the wide result cannot come from merely keeping what was
  // shown.
  user.ShowOrientation(2);
  user.KeepHorizontalVersion();
  EXPECT_EQ(user.GetOrientation(), 0);
  EXPECT_TRUE(Wide(user.GetImage()));
  EXPECT_TRUE(static_cast<CDesignTemplate*>(user.GetDesign())->IsModified());
}

TEST_F(DesignUserTest, SettingTheSameProxyAgainRejoinsAndTheDesignDiesWithTheLastHolder) {
  bool died = false;
  auto design = std::make_unique<DyingStrip>(&died);
  design->New();
  auto proxy = std::make_shared<CDesignProxy>(std::move(design));
  EventSource* source = proxy->GetEventSource();
  ASSERT_NE(source, nullptr);
  // Built without a design, so that joining happens in SetDesign: a virtual call made during base
  // construction would not reach the counting override.
  auto view = std::make_unique<CountingUser>();
  view->SetDesign(proxy);
  CountingUser bar;
  EXPECT_EQ(bar.GetDesign(), nullptr);
  bar.SetDesign(proxy);
  // From here only the two users keep the design alive.
  proxy.reset();
  // Rejoining leaves and joins once more: connects go from 1 to 2, while the source still has two
  // sinks, not three.
  view->SetDesign(view->GetProxy());
  EXPECT_EQ(view->disconnects, 1);
  EXPECT_EQ(view->connects, 2);
  EXPECT_EQ(source->Sinks().size(), 2u);
  view.reset();
  EXPECT_FALSE(died);
  bar.SetDesign(nullptr);
  EXPECT_TRUE(died);
  EXPECT_EQ(bar.disconnects, 1);
  EXPECT_TRUE(bar.Sources().empty());
}

}  // namespace
