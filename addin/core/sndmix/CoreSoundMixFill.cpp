// The render side of the mixer: filling a device buffer from every playing channel.
#include <algorithm>
#include <cstring>

#include "core/SoundShifter/SoundShifter.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/MixBuffers.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {
int rateShift(uint32_t format) { return 3 - static_cast<int>((format & kSoundRateMask) >> kSoundRateShift); }
uint8_t silenceByte(uint32_t format) { return (format & kSound16Bit) ? 0 : 0x80; }
void writeSilence(uint8_t* out, int frames, uint32_t format) {
    if (out && frames > 0)
        std::memset(out, silenceByte(format),
                    static_cast<size_t>(frames) * static_cast<size_t>(SoundFrameBytes(format)));
}
// Up to `frames` frames from the decoder, in as many calls as it needs (some give a packet a
// call); fewer only where its data ends.
int decompressUpTo(CoreSoundDecompressor* decoder, uint8_t* dst, int frames, int frameBytes) {
    int delivered = 0;
    while (delivered < frames) {
        const int more =
            std::clamp(decoder->Decompress(dst ? dst + delivered * frameBytes : nullptr, frames - delivered), 0,
                       frames - delivered);
        if (more == 0) break;
        delivered += more;
    }
    return delivered;
}
constexpr int32_t kFadeInFrames = 11025;
constexpr int32_t kUnity = 32768;
constexpr int kPatienceAfterDelivery = 32;
constexpr int kDecodeEnded = 3;
constexpr int kDecodeFlushed = 4;
constexpr int32_t kResetCountersPriority = 9;
}  // namespace

void CoreSoundMix::SetBufferDue(int index, int32_t latencyMs) {
    ZORVEL_ASSERT(index >= 0 && index <= 1);
    if (index < 0 || index > 1) return;
    bufferDue[index] = GetTickMillis() + latencyMs;
}

void CoreSoundMix::FillBuffer(int index, bool silence) {
    if (index < 0 || index >= kDeviceBuffers) return;
    if (bufferDue[index] != 0) {
        for (CSoundChannel* c = head; c; c = c->next) c->BufferCompleted(index, bufferDue[index]);
        bufferDue[index] = 0;
    }
    if (!buffers[index]) return;
    DeviceBufferHeader* header = &headers[index];
    ZORVEL_ASSERT(header->data != nullptr);
    if (!header->data) return;
    BeginFill(header);
    if (silence) {
        std::memset(header->data, silenceByte(format), static_cast<size_t>(header->length));
    } else {
        Mix(index);
    }
    header->done = 1;
    for (SoundOutputTap* tap : outputTaps)
        if (tap) tap->OnSoundOutput(header->data, header->length, format);
    QueueBuffer(header);
}

void CoreSoundMix::EndChannel(CSoundChannel* c, bool wantCompletion) {
    if (wantCompletion) c->completionWanted = true;
    c->finished = true;
    purgePending = true;
    if (c->player) {
        c->player->NoteSoundEvent();
        c->player->WakeCoreLoop();
    }
}

