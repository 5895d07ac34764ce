#include "core/sdoactions/CorePlayerInstall.h"

#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/player/PlayerHooks.h"
#include "core/sdoactions/LegacyEngineHooks.h"

void InstallCorePlayerHooks() {
    // Players are made on workers' threads too: the first call installs, under the static's guard.
    [[maybe_unused]] static const bool installed = [] {
        InstallPlayerHooks();
        InstallCachedSurfaceHooks();
        InstallLegacyEngineHooks();
        return true;
    }();
}
