#include "media/boxes/FragmentBoxes.h"

#include "media/boxes/BoxReader.h"
#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

MovieExtendsBox::MovieExtendsBox(ByteStream* stream, uint8_t version, uint64_t fragmentDuration,
                                 BoxAllocator* allocator)
    : Box(BoxType("mvex"), stream, allocator) {
    addChild(makeBox<MovieExtendsHeaderBox>(allocator, stream, version, fragmentDuration, allocator));
}

MovieExtendsBox::MovieExtendsBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator) {
    resetToHeader();
}

void MovieExtendsBox::addChild(Box* child) {
    if (child != nullptr && child->type() == BoxType("mehd")) m_header = static_cast<MovieExtendsHeaderBox*>(child);
    Box::addChild(child);
}

void MovieExtendsBox::setFragmentDuration(uint64_t duration) {
    if (m_header != nullptr) m_header->setFragmentDuration(duration);
}

TrackExtendsBox* MovieExtendsBox::findTrackExtends(uint32_t trackID) {
    for (Box* child : m_children) {
        auto* trex = child->type() == BoxType("trex") ? dynamic_cast<TrackExtendsBox*>(child) : nullptr;
        if (trex != nullptr && trex->trackID() == trackID) return trex;
    }
    throwBoxErrorCode(kErrorNoTrackExtends);
}

MovieExtendsHeaderBox::MovieExtendsHeaderBox(ByteStream* stream, uint8_t version, uint64_t fragmentDuration,
                                             BoxAllocator* allocator)
    : FullBox(BoxType("mehd"), version, 0, stream, allocator), m_fragmentDuration(fragmentDuration) {
    m_ownSize = m_size = version == 1 ? 20 : 16;
}

MovieExtendsHeaderBox::MovieExtendsHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    m_ownSize = m_size = m_version == 1 ? 20 : 16;
}

void MovieExtendsHeaderBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    if (m_version == 1) {
        m_stream->writeU64(m_fragmentDuration);
    } else {
        m_stream->writeU32(static_cast<uint32_t>(m_fragmentDuration));
    }
}

void MovieExtendsHeaderBox::readFields() {
    if (remaining() < (m_version == 1 ? 8u : 4u)) throwBoxErrorCode(kErrorBeyondEnd);
    m_fragmentDuration = m_version == 1 ? m_stream->readU64() : m_stream->readU32();
}

TrackExtendsBox::TrackExtendsBox(ByteStream* stream, uint32_t trackID, BoxAllocator* allocator)
    : FullBox(BoxType("trex"), 0, 0, stream, allocator), m_trackID(trackID) {
    m_ownSize = m_size = 32;
}

TrackExtendsBox::TrackExtendsBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    m_ownSize = m_size = 32;
}

void TrackExtendsBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_trackID);
    for (int i = 0; i < 4; ++i) m_stream->writeU32(1);
}

void TrackExtendsBox::readFields() {
    if (remaining() < 20) throwBoxErrorCode(kErrorBeyondEnd);
    m_trackID = m_stream->readU32();
    m_defaultDescriptionIndex = m_stream->readU32();
    m_defaultDuration = m_stream->readU32();
    m_defaultSize = m_stream->readU32();
    m_defaultFlags = m_stream->readU32();
}

MovieFragmentBox::MovieFragmentBox(ByteStream* stream, uint32_t sequenceNumber, BoxAllocator* allocator)
    : Box(BoxType("moof"), stream, allocator) {
    addChild(makeBox<MovieFragmentHeaderBox>(allocator, stream, sequenceNumber, allocator));
}

MovieFragmentBox::MovieFragmentBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator) {
    resetToHeader();
}

void MovieFragmentBox::addChild(Box* child) {
    if (child != nullptr && child->type() == BoxType("mfhd")) m_header = static_cast<MovieFragmentHeaderBox*>(child);
    Box::addChild(child);
}

const ChildRule* MovieFragmentBox::getChildRules(uint32_t* count) {
    static const ChildRule kRules[] = {{BoxType("mfhd"), ChildRule::kExactlyOne, nullptr}};
    *count = 1;
    return kRules;
}

