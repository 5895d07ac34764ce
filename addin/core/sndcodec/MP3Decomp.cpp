#include "core/sndcodec/MP3Decomp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {
constexpr int kHeaderBytes = 4;
constexpr int kFilterPhases = 256;
constexpr int kWarmUpSamples = 4608;  // decoded before the skip target, for the bit reservoir
constexpr int kTaps = CoreSoundDecompressor::kRingFrames;
constexpr int kFrameReserve = 4;  // one stereo 16-bit frame
}  // namespace

CMP3Decomp::CMP3Decomp(CorePlayer* player) : CoreSoundDecompressor(player), decoder(new Mp3DecoderHolder) {
    Mp3DecoderCreate(decoder);
    if (!decoder->decoder) {
        delete decoder;
        decoder = nullptr;
    }
}

CMP3Decomp::~CMP3Decomp() {
    if (decoder) {
        Mp3DecoderRelease(decoder);
        Mp3DecoderDestroy(decoder);
        delete decoder;
    }
}

int CMP3Decomp::FindHeader(int offset, int* bits, int* samples, int* rate, int* channels) const {
    for (; offset >= 0 && offset + kHeaderBytes <= block->length; ++offset)
        if (ParseMP3FrameHeader(block->data + offset, bits, samples, rate, channels)) return offset;
    return -1;
}

void CMP3Decomp::Setup(CompressedSoundData* data, bool reset, bool countSamples) {
    if (!data) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    block = data;
    readPointer = data->data;
    skipSamples = data->initialSkip;
    if (decoder) {
        lastData = data->data;
        readOffset = 0;
        if (reset) {
            Mp3DecoderReset(decoder);
            pcmBytes = 0;
        }
    }
    if (data->length > kHeaderBytes && data->data) {
        decodedRate = -1;
        double total = 0;
        int bits, samples, rate, channels;
        if (data->samplesPerBlock != 0) {
            decodedRate = NominalRate();
            decodedChannels = Stereo() ? 2 : 1;
            total = data->sampleCount;
        } else if (countSamples) {
            for (int at = FindHeader(0, &bits, &samples, &rate, &channels); at >= 0;
                 at = FindHeader(at, &bits, &samples, &rate, &channels)) {
                if (decodedRate < 0) {
                    decodedRate = rate;
                    decodedChannels = channels;
                } else if (rate != decodedRate) {
                    break;
                }
                total += samples;
                at += std::max(1, bits / 8);
            }
        } else if (FindHeader(0, &bits, &samples, &rate, &channels) >= 0) {
            if (decodedRate < 0) {
                decodedRate = rate;
                decodedChannels = channels;
            }
            total = rate == decodedRate ? samples : 0;
        }
        if (decoder && reset) {
            if (decodedRate > 0) SelectResampleFilter(kFilterPhases, NominalRate(), decodedRate);
            std::memset(ring, 0, sizeof(ring));
            ringCount = 0;
        }
        if (countSamples)
            data->sampleCount =
                decodedRate > 0 ? static_cast<int32_t>(std::lrint(NominalRate() * total / decodedRate)) : 0;
        status = 0;
    } else if (decoder && reset) {
        std::memset(ring, 0, sizeof(ring));
        ringCount = 0;
    }
}

int CMP3Decomp::Decompress(void* dst, int frames) {
    if (!block) {
        ZORVEL_ASSERT_FAILED();
        return 0;
    }
    const int count = std::max(0, frames);
    if (!dst) {
        skipSamples += count;
        return count;
    }
    const int bytesPerFrame = SoundFrameBytes(block->format);
    if (skipSamples > 0) {
        const int wanted = skipSamples;
        skipSamples = 0;
        if (Fill(nullptr, wanted * bytesPerFrame) < wanted) return 0;
    }
    return Fill(static_cast<uint8_t*>(dst), count * bytesPerFrame);
}

bool CMP3Decomp::PassFrames(int targetSamples, int bytesPerFrame, int* produced) {
    int bits, samples, rate, channels;
    int passed = 0;
    const int scale = static_cast<int>(std::lrint(NominalRate() / decodedRate));
    while (block->length - readOffset >= kHeaderBytes) {
        const int at = FindHeader(readOffset, &bits, &samples, &rate, &channels);
        if (at < 0) return false;
        const int frameBytes = bits / 8;
        if (passed + samples + block->initialSkip >= targetSamples || at + frameBytes > block->length) return true;
        readOffset = at + frameBytes;
        passed += samples;
        *produced += samples * bytesPerFrame * scale;
    }
    return true;
}

int CMP3Decomp::SkipTarget(int bytes, int bytesPerFrame) const {
    return static_cast<int>(std::lrint(bytes / bytesPerFrame * decodedRate / NominalRate()));
}

int CMP3Decomp::FeedBlock() {
    if (readOffset >= block->length) return 0;
    const int taken = Mp3DecoderFeed(decoder, block->data + readOffset, block->length - readOffset);
    if (taken > 0) readOffset += taken;
    return taken;
}

