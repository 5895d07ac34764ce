#pragma once

#include <cstdint>
#include <vector>

namespace vlnr::z4v {

// A time as value and timescale; timescale 0 takes the value as it is.
struct MediaTime {
    uint64_t value = 0;
    uint32_t timescale = 0;
};

// Calendar time of the movie, track and media headers (UTC).
struct BoxDateTime {
    uint8_t size = 8;
    uint8_t day = 1;
    uint8_t month = 1;
    uint8_t zero = 0;
    uint16_t year = 1904;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;

    // A copy after the range checks; raises error 20 outside them.
    static BoxDateTime validate(const BoxDateTime& value);
};

// The current UTC time; raises error 20 when the system cannot convert it.
BoxDateTime currentBoxDateTime();

// Nearest integer of value * to / from, a half going down; equal timescales (or a zero one) keep the value.
uint64_t rescaleTime(uint64_t value, uint32_t from, uint32_t to);

enum RecordSize : uint32_t {
    kMovieParamsSize = 56,
    kTrackParamsSize = 72,
    kTrackCapacityParamsSize = 16,
    kSampleDescriptionParamsSize = 16,
    kSampleParamsSize = 32,
};

constexpr uint32_t kTimeUnitsPerSecondOfRecorder = 1000;

struct MovieParams {
    uint32_t recordSize = kMovieParamsSize;
    uint32_t fragmented = 0;
    uint8_t headerVersion = 0;
    BoxDateTime creationTime;
    BoxDateTime modificationTime;
    float rate = 1.0f;
    float volume = 1.0f;
    uint32_t timescale = 0;
    uint64_t duration = 0;
};

struct TrackParams {
    uint32_t recordSize = kTrackParamsSize;
    uint32_t handlerType = 0;
    uint32_t headerFlags = 0;
    uint32_t timescale = 0;
    BoxDateTime creationTime;
    BoxDateTime modificationTime;
    uint64_t duration = 0;
    float width = 0;
    float height = 0;
    float volume = 0;
    uint32_t language = 0;
    uint32_t nameLength = 0;
    uint32_t options = 0;
    // The track's own copy of the handler name (set inside the library).
    const uint8_t* name = nullptr;
};

enum TrackOption : uint32_t { kTrackOptionSampleDependencies = 1 };

struct TrackCapacityParams {
    uint32_t recordSize = kTrackCapacityParamsSize;
    uint32_t maxDescriptions = 1;
    uint32_t editCapacity = 0;
    uint32_t maxConfigBytes = 0;
};

// The capacity record with the track's maximum sample count beside it.
struct TrackCapacity {
    TrackCapacityParams params;
    uint32_t maxSamples = 0;
};

struct SampleDescriptionParams {
    uint32_t recordSize = kSampleDescriptionParamsSize;
    uint32_t configSize = 0;
    uint32_t format = 0;
    uint32_t handlerType = 0;
};

struct VideoDescriptionParams : SampleDescriptionParams {
    uint32_t reserved = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float horizontalResolution = 72.0f;
    float verticalResolution = 72.0f;
    uint32_t frameCount = 1;
    uint32_t depth = 24;
};

// Also the layout of an RTMP hint description.
struct AudioDescriptionParams : SampleDescriptionParams {
    uint32_t reserved = 0;
    float sampleRate = 0;
    uint16_t channelCount = 0;
    uint16_t sampleSize = 16;
};

enum SampleKind : uint32_t { kSampleOrdinary = 0, kSampleSync = 1, kSampleEndMarker = 2 };

struct SampleParams {
    uint32_t recordSize = kSampleParamsSize;
    uint32_t dataSize = 0;
    uint64_t decodeTime = 0;
    uint32_t timescale = 0;
    uint32_t compositionOffset = 0;
    uint32_t handlerType = 0;
    uint32_t flags = 0;

