#include "core/netconnection/StreamOperations.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#include "core/video/FileStream.h"
#include "core/video/NetStream.h"

namespace {
// Local playback buffers at least this much.
constexpr uint32_t kLeastLocalBufferMs = 100;
// The statistics' query channels.
constexpr int32_t kChannelAll = 0;
constexpr int32_t kChannelAudio = 8;
constexpr int32_t kChannelVideo = 9;
constexpr int32_t kChannelData = 18;
}  // namespace

uint32_t StreamMilliseconds(double seconds) {
    const double ms = seconds * 1000;
    if (!(ms > 0)) return 0;
    if (ms >= 4294967295.0) return 4294967295u;
    return uint32_t(ms);
}

bool IsStreamNumberProperty(int32_t method) {
    switch (method) {
    case kStreamGetTime:
    case kStreamGetCurrentFps:
    case kStreamGetBufferTime:
    case kStreamGetBufferLength:
    case kStreamGetLiveDelay:
    case kStreamGetBytesLoaded:
    case kStreamGetBytesTotal:
    case kStreamGetTotalFrames:
    case kStreamGetVideoCodecID:
    case kStreamGetAudioCodecID:
    case kStreamGetMaxPauseBufferTime:
    case kStreamGetBufferTimeMax:
    case kStreamGetBackBufferTime:
    case kStreamGetBackBufferLength:
    case kStreamGetInBufferSeek: return true;
    default: return false;
    }
}

bool IsStreamPropertySetter(int32_t method) {
    return method == kStreamSetMaxPauseBufferTime || method == kStreamSetBufferTimeMax ||
           method == kStreamSetBackBufferTime || method == kStreamSetInBufferSeek;
}

bool StreamNumberProperty(NetStream* s, int32_t method, double* value) {
    *value = 0;
    if (!IsStreamNumberProperty(method)) return false;
    if (s == nullptr) return true;
    double v = 0;
    switch (method) {
    case kStreamGetTime: v = s->time; break;
    case kStreamGetCurrentFps: {
        std::lock_guard<std::mutex> hold(s->fpsLock);
        v = s->currentFps;
        break;
    }
    case kStreamGetBufferTime: v = s->receiveQueue.bufferTime / 1000.0; break;
    case kStreamGetBufferLength: v = s->BufferLength() / 1000.0; break;
    case kStreamGetLiveDelay: v = s->LiveDelay() / 1000.0; break;
    // Only a local play's file has bytes loaded and a total.
    case kStreamGetBytesLoaded: v = s->playback ? double(s->playback->BytesLoaded()) : 0; break;
    case kStreamGetBytesTotal: v = s->playback ? double(s->playback->BytesTotal()) : 0; break;
    case kStreamGetTotalFrames: v = s->decodedFrames; break;
    case kStreamGetVideoCodecID: v = s->videoCodecId; break;
    case kStreamGetAudioCodecID: v = s->audioFormatByte >> 4; break;
    case kStreamGetMaxPauseBufferTime: v = s->maxPauseBufferTime / 1000.0; break;
    case kStreamGetBufferTimeMax: v = s->bufferTimeMax / 1000.0; break;
    case kStreamGetBackBufferTime: v = s->backBufferTime / 1000.0; break;
    case kStreamGetBackBufferLength:
        v = s->BackBufferUsable() ? s->receiveQueue.GetBackBufferLength() / 1000.0 : 0;
        break;
    case kStreamGetInBufferSeek: v = s->BackBufferUsable() ? 1 : 0; break;
    default: break;
    }
    *value = v;
    return true;
}

