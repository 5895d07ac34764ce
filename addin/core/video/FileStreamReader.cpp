// The playback half of the file stream's worker: recognition of a ZLV or MP4 file, the next tag or
// sample as a message, the time index of what was read, seeks with the configurations sent again,
// and the end of sequence an abruptly ended AVC stream lacks.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/filestream/MediaDataSource.h"
#include "core/filestream/ZLVFormat.h"
#include "core/mp4/MP4DataMessageWriter.h"
#include "core/mp4/MP4Demuxer.h"
#include "core/mp4/XMPScanner.h"
#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr size_t kRecognitionBytes = 8;
constexpr size_t kZlvSignatureAndVersion = 4;
// From this version on a ZLV seek steps back over entries of the same time and reports its notify.
constexpr int32_t kFirstExactSeekVersion = 8;
// Movies after this version get a synthetic end of sequence.
constexpr int32_t kLastNoEosVersion = 10;
constexpr uint8_t kAvcKey = 0x17;
constexpr uint8_t kAvcInter = 0x27;
constexpr uint8_t kAacByte = 0xAF;
constexpr uint8_t kMp3Byte = 0x2F;
constexpr size_t kAvcHeader = 5;
constexpr size_t kAacHeader = 2;
constexpr size_t kVp6Header = 2;
constexpr int kSyncShift = 2;
constexpr uint8_t kSyncBits = 0x0C;
constexpr size_t kInitialIndexEntries = 8192;

uint32_t Be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

bool ReadExact(MediaDataSource* source, void* into, int64_t count) {
    int64_t got = 0;
    return source->Read(into, count, got) && got == count;
}

bool IsSync(const Mp4MessageRecord& record) { return ((record.flags & kSyncBits) >> kSyncShift) == kMP4SyncVisual; }

bool IsTextOrImage(uint8_t kind) { return kind == kMP4Text || kind == kMP4Image; }

}  // namespace

bool FileStream::WholeFile(int64_t length) const {
    const int64_t expected = expectedLength;
    return expected >= 0 && length >= expected;
}

void FileStream::FreeReaderTables() {
    sampleTable.clear();
    sampleTable.shrink_to_fit();
    tagIndex.clear();
    tagIndex.shrink_to_fit();
    cursor = 0;
    pendingSideMessages.clear();
    FreeConfigList();
    configListScanned = 0;
    resendConfigs = false;
    isMp4 = isZlv = false;
    videoCodec = 0;
    lastAvcWasEos = false;
    indexEnd = 0;
}

void FileStream::FreeConfigList() {
    while (configList != nullptr) delete std::exchange(configList, configList->next);
}

// ---- Recognition.

