#include "core/video/FileStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Security/SecurityUrl.h"
#include "core/filestream/FileDataSource.h"
#include "core/filestream/MemoryDataSource.h"
#include "core/filestream/RecordingFileDataSource.h"
#include "core/filestream/TempFileDataSource.h"
#include "core/mp4/MP4Demuxer.h"
#include "core/mp4/XMPScanner.h"
#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr char kFileScheme[] = "file://";
constexpr size_t kFileSchemeLength = sizeof kFileScheme - 1;
constexpr int32_t kStopWaitMs = 10000;
constexpr int32_t kOpenRetryMs = 50;
// A download larger than this goes to a temporary file whatever the play call asked.
constexpr int64_t kTempFileAbove = int64_t(1) << 30;
// The in-memory spool in front of the temporary file: the largest chunk it copies and the most it
// holds; beyond, the player's thread writes to the file itself.
constexpr uint64_t kSpoolChunkMax = 0x3FFFFFF;
constexpr uint64_t kSpoolTotalMax = 0x3FFFFFF;
// An idle worker wakes this often to look again (an event it missed costs no more than this).
constexpr int32_t kIdleWaitMs = 1000;
constexpr uint32_t kLeastDeliverLimitMs = 100;
constexpr uint32_t kDeliverPasses = 256;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool IsDownloadUrl(const std::string& url) {
    return StartsWith(url, "http://") || StartsWith(url, "https://") || StartsWith(url, "ftp://");
}

}  // namespace

FileStream::FileStream(NetStream* owner, int32_t version, PlatformFileAccess* fileAccess)
    : FileStream(owner, version, fileAccess, false) {}

FileStream::FileStream(NetStream* owner, int32_t version, PlatformFileAccess* fileAccess, RecordingTag)
    : FileStream(owner, version, fileAccess, true) {}

FileStream::FileStream(NetStream* owner, int32_t version, PlatformFileAccess* fileAccess, bool recordingStream)
    : event(std::make_unique<StreamEvent>()), stream(owner),
      files(fileAccess != nullptr ? fileAccess : PosixPlatformFileAccess()), dwzVersion(version),
      recording(recordingStream) {
    amf3Data = stream->GetScriptObject() != nullptr;
    thread.Start(&FileStream::ThreadEntry, this, 0, recording ? "FileStream" : nullptr);
}

FileStream::~FileStream() {
    FreeConfigList();
    shuttingDown = true;
    abortFlag = 1;
    event->Set();
    stream->feederEvent.Set();
    if (!thread.Stop(kStopWaitMs)) ZORVEL_ASSERT_FAILED();
    ClearQueue();
    for (SpoolChunk* chunk = spoolHead; chunk != nullptr;) {
        SpoolChunk* next = chunk->next;
        delete[] chunk->data;
        delete chunk;
        chunk = next;
    }
    spoolHead = spoolTail = nullptr;
    DeleteMessage(pendingMetaData);
}

void FileStream::Release() {
    if (--refCount == 0) delete this;
}

void FileStream::ThreadEntry(void* self) { static_cast<FileStream*>(self)->ThreadMain(); }

bool FileStream::Open(const std::string& target, bool spool) {
    TMutexLocker hold(&queueLock);
    ClearQueue();
    spoolToTempFile = spool;
    url = target;
    expectedLength = -1;
    availableLength = 0;
    status = kOpenRequested;
    endTold = false;
    event->Set();
    stream->feederEvent.Set();
    return true;
}

void FileStream::ClearQueue() {
    TMutexLocker hold(&queueLock);
    for (TCMessage*& slot : ring) {
        DeleteMessage(slot);
        slot = nullptr;
    }
    writeIndex = readIndex = 0;
}

void FileStream::Wake() {
    event->Set();
    stream->feederEvent.Set();
}

void FileStream::RequestStop() {
    thread.RequestStop();
    Wake();
}

void FileStream::RequestSeek(int32_t ms) {
    TMutexLocker hold(&queueLock);
    ClearQueue();
    seekTime = ms;
    status |= kSeekRequested;
    // A seek cancels an end not yet reported: playback goes on from the target, to an end of its own.
    status &= ~kEndOfData;
    endTold = false;
}

void FileStream::PutInRing(TCMessage* message) {
    if (message == nullptr) return;
    outgoing.push_back(message);
    producing = false;
}

