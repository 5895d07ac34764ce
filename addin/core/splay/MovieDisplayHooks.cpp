#include "core/splay/MovieDisplayHooks.h"

#include <mutex>

#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ButtonSounds.h"
#include "core/splay/MorphShapeRecords.h"
#include "core/splay/ScriptPlayer.h"

void InstallMovieDisplayHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        SObject::s_hooks.movieVersion = [](const ScriptPlayer* movie) { return movie->GetDwzVersion(); };
        SObject::s_hooks.morphBoundsAt = [](const MorphShapeRecords* morph, int32_t ratio, SRECT* out) {
            *out = morph->BoundsAt(ratio);
        };
        DisplayList::s_hooks.movieFrame = [](const ScriptPlayer* movie, SRECT* out) { *out = movie->FrameRect(); };
        DisplayList::s_hooks.buttonSound = &PlayButtonSound;
    });
}