void FileStream::DetectFormat() {
    source->BeginAccess(false);
    int64_t length = 0;
    uint8_t start[kRecognitionBytes] = {};
    if (!source->GetLength(length) || length < int64_t(kRecognitionBytes)) {
        // A whole file this short is neither container: it is there, but not playable.
        if (length >= 0 && length == expectedLength && length < int64_t(kRecognitionBytes)) {
            status |= kStructureInvalid;
            headerFailed = true;
        }
        source->EndAccess(false);
        return;
    }
    source->SeekTo(0, kSeekFromStart);
    if (!ReadExact(source, start, kRecognitionBytes)) {
        source->EndAccess(false);
        return;
    }
    isZlv = std::memcmp(start, "ZLV", 3) == 0;
    isMp4 = std::memcmp(start + 4, "wide", 4) == 0 || std::memcmp(start + 4, "moov", 4) == 0 ||
            std::memcmp(start + 4, "ftyp", 4) == 0;
    if (isZlv) {
        uint8_t header[kZLVFileHeaderSize] = {};
        uint8_t firstSize[kZLVTagSizeFieldSize] = {};
        source->SeekTo(0, kSeekFromStart);
        needMoreData = !ReadExact(source, header, kZLVFileHeaderSize);
        const uint32_t dataOffset = needMoreData ? 0 : Be32(header + kZlvSignatureAndVersion + 1);
        int64_t at = 0;
        needMoreData = needMoreData || dataOffset > uint32_t(std::numeric_limits<int32_t>::max()) ||
                       !source->Seek(dataOffset, kSeekFromStart, at) || at != int64_t(dataOffset) ||
                       !ReadExact(source, firstSize, kZLVTagSizeFieldSize);
        if (needMoreData) {
            // A whole file whose header cannot be read is no ZLV file.
            if (WholeFile(length)) {
                status |= kStructureInvalid;
                headerFailed = true;
            }
            source->EndAccess(false);
            return;
        }
        containerState = 1;
        indexEnd = int64_t(dataOffset) + int64_t(kZLVTagSizeFieldSize);
        tagIndex.reserve(kInitialIndexEntries);
        source->EndAccess(true);
        status |= kPlayStart;
        return;
    }
    if (!isMp4) {
        // The file exists: what it holds is no stream the player knows.
        source->EndAccess(false);
        status |= kStructureInvalid;
        headerFailed = true;
        return;
    }
    if (!demuxer) demuxer = std::make_unique<MP4Demuxer>();
    if (!xmpScanner) xmpScanner = std::make_unique<XMPScanner>();
    if (!demuxer->Parse(source, &abortFlag, expectedLength, -1)) {
        // A whole file whose movie box cannot be read is refused as well.
        if (demuxer->invalid() || WholeFile(length)) {
            status |= kStructureInvalid;
            headerFailed = true;
        }
        source->EndAccess(false);
        return;
    }
    containerState = 2;
    const int64_t count = demuxer->messageCount();
    if (count <= 0 || count > int64_t(std::numeric_limits<int32_t>::max())) {
        source->EndAccess(false);
        status |= kNoSupportedTrack;
        headerFailed = true;
        return;
    }
    sampleTable.reserve(size_t(count));
    MP4SampleInfo info;
    while (int64_t(sampleTable.size()) < count && demuxer->NextSample(&info)) {
        Mp4MessageRecord record;
        record.time = info.time;
        record.position = info.offset;
        record.size = info.size;
        record.compositionOffset = info.compositionOffset;
        record.kind = uint8_t(info.kind);
        record.track = info.track;
        record.flags = uint8_t((info.flags & 3) << kSyncShift);
        sampleTable.push_back(record);
    }
    source->EndAccess(true);
    if (sampleTable.empty()) {
        status |= kNoSupportedTrack;
        headerFailed = true;
        return;
    }
    status |= kPlayStart;
    status &= ~kSeekRequested;
}

// ---- Reading.

void FileStream::ReadNextUnit() {
    if (containerState == 1) ReadNextZlvUnit();
    if (containerState == 2 && cursor < int64_t(sampleTable.size())) ReadNextMp4Unit();
}

