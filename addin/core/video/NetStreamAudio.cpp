// The audio pull: the mixer's thread takes the decoder's PCM for the stream's channel, and the
// stream's audio clock follows what the mixer consumes, corrected to the decoder's time stamps.
#include <cstdlib>

#include "core/sndmix/SoundChannel.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "platform/PlayerTrace.h"

namespace {
// Bytes per sample frame by the low two sound-flag bits, and the shift of the rate index into
// 44.1 kHz units.
constexpr int32_t kFrameBytes[4] = {1, 2, 2, 4};
constexpr int kRateShift[4] = {3, 2, 1, 0};
}  // namespace

int StreamSoundSource::Decompress(void* destination, int frames) {
    return m_stream->PullAudio(m_channel, static_cast<uint8_t*>(destination), frames);
}

int32_t NetStream::PullAudio(CSoundChannel* channel, uint8_t* buffer, int32_t frames) {
    if (frames < 0) frames = 0;
    std::lock_guard<std::mutex> hold(audioLock);
    if (!decoder || paused || listener.audioFormatPending || timeFrozen) return 0;
    uint8_t flags = 0;
    if (channel && channel->block) {
        flags = uint8_t(channel->block->format);
    } else {
        flags = SoundFlagsFromFormat(audioFormat.rate, audioFormat.bytesPerSample, audioFormat.channels);
    }
    const int32_t frameBytes = kFrameBytes[flags & 0x03];
    const int shift = kRateShift[(flags & kSoundFlagRateMask) >> kSoundFlagRateShift];
    // The mixer may skip frames (no destination): those are read into nothing.
    uint8_t scratch[4096];
    AudioReadRequest request;
    request.buffer = buffer ? buffer : scratch;
    int32_t wanted = frames * frameBytes;
    if (!buffer && wanted > int32_t(sizeof(scratch))) wanted = int32_t(sizeof(scratch)) / frameBytes * frameBytes;
    request.wanted = wanted;
    request.delivered = 0;
    request.timeMs = 0;
    decoder->ReadAudio(&request);
    const int32_t got = request.delivered < 0 ? 0 : (request.delivered > wanted ? wanted : request.delivered);
    const int32_t result = got / frameBytes;
    if (got != 0 && request.timeMs != 0) {
        audioClockTime = request.timeMs;
        audioClockWall = int32_t(GetConnectionTime());
    }
    if (!channel) return result;
    NetStreamQueue& queue = receiveQueue;
    if (got != 0) {
        if (audioClockTime != 0) {
            const int32_t drift =
                queue.clockOffset + int32_t(int64_t(queue.audioSamplesPlayed) * 10 / 441) - audioClockTime;
            if (std::abs(drift) > kMaxDriftMs) {
                PlayerTrace("NetStream:High drift %d ms, fixing AVSync\n", drift);
                queue.clockOffset -= drift;
            }
        }
        queue.audioSamplesPlayed += result << shift;
        if (queue.audioSamplesPlayed > kSamplesPerHour) {
            queue.audioSamplesPlayed -= kSamplesPerHour;
            channel->framesPlayed -= kSamplesPerHour;
            queue.clockOffset += kMsPerHour;
        }
    } else {
        if (audioClockTime != 0) underflowPending = true;
        if (listener.decoderDrained) {
            channel->finished = true;
            channel->completionWanted = true;
            channel->blockFramesLeft = 0;
            audioClockTime = lastAudioTs;
        }
        if (queue.audioSamplesPlayed != 0) PlayerTrace("NetStream::Audio Underflow\n");
    }
    return result;
}

void NetStream::ApplyAudioUnderflow() {
    if (!underflowPending.exchange(false)) return;
    TMutexLocker hold(&receiveQueue.Lock());
    if (decoder && receiveQueue.bufferTime != 0 && receiveQueue.GetBufferLength(true) < kUnderflowRebufferMs &&
        !receiveQueue.endOfStream && !audioEmpty) {
        receiveQueue.StartBuffering();
        timeFrozen = true;
    }
}
