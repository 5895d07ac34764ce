#include "core/mp4/XMPScanner.h"

#include <cstring>

#include "core/CoreFileSystem.h"
#include "core/mp4/MP4DataMessageWriter.h"
#include "core/mp4/MP4Fields.h"
#include "core/mp4/MP4Model.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint8_t kXMPType[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                  0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
constexpr int64_t kExtendedTypeSize = 16;
constexpr uint32_t kPacketPadding = 4;

}  // namespace

XMPScanner::~XMPScanner() { FreePacket(); }

void XMPScanner::FreePacket() {
    if (m_packet != nullptr) zvm::systemFree(m_packet);
    m_packet = nullptr;
    m_packetSize = 0;
}

bool XMPScanner::Scan(MediaDataSource* source, const volatile uint8_t* abort, int64_t fileLength, int64_t end) {
    if (m_done) return false;
    if (end == -1) {
        m_done = m_found = m_movieSeen = false;
        FreePacket();
        int64_t at = 0;
        if (!source->Seek(0, kSeekFromStart, at) || !source->GetLength(end)) return false;
    }
    for (;;) {
        if (*abort != 0) return false;
        if (m_found) return true;
        int64_t start = 0;
        if (!source->Tell(start) || (fileLength >= 0 && start >= fileLength - 1)) {
            m_done = true;
            return m_found;
        }
        MP4Fields in(source);
        uint64_t size = in.U32();
        const uint32_t type = in.U32();
        if (in.shortRead()) return false;
        int64_t header = 8;
        if (size == 0) {
            int64_t at = 0;
            return source->Seek(end, kSeekFromStart, at) && m_found;
        }
        if (size == 1) {
            size = in.U64();
            if (in.shortRead()) return false;
            header = 16;
        }
        // A size that cannot hold its own header would walk backwards or stand still.
        if ((size >> 63) != 0 || size < static_cast<uint64_t>(header) ||
            size > static_cast<uint64_t>(INT64_MAX - start)) {
            m_done = true;
            return false;
        }
        const int64_t boxEnd = start + static_cast<int64_t>(size);
        if (type == FourCC("moov")) {
            m_movieSeen = true;
        } else if (type == FourCC("uuid")) {
            int64_t present = 0;
            if (!source->GetLength(present)) return false;
            if (present < boxEnd) {
                if (fileLength >= 0 && fileLength < boxEnd) m_done = true;
                return false;
            }
            uint8_t extended[kExtendedTypeSize];
            if (!in.Bytes(extended, kExtendedTypeSize)) return false;
            const int64_t rest = boxEnd - start - header - kExtendedTypeSize;
            if (std::memcmp(extended, kXMPType, sizeof kXMPType) == 0 && rest >= 0 && rest <= kMaxPacket) {
                uint32_t clamped = 0;
                if (ClampFileSize(rest + kPacketPadding, &clamped)) {
                    m_done = true;
                    return false;
                }
                m_packet = static_cast<uint8_t*>(zvm::systemAlloc(static_cast<size_t>(rest) + kPacketPadding));
                if (!in.Bytes(m_packet, rest)) {
                    FreePacket();
                    return false;
                }
                std::memset(m_packet + rest, 0, kPacketPadding);
                m_packetSize = static_cast<uint32_t>(rest);
                m_found = true;
                continue;
            }
        } else if (m_movieSeen) {
            m_done = true;
            return false;
        }
        source->SeekTo(boxEnd, kSeekFromStart);
    }
}

uint8_t* XMPScanner::BuildOnXMPData(bool amf3, uint32_t* length) const {
    MP4DataMessageWriter writer(nullptr);
    writer.SetAMF3(amf3);
    writer.Init();
    if (amf3) writer.AppendByte(0);
    writer.WriteString("onXMPData", true);
    writer.AppendByte(0x08);
    writer.WriteU32(0);
    writer.WriteString("data", false);
    writer.WriteStringBytes(m_packet, m_packetSize, true);
    return writer.Release(length);
}
