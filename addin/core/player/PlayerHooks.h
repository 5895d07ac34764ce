#pragma once

// The hooks by which the core's and the timelines' code reach the player library. Each player's
// constructor installs them, so that the program that makes a player has them whatever else it
// links or names; the first player of the process does it (players are made on workers' threads
// too, and the hooks are read there).
void InstallMovieSecurityContextHook();
void InstallMenuCommandHook();
void InstallMovieLoadHook();
void InstallRequestCheckHook();
void InstallStageHooks();
void InstallDecompressorMakerHook();

inline void InstallPlayerHooks() {
    static const bool installed = [] {
        InstallMovieSecurityContextHook();
        InstallMenuCommandHook();
        InstallMovieLoadHook();
        InstallRequestCheckHook();
        InstallStageHooks();
        InstallDecompressorMakerHook();
        return true;
    }();
    static_cast<void>(installed);
}
