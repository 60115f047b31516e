#include <gtest/gtest.h>

#include "KRCoreMSSQL.h"

namespace {

// The umbrella header compiles on its own and names the host's entry points.
TEST(Umbrella, DeclaresTheModuleFunctionsAndFactories) {
  EXPECT_NE(&KRMSSQLInit, nullptr);
  EXPECT_NE(&GetDBConnectInfo, nullptr);
  EXPECT_EQ(KRMSSQLGetVer(), u"");
}

}  // namespace