void FileStream::ReadNextZlvUnit() {
    source->BeginAccess(true);
    int64_t position = 0, length = 0;
    const bool told = source->Tell(position);
    source->GetLength(length);
    unit.position = position;
    uint8_t headerBytes[kZLVTagHeaderSize] = {};
    int64_t got = 0;
    if (!source->Read(headerBytes, kZLVTagHeaderSize, got) || got != int64_t(kZLVTagHeaderSize)) {
        needMoreData = true;
        // A whole file ends here (a cut tag at its end is never read).
        if (!told || WholeFile(length)) unit.endReached = true;
        source->EndAccess(false);
        return;
    }
    const ZLVTagHeader tag = ParseZLVTagHeader(headerBytes);
    // A growing file also waits for the tag's size field, so that the next tag is read where it
    // starts; in a whole file a tag whose size field is cut off is still there.
    const int64_t bodyBytes = length - (position + int64_t(kZLVTagHeaderSize));
    const bool whole = WholeFile(length);
    if (bodyBytes < int64_t(tag.dataSize) ||
        (!whole && bodyBytes < int64_t(tag.dataSize) + int64_t(kZLVTagSizeFieldSize))) {
        needMoreData = true;
        if (whole) unit.endReached = true;
        source->EndAccess(false);
        return;
    }
    needMoreData = false;
    TCMessage* message = new TCMessage(tag.dataSize);
    if (message->Length() != tag.dataSize && tag.dataSize != 0) {
        // Beyond what a message holds: skipped, but indexed.
        DeleteMessage(message);
        message = nullptr;
        source->SeekTo(int64_t(tag.dataSize), kSeekFromCurrent);
    } else {
        message->SetType(tag.type);
        message->SetTimestamp(tag.timestamp);
        message->SetStreamId(tag.streamId);
        if (tag.dataSize != 0 && !ReadExact(source, message->Payload(), tag.dataSize)) {
            DeleteMessage(message);
            source->EndAccess(false);
            return;
        }
    }
    uint8_t sizeField[kZLVTagSizeFieldSize];
    ReadExact(source, sizeField, kZLVTagSizeFieldSize);
    int64_t after = 0;
    const bool afterTold = source->Tell(after);
    indexEnd = std::max(indexEnd, after);
    const uint8_t type = tag.MessageType();
    const uint8_t byte0 = message ? message->PayloadByte(0) : 0;
    const uint8_t byte1 = message ? message->PayloadByte(1) : 0;
    const bool twoBytes = tag.dataSize >= 2 && message != nullptr;
    const ZLVTagTraits traits =
        message != nullptr ? ClassifyZLVTag(type, message->Payload(), tag.dataSize) : ZLVTagTraits{};
    if (traits.aacConfig) unit.configKind = kConfigAac;
    if (twoBytes && type == kZLVVideo) videoCodec = byte0 & 0x0F;
    if (traits.avcConfig) unit.configKind = kConfigAvc;
    source->EndAccess(true);
    unit.time = int32_t(tag.timestamp);
    if (type == kZLVVideo) {
        hasVideo = true;
        unit.keyframe = traits.keyframe;
        if (videoCodec == kZLVCodecAVC) {
            lastAvcWasEos = traits.endOfSequence;
            if (lastAvcWasEos) {
                eosPending = false;
            } else {
                eosTime = unit.time + 1;
            }
        }
        if (resendConfigs && unit.keyframe) {
            if (videoCodec == kZLVCodecAVC && byte1 == kZLVPacketData) ResendZlvConfigs(unit.time);
            resendConfigs = false;
        }
    }
    if (!afterTold || (expectedLength >= 0 && after >= expectedLength)) {
        unit.endReached = true;
        if (videoCodec == kZLVCodecAVC && !lastAvcWasEos && !eosPending) eosPending = true;
    }
    if (message != nullptr) PutInRing(message);
    producing = false;
}

bool FileStream::ReadMp4Record(const Mp4MessageRecord& record, uint8_t* into) {
    int64_t at = 0;
    return source->Seek(int64_t(record.position), kSeekFromStart, at) && at == int64_t(record.position) &&
           ReadExact(source, into, int64_t(record.size));
}