void FileStream::CommitOutgoing() {
    TMutexLocker hold(&queueLock);
    for (TCMessage* message : outgoing) {
        // Read for a position a seek has left, or nowhere to go: it plays no part any more.
        if ((status & kSeekRequested) != 0 || RingFree() == 0) {
            DeleteMessage(message);
            continue;
        }
        ring[writeIndex] = message;
        writeIndex = (writeIndex + 1) % kRingSize;
    }
    outgoing.clear();
}

TCMessage* FileStream::TakeFromRing() {
    if (readIndex == writeIndex) return nullptr;
    TCMessage* message = ring[readIndex];
    ring[readIndex] = nullptr;
    readIndex = (readIndex + 1) % kRingSize;
    return message;
}

TCMessage* FileStream::NewDataMessage(uint32_t time, const uint8_t* body, uint32_t length) const {
    return TCMessage::Create(amf3Data ? TCMessage::kTypeDataAmf3 : TCMessage::kTypeData, time, 0, body, length);
}

// ---- Downloads.

void FileStream::PushData(const void* data, uint64_t length, int64_t totalLength) {
    if (data == nullptr) {
        MediaDataSource* memory = nullptr;
        bool spooled = false;
        {
            TMutexLocker hold(&queueLock);
            memory = source;
            spooled = usesTempFile;
        }
        if (memory == nullptr) {
            bool deleted = false;
            SendStatusGuarded("NetStream.Play.StreamNotFound", "error", nullptr, &deleted);
            return;
        }
        if (spooled) {
            {
                TMutexLocker hold(&queueLock);
                auto* marker = new SpoolChunk;
                if (spoolTail != nullptr) {
                    spoolTail->next = marker;
                } else {
                    spoolHead = marker;
                }
                spoolTail = marker;
            }
            Wake();
            return;
        }
        // A download's source stays until the file stream goes.
        memory->BeginAccess(false);
        const int64_t announced = expectedLength;
        int64_t length64 = 0;
        const bool known = memory->GetLength(length64);
        if (known) expectedLength = length64;
        if (known && length64 != announced) {
            int64_t position = 0;
            const bool told = memory->Tell(position);
            if (!told || (length64 > 0 && position >= length64)) {
                TMutexLocker hold(&queueLock);
                status |= kEndOfData;
            }
        }
        memory->EndAccess(false);
        if (!known) stream->Close(false);
        Wake();
        return;
    }
    if (totalLength > 0) expectedLength = totalLength;
    bool failed = false;
    {
        TMutexLocker hold(&queueLock);
        if (source == nullptr) {
            if (totalLength > kTempFileAbove || spoolToTempFile) {
                auto* temp = new TempFileDataSource(stream->Host() != nullptr ? stream->Host()->Player() : nullptr);
                if (temp->Open()) {
                    source = temp;
                    usesTempFile = true;
                } else {
                    delete temp;
                }
            }
            if (source == nullptr) {
                auto* memory = new MemoryDataSource();
                memory->Open();
                source = memory;
                usesTempFile = false;
            }
        }
        if (source->IsOpen()) {
            if (usesTempFile && length <= kSpoolChunkMax && spoolBytes <= kSpoolTotalMax) {
                auto* chunk = new SpoolChunk;
                chunk->data = new uint8_t[length];
                std::memcpy(chunk->data, data, length);
                chunk->length = length;
                if (spoolTail != nullptr) {
                    spoolTail->next = chunk;
                } else {
                    spoolHead = chunk;
                }
                spoolTail = chunk;
                spoolBytes += length;
            } else {
                FlushSpool(true);
                queueLock.GiveBack();
                source->BeginAccess(false);
                int64_t end = 0, newLength = 0;
                failed = !source->Seek(0, kSeekFromEnd, end) || !source->Write(data, int64_t(length)) ||
                         !source->GetLength(newLength);
                if (!failed) availableLength = newLength;
                source->EndAccess(false);
                queueLock.Take();
            }
        }
    }
    Wake();
    if (failed) stream->Close(false);
}

uint64_t FileStream::GetPendingSpoolBytes() const { return spoolBytes.load(std::memory_order_relaxed); }

