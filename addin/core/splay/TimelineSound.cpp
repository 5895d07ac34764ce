#include "core/splay/TimelineSound.h"

#include <algorithm>
#include <limits>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

namespace {
// The u16 sample count and the s16 seek count that open an MP3 stream block.
constexpr int32_t kMp3BlockFields = 4;

bool IsMp3(uint32_t format) { return (format >> kSoundFormatCodecShift) == kSoundFormatMP3; }
bool InTag(const SParser* p) { return !p->Failed() && p->Pos() <= p->TagEnd(); }
int32_t Frames(uint32_t value) {
    return static_cast<int32_t>(std::min<uint32_t>(value, std::numeric_limits<int32_t>::max()));
}

CoreSoundMix* MixOf(CorePlayer* player, bool make) {
    // A loaded movie may be freed after its player went (by the collector): the player's channels
    // went with it, and the player is not reached.
    if (player != nullptr && !CorePlayer::IsLive(player)) player = nullptr;
    CoreGlobals* globals =
        player != nullptr && player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
    if (globals == nullptr) return nullptr;
    return make ? globals->GetSoundMix() : globals->ExistingSoundMix();
}

SoundMixPlayer* PlayerOf(CorePlayer* player) {
    return player != nullptr && TimelineSoundHooks::player != nullptr ? TimelineSoundHooks::player(player) : nullptr;
}

SecurityContext* ContextOf(CorePlayer* player) {
    return player != nullptr && TimelineSoundHooks::context != nullptr ? TimelineSoundHooks::context(player) : nullptr;
}

int32_t PriorityOf(const ScriptThread* timeline) {
    const ScriptPlayer* movie = timeline->GetScriptPlayer();
    return movie != nullptr ? movie->GetDwzVersion() : 0;
}
}  // namespace

CoreSoundMix* TimelineSoundMix(CorePlayer* player) { return MixOf(player, true); }

void StopSoundsOfMovie(CorePlayer* player, const uint8_t* movieData) {
    if (CoreSoundMix* mix = MixOf(player, false)) mix->StopSoundsOfData(movieData);
}

void StopSoundOfCharacter(CorePlayer* player, const SCharacter* sound) {
    if (CoreSoundMix* mix = MixOf(player, false)) mix->StopSound(&sound->sound);
}

bool ReadSoundInfo(SParser* p, EventSoundStart* start) {
    start->flags = p->GetByte();
    if (start->flags & kSoundInfoHasInPoint) start->inPoint = Frames(p->GetDWord());
    if (start->flags & kSoundInfoHasOutPoint) start->outPoint = Frames(p->GetDWord());
    if (start->flags & kSoundInfoHasLoops) start->loops = p->GetWord();
    if (start->flags & kSoundInfoHasEnvelope) {
        const int32_t count = p->GetByte();
        start->envelope.count = std::min(count, SoundEnvelope::kMaxPoints);
        for (int32_t i = 0; i < count && !p->Failed(); ++i) {
            SoundEnvelopePoint point;
            point.position = Frames(p->GetDWord());
            point.left = p->GetWord();
            point.right = p->GetWord();
            // Points past the eight the mixer applies are read and left out.
            if (i < SoundEnvelope::kMaxPoints) start->envelope.points[i] = point;
        }
    }
    return InTag(p);
}

bool ReadSoundDefinition(SParser* p, SCharacter* ch, const uint8_t* movieData) {
    const uint8_t format = p->GetByte();
    const uint32_t samples = p->GetDWord();
    int32_t skip = 0;
    if (IsMp3(format)) skip = static_cast<int16_t>(p->GetWord());
    if (!InTag(p)) return false;
    ch->data = p->Data() + p->Pos();
    ch->dataLength = p->TagEnd() - p->Pos();
    CompressedSoundData& sound = ch->sound;
    sound.format = format;
    sound.ownerData = movieData;
    sound.sampleCount = Frames(samples);
    sound.initialSkip = std::max(skip, 0);
    sound.complete = 1;
    if (!IsKnownSoundCodec(format)) return false;
    sound.data = ch->data;
    sound.length = ch->dataLength;
    // A count the data cannot hold would play silence past its end.
    sound.ComputeSampleCount();
    return true;
}

