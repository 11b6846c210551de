/*
 * Checks versions and driver options as plain values: ordering, equality, copying by assignment
 * and the printed form of a version.
 */
#include <gtest/gtest.h>

#include "vexadriver/driver/vexadriverfixedoptions.h"
#include "vexadriver/driver/vexadrivervariableoptions.h"
#include "vexadriver/driver/vexaversion.h"

namespace qel {
namespace {

TEST(VexaVersion, OrdersByMajorThenMinor) {
  const VexaVersion v42(4, 2), v45(4, 5), v50(5, 0), none;
  EXPECT_TRUE(v45 > v42 && v45 < v50 && v45 >= v45 && v45 <= v45 && v42 != v45);
  EXPECT_EQ("VexaVersion 4.5", v45.ToString());
  // The major number keeps only its low eight bits: 260 is 256 + 4, so 4 comes back.
  EXPECT_EQ(4u, VexaVersion(260, 1).GetMajor());
  // A default-constructed version equals 0.0, and 0.1 already sorts above it.
  EXPECT_EQ(VexaVersion(0, 0), none);
  EXPECT_TRUE(none < VexaVersion(0, 1));
  EXPECT_FALSE(v50 < v45);
}

TEST(VexaDriverOptions, CompareFieldByField) {
  VexaDriverFixedOptions a, b;
  EXPECT_EQ(a, b);
  b.SetRecvPath(u"/tmp/Recv");
  EXPECT_NE(a, b);
  EXPECT_EQ(u"/tmp/Recv", b.GetRecvPath());
  a = b;
  EXPECT_EQ(a, b);

  VexaDriverVariableOptions x, y;
  y.SetTrashMode(true);
  y.SetDealerName("Lab");
  y.SetOperatorNumber(3);
  EXPECT_NE(x, y);
  x = y;
  EXPECT_EQ(x, y);
  EXPECT_TRUE(x.GetTrashMode());
}

}  // namespace
}  // namespace qel
