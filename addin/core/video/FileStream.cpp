#include "core/video/FileStream.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/filestream/FileDataSource.h"
#include "core/filestream/MemoryDataSource.h"
#include "core/filestream/RecordingFileDataSource.h"
#include "core/filestream/ZLVReader.h"
#include "core/filestream/ZLVWriter.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamDownload.h"
#include "core/video/TCMessage.h"

namespace {
constexpr char kFileScheme[] = "file://";
constexpr size_t kFileSchemeLength = sizeof kFileScheme - 1;
// The reader keeps this much of the file queued ahead of playback (at least twice the buffer
// time), so a long file never sits in memory whole.
constexpr uint32_t kReadAheadMs = 3000;
// How often a reader that is far enough ahead looks again.
constexpr auto kReadAheadPoll = std::chrono::milliseconds(10);
// How long one wait for a download's bytes lasts before the reader looks for seeks and stops.
constexpr int32_t kDownloadWaitMs = 10;

bool IsWebUrl(const std::string& url) {
    return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}
}  // namespace

FileStream::FileStream(NetStream* stream, int32_t movieVersion, PlatformFileAccess* files)
    : m_stream(stream), m_version(movieVersion), m_files(files) {}

FileStream::~FileStream() {
    Close();
    Finish();
}

bool FileStream::OpenForRecording(const std::string& url) {
    TMutexLocker hold(&m_lock);
    if (!m_files || url.compare(0, kFileSchemeLength, kFileScheme) != 0) return false;
    if (url.size() >= 4 && url.compare(url.size() - 4, 4, ".mp4") == 0) return false;
    const std::string path = url.substr(kFileSchemeLength);
    if (path.empty()) return false;
    auto source = std::make_unique<RecordingFileDataSource>(m_files, ZorvelFileString(path.c_str()));
    if (!source->Open()) return false;
    auto writer = std::make_unique<ZLVWriter>(source.get());
    if (!writer->WriteHeader()) return false;
    m_source = std::move(source);
    m_writer = std::move(writer);
    return true;
}

bool FileStream::WriteMessage(uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t length) {
    TMutexLocker hold(&m_lock);
    if (!m_writer) return false;
    const int64_t at = std::max<int64_t>(int64_t(time) - m_offset, 0);
    return m_writer->WriteTag(type, uint32_t(at), bytes, length);
}

void FileStream::PauseRecording(uint32_t time) {
    static const uint8_t kNothing = 0;
    WriteMessage(TCMessage::kTypeAudio, time, &kNothing, 0);
}

void FileStream::Finish() {
    TMutexLocker hold(&m_lock);
    if (m_writer) m_writer->Finish();
    m_writer.reset();
    m_source.reset();
}

// ---- Playback.

bool FileStream::Open(const std::string& url, bool /*startNotZero: a file is read from its start*/) {
    std::unique_ptr<StreamDownload> download;
    if (IsWebUrl(url)) {
        if (m_stream->Host() != nullptr) download = m_stream->Host()->OpenDownload(m_stream, url);
        if (!download) return false;
    } else if (url.compare(0, kFileSchemeLength, kFileScheme) != 0) {
        return false;
    }
    Close();
    {
        std::lock_guard<std::mutex> hold(m_playLock);
        m_stop = false;
        m_seekPending = false;
        m_seekHeld = false;
        m_statuses.clear();
    }
    m_endReached = false;
    m_readerDone = false;
    m_stopSent = false;
    m_loaded = 0;
    m_total = 0;
    m_readAhead = std::max(2 * m_stream->receiveQueue.bufferTime, kReadAheadMs);
    m_streamId = m_stream->streamId;
    std::string path = download ? std::string() : url.substr(kFileSchemeLength);
    m_reader = std::thread([this, path = std::move(path), download = std::move(download)]() mutable {
        pthread_setname_np(pthread_self(), "ZlvFileReader");
        Read(std::move(path), std::move(download));
    });
    return true;
}

void FileStream::Seek(uint32_t ms) {
    {
        std::lock_guard<std::mutex> delivering(m_deliverLock);
        std::lock_guard<std::mutex> hold(m_playLock);
        m_seekPending = true;
        m_seekHeld = true;
        m_seekTarget = ms;
    }
    m_endReached = false;
    m_stopSent = false;
}

void FileStream::ResumeAfterSeek() {
    {
        std::lock_guard<std::mutex> hold(m_playLock);
        m_seekHeld = false;
    }
    m_wake.notify_all();
}

