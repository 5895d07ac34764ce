#include "core/capture/Speaker.h"

#include <speex/speex_jitter.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/SoundShifter/SoundShifter.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/SpeakerManager.h"
#include "core/capture/SpeakerProvider.h"
#include "core/sndcodec/CoreSoundDecompressor.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/sndcodec/SpeexDecomp.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundMixHost.h"
#include "core/sndmix/SoundXform.h"
#include "core/video/TCMessage.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kG711Step = 20;
constexpr int32_t kSpeexFrameSamples = 320;
constexpr int32_t kSpeexSpanMs = 20;
constexpr int32_t kG711FrameSamples = 80;
constexpr int32_t kG711SpanMs = 10;
constexpr int32_t kDefaultFormat = 0x52;
constexpr uint32_t kLocalStreamId = 0xFFFFFF;
constexpr uint32_t kTrailerBytes = 20;
// Catch-up: past 1.2 times the target the decoded audio is shortened, the more the further past
// it (the shifter's factor k plays k / (k - 1) times as fast).
constexpr int32_t kShiftStartTenths = 12;
struct ShiftStep {
    int32_t over;
    int factor;
};
constexpr ShiftStep kShiftSteps[] = {{1200, 16}, {600, 32}, {300, 64}};
constexpr int kGentlestShift = 128;
// An existing shifter runs at this factor once caught up, giving back what it still holds.
constexpr int kNoShift = 0;

int ShiftFactor(int32_t buffered, int32_t target) {
    for (const ShiftStep& step : kShiftSteps) {
        if (buffered > target + step.over) return step.factor;
    }
    return kGentlestShift;
}

// What the decompressors give for a format byte: 16-bit samples of its channels.
uint32_t DecodedFormat(int32_t byte) { return kSound16Bit | (soundformat::Channels(byte) == 2 ? kSoundStereo : 0); }

bool IsJitterFormat(int32_t byte) {
    const int codec = soundformat::Codec(byte);
    return codec == soundformat::kSpeex || codec == soundformat::kAlaw || codec == soundformat::kUlaw;
}

}  // namespace

void ArrivalTracker::Reset() { *this = ArrivalTracker(); }

void ArrivalTracker::RestartBucket() {
    m_started = false;
    m_spread[m_current] = 0;
}

void ArrivalTracker::Arrived(uint32_t timestamp, int32_t durationMs, int32_t nowMs) {
    m_duration = durationMs;
    // Lateness against the first arrival of the run: how much later than its stamp it came.
    const int64_t lateness = int64_t(nowMs) - int64_t(timestamp);
    if (!m_started) {
        m_started = true;
        m_base = lateness;
        m_bucketStart = nowMs;
        m_least[m_current] = 0;
        m_spread[m_current] = 0;
    }
    if (nowMs - m_bucketStart >= kBucketMs) {
        m_current = (m_current + 1) % kBuckets;
        m_bucketStart = nowMs;
        m_spread[m_current] = 0;
    }
    const int64_t late = lateness - m_base;
    if (late < 0) {
        // An earlier arrival than any before sets the new base.
        m_base = lateness;
        return;
    }
    m_spread[m_current] = int32_t(std::max<int64_t>(m_spread[m_current], std::min<int64_t>(late, kMostTargetMs)));
}

int32_t ArrivalTracker::Target() const {
    int32_t most = 0;
    for (int32_t spread : m_spread) most = std::max(most, spread);
    return std::clamp(most + 2 * m_duration, kLeastTargetMs, kMostTargetMs);
}

Speaker::Speaker(ProviderMaker maker) : m_maker(std::move(maker)) {
    if (!m_maker) {
        m_maker = [](Speaker* speaker) { return EnhancedMicrophoneManager::Get().CreateSpeakerProvider(speaker); };
    }
    MakeProvider();
    m_block.format = kDefaultFormat;
    ResetJitterBuffer(kG711Step);
    SpeakerManager::Get().AddSpeaker(this);
}

