#include "core/sdoactions/CorePlayerInstall.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/player/PlayerHooks.h"
#include "core/player/PlayerSound.h"
#include "core/sdoactions/LegacyEngineHooks.h"
#include "core/video/NetStreamRegistry.h"

void InstallCorePlayerHooks() {
    // Players are made on workers' threads too: the first call installs, under the static's guard.
    [[maybe_unused]] static const bool installed = [] {
        InstallPlayerHooks();
        InstallCachedSurfaceHooks();
        InstallLegacyEngineHooks();
        CorePlayer::s_hooks.releaseVideoSurfaces = [](CorePlayer* player) {
            NetStreamRegistry::ReleaseVideoResourcesOf(player->PlayerSoundIfMade());
        };
        return true;
    }();
}
