#pragma once

// The hooks by which the core's and the timelines' code reach the player library. Each player's
// constructor installs them, so that the program that makes a player has them whatever else it
// links or names.
void InstallMovieSecurityContextHook();
void InstallMenuCommandHook();
void InstallMovieLoadHook();
void InstallRequestCheckHook();
void InstallStageHooks();
void InstallDecompressorMakerHook();

inline void InstallPlayerHooks() {
    InstallMovieSecurityContextHook();
    InstallMenuCommandHook();
    InstallMovieLoadHook();
    InstallRequestCheckHook();
    InstallStageHooks();
    InstallDecompressorMakerHook();
}
