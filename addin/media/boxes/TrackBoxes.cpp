#include "media/boxes/TrackBoxes.h"

#include "media/boxes/MediaBoxes.h"
#include "media/boxes/MovieBoxes.h"
#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTableBoxes.h"
#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

// Payload of a reader-built list box: error 27 beyond the box, warning 3073 when not whole words.
bool WholeWords(ByteStream* stream, uint64_t payload, uint64_t remaining) {
    if (payload > remaining) throwBoxErrorCode(kErrorBeyondEnd);
    if (payload % 4 != 0) {
        reportWarning(stream, true, kWarningStrayBytes);
        return false;
    }
    return true;
}

}  // namespace

TrackBox::TrackBox(ByteStream* stream, uint8_t version, const TrackParams& params, const TrackCapacity& capacity,
                   uint32_t trackID, const uint32_t* referencedTracks, uint32_t referenceCount, uint32_t movieTimescale,
                   uint32_t defaultSampleDuration, BoxAllocator* allocator)
    : Box(BoxType("trak"), stream, allocator), m_handlerType(params.handlerType) {
    addChild(makeBox<TrackHeaderBox>(allocator, stream, version, params.headerFlags, trackID, movieTimescale, params,
                                     allocator));
    if (params.handlerType == BoxType("hint")) {
        auto* reference = makeBox<TrackReferenceBox>(allocator, stream, allocator);
        try {
            reference->addChild(
                makeBox<TrackReferenceTypeBox>(allocator, stream, referencedTracks, referenceCount, allocator));
        } catch (...) {
            destroy(reference);
            throw;
        }
        addChild(reference);
    }
    addChild(makeBox<MediaBox>(allocator, version, params, capacity, stream, defaultSampleDuration, allocator));
    addChild(makeBox<EditBox>(allocator, stream, version, 2 * capacity.params.editCapacity + 1, allocator));
}

TrackBox::TrackBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {
    resetToHeader();
}

void TrackBox::addChild(Box* child) {
    if (child == nullptr) return;
    switch (child->type()) {
    case BoxType("edts"): m_edits = static_cast<EditBox*>(child); break;
    case BoxType("tkhd"): m_header = static_cast<TrackHeaderBox*>(child); break;
    case BoxType("tref"): m_reference = static_cast<TrackReferenceBox*>(child); break;
    case BoxType("mdia"):
        m_media = static_cast<MediaBox*>(child);
        if (m_media->handler() != nullptr) m_handlerType = m_media->handler()->handlerType();
        break;
    default: break;
    }
    Box::addChild(child);
}

void TrackBox::readChildren(Box* root, bool strict) {
    Box::readChildren(root, strict);
    if (m_media != nullptr && m_media->handler() != nullptr) m_handlerType = m_media->handler()->handlerType();
}

const ChildRule* TrackBox::getChildRules(uint32_t* count) {
    static const ChildRule kRules[] = {{BoxType("tkhd"), ChildRule::kExactlyOne, nullptr},
                                       {BoxType("mdia"), ChildRule::kExactlyOne, nullptr}};
    *count = 2;
    return kRules;
}

EditListBox* TrackBox::editList() const { return m_edits != nullptr ? m_edits->list() : nullptr; }

uint32_t TrackBox::addSampleDescription(SampleDescription* description) {
    SampleTableBox* table = m_media != nullptr ? m_media->sampleTable() : nullptr;
    if (table == nullptr || table->descriptions() == nullptr) {
        delete description;
        throwBoxErrorCode(kErrorInvalidArgument);
    }
    const uint32_t index = table->descriptions()->addEntry(description);
    table->setSelectedDescriptionIndex(index);
    return index;
}

void TrackBox::setSampleDescriptionIndex(uint32_t index) {
    if (SampleTableBox* table = m_media != nullptr ? m_media->sampleTable() : nullptr) {
        table->setSelectedDescriptionIndex(index);
    }
}

void TrackBox::addSample(const SampleRecord& sample) {
    SampleTableBox* table = m_media != nullptr ? m_media->sampleTable() : nullptr;
    if (table == nullptr) throwBoxErrorCode(kErrorInvalidArgument);
    table->addSample(sample);
}

void TrackBox::addEdit(uint64_t segmentDuration, int64_t mediaTime, bool rate) {
    if (editList() == nullptr) throwBoxErrorCode(kErrorEditListFull);
    editList()->addEdit(segmentDuration, mediaTime, rate);
}

void TrackBox::setLastEditDuration(uint64_t duration) {
    if (editList() != nullptr) editList()->setLastDuration(duration);
}

