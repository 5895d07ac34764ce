#include "media/boxes/SampleTimingBoxes.h"

#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

constexpr uint32_t kRunBytes = 8;

// Reads count 8-byte runs in one read; the bytes delivered, whole runs only.
std::vector<uint8_t> ReadRuns(ByteStream* stream, uint32_t count) {
    std::vector<uint8_t> bytes(uint64_t{count} * kRunBytes);
    const uint64_t got = bytes.empty() ? 0 : stream->read(bytes.data(), bytes.size());
    bytes.resize(got - got % kRunBytes);
    return bytes;
}

uint32_t Word(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

TimeToSampleBox::TimeToSampleBox(ByteStream* stream, uint8_t version, uint32_t capacity, uint32_t finalSampleDuration,
                                 BoxAllocator* allocator)
    : FullBox(BoxType("stts"), version, 0, stream, allocator), m_finalSampleDuration(finalSampleDuration) {
    if (capacity > kMaxTableCount) throwBoxErrorCode(kErrorCountTooLarge);
    m_ownSize = 16;
    m_size = 16 + uint64_t{kRunBytes} * capacity;
}

void TimeToSampleBox::appendDecodeTime(uint64_t t) {
    if (!m_started) {
        m_started = true;
        m_singleSample = true;
        m_lastDecodeTime = t;
        return;
    }
    m_singleSample = false;
    const auto delta = static_cast<uint32_t>(t - m_lastDecodeTime);
    m_lastDelta = delta;
    if (delta == m_pendingDelta || m_pendingDelta == 0xFFFFFFFF) {
        ++m_pendingCount;
        m_pendingDelta = delta;
    } else {
        m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
        m_stream->writeU32(m_pendingCount);
        m_stream->writeU32(m_pendingDelta);
        ++m_entryCount;
        m_ownSize += kRunBytes;
        m_pendingCount = 1;
        m_pendingDelta = delta;
    }
    m_lastDecodeTime = t;
}

void TimeToSampleBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_entryCount);
}

void TimeToSampleBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    if (m_pendingCount != 0) {
        m_stream->writeU32(m_entryCount + 2);
        m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
        m_stream->writeU32(m_pendingCount);
        m_stream->writeU32(m_pendingDelta);
        m_stream->writeU32(1);
        m_stream->writeU32(m_finalSampleDuration);
    } else if (m_singleSample) {
        m_stream->writeU32(1);
        m_stream->writeU32(1);
        m_stream->writeU32(1);
    } else {
        m_stream->writeU32(m_entryCount);
    }
}

void TimeToSampleBox::readFields() {
    const uint32_t count = m_stream->readU32();
    if (count > kMaxTableCount) throwBoxErrorCode(kErrorCountTooLarge);
    if (remaining() < uint64_t{count} * kRunBytes) throwBoxErrorCode(kErrorBeyondEnd);
    const std::vector<uint8_t> bytes = ReadRuns(m_stream, count);
    m_entryCount = count;
    m_entries.reserve(bytes.size() / kRunBytes);
    uint64_t start = 0;
    uint32_t first = 1;
    for (size_t at = 0; at < bytes.size(); at += kRunBytes) {
        const TimeToSampleEntry e{start, first, Word(&bytes[at]), Word(&bytes[at + 4])};
        m_entries.push_back(e);
        first += e.sampleCount;
        start += uint64_t{e.sampleCount} * e.sampleDelta;
    }
}

CompositionOffsetBox::CompositionOffsetBox(ByteStream* stream, uint8_t version, uint32_t capacity,
                                           BoxAllocator* allocator)
    : FullBox(BoxType("ctts"), version, 0, stream, allocator) {
    if (capacity > kMaxTableCount) throwBoxErrorCode(kErrorCountTooLarge);
    m_ownSize = 16;
    m_size = 16 + uint64_t{kRunBytes} * capacity;
}

void CompositionOffsetBox::appendOffset(uint32_t offset) {
    if (m_first) {
        m_first = false;
        m_pendingCount = 1;
        m_pendingOffset = offset;
        return;
    }
    if (offset != m_pendingOffset) {
        m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
        m_stream->writeU32(m_pendingCount);
        m_stream->writeU32(m_pendingOffset);
        ++m_entryCount;
        m_ownSize += kRunBytes;
        m_pendingCount = 1;
        m_pendingOffset = offset;
        return;
    }
    ++m_pendingCount;
}

void CompositionOffsetBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_entryCount);
}

void CompositionOffsetBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    if (m_pendingCount == 0) return;
    m_stream->writeU32(m_entryCount + 1);
    m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
    m_stream->writeU32(m_pendingCount);
    m_stream->writeU32(m_pendingOffset);
}

void CompositionOffsetBox::readFields() {
    if (remaining() < 4) throwBoxErrorCode(kErrorBeyondEnd);
    const uint32_t count = m_stream->readU32();
    if (count > kMaxTableCount) throwBoxErrorCode(kErrorCountTooLarge);
    if (count != 0) m_first = false;
    if (remaining() < uint64_t{count} * kRunBytes) throwBoxErrorCode(kErrorBeyondEnd);
    const std::vector<uint8_t> bytes = ReadRuns(m_stream, count);
    m_entryCount = count;
    m_entries.reserve(bytes.size() / kRunBytes);
    uint32_t first = 1;
    for (size_t at = 0; at < bytes.size(); at += kRunBytes) {
        const CompositionOffsetEntry e{Word(&bytes[at]), Word(&bytes[at + 4]), first};
        m_entries.push_back(e);
        if (__builtin_add_overflow(first, e.sampleCount, &first)) throwBoxErrorCode(kErrorCompositionOverflow);
    }
}

SampleDependencyTypeBox::SampleDependencyTypeBox(ByteStream* stream, uint8_t version, uint32_t byteCount,
                                                 BoxAllocator* allocator)
    : FullBox(BoxType("sdtp"), version, 0, stream, allocator) {
    if (byteCount > kMaxTableCount) throwBoxErrorCode(kErrorCountTooLarge);
    m_table.assign(byteCount, 0);
    m_ownSize = 12;
    m_size = 12 + uint64_t{byteCount};
}

void SampleDependencyTypeBox::allocate(uint32_t byteCount) {
    if (byteCount > kMaxTableCount) throwBoxErrorCode(kErrorTableTooLarge);
    m_table.assign(byteCount, 0);
}

void SampleDependencyTypeBox::setDependency(uint64_t index, uint8_t value) {
    if (index < m_table.size()) m_table[index] = value;
}

void SampleDependencyTypeBox::writeFields() {
    if (m_table.empty()) return;
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->write(m_table.data(), m_table.size());
}

// The table is filled after the movie's first write; without this its bytes would never reach the file.
void SampleDependencyTypeBox::rewrite() { writeFields(); }

void SampleDependencyTypeBox::readFields() {
    if (m_table.empty()) return;
    if (remaining() < m_table.size()) throwBoxErrorCode(kErrorBeyondEnd);
    m_stream->seek(static_cast<int64_t>(m_start + headerLength() + 4), kFromStart);
    m_stream->readExact(m_table.data(), m_table.size());
}

}  // namespace vlnr::z4v
