// A stream host on a clock the test moves, recording the status events it is given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/TMutex.h"
#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "platform/PlayerTrace.h"

class StreamTestHost : public NetStreamHost {
public:
    uint32_t StreamClock() override { return now; }
    int32_t MovieVersion() override { return version; }
    void WakeCoreLoop() override { ++wakes; }
    void ResumeSoundOutput() override { ++resumes; }
    PlatformCriticalSection* AudioCallbackLock() override { return &audioLock; }
    bool HasSecurityContext(NetStream*) override { return securityContext; }
    bool DeliverStatus(NetStream*, const char* code, const char* level, const char* description, const char* details,
                       bool, bool* handlerFound) override {
        std::string line = std::string(code) + " " + level;
        if (description) line += std::string(" ") + description;
        if (details) line += std::string(" [") + details + "]";
        statuses.push_back(line);
        if (handlerFound) *handlerFound = hasHandler;
        return handlerResult;
    }
    bool DispatchConnectionStatus(NetStream*, const char* code, const char*, const char*, const char*) override {
        connectionStatuses.push_back(code);
        return true;
    }

    uint32_t now = 1000;
    int32_t version = 15;
    bool securityContext = true;
    int wakes = 0;
    int resumes = 0;
    PlatformCriticalSection audioLock;
    std::vector<std::string> statuses;
    std::vector<std::string> connectionStatuses;
    bool hasHandler = true;
    bool handlerResult = false;
};

// A software audio adapter that hands out scripted PCM chunks: `ready` before it takes the
// input, `after` once it did; refuses the input while `takes` is false.
class ScriptedAudioAdapter : public NullDecoder {
public:
    struct Chunk {
        int32_t bytes;
        int32_t timeMs;
    };
    bool Open(StreamDescription* description, AudioFormat* output, int32_t) override {
        openedCodec = description->audioCodec;
        if (opens) *output = format;
        return opens;
    }
    bool QueueSample(MediaSample* sample, bool) override {
        if (!takes) return false;
        taken.push_back(sample->timestamp);
        sample->Release();
        for (const Chunk& c : after) ready.push_back(c);
        return true;
    }
    void ReadAudio(AudioReadRequest* request) override {
        request->delivered = 0;
        if (ready.empty()) return;
        Chunk c = ready.front();
        ready.erase(ready.begin());
        const int32_t bytes = std::min(c.bytes, request->wanted);
        for (int32_t i = 0; i < bytes; ++i) request->buffer[i] = uint8_t(i);
        request->delivered = bytes;
        request->timeMs = c.timeMs;
    }
    bool opens = true;
    bool takes = true;
    AudioFormat format;
    int32_t openedCodec = -1;
    std::vector<Chunk> ready;
    std::vector<Chunk> after;
    std::vector<int32_t> taken;
};

inline TCMessage* MakeMessage(uint8_t type, uint32_t time, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> payload(bytes);
    return TCMessage::Create(type, time, 1, payload.data(), uint32_t(payload.size()));
}
// Video: keyframe (0x12) and inter frame (0x22) of codec 2, AVC keyframe and sequence header.
inline TCMessage* Key(uint32_t time) { return MakeMessage(TCMessage::kTypeVideo, time, {0x12, 0, 0}); }
inline TCMessage* Inter(uint32_t time) { return MakeMessage(TCMessage::kTypeVideo, time, {0x22, 0, 0}); }
inline TCMessage* Disposable(uint32_t time) { return MakeMessage(TCMessage::kTypeVideo, time, {0x32, 0, 0}); }
inline TCMessage* AvcConfig(uint32_t time) { return MakeMessage(TCMessage::kTypeVideo, time, {0x17, 0, 0, 0, 0, 1}); }
inline TCMessage* AvcKey(uint32_t time, int32_t offset = 0) {
    return MakeMessage(TCMessage::kTypeVideo, time,
                       {0x17, 1, uint8_t(uint32_t(offset) >> 16), uint8_t(uint32_t(offset) >> 8), uint8_t(offset), 9});
}
inline TCMessage* AvcInter(uint32_t time, int32_t offset = 0) {
    return MakeMessage(TCMessage::kTypeVideo, time,
                       {0x27, 1, uint8_t(uint32_t(offset) >> 16), uint8_t(uint32_t(offset) >> 8), uint8_t(offset), 9});
}
// Audio: 16-bit stereo 44.1 kHz PCM (0x0F), AAC raw and header.
inline TCMessage* Audio(uint32_t time) { return MakeMessage(TCMessage::kTypeAudio, time, {0x0F, 1, 2, 3, 4}); }
inline TCMessage* AacRaw(uint32_t time) { return MakeMessage(TCMessage::kTypeAudio, time, {0xAF, 1, 7}); }
inline TCMessage* AacHeader(uint32_t time) { return MakeMessage(TCMessage::kTypeAudio, time, {0xAF, 0, 0x12, 0x10}); }
inline TCMessage* Data(uint32_t time, const char* text) {
    std::vector<uint8_t> payload = {0x02, 0, uint8_t(std::char_traits<char>::length(text))};
    for (const char* c = text; *c; ++c) payload.push_back(uint8_t(*c));
    return TCMessage::Create(TCMessage::kTypeData, time, 1, payload.data(), uint32_t(payload.size()));
}

// Times of a list, oldest first.
inline std::vector<uint32_t> Times(const MessageList& list) {
    std::vector<uint32_t> times;
    for (const TCMessage* m = list.head; m; m = m->next) times.push_back(m->Timestamp());
    return times;
}

// Collects the player's trace lines while it lives.
class TraceCapture {
public:
    TraceCapture() {
        SetPlayerTraceObserver([this](const char* line) { lines.emplace_back(line); });
    }
    ~TraceCapture() { SetPlayerTraceObserver(nullptr); }
    bool Saw(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};
