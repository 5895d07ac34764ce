// The recording half of the file stream's worker: the messages a stream publishes written into a
// ZLV file with timestamps rebased to the recording's start, empty audio tags at pauses, and on
// stopping the header's type flags and the metadata's duration fixed. A write that fails (a full
// disk, a file size limit) ends the recording: the file keeps every tag written before it.
#include <cstring>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/filestream/MediaDataSource.h"
#include "core/filestream/ZLVFormat.h"
#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr uint32_t kMetaDataCapacity = 1024;
constexpr double kPreparedDuration = 1000;
constexpr uint8_t kAmf0Number = 0x00;
constexpr uint8_t kAmf0String = 0x02;
constexpr uint8_t kAmf0Object = 0x03;
constexpr uint8_t kAmf0ObjectEnd = 0x09;
constexpr int64_t kTypeFlagsOffset = 4;
// Where the search for the metadata's duration starts, and how far it looks.
constexpr int64_t kDurationSearchStart = 32;
constexpr int64_t kDurationSearchBytes = 256;
constexpr char kDurationKey[] = "duration";
constexpr size_t kDurationKeyLength = sizeof kDurationKey - 1;

void AppendName(std::vector<uint8_t>* out, const char* text) {
    const size_t length = std::strlen(text);
    out->push_back(uint8_t(length >> 8));
    out->push_back(uint8_t(length));
    out->insert(out->end(), text, text + length);
}

void AppendDouble(std::vector<uint8_t>* out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8) out->push_back(uint8_t(bits >> shift));
}

}  // namespace

bool FileStream::PrepareMetaData() {
    std::vector<uint8_t> body;
    body.reserve(kMetaDataCapacity);
    body.push_back(kAmf0String);
    AppendName(&body, "onMetaData");
    body.push_back(kAmf0Object);
    AppendName(&body, kDurationKey);
    body.push_back(kAmf0Number);
    AppendDouble(&body, kPreparedDuration);
    body.push_back(0);
    body.push_back(0);
    body.push_back(kAmf0ObjectEnd);
    if (body.size() > kMetaDataCapacity) return false;
    TCMessage* message =
        TCMessage::Create(TCMessage::kTypeData, 0, stream->streamId, body.data(), uint32_t(body.size()));
    if (message == nullptr) return false;
    TMutexLocker hold(&queueLock);
    DeleteMessage(std::exchange(pendingMetaData, message));
    return true;
}

bool FileStream::PauseRecording(uint32_t time) {
    TMutexLocker hold(&queueLock);
    // Paused before the worker's first pass: the file is made here, so the marker has a place.
    if ((status & kOpenRequested) != 0) OpenSource();
    if (source == nullptr || !source->IsOpen() || writeFailed) return false;
    // What was published before the pause goes first, so that the marker follows it.
    while (TCMessage* message = stream->TakeRecordMessage()) RecordMessage(message);
    TCMessage* marker = TCMessage::Create(TCMessage::kTypeAudio, time, stream->streamId, nullptr, 0);
    return RecordMessage(marker);
}

void FileStream::AddTimeOffset(int32_t ms) {
    TMutexLocker hold(&queueLock);
    baseTimestamp += uint32_t(ms);
}

void FileStream::RecordPass() {
    TCMessage* message = stream->TakeNextRecordMessage();
    if (message == nullptr) return;
    producing = false;
    RecordMessage(message);
}

bool FileStream::RecordMessage(TCMessage* message) {
    if (writeFailed) {
        // The recording has ended; what the stream still hands over goes nowhere.
        DeleteMessage(message);
        return false;
    }
    bool ok = true;
    if (availableLength == 0) {
        baseTimestamp = message->Timestamp();
        baseSet = false;
        lastRelativeTime = 0;
        ok = WriteFileHeader();
        if (ok && pendingMetaData != nullptr) {
            pendingMetaData->SetTimestamp(baseTimestamp);
            ok = WriteTag(pendingMetaData);
        }
        if (ok) {
            TCMessage* empty = TCMessage::Create(TCMessage::kTypeAudio, baseTimestamp, stream->streamId, nullptr, 0);
            ok = WriteTag(empty);
            DeleteMessage(empty);
        }
    }
    if (ok) ok = WriteTag(message);
    DeleteMessage(message);
    if (!ok) EndRecordingOnFailure();
    return ok;
}