void CoreSoundMix::Mix(int index) {
    bool allIdle = true;
    int count = 0;
    for (CSoundChannel* c = head; c; c = c->next) {
        if (c->deferStart) {
            allIdle = false;
            continue;
        }
        if (c->finished || !c->block) continue;
        if (!(c->callback && c->drained)) allIdle = false;
        uint8_t* out = TakeScratch();
        const uint32_t blockFormat = c->block->format;
        const int s = rateShift(blockFormat);
        const int frames = bufferFrames >> s;
        const int frameBytes = SoundFrameBytes(blockFormat);
        if (c->callback) {
            MixStream(c, index, out);
        } else if (!c->ScriptChannel() && !c->arriving) {
            MixEvent(c, out);
        } else {
            MixScriptSound(c, index, out);
        }
        if (!out) continue;
        if (captureEnabled) mixOwners[count] = c->spectrumOwner;
        // The interpolation of the next buffer starts from this buffer's last source frame.
        uint8_t last[4] = {};
        if (frames > 0) std::memcpy(last, out + (frames - 1) * frameBytes, static_cast<size_t>(frameBytes));
        if (!c->edgeFrameValid) {
            std::memcpy(c->edgeFrame, out, static_cast<size_t>(frameBytes));
            c->edgeFrameValid = true;
        }
        if ((blockFormat & 0x0F) != (format & 0x0F)) {
            ZORVEL_ASSERT((format & kSoundCodecMask) == 0);
            ConvertToDeviceFormat(out, bufferFrames, blockFormat, c->edgeFrame, format);
        }
        std::memcpy(c->edgeFrame, last, sizeof last);
        if (c->envelope.count > 0) {
            ApplySoundEnvelope(format, out, bufferFrames, c->envelopePosition, c->envelope);
            c->envelopePosition += bufferFrames;
        }
        if (format & kSound16Bit) {
            ApplySoundXform(out, bufferFrames, format, ChannelXform(c));
            if (c->meterPeaks) {
                const auto* v = reinterpret_cast<const int16_t*>(out);
                const int step = (format & kSoundStereo) ? 2 : 1;
                int16_t minL = 32767, maxL = -32768, minR = 32767, maxR = -32768;
                for (int f = 0; f < deviceFrames; ++f) {
                    const int16_t l = v[f * step];
                    const int16_t r = v[f * step + step - 1];
                    minL = std::min(minL, l);
                    maxL = std::max(maxL, l);
                    minR = std::min(minR, r);
                    maxR = std::max(maxR, r);
                }
                c->leftPeak = deviceFrames > 0 ? maxL - minL : 0;
                c->rightPeak = deviceFrames > 0 ? maxR - minR : 0;
            }
        }
        mixed[count++] = out;
    }
    idleBuffers = allIdle ? idleBuffers + 1 : 0;

    const bool wide = (format & kSound16Bit) != 0;
    const int samples = wide ? bufferBytes / 2 : bufferBytes;
    if (count == 0) {
        std::memset(buffers[index], silenceByte(format), static_cast<size_t>(bufferBytes));
        if (captureEnabled) {
            std::memset(capture, 0, sizeof capture);
            std::memset(captureOwners, 0, sizeof captureOwners);
        }
        scratchUsed = 0;
        return;
    }
    if (wide) {
        MixSaturated(reinterpret_cast<int16_t*>(buffers[index]), reinterpret_cast<const int16_t* const*>(mixed), count,
                     samples);
    } else {
        MixSaturated8(buffers[index], mixed, count, samples);
    }
    if (captureEnabled) {
        std::memcpy(captureOwners, mixOwners, sizeof captureOwners);
        std::memset(mixOwners, 0, sizeof mixOwners);
        const int step = (format & kSoundStereo) ? 2 : 1;
        // The capture is 16-bit whatever the device takes.
        auto sample = [&](int n) -> int16_t {
            if (wide) return reinterpret_cast<const int16_t*>(buffers[index])[n];
            return static_cast<int16_t>((buffers[index][n] - 128) * 256);
        };
        for (int j = 0; j < kCaptureFrames; ++j) {
            const bool inside = j < deviceFrames;
            capture[j] = inside ? sample(j * step) : 0;
            capture[kCaptureFrames + j] = inside ? sample(j * step + step - 1) : 0;
        }
    }
    scratchUsed = 0;
}

