#pragma once

#include <cstdint>

#include "mediasdk/engine/CodecIds.h"
#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/kernel/Array.h"

namespace mediasdk {

class MediaBuffer;

// What a sample's mediaType says.
enum MediaType : int32_t {
    kMediaAudio = 1,
    kMediaVideo = 2,
    kMediaData = 3,
};

// What a sample's kind says its payload is. Kinds above kSampleLastOrdinary are configuration
// records or markers, which the skip logic of the decoders never drops.
enum SampleKind : int32_t {
    kSampleScriptData = 0,  // data: script payload or data-track sample, whole
    kSampleID3Tag = 1,      // data: one whole ID3 tag
    kSampleAudioFrame = 2,  // audio: one coded frame
    kSampleAudioGap = 3,    // audio: silence from this time until the next audio
    kSampleKeyFrame = 4,    // video: random-access frame, length-prefixed NAL units
    kSampleFrame = 5,       // video: other coded frame
    kSampleSEI = 7,         // data: one SEI NAL unit
    kSampleLastOrdinary = 7,
    kSampleAVCConfig = 9,           // video: avcC body
    kSampleHEVCConfig = 10,         // video: hvcC body
    kSampleAudioConfig = 11,        // audio: decoder configuration (AudioSpecificConfig for AAC)
    kSampleEndOfSequence = 12,      // video: no frame follows in this sequence
    kSampleCaption = 19,            // data: caption sample
    kSampleAudioFormatChange = 23,  // audio: a new stream description follows
    kSampleStreamSwitch = 24,       // video: stream switch marker
    kSamplePlatformFrame = 25,      // video: the buffer's data word holds a platform frame object
};

constexpr int64_t kNanosPerMs = 1000000;

// A video frame with this bit in its flags is decoded, for the frames that refer to it, and never
// shown: it lies outside the presentation (before the start or after the end of an MP4 edit
// list, past the common end of the tracks).
constexpr int32_t kSampleFlagDecodeOnly = 0x100;

// One record of a sample's producer list.
struct SampleEntry {
    uint64_t first = 0;
    uint64_t second = 0;
};

// One coded access unit, configuration record or in-band marker travelling between components.
// A producer fills the fields before it hands the sample on; afterwards they are read-only and
// only the count changes (atomically), so a delivered sample needs no lock.
class MediaSample : public CountedObject, public Releasable {
public:
    // Count 1, no payload.
    MediaSample(int32_t mediaType, int32_t kind, int64_t time);
    // Count 1; the payload is the whole of buffer, whose reference passes to the sample.
    static MediaSample* create(int32_t mediaType, int32_t kind, int64_t time, MediaBuffer* buffer);

    // Takes over the caller's reference on buffer (null allowed); data points into it.
    void setPayload(MediaBuffer* buffer, uint8_t* data, int32_t size);

    int32_t addRef() override;
    int32_t release() override;
    void recycle() override { release(); }

    int32_t count() const { return m_count; }
    bool isConfiguration() const {
        return kind == kSampleAVCConfig || kind == kSampleHEVCConfig || kind == kSampleAudioConfig;
    }

    int32_t mediaType;
    int32_t kind;
    int64_t time;
    int64_t duration = 0;
    int32_t markerId = 0;
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t flags = 0;
    int32_t audioCodec = 0;
    int32_t videoCodec = 0;
    CountedObject* attachment = nullptr;  // released with the sample
    uint8_t* extra = nullptr;             // owned (malloc), freed with the sample
    kernel::Array<SampleEntry> entries;
    MediaBuffer* buffer = nullptr;  // one reference held

protected:
    ~MediaSample() override;

private:
    int32_t m_count = 1;
};

}  // namespace mediasdk
