#pragma once
// How the core globals make and end the process-wide mixer, which stands above them: one
// structure, CoreGlobals::s_hooks, each field filled once by the library named beside it (tests
// put a null device's maker in). A null maker: no mixer is made.

class CoreSoundMix;
class CorePlayer;
class PlatformCriticalSection;

struct SoundMixHooks {
    // The platform's sound (platform/osx/sound, MacSoundMix): the mixer over the platform's
    // device, guarded by the sound lock.
    CoreSoundMix* (*makeSoundMix)(PlatformCriticalSection* soundLock) = nullptr;
    // The mixer's library (core/sndmix, CoreSoundMix): ends a mixer the maker made.
    void (*destroySoundMix)(CoreSoundMix* mix) = nullptr;
    // The player's sound (core/player, PlayerSound): the mixer starts the player's channels that
    // wait for their start, before the player draws.
    void (*serviceChannels)(CoreSoundMix* mix, CorePlayer* player) = nullptr;
};
