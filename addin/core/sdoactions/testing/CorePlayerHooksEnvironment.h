#pragma once

#include <gtest/gtest.h>

#include "core/sdoactions/CorePlayerInstall.h"

// What the program's installer does before its first player, for the test binaries that make the
// legacy engine's players: the core's hooks, filled before any test runs.
class CorePlayerHooksEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InstallCorePlayerHooks(); }
};

// One environment for the whole binary, whichever of its test files include this.
inline ::testing::Environment* const kCorePlayerHooksEnvironment =
    ::testing::AddGlobalTestEnvironment(new CorePlayerHooksEnvironment);
