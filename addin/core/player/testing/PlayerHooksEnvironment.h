#pragma once

#include <gtest/gtest.h>

#include "core/player/PlayerHooks.h"

// What the program's installer does before its first player, for the test binaries of the
// libraries beneath the legacy engine that make players: the player's and the display lists'
// hooks, filled before any test runs.
class PlayerHooksEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InstallPlayerHooks(); }
};

// One environment for the whole binary, whichever of its test files include this.
inline ::testing::Environment* const kPlayerHooksEnvironment =
    ::testing::AddGlobalTestEnvironment(new PlayerHooksEnvironment);