void FileStream::ReadNextMp4Unit() {
    source->BeginAccess(true);
    const Mp4MessageRecord record = sampleTable[size_t(cursor)];
    int64_t length = 0;
    source->GetLength(length);
    if (record.size > uint64_t(length) || record.position > uint64_t(length) - record.size) {
        source->EndAccess(false);
        if (WholeFile(length)) {
            // Outside a whole file: passed over.
            unit.time = record.time;
            if (cursor + 1 >= int64_t(sampleTable.size())) unit.endReached = true;
            producing = false;
            return;
        }
        // Not here yet.
        needMoreData = true;
        return;
    }
    needMoreData = false;
    if (cursor == 0) {
        MP4DataMessageWriter writer(demuxer.get());
        writer.SetAMF3(amf3Data);
        writer.Init();
        uint32_t size = 0;
        if (uint8_t* body = writer.BuildOnMetaData(&size)) {
            PutInRing(NewDataMessage(0, body, size));
            zvm::systemFree(body);
        }
    }
    if (xmpScanner && xmpScanner->found() && (cursor == 0 || sendXmp)) {
        sendXmp = false;
        uint32_t size = 0;
        if (uint8_t* body = xmpScanner->BuildOnXMPData(amf3Data, &size)) {
            PutInRing(NewDataMessage(0, body, size));
            zvm::systemFree(body);
        }
    }
    auto sideMessage = [&](const Mp4MessageRecord& side, uint32_t time) {
        if (side.size > TCMessage::kMaxLength) return;
        std::vector<uint8_t> sample(size_t(side.size) + 1);
        if (!ReadMp4Record(side, sample.data())) return;
        MP4DataMessageWriter writer(demuxer.get());
        writer.SetAMF3(amf3Data);
        writer.Init();
        uint32_t size = 0;
        uint8_t* body = side.kind == kMP4Text
                            ? writer.BuildOnTextData(side.track, sample.data(), uint32_t(side.size), &size)
                            : writer.BuildOnImageData(side.track, sample.data(), uint32_t(side.size), &size);
        if (body != nullptr) {
            PutInRing(NewDataMessage(time, body, size));
            zvm::systemFree(body);
        }
    };
    for (int64_t index : pendingSideMessages)
        sideMessage(sampleTable[size_t(index)], uint32_t(std::max(record.time, 0)));
    pendingSideMessages.clear();
    const bool video = record.kind >= kMP4AVCSample && record.kind <= kMP4AVCEndOfSequence;
    if (resendConfigs && video && IsSync(record)) {
        if (record.kind == kMP4AVCSample) ResendMp4Configs(record.time);
        resendConfigs = false;
    }
    unit.time = record.time;
    unit.keyframe = IsSync(record);
    const bool sync = IsSync(record);
    size_t header = 0;
    uint8_t head[kAvcHeader] = {};
    uint8_t type = TCMessage::kTypeVideo;
    switch (record.kind) {
    case kMP4DataAMF0: type = TCMessage::kTypeData; break;
    case kMP4DataAMF3: type = TCMessage::kTypeDataAmf3; break;
    case kMP4VP6:
    case kMP4VP6Alpha: {
        int32_t width = 0, height = 0;
        if (demuxer->videoTrackIndex() < demuxer->trackCount()) {
            const MP4Track& track = demuxer->track(demuxer->videoTrackIndex());
            if (!track.descriptions.empty()) {
                width = track.descriptions.front().displayWidth;
                height = track.descriptions.front().displayHeight;
            }
        }
        head[0] = uint8_t((sync ? kZLVFrameKey : kZLVFrameInter) << 4 |
                          (record.kind == kMP4VP6 ? kZLVCodecVP6 : kZLVCodecVP6Alpha));
        head[1] = uint8_t(~((width << 4) | (height & 0xF)));
        header = kVp6Header;
        break;
    }
    case kMP4AVCSample:
        head[0] = sync ? kAvcKey : kAvcInter;
        head[1] = kZLVPacketData;
        head[2] = uint8_t(uint32_t(record.compositionOffset) >> 16);
        head[3] = uint8_t(uint32_t(record.compositionOffset) >> 8);
        head[4] = uint8_t(record.compositionOffset);
        header = kAvcHeader;
        break;
    case kMP4AVCConfig:
    case kMP4AVCEndOfSequence:
        head[0] = sync ? kAvcKey : kAvcInter;
        head[1] = record.kind == kMP4AVCConfig ? kZLVPacketConfig : kZLVPacketEndOfSequence;
        header = kAvcHeader;
        break;
    case kMP4MP3:
        type = TCMessage::kTypeAudio;
        head[0] = kMp3Byte;
        header = 1;
        break;
    case kMP4AACConfig:
    case kMP4AACFrame:
        type = TCMessage::kTypeAudio;
        head[0] = kAacByte;
        head[1] = record.kind == kMP4AACConfig ? kZLVPacketConfig : kZLVPacketData;
        header = kAacHeader;
        break;
    case kMP4Text:
    case kMP4Image: sideMessage(record, uint32_t(std::max(record.time, 0))); break;
    default: break;
    }
    const bool message = record.kind != kMP4Text && record.kind != kMP4Image && record.kind != kMP4Unusable &&
                         record.kind <= kMP4AACFrame;
    if (message && record.size <= TCMessage::kMaxLength - header) {
        TCMessage* made = new TCMessage(uint32_t(header + record.size));
        made->SetType(type);
        made->SetTimestamp(uint32_t(std::max(record.time, 0)));
        made->SetStreamId(0);
        std::memcpy(made->Payload(), head, header);
        if (ReadMp4Record(record, made->Payload() + header)) {
            PutInRing(made);
        } else {
            DeleteMessage(made);
        }
    }
    if (video) hasVideo = true;
    if (cursor + 1 >= int64_t(sampleTable.size())) unit.endReached = true;
    source->EndAccess(true);
    producing = false;
}