bool FileStream::FlushSpool(bool locked) {
    // Every chunk written here is a message the ring may soon need room for.
    uint32_t budget = 0;
    {
        TMutexLocker hold(&queueLock);
        budget = std::max<uint32_t>(1, RingFree());
    }
    for (uint32_t done = 0; done < budget && !shuttingDown; ++done) {
        SpoolChunk* chunk = nullptr;
        {
            TMutexLocker hold(&queueLock);
            chunk = spoolHead;
            if (chunk == nullptr) break;
            spoolHead = chunk->next;
            if (spoolHead == nullptr) spoolTail = nullptr;
            spoolBytes -= chunk->length;
        }
        if (!locked) queueLock.GiveBack();
        source->BeginAccess(false);
        if (chunk->data != nullptr) {
            int64_t end = 0, newLength = 0;
            if (!source->Seek(0, kSeekFromEnd, end) || !source->Write(chunk->data, int64_t(chunk->length)))
                ZORVEL_ASSERT_FAILED();
            if (source->GetLength(newLength)) availableLength = newLength;
        } else {
            const int64_t before = expectedLength;
            int64_t length = 0;
            if (source->GetLength(length)) {
                expectedLength = length;
                int64_t position = 0;
                const bool told = source->Tell(position);
                if (length != before && (!told || position >= length)) {
                    TMutexLocker hold(&queueLock);
                    status |= kEndOfData;
                }
            }
        }
        source->EndAccess(false);
        if (!locked) queueLock.Take();
        delete[] chunk->data;
        delete chunk;
    }
    TMutexLocker hold(&queueLock);
    return spoolHead != nullptr;
}

// ---- The worker.

void FileStream::ThreadMain() {
    queueLock.Take();
    scanXmp = true;
    sendXmp = true;
    containerState = 0;
    for (;;) {
        producing = true;
        const bool spoolLeft = source != nullptr && FlushSpool(false);
        if (shuttingDown) break;
        if ((status & kEndOfData) != 0) {
            SynthesizeEndOfSequence();
            CommitOutgoing();
        }
        if ((status & kOpenRequested) != 0 && OpenSource()) continue;
        unit = Unit{};
        if (source != nullptr && source->IsOpen()) {
            if (recording) {
                RecordPass();
            } else {
                if (containerState == 0 && !headerFailed) DetectFormat();
                if (containerState == 2 && scanXmp && xmpScanner) {
                    queueLock.GiveBack();
                    source->BeginAccess(true);
                    // Once the packet is held, or the scan is over without one, nothing is left to find.
                    if (xmpScanner->Scan(source, &abortFlag, expectedLength, -1) || xmpScanner->done()) scanXmp = false;
                    source->EndAccess(true);
                    queueLock.Take();
                }
                unit.position = source->GetSavedPosition();
                if ((status & kSeekRequested) != 0) SeekToTime();
                const uint32_t sideMessages = uint32_t(pendingSideMessages.size());
                // Room for the unit and what may go before it (metadata, XMP, two configurations).
                constexpr uint32_t kMessagesBeforeUnit = 4;
                if (containerState != 0 && RingFree() > sideMessages + kMessagesBeforeUnit &&
                    (status & kSeekRequested) == 0) {
                    queueLock.GiveBack();
                    ReadNextUnit();
                    queueLock.Take();
                    CommitOutgoing();
                }
                if (unit.endReached) {
                    // Once per arrival: a stream reports its stop once per end of play.
                    if (!endTold) status |= kEndOfData;
                    endTold = true;
                    // In this pass: the end's missing end of sequence is in the ring before the
                    // player's side can see the end with the ring empty.
                    SynthesizeEndOfSequence();
                    CommitOutgoing();
                }
                if (unit.invalidTime) {
                    status |= kInvalidTime;
                    status &= ~kSeekRequested;
                }
                if (unit.seekNotify) status |= kSeekNotify;
                if (unit.time >= 0 && containerState == 1 && cursor == int64_t(tagIndex.size())) AppendIndexEntry();
                if (unit.time >= 0) ++cursor;
            }
        }
        const bool produced = !producing;
        // The player's side has something to hand over or report.
        const bool tell = produced || (status & (kEventBits | kEndOfData)) != 0;
        queueLock.GiveBack();
        if (tell) stream->feederEvent.Set();
        if (!spoolLeft && !produced) {
            if (thread.IsStopRequested() || shuttingDown) {
                queueLock.Take();
                break;
            }
            event->Wait(kIdleWaitMs);
        }
        queueLock.Take();
    }
    // A recording stopped before its first pass still makes its file and writes what was queued.
    if (recording && (status & kOpenRequested) != 0) OpenSource();
    if (recording && source != nullptr && source->IsOpen()) {
        // What the stream published before the stop is written first.
        while (TCMessage* message = stream->TakeNextRecordMessage()) RecordMessage(message);
    }
    if (recording && source != nullptr && source->IsOpen() && availableLength > 0) {
        FinishRecording();
        int64_t length = 0;
        source->GetLength(length);
        PlayerTrace("Final size of file is %d bytes\n", int(length));
    }
    {
        TMutexLocker hold(&sourceLock);
        delete source;
        source = nullptr;
    }
    for (TCMessage* message : outgoing) DeleteMessage(message);
    outgoing.clear();
    queueLock.GiveBack();
    FreeReaderTables();
    demuxer.reset();
    xmpScanner.reset();
}

