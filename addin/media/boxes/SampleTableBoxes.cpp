#include "media/boxes/SampleTableBoxes.h"

#include <algorithm>

#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTimingBoxes.h"
#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

uint32_t Word(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void CheckCapacity(uint32_t capacity) {
    if (capacity > kMaxTableCount) throwBoxErrorCode(kErrorTableTooLarge);
}

// Reads a count and then count entries of the given width: the bytes of the table.
std::vector<uint8_t> ReadCountedTable(ByteStream* stream, uint64_t remaining, uint32_t width, uint32_t* count) {
    if (remaining < 4) throwBoxErrorCode(kErrorBeyondEnd);
    *count = stream->readU32();
    if (*count > kMaxTableCount) throwBoxErrorCode(kErrorTableTooLarge);
    const uint64_t bytes = uint64_t{*count} * width;
    if (remaining - 4 < bytes) throwBoxErrorCode(kErrorBeyondEnd);
    std::vector<uint8_t> table(bytes);
    const uint64_t got = bytes == 0 ? 0 : stream->read(table.data(), bytes);
    table.resize(got - got % width);
    return table;
}

class ConstantSizeIterator : public SampleSizeIterator {
public:
    ConstantSizeIterator(uint32_t size, uint32_t index, uint32_t count)
        : m_size(size), m_index(index), m_count(count) {}
    uint32_t value() const override { return m_size; }
    bool isValid() const override { return m_index < m_count; }
    void next() override {
        if (m_index < m_count) ++m_index;
    }

private:
    uint32_t m_size;
    uint32_t m_index;
    uint32_t m_count;
};

class TableSizeIterator : public SampleSizeIterator {
public:
    TableSizeIterator(const uint32_t* position, const uint32_t* end) : m_position(position), m_end(end) {}
    uint32_t value() const override { return *m_position; }
    bool isValid() const override { return m_position < m_end; }
    void next() override { ++m_position; }

private:
    const uint32_t* m_position;
    const uint32_t* m_end;
};

}  // namespace

SampleSizeBox::SampleSizeBox(ByteStream* stream, uint8_t version, uint32_t flags, uint32_t capacity,
                             BoxAllocator* allocator)
    : FullBox(BoxType("stsz"), version, flags, stream, allocator) {
    CheckCapacity(capacity);
    m_ownSize = 20;
    m_size = 20 + 4 * uint64_t{capacity};
}

void SampleSizeBox::appendSampleSize(uint32_t size) {
    ++m_sampleCount;
    m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
    m_stream->writeU32(size);
    m_ownSize += 4;
}

SampleSizeIterator* SampleSizeBox::createSampleSizeIterator(uint32_t sample) {
    if (m_sampleSize != 0)
        return new ConstantSizeIterator(m_sampleSize, sample == 0 ? m_sampleCount : sample - 1, m_sampleCount);
    const uint32_t* end = m_sizes.data() + m_sizes.size();
    if (sample == 0 || sample > m_sizes.size()) return new TableSizeIterator(end, end);
    return new TableSizeIterator(m_sizes.data() + (sample - 1), end);
}

void SampleSizeBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(0);
    m_stream->writeU32(m_sampleCount);
}

void SampleSizeBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + 16), kFromStart);
    m_stream->writeU32(m_sampleCount);
}

void SampleSizeBox::readFields() {
    if (remaining() < 8) throwBoxErrorCode(kErrorBeyondEnd);
    m_sampleSize = m_stream->readU32();
    m_sampleCount = m_stream->readU32();
    if (m_sampleCount > kMaxTableCount) throwBoxErrorCode(kErrorTableTooLarge);
    if (m_sampleSize == 0) readSizeTable();
}

void SampleSizeBox::readSizeTable() {
    if (remaining() < 4 * uint64_t{m_sampleCount}) throwBoxErrorCode(kErrorBeyondEnd);
    std::vector<uint8_t> bytes(4 * uint64_t{m_sampleCount});
    const uint64_t got = bytes.empty() ? 0 : m_stream->read(bytes.data(), bytes.size());
    m_sizes.reserve(m_sampleCount);
    for (uint64_t at = 0; at + 4 <= got; at += 4) m_sizes.push_back(Word(&bytes[at]));
}