void FileStream::AppendIndexEntry() {
    ZlvTagIndexEntry entry;
    entry.time = unit.time;
    entry.position = unit.position;
    entry.keyframe = unit.keyframe ? 1 : 0;
    entry.configKind = unit.configKind;
    tagIndex.push_back(entry);
}

// ---- Seeking.

void FileStream::SeekToTime() {
    const int32_t target = seekTime;
    eosPending = false;
    ClearQueue();
    if (containerState == 1) SeekZlv(target);
    if (containerState == 2) SeekMp4(target);
}

void FileStream::SeekZlv(int32_t target) {
    const bool exact = dwzVersion >= kFirstExactSeekVersion;
    if (!tagIndex.empty() && tagIndex.back().time >= target) {
        // The last entry not after the target (the first when all are).
        size_t low = 0, high = tagIndex.size();
        while (high - low > 1) {
            const size_t middle = low + (high - low) / 2;
            if (tagIndex[middle].time <= target) {
                low = middle;
            } else {
                high = middle;
            }
        }
        size_t found = low;
        if (exact)
            while (found > 0 && tagIndex[found - 1].time == tagIndex[found].time) --found;
        if (hasVideo && tagIndex[found].keyframe == 0) {
            // The key frame at or before the target: one after it would leave the last group of
            // pictures out of reach. Only a target before the first key frame goes forward to it.
            size_t key = found;
            while (key > 0 && tagIndex[key].keyframe == 0) --key;
            while (tagIndex[key].keyframe == 0 && key + 1 < tagIndex.size()) ++key;
            if (tagIndex[key].keyframe == 0) {
                ScanZlvForward();
                return;
            }
            found = key;
            if (exact)
                while (found > 0 && tagIndex[found - 1].time == tagIndex[found].time) --found;
        }
        cursor = int64_t(found);
        source->BeginAccess(true);
        source->SeekTo(tagIndex[found].position, kSeekFromStart);
        source->EndAccess(true);
        status &= ~kSeekRequested;
        if (exact) unit.seekNotify = true;
        resendConfigs = true;
        return;
    }
    ScanZlvForward();
}

