#include "core/filestream/ZLVReader.h"

#include <algorithm>

#include "vm/memory/SystemAlloc.h"

ZLVReader::~ZLVReader() {
    if (m_body != nullptr) zvm::systemFree(m_body);
}

bool ZLVReader::Available(int64_t* remaining) {
    int64_t length = 0;
    m_source->Refresh();
    if (!m_source->GetLength(length)) return false;
    *remaining = length - m_next;
    return true;
}

ZLVReader::Result ZLVReader::ReadHeader() {
    uint8_t bytes[kZLVFileHeaderSize];
    int64_t got = 0;
    int64_t at = 0;
    if (!m_source->Seek(0, kSeekFromStart, at) || !m_source->Read(bytes, sizeof bytes, got)) return kInvalid;
    if (got < 3) return kNeedMore;
    uint32_t dataOffset = 0;
    if (bytes[0] != 'Z' || bytes[1] != 'L' || bytes[2] != 'V') return kInvalid;
    if (got < static_cast<int64_t>(sizeof bytes)) return kNeedMore;
    ParseZLVFileHeader(bytes, sizeof bytes, &dataOffset);
    m_next = dataOffset;
    m_pendingSkip = kZLVTagSizeFieldSize;
    return kTag;
}

ZLVReader::Result ZLVReader::ReadTag(ZLVTagHeader* header, const uint8_t** body) {
    if (m_next < 0) return kInvalid;
    int64_t remaining = 0;
    if (!Available(&remaining)) return kInvalid;
    if (m_pendingSkip > 0) {
        const int64_t skip = std::min(m_pendingSkip, std::max<int64_t>(remaining, 0));
        m_next += skip;
        m_pendingSkip -= skip;
        remaining -= skip;
        if (m_pendingSkip > 0) return kNeedMore;
    }
    if (remaining < static_cast<int64_t>(kZLVTagHeaderSize)) return kNeedMore;
    uint8_t bytes[kZLVTagHeaderSize];
    int64_t got = 0;
    int64_t at = 0;
    if (!m_source->Seek(m_next, kSeekFromStart, at) || at != m_next || !m_source->Read(bytes, sizeof bytes, got) ||
        got != static_cast<int64_t>(sizeof bytes)) {
        return kInvalid;
    }
    const ZLVTagHeader tag = ParseZLVTagHeader(bytes);
    if (remaining - static_cast<int64_t>(kZLVTagHeaderSize) < tag.dataSize) return kNeedMore;
    if (tag.dataSize > m_capacity) {
        if (m_body != nullptr) zvm::systemFree(m_body);
        m_body = static_cast<uint8_t*>(zvm::systemAlloc(tag.dataSize));
        m_capacity = tag.dataSize;
    }
    if (!m_source->Read(m_body, tag.dataSize, got) || got != tag.dataSize) return kInvalid;
    m_next += static_cast<int64_t>(kZLVTagHeaderSize) + tag.dataSize;
    m_pendingSkip = kZLVTagSizeFieldSize;
    *header = tag;
    *body = m_body;
    return kTag;
}
