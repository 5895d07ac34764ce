#pragma once

// Fills the hook structures through which the player, the core's factories, the display list and
// the host reach the script host's packages and the libraries under it (CorePlayerHooks,
// DisplayScriptHooks, ScriptPlayerHooks, SObjectHooks, PlayerZvmCoreHooks, ...), once for the
// process, before its first host: the product calls it where it makes the player, and so do the
// test fixtures, fuzzers and benchmarks that make hosts themselves. Safe to call again.
void InstallScriptHostHooks();
