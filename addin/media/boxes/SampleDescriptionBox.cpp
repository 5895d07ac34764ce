#include "media/boxes/SampleDescriptionBox.h"

#include <cstring>

#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

constexpr uint32_t kEntryCommonBytes = 8;

// Room per description beside its decoder-specific bytes: the entry's fixed fields and a little more
// (a hint track's 'rtmp' entry has 6 bytes of its own beyond the plain 16).
uint32_t PerEntryReserve(uint32_t handlerType) {
    if (handlerType == BoxType("soun")) return 36;
    if (handlerType == BoxType("vide")) return 86;
    if (handlerType == BoxType("hint")) return 22;
    return 16;
}

bool IsAvc(uint32_t format) {
    return format == BoxType("avc1") || format == BoxType("h264") || format == BoxType("H264");
}

// Reads fields from the front of a byte range, missing bytes as 0, never past its end.
class FieldCursor {
public:
    FieldCursor(const uint8_t* bytes, uint32_t size) : m_bytes(bytes), m_size(size) {}
    void skip(uint32_t n) { m_at += n; }
    uint32_t read(uint32_t width) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < width; ++i, ++m_at) value = (value << 8) | (m_at < m_size ? m_bytes[m_at] : 0);
        return value;
    }
    // The bytes behind the typed part.
    const uint8_t* rest() const { return m_bytes + (m_at < m_size ? m_at : m_size); }
    uint32_t restSize() const { return m_at < m_size ? m_size - m_at : 0; }

private:
    const uint8_t* m_bytes;
    uint32_t m_size;
    uint32_t m_at = 0;
};

}  // namespace

SampleEntry::SampleEntry(ByteStream* stream, uint32_t type, uint16_t dataReferenceIndex, SampleDescription* description,
                         BoxAllocator* allocator, uint32_t typedSize)
    : Box(type, stream, allocator), m_dataReferenceIndex(dataReferenceIndex), m_description(description) {
    if (description == nullptr) throwBoxErrorCode(kErrorInvalidArgument);
    m_ownSize = m_size = 16 + uint64_t{typedSize} + description->configSize;
}

SampleEntry::SampleEntry(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator), m_description(new SampleDescription()) {}

SampleEntry::~SampleEntry() { delete m_description; }

void SampleEntry::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 8), kFromStart);
    static const uint8_t kZeros[6] = {};
    m_stream->write(kZeros, 6);
    m_stream->writeU16(m_dataReferenceIndex);
    writeTyped();
    if (!m_description->config.empty()) m_stream->write(m_description->config.data(), m_description->config.size());
}

SampleDescription* SampleEntry::parseTyped(const uint8_t*, uint32_t) { return nullptr; }

void SampleEntry::readFields() {
    uint8_t common[6];
    m_stream->readExact(common, sizeof common);
    m_dataReferenceIndex = m_stream->readU16();
    m_description->recordSize = kSampleDescriptionParamsSize;
    m_description->format = m_type;
    const uint64_t fixed = headerLength() + kEntryCommonBytes;
    if (m_ownSize >= fixed && m_ownSize - fixed <= 0xFFFFFFFF) {
        const auto count = static_cast<uint32_t>(m_ownSize - fixed);
        std::vector<uint8_t> bytes(count);
        if (count != 0) m_stream->readExact(bytes.data(), count);
        m_description->setConfig(bytes.data(), count);
    }
    SampleDescription* typed = parseTyped(m_description->config.data(), m_description->configSize);
    if (typed == nullptr) return;
    typed->format = m_description->format;
    typed->handlerType = m_description->handlerType;
    typed->index = m_description->index;
    typed->trackNumber = m_description->trackNumber;
    delete m_description;
    m_description = typed;
}

