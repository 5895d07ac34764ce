#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The movie model an MP4 file parses into. Tables hold what the file's boxes hold; their sizes
// are bounded by the bytes of the boxes they come from.

constexpr uint32_t FourCC(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

struct MP4Font {
    uint16_t id = 0;
    std::string name;  // at most 255 bytes
};

struct MP4SampleEntry {
    uint32_t format = 0;
    uint32_t channels = 0;
    uint32_t sampleSize = 0;
    double sampleRate = 0;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    int64_t configOffset = 0;
    uint32_t configLength = 0;
    // tx3g only.
    uint32_t displayFlags = 0;
    uint8_t horizontalJustification = 0;
    uint8_t verticalJustification = 0;
    uint32_t backgroundColor = 0;
    uint16_t boxTop = 0, boxLeft = 0, boxBottom = 0, boxRight = 0;
    uint16_t styleStart = 0, styleEnd = 0, fontId = 0;
    uint8_t faceStyle = 0, fontSize = 0;
    uint32_t textColor = 0;
    std::vector<MP4Font> fonts;
};

struct MP4SampleToChunk {
    uint32_t firstChunk;  // 0-based; the closing entry has 0xFFFFFFFF
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex;
};

struct MP4TimeToSample {
    uint32_t count;
    uint32_t delta;
};

struct MP4CompositionOffset {
    uint32_t count;
    int32_t offset;
};

struct MP4SyncSample {
    uint32_t number;  // 1-based
    int64_t time = 0;
    int64_t offset = 0;
};

struct MP4Track {
    static constexpr uint32_t kTablesRequired = 6;

    bool isVideo = false, isAudio = false, isText = false;
    bool selected = false;
    int32_t matrix[9] = {};
    uint32_t tablesRead = 0;
    std::vector<MP4SampleEntry> descriptions;
    bool hasDescriptions = false;
    std::vector<MP4SampleToChunk> sampleToChunk;
    std::vector<uint32_t> sampleSizes;
    bool hasSampleSizes = false;
    std::vector<uint64_t> chunkOffsets;
    std::vector<MP4TimeToSample> timeToSample;
    std::vector<MP4CompositionOffset> compositionOffsets;
    std::vector<MP4SyncSample> syncSamples;
    bool hasSyncSamples = false;
    uint32_t timescale = 0;
    int64_t duration = 0;
    uint16_t language = 0;
    uint32_t avcProfile = 0, avcLevel = 0;
    uint32_t aacObjectType = 0;
    std::string sphericalVideo;
    bool hasSphericalVideo = false;
    int32_t lastDescriptionIndex = -1;
    // Sequencer cursors.
    int64_t nextTime = 0;  // timescale units
    uint64_t nextOffset = 0;
    uint32_t chunkIndex = 0;
    uint32_t indexInChunk = 0;
    uint32_t sampleIndex = 0;
    uint32_t chunkCursor = 0;
    uint32_t timeCursor = 0, timeUsed = 0;
    uint32_t compositionCursor = 0, compositionUsed = 0;
    uint32_t syncCursor = 0;
    uint32_t samplesInChunk = 0;
    uint32_t kind = 0;
    bool kindIsVisual = false;

    bool HasSamplesLeft() const { return chunkIndex < chunkOffsets.size() || indexInChunk != 0; }
    void Finish() {
        chunkIndex = static_cast<uint32_t>(chunkOffsets.size());
        indexInChunk = 0;
    }

    bool Usable() const { return tablesRead == kTablesRequired && selected; }
};

struct MP4Tag {
    static constexpr uint32_t kMaxNumbers = 64;

    uint32_t itemType = 0;
    uint32_t dataType = 0;
    uint32_t numberCount = 0;
    int32_t numbers[kMaxNumbers] = {};
    std::string text;
    bool hasText = false;
    std::vector<uint8_t> bytes;
    uint16_t language = 0;
};

struct MP4Chapter {
    int64_t start = 0;
    std::string title;  // at most 255 bytes
};

// One entry of the sample sequence.
enum MP4SampleKind : uint32_t {
    kMP4Unusable = 0,
    kMP4DataAMF0 = 1,
    kMP4DataAMF3 = 2,
    kMP4VP6 = 3,
    kMP4VP6Alpha = 4,
    kMP4AVCSample = 5,
    kMP4AVCConfig = 6,
    kMP4AVCEndOfSequence = 7,
    kMP4MP3 = 8,
    kMP4AACConfig = 9,
    kMP4AACFrame = 10,
    kMP4Text = 11,
    kMP4Image = 12,
};

enum MP4SampleFlags : uint8_t {
    kMP4SyncVisual = 1,  // also every AVC configuration and end of sequence
    kMP4SyncOther = 2,   // also every AAC configuration
};

struct MP4SampleInfo {
    uint64_t offset = 0;
    uint32_t size = 0;
    int32_t time = 0;               // ms
    int32_t compositionOffset = 0;  // ms
    uint32_t kind = kMP4Unusable;
    uint8_t track = 0;
    uint8_t flags = 0;
};

struct MP4DownloadEntry {
    uint32_t rate;
    uint32_t initialDelay;
};
