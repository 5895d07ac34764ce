#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/boxes/BoxParams.h"
#include "media/boxes/ByteStream.h"
#include "media/boxes/MovieWriter.h"

namespace vlnr::z4v {

class BoxAllocator;

// A counted handle of one movie writer; the last reference destroys the writer (closing it first).
class MovieWriterHandle {
public:
    MovieWriterHandle() = default;
    MovieWriterHandle(const MovieWriterHandle& other);
    MovieWriterHandle& operator=(const MovieWriterHandle& other);
    virtual ~MovieWriterHandle();
    virtual void flush();
    virtual void close();

    // Starts a movie in the caller's file; error 10 for a zero timescale (nothing is written then).
    void open(MediaFile* file, const MovieParams& params, BoxAllocator* allocator);
    MovieWriter* get() const { return m_cell != nullptr ? *m_cell : nullptr; }
    void reset(MovieWriter* writer);

private:
    uint32_t* m_count = nullptr;
    MovieWriter** m_cell = nullptr;
};

// The offline recorder's release of one shared reference of a movie writer.
void releaseMovieWriterRef(uint32_t*& count, MovieWriter**& cell);

// A counted reference of a track's sample description; the description belongs to its box.
struct SampleDescriptionHandle {
    std::shared_ptr<SampleDescription> description;
    std::shared_ptr<SampleDescription> spare;
    explicit operator bool() const { return description != nullptr; }
};

TrackHandle* addTrack(MovieWriterHandle& movie, const TrackParams& params, const TrackCapacityParams& capacity,
                      uint32_t maxSamples, const uint8_t* handlerName);
// The parameters are the long form of the track's handler type (video or audio; RTMP hint: the audio form).
SampleDescriptionHandle setSampleDescription(MovieWriterHandle& movie, TrackHandle* track,
                                             const SampleDescriptionParams& params, SampleBuffer config);
void selectSampleDescription(MovieWriterHandle& movie, TrackHandle* track, const SampleDescriptionHandle& description);
void writeSample(MovieWriterHandle& movie, TrackHandle* track, SampleBuffer data, const SampleParams& params);

// The code of the exception being handled.
uint32_t errorCodeOfException();

enum ConfigBuildResult : uint32_t {
    kConfigOk = 0,
    kConfigInvalid = 20,
    kConfigTooManySequenceSets = 43,
    kConfigTooManyPictureSets = 44,
    kConfigMissingSequenceSets = 45,
    kConfigMissingPictureSets = 46,
};

// The AVC decoder configuration an 'avcC' box is built from.
class AvcConfigRecord {
public:
    AvcConfigRecord(uint8_t profile, uint8_t compatibility, uint8_t level, uint8_t nalLengthSize,
                    uint8_t maxSequenceSets, uint8_t maxPictureSets);

    uint32_t addSequenceParameterSet(const uint8_t* bytes, uint32_t length);
    uint32_t addPictureParameterSet(const uint8_t* bytes, uint32_t length);

private:
    friend uint32_t buildAvcConfigBox(const AvcConfigRecord& record, uint8_t** out, uint32_t* outSize);

    uint8_t m_profile;
    uint8_t m_compatibility;
    uint8_t m_level;
    uint8_t m_nalLengthSize;
    uint8_t m_maxSequenceSets;
    uint8_t m_maxPictureSets;
    std::vector<std::vector<uint8_t>> m_sequenceSets;
    std::vector<std::vector<uint8_t>> m_pictureSets;
};

struct EsdsConfig {
    std::vector<uint8_t> config;
    uint32_t maxBitrate;
    uint32_t averageBitrate;

    EsdsConfig(const uint8_t* bytes, uint32_t length, uint32_t maxBitrate, uint32_t averageBitrate);
};

// Both build a whole box into a new buffer that the caller frees with delete[].
uint32_t buildAvcConfigBox(const AvcConfigRecord& record, uint8_t** out, uint32_t* outSize);
uint32_t buildEsdsBox(const EsdsConfig& config, uint8_t** out, uint32_t* outSize);

}  // namespace vlnr::z4v
