/*
 * Checks that a further engine component joins the instance already running, and that destroying
 * it leaves that instance active.
 */
#include "dbengine/components/arca_engine.h"

#include <gtest/gtest.h>

#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

class EngineComponentTest : public test_support::ArcaEngineTest {};

TEST_F(EngineComponentTest, ASecondEngineComponentSharesTheInstance) {
  TArcaEngineInstance* instance = GetEngineInstance();
  // The empty handler serves as a mark: finding it through the second component proves the state
  // is shared.
  instance->SetOnStartup([](TArcaEngineInstance&) {});
  {
    TArcaEngine second(nullptr);
    EXPECT_EQ(&second.Instance(), instance);
    EXPECT_TRUE(second.Active());
    EXPECT_TRUE(static_cast<bool>(second.Instance().OnStartup()));
  }
  EXPECT_EQ(GetEngineInstance(), instance);
  EXPECT_TRUE(instance->Active());
  EXPECT_EQ(GlobalEngine()->EngineVersion(), "4.44 Build 3");
}

}  // namespace
}  // namespace arca
