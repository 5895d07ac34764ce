// A local stream's file reader and writer. Recording: published messages written to a ZLV file,
// with the pause marker and the time offset that keeps a paused recording's timestamps
// continuous; synchronous, each message is written when it is handed over. Playback: a ZLV file
// read on a thread of its own ("ZlvFileReader") a few seconds ahead of the play clock, its tags
// handed to the stream's receive queue; seeks start again at the last key frame at or before
// the target. An MP4 file (told by its "ftyp" box) is read through the MP4 demuxer, its samples
// handed over as the same messages. An http or https URL is read the same way from the player's
// download of it, kept in memory as it arrives (a seek past what arrived waits for it). Its
// statuses wait for the player's thread (Poll).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/TMutex.h"

class MediaDataSource;
class NetStream;
class PlatformFileAccess;
class StreamDownload;
class ZLVWriter;

class FileStream {
public:
    FileStream(NetStream* stream, int32_t movieVersion, PlatformFileAccess* files);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    TMutex& Lock() { return m_lock; }
    NetStream* Stream() const { return m_stream; }
    int32_t MovieVersion() const { return m_version; }
    // Opens a "file://" URL for writing; false for any other URL, an ".mp4" target (this writer
    // writes ZLV only) or a file that cannot be created.
    bool OpenForRecording(const std::string& url);
    bool IsRecording() const { return m_writer != nullptr; }
    // Clears what was written and queued for a new recording.
    void ClearBuffers() { m_offset = 0; }
    // Writes one published message at `time` less the recording's offset.
    bool WriteMessage(uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t length);
    // The pause marker: an empty audio message at the pause time.
    void PauseRecording(uint32_t time);
    // Time paused: later messages are moved back by it.
    void AddTimeOffset(int32_t ms) { m_offset += ms; }
    // Writes the type flags; the file stays complete.
    void Finish();

    // Starts reading a "file://" URL for playback, or an http or https one the stream's host can
    // download; false for any other URL. A file that cannot be opened or read reports so as the
    // stream's status.
    bool Open(const std::string& url, bool startNotZero);
    // Playback starts again at the last key frame at or before `ms`: from this call on nothing
    // read before reaches the stream, and the reader waits for ResumeAfterSeek, which the caller
    // calls once it has cleared the stream's queues.
    void Seek(uint32_t ms);
    void ResumeAfterSeek();
    // Stops the reader's thread; nothing more reaches the stream.
    void Close();
    // On the player's thread: the reader's statuses go to the stream, and "NetStream.Play.Stop"
    // once the whole file has played.
    void Poll();
    // Whether the reader has reached the file's end (or found it unreadable) since the last seek.
    bool AtEnd() const { return m_endReached || m_readerDone; }
    // The bytes the reader has (a local file's whole length once open, a download's bytes so
    // far) and the file's length (a download's declared length, what arrived when it declares none).
    int64_t BytesLoaded() const { return m_loaded; }
    int64_t BytesTotal() const { return m_total; }

private:
    NetStream* m_stream;
    int32_t m_version;
    PlatformFileAccess* m_files;
    TMutex m_lock;
    std::unique_ptr<MediaDataSource> m_source;
    std::unique_ptr<ZLVWriter> m_writer;
    int64_t m_offset = 0;

    // Playback. m_playLock guards the seek request, the statuses and the stop flag; it is a leaf
    // (the reader hands tags to the stream without it).
    void Read(std::string path, std::unique_ptr<StreamDownload> download);
    // Waits until the stream needs more, a seek comes or the reader is stopped; false to stop.
    // `keepLoading` moves a running download on while the reader is far enough ahead; it waits a
    // little for bytes, and returns false once nothing more comes.
    bool WaitForRoom(const std::function<bool()>& keepLoading);
    // Whether a seek or a stop was asked for (a reader waiting for a download's bytes gives up).
    bool Interrupted();
    // The MP4 side of Read (FileStreamMp4.cpp). `load` brings more of a download (false once none
    // comes); `deliver` hands a message over unless a seek came since it was read.
    using Deliver = std::function<void(uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t size)>;
    void ReadMp4(MediaDataSource* source, const std::function<bool()>& load, const Deliver& deliver);
    // The seek asked for, taken by the reader: false when none.
    bool TakeSeek(uint32_t* target);
    void DeliverMessage(uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t size);
    void PostStatus(const char* code, const char* level);
    std::thread m_reader;
    // Held while the reader hands a tag over and while a seek is asked for, so that no tag read
    // before a seek reaches the queues after it (lock order: m_deliverLock, then m_playLock or the
    // stream's queue locks).
    std::mutex m_deliverLock;
    std::mutex m_playLock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_seekPending = false;
    bool m_seekHeld = false;
    uint32_t m_seekTarget = 0;
    std::vector<std::pair<const char*, const char*>> m_statuses;
    std::atomic<bool> m_endReached{false};
    // The reader's thread has returned (the file could not be opened or read).
    std::atomic<bool> m_readerDone{false};
    // How much the reader keeps queued, from the stream's buffer time (set on the player's thread).
    std::atomic<uint32_t> m_readAhead{0};
    bool m_stopSent = false;
    uint32_t m_streamId = 0;
    std::atomic<int64_t> m_loaded{0};
    std::atomic<int64_t> m_total{0};
};
