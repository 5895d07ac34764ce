// A timeline's sounds: the sound characters its StartSound tags play as event sounds, and its
// streaming sound, whose blocks the walk queues frame by frame and the mixer's render thread takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/sndcodec/CompressedSoundData.h"
#include "core/sndmix/SoundEnvelope.h"
#include "core/sndmix/SoundXform.h"

class CSoundChannel;
class CoreSoundMix;
class CorePlayer;
class ScriptThread;
class SecurityContext;
class SoundMixPlayer;
class SoundPositionRecord;
class SParser;
struct SCharacter;

// What a timeline needs of its player to play sounds: the player's side of the mixer and the
// security context its sounds belong to. The player core and the legacy engine install them.
struct TimelineSoundHooks {
    static inline SoundMixPlayer* (*player)(CorePlayer* player) = nullptr;
    static inline SecurityContext* (*context)(CorePlayer* player) = nullptr;
};

// The process-wide mixer of the player's globals (the process's without), made on first use; null
// without one.
CoreSoundMix* TimelineSoundMix(CorePlayer* player);
// Stops every sound playing from a movie's data (before the movie goes).
void StopSoundsOfMovie(CorePlayer* player, const uint8_t* movieData);
// Every channel that plays the sound character stops (none is made without a mixer).
void StopSoundOfCharacter(CorePlayer* player, const SCharacter* sound);
// The first timeline of the player, in the mixer's order, whose streaming sound can pace the
// frames: its channel plays, the timeline plays and blocks wait for the mixer. Null without one.
ScriptThread* SoundPacedTimeline(CorePlayer* player);

// How an event sound starts: the sound-info record of a StartSound tag, or a Sound object's start.
struct EventSoundStart {
    uint8_t flags = 0;  // kSoundInfo... of DwzTags.h
    int32_t inPoint = 0;
    int32_t outPoint = 0x7FFFFFFF;
    int32_t loops = 1;
    SoundEnvelope envelope;
    // The object told when the sound has played out (the channel's completion target), or null.
    void* completionTarget = nullptr;
    // Where the mixer writes the sound's position in 44100-Hz frames, or null.
    SoundPositionRecord* position = nullptr;
    // The sound's data may still be arriving (a sound loaded as it streams in).
    bool arriving = false;
    // A transform of the sound's own (a button's sounds: the player's shared one), or none.
    std::optional<SoundXform> transform;
};

// Reads a sound-info record; false when the parser failed on it.
bool ReadSoundInfo(SParser* parser, EventSoundStart* start);
// Reads a DefineSound body after the id into the character's sound block.
bool ReadSoundDefinition(SParser* parser, SCharacter* ch, const uint8_t* movieData);

// The streaming sound of one timeline. The walk (main thread) queues blocks; the render thread
// takes them in the channel's stream callback. The queue is guarded by the mixer's sound lock.
class TimelineStreamSound {
public:
    // Blocks the walk may run ahead of what is heard; older ones give way.
    static constexpr size_t kMaxQueuedBlocks = 512;

    TimelineStreamSound() = default;
    ~TimelineStreamSound();
    TimelineStreamSound(const TimelineStreamSound&) = delete;
    TimelineStreamSound& operator=(const TimelineStreamSound&) = delete;

    // The stream head: its sound-format byte, samples per block and the MP3 skip at the start.
    void SetHead(uint32_t format, int32_t samplesPerBlock, int32_t latency);
    bool HasHead() const { return m_hasHead; }
    // Queues one block (into the movie's data) and starts the channel when none plays.
    void QueueBlock(ScriptThread* timeline, const uint8_t* data, int32_t length);
    // Stops the channel and forgets the queued blocks.
    void Stop(CorePlayer* player);
    CSoundChannel* Channel() const { return m_channel; }
    const CompressedSoundData& Block() const { return m_block; }
    // Blocks queued and not yet taken by the mixer.
    size_t Queued(CorePlayer* player);
    // A channel of a running mixer plays the sound now.
    bool Playing(CorePlayer* player);
    // The frame whose block is heard now (one block a frame, from the frame of the first block the
    // channel played) and the milliseconds until the next one is; false when no channel plays.
    bool PlayFrame(CorePlayer* player, int32_t* frame, int32_t* untilNextMs);
    // The timeline went back `frames` frames while the sound plays on: frames count on from there.
    void Rebase(int32_t frames) { m_startFrame -= frames; }
    uint32_t Format() const { return m_format; }
    int32_t SamplesPerBlock() const { return m_samplesPerBlock; }

    // The mixer's stream callback: installs the next queued block in the channel.
    static bool Next(CSoundChannel* channel);

private:
    struct QueuedBlock {
        const uint8_t* data;
        int32_t length;
        int32_t samples;
    };
    bool StartChannel(ScriptThread* timeline, CoreSoundMix* mix);

    bool m_hasHead = false;
    uint32_t m_format = 0;
    int32_t m_samplesPerBlock = 0;
    int32_t m_latency = 0;
    bool m_firstBlock = true;
    // The frame of the first block the channel plays.
    int32_t m_startFrame = 0;
    CompressedSoundData m_block;
    CSoundChannel* m_channel = nullptr;  // our reference
    std::deque<QueuedBlock> m_queue;
};
