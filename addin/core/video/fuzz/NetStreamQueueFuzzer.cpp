// Received message streams into a stream's receive queue with its back buffer, seeks and steps
// inside it, and the decoder's sample buffer. Each record: an operation byte, a type byte, a
// 16-bit time delta, a length byte and that many payload bytes.

#include <cstddef>
#include <cstdint>

#include "core/TMutex.h"
#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/VideoDataBuffer.h"

namespace {
class FuzzHost : public NetStreamHost {
public:
    uint32_t StreamClock() override { return now; }
    PlatformCriticalSection* AudioCallbackLock() override { return &audioLock; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    uint32_t now = 0;
    PlatformCriticalSection audioLock;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost host;
    NetStream stream(&host);
    stream.hasConnection = stream.connectionSeeksInBuffer = stream.inBufferSeek = true;
    stream.backBufferTime = 500;
    stream.streamDescription.videoCodec = 7;
    stream.streamDescription.audioCodec = 0xA0;
    NetStreamQueue& queue = stream.receiveQueue;
    queue.SetBufferTime(200);
    VideoDataBuffer samples;
    uint32_t time = 0;
    size_t at = 0;
    while (at + 5 <= size) {
        const uint8_t op = data[at];
        const uint8_t type = data[at + 1];
        time += uint32_t(data[at + 2]) | (uint32_t(data[at + 3]) << 8);
        const uint8_t length = data[at + 4];
        at += 5;
        const uint32_t take = uint32_t(length) <= size - at ? length : uint32_t(size - at);
        const uint8_t* payload = data + at;
        at += take;
        host.now += 7;
        switch (op % 8) {
        case 0:
        case 1:
        case 2: queue.Add(TCMessage::Create(type, (op & 0x80) ? time - (type & 0x3F) : time, 1, payload, take)); break;
        case 3:
            if (TCMessage* played = queue.PopHead(type % TCMessage::kKindCount)) {
                stream.time = played->Timestamp() / 1000.0;
                queue.AddToBackBuffer(played);
                auto* sample = new MediaSample(played->Kind() == 0 ? kSampleAudio : kSampleVideo, played);
                sample->frameKind = VideoFrameType(played) == 1 ? kFrameKey : kFrameInter;
                samples.Push(sample);
            }
            break;
        case 4: queue.SeekInBuffer(time - (uint32_t(type) << 2)); break;
        case 5:
            stream.lastFrameTime = int32_t(time);
            queue.Step(int8_t(type));
            break;
        case 6: {
            int32_t dropped = 0;
            if (MediaSample* sample = samples.PopForTime(int32_t(time), &dropped)) sample->Release();
            queue.GetBufferLength(true);
            queue.GetBackBufferLength();
            queue.GetPlayTime();
            break;
        }
        default:
            if (type & 1) {
                queue.ClearFrom(time - type, type & 2);
            } else {
                queue.Clear(type & 2, type & 4);
            }
            queue.DispatchNotifications(&stream);
            break;
        }
    }
    samples.Flush(false);
    return 0;
}
