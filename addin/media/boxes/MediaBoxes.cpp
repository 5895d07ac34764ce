#include "media/boxes/MediaBoxes.h"

#include "media/boxes/MovieBoxes.h"
#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTableBoxes.h"
#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

uint16_t PackLanguage(uint32_t language) {
    uint16_t packed = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        packed = static_cast<uint16_t>((packed << 5) | ((((language >> shift) & 0xFF) - 0x60) & 0x1F));
    }
    return packed;
}

}  // namespace

MediaBox::MediaBox(uint8_t version, const TrackParams& params, const TrackCapacity& capacity, ByteStream* stream,
                   uint32_t defaultSampleDuration, BoxAllocator* allocator)
    : Box(BoxType("mdia"), stream, allocator) {
    addChild(makeBox<MediaHeaderBox>(allocator, stream, version, 0u, params, allocator));
    addChild(makeBox<HandlerBox>(allocator, stream, uint8_t{0}, 0u, params, allocator));
    addChild(makeBox<MediaInformationBox>(allocator, stream, params, capacity, defaultSampleDuration, allocator));
}

MediaBox::MediaBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {
    resetToHeader();
}

void MediaBox::addChild(Box* child) {
    if (child == nullptr) return;
    if (child->type() == BoxType("hdlr")) m_handler = static_cast<HandlerBox*>(child);
    if (child->type() == BoxType("minf")) m_information = static_cast<MediaInformationBox*>(child);
    if (child->type() == BoxType("mdhd")) m_header = static_cast<MediaHeaderBox*>(child);
    Box::addChild(child);
}

const ChildRule* MediaBox::getChildRules(uint32_t* count) {
    static const ChildRule kRules[] = {{BoxType("mdhd"), ChildRule::kExactlyOne, nullptr},
                                       {BoxType("hdlr"), ChildRule::kExactlyOne, nullptr},
                                       {BoxType("minf"), ChildRule::kExactlyOne, nullptr}};
    *count = 3;
    return kRules;
}

SampleTableBox* MediaBox::sampleTable() const {
    return m_information != nullptr ? m_information->sampleTable() : nullptr;
}

void MediaBox::readChildren(Box* root, bool strict) {
    Box::readChildren(root, strict);
    if (m_handler == nullptr || m_information == nullptr) return;
    SampleTableBox* table = m_information->sampleTable();
    for (size_t i = 0; table == nullptr && m_information->getChild(i) != nullptr; ++i) {
        if (m_information->getChild(i)->type() == BoxType("stbl")) {
            table = static_cast<SampleTableBox*>(m_information->getChild(i));
            m_information->setSampleTable(table);
        }
    }
    if (table == nullptr || table->descriptions() == nullptr) return;
    // The entries are parsed by handler type, known only now.
    table->descriptions()->setHandler(m_handler->handlerType());
    readContent(table->descriptions(), nullptr, strict);
}

void MediaBox::setDuration(uint64_t duration) {
    if (m_header != nullptr) m_header->setDuration(duration);
}

uint32_t MediaBox::getTimescale() const { return m_header != nullptr ? m_header->timescale() : 0; }

MediaHeaderBox::MediaHeaderBox(ByteStream* stream, uint8_t version, uint32_t flags, const TrackParams& params,
                               BoxAllocator* allocator)
    : FullBox(BoxType("mdhd"), version, flags, stream, allocator), m_creationTime(params.creationTime),
      m_modificationTime(params.modificationTime), m_timescale(params.timescale), m_duration(params.duration),
      m_language(PackLanguage(params.language)) {
    m_ownSize = m_size = version == 1 ? 44 : 32;
}

MediaHeaderBox::MediaHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    m_ownSize = m_size = m_version == 1 ? 44 : 32;
}