SyncSampleBox::SyncSampleBox(ByteStream* stream, uint8_t version, uint32_t capacity, BoxAllocator* allocator)
    : FullBox(BoxType("stss"), version, 0, stream, allocator) {
    CheckCapacity(capacity);
    m_ownSize = 16;
    m_size = 16 + 4 * uint64_t{capacity};
}

SyncSampleCursor SyncSampleBox::findSyncSample(uint32_t sample) {
    const uint32_t* position = m_samples.data();
    const uint32_t* end = position + m_samples.size();
    while (position < end && *position < sample) ++position;
    return {position, end, 1};
}

void SyncSampleBox::appendSyncSample(uint32_t sample) {
    ++m_entryCount;
    m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
    m_stream->writeU32(sample);
    m_ownSize += 4;
}

void SyncSampleBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_entryCount);
}

void SyncSampleBox::rewrite() { writeFields(); }

void SyncSampleBox::readFields() {
    const std::vector<uint8_t> bytes = ReadCountedTable(m_stream, remaining(), 4, &m_entryCount);
    m_samples.reserve(bytes.size() / 4);
    for (size_t at = 0; at < bytes.size(); at += 4) m_samples.push_back(Word(&bytes[at]));
}

SampleToChunkBox::SampleToChunkBox(ByteStream* stream, uint32_t capacity, BoxAllocator* allocator)
    : FullBox(BoxType("stsc"), 0, 0, stream, allocator) {
    CheckCapacity(capacity);
    m_ownSize = 16;
    m_size = 16 + 12 * uint64_t{capacity};
}

void SampleToChunkBox::appendEntry(uint32_t firstChunk, uint32_t samplesPerChunk, uint32_t descriptionIndex) {
    ++m_entryCount;
    m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
    m_stream->writeU32(firstChunk);
    m_stream->writeU32(samplesPerChunk);
    m_stream->writeU32(descriptionIndex);
    m_ownSize += 12;
}

void SampleToChunkBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_entryCount);
}

void SampleToChunkBox::rewrite() { writeFields(); }

void SampleToChunkBox::readRuns() {
    m_entryCount = m_stream->readU32();
    // No more entries than the box can hold: a huge count must not become a huge allocation.
    const uint64_t bytes = std::min<uint64_t>(uint64_t{m_entryCount} * 12, remaining());
    std::vector<uint8_t> table(bytes);
    const uint64_t got = bytes == 0 ? 0 : m_stream->read(table.data(), bytes);
    uint32_t firstChunk = 1, samplesPerChunk = 0, descriptionIndex = 1, firstSample = 1;
    if (got >= 12) {
        if (Word(&table[0]) != 1) throwBoxErrorCode(kErrorChunkOrder);
        samplesPerChunk = Word(&table[4]);
        descriptionIndex = Word(&table[8]);
    }
    m_runs.reserve(got / 12 + 1);
    for (uint64_t at = 12; at + 12 <= got; at += 12) {
        const uint32_t chunk = Word(&table[at]);
        if (chunk < firstChunk) throwBoxErrorCode(kErrorChunkOrder);
        m_runs.push_back({firstChunk, chunk - firstChunk, samplesPerChunk, descriptionIndex, firstSample});
        firstSample += samplesPerChunk * (chunk - firstChunk);
        firstChunk = chunk;
        samplesPerChunk = Word(&table[at + 4]);
        descriptionIndex = Word(&table[at + 8]);
    }
    m_runs.push_back({firstChunk, 0xFFFFFFFF, samplesPerChunk, descriptionIndex, firstSample});
}