void CoreSoundMix::MixStream(CSoundChannel* c, int index, uint8_t* out) {
    CompressedSoundData* block = c->block;
    const uint32_t blockFormat = block->format;
    const int s = rateShift(blockFormat);
    const int need = bufferFrames >> s;
    const int frameBytes = SoundFrameBytes(blockFormat);
    c->bufferFrames[index] = 0;
    int patience = block->samplesPerBlock ? block->initialSkip / block->samplesPerBlock + 8 : block->initialSkip + 1;
    int got = 0;
    while (got < need) {
        // What the shifter could not deliver last time comes first.
        if (c->shifterFramesLeft > 0) {
            const int n = std::min(c->shifterFramesLeft, need - got);
            if (out) std::memcpy(out + got * frameBytes, c->shifterRead, static_cast<size_t>(n * frameBytes));
            c->shifterRead += n * frameBytes;
            c->shifterFramesLeft -= n;
            if (!c->sourceEnded) c->bufferFrames[index] += n << s;
            got += n;
            continue;
        }
        const int want = std::min(c->blockFramesLeft, need - got);
        if (want > 0) {
            uint8_t* dst = out ? out + got * frameBytes : nullptr;
            int delivered = 0;
            int produced = 0;
            if (c->blockSilent || !c->decompressor) {
                writeSilence(dst, want, blockFormat);
                delivered = produced = want;
            } else {
                delivered = std::clamp(c->decompressor->Decompress(dst, want), 0, want);
                produced = delivered;
                if (c->shifter && dst && delivered > 0 && (blockFormat & kSound16Bit)) {
                    const int k = c->streamSource ? c->streamSource->CatchUpFactor() : 0;
                    auto* samples = reinterpret_cast<int16_t*>(dst);
                    const int room = need - got;
                    const int result = c->shifter->Process(samples, delivered, k, room * frameBytes, blockFormat);
                    if (result <= room) {
                        produced = result;
                    } else {
                        // Too long for this buffer: shift into the overflow and keep what is left over.
                        ZORVEL_ASSERT(c->shifterFramesLeft == 0);
                        std::memcpy(c->shifterOutput, dst, static_cast<size_t>(delivered * frameBytes));
                        auto* overflow = reinterpret_cast<int16_t*>(c->shifterOutput);
                        const int all = c->shifter->Process(overflow, delivered, k, CSoundChannel::kShifterOutputBytes,
                                                            blockFormat);
                        if (all * frameBytes <= CSoundChannel::kShifterOutputBytes) {
                            const int fit = std::min(all, room);
                            std::memcpy(dst, c->shifterOutput, static_cast<size_t>(fit * frameBytes));
                            c->shifterRead = c->shifterOutput + fit * frameBytes;
                            c->shifterFramesLeft = all - fit;
                            produced = fit;
                        } else {
                            produced = 0;
                        }
                    }
                }
                if (delivered < want && block->samplesPerBlock == 0 && delivered >= 1 && !c->sourceEnded)
                    c->decompressor->Restart(block);
            }
            if (delivered > 0 || produced > 0) {
                if (!c->sourceEnded) c->bufferFrames[index] += produced << s;
                c->blockFramesLeft -= delivered;
                got += produced;
                patience = kPatienceAfterDelivery;
                continue;
            }
        }
        if (c->sourceEnded) break;
        // Out of patience the buffer ends, also when the source emptied its own block while
        // delivering nothing (a drained stream does): refilling it again would never end.
        if (patience <= 0) {
            const int n = std::min(std::max(c->blockFramesLeft, 0), need - got);
            writeSilence(out ? out + got * frameBytes : nullptr, n, blockFormat);
            got += n;
            break;
        }
        const bool delivered = c->callback(c);
        c->sourceEnded = !delivered;
        if (delivered) {
            c->drained = false;
            --patience;
        }
        if (c->blockFramesLeft > 0) {
            c->blockSilent = false;
            if (c->sharedPosition) c->sharedPosition->Add(block->sampleCount << s);
        } else {
            c->blockSilent = true;
            if (c->gapPending) {
                c->gapPending = false;
                if (c->announcedGap < 0) {
                    c->blockFramesLeft = -c->announcedGap;
                    c->announcedGap = 0;
                }
            } else {
                c->blockFramesLeft = block->sampleCount;
                if (c->blockFramesLeft <= 0) break;
            }
        }
    }
    writeSilence(out ? out + got * frameBytes : nullptr, need - got, blockFormat);
    if (c->fadeInPending) {
        c->fadeInPending = false;
        if (out) {
            SoundEnvelope fade;
            fade.count = 2;
            fade.points[0] = {0, 0, 0};
            fade.points[1] = {std::min(bufferFrames, kFadeInFrames), kUnity, kUnity};
            ApplySoundEnvelope(blockFormat, out, bufferFrames, 0, fade);
        }
    }
    if (c->streamTimeline && c->streamTimeline->GetSoundSettings().streamStopped) EndChannel(c, true);
}

