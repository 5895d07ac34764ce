// Reads arbitrary bytes as a button-sound tag's body: a read that succeeds names a sound or none
// for every state change, each with an envelope of at most the points the mixer applies.
#include <cstddef>
#include <cstdint>

#include "core/splay/ButtonSounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    auto read = ButtonSounds::Read(data, static_cast<int32_t>(size));
    if (read == nullptr) return 0;
    for (const ButtonSounds::Entry& entry : read->changes) {
        if (entry.start.envelope.count < 0 || entry.start.envelope.count > SoundEnvelope::kMaxPoints) __builtin_trap();
        if (entry.soundId == 0 && entry.start.flags != 0) __builtin_trap();
    }
    for (int32_t from = -1; from < 6; ++from)
        for (int32_t to = -1; to < 6; ++to)
            if (ButtonSounds::ChangeOf(from, to) >= ButtonSounds::kChanges) __builtin_trap();
    return 0;
}