ChunkCursor SampleToChunkBox::findChunkRun(uint32_t sample) {
    ChunkCursor cursor;
    if (m_runs.empty()) return cursor;
    size_t index = m_runs.size() - 1;
    if (sample < m_runs.back().firstSample) {
        // The last run whose first sample is not above the sample (the first run for a sample before it).
        const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), sample,
                                            [](uint32_t n, const ChunkRun& r) { return n < r.firstSample; });
        index = after == m_runs.begin() ? 0 : static_cast<size_t>(after - m_runs.begin()) - 1;
    }
    const ChunkRun& run = m_runs[index];
    // A run without samples (an empty table's) has no chunk to count: the cursor stays at its start.
    const uint32_t chunks =
        run.samplesPerChunk == 0 || sample < run.firstSample ? 0 : (sample - run.firstSample) / run.samplesPerChunk;
    const uint32_t d = chunks * run.samplesPerChunk;
    cursor.run = &run;
    cursor.runsEnd = m_runs.data() + m_runs.size();
    cursor.samplesLeftInChunk = run.samplesPerChunk;
    cursor.chunksLeftInRun = run.chunkCount - chunks;
    cursor.firstSampleOfChunk = d + run.firstSample;
    cursor.chunkNumber = chunks + run.firstChunk;
    cursor.descriptionIndex = run.descriptionIndex;
    return cursor;
}

ChunkOffsetIterator* ChunkOffsetBox::createChunkOffsetIterator(uint32_t chunk) {
    const uint64_t* end = m_offsets.data() + m_offsets.size();
    if (chunk == 0 || chunk > m_offsets.size()) return new ChunkOffsetIterator(end, end);
    return new ChunkOffsetIterator(m_offsets.data() + (chunk - 1), end);
}

void ChunkOffsetBox::readTable() {
    const uint32_t width = entryBytes();
    const std::vector<uint8_t> bytes = ReadCountedTable(m_stream, remaining(), width, &m_entryCount);
    m_offsets.reserve(bytes.size() / width);
    for (size_t at = 0; at < bytes.size(); at += width) {
        m_offsets.push_back(width == 8 ? (uint64_t{Word(&bytes[at])} << 32) | Word(&bytes[at + 4]) : Word(&bytes[at]));
    }
}

ChunkLargeOffsetBox::ChunkLargeOffsetBox(ByteStream* stream, uint8_t version, uint32_t capacity,
                                         BoxAllocator* allocator)
    : ChunkOffsetBox(BoxType("co64"), stream, allocator) {
    m_version = version;
    CheckCapacity(capacity);
    m_ownSize = 16;
    m_size = 16 + 8 * uint64_t{capacity};
}

void ChunkLargeOffsetBox::appendChunkOffset(uint64_t offset) {
    ++m_entryCount;
    m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
    m_stream->writeU64(offset);
    m_ownSize += 8;
}

void ChunkLargeOffsetBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_entryCount);
}

void ChunkLargeOffsetBox::rewrite() { writeFields(); }

SampleTableBox::SampleTableBox(ByteStream* stream, const TrackParams& params, const TrackCapacity& capacity,
                               uint32_t defaultSampleDuration, BoxAllocator* allocator)
    : Box(BoxType("stbl"), stream, allocator), m_sampleCapacity(capacity.maxSamples) {
    const uint32_t n = capacity.maxSamples;
    addChild(makeBox<SampleDescriptionBox>(allocator, stream, params.handlerType, capacity.params, allocator));
    addChild(makeBox<TimeToSampleBox>(allocator, stream, uint8_t{0}, n, defaultSampleDuration, allocator));
    addChild(makeBox<SampleToChunkBox>(allocator, stream, n, allocator));
    addChild(makeBox<SampleSizeBox>(allocator, stream, uint8_t{0}, 0u, n, allocator));
    addChild(makeBox<ChunkLargeOffsetBox>(allocator, stream, uint8_t{0}, n, allocator));
    addChild(makeBox<CompositionOffsetBox>(allocator, stream, uint8_t{0}, n, allocator));
    addChild(makeBox<SyncSampleBox>(allocator, stream, uint8_t{0}, n, allocator));
    if (params.options & kTrackOptionSampleDependencies) {
        addChild(makeBox<SampleDependencyTypeBox>(allocator, stream, uint8_t{0}, n, allocator));
    }
}

SampleTableBox::SampleTableBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator) {
    resetToHeader();
}

