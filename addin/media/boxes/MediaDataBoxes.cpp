#include "media/boxes/MediaDataBoxes.h"

#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

MediaDataBox::MediaDataBox(ByteStream* stream, BoxAllocator* allocator) : Box(BoxType("mdat"), stream, allocator) {
    m_largesize = true;
    m_ownSize = m_size = 16;
}

void MediaDataBox::appendSample(SampleRecord& sample, SampleBuffer& buffer) {
    const uint32_t n = sample.params.dataSize;
    m_stream->seek(static_cast<int64_t>(m_start + m_ownSize), kFromStart);
    try {
        if (n != 0) m_stream->write(buffer.data, n);
    } catch (...) {
        buffer.releaseNow();
        throw;
    }
    buffer.releaseNow();
    sample.fileOffset = m_start + m_ownSize;
    m_ownSize += n;
    m_size += n;
}

void MovieFragmentRandomAccessBox::addChild(Box* child) {
    if (child != nullptr && child->type() == BoxType("mfro")) {
        m_offset = static_cast<MovieFragmentRandomAccessOffsetBox*>(child);
    }
    Box::addChild(child);
}

void MovieFragmentRandomAccessBox::writeFields() {
    auto* offset = makeBox<MovieFragmentRandomAccessOffsetBox>(m_allocator, m_stream, m_allocator);
    addChild(offset);
    offset->setValue(static_cast<uint32_t>(m_size));
}

const ChildRule* MovieFragmentRandomAccessBox::getChildRules(uint32_t* count) {
    static const ChildRule kRules[] = {{BoxType("mfro"), ChildRule::kExactlyOne, nullptr}};
    *count = 1;
    return kRules;
}

MovieFragmentRandomAccessOffsetBox::MovieFragmentRandomAccessOffsetBox(ByteStream* stream, BoxAllocator* allocator)
    : FullBox(BoxType("mfro"), 0, 0, stream, allocator) {
    m_ownSize = m_size = 16;
}

void MovieFragmentRandomAccessOffsetBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_value);
}

TrackFragmentRandomAccessBox::TrackFragmentRandomAccessBox(ByteStream* stream, uint8_t version, uint8_t trackNumber,
                                                           const std::vector<RandomAccessEntry>& entries,
                                                           BoxAllocator* allocator)
    : FullBox(BoxType("tfra"), version, 0, stream, allocator), m_trackNumber(trackNumber), m_entries(entries) {
    m_ownSize = m_size = 24 + uint64_t{m_entries.size()} * (version == 1 ? 28 : 20);
}

void TrackFragmentRandomAccessBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_trackNumber);
    m_stream->writeU32(0x3F);
    m_stream->writeU32(static_cast<uint32_t>(m_entries.size()));
    for (const RandomAccessEntry& e : m_entries) {
        if (m_version == 1) {
            m_stream->writeU64(e.time);
            m_stream->writeU64(e.moofOffset);
        } else {
            m_stream->writeU32(static_cast<uint32_t>(e.time));
            m_stream->writeU32(static_cast<uint32_t>(e.moofOffset));
        }
        m_stream->writeU32(e.trafNumber);
        m_stream->writeU32(e.trunNumber);
        m_stream->writeU32(e.sampleNumber);
    }
}

void FragmentRandomAccessBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU8(0xC0);
    m_stream->writeU32(m_timeScale);
    writeEntries();
}

void FragmentRandomAccessBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + 17), kFromStart);
    writeEntries();
}

void FragmentRandomAccessBox::writeEntries() {
    m_stream->writeU32(static_cast<uint32_t>(m_entries.size()));
    for (const FragmentRandomAccessEntry& e : m_entries) {
        m_stream->writeU64(e.time);
        m_stream->writeU64(e.offset);
    }
}

void UuidBox::writeHeader() {
    Box::writeHeader();
    static const uint8_t kZeros[16] = {};
    m_stream->write(m_extendedType != nullptr ? m_extendedType : kZeros, 16);
}

void UuidBox::readFields() {
    // A box clamped to its parent keeps to its clamped end.
    const uint64_t extent = m_end - m_start;
    const uint64_t length = extent > headerLength() ? extent - headerLength() : 0;
    m_payload.assign(length, 0);
    m_hasPayload = true;
    m_stream->seek(static_cast<int64_t>(m_start + headerLength()), kFromStart);
    if (length != 0) m_stream->readExact(m_payload.data(), length);
}

void UuidBox::writeFields() {
    if (!m_hasPayload) return;
    m_stream->seek(static_cast<int64_t>(m_start + headerLength()), kFromStart);
    const uint64_t length = getPayloadSize();
    if (length != 0 && length <= m_payload.size()) m_stream->write(m_payload.data(), length);
}

}  // namespace vlnr::z4v