void MediaHeaderBox::readFields() {
    if (m_version > 1) throwBoxErrorCode(kErrorUnsupportedVersion);
    if (remaining() < (m_version == 1 ? 32u : 20u)) throwBoxErrorCode(kErrorBeyondEnd);
    m_creationTime = secondsToBoxDateTime(readHeaderTime(m_stream, m_version));
    m_modificationTime = secondsToBoxDateTime(readHeaderTime(m_stream, m_version));
    m_timescale = m_stream->readU32();
    m_duration = readHeaderTime(m_stream, m_version);
    m_language = m_stream->readU16();
    m_stream->seek(2, kFromCurrent);
}

void MediaHeaderBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    writeHeaderTime(m_stream, m_version, boxDateTimeToSeconds(m_creationTime));
    writeHeaderTime(m_stream, m_version, boxDateTimeToSeconds(m_modificationTime));
    m_stream->writeU32(m_timescale);
    writeHeaderTime(m_stream, m_version, m_duration);
    m_stream->writeU16(m_language);
    m_stream->writeU16(0);
}

void MediaHeaderBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + (m_version == 1 ? 32 : 24)), kFromStart);
    writeHeaderTime(m_stream, m_version, m_duration);
}

HandlerBox::HandlerBox(ByteStream* stream, uint8_t version, uint32_t flags, const TrackParams& params,
                       BoxAllocator* allocator)
    : FullBox(BoxType("hdlr"), version, flags, stream, allocator), m_handlerType(params.handlerType) {
    if (params.name != nullptr) m_name.assign(params.name, params.name + params.nameLength);
    m_ownSize = m_size = 32 + uint64_t{m_name.size()};
}

void HandlerBox::readFields() {
    if (remaining() < 20) throwBoxErrorCode(kErrorBeyondEnd);
    m_stream->seek(4, kFromCurrent);
    m_handlerType = m_stream->readU32();
    m_stream->seek(12, kFromCurrent);
    const uint64_t length = remaining();
    if (length > kMaxTableCount) throwBoxErrorCode(kErrorCountTooLarge);
    m_name.clear();
    if (length == 0) return;
    m_name.resize(length);
    m_stream->readExact(m_name.data(), length);
    if (m_name.back() != 0) m_name.push_back(0);
}

void HandlerBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(0);
    m_stream->writeU32(m_handlerType);
    static const uint8_t kZeros[12] = {};
    m_stream->write(kZeros, sizeof kZeros);
    if (!m_name.empty()) m_stream->write(m_name.data(), m_name.size());
}

MediaInformationBox::MediaInformationBox(ByteStream* stream, const TrackParams& params, const TrackCapacity& capacity,
                                         uint32_t defaultSampleDuration, BoxAllocator* allocator)
    : Box(BoxType("minf"), stream, allocator) {
    Box* header = nullptr;
    if (params.handlerType == BoxType("hint")) {
        header = makeBox<HintMediaHeaderBox>(allocator, stream, allocator);
    } else if (params.handlerType == BoxType("soun")) {
        header = makeBox<SoundMediaHeaderBox>(allocator, stream, allocator);
    } else if (params.handlerType == BoxType("vide")) {
        header = makeBox<VideoMediaHeaderBox>(allocator, stream, allocator);
    } else {
        header = makeBox<NullMediaHeaderBox>(allocator, stream, allocator);
    }
    m_mediaHeader = header;
    addChild(header);
    addChild(makeBox<DataInformationBox>(allocator, stream, allocator));
    addChild(makeBox<SampleTableBox>(allocator, stream, params, capacity, defaultSampleDuration, allocator));
}

MediaInformationBox::MediaInformationBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator) {
    resetToHeader();
}

void MediaInformationBox::addChild(Box* child) {
    if (child == nullptr) return;
    if (child->type() == BoxType("dinf")) m_dataInformation = static_cast<DataInformationBox*>(child);
    if (child->type() == BoxType("stbl")) m_sampleTable = static_cast<SampleTableBox*>(child);
    if (child->type() == BoxType("nmhd")) m_mediaHeader = child;
    Box::addChild(child);
}