TrackRunBox* MovieFragmentBox::findLastTrackRun(uint32_t trackID) {
    for (size_t i = m_children.size(); i-- > 0;) {
        auto* traf =
            m_children[i]->type() == BoxType("traf") ? dynamic_cast<TrackFragmentBox*>(m_children[i]) : nullptr;
        if (traf != nullptr && traf->header() != nullptr && traf->header()->trackID() == trackID) {
            return traf->findLastTrackRun();
        }
    }
    return nullptr;
}

MovieFragmentHeaderBox::MovieFragmentHeaderBox(ByteStream* stream, uint32_t sequenceNumber, BoxAllocator* allocator)
    : FullBox(BoxType("mfhd"), 0, 0, stream, allocator), m_sequenceNumber(sequenceNumber) {
    m_ownSize = m_size = 16;
}

MovieFragmentHeaderBox::MovieFragmentHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    m_ownSize = m_size = 16;
}

void MovieFragmentHeaderBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_sequenceNumber);
}

void MovieFragmentHeaderBox::readFields() {
    if (remaining() < 4) throwBoxErrorCode(kErrorBeyondEnd);
    m_sequenceNumber = m_stream->readU32();
}

TrackFragmentBox::TrackFragmentBox(ByteStream* stream, uint32_t trackID, uint64_t baseDataOffset,
                                   uint32_t descriptionIndex, BoxAllocator* allocator)
    : Box(BoxType("traf"), stream, allocator) {
    addChild(makeBox<TrackFragmentHeaderBox>(allocator, stream, trackID, baseDataOffset, descriptionIndex, allocator));
}

TrackFragmentBox::TrackFragmentBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator) {
    resetToHeader();
}

void TrackFragmentBox::addChild(Box* child) {
    if (child != nullptr && child->type() == BoxType("tfhd")) m_header = static_cast<TrackFragmentHeaderBox*>(child);
    Box::addChild(child);
}

const ChildRule* TrackFragmentBox::getChildRules(uint32_t* count) {
    static const ChildRule kRules[] = {{BoxType("tfhd"), ChildRule::kExactlyOne, nullptr}};
    *count = 1;
    return kRules;
}

TrackRunBox* TrackFragmentBox::findLastTrackRun() {
    for (size_t i = m_children.size(); i-- > 0;) {
        if (m_children[i]->type() == BoxType("trun")) return dynamic_cast<TrackRunBox*>(m_children[i]);
    }
    return nullptr;
}

void TrackFragmentBox::setSampleDescriptionIndex(uint32_t index) {
    if (m_header != nullptr) m_header->setDescriptionIndex(index);
}

void TrackFragmentBox::shiftBaseDataOffset(uint64_t bytes) {
    if (m_header != nullptr) m_header->setBaseDataOffset(m_header->baseDataOffset() + bytes);
}

void TrackFragmentBox::readChildren(Box* root, bool strict) {
    if (m_header == nullptr) throwBoxErrorCode(kErrorNoTrackFragmentHeader);
    readContent(m_header, root, strict);
    auto* file = dynamic_cast<RootBox*>(root);
    uint64_t decodeTime = 0;
    if (file != nullptr) {
        // Only a movie read before: reading ahead from inside a box would read this box again.
        MovieExtendsBox* extends = nullptr;
        for (size_t i = 0; file->movie() != nullptr && i < file->movie()->childCount() && extends == nullptr; ++i) {
            extends = dynamic_cast<MovieExtendsBox*>(file->movie()->getChild(i));
        }
        if (extends == nullptr) throwBoxErrorCode(kErrorChildRules);
        m_header->applyDefaults(*extends->findTrackExtends(m_header->trackID()));
        if (TrackFragmentBox* earlier = file->findTrackFragment(m_header->trackID())) {
            TrackRunBox* run = earlier->findLastTrackRun();
            if (run != nullptr && !run->records().empty()) {
                decodeTime = run->records().back().decodeTime + run->records().back().duration;
            }
        }
    }
    for (Box* child : m_children) {
        if (child == m_header) continue;
        auto* run = child->type() == BoxType("trun") ? dynamic_cast<TrackRunBox*>(child) : nullptr;
        if (run == nullptr) {
            readContent(child, root, strict);
            continue;
        }
        run->setDefaults(m_header->baseDataOffset(), m_header->defaultDuration(), m_header->defaultSize(),
                         m_header->defaultFlags());
        readContent(run, root, strict);
        for (TrackRunSample& record : run->records()) {
            record.decodeTime = decodeTime;
            decodeTime += record.duration;
        }
    }
}