bool FileStream::OpenSource() {
    status &= ~kOpenRequested;
    eosPending = false;
    containerState = 0;
    hasVideo = false;
    headerFailed = false;
    FreeReaderTables();
    if (IsDownloadUrl(url)) {
        if (source == nullptr || !source->IsOpen()) {
            status |= kOpenRequested;
            queueLock.GiveBack();
            stream->feederEvent.Set();
            event->Wait(kOpenRetryMs);
            queueLock.Take();
            return true;
        }
        return false;
    }
    if (!StartsWith(url, kFileScheme)) return false;
    // The native path, percent escapes decoded; a URL that does not convert keeps its path part.
    std::string path = FileUrlPath(url.c_str());
    if (path.empty()) path = url.substr(kFileSchemeLength);
    MediaDataSource* opened = nullptr;
    if (recording) {
        PlayerTrace("not .mp4 extension\n");
        opened = new RecordingFileDataSource(files, ZorvelFileString(path.c_str()));
    } else {
        opened = new FileDataSource(files, ZorvelFileString(path.c_str()));
    }
    // A recording's file is made under the lock: a pause on the player's thread finds it made, or
    // makes it itself.
    if (!recording) queueLock.GiveBack();
    const bool ok = !path.empty() && opened->Open();
    int64_t length = 0;
    if (ok && !recording && opened->GetLength(length)) {
        expectedLength = length;
        availableLength = length;
    }
    if (!recording) queueLock.Take();
    if (!ok) {
        delete opened;
        status |= kStreamNotFound;
        stream->feederEvent.Set();
        return false;
    }
    {
        TMutexLocker hold(&sourceLock);
        delete source;
        source = opened;
    }
    return false;
}

// ---- The player's thread.

void FileStream::SendStatusGuarded(const char* code, const char* level, const char* details, bool* deleted) {
    ++refCount;
    stream->SendStatus(code, level, nullptr, details);
    if (--refCount == 0) {
        *deleted = true;
        delete this;
    }
}