void StreamInfoFigures(NetStream* s, double values[kStreamInfoFigures]) {
    std::fill(values, values + kStreamInfoFigures, 0.0);
    if (s == nullptr) return;
    values[kInfoCurrentBytesPerSecond] = s->GetBytesPerSecond(kChannelAll);
    values[kInfoByteCount] = s->GetByteCount(kChannelAll);
    {
        std::lock_guard<std::mutex> hold(s->statsLock);
        values[kInfoMaxBytesPerSecond] = s->stats[NetStream::kStatsAll].AverageRate();
    }
    values[kInfoAudioBytesPerSecond] = s->GetBytesPerSecond(kChannelAudio);
    values[kInfoAudioByteCount] = s->GetByteCount(kChannelAudio);
    values[kInfoVideoBytesPerSecond] = s->GetBytesPerSecond(kChannelVideo);
    values[kInfoVideoByteCount] = s->GetByteCount(kChannelVideo);
    values[kInfoDataBytesPerSecond] = s->GetBytesPerSecond(kChannelData);
    values[kInfoDataByteCount] = s->GetByteCount(kChannelData);
    values[kInfoPlaybackBytesPerSecond] = s->GetPlaybackBytesPerSecond();
    values[kInfoDroppedFrames] = s->GetDroppedFrames();
    for (int kind = 0; kind < 3; ++kind) {
        values[kInfoAudioBufferByteLength + kind] = s->GetBufferBytes(kind);
        values[kInfoAudioBufferLength + kind] = s->GetBufferLength(kind);
    }
    values[kInfoSrtt] = s->GetSrtt();
    values[kInfoAudioLossRate] = s->GetLossRate(kChannelAudio);
    values[kInfoVideoLossRate] = s->GetLossRate(kChannelVideo);
}

bool StreamNumberOperation(NetStream* s, int32_t method, double value) {
    switch (method) {
    case kStreamClose: s->CloseFromScript(); return true;
    case kStreamSetBufferTime: {
        uint32_t ms = StreamMilliseconds(value);
        if (s->Host() != nullptr && s->Host()->ConnectedToNull()) ms = std::max(ms, kLeastLocalBufferMs);
        s->SetBufferTime(ms);
        return true;
    }
    case kStreamSetMaxPauseBufferTime: s->maxPauseBufferTime = StreamMilliseconds(value); return true;
    case kStreamSetBufferTimeMax:
        // Only a played buffer catches up: appended bytes, or a server stream.
        if (s->receiveQueue.bufferTime != 0 &&
            (s->appendBytesMode || (!s->receiveQueue.isPlayStream && s->fileStream == nullptr)))
            s->bufferTimeMax = StreamMilliseconds(value);
        return true;
    case kStreamSetBackBufferTime:
        s->backBufferTime = int32_t(std::min<uint32_t>(StreamMilliseconds(value), INT32_MAX));
        return true;
    case kStreamStep:
        s->Step(int32_t(std::isnan(value) ? 0 : std::clamp(value, -2147483648.0, 2147483647.0)));
        return true;
    case kStreamSetInBufferSeek: s->inBufferSeek = value != 0; return true;
    case kStreamSetCheckPolicyFile: s->checkPolicyFile = value != 0; return true;
    default: return false;
    }
}

int32_t StreamUnhandledMethodLine(int32_t method) {
    constexpr int32_t kNoHandlerLine = 12451;
    constexpr int32_t kUnknownMethodLine = 11308;
    switch (method) {
    case kStreamSetTotalFrames:
    case kStreamSetVideoCodecID:
    case kStreamSetAudioCodecID:
    case kStreamGetMulticastInfo: return kNoHandlerLine;
    default: return kUnknownMethodLine;
    }
}

void SetStatusNotice(StreamNotice* notice, const char* code, const char* level, const char* description,
                     const char* details) {
    notice->code = code != nullptr ? code : "";
    notice->level = level != nullptr ? level : "";
    notice->description = description != nullptr ? description : "";
    notice->details = details != nullptr ? details : "";
}

void SetStatusInfoNotice(StreamNotice* notice, const SolValue& info) {
    notice->info = std::make_shared<SolValue>(info);
}

void SetClientCallNotice(StreamNotice* notice, const std::string& name, const StreamValues& args) {
    notice->clientCall = true;
    notice->name = name;
    notice->args = args;
}
