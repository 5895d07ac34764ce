#include "core/filestream/ZLVWriter.h"

namespace {

constexpr int64_t kTypeFlagsOffset = 4;

}  // namespace

bool ZLVWriter::WriteHeader() {
    uint8_t bytes[kZLVFileHeaderSize + kZLVTagSizeFieldSize];
    WriteZLVFileHeader(0, bytes);
    return m_source->Write(bytes, sizeof bytes);
}

bool ZLVWriter::WriteTag(uint8_t type, uint32_t timestamp, const void* body, uint32_t size) {
    if (size > kZLVMaxDataSize) return false;
    ZLVTagHeader header;
    header.type = type;
    header.dataSize = size;
    header.timestamp = timestamp;
    uint8_t bytes[kZLVTagHeaderSize];
    WriteZLVTagHeader(header, bytes);
    const uint32_t tagSize = static_cast<uint32_t>(kZLVTagHeaderSize) + size;
    const uint8_t sizeField[kZLVTagSizeFieldSize] = {static_cast<uint8_t>(tagSize >> 24),
                                                     static_cast<uint8_t>(tagSize >> 16),
                                                     static_cast<uint8_t>(tagSize >> 8), static_cast<uint8_t>(tagSize)};
    if (!m_source->Write(bytes, sizeof bytes) || !m_source->Write(body, size) ||
        !m_source->Write(sizeField, sizeof sizeField)) {
        return false;
    }
    switch (header.MessageType()) {
    case kZLVVideo: m_flags |= kZLVHasVideo; break;
    case kZLVAudio: m_flags |= kZLVHasAudio; break;
    case kZLVScript:
    case kZLVScriptAMF3: m_flags |= kZLVHasScript; break;
    default: break;
    }
    return true;
}

bool ZLVWriter::Finish() {
    int64_t end = 0;
    int64_t at = 0;
    if (!m_source->Tell(end) || !m_source->Seek(kTypeFlagsOffset, kSeekFromStart, at)) return false;
    const bool written = m_source->Write(&m_flags, 1);
    // A source whose writes end the data there (memory) cannot take the rewrite: it fails here
    // rather than hand back a cut file as written.
    return m_source->Seek(end, kSeekFromStart, at) && written && at == end;
}