Speaker::~Speaker() {
    SpeakerManager::Get().RemoveSpeaker(this);
    Stop(true);
    if (m_provider != nullptr) std::exchange(m_provider, nullptr)->Destroy();
    std::lock_guard<std::mutex> hold(m_jitterLock);
    if (m_jitter != nullptr) jitter_buffer_destroy(m_jitter);
    delete m_decompressor;
}

void Speaker::ResetJitterBuffer(int32_t step) {
    std::lock_guard<std::mutex> hold(m_jitterLock);
    if (m_jitter != nullptr) jitter_buffer_destroy(m_jitter);
    m_jitter = jitter_buffer_init(step);
    m_jitterStep = step;
    m_interpolation = 0;
    m_missing = 0;
    m_offsetInPacket = 0;
}

bool Speaker::UsesJitterBuffer() const { return IsJitterFormat(m_formatByte); }

int32_t Speaker::FrameDuration(int32_t samples) const { return samples * 1000 / GetSampleRate(); }

void Speaker::MakeProvider() {
    std::lock_guard<std::mutex> hold(m_activityLock);
    if (m_provider != nullptr) return;
    m_provider = m_maker(this);
}

void Speaker::DestroyProvider() {
    std::lock_guard<std::mutex> hold(m_activityLock);
    if (m_provider != nullptr) std::exchange(m_provider, nullptr)->Destroy();
}

void Speaker::ReopenProvider() {
    std::lock_guard<std::mutex> hold(m_activityLock);
    if (m_provider == nullptr) return;
    m_provider->Close();
    m_provider->Open();
}

void Speaker::CloseProvider() {
    std::lock_guard<std::mutex> hold(m_activityLock);
    if (m_provider != nullptr) m_provider->Close();
}

bool Speaker::silent() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_silent;
}

void Speaker::SetActive(bool active) {
    std::lock_guard<std::mutex> hold(m_activityLock);
    m_active = active;
}

int32_t Speaker::bufferedTime() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_bufferedTime;
}
bool Speaker::stalled() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_stalled;
}
int32_t Speaker::target() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_tracker.Target();
}
int32_t Speaker::missingCount() {
    std::lock_guard<std::mutex> hold(m_jitterLock);
    return m_missing;
}
int32_t Speaker::packetSpan() {
    std::lock_guard<std::mutex> hold(m_jitterLock);
    return m_packetSpan;
}

void Speaker::Stop(bool flush) {
    if (m_provider != nullptr) m_provider->Stop(flush);
    std::list<std::unique_ptr<SpeakerBuffer>> dropped;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (flush) dropped.swap(m_buffers);
        m_bufferedTime = 0;
        m_stalled = true;
        m_silent = true;
        m_lastBufferEnd = 0;
        m_hasBufferTick = false;
    }
    if (m_provider != nullptr) {
        for (auto& buffer : dropped) m_provider->OnBufferDropped(buffer.get());
        if (flush) m_provider->Close();
    }
    std::lock_guard<std::mutex> hold(m_jitterLock);
    delete std::exchange(m_decompressor, nullptr);
    m_shifter.reset();
    if (m_jitter != nullptr) jitter_buffer_reset(m_jitter);
    m_interpolation = 0;
    m_missing = 0;
    m_offsetInPacket = 0;
}

bool Speaker::IsPlaying() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return !m_silent && m_bufferedTime > 0;
}

int32_t Speaker::GetPlayTime() {
    const bool paused = m_provider != nullptr && m_provider->IsPaused();
    std::lock_guard<std::mutex> hold(m_stateLock);
    if (!m_silent && m_bufferedTime > 0 && !paused && m_hasBufferTick) {
        m_lastReported = m_lastBufferEnd + (GetTickMillis() - m_lastBufferTick);
    }
    return m_lastReported;
}

bool Speaker::PlaybackTime(int32_t* timeMs) {
    if (!IsPlaying()) return false;
    *timeMs = GetPlayTime();
    return true;
}

