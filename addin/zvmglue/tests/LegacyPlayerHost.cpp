#include "LegacyPlayerHost.h"

#include <gtest/gtest.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/splay/ScriptPlayer.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

PlayerZvmCore* AttachLegacyPlayerHost(CorePlayer* player, zvm::GC* gc) {
    PlayerZvmSettings settings;
    settings.mainPlayer = false;
    InstallScriptHostHooks();
    auto* core = new PlayerZvmCore(player, gc, settings);
    EXPECT_TRUE(core->Init());
    player->RootMovie()->SetScriptHost(core);
    return core;
}

void DetachLegacyPlayerHost(CorePlayer* player, PlayerZvmCore* host) {
    host->DetachStage();
    if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
    delete host;
}
