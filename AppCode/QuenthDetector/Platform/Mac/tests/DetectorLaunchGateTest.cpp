#include "QuenthDetector/DetectorLaunchGate.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using detector::DetectorLaunchGate;

TEST(DetectorLaunchGateTest, OneLaunchAtATimeAndAnIntervalPerProgram) {
  DetectorLaunchGate::Clock::time_point now{};
  DetectorLaunchGate gate(3s, [&] { return now; });
  auto admitted = [&](const char* program) { return static_cast<bool>(gate.enter(program)); };
  {
    auto pass = gate.enter("app");
    ASSERT_TRUE(pass);
    // While one launch is under way no other begins, of any program.
    EXPECT_FALSE(admitted("app"));
    EXPECT_FALSE(admitted("legacy"));
    pass.started();
  }
  EXPECT_FALSE(admitted("app"));
  EXPECT_EQ(gate.retryAfterSeconds("app"), 3);
  now += 2500ms;
  EXPECT_FALSE(admitted("app"));
  EXPECT_EQ(gate.retryAfterSeconds("app"), 1);
  // Another program has an interval of its own; a launch that did not start holds none.
  EXPECT_TRUE(admitted("legacy"));
  EXPECT_TRUE(admitted("legacy"));
  now += 500ms;
  EXPECT_TRUE(admitted("app"));
}

}  // namespace