void FileStream::DeliverStep() {
    uint32_t taken = 0;
    bool seekPending = false;
    {
        TMutexLocker hold(&queueLock);
        if (readIndex == writeIndex && status == 0) return;
        taken = status & kEventBits;
        status &= ~kEventBits;
        seekPending = (status & kSeekRequested) != 0;
    }
    bool deleted = false;
    int32_t invalidAt = 0;
    {
        TMutexLocker hold(&queueLock);
        invalidAt = invalidTimeDetail;
    }
    char details[32];
    std::snprintf(details, sizeof details, "%.15g", invalidAt / 1000.0);
    if (seekPending) {
        if ((taken & kPlayStart) != 0) SendStatusGuarded("NetStream.Play.Start", "status", nullptr, &deleted);
        if (!deleted && (taken & kStreamNotFound) != 0)
            SendStatusGuarded("NetStream.Play.StreamNotFound", "error", nullptr, &deleted);
        if (!deleted && (taken & kInvalidTime) != 0)
            SendStatusGuarded("NetStream.Seek.InvalidTime", "error", details, &deleted);
        if (!deleted && (taken & kSeekNotify) != 0)
            SendStatusGuarded("NetStream.Seek.Notify", "status", nullptr, &deleted);
        if (!deleted) Wake();
        return;
    }
    if (stream->receiveQueue.bufferTime != 0) DeliverMessages();
    bool endOfPlayback = false;
    {
        TMutexLocker streamQueueHold(&stream->receiveQueue.Lock());
        TMutexLocker hold(&queueLock);
        if ((status & kEndOfData) != 0 && readIndex == writeIndex) {
            const uint32_t buffered = stream->receiveQueue.GetBufferLength(false);
            stream->receiveQueue.MarkEndOfStream();
            // Ended once the last queued message has played.
            if ((buffered == 0 || buffered == NetStreamQueue::kNone) && stream->playbackEnded) {
                status &= ~kEndOfData;
                endOfPlayback = true;
            }
        }
    }
    if (endOfPlayback || taken != 0) stream->feederEvent.Set();
    if ((taken & kPlayStart) != 0) SendStatusGuarded("NetStream.Play.Start", "status", nullptr, &deleted);
    if (!deleted && (taken & kStreamNotFound) != 0)
        SendStatusGuarded("NetStream.Play.StreamNotFound", "error", nullptr, &deleted);
    if (!deleted && (taken & kInvalidTime) != 0)
        SendStatusGuarded("NetStream.Seek.InvalidTime", "error", details, &deleted);
    if (!deleted && (taken & kSeekNotify) != 0) SendStatusGuarded("NetStream.Seek.Notify", "status", nullptr, &deleted);
    if (!deleted && endOfPlayback) {
        // The stream's queue reports "NetStream.Buffer.Flush" once it is marked at its end; older
        // movies also get one right before the stop.
        if (dwzVersion <= 10) SendStatusGuarded("NetStream.Buffer.Flush", "status", nullptr, &deleted);
        if (!deleted) SendStatusGuarded("NetStream.Play.Stop", "status", nullptr, &deleted);
    }
    if (!deleted && (taken & kStructureInvalid) != 0)
        SendStatusGuarded("NetStream.Play.FileStructureInvalid", "status", nullptr, &deleted);
    if (!deleted && (taken & kNoSupportedTrack) != 0)
        SendStatusGuarded("NetStream.Play.NoSupportedTrackFound", "status", nullptr, &deleted);
}

void FileStream::DeliverMessages() {
    const uint32_t bufferTime = stream->receiveQueue.bufferTime;
    if (bufferTime == 0) return;
    const uint32_t limit = std::max(kLeastDeliverLimitMs, bufferTime);
    // Sound sets the pace: while less than the buffer time of it is queued, more is fed even when
    // the pictures are far ahead. A stream without sound has nothing to wait for.
    const bool paceBySound = stream->audioFormatByte != int32_t(kNoCodec);
    bool delivered = false;
    uint32_t pass = 0;
    for (; pass < kDeliverPasses; ++pass) {
        TCMessage* message = nullptr;
        {
            NetStreamQueue& queue = stream->receiveQueue;
            TMutexLocker streamQueueHold(&queue.Lock());
            const uint32_t buffered = queue.GetBufferLength(false);
            bool take = buffered == NetStreamQueue::kNone || buffered <= limit || queue.buffering;
            if (!take && paceBySound) {
                take = queue.GetKindLength(TCMessage::kKindAudio) < double(bufferTime) ||
                       queue.Forward(TCMessage::kKindAudio).Empty();
            }
            if (!take) break;
            TMutexLocker hold(&queueLock);
            message = TakeFromRing();
        }
        if (message == nullptr) break;
        switch (message->Type()) {
        case TCMessage::kTypeAudio:
        case TCMessage::kTypeVideo:
            stream->AddFileMessage(message, false);
            delivered = true;
            break;
        case TCMessage::kTypeData:
        case TCMessage::kTypeDataAmf3:
            stream->AddFileData(message, false);
            delivered = true;
            break;
        default: DeleteMessage(message);
        }
    }
    if (delivered || pass == kDeliverPasses) Wake();
}

void FileStream::DeliverDataOnly() {
    {
        TMutexLocker hold(&queueLock);
        if (readIndex == writeIndex) return;
    }
    if (stream->receiveQueue.bufferTime == 0) return;
    for (uint32_t pass = 0; pass < kDeliverPasses; ++pass) {
        TCMessage* message = nullptr;
        {
            TMutexLocker hold(&queueLock);
            message = TakeFromRing();
        }
        if (message == nullptr) continue;
        const uint8_t type = message->Type();
        if (type == TCMessage::kTypeData || type == TCMessage::kTypeDataAmf3) {
            stream->AddFileData(message, true);
            blankSent = false;
        } else {
            if (message->Timestamp() != 0 && !blankSent) {
                stream->AddFileData(TCMessage::Create(TCMessage::kTypeData, 0, 0, nullptr, 0), true);
                blankSent = true;
            }
            DeleteMessage(message);
        }
        Wake();
    }
}
