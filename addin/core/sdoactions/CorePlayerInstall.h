#pragma once

// Fills the hook structures through which the core's libraries reach those above them that make a
// player whole: the player library and the display lists (InstallPlayerHooks), the cached
// surfaces (InstallCachedSurfaceHooks) and the legacy engine (InstallLegacyEngineHooks). Once for
// the process, before its first player: the script host's installer calls it for the program,
// and so do the tests, fuzzers and benchmarks that make players. Safe to call again, from any
// thread.
void InstallCorePlayerHooks();