void Speaker::SetConvert8kAnd16kAudio(bool on) {
    std::lock_guard<std::mutex> activity(m_activityLock);
    m_noResample = !on;
}

bool Speaker::resamplesSpeech() {
    std::lock_guard<std::mutex> activity(m_activityLock);
    return !m_noResample;
}

SoundXform Speaker::SoundTransformFor(const SoundOwner* owner, bool local, const SoundXform* xform) {
    SoundXform combined;
    if (xform != nullptr) {
        combined = SoundXform::Concat(combined, *xform);
    } else if (local) {
        std::lock_guard<std::mutex> hold(m_jitterLock);
        combined = SoundXform::Concat(combined, m_localXform);
    } else if (owner != nullptr && owner->timeline != nullptr) {
        combined = SoundXform::Concat(combined, CoreSoundMix::TimelineXform(owner->timeline));
    }
    if (owner != nullptr && owner->player != nullptr)
        combined = SoundXform::Concat(owner->player->GlobalSoundXform(), combined);
    return combined;
}

int32_t Speaker::PlayMessage(TCMessage* message, const SoundOwner* owner, const SoundXform* xform) {
    if (message == nullptr) return 0;
    std::lock_guard<std::mutex> activity(m_activityLock);
    const int32_t rate = GetSampleRate();
    if (!m_active || m_provider == nullptr) {
        DeleteMessage(message);
        return m_samplesPerFrame * 1000 / rate;
    }
    uint32_t length = message->Length();
    // A local microphone's message carries its sound transform after the payload: the decoded
    // samples play through it.
    if (message->StreamId() == kLocalStreamId && length >= kTrailerBytes + 1) {
        length -= kTrailerBytes;
        int32_t values[5];
        std::memcpy(values, message->Payload() + length, sizeof values);
        std::lock_guard<std::mutex> hold(m_jitterLock);
        m_localXform = SoundXform{values[0], values[1], values[2], values[3], values[4]};
    }
    const uint8_t* payload = message->Payload();
    bool stalled;
    int32_t buffered;
    int32_t target;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_silent = length == 0;
        stalled = m_stalled;
        buffered = m_bufferedTime;
        target = m_tracker.Target();
        if (length == 0) m_tracker.RestartBucket();
    }
    if (length == 0) {
        m_overflow = 0;
        PlayerTrace("Silence mode, msg size: %d\n", 0);
        {
            std::lock_guard<std::mutex> hold(m_jitterLock);
            m_shifter.reset();
        }
        if (stalled && buffered > 0) {
            {
                std::lock_guard<std::mutex> hold(m_stateLock);
                m_stalled = false;
            }
            m_provider->Resume();
        }
        DeleteMessage(message);
        return 0;
    }
    int32_t byte = payload[0];
    SoundFrameFormat frame;
    frame.SetFormat(byte, int32_t(length) - 1, true, 2, 16);
    const int32_t messageMs = std::max(0, frame.samplesPerFrame) * 1000 / soundformat::TimingRate(byte);
    // What a message that queued nothing answers: its frame's samples counted at 44 kHz.
    const int32_t unqueued = std::max(0, frame.samplesPerFrame) << (3 - ((byte >> 2) & 3));
    if (m_overflow > 0) {
        m_overflow -= messageMs;
        PlayerTrace("Reducing overflow by [%d]\n", messageMs);
        DeleteMessage(message);
        return unqueued;
    }
    if (!IsJitterFormat(byte) && buffered >= ArrivalTracker::kMostTargetMs) {
        m_overflow = ArrivalTracker::kMostTargetMs - target - messageMs;
        PlayerTrace("ENTERED OVERFLOW STATE - overflowTime is %d\n", m_overflow + messageMs);
        DeleteMessage(message);
        return unqueued;
    }
    if (!IsJitterFormat(byte) && stalled && !m_provider->IsPaused()) {
        m_provider->Pause();
        PlayerTrace("Pausing speaker due to underflow at %d\n", GetTickMillis());
    }
    if (!m_noResample) {
        TCMessage* resampled = nullptr;
        if (m_resampler.Process(message, &resampled)) {
            // Nothing decoded: nothing to play.
            if (resampled == nullptr) return unqueued;
            message = resampled;
            payload = message->Payload();
            length = message->Length();
            byte = payload[0];
            frame.SetFormat(byte, int32_t(length) - 1, true, 2, 16);
        }
    }
    if (byte != m_formatByte) {
        PlayerTrace("Sound format changed from %d -> %d\n", int(m_formatByte), byte);
        const int codec = soundformat::Codec(byte);
        if ((codec == soundformat::kPcm || codec == soundformat::kPcmLittle) && (byte & 0x0B) == 0x0B && length == 5) {
            DeleteMessage(message);
            return unqueued;
        }
        Stop(true);
        // The jitter buffer's step is the format's frame span: with a step longer than the frames
        // asked for, a lost packet would hold its play pointer still until the buffer resets.
        if (IsJitterFormat(byte)) {
            const int32_t step = soundformat::Codec(byte) == soundformat::kSpeex ? kSpeexSpanMs : kG711SpanMs;
            if (step != m_jitterStep) ResetJitterBuffer(step);
        }
        {
            std::lock_guard<std::mutex> hold(m_jitterLock);
            m_block = CompressedSoundData{};
            m_block.format = uint32_t(byte);
            m_shifter.reset();
        }
        m_formatByte = byte;
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_tracker.RestartBucket();
    }
    m_samplesPerFrame = frame.samplesPerFrame;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_tracker.Arrived(message->Timestamp(), messageMs, GetTickMillis());
    }
    if (!m_provider->Open()) {
        // The output may refuse the speech rates: what comes next is played as PCM at 11 or 22 kHz.
        m_noResample = false;
        m_overflow = 0;
        {
            std::lock_guard<std::mutex> hold(m_stateLock);
            m_silent = true;
            m_tracker.Reset();
        }
        DeleteMessage(message);
        return unqueued;
    }
    {
        std::lock_guard<std::mutex> hold(m_jitterLock);
        if (m_decompressor == nullptr) {
            m_decompressor = CreateCoreSoundDecompressor(uint32_t(byte) & kSoundCodecMask, nullptr);
        }
    }
    if (m_decompressor == nullptr) {
        DeleteMessage(message);
        return unqueued;
    }
    if (IsJitterFormat(byte)) {
        PutJitterBuffer(message, length);
        DeleteMessage(message);
        return messageMs;
    }
    // Decoded on arrival: the block points into the message while it is decoded.
    std::vector<uint8_t> body(payload + 1, payload + length);
    int32_t queued = 0;
    {
        std::lock_guard<std::mutex> hold(m_jitterLock);
        m_block.data = body.data();
        m_block.length = int32_t(body.size());
        m_block.sampleCount = frame.samplesPerFrame;
        m_decompressor->Setup(&m_block, false, false);
    }
    const uint32_t timestamp = message->Timestamp();
    const uint32_t streamId = message->StreamId();
    const SoundXform played = SoundTransformFor(owner, streamId == kLocalStreamId, xform);
    DeleteMessage(message);
    const bool repeats = soundformat::Codec(byte) == soundformat::kMp3;
    for (int32_t pass = 0; pass < 64; ++pass) {
        bool decodedAny = false;
        const int32_t ms = QueueDecoded(streamId, timestamp + uint32_t(queued), played, &decodedAny);
        queued += ms;
        // A frame the shifter kept whole still means the decoder may hold more.
        if (!repeats || !decodedAny) break;
    }
    std::lock_guard<std::mutex> hold(m_jitterLock);
    m_block.data = nullptr;
    m_block.length = 0;
    return queued != 0 ? queued : unqueued;
}