// One tag past the indexed part of the file per pass, indexed by the pass; the seek stays pending.
void FileStream::ScanZlvForward() {
    const bool exact = dwzVersion >= kFirstExactSeekVersion;
    producing = false;
    source->BeginAccess(false);
    source->SeekTo(indexEnd, kSeekFromStart);
    unit.position = indexEnd;
    uint8_t headerBytes[kZLVTagHeaderSize] = {};
    int64_t length = 0;
    source->GetLength(length);
    auto giveUp = [&] {
        unit.invalidTime = true;
        invalidTimeDetail = 0;
        for (size_t i = tagIndex.size(); i > 0; --i) {
            if (!hasVideo || tagIndex[i - 1].keyframe != 0) {
                invalidTimeDetail = tagIndex[i - 1].time;
                break;
            }
        }
    };
    if (!ReadExact(source, headerBytes, kZLVTagHeaderSize)) {
        source->SeekTo(indexEnd, kSeekFromStart);
        source->EndAccess(false);
        if (expectedLength >= 0 && length >= expectedLength) unit.endReached = true;
        if (exact) {
            giveUp();
        } else {
            // Earlier movies wait for more data; nothing more comes for a whole file.
            producing = true;
        }
        return;
    }
    const ZLVTagHeader tag = ParseZLVTagHeader(headerBytes);
    const uint8_t type = tag.MessageType();
    uint8_t first[2] = {};
    const int64_t peek = std::min<int64_t>(tag.dataSize, 2);
    if (peek > 0 && !ReadExact(source, first, peek)) {
        source->EndAccess(false);
        if (exact) giveUp();
        producing = !exact;
        return;
    }
    unit.time = int32_t(tag.timestamp);
    if (type == kZLVAudio && peek == 2 && (first[0] >> 4) == kZLVSoundFormatAAC && first[1] == kZLVPacketConfig)
        unit.configKind = kConfigAac;
    if (type == kZLVVideo) {
        hasVideo = true;
        unit.keyframe = peek > 0 && (first[0] >> 4) == kZLVFrameKey;
        if (peek == 2 && (first[0] & 0x0F) == kZLVCodecAVC && first[1] == kZLVPacketConfig)
            unit.configKind = kConfigAvc;
    }
    int64_t after = 0;
    const int64_t skip = int64_t(tag.dataSize) - peek + int64_t(kZLVTagSizeFieldSize);
    const int64_t end = indexEnd + int64_t(kZLVTagHeaderSize) + skip + peek;
    if (end > length || !source->Seek(skip, kSeekFromCurrent, after) || after != end) {
        unit.time = -1;
        source->SeekTo(indexEnd, kSeekFromStart);
        source->EndAccess(false);
        if (exact) {
            giveUp();
        } else {
            producing = true;
        }
        return;
    }
    source->EndAccess(false);
    indexEnd = end;
    cursor = int64_t(tagIndex.size());
    if (dwzVersion == kFirstExactSeekVersion) unit.seekNotify = true;
    if (expectedLength >= 0 && end >= expectedLength) unit.endReached = true;
}

void FileStream::SeekMp4(int32_t target) {
    if (sampleTable.empty()) return;
    if (sampleTable.back().time < target) {
        unit.endReached = true;
        unit.invalidTime = true;
        return;
    }
    size_t low = 0, high = sampleTable.size();
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (sampleTable[middle].time <= target) {
            low = middle;
        } else {
            high = middle;
        }
    }
    size_t found = low;
    while (found > 0 && sampleTable[found - 1].time == sampleTable[found].time) --found;
    if (hasVideo || demuxer->hasVideo()) {
        while (found > 0 && !IsSync(sampleTable[found])) --found;
        while (found > 0 && sampleTable[found - 1].time == sampleTable[found].time) --found;
    }
    cursor = int64_t(found);
    source->BeginAccess(true);
    int64_t at = 0;
    if (!source->Seek(int64_t(sampleTable[found].position), kSeekFromStart, at)) {
        source->EndAccess(false);
        unit.invalidTime = true;
    } else {
        source->EndAccess(true);
        unit.seekNotify = true;
    }
    resendConfigs = true;
    status &= ~kSeekRequested;
    pendingSideMessages.clear();
    if (demuxer->hasTextTrack() || demuxer->hasImageTrack()) {
        std::vector<uint8_t> seen;
        for (size_t i = found + 1; i-- > 0;) {
            const Mp4MessageRecord& record = sampleTable[i];
            if (!IsTextOrImage(record.kind) || std::find(seen.begin(), seen.end(), record.track) != seen.end())
                continue;
            seen.push_back(record.track);
            pendingSideMessages.push_back(int64_t(i));
        }
    }
}

// ---- Configurations after a seek.

