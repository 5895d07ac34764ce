#pragma once
// The root movie of a test player known at an owner's URL, with its own security context, and a
// context of another domain (a guest's) of the same version for code to run in.
#include <gtest/gtest.h>

#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/splay/ScriptPlayer.h"

struct TwoDomains {
    TwoDomains(ActionPlayer& player, int32_t version) {
        player.RootMovie()->SetURL("http://www.owner.example/root.dwz");
        own = player.MovieSecurityContext(player.RootMovie());
        guest = player.SecurityContexts().CreateContext("http://www.guest.example/guest.dwz", version, false,
                                                        SecurityContextTable::kNetworkDefault, nullptr);
        EXPECT_NE(own, nullptr);
        EXPECT_NE(guest, nullptr);
    }
    bool Ok() const { return own != nullptr && guest != nullptr; }
    SecurityContext* own = nullptr;
    SecurityContext* guest = nullptr;
};
