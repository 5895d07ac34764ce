#pragma once

// What the player and the timelines reach of the legacy engine through their hooks: target paths
// resolved with the access check, and the security context of timeline sounds. Installed by the
// code that makes a player (the legacy engine's player, the script host), never by linking alone.
void InstallTargetResolution();
void InstallTimelineSoundContext();

// Once per process, by the first player that needs them.
inline void InstallLegacyEngineHooks() {
    static const bool installed = [] {
        InstallTargetResolution();
        InstallTimelineSoundContext();
        return true;
    }();
    static_cast<void>(installed);
}
