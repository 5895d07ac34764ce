#pragma once

// The hooks by which the core's, the timelines' and the View's code reach the player library and
// the display lists, once for the process, before its first player: InstallCorePlayerHooks
// (core/sdoactions/CorePlayerInstall.h) calls it for the program, and so do the tests of the
// libraries beneath the legacy engine that make players. Safe to call again, from any thread.
void InstallMovieSecurityContextHook();
void InstallMenuCommandHook();
void InstallMovieLoadHook();
void InstallRequestCheckHook();
void InstallStageHooks();
void InstallDecompressorMakerHook();

// All of the above and the display lists' own (DisplayList::InstallPlayerAndViewHooks).
void InstallPlayerHooks();
