#pragma once

#include <cstdint>
#include <string>

#include "mediasdk/kernel/Array.h"

namespace mediasdk {

class ByteSource;
class ElementaryStreamDemuxer;
class MediaEngine;
class SegmentLoader;

// What a pass's track set carries (its content field): both streams, or one of them alone.
enum TrackContent : int32_t { kContentAll = 0, kContentNoVideo = 1, kContentNoAudio = 3 };

// What one track's current segment download measured; a report resets it.
struct DownloadStats {
    int64_t sizeBytes = 0;
    int32_t downloadTimeMs = 0;
    int64_t firstSampleTime = INT64_MAX;  // of the samples delivered, as the demuxer timed them
    int64_t lastSampleTime = 0;
    int32_t timeToFirstByteMs = 0;
    std::string customHeader;

    void reset() { *this = DownloadStats(); }
};

// What a download pass keeps per track, indexed by absolute track: the demuxers, their byte
// sources and the segment loaders between the two, what each track has open, how far it got and
// what it measured, with the pass's masks and the track the demuxers now deliver for. The
// streamer sets its whole pass aside (swap) while a splice or a backward search runs its one extra
// segment step, so that the main download's open files stay as they were. Only tracks below 32
// have mask bits.
struct PassTracks {
    kernel::Array<ElementaryStreamDemuxer*> trackDemuxers;
    kernel::Array<ByteSource*> trackLoaders;
    kernel::Array<SegmentLoader*> inputs;  // one reference each, beside loaders
    kernel::Array<std::string> openedUrls;
    kernel::Array<int64_t> rangeStarts;
    kernel::Array<int64_t> rangeEnds;
    kernel::Array<int64_t> downloadedUntil;
    kernel::Array<DownloadStats> downloadStats;
    uint32_t segmentDoneMask = 0;
    uint32_t trackHoldMask = 0;
    uint32_t currentTrack = 0;
    uint32_t lead = 0;
    uint32_t skip = 0;
    int32_t trackContent = 0;
    int64_t segmentTimeOffset = 0;

    uint32_t trackBit() const { return currentTrack < 32 ? 1u << currentTrack : 0; }
    // Marks the current track held (or done) and answers its bit.
    uint32_t holdTrack() { return trackHoldMask |= trackBit(), trackBit(); }
    uint32_t endTrackOutput() { return segmentDoneMask |= trackBit(), trackBit(); }

    void swap(PassTracks* other);
    // Forgets what every track had open, how far it got and what it measured: each opens its
    // file afresh.
    void forgetOpened();
    // Moves the demuxers, loaders and inputs into out and forgets what every track had open and
    // measured; the masks and the current track stay.
    void takeSources(PassTracks* out);
    // Detaches and releases the inputs first (each refers to its loader and its demuxer), then
    // destroys the loaders and the demuxers through the engine; the three lists end empty.
    void destroySources(MediaEngine* engine);
};

}  // namespace mediasdk