int TrackFragmentBox::addSample(const FragmentSample& sample, uint32_t descriptionIndex) {
    if (m_header == nullptr || descriptionIndex != m_header->descriptionIndex()) return 0;
    TrackRunBox* last = findLastTrackRun();
    if (last != nullptr && last->appendSample(sample, this)) return 1;
    auto* run = makeBox<TrackRunBox>(m_allocator, m_stream,
                                     uint32_t{TrackRunBox::kDataOffset | TrackRunBox::kSampleDuration |
                                              TrackRunBox::kSampleSize | TrackRunBox::kSampleFlags |
                                              TrackRunBox::kCompositionOffset},
                                     sample.fileOffset, m_header->baseDataOffset(), m_allocator);
    Box::addChild(run);
    if (last != nullptr) last->setLastSampleDuration(sample.decodeTime);
    return run->appendSample(sample, this);
}

TrackFragmentHeaderBox::TrackFragmentHeaderBox(ByteStream* stream, uint32_t trackID, uint64_t baseDataOffset,
                                               uint32_t descriptionIndex, BoxAllocator* allocator)
    : FullBox(BoxType("tfhd"), 0, kBaseDataOffset | kDescriptionIndex, stream, allocator), m_trackID(trackID),
      m_baseDataOffset(baseDataOffset), m_descriptionIndex(descriptionIndex) {
    m_ownSize = m_size = 28;
}

void TrackFragmentHeaderBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_trackID);
    if (m_flags & kBaseDataOffset) m_stream->writeU64(m_baseDataOffset);
    if (m_flags & kDescriptionIndex) m_stream->writeU32(m_descriptionIndex);
}

void TrackFragmentHeaderBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + 16), kFromStart);
    if (m_flags & kBaseDataOffset) m_stream->writeU64(m_baseDataOffset);
}

void TrackFragmentHeaderBox::readFields() {
    m_trackID = m_stream->readU32();
    if (m_flags & kBaseDataOffset) m_baseDataOffset = m_stream->readU64();
    if (m_flags & kDescriptionIndex) m_descriptionIndex = m_stream->readU32();
    if (m_flags & kDefaultDuration) m_defaultDuration = m_stream->readU32();
    if (m_flags & kDefaultSize) m_defaultSize = m_stream->readU32();
    if (m_flags & kDefaultFlags) m_defaultFlags = m_stream->readU32();
}

void TrackFragmentHeaderBox::applyDefaults(const TrackExtendsBox& defaults) {
    if (m_descriptionIndex == kAbsent) m_descriptionIndex = defaults.defaultDescriptionIndex();
    if (m_defaultDuration == kAbsent) m_defaultDuration = defaults.defaultDuration();
    if (m_defaultSize == kAbsent) m_defaultSize = defaults.defaultSize();
    if (m_defaultFlags == kAbsent) m_defaultFlags = defaults.defaultFlags();
}

TrackRunBox::TrackRunBox(ByteStream* stream, uint32_t flags, uint64_t firstSampleOffset, uint64_t baseDataOffset,
                         BoxAllocator* allocator)
    : FullBox(BoxType("trun"), 0, flags, stream, allocator),
      m_dataOffset(static_cast<int32_t>(firstSampleOffset - baseDataOffset)), m_base(baseDataOffset) {
    m_ownSize = m_size = 12 + headerFieldBytes();
}

uint32_t TrackRunBox::headerFieldBytes() const {
    return 4 + ((m_flags & kDataOffset) ? 4 : 0) + ((m_flags & kFirstSampleFlags) ? 4 : 0);
}

uint32_t TrackRunBox::perSampleBytes() const {
    uint32_t fields = 0;
    for (uint32_t flag : {kSampleDuration, kSampleSize, kSampleFlags, kCompositionOffset})
        fields += (m_flags & flag) != 0;
    return 4 * fields;
}

void TrackRunBox::setDefaults(uint64_t base, uint32_t duration, uint32_t size, uint32_t flags) {
    m_base = base;
    m_defaultDuration = duration;
    m_defaultSize = size;
    m_defaultFlags = flags;
}

uint64_t TrackRunBox::write() {
    // A run is written where its traf placed it, like every other box.
    if (!m_written) m_stream->seek(static_cast<int64_t>(m_start), kFromStart);
    return writeAtPosition();
}