void VisualSampleEntry::writeTyped() {
    const auto* d = dynamic_cast<const VideoSampleDescription*>(m_description);
    static const uint8_t kZeros[32] = {};
    m_stream->write(kZeros, 16);
    m_stream->writeU16(static_cast<uint16_t>(d ? d->width : 0));
    m_stream->writeU16(static_cast<uint16_t>(d ? d->height : 0));
    m_stream->writeU32(fixedPoint(d ? d->horizontalResolution : 0, 65536));
    m_stream->writeU32(fixedPoint(d ? d->verticalResolution : 0, 65536));
    m_stream->write(kZeros, 4);
    m_stream->writeU16(static_cast<uint16_t>(d ? d->frameCount : 0));
    uint8_t name[32] = {};
    const uint32_t codec = m_description->format;
    const char* text = IsAvc(codec)                                           ? "AVC Coding"
                       : codec == BoxType("VP6F") || codec == BoxType("VP6A") ? "VP6 Coding"
                                                                              : nullptr;
    if (text != nullptr) {
        name[0] = static_cast<uint8_t>(std::strlen(text));
        std::memcpy(name + 1, text, name[0]);
    }
    m_stream->write(name, sizeof name);
    m_stream->writeU16(static_cast<uint16_t>(d ? d->depth : 0));
    m_stream->writeU16(0xFFFF);
}

SampleDescription* VisualSampleEntry::parseTyped(const uint8_t* bytes, uint32_t size) {
    FieldCursor in(bytes, size);
    auto* d = new VideoSampleDescription();
    in.skip(16);
    d->width = in.read(2);
    d->height = in.read(2);
    d->horizontalResolution = static_cast<float>(in.read(4) / 65536.0);
    d->verticalResolution = static_cast<float>(in.read(4) / 65536.0);
    in.skip(4);
    d->frameCount = in.read(2);
    in.skip(32);
    d->depth = in.read(2);
    in.skip(2);
    d->setConfig(in.rest(), in.restSize());
    return d;
}

void AudioSampleEntry::writeTyped() {
    const auto* d = dynamic_cast<const AudioSampleDescription*>(m_description);
    static const uint8_t kZeros[8] = {};
    m_stream->write(kZeros, 8);
    m_stream->writeU16(d ? d->channelCount : 0);
    m_stream->writeU16(d ? d->sampleSize : 0);
    m_stream->write(kZeros, 4);
    m_stream->writeU32(fixedPoint(d ? d->sampleRate : 0, 65536));
}

SampleDescription* AudioSampleEntry::parseTyped(const uint8_t* bytes, uint32_t size) {
    FieldCursor in(bytes, size);
    auto* d = new AudioSampleDescription();
    in.skip(8);
    d->channelCount = static_cast<uint16_t>(in.read(2));
    d->sampleSize = static_cast<uint16_t>(in.read(2));
    in.skip(4);
    d->sampleRate = static_cast<float>(in.read(4) / 65536.0);
    d->setConfig(in.rest(), in.restSize());
    return d;
}

void HintSampleEntry::writeTyped() {
    const auto* d = dynamic_cast<const HintSampleDescription*>(m_description);
    for (int i = 0; i < 3; ++i) m_stream->writeU16(d ? d->values[i] : 0);
}

SampleDescription* HintSampleEntry::parseTyped(const uint8_t* bytes, uint32_t size) {
    if (m_type != BoxType("rtmp")) return nullptr;
    FieldCursor in(bytes, size);
    auto* d = new HintSampleDescription();
    for (uint16_t& value : d->values) value = static_cast<uint16_t>(in.read(2));
    d->setConfig(in.rest(), in.restSize());
    return d;
}

SampleDescriptionBox::SampleDescriptionBox(ByteStream* stream, uint32_t handlerType,
                                           const TrackCapacityParams& capacity, BoxAllocator* allocator)
    : FullBox(BoxType("stsd"), 0, 0, stream, allocator), m_maxConfigBytes(capacity.maxConfigBytes),
      m_maxDescriptions(capacity.maxDescriptions), m_handlerType(handlerType) {
    m_ownSize = m_size = 16;
    m_reservedBytes = (uint64_t{m_maxConfigBytes} + PerEntryReserve(handlerType)) * m_maxDescriptions;
    if (m_reservedBytes != 0) {
        m_reserve = makeBox<SkipBox>(allocator, m_reservedBytes, stream, allocator);
        addChild(m_reserve);
    }
}

