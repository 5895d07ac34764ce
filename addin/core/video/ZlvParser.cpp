#include "core/video/ZlvParser.h"

#include <algorithm>
#include <cstring>

#include "core/video/MediaSample.h"
#include "core/video/TCMessage.h"

namespace {
uint32_t Read24(const uint8_t* bytes) { return (uint32_t(bytes[0]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2]; }
uint32_t Read32(const uint8_t* bytes) { return (uint32_t(bytes[0]) << 24) | Read24(bytes + 1); }
constexpr uint8_t kTagTypeMask = 0x1F;
constexpr uint32_t kFlagsOffset = 4;
constexpr uint32_t kHeaderSizeOffset = 5;
// The header size field counts the 9 header bytes; what follows it up to the first tag is the
// rest of the header and the first previous-tag size.
constexpr int64_t kHeaderSkipBase = 5;
}  // namespace

void AppendBuffer::Append(const uint8_t* bytes, uint32_t length) {
    if (length == 0) return;
    Compact();
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
}

void AppendBuffer::Consume(uint32_t count) {
    count = std::min(count, Available());
    m_read += count;
    consumed += count;
}

void AppendBuffer::Compact() {
    if (m_read == 0) return;
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(m_read));
    m_read = 0;
}

void AppendBuffer::Clear() {
    m_bytes.clear();
    m_read = 0;
}

ZlvParser::~ZlvParser() { DeleteMessage(m_partial); }

void ZlvParser::Reset() {
    DeleteMessage(m_partial);
    m_partial = nullptr;
    m_skip = 0;
    m_payloadRead = 0;
    hasVideo = false;
    sawVideo = false;
}

void ZlvParser::ParseHeader(bool& haveEnough, bool& isHeader) {
    haveEnough = false;
    isHeader = false;
    if (m_buffer->Available() < kHeaderSize) return;
    haveEnough = true;
    const uint8_t* header = m_buffer->Data();
    if (std::memcmp(header, "ZLV", 3) != 0) return;
    isHeader = true;
    hasVideo = (header[kFlagsOffset] & 0x01) != 0;
    const int64_t headerSize = Read32(header + kHeaderSizeOffset);
    m_buffer->Consume(kHeaderSize);
    // A header size below 9 still has its previous-tag size behind it.
    m_skip = uint64_t(std::max<int64_t>(headerSize - kHeaderSkipBase, kPreviousTagSize));
}

TCMessage* ZlvParser::ReadTag() {
    if (m_skip) {
        const uint32_t now = uint32_t(std::min<uint64_t>(m_skip, m_buffer->Available()));
        m_buffer->Consume(now);
        m_skip -= now;
        if (m_skip) return nullptr;
    }
    if (!m_partial) {
        m_tagStart = m_buffer->consumed;
        if (m_buffer->Available() < kTagHeaderSize) return nullptr;
        const uint8_t* tag = m_buffer->Data();
        const uint32_t length = Read24(tag + 1);
        const uint32_t time = Read24(tag + 4) | (uint32_t(tag[7]) << 24);
        m_partial = TCMessage::Create(tag[0] & kTagTypeMask, time, Read24(tag + 8), nullptr, 0);
        m_partial->Resize(length);
        m_payloadRead = 0;
        m_buffer->Consume(kTagHeaderSize);
    }
    const uint32_t length = m_partial->Length();
    const uint32_t take = std::min(length - m_payloadRead, m_buffer->Available());
    if (take) std::memcpy(m_partial->Payload() + m_payloadRead, m_buffer->Data(), take);
    m_buffer->Consume(take);
    m_payloadRead += take;
    if (m_payloadRead < length) return nullptr;
    TCMessage* message = m_partial;
    m_partial = nullptr;
    const bool video = message->Kind() == TCMessage::kKindVideo;
    // Every tag is a seek point until the first video tag; from then on only video keyframes.
    const bool seekPoint = video ? VideoFrameType(message) == kVideoFrameKey : !sawVideo;
    if (video) sawVideo = true;
    if (m_sink && seekPoint) m_sink->OnSeekPoint(message->Timestamp(), m_tagStart);
    m_skip = kPreviousTagSize;
    return message;
}