uint32_t TrackBox::editRoom() const {
    const EditListBox* list = editList();
    return list != nullptr ? list->capacity() - list->entryCount() : 0;
}

uint64_t TrackBox::getDuration() const { return m_header != nullptr ? m_header->duration() : 0; }

TrackHeaderBox::TrackHeaderBox(ByteStream* stream, uint8_t version, uint32_t flags, uint32_t trackID,
                               uint32_t movieTimescale, const TrackParams& params, BoxAllocator* allocator)
    : FullBox(BoxType("tkhd"), version, flags, stream, allocator), m_creationTime(params.creationTime),
      m_modificationTime(params.modificationTime), m_trackID(trackID),
      m_duration(rescaleTime(params.duration, params.timescale, movieTimescale)), m_volume(params.volume),
      m_width(params.width), m_height(params.height) {
    m_ownSize = m_size = version == 1 ? 104 : 92;
}

TrackHeaderBox::TrackHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    m_ownSize = m_size = m_version == 1 ? 104 : 92;
}

void TrackHeaderBox::readFields() {
    if (remaining() < (m_version == 1 ? 92u : 80u)) throwBoxErrorCode(kErrorBeyondEnd);
    m_creationTime = secondsToBoxDateTime(readHeaderTime(m_stream, m_version));
    m_modificationTime = secondsToBoxDateTime(readHeaderTime(m_stream, m_version));
    m_trackID = m_stream->readU32();
    m_stream->seek(4, kFromCurrent);
    m_duration = readHeaderTime(m_stream, m_version);
    m_stream->seek(8, kFromCurrent);
    m_layer = m_stream->readU16();
    m_alternateGroup = m_stream->readU16();
    m_volume = static_cast<float>(m_stream->readU16() / 256.0);
    m_stream->seek(2, kFromCurrent);
    for (uint32_t& word : m_matrix) word = m_stream->readU32();
    m_width = static_cast<float>(m_stream->readU32() / 65536.0);
    m_height = static_cast<float>(m_stream->readU32() / 65536.0);
}

void TrackHeaderBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    writeHeaderTime(m_stream, m_version, boxDateTimeToSeconds(m_creationTime));
    writeHeaderTime(m_stream, m_version, boxDateTimeToSeconds(m_modificationTime));
    m_stream->writeU32(m_trackID);
    m_stream->writeU32(0);
    writeHeaderTime(m_stream, m_version, m_duration);
    m_stream->writeU64(0);
    m_stream->writeU16(m_layer);
    m_stream->writeU16(m_alternateGroup);
    m_stream->writeU16(static_cast<uint16_t>(fixedPoint(m_volume, 256)));
    m_stream->writeU16(0);
    setUnityMatrix(m_matrix);
    for (uint32_t word : m_matrix) m_stream->writeU32(word);
    m_stream->writeU32(fixedPoint(m_width, 65536));
    m_stream->writeU32(fixedPoint(m_height, 65536));
}

void TrackHeaderBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + (m_version == 1 ? 36 : 28)), kFromStart);
    writeHeaderTime(m_stream, m_version, m_duration);
}

TrackReferenceBox::TrackReferenceBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator) {
    resetToHeader();
}

void TrackReferenceBox::addChild(Box* child) {
    if (child != nullptr && child->type() == BoxType("hint")) m_hint = static_cast<TrackReferenceTypeBox*>(child);
    Box::addChild(child);
}

int TrackReferenceBox::referencesTrack(uint32_t trackID) const {
    if (m_hint == nullptr) return 0;
    for (uint32_t id : m_hint->trackIDs()) {
        if (id == trackID) return 1;
    }
    return 0;
}

TrackReferenceTypeBox::TrackReferenceTypeBox(ByteStream* stream, const uint32_t* trackIDs, uint32_t count,
                                             BoxAllocator* allocator)
    : Box(BoxType("hint"), stream, allocator) {
    if (trackIDs != nullptr) m_trackIDs.assign(trackIDs, trackIDs + count);
    m_ownSize = m_size = 8 + 4 * uint64_t{m_trackIDs.size()};
}

TrackReferenceTypeBox::TrackReferenceTypeBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator) {
    const uint64_t payload = m_declaredSize >= 8 ? m_declaredSize - 8 : 0;
    const uint64_t at = stream->tell();
    if (WholeWords(stream, payload, m_end > at ? m_end - at : 0)) m_trackIDs.resize(payload / 4);
}

void TrackReferenceTypeBox::readFields() {
    for (uint32_t& id : m_trackIDs) id = m_stream->readU32();
}

void TrackReferenceTypeBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 8), kFromStart);
    for (uint32_t id : m_trackIDs) m_stream->writeU32(id);
}

