#pragma once

#include <cstdint>
#include <vector>

namespace mediasdk::isobox {

// The reader's codec ids of sample descriptions, and the pseudo-sample kinds of SampleInfo.
enum MP4CodecId : int32_t {
    kMP4Unknown = 0,
    kMP4Amf0 = 1,
    kMP4Amf3 = 2,
    kMP4VP6 = 3,
    kMP4VP6Alpha = 4,
    kMP4AVC = 5,
    kMP4AVCConfig = 6,
    kMP4EndOfSequence = 7,
    kMP4HEVC = 8,
    kMP4HEVCConfig = 9,
    kMP4MP3 = 11,
    kMP4AACConfig = 12,
    kMP4AAC = 13,
    kMP4Text = 14,
    kMP4Image = 15,
    kMP4AC3 = 16,
    kMP4EAC3 = 17,
    kMP4DTSC = 18,
    kMP4DTSE = 19,
    kMP4DTSH = 20,
    kMP4DTSL = 21,
};

// Bits of the accepted-audio mask: the optional audio formats a file's audio track may use.
enum AcceptedAudio : uint32_t {
    kAcceptAC3 = 1u << 0,
    kAcceptEAC3 = 1u << 1,
    kAcceptDTSC = 1u << 2,
    kAcceptDTSE = 1u << 3,
    kAcceptDTSH = 1u << 4,
    kAcceptDTSL = 1u << 5,
    kAcceptAllAudio = 63,
};

struct TextFont {
    uint32_t fontId = 0;
    char fontName[256] = {};
};

struct MP4SampleEntry {
    uint32_t format = 0;
    uint32_t dataReference = 0;
    int32_t channelCount = 0;
    int32_t sampleSize = 0;
    double sampleRate = 0;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    int64_t configOffset = 0;
    int32_t configSize = 0;
    std::vector<uint8_t> config;
    // Timed text (tx3g).
    uint32_t displayFlags = 0;
    int32_t horizontalJustification = 0;
    int32_t verticalJustification = 0;
    uint32_t backgroundColor = 0;
    int32_t boxTop = 0;
    int32_t boxLeft = 0;
    int32_t boxRight = 0;
    int32_t boxBottom = 0;
    int32_t styleStartChar = 0;
    int32_t styleEndChar = 0;
    int32_t styleFontId = 0;
    int32_t styleFaceFlags = 0;
    int32_t styleFontSize = 0;
    uint32_t textColor = 0;
    uint32_t fontCount = 0;
    std::vector<TextFont> fonts;
};

struct ChunkRun {
    uint32_t firstChunk = 0;  // 0-based
    uint32_t samplesPerChunk = 0;
    uint32_t descriptionIndex = 0;
};

struct TimeToSample {
    uint32_t sampleCount = 0;
    uint32_t delta = 0;
};

struct CompositionOffset {
    uint32_t sampleCount = 0;
    int32_t offset = 0;  // signed in both versions: writers of version 0 store negative offsets too
};

struct SyncSample {
    uint32_t sampleNumber = 0;  // 1-based, as stored
    int64_t decodeTime = 0;     // media ticks, filled by countSamples
    int64_t offset = 0;         // file offset, filled by countSamples
};

struct RunSample {
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
    int32_t compositionOffset = 0;
};

struct MP4Track {
    MP4Track();