// ---- The streaming sound

TimelineStreamSound::~TimelineStreamSound() {
    if (m_channel != nullptr) {
        m_channel->Stop();
        m_channel->Release();
    }
}

void TimelineStreamSound::SetHead(uint32_t format, int32_t samplesPerBlock, int32_t latency) {
    m_hasHead = true;
    m_format = format;
    m_samplesPerBlock = samplesPerBlock;
    m_latency = std::max(latency, 0);
}

void TimelineStreamSound::QueueBlock(ScriptThread* timeline, const uint8_t* data, int32_t length) {
    CorePlayer* player = timeline->GetCorePlayer();
    CoreSoundMix* mix = TimelineSoundMix(player);
    if (mix == nullptr || !IsKnownSoundCodec(m_format)) return;
    int32_t samples = m_samplesPerBlock;
    if (IsMp3(m_format)) {
        if (length <= kMp3BlockFields) return;
        samples = data[0] | (data[1] << 8);
        data += kMp3BlockFields;
        length -= kMp3BlockFields;
    }
    CompressedSoundData measure;
    measure.format = m_format;
    measure.data = data;
    measure.length = length;
    measure.sampleCount = samples;
    measure.ComputeSampleCount();
    if (measure.sampleCount <= 0) return;
    bool playing;
    {
        SoundLockHold hold(mix);
        if (m_queue.size() >= kMaxQueuedBlocks) {
            // The dropped block is never heard: the frames it stood for pass with it.
            m_queue.pop_front();
            ++m_startFrame;
        }
        m_queue.push_back({data, length, measure.sampleCount});
        playing = m_channel != nullptr && m_channel->mixer != nullptr && !m_channel->finished;
        // A channel that heard every block asks for none until told that more came.
        if (playing) m_channel->sourceEnded = false;
    }
    if (!playing) StartChannel(timeline, mix);
}

bool TimelineStreamSound::StartChannel(ScriptThread* timeline, CoreSoundMix* mix) {
    CorePlayer* player = timeline->GetCorePlayer();
    if (m_channel != nullptr) {
        m_channel->Stop();
        m_channel->Release();
        m_channel = nullptr;
    }
    SoundMixPlayer* owner = PlayerOf(player);
    if (owner == nullptr) return false;
    m_block = CompressedSoundData{};
    m_block.format = m_format;
    m_block.ownerData = timeline->GetScriptPlayer() != nullptr ? timeline->GetScriptPlayer()->ScriptData() : nullptr;
    m_block.samplesPerBlock = std::max(m_samplesPerBlock, 1);
    m_block.complete = 1;
    m_firstBlock = true;
    {
        // The queue ends with the block of the frame the timeline is about to show.
        SoundLockHold hold(mix);
        const auto waiting = static_cast<int32_t>(m_queue.empty() ? 0 : m_queue.size() - 1);
        m_startFrame = timeline->CurrentFrame() + 1 - waiting;
    }
    auto* channel = new CSoundChannel(owner, ContextOf(player));
    channel->AddRef();
    channel->block = &m_block;
    channel->callback = &ScriptThread::StreamSoundCallback;
    channel->streamTimeline = timeline;
    channel->timeline = timeline;
    channel->startedBy = timeline;
    if (!mix->AddSound(channel, PriorityOf(timeline))) {
        channel->Release();
        return false;
    }
    m_channel = channel;
    return true;
}

void TimelineStreamSound::Stop(CorePlayer* player) {
    if (m_channel != nullptr) {
        m_channel->Stop();
        m_channel->Release();
        m_channel = nullptr;
    }
    if (CoreSoundMix* mix = MixOf(player, false)) {
        SoundLockHold hold(mix);
        m_queue.clear();
    } else {
        m_queue.clear();
    }
}

size_t TimelineStreamSound::Queued(CorePlayer* player) {
    CoreSoundMix* mix = MixOf(player, false);
    if (mix == nullptr) return m_queue.size();
    SoundLockHold hold(mix);
    return m_queue.size();
}