EditBox::EditBox(ByteStream* stream, uint8_t version, uint32_t capacity, BoxAllocator* allocator)
    : Box(BoxType("edts"), stream, allocator) {
    addChild(makeBox<EditListBox>(allocator, stream, version, capacity, allocator));
}

EditBox::EditBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {
    resetToHeader();
}

void EditBox::addChild(Box* child) {
    if (child != nullptr && child->type() == BoxType("elst")) m_list = static_cast<EditListBox*>(child);
    Box::addChild(child);
}

EditListBox::EditListBox(ByteStream* stream, uint8_t version, uint32_t capacity, BoxAllocator* allocator)
    : FullBox(BoxType("elst"), version, 0, stream, allocator), m_capacity(capacity) {
    m_ownSize = m_size = 16 + uint64_t{capacity} * entrySize();
}

EditListBox::EditListBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    const uint64_t payload = m_declaredSize >= 16 ? m_declaredSize - 16 : 0;
    const uint64_t at = stream->tell();
    if (WholeWords(stream, payload, m_end > at ? m_end - at : 0))
        m_capacity = static_cast<uint32_t>(payload / entrySize());
}

void EditListBox::addEdit(uint64_t segmentDuration, int64_t mediaTime, bool rate) {
    if (m_entryCount >= m_capacity) throwBoxErrorCode(kErrorEditListFull);
    m_entries.push_back({segmentDuration, mediaTime, static_cast<uint16_t>(rate ? 1 : 0), 0, 0});
    ++m_entryCount;
}

void EditListBox::setLastDuration(uint64_t duration) {
    if (!m_entries.empty()) m_entries.back().segmentDuration = duration;
}

uint64_t EditListBox::usedSize() const { return 16 + uint64_t{m_entryCount} * entrySize(); }

void EditListBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    static const uint8_t kZeros[4096] = {};
    for (uint64_t left = m_size - 12; left > 0;) {
        const uint64_t n = left < sizeof kZeros ? left : sizeof kZeros;
        m_stream->write(kZeros, n);
        left -= n;
    }
    rewrite();
}

// Readers take an edit list's length for its entry count, so the box holds its entries alone and
// the rest of its room follows as a 'free' box.
void EditListBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start), kFromStart);
    m_stream->writeU32(static_cast<uint32_t>(usedSize()));
    m_stream->writeU32(m_type);
    m_stream->writeU32((uint32_t{m_version} << 24) | m_flags);
    m_stream->writeU32(m_entryCount);
    for (const EditListEntry& e : m_entries) {
        if (m_version == 1) {
            m_stream->writeU64(e.segmentDuration);
            m_stream->writeU64(static_cast<uint64_t>(e.mediaTime));
        } else {
            m_stream->writeU32(static_cast<uint32_t>(e.segmentDuration));
            m_stream->writeU32(static_cast<uint32_t>(e.mediaTime));
        }
        m_stream->writeU16(e.rateInteger);
        m_stream->writeU16(e.rateFraction);
    }
    if (m_size > usedSize()) {
        m_stream->writeU32(static_cast<uint32_t>(m_size - usedSize()));
        m_stream->writeU32(BoxType("free"));
    }
}

void EditListBox::readFields() {
    if (remaining() < 4) throwBoxErrorCode(kErrorBeyondEnd);
    const uint32_t count = m_stream->readU32();
    if (count > kMaxTableCount) throwBoxErrorCode(kErrorCountTooLarge);
    const uint32_t size = entrySize();
    if (remaining() < uint64_t{count} * size) throwBoxErrorCode(kErrorBeyondEnd);
    std::vector<uint8_t> bytes(uint64_t{count} * size);
    const uint64_t got = bytes.empty() ? 0 : m_stream->read(bytes.data(), bytes.size());
    m_entryCount = count;
    m_entries.clear();
    uint64_t start = 0;
    for (uint64_t at = 0; at + size <= got; at += size) {
        const uint8_t* p = &bytes[at];
        auto field = [&p](int width) {
            uint64_t v = 0;
            for (int i = 0; i < width; ++i) v = (v << 8) | *p++;
            return v;
        };
        EditListEntry e{};
        const int wide = m_version == 1 ? 8 : 4;
        e.segmentDuration = field(wide);
        e.mediaTime = static_cast<int64_t>(field(wide));
        e.rateInteger = static_cast<uint16_t>(field(2));
        e.rateFraction = static_cast<uint16_t>(field(2));
        e.startTime = start;
        start += e.segmentDuration;
        m_entries.push_back(e);
    }
}

}  // namespace vlnr::z4v
