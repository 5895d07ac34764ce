#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

namespace {

constexpr int64_t kPodEndLead = 1'000'000'000;
constexpr int32_t kFirstSeiRun = 8;
constexpr int32_t kLastSeiRun = 16;

}  // namespace

int64_t HTTPStreamer::cueMarkerTime(const SegmentCue& cue, int64_t segmentTime, bool live, uint8_t flagByte) {
    int64_t time = segmentTime;
    if (const std::string* offset = cue.find("OFFSET"); offset != nullptr) {
        const double seconds = std::strtod(offset->c_str(), nullptr);
        // An offset beyond the time range (about 292 years either way) is no offset.
        if (std::isfinite(seconds) && std::fabs(seconds) < 9.0e9) {
            int64_t moved = 0;
            if (!__builtin_add_overflow(time, std::llround(seconds * 1e9), &moved)) time = moved;
        }
    }
    const std::string* type = cue.find("TYPE");
    if (!live && flagByte == 1 && type != nullptr && *type == "PodEnd" && time >= INT64_MIN + kPodEndLead)
        time -= kPodEndLead;
    return time;
}

void HTTPStreamer::insertCueMarkers(SegmentSet* set, SampleBatch* batch, bool live, uint8_t flagByte) {
    const bool audio = batch->audio.count() != 0;
    const bool video = batch->video.count() != 0;
    const int64_t segmentTime = audio && video ? std::max(batch->audioFirst, batch->videoFirst)
                                : video        ? batch->videoFirst
                                : audio        ? batch->audioFirst
                                               : 0;
    for (int32_t track = 0; track < set->numberOfTracks(); ++track) {
        for (const SegmentCue& cue : set->takeCues(track)) {
            std::string text;
            for (const auto& a : cue.attributes) {
                if (!text.empty()) text += ",";
                text += a.first + "::=" + a.second;
            }
            MediaBuffer* buffer = MediaBuffer::create(int32_t(text.size()));
            if (buffer == nullptr) continue;
            buffer->setLength(int32_t(text.size()));
            if (!text.empty()) std::memcpy(buffer->data(), text.data(), text.size());
            const int64_t time = cueMarkerTime(cue, segmentTime, live, flagByte);
            MediaSample* marker = MediaSample::create(kMediaData, kMarkerCue, time, buffer);
            if (marker == nullptr) continue;
            uint32_t at = 0;
            while (at < batch->other.count() && batch->other[at]->time <= time) ++at;
            if (!batch->other.insertAt(at, marker)) marker->release();
        }
    }
}

void HTTPStreamer::markSeiRuns(kernel::Array<MediaSample*>& other) {
    uint32_t first = other.count();
    uint32_t last = other.count();
    for (uint32_t i = 0; i < other.count(); ++i)
        if (other[i]->kind == kSampleSEI) {
            if (first == other.count()) first = i;
            last = i;
        }
    if (first == other.count()) return;
    for (uint32_t i = first; i < other.count() && other[i]->time == other[first]->time; ++i)
        other[i]->flags |= kFirstSeiRun;
    for (uint32_t i = last + 1; i-- > 0 && other[i]->time == other[last]->time;) other[i]->flags |= kLastSeiRun;
}

}  // namespace mediasdk