void FileStream::ResendZlvConfigs(int32_t target) {
    if (configList == nullptr) {
        for (int64_t i = configListScanned; i < int64_t(tagIndex.size()); ++i) {
            if (tagIndex[size_t(i)].configKind != 0) configList = new ConfigEntry{i, configList};
        }
        configListScanned = int64_t(tagIndex.size());
    }
    for (uint16_t kind : {kConfigAvc, kConfigAac}) {
        const ConfigEntry* entry = configList;
        while (entry != nullptr &&
               (tagIndex[size_t(entry->index)].configKind != kind || tagIndex[size_t(entry->index)].time > target))
            entry = entry->next;
        if (entry == nullptr) continue;
        source->BeginAccess(false);
        uint8_t headerBytes[kZLVTagHeaderSize];
        source->SeekTo(tagIndex[size_t(entry->index)].position, kSeekFromStart);
        TCMessage* message = nullptr;
        if (ReadExact(source, headerBytes, kZLVTagHeaderSize)) {
            const ZLVTagHeader tag = ParseZLVTagHeader(headerBytes);
            message = new TCMessage(tag.dataSize);
            message->SetType(tag.type);
            message->SetTimestamp(uint32_t(target));
            message->SetStreamId(tag.streamId);
            if (message->Length() != tag.dataSize || !ReadExact(source, message->Payload(), tag.dataSize)) {
                DeleteMessage(message);
                message = nullptr;
            }
        }
        source->EndAccess(false);
        PutInRing(message);
    }
}

void FileStream::ResendMp4Configs(int32_t target) {
    if (configList == nullptr) {
        for (int64_t i = configListScanned; i < int64_t(sampleTable.size()); ++i) {
            const uint8_t kind = sampleTable[size_t(i)].kind;
            if (kind == kMP4AVCConfig || kind == kMP4AACConfig) configList = new ConfigEntry{i, configList};
        }
        configListScanned = int64_t(sampleTable.size());
    }
    for (uint8_t kind : {uint8_t(kMP4AVCConfig), uint8_t(kMP4AACConfig)}) {
        const ConfigEntry* entry = configList;
        while (entry != nullptr &&
               (sampleTable[size_t(entry->index)].kind != kind || sampleTable[size_t(entry->index)].time > target))
            entry = entry->next;
        if (entry == nullptr) continue;
        const Mp4MessageRecord& record = sampleTable[size_t(entry->index)];
        const size_t header = kind == kMP4AVCConfig ? kAvcHeader : kAacHeader;
        if (record.size > TCMessage::kMaxLength - header) continue;
        TCMessage* message = new TCMessage(uint32_t(header + record.size));
        message->SetType(kind == kMP4AVCConfig ? TCMessage::kTypeVideo : TCMessage::kTypeAudio);
        message->SetTimestamp(uint32_t(std::max(target, 0)));
        message->SetStreamId(0);
        uint8_t* payload = message->Payload();
        std::memset(payload, 0, header);
        if (kind == kMP4AVCConfig) {
            payload[0] = IsSync(record) ? kAvcKey : kAvcInter;
        } else {
            payload[0] = kAacByte;
        }
        source->BeginAccess(false);
        const bool read = ReadMp4Record(record, payload + header);
        source->EndAccess(false);
        if (read) {
            PutInRing(message);
        } else {
            DeleteMessage(message);
        }
    }
}

void FileStream::SynthesizeEndOfSequence() {
    if (!eosPending) return;
    if (stream->MovieVersion() > kLastNoEosVersion) {
        static const uint8_t kEndOfSequence[kAvcHeader] = {kAvcKey, kZLVPacketEndOfSequence, 0, 0, 0};
        PlayerTrace("Synthetizing missing EOS time = %d\n", eosTime);
        TCMessage* message = TCMessage::Create(TCMessage::kTypeVideo, uint32_t(eosTime), 0, kEndOfSequence, kAvcHeader);
        PutInRing(message);
    }
    eosPending = false;
}