uint32_t SampleDescriptionBox::addEntry(SampleDescription* d) {
    std::unique_ptr<SampleDescription> owned(d);
    if (d == nullptr) throwBoxErrorCode(kErrorInvalidArgument);
    if (d->format == BoxType("rtmp") && m_entryCount != 0) throwBoxErrorCode(kErrorSecondHintDescription);
    const uint32_t type = m_handlerType == BoxType("vide") && IsAvc(d->format) ? BoxType("avc1") : d->format;
    SampleEntry* entry = nullptr;
    if (d->handlerType == BoxType("hint") && d->format == BoxType("rtmp")) {
        entry = makeBox<HintSampleEntry>(m_allocator, m_stream, type, uint16_t{1}, owned.get(), m_allocator);
    } else if (d->handlerType == BoxType("soun")) {
        entry = makeBox<AudioSampleEntry>(m_allocator, m_stream, type, uint16_t{1}, owned.get(), m_allocator);
    } else if (d->handlerType == BoxType("vide")) {
        entry = makeBox<VisualSampleEntry>(m_allocator, m_stream, type, uint16_t{1}, owned.get(), m_allocator);
    } else {
        entry = makeBox<SampleEntry>(m_allocator, m_stream, type, uint16_t{1}, owned.get(), m_allocator);
    }
    owned.release();
    if (m_reserve == nullptr || entry->getSize() > m_reserve->getSize()) {
        destroy(entry);
        throwBoxErrorCode(kErrorNoDescriptionRoom);
    }
    ++m_entryCount;
    d->index = m_entryCount;
    m_entries.push_back(entry);
    insertEntry(entry);
    return d->index;
}

void SampleDescriptionBox::insertEntry(SampleEntry* entry) {
    Box* reserve = popChild();
    entry->setOffset(reserve->start());
    m_children.push_back(entry);
    const uint64_t left = reserve->getSize() - entry->getSize();
    reserve->setSizes(left, left);
    reserve->setOffset(entry->start() + entry->getSize());
    if (left < kHeaderSize) {
        destroy(reserve);
        m_reserve = nullptr;
    } else {
        m_children.push_back(reserve);
    }
}

void SampleDescriptionBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_entryCount);
    m_stream->advance(m_reservedBytes);
}

void SampleDescriptionBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_entryCount);
}

void SampleDescriptionBox::readFields() {
    if (remaining() < 4) throwBoxErrorCode(kErrorBeyondEnd);
    const uint32_t count = m_stream->readU32();
    if (count > kMaxTableCount) throwBoxErrorCode(kErrorTableTooLarge);
    m_entryCount = count;
    if (!m_handlerKnown || !m_entries.empty()) return;
    m_ownSize = m_size = headerLength() + 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (m_stream->tell() >= m_end) break;
        std::unique_ptr<BoxHeader> header(readBoxHeader(m_stream, nullptr));
        if (!header) break;
        if (header->end > m_end) {
            m_stream->seek(static_cast<int64_t>(m_end), kFromStart);
            break;
        }
        if (header->type == BoxType("skip") || header->type == BoxType("free")) {
            m_stream->seek(static_cast<int64_t>(header->end), kFromStart);
            continue;
        }
        SampleEntry* entry = nullptr;
        if (m_handlerType == BoxType("hint")) {
            entry = makeBox<HintSampleEntry>(m_allocator, *header, m_stream, m_allocator);
        } else if (m_handlerType == BoxType("soun")) {
            entry = makeBox<AudioSampleEntry>(m_allocator, *header, m_stream, m_allocator);
        } else if (m_handlerType == BoxType("vide")) {
            entry = makeBox<VisualSampleEntry>(m_allocator, *header, m_stream, m_allocator);
        } else {
            entry = makeBox<SampleEntry>(m_allocator, *header, m_stream, m_allocator);
        }
        m_stream->seek(static_cast<int64_t>(entry->end()), kFromStart);
        appendReadChild(entry);
        m_entries.push_back(entry);
        entry->getDescription()->index = static_cast<uint32_t>(m_entries.size());
        entry->getDescription()->handlerType = m_handlerType;
    }
    if (m_entries.size() != m_entryCount) {
        reportWarning(m_stream, true, kWarningSampleEntryCount);
        m_entryCount = static_cast<uint32_t>(m_entries.size());
    }
    if (m_size > m_declaredSize) throwBoxErrorCode(kErrorBeyondEnd);
    m_size = m_declaredSize;
}

}  // namespace vlnr::z4v