SpeakerBuffer* Speaker::GetBuffer(int32_t size) {
    SpeakerBuffer* dropped = nullptr;
    std::unique_ptr<SpeakerBuffer> droppedOwner;
    SpeakerBuffer* made = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
            if (!(*it)->done) continue;
            if (int32_t((*it)->data.size()) == size) {
                (*it)->done = false;
                (*it)->bytes = 0;
                (*it)->readOffset = 0;
                return it->get();
            }
            droppedOwner = std::move(*it);
            dropped = droppedOwner.get();
            m_buffers.erase(it);
            break;
        }
        auto buffer = std::make_unique<SpeakerBuffer>(size);
        buffer->owner = this;
        buffer->done = false;
        made = buffer.get();
        m_buffers.push_front(std::move(buffer));
    }
    if (dropped != nullptr) m_provider->OnBufferDropped(dropped);
    m_provider->OnBufferCreated(made);
    return made;
}

int32_t Speaker::QueueDecoded(uint32_t streamId, uint32_t timestamp, const SoundXform& xform, bool* decodedAny) {
    const int32_t byte = m_formatByte;
    const int32_t frameBytes = soundformat::Channels(byte) * 2;
    const int32_t samples = std::max(m_samplesPerFrame, 1);
    SpeakerBuffer* buffer = GetBuffer(frameBytes * samples + kBufferSlack);
    int32_t bufferedBefore;
    int32_t targetBefore;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        bufferedBefore = m_bufferedTime;
        targetBefore = m_tracker.Target();
    }
    int32_t decoded;
    int32_t frames = 0;
    {
        std::lock_guard<std::mutex> hold(m_jitterLock);
        decoded = m_decompressor->Decompress(buffer->data.data(), samples);
        if (decoded > 0) ApplySoundXform(buffer->data.data(), decoded, DecodedFormat(byte), xform);
        if (decoded > 0) frames = Shift(buffer, decoded, bufferedBefore, targetBefore);
    }
    if (decoded > 0 && decodedAny != nullptr) *decodedAny = true;
    if (frames <= 0) {
        std::lock_guard<std::mutex> hold(m_stateLock);
        buffer->done = true;
        return 0;
    }
    const int32_t duration = frames * 1000 / soundformat::TimingRate(byte);
    bool resume = false;
    int32_t bufferedNow;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        buffer->bytes = frames * frameBytes;
        buffer->duration = duration;
        buffer->endTimestamp = int32_t(timestamp) + duration;
        m_bufferedTime += duration;
        bufferedNow = m_bufferedTime;
    }
    if (m_logAudioMessages) {
        PlayerTrace("Playing audio stream: %#x, timestamp: %d, duration: %d, bufferTime: %d, startBufferTime: %d\n",
                    streamId, int32_t(timestamp), duration, bufferedNow, bufferedBefore);
    }
    if (duration > 0) {
        m_provider->Queue(buffer);
    } else {
        std::lock_guard<std::mutex> hold(m_stateLock);
        buffer->done = true;
    }
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (m_stalled) {
            const int32_t target = m_tracker.Target();
            if (m_bufferedTime < target) {
                PlayerTrace("Underflow, not resuming, bufferTime: %d, data needed: %d\n", m_bufferedTime,
                            target - m_bufferedTime);
            } else {
                m_stalled = false;
                resume = true;
            }
        }
    }
    if (resume) {
        m_provider->Resume();
        PlayerTrace("Speaker resuming audio after stalling\n");
    }
    return duration;
}

