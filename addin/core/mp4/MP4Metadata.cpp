#include <cstring>

#include "core/mp4/MP4Demuxer.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint32_t kMaxText = 65535;
constexpr uint32_t kMaxPicture = 4194304;
constexpr int64_t kMaxSphericalText = 67108863;
constexpr uint32_t kMaxDownloadEntries = 2097151;
constexpr uint8_t kSphericalVideoUUID[16] = {0xFF, 0xCC, 0x82, 0x63, 0xF8, 0x55, 0x4A, 0x93,
                                             0x88, 0x14, 0x58, 0x7A, 0x02, 0x52, 0x1F, 0xDD};

enum DataType : uint32_t { kDataImplicit = 0, kDataText = 1, kDataJPEG = 13, kDataPNG = 14, kDataInteger = 21 };

}  // namespace

MP4Demuxer::Outcome MP4Demuxer::HandleItemList(const Box& box, Fields& in) {
    int64_t left = box.PayloadSize();
    while (left >= 8 && m_tagCount < kMaxTags && !in.shortRead()) {
        const int64_t itemStart = in.Position();
        const uint32_t itemSize = in.U32();
        const uint32_t itemType = in.U32();
        if (itemSize == 0 || itemSize > left) break;
        left -= itemSize;
        const int64_t itemEnd = itemStart + itemSize;
        if (itemSize >= 16) {
            int64_t itemLeft = itemSize - 8;
            while (itemLeft >= 8 && !in.shortRead() && m_tagCount < kMaxTags) {
                const int64_t childStart = in.Position();
                const uint32_t childSize = in.U32();
                const uint32_t childType = in.U32();
                if (childSize > itemLeft || childSize < 8) break;
                itemLeft -= childSize;
                const int64_t childEnd = childStart + childSize;
                if (childType == FourCC("data") && childSize > 16) {
                    MP4Tag& tag = m_tags[m_tagCount];
                    tag = MP4Tag();
                    tag.dataType = in.U32();
                    in.Skip(4);
                    tag.itemType = itemType;
                    if (itemType == FourCC("egid") || itemType == FourCC("purl")) tag.dataType = kDataText;
                    const int64_t payload = childSize - 16;
                    bool complete = false;
                    if (tag.dataType <= kDataInteger) {
                        if (tag.dataType == kDataImplicit &&
                            (itemType == FourCC("disk") || itemType == FourCC("trkn")) && payload > 5) {
                            in.Skip(2);
                            tag.numbers[0] = in.U16();
                            tag.numbers[1] = in.U16();
                            tag.numberCount = 2;
                            complete = true;
                        } else if (tag.dataType == kDataImplicit || tag.dataType == kDataInteger) {
                            for (int64_t at = 0; at < payload && tag.numberCount < MP4Tag::kMaxNumbers; at += 4) {
                                const int64_t n = std::min<int64_t>(4, payload - at);
                                uint32_t v = 0;
                                for (int64_t i = 0; i < n; ++i) v = (v << 8) | in.U8();
                                tag.numbers[tag.numberCount++] = static_cast<int32_t>(v);
                            }
                            complete = true;
                        } else if (tag.dataType == kDataText) {
                            tag.text.resize(static_cast<size_t>(std::min<int64_t>(payload, kMaxText)));
                            in.Bytes(tag.text.data(), static_cast<int64_t>(tag.text.size()));
                            tag.hasText = true;
                            complete = true;
                        } else if (tag.dataType == kDataJPEG || tag.dataType == kDataPNG) {
                            tag.bytes.resize(static_cast<size_t>(std::min<int64_t>(payload, kMaxPicture)));
                            in.Bytes(tag.bytes.data(), static_cast<int64_t>(tag.bytes.size()));
                            complete = true;
                        }
                    }
                    if (complete && !in.shortRead()) ++m_tagCount;
                }
                in.SeekTo(childEnd);
            }
        }
        in.SeekTo(itemEnd);
    }
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::HandleAssetString(const Box& box, Fields& in) {
    if (m_tagCount == kMaxTags || in.U8() != 0) return kGoOn;
    in.Skip(3);
    const uint16_t language = in.U16();
    const int64_t payload = box.PayloadSize() - 4;
    if (payload <= 2) return kInvalid;
    MP4Tag& tag = m_tags[m_tagCount];
    tag = MP4Tag();
    tag.itemType = box.type;
    tag.dataType = kDataText;
    tag.language = language;
    tag.text.resize(static_cast<size_t>(std::min<int64_t>(payload - 2, kMaxText)));
    if (!in.Bytes(tag.text.data(), static_cast<int64_t>(tag.text.size()))) return kEndCall;
    // Texts end at their zero byte.
    tag.text.resize(std::strlen(tag.text.c_str()));
    tag.hasText = true;
    ++m_tagCount;
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::HandleChapters(const Box&, Fields& in) {
    if (CurrentTrack() == nullptr) return kInvalid;
    if (m_hasChapters || in.U8() != 0) return kGoOn;
    in.Skip(3);
    const uint8_t count = in.U8();
    m_hasChapters = true;
    for (uint8_t i = 0; i < count && !in.shortRead(); ++i) {
        MP4Chapter chapter;
        const uint64_t start = in.U64();
        if ((start & (uint64_t{1} << 63)) != 0) return kInvalid;
        chapter.start = static_cast<int64_t>(start);
        const uint8_t length = in.U8();
        chapter.title.resize(length);
        if (!in.Bytes(chapter.title.data(), length)) break;
        m_chapters.push_back(std::move(chapter));
    }
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::HandleDownloadInfo(const Box& box, Fields& in) {
    if (m_hasDownload) return kInvalid;
    if (in.U8() != 0) return kGoOn;
    in.Skip(3);
    const int64_t rest = box.PayloadSize() - 4;
    if (rest < 0 || rest % 8 != 0) return kGoOn;
    const int64_t count = rest / 8;
    if (count == 0 || count > kMaxDownloadEntries) return kInvalid;
    m_hasDownload = true;
    m_download.resize(static_cast<size_t>(count));
    for (MP4DownloadEntry& e : m_download) {
        e.rate = in.U32();
        e.initialDelay = in.U32();
    }
    return kGoOn;
}

MP4Demuxer::Outcome MP4Demuxer::HandleUUID(const Box& box, Fields& in) {
    int64_t present = 0;
    if (!in.source()->GetLength(present)) return kFalse;
    if (present < box.end) return m_fileLength >= 0 && m_fileLength < box.end ? kInvalid : kFalse;
    uint8_t type[16];
    if (!in.Bytes(type, 16)) return kGoOn;
    const int64_t rest = box.PayloadSize() - 16;
    if (std::memcmp(type, kSphericalVideoUUID, 16) != 0 || rest > kMaxSphericalText) return kGoOn;
    MP4Track* track = CurrentTrack();
    if (track == nullptr) return kInvalid;
    bool error = false;
    int64_t consumed = 0;
    char* text = ReadZeroTerminatedString(in.source(), rest, &error, &consumed);
    if (text == nullptr) return kEndCall;
    track->sphericalVideo = text;
    zvm::systemFree(text);
    track->hasSphericalVideo = true;
    return kGoOn;
}