void FileStream::Close() {
    {
        std::lock_guard<std::mutex> hold(m_playLock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_reader.joinable()) m_reader.join();
}

void FileStream::PostStatus(const char* code, const char* level) {
    std::lock_guard<std::mutex> hold(m_playLock);
    m_statuses.emplace_back(code, level);
}

void FileStream::Poll() {
    std::vector<std::pair<const char*, const char*>> statuses;
    {
        std::lock_guard<std::mutex> hold(m_playLock);
        statuses.swap(m_statuses);
    }
    m_readAhead = std::max(2 * m_stream->receiveQueue.bufferTime, kReadAheadMs);
    for (const auto& [code, level] : statuses) m_stream->SendStatus(code, level);
    if (m_endReached && !m_stopSent && m_stream->playbackEnded) {
        m_stopSent = true;
        m_stream->SendStatus("NetStream.Play.Stop", "status");
    }
}

bool FileStream::Interrupted() {
    std::lock_guard<std::mutex> hold(m_playLock);
    return m_stop || m_seekPending;
}

void FileStream::DeliverMessage(uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t size) {
    std::lock_guard<std::mutex> delivering(m_deliverLock);
    {
        // Read before a seek asked since: it goes nowhere.
        std::lock_guard<std::mutex> hold(m_playLock);
        if (m_seekPending) return;
    }
    TCMessage* message = TCMessage::Create(type, time, m_streamId, bytes, size);
    if (message == nullptr) return;
    if (type == TCMessage::kTypeAudio || type == TCMessage::kTypeVideo) {
        m_stream->AddFileMessage(message, true);
    } else {
        m_stream->AddFileData(message, true);
    }
}

bool FileStream::TakeSeek(uint32_t* target) {
    std::lock_guard<std::mutex> hold(m_playLock);
    if (!m_seekPending) return false;
    m_seekPending = false;
    *target = m_seekTarget;
    return true;
}

bool FileStream::WaitForRoom(const std::function<bool()>& keepLoading) {
    bool loading = true;
    std::unique_lock<std::mutex> hold(m_playLock);
    for (;;) {
        if (m_stop) return false;
        if (m_seekPending || m_endReached) {
            if (m_seekPending && !m_seekHeld) return true;
            m_wake.wait(hold);
            continue;
        }
        hold.unlock();
        const uint32_t ahead = m_stream->receiveQueue.GetBufferLength(false);
        hold.lock();
        if (m_stop) return false;
        if (m_seekPending) continue;
        if (ahead < m_readAhead) return true;
        if (loading) {
            // A transfer left alone would stall and time out while playback is paused.
            hold.unlock();
            loading = keepLoading();
            hold.lock();
            continue;
        }
        m_wake.wait_for(hold, kReadAheadPoll);
    }
}

void FileStream::Read(std::string path, std::unique_ptr<StreamDownload> download) {
    std::unique_ptr<MediaDataSource> source;
    if (download) {
        source = std::make_unique<MemoryDataSource>();
    } else {
        PlatformFileAccess* files = m_files != nullptr ? m_files : PosixPlatformFileAccess();
        source = std::make_unique<FileDataSource>(files, ZorvelFileString(path.c_str()));
    }
    if (!source->Open()) {
        PostStatus("NetStream.Play.StreamNotFound", "error");
        m_readerDone = true;
        return;
    }
    int64_t length = 0;
    if (!download && source->GetLength(length)) m_total = m_loaded = length;
    // A download's bytes go to the end of the memory copy; false once no more can come.
    StreamDownload::State loadState = StreamDownload::State::kArriving;
    std::vector<uint8_t> arrived;
    auto load = [&]() -> bool {
        if (!download || loadState != StreamDownload::State::kArriving) return false;
        arrived.clear();
        loadState = download->Read(&arrived, kDownloadWaitMs);
        if (!arrived.empty()) {
            int64_t end = 0;
            if (!source->Seek(0, kSeekFromEnd, end) || !source->Write(arrived.data(), int64_t(arrived.size()))) {
                loadState = StreamDownload::State::kBroken;
            } else {
                m_loaded = end + int64_t(arrived.size());
            }
        }
        const int64_t declared = download->DeclaredLength();
        m_total = loadState == StreamDownload::State::kArriving && declared >= 0 ? declared : m_loaded.load();
        return true;
    };
    // MP4 from its first box's type.
    uint8_t start[8] = {};
    for (;;) {
        int64_t have = 0;
        if (!source->GetLength(have) || have >= int64_t(sizeof start) || Interrupted() || !load()) break;
    }
    int64_t got = 0, at = 0;
    if (source->Seek(0, kSeekFromStart, at) && source->Read(start, sizeof start, got) && got == int64_t(sizeof start) &&
        std::memcmp(start + 4, "ftyp", 4) == 0) {
        ReadMp4(source.get(), load, [this](uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t size) {
            DeliverMessage(type, time, bytes, size);
        });
        return;
    }
    ZLVReader reader(source.get());
    ZLVReader::Result header = reader.ReadHeader();
    while (header == ZLVReader::kNeedMore && !Interrupted() && load()) header = reader.ReadHeader();
    if (header != ZLVReader::kTag) {
        if (Interrupted()) {
            m_readerDone = true;
            return;
        }
        const bool missing = loadState == StreamDownload::State::kNotFound;
        PostStatus(missing ? "NetStream.Play.StreamNotFound" : "NetStream.Play.FileStructureInvalid", "error");
        m_readerDone = true;
        return;
    }
    // A tag, waiting for a download to bring it; kNeedMore when a seek or a stop came first, or
    // when the download ended before it.
    auto readTag = [&](ZLVTagHeader* into, const uint8_t** bodyInto) {
        for (;;) {
            const ZLVReader::Result result = reader.ReadTag(into, bodyInto);
            if (result != ZLVReader::kNeedMore || Interrupted() || !load()) return result;
        }
    };
    // Whether a tag that did not come may still come (the reader was interrupted while the
    // download runs).
    auto mayStillCome = [&] { return download && loadState == StreamDownload::State::kArriving; };
    PostStatus("NetStream.Play.Start", "status");
    const int64_t firstTag = reader.NextTagStart();
    // The video key frames met so far (time, where the tag starts), in file order, and how far
    // the file has been read.
    std::vector<std::pair<uint32_t, int64_t>> keys;
    int64_t furthest = firstTag;
    bool hasVideo = false;
    ZLVTagHeader tag;
    const uint8_t* body = nullptr;
    // The codecs' set-up (an H.264 or AAC configuration) and the metadata: a seek sends them again
    // ahead of the key frame, for the new decoder.
    struct Kept {
        uint8_t type = 0;
        std::vector<uint8_t> body;
    };
    Kept keptVideo, keptAudio, keptData;
    auto keep = [&] {
        const uint8_t type = tag.MessageType();
        Kept* kept = nullptr;
        if (type == kZLVVideo && tag.dataSize >= 2 && (body[0] & 0x0F) == kZLVCodecAVC && body[1] == kZLVPacketConfig)
            kept = &keptVideo;
        if (type == kZLVAudio && tag.dataSize >= 2 && (body[0] >> 4) == kZLVSoundFormatAAC &&
            body[1] == kZLVPacketConfig)
            kept = &keptAudio;
        if ((type == kZLVScript || type == kZLVScriptAMF3) && keptData.body.empty()) kept = &keptData;
        if (kept) {
            kept->type = type;
            kept->body.assign(body, body + tag.dataSize);
        }
    };
    auto note = [&](int64_t start) {
        keep();
        if (tag.MessageType() == kZLVVideo) {
            hasVideo = true;
            if (tag.dataSize > 0 && (body[0] >> 4) == kZLVFrameKey && (keys.empty() || start > keys.back().second))
                keys.emplace_back(tag.timestamp, start);
        }
        furthest = std::max(furthest, reader.NextTagStart());
    };
    auto deliver = [this](uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t size) {
        DeliverMessage(type, time, bytes, size);
    };
    // Where playback of `target` starts: the last key frame at or before it, found by reading on
    // past the known ones when needed; without video, the first tag at or after it.
    auto seekStart = [&](uint32_t target) {
        if (!hasVideo || keys.empty() || keys.back().first <= target) {
            reader.MoveTo(hasVideo ? furthest : firstTag);
            for (;;) {
                const int64_t start = reader.NextTagStart();
                if (readTag(&tag, &body) != ZLVReader::kTag) break;
                note(start);
                if (!hasVideo && tag.MessageType() != kZLVVideo && tag.timestamp >= target) return start;
                if (hasVideo && !keys.empty() && keys.back().first > target) break;
            }
        }
        int64_t at = firstTag;
        for (const auto& [time, start] : keys) {
            if (time > target) break;
            at = start;
        }
        return hasVideo ? at : furthest;
    };
    for (;;) {
        if (!WaitForRoom(load)) return;
        bool seek = false;
        uint32_t target = 0;
        {
            std::lock_guard<std::mutex> hold(m_playLock);
            seek = std::exchange(m_seekPending, false);
            target = m_seekTarget;
        }
        if (seek) {
            reader.MoveTo(seekStart(target));
            m_endReached = false;
            // The set-up goes at the time of the tag playback starts with.
            const int64_t at = reader.NextTagStart();
            uint32_t time = target;
            if (readTag(&tag, &body) == ZLVReader::kTag) time = tag.timestamp;
            reader.MoveTo(at);
            for (const Kept* kept : {&keptData, &keptVideo, &keptAudio}) {
                if (!kept->body.empty()) deliver(kept->type, time, kept->body.data(), uint32_t(kept->body.size()));
            }
            PostStatus("NetStream.Seek.Notify", "status");
        }
        const int64_t start = reader.NextTagStart();
        const ZLVReader::Result result = readTag(&tag, &body);
        if (result == ZLVReader::kNeedMore && mayStillCome()) continue;
        if (result != ZLVReader::kTag) {
            // The file is whole: what is not there is its end, or damage.
            if (result == ZLVReader::kInvalid) PostStatus("NetStream.Play.FileStructureInvalid", "error");
            m_stream->receiveQueue.MarkEndOfStream();
            m_stream->feederEvent.Set();
            m_endReached = true;
            continue;
        }
        note(start);
        const uint8_t type = tag.MessageType();
        if (type != kZLVAudio && type != kZLVVideo && type != kZLVScript && type != kZLVScriptAMF3) continue;
        deliver(type, tag.timestamp, body, tag.dataSize);
    }
}