int32_t Speaker::Shift(SpeakerBuffer* buffer, int32_t decoded, int32_t buffered, int32_t target) {
    const int32_t byte = m_formatByte;
    int factor = kNoShift;
    if (buffered * 10 > target * kShiftStartTenths) {
        factor = ShiftFactor(buffered, target);
        if (!m_shifter) {
            m_shifter = std::make_unique<SoundShifter>();
            PlayerTrace("Created sound shifter, channels: %d\n", soundformat::Channels(byte));
        }
    } else if (!m_shifter) {
        return decoded;
    }
    // The decoded frames' word: 16-bit, the message's channels, and its codec and rate bits, which
    // give the rate the shifter works at.
    const uint32_t format = (uint32_t(byte) & (kSoundCodecMask | kSoundRateMask | kSoundStereo)) | kSound16Bit;
    const int32_t frameBytes = soundformat::Channels(byte) * 2;
    const int capacity = int(buffer->data.size());
    const int produced =
        m_shifter->Process(reinterpret_cast<int16_t*>(buffer->data.data()), decoded, factor, capacity, format);
    // A count beyond the buffer is what the shifter would have needed: the frames stay as decoded.
    if (produced < 0 || produced * frameBytes > capacity) return decoded;
    return produced;
}

void Speaker::BufferPlayed(SpeakerBuffer* buffer) {
    std::lock_guard<std::mutex> hold(m_stateLock);
    buffer->done = true;
    buffer->bytes = 0;
    m_bufferedTime -= buffer->duration;
    if (m_bufferedTime < 0) {
        ZORVEL_ASSERT_FAILED();
        m_bufferedTime = 0;
    }
    m_lastBufferEnd = m_lastReported = buffer->endTimestamp;
    m_lastBufferTick = GetTickMillis();
    m_hasBufferTick = true;
    if (m_bufferedTime <= 0 && !IsJitterFormat(m_formatByte)) {
        m_stalled = true;
        m_lastBufferEnd = 0;
        PlayerTrace("Buffer underflow silence: %d\n", m_silent ? 1 : 0);
    }
}