void CoreSoundMix::MixEvent(CSoundChannel* c, uint8_t* out) {
    CompressedSoundData* block = c->block;
    const uint32_t blockFormat = block->format;
    const int s = rateShift(blockFormat);
    const int need = bufferFrames >> s;
    const int frameBytes = SoundFrameBytes(blockFormat);
    int got = 0;
    while (got < need) {
        const int n = std::min(c->endPosition - c->position, need - got);
        if (n < 0) break;
        if (n == 0) {
            if (--c->loops <= 0) {
                writeSilence(out ? out + got * frameBytes : nullptr, need - got, blockFormat);
                EndChannel(c, c->soundInfo && c->soundInfo->WantsCompletion());
                return;
            }
            c->position = c->inPoint >> s;
            c->decompressor->Setup(block, true, false);
            c->decompressor->Skip(c->position);
            continue;
        }
        uint8_t* dst = out ? out + got * frameBytes : nullptr;
        const int delivered = decompressUpTo(c->decompressor, dst, n, frameBytes);
        // What the decoder did not give is silence, not what the scratch buffer held.
        writeSilence(dst ? dst + delivered * frameBytes : nullptr, n - delivered, blockFormat);
        c->position += n;
        got += n;
        if (c->sharedPosition) c->sharedPosition->Set(c->position << s);
    }
}

void CoreSoundMix::MixScriptSound(CSoundChannel* c, int index, uint8_t* out) {
    CompressedSoundData* block = c->block;
    const uint32_t blockFormat = block->format;
    const int s = rateShift(blockFormat);
    const int need = bufferFrames >> s;
    const int frameBytes = SoundFrameBytes(blockFormat);
    c->bufferFrames[index] = 0;
    int got = 0;
    while (got < need) {
        const int n = std::min(c->endPosition - c->position, need - got);
        if (n < 0) break;
        uint8_t* dst = out ? out + got * frameBytes : nullptr;
        int delivered = 0;
        if (n > 0 && c->decompressor && (!block->starved || block->complete)) {
            delivered = decompressUpTo(c->decompressor, dst, n, frameBytes);
            if (delivered == 0) {
                // A decoder that ended (or failed: the same state) before the data did waits for
                // more while the sound still loads; once it has loaded, this pass is over.
                const int state = c->decompressor->GetDecodeState();
                if ((state == kDecodeEnded || state == kDecodeFlushed) && !block->complete) break;
            }
        }
        c->bufferFrames[index] += delivered << s;
        if (n > 0 && delivered == n) {
            c->position += n;
            got += n;
            continue;
        }
        if (block->complete || n == 0) {
            // The end of a pass; what came of it is kept.
            c->position += delivered;
            got += delivered;
            if (c->sharedPosition) c->sharedPosition->Set(c->position << s);
            if (--c->loops <= 0) {
                writeSilence(out ? out + got * frameBytes : nullptr, need - got, blockFormat);
                const bool generated = (blockFormat & kSoundCodecMask) == kSoundCodecGenerated;
                // Generated samples play silence until the script sends more or says it is done.
                if (generated && (!c->decompressor || !c->decompressor->EndReported())) return;
                EndChannel(c, true);
                return;
            }
            if (c->priority > kResetCountersPriority) {
                c->bufferFrames[0] = c->bufferFrames[1] = 0;
                c->framesPlayed = 0;
                c->lastBufferFrames = 0;
            }
            c->position = c->inPoint >> s;
            if (c->decompressor) {
                c->decompressor->Setup(block, true, false);
                c->decompressor->Skip(c->position);
            }
            continue;
        }
        // Still loading: silence where the data ends, and the rest of the sound when it comes.
        block->starved = 1;
        writeSilence(dst ? dst + delivered * frameBytes : nullptr, n - delivered, blockFormat);
        c->position += delivered;
        got += n;
    }
    writeSilence(out ? out + got * frameBytes : nullptr, need - got, blockFormat);
    if (c->sharedPosition) c->sharedPosition->Set(c->position << s);
}