void SampleTableBox::addChild(Box* child) {
    if (child == nullptr) return;
    switch (child->type()) {
    case BoxType("stsd"): m_descriptions = static_cast<SampleDescriptionBox*>(child); break;
    case BoxType("stts"): m_timeToSample = static_cast<TimeToSampleBox*>(child); break;
    case BoxType("ctts"): m_compositionOffsets = static_cast<CompositionOffsetBox*>(child); break;
    case BoxType("stsc"): m_sampleToChunk = static_cast<SampleToChunkBox*>(child); break;
    case BoxType("stsz"): m_sampleSizes = static_cast<SampleSizeBox*>(child); break;
    case BoxType("stco"): m_chunkOffsets = static_cast<ChunkOffsetBox*>(child); break;
    case BoxType("co64"): m_largeChunkOffsets = static_cast<ChunkLargeOffsetBox*>(child); break;
    case BoxType("stss"): m_syncSamples = static_cast<SyncSampleBox*>(child); break;
    case BoxType("sdtp"): m_dependencies = static_cast<SampleDependencyTypeBox*>(child); break;
    default: break;
    }
    Box::addChild(child);
}

const ChildRule* SampleTableBox::getChildRules(uint32_t* count) {
    static const uint32_t kOffsets[] = {BoxType("stco"), BoxType("co64"), 0};
    static const uint32_t kSizes[] = {BoxType("stsz"), 0};
    static const ChildRule kRules[] = {{BoxType("stsd"), ChildRule::kExactlyOne, nullptr},
                                       {BoxType("stts"), ChildRule::kExactlyOne, nullptr},
                                       {BoxType("stsc"), ChildRule::kExactlyOne, nullptr},
                                       {0, ChildRule::kOneOfList, kOffsets},
                                       {0, ChildRule::kOneOfList, kSizes}};
    *count = 5;
    return kRules;
}

void SampleTableBox::rewrite() {
    if (m_samplesInChunk == 0) return;
    m_sampleToChunk->appendEntry(m_chunkNumber, m_samplesInChunk, static_cast<uint32_t>(m_currentDescriptionIndex));
    m_largeChunkOffsets->appendChunkOffset(static_cast<uint64_t>(m_chunkOffset));
    m_samplesInChunk = 0;
    m_currentDescriptionIndex = -1;
}

void SampleTableBox::readChildren(Box* root, bool strict) {
    for (Box* child : m_children) {
        if (child->type() != BoxType("sdtp")) readContent(child, root, strict);
    }
    if (m_dependencies != nullptr && m_sampleSizes != nullptr) {
        m_dependencies->allocate(m_sampleSizes->sampleCount());
        readContent(m_dependencies, root, strict);
    }
}

void SampleTableBox::addSample(const SampleRecord& sample) {
    if (m_sampleCount + 1 > m_sampleCapacity) throwBoxErrorCode(kErrorSampleCapacity);
    ++m_sampleCount;
    const SampleParams& p = sample.params;
    m_timeToSample->appendDecodeTime(p.decodeTime);
    m_compositionOffsets->appendOffset(p.compositionOffset);
    m_sampleSizes->appendSampleSize(p.dataSize);
    const auto selected = static_cast<int32_t>(m_selectedDescriptionIndex);
    if (m_currentDescriptionIndex == -1) {
        ++m_chunkNumber;
    } else if (m_currentDescriptionIndex == selected && sample.fileOffset == m_chunkEnd) {
        ++m_samplesInChunk;
        m_chunkEnd += p.dataSize;
    } else {
        m_sampleToChunk->appendEntry(m_chunkNumber, m_samplesInChunk, static_cast<uint32_t>(m_currentDescriptionIndex));
        m_largeChunkOffsets->appendChunkOffset(static_cast<uint64_t>(m_chunkOffset));
        ++m_chunkNumber;
        m_currentDescriptionIndex = -1;
    }
    if (m_currentDescriptionIndex == -1) {
        m_currentDescriptionIndex = selected;
        m_samplesInChunk = 1;
        m_chunkOffset = static_cast<int64_t>(sample.fileOffset);
        m_chunkEnd = sample.fileOffset + p.dataSize;
    }
    if (p.isKeyFrame()) m_syncSamples->appendSyncSample(m_sampleSizes->sampleCount());
    if (m_dependencies != nullptr) m_dependencies->setDependency(m_sampleCount - 1, p.dependencyByte());
}

}  // namespace vlnr::z4v