const ChildRule* MediaInformationBox::getChildRules(uint32_t* count) {
    static const ChildRule kRules[] = {{BoxType("dinf"), ChildRule::kExactlyOne, nullptr},
                                       {BoxType("stbl"), ChildRule::kExactlyOne, nullptr}};
    *count = 2;
    return kRules;
}

VideoMediaHeaderBox::VideoMediaHeaderBox(ByteStream* stream, BoxAllocator* allocator)
    : FullBox(BoxType("vmhd"), 0, 1, stream, allocator) {
    m_ownSize = m_size = 20;
}

VideoMediaHeaderBox::VideoMediaHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    m_ownSize = m_size = 20;
}

void VideoMediaHeaderBox::readFields() {
    if (remaining() < 8) throwBoxErrorCode(kErrorBeyondEnd);
    m_graphicsMode = m_stream->readU16();
    for (uint16_t& c : m_colour) c = m_stream->readU16();
}

void VideoMediaHeaderBox::writeFields() {
    for (uint16_t& c : m_colour) c = 0;
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU16(m_graphicsMode);
    for (uint16_t c : m_colour) m_stream->writeU16(c);
}

SoundMediaHeaderBox::SoundMediaHeaderBox(ByteStream* stream, BoxAllocator* allocator)
    : FullBox(BoxType("smhd"), 0, 0, stream, allocator) {
    m_ownSize = m_size = 16;
}

SoundMediaHeaderBox::SoundMediaHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    m_ownSize = m_size = 16;
}

void SoundMediaHeaderBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU16(m_balance);
    m_stream->writeU16(0);
}

HintMediaHeaderBox::HintMediaHeaderBox(ByteStream* stream, BoxAllocator* allocator)
    : FullBox(BoxType("hmhd"), 0, 0, stream, allocator) {
    m_ownSize = m_size = 28;
}

void HintMediaHeaderBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU16(m_maxPduSize);
    m_stream->writeU16(m_averagePduSize);
    m_stream->writeU32(m_maxBitrate);
    m_stream->writeU32(m_averageBitrate);
    m_stream->writeU32(0);
}

NullMediaHeaderBox::NullMediaHeaderBox(ByteStream* stream, BoxAllocator* allocator)
    : FullBox(BoxType("nmhd"), 0, 0, stream, allocator) {}

DataInformationBox::DataInformationBox(ByteStream* stream, BoxAllocator* allocator)
    : Box(BoxType("dinf"), stream, allocator) {
    addChild(makeBox<DataReferenceBox>(allocator, stream, uint8_t{0}, 1u, allocator));
}

DataInformationBox::DataInformationBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : Box(header, stream, allocator) {
    resetToHeader();
}

void DataInformationBox::addChild(Box* child) {
    if (child != nullptr && child->type() == BoxType("dref")) m_reference = static_cast<DataReferenceBox*>(child);
    Box::addChild(child);
}

const ChildRule* DataInformationBox::getChildRules(uint32_t* count) {
    static const uint32_t kTypes[] = {BoxType("url "), BoxType("dref"), 0};
    static const ChildRule kRules[] = {{0, ChildRule::kOneOfList, kTypes}};
    *count = 1;
    return kRules;
}

DataReferenceBox::DataReferenceBox(ByteStream* stream, uint8_t version, uint32_t entryFlags, BoxAllocator* allocator)
    : FullBox(BoxType("dref"), version, 0, stream, allocator) {
    m_ownSize = m_size = 16;
    addChild(makeBox<DataEntryUrlBox>(allocator, stream, uint8_t{0}, entryFlags, allocator));
}

DataReferenceBox::DataReferenceBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {
    if (m_version > 1) throwBoxErrorCode(kErrorUnsupportedVersion);
    resetToHeader(8);
}

void DataReferenceBox::addChild(Box* child) {
    if (child != nullptr && child->type() == BoxType("url ")) m_url = child;
    Box::addChild(child);
}

void DataReferenceBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    m_stream->writeU32(m_entryCount);
}

void DataReferenceBox::rewrite() { writeFields(); }

}  // namespace vlnr::z4v
