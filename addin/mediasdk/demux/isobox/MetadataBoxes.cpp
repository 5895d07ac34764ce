// User-data strings, chapter lists and iTunes-style item lists.
#include <algorithm>
#include <cstring>

#include "mediasdk/demux/isobox/FourCC.h"
#include "mediasdk/demux/isobox/MP4BoxParser.h"

namespace mediasdk::isobox {

namespace {
constexpr int64_t kMaxText = 65535;
constexpr int64_t kMaxImage = 4194304;
constexpr uint32_t kMaxValues = 64;
}  // namespace

MP4BoxParser::Outcome MP4BoxParser::readUserString(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    if (box.size < 14) return kStop;
    if (metadataCount >= kMaxMetadata) return kNext;
    const uint64_t version = u8(w, c);
    if (version != 0) return kNext;
    u24(w, c);
    MetadataItem& item = metadata[metadataCount];
    item = MetadataItem();
    item.atomType = box.type;
    item.dataType = kMetadataText;
    item.language = uint32_t(u16(w, c));
    const int64_t length = std::min<int64_t>(box.payloadSize - 6, kMaxText);
    item.text.assign(size_t(length) + 1, '\0');
    int32_t got = 0;
    if (!read(w, reinterpret_cast<uint8_t*>(item.text.data()), int32_t(length), &got) || got != int32_t(length)) {
        item.text.clear();
        c.error = true;
        return kFail;
    }
    ++metadataCount;
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readChapters(BoxWindowStream& w, Call& c, const BoxHeader&) {
    if (currentTrack() == nullptr) return kStop;
    if (chapterListSeen) return kNext;
    chapterListSeen = 1;
    const uint64_t version = u8(w, c);
    if (version != 0) return kNext;
    u24(w, c);
    const uint32_t count = uint32_t(u8(w, c));
    std::vector<Chapter> list;
    list.reserve(count);
    for (uint32_t i = 0; i < count && !c.error; ++i) {
        if (c.aborted()) return kFail;
        Chapter chapter;
        chapter.startTime = int64_t(u64(w, c));
        if (chapter.startTime < 0) return kStop;
        const int32_t length = int32_t(u8(w, c));
        const bool earlierError = c.error;
        int32_t got = 0;
        if (!read(w, reinterpret_cast<uint8_t*>(chapter.title), length, &got) || got != length) {
            c.error = true;
            return earlierError ? kFail : kStop;
        }
        list.push_back(chapter);
    }
    chapters = std::move(list);
    chapterCount = uint8_t(chapters.size());
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readItemList(BoxWindowStream& w, Call& c, const BoxHeader& box) {
    int64_t itemStart = logicalPosition(w);
    while (itemStart >= 0 && itemStart + 8 <= box.end && !c.error) {
        if (c.aborted()) return kFail;
        const int64_t itemSize = int64_t(u32(w, c));
        const uint32_t atom = uint32_t(u32(w, c));
        if (c.error || itemSize < 1 || itemSize > box.end - itemStart) break;
        const int64_t itemEnd = itemStart + itemSize;
        int64_t childStart = itemStart + 8;
        while (childStart + 8 <= itemEnd && !c.error) {
            int64_t childSize = int64_t(int32_t(uint32_t(u32(w, c))));
            const uint32_t childType = uint32_t(u32(w, c));
            if (c.error) break;
            if (childSize == 0) childSize = 8;
            if (childSize < 0 || childSize > itemEnd - childStart) break;
            const int64_t childEnd = childStart + childSize;
            if (childType == fourcc("data") && metadataCount < kMaxMetadata) {
                const Outcome o = readItemData(w, c, atom, childEnd);
                if (o != kNext) return o;
            }
            if (!seek(w, childEnd)) return kFail;
            childStart = childEnd;
        }
        if (!seek(w, itemEnd)) return kFail;
        itemStart = itemEnd;
    }
    return kNext;
}

MP4BoxParser::Outcome MP4BoxParser::readItemData(BoxWindowStream& w, Call& c, uint32_t atom, int64_t childEnd) {
    const uint32_t indicator = uint32_t(u32(w, c));
    u32(w, c);
    const int64_t at = logicalPosition(w);
    if (c.error || at < 0) return kNext;
    const int64_t dataBytes = childEnd - at;
    MetadataItem& item = metadata[metadataCount];
    item = MetadataItem();
    item.atomType = atom;
    item.dataType = (atom == fourcc("egid") || atom == fourcc("purl")) ? uint32_t(kMetadataText) : indicator;
    const bool numbered = atom == fourcc("disk") || atom == fourcc("trkn");

    if (item.dataType == kMetadataImplicit && numbered && dataBytes > 5) {
        skipBytes(w, 2);
        item.values[0] = int32_t(u16(w, c));
        item.values[1] = int32_t(u16(w, c));
        item.valueCount = 2;
    } else if (item.dataType == kMetadataInteger || item.dataType == kMetadataImplicit) {
        int64_t left = dataBytes;
        while (left > 0 && item.valueCount < kMaxValues && !c.error) {
            const int32_t n = int32_t(std::min<int64_t>(left, 4));
            item.values[item.valueCount++] = int32_t(uint32_t(readUInt(w, n, &c.error)));
            left -= n;
        }
    } else if (dataBytes <= 0) {
        return kNext;
    } else if (item.dataType == kMetadataText) {
        const int32_t length = int32_t(std::min(dataBytes, kMaxText));
        item.text.assign(size_t(length) + 1, '\0');
        int32_t got = 0;
        if (!read(w, reinterpret_cast<uint8_t*>(item.text.data()), length, &got) || got != length) {
            item.text.clear();
            c.error = true;
            return kFail;
        }
    } else if (item.dataType == kMetadataJPEG || item.dataType == kMetadataPNG) {
        const int32_t length = int32_t(std::min(dataBytes, kMaxImage));
        item.image.resize(size_t(length));
        int32_t got = 0;
        if (!read(w, item.image.data(), length, &got) || got != length) {
            item.image.clear();
            c.error = true;
            return kFail;
        }
        item.imageSize = length;
    } else {
        return kNext;
    }
    ++metadataCount;
    return kNext;
}

}  // namespace mediasdk::isobox
