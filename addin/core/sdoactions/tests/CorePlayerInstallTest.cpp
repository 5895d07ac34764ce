#include "core/sdoactions/CorePlayerInstall.h"

#include <gtest/gtest.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/player/PlayerProjection.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/TimelineSound.h"

// Players and display lists install nothing: what the core reaches of the libraries above it is
// there once the one installer ran, each library's part of it (a part left out shows here).
TEST(CorePlayerInstall, TheInstallerFillsTheHooksOfEveryLibraryThatMakesAPlayerWhole) {
    InstallCorePlayerHooks();
    InstallCorePlayerHooks();  // again: harmless
    const struct {
        const char* hook;
        bool filled;
    } hooks[] = {
        {"the view's stage (display lists)", View::s_stage.invalidateRect != nullptr},
        {"the player's view resize (display lists)", CorePlayer::s_hooks.resizeView != nullptr},
        {"the root movie's version (player)", CorePlayer::s_hooks.rootMovieVersion != nullptr},
        {"a movie's security context (player)", ScriptPlayer::s_hooks.movieSecurityContext != nullptr},
        {"the timelines' sounds (player)", TimelineSoundHooks::player != nullptr},
        {"the player's decompressors (player)", SoundDecompressorMakers::player != nullptr},
        {"placements' filters and caches (cached surfaces)", DisplayList::s_hooks.placementSurface != nullptr},
        {"3D objects' points (cached surfaces)", PlayerProjection::toStage != nullptr},
        {"the timelines' sounds' context (legacy engine)", TimelineSoundHooks::context != nullptr},
    };
    for (const auto& [hook, filled] : hooks) EXPECT_TRUE(filled) << hook;
}
