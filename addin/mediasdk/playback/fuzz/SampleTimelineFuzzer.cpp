// Runs a sequence of timeline operations read from the input and checks the queues stay linked
// both ways after every step.
#include <cstddef>
#include <cstdint>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/playback/SampleTimeline.h"

using namespace mediasdk;

namespace {

constexpr int64_t kUnit = 10000000;  // 10 ms

void checkLinks(SampleTimeline::SampleQueue& queue) {
    SampleTimeline::Node* previous = nullptr;
    for (SampleTimeline::Node* n = queue.head(); n != nullptr; n = n->next) {
        if (n->prev != previous) __builtin_trap();
        previous = n;
    }
    if (previous != queue.tail()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    SampleTimeline timeline(nullptr);
    PresenterStreamFormat format;
    format.videoCodec = kCodecH264;
    format.audioCodec = kCodecAAC;
    timeline.setStreamFormat(format);
    for (size_t i = 0; i + 2 < size; i += 3) {
        const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
        const int32_t type = 1 + a % 3;
        const int64_t time = int64_t(b) * kUnit;
        switch (op % 12) {
        case 0:
        case 1:
        case 2: {
            static const int32_t kinds[] = {kSampleAudioFrame,  kSampleKeyFrame, kSampleFrame, kSampleAVCConfig,
                                            kSampleAudioConfig, kSampleAudioGap, 17,           kSampleEndOfSequence};
            timeline.enqueue(new MediaSample(type, kinds[a / 3 % 8], time));
            break;
        }
        case 3: {
            MediaSample* head = timeline.pendingHead(type);
            if (head != nullptr) {
                timeline.popFront(head);
                timeline.recordPresented(head);
                head->release();
            }
            break;
        }
        case 4: {
            int64_t position = time;
            (void)timeline.seekWithin(&position, (a & 1) != 0);
            break;
        }
        case 5: (void)timeline.frameTimeAfter(int32_t(int8_t(a)), time); break;
        case 6: timeline.setPresentationPosition(time); break;
        case 7:
            timeline.ensureVideoConfigAtFront();
            timeline.ensureAudioConfigAtFront();
            break;
        case 8: {
            MediaSample* found = timeline.findPending(type, a % 13, (b & 1) ? kTimeNone : time);
            if (found != nullptr) timeline.dropUntil(found, (a & 1) != 0);
            break;
        }
        case 9:
            (void)timeline.pendingSpan((a & 1) != 0, time, int32_t(a % 5) - 1);
            (void)timeline.presentedSpan();
            break;
        case 10:
            (void)timeline.bufferedEnd();
            (void)timeline.pendingEnd();
            (void)timeline.nextPendingTime();
            break;
        default:
            if (a % 8 == 0)
                timeline.flush((b & 1) != 0);
            else
                timeline.clearPresented();
            break;
        }
        for (int32_t t = 0; t < 4; ++t) {
            checkLinks(timeline.pending(t));
            checkLinks(timeline.presented(t));
        }
    }
    return 0;
}
