#include "core/video/AVDecoder.h"

bool SupportedCodecs::HasAudio(int32_t codec) const {
    for (int32_t i = 0; i < audioCount && i < kMaxEntries; ++i) {
        if (audio[i] == codec) return true;
    }
    return false;
}

bool SupportedCodecs::HasVideo(int32_t codec) const {
    for (int32_t i = 0; i < videoCount && i < kMaxEntries; ++i) {
        if (video[i] == codec) return true;
    }
    return false;
}

void DecoderListener::OnAudioFormat(int32_t formatValue, const AudioFormat* format) {
    if (format) {
        newAudioFormatRate = format->rate;
        newAudioFormatShape = uint32_t(format->channels) | (uint32_t(format->bytesPerSample) << 8);
    }
    audioFormatValue = formatValue;
    audioFormatPending = true;
}

AudioFormat DecoderListener::NewAudioFormat() const {
    AudioFormat format;
    format.rate = newAudioFormatRate;
    uint32_t shape = newAudioFormatShape;
    format.channels = uint8_t(shape & 0xFF);
    format.bytesPerSample = uint8_t(shape >> 8);
    return format;
}

void DecoderListener::OnState(int32_t newState) {
    state = newState;
    if ((newState == 1 || newState == 2) && m_stateEvent) m_stateEvent(m_context);
}

void DecoderListener::Reset() {
    decoderKindPending = 0;
    decoderDrained = false;
    pendingWidth = 0;
    pendingHeight = 0;
    audioFormatPending = false;
    audioFormatValue = 0;
    newAudioFormatRate = 0;
    newAudioFormatShape = 0;
    decodeError = false;
    decodeErrorCode = 0;
    state = 0;
    value = 0;
    flushFrame = false;
    replayGop = false;
    firstFrameDecoded = false;
    firstFrameShown = false;
    clockResetAllowed = true;
}
