#pragma once
// The sounds a button character's state changes play (its DefineButtonSound tag): rolled out,
// rolled over, pressed and released, each a sound character of the button's movie with the
// sound-info record it starts with.

#include <cstdint>
#include <memory>

#include "core/splay/TimelineSound.h"

class ScriptPlayer;
class SObject;
class SParser;

struct ButtonSounds {
    enum Change : int32_t { kRolledOut = 0, kRolledOver, kPressed, kReleased, kChanges };
    struct Entry {
        uint16_t soundId = 0;  // 0: no sound
        EventSoundStart start;
    };
    Entry changes[kChanges];

    // The body after the button id; null when a record runs past the end.
    static std::shared_ptr<const ButtonSounds> Read(const uint8_t* data, int32_t length);
    // The change between two shown button states (DisplayList::kButton*), or -1 when it plays none.
    static int32_t ChangeOf(int32_t from, int32_t to);
};

// A DefineButtonSound tag of the movie: the button it names keeps its sounds.
void ReadButtonSoundTag(ScriptPlayer* movie, SParser* parser);
// The button's sound for a change of its shown state, played through the timeline's sound path.
void PlayButtonSound(SObject* button, int32_t from, int32_t to);
