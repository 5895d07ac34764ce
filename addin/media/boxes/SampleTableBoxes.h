#pragma once

#include <vector>

#include "media/boxes/Box.h"
#include "media/boxes/BoxParams.h"

namespace vlnr::z4v {

class SampleDescriptionBox;
class TimeToSampleBox;
class CompositionOffsetBox;
class SampleDependencyTypeBox;

class SampleSizeIterator {
public:
    virtual ~SampleSizeIterator() = default;
    virtual uint32_t value() const = 0;
    virtual bool isValid() const = 0;
    virtual void next() = 0;
};

class ChunkOffsetIterator {
public:
    ChunkOffsetIterator(const uint64_t* position, const uint64_t* end) : m_position(position), m_end(end) {}
    virtual ~ChunkOffsetIterator() = default;
    virtual bool isValid() const { return m_valid && m_position < m_end; }
    virtual void next() { ++m_position; }
    virtual uint64_t value() const { return *m_position; }

private:
    const uint64_t* m_position;
    const uint64_t* m_end;
    int m_valid = 1;
};

struct SyncSampleCursor {
    const uint32_t* position;
    const uint32_t* end;
    int valid;
};

struct ChunkRun {
    uint32_t firstChunk;
    uint32_t chunkCount;  // 0xFFFFFFFF for the last, open-ended run
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex;
    uint32_t firstSample;
};

struct ChunkCursor {
    const ChunkRun* run = nullptr;
    const ChunkRun* runsEnd = nullptr;
    uint32_t samplesLeftInChunk = 0;
    uint32_t chunksLeftInRun = 0;
    uint32_t firstSampleOfChunk = 0;
    uint32_t chunkNumber = 0;
    uint32_t descriptionIndex = 0;
    uint32_t sampleInChunk = 0;
    uint64_t offsetInChunk = 0;
};

class SampleSizeTable {
public:
    virtual SampleSizeIterator* createSampleSizeIterator(uint32_t sample) = 0;
    virtual ~SampleSizeTable() = default;
};

class SyncSampleTable {
public:
    virtual SyncSampleCursor findSyncSample(uint32_t sample) = 0;
    virtual ~SyncSampleTable() = default;
};

class ChunkOffsetTable {
public:
    virtual ChunkOffsetIterator* createChunkOffsetIterator(uint32_t chunk) = 0;
    virtual ~ChunkOffsetTable() = default;
};

// 'stsz'
class SampleSizeBox : public FullBox, public SampleSizeTable {
public:
    SampleSizeBox(ByteStream* stream, uint8_t version, uint32_t flags, uint32_t capacity, BoxAllocator* allocator);
    SampleSizeBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    virtual void appendSampleSize(uint32_t size);
    SampleSizeIterator* createSampleSizeIterator(uint32_t sample) override;
    virtual void readSizeTable();
    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    uint32_t sampleSize() const { return m_sampleSize; }
    uint32_t sampleCount() const { return m_sampleCount; }
    const std::vector<uint32_t>& sizes() const { return m_sizes; }

private:
    uint32_t m_sampleSize = 0;
    uint32_t m_sampleCount = 0;
    std::vector<uint32_t> m_sizes;
};

// 'stss'
class SyncSampleBox : public FullBox, public SyncSampleTable {
public:
    SyncSampleBox(ByteStream* stream, uint8_t version, uint32_t capacity, BoxAllocator* allocator);
    SyncSampleBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    SyncSampleCursor findSyncSample(uint32_t sample) override;
    void appendSyncSample(uint32_t sample);
    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    uint32_t entryCount() const { return m_entryCount; }
    const std::vector<uint32_t>& samples() const { return m_samples; }

private:
    uint32_t m_entryCount = 0;
    std::vector<uint32_t> m_samples;
};

// 'stsc'
class SampleToChunkBox : public FullBox {
public:
    SampleToChunkBox(ByteStream* stream, uint32_t capacity, BoxAllocator* allocator);
    SampleToChunkBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    virtual void appendEntry(uint32_t firstChunk, uint32_t samplesPerChunk, uint32_t descriptionIndex);
    virtual ChunkCursor findChunkRun(uint32_t sample);
    virtual void readRuns();
    void writeFields() override;
    void rewrite() override;
    void readFields() override { readRuns(); }

