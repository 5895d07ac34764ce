// The source behind a NetStream that no media server feeds: a ZLV or MP4 file read (a local file,
// or a download pushed into it) into messages for the stream's queue, or the stream's published
// messages written into a ZLV file. One worker thread reads ahead into a ring of at most 255
// messages; status events and the hand-over of messages run on the player's thread
// (DeliverStep, DeliverDataOnly).
//
// Locks: the stream queue's lock before queueLock; a data source's own lock (BeginAccess) is taken
// for long input and output with queueLock released, except by the recorder, which writes under
// queueLock so that the pause marker never falls between the parts of a tag. The stream's record
// queue lock is a leaf.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/TMutex.h"
#include "core/mp4/MP4Model.h"
#include "platform/TSafeThread.h"

class MediaDataSource;
class MP4Demuxer;
class NetStream;
class PlatformFileAccess;
class StreamEvent;
class TCMessage;
class XMPScanner;

// One entry of a ZLV file's time index, appended for every tag read in file order.
struct ZlvTagIndexEntry {
    int32_t time = 0;
    int64_t position = 0;  // of the tag header
    uint16_t keyframe = 0;
    uint16_t configKind = 0;  // kConfigAvc, kConfigAac or 0
};

// One sample of an MP4 file's message table, copied from the demuxer's sequence.
struct Mp4MessageRecord {
    int32_t time = 0;
    uint64_t position = 0;
    uint64_t size = 0;
    int32_t compositionOffset = 0;
    uint8_t kind = 0;
    uint8_t track = 0;
    uint8_t flags = 0;  // bits 2-3: the sample's sync bits
};

class FileStream {
public:
    enum FileStreamStatus : uint32_t {
        kOpenRequested = 0x001,
        kSeekRequested = 0x004,
        kPlayStart = 0x008,
        kEndOfData = 0x010,
        kStreamNotFound = 0x020,
        kInvalidTime = 0x040,
        kSeekNotify = 0x080,
        kStructureInvalid = 0x100,
        kNoSupportedTrack = 0x200,
    };
    static constexpr uint32_t kEventBits =
        kPlayStart | kStreamNotFound | kInvalidTime | kSeekNotify | kStructureInvalid | kNoSupportedTrack;
    static constexpr int32_t kThreadKind = 102;
    static constexpr uint32_t kRingSize = 256;
    static constexpr uint16_t kConfigAvc = 6;
    static constexpr uint16_t kConfigAac = 9;

    // Playback.
    FileStream(NetStream* stream, int32_t dwzVersion, PlatformFileAccess* files);
    // Recording: the thread is named "FileStream".
    struct RecordingTag {};
    FileStream(NetStream* stream, int32_t dwzVersion, PlatformFileAccess* files, RecordingTag);
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The owner's reference; the last release deletes (stopping the thread).
    void AddRef() { ++refCount; }
    void Release();

    // Starts over on `url` ("file://" paths, or http and https URLs whose bytes PushData brings).
    bool Open(const std::string& url, bool spoolToTempFile);
    // The URL last opened (empty before the first open).
    const std::string& Url() const { return url; }
    void ClearQueue();
    void Wake();
    void RequestStop();
    // Under queueLock (the caller holds it, as NetStream does for a seek).
    void RequestSeek(int32_t ms);
    TMutex& QueueLock() { return queueLock; }

    // A download's bytes (null data: the download ended), on the player's thread.
    void PushData(const void* data, uint64_t length, int64_t totalLength);
    uint64_t GetPendingSpoolBytes() const;

    // The player's thread, once per idle.
    void DeliverStep();
    void DeliverDataOnly();

    // Recording.
    bool PrepareMetaData();
    bool PauseRecording(uint32_t time);
    // On resume: the pause's length, so that the file goes on without a gap.
    void AddTimeOffset(int32_t ms);

    // What script reads: bytes in the source and the file's length (-1 unknown).
    int64_t BytesLoaded() const { return availableLength.load(); }
    int64_t BytesTotal() const { return expectedLength.load(); }
    bool IsRecording() const { return recording; }
    // Set once a recording could not write (a full disk, a file size limit): it has ended, and the
    // file keeps what was written before.
    bool RecordingFailed() const { return writeFailed.load(); }

private:
    struct SpoolChunk {
        uint8_t* data = nullptr;
        uint64_t length = 0;
        SpoolChunk* next = nullptr;
    };
    struct ConfigEntry {
        int64_t index = 0;
        ConfigEntry* next = nullptr;
    };

    FileStream(NetStream* stream, int32_t dwzVersion, PlatformFileAccess* files, bool recordingStream);
    ~FileStream();
    static void ThreadEntry(void* self);
    void ThreadMain();
    // True when the open must be tried again on a later pass.
    bool OpenSource();
    bool FlushSpool(bool locked);
    void DeliverMessages();
    void SendStatusGuarded(const char* code, const char* level, const char* details, bool* deleted);