    uint32_t kind() const { return flags & 0xFF; }
    bool isKeyFrame() const { return kind() == kSampleSync; }
    // The 'sdtp' byte: depends-on, is-depended-on and redundancy, two bits each.
    uint8_t dependencyByte() const { return static_cast<uint8_t>((flags >> 8) & 0x3F); }
};

// Sample bytes handed over; the release function runs exactly once, whatever the outcome.
struct SampleBuffer {
    const uint8_t* data = nullptr;
    void* userData = nullptr;
    void (*release)(void* userData, const uint8_t* data) = nullptr;

    void releaseNow() {
        if (release != nullptr) release(userData, data);
        release = nullptr;
    }
};

// The writer's record of one sample: the caller's parameters and what laying it out adds.
struct SampleRecord {
    SampleParams params;
    uint64_t baseDataOffset = 0;
    uint32_t hasData = 1;
    uint64_t fileOffset = 0;
};

// The typed, owned copy of a sample description that a track's sample entry keeps.
struct SampleDescription {
    uint32_t recordSize = kSampleDescriptionParamsSize;
    uint32_t configSize = 0;
    uint32_t format = 0;
    uint32_t handlerType = 0;
    uint32_t trackNumber = 0;
    uint32_t index = 0;
    std::vector<uint8_t> config;

    SampleDescription() = default;
    SampleDescription(const SampleDescriptionParams& params, const uint8_t* bytes);
    virtual ~SampleDescription() = default;
    void setConfig(const uint8_t* bytes, uint32_t size);
};

struct VideoSampleDescription : SampleDescription {
    static constexpr uint32_t kTypedSize = 28;
    uint32_t width = 0;
    uint32_t height = 0;
    float horizontalResolution = 0;
    float verticalResolution = 0;
    uint32_t frameCount = 0;
    uint32_t depth = 0;

    VideoSampleDescription() { recordSize = kTypedSize; }
    VideoSampleDescription(const VideoDescriptionParams& params, const uint8_t* bytes);
};

struct AudioSampleDescription : SampleDescription {
    static constexpr uint32_t kTypedSize = 12;
    float sampleRate = 0;
    uint16_t channelCount = 0;
    uint16_t sampleSize = 0;

    AudioSampleDescription() { recordSize = kTypedSize; }
    AudioSampleDescription(const AudioDescriptionParams& params, const uint8_t* bytes);
};

struct HintSampleDescription : SampleDescription {
    static constexpr uint32_t kTypedSize = 12;
    uint16_t values[3] = {};

    HintSampleDescription() { recordSize = kTypedSize; }
    HintSampleDescription(const AudioDescriptionParams& params, const uint8_t* bytes);
};

// Filling functions of the records: each sets the record size.
MovieParams fillMovieParams(bool fragmented, uint8_t headerVersion, const BoxDateTime& created,
                            const BoxDateTime& modified, float rate, float volume, uint32_t timescale,
                            MediaTime duration);
TrackParams fillTrackParams(uint32_t handlerType, uint32_t headerFlags, uint32_t timescale, const BoxDateTime& created,
                            const BoxDateTime& modified, MediaTime duration, float width, float height, float volume,
                            const char (&language)[4], uint32_t nameLength, uint32_t options);
TrackCapacityParams fillTrackCapacityParams(uint32_t maxDescriptions, uint32_t editCapacity, uint32_t maxConfigBytes);
VideoDescriptionParams fillVideoDescription(uint32_t format, uint32_t configSize, uint32_t width, uint32_t height);
AudioDescriptionParams fillAudioDescription(uint32_t format, uint32_t configSize, float sampleRate,
                                            uint16_t channelCount, uint16_t sampleSize);
SampleParams fillSampleParams(uint32_t handlerType, uint32_t dataSize, MediaTime decodeTime, uint32_t kind,
                              uint32_t dependsOn = 0, uint32_t isDependedOn = 0, uint32_t redundancy = 0);

}  // namespace vlnr::z4v
