#include "core/player/PlayerHooks.h"

#include "core/sobject/DisplayList.h"

void InstallPlayerHooks() {
    // Players are made on workers' threads too: the first call installs, under the static's guard.
    [[maybe_unused]] static const bool installed = [] {
        InstallMovieSecurityContextHook();
        InstallMenuCommandHook();
        InstallMovieLoadHook();
        InstallRequestCheckHook();
        InstallStageHooks();
        InstallDecompressorMakerHook();
        DisplayList::InstallPlayerAndViewHooks();
        return true;
    }();
}