    uint32_t entryCount() const { return m_entryCount; }
    const std::vector<ChunkRun>& runs() const { return m_runs; }

private:
    uint32_t m_entryCount = 0;
    std::vector<ChunkRun> m_runs;
};

// 'stco' (read only) and 'co64'
class ChunkOffsetBox : public FullBox, public ChunkOffsetTable {
public:
    ChunkOffsetBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    ChunkOffsetIterator* createChunkOffsetIterator(uint32_t chunk) override;
    virtual void readTable();
    void readFields() override { readTable(); }

    uint32_t entryCount() const { return m_entryCount; }
    const std::vector<uint64_t>& offsets() const { return m_offsets; }

protected:
    ChunkOffsetBox(uint32_t type, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(type, 0, 0, stream, allocator) {}
    uint32_t entryBytes() const { return m_type == BoxType("co64") ? 8 : 4; }

    uint32_t m_entryCount = 0;
    std::vector<uint64_t> m_offsets;
};

class ChunkLargeOffsetBox : public ChunkOffsetBox {
public:
    ChunkLargeOffsetBox(ByteStream* stream, uint8_t version, uint32_t capacity, BoxAllocator* allocator);
    ChunkLargeOffsetBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : ChunkOffsetBox(header, stream, allocator) {}

    virtual void appendChunkOffset(uint64_t offset);
    void writeFields() override;
    void rewrite() override;
};

// 'stbl': the writer reserves every table and writes each sample's entries in place.
class SampleTableBox : public Box {
public:
    SampleTableBox(ByteStream* stream, const TrackParams& params, const TrackCapacity& capacity,
                   uint32_t defaultSampleDuration, BoxAllocator* allocator);
    SampleTableBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    void rewrite() override;
    const ChildRule* getChildRules(uint32_t* count) override;
    void readChildren(Box* root, bool strict) override;
    void addSample(const SampleRecord& sample);

    void setSelectedDescriptionIndex(uint32_t index) { m_selectedDescriptionIndex = index; }
    uint32_t selectedDescriptionIndex() const { return m_selectedDescriptionIndex; }
    SampleDescriptionBox* descriptions() const { return m_descriptions; }
    TimeToSampleBox* timeToSample() const { return m_timeToSample; }
    CompositionOffsetBox* compositionOffsets() const { return m_compositionOffsets; }
    SampleToChunkBox* sampleToChunk() const { return m_sampleToChunk; }
    SampleSizeBox* sampleSizes() const { return m_sampleSizes; }
    ChunkLargeOffsetBox* largeChunkOffsets() const { return m_largeChunkOffsets; }
    ChunkOffsetBox* chunkOffsets() const { return m_chunkOffsets; }
    SyncSampleBox* syncSamples() const { return m_syncSamples; }
    SampleDependencyTypeBox* dependencies() const { return m_dependencies; }
    uint64_t sampleCount() const { return m_sampleCount; }

private:
    SampleDescriptionBox* m_descriptions = nullptr;
    TimeToSampleBox* m_timeToSample = nullptr;
    CompositionOffsetBox* m_compositionOffsets = nullptr;
    SampleToChunkBox* m_sampleToChunk = nullptr;
    SampleSizeBox* m_sampleSizes = nullptr;
    ChunkLargeOffsetBox* m_largeChunkOffsets = nullptr;
    ChunkOffsetBox* m_chunkOffsets = nullptr;
    SyncSampleBox* m_syncSamples = nullptr;
    SampleDependencyTypeBox* m_dependencies = nullptr;

    int32_t m_currentDescriptionIndex = -1;
    uint32_t m_selectedDescriptionIndex = 0;
    uint32_t m_samplesInChunk = 0;
    uint32_t m_chunkNumber = 0;
    int64_t m_chunkOffset = -1;
    uint64_t m_chunkEnd = 0;
    uint64_t m_sampleCapacity = 0;
    uint64_t m_sampleCount = 0;
};

}  // namespace vlnr::z4v
