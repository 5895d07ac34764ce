// What the mixer asks of the objects around its channels: the player that plays a sound, the
// timeline whose sound settings apply, the script's sound channel, the sound's character record,
// the stream that feeds a channel and the taps that see each mixed buffer. The player, the
// timelines, the script bindings and the streams implement these as they land; tests script them.
#pragma once

#include <cstdint>

#include "core/sndmix/SoundXform.h"

class CSoundChannel;
class CoreSoundDecompressor;
class SecurityContext;
namespace zvm {
class GC;
}

// The player's sound services.
class SoundMixPlayer {
public:
    virtual ~SoundMixPlayer() = default;
    // A decompressor for the codec field (format & 0xFFF0), or null; the platform player first,
    // then the core factory.
    virtual CoreSoundDecompressor* CreateSoundDecompressor(uint32_t codec);
    // One sound user more (on) or less.
    virtual void CountSoundUser(bool on) = 0;
    // Takes a finished channel whose completion event is due (with the mixer's reference); the
    // player delivers the event on the main thread and then releases the channel.
    virtual void QueueSoundCompletion(CSoundChannel* channel) = 0;
    virtual void NoteSoundEvent() {}
    virtual void WakeCoreLoop() {}
    // The player's global sound transform.
    virtual SoundXform GlobalSoundXform() { return {}; }
    // Whether content of `accessor` may reach a sound started by content of `owner`.
    virtual bool CanAccessSound(const SecurityContext* accessor, const SecurityContext* owner) {
        return accessor == owner;
    }
    // The movie of a security context, for stopping the sounds of a source.
    virtual const void* MovieOfContext(const SecurityContext*) { return nullptr; }
    // The collector whose roots the player's channels are; null for none.
    virtual zvm::GC* SoundCollector() { return nullptr; }
};

// A timeline's sound record: its transform and whether its streaming sound is stopped.
struct SoundSettings {
    SoundXform xform;
    bool streamStopped = false;
};

// The character types of display objects whose timelines' sound settings apply to a sound.
constexpr int kSoundSpriteCharacter = 6;
constexpr int kSoundMovieCharacter = 97;
constexpr int kSoundLoadedMovieCharacter = 98;

// A timeline (movie clip) that starts sounds or whose sound settings apply to them.
class SoundTimeline {
public:
    virtual ~SoundTimeline() = default;
    virtual SoundSettings& GetSoundSettings() = 0;
    // The timeline of the parent display object; null at the player's root.
    virtual SoundTimeline* ParentTimeline() = 0;
    virtual bool HasDisplayObject() { return true; }
    virtual int CharacterType() { return kSoundSpriteCharacter; }
    // The movie that owns the timeline.
    virtual const void* OwningMovie() { return nullptr; }
};

// The script's SoundChannel object of a channel; counted.
class SoundScriptChannel {
public:
    virtual ~SoundScriptChannel() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual SoundMixPlayer* Player() = 0;
    // Playback of the sound starts.
    virtual void NotifyPlaybackStart() {}
    // Tops up generated samples while the decompressor holds fewer than wanted.
    virtual void RequestGeneratedSamples() {}
    // The source (loader or movie) whose sounds StopSoundsOfSource stops.
    virtual const void* Source() { return nullptr; }
};

// A sound's character record.
class SoundCharacterInfo {
public:
    virtual ~SoundCharacterInfo() = default;
    virtual const char* ExportName() { return nullptr; }
    virtual bool WantsCompletion() { return false; }
};

// The stream audio queue that feeds a streaming channel.
class SoundStreamSource {
public:
    virtual ~SoundStreamSource() = default;
    // The catch-up factor k of the sound shifter: 0 none, 1 normal speed, above 1 faster.
    virtual int CatchUpFactor() { return 0; }
};

// The taps of the mixed output: the core globals' audio-output hook and the offline recorder.
enum SoundOutputTapKind { kAudioOutputHookTap = 0, kOfflineRecorderTap = 1, kSoundOutputTaps = 2 };

// Sees every mixed device buffer, in the device format, before it is queued. Called on the render
// thread with the sound lock held: it copies and returns.
class SoundOutputTap {
public:
    virtual ~SoundOutputTap() = default;
    virtual void OnSoundOutput(const uint8_t* data, int bytes, uint32_t format) = 0;
};