    // The ring (under queueLock).
    uint32_t RingCount() const { return (writeIndex + kRingSize - readIndex) % kRingSize; }
    uint32_t RingFree() const { return kRingSize - 1 - RingCount(); }
    // Takes ownership: the worker's messages wait in `outgoing` while it reads without queueLock,
    // and CommitOutgoing (under queueLock) moves them into the ring; a message read before a seek
    // was asked for is dropped there.
    void PutInRing(TCMessage* message);
    void CommitOutgoing();
    TCMessage* TakeFromRing();
    TCMessage* NewDataMessage(uint32_t time, const uint8_t* body, uint32_t length) const;

    // The reader (FileStreamReader.cpp).
    void DetectFormat();
    void ReadNextUnit();
    void ReadNextZlvUnit();
    void ReadNextMp4Unit();
    void SeekToTime();
    void SeekZlv(int32_t target);
    void ScanZlvForward();
    void SeekMp4(int32_t target);
    void ResendZlvConfigs(int32_t target);
    void ResendMp4Configs(int32_t target);
    void SynthesizeEndOfSequence();
    bool ReadMp4Record(const Mp4MessageRecord& record, uint8_t* into);
    void AppendIndexEntry();
    void FreeReaderTables();
    // Whether `length` bytes are the whole file (a local file, or a download that has ended).
    bool WholeFile(int64_t length) const;
    void FreeConfigList();

    // The recorder (FileStreamRecording.cpp).
    void RecordPass();
    bool RecordMessage(TCMessage* message);
    bool WriteFileHeader();
    bool WriteTag(TCMessage* message);
    bool WriteData(const void* bytes, uint32_t length);
    bool FinishRecording();
    void EndRecordingOnFailure();

    // Members in the order the stream's documentation lists them.
    bool usesTempFile = false;
    SpoolChunk* spoolHead = nullptr;
    SpoolChunk* spoolTail = nullptr;
    std::atomic<uint64_t> spoolBytes{0};
    TSafeThread thread{kThreadKind};
    std::unique_ptr<StreamEvent> event;
    NetStream* stream;
    PlatformFileAccess* files;
    bool amf3Data = false;
    std::atomic<bool> shuttingDown{false};
    // The demuxer's abort flag.
    volatile uint8_t abortFlag = 0;
    TCMessage* ring[kRingSize] = {};
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
    std::string url;
    TMutex queueLock;
    MediaDataSource* source = nullptr;
    bool spoolToTempFile = true;
    uint32_t status = 0;
    // The reader told the player's side that it is at the end (under queueLock): its idle passes
    // there find the end again and tell nothing new, until an open or a seek moves it away.
    bool endTold = false;
    int32_t seekTime = 0;
    std::atomic<int64_t> expectedLength{-1};
    std::atomic<int64_t> availableLength{0};
    int32_t dwzVersion;
    int32_t invalidTimeDetail = 0;
    bool recording;
    bool blankSent = false;
    bool producing = false;
    TMutex sourceLock;
    std::atomic<int32_t> refCount{1};

    // Recording state.
    uint32_t baseTimestamp = 0;
    bool baseSet = false;
    uint32_t lastRelativeTime = 0;
    uint8_t headerFlags = 0;
    bool headerFlagsDirty = false;
    TCMessage* pendingMetaData = nullptr;
    std::atomic<bool> writeFailed{false};

    // Reader state.
    ConfigEntry* configList = nullptr;
    int64_t configListScanned = 0;
    int containerState = 0;  // 0 not recognised, 1 ZLV, 2 MP4
    bool needMoreData = false;
    bool hasVideo = false;
    bool headerFailed = false;
    std::vector<Mp4MessageRecord> sampleTable;
    std::vector<ZlvTagIndexEntry> tagIndex;
    int64_t cursor = 0;
    std::vector<int64_t> pendingSideMessages;  // record indices, one per MP4 track with a side message
    bool resendConfigs = false;
    bool eosPending = false;
    int32_t eosTime = 0;
    bool lastAvcWasEos = false;
    // Where the tag after the last indexed one starts.
    int64_t indexEnd = 0;
    std::vector<TCMessage*> outgoing;
    bool isMp4 = false;
    bool isZlv = false;
    int32_t videoCodec = 0;
    std::unique_ptr<MP4Demuxer> demuxer;
    std::unique_ptr<XMPScanner> xmpScanner;
    bool scanXmp = true;
    bool sendXmp = true;
    // The unit read by this pass.
    struct Unit {
        int32_t time = -1;
        int64_t position = 0;
        bool keyframe = false;
        uint16_t configKind = 0;
        bool seekNotify = false;
        bool endReached = false;
        bool invalidTime = false;
    } unit;
};