bool FileStream::WriteData(const void* bytes, uint32_t length) {
    if (length != 0 && !source->Write(bytes, length)) {
        PlayerTrace("WriteData failed\n");
        return false;
    }
    availableLength += length;
    return true;
}

bool FileStream::WriteFileHeader() {
    headerFlags = 0;
    headerFlagsDirty = false;
    int64_t at = 0;
    if (!source->Seek(0, kSeekFromStart, at)) {
        PlayerTrace("WriteData failed\n");
        return false;
    }
    uint8_t header[kZLVFileHeaderSize + kZLVTagSizeFieldSize];
    WriteZLVFileHeader(headerFlags, header);
    return WriteData(header, sizeof header);
}

bool FileStream::WriteTag(TCMessage* message) {
    if (message == nullptr) return true;
    const uint8_t type = message->Type();
    uint8_t flag = 0;
    switch (type) {
    case TCMessage::kTypeData: flag = kZLVHasScript; break;
    case TCMessage::kTypeVideo: flag = kZLVHasVideo; break;
    case TCMessage::kTypeAudio: flag = kZLVHasAudio; break;
    default: ZORVEL_ASSERT_FAILED();
    }
    if ((headerFlags & flag) != flag) {
        headerFlags |= flag;
        headerFlagsDirty = true;
    }
    if (!baseSet) CoreGlobals::ResetRecordingClock();
    const uint32_t t = message->Timestamp() - uint32_t(CoreGlobals::GetRecordingTimeOffset());
    if (!baseSet) {
        // The base is set once: a first message at time 0 does not make every later one the base.
        baseTimestamp = t;
        baseSet = true;
        lastRelativeTime = 0;
    } else {
        lastRelativeTime = t - baseTimestamp;
    }
    const int64_t relative = int64_t(int32_t(t - baseTimestamp));
    message->SetTimestamp(relative < 0 ? 0 : uint32_t(relative));
    message->SetStreamId(0);
    ZLVTagHeader header;
    header.type = message->Type();
    header.dataSize = message->Length();
    header.timestamp = message->Timestamp();
    header.streamId = 0;
    uint8_t headerBytes[kZLVTagHeaderSize];
    WriteZLVTagHeader(header, headerBytes);
    const uint32_t tagSize = uint32_t(kZLVTagHeaderSize) + header.dataSize;
    const uint8_t sizeBytes[kZLVTagSizeFieldSize] = {uint8_t(tagSize >> 24), uint8_t(tagSize >> 16),
                                                     uint8_t(tagSize >> 8), uint8_t(tagSize)};
    return WriteData(headerBytes, sizeof headerBytes) && WriteData(message->Payload(), header.dataSize) &&
           WriteData(sizeBytes, sizeof sizeBytes);
}

void FileStream::EndRecordingOnFailure() {
    if (writeFailed.exchange(true)) return;
    PlayerTrace("FileStream: recording ended, the file keeps %lld bytes\n", static_cast<long long>(availableLength));
    status |= kStreamNotFound;
    stream->feederEvent.Set();
}

bool FileStream::FinishRecording() {
    int64_t at = 0;
    if (headerFlagsDirty) {
        if (!source->Seek(kTypeFlagsOffset, kSeekFromStart, at) || !source->Write(&headerFlags, 1)) {
            PlayerTrace("WriteData failed\n");
            return false;
        }
        headerFlagsDirty = false;
    }
    if (lastRelativeTime != 0) {
        source->Refresh();
        uint8_t window[kDurationSearchBytes] = {};
        int64_t got = 0;
        if (source->Seek(kDurationSearchStart, kSeekFromStart, at) && source->Read(window, kDurationSearchBytes, got)) {
            for (int64_t k = 0; k + int64_t(kDurationKeyLength) <= got; ++k) {
                if (std::memcmp(window + k, kDurationKey, kDurationKeyLength) != 0) continue;
                std::vector<uint8_t> number;
                AppendDouble(&number, lastRelativeTime / 1000.0);
                // The number after the key and its type marker.
                const int64_t valueAt = kDurationSearchStart + k + int64_t(kDurationKeyLength) + 1;
                if (!source->Seek(valueAt, kSeekFromStart, at) || !source->Write(number.data(), int64_t(number.size())))
                    PlayerTrace("WriteData failed\n");
                break;
            }
        }
    }
    source->Seek(0, kSeekFromEnd, at);
    return true;
}
