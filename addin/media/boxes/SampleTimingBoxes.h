#pragma once

#include <vector>

#include "media/boxes/Box.h"

namespace vlnr::z4v {

struct TimeToSampleEntry {
    uint64_t startDecodeTime;
    uint32_t firstSample;
    uint32_t sampleCount;
    uint32_t sampleDelta;
};

// 'stts': runs written into reserved room as decode times arrive; the last run at the rewrite.
class TimeToSampleBox : public FullBox {
public:
    TimeToSampleBox(ByteStream* stream, uint8_t version, uint32_t capacity, uint32_t finalSampleDuration,
                    BoxAllocator* allocator);
    TimeToSampleBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    void appendDecodeTime(uint64_t decodeTime);
    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    uint32_t entryCount() const { return m_entryCount; }
    const std::vector<TimeToSampleEntry>& entries() const { return m_entries; }

private:
    uint32_t m_entryCount = 0;
    uint32_t m_pendingCount = 0;
    uint32_t m_pendingDelta = 0xFFFFFFFF;
    uint32_t m_lastDelta = 0;
    uint32_t m_finalSampleDuration = 0;
    uint64_t m_lastDecodeTime = 0;
    bool m_started = false;
    bool m_singleSample = false;
    std::vector<TimeToSampleEntry> m_entries;
};

struct CompositionOffsetEntry {
    uint32_t sampleCount;
    uint32_t sampleOffset;
    uint32_t firstSample;
};

// 'ctts'
class CompositionOffsetBox : public FullBox {
public:
    CompositionOffsetBox(ByteStream* stream, uint8_t version, uint32_t capacity, BoxAllocator* allocator);
    CompositionOffsetBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    void appendOffset(uint32_t offset);
    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    uint32_t entryCount() const { return m_entryCount; }
    const std::vector<CompositionOffsetEntry>& entries() const { return m_entries; }

private:
    uint32_t m_entryCount = 0;
    uint32_t m_pendingCount = 0;
    uint32_t m_pendingOffset = 0;
    bool m_first = true;
    std::vector<CompositionOffsetEntry> m_entries;
};

// 'sdtp': one dependency byte per sample.
class SampleDependencyTypeBox : public FullBox {
public:
    SampleDependencyTypeBox(ByteStream* stream, uint8_t version, uint32_t byteCount, BoxAllocator* allocator);
    SampleDependencyTypeBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    void allocate(uint32_t byteCount);
    void setDependency(uint64_t index, uint8_t value);
    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    const std::vector<uint8_t>& table() const { return m_table; }

private:
    std::vector<uint8_t> m_table;
};

}  // namespace vlnr::z4v