bool TimelineStreamSound::Playing(CorePlayer* player) {
    CoreSoundMix* mix = MixOf(player, false);
    if (mix == nullptr || m_channel == nullptr) return false;
    SoundLockHold hold(mix);
    return m_channel->mixer != nullptr && !m_channel->finished && mix->IsDeviceOpen();
}

bool TimelineStreamSound::PlayFrame(CorePlayer* player, int32_t* frame, int32_t* untilNextMs) {
    CoreSoundMix* mix = MixOf(player, false);
    if (mix == nullptr || m_channel == nullptr) return false;
    SoundLockHold hold(mix);
    if (m_channel->mixer == nullptr || m_channel->finished || m_channel->block == nullptr) return false;
    int msInto = 0;
    const int blocks = m_channel->GetStreamPosition(&msInto);
    *frame = m_startFrame + blocks;
    // msInto counts from 1; the block lasts its samples at the stream's rate.
    const int32_t rate = SoundRate(m_format);
    const int32_t blockMs = rate > 0 ? static_cast<int32_t>(int64_t{m_block.samplesPerBlock} * 1000 / rate) : 0;
    *untilNextMs = std::max(1, blockMs - (msInto - 1));
    return true;
}

ScriptThread* SoundPacedTimeline(CorePlayer* player) {
    CoreSoundMix* mix = MixOf(player, false);
    if (mix == nullptr) return nullptr;
    SoundLockHold hold(mix);
    for (CSoundChannel* c = mix->Head(); c != nullptr; c = c->next) {
        if (c->callback != &ScriptThread::StreamSoundCallback || c->streamTimeline == nullptr || c->finished) continue;
        auto* timeline = static_cast<ScriptThread*>(c->streamTimeline);
        if (timeline->GetCorePlayer() == player && timeline->StreamSoundPaces()) return timeline;
    }
    return nullptr;
}

bool TimelineStreamSound::Next(CSoundChannel* channel) {
    auto* timeline = static_cast<ScriptThread*>(channel->streamTimeline);
    TimelineStreamSound* stream = timeline != nullptr ? timeline->StreamSound() : nullptr;
    if (stream == nullptr || stream->m_queue.empty() || channel->decompressor == nullptr) return false;
    const QueuedBlock next = stream->m_queue.front();
    stream->m_queue.pop_front();
    CompressedSoundData& block = stream->m_block;
    block.data = next.data;
    block.length = next.length;
    block.sampleCount = next.samples;
    const bool mp3 = IsMp3(block.format);
    block.initialSkip = mp3 && stream->m_firstBlock ? stream->m_latency : 0;
    stream->m_firstBlock = false;
    // MPEG frames carry their decoder's state from block to block; the other codecs start afresh.
    channel->decompressor->Setup(&block, !mp3, false);
    // A decoder that holds frames back (MPEG frames come out a frame late) still owes what it was
    // given: the frames left of the last block count on.
    channel->blockFramesLeft = std::max(channel->blockFramesLeft, 0) + next.samples;
    channel->blockSilent = false;
    return true;
}

// ---- The timeline's side

bool ScriptThread::StreamSoundCallback(CSoundChannel* channel) { return TimelineStreamSound::Next(channel); }

int ScriptThread::CharacterType() { return m_movie == this ? kSoundMovieCharacter : kSoundSpriteCharacter; }

void ScriptThread::StopPlay() {
    m_flags &= ~kPlaying;
    StopStreamSound();
}

bool ScriptThread::StreamSoundPaces() {
    return m_streamSound != nullptr && (m_flags & kPlaying) && m_loadStatus >= 0 &&
           m_streamSound->Playing(m_corePlayer) && m_streamSound->Queued(m_corePlayer) > 0;
}

bool ScriptThread::SoundLetsFrameAdvance() {
    if (m_streamSound == nullptr || m_corePlayer == nullptr || !m_corePlayer->framesFollowSound ||
        m_corePlayer->soundSyncThread == this)
        return true;
    // A sound that heard every block it was given cannot pace: waiting for it would never end.
    int32_t frame = 0;
    int32_t untilNext = 0;
    if (m_streamSound->Queued(m_corePlayer) == 0 || !m_streamSound->PlayFrame(m_corePlayer, &frame, &untilNext))
        return true;
    return frame >= m_curFrame;
}