    uint8_t isVideo = 0;
    uint8_t isAudio = 0;
    uint8_t isText = 0;
    uint8_t enabled = 0;
    uint32_t trackId = 0;
    // a, b, u, c, d, v, x, y, w
    int32_t matrix[9] = {};
    int32_t tablesRead = 0;
    uint32_t sampleEntryCount = 0;
    std::vector<MP4SampleEntry> sampleEntries;
    uint32_t chunkRunCount = 0;  // without the closing sentinel entry
    std::vector<ChunkRun> chunkRuns;
    uint32_t sampleSizeCount = 0;  // 1: one size for every sample
    std::vector<uint32_t> sampleSizes;
    uint32_t chunkCount = 0;
    std::vector<int64_t> chunkOffsets;
    uint32_t timeToSampleCount = 0;
    std::vector<TimeToSample> timeToSample;
    uint32_t compositionCount = 0;
    std::vector<CompositionOffset> compositionOffsets;
    uint32_t syncSampleCount = 0;
    std::vector<SyncSample> syncSamples;
    uint32_t timescale = 0;
    int64_t duration = 0;
    // The first edit of the track's edit list that shows media, as ffmpeg reads one: the media
    // time it starts at (track ticks), the empty edits before it and its length (movie ticks;
    // a length of 0 runs to the media's end).
    uint8_t hasEdit = 0;
    int64_t editMediaTime = 0;
    int64_t editDelay = 0;
    int64_t editDuration = 0;
    uint16_t language = 0;
    int64_t decodeTime = 0;
    int64_t nextOffset = 0;
    uint32_t chunkIndex = 0;
    uint32_t sampleInChunk = 0;
    uint32_t sampleNumber = 0;
    uint32_t chunkRunIndex = 0;
    uint32_t compositionIndex = 0;
    uint32_t compositionUsed = 0;
    uint32_t syncIndex = 0;
    uint32_t timeToSampleUsed = 0;
    uint32_t timeToSampleIndex = 0;
    uint32_t samplesPerChunk = 0;
    int32_t lastDescriptionIndex = 0;
    int32_t codecId = 0;
    uint8_t videoCodecFlag = 0;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    int64_t fragmentBaseDecodeTime = 0;
    int64_t baseDataOffset = 0;
    // tfhd named an explicit base: run offsets are then absolute, not relative to the moof.
    uint8_t hasBaseDataOffset = 0;
    uint32_t fragmentDescriptionIndex = 0;
    uint32_t defaultSampleDuration = 0;
    uint32_t defaultSampleSize = 0;
    uint32_t defaultSampleFlags = 0;
    std::vector<RunSample> runSamples;
    uint32_t runSampleCount = 0;
    int64_t runDataOffset = 0;
    char codecString[64] = {};
};

struct TrackExtends {
    uint32_t trackId = 0;
    uint32_t defaultDescriptionIndex = 0;
    uint32_t defaultSampleDuration = 0;
    uint32_t defaultSampleSize = 0;
    uint32_t defaultSampleFlags = 0;
};

struct SegmentReference {
    int32_t referencedSize = 0;
    uint8_t referenceType = 0;
    int64_t duration = 0;  // ns
    int64_t offset = 0;
    int32_t sapDeltaTime = 0;
    int32_t sapType = 0;
    uint8_t startsWithSap = 0;
    int64_t startTime = 0;  // ns
};

// Type indicators of metadata items.
enum MetadataType : uint32_t {
    kMetadataImplicit = 0,
    kMetadataText = 1,
    kMetadataJPEG = 13,
    kMetadataPNG = 14,
    kMetadataInteger = 21,
};

struct MetadataItem {
    uint32_t atomType = 0;
    uint32_t dataType = 0;
    uint32_t valueCount = 0;
    int32_t values[64] = {};
    std::vector<char> text;  // NUL-terminated when present
    int64_t imageSize = 0;
    std::vector<uint8_t> image;
    uint32_t language = 0;
};

struct Chapter {
    int64_t startTime = 0;  // 100-ns units
    char title[256] = {};
};

struct ProgressiveDownloadRate {
    uint32_t rate = 0;
    uint32_t initialDelay = 0;
};

// Sync flags of SampleInfo.
enum SampleSyncFlags : uint8_t {
    kSyncVideo = 1,
    kSyncOther = 2,
};

// One answer of MP4BoxParser::nextSample. configData stays valid until the entry is replaced
// (avcn) or the parser is reset.
struct SampleInfo {
    int64_t offset = 0;
    int32_t size = 0;
    int64_t decodeTime = 0;         // ns
    int64_t compositionOffset = 0;  // ns
    int64_t duration = 0;           // ns; 0 for configuration and end-of-sequence records
    int32_t kind = 0;
    uint8_t trackIndex = 0;
    const std::vector<uint8_t>* configData = nullptr;
    uint8_t syncFlags = 0;
};

}  // namespace mediasdk::isobox
