#pragma once
// The fuzzed players' local connections use no block: script could otherwise register names in the
// machine's shared block or the user's own.
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativeLocalConnection.h"

inline void KeepOffLocalConnectionBlocks(ActionPlayer* player) {
    LegacyLocalConnectionConfig config;
    config.noBlocks = true;
    LegacyLocalConnectionHost::Configure(player, config);
}