void Speaker::PutJitterBuffer(const TCMessage* message, uint32_t payloadLength) {
    // The packet is the payload past its format byte (a local message's trailer is not part of it).
    const uint32_t length = payloadLength - 1;
    if (length > uint32_t(kJitterPacketRoom)) {
        // The pull could not take it: dropped, and concealed like a lost packet.
        PlayerTrace("Jitter packet of %u bytes dropped\n", length);
        return;
    }
    // A G.711 packet's length is its duration (one byte a sample at 8 kHz); a Speex packet's is
    // its frames' (the span learned as packets are played is for one that cannot be counted). A
    // span longer than the packet makes the jitter buffer drop the packets that follow as covered,
    // one shorter makes it conceal the packet's later frames: a stream whose packets queue up
    // before the output starts pulling would come out cut or silent.
    const uint8_t* data = message->Payload() + 1;
    const int codec = soundformat::Codec(message->PayloadByte(0));
    const bool g711 = codec == soundformat::kAlaw || codec == soundformat::kUlaw;
    int32_t speexFrames = 0;
    if (!g711) {
        if (!m_speexFrames) m_speexFrames = std::make_unique<SpeexFrameCounter>();
        speexFrames = m_speexFrames->Count(data, int32_t(length));
    }
    {
        std::lock_guard<std::mutex> hold(m_jitterLock);
        JitterBufferPacket packet{};
        packet.data = const_cast<char*>(reinterpret_cast<const char*>(data));
        packet.len = length;
        packet.timestamp = message->Timestamp();
        if (g711) {
            packet.span = std::max<uint32_t>(1, length * 1000 / 8000);
        } else {
            packet.span = uint32_t(speexFrames > 0 ? speexFrames * kSpeexSpanMs : m_packetSpan);
        }
        jitter_buffer_put(m_jitter, &packet);
    }
    if (m_provider->IsPaused()) m_provider->Resume();
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_stalled = false;
}

int32_t Speaker::ConcealOne(SpeakerBuffer* buffer, int32_t frame) {
    if (m_missing >= kMostConcealed) return 0;
    return std::max(0, m_decompressor->DecompressLost(buffer->data.data(), frame));
}