int CMP3Decomp::Fill(uint8_t* dst, int bytes) {
    if (!decoder || bytes < 1) {
        status = kMp3Fatal;
        return 0;
    }
    if (block->replaceable && block->data != lastData) Mp3DecoderDataReplaced(decoder, lastData, lastBlockLength);
    lastData = block->data;
    lastBlockLength = block->length;
    if (!block->data) return 0;
    const int bytesPerFrame = SoundFrameBytes(block->format);
    int produced = 0;
    if (!dst) {
        // A block with no frame left to pass by has nothing to skip into.
        if (decodedRate > 0 && block->length - readOffset >= kHeaderBytes &&
            !PassFrames(SkipTarget(bytes, bytesPerFrame) - kWarmUpSamples, bytesPerFrame, &produced)) {
            return 0;
        }
        pcmBytes = 0;
        Mp3DecoderReset(decoder);
    }
    auto output = [&](int n) {
        const int got = Convert(dst ? dst + produced : nullptr, n);
        produced += got;
    };
    // The block's bytes go to the decoder before decoded frames are served: a stream replaces its
    // block once its frames are counted out, and frames still in the store must not leave the
    // block's data unread.
    if (dst) FeedBlock();
    output(bytes - produced);
    while (produced < bytes && decoder) {
        FeedBlock();
        int got = 0, rate = 0, channels = 0;
        // One frame's bytes stay free, so that the store is never full.
        status =
            Mp3DecoderDecode(decoder, pcm + pcmBytes, kPcmBytes - pcmBytes - kFrameReserve, &got, &rate, &channels);
        if (rate > 0 && rate != decodedRate) {
            SelectResampleFilter(kFilterPhases, NominalRate(), rate);
            decodedRate = rate;
        }
        if (channels > 0) decodedChannels = channels;
        pcmBytes += got;
        ZORVEL_ASSERT(pcmBytes < kPcmBytes);
        if (status == kMp3Decoded) {
            if (got == 0) break;
            output(bytes - produced);
        } else if (status == kMp3NeedMore) {
            // Skipping passes what it can by the frame headers before the decoder asks again.
            if (!dst && decodedRate > 0 &&
                !PassFrames(SkipTarget(bytes - produced, bytesPerFrame), bytesPerFrame, &produced)) {
                return 0;
            }
            if (FeedBlock() <= 0) break;
        } else if (status == kMp3EndOfData) {
            break;
        } else if (status == kMp3EndFlushed) {
            if (dst) std::memset(dst + produced, 0, static_cast<size_t>(bytes - produced));
            produced = bytes;
            break;
        } else {
            Mp3DecoderDestroy(decoder);
            delete decoder;
            decoder = nullptr;
            break;
        }
    }
    ZORVEL_ASSERT(produced >= 0);
    return produced / bytesPerFrame;
}

int CMP3Decomp::Convert(uint8_t* dst, int bytes) {
    if (!block) {
        ZORVEL_ASSERT_FAILED();
        return 0;
    }
    if (bytes < 1) return bytes;
    const bool stereo = Stereo();
    const int outChannels = stereo ? 2 : 1;
    if (decodedRate == NominalRate() && decodedChannels == outChannels) {
        const int n = std::min(bytes, pcmBytes);
        if (dst) std::memcpy(dst, pcm, static_cast<size_t>(n));
        std::memmove(pcm, pcm + n, static_cast<size_t>(pcmBytes - n));
        pcmBytes -= n;
        return n;
    }
    const int outFrameBytes = outChannels * 2;
    const int inFrameBytes = std::max(1, decodedChannels) * 2;
    const int outFrames = bytes / outFrameBytes;
    const int inFrames = pcmBytes / inFrameBytes;
    const double nominal = NominalRate();
    const bool resample = decodedRate != nominal && filter;
    int used = 0, made = 0;
    auto* out = reinterpret_cast<int16_t*>(dst);
    for (; made < outFrames; ++made) {
        bool starved = false;
        while (resamplePhase >= 0) {
            if (used == inFrames) {
                starved = true;
                break;
            }
            int16_t frame[2];
            std::memcpy(frame, pcm + used * inFrameBytes, static_cast<size_t>(std::min(inFrameBytes, 4)));
            auto& slot = ring[static_cast<uint32_t>(ringCount) % kRingFrames];
            slot.left = frame[0];
            slot.right = decodedChannels > 1 ? frame[1] : frame[0];
            ++ringCount;
            ++used;
            resamplePhase -= nominal;
        }
        if (starved) break;
        float left, right;
        if (resample) {
            const long row = std::clamp(std::lrint((resamplePhase + nominal) * kFilterPhases / nominal), 0L,
                                        static_cast<long>(kFilterPhases));
            FilterRing(filter->coefficients + row * kTaps, &left, &right);
        } else {
            const auto& newest = ring[static_cast<uint32_t>(ringCount - 1) % kRingFrames];
            left = newest.left;
            right = newest.right;
        }
        if (out) {
            out[made * outChannels] = static_cast<int16_t>(std::clamp(std::lrint(left), -32768L, 32767L));
            if (stereo)
                out[made * outChannels + 1] = static_cast<int16_t>(std::clamp(std::lrint(right), -32768L, 32767L));
        }
        resamplePhase += decodedRate;
    }
    std::memmove(pcm, pcm + used * inFrameBytes, static_cast<size_t>(pcmBytes - used * inFrameBytes));
    pcmBytes -= used * inFrameBytes;
    return made * outFrameBytes;
}