void ScriptThread::StopStreamSound() {
    if (m_streamSound != nullptr) m_streamSound->Stop(m_corePlayer);
}

void ScriptThread::EndSounds() {
    delete m_streamSound;
    m_streamSound = nullptr;
    CoreSoundMix* mix = MixOf(m_corePlayer, false);
    if (mix == nullptr) return;
    SoundLockHold hold(mix);
    for (CSoundChannel* c = mix->Head(); c != nullptr; c = c->next) {
        if (c->startedBy == this) c->startedBy = nullptr;
        if (c->timeline == this) c->timeline = m_soundParent;
        if (c->streamTimeline == this) c->streamTimeline = nullptr;
    }
}

CSoundChannel* ScriptThread::StartEventSound(SCharacter* sound, const EventSoundStart& start, bool keep) {
    if (sound == nullptr || sound->type != SCharacter::kSound || sound->sound.data == nullptr) return nullptr;
    SoundMixPlayer* owner = PlayerOf(m_corePlayer);
    CoreSoundMix* mix = owner != nullptr ? TimelineSoundMix(m_corePlayer) : nullptr;
    if (mix == nullptr) return nullptr;
    auto* channel = new CSoundChannel(owner, ContextOf(m_corePlayer));
    channel->AddRef();
    channel->block = &sound->sound;
    channel->soundInfo = sound;
    channel->startedBy = this;
    channel->timeline = this;
    if (start.flags & kSoundInfoSyncNoMultiple) channel->syncFlags |= CSoundChannel::kSyncNoMultiple;
    if (start.flags & kSoundInfoSyncStop) channel->syncFlags |= CSoundChannel::kSyncStop;
    channel->loops = start.loops;
    channel->inPoint = start.inPoint;
    channel->outPoint = start.outPoint;
    channel->envelope = start.envelope;
    channel->legacyTarget = start.completionTarget;
    channel->sharedPosition = start.position;
    channel->arriving = start.arriving;
    if (start.transform) channel->SetTransform(*start.transform);
    if (mix->AddSound(channel, PriorityOf(this)) && keep) return channel;
    channel->Release();
    return nullptr;
}

void ScriptThread::DoStartSoundTag(SParser* p, int32_t code) {
    SCharacter* sound = nullptr;
    if (code == kTagStartSound) {
        sound = m_movie->FindCharacter(p->GetWord());
    } else {
        const char* name = p->GetString();
        if (name != nullptr) sound = m_movie->FindCharacterByName(name);
    }
    EventSoundStart start;
    if (!ReadSoundInfo(p, &start)) return;
    if (start.flags & kSoundInfoSyncStop) {
        // A stop names the sound to silence; it starts nothing.
        if (sound != nullptr && sound->type == SCharacter::kSound)
            if (CoreSoundMix* mix = MixOf(m_corePlayer, false)) mix->StopSound(&sound->sound);
        return;
    }
    StartEventSound(sound, start);
}

void ScriptThread::DoStreamHeadTag(SParser* p) {
    (void)p->GetByte();  // the playback format: the mixer converts whatever the stream holds
    const uint8_t format = p->GetByte();
    const int32_t samplesPerBlock = p->GetWord();
    int32_t latency = 0;
    if (IsMp3(format) && p->Pos() + 2 <= p->TagEnd()) latency = static_cast<int16_t>(p->GetWord());
    if (!InTag(p)) return;
    if (m_streamSound == nullptr) {
        m_streamSound = new TimelineStreamSound;
    } else {
        m_streamSound->Stop(m_corePlayer);
    }
    m_streamSound->SetHead(format, samplesPerBlock, latency);
}

void ScriptThread::DoStreamBlockTag(SParser* p) {
    if (m_streamSound == nullptr || !m_streamSound->HasHead()) return;
    const int32_t length = p->TagEnd() - p->Pos();
    if (length <= 0 || p->Failed()) return;
    m_streamSound->QueueBlock(this, p->Data() + p->Pos(), length);
}