int32_t Speaker::DecodeFromJitterBuffer(SpeakerBuffer* buffer) {
    buffer->bytes = 0;
    buffer->readOffset = 0;
    buffer->duration = 0;
    const int32_t byte = m_formatByte;
    const bool speex = soundformat::Codec(byte) == soundformat::kSpeex;
    const int32_t frame = speex ? kSpeexFrameSamples : kG711FrameSamples;
    const int32_t span = speex ? kSpeexSpanMs : kG711SpanMs;
    const int32_t rate = soundformat::TimingRate(byte);
    int32_t samples = 0;
    int32_t timestamp = 0;
    {
        std::lock_guard<std::mutex> hold(m_jitterLock);
        if (m_decompressor == nullptr || !IsJitterFormat(byte)) return -1;
        if (int32_t(buffer->data.size()) < frame * 2) {
            ZORVEL_ASSERT_FAILED();
            return -1;
        }
        // Nothing new: what the decompressor still holds of the current packet.
        m_block.length = 0;
        samples = std::max(0, m_decompressor->Decompress(buffer->data.data(), frame));
        if (samples > 0) {
            jitter_buffer_tick(m_jitter);
            m_offsetInPacket += samples * 1000 / rate;
            timestamp = m_lastPacketTimestamp + m_offsetInPacket;
        } else {
            if (m_offsetInPacket > 0 && m_offsetInPacket != m_packetSpan) {
                PlayerTrace("Packet span changed from %d [ms] to %d ms\n", m_packetSpan, m_offsetInPacket);
                m_packetSpan = m_offsetInPacket;
            }
            if (m_interpolation > 0) {
                PlayerTrace("Additional interpolation: %d\n", m_missing);
                samples = ConcealOne(buffer, frame);
                m_interpolation -= span;
                m_interpolatedTimestamp += span;
                ++m_missing;
                timestamp = m_interpolatedTimestamp;
            } else {
                m_packet.resize(size_t(kJitterPacketRoom));
                JitterBufferPacket packet{};
                packet.data = reinterpret_cast<char*>(m_packet.data());
                packet.len = uint32_t(kJitterPacketRoom);
                spx_int32_t offset = 0;
                const int status = jitter_buffer_get(m_jitter, &packet, span, &offset);
                if (status == JITTER_BUFFER_OK) {
                    m_block.data = m_packet.data();
                    m_block.length = int32_t(packet.len);
                    m_decompressor->Setup(&m_block, false, false);
                    m_lastPacketTimestamp = int32_t(packet.timestamp);
                    m_missing = 0;
                    samples = std::max(0, m_decompressor->Decompress(buffer->data.data(), frame));
                    m_offsetInPacket = span;
                    timestamp = int32_t(packet.timestamp) + span;
                } else if (status == JITTER_BUFFER_MISSING) {
                    PlayerTrace("JB missing packet: %d\n", m_missing);
                    samples = ConcealOne(buffer, frame);
                    ++m_missing;
                    timestamp = int32_t(packet.timestamp) + span;
                } else if (status == JITTER_BUFFER_INSERTION) {
                    PlayerTrace("JB insertion, span: %d\n", int(packet.span));
                    samples = ConcealOne(buffer, frame);
                    m_interpolation = int32_t(packet.span) - span;
                    m_interpolatedTimestamp = int32_t(packet.timestamp) + span;
                } else {
                    ZORVEL_ASSERT_FAILED();
                    timestamp = 0;
                }
                if (m_decompressor->GetActivityLevel() <= kMostSpeechActivity) {
                    jitter_buffer_update_delay(m_jitter, &packet, nullptr);
                }
                jitter_buffer_tick(m_jitter);
            }
        }
    }
    if (samples <= 0) return 0;
    {
        std::lock_guard<std::mutex> hold(m_jitterLock);
        ApplySoundXform(buffer->data.data(), samples, DecodedFormat(byte), m_localXform);
    }
    buffer->bytes = samples * 2;
    buffer->duration = samples * 1000 / rate;
    buffer->endTimestamp = timestamp;
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_bufferedTime += buffer->duration;
    return samples;
}