void TrackRunBox::writeFields() {
    std::vector<uint8_t> bytes;
    bytes.reserve(headerFieldBytes() + uint64_t{m_sampleCount} * perSampleBytes());
    auto put = [&bytes](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    };
    put(m_sampleCount);
    if (m_flags & kDataOffset) put(static_cast<uint32_t>(m_dataOffset));
    if (m_flags & kFirstSampleFlags) put(0);
    for (const TrackRunSample& r : m_records) {
        if (m_flags & kSampleDuration) put(r.duration);
        if (m_flags & kSampleSize) put(r.size);
        if (m_flags & kSampleFlags) put(r.flags);
        if (m_flags & kCompositionOffset) put(r.compositionOffset);
    }
    m_stream->write(bytes.data(), bytes.size());
}

void TrackRunBox::readFields() {
    if (remaining() < headerFieldBytes()) throwBoxErrorCode(kErrorBeyondEnd);
    m_sampleCount = m_stream->readU32();
    uint64_t position = m_base;
    if (m_flags & kDataOffset) {
        m_dataOffset = static_cast<int32_t>(m_stream->readU32());
        position = m_base + static_cast<uint64_t>(int64_t{m_dataOffset});
    }
    m_firstSampleFlags = (m_flags & kFirstSampleFlags) ? m_stream->readU32() : m_defaultFlags;
    const uint32_t perSample = perSampleBytes();
    if (perSample != 0) {
        const uint64_t table = uint64_t{perSample} * m_sampleCount;
        if (table > 0xFFFFFFFF) throwBoxErrorCode(kErrorRunTooLarge);
        if (table > remaining()) throwBoxErrorCode(kErrorBeyondEnd);
    }
    // Without per-sample fields every record comes from the defaults: bound the count by the file.
    if (perSample == 0 && m_sampleCount > m_stream->size()) throwBoxErrorCode(kErrorBeyondEnd);
    m_records.clear();
    m_records.reserve(m_sampleCount);
    for (uint32_t i = 0; i < m_sampleCount; ++i) {
        TrackRunSample r{};
        r.duration = (m_flags & kSampleDuration) ? m_stream->readU32() : m_defaultDuration;
        r.size = (m_flags & kSampleSize) ? m_stream->readU32() : m_defaultSize;
        r.flags = (m_flags & kSampleFlags) ? m_stream->readU32() : (i == 0 ? m_firstSampleFlags : m_defaultFlags);
        r.compositionOffset = (m_flags & kCompositionOffset) ? m_stream->readU32() : 0;
        r.fileOffset = position;
        position += r.size;
        m_records.push_back(r);
    }
}

int TrackRunBox::appendSample(const FragmentSample& sample, TrackFragmentBox* traf) {
    const uint64_t expected = m_records.empty() ? m_base + static_cast<uint64_t>(int64_t{m_dataOffset})
                                                : m_records.back().fileOffset + m_records.back().size;
    if (sample.fileOffset != expected) return 0;
    TrackRunSample r{};
    r.decodeTime = sample.decodeTime;
    r.size = sample.size;
    r.compositionOffset = sample.compositionOffset;
    r.fileOffset = sample.fileOffset;
    r.flags = sample.keyFrame == 1 ? kKeyFrameFlags : kDependentFlags;
    r.duration = m_lastDecodeTime != 0 ? static_cast<uint32_t>(sample.decodeTime - m_lastDecodeTime) : 1;
    if (m_first) {
        m_first = false;
    } else {
        m_records.back().duration = static_cast<uint32_t>(sample.decodeTime - m_lastDecodeTime);
    }
    m_lastDecodeTime = sample.decodeTime;
    ++m_sampleCount;
    m_records.push_back(r);
    const uint32_t grow = perSampleBytes();
    m_ownSize += grow;
    m_size += grow;
    if (traf != nullptr) traf->grow(grow);
    return 1;
}

void TrackRunBox::setLastSampleDuration(uint64_t decodeTime) {
    if (!m_records.empty()) m_records.back().duration = static_cast<uint32_t>(decodeTime - m_records.back().decodeTime);
}

uint64_t TrackRunBox::getLastSampleRecordOffset() const {
    return m_start + 16 + ((m_flags & kDataOffset) ? 4 : 0) + ((m_flags & kFirstSampleFlags) ? 4 : 0) +
           uint64_t{perSampleBytes()} * (m_sampleCount - 1);
}

}  // namespace vlnr::z4v
